// close_window TITLE SECONDS: waits for a mapped top-level window called TITLE on $DISPLAY, asks it
// to close the way a window manager does when the user clicks the close box (a WM_DELETE_WINDOW
// client message), and waits for the window to be destroyed.
// Exit status: 0 closed, 1 no such window appeared, 2 it did not go away, 3 usage or no display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// The window may vanish between listing and asking; that is a BadWindow to ignore.
int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: close_window TITLE SECONDS\n");
        return 3;
    }
    const std::string title = argv[1];
    const auto limit = std::chrono::seconds(std::atoi(argv[2]));
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "close_window: cannot open display\n");
        return 3;
    }
    XSetErrorHandler(IgnoreErrors);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);

    // Listen before looking, so that a window mapped in between is not missed.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    auto deadline = Clock::now() + limit;
    Window window = FindWindow(display, title, deleteWindow);
    while (window == None) {
        if (!WaitForEvents(display, deadline)) {
            std::fprintf(stderr, "close_window: no window \"%s\" within %s s\n", title.c_str(),
                         argv[2]);
            return 1;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) {
            window = FindWindow(display, title, deleteWindow);
        }
    }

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

    deadline = Clock::now() + limit;
    for (;;) {
        if (!WaitForEvents(display, deadline)) {
            std::fprintf(stderr, "close_window: \"%s\" still open %s s after the close\n",
                         title.c_str(), argv[2]);
            return 2;
        }
        XEvent event;
        XNextEvent(display, &event);
        if ((event.type == DestroyNotify && event.xdestroywindow.window == window) ||
            (event.type == UnmapNotify && event.xunmap.window == window)) {
            return 0;
        }
    }
}
