// SPDX-License-Identifier: GPL-3.0-or-later
// A scratch folder per test and the lines of the files written into it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace recording::testing {

class ScratchFolder {
  public:
    ScratchFolder() {
        char pattern[] = "/tmp/pelidron-recording-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of `text` without their '\n'; a last line without one is kept as it is.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Lines that are rows (neither comments nor the column header).
inline std::vector<std::string> Rows(const std::string& text) {
    std::vector<std::string> rows;
    for (const std::string& line : Lines(text)) {
        if (!line.empty() && line[0] != '#' && line.rfind("time_s,", 0) != 0) rows.push_back(line);
    }
    return rows;
}

}  // namespace recording::testing
