// SPDX-License-Identifier: GPL-3.0-or-later
// "Save view as CSV…" while held: the reports on view written as a recording, into a FIFO that
// waits for its reader, and over a file only when whole.
#include "tests/lookback/held_view_fixture.h"

namespace held_view_test {
namespace {

TEST_F(HeldViewTest, SaveViewWritesTheReportsOnViewAsARecording) {
    FillHistory();
    Hold();
    QMenu& menu = host.Menu();
    emit menu.aboutToShow();
    QAction* save = menu.actions().last();
    EXPECT_EQ(save->text() + "|" + save->shortcut().toString(),
              QStringLiteral("Save &view as CSV…|Ctrl+Shift+S"));
    EXPECT_TRUE(save->isEnabled());

    view().ShowSpan({kHold - 7'000'000, 1'004'000});  // -8.004 s to -7 s: 4 reports, then the gap
    answer = QString::fromStdString(folder.File("view.csv"));
    QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view().FinishSaving(), QString());
    const std::string text = recording::testing::ReadAll(folder.File("view.csv"));
    // Its head notes the channels' calibration, as a recording's does.
    recording::RecordingHeader header = recording::HeaderStartedAt(kHoldWall.addMSecs(-8004));
    header.notes = {"channel A: 0.0196078431372549 V per count, offset 0 V"};
    for (char c = 'B'; c <= 'H'; ++c) {
        header.notes.push_back(std::string("channel ") + c +
                               ": 0.0196078431372549 V per count, offset 0 V");
    }
    EXPECT_EQ(text, recording::FormatHeader(header) +
                        "0.000000,200,220,128,40,50,60,70,80\n"
                        "0.001000,200,221,128,40,50,60,70,80\n"
                        "0.002000,200,222,128,40,50,60,70,80\n"
                        "0.003000,200,223,128,40,50,60,70,80\n"
                        "# 0.004000 board unplugged\n");

    answer = QString::fromStdString(folder.File("missing/view.csv"));
    EXPECT_EQ(view().SaveViewTo(answer), QStringLiteral("No such file or directory"));

    host.ToggleHold();
    emit menu.aboutToShow();
    EXPECT_FALSE(save->isEnabled());
}

TEST_F(HeldViewTest, AViewSavedIntoAFifoWaitsForItsReader) {
    // The reader at the other end starts reading only after the recording's 3 s for a reader
    // that takes nothing more; the view's 19,000 rows are far more than the pipe holds.
    FillHistory();
    Hold();
    view().ShowSpan({kHold, 20'000'000});
    ASSERT_EQ(view().SaveViewTo(QString::fromStdString(folder.File("view.csv"))), QString());
    ASSERT_EQ(view().FinishSaving(), QString());
    const std::string whole = recording::testing::ReadAll(folder.File("view.csv"));
    ASSERT_GT(whole.size(), 10u * 65536);
    const std::string fifo = folder.File("view.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Open for reading before the save opens it for writing, then read blocking.
    const int in = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(in, 0);
    std::string read;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        ::fcntl(in, F_SETFL, 0);
        char buffer[65536];
        for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;) read.append(buffer, n);
        ::close(in);
    });
    EXPECT_EQ(view().SaveViewTo(QString::fromStdString(fifo)), QString());
    reader.join();
    EXPECT_EQ(view().FinishSaving(), QString());
    EXPECT_EQ(read.size(), whole.size());
    EXPECT_TRUE(read == whole) << "what a file of the same view holds";
}

// The dialog asked whether to replace the file, but a view that cannot be written whole (a
// full disk, a file size limit, the window's end cutting a long save short) must not take the
// old file with it: the old one stays until the new one is whole.

TEST_F(HeldViewTest, AViewSavedOverAFileReplacesItOnlyWhenWhole) {
    FillHistory();
    Hold();
    view().ShowSpan({kHold, 20'000'000});  // 19,000 rows, over 640 kB
    const std::string saved = folder.File("view.csv");
    std::ofstream(saved) << "an earlier view\n";
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit limit = before;
    limit.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ASSERT_EQ(view().SaveViewTo(QString::fromStdString(saved)), QString());
    EXPECT_EQ(view().FinishSaving(), QStringLiteral("File too large"));
    ::setrlimit(RLIMIT_FSIZE, &before);
    const std::string left = recording::testing::ReadAll(saved);
    EXPECT_TRUE(left == "an earlier view\n") << left.size() << " bytes: " << left.substr(0, 40);
    // Nothing else is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"view.csv"});

    ASSERT_EQ(view().SaveViewTo(QString::fromStdString(saved)), QString());
    EXPECT_EQ(view().FinishSaving(), QString());
    const std::string whole = recording::testing::ReadAll(saved);
    EXPECT_GT(whole.size(), 10u * 65536);
    EXPECT_TRUE(whole.starts_with("# pelidron ")) << whole.substr(0, 40);
}

}  // namespace
}  // namespace held_view_test
