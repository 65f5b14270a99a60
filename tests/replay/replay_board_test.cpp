// SPDX-License-Identifier: GPL-3.0-or-later
// The replayed board under the HID library: plugs, reports and gaps as the library hands them
// to a window, first driven by hand, then by a replay of a file on its own threads.
#include "replay/replay_board.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hid/hid_library.h"
#include "replay/replay_engine.h"
#include "tests/hid/post_recorder.h"
#include "tests/replay/replay_files.h"

namespace replay {
namespace {

using hid::testing::Posted;
using hid::testing::PostRecorder;
using namespace std::chrono_literals;

constexpr std::uint32_t kWindow = 7;
constexpr std::uint16_t kVid = 0x1784;
constexpr std::uint16_t kPid = 0x07D8;

Posted Note(std::int32_t code, hid::DeviceHandle handle = 0) {
    return {kWindow, hid::kNotifyMessage, code, static_cast<std::int32_t>(handle)};
}

// The library's queue full: a jump before a report it drops goes with the next, as its gap
// does, so the look back and a recording still see a jump and never rows going back unmarked.
TEST(ReplayBoard, AJumpBeforeADroppedReportMovesToTheNext) {
    auto board = std::make_shared<ReplayBoard>(kVid, kPid);
    PostRecorder posts;
    hid::HidLibrary library(board->MakeSource(), posts.Fn(), [](const std::string&) {});
    board->Plug(0);
    ASSERT_NE(library.Connect(kWindow), 0);
    const hid::DeviceHandle handle = library.GetHandle(kVid, kPid);
    ASSERT_NE(library.SetReadNotify(handle, -1), 0);
    posts.Take();
    // Posts refused, so that the library posts one per report and the test can count them.
    posts.Refuse(true);
    constexpr int kSent = static_cast<int>(hid::HidLibrary::kQueueLimit) + 100;
    for (int i = 0; i < kSent; ++i) {
        std::optional<hid::SourceJump> jump;
        if (i == 0) jump = hid::SourceJump{9000000, 1000000};   // a seek back
        if (i == 40) jump = hid::SourceJump{1500000, 7000000};  // then on, before a row
        const std::int64_t t = (i < 40 ? 1000000 : 7000000) + i * 1000;
        // The socket takes a few hundred at a time; the reader empties it.
        while (!board->Send({static_cast<std::uint8_t>(i)}, 0, t, jump)) {
            std::this_thread::sleep_for(100us);
        }
    }
    ASSERT_TRUE(posts.WaitFor([](const auto& p) { return p.size() >= std::size_t(kSent); }));
    std::array<std::uint8_t, hid::kReadBufferSize> buffer{};
    hid::ReportInfo info;
    ASSERT_NE(library.ReadWithInfo(handle, buffer, info), 0);
    EXPECT_EQ(buffer[1], 100);
    EXPECT_EQ(info.droppedBefore, 100u);
    EXPECT_EQ(info.sourceMicros, std::optional<std::int64_t>(7100000));
    // From where the first jump left to where the second went.
    EXPECT_EQ(info.jumpBefore, (std::optional<hid::SourceJump>(hid::SourceJump{9000000, 7000000})));
    ASSERT_NE(library.ReadWithInfo(handle, buffer, info), 0);
    EXPECT_FALSE(info.jumpBefore);
    EXPECT_NE(library.Disconnect(), 0);
}

TEST(ReplayBoard, ComesAndGoesAndItsGapsReachReportInfo) {
    auto board = std::make_shared<ReplayBoard>(kVid, kPid);
    std::atomic<int> opened{0};
    board->SetOpened([&] { ++opened; });
    PostRecorder posts;
    hid::HidLibrary library(board->MakeSource(), posts.Fn(), [](const std::string&) {});

    board->Plug(0);  // before Connect: there at once, as a board plugged in before the program
    ASSERT_NE(library.Connect(kWindow), 0);
    const hid::DeviceHandle first = library.GetHandle(kVid, kPid);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(posts.Take(),
              (std::vector<Posted>{Note(hid::kEventPlugged, first), Note(hid::kEventChanged)}));
    // Sent before the library opens the board: kept in the socket, not lost.
    EXPECT_TRUE(board->Send({1, 2, 3, 4, 5, 6, 7, 8}, 0, 1500000, std::nullopt));
    ASSERT_NE(library.SetReadNotify(first, -1), 0);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(board->Send({9, 0, 0, 0, 0, 0, 0, 255}, 3, 2000, hid::SourceJump{9000000, 1000}));
    ASSERT_TRUE(posts.WaitForCount(2));

    std::array<std::uint8_t, hid::kReadBufferSize> buffer{};
    hid::ReportInfo info;
    ASSERT_NE(library.ReadWithInfo(first, buffer, info), 0);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 9>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(info.droppedBefore, 0u);
    // Timed by the file, not by its arrival, and no jump before it.
    EXPECT_EQ(info.sourceMicros, std::optional<std::int64_t>(1500000));
    EXPECT_FALSE(info.jumpBefore);
    ASSERT_NE(library.ReadWithInfo(first, buffer, info), 0);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 9>{0, 9, 0, 0, 0, 0, 0, 0, 255}));
    EXPECT_EQ(info.droppedBefore, 3u);  // the file's gap, as the library's own would be
    EXPECT_EQ(info.sourceMicros, std::optional<std::int64_t>(2000));
    EXPECT_EQ(info.jumpBefore, (std::optional<hid::SourceJump>(hid::SourceJump{9000000, 1000})));
    posts.Take();

    board->Unplug(2500000);
    ASSERT_TRUE(posts.WaitForCount(2));
    EXPECT_EQ(posts.Take(),
              (std::vector<Posted>{Note(hid::kEventUnplugged, first), Note(hid::kEventChanged)}));
    EXPECT_FALSE(board->Send({1, 1, 1, 1, 1, 1, 1, 1}, 0, 0, std::nullopt));  // nobody to take it

    board->Plug(3000000);  // a re-plug is a new device
    ASSERT_TRUE(posts.WaitForCount(2));
    const hid::DeviceHandle second = library.GetHandle(kVid, kPid);
    EXPECT_NE(second, first);
    // When each came and went by the file's clock, beside the library's own moments.
    hid::DeviceTimes times;
    ASSERT_TRUE(library.GetDeviceTimes(first, times));
    EXPECT_EQ(times.attachedSource, std::optional<std::int64_t>(0));
    EXPECT_EQ(times.removedSource, std::optional<std::int64_t>(2500000));
    ASSERT_TRUE(library.GetDeviceTimes(second, times));
    EXPECT_EQ(times.attachedSource, std::optional<std::int64_t>(3000000));
    EXPECT_EQ(times.removedSource, std::nullopt);
    EXPECT_EQ(posts.Take(),
              (std::vector<Posted>{Note(hid::kEventPlugged, second), Note(hid::kEventChanged)}));
    ASSERT_NE(library.SetReadNotify(second, -1), 0);
    // Read again after the library closed it: a fresh connection that reads.
    ASSERT_NE(library.SetReadNotify(second, 0), 0);
    ASSERT_NE(library.SetReadNotify(second, -1), 0);
    EXPECT_EQ(opened, 3);
    EXPECT_TRUE(board->Send({4, 4, 4, 4, 4, 4, 4, 4}, 0, 3000, std::nullopt));
    ASSERT_TRUE(posts.WaitForCount(1));
    ASSERT_NE(library.ReadWithInfo(second, buffer, info), 0);
    EXPECT_EQ(buffer[1], 4);
    EXPECT_EQ(info.sourceMicros, std::optional<std::int64_t>(3000));
    EXPECT_NE(library.Disconnect(), 0);
}

// A window as the program has one: on each change it asks for the board and reads it, and it
// reads one report per read notification.
struct Seen {
    enum class Kind { Plugged, Unplugged, Report } kind;
    hid::DeviceHandle handle = 0;
    std::uint8_t id = 0;
    std::uint64_t dropped = 0;
    std::chrono::steady_clock::time_point arrival{};
    std::size_t row = 0;  // the levels A and B as A + 256 B: the row's number
};

// A file of rows `rowMicros` with "board unplugged" at `unplugAt` and "board plugged in" at
// `plugAt` before the row `plugBefore`, and "4 reports missing" after the plug.
std::string ReplugFile(const std::vector<std::int64_t>& rowMicros, std::size_t plugBefore,
                       std::int64_t unplugAt, std::int64_t plugAt) {
    std::string body;
    for (std::size_t i = 0; i < rowMicros.size(); ++i) {
        char line[128];
        if (i == plugBefore) {
            std::snprintf(line, sizeof line, "# %.6f board unplugged\n# %.6f board plugged in\n",
                          unplugAt / 1e6, plugAt / 1e6);
            body += line;
            std::snprintf(line, sizeof line,
                          "# %.6f 4 reports missing here: the HID library's queue was full\n",
                          plugAt / 1e6);
            body += line;
        }
        std::snprintf(line, sizeof line, "%.6f,%zu,%zu,0,0,0,0,0,0\n", rowMicros[i] / 1e6,
                      (i + 1) % 256, (i + 1) / 256);
        body += line;
    }
    return testing::kHead + body;
}

struct Played {
    std::vector<Seen> seen;
    ReplayClock clockBeforeReplug;  // the replay's clock as the first unplug reached the window
    ReplayStatus status;            // at the end
    std::vector<std::string> told;
};

// Replays `text` through the library to a window as the program has one, which does not look
// at its messages for `heldAtUnplug` once the first unplug reached it (a GUI thread held up).
Played PlayThrough(const std::string& text, ReplayOptions options,
                   std::chrono::milliseconds heldAtUnplug) {
    Played played;
    char path[] = "/tmp/pelidron-replay-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);

    std::mutex toldMutex;
    std::string error;
    ReplayEngine::Setup setup;
    setup.vendorId = kVid;
    setup.productId = kPid;
    setup.options = options;
    setup.tell = [&](const std::string& line) {
        std::lock_guard lock(toldMutex);
        played.told.push_back(line);
    };
    std::unique_ptr<ReplayEngine> engine = ReplayEngine::Open(path, setup, error);
    unlink(path);
    EXPECT_TRUE(engine) << error;
    if (!engine) return played;

    PostRecorder posts;
    hid::HidLibrary library(engine->TakeDeviceSource(), posts.Fn(), [](const std::string&) {});
    EXPECT_NE(library.Connect(kWindow), 0);
    std::vector<Seen>& seen = played.seen;
    hid::DeviceHandle board = 0;
    // Generous: the loop ends at the second unplug; a loaded machine may take seconds for it.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int unplugs = 0;  // the second is the end of the file
    while (unplugs < 2 && std::chrono::steady_clock::now() < deadline) {
        posts.WaitForCount(1, 20ms);
        for (const Posted& post : posts.Take()) {
            const auto handle = static_cast<hid::DeviceHandle>(post.handle);
            if (post.code == hid::kEventPlugged) seen.push_back({Seen::Kind::Plugged, handle});
            if (post.code == hid::kEventUnplugged) {
                seen.push_back({Seen::Kind::Unplugged, handle});
                if (++unplugs == 1) {
                    played.clockBeforeReplug = engine->Status().clock;
                    std::this_thread::sleep_for(heldAtUnplug);
                }
            }
            if (post.code == hid::kEventChanged) {
                board = library.GetHandle(kVid, kPid);
                library.SetReadNotify(board, -1);
            }
            std::array<std::uint8_t, hid::kReadBufferSize> buffer{};
            hid::ReportInfo info;
            if (post.code == hid::kEventRead && library.ReadWithInfo(handle, buffer, info)) {
                seen.push_back({Seen::Kind::Report, handle, buffer[1], info.droppedBefore,
                                info.arrival, buffer[1] + 256u * buffer[2]});
            }
        }
    }
    library.Disconnect();
    // The replay's thread notes the end after the unplug it sent, which may come later.
    while (!engine->Status().ended && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(engine->Status().ended);
    played.status = engine->Status();
    return played;
}

// Every row once, in order, the first `plugBefore` from the first plug and the others from
// the second, the gap on the row after the re-plug, each no earlier than its due time.
void ExpectPlayedInFull(const Played& played, std::size_t rows, std::size_t plugBefore,
                        const std::vector<std::int64_t>& rowMicros) {
    const std::vector<Seen>& seen = played.seen;
    ASSERT_EQ(seen.size(), 1u + plugBefore + 2u + (rows - plugBefore) + 1u);
    const hid::DeviceHandle first = seen[0].handle;
    const hid::DeviceHandle second = seen[plugBefore + 2].handle;
    EXPECT_NE(first, second);
    EXPECT_EQ(seen[0].kind, Seen::Kind::Plugged);
    EXPECT_EQ(seen[plugBefore + 1].kind, Seen::Kind::Unplugged);
    EXPECT_EQ(seen[plugBefore + 1].handle, first);
    EXPECT_EQ(seen[plugBefore + 2].kind, Seen::Kind::Plugged);
    EXPECT_EQ(seen.back().kind, Seen::Kind::Unplugged);
    EXPECT_EQ(seen.back().handle, second);
    std::size_t row = 0;
    for (const Seen& s : seen) {
        if (s.kind != Seen::Kind::Report) continue;
        EXPECT_EQ(s.row, row + 1);
        EXPECT_EQ(s.handle, row < plugBefore ? first : second);
        EXPECT_EQ(s.dropped, row == plugBefore ? 4u : 0u) << "row " << row + 1;
        // Never before its time; how late it may be is the benchmark's business. No control
        // was used: the clock keeps the anchor the replay began with, and after the re-plug the
        // one it went on with once the board was opened.
        const ReplayClock& clock =
            row < plugBefore ? played.clockBeforeReplug : played.status.clock;
        EXPECT_GE(s.arrival, clock.DueAt(rowMicros[row])) << "row " << row + 1;
        ++row;
    }
    EXPECT_EQ(played.status.missingSent, 4u);
    EXPECT_EQ(played.status.notTaken, 0u);
    EXPECT_TRUE(played.told.empty());
}

TEST(ReplayEngine, PlaysAFileThroughTheLibraryAtItsTimesAndEndsWithAnUnplug) {
    // 10 rows 5 ms apart, unplugged for 50 ms, a gap, 10 more rows.
    std::vector<std::int64_t> rowMicros;
    for (int i = 0; i < 10; ++i) rowMicros.push_back(1000000 + 5000 * i);
    for (int i = 0; i < 10; ++i) rowMicros.push_back(1100000 + 5000 * i);
    const Played played =
        PlayThrough(ReplugFile(rowMicros, 10, 1050000, 1100000), {}, std::chrono::milliseconds(0));
    ExpectPlayedInFull(played, 20, 10, rowMicros);
    EXPECT_EQ(played.status.lengthMicros, 145000);
}

// "Replay from here": the replay begins at the first row at or after the time asked for and
// plays on from it to the end, every row after it once, in order.
TEST(ReplayEngine, ARecordingReplayedFromATimeBeginsAtItsRowAndPlaysOn) {
    std::vector<std::int64_t> rowMicros;
    for (int i = 0; i < 10; ++i) rowMicros.push_back(1000000 + 5000 * i);
    for (int i = 0; i < 10; ++i) rowMicros.push_back(1100000 + 5000 * i);
    const struct {
        std::int64_t start;
        std::size_t firstRow;  // from 1
    } cases[] = {
        {0, 1},         // before the first row
        {1015000, 4},   // exactly row 4's time
        {1027500, 7},   // between rows 6 and 7
        {1045000, 10},  // the last row before the unplug
    };
    for (const auto& c : cases) {
        ReplayOptions options;
        options.startMicros = c.start;
        const Played played = PlayThrough(ReplugFile(rowMicros, 10, 1050000, 1100000), options,
                                          std::chrono::milliseconds(0));
        std::vector<std::size_t> rows;
        for (const Seen& s : played.seen) {
            if (s.kind == Seen::Kind::Report) rows.push_back(s.row);
        }
        ASSERT_EQ(rows.size(), 20 - c.firstRow + 1) << "from " << c.start;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i], c.firstRow + i) << "from " << c.start;
        }
    }
}

// At x16 a re-plug 10 ms (of the file) after the unplug, and 600 rows that take 37.5 ms, while
// the window is held up for 300 ms: the replay waits for the board to be opened again. It
// played them into a socket nobody had opened yet and ended, and the window saw neither the
// re-plugged board nor any of its rows.
TEST(ReplayEngine, AfterAReplugTheReplayWaitsUntilTheBoardIsOpened) {
    std::vector<std::int64_t> rowMicros;
    for (int i = 0; i < 20; ++i) rowMicros.push_back(1000000 + 1000 * i);
    for (int i = 0; i < 600; ++i) rowMicros.push_back(1030000 + 1000 * i);
    const Played played = PlayThrough(ReplugFile(rowMicros, 20, 1020000, 1030000),
                                      {.speedExponent = 4}, std::chrono::milliseconds(300));
    ExpectPlayedInFull(played, 620, 20, rowMicros);
}

// A crash can leave a hole in a file: the index's thread passes a pebibyte of it over at once
// (reading it would take days, and the engine's end waits for that thread).
TEST(ReplayEngine, TheIndexPassesOverASparseFilesHoleAndTheEngineEnds) {
    const int fd = memfd_create("sparse", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string head = testing::kHead + "1.0,1,0,0,0,0,0,0,0\n2.0,2,0,0,0,0,0,0,0\n";
    ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    const off_t hole = static_cast<off_t>(head.size() + (std::uint64_t{1} << 50));
    ASSERT_EQ(ftruncate(fd, hole), 0);
    const std::string after = "\n3.0,3,0,0,0,0,0,0,0\n4.0,4,0,0,0,0,0,0,0\n";
    ASSERT_EQ(pwrite(fd, after.data(), after.size(), hole), static_cast<ssize_t>(after.size()));
    std::vector<std::string> told;
    std::mutex toldMutex;
    ReplayEngine::Setup setup;
    setup.tell = [&](const std::string& line) {
        std::lock_guard lock(toldMutex);
        told.push_back(line);
    };
    std::string error;
    auto engine = ReplayEngine::Open("/proc/self/fd/" + std::to_string(fd), setup, error);
    close(fd);
    ASSERT_TRUE(engine) << error;
    // Only so that a hole read byte by byte fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!engine->Index().Complete() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(engine->Index().Complete());
    const IndexSummary summary = engine->Index().Summary();
    EXPECT_EQ(summary.rows, 4u);
    EXPECT_EQ(summary.badLines, 1u);
    EXPECT_EQ(summary.lastMicros, 4000000);
    EXPECT_EQ(engine->Status().lengthMicros, 3000000);  // from the file's tail
    engine.reset();
}

}  // namespace
}  // namespace replay
