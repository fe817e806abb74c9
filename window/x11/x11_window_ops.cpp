#include "window/x11/x11_window_ops.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/runtime/integer_text.h"
#include "platform/os_bitmap.h"
#include "platform/os_wake.h"
#include "window/x11/os_display.h"
#include "window/x11/x11_present.h"
#include "window/x11/x11_connection.h"
#include "window/x11/x11_cursors.h"
#include "window/x11/x11_shape.h"
#include "window/x11/x11_window.h"

namespace {

void OuterSize(const cxOsDisplay *d, int *width, int *height) {
    OsGetWindowInnerSize(d, width, height);
    if (d->windowWidth > 0 && d->windowHeight > 0) {
        *width = d->windowWidth;
        *height = d->windowHeight;
    }
}

// A fixed-size window carries its size as minimum and maximum; they must
// follow every resize or the window manager undoes it.
void UpdateSizeHints(cxOsWindow *w, const cxOsDisplay *d, int x, int y, int width, int height) {
    XSizeHints *size = XAllocSizeHints();
    if (!size) return;
    size->flags = PPosition | USPosition;
    size->x = x;
    size->y = y;
    if (!(d->flags & (CX_DISPLAY_SIZEABLE | CX_DISPLAY_MAXIMIZED))) {
        size->flags |= PMinSize | PMaxSize;
        size->min_width = size->max_width = width;
        size->min_height = size->max_height = height;
    }
    XSetWMNormalHints(w->dpy, w->window, size);
    XFree(size);
}

// Whether root's property holds the atom (a list of atoms).
bool ListsAtom(Display *dpy, Window root, Atom property, Atom wanted) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    bool found = false;
    if (XGetWindowProperty(dpy, root, property, 0, 4096, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        type == XA_ATOM && format == 32 && data) {
        const auto *atoms = reinterpret_cast<const Atom *>(data);
        for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == wanted;
    }
    if (data) XFree(data);
    return found;
}

// The frame a window manager gives a new window: asked before the window
// exists (_NET_REQUEST_FRAME_EXTENTS on an unmapped probe window, whose
// _NET_FRAME_EXTENTS the manager sets in answer). False without a window
// manager that takes the request, or when no answer comes within half a
// second; the probe's notices are taken off the queue and it is destroyed.
// The probe asks as the window will (a manager may frame a window of a
// fixed size without the grip it gives one that can be sized).
bool AskFrameExtents(Display *dpy, bool fixedSize, long frame[4]) {
    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);
    const Atom request = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
    const Atom extents = XInternAtom(dpy, "_NET_FRAME_EXTENTS", False);
    if (!ListsAtom(dpy, root, XInternAtom(dpy, "_NET_SUPPORTED", False), request)) return false;
    // A manager that left its list behind when it ended answers nothing:
    // its check window must still be there.
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    Window manager = 0;
    if (XGetWindowProperty(dpy, root, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data)
        manager = Window(*reinterpret_cast<const unsigned long *>(data));
    if (data) XFree(data);
    XWindowAttributes seen;
    if (!manager || !XGetWindowAttributes(dpy, manager, &seen)) return false;

    XSetWindowAttributes attrs;
    memset(&attrs, 0, sizeof attrs);
    attrs.event_mask = PropertyChangeMask;
    const Window probe = XCreateWindow(dpy, root, 0, 0, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                                       CWEventMask, &attrs);
    if (!probe) return false;
    if (fixedSize)
        if (XSizeHints *size = XAllocSizeHints()) {
            size->flags = PMinSize | PMaxSize;
            size->min_width = size->max_width = size->min_height = size->max_height = 1;
            XSetWMNormalHints(dpy, probe, size);
            XFree(size);
        }
    XEvent ask;
    memset(&ask, 0, sizeof ask);
    ask.xclient.type = ClientMessage;
    ask.xclient.window = probe;
    ask.xclient.message_type = request;
    ask.xclient.format = 32;
    XSendEvent(dpy, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &ask);
    XFlush(dpy);
    struct Match {
        Window probe;
        Atom extents;
    } match{probe, extents};
    auto answered = [](Display *, XEvent *ev, XPointer arg) -> Bool {
        const auto *m = reinterpret_cast<const Match *>(arg);
        return ev->type == PropertyNotify && ev->xproperty.window == m->probe && ev->xproperty.atom == m->extents;
    };
    bool got = false;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        XEvent ev;
        if (XCheckIfEvent(dpy, &ev, answered, reinterpret_cast<XPointer>(&match))) {
            got = true;
            break;
        }
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (spent >= 500) break;
        // Xlib has read what had come: the socket tells of more.
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, int(std::min(500 - spent, 20L)));
    }
    if (got) {
        data = nullptr;
        if (XGetWindowProperty(dpy, probe, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
                Success &&
            type == XA_CARDINAL && format == 32 && count == 4 && data) {
            const auto *v = reinterpret_cast<const long *>(data);
            got = v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[3] >= 0 && v[0] < 4096 && v[1] < 4096 && v[2] < 4096 &&
                  v[3] < 4096;
            if (got)
                for (int i = 0; i < 4; ++i) frame[i] = v[i];
        } else {
            got = false;
        }
        if (data) XFree(data);
    }
    XDestroyWindow(dpy, probe);
    // Whatever else the probe was sent stays out of the pump's way.
    XSync(dpy, False);
    XEvent left;
    while (XCheckWindowEvent(dpy, probe, ~0L, &left)) {
    }
    return got;
}

}  // namespace

extern "C" int OsCanOpenDisplays(void) {
    cxOsXConnection *c = OsOpenXConnection(nullptr);
    if (!c) return 0;
    OsReleaseXConnection(c);
    return 1;
}

extern "C" int OsCheckDisplaySize(const cxOsDisplay *d) {
    int width, height;
    OuterSize(d, &width, &height);
    return width >= 1 && height >= 1 && width <= 32767 && height <= 32767;
}

extern "C" int OsDetermineBorderSizes(cxOsDisplay *d) {
    d->borderLeft = d->borderTop = d->borderWidth = d->borderHeight = 0;
    // A borderless window gets no frame; without a window manager no
    // window has one.
    if (OsIsBorderless(d)) return 0;
    cxOsXConnection *c = OsOpenXConnection(d->xserver);
    if (!c) return 0;
    long frame[4] = {0, 0, 0, 0};  // left, right, top, bottom
    const bool fixedSize = !(d->flags & (CX_DISPLAY_SIZEABLE | CX_DISPLAY_MAXIMIZED));
    if (!c->lost && AskFrameExtents(c->dpy, fixedSize, frame)) {
        d->borderLeft = int32_t(frame[0]);
        d->borderTop = int32_t(frame[2]);
        d->borderWidth = int32_t(frame[0] + frame[1]);
        d->borderHeight = int32_t(frame[2] + frame[3]);
    }
    OsReleaseXConnection(c);
    return 0;
}

extern "C" void OsMoveDisplay(cxOsDisplay *d) {
    cxOsWindow *w = OsGetDisplayWindow(d);
    if (!w) return;
    int width, height;
    OuterSize(d, &width, &height);
    UpdateSizeHints(w, d, d->x, d->y, width, height);
    XMoveWindow(w->dpy, w->window, d->x, d->y);
    XFlush(w->dpy);
}

extern "C" void OsSizeMoveDisplay(cxOsDisplay *d) {
    cxOsWindow *w = OsGetDisplayWindow(d);
    if (!w) return;
    int width, height;
    OuterSize(d, &width, &height);
    UpdateSizeHints(w, d, d->x, d->y, width, height);
    // A window that stays where it is (inside its frame, whose corner is
    // the position) is only sized: a window manager leaves the frame where
    // it is, even while the place it last reported is not yet read.
    int x = 0, y = 0;
    Window child;
    if (XTranslateCoordinates(w->dpy, w->window, RootWindow(w->dpy, w->screen), 0, 0, &x, &y, &child) &&
        x == d->x + d->borderLeft && y == d->y + d->borderTop)
        XResizeWindow(w->dpy, w->window, unsigned(width), unsigned(height));
    else
        XMoveResizeWindow(w->dpy, w->window, d->x, d->y, unsigned(width), unsigned(height));
    XSync(w->dpy, False);
}

extern "C" void OsSetDisplayTitle(cxOsDisplay *d) {
    cxOsWindow *w = OsGetDisplayWindow(d);
    if (!w) return;
    XStoreName(w->dpy, w->window, d->title);
    XChangeProperty(w->dpy, w->window, w->conn->atoms.netWmName, w->conn->atoms.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(d->title), int(strlen(d->title)));
    XFlush(w->dpy);
}

extern "C" void OsActivateDisplay(cxOsDisplay *d, int focus) {
    cxOsWindow *w = OsGetDisplayWindow(d);
    if (!w) return;
    XMapRaised(w->dpy, w->window);
    if (focus) {
        // The window must be viewable before it can take the focus.
        XWindowAttributes attrs;
        if (XGetWindowAttributes(w->dpy, w->window, &attrs) && attrs.map_state == IsViewable)
            XSetInputFocus(w->dpy, w->window, RevertToParent, CurrentTime);
    }
    XFlush(w->dpy);
}

extern "C" void OsShowHidePointer(cxOsDisplay *d, int show) {
    cxOsWindow *w = OsGetDisplayWindow(d);
    if (!w) return;
    w->pointerHidden = show ? 0 : 1;
    OsApplyWindowPointer(w);
    XFlush(w->dpy);
}

extern "C" void OsMovePointer(cxOsDisplay *d, int32_t x, int32_t y) {
    cxOsWindow *w = OsGetDisplayWindow(d);
    if (!w) return;
    XWarpPointer(w->dpy, None, w->window, 0, 0, 0, 0, x + d->originX, y + d->originY);
    XFlush(w->dpy);
}

extern "C" int OsGetMousePos(cxOsDisplay *d, int32_t *x, int32_t *y) {
    cxOsWindow *w = OsGetDisplayWindow(d);
    if (!w) return 0;
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask;
    const bool ok = XQueryPointer(w->dpy, w->window, &root, &child, &rx, &ry, &wx, &wy, &mask);
    // The round trip may have read events into Xlib's queue, where the
    // wait's poll() cannot see them: the next wait must not block.
    if (QLength(w->dpy) > 0) OsSetEventsPending(1);
    if (!ok) return 0;
    *x = wx - d->originX;
    *y = wy - d->originY;
    return 1;
}

extern "C" void OsGetFontResolution(int32_t *horizontal, int32_t *vertical) {
    *horizontal = 72;
    *vertical = 72;
}

extern "C" void OsGetDisplayScale(double *out) {
    *out = 1.0;
    // What desktops hand their programs: a whole factor in GDK_SCALE, or
    // the fonts' resolution in the server's resources (96 dots per inch is
    // a factor of 1).
    int32_t factor = 0;
    if (ReadInt32(getenv("GDK_SCALE"), 1, 8, &factor)) {
        *out = factor;
        return;
    }
    cxOsXConnection *c = OsOpenXConnection(nullptr);
    if (!c) return;
    if (const char *resources = XResourceManagerString(c->dpy)) {
        XrmInitialize();
        if (XrmDatabase db = XrmGetStringDatabase(resources)) {
            char *type = nullptr;
            XrmValue value{};
            if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
                const double dpi = strtod(value.addr, nullptr);
                if (dpi >= 24 && dpi <= 960) *out = dpi / 96.0;
            }
            XrmDestroyDatabase(db);
        }
    }
    OsReleaseXConnection(c);
}

extern "C" uint32_t OsDetectPixelFormat(void) {
    cxOsXConnection *c = OsOpenXConnection(nullptr);
    if (!c) return OsGetPixelFormat();
    const int screen = DefaultScreen(c->dpy);
    Visual *v = DefaultVisual(c->dpy, screen);
    const int depth = DefaultDepth(c->dpy, screen);
    int bpp = depth == 24 ? 32 : depth;
    int count = 0;
    if (XPixmapFormatValues *f = XListPixmapFormats(c->dpy, &count)) {
        for (int i = 0; i < count; ++i)
            if (f[i].depth == depth) bpp = f[i].bits_per_pixel;
        XFree(f);
    }
    const int format = OsVisualPixelFormat(v->red_mask, v->green_mask, v->blue_mask, bpp);
    OsReleaseXConnection(c);
    // Only 16- and 32-bit layouts serve as bitmap formats.
    if (format >= 0 && format != 8 && format != 9) OsSetPixelFormat(uint32_t(format));
    return OsGetPixelFormat();
}
