// SPDX-License-Identifier: GPL-3.0-or-later
// Which board to watch: the URL of --watch (mqtt://host[:port]/prefix[/HOST/BOARD], mqtts://
// for TLS), the topics of one board under a prefix (PREFIX/HOST/BOARD/reports, …/status,
// …/description, as the logger publishes them), and the boards the broker's retained statuses
// name (ListBoards).
//
// Plain functions, any thread; ListBoards blocks its caller for up to its `wait`. Bad input is a
// result (nullopt and a line in `error`), never an exception.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "watch/broker_link.h"

namespace watch {

struct BoardTopics {
    std::string prefix;  // without slashes at its ends
    std::string host;    // the logger's machine
    std::string board;   // the board's identity there (its serial, else its port)
    std::string Reports() const { return prefix + "/" + host + "/" + board + "/reports"; }
    std::string Status() const { return prefix + "/" + host + "/" + board + "/status"; }
    std::string Description() const { return prefix + "/" + host + "/" + board + "/description"; }
    std::string Name() const { return host + "/" + board; }  // as the window shows it
    bool operator==(const BoardTopics&) const = default;
};

struct WatchTarget {
    BrokerAddress address;
    std::vector<std::string> path;  // the URL's path, segment by segment
    // The path as PREFIX/HOST/BOARD (three segments or more), or none.
    std::optional<BoardTopics> Board() const;
    std::string Prefix() const;  // the whole path, as a prefix
};

// The URL's scheme, host, port and path, read as the logger's --publish reads it
// (fleet/broker_url.h): plain mqtt:// leaves this machine only with `plainAllowed`.
std::optional<WatchTarget> ParseWatchUrl(std::string_view url, bool plainAllowed,
                                         std::string& error);

// The board of a status topic under `prefix` (PREFIX/HOST/BOARD/status), or none.
std::optional<BoardTopics> BoardOfStatusTopic(std::string_view prefix, std::string_view topic);

// A status payload: true "online", false "offline", none for anything else.
std::optional<bool> ParseStatus(std::string_view payload);

struct ListedBoard {
    BoardTopics topics;
    bool online = false;
};
// The boards whose retained status the broker holds under `prefix`, in the order of their names.
// The broker sends its retained messages at once after the subscription; the list is taken as
// complete once `quiet` passed without one, or at `wait` at most. None when the broker could not
// be reached within `wait`, with `error` saying why.
std::optional<std::vector<ListedBoard>> ListBoards(
    const BrokerAddress& address, const std::string& prefix, std::string& error,
    std::chrono::milliseconds wait = std::chrono::milliseconds(3000),
    std::chrono::milliseconds quiet = std::chrono::milliseconds(300));

// "host/board (online), host/board (offline)": the boards for a one-line message.
std::string BoardListText(const std::vector<ListedBoard>& boards);

// The board --watch names: the URL's path as PREFIX/MACHINE/BOARD when the broker holds that
// board's status, else the path as a prefix under which exactly one board is online. Otherwise
// none, and `error` says so in one line with the boards there are.
std::optional<BoardTopics> ChooseBoard(const WatchTarget& target, const BrokerAddress& address,
                                       std::string& error);

// The broker's user name and password from `path` (fleet/credentials.h, as the logger reads
// its --mqtt-credentials) into `address`; false, with `error`, when it cannot be read.
bool ReadCredentials(const std::string& path, BrokerAddress& address, std::string& error);

}  // namespace watch
