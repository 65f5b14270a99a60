// SPDX-License-Identifier: GPL-3.0-or-later
// Hands what the handlers tell one ReportObserver to several (the recording, the history, a
// replay, a trigger, ...), in the order they were added; no allocation once they are added.
// GUI thread only, as the handlers. Past kMaxObservers an observer is refused, and says so on
// standard error, rather than left unheard without a word.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

#include "acquisition/device_handlers.h"
#include "process/messages.h"

namespace acquisition {

class ReportFanOut final : public ReportObserver {
  public:
    // The window's parts that listen at once today are at most five; room for more.
    static constexpr std::size_t kMaxObservers = 16;

    // False, and a line on standard error, when kMaxObservers are already listening.
    bool Add(ReportObserver* observer) {
        if (count_ == kMaxObservers) {
            process::Say(
                "too many parts listen to the board's reports; one more is not told of them");
            return false;
        }
        observers_[count_++] = observer;
        return true;
    }
    std::size_t Count() const { return count_; }  // the observers listening now
    void Remove(ReportObserver* observer) {
        auto* end = std::remove(observers_.begin(), observers_.begin() + count_, observer);
        count_ = static_cast<std::size_t>(end - observers_.begin());
    }

    void OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>& report,
                  const hid::ReportInfo& info) override {
        for (std::size_t i = 0; i < count_; ++i) observers_[i]->OnReport(report, info);
    }
    void OnBoardPlugged(std::chrono::steady_clock::time_point when,
                        std::optional<std::int64_t> sourceMicros) override {
        for (std::size_t i = 0; i < count_; ++i) observers_[i]->OnBoardPlugged(when, sourceMicros);
    }
    void OnBoardUnplugged(std::chrono::steady_clock::time_point when,
                          std::optional<std::int64_t> sourceMicros) override {
        for (std::size_t i = 0; i < count_; ++i) {
            observers_[i]->OnBoardUnplugged(when, sourceMicros);
        }
    }
    void OnReportsUnread(std::uint64_t count, std::chrono::steady_clock::time_point when) override {
        for (std::size_t i = 0; i < count_; ++i) observers_[i]->OnReportsUnread(count, when);
    }

  private:
    std::array<ReportObserver*, kMaxObservers> observers_{};
    std::size_t count_ = 0;
};

}  // namespace acquisition
