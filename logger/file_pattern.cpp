// SPDX-License-Identifier: GPL-3.0-or-later
#include "file_pattern.h"

#include <locale.h>

#include <algorithm>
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
    FilePattern pattern;
    pattern.text_ = text;
    std::string expanded;  // the pattern with its shorthands written out
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && !Shorthand(text[i + 1]).empty()) {
            expanded += Shorthand(text[++i]);
        } else if (text[i] == '/' && !expanded.empty() && expanded.back() == '/') {
            continue;  // "a//b" is "a/b", as the file system reads it
        } else {
            expanded += text[i];
            if (text[i] == '%' && i + 1 < text.size()) expanded += text[++i];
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
    const std::string number = "-" + std::to_string(n);
    if (!extension_.empty() && name.size() > extension_.size() && name.ends_with(extension_)) {
        return name.substr(0, name.size() - extension_.size()) + number + extension_;
    }
    return name + number;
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
    // The number a taken name got: "-2" and up, as WithNumber makes it.
    const std::size_t dash = stem.rfind('-');
    if (dash == std::string::npos || dash + 1 == stem.size() || stem.size() - dash > 10) {
        return false;
    }
    const std::string number = stem.substr(dash + 1);
    if (number.find_first_not_of(kDigits) != std::string::npos || number[0] == '0' ||
        number == "1") {
        return false;
    }
    return MatchFrom(relative_, stem.substr(0, dash));
}

}  // namespace logger
