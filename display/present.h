// The road of a frame from a display's picture to its window (scaled when
// the display scales) and to the display's listeners, the refreshes that
// other threads post, and waiting for the next frame.
#pragma once

#include <stdint.h>

#include "display/display.h"
#include "display/listeners.h"
#include "include/calyxtone/cxplugin.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cxBitmap;

/* Flags of RefreshDisplayRectCore. */
enum {
    CX_REFRESH_DIRECT = 0x10,     /* straight to the platform */
    CX_REFRESH_NOVIDEOMASK = 0x20,
    CX_REFRESH_NOLISTENERS = 0x40,
    CX_REFRESH_SCALEBUFFER = 0x100, /* set internally */
    CX_REFRESH_QUEUED = 0x1000
};

/* Presents a rectangle of src on the display. Without scaling (scaledWidth
   0) the rectangle goes to the window as it is; with scaling the whole
   source is scaled into the shared scale buffer, which is presented whole
   inside the bars. A failed scale-buffer allocation drops the frame. */
void RefreshDisplayRectCore(struct cxBitmap *src, int32_t srcX, int32_t srcY, cxDisplay *d, int32_t dstX,
                            int32_t dstY, int32_t width, int32_t height, int32_t scaledWidth, int32_t scaledHeight,
                            uint32_t flags, struct cxBitmap *mask, struct cxBitmap *alpha, const double *transform);
/* hold 1: the display's presents wait in the window's connection; hold 0
   (as many times) sends them together. For the few presents of one
   command (without an adapter; nothing otherwise). */
void HoldDisplayPresents(cxDisplay *d, int hold);
/* Repaints the whole display through the picture hooks. */
int RefreshWholeDisplay(lua_State *L, cxDisplay *d, uint32_t flags);
/* Fills the four bars of a proportion-keeping scaled display with black. */
void ClearDisplayBorders(cxDisplay *d);
/* The shared scale buffer (null before the first scaled frame), and its
   release at clean-up. */
struct cxBitmap *GetScaleBuffer(void);
void FreeScaleBuffer(void);

/* Repaints the display holding the listener for that listener alone. */
void RefreshForListener(lua_State *L, cxDisplayListener *listener);

/* The frame-rate limiter of the graphics library (null: the built-in one,
   at most 60 frames a second on a shown display). */
typedef void (*cxFrameLimiter)(lua_State *L, cxDisplay *d, int force);
void SetFrameLimiter(cxFrameLimiter limiter);
void WaitDisplayFrame(lua_State *L, cxDisplay *d, uint32_t flags);

/* From any thread: queues a rectangle of a bitmap for presenting on the
   main thread (the queue takes the bitmap when ownBitmap is set) and wakes
   the main thread. 0 or ERR_MEM. */
int PostDisplayRefresh(cxDisplay *d, struct cxBitmap *bitmap, int ownBitmap, int32_t x, int32_t y, int32_t width,
                       int32_t height);
/* As PostDisplayRefresh for a bitmap of width x height that shows the
   rectangle at (x, y) of the display's window: on a display whose window
   is scaled, window coordinates, and the picture goes out as it is (no
   listener sees it). The queue takes the bitmap. */
int PostDisplayPicture(cxDisplay *d, struct cxBitmap *bitmap, int32_t x, int32_t y, int32_t width, int32_t height);
/* From any thread: queues a call that the main thread makes when it
   presents the display's queued refreshes (in order with them), and wakes
   the main thread. 0 or ERR_MEM. */
typedef void (*cxDisplayMainCall)(lua_State *L, cxDisplay *d);
int PostDisplayCall(cxDisplay *d, cxDisplayMainCall call);
/* Main thread: presents every display's queued refreshes. */
int ProcessPendingRefreshes(lua_State *L);
void FreeDisplayRefreshQueue(cxDisplay *d);

#ifdef __cplusplus
}
#endif
