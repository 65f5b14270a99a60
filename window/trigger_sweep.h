// SPDX-License-Identifier: GPL-3.0-or-later
// The trigger's sweep: while the trigger is on, the window's sweep (MainForm::DriveSweep) starts
// at a crossing that the trigger's settings describe, with the crossing at the same column
// every sweep, the part before it drawn from the history. Sample n of a triggered sweep stands
// for the crossing's time plus (n - c) sample intervals, c being the pre-trigger share of the
// 500 samples, and shows the latest report at or before that time; the crossing's time is
// interpolated between the two reports around it, so a steady signal stands still whatever
// the phase of the board's 1 ms clock against the window's. A sample is drawn once the history
// holds a report at or after its time.
//
// Auto runs free (the latest levels, as the window's own sweep) after two sweep lengths
// without a trigger, and a trigger then starts a triggered sweep at once; Normal waits, the
// last sweep standing; Single takes one sweep and then holds the window as Space does, and a
// release arms it again. Crossings that come while a sweep is drawn start nothing (the holdoff
// is the detector's). Every counted crossing goes to the recording as its comment line while
// one runs.
//
// Made after the host, the recording and the look back (whose history it reads and whose held
// view it tells what the sweep shows), gone before them. On the GUI thread; nothing in it
// fails: without a history (--history 0) nothing is triggered and the window's own sweep runs.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "acquisition/device_handlers.h"
#include "trigger/trigger.h"

namespace recording {
class Recorder;
}

namespace window {

class Lookback;
class WindowHost;

class TriggerSweep final : public QObject, public acquisition::ReportObserver {
    Q_OBJECT
  public:
    // After a triggered sweep the notice keeps "TRIG" this long before "WAIT", so that a signal
    // that triggers again at once does not flash "WAIT" between its sweeps.
    static constexpr std::int64_t kTrigShownMicros = 200000;

    // `recorder`: where the crossings are noted while recording; may be null.
    TriggerSweep(WindowHost& host, Lookback& lookback, recording::Recorder* recorder);
    ~TriggerSweep() override;

    // On: the sweep is the trigger's from the next tick, waiting for a crossing; off: the
    // window's own sweep again.
    void SetOn(bool on);
    bool On() const { return on_; }
    // New settings arm it again (a sweep being drawn goes on, its crossing placed as it was).
    void Configure(const trigger::Settings& settings);
    const trigger::Settings& Settings() const { return settings_; }

    enum class State { Off, Wait, Trig, Auto };
    State Now() const { return state_; }
    // "WAIT", "TRIG", "AUTO", or empty while off: what the notice says.
    QString Word() const;

    // The crossing of the triggered sweep on the surface, by the history's time; none while
    // the sweep runs free (or before the first trigger).
    std::optional<std::int64_t> ShownCrossing() const { return shown_; }
    // Draws a triggered sweep at the crossing at the history's `micros` on the next tick, as
    // if the detector had counted it (a replay's seek to an event in the file).
    void ShowCrossingAt(std::int64_t micros) { pending_ = micros; }
    // Once a replay has jumped (a seek) and its report at or after the file's time `micros`
    // comes, shows the crossing there (the seek to an event, whose level may not arm again
    // right after the jump).
    void ShowFileCrossingAt(std::int64_t fileMicros) {
        pendingFile_ = fileMicros;
        jumped_ = false;
    }

    // The sample of the sweep where the crossing stands: 0 to 500.
    int CrossingSample() const;
    // One sample's time, from the sample clock's interval.
    std::int64_t SampleMicros() const;

    // One tick of the sample clock (MainForm's Timer1 calls it while the sweep is driven).
    void Tick();

    void OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>& report,
                  const hid::ReportInfo& info) override;
    void OnBoardPlugged(std::chrono::steady_clock::time_point,
                        std::optional<std::int64_t>) override {
        detector_.Break();
    }
    void OnBoardUnplugged(std::chrono::steady_clock::time_point,
                          std::optional<std::int64_t>) override {
        detector_.Break();
    }

  signals:
    void WordChanged(const QString& word);

  private:
    std::int64_t HistoryNow() const;
    void Start(std::int64_t crossing);  // a triggered sweep, drawn on from sample 1
    void DrawDue();                     // the samples whose reports have come
    void RunFree(bool fresh);
    void EndSweep();
    void SetState(State state);
    void HoldChanged(bool held);

    WindowHost& host_;
    Lookback& lookback_;
    recording::Recorder* recorder_;
    trigger::Settings settings_;
    trigger::Detector detector_;
    bool on_ = false;
    State state_ = State::Off;
    std::optional<std::int64_t> pending_;      // a crossing to start a sweep at
    std::optional<std::int64_t> pendingFile_;  // the same, by a replay's file time
    bool jumped_ = false;                      // the replay's seek to it has come
    std::optional<std::int64_t> shown_;        // the triggered sweep's crossing
    std::int64_t crossing_ = 0;                // of the sweep being drawn
    std::int64_t sampleMicros_ = 0;            // its sample interval
    int crossingSample_ = 0;
    int next_ = 1;               // the sample to draw next
    int freeSample_ = 0;         // of a free sweep
    std::int64_t waitFrom_ = 0;  // the history's time the wait began
    std::int64_t endedAt_ = 0;   // the last triggered sweep's end, for the notice
    bool singleDone_ = false;    // Single's sweep is held
    std::vector<acquisition::ChannelLevels> steps_;  // kept, so a tick allocates nothing
};

}  // namespace window
