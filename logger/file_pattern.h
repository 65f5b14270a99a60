// SPDX-License-Identifier: GPL-3.0-or-later
// The names of the logger's files: a strftime pattern such as
// data/%Y-%m-%d/pelidron-%H%M%S.csv, expanded for a local time, and told apart from other files
// when the logger looks for what it wrote (--keep, a .partial left by an earlier run).
//
// Only conversions that give a fixed set of characters without '/' are taken, so that every
// name the pattern makes can be recognised again: numbers (%Y %y %C %m %d %e %j %H %I %M %S %s
// %U %W %V %G %g %u %w), %F %T %R, %z, and names in the C locale (%a %A %b %B %h %p %Z); %%
// is a '%'. A name that is taken already gets a number before its extension: x-2.csv, x-3.csv.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace logger {

class FilePattern {
  public:
    // The pattern `text`, or nullopt with `error` saying what is wrong with it.
    static std::optional<FilePattern> Parse(const std::string& text, std::string& error);

    // The name for the broken-down local time `local`, folders included.
    std::string Expand(const std::tm& local) const;

    // `name` (from Expand) as the `n`-th file of that name, n >= 2: "a/x.csv" -> "a/x-2.csv".
    std::string WithNumber(const std::string& name, int n) const;

    // The folder every name lies under, with no conversion in it: "data" for the pattern
    // above, "." for a pattern without folders.
    const std::string& Root() const { return root_; }
    // How many folders lie between Root() and a file: 1 for the pattern above.
    int Depth() const { return depth_; }

    // Whether `relative`, a path below Root(), is a name this pattern makes (with or without a
    // number). Bounded work for any input: at most pattern length x input length steps.
    bool Matches(const std::string& relative) const;

    const std::string& Text() const { return text_; }

  private:
    struct Token {
        std::string literal;     // a literal piece, or the conversion ("%Y") of a field
        bool field = false;      // a conversion
        std::string characters;  // what a field's expansion is made of
        int minLength = 0;
        int maxLength = 0;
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
