// SPDX-License-Identifier: GPL-3.0-or-later
#include "watch/logger_batches.h"

#include <charconv>

#include "fleet/fleet_format.h"

namespace watch {

// Turns a logger's payloads into what RemoteBoard plays. One function converts a decoded batch
// into BatchItems timed in microseconds from an origin, the other finds that origin in a
// description's text. RemoteBoard reads the origin first if it can and passes it with each batch;
// with none yet it passes 0 and gets times since the epoch. A payload that does not decode leaves
// `items` empty.
bool DecodeLoggerBatch(std::string_view payload, std::int64_t originNanos,
                       std::vector<BatchItem>& items) {
    items.clear();
    // One batch's items at a time: the vector is the board's and keeps its capacity.
    thread_local fleet::Batch batch;
    if (!fleet::Decode(payload, batch).empty()) return false;
    // Whole microseconds, the rest cut off toward zero: 2500 ns after the origin gives 2.
    const auto since = [originNanos](std::int64_t nanos) { return (nanos - originNanos) / 1000; };
    for (const fleet::Item& item : batch.items) {
        BatchItem out;
        out.micros = since(item.nanos);
        switch (item.kind) {
            case fleet::Item::Kind::Report:
                out.kind = BatchItem::Kind::Report;
                out.levels = item.levels;
                out.sequence = item.sequence;
                break;
            case fleet::Item::Kind::Missing:
                out.kind = BatchItem::Kind::Missing;
                out.count = item.count;
                break;
            case fleet::Item::Kind::Unplugged:
                out.kind = BatchItem::Kind::Unplugged;
                break;
            case fleet::Item::Kind::Plugged:
                out.kind = BatchItem::Kind::Plugged;
                break;
            case fleet::Item::Kind::Jump:
                out.kind = BatchItem::Kind::Jump;
                out.to = since(item.to);
                break;
            case fleet::Item::Kind::PossibleLoss:
            case fleet::Item::Kind::Trigger:
                // Goes on with the outer loop, past push_back; a `break` would add `out` as a
                // Report with default levels.
                continue;
        }
        items.push_back(out);
    }
    return true;
}

std::optional<std::int64_t> OriginOfDescription(std::string_view description) {
    constexpr std::string_view kName = "origin_ns";
    const std::size_t at = description.find(kName);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = description.substr(at + kName.size());
    // origin_ns=1767225600000000000i (a field) or origin_ns: 1767225600000000000 (a line)
    std::size_t skip = 0;
    // Three separators are enough for the quote, colon and space in "origin_ns": 17.
    while (skip < rest.size() && skip < 3 &&
           (rest[skip] == '=' || rest[skip] == ':' || rest[skip] == ' ' || rest[skip] == '"')) {
        ++skip;
    }
    rest.remove_prefix(skip);
    std::int64_t origin = 0;
    // Parsing ends at the first non-digit, so a field's trailing i does no harm; a value beyond 64
    // bits gives none.
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), origin);
    if (error != std::errc() || end == rest.data()) return std::nullopt;
    return origin;
}

}  // namespace watch
