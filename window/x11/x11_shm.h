// Presenting through MIT-SHM: the server reads the frame from a segment
// both processes map instead of from the X socket. A window keeps one
// segment of its size, reused frame after frame; the server offering the
// extension on a local connection is required, and anything that fails
// (the attach, the segment) leaves the caller's XPutImage to do the work.
#pragma once

#include <stdint.h>

#include "window/x11/x11_connection.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cxOsWindow;
struct cxOsDisplay;

/* Presents width x height pixels, already in the window's pixel layout
   (bitsPerPixel of the window's depth, little-endian words, rows
   bytesPerLine apart, starting at data), at dstX/dstY of the window with
   the window's GC. The segment is made for the window's inner size
   (windowWidth x windowHeight) and made anew when that changes. Returns 1
   when done through the shared segment, 0 when the caller is to use
   XPutImage. Waits for the server to have read the previous frame out of
   the segment before writing the new one into it. Pixels that lie in a
   bitmap made with CX_OS_BITMAP_SHARED (32 bits a pixel) are put from
   where they are, with no copy, and the server has read them when this
   returns. */
int OsPresentShared(struct cxOsWindow *w, const uint8_t *data, int bytesPerLine, int bitsPerPixel, int width,
                    int height, int dstX, int dstY, int windowWidth, int windowHeight);

/* Detaches and unmaps the window's segment (before its window and
   connection go). */
void OsFreeSharedImage(struct cxOsWindow *w);

/* Test and benchmark switch: 0 presents with XPutImage only, 1 (the
   default) uses MIT-SHM where it can. The environment variable
   CX_X11_NO_SHM=1 turns it off for a whole process. */
void OsSetSharedMemoryPresent(int on);
/* 1 when the window's last present went through shared memory (either
   road). */
int OsWindowPresentsShared(const struct cxOsWindow *w);
/* 1 when it was put straight from a bitmap made with CX_OS_BITMAP_SHARED,
   with no copy. */
int OsWindowPresentsInPlace(const struct cxOsWindow *w);

/* 1 when a picture shown on the display is worth making with
   CX_OS_BITMAP_SHARED: the switch on, 4-byte platform pixels, and, once
   the display has a window, its server offering MIT-SHM on a local
   connection. */
int OsSharedPicturesWanted(const struct cxOsDisplay *d);

#ifdef __cplusplus
}
#endif
