/*
 * Monitor queries for displays. Each call takes a fresh monitor list from the display driver,
 * walks it and frees it with OsFreeMonitorList. Monitors are numbered by their position in the
 * list, from 0, and a display's monitor field holds such an index. A window's rectangle is its
 * position plus the first positive size of window, scaled and plain, with the border added; it is
 * matched to monitors by overlap area. The file also sorts mode lists, names mode and backfill
 * codes, and resolves special positions against the display's monitor.
 */
#include "display/monitors.h"

#include <algorithm>
#include <cstdlib>

#include "display/display_record.h"
#include "display/driver.h"
#include "errors/error_codes.h"
#include "graphics/geometry/geometry.h"

namespace {

// Works in 64 bits so that coordinate plus size and the area cannot overflow. For example, a
// 1920x1080 monitor at 0,0 and a 400x300 window at 1800,1000 overlap on 120 by 80 pixels, an area
// of 9600. Rectangles that only touch give 0.
int64_t Overlap(const cxOsMonitor *m, int32_t x, int32_t y, int32_t w, int32_t h) {
    const int64_t x0 = std::max<int64_t>(m->x, x), y0 = std::max<int64_t>(m->y, y);
    const int64_t x1 = std::min<int64_t>(int64_t(m->x) + m->width, int64_t(x) + w);
    const int64_t y1 = std::min<int64_t>(int64_t(m->y) + m->height, int64_t(y) + h);
    return x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0;
}

void WindowRect(const cxDisplay *d, int32_t *w, int32_t *h) {
    *w = (d->os.windowWidth > 0 ? d->os.windowWidth : d->os.scaledWidth > 0 ? d->os.scaledWidth : d->os.width) +
         d->os.borderWidth;
    *h = (d->os.windowHeight > 0 ? d->os.windowHeight : d->os.scaledHeight > 0 ? d->os.scaledHeight : d->os.height) +
         d->os.borderHeight;
}

}  // namespace

extern "C" cxOsMonitor *GetMonitorList(const cxDisplay *d) { return DisplayDriver()->listMonitors(d); }

extern "C" int CountMonitors(void) {
    cxOsMonitor *list = GetMonitorList(GetCurrentDisplay());
    int n = 0;
    for (cxOsMonitor *m = list; m; m = m->next) ++n;
    OsFreeMonitorList(list);
    return n;
}

extern "C" int GetDisplayMonitorInfo(const cxDisplay *d, int32_t *x, int32_t *y, int32_t *width, int32_t *height) {
    cxOsMonitor *list = GetMonitorList(d);
    const cxOsMonitor *m = list;
    // A null display, or monitor 0, takes the first entry of the list.
    for (int i = 0; m && i < (d ? d->monitor : 0); ++i) m = m->next;
    if (!m) m = list;  // a monitor that has gone: the first one
    if (!m) return ERR_GETMONITORINFO;
    *x = m->x;
    *y = m->y;
    *width = m->width;
    *height = m->height;
    OsFreeMonitorList(list);
    return 0;
}

// The last monitor that overlaps the window wins, and 0 when none does. FindBestMonitor instead
// takes the largest overlap and keeps the earlier monitor on a tie.
extern "C" int FindMonitorOfWindow(const cxDisplay *d) {
    cxOsMonitor *list = GetMonitorList(d);
    int32_t w, h;
    WindowRect(d, &w, &h);
    int found = 0, i = 0;
    for (cxOsMonitor *m = list; m; m = m->next, ++i)
        if (Overlap(m, d->os.x, d->os.y, w, h) > 0) found = i;
    OsFreeMonitorList(list);
    return found;
}

extern "C" int FindBestMonitor(const cxDisplay *d) {
    cxOsMonitor *list = GetMonitorList(d);
    int32_t w, h;
    WindowRect(d, &w, &h);
    int best = 0, i = 0;
    int64_t bestArea = 0;
    for (cxOsMonitor *m = list; m; m = m->next, ++i) {
        const int64_t area = Overlap(m, d->os.x, d->os.y, w, h);
        // A strict comparison: a window on no monitor stays at 0.
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    OsFreeMonitorList(list);
    return best;
}

// 0 for a null display, a backfill window or a display with resourceMonitor set. A fullscreen
// display always counts its own monitor as free; any other display counts it as taken when another
// open fullscreen display's monitor index equals the monitor its window is on.
extern "C" int IsDisplayMonitorFree(cxDisplay *d) {
    if (!d || d->backfillWindow || d->resourceMonitor) return 0;
    if (d->os.fullscreen) return 1;
    const int monitor = FindMonitorOfWindow(d);
    for (cxDisplay *o = GetFirstDisplay(); o; o = GetNextDisplay(o))
        if (o != d && o->os.fullscreen && o->os.state != CX_DISPLAY_CLOSED && o->monitor == monitor) return 0;
    return 1;
}

extern "C" int GetDisplayModeList(const cxDisplay *d, cxDisplayModeEntry **entries, int *count) {
    *entries = nullptr;
    *count = 0;
    cxDisplayModeEntry *out = nullptr;
    int n = 0;
    if (int err = DisplayDriver()->listModes(d, &out, &n)) return err;
    // Sorted by width, then height. std::sort is not stable, so entries of the same size may
    // change order. The caller receives the driver's array.
    std::sort(out, out + n, [](const cxDisplayModeEntry &a, const cxDisplayModeEntry &b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
    *entries = out;
    *count = n;
    return 0;
}

extern "C" const char *GetDisplayModeName(uint32_t mode) {
    switch (mode) {
    case 1: return "windowed";
    case 2: return "fullscreen";
    case 3: return "ask";
    case 4: return "moderequester";
    case 6: return "fakefullscreen";
    case 7: return "fullscreenscale";
    case 8: return "systemscale";
    default: return "(not found)";
    }
}

extern "C" const char *GetBackfillName(uint32_t type) {
    switch (type) {
    case 1: return "color";
    case 2: return "gradient";
    case 3: return "texture";
    case 4: return "picture";
    default: return "(not found)";
    }
}

extern "C" void ResolveDisplayPosition(cxDisplay *d) {
    int32_t mx = 0, my = 0, mw = 0, mh = 0;
    // With no monitor information, the special positions are resolved against a 1024x768 area at
    // the origin.
    if (GetDisplayMonitorInfo(d, &mx, &my, &mw, &mh)) {
        mw = 1024;
        mh = 768;
    }
    int32_t w, h;
    WindowRect(d, &w, &h);
    // Noted before resolving, because resolving replaces the special values with plain
    // coordinates.
    const bool special_x = d->os.x == CX_POS_CENTER || d->os.x == CX_POS_LEFT || d->os.x == CX_POS_RIGHT;
    const bool special_y = d->os.y == CX_POS_CENTER || d->os.y == CX_POS_TOP || d->os.y == CX_POS_BOTTOM;
    d->os.x = ResolveSpecialX(d->os.x, w, mw, 0.0);
    d->os.y = ResolveSpecialY(d->os.y, h, mh, 0.0);
    // Special positions always count from the monitor; given ones only
    // while the mark says so.
    if (d->xOnMonitor || special_x) d->os.x += mx;
    if (d->yOnMonitor || special_y) d->os.y += my;
    // Cleared so that a later call does not add the monitor origin a second time to a position
    // that already includes it.
    d->xOnMonitor = d->yOnMonitor = 0;
}
