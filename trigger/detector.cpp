// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cmath>

#include "trigger/trigger.h"

namespace trigger {

std::optional<Edge> ParseEdge(std::string_view text) {
    if (text == "rising") return Edge::Rising;
    if (text == "falling") return Edge::Falling;
    if (text == "either") return Edge::Either;
    return std::nullopt;
}

std::string_view EdgeName(Edge edge) {
    switch (edge) {
        case Edge::Rising:
            return "rising";
        case Edge::Falling:
            return "falling";
        case Edge::Either:
            return "either";
    }
    return "rising";
}

namespace {
double Within(double value, double low, double high, double fallback) {
    if (std::isnan(value)) return fallback;
    return std::clamp(value, low, high);
}
}  // namespace

Settings Clamped(const Settings& settings) {
    Settings out = settings;
    if (out.channel < 0 || out.channel >= acquisition::kChannels) out.channel = 0;
    if (out.edge != Edge::Rising && out.edge != Edge::Falling) out.edge = Edge::Either;
    out.level = Within(out.level, 0.0, 255.0, Settings{}.level);
    out.hysteresis = Within(out.hysteresis, 0.0, 255.0, Settings::kDefaultHysteresis);
    out.holdoffMicros = std::clamp<std::int64_t>(out.holdoffMicros, 0, Settings::kMaxHoldoffMicros);
    // A level held for more than an hour is no trigger a sweep can wait for.
    out.minDurationMicros = std::clamp<std::int64_t>(out.minDurationMicros, 0, 3600000000);
    out.preTrigger = Within(out.preTrigger, 0.0, 1.0, Settings::kDefaultPreTrigger);
    if (out.mode != Mode::Normal && out.mode != Mode::Single) out.mode = Mode::Auto;
    return out;
}

Settings ForGain(Settings settings, double gain) {
    settings.negativeGain = gain < 0;
    return settings;
}

namespace {
// A value that rises is a level in counts that falls where the gain is negative.
Edge CountsEdge(const Settings& settings) {
    if (!settings.negativeGain || settings.edge == Edge::Either) return settings.edge;
    return settings.edge == Edge::Rising ? Edge::Falling : Edge::Rising;
}
}  // namespace

Detector::Detector(const Settings& settings)
    : settings_(Clamped(settings)), countsEdge_(CountsEdge(settings_)) {}

void Detector::Configure(const Settings& settings) {
    settings_ = Clamped(settings);
    countsEdge_ = CountsEdge(settings_);
    Reset();
}

void Detector::Break() {
    armedRise_ = false;
    armedFall_ = false;
    hasLast_ = false;
    waiting_.reset();
    // Whatever came before, the level is unarmed now, as it would be from the stream's start.
    knownRise_ = true;
    knownFall_ = true;
}

void Detector::Reset() {
    Break();
    lastCounted_.reset();
    synced_ = true;
    knownSince_.reset();
    lastCrossing_.reset();
}

void Detector::JoinMidStream() {
    Reset();
    synced_ = false;
    knownRise_ = countsEdge_ == Edge::Falling;
    knownFall_ = countsEdge_ == Edge::Rising;
}

void Detector::CheckSync(std::int64_t micros) {
    if (armedRise_) knownRise_ = true;
    if (armedFall_) knownFall_ = true;
    if (!knownRise_ || !knownFall_) return;
    if (!knownSince_) knownSince_ = micros;
    // A crossing of the stream's before K, or one waiting here that the stream's detector
    // passed over while it waited for one of its own, counts no more after this long.
    const std::int64_t settle = std::max(settings_.holdoffMicros, settings_.minDurationMicros);
    if (waiting_ || micros - *knownSince_ < settle) return;
    if (lastCrossing_ && micros - *lastCrossing_ < settle) return;
    synced_ = true;
}

std::optional<Event> Detector::Feed(std::int64_t micros, const acquisition::Levels& levels) {
    const double level = levels[static_cast<std::size_t>(settings_.channel)];
    const double at = settings_.level;
    // In counts; the event's direction becomes the value's on the way out.
    const bool rises = countsEdge_ != Edge::Falling;
    const bool falls = countsEdge_ != Edge::Rising;
    std::optional<Event> counted;

    if (waiting_) {
        const bool holds = waiting_->rising ? level >= at : level <= at;
        if (!holds) {
            // Fell back before its minimum duration: passed over, and the level is armed as it
            // was before it crossed.
            (waiting_->rising ? armedRise_ : armedFall_) = true;
            waiting_.reset();
        } else if (micros - waiting_->micros >= settings_.minDurationMicros) {
            counted = waiting_;
            lastCounted_ = waiting_->micros;
            waiting_.reset();
        }
    }

    auto cross = [&](bool rising) {
        // Where the line from the last report to this one meets the level; this report is at
        // or beyond it, the last one short of it (it armed or stayed armed).
        std::int64_t when = micros;
        if (hasLast_ && level != lastLevel_) {
            const double share = (at - lastLevel_) / (level - lastLevel_);
            when = lastMicros_ + static_cast<std::int64_t>(std::llround(
                                     share * static_cast<double>(micros - lastMicros_)));
            when = std::clamp(when, lastMicros_, micros);
        }
        lastCrossing_ = when;
        if (lastCounted_ && when < *lastCounted_ + settings_.holdoffMicros) return;
        const Event event{when, rising};
        if (settings_.minDurationMicros == 0) {
            counted = event;
            lastCounted_ = when;
        } else if (!waiting_) {
            waiting_ = event;
            // A line that stays beyond the level from the crossing to this report has held
            // this long already; it is counted with a later report at the earliest, so that a
            // report counts at most one crossing.
        }
    };

    if (rises && armedRise_ && level >= at) {
        armedRise_ = false;
        if (!waiting_) cross(true);
    }
    if (falls && armedFall_ && level <= at) {
        armedFall_ = false;
        if (!waiting_ && !counted) cross(false);
    }
    if (rises && level < at - settings_.hysteresis) armedRise_ = true;
    if (falls && level > at + settings_.hysteresis) armedFall_ = true;

    hasLast_ = true;
    lastMicros_ = micros;
    lastLevel_ = level;
    if (!synced_) CheckSync(micros);
    if (counted && settings_.negativeGain) counted->rising = !counted->rising;
    return counted;
}

bool Detector::Unmoved(std::uint8_t min, std::uint8_t max) const {
    if (waiting_) return false;
    const double at = settings_.level;
    if (countsEdge_ != Edge::Falling) {
        if (armedRise_ ? max >= at : min < at - settings_.hysteresis) return false;
    }
    if (countsEdge_ != Edge::Rising) {
        if (armedFall_ ? min <= at : max > at + settings_.hysteresis) return false;
    }
    return true;
}

void Detector::Passed(std::int64_t micros, std::uint8_t level) {
    hasLast_ = true;
    lastMicros_ = micros;
    lastLevel_ = level;
}

}  // namespace trigger
