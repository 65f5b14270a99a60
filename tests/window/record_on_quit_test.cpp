// SPDX-License-Identifier: GPL-3.0-or-later
// A quit signal during a recording closes the window, whose Unload ends the recording: every
// report read before the signal is in the file, which ends with a whole line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <csignal>

#include "display/MainForm.h"
#include "hid_link/HIDDLLInterface.h"
#include "recording/record_file.h"
#include "recording/record_writer.h"
#include "tests/hid/bound_library.h"
#include "tests/hid/fake_hid_library.h"
#include "tests/recording/recording_files.h"
#include "window/quit_signals.h"
#include "window/recording_actions.h"
#include "window/window_host.h"

namespace {

using recording::testing::ReadAll;
using recording::testing::Rows;
using recording::testing::ScratchFolder;

using hid::testing::BoundLibrary;

class RecordOnQuitTest : public testing::TestWithParam<int> {};

TEST_P(RecordOnQuitTest, TheSignalLeavesACompleteFile) {
    hid::testing::FakeHidLibrary library;
    BoundLibrary bound{library};
    MainForm form{library};
    ASSERT_TRUE(window::CloseOnQuitSignal(form));
    window::WindowHost host(form);
    window::RecordingActions recording(host);
    ScratchFolder folder;
    const std::string path = folder.File("run.csv");
    recording::OpenedFile file = recording::OpenRecordFile(path, false);
    ASSERT_GE(file.fd, 0);
    recording.StartRecording(file.fd, QString::fromStdString(path));
    form.show();

    // Reports as the hook would hand them over, in bursts between events, then the signal, so
    // that the writer has rows still in its buffer when it comes. The bursts come far faster
    // than a board sends, so they stay below the writer's buffer: on a busy machine its thread
    // may not run before the last burst, and a full buffer rightly ends the recording.
    constexpr int kReports = 10000;
    static_assert(kReports < recording::RecordWriter::Options{}.capacity);
    int fed = 0;
    const int signo = GetParam();
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        for (int i = 0; i < 500 && fed < kReports; ++i, ++fed) {
            const auto v = static_cast<std::uint8_t>(fed);
            library.reads.push_back(std::array<std::uint8_t, 9>{0, v, 1, 2, 3, 4, 5, 6, v});
            form.OnRead(1);
        }
        if (fed == kReports) {
            feeder.stop();
            kill(getpid(), signo);
        }
    });
    feeder.start(0);
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(-1); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(recording.Recorder().Recording());

    const std::string text = ReadAll(path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const auto rows = Rows(text);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kReports));
    for (int i = 0; i < kReports; i += 997) {
        const std::string v = std::to_string(i & 0xFF);
        EXPECT_TRUE(rows[i].ends_with("," + v + ",1,2,3,4,5,6," + v)) << i << ": " << rows[i];
    }
}

INSTANTIATE_TEST_SUITE_P(EachQuitSignal, RecordOnQuitTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

}  // namespace

int main(int argc, char** argv) {
    if (!process::BlockQuitSignals()) return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
