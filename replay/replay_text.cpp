// SPDX-License-Identifier: GPL-3.0-or-later
#include "replay/replay_text.h"

#include <cstdio>

#include "process/text.h"

namespace replay {

// Turns speeds and times of the replay into text and back, and builds the notice from a status.
// Speeds are powers of two held as exponents, times are microseconds. DescribeReplay formats with
// SpeedText and ClockText; the two parsers return nothing for text they do not accept, rather than
// a nearest match. No state is kept between calls.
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

// Shifting by a negative count is undefined, so slow speeds are written as a fraction: -2 gives 1
// << 2, "x1/4", and 3 gives "x8".
std::string SpeedText(int exponent) {
    if (exponent < 0) return "x1/" + std::to_string(1 << -exponent);
    return "x" + std::to_string(1 << exponent);
}

// Cuts off rather than rounds: 83450000 µs is 834 tenths, shown as "1:23.4". Minutes run on past
// 59 without hours, and a negative time shows as 0:00.0.
std::string ClockText(std::int64_t micros) {
    if (micros < 0) micros = 0;
    const std::int64_t tenths = micros / 100000;
    const std::int64_t seconds = tenths / 10;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60), static_cast<long long>(tenths % 10));
    return text;
}

ReplayNotice DescribeReplay(const ReplayStatus& status, ReplayClock::TimePoint now,
                            std::uint64_t lost, bool loop) {
    ReplayNotice notice;
    const std::string length = status.lengthKnown ? ClockText(status.lengthMicros) : "?";
    const std::string speed = SpeedText(status.clock.SpeedExponent());
    if (status.ended) {
        notice.word = "END";
        // Both sides are the length, so an ended replay reads as complete; with the length unknown
        // both are "?".
        notice.parts.push_back(length + " / " + length);
        notice.details = process::Filled(
            process::Translate("replay",
                               "reached its end after %1 (0 plays it again, J goes 10 s "
                               "back, \"Close recording\" on the menu goes back to the "
                               "boards)"),
            {length});
    } else {
        const std::string position = ClockText(status.PositionAt(now));
        const bool paused = status.clock.Paused();
        notice.word = paused ? "PAUSED" : "REPLAY";
        notice.parts.push_back(position + " / " + length);
        notice.parts.push_back(speed);
        notice.details = process::Filled(process::Translate("replay", "%1 of %2 at %3"),
                                         {position, length, speed});
        if (paused) notice.details += process::Translate("replay", ", paused (Space goes on)");
    }
    if (loop) {
        notice.parts.push_back("LOOP");
        notice.details +=
            process::Translate("replay", "; --loop: it starts again from the top at its end");
    }
    // One and many are separate whole sentences, so that each can be translated on its own.
    if (status.badLines != 0) {
        const std::string count = std::to_string(status.badLines);
        notice.parts.push_back(process::Filled(process::Translate("replay", "%1 bad"), {count}));
        notice.details += process::Filled(
            status.badLines == 1 ? process::Translate("replay", "; %1 bad line skipped")
                                 : process::Translate("replay", "; %1 bad lines skipped"),
            {count});
    }
    if (lost != 0) {
        const std::string count = std::to_string(lost);
        notice.parts.push_back(process::Filled(process::Translate("replay", "%1 lost"), {count}));
        notice.details += process::Filled(
            lost == 1 ? process::Translate("replay", "; %1 report not read in time")
                      : process::Translate("replay", "; %1 reports not read in time"),
            {count});
    }
    return notice;
}

// Reads fields from the left, folding those before the last into whole and returning at the last
// one. "1:02:03.5" makes whole 1, then 62, and ends as (62 * 60 + 3) * 1000000 + 500000 =
// 3723500000.
std::optional<std::int64_t> ParseClockText(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    // Up to three fields; the last may have a fraction, down to microseconds.
    std::int64_t whole = 0;  // seconds of the fields before the last
    int fields = 0;
    for (;;) {
        const std::size_t colon = text.find(':');
        const std::string_view field = text.substr(0, colon);
        if (colon == std::string_view::npos) {
            std::int64_t seconds = 0;
            std::int64_t micros = 0;
            const std::size_t dot = field.find('.');
            const std::string_view integer = field.substr(0, dot);
            // Refuses an empty last field, as in "5:". A dot with digits on one side is enough:
            // ".5" and "5." pass, "." does not.
            if (integer.empty() && dot == std::string_view::npos) return std::nullopt;
            // Nine digits keep the result in microseconds far inside 64 bits.
            if (integer.size() > 9) return std::nullopt;
            for (char c : integer) {
                if (c < '0' || c > '9') return std::nullopt;
                seconds = seconds * 10 + (c - '0');
            }
            if (dot != std::string_view::npos) {
                const std::string_view fraction = field.substr(dot + 1);
                if (fraction.empty() && integer.empty()) return std::nullopt;
                // The first decimal is worth 100000 µs, so "25" adds 200000 + 50000. After six
                // digits the scale is 0: further ones are checked but add nothing.
                std::int64_t scale = 100000;
                for (char c : fraction) {
                    if (c < '0' || c > '9') return std::nullopt;
                    micros += (c - '0') * scale;
                    scale /= 10;
                }
            }
            // A lone field may be any number of seconds, as in "83.5"; after a colon it must stay
            // below 60.
            if (fields > 0 && seconds >= 60) return std::nullopt;
            return (whole * 60 + seconds) * 1000000 + micros;
        }
        // Allows two colons at most, and six digits a field so that whole cannot overflow.
        if (++fields > 2 || field.empty() || field.size() > 6) return std::nullopt;
        std::int64_t value = 0;
        for (char c : field) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        // Applies to the middle of three fields; the first is free, so "421:40.9" as ClockText
        // writes it reads back.
        if (fields > 1 && value >= 60) return std::nullopt;
        whole = whole * 60 + value;
        text.remove_prefix(colon + 1);
    }
}

}  // namespace replay
