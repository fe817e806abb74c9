#include "window/x11/x11_drop_target.h"

#include <X11/Xatom.h>

#include "window/x11/os_display.h"
#include "window/x11/x11_connection.h"
#include "window/x11/x11_window.h"

extern "C" int OsEnableFileDrop(cxOsDisplay *d, int on) {
    cxOsWindow *w = OsGetDisplayWindow(d);
    if (!w) return 0;
    const Atom aware = w->conn->atoms.xdndAware;
    if (on) {
        Atom version = 5; // the protocol version the pump speaks
        XChangeProperty(w->dpy, w->window, aware, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&version), 1);
    } else {
        XDeleteProperty(w->dpy, w->window, aware);
    }
    // A round trip, not a flush: a source that looks right after the
    // command returned must find the window as the script left it.
    XSync(w->dpy, False);
    return 0;
}
