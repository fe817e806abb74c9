// Pointers made from images: a copy of the image with its hot spot, turned
// into an X cursor on the connection of each window that is to show it
// (an ARGB cursor through libXcursor, loaded at run time when the server
// takes them; else a two-colour cursor of the core protocol whose shape is
// the image's opaque pixels). A window shows its own pointer, the image's
// or none, whenever its pointer is not hidden.
#pragma once

#include <stdint.h>

#include "window/x11/x11_window.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cxOsDisplay;
typedef struct cxOsPointer cxOsPointer;

/* The largest side of a pointer image. */
#define CX_OS_POINTER_MAX_SIDE 1024

/* A pointer from width x height 0xAARRGGBB words (copied) with its hot
   spot inside the image; null when the image is none of that, or out of
   memory. */
cxOsPointer *OsCreatePointer(const uint32_t *argb, int32_t width, int32_t height, int32_t hotX, int32_t hotY);
void OsFreePointer(cxOsPointer *pointer);
/* The display's window shows the pointer from now on (null: the server's
   own) until its window closes or another is set; a hidden pointer stays
   hidden until it is shown. */
void OsSetPointer(struct cxOsDisplay *d, const cxOsPointer *pointer);

/* The window's pointer as it is to be now: none while hidden, else the
   image's or the server's own. */
void OsApplyWindowPointer(cxOsWindow *w);
/* The window lets go of its image's cursor (it closes). */
void OsReleaseWindowPointer(cxOsWindow *w);

/* For tests: 0 makes every pointer a cursor of the core protocol, as on a
   system without libXcursor or a server without ARGB cursors. */
void OsUseArgbCursorsForTests(int on);

#ifdef __cplusplus
}
#endif
