// SPDX-License-Identifier: GPL-3.0-or-later
// The broker's user name and password, from a file only: the first line is the user name, the
// second the password (it may be empty), each trimmed of spaces and a CR. Never from the command
// line, where `ps` shows it; the logger's unit hands the file over with systemd's
// LoadCredential=. Both programs read it here, so that a file one accepts the other does too.
//
// Pure functions, any thread. A file that cannot be read, is over 4096 bytes (a few dozen are a
// credentials file) or names no user gives nothing but `error`, in one line.
#pragma once

#include <string>
#include <string_view>

namespace fleet {

struct Credentials {
    std::string user;
    std::string password;
};

bool ParseCredentials(std::string_view text, Credentials& credentials, std::string& error);
bool ReadCredentials(const std::string& path, Credentials& credentials, std::string& error);

}  // namespace fleet
