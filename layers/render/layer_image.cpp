/*
 * Produces the images a layer state shows and caches the derived ones on the state. BaseImage
 * takes the state's own bitmap or, when there is none, the content rendered at the identity
 * matrix. GetLayerImage puts the async-draw buffers and the filtered copy in front of that base
 * image. UpdateFilteredImage and BuildLayerBorder fill the state's filtered and border fields only
 * while those are still null, so each is built once. The transform helpers fill a transform's
 * matrix, test it for a whole-degree turn at one scale, and scale a rectangle.
 */
#include "layers/render/layer_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/runtime/console.h"
#include "errors/error_codes.h"
#include "graphics/blit/blit.h"
#include "graphics/blit/mask_alpha_rect.h"
#include "graphics/editing/bitmap_edit.h"
#include "graphics/effects/shadow_alpha.h"
#include "graphics/geometry/geometry.h"
#include "images/brushes/brush.h"
#include "layers/core/async_draw.h"
#include "layers/core/layer_bounds.h"
#include "layers/render/filters.h"
#include "layers/core/layer_content.h"
#include "layers/core/layer_list.h"

namespace {

// Row-major 2x2 matrix {m00, m01, m10, m11}, the layout AnalyzeTransformMatrix reads; rendering
// through it leaves the content untransformed.
const double kIdentity[4] = {1, 0, 0, 1};

bool HasOwnImage(const cxLayerState *s) { return s->bitmap != nullptr; }

// Step 3 and 4 of GetLayerImage: the state's own image, else the
// source's or the content's.
int BaseImage(lua_State *L, cxLayer *layer, cxLayerState *s, cxLayerShown *out) {
    if (HasOwnImage(s)) {
        *out = {s->bitmap, s->mask, s->alpha, 0, 0, s->width, s->height};
        return 0;
    }
    cxLayerImage img{};
    // Without an image of its own a state shows its source as it is.
    if (int err = RenderContentImage(L, layer, s, kIdentity, &img)) return err;
    // cxLayerShown carries no ownership, so a render the caller would have to free cannot be
    // handed out; it is released here so nothing leaks, and the call fails.
    if (img.owned) {
        // Content that is always rendered keeps its image in the state.
        FreeLayerImage(&img);
        return ERR_WRONGUSAGE;
    }
    *out = {img.bitmap, img.mask, img.alpha, img.srcX, img.srcY, std::min(img.width, s->width),
            std::min(img.height, s->height)};
    return 0;
}

}  // namespace

// Returns 0 without work when a filtered image exists, the layer is a placeholder, no filter is
// active or the state is empty. Otherwise the base image is copied, the copy is filtered in place,
// and the state's fields are set only after both steps succeed.
extern "C" int UpdateFilteredImage(lua_State *L, cxLayer *layer, cxLayerState *s, int useAsync) {
    if (s->filteredBitmap || layer->type == CX_LAYER_NOOBJECT || !LayerHasFilters(layer)) return 0;
    if (s->width < 1 || s->height < 1) return 0;
    cxLayerShown img{};
    if (int err = BaseImage(L, layer, s, &img)) return err;
    cxBitmap *b = nullptr, *m = nullptr, *a = nullptr;
    // A copy is needed because the base image belongs to the state or the source; filtering it in
    // place would alter the source itself.
    if (int err = ConvertBitmapFx(img.bitmap, img.mask, img.alpha, img.srcX, img.srcY, img.width, img.height, &b, &m,
                                  &a))
        return err;
    ApplyLayerFilters(layer->filters, b, m, a, img.width, img.height, 0);
    s->filteredBitmap = b, s->filteredMask = m, s->filteredAlpha = a;
    return 0;
}

extern "C" int GetLayerImage(lua_State *L, cxLayer *layer, cxLayerState *s, int useFiltered, int useAsync,
                             cxLayerShown *out) {
    *out = cxLayerShown{};
    if (layer->type == CX_LAYER_NOOBJECT) return ERR_WRONGUSAGE;
    const bool async = useAsync && s->asyncBitmap;
    if (useFiltered) {
        // Its error is not passed on: without a filtered image the call falls through to the async
        // buffers or the base image.
        UpdateFilteredImage(L, layer, s, useAsync);
        if (s->filteredBitmap) {
            if (async && !layer->movingFilters)
                *out = {s->asyncBitmap, s->asyncMask, s->asyncAlpha, 0, 0, s->width, s->height};
            else
                *out = {s->filteredBitmap, s->filteredMask, s->filteredAlpha, 0, 0, s->width, s->height};
            return 0;
        }
    }
    if (async) {
        *out = {s->asyncBitmap, s->asyncMask, s->asyncAlpha, 0, 0, s->width, s->height};
        return 0;
    }
    return BaseImage(L, layer, s, out);
}

extern "C" int BuildLayerBorder(lua_State *L, cxLayer *layer, cxLayerState *s) {
    if (!layer->border.on || s->borderBitmap) return 0;
    if (layer->type == CX_LAYER_NOOBJECT) return ERR_MEM;
    cxLayerShown img{};
    if (GetLayerImage(L, layer, s, 0, 0, &img)) return ERR_MEM;
    const int32_t size = std::clamp(layer->border.size, 1, 1000);
    const int32_t k = GetLayerBorderWidth(layer, s);
    // Computed in 64 bits so that a wide image plus twice the border cannot overflow. A 100x50
    // image with k = 4 gives a 108x58 bitmap with the image's origin at (4, 4).
    const int64_t bw = int64_t(img.width) + 2 * k, bh = int64_t(img.height) + 2 * k;
    cxBitmap *bm = AllocBitmap(int32_t(std::min<int64_t>(bw, INT32_MAX)), int32_t(std::min<int64_t>(bh, INT32_MAX)),
                               0, 0);
    if (!bm) return ERR_BITMAP;
    FillRect(bm, 0, 0, int32_t(bw), int32_t(bh), layer->border.colour & 0xFFFFFFu);
    // The outline grows out of the image's shape (its box when it has no
    // mask and no alpha channel), hardened into a solid edge.
    cxBitmap *alpha = CreateShadowAlpha(img.mask, img.alpha, img.srcX, img.srcY, img.width, img.height, 255, 1,
                                        size > 3, double(k), double(k) / 3.0);
    if (!alpha) {
        FreeBitmap(bm);
        return ERR_ALLOCALPHA;
    }
    // The colour's top byte is a transparency: 0 leaves the outline as built, and any other value
    // scales its alpha by 255 - t.
    const uint32_t t = layer->border.colour >> 24;
    if (t) ScaleAlphaChannel(alpha, 255 - t);
    ApplyLayerFilters(layer->filters, bm, nullptr, alpha, int32_t(bw), int32_t(bh), 0);
    s->borderBitmap = bm, s->borderMask = nullptr, s->borderAlpha = alpha;
    s->borderX = k, s->borderY = k;
    s->borderWidth = int32_t(bw), s->borderHeight = int32_t(bh);
    return 0;
}

extern "C" void AnalyzeTransformMatrix(cxLayerTransform *t) {
    const double *m = t->options.matrix;
    // Without off-diagonal terms there is no turn, and general and the analysed scales are left as
    // they were.
    if (m[1] == 0 && m[2] == 0) return;
    t->general = 1;
    // The whole-degree tables: cos(i) and -sin(i). Each row of the matrix
    // is compared with the table's vector at that degree times a scale;
    // the scale comes from the projection onto it (the row's ratios would
    // divide by a cosine of 0 at the quarter turns).
    auto find = [](double a, double b, double sinSign, double *scale) {
        for (int i = 0; i <= 360; ++i) {
            const double rad = i * M_PI / 180.0;
            // Multiples of 90 degrees use exact values, because std::cos at a quarter turn returns
            // a tiny nonzero number instead of 0.
            const double c = (i % 90 == 0) ? double((i / 90) % 4 == 0 ? 1 : (i / 90) % 4 == 2 ? -1 : 0) : std::cos(rad);
            const double sn = (i % 90 == 0) ? double((i / 90) % 4 == 1 ? 1 : (i / 90) % 4 == 3 ? -1 : 0) : std::sin(rad);
            const double st = -sn * sinSign;
            // Projection onto the unit vector (c, st). A 30-degree turn at scale 2 gives the x row
            // (1.732, -1); with st = -0.5 the projection is 1.5 + 0.5 = 2, and both residuals fall
            // under 0.0001.
            const double s = a * c + b * st;
            // Only positive scales are accepted, so a zero row matches no degree.
            if (!(s > 0)) continue;
            if (std::fabs(a - s * c) <= 0.0001 && std::fabs(b - s * st) <= 0.0001) {
                *scale = s;
                return true;
            }
        }
        return false;
    };
    double sx = 0, sy = 0;
    // x: m00 = sx cos, m01 = -sx sin; y: m11 = sy cos, m10 = sy sin.
    if (!find(m[0], m[1], 1.0, &sx)) return;
    if (!find(m[3], m[2], -1.0, &sy)) return;
    t->analysedX = sx, t->analysedY = sy;
    // Scales within 0.01 of each other clear general; if either row matches no degree, general
    // stays 1.
    if (std::fabs(sx - sy) <= 0.01) t->general = 0;
}

extern "C" void BuildTransformMatrix(cxLayerTransform *t, int32_t srcW, int32_t srcH) {
    cxTransformOptions &o = t->options;
    if (o.hasTransform) {
        // An explicit transform is copied as given, and the sizes, scales and rotation are
        // ignored.
        memcpy(o.matrix, o.transform, sizeof o.matrix);
        return;
    }
    MakeTransformMatrix(o.matrix, o.width, o.height, srcW, srcH, o.scaleX, o.scaleY, o.rotate);
}

extern "C" void ScaleRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t *ox, int32_t *oy, int32_t *ow,
                          int32_t *oh, double fx, double fy) {
    // Each edge is scaled on its own. With x = 3, w = 4 and fx = 1.5, x' = lrint(4.5) = 4 (ties go
    // to even under the default rounding) and the last pixel is lrint(9) = 9, so width' = 6.
    const int32_t nx = int32_t(std::lrint(x * fx)), ny = int32_t(std::lrint(y * fy));
    if (ox) *ox = nx;
    if (oy) *oy = ny;
    if (ow) *ow = int32_t(std::lrint((double(x) + w - 1) * fx)) - nx + 1;
    if (oh) *oh = int32_t(std::lrint((double(y) + h - 1) * fy)) - ny + 1;
}

extern "C" int RenderLayerContent(lua_State *L, const cxLayer *layer, const cxLayerState *s,
                                  const cxLayerTransform *t, cxLayerImage *out) {
    *out = cxLayerImage{};
    // AddLayer treats this negative result as "nothing to store" rather than as a failure.
    if (t == &layer->transform) {
        PrintMessage("ERROR! LT MUST BE INDEPENDENT OF THE LAYER!\n");
        return -1;
    }
    return RenderContentImage(L, layer, s, t->options.matrix, out);
}
