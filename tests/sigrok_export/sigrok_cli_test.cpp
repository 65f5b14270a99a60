// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings exported to sigrok session files, each file read back by Debian's sigrok-cli: its
// rate, the eight analog channels and the sample count (--show), and every sample's value
// (-O analog) against what the recording's rows and calibration say, worked out here by
// definition (the latest row at or before each sample time). A table of recordings: one
// stretch, a re-plug, gaps, units that are not volts, one row, none. Then the command line's
// refusals and its summary on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "calibration/calibration.h"
#include "recording/csv_format.h"
#include "recording/record_writer.h"
#include "sigrok_export/export_recording.h"
#include "sigrok_export/session_file.h"
#include "tests/recording/recording_files.h"

namespace {

using recording::Entry;
using recording::testing::ScratchFolder;

struct Outcome {
    int status = -1;
    std::string out;
};

// Runs `command` through the shell; its standard output, and its exit status.
Outcome RunShell(const std::string& command) {
    Outcome outcome;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        outcome.out.append(buffer, n);
    const int raw = ::pclose(pipe);
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return outcome;
}

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

// What `sigrok-cli --show` says of a session file.
struct Shown {
    std::uint64_t rate = 0;
    std::vector<std::string> channels;  // "KANAL A: analog", ...
    std::uint64_t samples = 0;          // sigrok-cli leaves the line out for none
};

Shown Show(const std::string& file) {
    Shown shown;
    std::istringstream lines(RunShell("sigrok-cli -i " + Quoted(file) + " --show 2>&1").out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Samplerate: ")) shown.rate = std::stoull(line.substr(12));
        if (line.starts_with("- ")) shown.channels.push_back(line.substr(2));
        if (line.starts_with("Analog sample count: ")) shown.samples = std::stoull(line.substr(21));
    }
    return shown;
}

// A value as `-O analog` prints it ("KANAL A: 2.71 V DC", "-123.45650 kV DC") and the most it
// can be off by its rounding.
struct Printed {
    double value = 0;
    double tolerance = 0;
};

std::map<std::string, std::vector<Printed>> Analog(const std::string& file) {
    std::map<std::string, std::vector<Printed>> values;
    std::istringstream lines(
        RunShell("sigrok-cli -i " + Quoted(file) + " -O analog 2>/dev/null").out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::istringstream rest(line.substr(colon + 2));
        std::string number, unit;
        rest >> number >> unit;
        double scale = 1;
        if (unit.size() > 1) {
            const std::string prefix = unit.substr(0, unit.size() - 1);
            scale = prefix == "k" ? 1e3 : prefix == "m" ? 1e-3 : prefix == "µ" ? 1e-6 : NAN;
        }
        const std::size_t point = number.find('.');
        const int decimals = point == std::string::npos ? 0 : int(number.size() - point - 1);
        values[line.substr(0, colon)].push_back(
            // Half the last digit printed, and sigrok's own float32 arithmetic for the prefix.
            {std::stod(number) * scale, 0.5 * std::pow(10.0, -decimals) * scale * 1.0001 +
                                            std::abs(std::stod(number) * scale) * 4e-7});
    }
    return values;
}

// A recording made in the test: its calibration lines and its entries, written by the
// recorder's own formatting.
struct Recording {
    std::vector<std::string> calibration;  // comment texts; empty: the file notes none
    std::vector<Entry> entries;
};

calibration::Channels Calibrated(const std::vector<std::pair<int, calibration::Channel>>& set) {
    calibration::Channels channels;
    for (const auto& [channel, c] : set) channels[static_cast<std::size_t>(channel)] = c;
    return channels;
}

Entry Report(std::int64_t micros, int seed) {
    Entry entry;
    entry.kind = Entry::Kind::Report;
    entry.micros = micros;
    for (int c = 0; c < 8; ++c)
        entry.levels[static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>(seed * (c + 3) + 17 * c);
    return entry;
}

Entry Mark(Entry::Kind kind, std::int64_t micros, std::uint64_t count = 0,
           std::uint64_t interval = 0) {
    Entry entry;
    entry.kind = kind;
    entry.micros = micros;
    entry.count = count;
    entry.interval = interval;
    return entry;
}

// `count` reports from `start`, `interval` apart but every seventh 40 µs late (so that the
// median interval is still `interval`).
void AddReports(Recording& recording, std::int64_t start, int count, std::int64_t interval) {
    for (int i = 0; i < count; ++i) {
        const std::int64_t late = i % 7 == 3 ? 40 : 0;
        recording.entries.push_back(Report(start + i * interval + late, i));
    }
}

std::string Text(const Recording& recording) {
    recording::RecordingHeader header{
        "pelidron",           "1.0.0", 0x1784, 0x07D8, "2026-12-24T10:00:00.000+01:00",
        recording.calibration};
    std::string text = recording::FormatHeader(header);
    for (const Entry& entry : recording.entries) recording::AppendEntry(text, entry);
    return text;
}

// The samples each exported file must hold, by definition: the recording split where it was
// unplugged, plugged in, reports were missing or none came for 64 intervals; in each stretch,
// sample i is the latest row at or before the first row's time + i / rate.
std::vector<std::vector<acquisition::Levels>> ExpectedSamples(const Recording& recording,
                                                              std::uint32_t rate,
                                                              std::int64_t pause) {
    std::vector<std::vector<Entry>> stretches(1);
    for (const Entry& entry : recording.entries) {
        std::vector<Entry>& current = stretches.back();
        // A trigger's mark is a note, no break.
        if (entry.kind == Entry::Kind::Trigger) continue;
        const bool split = entry.kind != Entry::Kind::Report ||
                           (!current.empty() && entry.micros - current.back().micros > pause);
        if (split && !current.empty()) stretches.emplace_back();
        if (entry.kind == Entry::Kind::Report) stretches.back().push_back(entry);
    }
    if (stretches.back().empty() && stretches.size() > 1) stretches.pop_back();
    std::vector<std::vector<acquisition::Levels>> files;
    for (const std::vector<Entry>& rows : stretches) {
        std::vector<acquisition::Levels> samples;
        for (std::int64_t i = 0; !rows.empty(); ++i) {
            const std::int64_t t = rows.front().micros * rate + i * 1'000'000;  // in µs x rate
            if (t > rows.back().micros * rate) break;
            const Entry* latest = &rows.front();
            for (const Entry& row : rows) {
                if (row.micros * rate <= t) latest = &row;
            }
            samples.push_back(latest->levels);
        }
        files.push_back(samples);
    }
    return files;
}

struct Case {
    const char* what;
    Recording recording;
    std::uint32_t rate;  // 0: the median report rate, which is `expectedRate`
    std::uint32_t expectedRate;
    std::int64_t pause;                // the pause that splits, 64 report intervals
    std::vector<const char*> endings;  // why each file ends, in the summary
    std::vector<const char*> notes;    // lines the summary must have too
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    const calibration::Channels mixed =
        Calibrated({{1, {0.1, -1.0, "V"}}, {2, {1.0, 0.0, "mV"}}, {3, {-0.05, 12.75, "V"}}});
    {
        Case c{"one stretch",          {calibration::CommentTexts(mixed), {}},   0, 1000, 64'000,
               {"the recording ends"}, {"channel C is in mV: exported in volts"}};
        AddReports(c.recording, 4711, 400, 1000);
        cases.push_back(c);
    }
    {
        Case c{"a re-plug, at a rate of its own",
               {calibration::CommentTexts(mixed), {}},
               300,
               300,
               64'000,
               {"the board was unplugged at 0.300000 s", "the recording ends"},
               {"in.csv: at 300 Hz, below its report rate of 1000 a second, a sample is the latest "
                "report at its time: a report between two samples (a spike one report long) may "
                "not be in the files"}};
        AddReports(c.recording, 1000, 300, 1000);
        c.recording.entries.push_back(Mark(Entry::Kind::Unplugged, 300'000));
        c.recording.entries.push_back(Mark(Entry::Kind::Plugged, 1'300'000));
        AddReports(c.recording, 1'310'000, 200, 1000);
        cases.push_back(c);
    }
    {
        Case c{"gaps: missing reports, a silence marked, a pause not marked",
               {calibration::CommentTexts(calibration::kDefaultChannels), {}},
               0,
               200,
               320'000,
               {"5 reports were missing at 0.600000 s",
                "no report for 400.000 ms, the stream's interval is 5.000 ms: a possible loss at "
                "1.600000 s",
                "no report came for ", "the recording ends"},
               {}};
        AddReports(c.recording, 0, 100, 5000);
        c.recording.entries.push_back(Mark(Entry::Kind::Dropped, 600'000, 5));
        AddReports(c.recording, 600'000, 100, 5000);
        c.recording.entries.push_back(Mark(Entry::Kind::Silence, 1'600'000, 400'000, 5000));
        AddReports(c.recording, 1'600'000, 100, 5000);
        AddReports(c.recording, 4'000'000, 60, 5000);  // 1.9 s after the last: a pause
        cases.push_back(c);
    }
    {
        Case c{"a trigger's marks, which are notes",
               {calibration::CommentTexts(calibration::kDefaultChannels), {}},
               0,
               1000,
               64'000,
               {"the recording ends"},
               {}};
        AddReports(c.recording, 0, 100, 1000);
        c.recording.entries.push_back(recording::TriggerEntry(99'500, {0, true, 127'500}));
        AddReports(c.recording, 100'000, 100, 1000);
        c.recording.entries.push_back(recording::TriggerEntry(250'000, {7, false, 0}));
        cases.push_back(c);
    }
    {
        // A seek back in a recorded replay: a stretch ends there, though the rows go back.
        Case c{"a jump of a replay",
               {calibration::CommentTexts(calibration::kDefaultChannels), {}},
               0,
               1000,
               64'000,
               {"the replay jumped from 0.300500 s to 0.100000 s", "the recording ends"},
               {}};
        AddReports(c.recording, 0, 301, 1000);
        Entry jump = Mark(Entry::Kind::Jump, 300'500);
        jump.to = 100'000;
        c.recording.entries.push_back(jump);
        AddReports(c.recording, 100'000, 200, 1000);
        cases.push_back(c);
    }
    {
        const calibration::Channels units =
            Calibrated({{2, {1.0, -50.0, "°C"}}, {6, {0.01, 0.0, "bar"}}, {7, {2.0, 1.0, "kV"}}});
        Case c{"units that are not volts",
               {calibration::CommentTexts(units), {}},
               0,
               1000,
               64'000,
               {"the recording ends"},
               {"channel C is in °C, which a session file cannot hold (it holds volts): exported "
                "as its level 0-255",
                "channel G is in bar", "channel H is in kV: exported in volts"}};
        AddReports(c.recording, 0, 50, 1000);
        cases.push_back(c);
    }
    {
        // Lines a recording got before gains and units were bounded: said, and written as levels,
        // not as 5 V / 255 per count (which they are not) nor as "no calibration".
        std::vector<std::string> lines = calibration::CommentTexts(calibration::kDefaultChannels);
        lines[0] = "channel A: 1e-35 V per count, offset 0 V";
        lines[1] = "channel B: 0.1 m\u00A0V per count, offset 0 m\u00A0V";
        Case c{"calibrations refused since they were recorded",
               {lines, {}},
               0,
               1000,
               64'000,
               {"the recording ends"},
               {"in.csv notes a calibration for channel A that cannot be used (a gain of 1e-35 is "
                "too small: ",
                "in.csv notes a calibration for channel B that cannot be used (a unit has no "
                "spaces, control or invisible characters (U+00A0 is a space)): exported as its "
                "level 0-255"}};
        AddReports(c.recording, 0, 50, 1000);
        cases.push_back(c);
    }
    {
        Case c{"one row, no calibration noted",
               {{}, {}},
               0,
               1,
               64'000,
               {"the recording ends"},
               {"notes no calibration: every channel is taken as 5 V / 255 per count"}};
        c.recording.entries.push_back(Report(123'456, 200));
        cases.push_back(c);
    }
    {
        Case c{"an empty recording",
               {calibration::CommentTexts(calibration::kDefaultChannels),
                {Mark(Entry::Kind::Plugged, 10)}},
               0,
               1,
               64'000,
               {"the recording has no rows"},
               {}};
        cases.push_back(c);
    }
    return cases;
}

// Each channel's value of a level, as the recording's calibration says: volts, or the level.
std::array<std::array<double, 256>, 8> Values(const Recording& recording) {
    calibration::Channels channels;
    std::array<bool, 8> refused{};
    for (const std::string& line : recording.calibration) {
        int channel = -1;
        std::string problem;
        if (const auto c = calibration::ParseCommentText(line, &channel, &problem))
            channels[static_cast<std::size_t>(channel)] = *c;
        else if (!problem.empty())
            refused[static_cast<std::size_t>(channel)] = true;
    }
    std::array<std::array<double, 256>, 8> values{};
    for (std::size_t c = 0; c < 8; ++c) {
        const std::optional<double> volts =
            refused[c] ? std::nullopt : calibration::VoltsPerUnit(channels[c].unit);
        for (int level = 0; level < 256; ++level) {
            values[c][static_cast<std::size_t>(level)] =
                volts ? static_cast<float>(channels[c].Value(level) * *volts) : level;
        }
    }
    return values;
}

void ExpectFilesRead(const Case& c, const std::vector<std::string>& files) {
    const std::vector<std::vector<acquisition::Levels>> expected =
        ExpectedSamples(c.recording, c.expectedRate, c.pause);
    ASSERT_EQ(files.size(), expected.size()) << c.what;
    const auto values = Values(c.recording);
    for (std::size_t f = 0; f < files.size(); ++f) {
        const std::string name = std::string(c.what) + ", file " + std::to_string(f + 1);
        const Shown shown = Show(files[f]);
        EXPECT_EQ(shown.rate, c.expectedRate) << name;
        ASSERT_EQ(shown.channels.size(), 8u) << name;
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(shown.channels[static_cast<std::size_t>(k)],
                      std::string("KANAL ") + char('A' + k) + ": analog");
        }
        EXPECT_EQ(shown.samples, expected[f].size()) << name;
        const auto analog = Analog(files[f]);
        for (int k = 0; k < 8; ++k) {
            const std::string channel = std::string("KANAL ") + char('A' + k);
            const auto found = analog.find(channel);
            const std::vector<Printed> none;
            const std::vector<Printed>& printed = found == analog.end() ? none : found->second;
            ASSERT_EQ(printed.size(), expected[f].size()) << name << " " << channel;
            int wrong = 0;
            for (std::size_t i = 0; i < printed.size(); ++i) {
                const double value = values[static_cast<std::size_t>(k)]
                                           [expected[f][i][static_cast<std::size_t>(k)]];
                if (std::abs(printed[i].value - value) > printed[i].tolerance && ++wrong <= 3) {
                    ADD_FAILURE() << name << " " << channel << " sample " << i << ": "
                                  << printed[i].value << " where the recording says " << value;
                }
            }
            EXPECT_EQ(wrong, 0) << name << " " << channel;
        }
    }
}

std::string ReadText(const std::string& path) {
    return recording::testing::ReadAll(path);
}

TEST(SigrokExport, EachFileReadsBackAsTheRecordingSays) {
    for (const Case& c : Cases()) {
        ScratchFolder folder;
        const std::string input = folder.File("in.csv");
        std::ofstream(input) << Text(c.recording);
        const std::string output = folder.File("out.sr");
        std::string command =
            std::string(PELIDRON_PROGRAM) + " --export-sr " + Quoted(input) + " " + Quoted(output);
        if (c.rate != 0) command += " --rate " + std::to_string(c.rate);
        const Outcome outcome = RunShell(command + " 2>" + Quoted(folder.File("err")));
        const std::string err = ReadText(folder.File("err"));
        ASSERT_EQ(outcome.status, 0) << c.what << "\n" << err;
        std::vector<std::string> files;
        for (std::size_t i = 1; i <= c.endings.size(); ++i)
            files.push_back(sigrok_export::OutputName(output, i));
        EXPECT_FALSE(std::ifstream(sigrok_export::OutputName(output, c.endings.size() + 1)).good())
            << c.what;
        // The summary: how many files, and why each one ends.
        const std::size_t count = c.endings.size();
        if (c.rate == 0) {
            // A median needs two rows; with fewer the rate is 1 Hz, no report rate.
            const auto rows =
                std::count_if(c.recording.entries.begin(), c.recording.entries.end(),
                              [](const Entry& e) { return e.kind == Entry::Kind::Report; });
            EXPECT_NE(err.find(rows > 1 ? " Hz (the median report rate)"
                                        : " Hz (no two rows to take a report rate from)"),
                      std::string::npos)
                << c.what << "\n"
                << err;
        }
        EXPECT_NE(err.find("pelidron: " + input + ": " + std::to_string(count) +
                           (count == 1 ? " file" : " files") + " at " +
                           std::to_string(c.expectedRate) + " Hz"),
                  std::string::npos)
            << c.what << "\n"
            << err;
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_NE(err.find("pelidron: " + files[i] + ": "), std::string::npos) << c.what << "\n"
                                                                                   << err;
            EXPECT_NE(err.find(c.endings[i]), std::string::npos)
                << c.what << ": " << c.endings[i] << "\n"
                << err;
        }
        for (const char* note : c.notes)
            EXPECT_NE(err.find(note), std::string::npos) << c.what << ": " << note << "\n" << err;
        if (c.rate == 0) {
            EXPECT_EQ(err.find("may not be in the files"), std::string::npos) << c.what << err;
        }
        ExpectFilesRead(c, files);
    }
}

// The recording with only its rows from `from` to `to` (µs, both in), its marks kept.
Recording Within(const Recording& recording, std::optional<std::int64_t> from,
                 std::optional<std::int64_t> to) {
    Recording kept{recording.calibration, {}};
    for (const Entry& entry : recording.entries) {
        const bool outside = entry.kind == Entry::Kind::Report &&
                             ((from && entry.micros < *from) || (to && entry.micros > *to));
        if (!outside) kept.entries.push_back(entry);
    }
    return kept;
}

TEST(SigrokExport, AStretchAskedForHoldsExactlyTheRowsFromItsStartToItsEnd) {
    struct Range {
        const char* recording;  // a case of Cases()
        const char* from;       // --from, --to; null: not given
        const char* to;
        std::vector<const char*> endings;
    };
    const char* const asked = "the stretch asked for ends at ";
    const std::vector<Range> ranges = {
        {"one stretch", "0.1", "0.2", {"the stretch asked for ends at 0.200000 s"}},
        // Rows at both ends exactly (0.104711 and 0.204711 s are rows), both in.
        {"one stretch", "0.104711", "0.204711", {"the stretch asked for ends at 0.204711 s"}},
        {"one stretch", "0.3", nullptr, {"the recording ends"}},
        {"one stretch", nullptr, "0.0102", {asked}},
        {"a re-plug, at a rate of its own",
         "0.25",
         "1.4",
         {"the board was unplugged at 0.300000 s", "the stretch asked for ends at 1.400000 s"}},
        // The replay went back: the time asked for twice, in two files.
        {"a jump of a replay",
         "0.15",
         "0.25",
         {"the stretch asked for ends at 0.250000 s", "the stretch asked for ends at 0.250000 s"}},
        {"one stretch", "5", "6", {"the recording has no rows from 5.000000 s up to 6.000000 s"}},
    };
    const std::vector<Case> cases = Cases();
    for (const Range& r : ranges) {
        const auto found = std::find_if(cases.begin(), cases.end(), [&](const Case& c) {
            return std::string(c.what) == r.recording;
        });
        ASSERT_NE(found, cases.end()) << r.recording;
        const std::string what = std::string(r.recording) + " from " + (r.from ? r.from : "-") +
                                 " to " + (r.to ? r.to : "-");
        ScratchFolder folder;
        const std::string input = folder.File("in.csv");
        std::ofstream(input) << Text(found->recording);
        const std::string output = folder.File("out.sr");
        std::string command =
            std::string(PELIDRON_PROGRAM) + " --export-sr " + Quoted(input) + " " + Quoted(output);
        if (found->rate != 0) command += " --rate " + std::to_string(found->rate);
        if (r.from) command += std::string(" --from ") + r.from;
        if (r.to) command += std::string(" --to ") + r.to;
        const Outcome outcome = RunShell(command + " 2>" + Quoted(folder.File("err")));
        const std::string err = ReadText(folder.File("err"));
        ASSERT_EQ(outcome.status, 0) << what << "\n" << err;
        std::vector<std::string> files;
        for (std::size_t i = 1; i <= r.endings.size(); ++i) {
            files.push_back(sigrok_export::OutputName(output, i));
            const std::string line = "pelidron: " + files.back() + ": ";
            const std::size_t at = err.find(line);
            ASSERT_NE(at, std::string::npos) << what << "\n" << err;
            const std::string said = err.substr(at, err.find('\n', at) - at);
            EXPECT_NE(said.find(r.endings[i - 1]), std::string::npos) << what << "\n" << said;
        }
        EXPECT_FALSE(std::ifstream(sigrok_export::OutputName(output, r.endings.size() + 1)).good())
            << what;
        const auto micros = [](const char* seconds) -> std::optional<std::int64_t> {
            if (!seconds) return std::nullopt;
            return std::llround(std::stod(seconds) * 1e6);
        };
        Case within = *found;
        within.what = what.c_str();
        within.recording = Within(found->recording, micros(r.from), micros(r.to));
        ExpectFilesRead(within, files);
    }
}

TEST(SigrokExport, ChunksOfAFewSamplesReadBackTheSame) {
    // The command writes 1 Mi samples an entry; sigrok-cli must read a channel across entries.
    for (const Case& c : Cases()) {
        ScratchFolder folder;
        const std::string input = folder.File("in.csv");
        std::ofstream(input) << Text(c.recording);
        sigrok_export::ExportRequest request;
        request.input = input;
        request.output = folder.File("chunked.sr");
        if (c.rate != 0) request.rate = c.rate;
        request.chunkSamples = 7;
        double last = 0;
        request.progress = [&last](double share) {
            EXPECT_GE(share, last);
            last = share;
        };
        const sigrok_export::ExportResult result = sigrok_export::ExportRecording(request);
        ASSERT_EQ(result.error, "") << c.what;
        EXPECT_EQ(last, 1.0) << c.what;
        std::vector<std::string> files;
        for (const sigrok_export::ExportedFile& file : result.files) files.push_back(file.path);
        ExpectFilesRead(c, files);
    }
}

TEST(SigrokExport, ACancelledExportKeepsTheWholeFilesAndLeavesNoHalfOne) {
    ScratchFolder folder;
    Recording recording;
    for (int stretch = 0; stretch < 3; ++stretch) {
        AddReports(recording, stretch * 100'000'000, 50'000, 1000);
        recording.entries.push_back(
            Mark(Entry::Kind::Unplugged, stretch * 100'000'000 + 60'000'000));
    }
    const std::string input = folder.File("in.csv");
    std::ofstream(input) << Text(recording);
    std::atomic<bool> cancel{false};
    sigrok_export::ExportRequest request;
    request.input = input;
    request.output = folder.File("out.sr");
    request.cancel = &cancel;
    // Cancelled once the first file is whole: on the way to the second (progress comes every
    // 64 Ki lines, each stretch is 100 Ki lines read).
    bool halfWritten = false;  // libzip's temporary file of out-2.sr was there when cancelled
    request.progress = [&](double) {
        if (cancel || !std::filesystem::exists(request.output)) return;
        cancel = true;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            halfWritten |= entry.path().filename().string().starts_with("out-2.sr.");
        }
    };
    const sigrok_export::ExportResult result = sigrok_export::ExportRecording(request);
    EXPECT_EQ(result.error, "cannot export " + input + ": cancelled");
    ASSERT_EQ(result.files.size(), 1u);
    EXPECT_EQ(Show(folder.File("out.sr")).samples, 50'000u);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_TRUE(halfWritten) << "the cancel came while out-2.sr was being written";
    EXPECT_EQ(left, (std::vector<std::string>{"in.csv", "out.sr"})) << "no half-written file";
}

std::vector<std::string> FolderNames(const ScratchFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SigrokExport, TheCommandRefusesWithOneLineAndWritesNothing) {
    ScratchFolder folder;
    const std::string good = folder.File("good.csv");
    Recording recording;
    AddReports(recording, 0, 10, 1000);
    const std::string goodText = Text(recording);
    std::ofstream(good) << goodText;
    // Two stretches, kept as run-2.sr: exported as run.sr it would be the second file.
    Recording replugged;
    AddReports(replugged, 0, 10, 1000);
    replugged.entries.push_back(Mark(Entry::Kind::Unplugged, 20'000));
    AddReports(replugged, 30'000, 10, 1000);
    const std::string run2 = folder.File("run-2.sr");
    const std::string run2Text = Text(replugged);
    std::ofstream(run2) << run2Text;
    // Rows 2^23 µs apart (below the histogram's 10 s), the last at 2^32 µs: at 1 MHz 2^32 + 1
    // samples, one more than an export writes unasked.
    Recording far;
    for (int i = 0; i <= 512; ++i) far.entries.push_back(Report(std::int64_t{i} << 23, i));
    const std::string farPath = folder.File("far.csv");
    std::ofstream(farPath) << Text(far);
    std::ofstream(folder.File("taken.sr")) << "keep me";
    std::ofstream(folder.File("other.csv")) << "a,b,c\n1,2,3\n";
    std::filesystem::create_hard_link(good, folder.File("hard.sr"));
    std::filesystem::create_symlink(good, folder.File("soft.sr"));
    std::filesystem::create_symlink(folder.File("taken.sr"), folder.File("to-taken.sr"));
    std::filesystem::create_directory(folder.File("folder.sr"));
    ASSERT_EQ(::mkfifo(folder.File("fifo.sr").c_str(), 0600), 0);
    const std::vector<std::string> before = FolderNames(folder);
    struct Refusal {
        std::string arguments;
        const char* line;  // the start of the one line
    };
    const char* const self = "is the recording itself (the same file)";
    std::vector<Refusal> refusals = {
        {"--export-sr " + folder.File("missing.csv") + " " + folder.File("a.sr"), "cannot export "},
        {"--export-sr " + folder.File("other.csv") + " " + folder.File("a.sr"), "cannot export "},
        {"--export-sr " + good + " " + folder.File("taken.sr"), "exists (--overwrite replaces it)"},
        {"--export-sr " + good + " " + folder.File("no/such/folder.sr"), "cannot write "},
        {"--export-sr " + good + " " + folder.File("a.sr") + " --rate 0",
         "--rate takes a whole number of hertz"},
        {"--export-sr " + good + " " + folder.File("a.sr") + " --rate 2e3",
         "--rate takes a whole number of hertz"},
        {"--export-sr " + good, "--export-sr needs the recording and the session file"},
        {"--rate 100", "--rate goes with --export-sr"},
        {"--allow-large", "--allow-large goes with --export-sr"},
        {"--export-sr " + good + " " + folder.File("a.sr") + " --from x",
         "--from takes a time in seconds from -1e9 to 1e9, not 'x'"},
        {"--export-sr " + good + " " + folder.File("a.sr") + " --to 2e9",
         "--to takes a time in seconds from -1e9 to 1e9, not '2e9'"},
        {"--export-sr " + good + " " + folder.File("a.sr") + " --from 3 --to 2",
         "--from 3 is later than --to 2"},
        {"--export-sr " + good + " " + folder.File("a.sr") + " --from 1 --from 2",
         "--from is given more than once"},
        {"--from 1", "--from goes with --measure FILE or --export-sr IN OUT.sr"},
        {"--export-sr " + good + " " + folder.File("a.sr") + " --record " + folder.File("r.csv"),
         "it goes without --record"},
        {"--export-sr " + good + " " + folder.File("a.sr") + " --history 5",
         "it goes without --record, --replay, --loop, --speed and --history"},
        // The recording itself, by any name: as given, a hard link, a symbolic link, and as the
        // second file of two.
        {"--export-sr " + good + " " + good + " --overwrite", self},
        {"--export-sr " + good + " " + folder.File("hard.sr") + " --overwrite", self},
        {"--export-sr " + good + " " + folder.File("soft.sr") + " --overwrite", self},
        {"--export-sr " + run2 + " " + folder.File("run.sr") + " --overwrite",
         "run-2.sr is the recording itself"},
        {"--export-sr " + good + " -", "- is not standard output here"},
        {"--export-sr " + good + " " + folder.File("to-taken.sr") + " --overwrite",
         "to-taken.sr is a symbolic link, which the export does not replace"},
        {"--export-sr " + good + " " + folder.File("folder.sr") + " --overwrite",
         "folder.sr is a folder"},
        {"--export-sr " + good + " " + folder.File("fifo.sr") + " --overwrite",
         "fifo.sr is a FIFO; a session file is a ZIP archive, written only as a file"},
        {"--export-sr " + good + " /dev/null --overwrite",
         "/dev/null is a character device; a session file is a ZIP archive"},
        {"--export-sr " + farPath + " " + folder.File("a.sr") + " --rate 1000000",
         "at 1000000 Hz it makes 4294967297 samples, 137.4 GB before compression, more than the "
         "4294967296 an export writes unasked"},
    };
    // A block device where there is one to name (it is looked at, never opened).
    struct stat loop {};
    if (::stat("/dev/loop0", &loop) == 0 && S_ISBLK(loop.st_mode)) {
        refusals.push_back({"--export-sr " + good + " /dev/loop0 --overwrite",
                            "/dev/loop0 is a block device; a session file is a ZIP archive"});
    }
    for (const Refusal& r : refusals) {
        const Outcome outcome = RunShell(std::string(PELIDRON_PROGRAM) + " " + r.arguments + " 2>" +
                                         Quoted(folder.File("err")));
        const std::string err = ReadText(folder.File("err"));
        EXPECT_EQ(outcome.status, 2) << r.arguments;
        EXPECT_TRUE(err.starts_with("pelidron: ")) << err;
        const std::string first = err.substr(0, err.find('\n'));
        EXPECT_NE(first.find(r.line), std::string::npos) << r.arguments << "\n" << err;
    }
    std::filesystem::remove(folder.File("err"));
    EXPECT_EQ(ReadText(folder.File("taken.sr")), "keep me");
    EXPECT_EQ(ReadText(good), goodText);
    EXPECT_EQ(ReadText(run2), run2Text);
    EXPECT_EQ(std::filesystem::read_symlink(folder.File("soft.sr")), good);
    EXPECT_EQ(FolderNames(folder), before) << "nothing made, nothing taken away";

    // --overwrite replaces it.
    const Outcome replaced = RunShell(std::string(PELIDRON_PROGRAM) + " --export-sr " + good + " " +
                                      folder.File("taken.sr") + " --overwrite 2>/dev/null");
    EXPECT_EQ(replaced.status, 0);
    EXPECT_EQ(Show(folder.File("taken.sr")).samples, 10u);
}

// A long recording: `count` rows at 1 ms, in one stretch.
std::string LongRecording(int count) {
    Recording recording;
    AddReports(recording, 0, count, 1000);
    return Text(recording);
}

// Names in the folder that start with `prefix`.
std::vector<std::string> NamesStartingWith(const ScratchFolder& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const std::string& name : FolderNames(folder))
        if (name.starts_with(prefix)) names.push_back(name);
    return names;
}

TEST(SigrokExport, AFileMadeAtTheNameMeanwhileIsNotReplaced) {
    // The name is free when the export looks; another program makes a file there before the
    // archive is whole: before it is begun (from the progress hook, on the exporting thread),
    // or while it is written (from a second thread, once a temporary file of it shows; if the
    // export was whole first, which a busy machine can make happen, it is tried again).
    for (const bool whileWriting : {false, true}) {
        bool made = false;
        for (int attempt = 0; attempt < 5 && !made; ++attempt) {
            ScratchFolder folder;
            const std::string input = folder.File("in.csv");
            std::ofstream(input) << LongRecording(200'000);
            sigrok_export::ExportRequest request;
            request.input = input;
            request.output = folder.File("out.sr");
            request.chunkSamples = 4096;
            std::atomic<bool> madeHere{false};
            const auto make = [&] {
                const int fd = ::open(request.output.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd < 0) return;
                madeHere = ::write(fd, "made meanwhile", 14) == 14;
                ::close(fd);
            };
            request.progress = [&](double share) {
                if (!whileWriting && !madeHere && share >= 0.5) make();  // the write pass
            };
            std::atomic<bool> done{false};
            std::thread maker([&] {
                if (!whileWriting) return;
                while (!done && NamesStartingWith(folder, "out.sr.").empty())
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (!done) make();
            });
            const sigrok_export::ExportResult result = sigrok_export::ExportRecording(request);
            done = true;
            maker.join();
            made = madeHere;
            if (!made) continue;
            EXPECT_EQ(result.error,
                      "cannot write " + request.output + ": " + sigrok_export::kTakenMeanwhile)
                << whileWriting;
            EXPECT_TRUE(result.files.empty());
            EXPECT_EQ(ReadText(request.output), "made meanwhile") << whileWriting;
            EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"in.csv", "out.sr"}))
                << whileWriting << ": no temporary file left";
        }
        EXPECT_TRUE(made) << whileWriting << ": the export was whole first, five times";
    }
}

TEST(SigrokExport, ANumberedFileFromAnEarlierExportIsSaidToBeNoneOfThese) {
    // Three stretches exported before, two now with --overwrite: out-3.sr stays, and would
    // pass for the third file of this export.
    ScratchFolder folder;
    const std::string input = folder.File("in.csv");
    std::ofstream(input) << Text(Cases()[1].recording);
    std::ofstream(folder.File("out-3.sr")) << "an earlier export";
    sigrok_export::ExportRequest request;
    request.input = input;
    request.output = folder.File("out.sr");
    request.overwrite = true;
    const sigrok_export::ExportResult result = sigrok_export::ExportRecording(request);
    ASSERT_EQ(result.error, "");
    ASSERT_EQ(result.files.size(), 2u);
    const std::vector<std::string> lines = sigrok_export::SummaryLines(request, result);
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  folder.File("out-3.sr") + " is there from before: it is not one of these files"),
        lines.end());
    EXPECT_EQ(ReadText(folder.File("out-3.sr")), "an earlier export");
}

TEST(SigrokExport, ANameOfTheLongestLengthIsWritten) {
    // 255 bytes, the most a name has: the temporary names beside it (".partial-XXXXXX" and
    // libzip's ".XXXXXX" after it) are cut short for it, and go.
    const std::string names[] = {std::string(252, 'x') + ".sr", [] {
                                     std::string name;
                                     for (int i = 0; i < 84; ++i) name += "\u5ea6";  // 3 bytes
                                     return name + ".sr";
                                 }()};
    for (const std::string& name : names) {
        ASSERT_EQ(name.size(), 255u);
        ScratchFolder folder;
        const std::string input = folder.File("in.csv");
        std::ofstream(input) << Text(Cases()[0].recording);
        sigrok_export::ExportRequest request;
        request.input = input;
        request.output = folder.File(name);
        const sigrok_export::ExportResult result = sigrok_export::ExportRecording(request);
        EXPECT_EQ(result.error, "") << name;
        EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"in.csv", name}));
    }
}

TEST(SigrokExport, ARecordingCutShortWhileItIsWrittenIsAnError) {
    // The recording is cut to a third once the archive is being written: a file of the rows
    // before the cut and the last one held to the end would pass for the recording.
    ScratchFolder folder;
    const std::string input = folder.File("in.csv");
    const std::string text = LongRecording(300'000);
    std::ofstream(input) << text;
    sigrok_export::ExportRequest request;
    request.input = input;
    request.output = folder.File("out.sr");
    request.chunkSamples = 4096;
    std::atomic<bool> done{false};
    std::atomic<bool> cut{false};
    std::thread cutter([&] {
        // A temporary file of out.sr (the export's or libzip's) shows that writing has begun.
        while (!done && NamesStartingWith(folder, "out.sr.").empty())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (done) return;
        std::filesystem::resize_file(input, text.size() / 3);
        cut = true;
    });
    const sigrok_export::ExportResult result = sigrok_export::ExportRecording(request);
    done = true;
    cutter.join();
    ASSERT_TRUE(cut) << "the export ended before it was cut: " << result.error;
    EXPECT_NE(result.error.find("cannot export " + input + ": it was cut short"), std::string::npos)
        << result.error;
    EXPECT_TRUE(result.files.empty());
    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"in.csv"}))
        << "no file under its name, no temporary file left";
}

TEST(SigrokExport, PastTheBoundOnlyWhenAskedAndThenInBoundedChunks) {
    // With the bound made small: refused, nothing written; with allowLarge written, in at most
    // three chunks of a channel, each longer than the seven samples held, so made again from
    // the recording for each channel; read back by sigrok-cli as before.
    for (const Case& c : Cases()) {
        ScratchFolder folder;
        const std::string input = folder.File("in.csv");
        std::ofstream(input) << Text(c.recording);
        sigrok_export::ExportRequest request;
        request.input = input;
        request.output = folder.File("big.sr");
        if (c.rate != 0) request.rate = c.rate;
        request.chunkSamples = 7;
        request.maxChunks = 3;
        request.maxSamples = 40;
        std::string planned;
        request.planned = [&planned](const std::string& line) { planned = line; };
        const std::size_t expected = ExpectedSamples(c.recording, c.expectedRate, c.pause).size();
        std::uint64_t total = 0;
        for (const auto& samples : ExpectedSamples(c.recording, c.expectedRate, c.pause))
            total += samples.size();
        const sigrok_export::ExportResult refused = sigrok_export::ExportRecording(request);
        if (total > 40) {
            EXPECT_NE(refused.error.find("samples, "), std::string::npos) << c.what;
            EXPECT_NE(refused.error.find("more than the 40 an export writes unasked"),
                      std::string::npos)
                << refused.error;
            EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"in.csv"})) << c.what;
            EXPECT_EQ(planned, "") << "refused before it says what it writes";
        }
        request.allowLarge = true;
        request.overwrite = true;  // those within the bound were written the first time
        const sigrok_export::ExportResult result = sigrok_export::ExportRecording(request);
        ASSERT_EQ(result.error, "") << c.what;
        EXPECT_EQ(planned, sigrok_export::PlanLine(input, expected, total, c.expectedRate));
        std::vector<std::string> files;
        for (const sigrok_export::ExportedFile& file : result.files) {
            files.push_back(file.path);
            int code = 0;
            zip_t* archive = zip_open(file.path.c_str(), ZIP_RDONLY, &code);
            ASSERT_NE(archive, nullptr);
            EXPECT_LE(zip_get_num_entries(archive, 0), 2 + 8 * 3) << c.what;
            zip_discard(archive);
        }
        ExpectFilesRead(c, files);
    }
}

TEST(SigrokExport, ACancelReachesTheReaderInsideALineWithoutAnEnd) {
    // 16 MiB without a line end after the rows: cancelled before it starts, the export reads
    // the head and stops at the reader's first read, not after the line (bytes read, from
    // /proc/self/io, rather than a time).
    ScratchFolder folder;
    const std::string input = folder.File("in.csv");
    {
        std::ofstream out(input, std::ios::binary);
        out << LongRecording(100) << std::string(16 << 20, 'x');
    }
    const auto bytesRead = [] {
        std::ifstream io("/proc/self/io");
        for (std::string field; io >> field;) {
            std::uint64_t value = 0;
            io >> value;
            if (field == "rchar:") return value;
        }
        return std::uint64_t{0};
    };
    std::atomic<bool> cancel{true};
    sigrok_export::ExportRequest request;
    request.input = input;
    request.output = folder.File("out.sr");
    request.cancel = &cancel;
    const std::uint64_t before = bytesRead();
    const sigrok_export::ExportResult result = sigrok_export::ExportRecording(request);
    const std::uint64_t read = bytesRead() - before;
    EXPECT_EQ(result.error, "cannot export " + input + ": cancelled");
    EXPECT_LT(read, 1u << 20) << "bytes read after the cancel";
    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"in.csv"}));
}

TEST(SigrokExport, TheCommandStoppedSaysHowManyFilesAreWhole) {
    // SIGINT once the first of three files is whole: "(1 file before it is whole)", or "(2 files
    // before it are whole)" if the second was whole too; if all three were, it is tried again.
    Recording recording;
    for (int stretch = 0; stretch < 3; ++stretch) {
        AddReports(recording, stretch * 100'000'000, 50'000, 1000);
        recording.entries.push_back(
            Mark(Entry::Kind::Unplugged, stretch * 100'000'000 + 60'000'000));
    }
    const std::string text = Text(recording);
    bool stopped = false;
    for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
        ScratchFolder folder;
        const std::string input = folder.File("in.csv");
        std::ofstream(input) << text;
        const std::string output = folder.File("out.sr");
        const std::string err = folder.File("err");
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, STDERR_FILENO);
            ::execl(PELIDRON_PROGRAM, PELIDRON_PROGRAM, "--export-sr", input.c_str(),
                    output.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        bool ended = false;
        while (!std::filesystem::exists(output)) {
            if (::waitpid(child, &status, WNOHANG) == child) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!ended) {
            ::kill(child, SIGINT);
            ::waitpid(child, &status, 0);
        }
        const std::string said = ReadText(err);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;  // all three were whole
        stopped = true;
        EXPECT_EQ(WEXITSTATUS(status), 2) << said;
        const bool one =
            said.find(": cancelled (1 file before it is whole)\n") != std::string::npos;
        const bool two =
            said.find(": cancelled (2 files before it are whole)\n") != std::string::npos;
        EXPECT_TRUE(one || two) << said;
    }
    EXPECT_TRUE(stopped) << "the export was whole before the signal, five times";
}

}  // namespace
