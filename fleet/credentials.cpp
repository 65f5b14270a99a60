// SPDX-License-Identifier: GPL-3.0-or-later
#include "fleet/credentials.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "process/text.h"

namespace fleet {

namespace {
// Turns a small text file into a user name and a password. ReadCredentials loads the file and
// hands its text to ParseCredentials, which takes two lines off the front with TakeLine and passes
// over whatever follows them. On failure both return false with `error` filled and leave the
// caller's `credentials` as it was.
constexpr std::size_t kMostBytes = 4096;

// The next line of `text`, taken off it, without the spaces (and a CR) around it.
std::string TakeLine(std::string_view& text) {
    // Without a '\n' find gives npos; the min turns that into the rest of the text, and the one
    // below keeps remove_prefix within it. An empty text gives an empty line.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
        line.remove_suffix(1);
    }
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) {
        line.remove_prefix(1);
    }
    return std::string(line);
}
}  // namespace

bool ParseCredentials(std::string_view text, Credentials& credentials, std::string& error) {
    Credentials read;
    read.user = TakeLine(text);
    read.password = TakeLine(text);
    if (read.user.empty()) {
        error = process::Translate("fleet", "no user name on their first line");
        return false;
    }
    credentials = std::move(read);
    return true;
}

bool ReadCredentials(const std::string& path, Credentials& credentials, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = process::Filled(process::Translate("fleet", "cannot read the credentials %1: %2"),
                                {path, std::strerror(errno)});
        return false;
    }
    // One byte over the limit is asked for, so a file of 4096 bytes passes and a longer one shows
    // as 4097 without being read whole.
    std::string text(kMostBytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMostBytes) {
        error = process::Filled(
            process::Translate("fleet",
                               "the credentials %1 are over 4096 bytes: not a credentials file"),
            {path});
        return false;
    }
    if (!ParseCredentials(text, credentials, error)) {
        error = process::Filled(process::Translate("fleet", "the credentials %1 have %2"),
                                {path, error});
        return false;
    }
    return true;
}

}  // namespace fleet
