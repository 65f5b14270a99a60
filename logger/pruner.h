// SPDX-License-Identifier: GPL-3.0-or-later
// --keep's removals on a thread of their own: unlinking a large file can take the file system
// a while, and the event loop must not miss the board's reports meanwhile. Requests that come
// while one runs are folded into one more run. The thread sleeps while nothing is asked.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "file_pattern.h"

namespace logger {

class Pruner {
  public:
    Pruner(FilePattern pattern, int keep) : pattern_(std::move(pattern)), keep_(keep) {}
    ~Pruner();  // Wait, then the thread ends

    Pruner(const Pruner&) = delete;
    Pruner& operator=(const Pruner&) = delete;

    // Removes what is beyond the `keep` newest files of the pattern, soon.
    void Request();
    // Until every request so far has been done.
    void Wait();

  private:
    void Run();

    const FilePattern pattern_;
    const int keep_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool pending_ = false;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace logger
