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
   where they are, with no copy: the request is sent (flushed), but the
   server may still be reading them when this returns; the display's
   frame wait (OsWaitWindowPresents) waits for that. */
int OsPresentShared(struct cxOsWindow *w, const uint8_t *data, int bytesPerLine, int bitsPerPixel, int width,
                    int height, int dstX, int dstY, int windowWidth, int windowHeight);

/* Detaches and unmaps the window's segment (before its window and
   connection go). */
void OsFreeSharedImage(struct cxOsWindow *w);

/* Returns once the server has read every frame presented on the display's
   window from shared memory: one round trip at most, none when nothing
   is outstanding. The display's frame wait calls it, so that the next
   frame is drawn into pixels the server is done with. */
void OsWaitWindowPresents(const struct cxOsDisplay *d);
/* Returns once no window's server is still to read a put from the shared
   bitmap holding pixels (before its segment is given to another
   picture). Nothing for other memory. */
void OsWaitSharedPixelsRead(const void *pixels);
/* hold 1: the display's presents stay in the connection's buffer; hold 0
   (as many times) sends them together. For the few presents of one
   command. */
void OsHoldPresentFlush(const struct cxOsDisplay *d, int hold);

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
