// A playing video's pictures: conversion of decoded pictures to ARGB at
// the player's size, the picture slots, the picture kept for redraws, and
// handing pictures to the display or a layer.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>

#include "display/present.h"
#include "graphics/kernels/kernel_guard.h"
#include "graphics/pixels/pixel_format.h"
#include "graphics/yuv/yuv_frame.h"
#include "images/core/argb_bitmaps.h"
#include "media/video/video_player_record.h"
#include "platform/os_memory.h"

namespace {

// Atomic because DrawPicture loads these on whichever thread draws, while the setters may store
// them at any time.
std::atomic<cxVideoLayerSink> g_layerSink{nullptr};
std::atomic<cxVideoPictureObserver> g_observer{nullptr};

// opaque: alpha 255 in every pixel. Pictures on their way to the screen
// skip that pass: every consumer of theirs ignores alpha.
void ConvertPicture(const cxVideoFrame *f, int rgb, uint32_t *dst, int32_t dstRowLength, int32_t width,
                    int32_t height, bool opaque) {
    // An absent target or an empty size leaves the target untouched and reports nothing.
    if (!dst || width < 1 || height < 1) return;
    const int32_t sw = f->width, sh = f->height;
    if (rgb) {
        // Bytes A, R, G, B in memory; shown opaque.
        for (int32_t y = 0; y < height; ++y) {
            // Nearest-neighbour row choice in 64-bit arithmetic: with sh 1080, height 540 and y
            // 10, source row 20 is read.
            const uint8_t *row = f->planes[0] + size_t(int64_t(y) * sh / height) * f->rowLengths[0];
            uint32_t *out = dst + size_t(y) * dstRowLength;
            // Equal widths skip the per-pixel division.
            if (sw == width) {
                for (int32_t x = 0; x < width; ++x) {
                    const uint8_t *q = row + size_t(x) * 4;
                    // Byte 0 is dropped and alpha is forced to 255; bytes 1 to 3 become red, green
                    // and blue.
                    out[x] = 0xFF000000u | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
                }
            } else {
                for (int32_t x = 0; x < width; ++x) {
                    const uint8_t *q = row + size_t(int64_t(x) * sw / width) * 4;
                    out[x] = 0xFF000000u | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
                }
            }
        }
        return;
    }
    cxYuvFrameJob job{};
    for (int i = 0; i < 3; ++i) {
        job.planes[i] = f->planes[i];
        job.planeRowLength[i] = f->rowLengths[i];
    }
    job.dstPixels = dst;
    job.srcWidth = sw;
    job.srcHeight = sh;
    job.dstWidth = width;
    job.dstHeight = height;
    job.dstRowLength = dstRowLength;
    job.dstFormat = CX_PIXFMT_DEFAULT;
    job.bytesPerPixel = 4;
    // Alpha is forced only after a successful YUV job, so a failed job leaves the target as the
    // job left it.
    if (RunYuvFrameJob(&job) == 0 && opaque) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) dst[size_t(y) * dstRowLength + x] |= 0xFF000000u;
    }
}

}  // namespace

void SetVideoLayerSink(cxVideoLayerSink sink) { g_layerSink.store(sink); }
void SetVideoPictureObserverForTests(cxVideoPictureObserver observer) { g_observer.store(observer); }

void ConvertVideoPicture(const cxVideoFrame *f, int rgb, uint32_t *dst, int32_t dstRowLength, int32_t width,
                         int32_t height) {
    ConvertPicture(f, rgb, dst, dstRowLength, width, height, true);
}

// Returns 1 only when rowLength times height pixels, and those pixels times 4 bytes, both fit;
// negative or overflowing sizes give 0 with a count of 0.
int VideoPicturePixels(int64_t rowLength, int64_t height, size_t *pixels) {
    size_t n = 0, bytes = 0;
    *pixels = 0;
    if (rowLength < 0 || height < 0 || !OsBlockBytes(uint64_t(rowLength), uint64_t(height), &n) ||
        !OsBlockBytes(n, 4, &bytes))
        return 0;
    *pixels = n;
    return 1;
}

uint32_t *AllocVideoPicture(int64_t rowLength, int64_t height) {
    size_t n = 0;
    if (!VideoPicturePixels(rowLength, height, &n)) return nullptr;
    // At least one zeroed pixel is allocated, so an empty size still yields a block.
    return static_cast<uint32_t *>(calloc(n ? n : 1, 4));
}

void FreeSlots(cxVideoPlayer *p) {
    for (cxVideoSlot &s : p->slots) {
        free(s.pixels);
        s = cxVideoSlot{};
    }
}

bool AllocSlots(cxVideoPlayer *p, int32_t width, int32_t height) {
    const int32_t w = std::max(width, 1), h = std::max(height, 1);
    // Each row gets 64 spare pixels: width 1920 gives rows of 1984.
    const int64_t row = int64_t(w) + 64;
    cxVideoSlot fresh[2];
    // Both slots are made before the old ones go, so a failure leaves the player's slots as they
    // were.
    for (cxVideoSlot &s : fresh) {
        s.pixels = AllocVideoPicture(row, h);
        s.rowLength = int32_t(row);  // within the limit when the block was made
        if (!s.pixels) {
            for (cxVideoSlot &f : fresh) free(f.pixels);
            return false;
        }
    }
    FreeSlots(p);
    p->slots[0] = fresh[0];
    p->slots[1] = fresh[1];
    return true;
}

bool ScaleArgb(const uint32_t *src, int32_t srcRowLength, int32_t sw, int32_t sh, uint32_t *dst,
               int32_t dstRowLength, int32_t w, int32_t h, int smooth) {
    cxScaleJob job{};
    job.srcPixels = src;
    job.dstPixels = dst;
    job.srcWidth = sw;
    job.srcHeight = sh;
    job.dstWidth = w;
    job.dstHeight = h;
    job.srcRowLength = srcRowLength;
    job.dstRowLength = dstRowLength;
    job.smooth = smooth != 0;
    job.pixelFormat = CX_PIXFMT_DEFAULT;
    job.bytesPerPixel = 4;
    return RunScaleJob(&job) == 0;
}

void ConvertForPlayer(cxVideoPlayer *p, const cxVideoFrame *f, uint32_t *dst, int32_t rowLength, int32_t width,
                      int32_t height, int smooth) {
    const int32_t sw = f->width, sh = f->height;
    size_t n = 0;
    // The smooth path runs only when the sizes differ: the picture is converted at source size
    // into a buffer that only grows, then scaled smoothly.
    if (smooth && sw > 0 && sh > 0 && (sw != width || sh != height) && VideoPicturePixels(sw, sh, &n)) {
        bool room = true;
        try {
            if (p->smoothSource.size() < n) p->smoothSource.resize(n);
        } catch (const std::exception &) {
            room = false;  // scaled the plain way instead
        }
        if (room) {
            // Not made opaque, since the result is only scaled and shown.
            ConvertPicture(f, p->rgb, p->smoothSource.data(), sw, sw, sh, false);
            if (ScaleArgb(p->smoothSource.data(), sw, sw, sh, dst, rowLength, width, height, 1)) return;
        }
    }
    // The plain scaling runs when smoothing is off, the sizes match, growing the buffer throws, or
    // the smooth scale fails.
    ConvertPicture(f, p->rgb, dst, rowLength, width, height, false);
}

void DrawPicture(cxVideoPlayer *p, const uint32_t *px, int32_t rowLength, double pts) {
    // Held for the whole draw, so suspension, layer and geometry changes wait until a draw in
    // progress is done.
    OsLockMutex(p->drawMutex);
    if (!p->suspended.load()) {
        if (cxVideoPictureObserver o = g_observer.load()) o(p, px, p->width, p->height, rowLength, pts);
        // A layer takes precedence over the display; the observer sees every picture that is not
        // suspended.
        if (p->layer) {
            if (cxVideoLayerSink sink = g_layerSink.load()) sink(p->layer, p, px, p->width, p->height, rowLength);
        } else if (p->display) {
            // Clipped to the display.
            const int32_t x0 = std::max(p->x, 0), y0 = std::max(p->y, 0);
            // Clipped in 64-bit arithmetic: with x -100, width 800 and a display 640 wide, x0 is
            // 0, x1 is 640 and drawing starts 100 pixels into the row.
            const int32_t x1 = int32_t(std::min<int64_t>(int64_t(p->x) + p->width, p->displayWidth));
            const int32_t y1 = int32_t(std::min<int64_t>(int64_t(p->y) + p->height, p->displayHeight));
            if (x1 > x0 && y1 > y0) {
                cxBitmap *bm = nullptr;
                const uint32_t *from = px + size_t(y0 - p->y) * rowLength + (x0 - p->x);
                // The bitmap is freed here only when it was made and posting it failed.
                if (MakeBitmapFromARGB(from, -1, x1 - x0, y1 - y0, rowLength, &bm, nullptr) == 0 &&
                    PostDisplayPicture(p->display, bm, x0, y0, x1 - x0, y1 - y0) != 0)
                    FreeBitmap(bm);
            }
        }
    }
    OsUnlockMutex(p->drawMutex);
}

void KeepLast(cxVideoPlayer *p, const uint32_t *px, int32_t rowLength) {
    // The same row length as the slots from AllocSlots, which lets KeepShownSlot swap blocks
    // instead of copying.
    const int32_t lastRow = int32_t(std::min<int64_t>(int64_t(p->width) + 64, INT32_MAX));
    // Remade when absent or when its size or row length changed; after a failed allocation the
    // size fields read 0, so readers find no picture.
    if (!p->lastPicture || p->lastWidth != p->width || p->lastHeight != p->height || p->lastRowLength != lastRow) {
        free(p->lastPicture);
        p->lastPicture = AllocVideoPicture(lastRow, std::max(p->height, 1));
        p->lastWidth = p->lastPicture ? p->width : 0;
        p->lastHeight = p->lastPicture ? p->height : 0;
        p->lastRowLength = p->lastPicture ? lastRow : 0;
    }
    if (!p->lastPicture) return;
    for (int32_t y = 0; y < p->height; ++y)
        memcpy(p->lastPicture + size_t(y) * lastRow, px + size_t(y) * rowLength, size_t(p->width) * 4);
    // The release pairs with the acquire in GetVideoPlayerPictureCount, so a reader that sees the
    // new count also sees the copied pixels.
    p->keptPictures.fetch_add(1, std::memory_order_release);
}

// An 8 MB copy a picture saved at 1080p.
void KeepShownSlot(cxVideoPlayer *p, cxVideoSlot &slot) {
    if (p->lastPicture && p->lastWidth == p->width && p->lastHeight == p->height &&
        p->lastRowLength == slot.rowLength) {
        // A swap when the shapes match: the slot takes the old kept block, which has the same
        // size, as its next buffer.
        std::swap(p->lastPicture, slot.pixels);
        p->keptPictures.fetch_add(1, std::memory_order_release);
        return;
    }
    KeepLast(p, slot.pixels, slot.rowLength);
}
