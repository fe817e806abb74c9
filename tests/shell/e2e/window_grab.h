// The player's window as another X client sees it: found by its title
// (x_window.h) and read back pixel by pixel. Include it after every other header: Xlib's
// macros clash with names elsewhere.
#pragma once

#include <stdint.h>

#include <chrono>
#include <vector>

#include "tools/test-waits/wait_until.h"

#include "tests/shell/e2e/x_window.h"

#include <X11/Xutil.h>

namespace cxe2e {

// The top-left width x height pixels of the window named title, as
// 0x00RRGGBB row by row; empty when the server or the window is not there,
// or not on the screen yet.
inline std::vector<uint32_t> GrabWindowByTitle(const char *title, int width, int height) {
    std::vector<uint32_t> out;
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) return out;
    Window w = FindWindowByTitle(dpy, DefaultRootWindow(dpy), title);
    if (w && OnScreen(dpy, w)) {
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

// A pixel a test expects in a grab: where, and its 0x00RRGGBB colour.
struct Spot {
    int x, y;
    uint32_t rgb;
};

inline bool Shows(const std::vector<uint32_t> &shown, int width, const std::vector<Spot> &want) {
    for (const Spot &p : want)
        if (shown.empty() || shown[size_t(p.y) * size_t(width) + size_t(p.x)] != p.rgb) return false;
    return true;
}

// Grabs the window named title until settled(grab) holds, or the watchdog
// passed; the last grab. The player's last refresh may reach the server
// long after its script said it was ready when the machine is busy.
template <class Settled>
std::vector<uint32_t> GrabWindowWhen(const char *title, int width, int height, Settled settled) {
    std::vector<uint32_t> shown;
    cxtest::PollUntil(
        [&] {
            shown = GrabWindowByTitle(title, width, height);
            return shown.size() == size_t(width) * size_t(height) && settled(shown);
        },
        cxtest::kWatchdog, std::chrono::milliseconds(50));
    return shown;
}

// The same until the window shows every pixel of want.
inline std::vector<uint32_t> GrabWindowShowing(const char *title, int width, int height,
                                               const std::vector<Spot> &want) {
    return GrabWindowWhen(title, width, height,
                          [&](const std::vector<uint32_t> &shown) { return Shows(shown, width, want); });
}

}  // namespace cxe2e
