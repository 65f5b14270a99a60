// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/file_pattern.h"

#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace logger {
namespace {

constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

struct Conversion {
    char letter;
    std::string_view characters;
    int minLength;
    int maxLength;
};

// The C locale's names: a name field matches only these, so that "report-%B.csv" does not take
// a user's report-Final.csv for one of its files.
constexpr std::string_view kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kDayFullNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};
constexpr std::string_view kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kMonthFullNames[] = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};
constexpr std::string_view kHalfDays[] = {"AM", "PM"};

template <std::size_t N>
std::vector<std::string_view> Words(const std::string_view (&names)[N]) {
    return std::vector<std::string_view>(std::begin(names), std::end(names));
}

std::vector<std::string_view> WordsOf(char letter) {
    switch (letter) {
        case 'a':
            return Words(kDayNames);
        case 'A':
            return Words(kDayFullNames);
        case 'b':
        case 'h':
            return Words(kMonthNames);
        case 'B':
            return Words(kMonthFullNames);
        case 'p':
            return Words(kHalfDays);
        default:
            return {};
    }
}

// A taken name's number as WithNumber writes it: three digits, or 'x' and six from 1000 on
// (a letter sorts after the digits byte by byte and in the locales' collations alike).
constexpr int kNumberedBelow = 1000000;

std::string NumberText(int n) {
    char text[16];
    std::snprintf(text, sizeof text, n < 1000 ? "%03d" : "x%06d", n);
    return text;
}

// The n of NumberText(n), 0 if `text` is not one.
int NumberFromText(std::string_view text) {
    const bool wide = text.size() == 7 && text[0] == 'x';
    if (!wide && text.size() != 3) return 0;
    if (wide) text.remove_prefix(1);
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    if (wide ? n < 1000 : n < 2) return 0;
    return n;
}

// Whether `component` (a piece of the pattern between '/') holds a conversion.
bool HasConversion(std::string_view component) {
    for (std::size_t i = 0; i < component.size(); ++i) {
        if (component[i] != '%') continue;
        if (i + 1 < component.size() && component[i + 1] == '%') {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

// The pattern with '.' dropped and '..' taken back after its first conversion: the logger
// makes those folders itself, so "a/%F/../x" is "a/x" as the file system reads it, and the
// walk for --keep, which never goes through '.' or '..', finds the files where they are. The
// literal folders before it are left to the file system (a link among them stays a link).
std::string Resolved(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t rootParts = 0;  // parts before the first with a conversion
    bool field = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        start = end + 1;
        if (!field && HasConversion(part)) field = true;
        if (!field) {
            parts.push_back(part);
            rootParts = parts.size();
            continue;
        }
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.size() > rootParts) {
                parts.pop_back();
            } else {
                parts.push_back(part);
                rootParts = parts.size();
            }
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : "/") + parts[i];
    return out;
}

void AppendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            out += code;
        } else {
            out += c;
        }
    }
}

// AppendEscaped's text back; false if `text` is not one it writes.
bool Unescaped(std::string_view text, std::string& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
            continue;
        }
        if (i + 3 >= text.size() || text[i + 1] != 'x') return false;
        int value = 0;
        for (std::size_t k = i + 2; k < i + 4; ++k) {
            const char h = text[k];
            const int digit = h >= '0' && h <= '9'   ? h - '0'
                              : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                                     : -1;
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        out += static_cast<char>(value);
        i += 3;
    }
    return true;
}

constexpr std::string_view kMarkStart = "logger: pelidron-logger --output ";

// What each conversion can expand to in the C locale. Zone abbreviations of POSIX TZ strings
// can be numeric ("+0530"), hence the digits and signs of %Z.
const Conversion kConversions[] = {
    {'Y', kDigits, 4, 4},
    {'G', kDigits, 4, 4},
    {'y', kDigits, 2, 2},
    {'C', kDigits, 2, 2},
    {'g', kDigits, 2, 2},
    {'m', kDigits, 2, 2},
    {'d', kDigits, 2, 2},
    {'H', kDigits, 2, 2},
    {'I', kDigits, 2, 2},
    {'M', kDigits, 2, 2},
    {'S', kDigits, 2, 2},
    {'U', kDigits, 2, 2},
    {'W', kDigits, 2, 2},
    {'V', kDigits, 2, 2},
    {'j', kDigits, 3, 3},
    {'u', kDigits, 1, 1},
    {'w', kDigits, 1, 1},
    {'e', " 0123456789", 2, 2},
    {'s', kDigits, 1, 20},
    {'z', "+-0123456789", 5, 5},
    {'a', kLetters, 3, 3},
    {'b', kLetters, 3, 3},
    {'h', kLetters, 3, 3},
    {'A', kLetters, 6, 9},
    {'B', kLetters, 3, 9},
    {'p', "AMP", 2, 2},
    {'Z', "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-", 1, 10},
};

// The shorthands, as the conversions they stand for.
std::string_view Shorthand(char letter) {
    switch (letter) {
        case 'F':
            return "%Y-%m-%d";
        case 'T':
            return "%H:%M:%S";
        case 'R':
            return "%H:%M";
        default:
            return {};
    }
}

// Names are made in the C locale, so that a LANG of the service or the shell never puts
// letters outside ASCII (or a different month name) into them.
locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

std::optional<FilePattern> FilePattern::Parse(const std::string& text, std::string& error) {
    if (text.empty()) {
        error = "the pattern is empty";
        return std::nullopt;
    }
    if (text.back() == '/') {
        error = "'" + text + "' ends with '/': it names a folder, not a file";
        return std::nullopt;
    }
    const std::string last =
        text.substr(text.rfind('/') == std::string::npos ? 0 : text.rfind('/') + 1);
    if (last == "." || last == "..") {
        error = "'" + text + "' ends with '" + last + "': it names a folder, not a file";
        return std::nullopt;
    }
    FilePattern pattern;
    pattern.text_ = Resolved(text);
    const std::string& resolved = pattern.text_;
    std::string expanded;  // the pattern with its shorthands written out
    for (std::size_t i = 0; i < resolved.size(); ++i) {
        if (resolved[i] == '%' && i + 1 < resolved.size() && !Shorthand(resolved[i + 1]).empty()) {
            expanded += Shorthand(resolved[++i]);
        } else if (resolved[i] == '/' && !expanded.empty() && expanded.back() == '/') {
            continue;  // "a//b" is "a/b", as the file system reads it
        } else {
            expanded += resolved[i];
            if (resolved[i] == '%' && i + 1 < resolved.size()) expanded += resolved[++i];
        }
    }
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        Token token;
        if (expanded[i] != '%') {
            token.literal = std::string(1, expanded[i]);
            pattern.tokens_.push_back(token);
            continue;
        }
        if (i + 1 == expanded.size()) {
            error = "'" + text + "' ends with a lone '%' (write %% for a '%')";
            return std::nullopt;
        }
        const char letter = expanded[++i];
        if (letter == '%') {
            token.literal = "%";
            pattern.tokens_.push_back(token);
            continue;
        }
        const auto* conversion =
            std::find_if(std::begin(kConversions), std::end(kConversions),
                         [letter](const Conversion& c) { return c.letter == letter; });
        if (conversion == std::end(kConversions)) {
            error = "'%" + std::string(1, letter) + "' in '" + text +
                    "' is not taken (numbers such as %Y %m %d %H %M %S, %F %T, %z, %Z, or %a "
                    "%b; %% for a '%')";
            return std::nullopt;
        }
        token.literal = std::string("%") + letter;
        token.field = true;
        token.characters = conversion->characters;
        token.minLength = conversion->minLength;
        token.maxLength = conversion->maxLength;
        token.words = WordsOf(letter);
        pattern.tokens_.push_back(token);
    }

    const auto& tokens = pattern.tokens_;
    auto isSlash = [](const Token& t) { return !t.field && t.literal == "/"; };
    const auto lastSlash = std::find_if(tokens.rbegin(), tokens.rend(), isSlash);
    const std::size_t nameStart = lastSlash == tokens.rend() ? 0 : tokens.rend() - lastSlash;
    std::string name;
    for (std::size_t i = nameStart; i < tokens.size(); ++i) name += tokens[i].literal;
    if (name == "." || name == "..") {
        error = "'" + text + "' ends with '" + name + "': it names a folder, not a file";
        return std::nullopt;
    }

    // The root ends at the last '/' before the first conversion, and at the latest before the
    // file's own name.
    const auto firstField =
        std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.field; });
    std::size_t rootEnd = 0;  // tokens [0, rootEnd) are the root and its '/'
    for (std::size_t i = 0; i < nameStart && tokens.begin() + i < firstField; ++i) {
        if (isSlash(tokens[i])) rootEnd = i + 1;
    }
    for (std::size_t i = 0; i + 1 < rootEnd; ++i) pattern.root_ += tokens[i].literal;
    if (rootEnd == 1) pattern.root_ = "/";
    if (rootEnd == 0) pattern.root_ = ".";
    for (std::size_t i = rootEnd; i < nameStart; ++i) pattern.depth_ += isSlash(tokens[i]);

    // The extension: from the name's last '.' on, if no conversion follows it and the name
    // does not start with it.
    std::size_t relativeEnd = tokens.size();
    for (std::size_t i = tokens.size(); i-- > nameStart + 1;) {
        if (tokens[i].field) break;
        if (tokens[i].literal == ".") {
            relativeEnd = i;
            break;
        }
    }
    for (std::size_t i = relativeEnd; i < tokens.size(); ++i) {
        pattern.extension_ += tokens[i].literal;
    }
    pattern.relative_.assign(tokens.begin() + static_cast<std::ptrdiff_t>(rootEnd),
                             tokens.begin() + static_cast<std::ptrdiff_t>(relativeEnd));
    return pattern;
}

std::string FilePattern::Expand(const std::tm& local) const {
    std::string out;
    for (const Token& token : tokens_) {
        if (!token.field) {
            out += token.literal;
            continue;
        }
        char piece[64];
        const std::size_t n =
            strftime_l(piece, sizeof piece, token.literal.c_str(), &local, CLocale());
        out.append(piece, n);
    }
    return out;
}

std::string FilePattern::WithNumber(const std::string& name, int n) const {
    return name + "-" + NumberText(n) + extension_;
}

int FilePattern::NumberOf(const std::string& name, const std::string& candidate) const {
    const std::string plain = name.substr(name.rfind('/') + 1);
    const std::string other = candidate.substr(candidate.rfind('/') + 1);
    const std::size_t fixed = plain.size() + 1 + extension_.size();
    if (other.size() <= fixed || !other.starts_with(plain) || other[plain.size()] != '-' ||
        !other.ends_with(extension_)) {
        return 0;
    }
    return NumberFromText(std::string_view(other).substr(plain.size() + 1, other.size() - fixed));
}

bool FilePattern::MatchFrom(const std::vector<Token>& tokens, const std::string& text) const {
    // The positions in `text` each token can end at: one pass per token, so that a name full
    // of digits costs no more than its length times the longest field.
    std::vector<char> reachable(text.size() + 1, 0), next(text.size() + 1, 0);
    reachable[0] = 1;
    for (const Token& token : tokens) {
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        for (std::size_t p = 0; p < text.size(); ++p) {
            if (!reachable[p]) continue;
            if (!token.words.empty()) {
                for (const std::string_view word : token.words) {
                    if (text.compare(p, word.size(), word) == 0) {
                        next[p + word.size()] = 1;
                        any = true;
                    }
                }
                continue;
            }
            if (!token.field) {
                if (text.compare(p, token.literal.size(), token.literal) == 0) {
                    next[p + token.literal.size()] = 1;
                    any = true;
                }
                continue;
            }
            for (int length = 1; length <= token.maxLength && p + length <= text.size(); ++length) {
                if (token.characters.find(text[p + length - 1]) == std::string::npos) break;
                if (length >= token.minLength) {
                    next[p + length] = 1;
                    any = true;
                }
            }
        }
        if (!any) return false;
        reachable.swap(next);
    }
    return reachable[text.size()] != 0;
}

bool FilePattern::Matches(const std::string& relative) const {
    if (!relative.ends_with(extension_)) return false;
    const std::string stem = relative.substr(0, relative.size() - extension_.size());
    if (MatchFrom(relative_, stem)) return true;
    const std::size_t dash = stem.rfind('-');
    if (dash == std::string::npos || dash + 1 == stem.size()) return false;
    const std::string before = stem.substr(0, dash);
    const std::string number = stem.substr(dash + 1);
    // This version's numbers: after the whole plain name, its extension included.
    if (NumberFromText(number) != 0 && before.ends_with(extension_) &&
        MatchFrom(relative_, before.substr(0, before.size() - extension_.size()))) {
        return true;
    }
    // Earlier versions' "-2" and up before the extension: their files are still told apart.
    if (number.size() > 9 || number.find_first_not_of(kDigits) != std::string::npos ||
        number[0] == '0' || number == "1") {
        return false;
    }
    return MatchFrom(relative_, before);
}

bool FilePattern::SameNames(const FilePattern& other) const {
    return depth_ == other.depth_ && extension_ == other.extension_ && relative_ == other.relative_;
}

std::string FilePattern::MarkText() const {
    std::string text(kMarkStart);
    AppendEscaped(text, text_);
    return text;
}

bool FilePattern::IsMark(std::string_view comment) const {
    if (!comment.starts_with(kMarkStart)) return false;
    std::string marked;
    if (!Unescaped(comment.substr(kMarkStart.size()), marked)) return false;
    std::string error;
    const std::optional<FilePattern> other = Parse(marked, error);
    return other && SameNames(*other);
}

}  // namespace logger
