// SPDX-License-Identifier: GPL-3.0-or-later
// The HID library against scripted devices: the device table, notifications, reading and
// stopping.
#include "hid/hid_library.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "tests/hid/post_recorder.h"
#include "tests/hid/scripted_device_source.h"

namespace hid {
namespace {

using testing::Posted;
using testing::PostRecorder;
using testing::ScriptedDeviceSource;

constexpr std::uint32_t kWindow = 7;
constexpr std::uint16_t kVid = 0x1784;
constexpr std::uint16_t kPid = 0x07D8;
const std::string kBoard = "/dev/hidraw3";
const std::string kKeyboard = "/dev/hidraw0";

// Numbered reports, for counts beyond a byte (the queue holds more than 255): the number in the
// report's first two bytes.
std::vector<std::uint8_t> Numbered(int n) {
    return {std::uint8_t(n), std::uint8_t(n >> 8)};
}
int NumberOf(const std::array<std::uint8_t, 9>& buffer) {
    return buffer[1] | buffer[2] << 8;
}

Posted Note(std::int32_t code, DeviceHandle handle = 0) {
    return {kWindow, kNotifyMessage, code, static_cast<std::int32_t>(handle)};
}

// Runs `call` and returns how long it took. A call still running after a second is a hang
// (a reader that cannot be stopped); the test program then ends at once with a failure
// rather than waiting for ever.
std::chrono::microseconds TimeOrDie(const char* what, const std::function<void()>& call) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    const auto start = std::chrono::steady_clock::now();
    std::thread([call, done] {
        call();
        done->set_value();
    }).detach();
    if (finished.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
        ADD_FAILURE() << what << " did not return within 1 s";
        std::fflush(stdout);
        std::_Exit(1);
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

class HidLibraryTest : public ::testing::Test {
  protected:
    HidLibraryTest() {
        auto source = std::make_unique<ScriptedDeviceSource>();
        source_ = source.get();
        library_ = std::make_unique<HidLibrary>(std::move(source), posts_.Fn(),
                                                [this](const std::string& line) {
                                                    std::lock_guard lock(diagnosticsMutex_);
                                                    diagnostics_.push_back(line);
                                                });
    }

    std::vector<std::string> Diagnostics() {
        std::lock_guard lock(diagnosticsMutex_);
        return diagnostics_;
    }

    // Reads the oldest queued report; an empty optional when Read fails.
    std::optional<std::array<std::uint8_t, 9>> ReadOne(DeviceHandle handle) {
        std::array<std::uint8_t, 9> buffer;
        buffer.fill(0xEE);
        if (library_->Read(handle, buffer) == 0) return std::nullopt;
        return buffer;
    }

    // Waits until `count` read notifications for `handle` have been posted in total.
    bool WaitForReads(DeviceHandle handle, std::size_t count) {
        return posts_.WaitFor([&](const std::vector<Posted>& posts) {
            std::size_t n = 0;
            for (const auto& p : posts) n += p == Note(kEventRead, handle);
            return n >= count;
        });
    }

    // Connects with the board present and reading; returns its handle.
    DeviceHandle ConnectAndRead() {
        source_->Plug(kBoard, kVid, kPid);
        EXPECT_NE(library_->Connect(kWindow), 0);
        const DeviceHandle board = library_->GetHandle(kVid, kPid);
        EXPECT_NE(library_->SetReadNotify(board, -1), 0);
        posts_.Take();
        return board;
    }

    PostRecorder posts_;
    ScriptedDeviceSource* source_ = nullptr;
    std::unique_ptr<HidLibrary> library_;
    std::mutex diagnosticsMutex_;
    std::vector<std::string> diagnostics_;
};

TEST_F(HidLibraryTest, DevicesPresentAtConnectArePostedWithOneChange) {
    source_->Plug(kKeyboard, 0x046d, 0xc31c);
    source_->Plug(kBoard, kVid, kPid);
    ASSERT_NE(library_->Connect(kWindow), 0);

    const DeviceHandle board = library_->GetHandle(kVid, kPid);
    const DeviceHandle keyboard = library_->GetHandle(0x046d, 0xc31c);
    EXPECT_NE(board, 0u);
    EXPECT_NE(keyboard, 0u);
    EXPECT_NE(board, keyboard);
    EXPECT_EQ(library_->GetHandle(kVid, 0x0001), 0u);

    auto posts = posts_.Take();
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts.back(), Note(kEventChanged));
    EXPECT_TRUE(
        (posts[0] == Note(kEventPlugged, board) && posts[1] == Note(kEventPlugged, keyboard)) ||
        (posts[1] == Note(kEventPlugged, board) && posts[0] == Note(kEventPlugged, keyboard)));
    // Nothing is opened until asked, and never a device nobody asked for.
    EXPECT_TRUE(source_->EverOpened().empty());
}

TEST_F(HidLibraryTest, EmptySystemStillPostsOneChange) {
    ASSERT_NE(library_->Connect(kWindow), 0);
    EXPECT_EQ(posts_.Take(), std::vector<Posted>{Note(kEventChanged)});
    EXPECT_EQ(library_->GetHandle(kVid, kPid), 0u);
}

TEST_F(HidLibraryTest, PlugUnplugReplugGivesFreshHandles) {
    ASSERT_NE(library_->Connect(kWindow), 0);
    posts_.Take();

    std::vector<DeviceHandle> seen;
    for (int round = 0; round < 3; ++round) {
        source_->Plug(kBoard, kVid, kPid);
        ASSERT_TRUE(posts_.WaitForCount(2));
        const DeviceHandle board = library_->GetHandle(kVid, kPid);
        ASSERT_NE(board, 0u);
        EXPECT_EQ(posts_.Take(),
                  (std::vector<Posted>{Note(kEventPlugged, board), Note(kEventChanged)}));
        for (DeviceHandle old : seen) EXPECT_NE(board, old) << "handle reused";
        seen.push_back(board);

        source_->Unplug(kBoard);
        ASSERT_TRUE(posts_.WaitForCount(2));
        EXPECT_EQ(posts_.Take(),
                  (std::vector<Posted>{Note(kEventUnplugged, board), Note(kEventChanged)}));
        EXPECT_EQ(library_->GetHandle(kVid, kPid), 0u);
        EXPECT_EQ(library_->SetReadNotify(board, -1), 0);
    }
}

TEST_F(HidLibraryTest, ReportsArriveInOrderOnePostEach) {
    const DeviceHandle board = ConnectAndRead();
    EXPECT_EQ(source_->OpenNow(kBoard), 1);
    constexpr int kReports = 50;  // below the queue bound, so nothing is dropped
    for (int i = 0; i < kReports; ++i) {
        ASSERT_TRUE(
            source_->Push(kBoard, {std::uint8_t(i), 1, 2, 3, 4, 5, 6, std::uint8_t(255 - i)}));
    }
    ASSERT_TRUE(WaitForReads(board, kReports));
    for (int i = 0; i < kReports; ++i) {
        auto report = ReadOne(board);
        ASSERT_TRUE(report);
        EXPECT_EQ(*report, (std::array<std::uint8_t, 9>{0, std::uint8_t(i), 1, 2, 3, 4, 5, 6,
                                                        std::uint8_t(255 - i)}));
    }
    EXPECT_FALSE(ReadOne(board));
}

TEST_F(HidLibraryTest, ReportLengthsArePaddedOrCut) {
    struct Case {
        std::vector<std::uint8_t> sent;
        std::array<std::uint8_t, 9> read;
    };
    const std::vector<Case> cases = {
        {{9}, {0, 9, 0, 0, 0, 0, 0, 0, 0}},
        {{1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7, 0}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {std::vector<std::uint8_t>(64, 0xAB), {0, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB}},
    };
    const DeviceHandle board = ConnectAndRead();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(source_->Push(kBoard, cases[i].sent));
        ASSERT_TRUE(WaitForReads(board, i + 1));
        auto report = ReadOne(board);
        ASSERT_TRUE(report) << "case " << i;
        EXPECT_EQ(*report, cases[i].read) << "case " << i;
    }
}

TEST_F(HidLibraryTest, FullQueueDropsTheOldest) {
    const DeviceHandle board = ConnectAndRead();
    posts_.Refuse(true);  // so that every queued report is told, full queue or not
    const int total = HidLibrary::kQueueLimit + 36;
    for (int i = 0; i < total; ++i) ASSERT_TRUE(source_->Push(kBoard, Numbered(i)));
    ASSERT_TRUE(WaitForReads(board, total));  // the reader never blocked on the full queue
    for (int i = total - HidLibrary::kQueueLimit; i < total; ++i) {
        auto report = ReadOne(board);
        ASSERT_TRUE(report);
        EXPECT_EQ(NumberOf(*report), i);
    }
    EXPECT_FALSE(ReadOne(board));
}

TEST_F(HidLibraryTest, DroppedReportsAreCountedWhereTheGapIs) {
    // Each round pushes a burst onto the queue as the previous round left it and then reads
    // `read` reports; `gaps` are the (first byte, dropped before it) pairs those reads see.
    struct Round {
        int push;
        int read;
        std::vector<std::pair<int, std::uint64_t>> gaps;
    };
    const int limit = HidLibrary::kQueueLimit;
    const std::vector<Round> rounds = {
        {limit + 36, 10, {{36, 36}}},  // the oldest 36 went; the gap is before the first kept
        {20, limit - 10, {{56, 10}}},  // limit - 10 left + 20 new: 46..55 go, a gap before 56
        {limit + 3, limit, {{limit + 59, 13}}},  // 10 left + limit + 3 new: the 10 and 3 new go
        {5, 5, {}},                              // nothing dropped, nothing reported
    };
    const DeviceHandle board = ConnectAndRead();
    posts_.Refuse(true);  // so that every queued report is told, full queue or not
    int pushed = 0;
    std::uint64_t droppedTotal = 0;
    std::chrono::steady_clock::time_point previous{};
    for (std::size_t r = 0; r < rounds.size(); ++r) {
        for (int i = 0; i < rounds[r].push; ++i) {
            ASSERT_TRUE(source_->Push(kBoard, Numbered(pushed++)));
        }
        ASSERT_TRUE(WaitForReads(board, pushed));
        std::vector<std::pair<int, std::uint64_t>> gaps;
        for (int i = 0; i < rounds[r].read; ++i) {
            std::array<std::uint8_t, 9> buffer{};
            ReportInfo info;
            ASSERT_NE(library_->ReadWithInfo(board, buffer, info), 0) << "round " << r;
            if (info.droppedBefore != 0) gaps.emplace_back(NumberOf(buffer), info.droppedBefore);
            droppedTotal += info.droppedBefore;
            EXPECT_GE(info.arrival, previous) << "round " << r << " read " << i;
            previous = info.arrival;
        }
        EXPECT_EQ(gaps, rounds[r].gaps) << "round " << r;
    }
    EXPECT_FALSE(ReadOne(board));
    EXPECT_EQ(droppedTotal, 36u + 10u + 13u);
    EXPECT_LE(previous, std::chrono::steady_clock::now());
}

TEST_F(HidLibraryTest, ArrivalIsTakenByTheReaderNotAtRead) {
    const DeviceHandle board = ConnectAndRead();
    ASSERT_TRUE(source_->Push(kBoard, {1}));
    ASSERT_TRUE(WaitForReads(board, 1));
    const auto queued = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::array<std::uint8_t, 9> buffer{};
    ReportInfo info;
    ASSERT_NE(library_->ReadWithInfo(board, buffer, info), 0);
    EXPECT_LE(info.arrival, queued);
    EXPECT_EQ(info.droppedBefore, 0u);
    // Failure leaves `info` alone.
    ReportInfo untouched{std::chrono::steady_clock::time_point{}, 77};
    EXPECT_EQ(library_->ReadWithInfo(board, buffer, untouched), 0);
    EXPECT_EQ(untouched.droppedBefore, 77u);
}

TEST_F(HidLibraryTest, ReadWithNothingQueuedLeavesTheBuffer) {
    const DeviceHandle board = ConnectAndRead();
    std::array<std::uint8_t, 9> buffer;
    buffer.fill(0x5A);
    EXPECT_EQ(library_->Read(board, buffer), 0);
    EXPECT_EQ(library_->Read(0, buffer), 0);
    EXPECT_EQ(library_->Read(board + 1000, buffer), 0);
    for (auto b : buffer) EXPECT_EQ(b, 0x5A);
}

TEST_F(HidLibraryTest, SetReadNotifyRefusesBadHandlesAndOpensOnce) {
    const DeviceHandle board = ConnectAndRead();
    EXPECT_EQ(library_->SetReadNotify(0, -1), 0);
    EXPECT_EQ(library_->SetReadNotify(board + 1000, -1), 0);
    EXPECT_NE(library_->SetReadNotify(board, -1), 0);
    EXPECT_NE(library_->SetReadNotify(board, 1), 0);
    EXPECT_EQ(source_->OpenCount(kBoard), 1);
    EXPECT_EQ(source_->OpenNow(kBoard), 1);

    EXPECT_NE(library_->SetReadNotify(board, 0), 0);
    EXPECT_EQ(source_->OpenNow(kBoard), 0);
    EXPECT_FALSE(source_->Push(kBoard, {1}));
    EXPECT_NE(library_->SetReadNotify(board, -1), 0);
    EXPECT_EQ(source_->OpenCount(kBoard), 2);
}

TEST_F(HidLibraryTest, UnplugWhileReadingStopsAndForgetsTheDevice) {
    const auto before = std::chrono::steady_clock::now();
    const DeviceHandle board = ConnectAndRead();
    ASSERT_TRUE(source_->Push(kBoard, {1, 2, 3}));
    ASSERT_TRUE(source_->Push(kBoard, {4, 5, 6}));
    ASSERT_TRUE(WaitForReads(board, 2));
    posts_.Take();
    source_->Unplug(kBoard);
    ASSERT_TRUE(posts_.WaitForCount(2));
    EXPECT_EQ(posts_.Take(),
              (std::vector<Posted>{Note(kEventUnplugged, board), Note(kEventChanged)}));
    EXPECT_EQ(source_->OpenNow(kBoard), 0);
    EXPECT_EQ(library_->GetHandle(kVid, kPid), 0u);
    EXPECT_EQ(library_->SetReadNotify(board, -1), 0);
    // Read from the board before it went, and notified before "unplugged": the window reads
    // them as it takes their notifications, then the queue is gone.
    hid::ReportInfo first, second;
    std::array<std::uint8_t, 9> buffer;
    ASSERT_NE(library_->ReadWithInfo(board, buffer, first), 0);
    EXPECT_EQ(buffer[1], 1);
    ASSERT_NE(library_->ReadWithInfo(board, buffer, second), 0);
    EXPECT_EQ(buffer[1], 4);
    EXPECT_FALSE(ReadOne(board)) << "nothing more of a removed device";
    hid::DeviceTimes times;
    ASSERT_TRUE(library_->GetDeviceTimes(board, times));
    EXPECT_GE(times.attached, before);
    EXPECT_LT(times.attached, first.arrival) << "attached before its first report";
    EXPECT_GT(times.removed, second.arrival) << "removed after its last";
    EXPECT_LE(times.removed, std::chrono::steady_clock::now());

    // Re-plugged, it is a new device that reads once enabled again.
    source_->Plug(kBoard, kVid, kPid);
    ASSERT_TRUE(posts_.WaitForCount(2));
    const DeviceHandle again = library_->GetHandle(kVid, kPid);
    ASSERT_NE(again, board);
    EXPECT_NE(library_->SetReadNotify(again, -1), 0);
    ASSERT_TRUE(source_->Push(kBoard, {42}));
    ASSERT_TRUE(WaitForReads(again, 1));
    EXPECT_EQ((*ReadOne(again))[1], 42);
}

// The program wraps each reader's body (to raise the thread while it reads): what it runs
// before the body runs on the reader thread before the first report is read, and what it runs
// after the body runs on that same thread only once the reader has ended (here: by the
// unplug), once per reader; the monitor's body is started through the same seam.
TEST_F(HidLibraryTest, AThreadStarterWrapsEachReaderFromBeforeItsFirstReadToItsEnd) {
    std::mutex mutex;
    std::vector<std::thread::id> started, ended;
    std::vector<HidLibrary::ThreadRole> roles;
    library_->SetThreadStarter([&](HidLibrary::ThreadRole role, std::function<void()> body) {
        {
            std::lock_guard lock(mutex);
            roles.push_back(role);
        }
        if (role != HidLibrary::ThreadRole::Reader) return std::thread(std::move(body));
        return std::thread([&, body = std::move(body)] {
            {
                std::lock_guard lock(mutex);
                started.push_back(std::this_thread::get_id());
            }
            body();
            std::lock_guard lock(mutex);
            ended.push_back(std::this_thread::get_id());
        });
    });
    const DeviceHandle board = ConnectAndRead();
    ASSERT_TRUE(source_->Push(kBoard, {1}));
    ASSERT_TRUE(WaitForReads(board, 1));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(roles,
                  (std::vector{HidLibrary::ThreadRole::Monitor, HidLibrary::ThreadRole::Reader}));
        ASSERT_EQ(started.size(), 1u);
        EXPECT_NE(started[0], std::this_thread::get_id());
        EXPECT_TRUE(ended.empty()) << "the body returned while the reader still reads";
    }
    source_->Unplug(kBoard);
    ASSERT_TRUE(posts_.WaitForCount(2));
    library_->Disconnect();
    std::lock_guard lock(mutex);
    EXPECT_EQ(ended, started);
}

TEST_F(HidLibraryTest, QuickReplugOnTheSameNodeIsANewDevice) {
    const DeviceHandle board = ConnectAndRead();
    // Both events reach the monitor in one batch; the node is present when it enumerates.
    source_->Unplug(kBoard);
    source_->Plug(kBoard, kVid, kPid);
    ASSERT_TRUE(posts_.WaitFor([&](const auto& posts) {
        return std::count(posts.begin(), posts.end(), Note(kEventChanged)) >= 2;
    }));
    const DeviceHandle again = library_->GetHandle(kVid, kPid);
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, board);
    EXPECT_NE(library_->SetReadNotify(again, -1), 0);
    EXPECT_EQ(source_->OpenNow(kBoard), 1);
}

// A report read just as its device goes is kept and notified before "unplugged". The library
// took the device out of its table before it stopped the device's reader, and a reader held up
// between its read and its queue (a loaded machine) then dropped that report: the last row
// before an unplug, although the replayed board had waited until it was read.
TEST_F(HidLibraryTest, AReportReadAsItsDeviceGoesIsStillQueued) {
    const DeviceHandle board = ConnectAndRead();
    std::atomic<bool> read{false};
    source_->SetOnReport([&] {
        read = true;
        // Held until the library has the device out of its table, or 300 ms.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (library_->GetHandle(kVid, kPid) != 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ASSERT_TRUE(source_->Push(kBoard, {7}));
    while (!read) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    source_->Unplug(kBoard);
    // The change is posted just after the unplug: wait for both.
    ASSERT_TRUE(posts_.WaitFor([&](const auto& posts) {
        return std::count(posts.begin(), posts.end(), Note(kEventUnplugged, board)) == 1 &&
               posts.back() == Note(kEventChanged);
    }));
    EXPECT_EQ(posts_.Take(),
              (std::vector<Posted>{Note(kEventRead, board), Note(kEventUnplugged, board),
                                   Note(kEventChanged)}));
    const auto report = ReadOne(board);
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)[1], 7);
    source_->SetOnReport(nullptr);
}

TEST_F(HidLibraryTest, PermissionDeniedIsReportedOncePerAppearance) {
    source_->Plug(kBoard, kVid, kPid);
    source_->SetAccess(kBoard, false);
    ASSERT_NE(library_->Connect(kWindow), 0);
    const DeviceHandle board = library_->GetHandle(kVid, kPid);
    EXPECT_EQ(library_->SetReadNotify(board, -1), 0);
    EXPECT_EQ(library_->SetReadNotify(board, -1), 0);
    ASSERT_EQ(Diagnostics().size(), 1u);
    EXPECT_NE(Diagnostics()[0].find(kBoard), std::string::npos);
    EXPECT_EQ(Diagnostics()[0].find('\n'), std::string::npos);
    // Printed once, but the window can still ask why after the second try.
    EXPECT_EQ(library_->ReadProblemOf(board),
              (ReadProblem{ReadProblem::Kind::NoAccess, Diagnostics()[0]}));

    // Access granted by a rule and `udevadm trigger`: a "change" event makes the library
    // announce a change, so the program tries again and reads.
    posts_.Take();
    source_->SetAccess(kBoard, true);
    source_->EmitChange(kBoard);
    ASSERT_TRUE(posts_.WaitForCount(1));
    EXPECT_EQ(posts_.Take(), std::vector<Posted>{Note(kEventChanged)});
    EXPECT_NE(library_->SetReadNotify(board, -1), 0);
    EXPECT_EQ(library_->ReadProblemOf(board), ReadProblem{});

    // A new appearance without access is reported again.
    source_->Unplug(kBoard);
    source_->Plug(kBoard, kVid, kPid);
    source_->SetAccess(kBoard, false);
    ASSERT_TRUE(posts_.WaitForCount(4));
    const DeviceHandle again = library_->GetHandle(kVid, kPid);
    EXPECT_EQ(library_->ReadProblemOf(again), ReadProblem{}) << "asked before any try";
    EXPECT_EQ(library_->SetReadNotify(again, -1), 0);
    EXPECT_EQ(Diagnostics().size(), 2u);
    EXPECT_EQ(library_->ReadProblemOf(again).kind, ReadProblem::Kind::NoAccess);
    EXPECT_EQ(library_->ReadProblemOf(board), ReadProblem{}) << "a handle that is gone";
    EXPECT_NE(library_->SetReadNotify(again, 0), 0);
    EXPECT_EQ(library_->ReadProblemOf(again), ReadProblem{}) << "not asked to be read any more";
}

TEST_F(HidLibraryTest, DisconnectWhileStreamingPostsNothingAfterItReturns) {
    const DeviceHandle board = ConnectAndRead();
    posts_.Refuse(true);  // nothing reads, yet every report is still posted
    std::atomic<bool> pushing{true};
    std::thread pusher([&] {
        std::uint8_t n = 0;
        while (pushing) source_->Push(kBoard, {n++});
    });
    ASSERT_TRUE(WaitForReads(board, 200));

    EXPECT_NE(library_->Disconnect(), 0);
    const std::size_t atReturn = posts_.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pushing = false;
    pusher.join();
    EXPECT_EQ(posts_.Count(), atReturn);
    EXPECT_EQ(source_->OpenNow(kBoard), 0);

    // Not connected: every call refuses.
    EXPECT_EQ(library_->Disconnect(), 0);
    EXPECT_EQ(library_->GetHandle(kVid, kPid), 0u);
    EXPECT_EQ(library_->SetReadNotify(board, -1), 0);
    EXPECT_FALSE(ReadOne(board));
}

TEST_F(HidLibraryTest, ReconnectKeepsHandlesUnique) {
    const DeviceHandle first = ConnectAndRead();
    EXPECT_EQ(library_->Connect(kWindow), 0) << "already connected";
    ASSERT_NE(library_->Disconnect(), 0);
    ASSERT_NE(library_->Connect(kWindow), 0);
    const DeviceHandle second = library_->GetHandle(kVid, kPid);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_NE(library_->SetReadNotify(second, -1), 0);
}

// How many read notifications the window would have waiting, when it handles each one with one
// Read only when it gets to it.
struct SlowWindow {
    std::size_t handled = 0;
    std::size_t mostWaiting = 0;
    // Handles every read notification posted so far; returns the numbers of what it read.
    std::vector<int> CatchUp(HidLibrary& library, PostRecorder& posts, std::vector<Posted>& seen) {
        std::vector<int> read;
        for (auto& p : posts.Take()) seen.push_back(p);
        for (; handled < seen.size(); ++handled) {
            std::array<std::uint8_t, 9> buffer{};
            if (library.Read(static_cast<DeviceHandle>(seen[handled].handle), buffer) != 0) {
                read.push_back(NumberOf(buffer));
            }
        }
        return read;
    }
};

TEST_F(HidLibraryTest, AStalledWindowHoldsAtMostAQueueOfNotificationsAndReadsItAfterwards) {
    const DeviceHandle board = ConnectAndRead();
    // Four queue-fulls while the window does nothing: only the first queue-full are told.
    constexpr int kReports = 4 * HidLibrary::kQueueLimit;
    for (int i = 0; i < kReports; ++i) ASSERT_TRUE(source_->Push(kBoard, Numbered(i)));
    ASSERT_TRUE(WaitForReads(board, HidLibrary::kQueueLimit));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // room for extra posts to show
    EXPECT_EQ(posts_.Count(), HidLibrary::kQueueLimit) << "posts beyond the queue's length";

    // The window catches up: one Read per notification reads the queue to the newest report,
    // in order, and nothing is left waiting on either side.
    std::vector<Posted> seen;
    SlowWindow window;
    std::vector<int> read;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((read.empty() || read.back() != kReports - 1) &&
           std::chrono::steady_clock::now() < deadline) {
        posts_.WaitForCount(1, std::chrono::milliseconds(20));
        auto more = window.CatchUp(*library_, posts_, seen);
        read.insert(read.end(), more.begin(), more.end());
    }
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.back(), kReports - 1) << "the newest report was never read";
    EXPECT_GE(read.size(), HidLibrary::kQueueLimit);
    EXPECT_TRUE(std::is_sorted(read.begin(), read.end()));
    EXPECT_EQ(std::adjacent_find(read.begin(), read.end()), read.end()) << "a report read twice";
    EXPECT_EQ(window.handled, read.size()) << "a notification found nothing";
    EXPECT_FALSE(ReadOne(board));
    EXPECT_EQ(posts_.Count(), 0u);
}

TEST_F(HidLibraryTest, EveryReadFreesOnePlaceAndANotificationWithNothingLeftIsHarmless) {
    const DeviceHandle board = ConnectAndRead();
    // Exactly a queue-full, so that the last notification comes after the last report queued.
    for (std::size_t i = 0; i < HidLibrary::kQueueLimit; ++i) {
        ASSERT_TRUE(source_->Push(kBoard, Numbered(static_cast<int>(i))));
    }
    ASSERT_TRUE(WaitForReads(board, HidLibrary::kQueueLimit));
    // The program reads the whole queue on the first notification; the others find nothing.
    int taken = 0;
    while (ReadOne(board)) ++taken;
    EXPECT_EQ(taken, HidLibrary::kQueueLimit);
    EXPECT_FALSE(ReadOne(board));
    // Every place is free again: the next reports are told one by one.
    posts_.Take();
    ASSERT_TRUE(source_->Push(kBoard, {200}));
    ASSERT_TRUE(source_->Push(kBoard, {201}));
    ASSERT_TRUE(WaitForReads(board, 2));
    EXPECT_EQ((*ReadOne(board))[1], 200);
    EXPECT_EQ((*ReadOne(board))[1], 201);
}

TEST_F(HidLibraryTest, FlagsCountByTheirLow16Bits) {
    const DeviceHandle board = ConnectAndRead();
    struct Case {
        std::int32_t enable;
        int openNow;
    };
    const std::vector<Case> cases = {
        {0x10000, 0}, {1, 1}, {0x7FFF0000, 0}, {0x10001, 1}, {-1, 1}, {0, 0}, {0xFFFF, 1},
    };
    for (const auto& c : cases) {
        EXPECT_NE(library_->SetReadNotify(board, c.enable), 0) << c.enable;
        EXPECT_EQ(source_->OpenNow(kBoard), c.openNow) << c.enable;
    }
}

TEST_F(HidLibraryTest, AFailedReaderThreadIsARefusalWithOneLine) {
    source_->Plug(kBoard, kVid, kPid);
    std::atomic<bool> refuse{true};
    library_->SetThreadStarter([&](HidLibrary::ThreadRole role, std::function<void()> body) {
        if (role == HidLibrary::ThreadRole::Reader && refuse) {
            throw std::system_error(EAGAIN, std::generic_category(), "thread");
        }
        return std::thread(std::move(body));
    });
    ASSERT_NE(library_->Connect(kWindow), 0);
    const DeviceHandle board = library_->GetHandle(kVid, kPid);
    EXPECT_EQ(library_->SetReadNotify(board, -1), 0);
    ASSERT_EQ(Diagnostics().size(), 1u);
    EXPECT_NE(Diagnostics()[0].find(kBoard), std::string::npos) << Diagnostics()[0];
    EXPECT_EQ(source_->OpenNow(kBoard), 0) << "the device is left open";
    EXPECT_FALSE(source_->Push(kBoard, {1}));
    EXPECT_EQ(library_->ReadProblemOf(board),
              (ReadProblem{ReadProblem::Kind::Failed, Diagnostics()[0]}));

    refuse = false;
    EXPECT_NE(library_->SetReadNotify(board, -1), 0);
    EXPECT_EQ(library_->ReadProblemOf(board), ReadProblem{});
    ASSERT_TRUE(source_->Push(kBoard, {7}));
    ASSERT_TRUE(WaitForReads(board, 1));
    EXPECT_EQ((*ReadOne(board))[1], 7);
    EXPECT_NE(library_->Disconnect(), 0);
}

TEST_F(HidLibraryTest, AFailedMonitorThreadLeavesTheLibraryDisconnected) {
    source_->Plug(kBoard, kVid, kPid);
    bool refuse = true;
    library_->SetThreadStarter([&](HidLibrary::ThreadRole, std::function<void()> body) {
        if (refuse) throw std::system_error(EAGAIN, std::generic_category(), "thread");
        return std::thread(std::move(body));
    });
    EXPECT_EQ(library_->Connect(kWindow), 0);
    EXPECT_EQ(Diagnostics().size(), 1u);
    EXPECT_EQ(library_->GetHandle(kVid, kPid), 0u);
    EXPECT_EQ(library_->SetReadNotify(1, -1), 0);
    EXPECT_EQ(library_->Disconnect(), 0);  // once dereferenced the monitor that never was
    EXPECT_EQ(posts_.Count(), 0u);

    refuse = false;
    ASSERT_NE(library_->Connect(kWindow), 0);
    EXPECT_NE(library_->GetHandle(kVid, kPid), 0u);
}

TEST_F(HidLibraryTest, APersistentMonitorErrorPausesWithOneLineAndKeepsServing) {
    const DeviceHandle board = ConnectAndRead();
    const int before = source_->Waits();
    source_->FailWaits(1000000, ENOMEM);
    source_->EmitChange(kBoard);  // ends the wait in progress
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    // Pauses of 10, 20, ... 640 ms fit in, and the monitor is in its longest pause now; a spin
    // would have waited millions of times.
    const int failed = source_->Waits() - before;
    std::printf("monitor waits in 1.3 s of failures: %d\n", failed);
    EXPECT_LE(failed, 12);
    ASSERT_EQ(Diagnostics().size(), 1u);
    EXPECT_NE(Diagnostics()[0].find("ENOMEM"), std::string::npos) << Diagnostics()[0];
    // A request ends the pause rather than waiting up to a second for it.
    const auto took = TimeOrDie("SetReadNotify", [&] { library_->SetReadNotify(board, 0); });
    std::printf("SetReadNotify during the pause: %lld us\n", static_cast<long long>(took.count()));
    EXPECT_LT(took, std::chrono::milliseconds(400));
    EXPECT_EQ(source_->OpenNow(kBoard), 0);

    source_->FailWaits(0, 0);
    source_->Plug(kKeyboard, 0x046d, 0xc31c);  // seen within the longest pause
    EXPECT_TRUE(posts_.WaitFor(
        [&](const auto& posts) {
            return std::find(posts.begin(), posts.end(),
                             Note(kEventPlugged, library_->GetHandle(0x046d, 0xc31c))) !=
                   posts.end();
        },
        std::chrono::seconds(3)));
    EXPECT_EQ(Diagnostics().size(), 1u);
}

// The reader's stop used to be SIGRTMIN sent to its thread; whatever else the process does with
// that signal must not keep a reader on a quiet device from stopping.
TEST(HidLibraryStop, AQuietReaderStopsWhateverTheProcessDoesWithSignals) {
    struct Case {
        const char* name;
        void (*arrange)();
    };
    static void (*restartingHandler)(int) = [](int) {};
    const std::vector<Case> cases = {
        {"SIGRTMIN ignored", [] { std::signal(SIGRTMIN, SIG_IGN); }},
        {"SIGRTMIN handled with SA_RESTART",
         [] {
             struct sigaction action {};
             action.sa_handler = restartingHandler;
             action.sa_flags = SA_RESTART;
             sigemptyset(&action.sa_mask);
             sigaction(SIGRTMIN, &action, nullptr);
         }},
        {"every signal blocked in every thread",
         [] {
             sigset_t all;
             sigfillset(&all);
             pthread_sigmask(SIG_BLOCK, &all, nullptr);  // the library's threads inherit it
         }},
    };
    for (const auto& c : cases) {
        struct sigaction saved {};
        sigaction(SIGRTMIN, nullptr, &saved);
        sigset_t savedMask;
        pthread_sigmask(SIG_SETMASK, nullptr, &savedMask);
        c.arrange();
        {
            PostRecorder posts;
            auto owned = std::make_unique<ScriptedDeviceSource>();
            ScriptedDeviceSource& source = *owned;
            HidLibrary library(std::move(owned), posts.Fn(), [](const std::string&) {});
            source.Plug(kBoard, kVid, kPid);
            ASSERT_NE(library.Connect(kWindow), 0) << c.name;
            const DeviceHandle board = library.GetHandle(kVid, kPid);
            ASSERT_NE(library.SetReadNotify(board, -1), 0) << c.name;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the reader waits
            const auto stop = TimeOrDie(c.name, [&] { library.SetReadNotify(board, 0); });
            EXPECT_EQ(source.OpenNow(kBoard), 0) << c.name;
            ASSERT_NE(library.SetReadNotify(board, -1), 0) << c.name;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const auto disconnect = TimeOrDie(c.name, [&] { library.Disconnect(); });
            EXPECT_EQ(source.OpenNow(kBoard), 0) << c.name;
            std::printf("%s: stop %lld us, Disconnect %lld us\n", c.name,
                        static_cast<long long>(stop.count()),
                        static_cast<long long>(disconnect.count()));
            // Woken, not timed out: a reader that waited for a timeout of its own (a flag
            // looked at every so often) would take its period. A prompt stop took 73 ms once on
            // a machine loaded with other builds, hence the room.
            EXPECT_LT(stop, std::chrono::milliseconds(200)) << c.name;
            EXPECT_LT(disconnect, std::chrono::milliseconds(200)) << c.name;
        }
        pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
        sigaction(SIGRTMIN, &saved, nullptr);
    }
}

TEST(HidLibraryMonitor, ConnectFailsWhenDevicesCannotBeWatched) {
    PostRecorder posts;
    auto source = std::make_unique<ScriptedDeviceSource>();
    source->FailMonitor();
    HidLibrary library(std::move(source), posts.Fn(), [](const std::string&) {});
    EXPECT_EQ(library.Connect(kWindow), 0);
    EXPECT_EQ(library.Disconnect(), 0);
    EXPECT_EQ(posts.Count(), 0u);
}

// The reader's road (SetReportConsumer): each report goes to the consumer on the reader thread,
// in order, once, padded as Read pads it, with its arrival; nothing is queued or notified but the
// plug, unplug and change; every call has returned before the unplug is posted and before
// SetReadNotify(handle, 0) returns, also for a re-plugged board.
TEST_F(HidLibraryTest, AConsumerTakesEveryReportOnItsReaderBeforeTheUnplugIsPosted) {
    struct Taken {
        DeviceHandle handle;
        std::array<std::uint8_t, kReadBufferSize> report;
        ReportInfo info;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::vector<Taken> taken;
    std::atomic<bool> inside{false};
    std::atomic<int> unplugSeenInside{0};
    auto unplugPosted = [this](DeviceHandle handle) {
        return posts_.WaitFor(
            [&](const std::vector<Posted>& posts) {
                return std::find(posts.begin(), posts.end(), Note(kEventUnplugged, handle)) !=
                       posts.end();
            },
            std::chrono::milliseconds(0));
    };
    library_->SetReportConsumer([&](DeviceHandle handle,
                                    const std::array<std::uint8_t, kReadBufferSize>& report,
                                    const ReportInfo& info) {
        inside = true;
        // Slow enough that an unplug posted without waiting for the reader would come meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
            std::lock_guard lock(mutex);
            taken.push_back({handle, report, info, std::this_thread::get_id()});
        }
        if (unplugPosted(handle)) ++unplugSeenInside;
        inside = false;
    });
    const auto before = std::chrono::steady_clock::now();
    const DeviceHandle board = ConnectAndRead();
    constexpr int kReports = 100;
    for (int i = 0; i < kReports; ++i) ASSERT_TRUE(source_->Push(kBoard, Numbered(i)));
    ASSERT_TRUE(source_->Push(kBoard, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));  // cut to 8
    // The last report is taken once the reader reads it; the unplug then waits for that call.
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (taken.size() == kReports + 1) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    source_->Unplug(kBoard);
    ASSERT_TRUE(posts_.WaitForCount(2));
    EXPECT_EQ(posts_.Take(),
              (std::vector<Posted>{Note(kEventUnplugged, board), Note(kEventChanged)}));
    EXPECT_FALSE(inside);
    EXPECT_EQ(unplugSeenInside, 0);
    EXPECT_FALSE(ReadOne(board)) << "nothing queued on this road";
    DeviceTimes times;
    ASSERT_TRUE(library_->GetDeviceTimes(board, times));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(taken.size(), kReports + 1u);
        for (int i = 0; i < kReports; ++i) {
            EXPECT_EQ(taken[i].handle, board);
            EXPECT_EQ(NumberOf(taken[i].report), i);
            EXPECT_EQ(taken[i].report[0], 0) << "no report ID";
            EXPECT_EQ(taken[i].info.droppedBefore, 0u);
            EXPECT_NE(taken[i].thread, std::this_thread::get_id());
            EXPECT_EQ(taken[i].thread, taken[0].thread);
            if (i > 0) EXPECT_GE(taken[i].info.arrival, taken[i - 1].info.arrival);
        }
        EXPECT_EQ(taken.back().report,
                  (std::array<std::uint8_t, kReadBufferSize>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_GT(taken.front().info.arrival, times.attached);
        EXPECT_LT(taken.back().info.arrival, times.removed);
        EXPECT_GE(times.attached, before);
        taken.clear();
    }

    // Re-plugged: a new handle, the same road; turning reading off waits for the consumer.
    source_->Plug(kBoard, kVid, kPid);
    ASSERT_TRUE(posts_.WaitForCount(2));
    const DeviceHandle again = library_->GetHandle(kVid, kPid);
    ASSERT_NE(again, board);
    ASSERT_NE(library_->SetReadNotify(again, -1), 0);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(source_->Push(kBoard, Numbered(i)));
    while (!inside) std::this_thread::yield();
    ASSERT_NE(library_->SetReadNotify(again, 0), 0);
    EXPECT_FALSE(inside) << "SetReadNotify(handle, 0) returned while the consumer ran";
    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(taken.empty());
        for (std::size_t i = 0; i < taken.size(); ++i) {
            EXPECT_EQ(taken[i].handle, again);
            EXPECT_EQ(NumberOf(taken[i].report), static_cast<int>(i));
        }
    }
    for (const Posted& posted : posts_.Take()) EXPECT_NE(posted.code, kEventRead);
    EXPECT_NE(library_->Disconnect(), 0);
    EXPECT_EQ(library_->ReportsUnreadAtDisconnect(), 0u);
}

}  // namespace
TEST_F(HidLibraryTest, ReportsLeftUnreadAtDisconnectAreCounted) {
    const DeviceHandle board = ConnectAndRead();
    for (std::uint8_t i = 0; i < 5; ++i) ASSERT_TRUE(source_->Push(kBoard, {i}));
    ASSERT_TRUE(WaitForReads(board, 5));
    ASSERT_TRUE(ReadOne(board));
    ASSERT_TRUE(ReadOne(board));
    EXPECT_NE(library_->Disconnect(), 0);
    EXPECT_EQ(library_->ReportsUnreadAtDisconnect(), 3u);
    EXPECT_FALSE(ReadOne(board));
    // A new connection starts counting afresh.
    ASSERT_NE(library_->Connect(kWindow), 0);
    EXPECT_NE(library_->Disconnect(), 0);
    EXPECT_EQ(library_->ReportsUnreadAtDisconnect(), 0u);
}

TEST_F(HidLibraryTest, AReportIdIsByteZero) {
    // Firmware that numbers its reports: hidraw hands out the ID first, as the original
    // library's Read put it in byte 0; the levels stay in bytes 1 to 8.
    source_->Plug(kBoard, kVid, kPid, true);
    ASSERT_NE(library_->Connect(kWindow), 0);
    const DeviceHandle board = library_->GetHandle(kVid, kPid);
    ASSERT_NE(library_->SetReadNotify(board, -1), 0);
    ASSERT_TRUE(source_->Push(kBoard, {7, 10, 20, 30, 40, 50, 60, 70, 80}));
    ASSERT_TRUE(source_->Push(kBoard, {7, 1}));  // short: padded with zeros
    ASSERT_TRUE(WaitForReads(board, 2));
    EXPECT_EQ(ReadOne(board), (std::array<std::uint8_t, 9>{7, 10, 20, 30, 40, 50, 60, 70, 80}));
    EXPECT_EQ(ReadOne(board), (std::array<std::uint8_t, 9>{7, 1, 0, 0, 0, 0, 0, 0, 0}));
}

// The logger marks an unplug when GetHandle no longer finds the board (DeviceHandlers::
// OnChanged, on any change notice): a board whose reader still hands over a report must still
// be found, or that report comes after the mark, for a handle no longer followed.
TEST_F(HidLibraryTest, AnUnpluggedBoardIsFoundUntilItsReaderHasHandedOverItsLastReport) {
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    library_->SetReportConsumer(
        [&](DeviceHandle, const std::array<std::uint8_t, kReadBufferSize>&, const ReportInfo&) {
            inside = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            inside = false;
        });
    const DeviceHandle board = ConnectAndRead();
    ASSERT_TRUE(source_->Push(kBoard, Numbered(0)));
    while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    source_->Unplug(kBoard);
    // Long enough for the monitor to have seen the removal.
    DeviceHandle found = board;
    for (int i = 0; i < 200 && found == board; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        found = library_->GetHandle(kVid, kPid);
    }
    EXPECT_TRUE(inside);
    EXPECT_EQ(found, board) << "the board was gone while its reader handed over a report";
    release = true;
    ASSERT_TRUE(posts_.WaitFor(
        [&](const std::vector<Posted>& posts) {
            return std::find(posts.begin(), posts.end(), Note(kEventUnplugged, board)) !=
                   posts.end();
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(library_->GetHandle(kVid, kPid), 0);
    EXPECT_NE(library_->Disconnect(), 0);
}

}  // namespace hid
