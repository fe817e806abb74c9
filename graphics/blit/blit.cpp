/*
 * Copy, mask, alpha, fill and tile front-ends each send a request either to a display adapter
 * plug-in hook or to the software kernels over locked bitmaps. ChooseBlit first takes the adapter
 * that draws into a foreign (video) destination, and otherwise any adapter that announces the
 * matching draw flag. With neither, Locks locks the source, the destination and an optional mask
 * or alpha bitmap, and the software kernel runs. The hook receives a record of the rectangle and
 * flags that combine the destination kind with SourceFlags; its answer is not checked. TileBitmap
 * splits its area into pieces that never cross a tile edge.
 */
#include "graphics/blit/blit.h"

#include <algorithm>

#include "errors/error_codes.h"
#include "graphics/bitmap/bitmap_adapter.h"
#include "graphics/kernels/kernel_guard.h"
#include "graphics/pixels/pixel_format.h"

namespace {

using cx::gfx::AdapterDrawing;
using cx::gfx::AdapterWith;
using cx::gfx::CallHook;

// The adapter that draws into a video bitmap needing no lock, or null.
const cxPlugin *VideoDestAdapter(const cxBitmap *dst) {
    // Can be null even for a foreign destination; ChooseBlit then tries an adapter by draw flag
    // instead.
    return dst->foreign ? AdapterWith(CX_DISPLAY_VIDEOBITMAPS) : nullptr;
}

uint32_t SourceFlags(const cxBitmap *src) {
    if (!src->foreign) return 0;
    // A foreign source always carries CX_BLT_FOREIGNSOURCE, and also CX_BLT_FIRSTUSE while its
    // flags field is still 0.
    return CX_BLT_FOREIGNSOURCE | (src->flags == 0 ? CX_BLT_FIRSTUSE : 0u);
}

// Locks what the software path reads and writes; every record is unlocked
// again, also after a failed lock.
struct Locks {
    // The records start zeroed because the && chain stops at the first failed lock, yet the
    // destructor passes all three records to UnlockBitmap.
    cxOsBitmapLock src{}, dst{}, extra{};
    bool ok = false;
    Locks(const cxBitmap *s, const cxBitmap *d, const cxBitmap *e) {
        // Locks in the order source, destination, extra; a null extra bitmap counts as locked.
        ok = LockBitmap(s, CX_LOCK_SOURCE, &src) && LockBitmap(d, 0, &dst) && (!e || LockBitmap(e, CX_LOCK_SOURCE, &extra));
    }
    // Unlocks in the reverse order of locking.
    ~Locks() {
        UnlockBitmap(&extra);
        UnlockBitmap(&dst);
        UnlockBitmap(&src);
    }
};

enum class Kind { Plain, Mask, Alpha };

// The adapter that takes a blit, with its flags; null for the software path.
const cxPlugin *ChooseBlit(const cxBitmap *src, const cxBitmap *dst, Kind kind, uint32_t *flags) {
    const uint32_t drawFlag = kind == Kind::Plain ? CX_DRAW_BLTBITMAP : kind == Kind::Mask ? CX_DRAW_MASKBLIT
                                                                                           : CX_DRAW_ALPHABLIT;
    // A video destination carries no flags of a display's back bitmap
    // (CX_BLT_FIRSTUSE on that side, CX_BLT_BACKMODE28): the global display
    // switch the first needs has no counterpart in this player, and while a
    // mask or alpha channel is the output the display's double buffer is
    // parked, so its back bitmap is drawn into in no such mode.
    const cxPlugin *a = VideoDestAdapter(dst);
    // A video-destination adapter takes every kind of blit; drawFlag is not checked for it.
    if (a) {
        *flags = CX_BLT_VIDEODEST;
    } else if ((a = AdapterDrawing(drawFlag))) {
        *flags = CX_BLT_ORDINARY;
    } else {
        // Null sends the caller to the software path with flags left at 0.
        return nullptr;
    }
    *flags |= SourceFlags(src);
    return a;
}

int HookBlit(const cxPlugin *a, const cxBitmap *src, int32_t sx, int32_t sy, cxBitmap *dst, int32_t dx, int32_t dy,
             int32_t w, int32_t h, void *mask, void *alpha, uint32_t flags) {
    // Zero-initialised, so fields not set below stay 0.
    cxBltRecord rec{};
    rec.srcX = sx;
    rec.srcY = sy;
    rec.dstX = dx;
    rec.dstY = dy;
    rec.width = w;
    rec.height = h;
    rec.mask = mask;
    rec.alpha = alpha;
    CallHook<cxBltBitMapHook>(a, a->BltBitMap, src->store, dst->store, &rec, flags);
    // Returns 0 whatever the hook did.
    return 0;
}

} // namespace

extern "C" {

int BltBitmap(const cxBitmap *src, int32_t sx, int32_t sy, cxBitmap *dst, int32_t dx, int32_t dy, int32_t w,
              int32_t h) {
    if (!src || !dst) return ERR_WRONGUSAGE;
    // An empty rectangle succeeds before any adapter or lock is touched.
    if (w < 1 || h < 1) return 0;
    uint32_t flags = 0;
    if (const cxPlugin *a = ChooseBlit(src, dst, Kind::Plain, &flags))
        return HookBlit(a, src, sx, sy, dst, dx, dy, w, h, nullptr, nullptr, flags);
    Locks l(src, dst, nullptr);
    // The locks are released when l goes out of scope, after the kernel returns.
    return l.ok ? BltBitmapSoft(&l.src, sx, sy, &l.dst, dx, dy, w, h) : ERR_LOCKBMAP;
}

int BltBitmapMask(const cxBitmap *src, int32_t sx, int32_t sy, cxBitmap *dst, int32_t dx, int32_t dy, int32_t w,
                  int32_t h, const cxBitmap *mask) {
    // The mask must be a mask-kind bitmap; the adapter gets its store, while the software path
    // gets its lock record.
    if (!src || !dst || !mask || mask->kind != CX_BITMAP_MASK) return ERR_WRONGUSAGE;
    if (w < 1 || h < 1) return 0;
    uint32_t flags = 0;
    if (const cxPlugin *a = ChooseBlit(src, dst, Kind::Mask, &flags))
        return HookBlit(a, src, sx, sy, dst, dx, dy, w, h, mask->store, nullptr, flags);
    Locks l(src, dst, mask);
    return l.ok ? BltBitmapMaskSoft(&l.src, sx, sy, &l.dst, dx, dy, w, h, &l.extra) : ERR_LOCKBMAP;
}

int BltBitmapAlpha(const cxBitmap *src, int32_t sx, int32_t sy, cxBitmap *dst, int32_t dx, int32_t dy, int32_t w,
                   int32_t h, const cxBitmap *alpha) {
    if (!src || !dst || !alpha || alpha->kind != CX_BITMAP_ALPHA) return ERR_WRONGUSAGE;
    if (w < 1 || h < 1) return 0;
    uint32_t flags = 0;
    if (const cxPlugin *a = ChooseBlit(src, dst, Kind::Alpha, &flags))
        return HookBlit(a, src, sx, sy, dst, dx, dy, w, h, nullptr, alpha->store, flags);
    Locks l(src, dst, alpha);
    return l.ok ? BltBitmapAlphaKernel(&l.src, sx, sy, &l.dst, dx, dy, w, h, &l.extra, nullptr, 0) : ERR_LOCKBMAP;
}

int FillRect(cxBitmap *bitmap, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    if (!bitmap) return ERR_WRONGUSAGE;
    if (w < 1 || h < 1) return 0;
    uint32_t mode = 0;
    const cxPlugin *a = VideoDestAdapter(bitmap);
    if (a)
        mode = CX_FILL_VIDEO;
    else if ((a = AdapterDrawing(CX_DRAW_RECTFILL)))
        mode = CX_FILL_ORDINARY;
    if (a) {
        // Only the adapter path converts; with force 0 the colour is unchanged unless an adapter
        // has CX_DISPLAY_INVERTEDALPHA.
        colour = ConvertColorForAdapter(colour, 0);
        cxRectFillRecord rec{x, y, w, h, colour, mode};
        CallHook<cxRectFillHook>(a, a->RectFill, bitmap->store, &rec);
        return 0;
    }
    cxOsBitmapLock l;
    int err = ERR_LOCKBMAP;
    // The software fill drops the alpha byte and passes a fixed 255.
    if (LockBitmap(bitmap, 0, &l)) err = FillRectSoft(&l, x, y, w, h, colour & 0xFFFFFFu, 255);
    // Called even when the lock failed.
    UnlockBitmap(&l);
    return err;
}

uint32_t ConvertColorForAdapter(uint32_t colour, int force) {
    if (!force && !AdapterWith(CX_DISPLAY_INVERTEDALPHA)) return colour;
    const uint32_t top = colour >> 24;
    // 0x80112233 has top byte 0x80, which becomes 255 - 128 = 0x7F, giving 0x7F112233; 0x00112233
    // becomes 0xFF112233.
    return (colour & 0xFFFFFFu) | ((top == 0 ? 0xFFu : 255u - top) << 24);
}

int TileBitmap(cxBitmap *dst, int32_t dx, int32_t dy, int32_t w, int32_t h, const cxBitmap *tile,
               const uint32_t *argb, int32_t tw, int32_t th, int32_t ox, int32_t oy) {
    if (!dst || (!tile && !argb)) return ERR_WRONGUSAGE;
    if (tile) {
        // A tile bitmap's own size replaces the tileWidth and tileHeight arguments.
        tw = tile->width;
        th = tile->height;
    }
    if (tw < 1 || th < 1) return ERR_WRONGUSAGE;
    if (w < 1 || h < 1) return 0;
    // The tile position of the area's corner, wrapped into the tile.
    ox = int32_t(((int64_t(ox) % tw) + tw) % tw);
    // With ox = -3 and tw = 10, -3 % 10 = -3, plus 10 is 7, and 7 % 10 = 7; the 64-bit sum cannot
    // overflow.
    oy = int32_t(((int64_t(oy) % th) + th) % th);
    if (tile) {
        for (int32_t y = 0; y < h;) {
            // Each band runs to the tile's bottom edge or the area's end: with oy = 7, th = 10 and
            // h = 20, the bands are 3, 10 and 7 rows high.
            const int32_t ty = int32_t((int64_t(oy) + y) % th), hh = std::min(th - ty, h - y);
            for (int32_t x = 0; x < w;) {
                const int32_t tx = int32_t((int64_t(ox) + x) % tw), ww = std::min(tw - tx, w - x);
                // The first failing blit stops tiling; pieces already drawn stay.
                if (int err = BltBitmap(tile, tx, ty, dst, dx + x, dy + y, ww, hh)) return err;
                x += ww;
            }
            y += hh;
        }
        return 0;
    }
    cxOsBitmapLock l;
    int err = 0;
    // A pixel format outside the known range is refused like a failed lock.
    if (!LockBitmap(dst, 0, &l) || l.pixelFormat >= CX_PIXFMT_COUNT) {
        err = ERR_LOCKBMAP;
    } else if (dx < 0 || dy < 0 || int64_t(dx) + w > l.width || int64_t(dy) + h > l.height) {
        err = ERR_COORDSRANGE;
    } else {
        for (int32_t y = 0; y < h; ++y) {
            const uint32_t *trow = argb + size_t((int64_t(oy) + y) % th) * size_t(tw);
            // The row stride is rowLength times bytesPerPixel, so rowLength counts pixels.
            uint8_t *drow = l.pixels + (size_t(dy) + size_t(y)) * l.rowLength * l.bytesPerPixel;
            for (int32_t x = 0; x < w;) {
                const int32_t tx = int32_t((int64_t(ox) + x) % tw), ww = std::min(tw - tx, w - x);
                ARGBToPixelRow(trow + tx, drow + (size_t(dx) + size_t(x)) * l.bytesPerPixel, l.pixelFormat, ww);
                x += ww;
            }
        }
    }
    UnlockBitmap(&l);
    return err;
}

} // extern "C"
