// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program: `pelidron --replay A.csv --record B.csv` at x1/4, x1 and x16 gives a B
// with A's rows (levels in the same order, the file's times: within 1 ms of A's at p99) and the
// same plug, unplug and missing-report marks, no possible loss where the file has none, a head
// that names A and keeps its start, and tells A's bad line once on standard error with its
// number.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "recording/recording_reader.h"
#include "tests/replay/replay_files.h"

namespace replay {
namespace {

using acquisition::Levels;
using recording::Line;
using recording::RecordingFile;
using recording::RecordingReader;

using namespace std::chrono_literals;

struct Event {
    Line::Kind kind;
    std::int64_t micros;
    Levels levels;
    std::uint64_t count;
};

// What a recording says, its notes and bad lines left out.
std::vector<Event> EventsOf(const std::string& path) {
    RecordingFile file = RecordingFile::Open(path);
    EXPECT_TRUE(file.Ok()) << path << ": " << file.Error();
    std::vector<Event> events;
    if (!file.Ok()) return events;
    RecordingReader reader(file);
    Line line;
    while (reader.Next(line)) {
        if (line.kind == Line::Kind::Note || line.kind == Line::Kind::Bad) continue;
        events.push_back({line.kind, line.micros, line.levels, line.count});
    }
    return events;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ReplayRoundTrip, ARecordingOfAReplayHasTheFileRowsTimesAndMarksAtEverySpeed) {
    char pattern[] = "/tmp/pelidron-round-trip-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const std::string a = (dir / "a.csv").string();
    const std::string b = (dir / "b.csv").string();
    const std::string err = (dir / "err").string();

    // 1.5 s at 1000 reports a second: unplugged for 0.2 s after row 700, three reports missing
    // before row 1000, a bad line after row 1200.
    std::string body = "# 0.300000 board plugged in\n";
    std::int64_t t = 350000;
    for (int i = 0; i < 1500; ++i) {
        if (i == 700) {
            body += "# " + std::to_string(t / 1e6) + " board unplugged\n";
            t += 200000;
            body += "# " + std::to_string(t / 1e6) + " board plugged in\n";
            t += 30000;
        }
        if (i == 1000) body += "# " + std::to_string(t / 1e6) + " 3 reports missing here\n";
        if (i == 1200) body += "1.0,1,2,3,4,5,6,7,300\n";
        char row[96];
        std::snprintf(row, sizeof row, "%lld.%06lld,%d,%d,%d,%d,%d,%d,%d,%d\n",
                      static_cast<long long>(t / 1000000), static_cast<long long>(t % 1000000),
                      i % 256, i / 256, (i * 7) % 256, 255 - i % 256, 1, 2, 3, i % 2 * 255);
        body += row;
        t += 1000;
    }
    std::ofstream(a) << testing::kHead << body;
    const std::size_t badLine = 5 + 1 + 1200 + 3 + 1;  // head, plug, rows, marks, then it
    const std::vector<Event> original = EventsOf(a);

    // The file's 1.5 s take 6 s at x1/4 and a tenth of a second at x16.
    for (const char* speed : {"1/4", "1", "16"}) {
        SCOPED_TRACE(std::string("--speed ") + speed);
        std::filesystem::remove(b);

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            freopen(err.c_str(), "w", stderr);
            execl(PELIDRON_PROGRAM, PELIDRON_PROGRAM, "-platform", "offscreen", "--replay",
                  a.c_str(), "--speed", speed, "--record", b.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Until the end of the replay is in B: the last row, then the board's unplug.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::vector<Event> recorded;
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            // B is made before the recorder's thread writes its head: until then it is empty,
            // which is no failure yet.
            if (!RecordingFile::Open(b).Ok()) continue;
            recorded = EventsOf(b);
            if (recorded.size() == original.size() + 1) break;
        }
        kill(child, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(err);
        recorded = EventsOf(b);

        // The replay's end is an unplug, which B has and A does not.
        ASSERT_EQ(recorded.size(), original.size() + 1);
        EXPECT_EQ(recorded.back().kind, Line::Kind::Unplugged);
        std::vector<std::int64_t> apart;  // microseconds between a row's time in A and in B
        for (std::size_t i = 0; i < original.size(); ++i) {
            const Event& want = original[i];
            const Event& got = recorded[i];
            ASSERT_EQ(got.kind, want.kind) << "event " << i;
            if (want.kind == Line::Kind::Missing) {
                EXPECT_EQ(got.count, want.count);
            }
            // The marks at the file's times too; but the first plug, which B has at its start
            // (the board is there when the replay begins, A's mark finds it plugged in).
            if (want.kind != Line::Kind::Row && i != 0) {
                EXPECT_LE(std::abs(got.micros - want.micros), 1000) << "mark " << i;
            }
            if (want.kind != Line::Kind::Row) continue;
            EXPECT_EQ(got.levels, want.levels) << "row at " << want.micros;
            apart.push_back(std::abs(got.micros - want.micros));
        }
        // B's times are A's, carried with each report whatever the speed; within 1 ms at p99 is
        // what the replay promises. (Stamped on arrival they were late by the reader's delay at
        // x1, which a loaded machine made up to 3 ms for one row in a few thousand, and a quarter
        // or sixteen times the file's at the other speeds.)
        std::sort(apart.begin(), apart.end());
        ASSERT_FALSE(apart.empty());
        EXPECT_LE(apart[apart.size() * 99 / 100], 1000) << "p99, microseconds";
        EXPECT_LE(apart.back(), 5000) << "worst, microseconds";

        // The file's clock, not the wall clock: a replay that was late (a busy machine, the
        // unplug's wait) is no possible loss. B names what it replays and keeps its start.
        const std::string text = ReadText(b);
        EXPECT_EQ(text.find("possible loss"), std::string::npos) << text.substr(0, 2000);
        EXPECT_EQ(text.find("# board: USB"), std::string::npos);
        EXPECT_NE(text.find("# replay of: a.csv\n"), std::string::npos) << text.substr(0, 400);
        EXPECT_NE(text.find("\n# started: 2026-12-22T07:01:02.345+01:00\n"), std::string::npos)
            << text.substr(0, 400);

        const std::string told = ReadText(err);
        const std::string line = "pelidron: replay of " + a + ": line " + std::to_string(badLine) +
                                 ": H is over 255; skipped\n";
        EXPECT_NE(told.find(line), std::string::npos) << told;
        EXPECT_EQ(told.find(line), told.rfind(line)) << "told once";
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace replay
