// SPDX-License-Identifier: GPL-3.0-or-later
// The look back, joined to the window: the history fed by the window's handlers (beside the
// recording), the held view following Space, its place in the notice, and "Save view as
// CSV…" on the right-button menu (Ctrl+Shift+S). Made after the window's host (and after the
// recording, which takes the reports first), gone before it.
//
// Called on the GUI thread (the view is written on a thread of its own). A view that cannot be
// saved says why in one line on stderr (held_view.h).
#pragma once

#include <QObject>
#include <memory>
#include <optional>

#include "history/history_feed.h"
#include "history/report_history.h"
#include "lookback/held_view.h"

class MainForm;
class QAction;
class QShortcut;

namespace window {

class WindowHost;

class Lookback final : public QObject {
    Q_OBJECT
  public:
    // Reports a minute at 1000 a second, the board's fastest.
    static constexpr std::size_t kReportsPerMinute = 60000;

    explicit Lookback(WindowHost& host,
                      std::size_t capacity = history::ReportHistory::kDefaultCapacity);
    ~Lookback() override;

    history::ReportHistory& History() { return history_; }
    history::HistoryFeed& Feed() { return feed_; }
    lookback::HeldView& View() { return *view_; }

    // "Save view as CSV…": asks for a file (the window's file dialog), then writes it.
    void SaveView();
    // After each tick of the sample clock (the window's own handler has drawn it): notes what
    // the sweep drew in its column. Public for tests, which run the window's ticks by hand.
    void SweepTicked();

    // For a sweep a part draws in place of the window's own (MainForm::DriveSweep, a
    // trigger's): sample `sample` (1 to 500) shows the report numbered `historyEnd` - 1 and
    // stands for the history's time `micros`; sample 1 begins a new sweep. While the sweep is
    // driven the window's ticks note nothing here.
    void NoteSample(int sample, std::uint64_t historyEnd, std::int64_t micros) {
        ticks_.Ticked(sample, historyEnd, micros);
    }
    // What that sweep covers of the history, which the held view's frozen sweep then is (its
    // span until scrolled, and where Ctrl+0 goes back to); none: the sweep's span up to the
    // moment of holding, as the window's own sweep draws it.
    void SetSweepSpan(std::optional<lookback::ViewSpan> span) { sweepSpan_ = span; }

  private:
    void HoldChanged(bool held);

    WindowHost& host_;
    MainForm& form_;
    history::ReportHistory history_;
    history::HistoryFeed feed_{history_};
    lookback::SweepTicks ticks_;
    lookback::HeldView* view_ = nullptr;  // a child of the form, deleted here
    QAction* save_ = nullptr;
    QShortcut* saveKey_ = nullptr;
    std::optional<lookback::ViewSpan> sweepSpan_;
};

}  // namespace window
