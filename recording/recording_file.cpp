// SPDX-License-Identifier: GPL-3.0-or-later
// An open recording: the file and its head, read up to the column header.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "recording/line_grammar.h"
#include "recording/recording_reader.h"

namespace recording {

// Turns a path or an open descriptor into a recording whose head is parsed and whose body is ready
// to read. Open only obtains the descriptor; FromDescriptor rejects what is not a non-empty
// regular file, then takes raw lines from a RecordingReader until the column header, filling the
// head from the comments on the way. The descriptor is stored last, so a failed object holds just
// an error text. BodyStart then gives readers their first position.
RecordingFile RecordingFile::Open(const std::string& path) {
    // O_NONBLOCK: opening a FIFO with no writer would wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        RecordingFile failed;
        failed.error_ = std::strerror(errno);
        return failed;
    }
    return FromDescriptor(fd);
}

RecordingFile RecordingFile::FromDescriptor(int fd) {
    RecordingFile file;
    // Closes `fd` itself, since `file.fd_` is still -1 and the destructor would not. The text is
    // built before the close, so errno is still the failed call's. The move is needed: `file` is
    // captured by reference and cannot be copied.
    auto fail = [&](std::string error) {
        ::close(fd);
        file.error_ = std::move(error);
        return std::move(file);
    };
    struct stat status {};
    if (fstat(fd, &status) != 0) return fail(std::strerror(errno));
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
    RecordingHeader head;
    bool firstComment = true;
    for (;;) {
        std::string_view text;
        std::uint64_t offset = 0;
        const RecordingReader::Raw raw = reader.NextRaw(text, offset);
        // NextRaw has already counted the line it returned, so its own number is one less.
        const std::uint64_t number = reader.raw_.line - 1;
        const std::string lineName = "line " + std::to_string(number);
        if (raw == RecordingReader::Raw::End) {
            if (!reader.readError_.empty()) return fail(reader.readError_);
            return fail(notRecording + noHeader);
        }
        // Tested on the line's start, so endless comments are given up after 64 KiB.
        if (offset >= kHeadLimit) return fail(notRecording + noHeader);
        if (raw == RecordingReader::Raw::TooLong) {
            return fail(notRecording + lineName + " is longer than " +
                        std::to_string(RecordingReader::kMaxLineLength) + " bytes");
        }
        if (std::memchr(text.data(), '\0', text.size())) {
            return fail(notRecording + "it holds binary data (a NUL byte in " + lineName + ")");
        }
        if (number == 1 && text.starts_with(kByteOrderMark)) {
            text.remove_prefix(kByteOrderMark.size());
        }
        // Overwritten by each line, so the column header's own line end decides.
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
        ReadHeadComment(comment, firstComment, head);
        firstComment = false;
    }
    file.fd_ = fd;
    file.head_ = std::move(head);
    file.size_ = static_cast<std::uint64_t>(status.st_size);
    return file;
}

// The members' defaults apply first, so the assignment finds `fd_` at -1 and closes nothing.
RecordingFile::RecordingFile(RecordingFile&& other) noexcept {
    *this = std::move(other);
}

RecordingFile& RecordingFile::operator=(RecordingFile&& other) noexcept {
    if (this == &other) return *this;
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    // Leaves one owner, so the descriptor is closed once.
    other.fd_ = -1;
    error_ = std::move(other.error_);
    head_ = std::move(other.head_);
    size_ = other.size_;
    return *this;
}

RecordingFile::~RecordingFile() {
    if (fd_ >= 0) ::close(fd_);
}

// No row precedes the body, so its first row has no earlier time to be checked against.
Position RecordingFile::BodyStart() const {
    return Position{head_.bodyOffset, head_.headerLine + 1, false, 0};
}

}  // namespace recording
