/*
 * Works out a layer's extents on a state from its image box and its border and shadow settings,
 * and supplies the shared box arithmetic. GetLayerBounds starts from the image box and adds the
 * border box and the shadow box when each is on. The border box grows the image box by
 * GetLayerBorderWidth on every side. The shadow box moves the border or image box by the shadow's
 * shift and grows it by the radius. Sums run in 64 bits, and Sat brings each result back into 32
 * bits, so extreme boxes saturate instead of wrapping.
 */
#include "layers/core/layer_bounds.h"

#include <algorithm>

#include "graphics/geometry/geometry.h"
#include "layers/core/layer_content.h"

namespace {

int32_t Sat(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// The shadow's shift on one axis for a direction (0 north, clockwise).
void ShadowShift(uint32_t dir, int32_t dx, int32_t dy, int64_t *sx, int64_t *sy) {
    *sx = *sy = 0;
    // Only the low three bits count, so direction 8 acts as 0. Y grows downward, so north moves by
    // -dy. Example: direction 3 with dx = dy = 4 shifts by (4, 4), down and to the right.
    switch (dir & 7) {
    case 0: *sy = -dy; break;
    case 1: *sx = dx, *sy = -dy; break;
    case 2: *sx = dx; break;
    case 3: *sx = dx, *sy = dy; break;
    case 4: *sy = dy; break;
    case 5: *sx = -dx, *sy = dy; break;
    case 6: *sx = -dx; break;
    case 7: *sx = -dx, *sy = -dy; break;
    }
}

}  // namespace

// Example: a matrix doubling both axes, with w = 100 and size 5, gives w1 = 200 and w2 = 220. The
// border then reaches (220 - 200) / 2 = 10 on each side.
extern "C" int32_t GetBorderShift(const double m[4], int32_t w, int32_t h, int32_t size) {
    if (IsIdentityMatrix(m)) return size;
    int32_t x1 = 0, y1 = 0, w1 = 0, h1 = 0, x2 = 0, y2 = 0, w2 = 0, h2 = 0;
    // If either box cannot be worked out, the untransformed size is returned. Only the growth in
    // width is measured.
    if (GetTransformedBounds(m, w, h, &x1, &y1, &w1, &h1) ||
        GetTransformedBounds(m, w + 2 * size, h + 2 * size, &x2, &y2, &w2, &h2))
        return size;
    // About their centres the boxes begin at -w / 2: the difference is half
    // the growth.
    return std::max<int32_t>(0, (w2 - w1) / 2);
}

extern "C" int32_t GetLayerBorderWidth(const cxLayer *layer, const cxLayerState *s) {
    // Size and source dimensions are kept at 1 or more before the matrix is applied. The result is
    // clamped again to 1 .. 1000, since a matrix can shrink it to 0 or enlarge it.
    const int32_t size = std::clamp(layer->border.size, 1, 1000);
    return std::clamp(GetBorderShift(layer->transform.options.matrix, std::max(s->srcWidth, 1),
                                     std::max(s->srcHeight, 1), size),
                      1, 1000);
}

extern "C" void GetLayerBox(const cxLayer *layer, const cxLayerState *s, int32_t *x, int32_t *y, int32_t *w,
                            int32_t *h) {
    // Shapes and paths report their outline box here. Other types, or a content box that cannot be
    // found, fall back to the state's drawn box.
    if (GetContentBox(layer, s, x, y, w, h)) return;
    *x = s->drawX, *y = s->drawY, *w = s->width, *h = s->height;
}

extern "C" void UnionRect(int32_t *x, int32_t *y, int32_t *w, int32_t *h, int32_t x2, int32_t y2, int32_t w2,
                          int32_t h2) {
    // An empty second box adds nothing. An empty first box is replaced by the second, so the union
    // never stretches to an empty box's position.
    if (w2 <= 0 || h2 <= 0) return;
    if (*w <= 0 || *h <= 0) {
        *x = x2, *y = y2, *w = w2, *h = h2;
        return;
    }
    // Example: (0, 0, 10, 10) with (5, 5, 10, 10) gives right and bottom 15, so the union is (0,
    // 0, 15, 15).
    const int64_t l = std::min<int64_t>(*x, x2), t = std::min<int64_t>(*y, y2);
    const int64_t r = std::max<int64_t>(int64_t(*x) + *w, int64_t(x2) + w2);
    const int64_t b = std::max<int64_t>(int64_t(*y) + *h, int64_t(y2) + h2);
    *x = Sat(l), *y = Sat(t), *w = Sat(r - l), *h = Sat(b - t);
}

extern "C" int IntersectRects(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2, int32_t w2,
                              int32_t h2, int32_t *x, int32_t *y, int32_t *w, int32_t *h) {
    // Example: (0, 0, 10, 10) and (5, 5, 10, 10) meet at (5, 5, 5, 5). Disjoint boxes get a
    // negative span, which is clamped to 0, and the result is 0.
    const int64_t l = std::max<int64_t>(x1, x2), t = std::max<int64_t>(y1, y2);
    const int64_t r = std::min<int64_t>(int64_t(x1) + w1, int64_t(x2) + w2);
    const int64_t b = std::min<int64_t>(int64_t(y1) + h1, int64_t(y2) + h2);
    *x = Sat(l), *y = Sat(t), *w = Sat(std::max<int64_t>(r - l, 0)), *h = Sat(std::max<int64_t>(b - t, 0));
    return *w > 0 && *h > 0;
}

extern "C" int RectsOverlap(int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2, int32_t bx1, int32_t by1, int32_t bx2,
                            int32_t by2) {
    // Corners are inclusive, so boxes that only touch, as with ax2 = 10 and bx1 = 10, count as
    // overlapping.
    return ax1 <= bx2 && bx1 <= ax2 && ay1 <= by2 && by1 <= ay2;
}

extern "C" int RectsOverlapWH(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2, int32_t w2,
                              int32_t h2) {
    // Edges are exclusive, so x1 = 0, w1 = 10 and x2 = 10 do not overlap.
    return int64_t(x1) < int64_t(x2) + w2 && int64_t(x2) < int64_t(x1) + w1 && int64_t(y1) < int64_t(y2) + h2 &&
           int64_t(y2) < int64_t(y1) + h1;
}

extern "C" int ClipRectToArea(int32_t ax, int32_t ay, int32_t aw, int32_t ah, int32_t *x, int32_t *y, int32_t *w,
                              int32_t *h) {
    return IntersectRects(ax, ay, aw, ah, *x, *y, *w, *h, x, y, w, h);
}

extern "C" int ClipRectToRegion(const cxClipRegion *r, int32_t *x, int32_t *y, int32_t *shiftX, int32_t *shiftY,
                                int32_t *w, int32_t *h) {
    *shiftX = *shiftY = 0;
    if (!r) return *w > 0 && *h > 0;
    const int32_t ox = *x, oy = *y;
    // Shift example: a rectangle at x = -5 cut to a region starting at 0 ends at x = 0 with shiftX
    // = 5.
    const int ok = IntersectRects(r->x, r->y, r->width, r->height, *x, *y, *w, *h, x, y, w, h);
    *shiftX = *x - ox, *shiftY = *y - oy;
    return ok;
}

extern "C" void GetLayerImageBounds(const cxLayerState *s, int32_t *x, int32_t *y, int32_t *w, int32_t *h) {
    *x = s->drawX, *y = s->drawY, *w = s->width, *h = s->height;
}

extern "C" void GetLayerBorderBounds(const cxLayer *layer, const cxLayerState *s, int32_t *x, int32_t *y, int32_t *w,
                                     int32_t *h) {
    // A placeholder has no image to put a border around.
    if (layer->type == CX_LAYER_NOOBJECT) {
        GetLayerImageBounds(s, x, y, w, h);
        return;
    }
    const int32_t k = GetLayerBorderWidth(layer, s);
    *x = Sat(int64_t(s->drawX) - k), *y = Sat(int64_t(s->drawY) - k);
    *w = Sat(int64_t(s->width) + 2 * k), *h = Sat(int64_t(s->height) + 2 * k);
}

extern "C" void GetLayerShadowBounds(lua_State *, cxLayer *layer, cxLayerState *s, double fx, double fy, int32_t *x,
                                     int32_t *y, int32_t *w, int32_t *h) {
    if (layer->border.on) GetLayerBorderBounds(layer, s, x, y, w, h);
    else GetLayerImageBounds(s, x, y, w, h);
    // The radius is clamped to 0 .. 500 and truncated, and it widens every side. The direction
    // shift only moves the box.
    const int64_t r = int64_t(std::clamp(layer->shadow.radius, 0.0, 500.0));
    // Example: image box (10, 10, 100, 50), radius 4, size 6, direction 3 and scales 1 give a
    // shift of (6, 6) and the box (12, 12, 108, 58).
    const int32_t dx = Sat(int64_t(layer->shadow.size * fx)), dy = Sat(int64_t(layer->shadow.size * fy));
    int64_t sx, sy;
    ShadowShift(layer->shadow.direction, dx, dy, &sx, &sy);
    *x = Sat(*x - r + sx), *y = Sat(*y - r + sy);
    *w = Sat(*w + 2 * r), *h = Sat(*h + 2 * r);
}

extern "C" void GetLayerBounds(lua_State *L, cxLayer *layer, cxLayerState *s, int32_t *x, int32_t *y, int32_t *w,
                               int32_t *h) {
    GetLayerImageBounds(s, x, y, w, h);
    int32_t bx, by, bw, bh;
    if (layer->border.on) {
        GetLayerBorderBounds(layer, s, &bx, &by, &bw, &bh);
        UnionRect(x, y, w, h, bx, by, bw, bh);
    }
    if (layer->shadow.on) {
        GetLayerShadowBounds(L, layer, s, 1.0, 1.0, &bx, &by, &bw, &bh);
        UnionRect(x, y, w, h, bx, by, bw, bh);
    }
}

