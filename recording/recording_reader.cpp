// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/recording_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace replay {

namespace {

constexpr std::string_view kColumnHeader = "time_s,A,B,C,D,E,F,G,H";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr int kRowFields = 9;
constexpr std::int64_t kWholeBound = 1000000000000;  // past kTimeLimitSeconds, inside int64 us
constexpr int kMaxCountDigits = 18;                  // inside uint64

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view WithoutCr(std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

enum class TimeParse { Ok, NotANumber, OutOfRange };

// `[-]digits[.digits]` in seconds, rounded to the nearest microsecond, within
// kTimeLimitMicros.
TimeParse ParseTime(std::string_view text, std::int64_t& micros) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    const std::size_t wholeStart = i;
    std::int64_t whole = 0;
    bool huge = false;  // any number of digits is a number, but one out of range
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        if (!huge) {
            whole = whole * 10 + (text[i] - '0');
            huge = whole >= kWholeBound;
        }
    }
    if (i == wholeStart) return TimeParse::NotANumber;
    std::int64_t fraction = 0;
    int digits = 0;
    bool roundUp = false;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fractionStart = ++i;
        for (; i < text.size() && IsDigit(text[i]); ++i) {
            if (digits < 6) {
                fraction = fraction * 10 + (text[i] - '0');
            } else if (digits == 6) {
                roundUp = text[i] >= '5';
            }
            if (digits <= 6) ++digits;
        }
        if (i == fractionStart) return TimeParse::NotANumber;
    }
    if (i != text.size()) return TimeParse::NotANumber;
    if (huge) {
        micros = 0;
        return TimeParse::OutOfRange;
    }
    for (int d = std::min(digits, 6); d < 6; ++d) fraction *= 10;
    micros = whole * 1000000 + fraction + (roundUp ? 1 : 0);
    if (negative) micros = -micros;
    if (micros > kTimeLimitMicros || micros < -kTimeLimitMicros) {
        micros = 0;
        return TimeParse::OutOfRange;
    }
    return TimeParse::Ok;
}

enum class LevelParse { Ok, NotANumber, TooHigh };

LevelParse ParseLevel(std::string_view text, std::uint8_t& level) {
    if (text.empty()) return LevelParse::NotANumber;
    unsigned value = 0;
    bool tooHigh = false;
    for (char c : text) {
        if (!IsDigit(c)) return LevelParse::NotANumber;
        if (!tooHigh) value = value * 10 + static_cast<unsigned>(c - '0');
        tooHigh = tooHigh || value > 255;
    }
    if (tooHigh) return LevelParse::TooHigh;
    level = static_cast<std::uint8_t>(value);
    return LevelParse::Ok;
}

// "5 reports missing here..." or "1 report missing here...": the count, else 0.
std::uint64_t MissingCount(std::string_view text) {
    std::size_t i = 0;
    std::uint64_t count = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        if (i == kMaxCountDigits) return 0;
        count = count * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    if (i == 0) return 0;
    const std::string_view rest = text.substr(i);
    const bool marked =
        rest.starts_with(" reports missing here") || rest.starts_with(" report missing here");
    return marked ? count : 0;
}

// The recorder's words for a seek in a replay, before the time it went to.
constexpr std::string_view kJumpedTo = "replay jumped from here to ";

// A comment of the body: a mark, a note, or (false) nothing to hand over.
bool ParseComment(std::string_view text, Line& line) {
    text.remove_prefix(1);  // '#'
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    const std::size_t space = text.find(' ');
    switch (ParseTime(text.substr(0, space), line.micros)) {
        case TimeParse::Ok:
            break;
        case TimeParse::NotANumber:
            return false;
        case TimeParse::OutOfRange:
            line.micros = 0;
            line.kind = Line::Kind::Bad;
            line.error = LineError::TimeOutOfRange;
            return true;
    }
    const std::string_view said = space == std::string_view::npos ? "" : text.substr(space + 1);
    line.text = said;
    if (said == "board plugged in") {
        line.kind = Line::Kind::Plugged;
    } else if (said == "board unplugged") {
        line.kind = Line::Kind::Unplugged;
    } else if (said.starts_with(kJumpedTo)) {
        switch (ParseTime(said.substr(kJumpedTo.size()), line.to)) {
            case TimeParse::Ok:
                line.kind = Line::Kind::Jump;
                break;
            case TimeParse::NotANumber:
                line.kind = Line::Kind::Note;
                break;
            case TimeParse::OutOfRange:
                line.micros = 0;
                line.to = 0;
                line.kind = Line::Kind::Bad;
                line.error = LineError::TimeOutOfRange;
                break;
        }
    } else if ((line.count = MissingCount(said)) != 0) {
        line.kind = Line::Kind::Missing;
    } else {
        line.kind = Line::Kind::Note;
    }
    return true;
}

void ParseFields(std::string_view text, Line& line) {
    line.kind = Line::Kind::Bad;
    std::uint32_t fields = 1;
    for (char c : text) fields += c == ',' ? 1 : 0;
    if (fields != kRowFields) {
        line.error = LineError::FieldCount;
        line.fields = fields;
        return;
    }
    std::size_t start = 0;
    for (int field = 0; field < kRowFields; ++field) {
        const std::size_t comma = text.find(',', start);
        const std::string_view value = text.substr(start, comma - start);
        start = comma + 1;
        line.field = static_cast<std::uint8_t>(field);
        if (field == 0) {
            const TimeParse time = ParseTime(value, line.micros);
            if (time != TimeParse::Ok) {
                line.error = time == TimeParse::NotANumber ? LineError::NotANumber
                                                           : LineError::TimeOutOfRange;
                return;
            }
            continue;
        }
        switch (ParseLevel(value, line.levels[field - 1])) {
            case LevelParse::Ok:
                break;
            case LevelParse::NotANumber:
                line.error = LineError::NotANumber;
                return;
            case LevelParse::TooHigh:
                line.error = LineError::LevelTooHigh;
                return;
        }
    }
    line.field = 0;
    line.kind = Line::Kind::Row;
}

// A row, or a bad line whose time and levels stay 0.
void ParseRow(std::string_view text, Line& line) {
    ParseFields(text, line);
    if (line.kind == Line::Kind::Bad) {
        line.micros = 0;
        line.levels = {};
    }
}

std::string FieldName(std::uint8_t field) {
    if (field == 0) return "time_s";
    return std::string(1, static_cast<char>('A' + field - 1));
}

std::string SystemReason(int error) {
    return std::strerror(error);
}

}  // namespace

std::string Describe(const Line& bad) {
    std::string out = "line " + std::to_string(bad.number) + ": ";
    switch (bad.error) {
        case LineError::None:
            return out + "read";
        case LineError::FieldCount:
            return out + std::to_string(bad.fields) + (bad.fields == 1 ? " field" : " fields") +
                   ", where a row has 9 (time_s and A to H)";
        case LineError::NotANumber:
            return out + FieldName(bad.field) + " is not a number" +
                   (bad.field == 0 ? " of seconds" : " (0 to 255)");
        case LineError::LevelTooHigh:
            return out + FieldName(bad.field) + " is over 255";
        case LineError::TimeGoesBack:
            return out + "its time is earlier than the row before it";
        case LineError::TimeOutOfRange:
            return out + "its time is beyond " + std::to_string(kTimeLimitSeconds) +
                   " s either way (31 years)";
        case LineError::AheadOfLaterRows:
            return out + "its time is ahead of the rows after it";
        case LineError::TooLong:
            return out + "longer than " + std::to_string(RecordingReader::kMaxLineLength) +
                   " bytes";
        case LineError::NulByte:
            return out + "holds a NUL byte";
        case LineError::NoLineEnd:
            return out + "the last line has no line end (cut off?)";
    }
    return out;
}

RecordingReader::RecordingReader(const RecordingFile& file)
    : RecordingReader(file.Descriptor(), file.BodyStart()) {}

RecordingReader::RecordingReader(int fd, const Position& from)
    : fd_(fd), buffer_(kBufferSize), ahead_(kQueue) {
    Seek(from);
}

void RecordingReader::Seek(const Position& at) {
    here_ = at;
    raw_ = at;
    queuedLines_ = 0;
    rawEnd_ = false;
    queuedRows_ = 0;
    hasQueuedRow_ = false;
    readOffset_ = at.offset;
    begin_ = end_ = searched_ = 0;
    atEnd_ = false;
    skipping_ = false;
    stopped_ = false;
    readError_.clear();
}

bool RecordingReader::Fill() {
    // What is left is part of one line no longer than kMaxLineLength: moving it is cheap.
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        searched_ -= begin_;
        begin_ = 0;
    }
    for (;;) {
        const ssize_t n = pread(fd_, buffer_.data() + end_, buffer_.size() - end_,
                                static_cast<off_t>(readOffset_));
        if (n > 0) {
            end_ += static_cast<std::size_t>(n);
            readOffset_ += static_cast<std::uint64_t>(n);
            return true;
        }
        if (n == 0) {
            atEnd_ = true;
            return true;
        }
        if (errno == EINTR) continue;
        readError_ = SystemReason(errno);
        return false;
    }
}

RecordingReader::Raw RecordingReader::NextRaw(std::string_view& text, std::uint64_t& offset) {
    for (;;) {
        if (searched_ < end_) {
            const char* from = buffer_.data() + searched_;
            const auto* lineEnd =
                static_cast<const char*>(std::memchr(from, '\n', end_ - searched_));
            if (lineEnd) {
                const std::size_t at = static_cast<std::size_t>(lineEnd - buffer_.data());
                examined_ += at + 1 - searched_;
                const std::uint64_t next = readOffset_ - (end_ - at) + 1;
                offset = raw_.offset;
                const bool tooLong = skipping_ || at - begin_ > kMaxLineLength;
                text = std::string_view(buffer_.data() + begin_, at - begin_);
                begin_ = searched_ = at + 1;
                raw_.offset = next;
                ++raw_.line;
                skipping_ = false;
                return tooLong ? Raw::TooLong : Raw::Line;
            }
            examined_ += end_ - searched_;
            searched_ = end_;
        }
        if (!skipping_ && end_ - begin_ > kMaxLineLength) {
            skipping_ = true;
            if (headOnly_) {  // the head is refused at such a line: its end does not matter
                offset = raw_.offset;
                ++raw_.line;
                return Raw::TooLong;
            }
        }
        if (skipping_) begin_ = searched_ = end_;  // the long line is not kept, only passed
        if (atEnd_) {
            if (!skipping_ && begin_ == end_) return Raw::End;
            offset = raw_.offset;
            text = std::string_view(buffer_.data() + begin_, end_ - begin_);
            const Raw raw = skipping_ ? Raw::TooLong : Raw::NoLineEnd;
            begin_ = searched_ = end_;
            raw_.offset = readOffset_;
            ++raw_.line;
            skipping_ = false;
            return raw;
        }
        if (stop_ && stop_->load(std::memory_order_relaxed)) {
            stopped_ = true;
            return Raw::End;
        }
        if (skipping_) SkipHole();
        if (!Fill()) return Raw::End;
    }
}

// A hole of a sparse file reads as NUL bytes, which hold no line end: inside a long line the
// reader may go on from the hole's end without reading it. A hole of 1 PiB costs one lseek.
void RecordingReader::SkipHole() {
    if (end_ > begin_) return;  // not at a read that starts afresh
    const off_t data = lseek(fd_, static_cast<off_t>(readOffset_), SEEK_DATA);
    if (data >= 0) {
        if (static_cast<std::uint64_t>(data) > readOffset_) {
            readOffset_ = static_cast<std::uint64_t>(data);
        }
        return;
    }
    // ENXIO: nothing but a hole up to the end of the file. Other errors (no SEEK_DATA
    // here): the bytes are read as they are.
    if (errno != ENXIO) return;
    struct stat status {};
    if (fstat(fd_, &status) == 0 && static_cast<std::uint64_t>(status.st_size) > readOffset_) {
        readOffset_ = static_cast<std::uint64_t>(status.st_size);
    }
}

RecordingReader::Read RecordingReader::ReadOne(Parsed& out) {
    std::string_view text;
    std::uint64_t offset = 0;
    const Raw raw = NextRaw(text, offset);
    if (raw == Raw::End) return Read::End;
    Line& line = out.line;
    line = Line{};
    line.number = raw_.line - 1;
    line.offset = offset;
    out.nextOffset = raw_.offset;
    out.nextLine = raw_.line;
    out.text.clear();
    if (raw == Raw::TooLong || raw == Raw::NoLineEnd) {
        line.error = raw == Raw::TooLong ? LineError::TooLong : LineError::NoLineEnd;
        return Read::Parsed;
    }
    examined_ += text.size();
    if (std::memchr(text.data(), '\0', text.size())) {
        line.error = LineError::NulByte;
        return Read::Parsed;
    }
    text = WithoutCr(text);
    if (text.empty()) return Read::Silent;
    if (text.front() == '#') {
        if (!ParseComment(text, line)) return Read::Silent;
        out.text.assign(line.text);
        line.text = {};
        return Read::Parsed;
    }
    ParseRow(text, line);
    return Read::Parsed;
}

bool RecordingReader::ReadAhead() {
    for (;;) {
        if (rawEnd_) return false;
        Parsed& parsed = Ahead(queuedLines_);
        switch (ReadOne(parsed)) {
            case Read::End:
                rawEnd_ = true;
                return false;
            case Read::Silent:
                if (queuedLines_ > 0) return true;  // a line looked at, for the look-ahead's bound
                continue;
            case Read::Parsed:
                ++queuedLines_;
                parsed.sequence = ++queued_;
                parsed.row = parsed.line.kind == Line::Kind::Row;  // the slot held another line
                if (parsed.row) {
                    ++queuedRows_;
                    if (hasQueuedRow_ && parsed.line.micros < lastQueuedMicros_) {
                        lastFall_ = parsed.sequence;
                    }
                    hasQueuedRow_ = true;
                    lastQueuedMicros_ = parsed.line.micros;
                }
                return true;
        }
    }
}

bool RecordingReader::LeapsAhead(std::int64_t micros) {
    const std::uint64_t number = Ahead(0).line.number;
    // The usual case, without looking at each: the rows queued after the front all rise from
    // it, and enough of them lie within the lines weighed.
    const std::uint64_t front = Ahead(0).sequence;
    while (lastFall_ <= front) {
        if (2 * (queuedRows_ - 1) >= kLookAheadRows) {
            if (Ahead(queuedLines_ - 1).line.number <= number + kLookAheadLines) return false;
            break;
        }
        if (raw_.line - 1 >= number + kLookAheadLines || queuedLines_ + 2 > kQueue ||
            !ReadAhead()) {
            break;
        }
    }
    std::size_t index = 1;
    std::size_t rows = 0;
    std::size_t goOnFromLast = 0;
    std::size_t goOnFromThis = 0;
    for (;;) {
        if (index == queuedLines_) {
            if (raw_.line - 1 >= number + kLookAheadLines || queuedLines_ + 2 > kQueue ||
                !ReadAhead()) {
                break;
            }
            if (index == queuedLines_) continue;  // an empty line or a comment
        }
        const Line& later = Ahead(index++).line;
        if (later.number > number + kLookAheadLines) break;
        if (later.kind == Line::Kind::Jump) break;  // the rows after it go on from elsewhere
        if (later.kind != Line::Kind::Row) continue;
        if (later.micros >= micros) {
            // Half of the rows weighed: the rest cannot outweigh them (the usual case, read
            // no further than needed).
            if (2 * ++goOnFromThis >= kLookAheadRows) break;
        } else if (!here_.hasRow || later.micros >= here_.lastRowMicros) {
            ++goOnFromLast;
        }
        if (++rows == kLookAheadRows) break;
    }
    // With no row before it to go on from, a row is judged only on half the rows weighed.
    if (!here_.hasRow && 2 * goOnFromLast < kLookAheadRows) return false;
    return goOnFromLast > goOnFromThis;
}

bool RecordingReader::Next(Line& line) {
    if (stopped_) return false;
    if (queuedLines_ == 0 && !ReadAhead()) {
        if (!stopped_) {
            here_.offset = raw_.offset;
            here_.line = raw_.line;
        }
        return false;
    }
    Parsed& front = Ahead(0);
    Line& row = front.line;
    if (row.kind == Line::Kind::Row) {
        if (here_.hasRow && row.micros < here_.lastRowMicros) {
            row.kind = Line::Kind::Bad;
            row.error = LineError::TimeGoesBack;
        } else if ((!here_.hasRow || row.micros > here_.lastRowMicros) && LeapsAhead(row.micros)) {
            // Weighed against lines that a stop cut short: not handed over, as a reader that
            // read them might decide otherwise.
            if (stopped_) return false;
            row.kind = Line::Kind::Bad;
            row.error = LineError::AheadOfLaterRows;
        } else {
            if (stopped_) return false;
            here_.hasRow = true;
            here_.lastRowMicros = row.micros;
        }
    }
    // The rows after a jump go on from where it went, earlier or later.
    if (front.line.kind == Line::Kind::Jump) here_.hasRow = false;
    first_ = (first_ + 1) % kQueue;
    --queuedLines_;
    if (front.row) --queuedRows_;
    here_.offset = front.nextOffset;
    here_.line = front.nextLine;
    line = front.line;
    if (!front.text.empty()) line.text = front.text;
    return true;
}

// RecordingFile

RecordingFile RecordingFile::Open(const std::string& path) {
    // O_NONBLOCK: opening a FIFO with no writer would wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        RecordingFile failed;
        failed.error_ = SystemReason(errno);
        return failed;
    }
    return FromDescriptor(fd);
}

RecordingFile RecordingFile::FromDescriptor(int fd) {
    RecordingFile file;
    auto fail = [&](std::string error) {
        ::close(fd);
        file.error_ = std::move(error);
        return std::move(file);
    };
    struct stat status {};
    if (fstat(fd, &status) != 0) return fail(SystemReason(errno));
    if (S_ISDIR(status.st_mode)) return fail("it is a directory");
    if (S_ISFIFO(status.st_mode)) return fail("it is a FIFO, not a file");
    if (!S_ISREG(status.st_mode)) return fail("it is not a regular file");
    if (status.st_size == 0) return fail("the file is empty");
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    const std::string notRecording = "it is not a recording: ";
    const std::string noHeader = "no column header " + std::string(kColumnHeader) +
                                 " in its first " + std::to_string(kHeadLimit / 1024) + " KiB";
    RecordingReader reader(fd, Position{0, 1, false, 0});
    reader.headOnly_ = true;
    RecordingHead head;
    bool firstComment = true;
    for (;;) {
        std::string_view text;
        std::uint64_t offset = 0;
        const RecordingReader::Raw raw = reader.NextRaw(text, offset);
        const std::uint64_t number = reader.raw_.line - 1;
        const std::string lineName = "line " + std::to_string(number);
        if (raw == RecordingReader::Raw::End) {
            if (!reader.readError_.empty()) return fail(reader.readError_);
            return fail(notRecording + noHeader);
        }
        if (offset >= kHeadLimit) return fail(notRecording + noHeader);
        if (raw == RecordingReader::Raw::TooLong) {
            return fail(notRecording + lineName + " is longer than " +
                        std::to_string(RecordingReader::kMaxLineLength) + " bytes");
        }
        if (std::memchr(text.data(), '\0', text.size())) {
            return fail(notRecording + "it holds binary data (a NUL byte in " + lineName + ")");
        }
        if (number == 1 && text.starts_with(kByteOrderMark)) text.remove_prefix(3);
        head.crlf = !text.empty() && text.back() == '\r';
        text = WithoutCr(text);
        if (text == kColumnHeader) {
            head.headerLine = number;
            head.bodyOffset = reader.raw_.offset;
            break;
        }
        if (text.empty()) continue;
        if (text.front() != '#') {
            return fail(notRecording + lineName +
                        " is neither a comment (#) nor the column header " +
                        std::string(kColumnHeader));
        }
        std::string_view comment = text.substr(1);
        while (comment.starts_with(' ')) comment.remove_prefix(1);
        if (comment.starts_with("board: USB ")) {
            unsigned vendor = 0;
            unsigned product = 0;
            const std::string ids(comment.substr(11));
            if (std::sscanf(ids.c_str(), "%4x:%4x", &vendor, &product) == 2) {
                head.vendorId = static_cast<std::uint16_t>(vendor);
                head.productId = static_cast<std::uint16_t>(product);
            }
        } else if (comment.starts_with("started: ")) {
            head.startedAt = std::string(comment.substr(9));
        } else if (firstComment) {
            // "# pelidron 1.0.0"
            const std::size_t space = comment.find(' ');
            if (space != std::string_view::npos && comment.find(' ', space + 1) == comment.npos) {
                head.program = std::string(comment.substr(0, space));
                head.version = std::string(comment.substr(space + 1));
            } else {
                head.comments.emplace_back(comment);
            }
        } else {
            head.comments.emplace_back(comment);
        }
        firstComment = false;
    }
    file.fd_ = fd;
    file.head_ = std::move(head);
    file.size_ = static_cast<std::uint64_t>(status.st_size);
    return file;
}

RecordingFile::RecordingFile(RecordingFile&& other) noexcept {
    *this = std::move(other);
}

RecordingFile& RecordingFile::operator=(RecordingFile&& other) noexcept {
    if (this == &other) return *this;
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
    error_ = std::move(other.error_);
    head_ = std::move(other.head_);
    size_ = other.size_;
    return *this;
}

RecordingFile::~RecordingFile() {
    if (fd_ >= 0) ::close(fd_);
}

Position RecordingFile::BodyStart() const {
    return Position{head_.bodyOffset, head_.headerLine + 1, false, 0};
}

}  // namespace replay
