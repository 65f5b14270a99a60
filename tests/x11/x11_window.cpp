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
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: x11-window wait TITLE SECONDS | shot TITLE FILE.ppm | close TITLE SECONDS";

// The window may vanish between listing and asking; that is a BadWindow to ignore.
int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

int Fail(int status, const std::string& what) {
    std::fprintf(stderr, "x11-window: %s\n", what.c_str());
    return status;
}

std::string WindowTitle(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name != nullptr) title = name;
        if (name != nullptr) XFree(name);
    }
    return title;
}

bool AcceptsDelete(Display* display, Window window, Atom deleteWindow) {
    Atom* protocols = nullptr;
    int count = 0;
    bool accepts = false;
    if (XGetWMProtocols(display, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i) accepts = accepts || protocols[i] == deleteWindow;
        XFree(protocols);
    }
    return accepts;
}

// A viewable top-level window with the title that takes WM_DELETE_WINDOW, or None. Qt also keeps
// unmapped helper windows with the same title; they are skipped.
Window FindWindow(Display* display, const std::string& title, Atom deleteWindow) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = None;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        return None;
    }
    for (unsigned int i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && WindowTitle(display, children[i]) == title &&
            AcceptsDelete(display, children[i], deleteWindow)) {
            found = children[i];
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Waits for X events until `deadline`; false when it passed without one.
bool WaitForEvents(Display* display, Clock::time_point deadline) {
    while (XPending(display) == 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        if (poll(&descriptor, 1, static_cast<int>(left)) < 0) return false;
    }
    return true;
}

// The window, waiting for it to be mapped until `deadline`; None if it was not.
Window AwaitWindow(Display* display, const std::string& title, Atom deleteWindow,
                   Clock::time_point deadline) {
    // Listen before looking, so that a window mapped in between is not missed.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    Window window = FindWindow(display, title, deleteWindow);
    while (window == None) {
        if (!WaitForEvents(display, deadline)) return None;
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) window = FindWindow(display, title, deleteWindow);
    }
    return window;
}

unsigned Channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long maximum = mask >> shift;
    return static_cast<unsigned>(value * 255 / maximum);
}

int Shot(Display* display, Window window, const char* path) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage* image =
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return Fail(3, "XGetImage failed");
    std::vector<unsigned char> rgb;
    rgb.reserve(static_cast<std::size_t>(attributes.width) * attributes.height * 3);
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            rgb.push_back(static_cast<unsigned char>(Channel(pixel, image->red_mask)));
            rgb.push_back(static_cast<unsigned char>(Channel(pixel, image->green_mask)));
            rgb.push_back(static_cast<unsigned char>(Channel(pixel, image->blue_mask)));
        }
    }
    XDestroyImage(image);
    FILE* file = std::fopen(path, "wb");
    if (!file) return Fail(3, std::string("cannot write ") + path);
    std::fprintf(file, "P6\n%d %d\n255\n", attributes.width, attributes.height);
    const bool written = std::fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size();
    return std::fclose(file) == 0 && written ? 0 : Fail(3, std::string("cannot write ") + path);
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
    char* end = nullptr;
    const double seconds = timed ? std::strtod(argv[3], &end) : 0;
    if (timed && (end == argv[3] || *end != '\0' || seconds < 0)) {
        return Fail(3, std::string("SECONDS must be a number >= 0, not '") + argv[3] + "'");
    }

    Display* display = XOpenDisplay(nullptr);
    if (!display) return Fail(3, "cannot open the display (is DISPLAY set?)");
    XSetErrorHandler(IgnoreErrors);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const auto limit =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));

    int status = 0;
    const Window window = AwaitWindow(display, title, deleteWindow, Clock::now() + limit);
    if (window == None) {
        status = Fail(1, "no window titled '" + title + "'");
    } else if (command == "wait") {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        std::printf("window 0x%lx %dx%d\n", window, attributes.width, attributes.height);
    } else if (command == "shot") {
        status = Shot(display, window, argv[3]);
    } else {
        status = Close(display, window, protocols, deleteWindow, Clock::now() + limit);
    }
    XCloseDisplay(display);
    return status;
}
