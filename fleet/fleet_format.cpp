// SPDX-License-Identifier: GPL-3.0-or-later
#include "fleet/fleet_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>

namespace fleet {

namespace {

using Kind = Item::Kind;
using Cause = Item::Cause;

// Converts between a recording's entries and the numbered items a broker sees, and writes items
// out as line protocol. FromEntry and ToEntry mirror each other around an origin in nanoseconds;
// AppendLine writes one item, and Encode runs it over a batch. TopicsFor puts host and board
// through TopicLevel, while AppendLine expects names that have been through it already. No state
// is shared: results go to the caller's string or come back by value.
struct KindName {
    Kind kind;
    std::string_view name;
};
constexpr std::array<KindName, 6> kMarkKinds{{{Kind::Missing, "missing"},
                                              {Kind::Unplugged, "unplugged"},
                                              {Kind::Plugged, "plugged"},
                                              {Kind::PossibleLoss, "possible_loss"},
                                              {Kind::Jump, "jump"},
                                              {Kind::Trigger, "trigger"}}};
// Indexed by the value of Cause, so the order must follow that enum: Queue is 1 and gives "queue".
// Interpret compares against the same words when it reads a mark back.
constexpr std::array<std::string_view, 4> kCauseNames{"", "queue", "unread", "publish"};

// Compared as ASCII ranges, so no locale can let another byte through.
bool Plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == ':';
}

// Line protocol's escapes for a measurement, tag key or value, field key: ',', '=', ' '.
void AppendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == ',' || c == '=' || c == ' ' || c == '\\') out += '\\';
        out += c;
    }
}

void AppendInt(std::string& out, std::int64_t value) {
    // An int64 takes at most 20 characters with its sign. to_chars writes no terminating zero, so
    // the end pointer gives the length.
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

void AppendField(std::string& out, char separator, std::string_view key, std::int64_t value) {
    out += separator;
    out += key;
    out += '=';
    AppendInt(out, value);
    // The suffix makes the value an integer in line protocol; without it the number would be a
    // float, and Parse refuses it.
    out += 'i';
}

// Line protocol's integers are signed, so a larger number is held at 9223372036854775807 instead
// of turning negative.
std::int64_t Signed(std::uint64_t value) {
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

std::string TopicLevel(std::string_view name) {
    std::string level;
    // Cut first, then one byte out for each byte in, so the limit holds for the result. A two-byte
    // UTF-8 letter becomes "__", and different names can meet: "a b" and "a/b" both give "a_b".
    for (const char c : name.substr(0, kLevelLimit)) level += Plain(c) ? c : '_';
    if (level.empty()) level = "_";
    return level;
}

std::string BoardId(std::string_view serial, std::string_view portPath) {
    return TopicLevel(serial.empty() ? portPath : serial);
}

Topics TopicsFor(std::string_view prefix, std::string_view host, std::string_view board) {
    std::string base(prefix);
    // An empty prefix gets no '/', which would start the topic with an empty level.
    if (!base.empty()) base += '/';
    base += TopicLevel(host);
    base += '/';
    base += TopicLevel(board);
    return {base + "/reports", base + "/status", base + "/description"};
}

Item FromEntry(const recording::Entry& entry, std::int64_t originNanos, std::uint64_t sequence) {
    using EntryKind = recording::Entry::Kind;
    Item item;
    // Microseconds to nanoseconds: origin 1767225600000000000 and 12345 us give
    // 1767225600012345000.
    item.nanos = originNanos + entry.micros * 1000;
    item.sequence = sequence;
    switch (entry.kind) {
        case EntryKind::Report:
            item.levels = entry.levels;
            break;
        case EntryKind::Dropped:
        case EntryKind::Unread:
            item.kind = Kind::Missing;
            item.count = entry.count;
            item.cause = entry.kind == EntryKind::Dropped ? Cause::Queue : Cause::Unread;
            break;
        case EntryKind::Unplugged:
            item.kind = Kind::Unplugged;
            break;
        case EntryKind::Plugged:
            item.kind = Kind::Plugged;
            break;
        case EntryKind::Silence:
            item.kind = Kind::PossibleLoss;
            item.count = entry.count;
            item.interval = entry.interval;
            break;
        case EntryKind::Jump:
            item.kind = Kind::Jump;
            item.to = originNanos + entry.to * 1000;
            break;
        case EntryKind::Trigger:
            item.kind = Kind::Trigger;
            item.count = entry.count;
            item.interval = entry.interval;
            // A level in thousandths, not a time, so unlike Jump's `to` it is not moved by the
            // origin. ToEntry keeps the same distinction.
            item.to = entry.to;
            break;
    }
    return item;
}

recording::Entry ToEntry(const Item& item, std::int64_t originNanos) {
    using EntryKind = recording::Entry::Kind;
    recording::Entry entry;
    // Exact while the difference is whole microseconds, as FromEntry makes it; otherwise the
    // division cuts towards zero, 1999 ns becoming 1 us. The item's sequence is not carried over.
    entry.micros = (item.nanos - originNanos) / 1000;
    switch (item.kind) {
        case Kind::Report:
            entry.levels = item.levels;
            break;
        case Kind::Missing:
            entry.kind = item.cause == Cause::Unread ? EntryKind::Unread : EntryKind::Dropped;
            entry.count = item.count;
            break;
        case Kind::Unplugged:
            entry.kind = EntryKind::Unplugged;
            break;
        case Kind::Plugged:
            entry.kind = EntryKind::Plugged;
            break;
        case Kind::PossibleLoss:
            entry.kind = EntryKind::Silence;
            entry.count = item.count;
            entry.interval = item.interval;
            break;
        case Kind::Jump:
            entry.kind = EntryKind::Jump;
            entry.to = (item.to - originNanos) / 1000;
            break;
        case Kind::Trigger:
            entry.kind = EntryKind::Trigger;
            entry.count = item.count;
            entry.interval = item.interval;
            entry.to = item.to;
            break;
    }
    return entry;
}

void AppendLine(std::string& out, std::string_view host, std::string_view board, const Item& item) {
    const bool report = item.kind == Kind::Report;
    out += report ? kReportMeasurement : kMarkMeasurement;
    out += ",host=";
    AppendEscaped(out, host);
    out += ",board=";
    AppendEscaped(out, board);
    if (!report) {
        out += ",kind=";
        for (const KindName& k : kMarkKinds) {
            if (k.kind == item.kind) out += k.name;
        }
    }
    // seq comes first on every line, with the space that parts tags from fields; the later fields
    // start with ','. It is the one field of Plugged and Unplugged, and line protocol wants at
    // least one.
    AppendField(out, ' ', "seq", Signed(item.sequence));
    switch (item.kind) {
        case Kind::Report:
            for (int i = 0; i < acquisition::kChannels; ++i) {
                // The zero ends the key for its conversion to string_view; channel 2 gives "c".
                const char key[2] = {static_cast<char>('a' + i), 0};
                AppendField(out, ',', key, item.levels[static_cast<std::size_t>(i)]);
            }
            break;
        case Kind::Missing:
            AppendField(out, ',', "count", Signed(item.count));
            out += ",cause=\"";
            out += kCauseNames[static_cast<std::size_t>(item.cause)];
            out += '"';
            break;
        case Kind::PossibleLoss:
            AppendField(out, ',', "silence_us", Signed(item.count));
            AppendField(out, ',', "interval_us", Signed(item.interval));
            break;
        case Kind::Jump:
            AppendField(out, ',', "to_ns", item.to);
            break;
        case Kind::Trigger:
            AppendField(out, ',', "channel", Signed(item.count));
            AppendField(out, ',', "rising", Signed(item.interval));
            AppendField(out, ',', "milli_level", item.to);
            break;
        case Kind::Unplugged:
        case Kind::Plugged:
            break;
    }
    out += ' ';
    AppendInt(out, item.nanos);
    out += '\n';
}

std::string Encode(const Batch& batch) {
    std::string out;
    // Room set aside per line to save regrowing; it is no limit, longer lines make the string
    // grow.
    out.reserve(batch.items.size() * 112);
    for (const Item& item : batch.items) AppendLine(out, batch.host, batch.board, item);
    return out;
}

}  // namespace fleet
