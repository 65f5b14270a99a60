// SPDX-License-Identifier: GPL-3.0-or-later
// The window layer's procedures and posting, and the HID hook installed on a real window
// handle. Needs a Qt event loop, so this program has its own main.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "hid/hid_library.h"
#include "hid_link/HIDDLLInterface.h"
#include "tests/hid/fake_hid_library.h"
#include "tests/hid/scripted_device_source.h"
#include "winlayer/window_layer.h"

namespace {

using hid::testing::FakeHidLibrary;
namespace H = HIDDLLInterface;

// Equality leaves out onGuiThread, so the true in the expected lists below is not compared. A test
// that cares about the thread has to check the field itself.
struct Delivered {
    std::uint32_t hWnd, msg;
    std::int32_t wParam, lParam;
    bool onGuiThread;
    bool operator==(const Delivered& o) const {
        return hWnd == o.hWnd && msg == o.msg && wParam == o.wParam && lParam == o.lParam;
    }
};

// Procedures are plain functions, so what they see goes to globals.
std::vector<Delivered> gFirst, gSecond;
// Differs from SecondProc's 2222, so a returned value shows which procedure answered.
constexpr std::int32_t kFirstResult = 1111;

std::int32_t FirstProc(winlayer::WindowHandle h, std::uint32_t m, std::int32_t w, std::int32_t l) {
    gFirst.push_back({h, m, w, l, QThread::currentThread() == qApp->thread()});
    return kFirstResult;
}
std::int32_t SecondProc(winlayer::WindowHandle h, std::uint32_t m, std::int32_t w, std::int32_t l) {
    gSecond.push_back({h, m, w, l, QThread::currentThread() == qApp->thread()});
    return 2222;
}

// Runs what is queued for the calling thread and returns without waiting for more. Posted messages
// reach a procedure only through here or another processEvents call, so a test decides when
// delivery happens.
void Pump() {
    QCoreApplication::processEvents();
}

class WindowLayerTest : public ::testing::Test {
  protected:
    // The two vectors are globals and outlive a test, so each test has to start by emptying them.
    // The window and its handle are new for every test.
    void SetUp() override {
        gFirst.clear();
        gSecond.clear();
        window_ = std::make_unique<QObject>();
        hwnd_ = winlayer::AttachWindowHandle(window_.get());
    }
    std::unique_ptr<QObject> window_;
    // Kept as a plain number beside the owner, so a test can destroy the window and go on using
    // the stale handle.
    winlayer::WindowHandle hwnd_ = 0;
};

TEST_F(WindowLayerTest, ProcedureIsReplacedAndTheOldOneReturned) {
    // A freshly attached window starts with the default procedure, and each successful replacement
    // returns the one before it. That returned pointer is what a hook needs to pass messages on.
    EXPECT_EQ(winlayer::GetWindowLongA(hwnd_, winlayer::GWL_WNDPROC), &winlayer::DefWindowProcA);
    EXPECT_EQ(winlayer::SetWindowLongA(hwnd_, winlayer::GWL_WNDPROC, &FirstProc), &winlayer::DefWindowProcA);
    EXPECT_EQ(winlayer::SetWindowLongA(hwnd_, winlayer::GWL_WNDPROC, &SecondProc), &FirstProc);
    // Another slot, another window or no procedure: nothing changes.
    EXPECT_EQ(winlayer::SetWindowLongA(hwnd_, -21, &FirstProc), nullptr);
    EXPECT_EQ(winlayer::SetWindowLongA(hwnd_ + 1000, winlayer::GWL_WNDPROC, &FirstProc), nullptr);
    EXPECT_EQ(winlayer::SetWindowLongA(hwnd_, winlayer::GWL_WNDPROC, nullptr), nullptr);
    // SecondProc is still in place, so none of the three refused calls above touched the slot.
    EXPECT_EQ(winlayer::GetWindowLongA(hwnd_, winlayer::GWL_WNDPROC), &SecondProc);
    // Calls the given procedure directly, not the installed SecondProc, and returns its result at
    // once. No Pump() is needed before looking at gFirst.
    EXPECT_EQ(winlayer::CallWindowProcA(&FirstProc, hwnd_, 1, 2, 3), kFirstResult);
    EXPECT_EQ(gFirst, (std::vector<Delivered>{{hwnd_, 1, 2, 3, true}}));
}

TEST_F(WindowLayerTest, PostsFromManyThreadsArriveInOrderOnTheGuiThread) {
    winlayer::SetWindowLongA(hwnd_, winlayer::GWL_WNDPROC, &FirstProc);
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread has its own message number and counts in wParam, with the negative in
        // lParam. Thread 2's sixth post is message 0x8002 with 5 and -5. A failed assertion leaves
        // only this lambda, and the count below then comes out short.
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i)
                ASSERT_TRUE(winlayer::PostMessageA(hwnd_, 0x8000 + t, i, -i));
        });
    }
    // Nothing is pumped until every thread has finished, so all 8000 messages wait in the queue
    // together.
    for (auto& th : threads) th.join();
    Pump();
    ASSERT_EQ(gFirst.size(), std::size_t(kThreads * kEach));
    // The next counter expected from each thread. Threads may interleave in any way, and only the
    // order within one thread is checked.
    std::vector<int> next(kThreads, 0);
    for (const auto& d : gFirst) {
        ASSERT_TRUE(d.onGuiThread);
        const int t = int(d.msg) - 0x8000;
        ASSERT_EQ(d.wParam, next[t]) << "thread " << t << " out of order";
        ASSERT_EQ(d.lParam, -next[t]);
        ++next[t];
    }
}

TEST_F(WindowLayerTest, DeliveryUsesTheProcedureInstalledAtDeliveryTime) {
    winlayer::SetWindowLongA(hwnd_, winlayer::GWL_WNDPROC, &FirstProc);
    ASSERT_TRUE(winlayer::PostMessageA(hwnd_, 5, 6, 7));
    // Swapped between posting and delivery: the message must go to SecondProc, so the procedure is
    // looked up when the message is delivered and not stored with it.
    winlayer::SetWindowLongA(hwnd_, winlayer::GWL_WNDPROC, &SecondProc);
    Pump();
    EXPECT_TRUE(gFirst.empty());
    EXPECT_EQ(gSecond, (std::vector<Delivered>{{hwnd_, 5, 6, 7, true}}));
}

TEST_F(WindowLayerTest, PostingToAGoneWindowFails) {
    QObject other;
    const winlayer::WindowHandle second = winlayer::AttachWindowHandle(&other);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, hwnd_);
    winlayer::SetWindowLongA(hwnd_, winlayer::GWL_WNDPROC, &FirstProc);
    ASSERT_TRUE(winlayer::PostMessageA(hwnd_, 1, 0, 0));  // queued, then the window goes
    window_.reset();
    // The queued message outlived its window and must vanish here without reaching FirstProc.
    Pump();
    EXPECT_TRUE(gFirst.empty());
    EXPECT_FALSE(winlayer::PostMessageA(hwnd_, 1, 0, 0));
    EXPECT_FALSE(winlayer::PostMessageA(0, 1, 0, 0));
    EXPECT_EQ(winlayer::SetWindowLongA(hwnd_, winlayer::GWL_WNDPROC, &SecondProc), nullptr);
    // A new window never gets the old handle back.
    QObject third;
    // Greater than the latest handle, not merely different from the freed one: handles only go up,
    // so a stale handle cannot come to mean a new window.
    EXPECT_GT(winlayer::AttachWindowHandle(&third), second);
}

// The main window as the hook sees it: four handlers that record their calls.
struct RecordingHandlers final : acquisition::DeviceEventHandlers {
    // Calls are kept as text with their argument, so one comparison checks which handler ran, with
    // what handle, in what order and how often.
    std::vector<std::string> calls;
    void OnPlugged(std::uint32_t h) override {
        calls.push_back("OnPlugged(" + std::to_string(h) + ")");
    }
    void OnUnplugged(std::uint32_t h) override {
        calls.push_back("OnUnplugged(" + std::to_string(h) + ")");
    }
    void OnChanged() override { calls.push_back("OnChanged()"); }
    void OnRead(std::uint32_t h) override { calls.push_back("OnRead(" + std::to_string(h) + ")"); }
};

class HidHookTest : public WindowLayerTest {
  protected:
    void SetUp() override {
        // The base has to run first, because it makes the window whose handle is used next.
        WindowLayerTest::SetUp();
        winlayer::SetWindowLongA(hwnd_, winlayer::GWL_WNDPROC, &FirstProc);  // the window's own procedure
        H::Receiver = &handlers_;
        H::BindLibrary(&library_);
    }
    // Receiver and the bound library are globals that point at members of this fixture, so both
    // are cleared before those members are destroyed.
    void TearDown() override {
        H::BindLibrary(nullptr);
        H::Receiver = nullptr;
    }
    RecordingHandlers handlers_;
    FakeHidLibrary library_;
};

TEST_F(HidHookTest, DispatchesLibraryNotificationsAndPassesEveryMessageOn) {
    H::HidAttach(hwnd_);
    struct Case {
        std::uint32_t msg;
        std::int32_t wParam, lParam;
        std::vector<std::string> dispatched;
    };
    // Codes 1 to 4 each reach one handler, while 0 and 5 lie just outside and reach none. The last
    // three rows carry valid codes under other message numbers, so the number must match too. A
    // handle of -16 arrives as 2^32 - 16 = 4294967280.
    const std::vector<Case> cases = {
        {0x80C8, 0, 5, {}},
        {0x80C8, 1, 5, {"OnPlugged(5)"}},
        {0x80C8, 2, 5, {"OnUnplugged(5)"}},
        {0x80C8, 3, 5, {"OnChanged()"}},
        {0x80C8, 4, 5, {"OnRead(5)"}},
        {0x80C8, 5, 5, {}},
        {0x80C8, 4, -16, {"OnRead(4294967280)"}},  // handles are unsigned 32-bit
        {0x80C7, 1, 5, {}},
        {0x80C9, 3, 5, {}},
        {0x0010, 4, 5, {}},
    };
    for (const auto& c : cases) {
        handlers_.calls.clear();
        gFirst.clear();
        // The result is that of the window's own procedure whether or not a handler ran, and
        // gFirst below shows that it got the message unchanged.
        EXPECT_EQ(H::HidWindowHook(hwnd_, c.msg, c.wParam, c.lParam), kFirstResult);
        EXPECT_EQ(handlers_.calls, c.dispatched) << c.msg << " " << c.wParam;
        EXPECT_EQ(gFirst, (std::vector<Delivered>{{hwnd_, c.msg, c.wParam, c.lParam, true}}))
            << c.msg << " " << c.wParam;
    }
}

TEST_F(HidHookTest, ConnectsBeforeHookingAndDisconnectsBeforeUnhooking) {
    std::vector<std::string> order;
    // Runs inside the library's Connect, so it sees which procedure the window has at that moment.
    library_.onConnect = [&] {
        order.push_back(winlayer::GetWindowLongA(hwnd_, winlayer::GWL_WNDPROC) == &H::HidWindowHook
                            ? "hooked"
                            : "unhooked");
        // A notification sent synchronously during Connect reaches the window's own procedure;
        // a posted one is dispatched once the loop runs.
        winlayer::CallWindowProcA(winlayer::GetWindowLongA(hwnd_, winlayer::GWL_WNDPROC), hwnd_,
                             H::HidNotifyMessage, H::HidEventPlugged, 77);
        // Only queued here. By the time Pump() delivers it the hook is installed, so it becomes
        // OnChanged().
        winlayer::PostMessageA(hwnd_, H::HidNotifyMessage, H::HidEventChanged, 0);
    };
    library_.onDisconnect = [&] {
        order.push_back(winlayer::GetWindowLongA(hwnd_, winlayer::GWL_WNDPROC) == &H::HidWindowHook
                            ? "hooked"
                            : "unhooked");
    };

    EXPECT_TRUE(H::HidAttach(hwnd_));
    EXPECT_EQ(H::HostWindow, hwnd_);
    EXPECT_EQ(H::PreviousWindowProc, &FirstProc);
    // The synchronous "plugged" for handle 77 went to FirstProc, as the hook was not yet in place,
    // and the posted "changed" is still waiting.
    EXPECT_TRUE(handlers_.calls.empty());
    Pump();
    EXPECT_EQ(handlers_.calls, std::vector<std::string>{"OnChanged()"});

    EXPECT_TRUE(H::HidDetach());
    EXPECT_EQ(order, (std::vector<std::string>{"unhooked", "hooked"}));
    EXPECT_EQ(winlayer::GetWindowLongA(hwnd_, winlayer::GWL_WNDPROC), &FirstProc);
    EXPECT_EQ(library_.calls,
              (std::vector<std::string>{"Connect(" + std::to_string(hwnd_) + ")", "Disconnect()"}));

    // Unhooked: notifications reach only the window's own procedure.
    handlers_.calls.clear();
    // FirstProc has already seen the messages from Connect, so the count of one below holds only
    // after clearing.
    gFirst.clear();
    winlayer::PostMessageA(hwnd_, H::HidNotifyMessage, H::HidEventRead, 3);
    Pump();
    EXPECT_TRUE(handlers_.calls.empty());
    EXPECT_EQ(gFirst.size(), 1u);
}

TEST_F(HidHookTest, ResultsCountByTheirLow16BitsAndFailuresChangeNothing) {
    struct Case {
        std::int32_t connect, disconnect;
        bool attached, detached;
    };
    // Success means that the low 16 bits are not all zero. -1 has 0xFFFF there and counts as
    // success; 0x10000 and 0x7FFF0000 are non-zero as a whole but have 0 there, so they count as
    // failure.
    const std::vector<Case> cases = {
        {1, 1, true, true},
        {-1, 0xFFFF, true, true},
        {0, 0, false, false},
        {0x10000, 0x7FFF0000, false, false},
    };
    for (const auto& c : cases) {
        library_.connectResult = c.connect;
        library_.disconnectResult = c.disconnect;
        EXPECT_EQ(H::HidAttach(hwnd_), c.attached) << c.connect;
        // The hook goes in even when Connect failed, and below it comes out even when Disconnect
        // failed. Only the returned flag differs.
        EXPECT_EQ(winlayer::GetWindowLongA(hwnd_, winlayer::GWL_WNDPROC), &H::HidWindowHook);
        EXPECT_EQ(H::HidDetach(), c.detached) << c.disconnect;
        EXPECT_EQ(winlayer::GetWindowLongA(hwnd_, winlayer::GWL_WNDPROC), &FirstProc);
    }
}

TEST_F(HidHookTest, AReadNotificationWithNoMainWindowIsAnsweredWithARead) {
    H::HidAttach(hwnd_);
    H::Receiver = nullptr;
    // Drops the entry that Connect left, so that only calls made by the hook are compared.
    library_.calls.clear();
    EXPECT_EQ(H::HidWindowHook(hwnd_, H::HidNotifyMessage, H::HidEventRead, 9), kFirstResult);
    EXPECT_EQ(H::HidWindowHook(hwnd_, H::HidNotifyMessage, H::HidEventChanged, 0), kFirstResult);
    // With no receiver the hook reads handle 9 itself, so the report is still taken from the
    // library. "Changed" leads to no library call.
    EXPECT_EQ(library_.calls, std::vector<std::string>{"Read(9)"});
    H::HidDetach();
}

// The second field of statm is the resident size in pages, hence the multiplication by the page
// size.
std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The main window over the real library: reads once per notification, as the program does,
// and keeps what it read (bytes 1 to 4 carry a counter).
struct CountingHandlers final : acquisition::DeviceEventHandlers {
    hid::HidFunctions* library = nullptr;
    // Atomic because the posting callback reads it on a library thread while the GUI thread
    // counts.
    std::atomic<std::size_t> notified{0};
    std::vector<std::uint32_t> read;
    void OnPlugged(std::uint32_t) override {}
    void OnUnplugged(std::uint32_t) override {}
    void OnChanged() override { library->SetReadNotify(library->GetHandle(0x1784, 0x07d8), -1); }
    void OnRead(std::uint32_t h) override {
        // Counted before the read, so a notification that finds nothing to read still counts. The
        // comparison with the number posted depends on that.
        ++notified;
        std::array<std::uint8_t, hid::kReadBufferSize> buffer{};
        if (library->Read(h, buffer) == 0) return;
        // The lowest byte comes first: counter 300 is sent as 44, 1, 0, 0 and becomes 44 + 1 *
        // 256. Byte 4 is widened to unsigned before the shift, since as an int it could run into
        // the sign bit.
        read.push_back(buffer[1] | buffer[2] << 8 | buffer[3] << 16 |
                       std::uint32_t(buffer[4]) << 24);
    }
};

// A 2 s stall of the GUI thread while the board streams as fast as the reader takes reports.
// Each report used to post a message that waited in Qt's queue: 303 MB for such a stall.
TEST_F(WindowLayerTest, AStalledGuiThreadHoldsAtMostAQueueOfReadNotifications) {
    auto owned = std::make_unique<hid::testing::ScriptedDeviceSource>();
    // The library takes over the pointer below, so this reference is the test's way to script the
    // device and is good only while the library lives.
    hid::testing::ScriptedDeviceSource& source = *owned;
    // The handlers and the counters are declared before the library, whose callback refers to
    // them, so they are destroyed after it.
    CountingHandlers handlers;
    std::atomic<std::size_t> posted{0};
    std::atomic<std::size_t> mostInFlight{0};
    hid::HidLibrary library(
        std::move(owned),
        [&](std::uint32_t w, std::uint32_t m, std::int32_t code, std::int32_t l) {
            const bool ok = winlayer::PostMessageA(w, m, code, l);
            if (ok && code == hid::kEventRead) {
                const std::size_t inFlight = ++posted - handlers.notified;
                std::size_t most = mostInFlight;
                while (inFlight > most && !mostInFlight.compare_exchange_weak(most, inFlight)) {
                }
            }
            return ok;
        },
        [](const std::string&) {});
    handlers.library = &library;
    winlayer::SetWindowLongA(hwnd_, winlayer::GWL_WNDPROC, &FirstProc);
    H::Receiver = &handlers;
    H::BindLibrary(&library);
    source.Plug("/dev/hidraw3", 0x1784, 0x07d8);
    ASSERT_TRUE(H::HidAttach(hwnd_));
    Pump();  // "changed": the handlers enable reading

    std::atomic<bool> streaming{true};
    std::atomic<std::uint32_t> last{0};
    std::thread board([&] {
        for (std::uint32_t n = 1; streaming; ++n) {
            // Push waits while the socket is full, so the reader sets the pace. It returns false
            // once no connection is open, which ends the thread.
            if (!source.Push("/dev/hidraw3", {std::uint8_t(n), std::uint8_t(n >> 8),
                                              std::uint8_t(n >> 16), std::uint8_t(n >> 24)})) {
                break;
            }
            // Set only after a successful push, so after the join it names the newest report that
            // was really sent.
            last = n;
        }
    });
    // Lets the stream settle, so that what ordinary running allocates is already in the memory
    // baseline.
    for (int i = 0; i < 20; ++i) {  // 200 ms of normal running first
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::size_t residentBefore = ResidentBytes();
    const std::uint32_t sentBefore = last;
    // The GUI thread sleeps without processing events, so notifications can only pile up.
    std::this_thread::sleep_for(std::chrono::milliseconds(1900));  // the stall...
    streaming = false;
    board.join();
    // The board has stopped; this gives the reader time to take what is still in the socket before
    // memory is measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // ...2 s in all
    const std::size_t residentAfter = ResidentBytes();
    const std::size_t readBeforeCatchUp = handlers.read.size();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Stops at the newest report. The deadline turns a lost report into a failed check instead of
    // an endless loop.
    while ((handlers.read.empty() || handlers.read.back() != last) &&
           std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Delivers notifications still queued after the newest report was read, so that notified can
    // reach posted.
    Pump();
    const long growth = long(residentAfter) - long(residentBefore);
    std::printf("stall: %u reports sent, at most %zu notifications in flight, memory %+ld kB\n",
                unsigned(last - sentBefore), std::size_t(mostInFlight), growth / 1024);
    // Without a heavy stream the bounds below would hold trivially.
    EXPECT_GT(last - sentBefore, 10000u) << "the board hardly streamed";
    EXPECT_LE(mostInFlight, hid::HidLibrary::kQueueLimit);
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed blocks in quarantine, so resident memory grows with every
    // report pushed there; the bound on notifications above is what keeps Qt's queue small.
    EXPECT_LT(growth, 1024 * 1024);
#endif
    // Caught up: the newest report was read and the reads after the stall emptied the queue.
    ASSERT_FALSE(handlers.read.empty());
    EXPECT_EQ(handlers.read.back(), last);
    // The stall left a full queue behind, and its reports were still delivered afterwards, one
    // read for each notification.
    EXPECT_GE(handlers.read.size() - readBeforeCatchUp, hid::HidLibrary::kQueueLimit);
    // Gaps are allowed, because reports may be dropped during the stall, but an older report must
    // not follow a newer one.
    EXPECT_TRUE(std::is_sorted(handlers.read.begin(), handlers.read.end()));
    EXPECT_EQ(handlers.notified, posted);
    std::array<std::uint8_t, hid::kReadBufferSize> buffer{};
    // A read that returns 0 shows that no report was left behind without a notification.
    EXPECT_EQ(library.Read(library.GetHandle(0x1784, 0x07d8), buffer), 0);

    // This fixture has no teardown for the hook, and the globals point at locals of this test.
    // Detaching comes first because it still calls the bound library.
    H::HidDetach();
    H::BindLibrary(nullptr);
    H::Receiver = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to exist before the tests run: the procedures compare against its thread, and posted
    // messages need its event loop. The thread that runs main is therefore the GUI thread.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
