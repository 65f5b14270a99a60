// SPDX-License-Identifier: GPL-3.0-or-later
// The writer thread on real files: everything in order, flushed without being asked, and each
// way a file can fail (disk full, file size limit, pipe reader gone, file deleted, a reader that
// takes nothing until the buffer is full) stops it with the reason and whole lines kept.
#include "record_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <optional>
#include <thread>

#include "record_file.h"
#include "recording_files.h"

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
        : writer(
              fd, kHeader, [this](const std::string& r) { reason.set_value(r); }, options) {}
    std::string Reason() {
        auto done = reason.get_future();
        EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return done.get();
    }
    std::promise<std::string> reason;
    RecordWriter writer;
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
            WriterRun run(file.fd);
            int added = 0;
            for (; added < 20000 && run.writer.Add(Report(added)); ++added) {
                if (added % 1000 == 999) std::this_thread::sleep_for(std::chrono::milliseconds(5));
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

TEST(RecordFile, OpeningSaysWhyNot) {
    ScratchFolder folder;
    const std::string existing = folder.File("old.csv");
    { std::ofstream(existing) << "keep me\n"; }
    const std::string fifo = folder.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        bool overwrite;
        const char* error;  // empty: opens
    };
    const Case cases[] = {
        {folder.File("new.csv"), false, ""},
        {existing, false, "it exists (--overwrite replaces it)"},
        {folder.File("missing/a.csv"), false, "No such file or directory"},
        {folder.Path().string(), false, "it is a folder"},
        {folder.Path().string(), true, "it is a folder"},
        {fifo, false, "no program reads this FIFO"},
        {"", false, "no file name given"},
        {existing, true, ""},
    };
    for (const Case& c : cases) {
        OpenedFile file = OpenRecordFile(c.path, c.overwrite);
        EXPECT_EQ(file.error, c.error) << c.path;
        EXPECT_EQ(file.fd >= 0, std::string(c.error).empty()) << c.path;
        if (file.fd >= 0) ::close(file.fd);
    }
    EXPECT_EQ(ReadAll(existing), "") << "--overwrite empties it";
}

}  // namespace
}  // namespace recording
