// SPDX-License-Identifier: GPL-3.0-or-later
// The names of the logger's files: a strftime pattern such as
// data/%Y-%m-%d/pelidron-%H%M%S.csv, expanded for a local time, and told apart from other files
// when the logger looks for what it wrote (--keep, a .partial left by an earlier run).
//
// Only conversions that give a fixed set of characters without '/' are taken, so that every
// name the pattern makes can be recognised again: numbers (%Y %y %C %m %d %e %j %H %I %M %S %s
// %U %W %V %G %g %u %w), %F %T %R, %z, and names in the C locale (%a %A %b %B %h %p %Z); %%
// is a '%'. A '.' or '..' folder after a conversion is resolved in the pattern itself
// ("%F/../x-%H.csv" is "x-%H.csv"), so that the files are found again where they are.
//
// A name that is taken already gets a number after the whole name, then the extension again:
// x.csv-002.csv, x.csv-003.csv. The plain name is the start of every numbered one, so they sort
// after it byte by byte and in every locale's collation (which passes over '-' and '.'), and in
// the order they were made; earlier versions' x-2.csv is still recognised.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logger {

class FilePattern {
  public:
    // The pattern `text`, or nullopt with `error` saying what is wrong with it.
    static std::optional<FilePattern> Parse(const std::string& text, std::string& error);

    // The name for the broken-down local time `local`, folders included.
    std::string Expand(const std::tm& local) const;

    // `name` (from Expand) as the `n`-th file of that name, 2 <= n < 1000000:
    // "a/x.csv" -> "a/x.csv-002.csv"; from 1000 on "a/x.csv-x001000.csv", which sorts after 999.
    std::string WithNumber(const std::string& name, int n) const;
    // The `n` of WithNumber(name, n) for `candidate`, a name in the same folder as `name` (the
    // last parts of both paths); 0 when it is not one of them.
    int NumberOf(const std::string& name, const std::string& candidate) const;

    // The folder every name lies under, with no conversion in it: "data" for the pattern
    // above, "." for a pattern without folders.
    const std::string& Root() const { return root_; }
    // How many folders lie between Root() and a file: 1 for the pattern above.
    int Depth() const { return depth_; }

    // Whether `relative`, a path below Root(), is a name this pattern makes (with or without a
    // number). Bounded work for any input: at most pattern length x input length steps.
    bool Matches(const std::string& relative) const;

    // The pattern as given, with '//', '.' and '..' after the root resolved.
    const std::string& Text() const { return text_; }

    // The comment line (without "# ") that marks a file as one this logger wrote for this
    // pattern: "logger: pelidron-logger --output data/%F/p-%H%M%S.csv", bytes below 0x20, 0x7f
    // and '\' written as \xNN and \\ so that the line stays one line.
    std::string MarkText() const;
    // Whether `comment` (a head comment's text after "# ") is the mark of a pattern that makes
    // the same names below its root as this one (the root itself may differ: a folder moved,
    // a relative pattern written out).
    bool IsMark(std::string_view comment) const;
    // Whether both make the same names below their roots.
    bool SameNames(const FilePattern& other) const;

  private:
    struct Token {
        std::string literal;     // a literal piece, or the conversion ("%Y") of a field
        bool field = false;      // a conversion
        std::string characters;  // what a field's expansion is made of
        int minLength = 0;
        int maxLength = 0;
        // The only expansions of a name field (%a %A %b %B %h %p); empty for the others.
        std::vector<std::string_view> words;
        bool operator==(const Token&) const = default;
    };

    bool MatchFrom(const std::vector<Token>& tokens, const std::string& text) const;

    std::string text_;
    std::string root_;
    int depth_ = 0;
    std::vector<Token> tokens_;    // the whole pattern
    std::vector<Token> relative_;  // the part below root_, without the extension
    std::string extension_;        // ".csv": where the number goes before; may be empty
};

}  // namespace logger
