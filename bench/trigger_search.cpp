// SPDX-License-Identifier: GPL-3.0-or-later
// The trigger's searches on a long recording and a full history (bench/RESULTS.md, "Trigger
// searches"):
//
//   trigger_search [--minutes=M] [--dir=DIR]
//       writes a recording of M minutes (default 120) at 1000 reports a second into DIR
//       (default /tmp), removed at the end: channel A quiet at 50 counts with noise of +-2 and a
//       pulse to 200 at 0:00:30 and 1 minute before the end; channel B a 10 Hz sine. The anchor
//       is a plain read of the whole file with the recording's reader (every line parsed), in
//       the same run; each search prints its time and its ratio to that read. Then a history
//       of 600 000 reports (10 minutes) with the same signal, against a plain pass over its
//       ring.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "history/report_history.h"
#include "recording/csv_format.h"
#include "recording/recording_reader.h"
#include "replay/recording_index.h"
#include "trigger/trigger.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes the first argument that starts with "--name=" and returns what follows the equals sign,
// which may be an empty string. A bare "--name" doesn't match and leaves the fallback in force.
std::string Option(int argc, char** argv, const std::string& name, const std::string& fallback) {
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
            return argv[i] + prefix.size();
        }
    }
    return fallback;
}

// Report i stands for millisecond i, and the result depends on the arguments alone, so the file
// and the history can be filled by the same rule. Each pulse lasts five reports: with 7 200 000
// reports they start at 30 s and 7140 s.
acquisition::Levels Levels(std::int64_t i, std::int64_t reports) {
    acquisition::Levels levels{};
    const bool pulse = (i >= 30000 && i < 30005) || (i >= reports - 60000 && i < reports - 59995);
    // 7919 leaves 4 when divided by 5, so the quiet level repeats 48, 52, 51, 50, 49. It stays far
    // below the 127.5 the searches use.
    levels[0] = static_cast<std::uint8_t>(pulse ? 200 : 48 + (i * 7919) % 5);
    // The step is 2*pi/100 radians, a cycle every 100 reports. Values run from 28 to 228 and rise
    // through 127.5 once a cycle, as between reports 99 (122) and 100 (128).
    levels[1] = static_cast<std::uint8_t>(std::lround(128 + 100 * std::sin(i * 0.0628318531)));
    return levels;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The best of three runs of `fn`, in seconds.
double Best(const std::function<void()>& fn) {
    // The shortest run is kept, so a delay that hits only one run doesn't show. Because `fn` runs
    // three times, a caller that counts into an outer variable must reset it inside `fn`.
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        fn();
        best = std::min(best, Seconds(Clock::now() - start));
    }
    return best;
}

// Prints one result as a multiple of `anchor`, which must be in seconds too. The last column is
// the event's time, or "none" when `e` is empty.
void Line(const char* what, double seconds, double anchor, const std::optional<trigger::Event>& e) {
    std::printf("  %-58s %9.4f s  %7.4f x   %s\n", what, seconds, seconds / anchor,
                e ? (std::to_string(e->micros / 1e6) + " s").c_str() : "none");
}

// Channels count from 0 here: 0 is A and 1 is B. Fields not set below keep their defaults.
trigger::Settings On(int channel, trigger::Edge edge, double level) {
    trigger::Settings s;
    s.channel = channel;
    s.edge = edge;
    s.level = level;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t minutes = std::atoll(Option(argc, argv, "minutes", "120").c_str());
    const std::string dir = Option(argc, argv, "dir", "/tmp");
    const std::int64_t reports = minutes * 60000;
    // The process number keeps two runs that share a directory from writing the same file.
    const std::string path = dir + "/trigger-search-" + std::to_string(::getpid()) + ".csv";

    {
        std::FILE* out = std::fopen(path.c_str(), "w");
        if (!out) {
            std::fprintf(stderr, "trigger_search: cannot write %s: %s\n", path.c_str(),
                         std::strerror(errno));
            return 1;
        }
        std::string text = "# pelidron 1.0.0\n# board: USB 1784:07d8\ntime_s,A,B,C,D,E,F,G,H\n";
        for (std::int64_t i = 0; i < reports; ++i) {
            recording::AppendRow(text, i * 1000, Levels(i, reports));
            // Rows go out in blocks of about 1 MiB, so memory stays small however long the
            // recording is. The write after the loop sends the remainder.
            if (text.size() > (1 << 20)) {
                std::fwrite(text.data(), 1, text.size(), out);
                text.clear();
            }
        }
        std::fwrite(text.data(), 1, text.size(), out);
        // Closing flushes what stdio still holds, so it has to come before the file is opened for
        // reading.
        std::fclose(out);
    }
    const recording::RecordingFile file = recording::RecordingFile::Open(path);
    if (!file.Ok()) {
        std::fprintf(stderr, "trigger_search: %s\n", file.Error().c_str());
        return 1;
    }
    std::printf("recording: %lld minutes, %lld rows, %.1f MB\n", static_cast<long long>(minutes),
                static_cast<long long>(reports), file.Size() / 1e6);

    std::uint64_t rows = 0;
    const double read = Best([&] {
        recording::RecordingReader reader(file);
        recording::Line line;
        rows = 0;
        while (reader.Next(line)) rows += line.kind == recording::Line::Kind::Row;
    });
    std::printf("  %-58s %9.4f s  %7.4f x   (%llu rows)\n", "anchor: a plain read of the file",
                read, 1.0, static_cast<unsigned long long>(rows));
    replay::RecordingIndex index;
    // Each timed run fills an index of its own from nothing. The searches use `index`, which is
    // built once more below, outside the timing.
    const double built = Best([&] {
        replay::RecordingIndex fresh;
        std::atomic<bool> stop{false};
        replay::BuildIndex(file, fresh, stop);
    });
    {
        std::atomic<bool> stop{false};
        replay::BuildIndex(file, index, stop);
    }
    Line("the seek index, built (as a replay does on its own thread)", built, read, std::nullopt);

    // Times are in microseconds: this is the last row's, 7 199 999 000 for 120 minutes.
    const std::int64_t end = (reports - 1) * 1000;
    const std::int64_t hour = 3600000000;
    const auto rare = On(0, trigger::Edge::Rising, 127.5);
    const auto sine = On(1, trigger::Edge::Rising, 127.5);
    struct Search {
        const char* what;
        trigger::Settings settings;
        bool indexed;
        bool next;
        std::int64_t from;
    };
    // The starting points set how much signal lies before the answer. At 120 minutes, A's next
    // pulse from the middle is 59 minutes away, and the one before 7080 s is back at 30 s, while B
    // has a crossing within 100 ms of its starting points. The `min` keeps the last search inside
    // the first half of a recording shorter than two hours.
    const Search searches[] = {
        {"A (pulses): next, from the middle, with the index", rare, true, true, end / 2},
        {"A (pulses): next, 2 s before the last pulse, with the index", rare, true, true,
         (reports - 62000) * 1000},
        {"A (pulses): previous, from the end, with the index", rare, true, false, end},
        {"A (pulses): previous, from 1 minute before the last pulse", rare, true, false,
         (reports - 120000) * 1000},
        {"B (10 Hz sine): next, from the middle, with the index", sine, true, true, end / 2},
        {"B (10 Hz sine): previous, from the middle, with the index", sine, true, false, end / 2},
        {"B (10 Hz sine): next, 1 h in, without the index", sine, false, true,
         std::min(hour, end / 2)},
    };
    for (const Search& s : searches) {
        std::optional<trigger::Event> found;
        const double took = Best([&] {
            // The search object is made anew in each run, so its construction is part of the time
            // and nothing it holds carries over to the next.
            trigger::FileSearch search(file, s.indexed ? &index : nullptr, s.settings);
            found = s.next ? search.Next(s.from) : search.Previous(s.from);
        });
        Line(s.what, took, read, found);
    }
    std::optional<trigger::Event> none;
    std::size_t listed = 0;
    const double all = Best([&] {
        trigger::FileSearch search(file, nullptr, rare);
        listed = 0;
        search.ForEach([&](const trigger::Event&) {
            ++listed;
            return true;
        });
    });
    // The label is put together after the runs, when `listed` holds the last run's count; the
    // event column has nothing to show.
    Line(("A: every crossing from the start (--events): " + std::to_string(listed)).c_str(), all,
         read, none);
    ::unlink(path.c_str());

    // The history: 10 minutes at 1000 a second, the pulses at 30 s and 1 minute before its end.
    const std::int64_t held = 600000;
    history::ReportHistory history(held);
    // With `held` as the length, the second pulse starts at 540 s.
    for (std::int64_t i = 0; i < held; ++i) history.AddReport(i * 1000, Levels(i, held));
    // The sum is printed below, so the compiler can't drop the pass as unused work. At most it is
    // 600 000 * 255 = 153 000 000, which fits.
    unsigned sum = 0;
    const double pass = Best([&] {
        sum = 0;
        for (std::uint64_t seq = history.Begin(); seq < history.End(); ++seq) {
            sum += history.At(seq).levels[0];
        }
    });
    std::printf("history: %lld reports\n", static_cast<long long>(held));
    std::printf("  %-58s %9.4f s  %7.4f x   (%u)\n", "anchor: a plain pass over its ring", pass,
                1.0, sum);
    struct Held {
        const char* what;
        trigger::Settings settings;
        bool next;
        std::int64_t from;
    };
    // 40 s lies after the first pulse, so that search runs on to the one at 540 s. `held * 1000`
    // is 600 s, one step past the newest report, and `held * 500` is 300 s.
    const Held asked[] = {
        {"A (pulses): next, from the oldest", rare, true, 40000000},
        {"A (pulses): previous, from the newest", rare, false, held * 1000},
        {"B (10 Hz sine): next, from the middle", sine, true, held * 500},
        {"B (10 Hz sine): previous, from the newest", sine, false, held * 1000},
    };
    for (const Held& h : asked) {
        std::optional<trigger::Event> found;
        const double took = Best([&] {
            found = h.next ? trigger::NextInHistory(history, h.settings, h.from)
                           : trigger::PreviousInHistory(history, h.settings, h.from);
        });
        // The ratio here is to the pass over memory, so it can't be compared with the file
        // searches' ratios.
        Line(h.what, took, pass, found);
    }
    return 0;
}
