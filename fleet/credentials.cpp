// SPDX-License-Identifier: GPL-3.0-or-later
#include "fleet/credentials.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace fleet {

namespace {
constexpr std::size_t kMostBytes = 4096;

// The next line of `text`, taken off it, without the spaces (and a CR) around it.
std::string TakeLine(std::string_view& text) {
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
        error = "no user name on their first line";
        return false;
    }
    credentials = std::move(read);
    return true;
}

bool ReadCredentials(const std::string& path, Credentials& credentials, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read the credentials " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text(kMostBytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMostBytes) {
        error = "the credentials " + path + " are over 4096 bytes: not a credentials file";
        return false;
    }
    if (!ParseCredentials(text, credentials, error)) {
        error = "the credentials " + path + " have " + error;
        return false;
    }
    return true;
}

}  // namespace fleet
