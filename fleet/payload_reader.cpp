// SPDX-License-Identifier: GPL-3.0-or-later
// Decode: a batch's payload back into its items. Whatever the broker hands over is outside
// input (any client may publish under the prefix), so every line is read within kMaxLine bytes
// with at most a few tags and fields, each byte looked at once or twice, nothing kept but the
// items (one per line, so at most kMaxPayload / 20 of them).
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <string>

#include "fleet/fleet_format.h"

namespace fleet {

namespace {

using Kind = Item::Kind;
using Cause = Item::Cause;

// Reads line protocol back into items in three stages. Decode cuts the payload into lines and
// checks what spans them, Parse turns one line into a Line of tags and fields with the help of a
// Cursor, and Interpret gives those their meaning as an Item. Each stage reports failure as a
// text, empty meaning success, and Decode puts the line's number before it. The first fault ends
// the reading, with the items before it left in the batch.
constexpr std::size_t kMaxTags = 4;
// Our lines have at most 9 fields (seq and a to h) and 3 tags (host, board, kind). The spare
// places let a line with a few more parse; Decode's counts then refuse it.
constexpr std::size_t kMaxFields = 12;

struct Field {
    std::string key;
    bool text = false;
    std::int64_t number = 0;
    std::string value;  // text only
};

// One Line serves a whole payload, so entries at or past tagCount and fieldCount may hold an
// earlier line's text. Find and Tag look no further than the counts.
struct Line {
    std::string measurement;
    std::array<std::pair<std::string, std::string>, kMaxTags> tags;
    std::size_t tagCount = 0;
    std::array<Field, kMaxFields> fields;
    std::size_t fieldCount = 0;
    std::int64_t nanos = 0;
};

// A forward-moving position in one line. Peek and Skip check nothing, so the caller asks AtEnd
// first. It keeps a view: the text must outlive it.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}
    bool AtEnd() const { return at_ == text_.size(); }
    char Peek() const { return text_[at_]; }
    void Skip() { ++at_; }

    // Up to an unescaped byte of `stops` (not taken); false on a '\' at the end.
    bool Name(std::string_view stops, std::string& out) {
        out.clear();
        while (at_ < text_.size() && stops.find(text_[at_]) == std::string_view::npos) {
            if (text_[at_] == '\\') {
                // The byte after a '\' is taken as it is, even one of `stops`: `a\,b` reads as
                // "a,b". That undoes AppendEscaped.
                if (++at_ == text_.size()) return false;
            }
            out += text_[at_++];
        }
        return true;
    }
    // A field's text after its opening quote, through the closing one.
    bool Quoted(std::string& out) {
        out.clear();
        while (at_ < text_.size() && text_[at_] != '"') {
            // Inside quotes a '\' escapes just '"' and '\'; before any other byte it is kept as
            // text.
            if (text_[at_] == '\\' && at_ + 1 < text_.size() &&
                (text_[at_ + 1] == '"' || text_[at_ + 1] == '\\'))
                ++at_;
            out += text_[at_++];
        }
        // The text ran out before a closing quote.
        if (at_ == text_.size()) return false;
        ++at_;
        return true;
    }
    bool Integer(std::int64_t& value) {
        const char* begin = text_.data() + at_;
        const char* end = text_.data() + text_.size();
        // from_chars takes a '-' but neither a '+' nor leading spaces, and reports a number beyond
        // 64 bits as an error, so an overflow fails here instead of wrapping.
        const auto [ptr, error] = std::from_chars(begin, end, value);
        if (error != std::errc() || ptr == begin) return false;
        at_ += static_cast<std::size_t>(ptr - begin);
        return true;
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// The line's syntax; empty or why not.
std::string Parse(std::string_view text, Line& line) {
    Cursor in(text);
    // Stops at ',' when tags follow or at ' ' when fields do; the loop below and the test after it
    // tell which.
    if (!in.Name(", ", line.measurement) || line.measurement.empty()) return "no measurement";
    while (!in.AtEnd() && in.Peek() == ',') {
        in.Skip();
        // Tested before the slot is taken, as tagCount is also the index of the next one.
        if (line.tagCount == kMaxTags) return "more tags than ours";
        auto& [key, value] = line.tags[line.tagCount++];
        // A key must end at '='. Stopping at ',' and ' ' as well keeps a tag without '=' from
        // swallowing the next one.
        if (!in.Name("=, ", key) || key.empty() || in.AtEnd() || in.Peek() != '=')
            return "a tag without a value";
        in.Skip();
        if (!in.Name(", ", value) || value.empty()) return "tag " + key + " is empty";
    }
    if (in.AtEnd() || in.Peek() != ' ') return "no fields";
    do {
        // Takes the space before the first field and the ',' before each later one, which is why
        // the loop tests at its end: at least one field is required.
        in.Skip();
        if (line.fieldCount == kMaxFields) return "more fields than ours";
        Field& field = line.fields[line.fieldCount++];
        if (!in.Name("=, ", field.key) || field.key.empty() || in.AtEnd() || in.Peek() != '=')
            return "a field without a value";
        in.Skip();
        if (!in.AtEnd() && in.Peek() == '"') {
            in.Skip();
            field.text = true;
            if (!in.Quoted(field.value)) return "field " + field.key + "'s text has no end";
        } else {
            // Set both ways, since the slot may still say `true` from an earlier line.
            field.text = false;
            // The 'i' is required: "12i" passes, while "12" and "12.5" are refused.
            if (!in.Integer(field.number) || in.AtEnd() || in.Peek() != 'i')
                return "field " + field.key + " is not an integer (12i)";
            in.Skip();
        }
    } while (!in.AtEnd() && in.Peek() == ',');
    if (in.AtEnd() || in.Peek() != ' ') return "no timestamp";
    in.Skip();
    // The timestamp must end the line, so "123 x" or a second number fails.
    if (!in.Integer(line.nanos) || !in.AtEnd()) return "the timestamp is not nanoseconds";
    return {};
}

// Gives the first field of that name. A repeated key is caught later, as Decode compares the
// number of fields used with the number present.
const Field* Find(const Line& line, std::string_view key) {
    for (std::size_t i = 0; i < line.fieldCount; ++i) {
        if (line.fields[i].key == key) return &line.fields[i];
    }
    return nullptr;
}

const std::string* Tag(const Line& line, std::string_view key) {
    for (std::size_t i = 0; i < line.tagCount; ++i) {
        if (line.tags[i].first == key) return &line.tags[i].second;
    }
    return nullptr;
}

// The field `key`, a whole number from `low` to `high`; empty or why not.
std::string Number(const Line& line, std::string_view key, std::int64_t low, std::int64_t high,
                   std::int64_t& value) {
    // `value` is written only when every test has passed. `high` doubles as the sign of a level:
    // 255 selects that wording in the message.
    const Field* field = Find(line, key);
    if (!field) return "no field " + std::string(key);
    if (field->text) return "field " + field->key + " is text, not a number";
    if (field->number < low || field->number > high) {
        return "field " + field->key + " is " + std::to_string(field->number) + ", not " +
               (high == 255 ? "a level (0 to 255)" : "from " + std::to_string(low));
    }
    value = field->number;
    return {};
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// What the line says as an item; empty or why not.
std::string Interpret(const Line& line, Item& item, std::size_t& fieldsUsed) {
    // Starts from the defaults, so what a kind does not carry keeps them: an unplug has count 0
    // and cause None.
    item = Item{};
    item.nanos = line.nanos;
    if (line.measurement != kReportMeasurement && line.measurement != kMarkMeasurement)
        return "measurement " + line.measurement + " is not ours";
    std::int64_t value = 0;
    if (std::string error = Number(line, "seq", 0, kMax, value); !error.empty()) return error;
    item.sequence = static_cast<std::uint64_t>(value);
    // Counts the fields understood, seq being the first. Every branch that succeeds must add its
    // own, or Decode refuses the line.
    fieldsUsed = 1;
    const Kind* kind = nullptr;
    static constexpr std::array<std::pair<std::string_view, Kind>, 6> kKinds{{
        {"missing", Kind::Missing},
        {"unplugged", Kind::Unplugged},
        {"plugged", Kind::Plugged},
        {"possible_loss", Kind::PossibleLoss},
        {"jump", Kind::Jump},
        {"trigger", Kind::Trigger},
    }};
    if (line.measurement == kReportMeasurement) {
        if (Tag(line, "kind")) return "a report with a kind";
        for (int i = 0; i < acquisition::kChannels; ++i) {
            // The same keys as AppendLine writes, "a" for channel 0; a missing one fails the line.
            const char key[2] = {static_cast<char>('a' + i), 0};
            if (std::string error = Number(line, key, 0, 255, value); !error.empty()) return error;
            item.levels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
        }
        fieldsUsed += acquisition::kChannels;
        return {};
    }
    const std::string* name = Tag(line, "kind");
    if (!name) return "a mark without its kind";
    for (const auto& [text, k] : kKinds) {
        // The pointer goes into a static table, so it stays valid after the loop; null means no
        // name matched.
        if (*name == text) kind = &k;
    }
    if (!kind) return "no mark is called " + *name;
    item.kind = *kind;
    // Reads a count or duration and books it as used in one step. The upper bound is the signed
    // maximum, the same at which Signed holds numbers when writing.
    auto unsignedField = [&](std::string_view key, std::uint64_t& into) {
        std::string error = Number(line, key, 0, kMax, value);
        if (error.empty()) {
            into = static_cast<std::uint64_t>(value);
            ++fieldsUsed;
        }
        return error;
    };
    std::string error;
    switch (item.kind) {
        case Kind::Missing: {
            if (error = unsignedField("count", item.count); !error.empty()) return error;
            const Field* cause = Find(line, "cause");
            // cause must be quoted text; `cause=1i` is refused like an absent one.
            if (!cause || !cause->text) return "a missing mark without its cause";
            ++fieldsUsed;
            if (cause->value == "queue")
                item.cause = Cause::Queue;
            else if (cause->value == "unread")
                item.cause = Cause::Unread;
            else if (cause->value == "publish")
                item.cause = Cause::Publish;
            else
                return "no cause is called " + cause->value;
            return {};
        }
        case Kind::PossibleLoss:
            if (error = unsignedField("silence_us", item.count); !error.empty()) return error;
            // The lambda's own result is the answer here: empty when the interval was read too.
            return unsignedField("interval_us", item.interval);
        case Kind::Jump:
            // Any 64-bit time is taken, also one before 1970, so the range is the whole type.
            if (error = Number(line, "to_ns", kMin, kMax, item.to); !error.empty()) return error;
            ++fieldsUsed;
            return {};
        case Kind::Trigger:
            if (error = Number(line, "channel", 0, acquisition::kChannels - 1, value);
                !error.empty())
                return error;
            item.count = static_cast<std::uint64_t>(value);
            if (error = Number(line, "rising", 0, 1, value); !error.empty()) return error;
            item.interval = static_cast<std::uint64_t>(value);
            // Thousandths of a count: 255000 is level 255, the highest a report can hold.
            if (error = Number(line, "milli_level", 0, 255000, item.to); !error.empty())
                return error;
            fieldsUsed += 3;
            return {};
        case Kind::Report:
        case Kind::Unplugged:
        case Kind::Plugged:
            return {};
    }
    return {};
}

}  // namespace

std::string Decode(std::string_view payload, Batch& out) {
    // Cleared before any test, so a refused payload leaves no items of an earlier call.
    out = Batch{};
    if (payload.size() > kMaxPayload) {
        return "the payload is " + std::to_string(payload.size()) + " bytes, more than " +
               std::to_string(kMaxPayload);
    }
    // Kept outside the loop so that its strings keep their memory from line to line.
    Line line;
    std::size_t number = 0;
    while (!payload.empty()) {
        ++number;
        const std::size_t end = payload.find('\n');
        std::string_view text = payload.substr(0, end);
        // A last line without '\n' is taken whole and empties the payload, which ends the loop.
        payload.remove_prefix(end == std::string_view::npos ? payload.size() : end + 1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (text.empty() || text.front() == '#') continue;
        const std::string at = "line " + std::to_string(number) + ": ";
        if (text.size() > kMaxLine)
            return at + "longer than " + std::to_string(kMaxLine) + " bytes";
        line.tagCount = 0;
        line.fieldCount = 0;
        if (std::string error = Parse(text, line); !error.empty()) return at + error;
        const std::string* host = Tag(line, "host");
        const std::string* board = Tag(line, "board");
        if (!host || !board) return at + "no host or board tag";
        // The first item sets the batch's names and later lines must repeat them, since a Batch
        // has room for one host and one board.
        if (out.items.empty()) {
            out.host = *host;
            out.board = *board;
        } else if (*host != out.host || *board != out.board) {
            return at + "another host or board than the line before";
        }
        Item item;
        std::size_t used = 0;
        if (std::string error = Interpret(line, item, used); !error.empty()) return at + error;
        // Each use counted stands for a different key, so equal numbers mean nothing unknown and
        // nothing twice. A report needs 9: ten fields with two of "seq" fail here.
        if (used != line.fieldCount) return at + "fields that are not ours";
        // host and board were found above, and kind too for a mark, so a count of 2 or 3 leaves no
        // place for another tag or a repeated one.
        if (line.tagCount != (item.kind == Kind::Report ? 2u : 3u))
            return at + "tags that are not ours";
        out.items.push_back(item);
    }
    return {};
}

}  // namespace fleet
