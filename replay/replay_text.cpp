// SPDX-License-Identifier: GPL-3.0-or-later
#include "replay_text.h"

#include <cstdio>

namespace replay {

// Accepts exact spellings only, after one optional x: "x1/4" gives -2, while "3" and "1.0" give
// nothing.
std::optional<int> ParseSpeed(std::string_view text) {
    if (text.starts_with('x') || text.starts_with('X')) text.remove_prefix(1);
    static constexpr std::pair<std::string_view, int> kSpeeds[] = {
        {"1/4", -2}, {"0.25", -2}, {"1/2", -1}, {"0.5", -1}, {"1", 0},
        {"2", 1},    {"4", 2},     {"8", 3},    {"16", 4},
    };
    for (const auto& [name, exponent] : kSpeeds) {
        if (text == name) return exponent;
    }
    return std::nullopt;
}

std::string SpeedText(int exponent) {
    // The sign is turned first, since a shift by a negative count is undefined: -2 gives 1 << 2,
    // so "x1/4".
    if (exponent < 0) return "x1/" + std::to_string(1 << -exponent);
    return "x" + std::to_string(1 << exponent);
}

std::string ClockText(std::int64_t micros) {
    if (micros < 0) micros = 0;
    // Cut off, not rounded, so the text never runs ahead: 83970000 gives 839 tenths, so "1:23.9".
    // Minutes are not carried into hours; one hour is "60:00.0".
    const std::int64_t tenths = micros / 100000;
    const std::int64_t seconds = tenths / 10;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60), static_cast<long long>(tenths % 10));
    return text;
}

// Builds a short and a worded form of the same state side by side. `lost` comes from the caller,
// since the status does not hold it.
ReplayNotice DescribeReplay(const ReplayStatus& status, ReplayClock::TimePoint now,
                            std::uint64_t lost) {
    ReplayNotice notice;
    const std::string length = status.lengthKnown ? ClockText(status.lengthMicros) : "?";
    const std::string speed = SpeedText(status.clock.SpeedExponent());
    // Once ended, position and speed are left out and only the length is shown, "?" if it is
    // unknown.
    if (status.ended) {
        notice.second = "END " + length;
        notice.details = "ended after " + length;
    } else {
        const std::string position = ClockText(status.PositionAt(now));
        notice.second = position + " / " + length + " " + speed;
        notice.details = position + " of " + length + " at " + speed;
        if (status.clock.Paused()) notice.details += ", paused";
    }
    // Counts of zero are left out, so an undisturbed replay shows just its position, length and
    // speed.
    if (status.badLines != 0) {
        notice.second += " " + std::to_string(status.badLines) + " bad";
        notice.details += "; " + std::to_string(status.badLines) +
                          (status.badLines == 1 ? " bad line" : " bad lines") + " skipped";
    }
    if (lost != 0) {
        notice.second += " " + std::to_string(lost) + " lost";
        notice.details += "; " + std::to_string(lost) + (lost == 1 ? " report" : " reports") +
                          " not read in time";
    }
    return notice;
}

}  // namespace replay
