/*
 * Keeps a process-wide table of window icon images copied from the application, sorted smallest
 * area first, along with a view that points into the table's pixel buffers. OsSetWindowIcons
 * checks every image before copying any, then replaces or adds entries and rebuilds the view.
 * OsApplyWindowIcons packs the view into the window's _NET_WM_ICON property. The view must be
 * rebuilt after each change to the table, since its pointers refer to the table's vectors.
 */
#include "window/x11/x11_window_icons.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <vector>

#include "errors/error_codes.h"
#include "window/x11/x11_window.h"

namespace {

struct Image {
    std::vector<uint32_t> pixels;
    int32_t width, height;
};

// The platform draws no icon of its own: the table holds what the
// application merged into it.
std::vector<Image> g_table;
std::vector<cxOsWindowIcon> g_view;

// The view follows the table's order, so it is built after the sort. For example, a 32x32 image
// (area 1024) comes before a 48x48 one (area 2304).
void RebuildView() {
    std::sort(g_table.begin(), g_table.end(),
              [](const Image &a, const Image &b) { return a.width * a.height < b.width * b.height; });
    g_view.clear();
    for (const Image &i : g_table) g_view.push_back({i.pixels.data(), i.width, i.height});
}

}  // namespace

extern "C" int OsSetWindowIcons(const cxOsWindowIcon *images, int count) {
    g_table.clear();
    g_view.clear();
    if (!images || count <= 0) return 0;
    for (int i = 0; i < count; ++i) {
        const cxOsWindowIcon &in = images[i];
        if (!in.pixels || in.width < 1 || in.height < 1 || in.width > 4096 || in.height > 4096) {
            g_table.clear();
            return ERR_WRONGUSAGE;
        }
    }
    try {
        for (int i = 0; i < count; ++i) {
            const cxOsWindowIcon &in = images[i];
            Image img{std::vector<uint32_t>(in.pixels, in.pixels + size_t(in.width) * size_t(in.height)), in.width,
                      in.height};
            // A later image of the same size replaces an earlier one. Two 16x16 images in one call
            // leave only the second.
            auto same = std::find_if(g_table.begin(), g_table.end(),
                                     [&](const Image &t) { return t.width == in.width && t.height == in.height; });
            if (same != g_table.end())
                *same = std::move(img);
            else
                g_table.push_back(std::move(img));
        }
        RebuildView();
    } catch (const std::bad_alloc &) {
        g_table.clear();
        g_view.clear();
        return ERR_MEM;
    }
    return 0;
}

extern "C" const cxOsWindowIcon *OsGetWindowIcons(int *count) {
    *count = int(g_view.size());
    return g_view.empty() ? nullptr : g_view.data();
}

extern "C" void OsApplyWindowIcons(cxOsWindow *w) {
    if (!w || !w->conn || g_view.empty()) return;
    // Format 32 properties travel as longs in Xlib, whatever their size.
    long limit = XExtendedMaxRequestSize(w->dpy);
    if (limit <= 0) limit = XMaxRequestSize(w->dpy);
    limit -= 64;  // the request's own words
    std::vector<long> data;
    for (const cxOsWindowIcon &i : g_view) {
        // Each image takes one long for its width, one for its height, and one per pixel. A 32x32
        // icon needs 1026 longs.
        const long words = 2 + long(i.width) * long(i.height);
        if (long(data.size()) + words > limit) break;  // smallest first: the larger ones do not fit either
        data.push_back(i.width);
        data.push_back(i.height);
        for (long k = 0; k < long(i.width) * long(i.height); ++k) data.push_back(long(i.pixels[k]));
    }
    if (data.empty()) return;
    XChangeProperty(w->dpy, w->window, XInternAtom(w->dpy, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(data.data()), int(data.size()));
}
