// SPDX-License-Identifier: GPL-3.0-or-later
// What reaches the X server's screen, seen from a client of its own: the damage the server
// reports on the root window (XDamage, every rectangle as it is drawn) and how many of the
// damaged pixels really took another value. For the latter each damaged rectangle is read back
// (XGetImage) and compared with a copy of the screen kept here, which it then updates; a pixel
// that changed and changed back between two read-backs is not counted, so the changed figure
// is if anything low.
//
// A thread of its own with its own connection (named "damage-count", for the CPU figures to
// leave out); the counts run from Start() on and are read at any time.
#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace bench {

class DamageCount {
  public:
    struct Counts {
        std::int64_t rects = 0;    // damage rectangles reported
        std::int64_t damaged = 0;  // their pixels
        std::int64_t changed = 0;  // of those, pixels whose value differed from the copy
        Counts operator-(const Counts& start) const {
            return {rects - start.rects, damaged - start.damaged, changed - start.changed};
        }
    };

    // Connects to $DISPLAY; on failure `error` says why and Start() does nothing.
    DamageCount();
    ~DamageCount();
    DamageCount(const DamageCount&) = delete;
    DamageCount& operator=(const DamageCount&) = delete;

    bool Ready() const { return error_.empty(); }
    const std::string& Error() const { return error_; }

    void Start();
    void Stop();
    Counts Now() const;

    // After Stop(): maps a window of its own over the rectangle (root coordinates) and takes it
    // away again, so that what lay beneath is exposed and has to be drawn anew.
    void Cover(int x, int y, int width, int height);
    // After Stop(): the rectangle (root coordinates) of the screen as the X server holds it
    // now, read afresh.
    QImage Screen(int x, int y, int width, int height) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

}  // namespace bench
