// SPDX-License-Identifier: GPL-3.0-or-later
// Handles a program's window on an X server as a person at the screen would: waits for it to
// appear, saves what it shows, and closes it the way a window manager's close box does (a
// WM_DELETE_WINDOW client message), waiting until it is gone. No window manager is needed.
//
//   x11-window wait TITLE SECONDS          prints "window 0xID WIDTHxHEIGHT"
//   x11-window shot TITLE FILE.ppm         the window's pixels as a binary PPM
//   x11-window close TITLE SECONDS         returns once the window is destroyed or unmapped
//
// Uses the display in $DISPLAY. Exit status: 0 done, 1 no such window within the time,
// 2 the window did not go away, 3 bad arguments, no display or an unwritable picture.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/x11/x11_common.h"

namespace {

using x11::Clock;
using x11::WaitForEvents;

constexpr const char* kUsage =
    "usage: x11-window wait TITLE SECONDS | shot TITLE FILE.ppm | close TITLE SECONDS";

int Fail(int status, const std::string& what) {
    std::fprintf(stderr, "x11-window: %s\n", what.c_str());
    return status;
}

// The window, waiting for it to be mapped until `deadline`; None if it was not.
Window AwaitWindow(Display* display, const std::string& title, Clock::time_point deadline) {
    // Listen before looking, so that a window mapped in between is not missed.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    Window window = x11::FindWindow(display, title);
    while (window == None) {
        if (!WaitForEvents(display, deadline)) return None;
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) window = x11::FindWindow(display, title);
    }
    return window;
}

int Shot(Display* display, Window window, const char* path) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage* image =
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return Fail(3, "XGetImage failed");
    const bool written = x11::WritePpm(image, path);
    XDestroyImage(image);
    return written ? 0 : Fail(3, std::string("cannot write ") + path);
}

int Close(Display* display, Window window, Atom protocols, Atom deleteWindow,
          Clock::time_point deadline) {
    XSelectInput(display, window, StructureNotifyMask);
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = protocols;
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(deleteWindow);
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    XFlush(display);
    for (;;) {
        if (!WaitForEvents(display, deadline)) return Fail(2, "the window is still open");
        XEvent event;
        XNextEvent(display, &event);
        if ((event.type == DestroyNotify && event.xdestroywindow.window == window) ||
            (event.type == UnmapNotify && event.xunmap.window == window)) {
            return 0;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Fail(3, kUsage);
    const std::string command = argv[1];
    const std::string title = argv[2];
    const bool timed = command == "wait" || command == "close";
    if (!timed && command != "shot") return Fail(3, kUsage);
    const double seconds = timed ? x11::ParseSeconds(argv[3]) : 0;
    if (seconds < 0) {
        return Fail(3, std::string("SECONDS must be a number >= 0, not '") + argv[3] + "'");
    }

    Display* display = XOpenDisplay(nullptr);
    if (!display) return Fail(3, "cannot open the display (is DISPLAY set?)");
    XSetErrorHandler(x11::IgnoreErrors);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);

    int status = 0;
    const Window window = AwaitWindow(display, title, x11::After(seconds));
    if (window == None) {
        status = Fail(1, "no window titled '" + title + "'");
    } else if (command == "wait") {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        std::printf("window 0x%lx %dx%d\n", window, attributes.width, attributes.height);
    } else if (command == "shot") {
        status = Shot(display, window, argv[3]);
    } else {
        status = Close(display, window, protocols, deleteWindow, x11::After(seconds));
    }
    XCloseDisplay(display);
    return status;
}
