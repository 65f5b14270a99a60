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

namespace replay::testing {

inline const std::string kHead =
    "# pelidron 1.0.0\n"
    "# board: USB 1784:07d8\n"
    "# started: 2026-12-22T07:01:02.345+01:00\n"
    "# time_s: seconds since the start, monotonic clock, when the report arrived\n"
    "time_s,A,B,C,D,E,F,G,H\n";

// A file in memory with `text` in it, opened as a recording.
inline RecordingFile FileWith(const std::string& text) {
    const int fd = memfd_create("recording", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    return RecordingFile::FromDescriptor(fd);
}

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
