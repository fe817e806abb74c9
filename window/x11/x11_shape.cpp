#include "window/x11/x11_shape.h"

#include <X11/Xutil.h>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

#include "window/x11/os_display.h"
#include "window/x11/runtime_libs.h"
#include "window/x11/x11_connection.h"
#include "window/x11/x11_window.h"

namespace {

constexpr int kShapeBounding = 0, kShapeInput = 2;  // ShapeBounding, ShapeInput

bool Inside(int kind, const uint8_t *row, int32_t x, int minAlpha) {
    if (kind == CX_OS_SHAPE_MASK) return (row[x >> 3] >> (7 - (x & 7))) & 1;
    return row[x] >= minAlpha;
}

// The runs of one row: start and end (exclusive) pairs.
void RowRuns(int kind, const uint8_t *row, int32_t width, int minAlpha, std::vector<int32_t> &runs) {
    runs.clear();
    int32_t x = 0;
    while (x < width) {
        while (x < width && !Inside(kind, row, x, minAlpha)) ++x;
        if (x == width) break;
        const int32_t start = x;
        while (x < width && Inside(kind, row, x, minAlpha)) ++x;
        runs.push_back(start);
        runs.push_back(x);
    }
}

std::vector<XRectangle> Rectangles(int kind, const uint8_t *rows, uint32_t bytesPerRow, int32_t width,
                                   int32_t height, int minAlpha) {
    std::vector<XRectangle> rects;
    if (!rows || width < 1 || height < 1) return rects;
    // X rectangles are 16-bit: the shape ends where they do.
    width = std::min<int32_t>(width, 32767);
    height = std::min<int32_t>(height, 32767);
    std::vector<int32_t> runs, previous;
    size_t open = 0;  // rectangles of the previous row's runs start here
    for (int32_t y = 0; y < height; ++y) {
        RowRuns(kind, rows + size_t(y) * bytesPerRow, width, minAlpha, runs);
        if (y > 0 && runs == previous) {
            // The same runs as the row above: those rectangles grow.
            for (size_t i = open; i < rects.size(); ++i) rects[i].height++;
            continue;
        }
        open = rects.size();
        for (size_t i = 0; i < runs.size(); i += 2)
            rects.push_back(XRectangle{short(runs[i]), short(y), (unsigned short)(runs[i + 1] - runs[i]), 1});
        previous.swap(runs);
    }
    return rects;
}

// The pixels of the window's shape, as the window shows them: blended
// when it has alpha, cut halfway when it has none.
std::vector<XRectangle> WindowRectangles(const cxOsWindow *w) {
    const int minAlpha = w->argb ? CX_OS_SHAPE_ALPHA_BLENDED : CX_OS_SHAPE_ALPHA_CUT;
    return Rectangles(w->shape.kind, w->shape.rows, w->shape.bytesPerRow, w->shape.width, w->shape.height, minAlpha);
}

}  // namespace

extern "C" int OsShapeRectangles(int kind, const uint8_t *rows, uint32_t bytesPerRow, int32_t width, int32_t height,
                                 int minAlpha, XRectangle *out, int maxRects) {
    std::vector<XRectangle> rects;
    try {
        rects = Rectangles(kind, rows, bytesPerRow, width, height, minAlpha);
    } catch (const std::exception &) {
        return 0;
    }
    for (size_t i = 0; i < rects.size() && int(i) < maxRects; ++i) out[i] = rects[i];
    return int(rects.size());
}

extern "C" void OsApplyWindowShape(cxOsWindow *w) {
    if (!w || !w->conn || !w->conn->hasXfixes || !g_cxXfixes.SetWindowShapeRegion) return;
    if (w->shape.kind == CX_OS_SHAPE_NONE || !w->shape.rows) {
        g_cxXfixes.SetWindowShapeRegion(w->dpy, w->window, kShapeBounding, 0, 0, None);
        g_cxXfixes.SetWindowShapeRegion(w->dpy, w->window, kShapeInput, 0, 0, None);
        return;
    }
    if (!g_cxXfixes.CreateRegion || !g_cxXfixes.DestroyRegion) return;
    std::vector<XRectangle> rects;
    try {
        rects = WindowRectangles(w);
    } catch (const std::exception &) {
        return;  // out of memory: the window keeps the shape it has
    }
    // The window's origin is the presented area's: a shape made for it
    // sits at the window's top-left corner.
    const unsigned long region = g_cxXfixes.CreateRegion(w->dpy, rects.data(), int(rects.size()));
    if (!region) return;
    g_cxXfixes.SetWindowShapeRegion(w->dpy, w->window, kShapeBounding, 0, 0, region);
    g_cxXfixes.SetWindowShapeRegion(w->dpy, w->window, kShapeInput, 0, 0, region);
    g_cxXfixes.DestroyRegion(w->dpy, region);
}

extern "C" void OsSetDisplayShape(cxOsDisplay *d, int kind, const uint8_t *rows, uint32_t bytesPerRow, int32_t width,
                                  int32_t height) {
    auto *w = d ? static_cast<cxOsWindow *>(d->handle) : nullptr;
    if (!w) return;
    if (!rows || width < 1 || height < 1) kind = CX_OS_SHAPE_NONE;
    if (kind == CX_OS_SHAPE_NONE) {
        rows = nullptr;
        bytesPerRow = 0;
        width = height = 0;
    }
    w->shape.kind = kind;
    w->shape.rows = rows;
    w->shape.bytesPerRow = bytesPerRow;
    w->shape.width = width;
    w->shape.height = height;
    // The premultiplied presentation reads the alpha of a window that
    // blends; any other window shows its pixels as they are.
    const bool blend = w->argb && kind == CX_OS_SHAPE_ALPHA;
    w->shapeAlpha = blend ? rows : nullptr;
    w->shapeBytesPerRow = blend ? bytesPerRow : 0;
    if (!w->conn) return;
    OsApplyWindowShape(w);
    XFlush(w->dpy);
}

extern "C" int OsGetDisplayShape(const cxOsDisplay *d) {
    const auto *w = d ? static_cast<const cxOsWindow *>(d->handle) : nullptr;
    return w ? w->shape.kind : CX_OS_SHAPE_NONE;
}

extern "C" int OsIsBorderless(const cxOsDisplay *d) {
    return (d->flags & CX_DISPLAY_BORDERLESS) || OsGetDisplayShape(d) != CX_OS_SHAPE_NONE;
}

extern "C" Visual *OsFindBlendingVisual(Display *dpy, int screen) {
    // A compositing manager owns the screen's _NET_WM_CM_Sn selection.
    char name[32];
    snprintf(name, sizeof name, "_NET_WM_CM_S%d", screen);
    if (XGetSelectionOwner(dpy, XInternAtom(dpy, name, False)) == None) return nullptr;
    XVisualInfo info;
    if (!XMatchVisualInfo(dpy, screen, 32, TrueColor, &info)) return nullptr;
    // Colours in the low three bytes, alpha above them: the premultiplied
    // pixels go to the window as they are.
    if (info.red_mask != 0xFF0000 || info.green_mask != 0xFF00 || info.blue_mask != 0xFF) return nullptr;
    return info.visual;
}
