// SPDX-License-Identifier: GPL-3.0-or-later
#include "pruner.h"

#include <pthread.h>

#include <system_error>

#include "pattern_files.h"

namespace logger {

// Request sets pending_ and starts the thread on first use. Run swaps pending_ for running_ under
// mutex_, then removes files unlocked, so a Request made meanwhile can set pending_ again. The
// destructor drains through Wait before it sets stopping_ and joins.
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
    {
        std::lock_guard lock(mutex_);
        pending_ = true;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                // No thread to be had: here and now, rather than never.
                pending_ = false;
                RemoveBeyond(pattern_, keep_);
                return;
            }
        }
    }
    changed_.notify_all();
}

void Pruner::Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_ && !running_; });
}

void Pruner::Run() {
    pthread_setname_np(pthread_self(), "pelidron-keep");
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return pending_ || stopping_; });
        // Tests pending_, not stopping_, so a request still waiting at the stop is done first.
        if (!pending_) return;
        pending_ = false;
        // Set under the lock that cleared pending_, so Wait cannot see both false before the
        // removal.
        running_ = true;
        lock.unlock();
        RemoveBeyond(pattern_, keep_);
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
}

}  // namespace logger
