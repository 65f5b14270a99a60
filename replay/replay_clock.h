// SPDX-License-Identifier: GPL-3.0-or-later
// The replay's pace: which moment of the monotonic clock a time of the file is due at. Every
// due time comes from one anchor (a moment and the file's time then) and the speed, never
// from the report before, so a long replay does not drift. Pausing, a new speed and a seek each
// set a new anchor at the moment they happen. Pure arithmetic on given moments, so that it can
// be tested against a made-up clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace replay {

class ReplayClock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Speeds are powers of two: x1/4 (-2) to x16 (4).
    static constexpr int kSlowest = -2;
    static constexpr int kFastest = 4;

    // The file's time `fileMicros` is at `now`; running, at speed 2^`speedExponent` (clamped).
    void Start(TimePoint now, std::int64_t fileMicros, int speedExponent);

    // When the file's time `fileMicros` is due; TimePoint::max() while paused.
    TimePoint DueAt(std::int64_t fileMicros) const;
    // The file's time at `now`: where the replay is. It stands still while paused.
    std::int64_t FileMicrosAt(TimePoint now) const;

    void Pause(TimePoint now);
    void Resume(TimePoint now);
    bool Paused() const { return paused_; }
    // Keeps the file's time at `now` and goes on at the new speed (clamped).
    void SetSpeed(TimePoint now, int speedExponent);
    int SpeedExponent() const { return exponent_; }
    // The file's time `fileMicros` is at `now` (a seek, a step); paused stays paused.
    void JumpTo(TimePoint now, std::int64_t fileMicros);

  private:
    TimePoint anchor_{};
    std::int64_t anchorMicros_ = 0;
    int exponent_ = 0;
    bool paused_ = false;
};

}  // namespace replay
