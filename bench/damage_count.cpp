// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/damage_count.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace bench {

// Xlib calls on `display` come from one thread at a time: the worker while it runs, the owner
// before Start() and after Stop() has joined it. The methods that use the connection therefore
// return early while `thread` is joinable.
struct DamageCount::Impl {
    Display* display = nullptr;
    Window root = 0;
    Damage damage = 0;
    int damageEvent = 0;
    int width = 0, height = 0;
    std::vector<std::uint32_t> screen;  // the copy: 0x00RRGGBB, row by row
    int stop = -1;                      // eventfd
    std::thread thread;
    // Written by the worker and read from other threads through Now(); they are independent
    // tallies, so relaxed order is enough.
    std::atomic<std::int64_t> rects{0}, damaged{0}, changed{0};

    // Reads the rectangle back and counts its pixels that differ from the copy.
    std::int64_t Compare(int x, int y, int w, int h) {
        x = std::max(x, 0);
        y = std::max(y, 0);
        // XGetImage fails with BadMatch on a rectangle reaching past the root window. With a width
        // of 1920, x = 1900 and w = 50 leave w = 20.
        w = std::min(w, width - x);
        h = std::min(h, height - y);
        if (w <= 0 || h <= 0) return 0;
        // This returns the pixels of this moment, not of the damage event. If two queued
        // rectangles cover the same spot, the first read-back may take in both changes and the
        // second then counts none.
        XImage* image = XGetImage(display, root, x, y, static_cast<unsigned>(w),
                                  static_cast<unsigned>(h), AllPlanes, ZPixmap);
        // The copy stays as it was, so the difference is still there for the next comparison of
        // this area.
        if (!image) return 0;
        std::int64_t differing = 0;
        // Depth 24 comes as 32-bit words; the byte above the colour is not the picture's.
        const bool words = image->bits_per_pixel == 32;
        for (int row = 0; row < h; ++row) {
            std::uint32_t* copy = &screen[static_cast<std::size_t>(y + row) * width + x];
            // Rows are stepped by bytes_per_line because they may be padded; `line` is read only
            // when pixels are 32-bit words.
            const auto* line =
                reinterpret_cast<const std::uint32_t*>(image->data + row * image->bytes_per_line);
            for (int column = 0; column < w; ++column) {
                const std::uint32_t pixel =
                    (words ? line[column]
                           : static_cast<std::uint32_t>(XGetPixel(image, column, row))) &
                    0xffffffu;
                if (copy[column] != pixel) {
                    copy[column] = pixel;
                    ++differing;
                }
            }
        }
        XDestroyImage(image);
        return differing;
    }

    // Xlib's own queue must be empty before poll() sleeps: the XGetImage in Compare() can pull
    // events off the socket into that queue, where poll() would not see them. XPending() is
    // therefore asked again after each event.
    void Run() {
        pthread_setname_np(pthread_self(), "damage-count");
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {stop, POLLIN, 0}};
        for (;;) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type != damageEvent + XDamageNotify) continue;
                const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
                const XRectangle& area = notify.area;
                rects.fetch_add(1, std::memory_order_relaxed);
                // Overlapping rectangles count each time: 100 x 20 drawn twice adds 4000.
                damaged.fetch_add(std::int64_t{area.width} * area.height,
                                  std::memory_order_relaxed);
                changed.fetch_add(Compare(area.x, area.y, area.width, area.height),
                                  std::memory_order_relaxed);
            }
            // An interrupted poll() lands here too; the loop drains the queue and waits again.
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
        }
    }
};

DamageCount::DamageCount() : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.display = XOpenDisplay(nullptr);
    if (!d.display) {
        error_ = "cannot open the X display";
        return;
    }
    int errorBase = 0;
    if (!XDamageQueryExtension(d.display, &d.damageEvent, &errorBase)) {
        error_ = "the X server has no DAMAGE extension";
        return;
    }
    d.root = DefaultRootWindow(d.display);
    d.width = DisplayWidth(d.display, DefaultScreen(d.display));
    d.height = DisplayHeight(d.display, DefaultScreen(d.display));
    // The zeros are only placeholders; Start() fills in the real screen before counting.
    d.screen.assign(static_cast<std::size_t>(d.width) * d.height, 0);
    d.stop = eventfd(0, EFD_CLOEXEC);
}

// The worker uses both the connection and the eventfd, so it has to be joined before either is
// closed.
DamageCount::~DamageCount() {
    Stop();
    if (impl_->display) XCloseDisplay(impl_->display);
    if (impl_->stop >= 0) close(impl_->stop);
}

void DamageCount::Start() {
    Impl& d = *impl_;
    if (!Ready() || d.thread.joinable()) return;
    // The result is dropped, so filling the copy adds nothing to `changed`.
    d.Compare(0, 0, d.width, d.height);  // the screen as it is now
    // At the raw level the server reports without waiting for XDamageSubtract calls.
    d.damage = XDamageCreate(d.display, d.root, XDamageReportRawRectangles);
    XSync(d.display, False);
    d.thread = std::thread([&d] { d.Run(); });
}

void DamageCount::Stop() {
    Impl& d = *impl_;
    if (!d.thread.joinable()) return;
    const std::uint64_t one = 1;
    // The worker sleeps in poll() without a timeout; this write makes the eventfd readable and
    // wakes it.
    if (write(d.stop, &one, sizeof one) != sizeof one) return;
    d.thread.join();
    XDamageDestroy(d.display, d.damage);
    XSync(d.display, False);
}

// The three loads are separate, so a rectangle may already be in `rects` while its pixels are not
// yet in `changed`.
DamageCount::Counts DamageCount::Now() const {
    const Impl& d = *impl_;
    return {d.rects.load(std::memory_order_relaxed), d.damaged.load(std::memory_order_relaxed),
            d.changed.load(std::memory_order_relaxed)};
}

void DamageCount::Cover(int x, int y, int width, int height) {
    Impl& d = *impl_;
    if (!Ready() || d.thread.joinable()) return;
    XSetWindowAttributes attributes{};
    // Keeps a window manager from framing or moving the window, so it covers exactly the rectangle
    // asked for.
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(d.display, DefaultScreen(d.display));
    const Window cover = XCreateWindow(
        d.display, d.root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
        CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(d.display, cover);
    XSync(d.display, False);
    XDestroyWindow(d.display, cover);
    XSync(d.display, False);
}

QImage DamageCount::Screen(int x, int y, int width, int height) const {
    const Impl& d = *impl_;
    if (!Ready() || d.thread.joinable()) return {};
    // Unlike Compare(), nothing is clipped here: the rectangle must lie within the root window.
    XImage* image = XGetImage(d.display, d.root, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return {};
    QImage picture(width, height, QImage::Format_RGB32);
    for (int row = 0; row < height; ++row) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(row));
        for (int column = 0; column < width; ++column) {
            // Format_RGB32 expects an alpha byte of 0xff: 0x00336699 becomes 0xff336699.
            line[column] = 0xff000000u | static_cast<QRgb>(XGetPixel(image, column, row));
        }
    }
    XDestroyImage(image);
    return picture;
}

}  // namespace bench
