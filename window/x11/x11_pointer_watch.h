// The pointer watch: while a display of the player has the focus, a thread
// with an X connection of its own looks at the pointer every 20 ms and
// wakes the main thread (wake message CX_WAKE_POINTER, with the watched
// connection) when it moved, so that the active display hears the pointer
// move where no motion event reaches its window (outside it, say). With no
// display active no thread runs, and an idle player wakes nobody.
#pragma once

#include <X11/Xlib.h>

#ifdef __cplusplus
extern "C" {
#endif

struct cxOsXConnection;

/* The polling period of a watch, in milliseconds. */
#define CX_POINTER_WATCH_MS 20

/* On by default; off (the NOMOUSEHOOK option) stops every watch and starts
   none. Main thread only. */
void OsSetPointerWatch(int on);
int OsGetPointerWatch(void);

/* Starts a watch for every connection that has an active display and
   stops (and joins) the others. The pump calls it after each turn's
   events, the window's close after the display went inactive. Main thread
   only. */
void OsUpdatePointerWatch(void);
/* Stops and joins every watch (the end of the X11 back-end). */
void OsStopPointerWatch(void);
/* The watches running, for tests. */
int OsPointerWatchCount(void);

/* The pump read a pointer message: each watch may post the next one. A
   watch posts one message until then, so a main thread busy elsewhere
   finds one, not a pipe full of them. */
void OsPointerWakeServed(void);

/* 1 on a watch's own thread: Xlib's error handlers, which belong to the
   process, leave the player's connections alone for an error there (the
   watch gives its connection up by itself). Any thread. */
int OsOnPointerWatchThread(void);

#ifdef __cplusplus
}
#endif
