// SPDX-License-Identifier: GPL-3.0-or-later
// The trigger, joined to the window: "Trigger…" (Ctrl+T) on the right-button menu opens its
// panel (trigger_panel.h); while it is on, the sweep is the trigger's (trigger_sweep.h), the
// notice says WAIT, TRIG or AUTO, and a small marker at the source band's right edge stands at
// the level, which dragging it sets. "Next event" (N) and "Previous event" (P) move the held
// view to the next or the previous crossing in the history that the settings describe, the
// crossing where a triggered sweep would place it; during a replay that is not held they seek
// the replay to the next or the previous one in the file. Both letters work with Shift too;
// neither is a key of the slider, the look back, the replay or the window, and they are taken
// only while held or replaying, so the text boxes have them otherwise.
//
// Off by default: until it is switched on nothing of it shows, listens to the ticks or
// changes the window. Made after the host, the recording, the look back and the replay; gone
// before them. On the GUI thread. A recording that cannot be searched says why in one line on
// stderr, and nothing moves.
#pragma once

#include <QObject>
#include <memory>
#include <optional>

#include "lookback/view_span.h"
#include "recording/recording_reader.h"
#include "trigger/events_command.h"
#include "window/trigger_sweep.h"

class QAction;
class QShortcut;

namespace window {

class Lookback;
class ReplayWindow;
class TriggerMarker;
class TriggerPanel;
class WindowHost;

class TriggerActions final : public QObject {
    Q_OBJECT
  public:
    // `recorder`: where each crossing is noted while recording (may be null); `replay`: the
    // replay's glue, for the events in a replayed file (may be null).
    TriggerActions(WindowHost& host, Lookback& lookback, recording::Recorder* recorder,
                   ReplayWindow* replay);
    ~TriggerActions() override;

    // "Trigger…": the panel shown and raised.
    void OpenPanel();
    TriggerPanel& Panel() { return *panel_; }
    TriggerSweep& Sweep() { return sweep_; }

    // The settings and on or off, as the panel sets them (the edge is the source's value's,
    // whatever `settings.negativeGain` says).
    void Apply(const trigger::Settings& settings, bool on);

    // `pelidron --trigger`: on with `argument` (its level and hysteresis in the source's unit,
    // by the window's calibration) in `mode`; false, with `why` set, where the channel cannot
    // read that level or there is no history.
    bool Start(const trigger::TriggerArgument& argument, trigger::Mode mode, std::string* why);

    // N and P: the next (true) or the previous crossing, held or replaying (see above).
    void GoToEvent(bool next);

    // Where the marker is drawn, for tests: its rectangle in the window, or empty when hidden.
    QRect MarkerPlace() const;
    // The level a drag of the marker to window row `y` sets, in counts.
    static double LevelAtRow(int channel, int y);

  private:
    // `settings` with the edge the source's value's, by the window's calibration.
    trigger::Settings Calibrated(const trigger::Settings& settings) const;
    void PanelChanged();
    void UpdateKeys();
    void PlaceMarker();
    void HistoryEvent(bool next);
    void FileEvent(bool next);
    void SayNone(const QString& what);

    WindowHost& host_;
    Lookback& lookback_;
    ReplayWindow* replay_;
    TriggerSweep sweep_;
    TriggerPanel* panel_ = nullptr;    // a tool window of the form's
    TriggerMarker* marker_ = nullptr;  // a child of the form
    QShortcut* nextKey_ = nullptr;
    QShortcut* previousKey_ = nullptr;
    std::vector<QAction*> eventActions_;  // shown while held or replaying
    // The held view's last event and the span that showed it, so that the next press goes on
    // from it where the view's edge held the span back.
    std::optional<std::int64_t> heldEvent_;
    lookback::ViewSpan heldSpan_;
    // The replayed file, opened for the searches, and the last event sought in it.
    std::unique_ptr<recording::RecordingFile> file_;
    std::string filePath_;
    std::optional<std::int64_t> fileEvent_;
};

}  // namespace window
