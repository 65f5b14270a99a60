// SPDX-License-Identifier: GPL-3.0-or-later
#include "fleet/broker_url.h"

#include <arpa/inet.h>

#include <charconv>

#include "process/text.h"

namespace fleet {

// Decided from the text alone, with no name lookup: another name that resolves to this machine
// counts as remote. An IPv6 address is expected without its brackets, as ParseBrokerUrl stores it.
bool IsLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "::1") return true;
    in_addr address{};
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string text(host);
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

// Gives either the URL with an empty message or no URL and the reason. `text` is cut down on the
// way, so `quoted` keeps the full input for the messages.
ParsedUrl ParseBrokerUrl(std::string_view text, bool plainAllowed) {
    const std::string quoted(text);
    const std::string expected = process::Filled(
        process::Translate("fleet",
                           "expected mqtt://HOST[:PORT]/PREFIX or mqtts://HOST[:PORT]/PREFIX, not "
                           "'%1'"),
        {quoted});
    const auto without = [&quoted](const std::string& what) {
        return process::Filled(
            process::Translate("fleet",
                               "expected mqtt://HOST[:PORT]/PREFIX or mqtts://HOST[:PORT]/PREFIX, "
                               "not '%1' (%2)"),
            {quoted, what});
    };
    BrokerUrl url;
    if (text.starts_with("mqtts://")) {
        url.tls = true;
        text.remove_prefix(8);
    } else if (text.starts_with("mqtt://")) {
        text.remove_prefix(7);
    } else {
        return {std::nullopt, expected};
    }
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return {std::nullopt, without(process::Translate("fleet", "no prefix"))};
    }
    std::string_view authority = text.substr(0, slash);
    std::string_view prefix = text.substr(slash + 1);
    // Only the authority is searched, so an '@' in the prefix is accepted.
    if (authority.find('@') != std::string_view::npos) {
        return {std::nullopt, process::Translate("fleet",
                                                 "a user name in the URL would show in ps: put it "
                                                 "in the file --mqtt-credentials names")};
    }
    std::string_view port;
    // An IPv6 address has colons of its own, so the brackets mark where the host ends: in `[::1]`
    // the closing one is at 4 and the three characters from 1 are the host.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return {std::nullopt, expected};
        url.host = std::string(authority.substr(1, close - 1));
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return {std::nullopt, expected};
            port = rest.substr(1);
            if (port.empty()) return {std::nullopt, expected};
        }
    } else {
        // Without brackets the first colon ends the host, so a bare `::1` leaves an empty host and
        // is refused below.
        const std::size_t colon = authority.find(':');
        url.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            // A colon with nothing after it is an error, so an empty `port` further on can only
            // mean that none was given.
            if (port.empty()) return {std::nullopt, expected};
        }
    }
    if (url.host.empty()) return {std::nullopt, without(process::Translate("fleet", "no host"))};
    url.port = url.tls ? 8883 : 1883;
    if (!port.empty()) {
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), url.port);
        // from_chars stops at the first character that is no digit, so `1883x` is caught by `end`,
        // and 0 by the range.
        if (error != std::errc() || end != port.data() + port.size() || url.port < 1 ||
            url.port > 65535)
            return {
                std::nullopt,
                process::Filled(process::Translate("fleet", "the port in '%1' is not 1 to 65535"),
                                {std::string(text)})};
    }
    while (prefix.ends_with('/')) prefix.remove_suffix(1);
    // Trailing slashes are gone by now: `lab/` has become `lab`, and a prefix of slashes alone
    // counts as none.
    if (prefix.empty()) return {std::nullopt, without(process::Translate("fleet", "no prefix"))};
    // '+' and '#' are MQTT's wildcards, which a topic published to may not hold. A leading or
    // double slash would make an empty level.
    if (prefix.starts_with('/') || prefix.find_first_of("+#") != std::string_view::npos ||
        prefix.find("//") != std::string_view::npos || prefix.size() > 512)
        return {std::nullopt,
                process::Filled(process::Translate("fleet",
                                                   "the prefix '%1' is not topic levels (no '+', "
                                                   "'#' or empty level)"),
                                {std::string(prefix)})};
    for (const char c : prefix) {
        // Without the cast, bytes of UTF-8 letters would be negative where char is signed and be
        // taken for control characters.
        if (static_cast<unsigned char>(c) < 0x20)
            return {std::nullopt,
                    process::Translate("fleet", "the prefix holds a control character")};
    }
    url.prefix = std::string(prefix);
    // Checked last, when the host is known: traffic to a loopback host does not leave the machine,
    // so it may go without TLS.
    if (!url.tls && !plainAllowed && !IsLoopbackHost(url.host)) {
        return {std::nullopt,
                process::Filled(process::Translate("fleet",
                                                   "mqtt:// to %1 would send the reports and any "
                                                   "password unencrypted: use mqtts://, or "
                                                   "--plain-mqtt to mean it"),
                                {url.host})};
    }
    return {url, {}};
}

}  // namespace fleet
