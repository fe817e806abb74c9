#include "window/x11/x11_window.h"
#include "window/x11/x11_shm.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <cstdlib>
#include <cstring>

#include "window/x11/os_display.h"
#include "errors/error_codes.h"
#include "platform/os_timers.h"
#include "window/x11/runtime_libs.h"
#include "window/x11/x11_cursors.h"
#include "window/x11/x11_drop_target.h"
#include "window/x11/x11_pointer_watch.h"
#include "window/x11/x11_shape.h"
#include "window/x11/x11_window_icons.h"

namespace {
int g_ctrlCQuit = 1;
int g_leftMouseQuit = 0;
int g_escapeQuit = 0;
int g_quit = 0;
cxOsDisplay *g_withWindow = nullptr;  // displays with a window record, oldest first
cxOsDisplayHooks g_hooks{};
void (*g_channelRelease)(void) = nullptr;

constexpr long kEventMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            FocusChangeMask | ExposureMask | StructureNotifyMask | PropertyChangeMask |
                            EnterWindowMask | LeaveWindowMask;

// Motif hints: the decorations of a borderless window, and the functions
// a window manager offers the user (no moving a fixed window, no
// minimizing with "nohide", no closing with "noclose", no sizing a window
// of fixed size).
void SetWindowFunctions(cxOsWindow *w, uint32_t flags) {
    enum { kFunctions = 1, kDecorations = 2 };
    enum { kResize = 2, kMove = 4, kMinimize = 8, kMaximize = 16, kClose = 32 };
    long hints[5] = {0, 0, 0, 0, 0};
    if (flags & CX_DISPLAY_BORDERLESS) hints[0] |= kDecorations;  // decorations: none
    if (flags & (CX_DISPLAY_FIXED | CX_DISPLAY_NOHIDE | CX_DISPLAY_NOCLOSE)) {
        hints[0] |= kFunctions;
        long f = kMove | kMinimize | kClose;
        if (flags & (CX_DISPLAY_SIZEABLE | CX_DISPLAY_MAXIMIZED)) f |= kResize | kMaximize;
        if (flags & CX_DISPLAY_FIXED) f &= ~long(kMove);
        if (flags & CX_DISPLAY_NOHIDE) f &= ~long(kMinimize);
        if (flags & CX_DISPLAY_NOCLOSE) f &= ~long(kClose);
        hints[1] = f;
    }
    if (!hints[0]) return;
    XChangeProperty(w->dpy, w->window, w->conn->atoms.motifWmHints, w->conn->atoms.motifWmHints, 32,
                    PropModeReplace, reinterpret_cast<unsigned char *>(hints), 5);
}

// The state a window manager gives the window when it maps it.
void SetInitialState(cxOsWindow *w, const cxOsDisplay *d) {
    Atom states[6];
    int n = 0;
    const bool fullscreen = d->fullscreen || d->wmFullscreen;
    if (fullscreen) states[n++] = XInternAtom(w->dpy, "_NET_WM_STATE_FULLSCREEN", False);
    if (d->flags & CX_DISPLAY_ALWAYSONTOP) states[n++] = XInternAtom(w->dpy, "_NET_WM_STATE_ABOVE", False);
    if ((d->flags & CX_DISPLAY_MAXIMIZED) && !fullscreen) {
        states[n++] = XInternAtom(w->dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False);
        states[n++] = XInternAtom(w->dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    }
    if (d->flags & CX_DISPLAY_HIDEFROMTASKBAR) {
        states[n++] = XInternAtom(w->dpy, "_NET_WM_STATE_SKIP_TASKBAR", False);
        states[n++] = XInternAtom(w->dpy, "_NET_WM_STATE_SKIP_PAGER", False);
    }
    if (!n) return;
    XChangeProperty(w->dpy, w->window, XInternAtom(w->dpy, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(states), n);
}

// The screen saver and the monitor's power saving stay off while such a
// window is open; the server ends the suspension with the connection too.
void SuspendBlanker(cxOsWindow *w, bool suspend) {
    if (!g_cxXss.Suspend || bool(w->blankerSuspended) == suspend) return;
    int event = 0, error = 0;
    if (suspend && !(g_cxXss.QueryExtension && g_cxXss.QueryExtension(w->dpy, &event, &error))) return;
    g_cxXss.Suspend(w->dpy, suspend ? True : False);
    w->blankerSuspended = suspend ? 1 : 0;
}

void SetTitle(cxOsWindow *w, const char *title) {
    XStoreName(w->dpy, w->window, title);
    XChangeProperty(w->dpy, w->window, w->conn->atoms.netWmName, w->conn->atoms.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(title), int(strlen(title)));
}
}  // namespace

extern "C" int OsAllocWindowRecord(cxOsDisplay *d) {
    if (d->handle) return 0;
    auto *w = static_cast<cxOsWindow *>(calloc(1, sizeof(cxOsWindow)));
    if (!w) return ERR_MEM;
    w->lastRawKey = -1;
    w->fullscreenToggle = -1;
    w->cursorShape = -1;
    w->turn.pendingShowHide = -1;
    d->handle = w;
    d->nextWithWindow = nullptr;
    cxOsDisplay **tail = &g_withWindow;
    while (*tail) tail = &(*tail)->nextWithWindow;
    *tail = d;
    return 0;
}

extern "C" void OsFreeWindowRecord(cxOsDisplay *d) {
    auto *w = static_cast<cxOsWindow *>(d->handle);
    if (!w) return;
    OsCloseDisplay(d);
    OsFreeBitMap(w->scratch);
    free(w);
    d->handle = nullptr;
    for (cxOsDisplay **p = &g_withWindow; *p; p = &(*p)->nextWithWindow) {
        if (*p == d) {
            *p = d->nextWithWindow;
            break;
        }
    }
    d->nextWithWindow = nullptr;
}

extern "C" cxOsDisplay *OsGetFirstWindowDisplay(void) { return g_withWindow; }

extern "C" void OsSetDisplayHooks(const cxOsDisplayHooks *hooks) { g_hooks = hooks ? *hooks : cxOsDisplayHooks{}; }
extern "C" const cxOsDisplayHooks *OsGetDisplayHooks(void) { return &g_hooks; }
extern "C" void OsSetChannelReleaseHook(void (*hook)(void)) { g_channelRelease = hook; }
void CxReleaseFinishedChannels() {
    if (g_channelRelease) g_channelRelease();
}

extern "C" cxOsWindow *OsGetDisplayWindow(const cxOsDisplay *d) {
    auto *w = d ? static_cast<cxOsWindow *>(d->handle) : nullptr;
    return w && w->conn ? w : nullptr;
}

extern "C" void OsGetWindowInnerSize(const cxOsDisplay *d, int *width, int *height) {
    const bool scaled = d->scaledWidth > 0 && d->scaledHeight > 0;
    *width = scaled ? d->scaledWidth : d->width;
    *height = scaled ? d->scaledHeight : d->height;
    if (*width < 1) *width = 1;
    if (*height < 1) *height = 1;
}

extern "C" int OsOpenDisplay(cxOsDisplay *d) {
    if (int err = OsAllocWindowRecord(d)) return err;
    auto *w = static_cast<cxOsWindow *>(d->handle);
    if (w->conn) return 0;
    cxOsXConnection *c = OsOpenXConnection(d->xserver);
    if (!c) return ERR_XDISPLAY;
    Display *dpy = c->dpy;
    const int screen = DefaultScreen(dpy);
    int width, height;
    OsGetWindowInnerSize(d, &width, &height);
    if (d->windowWidth > 0 && d->windowHeight > 0) {
        width = d->windowWidth;
        height = d->windowHeight;
    }
    int x = d->x, y = d->y;
    if (x == -100000) x = (DisplayWidth(dpy, screen) - width) / 2;
    if (y == -100000) y = (DisplayHeight(dpy, screen) - height) / 2;

    XSetWindowAttributes attrs;
    memset(&attrs, 0, sizeof attrs);
    attrs.background_pixel = BlackPixel(dpy, screen);
    attrs.event_mask = kEventMask;
    attrs.bit_gravity = NorthWestGravity;
    unsigned long valueMask = CWBackPixel | CWEventMask | CWBitGravity;
    Visual *visual = DefaultVisual(dpy, screen);
    int depth = DefaultDepth(dpy, screen);
    Colormap colormap = None;
    // A picture with an alpha channel is blended by a compositing manager
    // where one runs: the window gets a visual with alpha, which needs a
    // colormap and a border pixel of its own, and starts transparent.
    if (w->shape.kind == CX_OS_SHAPE_ALPHA)
        if (Visual *argb = OsFindBlendingVisual(dpy, screen)) {
            colormap = XCreateColormap(dpy, RootWindow(dpy, screen), argb, AllocNone);
            if (colormap) {
                visual = argb;
                depth = 32;
                attrs.colormap = colormap;
                attrs.border_pixel = 0;
                attrs.background_pixel = 0;
                valueMask |= CWColormap | CWBorderPixel;
            }
        }
    Window win = XCreateWindow(dpy, RootWindow(dpy, screen), x, y, unsigned(width), unsigned(height), 0, depth,
                               InputOutput, visual, valueMask, &attrs);
    if (!win) {
        if (colormap) XFreeColormap(dpy, colormap);
        OsReleaseXConnection(c);
        return ERR_WINDOW;
    }
    GC gc = XCreateGC(dpy, win, 0, nullptr);
    if (!gc) {
        // Xlib could not allocate it: every drawing call would use null.
        XDestroyWindow(dpy, win);
        if (colormap) XFreeColormap(dpy, colormap);
        OsReleaseXConnection(c);
        return ERR_MEM;
    }
    w->conn = c;
    w->dpy = dpy;
    w->window = win;
    w->screen = screen;
    w->visual = visual;
    w->depth = depth;
    w->gc = gc;
    w->gcClipped = 0;
    w->argb = colormap != None;
    w->colormap = colormap;
    // The shape is on the window before it shows.
    OsSetDisplayShape(d, w->shape.kind, w->shape.rows, w->shape.bytesPerRow, w->shape.width, w->shape.height);

    XSizeHints *size = XAllocSizeHints();
    if (size) {
        size->flags = PPosition;
        if (d->x != -100000 || d->y != -100000) size->flags |= USPosition;
        size->x = x;
        size->y = y;
        if (!(d->flags & (CX_DISPLAY_SIZEABLE | CX_DISPLAY_MAXIMIZED))) {
            size->flags |= PMinSize | PMaxSize;
            size->min_width = size->max_width = width;
            size->min_height = size->max_height = height;
        }
        XSetWMNormalHints(dpy, win, size);
        XFree(size);
    }
    XWMHints *wm = XAllocWMHints();
    if (wm) {
        wm->flags = InputHint | StateHint;
        wm->input = True;
        wm->initial_state = NormalState;
        XSetWMHints(dpy, win, wm);
        XFree(wm);
    }
    XClassHint *cls = XAllocClassHint();
    if (cls) {
        cls->res_name = const_cast<char *>("calyxtone");
        cls->res_class = const_cast<char *>("Calyxtone");
        XSetClassHint(dpy, win, cls);
        XFree(cls);
    }
    SetTitle(w, d->title[0] ? d->title : "Calyxtone");
    Atom del = c->atoms.wmDeleteWindow;
    XSetWMProtocols(dpy, win, &del, 1);
    SetWindowFunctions(w, d->flags | (OsIsBorderless(d) ? uint32_t(CX_DISPLAY_BORDERLESS) : 0u));
    // A window manager is asked for full screen, the top of the stack or
    // the whole work area; without one the full-screen window already
    // covers the monitor and a maximized one is sized by OsMaximizeDisplay.
    SetInitialState(w, d);
    OsApplyWindowIcons(w);
    // A drop target only while the display has a drop handler.
    if (g_hooks.hasHandler && g_hooks.hasHandler(d->owner, CX_OS_HANDLER_DROP)) OsEnableFileDrop(d, 1);
    if (c->hasXfixes && g_cxXfixes.SelectSelectionInput)
        g_cxXfixes.SelectSelectionInput(dpy, win, c->atoms.clipboard, 1 /* XFixesSetSelectionOwnerNotifyMask */);

    if (XIM im = OsGetInputMethod(c)) {
        w->ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, win,
                          XNFocusWindow, win, nullptr);
        if (w->ic) {
            long filter = 0;
            if (!XGetICValues(w->ic, XNFilterEvents, &filter, nullptr) && filter)
                XSelectInput(dpy, win, kEventMask | filter);
        }
    }
    // The frame sizes measured before opening stay: a window manager takes
    // the position asked as its frame's corner, and the pump reports the
    // frame's corner back, not the window's.
    d->outputKind = CX_OUTPUT_XWINDOW;
    w->lastRawKey = -1;
    w->fullscreenToggle = -1;
    w->cursorShape = -1;
    w->turn.pendingShowHide = -1;
    if (!(d->flags & CX_DISPLAY_HIDDEN)) XMapRaised(dpy, win);
    if (d->flags & (CX_DISPLAY_DISABLEBLANKER | CX_DISPLAY_KEEPSCREENON)) SuspendBlanker(w, true);
    XSync(dpy, False);
    return 0;
}

extern "C" int OsHasWindowManager(const cxOsDisplay *d) {
    cxOsWindow *w = OsGetDisplayWindow(d);
    if (!w) return 0;
    // A window manager redirects the root window's children: the server
    // reports that another client selected it.
    XWindowAttributes root;
    if (!XGetWindowAttributes(w->dpy, RootWindow(w->dpy, w->screen), &root)) return 0;
    return (root.all_event_masks & SubstructureRedirectMask) != 0;
}

extern "C" void OsMaximizeDisplay(cxOsDisplay *d, int x, int y, int width, int height) {
    cxOsWindow *w = OsGetDisplayWindow(d);
    if (!w || OsHasWindowManager(d) || width < 1 || height < 1) return;
    // What a window manager would do: the window takes the area, and the
    // display follows as after any sizing by the user.
    XMoveResizeWindow(w->dpy, w->window, x, y, unsigned(width), unsigned(height));
    XFlush(w->dpy);
}

extern "C" void OsCloseDisplay(cxOsDisplay *d) {
    auto *w = static_cast<cxOsWindow *>(d->handle);
    if (!w || !w->conn) return;
    Display *dpy = w->dpy;
    SuspendBlanker(w, false);
    if (w->resizeWatch) OsReleaseTickInterval(nullptr, 0);
    if (w->pointerGrabbed) XUngrabPointer(dpy, CurrentTime);
    if (w->ic) XDestroyIC(w->ic);
    for (Cursor &cur : w->cursors) {
        if (cur) XFreeCursor(dpy, cur);
        cur = 0;
    }
    OsReleaseWindowPointer(w);
    OsFreeSharedImage(w);
    XFreeGC(dpy, w->gc);
    XDestroyWindow(dpy, w->window);
    if (w->colormap) XFreeColormap(dpy, w->colormap);
    XSync(dpy, False);
    OsReleaseXConnection(w->conn);
    // The shape stays for the window that opens next; whether that one
    // blends is settled when it opens.
    cxOsBitmap *scratch = w->scratch;
    const auto shape = w->shape;
    memset(w, 0, sizeof *w);
    w->scratch = scratch;
    w->shape = shape;
    w->lastRawKey = -1;
    w->fullscreenToggle = -1;
    w->cursorShape = -1;
    w->turn.pendingShowHide = -1;
    d->outputKind = CX_OUTPUT_NONE;
    d->active = 0;
    OsUpdatePointerWatch();
}

extern "C" void OsShowHideDisplay(cxOsDisplay *d, int hide) {
    cxOsWindow *w = OsGetDisplayWindow(d);
    if (!w) return;
    if (hide)
        XIconifyWindow(w->dpy, w->window, w->screen);
    else
        XMapRaised(w->dpy, w->window);
    XFlush(w->dpy);
}

extern "C" void OsSetDisplayAttr(cxOsDisplay *, int attr, int value) {
    switch (attr) {
    case 8: g_ctrlCQuit = value; break;
    case 9: g_leftMouseQuit = value; break;
    case 10: g_escapeQuit = value; break;
    default: break;
    }
}

extern "C" int OsGetDisplayAttr(int attr) {
    switch (attr) {
    case 8: return g_ctrlCQuit;
    case 9: return g_leftMouseQuit;
    case 10: return g_escapeQuit;
    default: return 0;
    }
}

extern "C" int OsGetQuitFlag(void) { return g_quit; }
extern "C" void OsClearQuitFlag(void) { g_quit = 0; }
void CxSetQuitFlag() { g_quit = 1; }

extern "C" void OsClearWindowClip(cxOsWindow *w) {
    if (!w->gcClipped) return;
    XSetClipMask(w->dpy, w->gc, None);
    w->gcClipped = 0;
}
