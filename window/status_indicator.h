// SPDX-License-Identifier: GPL-3.0-or-later
// The window's notice of what it does beyond showing the signals: "REC" while recording,
// "HOLD" while held, the trigger's "WAIT", "TRIG" or "AUTO", why a recording stopped, and a
// board that is not read ("NO BOARD", "NO ACCESS"; the reason in the tooltip). It lies in the
// free corner right of the read-outs, below the last plot band and above the slider, so it
// covers no trace and no control; with nothing to say it is hidden and the window is as it
// always was. While a
// recording is replayed it takes that corner to the window's edge, in three lines.
//
// The host's (WindowHost::Notice), on the GUI thread; the parts set its states. Nothing in it
// fails: a text too long for the corner is shortened, and the tooltip has all of it.
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>

#include "window/board_notice.h"

namespace window {

class StatusIndicator final : public QWidget {
  public:
    // Right of "MİLİSANİYE" (ends at x 873), between the bands' last red line (y 633) and the
    // slider (y 664).
    static constexpr QRect Place{878, 636, 120, 26};

    explicit StatusIndicator(QWidget* window);

    void SetRecording(bool recording);
    void SetHeld(bool held);
    // Where a held view is, e.g. "-12.50 s, 5.00 s across": the part up to the comma follows
    // "HOLD", the rest takes the second line unless a recording's failure has it. Empty while
    // the frozen sweep shows.
    void SetHoldPlace(const QString& place);
    // The trigger's state, "WAIT", "TRIG" or "AUTO"; empty while no trigger is on. On the
    // first line after the others where it fits, else first on the second.
    void SetTrigger(const QString& word);
    // Why the last recording stopped; an empty text takes the notice away.
    void SetRecordingFailure(const QString& reason);
    // An empty word takes the board's notice away.
    void SetBoardNotice(const BoardNotice& notice);
    // While a recording is replayed the notice takes a corner of three lines (ReplayPlace,
    // a smaller type): the word ("REPLAY", "PAUSED", "END") and the file's name, then the parts
    // (position and length, speed, "LOOP", counts), each shown whole: the name is shortened,
    // or left out, to make room, never a number. A board's word is not shown then (the
    // replayed board's plugs are the file's), nor "HOLD" (a hold pauses the replay).
    struct Replay {
        QString name;  // empty: no replay
        QString word;
        QStringList parts;
        QString details;  // the tooltip
    };
    // The corner while replaying: right of "MİLİSANİYE" to the window's edge, from under the
    // bands' last red line to the slider.
    static constexpr QRect ReplayPlace{876, 634, 124, 30};
    void SetReplay(const Replay& replay);

    // The lines shown now, as drawn (a shortened name ends in "…"); empty when hidden.
    QString FirstLine() const;
    QString SecondLine() const;
    QString ThirdLine() const;
    // Every part placed whole inside the corner (a reason may be shortened, a name left out).
    bool Fits() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Part {
        QString text;
        QColor color;
        int x = 0;               // where it is drawn
        bool shortened = false;  // may end in an ellipsis (a reason, a name)
        bool cut = false;        // a part that is never shortened, found no room whole
    };
    using Rows = std::array<QList<Part>, 3>;
    // Recording and hold on the first line, the failure's reason (or else the held view's
    // width) on the second; the board's word on the first when it is alone, else at the start
    // of the second.
    Rows Lines() const;
    // `compact` from 0 (every word) to kMostCompact: "●" for "● REC", "↻" for "LOOP", then
    // position and length without the spaces around their slash.
    static constexpr int kMostCompact = 3;
    // `squeeze`: a reason may shrink below half a line, to "No…", rather than be cut.
    Rows ReplayLines(int compact, bool squeeze = false) const;
    QString LineText(int row) const;
    void Refresh();
    QString HoldText() const;

    bool recording_ = false;
    bool held_ = false;
    QString holdWhere_;   // "-12.50 s"
    QString holdAcross_;  // "5.00 s across"
    QString failure_;
    BoardNotice board_;
    QString trigger_;
    Replay replay_;
    QFont font_;        // the notice's own type
    QFont replayFont_;  // while replaying
};

}  // namespace window
