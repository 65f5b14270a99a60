// SPDX-License-Identifier: GPL-3.0-or-later
// A recording fed as the program feeds it: the HID library on a scripted board posts, the
// device handlers read, the recorder writes. Every report of the run is in the file, in order,
// across an unplug and a re-plug and with the library's dropped reports marked where they are.
#include "recording/recorder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QSignalSpy>
#include <algorithm>
#include <filesystem>

#include "hid/hid_library.h"
#include "recording/record_file.h"
#include "tests/hid/post_recorder.h"
#include "tests/hid/scripted_device_source.h"
#include "tests/recording/recording_files.h"

namespace recording {
namespace {

using hid::testing::Posted;
using hid::testing::PostRecorder;
using hid::testing::ScriptedDeviceSource;
using testing::Lines;
using testing::ReadAll;
using testing::Rows;
using testing::ScratchFolder;

const std::string kBoard = "/dev/hidraw3";

class RecorderTest : public ::testing::Test {
  protected:
    RecorderTest() {
        auto source = std::make_unique<ScriptedDeviceSource>();
        source_ = source.get();
        library_ = std::make_unique<hid::HidLibrary>(std::move(source), posts_.Fn());
        handlers_ = std::make_unique<acquisition::DeviceHandlers>(*library_);
        handlers_->SetReportObserver(&recorder_);
    }
    ~RecorderTest() override { library_->Disconnect(); }

    // What the window hook does with each posted notification; returns the reads dispatched.
    int Dispatch() {
        int reads = 0;
        for (const Posted& p : posts_.Take()) {
            if (p.code == hid::kEventChanged) handlers_->OnChanged();
            if (p.code == hid::kEventRead) {
                handlers_->OnRead(static_cast<std::uint32_t>(p.handle));
                ++reads;
            }
        }
        return reads;
    }

    // Pushes reports with first byte `first`, `first + 1`, ... and dispatches them all.
    void Stream(int first, int count, bool readEach = true) {
        // A burst is posted report by report only while the posts count as failed: the library
        // otherwise stops posting at a queue-full of unanswered notifications, and the test
        // could not tell when the reader has queued the whole burst.
        if (!readEach) posts_.Refuse(true);
        for (int i = first; i < first + count; ++i) {
            ASSERT_TRUE(source_->Push(kBoard, {std::uint8_t(i), std::uint8_t(i >> 8), 2, 3, 4, 5, 6,
                                               std::uint8_t(255 - i)}));
            if (readEach) {
                ASSERT_TRUE(posts_.WaitForCount(1));
                Dispatch();
            }
        }
        if (!readEach) {
            ASSERT_TRUE(
                posts_.WaitFor([&](const auto& p) { return p.size() >= std::size_t(count); }));
            posts_.Refuse(false);
            Dispatch();
        }
    }

    void Plug() {
        source_->Plug(kBoard, acquisition::DeviceVendorID, acquisition::DeviceProductID);
        ASSERT_TRUE(posts_.WaitForCount(2));  // plugged, changed
        Dispatch();
        ASSERT_TRUE(source_->OpenNow(kBoard) == 1);
    }

    void Unplug() {
        source_->Unplug(kBoard);
        ASSERT_TRUE(posts_.WaitForCount(2));  // unplugged, changed
        Dispatch();
    }

    static std::string Row(int i) {
        return std::to_string(i & 0xFF) + "," + std::to_string((i >> 8) & 0xFF) + ",2,3,4,5,6," +
               std::to_string((255 - i) & 0xFF);
    }

    PostRecorder posts_;
    ScriptedDeviceSource* source_ = nullptr;
    std::unique_ptr<hid::HidLibrary> library_;
    std::unique_ptr<acquisition::DeviceHandlers> handlers_;
    Recorder recorder_;
    ScratchFolder folder_;
};

TEST_F(RecorderTest, EveryReportInOrderAcrossUnplugAndReplugWithGapsMarked) {
    const std::string path = folder_.File("run.csv");
    OpenedFile file = OpenRecordFile(path, false);
    ASSERT_GE(file.fd, 0);
    QSignalSpy stopped(&recorder_, &Recorder::Stopped);
    recorder_.Start(file.fd, QString::fromStdString(path));
    ASSERT_TRUE(recorder_.Recording());

    ASSERT_NE(library_->Connect(1), 0);
    Dispatch();
    Plug();
    Stream(0, 300);
    Unplug();
    Plug();
    Stream(300, 200);
    // A burst the program is too slow for: the library keeps the newest queue-full.
    const int burst = static_cast<int>(hid::HidLibrary::kQueueLimit) + 40;
    Stream(500, burst, false);
    Stream(500 + burst, 10);
    recorder_.Finish();
    EXPECT_FALSE(recorder_.Recording());
    ASSERT_EQ(stopped.count(), 1);
    EXPECT_EQ(stopped.at(0).at(0).toString(), QString());

    const auto lines = Lines(ReadAll(path));
    ASSERT_GT(lines.size(), 5u);
    EXPECT_EQ(lines[0], "# pelidron " PELIDRON_TEST_VERSION);
    EXPECT_EQ(lines[1], "# board: USB 1784:07d8");
    EXPECT_EQ(lines[4], "time_s,A,B,C,D,E,F,G,H");

    // The rows' levels and the comments, with the time stamps checked apart.
    std::vector<std::string> body;
    double lastTime = -1;
    for (std::size_t i = 5; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const bool comment = line[0] == '#';
        const std::size_t timeStart = comment ? 2 : 0;
        const std::size_t timeEnd = line.find_first_of(comment ? " " : ",", timeStart);
        const std::string time = line.substr(timeStart, timeEnd - timeStart);
        ASSERT_EQ(time.size() - time.find('.'), 7u) << line;  // six decimals
        const double t = std::stod(time);
        EXPECT_GE(t, lastTime) << line;
        lastTime = t;
        body.push_back(comment ? line.substr(timeEnd + 1) : line.substr(timeEnd + 1));
    }
    std::vector<std::string> expected{"board plugged in"};  // it came after the start
    for (int i = 0; i < 300; ++i) expected.push_back(Row(i));
    expected.push_back("board unplugged");
    expected.push_back("board plugged in");
    for (int i = 300; i < 500; ++i) expected.push_back(Row(i));
    expected.push_back("40 reports missing here: the HID library's queue was full");
    for (int i = 540; i < 500 + burst + 10; ++i) expected.push_back(Row(i));
    EXPECT_EQ(body, expected);
}

// A replay's reports keep the file's times however they arrive: a pause (two seconds between
// two arrivals) is no possible loss, a silence of the file's own is one, a seek is a jump, and
// so is the change of clocks when a replay starts or ends while the recording runs.
TEST_F(RecorderTest, AReplayedStreamKeepsTheFileClock) {
    const std::string path = folder_.File("run.csv");
    OpenedFile file = OpenRecordFile(path, false);
    ASSERT_GE(file.fd, 0);
    recorder_.SetReplayedFile(ReplayedFile{"waves.csv", "2026-12-22T07:01:02.345+01:00"});
    ASSERT_EQ(recorder_.Start(file.fd, QString::fromStdString(path)), QString());
    const auto start = recorder_.StartTime();
    const std::array<std::uint8_t, hid::kReadBufferSize> report{0, 1, 2, 3, 4, 5, 6, 7, 8};
    auto timed = [&](std::int64_t fileMicros, std::chrono::milliseconds arrived,
                     std::optional<hid::SourceJump> jump = std::nullopt) {
        hid::ReportInfo info(start + arrived, 0);
        info.sourceMicros = fileMicros;
        info.jumpBefore = jump;
        recorder_.OnReport(report, info);
    };
    recorder_.OnReport(report, {start + std::chrono::milliseconds(5), 0});  // a board's
    for (int i = 0; i < 20; ++i) timed(1'000'000 + i * 1000, std::chrono::milliseconds(10));
    timed(1'020'000, std::chrono::milliseconds(2010));  // after a pause of 2 s
    timed(1'200'000, std::chrono::milliseconds(2011));  // 180 intervals of the file: a silence
    timed(500'000, std::chrono::milliseconds(2012), hid::SourceJump{1'200'500, 500'000});
    recorder_.SetReplayedFile(std::nullopt);
    recorder_.OnReport(report, {start + std::chrono::milliseconds(3000), 0});  // a board's
    recorder_.Finish();

    const auto lines = Lines(ReadAll(path));
    ASSERT_EQ(lines.size(), 5u + 1 + 1 + 20 + 1 + 1 + 1 + 1 + 1 + 1 + 1) << ReadAll(path);
    EXPECT_EQ(lines[1], "# replay of: waves.csv");
    EXPECT_EQ(lines[2], "# started: 2026-12-22T07:01:02.345+01:00");
    EXPECT_EQ(lines[3], "# time_s: seconds since the start, the replayed file's own times");
    EXPECT_EQ(lines[5], "0.005000,1,2,3,4,5,6,7,8");
    EXPECT_EQ(lines[6], "# 0.005000 replay jumped from here to 1.000000");
    EXPECT_EQ(lines[7], "1.000000,1,2,3,4,5,6,7,8");
    EXPECT_EQ(lines[27], "1.020000,1,2,3,4,5,6,7,8");
    EXPECT_EQ(lines[28],
              "# 1.200000 no report for 180.000 ms, the stream's interval is 1.000 ms: a possible "
              "loss");
    EXPECT_EQ(lines[29], "1.200000,1,2,3,4,5,6,7,8");
    EXPECT_EQ(lines[30], "# 1.200500 replay jumped from here to 0.500000");
    EXPECT_EQ(lines[31], "0.500000,1,2,3,4,5,6,7,8");
    EXPECT_EQ(lines[32], "# 0.500000 replay jumped from here to 3.000000");
    EXPECT_EQ(lines[33], "3.000000,1,2,3,4,5,6,7,8");
}

// The logger's rotation: the recording moves from file to file (NAME.partial, renamed to NAME
// when finished) while the board streams; reports the library still holds when the file changes
// are the new file's first rows.
TEST_F(RecorderTest, ContinueMovesToTheNextFileBetweenTwoReportsLosingNone) {
    auto open = [this](const std::string& name) {
        return OpenRecordFile(folder_.File(name + ".csv.partial"), false).fd;
    };
    auto shown = [this](const std::string& name) {
        return QString::fromStdString(folder_.File(name + ".csv.partial"));
    };
    auto rename = [this](const std::string& name) {
        return Recorder::Rename{folder_.File(name + ".csv.partial"), folder_.File(name + ".csv")};
    };
    QSignalSpy finished(&recorder_, &Recorder::FileFinished);
    QSignalSpy stopped(&recorder_, &Recorder::Stopped);
    ASSERT_EQ(recorder_.Start(open("a"), shown("a"), rename("a")), QString());
    ASSERT_NE(library_->Connect(1), 0);
    Dispatch();
    Plug();
    Stream(0, 100);
    ASSERT_EQ(recorder_.Continue(open("b"), shown("b"), rename("b")), QString());
    Stream(100, 50);
    // Forty reports wait in the library while the file changes.
    posts_.Refuse(true);
    for (int i = 150; i < 190; ++i) {
        ASSERT_TRUE(source_->Push(
            kBoard, {std::uint8_t(i), std::uint8_t(i >> 8), 2, 3, 4, 5, 6, std::uint8_t(255 - i)}));
    }
    ASSERT_TRUE(posts_.WaitFor([](const auto& p) { return p.size() >= 40; }));
    posts_.Refuse(false);
    ASSERT_EQ(recorder_.Continue(open("c"), shown("c"), rename("c")), QString());
    Dispatch();
    Unplug();
    Plug();
    Stream(190, 10);
    // Nothing comes before the end: the last file holds its comment lines and header only.
    ASSERT_EQ(recorder_.Continue(open("d"), shown("d"), rename("d")), QString());
    recorder_.Finish();
    QCoreApplication::processEvents();  // the queued ends of writers that finished on their own

    ASSERT_EQ(stopped.count(), 1);
    EXPECT_EQ(stopped.at(0).at(0).toString(), QString());
    std::vector<QString> finishedPaths;
    for (const auto& call : finished) {
        finishedPaths.push_back(call.at(0).toString());
        EXPECT_EQ(call.at(1).toString(), QString());
    }
    std::sort(finishedPaths.begin(), finishedPaths.end());
    EXPECT_EQ(finishedPaths,
              (std::vector<QString>{shown("a"), shown("b"), shown("c"), shown("d")}));

    std::vector<std::string> rows;
    QDateTime lastStart;
    for (const char* name : {"a", "b", "c", "d"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(std::filesystem::exists(folder_.File(std::string(name) + ".csv.partial")));
        const std::string text = ReadAll(folder_.File(std::string(name) + ".csv"));
        const auto lines = Lines(text);
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines[0], "# pelidron " PELIDRON_TEST_VERSION);
        EXPECT_EQ(lines[4], "time_s,A,B,C,D,E,F,G,H");
        const QDateTime started =
            QDateTime::fromString(QString::fromStdString(lines[2].substr(11)), Qt::ISODateWithMs);
        ASSERT_TRUE(started.isValid()) << lines[2];
        EXPECT_TRUE(!lastStart.isValid() || started >= lastStart);
        lastStart = started;
        // The first entry of a file that follows another starts it: time 0.
        if (std::string(name) != "a" && lines.size() > 5) {
            EXPECT_TRUE(lines[5].rfind("0.000000,", 0) == 0 ||
                        lines[5].rfind("# 0.000000 ", 0) == 0)
                << lines[5];
        }
        for (const std::string& row : Rows(text)) rows.push_back(row.substr(row.find(',') + 1));
        if (std::string(name) == "c") {
            EXPECT_EQ(lines[5].rfind("0.000000,", 0), 0u) << "the held reports come first";
            EXPECT_NE(text.find(" board unplugged\n"), std::string::npos);
        }
        if (std::string(name) == "d") {
            EXPECT_EQ(lines.size(), 5u);
        }
    }
    ASSERT_EQ(rows.size(), 200u);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(rows[i], Row(i)) << "report " << i;
}

TEST_F(RecorderTest, CountsTheBytesOfTheFileItWrites) {
    const std::string path = folder_.File("run.csv");
    recorder_.CountBytes(true);
    ASSERT_EQ(recorder_.Start(OpenRecordFile(path, false).fd, QString::fromStdString(path)),
              QString());
    ASSERT_NE(library_->Connect(1), 0);
    Dispatch();
    Plug();
    Stream(0, 300);
    Stream(300, hid::HidLibrary::kQueueLimit + 10, false);  // a "missing" mark among the rows
    const std::uint64_t counted = recorder_.BytesInFile();
    recorder_.Finish();
    EXPECT_EQ(counted, ReadAll(path).size());
}

TEST_F(RecorderTest, AFailedFileStopsTheRecordingAndSaysWhyButReadingGoesOn) {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    QSignalSpy stopped(&recorder_, &Recorder::Stopped);
    recorder_.Start(fd, QStringLiteral("/dev/full"));
    ASSERT_NE(library_->Connect(1), 0);
    Dispatch();
    Plug();
    Stream(0, 5);
    ASSERT_TRUE(stopped.wait(5000));
    EXPECT_EQ(stopped.at(0).at(0).toString(), QStringLiteral("No space left on device"));
    EXPECT_FALSE(recorder_.Recording());
    Stream(5, 5);  // the handlers go on; nothing waits for the recorder
    EXPECT_EQ(handlers_->ChannelLevel[1], 9);
}

TEST_F(RecorderTest, AFullBufferBehindAStalledReaderIsToldAtOnceAndOnlyOnce) {
    const std::string path = folder_.File("fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // The reader keeps the FIFO open and reads nothing.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    OpenedFile file = OpenRecordFile(path, false);
    ASSERT_GE(file.fd, 0) << file.error;
    QSignalSpy stopped(&recorder_, &Recorder::Stopped);
    ASSERT_EQ(recorder_.Start(file.fd, QString::fromStdString(path)), QString());
    std::array<std::uint8_t, hid::kReadBufferSize> report{};
    const std::size_t capacity = RecordWriter::Options{}.capacity;
    std::size_t fed = 0;
    for (; fed < 4 * capacity && recorder_.Recording(); ++fed) {
        report[1] = static_cast<std::uint8_t>(fed);
        recorder_.OnReport(report, {std::chrono::steady_clock::now(), 0});
    }
    EXPECT_FALSE(recorder_.Recording()) << "the recorder still takes rows nobody writes";
    ASSERT_EQ(stopped.count(), 1) << "told at the overflow, without waiting for the writer";
    EXPECT_TRUE(stopped.at(0).at(0).toString().startsWith(QStringLiteral("buffer full: ")))
        << stopped.at(0).at(0).toString().toStdString();
    ::close(reader);  // the reader goes after all: nothing more is said
    const auto asked = std::chrono::steady_clock::now();
    recorder_.Finish();
    QCoreApplication::processEvents();
    EXPECT_LT(std::chrono::steady_clock::now() - asked,
              RecordWriter::kDrainLimit + RecordWriter::kCloseLimit);
    EXPECT_EQ(stopped.count(), 1);
}

TEST_F(RecorderTest, ReportsTheLibraryStillHeldWhenTheWindowClosedAreMarkedMissing) {
    const std::string path = folder_.File("run.csv");
    OpenedFile file = OpenRecordFile(path, false);
    ASSERT_GE(file.fd, 0);
    ASSERT_EQ(recorder_.Start(file.fd, QString::fromStdString(path)), QString());
    ASSERT_NE(library_->Connect(1), 0);
    Dispatch();
    Plug();
    Stream(0, 3);
    // Two more read from the board, their notifications never handled: the window closes.
    posts_.Refuse(true);
    ASSERT_TRUE(source_->Push(kBoard, {3}));
    ASSERT_TRUE(source_->Push(kBoard, {4}));
    ASSERT_TRUE(posts_.WaitFor([](const auto& p) { return p.size() >= 2; }));
    library_->Disconnect();
    handlers_->OnDetached();
    recorder_.Finish();
    const auto lines = Lines(ReadAll(path));
    ASSERT_GE(lines.size(), 2u);
    const std::string row = lines[lines.size() - 2];
    EXPECT_EQ(row.substr(row.find(',') + 1), Row(2)) << "the last row read";
    const std::string last = lines.back();
    EXPECT_EQ(last.substr(last.find(' ', 2) + 1),
              "2 reports missing here: read from the board, not yet by the program, when reading "
              "ended");
}

}  // namespace
}  // namespace recording
