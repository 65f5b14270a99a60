// SPDX-License-Identifier: GPL-3.0-or-later
// A program of the rig (pelidron-board, or this program again as another user) run as a child
// process, its output read line by line as it comes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rig {

class ChildProcess {
  public:
    // Starts `program`, found beside this program, with `args`; as user and group `runAs` when
    // set. Check Running().
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 std::optional<unsigned> runAs = std::nullopt);
    ~ChildProcess();  // stops the child (SIGTERM) and waits for it

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Running() const { return pid_ > 0; }
    void Signal(int signal) const;
    // Sends SIGTERM (the board unplugs itself) and returns the exit status; -1 if it was killed.
    int Stop();
    // Waits for the child to exit by itself; its exit status, or nullopt on timeout.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);

    // Waits for an output line containing `text`, counting from line `from`; its index.
    std::optional<std::size_t> WaitForLine(const std::string& text,
                                           std::chrono::milliseconds timeout, std::size_t from = 0);
    std::vector<std::string> Lines() const;
    bool Printed(const std::string& text) const;
    // The monotonic times (seconds) of a board's "plugged in" lines.
    std::vector<double> PlugTimes() const;

  private:
    void ReadOutput(int fd);

    std::string name_;

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

}  // namespace rig
