// The display's output driver: one record of functions for everything the
// display library asks of a window system (windows, drawing on them,
// monitors, presenting pictures, double buffers, waking and sleeping).
// There are two: the built-in X11 back-end and the display adapter
// plug-in's hooks (called through CallPluginEntry, so an adapter whose
// calling-convention word is 2 answers 0 everywhere). The choice is made
// once, when the adapter registers in the plug-in start-up phase (and
// undone when its plug-in closes); everything else calls the record
// without asking which one it is.
#pragma once

#include <stdint.h>

#include "display/display.h"
#include "display/monitors.h"
#include "engine/vm/lua.h"
#include "include/calyxtone/cxadapterbitmap.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cxBitmap;
struct cxPlugin;

/* Rules of the window system a driver brings (the word `rules`). */
enum {
    /* Menus and desktop displays are windows the player makes itself. */
    CX_DRIVER_MENUS = 0x1,
    CX_DRIVER_DESKTOP = 0x2,
    /* A full screen is a borderless window covering its monitor: one per
       monitor, the picture in its middle, a backfill behind it, the window
       size checked against the server's limits. */
    CX_DRIVER_COVERING_WINDOWS = 0x4,
    /* The front copy of a software double buffer holds the window's scaled
       picture (otherwise the driver scales the back buffer itself). */
    CX_DRIVER_SCALED_FRONT = 0x8,
    /* The frame limiter paces closed displays too. */
    CX_DRIVER_PACES_CLOSED = 0x10,
    /* Videos are put on the window over the presented picture (a video
       mask keeps presents off them); otherwise a video is drawn into the
       picture as one of its sprites. */
    CX_DRIVER_VIDEO_OVER_WINDOW = 0x20
};

/* The direct drawing operations on a window (drawOnWindow). */
enum { CX_WINDOW_FILL = 1, CX_WINDOW_LINE = 2, CX_WINDOW_PIXEL = 3 };

typedef struct cxDisplayDriver {
    /* The adapter's CX_DISPLAY_* and CX_DRAW_* flags (the built-in: 0). */
    uint32_t (*displayFlags)(void);
    uint32_t (*drawFlags)(void);
    uint32_t rules;
    /* What a listener is told a foreign (video) bitmap's pixels are. */
    int foreignFrameKind;

    /* ---- windows ---- */
    /* 0 or an error code. */
    int (*allocWindowRecord)(cxDisplay *d);
    void (*freeWindowRecord)(cxDisplay *d);
    int (*canOpenDisplays)(void);
    void (*detectPixelFormat)(void);
    /* 0 when the window of the display's size cannot be made. */
    int (*checkWindowSize)(cxDisplay *d);
    /* 0 or an error code. */
    int (*openWindow)(cxDisplay *d);
    void (*closeWindow)(cxDisplay *d);
    void (*determineBorders)(cxDisplay *d);
    void (*showPointer)(cxDisplay *d, int show);
    void (*movePointer)(cxDisplay *d, int32_t x, int32_t y);
    /* A pointer of the driver's from width x height 0xAARRGGBB words with
       its hot spot inside them; null when it cannot be made. */
    void *(*createPointer)(const uint32_t *argb, int32_t width, int32_t height, int32_t hotX, int32_t hotY);
    void (*freePointer)(void *pointer);
    /* The window shows the pointer from now on (null: the window system's
       own); flags are the caller's. */
    void (*setPointer)(cxDisplay *d, void *pointer, uint32_t flags);
    void (*setTitle)(cxDisplay *d);
    void (*showHide)(cxDisplay *d, int hide);
    void (*move)(cxDisplay *d);
    /* To the window's position at this size. */
    void (*sizeMove)(cxDisplay *d, int32_t width, int32_t height);
    /* The display's picture buffers are made anew at this size. */
    void (*changeBufferSize)(cxDisplay *d, int32_t width, int32_t height);
    void (*activate)(cxDisplay *d, int front);
    /* Maximized on its monitor. */
    void (*maximize)(cxDisplay *d);
    /* An open display's pointer position (x, y hold the stored one). */
    void (*mousePos)(cxDisplay *d, int32_t *x, int32_t *y);
    uint32_t (*qualifiers)(cxDisplay *d);
    /* The back-end's own key and button states. */
    void (*resetInput)(cxDisplay *d);
    /* The handle plug-ins know the window by. */
    void *(*handle)(const cxDisplay *d);
    /* The window takes the display's shape (shapeMask or shapeAlpha, at
       the window's presented size; neither: rectangular), at once when it
       is open, else when it opens. The display keeps the bitmaps until it
       hands another shape. */
    void (*setShape)(cxDisplay *d);

    /* ---- drawing on the window ---- */
    /* CX_WINDOW_FILL, _LINE (x, y, width, height are x1, y1, x2, y2) or
       _PIXEL in the record's 0xRRGGBB colour. */
    void (*drawOnWindow)(cxDisplay *d, int op, const cxRectFillRecord *r);
    /* The whole window in the colour: 0 or an error code. */
    int (*clearWindow)(cxDisplay *d, uint32_t colour);
    /* 0 or ERR_GRABSCREEN. */
    int (*grabScreen)(cxDisplay *d, int32_t x, int32_t y, int32_t width, int32_t height, struct cxBitmap **out);

    /* ---- monitors ---- */
    cxOsMonitor *(*listMonitors)(const cxDisplay *d);
    /* Unsorted. 0, ERR_NODISPMODES or ERR_MEM. */
    int (*listModes)(const cxDisplay *d, cxDisplayModeEntry **entries, int *count);
    /* A full screen's mode: the display's monitor switched to the mode that
       best holds width x height (1 when it was), and put back. A driver
       that switches none answers 0 (an adapter gets the size as it opens
       the display). */
    int (*switchMode)(cxDisplay *d, int32_t width, int32_t height, int32_t depth);
    void (*restoreMode)(cxDisplay *d);

    /* ---- presenting ---- */
    /* 1 when the display's pictures are best kept in shared memory. */
    int (*sharedPictures)(const cxDisplay *d);
    /* The blit record's rectangle of src onto the window; refreshFlags are
       RefreshDisplayRectCore's (CX_REFRESH_SCALEBUFFER: src is the scale
       buffer). The video mask, when given, covers what the window shows. */
    void (*present)(cxDisplay *d, struct cxBitmap *src, const cxBltRecord *blt, uint32_t refreshFlags,
                    const uint8_t *videoMask, int32_t videoMaskBytesPerRow);
    /* Straight to the window, past double buffers and videos. */
    void (*presentDirect)(cxDisplay *d, struct cxBitmap *src, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY,
                          int32_t width, int32_t height);
    void (*holdPresents)(cxDisplay *d, int hold);
    /* Waits for the display's next frame; 1 when that was the frame's
       pacing (no limiter then). */
    int (*waitFrame)(cxDisplay *d);
    /* Hardware double buffering; 0 or an error code. */
    int (*beginDoubleBuffer)(cxDisplay *d);
    int (*endDoubleBuffer)(cxDisplay *d);
    int (*flip)(cxDisplay *d, int sync);

    /* ---- waking and sleeping ---- */
    /* From any thread; non-zero when the driver woke its event loop. */
    int (*forceIteration)(void);
    /* 1 when the driver served the whole wait itself (*result: 0 or an
       error code); 0 leaves the wait to the player's pump. */
    int (*sleep)(int milliseconds, int *result);

    /* ---- what the script's handlers change ---- */
    /* The window takes dropped files (on) or not: 0 or an error code. */
    int (*enableFileDrop)(lua_State *L, cxDisplay *d, int on);
    /* The script handles the window's close itself (on) or not. */
    void (*setCloseHandled)(cxDisplay *d, int on);
} cxDisplayDriver;

/* The driver in use (never null). */
const cxDisplayDriver *DisplayDriver(void);
/* The display adapter's driver for this adapter, or the built-in one for
   null. The display's installer registers it with the plug-in registry. */
void UseDisplayAdapterDriver(struct cxPlugin *adapter);

extern const cxDisplayDriver kX11DisplayDriver;
extern const cxDisplayDriver kAdapterDisplayDriver;
/* The adapter kAdapterDisplayDriver calls. */
void SetDriverAdapter(struct cxPlugin *adapter);

#ifdef __cplusplus
}
#endif
