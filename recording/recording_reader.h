// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a recording, the CSV file the program's recorder writes (recording/csv_format.h, whose
// words it reads), line by line from a file descriptor. It holds one buffer of kBufferSize
// bytes whatever the file holds, examines each byte a bounded number of times, and has no Qt
// and no thread of its own, so every program that reads recordings (the replay, the sigrok
// export, the logger) reads them with it.
//
// What a recording is, as this reader takes it:
//   head  an optional UTF-8 byte order mark, comment lines (`#`) and empty lines, then the
//         column header `time_s,A,B,C,D,E,F,G,H`, all within the first kHeadLimit bytes. The
//         recorder's comments `# pelidron 1.0.0`, `# board: USB 1784:07d8`,
//         `# replay of: ...` and `# started: ...` fill RecordingHeader, its `# time_s: ...`
//         lines are passed over; other comments there are kept as text (its notes).
//   body  every line after the column header is one of
//           a row      `12.345678,0,127,255,3,200,1,128,254`: seconds, then the eight levels
//                      of channels A to H, each 0 to 255;
//           a mark     `# 12.345678 board plugged in`, `# ... board unplugged`,
//                      `# ... 5 reports missing here: ...` (`1 report missing here`),
//                      `# 5.000000 replay jumped from here to 0.000000` (a seek while a
//                      replay was recorded: the rows after it go on from the second time);
//           a note     any other comment that starts with a time, e.g. the recorder's
//                      `# ... no report for ...: a possible loss` (IsPossibleLoss) or a later
//                      program's marks; handed over with its text, to be passed over;
//           nothing    an empty line, or a comment without a time.
//         Anything else is a bad line, handed over as such (Line::Kind::Bad) with what is
//         wrong and its line number, and reading goes on with the next line.
// Line ends are LF; a CR before the LF (a file a spreadsheet saved again) is read as if it
// were not there. Times are digits with a point and digits after it or not, rounded to whole
// microseconds; a minus sign is allowed. A time further than kTimeLimitSeconds (10^9 s, 31.7
// years) from 0 either way is out of range: such a row or mark is bad (a comment starting with
// such a number too), so that every time handed over, and the difference of any two, converts
// to nanoseconds at any replay speed without overflow.
// Rows' times never go back (but after a jump mark, from which they go on as from the first
// row), and a row does not leap ahead of the rows after it:
//   - a row earlier than the last good row before it is bad (TimeGoesBack), even when all the
//     rows after it go on from it (a clock set back stays bad to the end, as the file says);
//   - a row later than the last good row is bad (AheadOfLaterRows) when, of the next
//     kLookAheadRows rows within kLookAheadLines lines after it, more continue from the last
//     good row (at or after it, but before the row) than go on from the row (at or after it);
//     rows earlier than the last good row count for neither. With no good row before it (the
//     first row, the first after a jump mark) every earlier row after it counts against it,
//     and it is bad only when at least kLookAheadRows / 2 of them do. One wild time, or a run
//     of up to kLookAheadRows / 2 of them, is so told and passed over, while a real leap
//     forward that the rows after it follow stays good, and so does a leap in the file's last
//     rows with nothing after it to say otherwise.
// Whether a row is good depends only on the last good row's time and the lines after it, so a
// reader put at a Position decides as one that read from the start. Marks and notes are not
// compared with the rows, since the recorder stamps them on another thread than the rows (a
// plug mark can be a few microseconds later than the first row after it).
//
// Errors of the file as a whole (it cannot be opened or read, it is a directory or a FIFO, it
// is empty, it is not a recording) are text for one line of the form
// "cannot replay FILE: <text>"; see RecordingFile::Open.
//
// A line longer than kMaxLineLength is bad; it is passed over to its end without being kept,
// and a hole of a sparse file inside it (a crash can leave one) is passed over without reading
// it (lseek SEEK_DATA), so a pebibyte of hole costs microseconds. The head's reader does not
// look for such a line's end. Any other long line can be cut short with StopWhen.
//
// Threads: a RecordingFile may be shared by several readers on several threads (they read
// with pread, so none moves another's place; nothing uses the descriptor's offset, which
// SEEK_DATA moves); each RecordingReader belongs to one thread. A failure leaves nothing
// behind: a file that did not open is closed, and a reader that could not read says why and
// hands over no more lines (the lines before stay as they were handed over).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/board.h"
#include "recording/csv_format.h"

namespace recording {

// What a spreadsheet may put before the first line: UTF-8's byte order mark.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Where a reader is in the body: the next line's start, its number, and the time of the last
// good row before it (so that a reader put there checks the next row's time as one that read
// everything before would).
struct Position {
    std::uint64_t offset = 0;
    std::uint64_t line = 0;
    bool hasRow = false;  // a good row came before
    std::int64_t lastRowMicros = 0;
    bool operator==(const Position&) const = default;
};

enum class LineError : std::uint8_t {
    None,
    FieldCount,        // a row without exactly nine fields; `fields` says how many it has
    NotANumber,        // `field` (0 is time_s, 1 to 8 are A to H) is empty or not a number
    LevelTooHigh,      // `field` is a level over 255
    TimeGoesBack,      // earlier than the row before it
    TimeOutOfRange,    // a row's or mark's time beyond kTimeLimitSeconds
    AheadOfLaterRows,  // later than the row before it, and the rows after it go on from that one
    TooLong,           // longer than kMaxLineLength bytes; the whole line is passed over unread
    NulByte,           // holds a NUL byte
    NoLineEnd,         // the file's last line has no line end: it may have been cut off mid-row
};

// One line of the body. `text` points into the reader's buffer and is valid until the next
// call of Next or Seek.
struct Line {
    enum class Kind : std::uint8_t { Row, Plugged, Unplugged, Missing, Jump, Note, Bad };
    Kind kind = Kind::Bad;
    // The line's time. A bad line has 0, but for TimeGoesBack and AheadOfLaterRows the row's
    // own time.
    std::int64_t micros = 0;
    acquisition::Levels levels{};       // Row; also a TimeGoesBack or AheadOfLaterRows row's
    std::uint64_t count = 0;            // Missing: how many reports
    std::int64_t to = 0;                // Jump: where the replay went (`micros`: where from)
    std::string_view text;              // Note (and marks): the comment after its time
    std::uint64_t number = 0;           // line number in the file, from 1
    std::uint64_t offset = 0;           // byte offset of the line's start
    LineError error = LineError::None;  // Bad: what is wrong
    std::uint8_t field = 0;             // Bad, NotANumber and LevelTooHigh: which field
    std::uint32_t fields = 0;           // Bad, FieldCount: how many fields the line has
};

// "line 17: 12 fields, where a row has 9 (time_s and A to H)" and the like: what is wrong with
// a bad line, for one line on standard error.
std::string Describe(const Line& bad);

// An open recording whose head has been read. Movable, not copyable; closes the file.
class RecordingFile {
  public:
    // The first bytes read from the file. Its column header must lie within them.
    static constexpr std::size_t kHeadLimit = 64 * 1024;

    // Opens `path` for reading and reads its head. Never blocks on a FIFO. When it fails,
    // Ok() is false and Error() says why in a few words: the system's reason ("No such file or
    // directory"), "it is a directory", "it is a FIFO, not a file", "it is not a regular
    // file", "the file is empty", or "it is not a recording: ..." with the line that shows it.
    static RecordingFile Open(const std::string& path);
    // The same for a descriptor already open for reading, which it takes over (closed on
    // failure too).
    static RecordingFile FromDescriptor(int fd);

    RecordingFile(RecordingFile&& other) noexcept;
    RecordingFile& operator=(RecordingFile&& other) noexcept;
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;
    ~RecordingFile();

    bool Ok() const { return fd_ >= 0; }
    const std::string& Error() const { return error_; }
    int Descriptor() const { return fd_; }  // -1 unless Ok
    const RecordingHeader& Head() const { return head_; }
    std::uint64_t Size() const { return size_; }  // bytes, when it was opened
    // The position of the body's first line.
    Position BodyStart() const;

  private:
    RecordingFile() = default;
    int fd_ = -1;
    std::string error_;
    RecordingHeader head_;
    std::uint64_t size_ = 0;
};

// Times a recording may hold: 10^9 s either way of 0, in microseconds.
constexpr std::int64_t kTimeLimitSeconds = 1000000000;
constexpr std::int64_t kTimeLimitMicros = kTimeLimitSeconds * 1000000;

class RecordingReader {
  public:
    static constexpr std::size_t kMaxLineLength = 4096;  // bytes before the line end
    static constexpr std::size_t kBufferSize = 64 * 1024;
    // A row is weighed against at most this many rows after it, within this many lines.
    static constexpr std::size_t kLookAheadRows = 16;
    static constexpr std::uint64_t kLookAheadLines = 64;

    // Reads `file`'s body from its first line. `file` must be Ok and outlive the reader.
    explicit RecordingReader(const RecordingFile& file);
    // Reads `fd` from `from` on, e.g. a position the seek index kept.
    RecordingReader(int fd, const Position& from);

    // The next line that says something (rows, marks, notes, bad lines; empty lines and
    // comments without a time are passed over). False at the end of the file, when reading
    // failed (then ReadError() says why) or once stopped. A row is handed over once the lines
    // after it that weigh it (see above) have been read; they are kept parsed, not read again.
    bool Next(Line& line);

    // Continues at `at` (from Here() or from the seek index), forgetting what was buffered.
    void Seek(const Position& at);
    // The position of the next line Next would look at.
    const Position& Here() const { return here_; }

    // The stop hook: once `*stop` is true (set by any thread), Next returns false and Stopped()
    // is true. It is looked at before every read of the file, so a reader sees it within
    // kBufferSize bytes, however long the line it is in (a sparse file's hole, a file of
    // zeros). Null (the default): read to the end.
    void StopWhen(const std::atomic<bool>* stop) { stop_ = stop; }
    bool Stopped() const { return stopped_; }

    // Empty unless a read(2) failed: the system's reason.
    const std::string& ReadError() const { return readError_; }
    // Bytes looked at so far, counting a byte once per look; at most a small multiple of the
    // bytes read (the fuzz target checks it to prove linear time).
    std::uint64_t BytesExamined() const { return examined_; }

  private:
    friend class RecordingFile;  // reads the head with NextRaw
    enum class Raw { Line, TooLong, NoLineEnd, End };
    Raw NextRaw(std::string_view& text, std::uint64_t& offset);
    bool Fill();
    void SkipHole();
    // A line parsed, with where the line after it starts.
    struct Parsed {
        Line line;
        std::string text;  // what line.text said, copied out of the buffer
        std::uint64_t nextOffset = 0;
        std::uint64_t nextLine = 0;
        std::uint64_t sequence = 0;  // counts the lines queued
        bool row = false;            // a row when read (it may be judged bad)
    };
    enum class Read { Parsed, Silent, End };
    Read ReadOne(Parsed& out);
    bool ReadAhead();  // one more line queued; false at the end (or an error, a stop)
    Parsed& Ahead(std::size_t i) { return ahead_[(first_ + i) % kQueue]; }
    bool LeapsAhead(std::int64_t micros);  // the front row, later than the last good one

    int fd_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;  // the unread bytes are buffer_[begin_, end_)
    std::size_t end_ = 0;
    std::size_t searched_ = 0;      // buffer_[begin_, searched_) holds no line end
    std::uint64_t readOffset_ = 0;  // file offset of buffer_[end_]
    bool atEnd_ = false;
    bool skipping_ = false;  // inside a line longer than kMaxLineLength
    bool headOnly_ = false;  // RecordingFile's reader: a long line is not read to its end
    const std::atomic<bool>* stop_ = nullptr;
    bool stopped_ = false;
    Position raw_;   // NextRaw's place: offset and line only
    Position here_;  // after the last line handed over
    // Read, not yet handed over: a ring of kQueue, of which a row and the lines weighing it
    // take at most kLookAheadLines + 1; the line handed over last stays in the slot after
    // them, so that its Line's text is valid until the next call.
    static constexpr std::size_t kQueue = 128;
    static_assert(kQueue >= kLookAheadLines + 2);
    std::vector<Parsed> ahead_;
    std::size_t first_ = 0;
    std::size_t queuedLines_ = 0;
    bool rawEnd_ = false;
    // The rows queued, and the last one queued that was earlier than the row queued before
    // it: from the front on rows rise when that came no later than the front.
    std::size_t queuedRows_ = 0;
    std::uint64_t queued_ = 0;
    std::uint64_t lastFall_ = 0;
    bool hasQueuedRow_ = false;
    std::int64_t lastQueuedMicros_ = 0;
    std::string readError_;
    std::uint64_t examined_ = 0;
};

}  // namespace recording
