// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/pruner.h"

#include <system_error>
#include <utility>

#include "logger/pattern_files.h"
#include "process/text.h"
#include "process/thread_name.h"

namespace logger {

// Carries out the pattern's removals on a worker thread and collects what there is to say about
// them. Request sets pending_ and starts the thread on first use; Run turns pending_ into
// running_, calls Prune with the mutex free and then signals changed_, on which Wait sleeps. Prune
// leaves its lines in lines_ for TakeLines. The destructor waits for the work before it sets
// stopping_ and joins, so a request already made is still carried out.
Pruner::~Pruner() {
    Wait();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Pruner::Request() {
    bool here = false;
    {
        std::lock_guard lock(mutex_);
        pending_ = true;
        if (!thread_.joinable()) {
            try {
                // The new thread stops at mutex_ in Run until this block is left, and then finds
                // pending_ set.
                thread_ = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                // No thread to be had: here and now, rather than never.
                pending_ = false;
                // Stands for the run about to be made on this thread, so that a Wait elsewhere
                // does not return before it ends.
                running_ = true;
                here = true;
            }
        }
    }
    if (here) {
        Prune();
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    changed_.notify_all();
}

void Pruner::Wait() {
    std::unique_lock lock(mutex_);
    // Both flags count: pending_ is a request not yet taken up, running_ one being done. Run swaps
    // them under one lock, so no moment between them looks idle.
    changed_.wait(lock, [this] { return !pending_ && !running_; });
}

std::vector<std::string> Pruner::TakeLines() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
}

void Pruner::Prune() {
    const Removal removal = RemoveBeyond(pattern_, keep_);
    std::vector<std::string> lines;
    const std::string keep = std::to_string(keep_);
    for (const std::string& path : removal.removed) {
        lines.push_back(process::Filled(
            process::Translate("pelidron-logger", "removed %1, beyond the %2 newest (--keep %2)"),
            {path, keep}));
    }
    for (const std::string& failure : removal.failed) {
        lines.push_back(
            process::Filled(process::Translate("pelidron-logger", "cannot remove %1"), {failure}));
    }
    std::vector<std::string> untold;
    for (const std::string& path : removal.notOurs) {
        // insert gives true only for a path not yet in told_, so later runs do not repeat it.
        if (told_.insert(path).second) untold.push_back(path);
    }
    if (!untold.empty()) {
        std::string names;
        constexpr std::size_t kListed = 5;
        for (std::size_t i = 0; i < untold.size() && i < kListed; ++i) {
            names += (i == 0 ? "" : ", ") + untold[i];
        }
        // With 7 new paths, five are listed and the text ends in "and 2 more".
        if (untold.size() > kListed) {
            names = process::Filled(process::Translate("pelidron-logger", "%1 and %2 more"),
                                    {names, std::to_string(untold.size() - kListed)});
        }
        lines.push_back(process::Filled(
            untold.size() == 1
                ? process::Translate("pelidron-logger",
                                     "--keep leaves alone %1 file the pattern names that this "
                                     "logger did not write (no '# logger:' line for the pattern; "
                                     "another program's, or an earlier version's): %2")
                : process::Translate("pelidron-logger",
                                     "--keep leaves alone %1 files the pattern names that this "
                                     "logger did not write (no '# logger:' line for the pattern; "
                                     "another program's, or an earlier version's): %2"),
            {std::to_string(untold.size()), names}));
    }
    if (lines.empty()) return;
    {
        std::lock_guard lock(mutex_);
        lines_.insert(lines_.end(), lines.begin(), lines.end());
    }
    // Called with the mutex free, so the callback may itself call TakeLines.
    if (ready_) ready_();
}

void Pruner::Run() {
    process::NameThisThread("keep");
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return pending_ || stopping_; });
        if (!pending_) return;
        // Cleared before the run, not after: a request that comes during Prune sets it again and
        // gets a run of its own.
        pending_ = false;
        running_ = true;
        lock.unlock();
        Prune();
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
}

}  // namespace logger
