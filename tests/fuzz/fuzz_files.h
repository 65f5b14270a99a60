// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz targets that read files share: the check that aborts with "contract
// violated" (scripts/test.sh looks for it) and a scratch folder for the inputs' files.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz_files {

inline void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "contract violated: %s\n", what);
    std::abort();
}

// A folder under /tmp, removed with what is in it when this goes.
struct ScratchFolder {
    explicit ScratchFolder(const char* name) {
        std::string pattern = std::string("/tmp/pelidron-") + name + "-XXXXXX";
        Check(::mkdtemp(pattern.data()) != nullptr, "a scratch folder");
        path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string path;
};

}  // namespace fuzz_files
