// Xlib's internal header defines min and max as macros: this file holds
// only what needs it, and no C++ library header.
#include <X11/Xlibint.h>

#include "window/x11/x11_connection.h"

extern "C" void OsSendRequests(Display *dpy) {
    LockDisplay(dpy);
    _XSend(dpy, nullptr, 0);
    UnlockDisplay(dpy);
}
