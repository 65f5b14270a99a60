// SPDX-License-Identifier: GPL-3.0-or-later
// fleet_verify WORK: checks what the fleet test's subscriber took from the broker (WORK/capture,
// fleet_net listen's) against each logger's own file and the recording it replayed, and prints
// the faults' figures. fleet_verify --done WORK: exit 0 once the subscriber has had the last
// report of every logger (WORK/capture.progress), 1 before.
//
// For each logger i (its board is its recording's name, bench-i.csv, on any host):
//   - its file has exactly the rows of its recording (times to the microsecond, levels);
//   - the reports come in order, each once: report n is the file's n-th, with its levels and
//     its time, origin + the row's microseconds * 1000 for one origin; a batch that comes again
//     byte for byte is QoS 1's second delivery of a batch whose acknowledgement was lost (the
//     broker killed), counted and passed over, as a database that keys on time does; anything
//     else out of order fails;
//   - a gap in the numbers only where a "missing" mark (cause publish) says one, with that
//     count: only for the logger whose buffer bound is shorter than its cut, and then about as
//     many as the cut was longer than the bound;
//   - the last report came; its status went online and, at the end, offline; its description
//     came (and the origin it names, if it names one, is the reports').
// The figures: how long after the fastest report of the same logger each report came, outside
// the faults (p50, p99) and for the reports read during each fault (the most), how long after
// each fault's end the last report read during it came, how far the files lagged (WORK/events).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fleet/fleet_format.h"
#include "recording/recording_reader.h"

namespace {

namespace fs = std::filesystem;
using fleet::Item;

struct Row {
    std::int64_t micros = 0;
    acquisition::Levels levels{};
    bool operator==(const Row&) const = default;
};

// A recording's rows, and its marks by kind; "" when it reads whole, else why not.
std::string ReadRecording(const std::string& path, std::vector<Row>& rows,
                          std::map<recording::Line::Kind, int>* marks = nullptr,
                          std::vector<std::uint64_t>* missingBefore = nullptr) {
    recording::RecordingFile file = recording::RecordingFile::Open(path);
    if (!file.Ok()) return file.Error();
    recording::RecordingReader reader(file);
    recording::Line line;
    std::uint64_t missing = 0;
    while (reader.Next(line)) {
        switch (line.kind) {
            case recording::Line::Kind::Row:
                rows.push_back({line.micros, line.levels});
                if (missingBefore) missingBefore->push_back(missing);
                break;
            case recording::Line::Kind::Bad:
                return "a bad line: " + recording::Describe(line);
            case recording::Line::Kind::Missing:
                missing += line.count;
                [[fallthrough]];
            default:
                if (marks) ++(*marks)[line.kind];
        }
    }
    return reader.ReadError();
}

struct Logger {
    int index = 0;
    std::vector<Row> rows;                // the logger's file's
    std::vector<std::uint64_t> seqOfRow;  // the report number of each (missing ones count)
    std::map<std::uint64_t, std::size_t> rowOfSeq;
    std::map<recording::Line::Kind, int> fileMarks;
    std::string topic;       // its reports'
    std::uint64_t next = 0;  // the number the next report must have
    std::optional<std::int64_t> origin;
    std::unordered_set<std::string> payloads;  // seen, for QoS 1's second deliveries
    std::uint64_t received = 0, twice = 0, publishMissing = 0, publishMarks = 0;
    std::map<Item::Kind, int> streamMarks;
    std::vector<std::string> errors;
    std::string lastStatus;
    bool online = false, described = false;
    std::optional<std::int64_t> describedOrigin;
    // Per report received: its time in the file (us) and when it came (realtime ns).
    std::vector<std::pair<std::int64_t, std::int64_t>> arrivals;

    void Error(const std::string& text) {
        if (errors.size() < 5)
            errors.push_back(text);
        else if (errors.size() == 5)
            errors.push_back("(and more)");
    }
};

std::map<std::string, std::string> ReadParams(const fs::path& path) {
    std::map<std::string, std::string> params;
    std::ifstream in(path);
    std::string key, value;
    while (in >> key >> value) params[key] = value;
    return params;
}

// `M <ns> <retained> <topic> <bytes>\n<payload>\n` each; calls `take` for each whole one.
bool ReadCapture(
    const fs::path& path,
    const std::function<void(std::int64_t, bool, std::string_view, std::string_view)>& take) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string head, payload;
    while (std::getline(in, head)) {
        std::istringstream fields(head);
        std::string m, topic;
        long long ns = 0;
        int retained = 0;
        std::size_t bytes = 0;
        if (!(fields >> m >> ns >> retained >> topic >> bytes) || m != "M") return false;
        payload.resize(bytes + 1);
        if (!in.read(payload.data(), static_cast<std::streamsize>(bytes + 1))) return false;
        payload.pop_back();
        take(ns, retained != 0, topic, payload);
    }
    return true;
}

// bench-7.csv -> 7, as the board's topic level.
int LoggerOfBoard(std::string_view board) {
    if (!board.starts_with("bench-") || !board.ends_with(".csv")) return 0;
    board.remove_prefix(6);
    board.remove_suffix(4);
    int index = 0;
    for (char c : board) {
        if (c < '0' || c > '9') return 0;
        index = index * 10 + (c - '0');
    }
    return index;
}

std::vector<std::string_view> Levels(std::string_view topic) {
    std::vector<std::string_view> levels;
    std::size_t start = 0;
    for (std::size_t slash; (slash = topic.find('/', start)) != std::string_view::npos;
         start = slash + 1) {
        levels.push_back(topic.substr(start, slash - start));
    }
    levels.push_back(topic.substr(start));
    return levels;
}

std::int64_t Percentile(std::vector<std::int64_t> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

void TakeReports(Logger& logger, std::int64_t arrived, std::string_view payload) {
    if (!logger.payloads.emplace(payload).second) {
        ++logger.twice;
        return;
    }
    fleet::Batch batch;
    if (const std::string error = fleet::Decode(payload, batch); !error.empty()) {
        logger.Error("a batch that does not read: " + error);
        return;
    }
    for (const Item& item : batch.items) {
        if (item.kind == Item::Kind::Report) {
            if (item.sequence != logger.next) {
                logger.Error("report " + std::to_string(item.sequence) + " came where " +
                             std::to_string(logger.next) + " was due");
            }
            logger.next = item.sequence + 1;
            const auto row = logger.rowOfSeq.find(item.sequence);
            if (row == logger.rowOfSeq.end()) {
                logger.Error("report " + std::to_string(item.sequence) +
                             " is not in the logger's file");
                continue;
            }
            const Row& expected = logger.rows[row->second];
            if (!logger.origin) logger.origin = item.nanos - expected.micros * 1000;
            if (item.nanos - *logger.origin != expected.micros * 1000) {
                logger.Error("report " + std::to_string(item.sequence) + " at " +
                             std::to_string(item.nanos - *logger.origin) +
                             " ns, the file's row at " + std::to_string(expected.micros) + " us");
            }
            if (item.levels != expected.levels) {
                logger.Error("report " + std::to_string(item.sequence) +
                             " has other levels than the file's row");
            }
            ++logger.received;
            logger.arrivals.emplace_back(expected.micros, arrived);
            continue;
        }
        if (item.kind == Item::Kind::Missing && item.cause == Item::Cause::Publish) {
            // The mark has the number of the first report missing; the next is count after.
            if (item.sequence != logger.next) {
                logger.Error("a mark of " + std::to_string(item.count) +
                             " reports missing from report " + std::to_string(item.sequence) +
                             ", where " + std::to_string(logger.next) + " was due");
            }
            logger.next = item.sequence + item.count;
            logger.publishMissing += item.count;
            ++logger.publishMarks;
            continue;
        }
        if (item.sequence != logger.next) {
            logger.Error("a mark before report " + std::to_string(item.sequence) + ", where " +
                         std::to_string(logger.next) + " was due");
        }
        ++logger.streamMarks[item.kind];
    }
}

// The payload with its first line changed: `time` 1 us later, else its level b one more.
std::string Spoilt(std::string payload, const std::string& kind) {
    const std::size_t end = payload.find('\n');
    if (kind == "time") {
        const std::size_t space = payload.rfind(' ', end);
        const long long nanos = std::stoll(payload.substr(space + 1, end - space - 1));
        return payload.substr(0, space + 1) + std::to_string(nanos + 1000) + payload.substr(end);
    }
    const std::size_t b = payload.find(",b=") + 3;
    const std::size_t i = payload.find('i', b);
    const int level = std::stoi(payload.substr(b, i - b));
    return payload.substr(0, b) + std::to_string((level + 1) % 256) + payload.substr(i);
}

int Done(const fs::path& work) {
    std::map<std::string, std::string> params = ReadParams(work / "params");
    const int loggers = std::stoi(params["loggers"]);
    const std::uint64_t last = std::stoull(params["seconds"]) * 1000 - 1;
    std::ifstream in(work / "capture.progress");
    std::string topic;
    std::uint64_t highest = 0;
    std::set<int> complete;
    while (in >> topic >> highest) {
        const std::vector<std::string_view> levels = Levels(topic);
        if (levels.size() >= 2 && highest >= last)
            complete.insert(LoggerOfBoard(levels[levels.size() - 2]));
    }
    for (int i = 1; i <= loggers; ++i) {
        if (!complete.contains(i)) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--done") return Done(argv[2]);
    // --spoil KIND: the check of a capture spoilt in one place, for the test to see it fail:
    // `drop` leaves out the 50th batch of logger 1 (not counting second deliveries, whose loss
    // loses nothing; the 50th comes before the first fault), `time` puts a report of it 1 us later,
    // `level` changes one of its levels, `again` sends a batch of it again with one level changed.
    std::string spoil;
    if (argc == 4 && std::string_view(argv[1]) == "--spoil") {
        spoil = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc != 2) {
        std::cerr << "usage: fleet_verify [--done | --spoil drop|time|level|again] WORK\n";
        return 2;
    }
    const fs::path work = argv[1];
    std::map<std::string, std::string> params = ReadParams(work / "params");
    const int loggers = std::stoi(params["loggers"]);
    const int cutSmall = std::stoi(params["cut_small"]);
    const int cutWhole = std::stoi(params["cut_whole"]);
    const bool cutTested = params["mode"] == "netns";
    int failed = 0;
    auto fail = [&](const std::string& text) {
        std::cout << "FAILED: " << text << "\n";
        ++failed;
    };

    // What happened when (realtime ns), and the files' lags.
    std::map<std::string, std::int64_t> at;
    std::map<std::string, std::map<int, std::int64_t>> lags;  // phase -> logger -> ms
    {
        std::ifstream in(work / "events");
        std::string what;
        while (in >> what) {
            if (what == "lag") {
                std::string phase;
                int i = 0;
                std::int64_t ms = 0;
                in >> phase >> i >> ms;
                lags[phase][i] = ms;
            } else {
                std::int64_t value = 0;
                in >> value;
                at[what] = value;
            }
        }
    }

    std::vector<Logger> fleet(static_cast<std::size_t>(loggers) + 1);
    for (int i = 1; i <= loggers; ++i) {
        Logger& logger = fleet[static_cast<std::size_t>(i)];
        logger.index = i;
        const fs::path folder = work / ("l" + std::to_string(i));
        std::vector<Row> source;
        if (const std::string error =
                ReadRecording((folder / ("bench-" + std::to_string(i) + ".csv")).string(), source);
            !error.empty()) {
            fail("logger " + std::to_string(i) + ": its recording: " + error);
            continue;
        }
        std::vector<fs::path> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".partial")) logger.Error("a file left unfinished: " + name);
            if (name.ends_with(".csv") && !name.starts_with("bench-"))
                files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        std::uint64_t before = 0;
        for (const fs::path& file : files) {
            std::vector<std::uint64_t> missing;
            const std::size_t first = logger.rows.size();
            if (const std::string error =
                    ReadRecording(file.string(), logger.rows, &logger.fileMarks, &missing);
                !error.empty()) {
                logger.Error("its file " + file.filename().string() + ": " + error);
            }
            for (std::size_t k = first; k < logger.rows.size(); ++k) {
                const std::uint64_t seq = (k - first) + before + missing[k - first];
                logger.seqOfRow.push_back(seq);
                logger.rowOfSeq[seq] = k;
            }
            before = logger.seqOfRow.empty() ? 0 : logger.seqOfRow.back() + 1;
        }
        if (files.empty()) logger.Error("no file of its own");
        if (logger.rows != source) {
            logger.Error("its file has " + std::to_string(logger.rows.size()) + " rows, not the " +
                         std::to_string(source.size()) + " of its recording as they are there");
        }
    }

    // The broker's messages, in the order they came.
    int spoilt = 0;
    const bool read = ReadCapture(
        work / "capture",
        [&](std::int64_t ns, bool, std::string_view topic, std::string_view payload) {
            const std::vector<std::string_view> levels = Levels(topic);
            if (levels.size() < 4) return;
            const int i = LoggerOfBoard(levels[levels.size() - 2]);
            if (i < 1 || i > loggers) return;
            Logger& logger = fleet[static_cast<std::size_t>(i)];
            const std::string_view kind = levels.back();
            if (kind == "reports") {
                if (!spoil.empty() && i == 1 && !logger.payloads.contains(std::string(payload)) &&
                    ++spoilt == 50) {
                    if (spoil != "drop") {
                        if (spoil == "again") TakeReports(logger, ns, payload);
                        TakeReports(logger, ns, Spoilt(std::string(payload), spoil));
                    }
                    return;
                }
                if (logger.topic.empty()) logger.topic = topic;
                if (logger.topic != topic) {
                    logger.Error("reports on a second topic, " + std::string(topic) + ", beside " +
                                 logger.topic);
                    return;
                }
                TakeReports(logger, ns, payload);
            } else if (kind == "status") {
                logger.lastStatus = payload;
                if (payload == fleet::kOnline) logger.online = true;
            } else if (kind == "description") {
                logger.described = true;
                const std::size_t key = payload.find("origin_ns");
                if (key != std::string_view::npos) {
                    std::size_t digit = payload.find_first_of("-0123456789", key);
                    if (digit != std::string_view::npos) {
                        logger.describedOrigin = std::stoll(std::string(payload.substr(digit, 24)));
                    }
                }
            }
        });
    if (!read) fail("the subscriber's capture does not read");

    const std::int64_t t0 = at["start"];
    // The logger's report read at `micros` into its file, as the realtime clock has it, but for
    // the logger's start (the same for every report of it: the fastest one's delay is taken as 0).
    struct Window {
        std::string name;
        std::int64_t from, to;  // realtime ns
        std::int64_t most = 0, drained = 0;
    };
    std::vector<Window> windows = {{"broker killed", at["kill"], at["restart"]},
                                   {"broker that never answers", at["hang"], at["unhang"]}};
    Window cutWindow{"cut off", at["cut"], at["uncut"]};
    std::vector<std::int64_t> calm;  // ms, outside every fault
    std::uint64_t received = 0, twice = 0;
    for (int i = 1; i <= loggers; ++i) {
        Logger& logger = fleet[static_cast<std::size_t>(i)];
        const bool cut = cutTested && (i == cutSmall || i == cutWhole);
        if (logger.next != (logger.seqOfRow.empty() ? 0 : logger.seqOfRow.back() + 1)) {
            logger.Error("the reports stop before the file's end: the last to come was " +
                         std::to_string(logger.next) + " of " +
                         std::to_string(logger.seqOfRow.size()));
        }
        if (i == cutSmall && cutTested) {
            const std::uint64_t cutReports = std::stoull(params["cut_len"]) * 1000;
            const std::uint64_t bound = std::stoull(params["small_bound"]) * 1000;
            if (logger.publishMissing < (cutReports - bound) / 2 ||
                logger.publishMissing > cutReports + 30000) {
                logger.Error(std::to_string(logger.publishMissing) +
                             " reports marked missing, for a cut of " + std::to_string(cutReports) +
                             " reports and a bound of " + std::to_string(bound));
            }
        }
        if (!(i == cutSmall && cutTested) && logger.publishMissing != 0) {
            logger.Error(std::to_string(logger.publishMissing) +
                         " reports marked missing, within its buffer bound");
        }
        if (logger.received + logger.publishMissing != logger.rows.size()) {
            logger.Error(std::to_string(logger.received) + " reports came and " +
                         std::to_string(logger.publishMissing) + " were marked missing, of " +
                         std::to_string(logger.rows.size()));
        }
        // The board's own marks come as the file has them.
        using Line = recording::Line;
        for (const auto& [fileKind, streamKind] :
             {std::pair{Line::Kind::Plugged, Item::Kind::Plugged},
              std::pair{Line::Kind::Unplugged, Item::Kind::Unplugged},
              std::pair{Line::Kind::Missing, Item::Kind::Missing}}) {
            const int inFile =
                logger.fileMarks.contains(fileKind) ? logger.fileMarks.at(fileKind) : 0;
            const int came =
                logger.streamMarks.contains(streamKind) ? logger.streamMarks.at(streamKind) : 0;
            if (inFile != came) {
                logger.Error("its file has " + std::to_string(inFile) +
                             " marks of a kind that came " + std::to_string(came) + " times");
            }
        }
        if (!logger.online) logger.Error("its status never said online");
        if (logger.lastStatus != fleet::kOffline)
            logger.Error("its last status is \"" + logger.lastStatus + "\", not offline");
        if (!logger.described) logger.Error("no description came");
        if (logger.describedOrigin && logger.origin && *logger.describedOrigin != *logger.origin) {
            logger.Error("its description's origin is " + std::to_string(*logger.describedOrigin) +
                         " ns, its reports' " + std::to_string(*logger.origin));
        }
        received += logger.received;
        twice += logger.twice;
        // Delays after the fastest report of the logger.
        std::int64_t fastest = INT64_MAX;
        for (const auto& [micros, arrived] : logger.arrivals)
            fastest = std::min(fastest, arrived - micros * 1000);
        for (const auto& [micros, arrived] : logger.arrivals) {
            const std::int64_t read = t0 + micros * 1000;  // as if no delay at the start
            const std::int64_t delay = arrived - micros * 1000 - fastest;
            const std::int64_t readAt = read + (fastest - t0);
            bool inFault = false;
            for (Window& window : windows) {
                if (readAt >= window.from - 1000000000 && readAt <= window.to + 1000000000)
                    inFault = true;
                if (cut) continue;
                if (readAt >= window.from && readAt < window.to) {
                    window.most = std::max(window.most, delay);
                    window.drained = std::max(window.drained, arrived - window.to);
                }
            }
            if (cut) {
                if (readAt >= cutWindow.from && readAt < cutWindow.to) {
                    cutWindow.most = std::max(cutWindow.most, delay);
                    cutWindow.drained = std::max(cutWindow.drained, arrived - cutWindow.to);
                }
            } else if (!inFault && ((readAt > t0 + 1000000000 && readAt < at["kill"] - 500000000) ||
                                    (readAt > at["unhang"] + 10000000000 && readAt < at["end"]))) {
                calm.push_back(delay / 1000000);
            }
        }
        std::printf(
            "fleet: logger %2d%s: %llu reports came, %llu batches twice, %llu marked missing (%llu "
            "marks)%s\n",
            i, cut ? (i == cutSmall ? " (cut, short bound)" : " (cut)") : "",
            static_cast<unsigned long long>(logger.received),
            static_cast<unsigned long long>(logger.twice),
            static_cast<unsigned long long>(logger.publishMissing),
            static_cast<unsigned long long>(logger.publishMarks), logger.errors.empty() ? "" : ":");
        for (const std::string& error : logger.errors)
            fail("logger " + std::to_string(i) + ": " + error);
    }
    std::printf(
        "fleet: %llu reports of %d loggers checked against their files; %llu batches came twice "
        "(QoS 1)\n",
        static_cast<unsigned long long>(received), loggers, static_cast<unsigned long long>(twice));
    std::printf(
        "fleet: outside the faults, each report came %lld ms (median), %lld ms (p99) after the "
        "fastest of its "
        "logger\n",
        static_cast<long long>(Percentile(calm, 0.5)),
        static_cast<long long>(Percentile(calm, 0.99)));
    if (cutTested) windows.push_back(cutWindow);
    for (const Window& window : windows) {
        std::printf(
            "fleet: %s for %.1f s: its reports waited at most %.1f s; the last came %.1f s after "
            "its end\n",
            window.name.c_str(), static_cast<double>(window.to - window.from) / 1e9,
            static_cast<double>(window.most) / 1e9, static_cast<double>(window.drained) / 1e9);
    }
    if (cutTested) {
        const Logger& small = fleet[static_cast<std::size_t>(cutSmall)];
        std::printf(
            "fleet: the logger cut off with a bound of %s reports: %llu came, %llu marked missing "
            "in %llu marks\n",
            std::to_string(std::stoull(params["small_bound"]) * 1000).c_str(),
            static_cast<unsigned long long>(small.received),
            static_cast<unsigned long long>(small.publishMissing),
            static_cast<unsigned long long>(small.publishMarks));
    }
    if (at.contains("hang-count")) {
        std::printf(
            "fleet: the broker that never answers took %lld connections (the subscriber's "
            "among them)\n",
            static_cast<long long>(at["hang-count"]));
    }
    // A file not slowed stays where it was behind the clock, within the writer's flush and the
    // sampling.
    const std::map<int, std::int64_t>& before = lags["calm"];
    for (const auto& [phase, byLogger] : lags) {
        std::int64_t most = 0, worst = INT64_MIN;
        for (const auto& [i, ms] : byLogger) {
            most = std::max(most, ms);
            if (before.contains(i)) worst = std::max(worst, ms - before.at(i));
        }
        const std::map<std::string, std::string> when = {
            {"calm", "before the faults"},
            {"killed", "with the broker killed"},
            {"hang", "with a broker that never answers"},
            {"cut", "with two loggers cut off"}};
        const std::string text = when.contains(phase) ? when.at(phase) : phase;
        std::printf(
            "fleet: the files %s: at most %lld ms behind the clock (%+lld ms against before)\n",
            text.c_str(), static_cast<long long>(most), static_cast<long long>(worst));
        if (worst > 1000) fail("the files fell behind by more than 1 s " + text);
    }
    return failed == 0 ? 0 : 1;
}
