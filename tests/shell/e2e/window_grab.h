// The player's window as another X client sees it: found by its title and
// read back pixel by pixel. Include it after every other header: Xlib's
// macros clash with names elsewhere.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace cxe2e {

// The window below w (w itself included) whose name is title; 0 when none.
inline Window FindWindowByTitle(Display *dpy, Window w, const char *title) {
    char *name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
        const bool match = strcmp(name, title) == 0;
        XFree(name);
        if (match) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) found = FindWindowByTitle(dpy, children[i], title);
    if (children) XFree(children);
    return found;
}

// The top-left width x height pixels of the window named title, as
// 0x00RRGGBB row by row; empty when the server or the window is not there.
inline std::vector<uint32_t> GrabWindowByTitle(const char *title, int width, int height) {
    std::vector<uint32_t> out;
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) return out;
    if (Window w = FindWindowByTitle(dpy, DefaultRootWindow(dpy), title)) {
        if (XImage *img = XGetImage(dpy, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap)) {
            out.resize(size_t(width) * size_t(height));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    out[size_t(y) * width + x] = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
            XDestroyImage(img);
        }
    }
    XCloseDisplay(dpy);
    return out;
}

}  // namespace cxe2e
