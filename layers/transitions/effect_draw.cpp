/*
 * Drawing primitives for a transition effect, in two modes. In layer mode they draw into the
 * effect's canvas and its alpha channel. In direct mode they draw onto drawTarget, shifted by (dx,
 * dy) and cut to the view and the target. Every draw cuts to the effect rectangle first and then
 * records the area it touched, in effect coordinates, in the instance's dirty rectangle via Touch.
 * Helpers turn speeds and distances into step counts, replace the per-effect state block and free
 * bitmaps by kind. RevealEffectMask and SetEffectCanvasLevel write canvas alpha bytes directly
 * under bitmap locks.
 */
#include "layers/transitions/effect_draw.h"

#include <algorithm>
#include <cstdlib>

#include "graphics/blit/blit.h"
#include "graphics/blit/blit_clip.h"
#include "graphics/blit/mask_alpha_rect.h"
#include "layers/render/compositor.h"

namespace {

// Cuts (x, y, w, h) to the effect rectangle.
bool CutToEffect(const cxEffectInstance *fx, int32_t *x, int32_t *y, int32_t *w, int32_t *h) {
    // False when the rectangle misses the effect area; the caller then draws nothing.
    return IntersectRects(0, 0, fx->width, fx->height, *x, *y, *w, *h, x, y, w, h) != 0;
}

// Cuts (x, y, w, h) to the view: the part of the rectangle the pictures
// hold (the whole of it but in direct mode for local families).
bool CutToView(const cxEffectInstance *fx, int32_t *x, int32_t *y, int32_t *w, int32_t *h) {
    // The view is where the pictures sit inside the effect rectangle.
    return IntersectRects(fx->viewX, fx->viewY, fx->viewWidth, fx->viewHeight, *x, *y, *w, *h, x, y, w, h) != 0;
}

void Touch(cxEffectInstance *fx, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    // An empty dirty rectangle is replaced rather than unioned, so its stale origin does not widen
    // the result.
    if (fx->dirtyWidth <= 0 || fx->dirtyHeight <= 0) {
        fx->dirtyX = x, fx->dirtyY = y, fx->dirtyWidth = w, fx->dirtyHeight = h;
        return;
    }
    UnionRect(&fx->dirtyX, &fx->dirtyY, &fx->dirtyWidth, &fx->dirtyHeight, x, y, w, h);
}

// The direct-mode rectangle on the target: source position (inside the
// effect's pictures) and destination position, cut to the target. False
// when nothing is left.
bool OnTarget(const cxEffectInstance *fx, int32_t *sx, int32_t *sy, int32_t *dx, int32_t *dy, int32_t *w, int32_t *h) {
    // Without a target, direct mode draws nothing.
    const cxBitmap *t = fx->drawTarget;
    if (!t) return false;
    *dx = int32_t(std::clamp<int64_t>(int64_t(fx->dx) + *sx, INT32_MIN / 2, INT32_MAX / 2));
    *dy = int32_t(std::clamp<int64_t>(int64_t(fx->dy) + *sy, INT32_MIN / 2, INT32_MAX / 2));
    // Cuts source and destination together to the effect size and the target size; false when no
    // area is left.
    return ClipBlitRect(nullptr, sx, sy, dx, dy, w, h, fx->width, fx->height, t->width, t->height, 0) != 0;
}

// The canvas channel of a rectangle from the new picture's transparency.
void CopyChannel(cxEffectInstance *fx, int32_t x, int32_t y, int32_t w, int32_t h) {
    // In layer mode the canvas transparency follows the new picture.
    if (!fx->canvasAlpha) return;
    if (fx->newAlpha) {
        BltAlphaToAlphaClipped(fx->newAlpha, x, y, fx->canvasAlpha, x, y, w, h, 0, 0);
    } else if (fx->newMask) {
        // With only a mask, the area is cleared and the mask sets its visible pixels to 255.
        FillAlphaRect(fx->canvasAlpha, x, y, w, h, 0);
        BltMaskToMask(fx->newMask, x, y, fx->canvasAlpha, x, y, w, h, 255);
    } else {
        // A new picture with neither channel is opaque.
        FillAlphaRect(fx->canvasAlpha, x, y, w, h, 255);
    }
}

}  // namespace

extern "C" void ComposeEffectRect(cxEffectInstance *fx, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags) {
    if (!fx || !CutToEffect(fx, &x, &y, &w, &h)) return;
    if (fx->layerMode) {
        if (!fx->canvas) return;
        // Clearing makes the area transparent and leaves the canvas colours as they are.
        if (flags & CX_FXDRAW_CLEAR) {
            if (fx->canvasAlpha) FillAlphaRect(fx->canvasAlpha, x, y, w, h, 0);
        } else {
            BltBitmap(fx->newImage, x, y, fx->canvas, x, y, w, h);
            CopyChannel(fx, x, y, w, h);
        }
        Touch(fx, x, y, w, h);
        return;
    }
    int32_t sx = x, sy = y, dx = 0, dy = 0;
    if (!CutToView(fx, &sx, &sy, &w, &h) || !OnTarget(fx, &sx, &sy, &dx, &dy, &w, &h)) return;
    // Converts to picture coordinates: with viewX 100 and sx 130, px is 30.
    const int32_t px = sx - fx->viewX, py = sy - fx->viewY;  // in the pictures
    // The mask is used before the alpha channel.
    if (fx->newMask) BltBitmapMask(fx->newImage, px, py, fx->drawTarget, dx, dy, w, h, fx->newMask);
    else if (fx->newAlpha) BltBitmapAlpha(fx->newImage, px, py, fx->drawTarget, dx, dy, w, h, fx->newAlpha);
    else BltBitmap(fx->newImage, px, py, fx->drawTarget, dx, dy, w, h);
    // The dirty area is recorded in effect coordinates, not target ones.
    Touch(fx, sx, sy, w, h);
}

extern "C" void RevealEffectRect(cxEffectInstance *fx, int32_t x, int32_t y, int32_t w, int32_t h) {
    // A reversed effect in layer mode hides the area instead of showing it.
    ComposeEffectRect(fx, x, y, w, h, fx->layerMode && fx->reverse ? CX_FXDRAW_CLEAR : 0);
}

extern "C" void DrawEffectBitmap(cxEffectInstance *fx, const cxBitmap *src, int32_t srcX, int32_t srcY, int32_t x,
                                 int32_t y, int32_t w, int32_t h) {
    if (!fx || !src) return;
    // Cut to the source first, then to the effect rectangle.
    if (!ClipBlitRect(nullptr, &srcX, &srcY, &x, &y, &w, &h, src->width, src->height, fx->width, fx->height, 0))
        return;
    if (fx->layerMode) {
        if (!fx->canvas) return;
        BltBitmap(src, srcX, srcY, fx->canvas, x, y, w, h);
        // A plain bitmap drawn into the canvas is fully opaque.
        if (fx->canvasAlpha) FillAlphaRect(fx->canvasAlpha, x, y, w, h, 255);
        Touch(fx, x, y, w, h);
        return;
    }
    int32_t ex = x, ey = y, dx = 0, dy = 0;
    const int32_t ow = w, oh = h;
    if (!OnTarget(fx, &ex, &ey, &dx, &dy, &w, &h)) return;
    // The source start moves by as much as OnTarget moved the destination start.
    BltBitmap(src, srcX + (ex - x), srcY + (ey - y), fx->drawTarget, dx, dy, w, h);
    (void)ow, (void)oh;
    Touch(fx, ex, ey, w, h);
}

extern "C" void DrawEffectPicture(cxEffectInstance *fx, const cxBitmap *src, const cxBitmap *mask,
                                  const cxBitmap *alpha, int32_t srcX, int32_t srcY, int32_t x, int32_t y, int32_t w,
                                  int32_t h) {
    if (!fx || !src) return;
    // With neither channel this is a plain bitmap draw.
    if (!mask && !alpha) {
        DrawEffectBitmap(fx, src, srcX, srcY, x, y, w, h);
        return;
    }
    if (!ClipBlitRect(nullptr, &srcX, &srcY, &x, &y, &w, &h, src->width, src->height, fx->width, fx->height, 0))
        return;
    if (fx->layerMode) {
        if (!fx->canvas) return;
        BltBitmap(src, srcX, srcY, fx->canvas, x, y, w, h);
        if (fx->canvasAlpha) {
            if (alpha) {
                // The canvas takes the source's alpha; with only a mask it is cleared and the mask
                // bits set to 255.
                BltAlphaToAlphaClipped(alpha, srcX, srcY, fx->canvasAlpha, x, y, w, h, 0, 0);
            } else {
                FillAlphaRect(fx->canvasAlpha, x, y, w, h, 0);
                BltMaskToMask(mask, srcX, srcY, fx->canvasAlpha, x, y, w, h, 255);
            }
        }
        Touch(fx, x, y, w, h);
        return;
    }
    int32_t ex = x, ey = y, dx = 0, dy = 0;
    if (!OnTarget(fx, &ex, &ey, &dx, &dy, &w, &h)) return;
    // As in DrawEffectBitmap, the source shifts by the cut.
    const int32_t sx = srcX + (ex - x), sy = srcY + (ey - y);
    if (mask) BltBitmapMask(src, sx, sy, fx->drawTarget, dx, dy, w, h, mask);
    else BltBitmapAlpha(src, sx, sy, fx->drawTarget, dx, dy, w, h, alpha);
    Touch(fx, ex, ey, w, h);
}

extern "C" void FillEffectRect(cxEffectInstance *fx, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    if (!fx || !CutToEffect(fx, &x, &y, &w, &h)) return;
    if (fx->layerMode) {
        if (!fx->canvas) return;
        // Only the low 24 bits of the colour are used.
        FillRect(fx->canvas, x, y, w, h, colour & 0xFFFFFFu);
        if (fx->canvasAlpha) FillAlphaRect(fx->canvasAlpha, x, y, w, h, 255);
        Touch(fx, x, y, w, h);
        return;
    }
    int32_t sx = x, sy = y, dx = 0, dy = 0;
    if (!OnTarget(fx, &sx, &sy, &dx, &dy, &w, &h)) return;
    FillRect(fx->drawTarget, dx, dy, w, h, colour & 0xFFFFFFu);
    Touch(fx, sx, sy, w, h);
}

extern "C" void MarkEffectRect(cxEffectInstance *fx, int32_t x, int32_t y, int32_t w, int32_t h) {
    // Records an area as changed without drawing.
    if (fx && CutToEffect(fx, &x, &y, &w, &h)) Touch(fx, x, y, w, h);
}

// Returns 1 with the canvas at (0, 0) in layer mode. In direct mode it returns 1 only when the
// whole effect rectangle lies inside the target, giving the target and (dx, dy); otherwise it
// returns 0 with null and (0, 0).
extern "C" int GetWholeEffectTarget(cxEffectInstance *fx, cxBitmap **target, int32_t *x, int32_t *y) {
    *target = nullptr;
    *x = *y = 0;
    if (fx->layerMode) {
        if (!fx->canvas) return 0;
        *target = fx->canvas;
        return 1;
    }
    const cxBitmap *t = fx->drawTarget;
    // The sums are taken in 64 bits so a large offset cannot overflow.
    if (!t || fx->dx < 0 || fx->dy < 0 || int64_t(fx->dx) + fx->width > t->width ||
        int64_t(fx->dy) + fx->height > t->height)
        return 0;
    *target = fx->drawTarget;
    *x = fx->dx, *y = fx->dy;
    return 1;
}

// Rounds distance divided by step upward and adds one step unless exact: distance 100 and step 30
// give 4 steps, or 5 when not exact; a distance below 1 gives 1.
extern "C" int32_t EffectStepCount(int32_t distance, int32_t step, int exact) {
    if (distance < 1) return 1;
    if (step < 1) step = 1;
    const int64_t n = (int64_t(distance) + step - 1) / step + (exact ? 0 : 1);
    return int32_t(std::min<int64_t>(n, INT32_MAX));
}

// A named speed divides extent by its count, e.g. extent 640 with normal 8 gives 80; any other
// speed is the step itself; the result is at least 1.
extern "C" int32_t SpeedToStep(int32_t speed, int32_t extent, int32_t normal, int32_t fast, int32_t slow) {
    int32_t s = speed;
    switch (speed) {
    case CX_SPEED_NORMAL:
    case CX_SPEED_DEFAULT: s = normal > 0 ? extent / normal : extent; break;
    case CX_SPEED_FAST: s = fast > 0 ? extent / fast : extent; break;
    case CX_SPEED_SLOW: s = slow > 0 ? extent / slow : extent; break;
    default: break;
    }
    return s < 1 ? 1 : s;
}

// A named speed maps to its given value; any other number is clamped to [low, high].
extern "C" int32_t NamedEffectSpeed(int32_t speed, int32_t fast, int32_t normal, int32_t slow, int32_t low,
                                    int32_t high) {
    switch (speed) {
    case CX_SPEED_FAST: return fast;
    case CX_SPEED_NORMAL:
    case CX_SPEED_DEFAULT: return normal;
    case CX_SPEED_SLOW: return slow;
    default: return std::clamp(speed, low, high);
    }
}

extern "C" void *AllocEffectState(cxEffectInstance *fx, size_t size) {
    // The previous block is freed; a size of 0 still asks calloc for one zeroed byte.
    free(fx->state);
    fx->state = calloc(1, size ? size : 1);
    return fx->state;
}

extern "C" void FreeEffectBitmap(cxBitmap **b) {
    if (!b || !*b) return;
    // The bitmap's kind selects which free function is called; the pointer is then nulled.
    switch ((*b)->kind) {
    case CX_BITMAP_ALPHA: FreeAlphaChannel(*b); break;
    case CX_BITMAP_MASK: FreeMask(*b); break;
    default: FreeBitmap(*b); break;
    }
    *b = nullptr;
}

// In layer mode, each set mask bit writes one canvas alpha byte: 0 when reversed, otherwise the
// canvasBase byte or 255. Bits run from the most significant bit of each byte, so column 10 is
// byte 1, bit 5.
extern "C" void RevealEffectMask(cxEffectInstance *fx, const cxBitmap *mask, int32_t x, int32_t y, int32_t w,
                                 int32_t h) {
    if (!fx || !mask || !CutToEffect(fx, &x, &y, &w, &h)) return;
    if (!fx->layerMode) {
        // Local families (the only ones with a view smaller than the
        // rectangle) do not draw through masks of their own.
        int32_t sx = x, sy = y, dx = 0, dy = 0;
        if (!OnTarget(fx, &sx, &sy, &dx, &dy, &w, &h)) return;
        BltBitmapMask(fx->newImage, sx, sy, fx->drawTarget, dx, dy, w, h, mask);
        Touch(fx, sx, sy, w, h);
        return;
    }
    if (!fx->canvasAlpha) return;
    cxOsBitmapLock m{}, a{}, b{};
    // The locks are taken in order and stop at the first failure; canvasBase is locked only when
    // present.
    const bool ok = LockBitmap(mask, CX_LOCK_SOURCE, &m) && LockBitmap(fx->canvasAlpha, 0, &a) &&
                    (!fx->canvasBase || LockBitmap(fx->canvasBase, CX_LOCK_SOURCE, &b));
    if (ok) {
        for (int32_t row = y; row < y + h; ++row) {
            const uint8_t *mr = m.pixels + size_t(row) * m.rowLength;
            uint8_t *ar = a.pixels + size_t(row) * a.rowLength;
            const uint8_t *br = fx->canvasBase ? b.pixels + size_t(row) * b.rowLength : nullptr;
            for (int32_t col = x; col < x + w; ++col)
                if ((mr[col >> 3] >> (7 - (col & 7))) & 1) ar[col] = fx->reverse ? 0 : (br ? br[col] : 255);
        }
    }
    UnlockBitmap(&b);
    UnlockBitmap(&a);
    UnlockBitmap(&m);
    Touch(fx, x, y, w, h);
}

extern "C" void SetEffectCanvasLevel(cxEffectInstance *fx, int32_t level) {
    // Sets the whole canvas alpha to a level scaled by canvasBase (or 255), in layer mode only.
    if (!fx || !fx->layerMode || !fx->canvasAlpha || fx->width < 1 || fx->height < 1) return;
    level = std::clamp(level, 0, 255);
    // Adding level >> 7 maps 255 to 256, so a full level keeps each base byte: 200 × 256 >> 8 =
    // 200, and level 0 gives 0.
    const uint32_t l = uint32_t(level) + (uint32_t(level) >> 7);
    cxOsBitmapLock a{}, b{};
    const bool ok = LockBitmap(fx->canvasAlpha, 0, &a) && (!fx->canvasBase || LockBitmap(fx->canvasBase, CX_LOCK_SOURCE, &b));
    if (ok) {
        for (int32_t row = 0; row < fx->height; ++row) {
            uint8_t *ar = a.pixels + size_t(row) * a.rowLength;
            const uint8_t *br = fx->canvasBase ? b.pixels + size_t(row) * b.rowLength : nullptr;
            for (int32_t col = 0; col < fx->width; ++col) ar[col] = uint8_t(((br ? br[col] : 255u) * l) >> 8);
        }
    }
    UnlockBitmap(&b);
    UnlockBitmap(&a);
    // The whole effect rectangle is marked as changed.
    Touch(fx, 0, 0, fx->width, fx->height);
}
