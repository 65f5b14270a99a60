// SPDX-License-Identifier: GPL-3.0-or-later
// A weston module for the Wayland test: it tells what the compositor knows of each toplevel
// window, and closes them all as a compositor does when the user closes a window or the session
// ends (xdg_toplevel.close). Weston's headless backend has no input, so nothing else could.
//
//   SIGUSR1  writes one line per toplevel to the file in $PELIDRON_TOPLEVELS:
//            toplevel title=TITLE app_id=ID geometry=WxH
//            (weston 10 keeps a toplevel's min and max size to itself: its desktop library answers
//            0 x 0 for both)
//   SIGUSR2  sends close to every toplevel and writes "closed N" to the same file
//
// Load it with weston --modules=/path/to/weston-toplevels.so.
#include <libweston-desktop/libweston-desktop.h>
#include <libweston/libweston.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <wayland-server-core.h>

struct toplevels {
    struct weston_compositor* compositor;
    const char* path;
};

typedef void (*each_function)(struct weston_desktop_surface*, FILE*);

// Each toplevel once, over the views (one per mapped toplevel in the desktop shell).
static int for_each_toplevel(struct toplevels* self, each_function each, FILE* out) {
    int count = 0;
    struct weston_view* view;
    wl_list_for_each(view, &self->compositor->view_list, link) {
        if (!weston_surface_is_desktop_surface(view->surface)) continue;
        struct weston_desktop_surface* surface = weston_surface_get_desktop_surface(view->surface);
        each(surface, out);
        ++count;
    }
    return count;
}

static void report(struct weston_desktop_surface* surface, FILE* out) {
    const char* title = weston_desktop_surface_get_title(surface);
    const char* app_id = weston_desktop_surface_get_app_id(surface);
    const struct weston_geometry geometry = weston_desktop_surface_get_geometry(surface);
    fprintf(out, "toplevel title=%s app_id=%s geometry=%dx%d\n", title ? title : "",
            app_id ? app_id : "", geometry.width, geometry.height);
}

static void close_toplevel(struct weston_desktop_surface* surface, FILE* out) {
    (void)out;
    weston_desktop_surface_close(surface);
}

// Written to a new file renamed over the old, so that a reader never sees half a report.
static int on_signal(int signal_number, void* data) {
    struct toplevels* self = data;
    char partial[4096];
    snprintf(partial, sizeof partial, "%s.partial", self->path);
    FILE* out = fopen(partial, "w");
    if (!out) return 0;
    if (signal_number == SIGUSR1) {
        for_each_toplevel(self, report, out);
    } else {
        fprintf(out, "closed %d\n", for_each_toplevel(self, close_toplevel, out));
    }
    if (fclose(out) == 0) rename(partial, self->path);
    return 0;
}

WL_EXPORT int wet_module_init(struct weston_compositor* compositor, int* argc, char* argv[]) {
    (void)argc;
    (void)argv;
    static struct toplevels self;
    self.compositor = compositor;
    self.path = getenv("PELIDRON_TOPLEVELS");
    if (!self.path || !*self.path) {
        weston_log("weston-toplevels: PELIDRON_TOPLEVELS names no file\n");
        return -1;
    }
    struct wl_event_loop* loop = wl_display_get_event_loop(compositor->wl_display);
    wl_event_loop_add_signal(loop, SIGUSR1, on_signal, &self);
    wl_event_loop_add_signal(loop, SIGUSR2, on_signal, &self);
    return 0;
}
