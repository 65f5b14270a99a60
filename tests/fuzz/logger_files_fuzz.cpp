// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: what the logger reads from disk, the names in its folders and the tail of a
// .partial file an earlier run left, with file-name patterns from the input too.
//
// Each input is a pattern, a name and a file's bytes, split by the provider. Checked:
//   - a pattern is taken or refused with a reason, and a taken one names a file;
//   - a name the pattern made (expanded for a time from the input) is recognised again, with
//     and without a number, and a name with a '/' the pattern has no folder for is not;
//   - Matches on any name ends (its work is bounded) and never reads out of bounds;
//   - a taken name's numbered ones sort after it byte by byte, in the order of their numbers,
//     and give their number back;
//   - the pattern's mark line is known as its own, in a file's head and alone, and a head is
//     taken for the logger's only with such a line in it (any bytes, at most 64 KiB read);
//   - the whole lines of the bytes end at a '\n' with none after them, and are all of them
//     when the bytes end with one.
// A broken rule prints "logger_files_fuzz: contract violated: ..." and aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "logger/file_pattern.h"
#include "logger/pattern_files.h"

namespace {

[[noreturn]] void Violated(const std::string& what) {
    std::fprintf(stderr, "logger_files_fuzz: contract violated: %s\n", what.c_str());
    std::abort();
}

logger::ReadAtFn ReadOf(const std::string& bytes) {
    return [&bytes](std::uint64_t offset, char* buffer, std::size_t length) {
        if (offset > bytes.size()) Violated("head read past the end");
        const std::size_t n = std::min<std::size_t>(length, bytes.size() - offset);
        std::memcpy(buffer, bytes.data() + offset, n);
        return n;
    };
}

void CheckMark(const logger::FilePattern& pattern, const std::string& bytes) {
    const std::string mark = pattern.MarkText();
    if (mark.find('\n') != std::string::npos || mark.find('\r') != std::string::npos) {
        Violated("the mark of '" + pattern.Text() + "' is not one line");
    }
    if (!pattern.IsMark(mark)) Violated("'" + pattern.Text() + "' does not know its mark");
    const std::string head =
        "# pelidron 1.0.0\n# board: USB 1784:07d8\n# " + mark + "\ntime_s,A,B,C,D,E,F,G,H\n";
    if (logger::HeadMaker(pattern, ReadOf(head)) != logger::Maker::Us) {
        Violated("'" + pattern.Text() + "' does not know its file");
    }
    if (logger::HeadMaker(pattern, ReadOf(bytes)) == logger::Maker::Us &&
        bytes.find("logger: pelidron-logger --output ") == std::string::npos) {
        Violated("a head without the mark taken for the logger's");
    }
}

void CheckNumbers(const logger::FilePattern& pattern, const std::string& made) {
    std::string before = made;
    for (const int n : {2, 3, 10, 999, 1000, 123456, 999999}) {
        const std::string numbered = pattern.WithNumber(made, n);
        if (!(before < numbered)) Violated("'" + numbered + "' sorts before '" + before + "'");
        if (pattern.NumberOf(made, numbered) != n) {
            Violated("'" + numbered + "' does not give " + std::to_string(n) + " back");
        }
        before = numbered;
    }
}

void CheckPattern(const std::string& text, const std::string& name, std::time_t when,
                  const std::string& bytes) {
    std::string error;
    const auto pattern = logger::FilePattern::Parse(text, error);
    if (!pattern) {
        if (error.empty()) Violated("'" + text + "' refused without a reason");
        return;
    }
    pattern->Matches(name);
    pattern->IsMark(name);
    CheckMark(*pattern, bytes);
    std::tm local{};
    if (!::gmtime_r(&when, &local)) return;
    const std::string made = pattern->Expand(local);
    if (made.empty() || made.back() == '/') Violated("'" + text + "' made '" + made + "'");
    // Below the root: without the root's text, unless it is the "." of a pattern that has none.
    std::string relative = made;
    const std::string root = pattern->Root() == "/" ? "" : pattern->Root();
    if (made.rfind(root + "/", 0) == 0) {
        relative = made.substr(root.size() + 1);
    } else if (root != ".") {
        Violated("'" + made + "' is not under the root '" + pattern->Root() + "'");
    }
    if (std::count(relative.begin(), relative.end(), '/') != pattern->Depth()) {
        Violated("'" + relative + "' is not at depth " + std::to_string(pattern->Depth()));
    }
    if (!pattern->Matches(relative)) Violated("'" + text + "' does not know '" + relative + "'");
    CheckNumbers(*pattern, made);
    if (!pattern->Matches(pattern->WithNumber(relative, 2)) ||
        !pattern->Matches(pattern->WithNumber(relative, 123))) {
        Violated("'" + text + "' does not know '" + relative + "' with a number");
    }
    if (pattern->Matches(relative + "/x") || pattern->Matches("x/" + relative)) {
        Violated("'" + text + "' takes '" + relative + "' a folder deeper");
    }
}

void CheckWholeLines(const std::string& bytes) {
    const std::uint64_t kept = logger::WholeLinesLength(
        bytes.size(), [&bytes](std::uint64_t offset, char* buffer, std::size_t length) {
            if (offset > bytes.size() || length > bytes.size() - offset) {
                Violated("read past the end");
            }
            std::memcpy(buffer, bytes.data() + offset, length);
            return length;
        });
    const std::size_t last = bytes.rfind('\n');
    const std::uint64_t expected = last == std::string::npos ? 0 : last + 1;
    if (kept != expected) {
        Violated("kept " + std::to_string(kept) + " of " + std::to_string(bytes.size()) +
                 " bytes, the last line ends at " + std::to_string(expected));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Clocks from 1970 to 9999: before that %s has a sign and %Y fewer than four digits.
    const auto when =
        static_cast<std::time_t>(input.ConsumeIntegralInRange<std::int64_t>(0, 253402300799));
    const std::string text = input.ConsumeRandomLengthString(200);
    const std::string name = input.ConsumeRandomLengthString(5000);
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    CheckPattern(text, name, when, bytes);
    CheckWholeLines(bytes);
    return 0;
}
