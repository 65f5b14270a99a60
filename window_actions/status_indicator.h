// SPDX-License-Identifier: GPL-3.0-or-later
// The window's notice of what it does beyond showing the signals: "REC" while recording,
// "HOLD" while held, why a recording stopped, and a board that is not read ("NO BOARD",
// "NO ACCESS"; the reason in the tooltip). It lies in the free corner right of the
// read-outs, below the last plot band and above the slider, so it covers no trace and no
// control; with nothing to say it is hidden and the window is as it always was.
#pragma once

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>

#include "board_notice.h"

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
    // Why the last recording stopped; an empty text takes the notice away.
    void SetRecordingFailure(const QString& reason);
    // An empty word takes the board's notice away.
    void SetBoardNotice(const BoardNotice& notice);
    // While a recording is replayed: its file's name follows "REPLAY" (cut to fit), `state`
    // (position, length, speed) takes the second line unless a recording's failure or a held
    // view's span has it, `details` the tooltip. An empty name: no replay.
    void SetReplay(const QString& name, const QString& state, const QString& details);

    // The lines shown now; both empty when hidden.
    QString FirstLine() const;
    QString SecondLine() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Part {
        QString text;
        QColor color;
    };
    // Recording and hold on the first line, the failure's reason (or else the held view's
    // width) on the second; the board's word on the first when it is alone, else at the start
    // of the second.
    std::array<QList<Part>, 2> Lines() const;
    void Refresh();
    QString HoldText() const;

    bool recording_ = false;
    bool held_ = false;
    QString holdWhere_;   // "-12.50 s"
    QString holdAcross_;  // "5.00 s across"
    QString failure_;
    BoardNotice board_;
    QString replayName_;
    QString replayState_;
    QString replayDetails_;
};
