// SPDX-License-Identifier: GPL-3.0-or-later
// Records what a library posts, from any thread, and lets a test wait for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace hid::testing {

struct Posted {
    std::uint32_t window;
    std::uint32_t msg;
    std::int32_t code;
    std::int32_t handle;
    bool operator==(const Posted&) const = default;
};

class PostRecorder {
  public:
    std::function<bool(std::uint32_t, std::uint32_t, std::int32_t, std::int32_t)> Fn() {
        return [this](std::uint32_t w, std::uint32_t m, std::int32_t c, std::int32_t l) {
            bool accepted;
            {
                std::lock_guard lock(mutex_);
                posts_.push_back({w, m, c, l});
                accepted = !refuse_;
            }
            changed_.notify_all();
            return accepted;
        };
    }

    // Posts are still recorded but reported as failed, as for a window that is gone. The
    // library then holds no read notification in flight, so it tries a post for every report.
    void Refuse(bool refuse) {
        std::lock_guard lock(mutex_);
        refuse_ = refuse;
    }

    std::vector<Posted> Take() {
        std::lock_guard lock(mutex_);
        std::vector<Posted> taken;
        taken.swap(posts_);
        return taken;
    }

    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return posts_.size();
    }

    // Waits up to `limit` until `done` holds for the posts so far; returns whether it did.
    bool WaitFor(const std::function<bool(const std::vector<Posted>&)>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return done(posts_); });
    }

    bool WaitForCount(std::size_t count,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        return WaitFor([count](const auto& posts) { return posts.size() >= count; }, limit);
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Posted> posts_;
    bool refuse_ = false;
};

}  // namespace hid::testing
