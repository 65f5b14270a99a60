// SPDX-License-Identifier: GPL-3.0-or-later
// --keep's removals on a thread of their own: unlinking a large file can take the file system
// a while, and the event loop must not miss the board's reports meanwhile. Requests that come
// while one runs are folded into one more run. The thread sleeps while nothing is asked.
// What it did is said in lines taken on the caller's thread (TakeLines): each removal, each
// failure, and once each file of the pattern's names it left alone as not this logger's.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "logger/file_pattern.h"

namespace logger {

class Pruner {
  public:
    // `ready` is called on the pruner's thread when lines are waiting.
    Pruner(FilePattern pattern, int keep, std::function<void()> ready = {})
        : pattern_(std::move(pattern)), keep_(keep), ready_(std::move(ready)) {}
    ~Pruner();  // Wait, then the thread ends

    Pruner(const Pruner&) = delete;
    Pruner& operator=(const Pruner&) = delete;

    // Removes what is beyond the `keep` newest files of the pattern, soon.
    void Request();
    // Until every request so far has been done.
    void Wait();
    // The lines to say since the last call.
    std::vector<std::string> TakeLines();

  private:
    void Run();
    void Prune();  // one run, without the mutex held

    const FilePattern pattern_;
    const int keep_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool pending_ = false;
    bool running_ = false;
    bool stopping_ = false;
    std::vector<std::string> lines_;
    std::set<std::string> told_;  // left alone and said so (only the pruner's thread)
    const std::function<void()> ready_;
    std::thread thread_;
};

}  // namespace logger
