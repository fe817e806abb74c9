// Whether a display's window takes files dropped on it: the XdndAware
// property that drag sources look for. Only a window whose display has a
// drop handler carries it, so that sources show the drop as refused.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct cxOsDisplay;

/* Puts the property on the window (on) or takes it off; a display without
   a window is left alone. Always 0. */
int OsEnableFileDrop(struct cxOsDisplay *d, int on);

#ifdef __cplusplus
}
#endif
