// SPDX-License-Identifier: GPL-3.0-or-later
// Asks a window manager on an X server what it made of a program's window, and acts as the
// person at the keyboard does (keys through the XTest extension). For the tests that run the
// program under real window managers.
//
//   x11-desktop wm SECONDS                 waits for an EWMH window manager, prints its name
//   x11-desktop wait TITLE SECONDS         waits for the window, prints "window 0xID WxH"
//   x11-desktop props TITLE                prints what the window manager keeps on the window
//   x11-desktop keys KEY...                presses and releases each KEY: a keysym name, with
//                                          modifiers joined by '+' (alt+Tab), or text:WORDS
//   x11-desktop activate TITLE             asks for the window as a taskbar does
//   x11-desktop close TITLE                asks the manager to close it, as its close box does
//   x11-desktop focused TITLE SECONDS      waits until the window has the keyboard focus
//   x11-desktop front TITLE SECONDS        waits until it has the focus and is stacked on top
//   x11-desktop frame TITLE FILE.ppm       the window with the frame around it, as on the screen
//   x11-desktop resize TITLE WxH           asks for another size, prints the size it then has
//   x11-desktop focus TITLE                gives it the keyboard focus itself (no manager needed)
//   x11-desktop wheel TITLE X,Y NOTCHES    moves the pointer to X,Y in the window and turns the
//                                          wheel: forward (button 4) for NOTCHES > 0, else back
//   x11-desktop ink TITLE X,Y,WxH MIN-MAX SECONDS
//                                          waits until the dark pixels in that part of the
//                                          window span MIN to MAX columns (the ink of a text),
//                                          prints how many
//
// Uses the display in $DISPLAY. Timed commands print how long they waited ("after N ms").
// Exit status: 0 done, 1 not within the time, 3 bad arguments or no display.
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/x11/x11_common.h"

namespace {

using x11::Clock;

constexpr const char* kUsage =
    "usage: x11-desktop wm SECONDS | wait TITLE SECONDS | props TITLE | keys KEY... |\n"
    "       activate TITLE | close TITLE | focus TITLE | wheel TITLE X,Y NOTCHES |\n"
    "       frame TITLE FILE.ppm | focused TITLE SECONDS | front "
    "TITLE SECONDS | resize "
    "TITLE WxH |\n"
    "       ink TITLE X,Y,WxH MIN-MAX SECONDS";

int Fail(int status, const std::string& what) {
    std::fprintf(stderr, "x11-desktop: %s\n", what.c_str());
    return status;
}

Atom Intern(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

// A property of 32-bit items (atoms, windows, cardinals); empty if it is not there.
std::vector<unsigned long> Property32(Display* display, Window window, const char* name,
                                      Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(display, window, Intern(display, name), 0, 4096, False, type,
                           &actualType, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        const auto* values = reinterpret_cast<unsigned long*>(data);  // Xlib widens to long
        items.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return items;
}

std::string AtomNames(Display* display, const std::vector<unsigned long>& atoms) {
    std::string names;
    for (unsigned long atom : atoms) {
        char* name = XGetAtomName(display, atom);
        if (!names.empty()) names += ' ';
        names += name ? name : "?";
        if (name) XFree(name);
    }
    return names.empty() ? "-" : names;
}

// Polls `ready` every 10 ms until it holds or `seconds` pass; prints the time it took, unless
// `what` is empty.
template <typename Ready>
int PollUntil(double seconds, Ready ready, const std::string& what) {
    const Clock::time_point start = Clock::now(), deadline = x11::After(seconds);
    for (;;) {
        if (ready()) {
            if (what.empty()) return 0;
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            std::printf("%s after %lld ms\n", what.c_str(), static_cast<long long>(ms.count()));
            return 0;
        }
        if (Clock::now() >= deadline) {
            return what.empty() ? 1 : Fail(1, "not " + what + " within the time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Window AwaitWindow(Display* display, const std::string& title, double seconds) {
    Window window = None;
    PollUntil(
        seconds, [&] { return (window = x11::FindWindow(display, title)) != None; }, "");
    return window;
}

std::string WindowManagerName(Display* display) {
    const Atom windowType = XA_WINDOW;
    const auto check =
        Property32(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", windowType);
    if (check.empty()) return {};
    // The check window names itself only while the manager that made it runs.
    const auto self = Property32(display, check[0], "_NET_SUPPORTING_WM_CHECK", windowType);
    if (self.empty() || self[0] != check[0]) return {};
    return x11::WindowTitle(display, check[0]);
}

bool Contains(const std::vector<unsigned long>& items, unsigned long item) {
    for (unsigned long i : items) {
        if (i == item) return true;
    }
    return false;
}

bool IsInside(Display* display, Window inner, Window outer) {
    while (inner != None && inner != PointerRoot) {
        if (inner == outer) return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, inner, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        if (parent == root) return false;
        inner = parent;
    }
    return false;
}

bool HasFocus(Display* display, Window window) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return IsInside(display, focus, window);
}

bool OnTop(Display* display, Window window) {
    const auto stacking =
        Property32(display, DefaultRootWindow(display), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    return !stacking.empty() && stacking.back() == window;
}

int Props(Display* display, Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    std::printf("size %dx%d\n", attributes.width, attributes.height);
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(display, window, &hints, &supplied)) {
        std::printf("min %dx%d\nmax %dx%d\n", (hints.flags & PMinSize) ? hints.min_width : 0,
                    (hints.flags & PMinSize) ? hints.min_height : 0,
                    (hints.flags & PMaxSize) ? hints.max_width : 0,
                    (hints.flags & PMaxSize) ? hints.max_height : 0);
    }
    std::printf(
        "type %s\n",
        AtomNames(display, Property32(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM)).c_str());
    std::printf("state %s\n",
                AtomNames(display, Property32(display, window, "_NET_WM_STATE", XA_ATOM)).c_str());
    std::printf("actions %s\n",
                AtomNames(display, Property32(display, window, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM))
                    .c_str());
    const auto clients =
        Property32(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW);
    std::printf("client-list %s\n", Contains(clients, window) ? "yes" : "no");
    return 0;
}

// One key press with its modifiers, e.g. "alt+Tab", "End", "Return".
bool PressKey(Display* display, const std::string& spec) {
    std::vector<KeyCode> codes;
    std::stringstream parts(spec);
    std::string part;
    while (std::getline(parts, part, '+')) {
        const std::string name = part == "alt"     ? "Alt_L"
                                 : part == "ctrl"  ? "Control_L"
                                 : part == "shift" ? "Shift_L"
                                                   : part;
        const KeySym sym = XStringToKeysym(name.c_str());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (code == 0) return false;
        codes.push_back(code);
    }
    for (KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
    XSync(display, False);
    // Held as a hand holds it: a window manager grabs the keyboard when it sees alt-tab and
    // ends the switch when alt is released; a release before its grab would be lost to it.
    std::this_thread::sleep_for(std::chrono::milliseconds(codes.size() > 1 ? 250 : 5));
    for (auto i = codes.rbegin(); i != codes.rend(); ++i) {
        XTestFakeKeyEvent(display, *i, False, CurrentTime);
    }
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

bool TypeText(Display* display, const std::string& text) {
    for (char c : text) {
        std::string name = c == ' '   ? "space"
                           : c == '-' ? "minus"
                           : c == '.' ? "period"
                                      : std::string(1, c);
        if (!PressKey(display, name)) return false;
    }
    return true;
}

int Keys(Display* display, int count, char** keys) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        return Fail(3, "the X server has no XTest extension");
    }
    for (int i = 0; i < count; ++i) {
        const std::string key = keys[i];
        const bool done =
            key.rfind("text:", 0) == 0 ? TypeText(display, key.substr(5)) : PressKey(display, key);
        if (!done) return Fail(3, "no key for '" + key + "'");
    }
    return 0;
}

// _NET_ACTIVE_WINDOW or _NET_CLOSE_WINDOW, from a pager or taskbar, which managers obey.
void AskManager(Display* display, Window window, const char* request) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = Intern(display, request);
    event.xclient.format = 32;
    const bool close = std::strcmp(request, "_NET_CLOSE_WINDOW") == 0;
    event.xclient.data.l[0] = close ? CurrentTime : 2;  // time, source / source, time
    event.xclient.data.l[1] = close ? 2 : CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

int Resize(Display* display, Window window, int width, int height) {
    XWindowAttributes before{};
    XGetWindowAttributes(display, window, &before);
    // A client's own request goes to the manager as a ConfigureRequest; a pager's as a message.
    XResizeWindow(display, window, width, height);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = Intern(display, "_NET_MOVERESIZE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = (1 << 10) | (1 << 11) | (2 << 12);  // width, height; from a pager
    event.xclient.data.l[3] = width;
    event.xclient.data.l[4] = height;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
    // Nothing tells when a manager has refused; a change, if any, comes within a few frames.
    std::optional<std::pair<int, int>> changed;
    PollUntil(
        0.5,
        [&] {
            XWindowAttributes now{};
            XGetWindowAttributes(display, window, &now);
            if (now.width != before.width || now.height != before.height) {
                changed.emplace(now.width, now.height);
            }
            return changed.has_value();
        },
        "");
    std::printf("size %dx%d\n", changed ? changed->first : before.width,
                changed ? changed->second : before.height);
    return 0;
}

// The frame (the top-level window that holds the client) taken from the root, so that what a
// compositing manager draws is in it too.
int Frame(Display* display, Window window, const char* path) {
    Window frame = window;
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, frame, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root) break;
        frame = parent;
    }
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, frame, &attributes);
    // Clipped to the screen: a frame with invisible borders (mutter's) reaches beyond it.
    const int x = std::max(attributes.x, 0), y = std::max(attributes.y, 0);
    const int width = std::min(attributes.x + attributes.width, DisplayWidth(display, 0)) - x;
    const int height = std::min(attributes.y + attributes.height, DisplayHeight(display, 0)) - y;
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return Fail(3, "XGetImage failed");
    const bool written = x11::WritePpm(image, path);
    XDestroyImage(image);
    return written ? 0 : Fail(3, std::string("cannot write ") + path);
}

// Columns of the area (x, y, w, h) of the window that hold a dark pixel: the ink of a text.
int InkWidth(Display* display, Window window, int x, int y, int w, int h) {
    XImage* image = XGetImage(display, window, x, y, w, h, AllPlanes, ZPixmap);
    if (!image) return -1;
    int first = -1, last = -1;
    for (int i = 0; i < w; ++i) {
        for (int j = 0; j < h; ++j) {
            const unsigned long pixel = XGetPixel(image, i, j);
            // Green alone: the text is black or grey on white, the frame light grey.
            if (x11::Channel(pixel, image->green_mask) < 100) {
                if (first < 0) first = i;
                last = i;
                break;
            }
        }
    }
    XDestroyImage(image);
    return first < 0 ? 0 : last - first + 1;
}

}  // namespace

// The pointer to (x, y) in the window, then one press and release of the wheel's button a notch.
int Wheel(Display* display, Window window, int x, int y, int notches) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        return Fail(3, "the X server has no XTest extension");
    }
    int rootX = 0, rootY = 0;
    Window child = None;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY,
                          &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XSync(display, False);
    const unsigned button = notches > 0 ? 4 : 5;
    for (int i = 0; i < std::abs(notches); ++i) {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        XSync(display, False);
        // One notch at a time, as a hand turns it; Qt would not merge them, but a busy
        // emulated machine should not see a burst.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) return Fail(3, kUsage);
    const std::string command = argv[1];
    Display* display = XOpenDisplay(nullptr);
    if (!display) return Fail(3, "cannot open the display (is DISPLAY set?)");
    XSetErrorHandler(x11::IgnoreErrors);

    int status = 3;
    const auto seconds = [&](int index) {
        return argc > index ? x11::ParseSeconds(argv[index]) : -1;
    };
    if (command == "wm" && argc == 3 && seconds(2) >= 0) {
        std::string name;
        status = PollUntil(
            seconds(2), [&] { return !(name = WindowManagerName(display)).empty(); }, "running");
        if (status == 0) std::printf("manager %s\n", name.c_str());
    } else if (command == "keys" && argc >= 3) {
        status = Keys(display, argc - 2, argv + 2);
    } else if (argc >= 3) {
        const std::string title = argv[2];
        const bool waits = command == "wait";
        const Window window =
            AwaitWindow(display, title, waits && seconds(3) >= 0 ? seconds(3) : 0);
        if (window == None) {
            status = Fail(1, "no window titled '" + title + "'");
        } else if (waits && argc == 4 && seconds(3) >= 0) {
            XWindowAttributes attributes{};
            XGetWindowAttributes(display, window, &attributes);
            std::printf("window 0x%lx %dx%d\n", window, attributes.width, attributes.height);
            status = 0;
        } else if (command == "props" && argc == 3) {
            status = Props(display, window);
        } else if ((command == "activate" || command == "close") && argc == 3) {
            AskManager(display, window,
                       command == "close" ? "_NET_CLOSE_WINDOW" : "_NET_ACTIVE_WINDOW");
            status = 0;
        } else if (command == "focused" && argc == 4 && seconds(3) >= 0) {
            status = PollUntil(
                seconds(3), [&] { return HasFocus(display, window); }, "focused");
        } else if (command == "front" && argc == 4 && seconds(3) >= 0) {
            status = PollUntil(
                seconds(3), [&] { return HasFocus(display, window) && OnTop(display, window); },
                "in front");
        } else if (command == "focus" && argc == 3) {
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            XSync(display, False);
            status = 0;
        } else if (command == "wheel" && argc == 5) {
            int x = 0, y = 0, notches = 0;
            if (std::sscanf(argv[3], "%d,%d", &x, &y) == 2 &&
                std::sscanf(argv[4], "%d", &notches) == 1) {
                status = Wheel(display, window, x, y, notches);
            }
        } else if (command == "frame" && argc == 4) {
            status = Frame(display, window, argv[3]);
        } else if (command == "resize" && argc == 4) {
            int width = 0, height = 0;
            if (std::sscanf(argv[3], "%dx%d", &width, &height) == 2) {
                status = Resize(display, window, width, height);
            }
        } else if (command == "ink" && argc == 6 && seconds(5) >= 0) {
            int x = 0, y = 0, w = 0, h = 0, least = 0;
            if (std::sscanf(argv[3], "%d,%d,%dx%d", &x, &y, &w, &h) == 4 &&
                std::sscanf(argv[4], "%d", &least) == 1) {
                int width = 0;
                status = PollUntil(
                    seconds(5),
                    [&] { return (width = InkWidth(display, window, x, y, w, h)) >= least; },
                    "ink " + std::string(argv[4]) + " wide");
                std::printf("ink %d\n", width);
            }
        }
    }
    if (status == 3 && command != "keys") Fail(3, kUsage);
    XCloseDisplay(display);
    return status;
}
