// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/trigger_sweep.h"

#include <algorithm>
#include <cmath>

#include "display/MainForm.h"
#include "display/sample_clock.h"
#include "history/report_history.h"
#include "lookback/span_traces.h"
#include "recording/recorder.h"
#include "window/lookback.h"
#include "window/window_host.h"

namespace window {

TriggerSweep::TriggerSweep(WindowHost& host, Lookback& lookback, recording::Recorder* recorder)
    : QObject(&host), host_(host), lookback_(lookback), recorder_(recorder) {
    steps_.reserve(SweepWidth);
    // After the look back's feed, so that each report is in the history when it comes here.
    host_.Reports().Add(this);
    connect(&host_, &WindowHost::HoldChanged, this, &TriggerSweep::HoldChanged);
}

TriggerSweep::~TriggerSweep() {
    host_.Reports().Remove(this);
    if (on_) host_.Form().DriveSweep({});
}

void TriggerSweep::SetOn(bool on) {
    // Without a history there is nothing to draw the part before a crossing from.
    if (on && lookback_.History().Capacity() == 0) on = false;
    if (on == on_) return;
    on_ = on;
    pending_.reset();
    pendingFile_.reset();
    shown_.reset();
    singleDone_ = false;
    lookback_.SetSweepSpan(std::nullopt);
    if (on_) {
        detector_.Configure(settings_);
        waitFrom_ = HistoryNow();
        SetState(State::Wait);
        host_.Form().DriveSweep([this] { Tick(); });
    } else {
        SetState(State::Off);
        host_.Form().DriveSweep({});
    }
}

void TriggerSweep::Configure(const trigger::Settings& settings) {
    settings_ = trigger::Clamped(settings);
    detector_.Configure(settings_);
    if (settings_.mode != trigger::Mode::Single) singleDone_ = false;
    if (state_ == State::Wait) waitFrom_ = HistoryNow();
    SetState(state_);
}

int TriggerSweep::CrossingSample() const {
    return std::clamp(static_cast<int>(std::lround(settings_.preTrigger * SweepWidth)), 0,
                      SweepWidth);
}

std::int64_t TriggerSweep::SampleMicros() const {
    return std::int64_t{host_.Form().Clock().interval()} * 1000;
}

std::int64_t TriggerSweep::HistoryNow() const {
    return lookback_.Feed().Now(std::chrono::steady_clock::now());
}

QString TriggerSweep::Word() const {
    switch (state_) {
        case State::Off:
            return {};
        case State::Trig:
            return QStringLiteral("TRIG");
        case State::Auto:
            return QStringLiteral("AUTO");
        case State::Wait:
            break;
    }
    if (singleDone_ || (shown_ && HistoryNow() - endedAt_ < kTrigShownMicros)) {
        return QStringLiteral("TRIG");
    }
    return QStringLiteral("WAIT");
}

void TriggerSweep::SetState(State state) {
    state_ = state;
    emit WordChanged(Word());
}

void TriggerSweep::Tick() {
    if (!on_) return;
    if (pending_) {
        const std::int64_t crossing = *pending_;
        pending_.reset();
        Start(crossing);
    }
    switch (state_) {
        case State::Trig:
            DrawDue();
            break;
        case State::Wait:
            if (settings_.mode == trigger::Mode::Auto && !singleDone_ &&
                HistoryNow() - waitFrom_ >= 2 * SweepWidth * SampleMicros()) {
                SetState(State::Auto);
                RunFree(true);
            }
            break;
        case State::Auto:
            RunFree(false);
            break;
        case State::Off:
            break;
    }
    emit WordChanged(Word());
}

void TriggerSweep::Start(std::int64_t crossing) {
    crossing_ = crossing;
    sampleMicros_ = SampleMicros();
    crossingSample_ = CrossingSample();
    next_ = 1;
    shown_ = crossing;
    singleDone_ = false;
    // Sample n stands for crossing + (n - c) intervals and covers the interval up to it.
    const std::int64_t right = crossing + (SweepWidth - crossingSample_) * sampleMicros_ + 1;
    lookback_.SetSweepSpan(lookback::ViewSpan{right, SweepWidth * sampleMicros_});
    SetState(State::Trig);
}

namespace {
// The levels at `micros`, on the straight line between report `seq` (at or before it) and the
// next: where reports come more slowly than the sweep samples, a held level would put the
// crossing's step up to a report's interval late, and differently every sweep. No line is
// drawn across a mark, nor past the latest report.
acquisition::ChannelLevels LevelsAt(const history::ReportHistory& history, std::uint64_t seq,
                                    std::int64_t micros) {
    const history::Report& a = history.At(seq);
    acquisition::ChannelLevels levels;
    const bool between =
        seq + 1 < history.End() && !history.MarkBefore(seq + 1) && micros > a.micros;
    const history::Report& b = between ? history.At(seq + 1) : a;
    const double share =
        between && b.micros > a.micros
            ? static_cast<double>(micros - a.micros) / static_cast<double>(b.micros - a.micros)
            : 0.0;
    for (int k = 1; k <= acquisition::kChannels; ++k) {
        const double from = a.levels[k - 1];
        levels[k] = static_cast<std::uint8_t>(std::lround(from + (b.levels[k - 1] - from) * share));
    }
    return levels;
}
}  // namespace

void TriggerSweep::DrawDue() {
    const history::ReportHistory& history = lookback_.History();
    if (history.Empty()) return;
    const std::int64_t latest = history.At(history.End() - 1).micros;
    const int first = next_;
    steps_.clear();
    while (next_ <= SweepWidth) {
        const std::int64_t micros = crossing_ + (next_ - crossingSample_) * sampleMicros_;
        if (micros > latest) break;
        const std::optional<std::uint64_t> report = lookback::LatestAtOrBefore(history, micros);
        steps_.push_back(report ? LevelsAt(history, *report, micros)
                                : acquisition::ChannelLevels{});
        lookback_.NoteSample(next_, report ? *report + 1 : 0, micros);
        ++next_;
    }
    if (!steps_.empty()) host_.Form().DrawSweep(steps_, first == 1);
    if (next_ > SweepWidth) EndSweep();
}

void TriggerSweep::EndSweep() {
    endedAt_ = HistoryNow();
    waitFrom_ = endedAt_;
    if (settings_.mode == trigger::Mode::Single) {
        singleDone_ = true;
        SetState(State::Wait);
        // As Space holds: the look back works on this sweep at once.
        if (!host_.Held()) host_.ToggleHold();
        return;
    }
    SetState(State::Wait);
}

void TriggerSweep::RunFree(bool fresh) {
    if (fresh) freeSample_ = 0;
    if (++freeSample_ > SweepWidth) {
        freeSample_ = 1;
        fresh = true;
    }
    MainForm& form = host_.Form();
    const acquisition::ChannelLevels levels = form.ChannelLevel;
    form.DrawSweep({&levels, 1}, fresh);
    lookback_.NoteSample(freeSample_, lookback_.History().End(), HistoryNow());
    if (fresh) {
        shown_.reset();
        lookback_.SetSweepSpan(std::nullopt);
    }
}

void TriggerSweep::HoldChanged(bool held) {
    if (held || !on_ || !singleDone_) return;
    // Released after a single sweep: armed for the next one.
    singleDone_ = false;
    waitFrom_ = HistoryNow();
    endedAt_ = waitFrom_ - kTrigShownMicros;  // waits at once, as armed
    SetState(State::Wait);
}

void TriggerSweep::OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>&,
                            const hid::ReportInfo& info) {
    if (!on_) return;
    const history::ReportHistory& history = lookback_.History();
    if (history.Empty()) return;
    const std::uint64_t seq = history.End() - 1;
    const history::Report& report = history.At(seq);
    if (history.MarkBefore(seq)) detector_.Break();
    // The rows read before the seek may already lie past the event's time.
    if (info.jumpBefore) jumped_ = true;
    if (pendingFile_ && jumped_ && info.sourceMicros && *info.sourceMicros >= *pendingFile_) {
        pending_ = report.micros - (*info.sourceMicros - *pendingFile_);
        pendingFile_.reset();
    }
    const std::optional<trigger::Event> event = detector_.Feed(report.micros, report.levels);
    if (!event) return;
    if (recorder_) {
        // The crossing lies this far before the report that made it count.
        const std::int64_t lag = report.micros - event->micros;
        const std::optional<std::int64_t> source =
            info.sourceMicros ? std::optional(*info.sourceMicros - lag) : std::nullopt;
        recorder_->AddTrigger(info.arrival - std::chrono::microseconds(lag), source,
                              {settings_.channel, event->rising,
                               static_cast<std::int64_t>(std::llround(settings_.level * 1000))});
    }
    // Armed: waiting (Single not yet taken) or running free, and a sweep length on from the
    // last sweep's crossing, so that a sweep drawn whole at once (100 % before the crossing)
    // stands for a sweep's time before the next.
    const bool armed = (state_ == State::Wait && !singleDone_) || state_ == State::Auto;
    const bool apart = !shown_ || event->micros - crossing_ >= SweepWidth * sampleMicros_;
    if (armed && apart && !pending_ && !host_.Held()) pending_ = event->micros;
}

}  // namespace window
