// SPDX-License-Identifier: GPL-3.0-or-later
// The writer thread on real files: everything in order, flushed without being asked, and each
// way a file can fail (disk full, file size limit, pipe reader gone, file deleted, a reader that
// takes nothing until the buffer is full) stops it with the reason and whole lines kept.
#include "recording/record_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "recording/record_file.h"
#include "tests/recording/recording_files.h"

namespace recording {
namespace {

using testing::Lines;
using testing::ReadAll;
using testing::Rows;
using testing::ScratchFolder;

const std::string kHeader = "# test\ntime_s,A,B,C,D,E,F,G,H\n";

Entry Report(int i) {
    Entry entry;
    entry.micros = i * 1000;
    for (int k = 0; k < 8; ++k) entry.levels[k] = static_cast<std::uint8_t>(i + k);
    return entry;
}

std::string RowText(int i) {
    std::string out;
    AppendEntry(out, Report(i));
    out.pop_back();
    return out;
}

// Runs a writer into `fd`; its reason arrives in `reason` once it has closed the file.
struct WriterRun {
    explicit WriterRun(int fd, RecordWriter::Options options = {})
        : owned(RecordWriter::Start(
              fd, kHeader, [this](const std::string& r) { reason.set_value(r); }, options,
              startError)),
          writer(*owned) {}
    std::string Reason() {
        auto done = reason.get_future();
        EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return done.get();
    }
    std::promise<std::string> reason;
    std::string startError;
    std::unique_ptr<RecordWriter> owned;
    RecordWriter& writer;
};

// Rows must be Report(0), Report(1), ... with none missing and none repeated.
void ExpectRowsInOrder(const std::vector<std::string>& rows, std::size_t atLeast) {
    EXPECT_GE(rows.size(), atLeast);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i], RowText(static_cast<int>(i))) << "row " << i;
    }
}

// A FIFO in a scratch folder with a reader that has not read yet, and the writer's end of it,
// opened as --record opens it, with the smallest pipe so that a stopped reader matters soon.
struct Fifo {
    Fifo() {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(reader, 0);
        file = OpenRecordFile(path, false);
        EXPECT_GE(file.fd, 0) << file.error;
        ::fcntl(file.fd, F_SETPIPE_SZ, 4096);
    }
    ~Fifo() {
        if (reader >= 0) ::close(reader);
    }
    // Reads until every writer has gone.
    std::string ReadToEnd() {
        std::string text;
        char chunk[4096];
        ::fcntl(reader, F_SETFL, 0);
        for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
        return text;
    }
    void CloseReader() {
        ::close(reader);
        reader = -1;
    }

    ScratchFolder folder;
    std::string path = folder.File("fifo");
    int reader = -1;
    OpenedFile file;
};

TEST(RecordWriter, WritesEveryEntryInOrderAndClosesOnFinish) {
    ScratchFolder folder;
    const std::string path = folder.File("a.csv");
    OpenedFile file = OpenRecordFile(path, false);
    ASSERT_GE(file.fd, 0) << file.error;
    std::string expected = kHeader;
    {
        WriterRun run(file.fd);
        for (int i = 0; i < 5000; ++i) {
            Entry entry = Report(i);
            if (i % 1000 == 999) {
                entry.kind = Entry::Kind::Dropped;
                entry.count = i;
            }
            ASSERT_TRUE(run.writer.Add(entry));
            AppendEntry(expected, entry);
        }
        run.writer.Finish();
        EXPECT_EQ(run.Reason(), "");
        EXPECT_FALSE(run.writer.Add(Report(0)));  // nothing after the end
    }
    EXPECT_EQ(ReadAll(path), expected);
    EXPECT_EQ(::fcntl(file.fd, F_GETFD), -1) << "the writer closes the file";
}

TEST(RecordWriter, WritesWithoutBeingAskedSoAKilledProgramLosesLittle) {
    ScratchFolder folder;
    const std::string path = folder.File("a.csv");
    OpenedFile file = OpenRecordFile(path, false);
    ASSERT_GE(file.fd, 0);
    WriterRun run(file.fd, {.capacity = 16384, .flushInterval = std::chrono::milliseconds(50)});
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(run.writer.Add(Report(i)));
    // Far fewer than a batch: only the flush interval brings them to the file.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Rows(ReadAll(path)).size() < 10 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ExpectRowsInOrder(Rows(ReadAll(path)), 10);
}

// Voluntary context switches of the writer's thread (by its name), -1 if it is not found.
long WriterWakeUps() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (ReadAll(task.path() / "comm") != "pel-record\n") continue;
        for (const std::string& line : Lines(ReadAll(task.path() / "status"))) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
        }
    }
    return -1;
}

TEST(RecordWriter, SleepsWhileNothingComesAndWakesForTheFirstEntry) {
    ScratchFolder folder;
    const std::string path = folder.File("a.csv");
    OpenedFile file = OpenRecordFile(path, false);
    ASSERT_GE(file.fd, 0);
    WriterRun run(file.fd, {.capacity = 16384, .flushInterval = std::chrono::milliseconds(20)});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the header is written
    const long before = WriterWakeUps();
    ASSERT_GE(before, 0);
    // Fifteen flush intervals with nothing to write: a thread that polled would wake 15 times.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::printf("writer wake-ups in 300 ms idle: %ld\n", WriterWakeUps() - before);
    EXPECT_LE(WriterWakeUps() - before, 1);
    ASSERT_TRUE(run.writer.Add(Report(0)));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Rows(ReadAll(path)).empty() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ExpectRowsInOrder(Rows(ReadAll(path)), 1);
}

// A file that fails after a few hundred rows, in the middle of one.
struct CutCase {
    const char* name;
    // Prepares the folder and returns the file's path; empty to skip (with the reason in skip).
    std::function<std::string(const ScratchFolder&, std::string& skip)> prepare;
    const char* reason;
};

// Puts back what a case changed in the process and the folder, also when the case fails early.
struct Restore {
    Restore(std::string mountPoint) : mountPoint(std::move(mountPoint)) {
        ::getrlimit(RLIMIT_FSIZE, &fileSizeLimit);
    }
    ~Restore() {
        ::setrlimit(RLIMIT_FSIZE, &fileSizeLimit);
        ::umount2(mountPoint.c_str(), MNT_DETACH);  // fails harmlessly where nothing is mounted
    }
    std::string mountPoint;
    rlimit fileSizeLimit{};
};

TEST(RecordWriter, AFileThatFillsUpKeepsWholeRowsAndSaysWhy) {
    const CutCase cases[] = {
        {"small tmpfs",
         [](const ScratchFolder& folder, std::string& skip) {
             const std::string mountPoint = folder.File("disk");
             ::mkdir(mountPoint.c_str(), 0700);
             if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=16k") != 0) {
                 skip = "cannot mount a tmpfs here (needs root)";
                 return std::string();
             }
             return mountPoint + "/a.csv";
         },
         "No space left on device"},
        {"file size limit",
         [](const ScratchFolder& folder, std::string&) {
             // 1001 bytes is not a multiple of any row length here.
             rlimit limit{};
             ::getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = 1001;
             ::setrlimit(RLIMIT_FSIZE, &limit);
             return folder.File("a.csv");
         },
         "File too large"},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        std::string skip;
        std::optional<Restore> restore(folder.File("disk"));
        const std::string path = c.prepare(folder, skip);
        if (path.empty()) {
            std::printf("skipped %s: %s\n", c.name, skip.c_str());
            continue;
        }
        OpenedFile file = OpenRecordFile(path, false);
        ASSERT_GE(file.fd, 0) << file.error;
        std::string reason;
        {
            // Room for every row: with the default buffer a writer kept off the processor for
            // some 80 ms (a loaded machine) found it full before the file was.
            constexpr int kRows = 20000;
            RecordWriter::Options options;
            options.capacity = kRows + 1;
            WriterRun run(file.fd, options);
            for (int added = 0; added < kRows && run.writer.Add(Report(added)); ++added) {
            }
            reason = run.Reason();
        }
        const std::string text = ReadAll(path);
        restore.reset();
        EXPECT_EQ(reason, c.reason);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n') << "the cut row is taken away";
        EXPECT_EQ(text.substr(0, kHeader.size()), kHeader);
        ExpectRowsInOrder(Rows(text), 10);
    }
}

// A file others pick up when whole: written as NAME.partial, renamed to NAME when done.
TEST(RecordWriter, AFileToBePickedUpIsRenamedWhenDoneNeverOverAnother) {
    struct Case {
        const char* name;
        rlim_t fileSizeLimit;     // RLIM_INFINITY: none
        const char* otherAtName;  // put at NAME while it is written; nullptr: nothing
        const char* reason;       // the writer's, its start
        bool renamed;             // NAME holds the rows written
        bool partialLeft;         // NAME.partial is still there
    } cases[] = {
        {"whole", RLIM_INFINITY, nullptr, "", true, false},
        {"name taken meanwhile", RLIM_INFINITY, "someone else's\n", "not renamed to ", false, true},
        // Whole lines up to the full disk are a finished file too.
        {"full after some rows", 300, nullptr, "File too large", true, false},
        // Not even the header's first line: nothing to keep, nothing left.
        {"full at once", 5, nullptr, "File too large", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        Restore restore(folder.File("disk"));
        const std::string name = folder.File("a.csv");
        const std::string partial = name + ".partial";
        OpenedFile file = OpenRecordFile(partial, false);
        ASSERT_GE(file.fd, 0);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = c.fileSizeLimit;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        RecordWriter::Options options;
        options.renameFrom = partial;
        options.renameTo = name;
        std::string written;
        {
            WriterRun run(file.fd, options);
            for (int i = 0; i < 20 && run.writer.Add(Report(i)); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (c.otherAtName) std::ofstream(name) << c.otherAtName;
            run.writer.Finish();
            EXPECT_EQ(run.Reason().rfind(c.reason, 0), 0u) << run.Reason();
            written = ReadAll(c.renamed ? name : partial);
        }
        EXPECT_EQ(std::filesystem::exists(partial), c.partialLeft);
        if (c.otherAtName) {
            EXPECT_EQ(ReadAll(name), c.otherAtName);
        }
        if (c.renamed || c.partialLeft) {
            EXPECT_EQ(written.rfind(kHeader, 0), 0u) << written;
            EXPECT_EQ(written.back(), '\n');
            ExpectRowsInOrder(Rows(written), c.fileSizeLimit == RLIM_INFINITY ? 20 : 1);
        } else {
            EXPECT_FALSE(std::filesystem::exists(name));
        }
    }
}

TEST(RecordWriter, DiskFullFromTheStart) {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    WriterRun run(fd);
    EXPECT_EQ(run.Reason(), "No space left on device");
    EXPECT_FALSE(run.writer.Add(Report(0)));
}

TEST(RecordWriter, AFifoWhoseReaderHasGoneStopsItAndTheProgramLivesOn) {
    Fifo fifo;
    WriterRun run(fifo.file.fd);
    fifo.CloseReader();
    for (int i = 0; i < 2000 && run.writer.Add(Report(i)); ++i) {
    }
    // SIGPIPE would have ended this test program.
    EXPECT_EQ(run.Reason(), "Broken pipe");
}

TEST(RecordWriter, ADeletedFileStopsIt) {
    ScratchFolder folder;
    const std::string path = folder.File("a.csv");
    OpenedFile file = OpenRecordFile(path, false);
    ASSERT_GE(file.fd, 0);
    WriterRun run(file.fd, {.capacity = 16384, .flushInterval = std::chrono::milliseconds(20)});
    ASSERT_TRUE(run.writer.Add(Report(0)));
    std::filesystem::remove_all(folder.Path());  // the whole folder, as a user might
    EXPECT_EQ(run.Reason(), "the file was deleted");
}

TEST(RecordWriter, AReaderThatStopsUntilTheBufferIsFullGetsEveryRowBeforeIt) {
    Fifo fifo;
    constexpr std::size_t kCapacity = 200;
    WriterRun run(fifo.file.fd,
                  {.capacity = kCapacity, .flushInterval = std::chrono::milliseconds(10)});
    int added = 0;
    while (added < 100000 && run.writer.Add(Report(added))) {
        ++added;
        if (added % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LT(added, 100000) << "the buffer never filled";
    EXPECT_FALSE(run.writer.Add(Report(added)));
    // The reader reads on: everything that was accepted arrives, then the end of the file.
    const std::string text = fifo.ReadToEnd();
    EXPECT_NE(run.Reason().find("rows were waiting"), std::string::npos);
    const auto rows = Rows(text);
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(added));
    ExpectRowsInOrder(rows, kCapacity);
    EXPECT_EQ(text.back(), '\n');
}

TEST(RecordWriter, AReaderThatNeverReadsCannotHoldUpTheEnd) {
    // Closing the window must not hang on a FIFO nobody empties.
    Fifo fifo;
    WriterRun run(fifo.file.fd,
                  {.capacity = 16384, .flushInterval = std::chrono::milliseconds(10)});
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(run.writer.Add(Report(i)));
    run.writer.Finish(std::chrono::milliseconds(100));
    EXPECT_EQ(run.Reason(), "the reader took nothing more before the end");
}

TEST(RecordWriter, AFullBufferEndsItInBoundedTimeWhateverTheReaderDoes) {
    // The reader keeps the FIFO open and reads nothing (less without scrolling, Ctrl-S on a
    // terminal): the writer waits for room with no end of its own in sight.
    Fifo fifo;
    constexpr std::size_t kCapacity = 300;
    WriterRun run(fifo.file.fd,
                  {.capacity = kCapacity, .flushInterval = std::chrono::milliseconds(5)});
    int added = 0;
    while (added < 100000 && run.writer.Add(Report(added))) {
        ++added;
        if (added % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_LT(added, 100000) << "the buffer never filled";
    EXPECT_EQ(run.writer.OverflowReason().rfind("buffer full: ", 0), 0u)
        << run.writer.OverflowReason();
    const auto overflowed = std::chrono::steady_clock::now();
    auto done = run.reason.get_future();
    ASSERT_EQ(done.wait_for(RecordWriter::kDrainLimit + std::chrono::seconds(2)),
              std::future_status::ready)
        << "the writer still waits for a reader that reads nothing";
    EXPECT_GE(std::chrono::steady_clock::now() - overflowed,
              RecordWriter::kDrainLimit - std::chrono::milliseconds(100))
        << "it gave the reader its time to take what was accepted";
    const std::string reason = done.get();
    EXPECT_EQ(reason, run.writer.OverflowReason()) << "the reason is the full buffer";
    // What the reader finds later is what was written, in order, ending with a whole line.
    const std::string text = fifo.ReadToEnd();
    EXPECT_EQ(text.substr(0, kHeader.size()), kHeader);
    EXPECT_EQ(text.back(), '\n');
    ExpectRowsInOrder(Rows(text), 0);
}

TEST(RecordWriter, StorageThatStopsAnsweringIsLeftBehindInBoundedTime) {
    // A write that blocks in the kernel and never returns, as on a hung network folder: a
    // FIFO opened blocking, whose reader reads nothing.
    Fifo fifo;
    const int blocking = ::open(fifo.path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(blocking, 0);
    ::fcntl(blocking, F_SETPIPE_SZ, 4096);
    std::string startError;
    bool called = false;
    auto writer = RecordWriter::Start(
        blocking, kHeader, [&called](const std::string&) { called = true; },
        {.capacity = 16384, .flushInterval = std::chrono::milliseconds(5)}, startError);
    ASSERT_TRUE(writer) << startError;
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(writer->Add(Report(i)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // it is in write(2) by now
    const auto asked = std::chrono::steady_clock::now();
    writer->Finish(std::chrono::milliseconds(100));
    const auto waited = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(waited, std::chrono::milliseconds(100) + RecordWriter::kCloseLimit +
                          std::chrono::milliseconds(500));
    EXPECT_EQ(writer->FinalReason().rfind("the file did not finish writing within 2 s", 0), 0u)
        << writer->FinalReason();
    EXPECT_TRUE(writer->LeftBehind());
    writer.reset();
    // The thread left behind ends when its write does, without the writer it came from.
    fifo.CloseReader();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(called) << "a writer left behind tells nobody";
}

TEST(RecordWriter, EachWriteIsWholeLinesSoAPipeReaderNeverSeesHalfARow) {
    Fifo fifo;
    WriterRun run(fifo.file.fd, {.capacity = 16384, .flushInterval = std::chrono::milliseconds(1)});
    std::thread feeder([&] {
        for (int i = 0; i < 20000; ++i) {
            ASSERT_TRUE(run.writer.Add(Report(i)));
            if (i % 500 == 499) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        run.writer.Finish();
    });
    // Reads whatever the pipe holds, a little at a time, so writes meet a full pipe often.
    std::string text;
    int pieces = 0;
    int cut = 0;
    char chunk[65536];
    ::fcntl(fifo.reader, F_SETFL, 0);
    for (ssize_t n; (n = ::read(fifo.reader, chunk, sizeof chunk)) > 0;) {
        ++pieces;
        if (chunk[n - 1] != '\n') ++cut;
        text.append(chunk, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    feeder.join();
    EXPECT_EQ(run.Reason(), "");
    EXPECT_GT(pieces, 10);
    EXPECT_EQ(cut, 0) << "of " << pieces << " reads";
    ExpectRowsInOrder(Rows(text), 20000);
}

TEST(RecordWriter, WritesStopAtLineEndsWithinAPipeBufferAndAFilePage) {
    const std::string line(99, 'x');  // 100 bytes with its '\n'
    std::string text;
    for (int i = 0; i < 100; ++i) text += line + "\n";
    const std::string longLine = std::string(5000, 'y') + "\nz\n";
    struct Case {
        const char* name;
        const std::string* text;
        std::size_t done;
        std::int64_t offset;  // -1: not a regular file
        std::size_t expected;
    };
    const Case cases[] = {
        {"a pipe takes up to PIPE_BUF in whole lines", &text, 0, -1, 4000},
        {"the rest of the text when it is shorter", &text, 9500, -1, 500},
        {"a file write ends before the page boundary", &text, 0, 3950, 100},
        {"a file write from a page start", &text, 0, 8192, 4000},
        {"a line across a page boundary goes alone", &text, 0, 4090, 100},
        {"a line longer than a pipe buffer goes alone", &longLine, 0, -1, 5001},
        {"after it, the next line", &longLine, 5001, -1, 2},
        {"nothing left", &text, 10000, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextWriteLength(*c.text, c.done, c.offset), c.expected) << c.name;
    }
}

// A writer that cannot get what it runs on says why and closes the file; nothing throws.
TEST(RecordWriter, NoThreadOrNoDescriptorIsAResult) {
    struct Case {
        const char* name;
        int resource;
        const char* reason;
    };
    const Case cases[] = {
        {"processes and threads of the user at their limit", RLIMIT_NPROC,
         "no thread for the writer: "},
        {"descriptors at their limit", RLIMIT_NOFILE, "no wake-up descriptor for the writer: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string path = folder.File("a.csv");
        // In a child: the limits would hold up the rest of this test program.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            OpenedFile file = OpenRecordFile(path, false);
            if (file.fd < 0) ::_exit(10);
            // Root is not held to RLIMIT_NPROC; an ordinary user is.
            if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) ::_exit(11);
            rlimit limit{};
            if (c.resource == RLIMIT_NOFILE) limit.rlim_cur = limit.rlim_max = file.fd + 1;
            if (::setrlimit(c.resource, &limit) != 0) ::_exit(12);
            std::string error;
            auto writer = RecordWriter::Start(file.fd, kHeader, nullptr, error);
            if (writer) ::_exit(13);
            if (error.rfind(c.reason, 0) != 0) ::_exit(14);
            if (::fcntl(file.fd, F_GETFD) != -1) ::_exit(15);  // the file is closed
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "10 open, 11 setresuid, 12 setrlimit, 13 started, 14 reason, 15 file open";
    }
}

TEST(RecordFile, OpeningSaysWhyNotAndWritesOnlyWhereItMay) {
    ScratchFolder folder;
    const std::string existing = folder.File("old.csv");
    { std::ofstream(existing) << "keep me\n"; }
    const std::string fifo = folder.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A UNIX socket, bound and left.
    const std::string socketPath = folder.File("socket");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A block device node of our own (root only), and links another user might leave.
    const std::string block = folder.File("block");
    const bool haveBlock = ::mknod(block.c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0;
    const auto link = [&](const std::string& target, const char* name) {
        const std::string path = folder.File(name);
        EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        return path;
    };
    const std::string linkToFile = link(existing, "to-file.csv");
    const std::string linkToNull = link("/dev/null", "to-null");
    const std::string linkToFifo = link(fifo, "to-fifo");
    const std::string linkToBlock = link(block, "to-block");
    const std::string kRecordingGoes =
        "; a recording goes to a file, a FIFO or a character device such as a terminal";
    struct Case {
        std::string path;
        bool overwrite;
        std::string error;  // empty: opens
    };
    std::vector<Case> cases = {
        {folder.File("new.csv"), false, ""},
        {existing, false, "it exists (--overwrite replaces it)"},
        {folder.File("missing/a.csv"), false, "No such file or directory"},
        {folder.Path().string(), false, "it is a folder"},
        {folder.Path().string(), true, "it is a folder"},
        {fifo, false, "no program reads this FIFO"},
        {linkToFifo, true, "no program reads this FIFO"},
        {socketPath, false, "it is a socket" + kRecordingGoes},
        {socketPath, true, "it is a socket" + kRecordingGoes},
        {linkToFile, false, "it exists (--overwrite replaces it)"},
        {linkToFile, true,
         "it is a symbolic link to a file; --overwrite replaces only a file named as it is"},
        {"/dev/null", false, ""},
        {linkToNull, true, ""},
        {"", false, "no file name given"},
    };
    if (haveBlock) {
        cases.push_back({block, false, "it is a block device" + kRecordingGoes});
        cases.push_back({block, true, "it is a block device" + kRecordingGoes});
        cases.push_back({linkToBlock, true, "it is a block device" + kRecordingGoes});
    } else {
        std::printf("skipped the block device cases: mknod needs root\n");
    }
    for (const Case& c : cases) {
        OpenedFile file = OpenRecordFile(c.path, c.overwrite);
        EXPECT_EQ(file.error, c.error) << c.path << (c.overwrite ? " --overwrite" : "");
        EXPECT_EQ(file.fd >= 0, c.error.empty()) << c.path;
        if (file.fd >= 0) ::close(file.fd);
    }
    EXPECT_EQ(ReadAll(existing), "keep me\n") << "a link to it replaces nothing";
    OpenedFile replaced = OpenRecordFile(existing, true);
    ASSERT_GE(replaced.fd, 0) << replaced.error;
    ::close(replaced.fd);
    EXPECT_EQ(ReadAll(existing), "") << "--overwrite empties it";
    ::close(listener);
}

TEST(RecordFile, WhatWasOpenedDecidesNotWhatWasThereBefore) {
    // Another program swaps a FIFO (read by a program) and a regular file at the name while
    // recordings are opened there: a regular file must never be opened without --overwrite.
    ScratchFolder folder;
    const std::string path = folder.File("target");
    const std::string fifo = folder.File("fifo");
    const std::string file = folder.File("file");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    { std::ofstream(file) << "keep me\n"; }
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (int i = 0; !done; ++i) {
            // Both names stay; only what "target" is changes, atomically, back and forth.
            ::link(i % 2 ? fifo.c_str() : file.c_str(), (path + ".new").c_str());
            ::rename((path + ".new").c_str(), path.c_str());
        }
    });
    int regularOpened = 0, fifoOpened = 0;
    // The check before the open that this replaced opened the file 300 to 800 times in 30000.
    for (int i = 0; i < 20000; ++i) {
        OpenedFile opened = OpenRecordFile(path, false);
        if (opened.fd < 0) continue;
        struct stat st {};
        ::fstat(opened.fd, &st);
        // Before the first swap the name is free, and a new file of our own is made there.
        if (!opened.created) S_ISREG(st.st_mode) ? ++regularOpened : ++fifoOpened;
        ::close(opened.fd);
    }
    done = true;
    swapper.join();
    ::close(reader);
    EXPECT_EQ(regularOpened, 0);
    EXPECT_GT(fifoOpened, 0) << "the FIFO was opened at times";
    EXPECT_EQ(ReadAll(file), "keep me\n");
}

// Standard output as the shell made it: "-" must write where the shell points it, appending to
// a file opened for appending and leaving the shell's own descriptor as it was.
TEST(RecordFile, DashIsStandardOutput) {
    ScratchFolder folder;
    struct Case {
        const char* name;
        std::function<int()> stdoutFd;  // what becomes standard output in the child; -1: closed
        const char* error;
    };
    const std::string appended = folder.File("appended.csv");
    { std::ofstream(appended) << "before\n"; }
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const Case cases[] = {
        {"a file opened to append (>>)",
         [&] { return ::open(appended.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC); }, ""},
        {"a pipe", [&] { return pipeEnds[1]; }, ""},
        {"closed", [] { return -1; }, "standard output is closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = c.stdoutFd();
            if (fd >= 0) {
                ::dup2(fd, STDOUT_FILENO);
            } else {
                ::close(STDOUT_FILENO);
            }
            OpenedFile opened = OpenRecordFile(kStandardOutput, false);
            if (opened.error != c.error) ::_exit(10);
            if (opened.fd < 0) ::_exit(0);
            if (::write(opened.fd, "row\n", 4) != 4) ::_exit(11);
            // The shell's descriptor keeps blocking, whatever the recording's does.
            if (::fcntl(STDOUT_FILENO, F_GETFL) & O_NONBLOCK) ::_exit(12);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "status " << status << ": 10 error, 11 write, 12 the shell's descriptor changed";
    }
    ::close(pipeEnds[1]);
    char got[16] = {};
    EXPECT_EQ(::read(pipeEnds[0], got, sizeof got), 4);
    EXPECT_STREQ(got, "row\n");
    ::close(pipeEnds[0]);
    EXPECT_EQ(ReadAll(appended), "before\nrow\n");
}

// Checked at start-up, opened when the window runs: a start-up that fails between the two
// leaves no file behind and empties none.
TEST(RecordFile, ACheckedFileIsMadeOrEmptiedOnlyWhenOpened) {
    ScratchFolder folder;
    const std::string fresh = folder.File("new.csv");
    const std::string old = folder.File("old.csv");
    const std::string taken = folder.File("taken.csv");
    { std::ofstream(old) << "keep me\n"; }
    {
        CheckedRecordFile checked = CheckedRecordFile::Check(fresh, false);
        EXPECT_EQ(checked.Error(), "");
        EXPECT_FALSE(std::filesystem::exists(fresh)) << "the check leaves nothing behind";
        OpenedFile file = checked.Open();
        ASSERT_GE(file.fd, 0) << file.error;
        ::close(file.fd);
        EXPECT_TRUE(std::filesystem::exists(fresh));
    }
    {
        CheckedRecordFile checked = CheckedRecordFile::Check(old, true);
        EXPECT_EQ(checked.Error(), "");
        EXPECT_EQ(ReadAll(old), "keep me\n") << "not emptied before the window runs";
        OpenedFile file = checked.Open();
        ASSERT_GE(file.fd, 0) << file.error;
        ::close(file.fd);
        EXPECT_EQ(ReadAll(old), "");
    }
    {
        CheckedRecordFile checked = CheckedRecordFile::Check(taken, false);
        EXPECT_EQ(checked.Error(), "");
        { std::ofstream(taken) << "someone else's\n"; }  // made meanwhile
        OpenedFile file = checked.Open();
        EXPECT_EQ(file.fd, -1);
        EXPECT_EQ(file.error, "it exists (--overwrite replaces it)");
        EXPECT_EQ(ReadAll(taken), "someone else's\n");
    }
    // The check says at once what the open would.
    EXPECT_EQ(CheckedRecordFile::Check(old, false).Error(), "it exists (--overwrite replaces it)");
    EXPECT_EQ(CheckedRecordFile::Check(folder.File("no/such.csv"), false).Error(),
              "No such file or directory");
}

// A recording that could not start takes away the file it made, and nothing else.
TEST(RecordFile, AnUnwrittenNewFileIsTakenAwayAgain) {
    struct Case {
        const char* name;
        bool existedBefore;                                 // --overwrite of a file
        std::function<void(const std::string&)> meanwhile;  // after the descriptor closed
        bool gone;
    };
    const Case cases[] = {
        {"a new file nothing was written to", false, nullptr, true},
        {"a new file that holds something", false,
         [](const std::string& path) { std::ofstream(path, std::ios::app) << "row\n"; }, false},
        {"another file put in its place", false,
         [](const std::string& path) {
             std::ofstream{path + ".new"};
             std::filesystem::rename(path + ".new", path);
         },
         false},
        {"a file that was there before", true, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string path = folder.File("a.csv");
        if (c.existedBefore) std::ofstream{path};
        OpenedFile file = OpenRecordFile(path, c.existedBefore);
        ASSERT_GE(file.fd, 0) << file.error;
        ::close(file.fd);
        if (c.meanwhile) c.meanwhile(path);
        RemoveUnwritten(path, file);
        EXPECT_EQ(!std::filesystem::exists(path), c.gone);
    }
}

}  // namespace
}  // namespace recording
