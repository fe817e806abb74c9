// The listeners a plug-in hangs on a display: their records, adding and
// removing them, and telling them of what the window shows. The frame road
// and the window's direct drawing both tell them, so they sit below both.
#pragma once

#include <stdint.h>

#include "display/display.h"
#include "include/calyxtone/cxplugin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A listener's callback: message 0 a frame (cxListenerFrame), 1 a window
   fill, 2 a line, 3 a pixel (cxRectFillRecord, mode 0), 4 a size change of a closed
   display ({width, height}), 5 the frame wait. */
typedef int (*cxDisplayListenerFunc)(void *listener, int message, void *record, void *userData);

typedef struct cxDisplayListener {
    struct cxDisplayListener *next;
    cxDisplayListenerFunc callback;
    void *userData;
    uint32_t foreign;     /* the callback cannot be called on this platform */
    uint32_t done;        /* set while the list is walked */
    intptr_t tag3;
    cxDisplay *display;
    intptr_t tag4;        /* non-zero: does not want the frame wait (message 5) */
    uint32_t wantsSource; /* the unscaled source rectangle rather than the scaled picture */
} cxDisplayListener;

/* Message 0's record. */
typedef struct cxListenerFrame {
    void *pixels;            /* kind 1: the pixels; 2, 3: the bitmap store */
    int32_t kind;            /* 1 pixels, 2 foreign bitmap needing no lock, 3 adapter store */
    int32_t width, height;
    int32_t rowLength;       /* pixels per row (kind 1) */
    int32_t pixelFormat;     /* kind 1 */
    uint8_t *videoMask;      /* 1-bit, picture-sized: areas playing videos cover; null when none */
    int32_t videoMaskBytesPerRow;
    int32_t srcX, srcY, dstX, dstY, rectWidth, rectHeight;
} cxListenerFrame;

/* Appends a listener; null when refused (recording a video, unknown
   display, hardware double buffering). Tags: 1 out (int32_t *) scaled or
   plain width, 2 out height, 3, 4, 5 values, 6 out width, 7 out height. */
cxDisplayListener *AddDisplayListener(cxObjectID id, cxDisplayListenerFunc callback, void *userData,
                                      const cxTagItem *tags, int foreign);
void RemoveDisplayListener(cxDisplayListener *listener);
/* The display holding a listener, or null. */
cxDisplay *FindListenerDisplay(const cxDisplayListener *listener);
/* Calls every listener once with a message, restarting from the head after
   each call (a callback may change the list). */
void NotifyDisplayListeners(cxDisplay *d, int message, void *record);
void FreeDisplayListeners(cxDisplay *d);

#ifdef __cplusplus
}

// Calls one listener (a foreign callback goes through the plug-in stub).
int CallListener(cxDisplayListener *l, int message, void *record);

// Walks the listeners as the frame road does: clears the done marks, then
// calls the first one not done (the only listener when one is marked) until
// none is left. record(l) gives each listener's message record.
template <class Record>
void WalkListeners(cxDisplay *d, int message, Record record) {
    for (cxDisplayListener *l = d->listeners; l; l = l->next) l->done = 0;
    for (;;) {
        cxDisplayListener *l = d->listeners;
        while (l && (l->done || (d->onlyListener && l != d->onlyListener))) l = l->next;
        if (!l) return;
        l->done = 1;
        CallListener(l, message, record(l));
    }
}
#endif
