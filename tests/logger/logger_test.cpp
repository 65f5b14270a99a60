// SPDX-License-Identifier: GPL-3.0-or-later
// The logger as it runs: the HID library on a scripted board posts through the window layer's
// queue, the logger's handlers read, its recording writes NAME.partial files and renames them.
// Signals are the process's own (blocked in main, read from a signalfd as the program does).
#include "logger/logger.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "hid/hid_library.h"
#include "hid_link/HIDDLLInterface.h"
#include "process/signal_watch.h"
#include "tests/hid/scripted_device_source.h"
#include "tests/logger/collations.h"
#include "tests/recording/recording_files.h"
#include "winlayer/window_layer.h"

namespace logger {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hid::testing::ScriptedDeviceSource;
using recording::testing::Lines;
using recording::testing::ReadAll;
using recording::testing::Rows;
using recording::testing::ScratchFolder;

const std::string kBoard = "/dev/hidraw3";

// What a folder of finished files holds: each file's lines, and the sequence numbers of all
// rows in the order of the files (each file ordered by its first row).
struct Finished {
    std::map<std::string, std::vector<std::string>> files;  // name -> lines
    std::vector<int> sequence;
    std::vector<std::string> partial;  // .partial files still there
};

int Sequence(const std::string& row) {
    std::vector<int> fields;
    std::size_t start = row.find(',') + 1;
    for (int k = 0; k < 2; ++k) {
        const std::size_t end = row.find(',', start);
        fields.push_back(std::stoi(row.substr(start, end - start)));
        start = end + 1;
    }
    return fields[0] + 256 * fields[1];
}

Finished Look(const fs::path& folder) {
    Finished found;
    std::vector<std::vector<int>> runs;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().lexically_relative(folder).string();
        if (name.ends_with(".partial")) {
            found.partial.push_back(name);
            continue;
        }
        if (!name.ends_with(".csv")) continue;
        const std::string text = ReadAll(entry.path());
        found.files[name] = Lines(text);
        // Not a recording, or not one of the logger's (the window's, a user's).
        if (text.rfind("# pelidron ", 0) != 0) continue;
        if (text.find("\n# logger: pelidron-logger --output ") == std::string::npos) continue;
        std::vector<int> run;
        for (const std::string& row : Rows(text)) run.push_back(Sequence(row));
        if (!run.empty()) runs.push_back(run);
    }
    std::sort(runs.begin(), runs.end());
    for (const auto& run : runs)
        found.sequence.insert(found.sequence.end(), run.begin(), run.end());
    return found;
}

std::vector<int> Count(int from, int to) {
    std::vector<int> numbers;
    for (int i = from; i < to; ++i) numbers.push_back(i);
    return numbers;
}

// The two roads a report takes to the recording: read notifications through the event loop, as
// the window's, or handed over on the library's reader thread, as pelidron-logger's.
enum class Road { Notified, OnReader };

class LoggerFixture : public ::testing::Test {
  protected:
    LoggerFixture() {
        auto source = std::make_unique<ScriptedDeviceSource>();
        source_ = source.get();
        // The window layer's own posting, onto this thread's Qt event queue.
        library_ = std::make_unique<hid::HidLibrary>(std::move(source), &winlayer::PostMessageA);
        HIDDLLInterface::BindLibrary(library_.get());
    }
    ~LoggerFixture() override {
        if (HasFailure()) {
            for (const auto& line : said_) std::printf("said: %s\n", line.c_str());
        }
        if (pusher_.joinable()) pusher_.join();
        logger_.reset();
        HIDDLLInterface::BindLibrary(nullptr);
    }

    void StartLogger(LoggerOptions options,
                     std::chrono::milliseconds retry = Logger::kRetryInterval) {
        options.pattern = folder_.File(options.pattern);
        std::string error;
        auto pattern = FilePattern::Parse(options.pattern, error);
        ASSERT_TRUE(pattern) << error;
        logger_ = std::make_unique<Logger>(
            options, *pattern, *library_,
            [this](const std::string& line) { said_.push_back(line); }, retry);
        if (road_ == Road::OnReader) logger_->TakeReportsOnReader(*library_);
        process::WatchQuitSignals(*logger_, [this](int signo) { logger_->OnSignal(signo); });
        ASSERT_TRUE(logger_->Start());
    }

    // Runs the event loop for `time`.
    static void RunFor(std::chrono::milliseconds time) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < time.count()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents,
                                            static_cast<int>(time.count() - elapsed.elapsed()));
        }
    }

    // Runs the event loop until `done` holds, at most 5 s.
    static bool RunUntil(const std::function<bool()>& done) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!done()) {
            if (elapsed.elapsed() > 5000) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        return true;
    }

    void Plug() {
        source_->Plug(kBoard, acquisition::DeviceVendorID, acquisition::DeviceProductID);
        ASSERT_TRUE(RunUntil([this] { return source_->OpenNow(kBoard) == 1; }));
    }

    // Sends reports `first` .. `first + count - 1`, each read by the logger before the next.
    void Stream(int first, int count) {
        for (int i = first; i < first + count; ++i) {
            const std::uint64_t before = logger_->Reports();
            ASSERT_TRUE(
                source_->Push(kBoard, {std::uint8_t(i), std::uint8_t(i >> 8), 1, 2, 3, 4, 5, 6}));
            ASSERT_TRUE(RunUntil([&] { return logger_->Reports() > before; })) << i;
        }
    }

    int Said(const std::string& part) const {
        return static_cast<int>(std::count_if(said_.begin(), said_.end(), [&](const auto& line) {
            return line.find(part) != std::string::npos;
        }));
    }

    // Pushes reports `first` .. `first + count - 1` from a thread of its own as soon as the
    // board's node is open, one every `gap`, while the event loop may still be handling the
    // plug; call Join before looking.
    void PushFromThread(int first, int count, std::chrono::microseconds gap = {}) {
        pusher_ = std::thread([this, first, count, gap] {
            while (source_->OpenNow(kBoard) == 0) std::this_thread::sleep_for(50us);
            for (int i = first; i < first + count; ++i) {
                if (!source_->Push(kBoard, {std::uint8_t(i), std::uint8_t(i >> 8), 1, 2, 3})) {
                    pushFailed_ = i;
                    return;
                }
                if (gap.count() != 0) std::this_thread::sleep_for(gap);
            }
        });
    }
    void Join() {
        if (pusher_.joinable()) pusher_.join();
        EXPECT_EQ(pushFailed_, -1) << "the board's node closed before this report";
    }

    Road road_ = Road::OnReader;  // pelidron-logger's
    ScratchFolder folder_;
    std::thread pusher_;
    std::atomic<int> pushFailed_{-1};
    ScriptedDeviceSource* source_ = nullptr;
    std::unique_ptr<hid::HidLibrary> library_;
    std::unique_ptr<Logger> logger_;
    std::vector<std::string> said_;
};

// The tests of the logger's behaviour, each on both roads.
class LoggerTest : public LoggerFixture, public ::testing::WithParamInterface<Road> {
  protected:
    LoggerTest() { road_ = GetParam(); }
};

void ExpectEachFileWhole(const Finished& found) {
    EXPECT_TRUE(found.partial.empty()) << found.partial.front();
    for (const auto& [name, lines] : found.files) {
        ASSERT_GE(lines.size(), 5u) << name;
        EXPECT_EQ(lines[0].rfind("# pelidron ", 0), 0u) << name;
        EXPECT_EQ(lines[2].rfind("# started: ", 0), 0u) << name;
        EXPECT_EQ(lines[3].rfind("# logger: pelidron-logger --output /tmp/", 0), 0u) << name;
        // The comment lines (the channels' calibration among them), then the column header.
        const auto header = std::find(lines.begin(), lines.end(), "time_s,A,B,C,D,E,F,G,H");
        ASSERT_NE(header, lines.end()) << name;
        EXPECT_TRUE(std::all_of(lines.begin(), header, [](const auto& l) { return l[0] == '#'; }))
            << name;
    }
}

TEST_P(LoggerTest, WaitsForTheBoardSayingSoOnceAndMakesNoFileUntilItComes) {
    StartLogger({.pattern = "p-%Y%m%d-%H%M%S.csv"});
    ASSERT_TRUE(RunUntil([this] { return !said_.empty(); }));
    EXPECT_EQ(said_, std::vector<std::string>{"waiting for the board (USB 1784:07d8)"});
    EXPECT_TRUE(fs::is_empty(folder_.Path()));
    Plug();
    Stream(0, 10);
    source_->Unplug(kBoard);
    ASSERT_TRUE(RunUntil([this] { return Said("unplugged") == 1; }));
    Plug();
    Stream(10, 10);
    EXPECT_EQ(Said("the board is back"), 1);
    ::kill(::getpid(), SIGTERM);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(Said("waiting for the board"), 1);
    EXPECT_EQ(said_.back(), "logged 20 reports to 1 file");

    const Finished found = Look(folder_.Path());
    ExpectEachFileWhole(found);
    ASSERT_EQ(found.files.size(), 1u);
    EXPECT_EQ(found.sequence, Count(0, 20));
    const auto& lines = found.files.begin()->second;
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const auto& l) { return l.ends_with(" board unplugged"); }),
              lines.end());
}

TEST_P(LoggerTest, SizeRotationKeepsEveryReportOnceAndEveryFileBelowTheSize) {
    // About 110 rows a file after its head of about 700 bytes.
    StartLogger({.pattern = "p-%Y%m%d-%H%M%S.csv", .rotateSize = 4096});
    Plug();
    Stream(0, 1200);
    logger_->Finish();
    const Finished found = Look(folder_.Path());
    ExpectEachFileWhole(found);
    EXPECT_GE(found.files.size(), 10u);
    for (const auto& [name, lines] : found.files) {
        EXPECT_LE(fs::file_size(folder_.File(name)), 4096u) << name;
    }
    EXPECT_EQ(found.sequence, Count(0, 1200));
}

// The mark names the pattern, folders and all: a long one makes a head that a small
// --rotate-size cannot hold with a report, and each report would make a file of its own, over
// the size. Told at start instead; a size that holds them rotates as before.
TEST_P(LoggerTest, ARotateSizeThatCannotHoldTheHeadAndAReportIsRefusedAtStart) {
    const std::string deep = std::string(200, 'd') + "/" + std::string(200, 'e') + "/" +
                             std::string(200, 'f') + "/p-%Y%m%d-%H%M%S.csv";
    struct Case {
        std::uint64_t rotateSize;
        bool refused;
    };
    for (const Case c : {Case{1024, true}, Case{4096, false}}) {
        SCOPED_TRACE(c.rotateSize);
        said_.clear();
        LoggerOptions options{.pattern = folder_.File(deep), .rotateSize = c.rotateSize};
        std::string error;
        auto pattern = FilePattern::Parse(options.pattern, error);
        ASSERT_TRUE(pattern) << error;
        logger_ =
            std::make_unique<Logger>(options, *pattern, *library_,
                                     [this](const std::string& line) { said_.push_back(line); });
        if (road_ == Road::OnReader) logger_->TakeReportsOnReader(*library_);
        if (c.refused) {
            EXPECT_FALSE(logger_->Start());
            EXPECT_TRUE(logger_->BadOptions());
            ASSERT_EQ(said_.size(), 1u);
            EXPECT_TRUE(said_[0].starts_with("--rotate-size 1024 cannot hold a file's head"))
                << said_[0];
            logger_.reset();
            continue;
        }
        ASSERT_TRUE(logger_->Start());
        EXPECT_FALSE(logger_->BadOptions());
        Plug();
        Stream(0, 60);
        logger_->Finish();
        const Finished found = Look(folder_.Path());
        ExpectEachFileWhole(found);
        EXPECT_LT(found.files.size(), 20u);
        for (const auto& [name, lines] : found.files) {
            EXPECT_LE(fs::file_size(folder_.File(name)), c.rotateSize) << name;
        }
        EXPECT_EQ(found.sequence, Count(0, 60));
    }
}

TEST_P(LoggerTest, SighupStartsTheNextFileAndSigtermEndsWithZeroWithinASecond) {
    StartLogger({.pattern = "p-%Y%m%d-%H%M%S.csv"});
    Plug();
    Stream(0, 50);
    RunFor(Logger::kSighupAfterStart);
    ::kill(::getpid(), SIGHUP);
    ASSERT_TRUE(RunUntil([this] { return logger_->Files() == 2; }));
    Stream(50, 50);
    // Within a second of that file's start (logrotate's postrotate once per log, or a
    // rotation at the same round time): no file of a few rows, and a line that says so, once
    // for the file however many come (a postrotate for each of 24 hourly files).
    // (Taken one by one: two pending at once are one signal.)
    for (int i = 0; i < 3; ++i) {
        ::kill(::getpid(), SIGHUP);
        RunFor(std::chrono::milliseconds(30));
    }
    ASSERT_TRUE(RunUntil([this] { return Said("SIGHUP ") >= 1; }));
    EXPECT_EQ(Said("SIGHUP "), 1);
    EXPECT_EQ(logger_->Files(), 2);
    EXPECT_NE(said_.back().find(" ms after " + folder_.Path().string()), std::string::npos)
        << said_.back();
    EXPECT_TRUE(said_.back().ends_with(".csv.partial began: that file goes on as the new one"))
        << said_.back();
    RunFor(Logger::kSighupAfterStart);
    ::kill(::getpid(), SIGHUP);
    ASSERT_TRUE(RunUntil([this] { return logger_->Files() == 3; }));
    Stream(100, 50);
    QElapsedTimer sent;
    QTimer::singleShot(0, [&sent] {
        sent.start();
        ::kill(::getpid(), SIGTERM);
    });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(-1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_LT(sent.elapsed(), 1000);
    const Finished found = Look(folder_.Path());
    ExpectEachFileWhole(found);
    EXPECT_EQ(found.files.size(), 3u);
    EXPECT_EQ(found.sequence, Count(0, 150));
    EXPECT_EQ(Said("SIGHUP "), 1);
}

TEST_P(LoggerTest, RotatesAtRoundSecondsNamedAfterThem) {
    StartLogger({.pattern = "p-%H%M%S.csv", .rotateEvery = 1});
    Plug();
    QElapsedTimer elapsed;
    elapsed.start();
    for (int i = 0; elapsed.elapsed() < 2300; ++i) {  // 200 reports a second
        Stream(i, 1);
        RunFor(std::chrono::milliseconds(5));
    }
    logger_->Finish();
    const Finished found = Look(folder_.Path());
    ExpectEachFileWhole(found);
    ASSERT_GE(found.files.size(), 3u);
    EXPECT_EQ(found.sequence, Count(0, static_cast<int>(found.sequence.size())));
    // Every file after the first starts at the round second its name gives: its first row
    // came then (or, held by the library while the file changed, just before).
    for (auto it = std::next(found.files.begin()); it != found.files.end(); ++it) {
        const std::string& name = it->first;  // p-120001.csv
        const QDateTime started = QDateTime::fromString(
            QString::fromStdString(it->second[2].substr(11)), Qt::ISODateWithMs);
        ASSERT_TRUE(started.isValid()) << it->second[2];
        const QDateTime round(
            started.date(),
            QTime::fromString(QString::fromStdString(name.substr(2, 6)), QStringLiteral("HHmmss")));
        EXPECT_GE(round.msecsTo(started), -100) << name << " " << it->second[2];
        EXPECT_LT(round.msecsTo(started), 1000) << name << " " << it->second[2];
    }
}

TEST_P(LoggerTest, ALeftOverPartialIsFinishedAtStartAndSaidOnce) {
    const std::string head =
        "# pelidron 1.0.0\n# logger: pelidron-logger --output p-%Y%m%d-%H%M%S.csv\n"
        "time_s,A,B,C,D,E,F,G,H\n";
    const std::string window = "# pelidron 1.0.0\ntime_s,A,B,C,D,E,F,G,H\n0.1,1,2,3,4,5,6,7";
    std::ofstream(folder_.File("p-20260101-000000.csv.partial"))
        << head << "0.1,1,2,3,4,5,6,7,8\n0.2,1";
    std::ofstream(folder_.File("p-20260101-010000.csv.partial")) << head;
    std::ofstream(folder_.File("p-20260101-020000.csv.partial")) << "# pel";
    std::ofstream(folder_.File("p-20260101-030000.csv.partial")) << window;
    std::ofstream(folder_.File("notes.csv.partial")) << "not the logger's";
    StartLogger({.pattern = "p-%Y%m%d-%H%M%S.csv"});
    ASSERT_EQ(said_.size(), 1u);
    EXPECT_EQ(said_[0],
              "finished 2 files an earlier run left unfinished: " +
                  folder_.File("p-20260101-000000.csv") + " (its cut last line taken off), " +
                  folder_.File("p-20260101-010000.csv") +
                  "; left alone 2 that this logger did not write (no '# logger:' line for the "
                  "pattern): " +
                  folder_.File("p-20260101-020000.csv.partial") + ", " +
                  folder_.File("p-20260101-030000.csv.partial"));
    EXPECT_EQ(ReadAll(folder_.File("p-20260101-000000.csv")), head + "0.1,1,2,3,4,5,6,7,8\n");
    EXPECT_EQ(ReadAll(folder_.File("p-20260101-020000.csv.partial")), "# pel");
    EXPECT_EQ(ReadAll(folder_.File("p-20260101-030000.csv.partial")), window);
    EXPECT_EQ(ReadAll(folder_.File("notes.csv.partial")), "not the logger's");
}

TEST_P(LoggerTest, KeepLeavesTheNewestFilesOfThePatternAndNothingElse) {
    std::ofstream(folder_.File("notes.csv")) << "mine\n";
    StartLogger({.pattern = "d/%Y/p-%Y%m%d-%H%M%S.csv", .keep = 2});
    logger_->SetSighupAfterStart(std::chrono::milliseconds(0));
    Plug();
    for (int file = 0; file < 5; ++file) {
        Stream(file * 10, 10);
        ::kill(::getpid(), SIGHUP);
        // "Newest" goes by the time a file was last written: the one before must be done
        // before the next one's rows go in.
        ASSERT_TRUE(RunUntil([&] {
            return logger_->Files() == file + 2 && Look(folder_.Path()).partial.size() == 1;
        }));
    }
    Stream(50, 10);
    logger_->Finish();
    const Finished found = Look(folder_.Path());
    EXPECT_EQ(found.files.size(), 3u);  // two of the pattern and notes.csv
    EXPECT_EQ(ReadAll(folder_.File("notes.csv")), "mine\n");
    EXPECT_EQ(found.sequence, Count(40, 60));  // the newest two files
    EXPECT_EQ(Said("removed " + folder_.File("d/")), 4);
}

// The issue of a week of data: names alone make no file the logger's. The window's Ctrl+R
// recordings have the default pattern's names; a user's files can have a pattern's names.
struct StrangerCase {
    const char* name;
    const char* pattern;
    std::vector<std::pair<std::string, std::string>> files;  // name, contents
    int named;    // finished files among them that the pattern names
    int partial;  // .partial files among them that the pattern names
};
void PrintTo(const StrangerCase& c, std::ostream* out) {
    *out << c.name;
}

class KeepAndRecovery : public LoggerFixture, public ::testing::WithParamInterface<StrangerCase> {};

const std::string kWindowRecording =
    "# pelidron 1.0.0\n# board: USB 1784:07d8\n# started: 2026-01-01T09:00:00.000+01:00\n"
    "# time_s: seconds since the start, monotonic clock, when the report arrived\n"
    "time_s,A,B,C,D,E,F,G,H\n0.001000,1,2,3,4,5,6,7,8\n";

TEST_P(KeepAndRecovery, TouchOnlyTheFilesThisLoggerWrote) {
    for (const auto& [name, contents] : GetParam().files) {
        std::ofstream(folder_.File(name)) << contents;
    }
    const auto strangerPartials = static_cast<std::size_t>(
        std::count_if(GetParam().files.begin(), GetParam().files.end(),
                      [](const auto& file) { return file.first.ends_with(".partial"); }));
    StartLogger({.pattern = GetParam().pattern, .keep = 1});
    logger_->SetSighupAfterStart(std::chrono::milliseconds(0));
    EXPECT_EQ(Said("left alone " + std::to_string(GetParam().partial) +
                   " that this logger did not write"),
              GetParam().partial == 0 ? 0 : 1);
    Plug();
    for (int file = 0; file < 3; ++file) {
        Stream(file * 10, 10);
        ::kill(::getpid(), SIGHUP);
        ASSERT_TRUE(RunUntil([&] {
            return logger_->Files() == file + 2 &&
                   Look(folder_.Path()).partial.size() == 1 + strangerPartials;
        }));
    }
    Stream(30, 10);
    logger_->Finish();
    for (const auto& [name, contents] : GetParam().files) {
        EXPECT_EQ(ReadAll(folder_.File(name)), contents) << name;
    }
    // Ours: the newest one kept, the three before removed, each said.
    const Finished found = Look(folder_.Path());
    EXPECT_EQ(found.sequence, Count(30, 40));
    EXPECT_EQ(Said("removed " + folder_.Path().string()), 3);
    EXPECT_EQ(Said("--keep leaves alone"), 1);  // once, not at each file
    EXPECT_EQ(Said("--keep leaves alone " + std::to_string(GetParam().named) + " file"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    LoggerTest, KeepAndRecovery,
    ::testing::Values(StrangerCase{"WindowRecordings",
                                   "pelidron-%Y%m%d-%H%M%S.csv",
                                   {{"pelidron-20260101-090000.csv", kWindowRecording},
                                    {"pelidron-20260101-093000.csv", kWindowRecording},
                                    {"pelidron-20260101-100000.csv.partial",
                                     kWindowRecording + "0.0"}},
                                   2,
                                   1},
                      StrangerCase{"ReportsOfAUser",
                                   "report-%B.csv",
                                   {{"report-Final.csv", "final\n"},
                                    {"report-January.csv", "january\n"},
                                    {"report-Draft.csv.partial", "draft\n"},
                                    {"report-March.csv.partial", "notes\nand a cut line"}},
                                   1,
                                   1},
                      // An earlier version's file has no mark: kept, said once.
                      StrangerCase{"EarlierVersion",
                                   "pelidron-%Y%m%d-%H%M%S.csv",
                                   {{"pelidron-20260101-090000.csv", kWindowRecording},
                                    {"pelidron-20260101-090000-2.csv", kWindowRecording}},
                                   2,
                                   0}),
    [](const ::testing::TestParamInfo<StrangerCase>& info) { return info.param.name; });

// Files joined in name order (ls, a glob, sorted()) come in the order they were written, in
// every collation, whatever made the names collide: files in one second or minute (size
// rotation, SIGHUPs), a restart within it.
struct OrderCase {
    const char* name;
    const char* pattern;
    std::uint64_t rotateSize;
    int reports;  // each run, between its SIGHUPs
    int sighups;  // in each run
    int runs;     // one after the other, the board plugged throughout
};
void PrintTo(const OrderCase& c, std::ostream* out) {
    *out << c.name;
}

class NamesInOrder : public LoggerFixture, public ::testing::WithParamInterface<OrderCase> {};

// "12.345678" -> 12345678
std::int64_t Micros(const std::string& row) {
    const std::size_t dot = row.find('.');
    return std::stoll(row.substr(0, dot)) * 1000000 + std::stoll(row.substr(dot + 1, 6));
}

TEST_P(NamesInOrder, SortedNamesReadInTheOrderTheRowsCame) {
    const OrderCase& c = GetParam();
    const auto& collations = testing::Collations::All();
    ASSERT_EQ(collations.Error(), "");
    int sent = 0;
    for (int run = 0; run < c.runs; ++run) {
        StartLogger({.pattern = c.pattern, .rotateSize = c.rotateSize});
        logger_->SetSighupAfterStart(std::chrono::milliseconds(0));
        if (run == 0) Plug();
        ASSERT_TRUE(RunUntil([this] { return logger_->Files() >= 1; }));
        for (int part = 0; part <= c.sighups; ++part) {
            if (part > 0) {
                const int files = logger_->Files();
                ::kill(::getpid(), SIGHUP);
                ASSERT_TRUE(RunUntil([&] { return logger_->Files() == files + 1; }));
            }
            // 3 ms apart: more than the millisecond of a file's "# started:" line.
            for (int i = 0; i < c.reports; ++i, ++sent) {
                Stream(sent, 1);
                RunFor(std::chrono::milliseconds(3));
            }
        }
        logger_->Finish();
        logger_.reset();
    }
    // Every finished file, by its path below the folder.
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder_.Path())) {
        if (entry.is_regular_file()) {
            names.push_back(entry.path().lexically_relative(folder_.Path()).string());
        }
    }
    ASSERT_GE(names.size(), 4u);
    for (const auto& collation : collations.List()) {
        std::sort(names.begin(), names.end(),
                  [&](const auto& a, const auto& b) { return collation.Less(a, b); });
        std::vector<int> sequence;
        std::int64_t lastRow = 0;  // microseconds of the wall clock
        std::string before;
        for (const std::string& name : names) {
            const std::string text = ReadAll(folder_.File(name));
            const std::vector<std::string> lines = Lines(text);
            ASSERT_GE(lines.size(), 3u) << name;
            ASSERT_EQ(lines[2].rfind("# started: ", 0), 0u) << name;
            const QDateTime started = QDateTime::fromString(
                QString::fromStdString(lines[2].substr(11)), Qt::ISODateWithMs);
            ASSERT_TRUE(started.isValid()) << lines[2];
            const std::vector<std::string> rows = Rows(text);
            if (rows.empty()) continue;
            const std::int64_t start = started.toMSecsSinceEpoch() * 1000;
            EXPECT_GE(start + Micros(rows.front()), lastRow)
                << name << " after " << before << " in " << collation.name;
            lastRow = start + Micros(rows.back());
            before = name;
            for (const std::string& row : rows) sequence.push_back(Sequence(row));
        }
        EXPECT_EQ(sequence, Count(0, sent)) << collation.name;
    }
}

INSTANTIATE_TEST_SUITE_P(LoggerTest, NamesInOrder,
                         ::testing::Values(
                             // About 35 rows a file, 100 ms: a few files in a second.
                             OrderCase{"Seconds", "p-%H%M%S.csv", 2048, 90, 0, 2},
                             OrderCase{"Minutes", "p-%H%M.csv", 2048, 90, 0, 2},
                             OrderCase{"FolderPerDay", "%F/p-%H%M%S.csv", 2048, 90, 0, 2},
                             OrderCase{"NoExtension", "p-%Y%m%d-%H%M%S", 2048, 90, 0, 2},
                             OrderCase{"EpochSeconds", "p-%s.csv", 2048, 90, 0, 2},
                             OrderCase{"Sighups", "p-%H%M%S.csv", 0, 20, 3, 2},
                             OrderCase{"SighupsAndMinutes", "%Y/%j/%H%M.csv", 0, 20, 3, 2}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                             return info.param.name;
                         });

// SIGTERM while a size rotation still waits for the event loop (here: never run): the reports
// the reader held for the next file are in none, and the mark says how many, those the held
// buffer let go past its 1024 among them. Every report read is a row or counted.
// At the end the reports held for the next file go into the last one, past its size; only those
// the held buffer let go are missing, and counted.
TEST_F(LoggerFixture, ReportsHeldAtTheEndAreWrittenAndThoseLetGoCountedMissing) {
    StartLogger({.pattern = "p-%Y%m%d-%H%M%S.csv", .rotateSize = 4096});
    Plug();
    constexpr int kReports = 1500;  // about 110 fit the first file; the rest wait
    for (int i = 0; i < kReports; ++i) {
        ASSERT_TRUE(source_->Push(kBoard, {std::uint8_t(i), std::uint8_t(i >> 8), 1, 2, 3}));
    }
    std::this_thread::sleep_for(1s);  // the reader takes them all; the event loop does nothing
    logger_->Finish();
    const Finished found = Look(folder_.Path());
    ASSERT_EQ(found.files.size(), 1u);
    const std::vector<std::string>& lines = found.files.begin()->second;
    std::uint64_t missing = 0;
    for (const std::string& line : lines) {
        // Those the held buffer let go are marked as the library's own queue's are.
        const auto at = line.find(" missing here: ");
        if (at == std::string::npos) continue;
        const auto number = line.rfind(' ', line.rfind(' ', at - 1) - 1) + 1;
        missing += std::stoull(line.substr(number));
    }
    ASSERT_GT(found.sequence.size(), 50u);
    // The first file's rows, then every one held (the held buffer's whole bound, the newest),
    // with the gap of those it let go between: in order, the last report last.
    EXPECT_GT(found.sequence.size(), hid::HidLibrary::kQueueLimit);
    EXPECT_TRUE(std::is_sorted(found.sequence.begin(), found.sequence.end()));
    EXPECT_EQ(found.sequence.back(), kReports - 1);
    EXPECT_EQ(found.sequence.size() + missing, static_cast<std::uint64_t>(kReports));
}

// Puts the process's file size limit back, also when the test fails early.
// Each plug-in's first reports come while the event loop is still handling its plug (opening the
// first file, marking the plug): on the reader's road they are held until then. Across five
// plug-ins every report is in the file once, in order, each plug-in's rows between its
// "plugged in" and its "unplugged".
TEST_P(LoggerTest, MarksAndReportsStayInOrderAcrossReplugs) {
    StartLogger({.pattern = "p-%Y%m%d-%H%M%S.csv"});
    constexpr int kPerPlug = 200;
    for (int plug = 0; plug < 5; ++plug) {
        PushFromThread(plug * kPerPlug, kPerPlug);
        source_->Plug(kBoard, acquisition::DeviceVendorID, acquisition::DeviceProductID);
        const auto total = static_cast<std::uint64_t>((plug + 1) * kPerPlug);
        ASSERT_TRUE(RunUntil([&] { return logger_->Reports() == total; }))
            << "plug-in " << plug << ": " << logger_->Reports() << " of " << total;
        Join();
        source_->Unplug(kBoard);
        ASSERT_TRUE(RunUntil([&] { return Said("unplugged") == plug + 1; }));
    }
    logger_->Finish();
    const Finished found = Look(folder_.Path());
    ExpectEachFileWhole(found);
    ASSERT_EQ(found.files.size(), 1u);
    EXPECT_EQ(found.sequence, Count(0, 5 * kPerPlug));
    // Marks and rows in the order of the file: P (plugged in), U (unplugged), R (a run of rows).
    std::string order;
    int rowsInRun = 0;
    for (const std::string& line : found.files.begin()->second) {
        if (line.ends_with(" board plugged in")) order += "P";
        if (line.ends_with(" board unplugged")) order += "U";
        if (line.empty() || line[0] == '#' || line[0] == 't') continue;
        if (order.empty() || order.back() != 'R') order += "R";
        ++rowsInRun;
    }
    EXPECT_EQ(order, "PRUPRUPRUPRUPRU");
    EXPECT_EQ(rowsInRun, 5 * kPerPlug);
}

// SIGHUP while the reports stream at about 1000 a second: each new file starts between two
// reports, none lost or written twice.
TEST_P(LoggerTest, SighupDuringAStreamKeepsEveryReportOnceInOrder) {
    StartLogger({.pattern = "p-%Y%m%d-%H%M%S.csv"});
    logger_->SetSighupAfterStart(std::chrono::milliseconds(0));
    Plug();
    constexpr int kReports = 3000;
    PushFromThread(0, kReports, 1ms);
    for (int hup = 0; hup < 10; ++hup) {
        RunFor(150ms);
        ::kill(::getpid(), SIGHUP);
    }
    ASSERT_TRUE(RunUntil([&] { return logger_->Reports() == kReports; })) << logger_->Reports();
    Join();
    logger_->Finish();
    const Finished found = Look(folder_.Path());
    ExpectEachFileWhole(found);
    EXPECT_EQ(found.files.size(), 11u);
    EXPECT_EQ(found.sequence, Count(0, kReports));
}

// A burst faster than the files can be opened: the reports that come while the next file opens
// wait for it, so no file grows past the size and none is lost.
TEST_P(LoggerTest, SizeRotationDuringABurstKeepsEveryFileBelowTheSize) {
    StartLogger({.pattern = "p-%Y%m%d-%H%M%S.csv", .rotateSize = 4096});
    Plug();
    constexpr int kReports = 1000;
    PushFromThread(0, kReports);
    ASSERT_TRUE(RunUntil([&] { return logger_->Reports() == kReports; })) << logger_->Reports();
    Join();
    logger_->Finish();
    const Finished found = Look(folder_.Path());
    ExpectEachFileWhole(found);
    EXPECT_GE(found.files.size(), 8u);  // about 110 rows each
    for (const auto& [name, lines] : found.files) {
        EXPECT_LE(fs::file_size(folder_.File(name)), 4096u) << name;
    }
    EXPECT_EQ(found.sequence, Count(0, kReports));
}

struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { Lift(); }
    void Lift() { ::setrlimit(RLIMIT_FSIZE, &saved); }
    rlimit saved{};
};

TEST_P(LoggerTest, AFileThatCannotBeWrittenIsSaidOnceKeptAndTriedAgain) {
    // Longer than the writer's flush interval (250 ms), within which a failure shows.
    StartLogger({.pattern = "p-%Y%m%d-%H%M%S.csv"}, std::chrono::milliseconds(600));
    FileSizeLimit limit(1200);  // each file takes 1200 bytes, as a disk that fills
    Plug();
    for (int i = 0; i < 1000 && logger_->Files() < 3; ++i) {  // 500 reports a second
        Stream(i, 1);
        RunFor(std::chrono::milliseconds(2));
    }
    ASSERT_GE(logger_->Files(), 3);
    EXPECT_EQ(Said("stopped: File too large"), 1);
    EXPECT_EQ(Said("writing again"), 0);
    limit.Lift();
    ASSERT_TRUE(RunUntil([this] { return Said("writing again") == 1; }));
    Stream(1000, 10);
    logger_->Finish();
    EXPECT_EQ(Said("stopped: File too large"), 1);
    const Finished found = Look(folder_.Path());
    ExpectEachFileWhole(found);
    EXPECT_GE(found.files.size(), 3u);
    for (const auto& [name, lines] : found.files) {
        const std::string& last = lines.back();
        if (last[0] != '#' && last.rfind("time_s", 0) != 0 && Sequence(last) == 1009) continue;
        EXPECT_LE(fs::file_size(folder_.File(name)), 1200u) << name;
    }
    // Rows are missing while no file took them, never repeated or out of order.
    EXPECT_TRUE(std::is_sorted(found.sequence.begin(), found.sequence.end()));
    EXPECT_EQ(std::adjacent_find(found.sequence.begin(), found.sequence.end()),
              found.sequence.end());
    EXPECT_EQ(found.sequence.back(), 1009);
}

}  // namespace
INSTANTIATE_TEST_SUITE_P(Road, LoggerTest, ::testing::Values(Road::Notified, Road::OnReader),
                         [](const auto& info) {
                             return info.param == Road::Notified ? "Notified" : "OnReader";
                         });

}  // namespace logger

int main(int argc, char** argv) {
    // As the program does: before any thread exists.
    if (!process::BlockQuitSignals()) return 2;
    // The channels' settings of this test, not of whoever runs it: none, so the defaults.
    char config[] = "/tmp/pelidron-logger-config-XXXXXX";
    if (!::mkdtemp(config)) return 2;
    ::setenv("XDG_CONFIG_HOME", config, 1);
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
