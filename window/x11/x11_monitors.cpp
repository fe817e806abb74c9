/*
 * Reads an X server's monitors and modes through RandR, and finds the refresh rate of the monitor
 * under a display's window. Each entry point opens a connection with OsOpenXConnection, asks the
 * server what it needs, and releases the connection before it returns. Screen resources and CRTC
 * info are fetched per call and freed on the same path. Monitor lists are calloc'd nodes linked in
 * the server's order, which OsFreeMonitorList frees one by one.
 */
#include "window/x11/x11_monitors.h"

#include <X11/Xlib.h>
#include <cstdlib>
#include <new>
#include <vector>

#include "window/x11/x11_connection.h"
#include "window/x11/x11_randr.h"
#include "window/x11/x11_window.h"

namespace {

cxOsMonitor *NewMonitor(int x, int y, int width, int height) {
    // calloc zeroes the node, so next starts null and the last node built ends the list.
    auto *m = static_cast<cxOsMonitor *>(calloc(1, sizeof(cxOsMonitor)));
    if (!m) return nullptr;
    m->x = x;
    m->y = y;
    m->width = width;
    m->height = height;
    return m;
}

int ScreenDepth(Display *dpy) {
    const int depth = DefaultDepth(dpy, DefaultScreen(dpy));
    // A depth of 24 is reported as 32; any other depth is passed on as it is.
    return depth == 24 ? 32 : depth;
}

// The distinct sizes a monitor can be switched to: the modes of the outputs
// of the CRTC that shows it, as it shows them. A monitor no single CRTC
// shows (one made up by a client, a server before RandR 1.2) offers every
// mode of the screen; without RandR, the screen's size.
std::vector<cxOsDisplayMode> MonitorModes(Display *dpy, int monitor) {
    const int screen = DefaultScreen(dpy);
    const int depth = ScreenDepth(dpy);
    std::vector<cxOsDisplayMode> modes;
    // Keeps only the first mode of each size, with its refresh rounded to the nearest Hz: 59.94
    // gives 60, and a later 75 Hz mode of the same size is dropped.
    auto add = [&](int width, int height, double refresh) {
        for (const cxOsDisplayMode &m : modes)
            if (m.width == width && m.height == height) return;
        modes.push_back(cxOsDisplayMode{width, height, depth, int(refresh + 0.5), 0});
    };
    const CxRandrApi *api = CxRandr();
    if (api && api->FreeScreenResources && CxHasRandr(dpy, api, 2)) {
        if (CxRandrScreenResources *res = CxGetCurrentResources(dpy, api)) {
            const std::vector<CxMonitorRect> rects = CxListMonitorRects(dpy);
            // A monitor index outside the list falls back to the first monitor.
            const CxMonitorRect &m = rects[monitor >= 0 && size_t(monitor) < rects.size() ? size_t(monitor) : 0];
            CxRandrCrtcInfo *crtc = nullptr;
            if (CxFindMonitorCrtc(dpy, api, res, m, &crtc)) {
                for (CxRRMode id : CxCrtcModes(dpy, api, res, *crtc))
                    if (const CxRandrModeInfo *mode = CxFindMode(res, id)) {
                        int w, h;
                        CxShownModeSize(*mode, crtc->rotation, &w, &h);
                        if (w > 0 && h > 0) add(w, h, CxModeRefresh(*mode));
                    }
                // The CRTC info filled in by CxFindMonitorCrtc is freed only here, on the branch
                // where a CRTC was found.
                api->FreeCrtcInfo(crtc);
            } else {
                for (int i = 0; i < res->nmode; ++i)
                    if (res->modes[i].width && res->modes[i].height)
                        add(int(res->modes[i].width), int(res->modes[i].height), CxModeRefresh(res->modes[i]));
            }
            api->FreeScreenResources(res);
        }
    }
    // Without RandR, or when no usable mode was found, the screen's current size is the single
    // mode, with refresh 0.
    if (modes.empty()) add(DisplayWidth(dpy, screen), DisplayHeight(dpy, screen), 0);
    return modes;
}

}  // namespace

extern "C" cxOsMonitor *OsListDisplayMonitors(const char *xserver) {
    cxOsXConnection *c = OsOpenXConnection(xserver);
    if (!c) return nullptr;
    // tail always points at the link the next node goes into, so nodes keep the server's order
    // without walking the list.
    cxOsMonitor *head = nullptr, **tail = &head;
    bool failed = false;
    try {
        for (const CxMonitorRect &r : CxListMonitorRects(c->dpy)) {
            *tail = NewMonitor(r.x, r.y, r.width, r.height);
            if (!*tail) {
                failed = true;
                break;
            }
            tail = &(*tail)->next;
        }
    } catch (const std::bad_alloc &) {
        failed = true;
    }
    OsReleaseXConnection(c);
    if (failed) {
        // head holds every node built before the failure, so the partial list is freed.
        OsFreeMonitorList(head);
        return nullptr;
    }
    return head;
}

extern "C" void OsFreeMonitorList(cxOsMonitor *list) {
    while (list) {
        cxOsMonitor *next = list->next;
        free(list);
        list = next;
    }
}

extern "C" int OsGetMonitorModes(const char *xserver, int monitor, cxOsDisplayMode *entries, int capacity) {
    cxOsXConnection *c = OsOpenXConnection(xserver);
    if (!c) return -1;
    std::vector<cxOsDisplayMode> modes;
    try {
        modes = MonitorModes(c->dpy, monitor);
    } catch (const std::bad_alloc &) {
        modes.clear();
    }
    OsReleaseXConnection(c);
    // An empty list gives -1, both when the server is unreachable and when memory ran out.
    if (modes.empty()) return -1;
    // The full count is returned even when capacity is smaller: 5 modes with capacity 3 fill 3
    // entries and return 5. Null entries asks for the count only.
    if (entries)
        for (int i = 0; i < int(modes.size()) && i < capacity; ++i) entries[i] = modes[size_t(i)];
    return int(modes.size());
}

extern "C" double OsGetDisplayRefreshRate(const cxOsDisplay *d) {
    cxOsWindow *w = d ? OsGetDisplayWindow(d) : nullptr;
    // A window without a connection counts as no window, and the display's own server name is
    // used.
    if (w && !w->conn) w = nullptr;
    cxOsXConnection *c = OsOpenXConnection(w ? w->conn->name : d ? d->xserver : nullptr);
    if (!c) return 0;
    Display *dpy = c->dpy;
    const Window root = RootWindow(dpy, DefaultScreen(dpy));
    // The middle of the window, in the screen's coordinates.
    int px = 0, py = 0;
    bool placed = false;
    XWindowAttributes a;
    Window child;
    // placed stays false when the window cannot be queried, and then the first lit CRTC gives the
    // rate.
    if (w && !c->lost && XGetWindowAttributes(dpy, w->window, &a) &&
        XTranslateCoordinates(dpy, w->window, root, a.width / 2, a.height / 2, &px, &py, &child))
        placed = true;
    double rate = 0;
    const CxRandrApi *api = CxRandr();
    if (!c->lost && api && api->GetCrtcInfo && api->FreeCrtcInfo && api->FreeScreenResources &&
        CxHasRandr(dpy, api, 2)) {
        if (CxRandrScreenResources *res = CxGetCurrentResources(dpy, api)) {
            // The loop stops at the first CRTC that yields a positive rate.
            for (int i = 0; i < res->ncrtc && rate <= 0; ++i) {
                CxRandrCrtcInfo *crtc = api->GetCrtcInfo(dpy, res, res->crtcs[i]);
                if (!crtc) continue;
                const bool lit = crtc->mode != 0 && crtc->width && crtc->height;
                // Bounds are half-open: a CRTC at x 1920 with width 1920 covers px 1920 to 3839.
                const bool under = !placed || (px >= crtc->x && py >= crtc->y && px < crtc->x + int(crtc->width) &&
                                               py < crtc->y + int(crtc->height));
                if (lit && under)
                    if (const CxRandrModeInfo *mode = CxFindMode(res, crtc->mode)) rate = CxModeRefresh(*mode);
                api->FreeCrtcInfo(crtc);
            }
            api->FreeScreenResources(res);
        }
    }
    OsReleaseXConnection(c);
    return rate;
}
