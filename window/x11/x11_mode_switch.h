// The screen mode of a full-screen display's monitor, switched through RandR
// (libXrandr at run time) and put back. Only the CRTC that shows the
// display's monitor changes: the screen keeps its size (it grows when the
// mode needs more room, and shrinks back after), so other monitors and
// other programs' windows stay where they are. A server without RandR 1.2,
// a monitor that is not one CRTC (one made up by a client, one made of
// several), and a monitor without a mode that holds the display keep their
// mode: the display is then a borderless window over the monitor as it is.
//
// Every switch is put back by the display library's close, its failed open
// and its way back to a window, by OsRestoreAllDisplayModes when the X11
// back-end stops (the end of every run the player lives through), and by
// the watchdog of x11_mode_guard.h when the player dies.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct cxOsDisplay;

/* Switches the display's monitor (0-based, on the display's X server) to
   the smallest mode of its outputs that holds width x height (of modes of
   one size, the one the monitor had, else the fastest). A screen has one
   depth: depth does not choose. A display that holds a switch on another
   monitor gives that back first; asking again for what the display holds
   changes nothing. 1 when the monitor now shows a mode the display
   switched to, 0 when it shows the mode it had (nothing fits, the mode it
   had fits best, or the switch cannot be made or guarded). */
int OsSwitchDisplayMode(struct cxOsDisplay *d, int monitor, int32_t width, int32_t height, int32_t depth);
/* Undoes the display's full-screen mode switch, unless another client has
   set that monitor since; nothing when it holds none. Returns 0. */
int OsRestoreDisplayMode(struct cxOsDisplay *d);
/* 1 while the display holds a switched mode. */
int OsDisplayModeSwitched(const struct cxOsDisplay *d);
/* Puts back every switched mode and lets the watchdogs go (the X11
   back-end's stop). */
void OsRestoreAllDisplayModes(void);

#ifdef __cplusplus
}
#endif
