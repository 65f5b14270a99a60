// SPDX-License-Identifier: GPL-3.0-or-later
#include "trigger/events_command.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "calibration/calibration.h"
#include "process/messages.h"
#include "process/text.h"
#include "recording/csv_format.h"
#include "recording/recording_reader.h"

namespace trigger {

namespace {

// Parses a trigger given as text, converts it from the channel's unit into board counts, and lists
// the matching events of a recording on stdout, one line each. ParseTriggerArgument can check only
// the form, because whether a level is within reach depends on the gain and offset, which
// RunEventsCommand takes from the recording's notes. InCounts then applies them and checks the
// range, and its Settings drive the search. Both report a refusal as nullopt, with the reason in
// why unless that is null; the command prints it and returns 2.
std::optional<TriggerArgument> Refuse(std::string* why, std::string_view detail) {
    if (why) {
        *why = process::Filled(
            process::Translate("trigger",
                               "--trigger takes CHANNEL,EDGE,LEVEL[,HYSTERESIS]: a channel A to "
                               "H, rising, falling or either, and numbers in the channel's unit, "
                               "e.g. A,rising,2.5, not %1"),
            {detail});
    }
    return std::nullopt;
}

}  // namespace

std::optional<TriggerArgument> ParseTriggerArgument(std::string_view text, std::string* why) {
    // One slot more than the four parts allowed: a fifth part is stored and refused by the count
    // check below, while a sixth is refused inside the loop before it could be written past the
    // array.
    std::string_view parts[5];
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        if (count == 5) return Refuse(why, "'" + std::string(text) + "'");
        // For the last part comma is npos, and the huge length that results is cut by substr to
        // the end of the text.
        parts[count++] = text.substr(start, comma - start);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    const std::string quoted = "'" + std::string(text) + "'";
    if (count < 3 || count > 4) return Refuse(why, quoted);
    TriggerArgument argument;
    const std::string_view channel = parts[0];
    if (channel.size() != 1) return Refuse(why, quoted);
    // Clearing this bit turns 'a' (0x61) into 'A' (0x41). Only the letters A to H in either case
    // end up in the range checked next.
    const char letter = static_cast<char>(channel[0] & ~0x20);  // a or A
    if (letter < 'A' || letter >= 'A' + acquisition::kChannels) return Refuse(why, quoted);
    argument.channel = letter - 'A';
    const auto edge = ParseEdge(parts[1]);
    if (!edge) return Refuse(why, quoted);
    argument.edge = *edge;
    const auto level = calibration::ParseNumber(parts[2]);
    if (!level) return Refuse(why, quoted);
    argument.level = *level;
    // Without a fourth part the hysteresis stays unset, which InCounts tells apart from an
    // explicit 0: unset takes the default in counts, 0 is kept.
    if (count == 4) {
        const auto hysteresis = calibration::ParseNumber(parts[3]);
        if (!hysteresis || *hysteresis < 0) return Refuse(why, quoted);
        argument.hysteresis = *hysteresis;
    }
    return argument;
}

std::optional<Settings> InCounts(const TriggerArgument& argument, double gain, double offset,
                                 const std::string& unit, std::string* why) {
    Settings settings;
    settings.channel = argument.channel;
    // Inverts value = gain * count + offset. At 5 V / 255 per count and no offset, 2.5 V becomes
    // 127.5; the level stays fractional, between two counts.
    const double level = (argument.level - offset) / gain;
    // A negative gain makes count 0 the highest value: gain -0.02 with offset 5 reads from 5 down
    // to -0.1, so the ends are sorted for the messages.
    const double low = std::min(offset, gain * 255 + offset);
    const double high = std::max(offset, gain * 255 + offset);
    const std::string letter(1, calibration::Letter(argument.channel));
    // A gain of 0 makes the division infinite or NaN, and NaN would pass both comparisons, hence
    // isfinite first.
    if (!std::isfinite(level) || level < 0 || level > 255) {
        if (why) {
            *why = process::Filled(
                process::Translate("trigger",
                                   "the level %1 %2 lies outside what channel %3 reads (%4 to %5 "
                                   "%2)"),
                {calibration::FormatNumber(argument.level), unit, letter,
                 calibration::FormatNumber(low), calibration::FormatNumber(high)});
        }
        return std::nullopt;
    }
    settings.level = level;
    settings.hysteresis = Settings::kDefaultHysteresis;
    // A hysteresis is a distance, so the offset plays no part and the gain's sign is dropped: 0.1
    // V at 5 V / 255 per count is 5.1 counts.
    if (argument.hysteresis) {
        // 255 counts or more and no level on the board lies beyond it: nothing would ever arm,
        // and the listing would be empty without a word.
        settings.hysteresis = *argument.hysteresis / std::fabs(gain);
        if (!(settings.hysteresis < 255)) {
            if (why) {
                *why = process::Filled(
                    process::Translate("trigger",
                                       "the hysteresis %1 %2 is no less than what channel %3 "
                                       "reads (%4 to %5 %2)"),
                    {calibration::FormatNumber(*argument.hysteresis), unit, letter,
                     calibration::FormatNumber(low), calibration::FormatNumber(high)});
            }
            return std::nullopt;
        }
    }
    settings.edge = argument.edge;
    // The edge stays in terms of the value; ForGain only records the gain's sign, from which
    // Detector swaps rising and falling in counts.
    return ForGain(settings, gain);
}

int RunEventsCommand(const std::string& path, const TriggerArgument& argument) {
    const recording::RecordingFile file = recording::RecordingFile::Open(path);
    if (!file.Ok()) {
        process::Say(process::Filled(process::Translate("trigger", "cannot read %1: %2"),
                                     {path, file.Error()}));
        return 2;
    }
    calibration::Channel channel;  // 5 V / 255 per count unless the file says otherwise
    // Notes that are no calibration, or belong to another channel, are passed over; of several for
    // this channel the last one wins.
    for (const std::string& note : file.Head().notes) {
        int which = -1;
        if (const auto read = calibration::ParseCommentText(note, &which)) {
            if (which == argument.channel) channel = *read;
        }
    }
    std::string why;
    const auto calibrated = InCounts(argument, channel.gain, channel.offset, channel.unit, &why);
    if (!calibrated) {
        process::Say(path + ": " + why);
        return 2;
    }
    FileSearch search(file, nullptr, *calibrated);
    bool written = true;
    std::string line;
    const bool read = search.ForEach([&](const Event& event) {
        line.clear();
        recording::AppendSeconds(line, event.micros);
        line += event.rising ? " rising\n" : " falling\n";
        written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
        return written;
    });
    // stdout may still hold lines in its buffer, so a failed write can first show here. After a
    // failed fwrite the flush is skipped.
    written = written && std::fflush(stdout) == 0;
    if (!written) {
        // A reader that has seen enough (`| head`) is no failure of the listing.
        if (errno == EPIPE) return 0;
        process::Say(
            process::Filled(process::Translate("trigger", "cannot write the events of %1: %2"),
                            {path, std::strerror(errno)}));
        return 2;
    }
    // Events found before the read failed are already on stdout by now; the status 2 tells the
    // caller that the list is incomplete.
    if (!read) {
        process::Say(process::Filled(process::Translate("trigger", "cannot read %1: %2"),
                                     {path, search.Error()}));
        return 2;
    }
    return 0;
}

}  // namespace trigger
