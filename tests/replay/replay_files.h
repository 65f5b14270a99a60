// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings for the replay's tests: a recorder's head, and files in memory.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "recording/recording_reader.h"
#include "tests/recording/reader_lines.h"

namespace replay::testing {

// The recorder's head, and a file in memory opened as a recording (the reader's tests' own).
using recording::testing::FileWith;
using recording::testing::kHead;

// A folder of the test's own, removed with what is in it.
class ScratchFiles {
  public:
    explicit ScratchFiles(const std::string& name) {
        std::string pattern = "/tmp/pelidron-" + name + "-XXXXXX";
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    ~ScratchFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ScratchFiles(const ScratchFiles&) = delete;
    ScratchFiles& operator=(const ScratchFiles&) = delete;

    // Writes `text` as the file `name` in the folder; its path.
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    const std::filesystem::path& Folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
};

}  // namespace replay::testing
