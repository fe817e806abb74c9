/*
 * Turns script numbers and 64-bit sums into saturated 32-bit coordinates and applies them to a
 * layer's render states and images. UpdateLayerPosition resolves keep and relative codes against
 * the base state's position and moves the base, picture and display records through
 * SetStatePosition. It then reports the old and new display boxes, widened by shadow and border
 * bounds, to a caller's box, a dirty array or MarkRectDirty. SetLayerImage installs a new image in
 * the display state, drops what was derived from the old one, keeps async-draw buffers at the
 * right size and refreshes the span of the old and new boxes. StoreLayerImage feeds it from a
 * rendered image and passes bitmaps only when the image owns them.
 */
#include "layers/render/layer_position.h"

#include <algorithm>
#include <cmath>

#include "graphics/blit/mask_alpha_rect.h"
#include "layers/core/async_draw.h"
#include "layers/render/effect_hooks.h"
#include "layers/render/compositor.h"
#include "layers/render/show_changes.h"
#include "layers/core/dirty_queue.h"
#include "layers/core/layer_bounds.h"
#include "layers/core/layer_content.h"
#include "layers/core/layer_states.h"

// Clamps to the int32 range, e.g. 3000000000 gives INT32_MAX and -3000000000 gives INT32_MIN.
extern "C" int32_t SaturateInt64(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

extern "C" int32_t SaturateCoordinate(double v) {
    // Only NaN compares unequal to itself, so NaN maps to 0.
    if (v != v) return 0;
    // The value is truncated toward zero and only then compared, so no out-of-range double is ever
    // converted to int32; -2.7 gives -2 and 3e9 gives INT32_MAX.
    const double t = std::trunc(v);
    return t >= 2147483647.0 ? INT32_MAX : t <= -2147483648.0 ? INT32_MIN : int32_t(t);
}

extern "C" void SetStatePosition(cxLayer *layer, cxLayerState *s, int32_t x, int32_t y) {
    // When the layer has a base state, its source size anchors every state, so picture and display
    // records anchor like the base.
    const int32_t w = layer->base ? layer->base->srcWidth : s->srcWidth;
    const int32_t h = layer->base ? layer->base->srcHeight : s->srcHeight;
    // The drawn-to-anchored offset is taken before anything changes and is kept: with anchoredX
    // 100 and drawX 90 (offX 10), moving to x 200 with anchorX 0.5 and width 40 gives anchoredX
    // 180 and drawX 170.
    const int32_t offX = s->anchoredX - s->drawX, offY = s->anchoredY - s->drawY;
    s->x = x, s->y = y;
    // The subtraction runs in 64 bits; converting anchor times size to int64 truncates the
    // fractional share.
    s->anchoredX = SaturateInt64(int64_t(x) - int64_t(layer->anchorX * w));
    s->anchoredY = SaturateInt64(int64_t(y) - int64_t(layer->anchorY * h));
    s->drawX = SaturateInt64(int64_t(s->anchoredX) - offX);
    s->drawY = SaturateInt64(int64_t(s->anchoredY) - offY);
    // A LINE layer's end points are kept relative to its position: they
    // move with it.
}

namespace {

// With a relative flag, v is a distance from current. Otherwise a code from CX_LAYER_RELATIVE_MIN
// to CX_LAYER_RELATIVE_MAX is an offset from CX_LAYER_KEEP: 100005 with current 10 gives 15, 99990
// gives 0, and CX_LAYER_KEEP itself keeps current. Any other value is absolute.
int32_t Resolve(int64_t v, int32_t current, bool relative) {
    if (relative) return SaturateInt64(v + current);
    if (v >= CX_LAYER_RELATIVE_MIN && v <= CX_LAYER_RELATIVE_MAX) return SaturateInt64(v - CX_LAYER_KEEP + current);
    return SaturateInt64(v);
}

}  // namespace

extern "C" void UpdateLayerPosition(lua_State *L, cxLayer *layer, cxLayerBox *unionBox, int64_t x, int64_t y,
                                    int noRefresh, uint32_t relative, cxDirtyRects *dirty) {
    // The states stay untouched only when both axes carry the keep code and no relative flag is
    // set; the current box is still refreshed unless noRefresh.
    const bool keep = x == CX_LAYER_KEEP && y == CX_LAYER_KEEP && !relative;
    const bool decorated = layer->shadow.on || layer->border.on;
    int32_t fx = 0, fy = 0, fw = 0, fh = 0;
    // Shadow and border bounds are taken before the move, while they still describe the old place.
    if (decorated) GetLayerBounds(L, layer, layer->display, &fx, &fy, &fw, &fh);
    cxLayerState *d = layer->display;
    // The refresh span starts as the old display box.
    int32_t bx = d->drawX, by = d->drawY, bw = d->width, bh = d->height;
    if (!keep) {
        // Both axes resolve against the base state's position, not the display state's.
        const int32_t nx = Resolve(x, layer->base->x, relative & CX_MOVE_RELX);
        const int32_t ny = Resolve(y, layer->base->y, relative & CX_MOVE_RELY);
        SetStatePosition(layer, layer->base, nx, ny);
        // Picture and display may be the same record as base or as each other; these checks move
        // each distinct record once.
        if (layer->picture != layer->base) SetStatePosition(layer, layer->picture, nx, ny);
        if (layer->display != layer->picture && layer->display != layer->base)
            SetStatePosition(layer, layer->display, nx, ny);
        // d is the display record, so it now holds the new box; the span covers old and new.
        UnionRect(&bx, &by, &bw, &bh, d->drawX, d->drawY, d->width, d->height);
    }
    // With noRefresh the states have moved but no box is reported.
    if (noRefresh) return;
    if (decorated) {
        // Adds the pre-move decorated bounds, then the bounds at the new place.
        UnionRect(&bx, &by, &bw, &bh, fx, fy, fw, fh);
        int32_t nx, ny, nw, nh;
        GetLayerBounds(L, layer, layer->display, &nx, &ny, &nw, &nh);
        UnionRect(&bx, &by, &bw, &bh, nx, ny, nw, nh);
    }
    if (unionBox) {
        // A negative width means the caller has no box yet, so this span becomes it.
        if (unionBox->width < 0) *unionBox = {bx, by, bw, bh, 0};
        else UnionRect(&unionBox->x, &unionBox->y, &unionBox->width, &unionBox->height, bx, by, bw, bh);
    } else if (dirty) {
        // Without a caller box the span goes to the given dirty array, else straight to
        // MarkRectDirty.
        QueueDirtyBox(dirty, bx, by, bw, bh);
    } else {
        MarkRectDirty(L, bx, by, bw, bh);
    }
}

namespace {

// New async-draw buffers of a size: a bitmap, and a mask or an alpha
// channel set to 1 where the old had one. Null members on failure.
void RemakeAsyncBuffers(cxLayerState *s, int32_t w, int32_t h) {
    // Which extra channels existed is read before freeing, so the new set has a mask or alpha
    // channel only where the old set had one.
    const bool mask = s->asyncMask, alpha = s->asyncAlpha;
    FreeBitmapTriple(&s->asyncBitmap, &s->asyncMask, &s->asyncAlpha);
    s->asyncBitmap = AllocBitmap(w, h, 1, 0);
    if (!s->asyncBitmap) return;
    // A new mask starts fully visible and a new alpha channel starts at 1 over the whole size.
    if (mask && (s->asyncMask = AllocMask(s->asyncBitmap, w, h, 1, nullptr, 0)))
        FillMaskRect(s->asyncMask, 0, 0, w, h, CX_MASKVISIBLE);
    if (alpha && (s->asyncAlpha = AllocAlphaChannel(w, h, 1, nullptr, 0)))
        FillAlphaRect(s->asyncAlpha, 0, 0, w, h, 1);
}

}  // namespace

extern "C" void SetLayerImage(lua_State *L, cxLayer *layer, cxLayerBox *box, int32_t x, int32_t y, int32_t w,
                              int32_t h, cxBitmap *bitmap, cxBitmap *mask, cxBitmap *alpha, uint32_t flags) {
    cxLayerState *s = layer->display;
    // The old box is read before the state changes; it feeds the refresh span.
    int32_t oldX = s->drawX, oldY = s->drawY, oldW = s->width, oldH = s->height;
    // Decorated bounds are taken only when the old box had area.
    const bool decorated = (layer->shadow.on || layer->border.on) && oldW > 0 && oldH > 0;
    // The wider old bounds are only worth computing when a refresh follows.
    if (decorated && box && !box->noRefresh && !layer->hidden && !layer->suppressed)
        GetLayerBounds(L, layer, s, &oldX, &oldY, &oldW, &oldH);
    s->width = w, s->height = h;
    // A LINE layer asked to keep its position changes only its size.
    if (!(layer->type == CX_LAYER_LINE && (flags & CX_SETIMAGE_KEEPLINEPOS))) s->drawX = x, s->drawY = y;
    // When there is neither a new nor an old bitmap nothing changes. Otherwise the old three are
    // freed and the given ones, null included, take their place.
    if (bitmap || s->bitmap) {
        FreeBitmapTriple(&s->bitmap, &s->mask, &s->alpha);
        s->bitmap = bitmap, s->mask = mask, s->alpha = alpha;
    }
    // A box of width -1 takes the new box and keeps its noRefresh.
    if (box && box->width == -1) *box = {s->drawX, s->drawY, w, h, box->noRefresh};
    // What was made from the old image no longer fits.
    FreeBitmapTriple(&s->filteredBitmap, &s->filteredMask, &s->filteredAlpha);
    FreeBitmapTriple(&s->borderBitmap, &s->borderMask, &s->borderAlpha);
    // The shadow channel is the third cache derived from the old image.
    FreeAlphaChannel(s->shadowAlpha);
    s->shadowAlpha = nullptr;
    // A layer running an effect lets the effect hooks react to the new image.
    if (layer->effect)
        if (const cxLayerEffectHooks *h = GetLayerEffectHooks(); h->imageReplaced) h->imageReplaced(L, layer);
    // A layer that is an async-draw object tells its draws. Otherwise buffers are remade only when
    // the size changed from the old box.
    if (IsAsyncDrawObject(layer)) NotifyAsyncDraws(CX_ASYNC_IMAGES_REPLACED, layer);
    else if (s->asyncBitmap && (w != oldW || h != oldH)) RemakeAsyncBuffers(s, w, h);
    // Hidden or suppressed layers, a missing box or noRefresh end here, after the state has been
    // updated.
    if (layer->hidden || layer->suppressed || !box || box->noRefresh) return;
    int32_t bx = box->x, by = box->y, bw = box->width, bh = box->height;
    int32_t nx = s->drawX, ny = s->drawY, nw = w, nh = h;
    // The new box is widened by shadow and border when either is on.
    if (layer->shadow.on || layer->border.on) GetLayerBounds(L, layer, s, &nx, &ny, &nw, &nh);
    UnionRect(&bx, &by, &bw, &bh, nx, ny, nw, nh);
    // The old box joins the span only when it had area.
    if (oldW > 0 && oldH > 0) UnionRect(&bx, &by, &bw, &bh, oldX, oldY, oldW, oldH);
    MarkRectDirty(L, bx, by, bw, bh);
}

// Copies the image's source size into the state, then hands the image to SetLayerImage.
extern "C" void StoreLayerImage(lua_State *L, cxLayer *layer, int32_t x, int32_t y, cxLayerState *s, cxLayerBox *box,
                                const cxLayerImage *img, uint32_t flags) {
    s->srcWidth = img->srcWidth;
    s->srcHeight = img->srcHeight;
    // A brush image the state does not own records which part of the brush is shown; its bitmaps
    // are passed as null.
    if (!img->owned && (layer->type == CX_LAYER_BRUSH || layer->type == CX_LAYER_BRUSHPART)) {
        // The brush's own image: only its place and size.
        s->partX = img->srcX, s->partY = img->srcY;
    }
    // The image's offsets shift the given anchor point to its top-left, saturating: x 10 with
    // offsetX -4 gives 6.
    SetLayerImage(L, layer, box, SaturateInt64(int64_t(x) + img->offsetX), SaturateInt64(int64_t(y) + img->offsetY),
                  img->width, img->height, img->owned ? img->bitmap : nullptr, img->owned ? img->mask : nullptr,
                  img->owned ? img->alpha : nullptr, flags);
}
