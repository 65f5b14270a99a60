// SPDX-License-Identifier: GPL-3.0-or-later
// The look back while held: the window's traces stay as they froze until the user scrolls
// (wheel, left-button drag) or zooms (Ctrl+wheel) over the plot bands; from then on the bands
// show a stretch of the history, drawn with the sweep's colour, pen and heights, in a picture
// the window shows in its surface's place. Hovering (the frozen sweep too) shows a line across
// the eight bands and a read-out of each channel there; a click fixes a first line, and the
// read-out then also gives the differences, and a Shift+click a second line, so that the stretch
// between the two stays marked when the mouse leaves (the "Measurements" window measures it).
// Ctrl+0 brings back the frozen sweep, Escape clears the lines, Ctrl+Shift+S saves the stretch on
// view in the recording's format; the keys of held_view_keys.cpp do what the mouse does. Leaving
// hold puts the window's own surface back, which nothing here has touched. Everything here is
// called on the GUI thread; only a saved view's file is written on a thread of its own (see
// SaveViewTo).
#pragma once

#include <QDateTime>
#include <QObject>
#include <QPoint>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "calibration/calibration.h"
#include "display/chart_surface.h"
#include "history/history_csv.h"
#include "history/report_source.h"
#include "lookback/span_traces.h"
#include "lookback/sweep_ticks.h"
#include "lookback/view_span.h"
#include "recording/record_writer.h"
#include "recording/recorder.h"

class MainForm;
class QShortcut;

namespace lookback {

class HeldView final : public QObject {
    Q_OBJECT
  public:
    // `ticks`: what the live sweep drew in each column, for the cursors on the frozen sweep.
    // `channels` (the window's calibration, read when the read-out is made) must outlive it.
    // `history` is the source a moved view draws from (the history in memory) until SetSource.
    HeldView(MainForm& form, const history::ReportSource& history, const SweepTicks& ticks,
             const calibration::Channels& channels = calibration::kDefaultChannels);
    ~HeldView() override;  // waits for a CSV still being written

    // Hold began or ended. `holdMicros` and `holdWall` name the moment of holding (monotonic
    // microseconds and the wall clock); `sweepSpanMicros` is 500 samples at the slider's pace.
    void Hold(std::int64_t holdMicros, const QDateTime& holdWall, std::int64_t sweepSpanMicros);

    // While the history holds a replay's reports: the replayed file, its start, and the file's
    // time of a history time (history::HistoryFeed::FileMicrosAt). The read-out's time of day
    // is then the file's (its start plus the row's time), and a saved view keeps the file's
    // times and says it is of a replay. Set before Hold; none for a board.
    struct ReplayTimes {
        recording::ReplayedFile file;
        QDateTime started;  // invalid when the file's head has none
        history::FileTimeFn fileMicros;
    };
    void SetReplayTimes(std::optional<ReplayTimes> times) { replayTimes_ = std::move(times); }
    // What the frozen sweep covers when it was drawn from the history (a trigger's sweep,
    // placed at its crossing) rather than up to the moment of holding; set before Hold.
    void SetSweepSpan(std::optional<ViewSpan> span) { drawnSpan_ = span; }
    // The source a moved view draws from: the history given when made, or another (a recording
    // on disk, window/recording_view.h) set before Hold; it must outlive its use here.
    void SetSource(const history::ReportSource& source) { history_ = &source; }
    const history::ReportSource& Source() const { return *history_; }
    // How a time of the source reads in the notice's place and the read-out's first line (a
    // recording's own clock); none: seconds from the moment of holding. Set before Hold.
    struct TimeTexts {
        std::function<QString(const ViewSpan& span)> place;
        std::function<QString(std::int64_t micros)> at;
    };
    void SetTimeTexts(std::optional<TimeTexts> texts) { timeTexts_ = std::move(texts); }
    // ViewLimits::pastLatestColumns from the next Hold on.
    void SetPastLatestColumns(int columns) { pastLatestColumns_ = columns; }
    // The source's latest time moved on (a growing file): the view's bound and the frozen span
    // (SetSweepSpan, where Ctrl+0 goes) follow, and what is on view is drawn again.
    void Extend(std::int64_t latestMicros, const ViewSpan& sweep);
    void Release();
    bool Held() const { return held_; }

    // A stretch of the history on view (true) or the frozen sweep (false).
    bool Moved() const { return moved_; }
    const ViewSpan& Span() const { return span_; }
    ViewLimits Limits() const;

    // What the mouse and keys do, callable by themselves.
    void ShowSpan(const ViewSpan& span);  // clamped to Limits()
    void ScrollBy(double columns);
    void ZoomBy(double factor, double aboutColumn);
    void BackToSweep();       // Ctrl+0
    void ClearCursors();      // Escape
    void HoverAt(QPoint at);  // off the bands: the mouse left them
    void FixCursorAt(int x);
    void FixSecondCursorAt(int x);  // Shift+click
    // The keys' line: moved by `columns` (Alt+Left, Alt+Right, Alt+Page Up, Alt+Page Down)
    // from where the keys or the mouse last had it, the first press showing it in the middle
    // of the band; Return fixes the first line there, Shift+Return the second.
    void MoveLineBy(int columns);
    void FixLine(bool second);

    // The stretch between the two fixed lines (a click and a Shift+click) on the history's
    // clock, the earlier first; none unless both are set. A line stands for its column's last
    // microsecond on a stretch of the history, for its tick's time on the frozen sweep.
    struct CursorSpan {
        std::int64_t fromMicros = 0;
        std::int64_t toMicros = 0;
        bool operator==(const CursorSpan&) const = default;
    };
    std::optional<CursorSpan> Cursors() const;
    // The moment of holding, on the history's clock (the right edge of the frozen sweep).
    std::int64_t HoldMicros() const { return holdMicros_; }

    // "-12.50 s, 5.00 s across" while a stretch is on view, ", no history kept" while held with
    // no history (--history 0), else empty.
    QString Place() const;
    // The read-out's lines; empty without a line under the mouse.
    QStringList ReadOut() const;
    const ChartSurface& Picture() const { return shown_; }

    // Writes the reports on view (the frozen sweep: the sweep's span before the moment of
    // holding) to `path` in the recording's format, from a thread of its own. Returns why it
    // cannot when the file cannot be opened; a later failure is printed as one line on stderr.
    QString SaveViewTo(const QString& path);
    // Waits until that file is written and closed; the reason it stopped, empty when whole.
    QString FinishSaving();

    // Renders the stretch on view now (the benchmark's frame).
    void Render();

  signals:
    void PlaceChanged(const QString& place);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void MakeKeys();               // held_view_keys.cpp
    int LineColumn() const;        // the keys' line
    double KeyZoomColumn() const;  // what Ctrl++ and Ctrl+- zoom about
    ViewSpan SweepSpan() const;  // what the frozen sweep covers
    // A line across the bands: the time it stands for and the column it is drawn in. On a
    // stretch of the history a column stands for its last microsecond and reads the latest
    // report at or before it; on the frozen sweep, for the tick that drew it and its report.
    struct Cursor {
        std::int64_t micros = 0;
        int column = 0;
        bool frozen = false;
        std::optional<std::uint64_t> report;  // frozen: the report the tick drew, if any
        bool operator==(const Cursor&) const = default;
    };
    std::optional<Cursor> CursorAt(int column) const;
    std::optional<std::uint64_t> ReportOf(const Cursor& cursor) const;
    void Compose();  // the traces, then the cursor lines and the read-out
    void Changed();  // the span moved: render, compose, repaint, notice
    QString SecondsText(std::int64_t micros, int decimals) const;
    QDateTime WallAt(std::int64_t micros) const;  // the time of day of a history time

    MainForm& form_;
    const history::ReportSource* history_;
    const SweepTicks& ticks_;
    const calibration::Channels& channels_;
    bool held_ = false;
    bool moved_ = false;
    std::int64_t holdMicros_ = 0;
    QDateTime holdWall_;
    std::int64_t sweepSpan_ = 0;
    ViewSpan span_;
    SpanTraces traces_;
    ChartSurface picture_;  // the traces of the span
    ChartSurface shown_;    // with the cursors and the read-out
    std::optional<Cursor> hover_;
    std::optional<Cursor> fixed_;
    std::optional<Cursor> second_;
    int hoverX_ = 0;  // where the mouse was last over the window
    int hoverY_ = 0;
    int keyColumn_ = -1;  // where the keys or the mouse last put the line
    // A left-button drag: where it began and the span then.
    std::optional<int> dragFromX_;
    ViewSpan dragFromSpan_;
    bool dragged_ = false;
    std::unique_ptr<recording::RecordWriter> saver_;
    QString savingTo_;
    std::vector<QShortcut*> keys_;
    std::optional<ReplayTimes> replayTimes_;
    std::optional<ViewSpan> drawnSpan_;
    std::optional<TimeTexts> timeTexts_;
    int pastLatestColumns_ = 0;
};

}  // namespace lookback
