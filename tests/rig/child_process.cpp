// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/rig/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace rig {
namespace {

// Runs a helper program from the directory of the running executable and collects its standard
// output line by line. The constructor forks, then starts a reader thread that stores lines under
// a mutex and wakes waiting callers. The process id and exit status are not under that mutex: the
// reader never touches them, and they belong to the controlling thread. Once the exit has been
// collected, the stored status answers later calls and no more signals are sent.
std::string BesideThisProgram(const std::string& name) {
    char self[PATH_MAX] = {};
    // readlink adds no terminator, so the length comes from n. If it fails, the directory is empty
    // and the bare name remains, which execv takes relative to the working directory.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    dir = dir.substr(0, dir.find_last_of('/') + 1);
    return dir + name;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           std::optional<unsigned> runAs)
    : name_(program) {
    int pipeFds[2];
    // Close-on-exec keeps these descriptors out of other programs started meanwhile; a stray copy
    // of the write end would hold back end of file. The copy made by dup2 lacks the flag and
    // survives exec.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    const std::string path = BesideThisProgram(program);
    // Built before the fork, since allocating memory in the child could block on a lock another
    // thread held.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec: the parent has threads.
        if (runAs) {
            const gid_t group = *runAs;
            // Groups go first and the user last, because after setuid the process may no longer
            // have the right to change its groups.
            if (setgroups(1, &group) != 0 || setgid(*runAs) != 0 || setuid(*runAs) != 0) _exit(126);
        }
        dup2(pipeFds[1], STDOUT_FILENO);
        execv(path.c_str(), argv.data());
        std::fprintf(stderr, "rig: cannot start %s: %s\n", path.c_str(), std::strerror(errno));
        _exit(127);
    }
    // The parent must drop its own write end, or the reader would never see end of file.
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return;
    }
    pid_ = pid;
    reader_ = std::thread([this, fd = pipeFds[0]] { ReadOutput(fd); });
}

ChildProcess::~ChildProcess() {
    // Stopping comes before joining: the reader ends only when the write end is closed, and a
    // thread still joinable at destruction would terminate the program.
    if (pid_ > 0 && !status_) Stop();
    if (reader_.joinable()) reader_.join();
}

void ChildProcess::ReadOutput(int fd) {
    // A read may end in the middle of a line, so the rest waits here for the next one. Text after
    // the last newline is not stored.
    std::string pending;
    char buffer[512];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            std::printf("  %s| %s\n", name_.c_str(), line.c_str());
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
            changed_.notify_all();
        }
    }
    close(fd);
}

void ChildProcess::Signal(int signal) const {
    // A collected process id may already belong to another process, hence the check of status_.
    if (pid_ > 0 && !status_) kill(pid_, signal);
}

int ChildProcess::Stop() {
    if (pid_ <= 0) return -1;
    if (!status_) {
        kill(pid_, SIGTERM);
        if (!WaitExit(std::chrono::seconds(10))) {
            kill(pid_, SIGKILL);
            int raw = 0;
            // SIGKILL cannot be caught, so this blocking wait only collects the exit.
            waitpid(pid_, &raw, 0);
            status_ = -1;
        }
    }
    return *status_;
}

std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        const pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            // Death by a signal is reported as -1, so a child that does not handle SIGTERM gives
            // -1 from Stop.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // A child's exit cannot be waited for with a timeout short of a signal handler or a
        // pidfd; 10 ms polls are fine for the few exits a scenario waits for.
        usleep(10'000);
    }
}

std::optional<std::size_t> ChildProcess::WaitForLine(const std::string& text,
                                                     std::chrono::milliseconds timeout,
                                                     std::size_t from) {
    std::unique_lock lock(mutex_);
    std::optional<std::size_t> found;
    // The condition is tested before sleeping, so a line already stored is found at once. Passing
    // the returned index plus one as from looks for a later match. The child's exit does not cut
    // the wait short.
    changed_.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < lines_.size(); ++i) {
            if (lines_[i].find(text) != std::string::npos) {
                found = i;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<std::string> ChildProcess::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool ChildProcess::Printed(const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

std::vector<double> ChildProcess::PlugTimes() const {
    std::vector<double> times;
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
        const std::size_t at = line.find("plugged in ");
        const std::size_t when = line.find(" at ");
        // "unplugged in " also contains "plugged in ", so those lines have to be excluded by name.
        if (at == std::string::npos || line.find("unplugged") != std::string::npos ||
            when == std::string::npos) {
            continue;
        }
        // Skips the four characters of " at ", so "plugged in x at 2.5" gives 2.5.
        times.push_back(std::strtod(line.c_str() + when + 4, nullptr));
    }
    return times;
}

}  // namespace rig
