// SPDX-License-Identifier: GPL-3.0-or-later
// A recording as a file: what its head says, what is not a recording and why, a sparse file's
// hole, and a stop in a line that never ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "recording/recording_reader.h"
#include "tests/recording/reader_lines.h"

namespace recording {
namespace {

using testing::Bad;
using testing::ExpectSame;
using testing::FileWith;
using testing::kFirstBodyLine;
using testing::kHead;
using testing::Mark;
using testing::ReadAll;
using testing::Row;

TEST(RecordingFile, TheHeadSaysWhatTheRecorderWrote) {
    struct Case {
        std::string text;
        std::string program;
        std::string version;
        std::uint16_t vendorId;
        std::uint16_t productId;
        std::string startedAt;
        std::vector<std::string> notes;
        std::string replayOf;
        bool crlf;
        std::uint64_t headerLine;
    };
    const std::string started = "2026-12-22T07:01:02.345+01:00";
    const Case cases[] = {
        {kHead, "pelidron", "1.0.0", 0x1784, 0x07D8, started, {}, "", false, 5},
        // A recording of a replay names the file in place of the board.
        {"# pelidron 1.0.0\n# replay of: first.csv\n# started: 2026-12-22T07:01:02.345+01:00\n"
         "# time_s: seconds since the start, the replayed file's own times\n"
         "time_s,A,B,C,D,E,F,G,H\n",
         "pelidron",
         "1.0.0",
         0,
         0,
         started,
         {},
         "first.csv",
         false,
         5},
        // Saved again by a spreadsheet: a byte order mark and CRLF.
        {"\xEF\xBB\xBF# pelidron 1.0.0\r\n# board: USB 1784:07d8\r\ntime_s,A,B,C,D,E,F,G,H\r\n",
         "pelidron",
         "1.0.0",
         0x1784,
         0x07D8,
         "",
         {},
         "",
         true,
         3},
        // Only the column header, without its line end.
        {"time_s,A,B,C,D,E,F,G,H", "", "", 0, 0, "", {}, "", false, 1},
        {"\n# odd\n\ntime_s,A,B,C,D,E,F,G,H\n", "", "", 0, 0, "", {"odd"}, "", false, 4},
        // Later comments are kept as they are, such as the channels' calibration.
        {"# pelidron 1.0.0\n#  channel A: 1 V per count, offset 0 V\n# a b "
         "c\ntime_s,A,B,C,D,E,F,G,H\n",
         "pelidron",
         "1.0.0",
         0,
         0,
         "",
         {"channel A: 1 V per count, offset 0 V", "a b c"},
         "",
         false,
         4},
    };
    for (const Case& c : cases) {
        RecordingFile file = FileWith(c.text);
        ASSERT_TRUE(file.Ok()) << file.Error();
        const RecordingHeader& head = file.Head();
        EXPECT_EQ(head.program, c.program);
        EXPECT_EQ(head.version, c.version);
        EXPECT_EQ(head.vendorId, c.vendorId);
        EXPECT_EQ(head.productId, c.productId);
        EXPECT_EQ(head.startedAt, c.startedAt);
        EXPECT_EQ(head.notes, c.notes);
        EXPECT_EQ(head.replayOf, c.replayOf);
        EXPECT_EQ(head.crlf, c.crlf);
        EXPECT_EQ(head.headerLine, c.headerLine);
        EXPECT_EQ(head.bodyOffset, c.text.size());  // the column header is the last line
    }
}

class ScratchFolder {
  public:
    ScratchFolder() {
        char pattern[] = "/tmp/pelidron-replay-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

TEST(RecordingFile, WhatIsNotARecordingSaysWhy) {
    ScratchFolder folder;
    const std::string fifo = folder.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;  // or, below, the file's text
        std::string error;
    };
    const Case paths[] = {
        {folder.File("missing.csv"), "No such file or directory"},
        {folder.File(""), "it is a directory"},
        {fifo, "it is a FIFO, not a file"},
        {"/dev/null", "it is not a regular file"},
    };
    for (const Case& c : paths) {
        const RecordingFile file = RecordingFile::Open(c.path);
        EXPECT_FALSE(file.Ok()) << c.path;
        EXPECT_EQ(file.Error(), c.error) << c.path;
        EXPECT_EQ(file.Descriptor(), -1);
    }

    const std::string noHeader =
        "it is not a recording: no column header time_s,A,B,C,D,E,F,G,H in its first 64 KiB";
    const Case texts[] = {
        {"", "the file is empty"},
        {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16),
         "it is not a recording: line 1 is neither a comment (#) nor the column header "
         "time_s,A,B,C,D,E,F,G,H"},
        {std::string("# ok\nGIF89a\0\0", 13),
         "it is not a recording: it holds binary data (a NUL byte in line 2)"},
        {"time,value\n0.1,3\n",
         "it is not a recording: line 1 is neither a comment (#) nor the column header "
         "time_s,A,B,C,D,E,F,G,H"},
        {kHead.substr(0, kHead.size() - 23) + "0.004711,1,2,3,4,5,6,7,8\n",
         "it is not a recording: line 5 is neither a comment (#) nor the column header "
         "time_s,A,B,C,D,E,F,G,H"},
        {"# only comments\n# and nothing else\n", noHeader},
        {std::string(70000, '\n') + "time_s,A,B,C,D,E,F,G,H\n", noHeader},
        {std::string(5000, 'x') + "\n", "it is not a recording: line 1 is longer than 4096 bytes"},
    };
    for (const Case& c : texts) {
        const RecordingFile file = FileWith(c.path);
        EXPECT_FALSE(file.Ok()) << c.error;
        EXPECT_EQ(file.Error(), c.error);
    }
}

// A recording with a hole of `hole` bytes (ftruncate, nothing written there) after `before`
// and `after` written at its end.
RecordingFile FileWithHole(const std::string& before, std::uint64_t hole,
                           const std::string& after) {
    const int fd = memfd_create("sparse", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    const std::string head = kHead + before;
    EXPECT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    const off_t end = static_cast<off_t>(head.size() + hole);
    EXPECT_EQ(ftruncate(fd, end), 0);
    EXPECT_EQ(pwrite(fd, after.data(), after.size(), end), static_cast<ssize_t>(after.size()));
    return RecordingFile::FromDescriptor(fd);
}

constexpr std::uint64_t kPebibyte = std::uint64_t{1} << 50;

// A crash can leave a hole of NUL bytes in a file; it is one long bad line, passed over
// without reading it, and the rows after it are read. (Read byte by byte, a pebibyte takes
// days.)
TEST(RecordingReader, AHoleOfAPebibyteIsOneLongLineAndTheRowsAfterItAreRead) {
    struct Case {
        const char* name;
        std::string after;
        std::vector<Line> want;  // after the row before the hole
    };
    const Case cases[] = {
        {"rows after",
         "\n3.0,3,3,3,3,3,3,3,3\n",
         {Bad(LineError::TooLong), Row(3000000, {3, 3, 3, 3, 3, 3, 3, 3})}},
        {"a hole to the end", "", {Bad(LineError::TooLong)}},
    };
    for (const Case& c : cases) {
        RecordingFile file = FileWithHole("1.0,1,1,1,1,1,1,1,1\n", kPebibyte, c.after);
        ASSERT_TRUE(file.Ok()) << c.name << ": " << file.Error();
        RecordingReader reader(file);
        const std::vector<Line> lines = ReadAll(reader);
        ASSERT_EQ(lines.size(), c.want.size() + 1) << c.name;
        for (std::size_t i = 0; i < c.want.size(); ++i) ExpectSame(lines[i + 1], c.want[i], c.name);
        EXPECT_EQ(reader.Here().offset, file.Size()) << c.name;
        EXPECT_LT(reader.BytesExamined(), 4 * RecordingReader::kBufferSize) << c.name;
    }
    // Nor does the head's reader read a pebibyte to refuse a file.
    const int fd = memfd_create("sparse", MFD_CLOEXEC);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kPebibyte)), 0);
    const RecordingFile nothing = RecordingFile::FromDescriptor(fd);
    EXPECT_EQ(nothing.Error(), "it is not a recording: line 1 is longer than 4096 bytes");
}

// The stop hook is looked at before each read: once set, at most the buffer's bytes are
// looked at, however long the line. Lines read before are handed over.
TEST(RecordingReader, AStopIsSeenWithinOneBufferOfALongLine) {
    std::string rows;
    for (int i = 0; i < 20; ++i) rows += std::to_string(i) + ".0,1,1,1,1,1,1,1,1\n";
    const std::string longLine(8 * 1024 * 1024, 'x');
    RecordingFile file = FileWith(kHead + rows + longLine + "\n" + "20.0,2,2,2,2,2,2,2,2\n");
    ASSERT_TRUE(file.Ok());
    std::atomic<bool> stop{false};
    RecordingReader reader(file);
    reader.StopWhen(&stop);
    Line line;
    ASSERT_TRUE(reader.Next(line));
    const std::uint64_t examined = reader.BytesExamined();
    stop = true;
    int more = 0;
    while (reader.Next(line)) {
        EXPECT_EQ(line.kind, Line::Kind::Row);
        ++more;
    }
    EXPECT_LE(more, 19);  // the rows before the long line, or fewer
    EXPECT_TRUE(reader.Stopped());
    EXPECT_EQ(reader.ReadError(), "");
    // What was in the buffer, each byte looked at by the search for line ends and the parse;
    // the 8 MiB line would be 64 times as much.
    EXPECT_LE(reader.BytesExamined() - examined, 2 * RecordingReader::kBufferSize);
    EXPECT_FALSE(reader.Next(line)) << "stays stopped while the flag is set";
}

// /dev/zero: a line of NUL bytes that never ends and is no hole. A reader on another thread
// in it returns, stopped, once the flag is set; without the hook it would read for ever.
TEST(RecordingReader, AStopEndsAReaderInAnEndlessLine) {
    const int fd = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::atomic<bool> stop{false};
    std::promise<bool> stopped;
    std::future<bool> result = stopped.get_future();
    std::thread scan([&] {
        RecordingReader reader(fd, Position{0, 1, false, 0});
        reader.StopWhen(&stop);
        Line line;
        while (reader.Next(line)) {
        }
        stopped.set_value(reader.Stopped());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // well inside the line
    stop = true;
    // Only so that a broken hook fails the test instead of hanging it.
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        scan.detach();
        FAIL() << "the reader did not see the stop";
    }
    EXPECT_TRUE(result.get());
    scan.join();
    close(fd);
}

}  // namespace
}  // namespace recording
