// SPDX-License-Identifier: GPL-3.0-or-later
// fleet_recording FILE SECONDS INDEX: a recording for one logger of the fleet test, a report
// about every millisecond for SECONDS. Each INDEX gives other waveforms on the eight channels
// (the virtual board's own, tools/board/waveform.h), other periods and another jitter of the
// times, so that no two loggers send the same rows and a report sent to the wrong topic, or a
// batch of one logger's taken for another's, shows. The times keep their microseconds (a real
// board's arrive 1 ms apart give or take a few hundred), so that "exact time" is checked on
// digits a rounding would change.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "acquisition/board.h"
#include "recording/csv_format.h"
#include "tools/board/waveform.h"

namespace {

std::optional<long> Number(std::string_view text) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<long> seconds = argc == 4 ? Number(argv[2]) : std::nullopt;
    const std::optional<long> index = argc == 4 ? Number(argv[3]) : std::nullopt;
    if (!seconds || !index || *seconds == 0) {
        std::cerr << "usage: fleet_recording FILE SECONDS INDEX (whole numbers, SECONDS > 0)\n";
        return 2;
    }
    using board::WaveKind;
    constexpr WaveKind kKinds[] = {WaveKind::Sine, WaveKind::Triangle, WaveKind::Square,
                                   WaveKind::Ramp, WaveKind::Noise};
    board::Waveform waves[acquisition::kChannels];
    for (int c = 0; c < acquisition::kChannels; ++c) {
        waves[c].kind = kKinds[(*index + c) % 5];
        waves[c].periodSeconds = 0.25 + 0.037 * static_cast<double>(*index) + 0.11 * c;
    }
    std::mt19937 random(static_cast<std::uint32_t>(1000 + *index));
    std::uniform_int_distribution<int> jitter(-300, 300);

    recording::RecordingHeader header;
    header.program = "pelidron";
    header.version = "1.0.0";
    header.vendorId = 0x1784;
    header.productId = 0x07d8;
    header.startedAt = "2027-01-02T10:00:00.000+00:00";
    std::string text = recording::FormatHeader(header);
    const std::int64_t reports = *seconds * 1000;
    text.reserve(text.size() + static_cast<std::size_t>(reports) * 40);
    for (std::int64_t k = 0; k < reports; ++k) {
        // 1 ms apart give or take up to 300 us: never back, never equal.
        const std::int64_t micros = 1000 + k * 1000 + jitter(random);
        acquisition::Levels levels{};
        for (int c = 0; c < acquisition::kChannels; ++c) {
            levels[c] = board::LevelAt(waves[c], static_cast<double>(micros) / 1e6, random);
        }
        recording::AppendRow(text, micros, levels);
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "fleet_recording: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
