/*
 * Carries a frame from a bitmap to a display's window through the current driver. When the display
 * is scaled and the driver does not scale for itself, the frame is first scaled into one scale
 * buffer shared by all displays. The frame is then handed to the listeners, both as it is and as
 * shown. Other threads queue rectangles, pictures and calls on each display's mutex-guarded list,
 * and ProcessPendingRefreshes drains every list on the main thread, clipping each rectangle before
 * presenting it. WaitDisplayFrame paces frames through the driver or the frame limiter and then
 * calls the listeners.
 */
#include "display/present.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "display/backend.h"
#include "display/display_record.h"
#include "display/driver.h"
#include "display/frame_hooks.h"
#include "display/picture_hooks.h"
#include "display/video_hooks.h"
#include "display/window_size.h"
#include "errors/error_codes.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/kernels/kernel_guard.h"
#include "graphics/scale/scaler.h"
#include "platform/os_threads.h"
#include "platform/os_time.h"
#include "platform/os_wake.h"

// A queued item, allocated zeroed: a rectangle of a bitmap, or a call to make on the main thread.
// ownBitmap says whether freeing the node also frees the bitmap.
struct cxRefreshNode {
    cxRefreshNode *next;
    cxBitmap *bitmap;
    int ownBitmap;
    int32_t x, y, width, height;
    // Zero from PostDisplayRefresh, so bitmap and display coordinates coincide. PostDisplayPicture
    // uses (-x, -y), which puts the bitmap's origin at window point (x, y).
    int32_t srcX, srcY; /* where (x, y) lies in the bitmap, less (x, y) */
    cxDisplayMainCall call; /* instead of a bitmap */
    int windowCoords;       /* (x, y) in the window: shown unscaled */
};

namespace {

cxBitmap *g_scaleBuffer = nullptr;
cxFrameLimiter g_limiter = nullptr;

// Holds one buffer. A different size frees it and allocates anew, and a failed allocation returns
// null with the old buffer already gone.
cxBitmap *ScaleBufferOf(int32_t width, int32_t height) {
    if (g_scaleBuffer && g_scaleBuffer->width == width && g_scaleBuffer->height == height) return g_scaleBuffer;
    FreeBitmap(g_scaleBuffer);
    g_scaleBuffer = AllocBitmap(width, height, 0, 0);
    return g_scaleBuffer;
}

bool ScaleInto(cxBitmap *src, cxBitmap *dst, int smooth) {
    auto *s = static_cast<cxOsBitmap *>(src->store);
    auto *t = static_cast<cxOsBitmap *>(dst->store);
    // Both bitmaps need OS stores of the same pixel format; otherwise nothing is scaled and the
    // caller drops the frame.
    if (!s || !t || s->format != t->format) return false;
    cxScaleJob job{};
    job.srcPixels = s->pixels;
    job.dstPixels = t->pixels;
    job.srcWidth = s->width;
    job.srcHeight = s->height;
    job.dstWidth = t->width;
    job.dstHeight = t->height;
    // Row lengths are in pixels: rows of 2560 bytes at 4 bytes a pixel give 640.
    job.srcRowLength = int32_t(s->bytesPerRow / s->bytesPerPixel);
    job.dstRowLength = int32_t(t->bytesPerRow / t->bytesPerPixel);
    job.smooth = smooth;
    job.pixelFormat = s->format;
    job.bytesPerPixel = int32_t(s->bytesPerPixel);
    return RunScaleJob(&job) == 0;
}

// A rectangle of a bitmap as the listeners see it.
struct Shown {
    cxBitmap *bitmap;
    int32_t srcX, srcY, dstX, dstY, width, height;
};

cxListenerFrame FrameOf(const Shown &r) {
    cxBitmap *bm = r.bitmap;
    cxListenerFrame f{};
    f.width = bm->width;
    f.height = bm->height;
    // A foreign bitmap hands its store on as the pixels, with the driver's kind, and its row
    // length and format stay zero.
    if (bm->foreign) {
        f.kind = DisplayDriver()->foreignFrameKind;
        f.pixels = bm->store;
    } else {
        auto *s = static_cast<cxOsBitmap *>(bm->store);
        f.kind = 1;
        f.pixels = s->pixels;
        f.rowLength = int32_t(s->bytesPerRow / s->bytesPerPixel);
        f.pixelFormat = int32_t(s->format);
    }
    f.srcX = r.srcX;
    f.srcY = r.srcY;
    f.dstX = r.dstX;
    f.dstY = r.dstY;
    f.rectWidth = r.width;
    f.rectHeight = r.height;
    return f;
}

// What the listeners of a display want of this refresh.
struct ListenerWants {
    bool any = false;     // someone listens
    bool scaled = false;  // someone wants the picture as the window shows it
};

ListenerWants ScanListeners(const cxDisplay *d, uint32_t flags) {
    ListenerWants w;
    if (flags & CX_REFRESH_NOLISTENERS) return w;
    for (const cxDisplayListener *l = d->listeners; l; l = l->next) {
        w.any = true;
        // A listener that does not want the source wants the picture as the window shows it. One
        // such listener makes the frame be scaled into the buffer even when the driver scales for
        // itself.
        if (!l->wantsSource) w.scaled = true;
    }
    return w;
}

// Playing videos draw into the window themselves: a repaint of the picture
// leaves their areas alone (their own pictures pass the flag). The mask
// covers what the window shows.
struct VideoMask {
    // Freed with free when the mask goes out of scope at the end of RefreshDisplayRectCore. It
    // stays null when masking is off or no hook builds one.
    std::unique_ptr<uint8_t, decltype(&free)> bits{nullptr, &free};
    int32_t bytesPerRow = 0;
};

VideoMask BuildVideoMask(cxDisplay *d, uint32_t flags) {
    VideoMask m;
    if (!(flags & CX_REFRESH_NOVIDEOMASK))
        if (const cxDisplayVideoHooks *vh = GetDisplayVideoHooks(); vh->buildVideoAreaMask)
            m.bits.reset(vh->buildVideoAreaMask(d, &m.bytesPerRow));
    return m;
}

// Scales the whole source into the shared scale buffer; null (the frame is
// dropped) when the buffer cannot be had.
cxBitmap *ScaleSource(cxBitmap *src, cxDisplay *d, int32_t scaledWidth, int32_t scaledHeight) {
    cxBitmap *buffer = ScaleBufferOf(scaledWidth, scaledHeight);
    if (!buffer || !ScaleInto(src, buffer, int(d->os.smooth))) return nullptr;
    return buffer;
}

void TellListeners(cxDisplay *d, const Shown &shown, const Shown &source, const VideoMask &mask) {
    cxListenerFrame picture = FrameOf(shown);
    cxListenerFrame original = FrameOf(source);
    // The mask covers what the window shows: the picture itself on an
    // unscaled display, the scaled one otherwise.
    const bool maskFitsSource = !IsDisplayWindowScaled(d);
    if (maskFitsSource) {
        original.videoMask = mask.bits.get();
        original.videoMaskBytesPerRow = mask.bytesPerRow;
    }
    // shown equals source only when no buffer was filled. On a scaled display the mask then fits
    // neither frame, and neither gets it.
    if (shown.bitmap != source.bitmap || maskFitsSource) {
        picture.videoMask = mask.bits.get();
        picture.videoMaskBytesPerRow = mask.bytesPerRow;
    }
    // Each listener gets a pointer to one of the two frames, which live only for the walk.
    WalkListeners(d, 0, [&](cxDisplayListener *l) -> void * { return l->wantsSource ? &original : &picture; });
}

}  // namespace

extern "C" void RefreshDisplayRectCore(cxBitmap *src, int32_t srcX, int32_t srcY, cxDisplay *d, int32_t dstX,
                                       int32_t dstY, int32_t width, int32_t height, int32_t scaledWidth,
                                       int32_t scaledHeight, uint32_t flags, cxBitmap *mask, cxBitmap *alpha,
                                       const double *transform) {
    if (!src || !d) return;
    const cxDisplayDriver &driver = *DisplayDriver();
    // A direct present skips the listeners, the video mask and scaling.
    if (flags & CX_REFRESH_DIRECT) {
        driver.presentDirect(d, src, srcX, srcY, dstX, dstY, width, height);
        return;
    }
    const ListenerWants listeners = ScanListeners(d, flags);
    const VideoMask videoMask = BuildVideoMask(d, flags);
    const Shown source{src, srcX, srcY, dstX, dstY, width, height};
    Shown shown = source;

    cxBltRecord blt{};
    blt.srcX = srcX;
    blt.srcY = srcY;
    blt.dstX = dstX;
    blt.dstY = dstY;
    blt.width = width;
    blt.height = height;
    blt.transformIndex = -1;
    blt.mask = mask ? mask->store : nullptr;
    blt.alpha = alpha ? alpha->store : nullptr;
    blt.transform = const_cast<double *>(transform);
    blt.smooth = int32_t(d->os.smooth);

    // With no scaled size, the rectangle is presented as it is.
    if (scaledWidth <= 0 || scaledHeight <= 0) {
        driver.present(d, src, &blt, flags, videoMask.bits.get(), videoMask.bytesPerRow);
    } else if (driver.drawFlags() & CX_DRAW_SCALES) {
        // The driver scales for itself; only listeners that want the
        // window's picture need the buffer.
        blt.scaledWidth = scaledWidth;
        blt.scaledHeight = scaledHeight;
        if (listeners.scaled) {
            cxBitmap *buffer = ScaleSource(src, d, scaledWidth, scaledHeight);
            // Without a buffer the frame is dropped: nothing is presented and no listener is told.
            if (!buffer) return;
            shown = {buffer, 0, 0, 0, 0, scaledWidth, scaledHeight};
        }
        driver.present(d, src, &blt, flags, videoMask.bits.get(), videoMask.bytesPerRow);
    } else {
        cxBitmap *buffer = ScaleSource(src, d, scaledWidth, scaledHeight);
        if (!buffer) return;
        shown = {buffer, 0, 0, 0, 0, scaledWidth, scaledHeight};
        // The whole buffer, with the record's mask, alpha and transform.
        blt.srcX = blt.srcY = blt.dstX = blt.dstY = 0;
        blt.width = scaledWidth;
        blt.height = scaledHeight;
        driver.present(d, buffer, &blt, flags | CX_REFRESH_SCALEBUFFER, videoMask.bits.get(), videoMask.bytesPerRow);
    }
    if (listeners.any) TellListeners(d, shown, source, videoMask);
}

extern "C" void HoldDisplayPresents(cxDisplay *d, int hold) {
    if (d) DisplayDriver()->holdPresents(d, hold);
}

extern "C" int RefreshWholeDisplay(lua_State *L, cxDisplay *d, uint32_t flags) {
    return GetDisplayPictureHooks()->refreshWholeDisplay(L, d, flags);
}

extern "C" void ClearDisplayBorders(cxDisplay *d) {
    const int32_t *b = d->scaleBorders;
    // Nothing is filled when there are no bars or the window has no scaled size yet.
    if (!(b[0] | b[1] | b[2] | b[3]) || d->os.scaledWidth <= 0) return;
    const int32_t w = d->os.scaledWidth, h = d->os.scaledHeight;
    // Window coordinates count from the picture's origin inside the bars.
    if (b[1]) FillDisplayWindowRect(d, -b[0], -b[1], w + b[0] + b[2], b[1], 0, 0);
    if (b[3]) FillDisplayWindowRect(d, -b[0], h, w + b[0] + b[2], b[3], 0, 0);
    if (b[0]) FillDisplayWindowRect(d, -b[0], 0, b[0], h, 0, 0);
    if (b[2]) FillDisplayWindowRect(d, w, 0, b[2], h, 0, 0);
}

extern "C" cxBitmap *GetScaleBuffer(void) { return g_scaleBuffer; }

extern "C" void FreeScaleBuffer(void) {
    FreeBitmap(g_scaleBuffer);
    g_scaleBuffer = nullptr;
}

extern "C" void RefreshForListener(lua_State *L, cxDisplayListener *listener) {
    cxDisplay *d = FindListenerDisplay(listener);
    if (!d) return;
    // Set only for this repaint and cleared after it.
    d->onlyListener = listener;
    RefreshWholeDisplay(L, d, 2);
    d->onlyListener = nullptr;
}

extern "C" void SetFrameLimiter(cxFrameLimiter limiter) { g_limiter = limiter; }

extern "C" void WaitDisplayFrame(lua_State *L, cxDisplay *d, uint32_t) {
    const cxDisplayDriver &driver = *DisplayDriver();
    // The limiter runs only when the driver's waitFrame returns zero and a limiter is set.
    if (!driver.waitFrame(d) && g_limiter) g_limiter(L, d, 0);
    bool again = false;
    // Clears the done flags. Each pass then starts again at the head and takes the first listener
    // not yet done, so the walk never follows the next pointer of a listener already called.
    for (cxDisplayListener *l = d->listeners; l; l = l->next) l->done = 0;
    for (;;) {
        cxDisplayListener *l = d->listeners;
        while (l && l->done) l = l->next;
        if (!l) break;
        l->done = 1;
        // A tag4 listener is marked done without being called and asks for the second limiter run
        // below.
        if (l->tag4) {
            again = true;  // this one does not want the wait: the limiter runs once more
            continue;
        }
        CallListener(l, 5, nullptr);
    }
    // The second limiter run is forced (1), and only for a closed display whose driver has the
    // CX_DRIVER_PACES_CLOSED rule.
    if (again && (driver.rules & CX_DRIVER_PACES_CLOSED) && d->os.state == CX_DISPLAY_CLOSED && g_limiter)
        g_limiter(L, d, 1);
    RunDisplayFrameHook(L, d);
}

namespace {
// Appends at the tail so nodes are presented in posting order; it always returns 0.
int QueueRefreshNode(cxDisplay *d, cxRefreshNode *node) {
    OsLockMutex(d->refreshMutex);
    cxRefreshNode **tail = &d->refreshQueue;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
    OsUnlockMutex(d->refreshMutex);
    OsWakeMainThread();
    return 0;
}
}  // namespace

extern "C" int PostDisplayRefresh(cxDisplay *d, cxBitmap *bitmap, int ownBitmap, int32_t x, int32_t y, int32_t width,
                                  int32_t height) {
    // A display without a refresh mutex cannot queue anything.
    if (!d || !d->refreshMutex) return ERR_WRONGUSAGE;
    auto *node = static_cast<cxRefreshNode *>(calloc(1, sizeof(cxRefreshNode)));
    if (!node) return ERR_MEM;
    node->bitmap = bitmap;
    node->ownBitmap = ownBitmap;
    node->x = x;
    node->y = y;
    node->width = width;
    node->height = height;
    return QueueRefreshNode(d, node);
}

extern "C" int PostDisplayPicture(cxDisplay *d, cxBitmap *bitmap, int32_t x, int32_t y, int32_t width,
                                  int32_t height) {
    if (!d || !d->refreshMutex) return ERR_WRONGUSAGE;
    auto *node = static_cast<cxRefreshNode *>(calloc(1, sizeof(cxRefreshNode)));
    if (!node) return ERR_MEM;
    node->bitmap = bitmap;
    node->ownBitmap = 1;
    node->x = x;
    node->y = y;
    node->width = width;
    node->height = height;
    // Aligns the bitmap's origin with window point (x, y), so the clipping below picks the right
    // source pixels.
    node->srcX = -x;
    node->srcY = -y;
    node->windowCoords = 1;
    return QueueRefreshNode(d, node);
}

extern "C" int PostDisplayCall(cxDisplay *d, cxDisplayMainCall call) {
    if (!d || !d->refreshMutex) return ERR_WRONGUSAGE;
    auto *node = static_cast<cxRefreshNode *>(calloc(1, sizeof(cxRefreshNode)));
    if (!node) return ERR_MEM;
    node->call = call;
    return QueueRefreshNode(d, node);
}

namespace {
void FreeNodes(cxRefreshNode *n) {
    while (n) {
        cxRefreshNode *next = n->next;
        if (n->ownBitmap) FreeBitmap(n->bitmap);
        free(n);
        n = next;
    }
}
}  // namespace

extern "C" int ProcessPendingRefreshes(lua_State *L) {
    // Each queue is taken whole under its mutex and worked through without
    // it: presenting calls X11 and the listeners.
    for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d)) {
        if (!d->refreshMutex) continue;
        OsLockMutex(d->refreshMutex);
        cxRefreshNode *queue = d->refreshQueue;
        d->refreshQueue = nullptr;
        OsUnlockMutex(d->refreshMutex);
        for (cxRefreshNode *n = queue; n; n = n->next) {
            // A node's call runs before its bitmap, in queue order; a node with no bitmap ends
            // there.
            if (n->call) n->call(L, d);
            if (!n->bitmap) continue;
            // Clipped to the display (the bars are outside the picture).
            // Pictures made for the window (videos, already at the
            // window's scale) go out unscaled; listeners, which see
            // picture coordinates, get them only on an unscaled display.
            int32_t w = d->pictureWidth, h = d->pictureHeight;
            // Window-coordinate pictures clip to the window's output size, all others to the
            // picture size.
            if (n->windowCoords) GetDisplayOutputSize(d, &w, &h);
            const bool asItIs = n->windowCoords && IsDisplayWindowScaled(d);
            // For example, a picture posted at x = -5 with width 20 on a 10-wide output clips to x
            // 0 to 10, and srcX 5 makes it start at bitmap column 5.
            int32_t x = std::max(n->x, 0), y = std::max(n->y, 0);
            int32_t x2 = std::min(n->x + n->width, w), y2 = std::min(n->y + n->height, h);
            // A rectangle left empty by clipping is skipped.
            if (x2 <= x || y2 <= y) continue;
            RefreshDisplayRectCore(n->bitmap, x + n->srcX, y + n->srcY, d, x, y, x2 - x, y2 - y,
                                   asItIs ? 0 : d->os.scaledWidth, asItIs ? 0 : d->os.scaledHeight,
                                   CX_REFRESH_QUEUED | CX_REFRESH_NOVIDEOMASK | (asItIs ? CX_REFRESH_NOLISTENERS : 0),
                                   nullptr, nullptr, nullptr);
        }
        // The nodes are freed only after the whole queue has been presented, and owned bitmaps go
        // with them.
        FreeNodes(queue);
    }
    return 0;
}

extern "C" void FreeDisplayRefreshQueue(cxDisplay *d) {
    // Also works on a display without a mutex, taking the queue unlocked.
    if (d->refreshMutex) OsLockMutex(d->refreshMutex);
    cxRefreshNode *queue = d->refreshQueue;
    d->refreshQueue = nullptr;
    if (d->refreshMutex) OsUnlockMutex(d->refreshMutex);
    FreeNodes(queue);
}
