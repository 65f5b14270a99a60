// Looks at a program's window on an X server, as a person at the screen would: waits for it to
// appear, saves what it shows, and closes it the way a window manager's close box does.
//
// usage: rig-x11 wait TITLE SECONDS | shot TITLE FILE.ppm | close TITLE
// Uses the display in $DISPLAY. Exit status 0 on success, 1 on failure (said on stderr).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returns an empty string for a window without a title. Xlib allocates the name, so it is copied
// and then released with XFree.
std::string WindowTitle(Display* display, Window window) {
    // Qt sets both the old and the UTF-8 title; the old one is enough for an ASCII caption.
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) && name) title = name;
    if (name) XFree(name);
    return title;
}

// A mapped window with this title, searched from the root down; 0 if none.
Window FindWindow(Display* display, Window under, const std::string& title) {
    // XQueryTree insists on returning the root and the parent; only the list of children is used.
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        // IsViewable means that the window and all its ancestors are mapped. Anything that does
        // not match is searched in turn, because a window manager usually puts a program's window
        // inside a frame of its own.
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && WindowTitle(display, children[i]) == title) {
            found = children[i];
        } else {
            found = FindWindow(display, children[i], title);
        }
    }
    // The list belongs to the caller and is released at every level of the recursion; found is an
    // ID, not a pointer into it, and stays valid.
    if (children) XFree(children);
    return found;
}

int Fail(const char* what) {
    std::fprintf(stderr, "rig-x11: %s\n", what);
    return 1;
}

unsigned Channel(unsigned long pixel, unsigned long mask) {
    // A zero mask has no set bit, so the loop below would not find one to stop at.
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    // Scales a channel of any width to 0 to 255. With mask 0xF800 the shift is 11 and the maximum
    // 31, so a value of 16 becomes 16 * 255 / 31 = 131 and 31 becomes 255.
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long maximum = mask >> shift;
    return static_cast<unsigned>(value * 255 / maximum);
}

int Shot(Display* display, Window window, const char* path) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    // XGetImage needs a viewable window, which FindWindow has made sure of at the time of its
    // search.
    XImage* image =
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return Fail("XGetImage failed");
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
    if (!file) return Fail("cannot write the picture");
    // Binary PPM: a text header with the size and the highest channel value, then three bytes per
    // pixel, row by row from the top.
    std::fprintf(file, "P6\n%d %d\n255\n", attributes.width, attributes.height);
    const bool written = std::fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size();
    // fclose comes first in the condition, so the file is closed even after a short write, and an
    // error that shows only on flushing still counts.
    return std::fclose(file) == 0 && written ? 0 : Fail("cannot write the picture");
}

int Close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 makes the payload the l array of longs, where the protocol expects the
    // WM_DELETE_WINDOW atom first and a timestamp second.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. That is a request: success here means it was sent, not that the window has closed.
    XSendEvent(display, window, False, NoEventMask, &event);
    // Pushes the event out of Xlib's buffer and waits until the server has processed it.
    XSync(display, False);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: rig-x11 wait TITLE SECONDS | shot TITLE FILE.ppm | close TITLE\n");
        return 2;
    }
    const std::string command = argv[1];
    const std::string title = argv[2];
    Display* display = XOpenDisplay(nullptr);
    if (!display) return Fail("cannot open the display");

    // Only wait gets a waiting time; shot and close use 0 and so search just once. Text that is no
    // number also counts as 0.
    const double waitSeconds = command == "wait" && argc > 3 ? std::atof(argv[3]) : 0.0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    Window window = 0;
    for (;;) {
        window = FindWindow(display, DefaultRootWindow(display), title);
        // The deadline is tested after the search, so at least one search takes place even with no
        // waiting time.
        if (window || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    int status = 1;
    if (!window) {
        status = Fail(("no window titled '" + title + "'").c_str());
    } else if (command == "wait") {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        std::printf("window 0x%lx %dx%d\n", window, attributes.width, attributes.height);
        status = 0;
    } else if (command == "shot" && argc > 3) {
        status = Shot(display, window, argv[3]);
    } else if (command == "close") {
        status = Close(display, window);
    } else {
        // Also reached by shot without a file name, since its branch requires a fourth argument.
        status = Fail("unknown command");
    }
    XCloseDisplay(display);
    return status;
}
