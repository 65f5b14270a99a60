// SPDX-License-Identifier: GPL-3.0-or-later
// The broker a logger publishes to, as the command line names it: `mqtt://host[:port]/prefix`
// (plain, port 1883) or `mqtts://host[:port]/prefix` (TLS, port 8883). The host may be a name,
// an IPv4 address or an IPv6 one in brackets (`mqtt://[::1]:1883/lab`); the prefix is one or more
// topic levels, without '+', '#' or empty levels. Plain MQTT is taken only to the loopback
// (localhost, 127.0.0.0/8, ::1) unless the caller says plain traffic is wanted (--plain-mqtt):
// user names, passwords and reports would cross the network readable by anyone on the way.
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fleet {

struct BrokerUrl {
    bool tls = false;
    std::string host;  // without the brackets of an IPv6 address
    int port = 0;
    std::string prefix;  // e.g. "lab/pelidron"; no leading or trailing '/'
};

struct ParsedUrl {
    std::optional<BrokerUrl> url;
    std::string error;  // why not, one line without the program's name, when url is empty
};

ParsedUrl ParseBrokerUrl(std::string_view text, bool plainAllowed);

// localhost, 127.0.0.0/8 and ::1, as written (no name is looked up).
bool IsLoopbackHost(std::string_view host);

}  // namespace fleet
