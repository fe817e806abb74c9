// The player's windows as another X client sees them: found by their title,
// their properties read, asked to close. Include it after every other
// header: Xlib's macros clash with names elsewhere.
#pragma once

#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "tools/test-waits/wait_until.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace cxe2e {

// An X error handler that lets every error pass: the player's windows come
// and go while a test looks at them, and a window gone in the middle of a
// search or a read is "no such window", not the end of the test.
inline int IgnoreXError(Display *, XErrorEvent *) { return 0; }

// A connection of the test's own to the X server named (DISPLAY when
// nullptr), with IgnoreXError installed while it is open; Xlib's handler
// belongs to the process, so the one before comes back once the connection
// is closed (and its last errors are in).
class XClient {
public:
    explicit XClient(const char *name = nullptr) : dpy_(XOpenDisplay(name)) {
        if (dpy_) previous_ = XSetErrorHandler(IgnoreXError);
    }
    ~XClient() {
        if (!dpy_) return;
        XCloseDisplay(dpy_);
        XSetErrorHandler(previous_);
    }
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;
    Display *get() const { return dpy_; }

private:
    Display *dpy_;
    XErrorHandler previous_ = nullptr;
};

// The first window below w (w itself included, depth first) for which
// match(window, name) holds; name is the window's name, nullptr when it has
// none. 0 when none matches.
template <class Match>
Window FindWindowWhere(Display *dpy, Window w, const Match &match) {
    char *name = nullptr;
    if (!XFetchName(dpy, w, &name)) name = nullptr;
    const bool found = match(w, static_cast<const char *>(name));
    if (name) XFree(name);
    if (found) return w;
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
    Window hit = 0;
    for (unsigned i = 0; i < n && !hit; ++i) hit = FindWindowWhere(dpy, children[i], match);
    if (children) XFree(children);
    return hit;
}

// The window below w (w itself included) whose name is title; 0 when none.
inline Window FindWindowByTitle(Display *dpy, Window w, const char *title) {
    return FindWindowWhere(dpy, w, [&](Window, const char *name) { return name && strcmp(name, title) == 0; });
}

inline bool OnScreen(Display *dpy, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

// The window named title once it is on the screen, or 0 when the watchdog
// passed first.
inline Window WaitForWindow(Display *dpy, const char *title) {
    Window w = 0;
    cxtest::PollUntil([&] {
        w = FindWindowByTitle(dpy, DefaultRootWindow(dpy), title);
        return w && OnScreen(dpy, w);
    });
    return w && OnScreen(dpy, w) ? w : 0;
}

// The items of w's 32-bit property name of that type (AnyPropertyType: of
// any), at most most of them; empty when w has no such property. Xlib hands
// 32-bit items over as longs.
inline std::vector<unsigned long> ReadProperty(Display *dpy, Window w, const char *name, Atom type,
                                               long most = 1L << 20) {
    std::vector<unsigned long> items;
    Atom actual;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, most, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data && format == 32 && (type == AnyPropertyType || actual == type)) {
        const auto *v = reinterpret_cast<const unsigned long *>(data);
        items.assign(v, v + count);
    }
    if (data) XFree(data);
    return items;
}

// The names of the states the window carries (_NET_WM_STATE).
inline std::set<std::string> WindowStates(Display *dpy, Window w) {
    std::set<std::string> states;
    for (unsigned long atom : ReadProperty(dpy, w, "_NET_WM_STATE", XA_ATOM, 64))
        if (char *name = XGetAtomName(dpy, Atom(atom))) {
            states.insert(name);
            XFree(name);
        }
    return states;
}

// Sends w a 32-bit client message of that type, and waits until the server
// has it.
inline void SendClientMessage(Display *dpy, Window w, Atom type, long l0, long l1 = 0, long l2 = 0, long l3 = 0,
                              long l4 = 0) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.display = dpy;
    ev.xclient.window = w;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XSync(dpy, False);
}

// Asks the window to close, as a window manager's close button does.
inline void CloseWindow(Display *dpy, Window w) {
    SendClientMessage(dpy, w, XInternAtom(dpy, "WM_PROTOCOLS", False),
                      long(XInternAtom(dpy, "WM_DELETE_WINDOW", False)), CurrentTime);
}

}  // namespace cxe2e
