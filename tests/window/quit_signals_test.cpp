// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM and SIGHUP close the main window as its close box does: Unload disconnects the
// library, the event loop ends with 0. A fake HID library records the calls; the test process
// sends each signal to itself.
#include "window/quit_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <csignal>
#include <thread>

#include "display/MainForm.h"
#include "hid_link/HIDDLLInterface.h"
#include "tests/hid/fake_hid_library.h"

namespace {

struct BoundLibrary {
    explicit BoundLibrary(hid::HidFunctions& library) { HIDDLLInterface::BindLibrary(&library); }
    ~BoundLibrary() { HIDDLLInterface::BindLibrary(nullptr); }
};

class QuitSignalTest : public testing::TestWithParam<int> {
  protected:
    // Runs the event loop until it ends, at most 5 s; its status, or -1 when it did not end.
    static int RunLoop() {
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(-1); });
        return QApplication::exec();
    }

    hid::testing::FakeHidLibrary library;
    BoundLibrary bound{library};
    MainForm form{library};
};

TEST_P(QuitSignalTest, ClosesTheWindowUnloadsAndEndsWithZero) {
    ASSERT_TRUE(window::CloseOnQuitSignal(form));
    form.show();
    QElapsedTimer sent;
    const int signo = GetParam();
    QTimer::singleShot(0, [&sent, signo] {
        sent.start();
        kill(getpid(), signo);
    });
    EXPECT_EQ(RunLoop(), 0);
    EXPECT_LT(sent.elapsed(), 1000);
    EXPECT_FALSE(form.isVisible());
    ASSERT_FALSE(library.calls.empty());
    EXPECT_EQ(library.calls.back(), "Disconnect()");
}

TEST_P(QuitSignalTest, SignalBeforeTheEventLoopIsTakenWhenItRuns) {
    // Blocked, the signal waits; the program is not killed before its window exists.
    kill(getpid(), GetParam());
    ASSERT_TRUE(window::CloseOnQuitSignal(form));
    form.show();
    EXPECT_EQ(RunLoop(), 0);
    EXPECT_EQ(library.calls.back(), "Disconnect()");
}

TEST_P(QuitSignalTest, OtherThreadsWaitOnUninterrupted) {
    // The HID library's reader sits in poll(); a quit signal must not make it fail with EINTR,
    // which the reader would have to tell from an unplug.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    int polled = 0, pollErrno = 0;
    std::thread waiter([&] {
        pollfd descriptor{pipeFds[0], POLLIN, 0};
        polled = poll(&descriptor, 1, 10000);
        pollErrno = errno;
    });
    ASSERT_TRUE(window::CloseOnQuitSignal(form));
    form.show();
    const int signo = GetParam();
    QTimer::singleShot(0, [signo] { kill(getpid(), signo); });
    EXPECT_EQ(RunLoop(), 0);
    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
    waiter.join();
    EXPECT_EQ(polled, 1) << "poll failed: " << std::strerror(pollErrno);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST(QuitSignals, WithoutASignalfdTheSignalsStillEndTheProgram) {
    // Blocked and never read, SIGTERM would be lost for good and the program could not be
    // stopped with it.
    hid::testing::FakeHidLibrary library;
    BoundLibrary bound{library};
    MainForm form{library};
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No descriptor left for the signalfd.
        const int lowestFree = dup(0);
        close(lowestFree);
        rlimit limit{static_cast<rlim_t>(lowestFree), static_cast<rlim_t>(lowestFree)};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(10);
        if (window::CloseOnQuitSignal(form)) _exit(11);
        raise(SIGTERM);
        _exit(12);  // still alive
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status)
                                     << ": 10 setrlimit, 11 a signalfd after all, 12 alive";
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(EachQuitSignal, QuitSignalTest, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

}  // namespace

int main(int argc, char** argv) {
    // As the program does: before any thread exists.
    if (!process::BlockQuitSignals()) return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
