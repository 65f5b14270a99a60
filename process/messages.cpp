// SPDX-License-Identifier: GPL-3.0-or-later
#include "process/messages.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace process {

namespace {
const char* gName = "pelidron";
}  // namespace

void SetProgramName(const char* name) {
    gName = name;
}

const char* ProgramName() {
    return gName;
}

std::string Named(std::string_view line) {
    std::string text(gName);
    text += ": ";
    text += line;
    return text;
}

void Say(std::string_view line) {
    std::string text = Named(line);
    text += '\n';
    Print(text);
}

void Print(std::string_view text) {
    // write(2), not stdio: the watchdog says its line from a thread of its own while another
    // may hold stdio's lock, and a line of up to PIPE_BUF (4096) bytes reaches a pipe whole.
    // Standard error is unbuffered, so nothing of stdio's is left to come out of order.
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = write(STDERR_FILENO, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

void SayFromSignalHandler(const char* line) {
    char text[256];
    std::size_t used = 0;
    for (const char* part : {gName, ": ", line}) {
        const std::size_t length = std::min(std::strlen(part), sizeof text - 1 - used);
        std::memcpy(text + used, part, length);
        used += length;
    }
    text[used++] = '\n';
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, used);
}

}  // namespace process
