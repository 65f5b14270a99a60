// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: a batch's payload as a broker hands it over (any client may publish under
// the prefix), and the broker's URL as the command line gives it.
//
// Input: byte 0 chooses which: even, the rest is a payload; odd, a URL (its plain flag from bit 1).
// Checks, each of which aborts with "fleet_payload_fuzz: contract violated: ..." when broken:
//   - a payload that decodes has at most one item per line, each level 0 to 255 by its type, and
//     encodes again to a text that decodes to the very same batch (what a subscriber passes on
//     stays the same);
//   - a payload refused says why with the line's number when it is past the size check, in one
//     line;
//   - a URL taken has a host, a port 1 to 65535 and a prefix without '+', '#', empty levels or
//     a leading or trailing '/', and is plain off the loopback only when allowed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fleet/broker_url.h"
#include "fleet/fleet_format.h"

namespace {

void Violated(const char* what) {
    std::fprintf(stderr, "fleet_payload_fuzz: contract violated: %s\n", what);
    std::abort();
}

void CheckPayload(std::string_view payload) {
    fleet::Batch batch;
    const std::string error = fleet::Decode(payload, batch);
    if (!error.empty()) {
        if (error.find('\n') != std::string::npos) Violated("an error of more than one line");
        if (payload.size() <= fleet::kMaxPayload && !error.starts_with("line "))
            Violated("an error without its line");
        return;
    }
    std::size_t lines = 1;
    for (const char c : payload) lines += c == '\n';
    if (batch.items.size() > lines) Violated("more items than lines");
    const std::string again = fleet::Encode(batch);
    fleet::Batch back;
    if (!fleet::Decode(again, back).empty()) Violated("what was read does not read again");
    if (back.host != batch.host || back.board != batch.board || back.items != batch.items)
        Violated("read again, the batch differs");
}

void CheckUrl(std::string_view text, bool plain) {
    const fleet::ParsedUrl parsed = fleet::ParseBrokerUrl(text, plain);
    if (!parsed.url) {
        if (parsed.error.empty()) Violated("refused without a reason");
        return;
    }
    const fleet::BrokerUrl& url = *parsed.url;
    if (url.host.empty()) Violated("a URL without a host");
    if (url.port < 1 || url.port > 65535) Violated("a port out of range");
    if (url.prefix.empty() || url.prefix.front() == '/' || url.prefix.back() == '/' ||
        url.prefix.find_first_of("+#") != std::string::npos ||
        url.prefix.find("//") != std::string::npos)
        Violated("a prefix that is not topic levels");
    if (!url.tls && !plain && !fleet::IsLoopbackHost(url.host))
        Violated("plain MQTT off the loopback without --plain-mqtt");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 1) == 0) {
        CheckPayload(rest);
    } else {
        CheckUrl(rest, (data[0] & 2) != 0);
    }
    return 0;
}
