// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of a recording's body: the buffer and its lines, and the rule that weighs a row's
// time against the rows after it (the look-ahead, recording/recording_reader.h).
#include "recording/recording_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "recording/line_grammar.h"

namespace recording {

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
        readError_ = std::strerror(errno);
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

}  // namespace recording
