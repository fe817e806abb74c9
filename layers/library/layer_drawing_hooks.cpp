// Text, text objects, shapes and vector paths drawn while layers are on
// become layers: each keeps what it was drawn from, so that a later change
// of style or size can render it again.
#include "layers/library/layer_hook_callbacks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "display/display_record.h"
#include "errors/error_codes.h"
#include "graphics/blit/blit.h"
#include "graphics/blit/mask_alpha_rect.h"
#include "graphics/geometry/geometry.h"
#include "images/core/display_options.h"
#include "layers/core/layer_list.h"
#include "layers/core/shape_geometry.h"
#include "layers/render/compositor.h"
#include "layers/render/layer_insert.h"
#include "layers/render/layer_position.h"
#include "layers/render/show_changes.h"
#include "layers/render/text_object_layer.h"
#include "text/library/text_objects.h"

namespace {

constexpr uint32_t kOutDisplay = 21;

}  // namespace

namespace cx::layerhooks {

// ---- text ----

namespace {

cxTransformOptions TransformOf(const cxTextDrawOptions *o) {
    cxTransformOptions t;
    InitTransformOptions(&t);
    if (o) {
        for (int i = 0; i < 4; ++i) t.matrix[i] = o->matrix[i];
        // The text's matrix is the layer's own: kept as an explicit one, so
        // that the layer's scales and rotation never rebuild it.
        if (!IsIdentityMatrix(t.matrix)) {
            for (int i = 0; i < 4; ++i) t.transform[i] = t.matrix[i];
            t.hasTransform = 1;
        }
        t.anchorX = o->anchorX, t.anchorY = o->anchorY;
        t.smoothScale = uint32_t(o->smooth);
    }
    return t;
}

}  // namespace

int AddTextLayer(lua_State *L, void *, const cxTextRecord *rec, cxTextImage *image, int32_t x, int32_t y, int mode,
                 const cxTextDrawOptions *opts) {
    cxLayerTextContent *c = NewTextContent(rec, opts, mode, image->offsetX, image->offsetY);
    if (!c) return ERR_MEM;
    const cxTransformOptions t = TransformOf(opts);
    cxAddLayerRequest r{};
    r.type = mode == CX_RENDER_PRINT ? CX_LAYER_PRINT : CX_LAYER_TEXTOUT;
    r.x = x, r.y = y;
    r.srcWidth = image->width, r.srcHeight = image->height;
    r.transform = &t;
    r.options = opts ? &opts->layer : nullptr;
    r.insertPos = opts ? opts->layer.insertPos : 0;
    r.content = c;
    r.image = cxLayerImage{image->bitmap, image->mask, image->alpha, 0, 0, image->width, image->height, 0, 0,
                           image->width, image->height, 1};
    r.flags = CX_ADDLAYER_IMAGEREADY;
    if (int err = AddLayer(L, &r, nullptr)) {
        FreeLayerOwnContent(r.type, c);
        return err;
    }
    // The layer has the bitmaps now.
    image->bitmap = image->mask = image->alpha = nullptr;
    return 0;
}

// ---- shapes and paths ----

namespace {

// A layer over a drawing rendered already (bitmap and alpha, no mask) at
// (dx, dy) from the position: it takes the content and the bitmaps, or
// they are freed.
int AddDrawnLayer(lua_State *L, cxAddLayerRequest &r, void *content, cxBitmap *bm, cxBitmap *alpha, int32_t dx,
                  int32_t dy, int32_t w, int32_t h) {
    r.content = content;
    r.image = cxLayerImage{bm, nullptr, alpha, 0, 0, w, h, dx, dy, w, h, 1};
    r.flags = CX_ADDLAYER_IMAGEREADY;
    if (int err = AddLayer(L, &r, nullptr)) {
        FreeLayerOwnContent(r.type, content);
        FreeBitmap(bm);
        FreeAlphaChannel(alpha);
        return err;
    }
    return 0;
}

}  // namespace

int AddShapeLayer(lua_State *L, const cxDrawOutput *out, const cxShape *shape, const cxDrawStyle *style,
                  uint32_t colour) {
    if (shape->kind == CX_SHAPE_PLOT) {
        // A point is no layer: it goes into the background and shows at
        // once.
        cxDrawRect changed{};
        if (int err = RenderShape(&out->target, shape, style, colour, &changed)) return err;
        if (changed.width > 0 && out->kind == kOutDisplay) MarkRectDirty(L, changed.x, changed.y, changed.width, changed.height);
        return 0;
    }
    // The layer is where the shape's outline is; the room its image keeps
    // for smooth edges, strokes and shadows is the image's alone.
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (int err = GetShapeBox(shape, style->fillStyle, &x, &y, &w, &h)) return err;
    cxLayerShapeContent *c = NewShapeContent(shape, style, colour, x, y);
    if (!c) return ERR_MEM;
    // The position is the anchor point (the default anchor's: the corner).
    cxTransformOptions t;
    InitTransformOptions(&t);
    cxAddLayerRequest r{};
    r.type = int32_t(shape->kind);
    r.x = SaturateInt64(int64_t(x) + int64_t(t.anchorX * w));
    r.y = SaturateInt64(int64_t(y) + int64_t(t.anchorY * h));
    r.srcWidth = w, r.srcHeight = h;
    r.transform = &t;
    r.content = c;
    if (int err = AddLayer(L, &r, nullptr)) {
        FreeLayerOwnContent(r.type, c);
        return err;
    }
    return 0;
}

int AddPathLayer(lua_State *L, const cxPathRender *render, int optionsIndex) {
    cxDrawOutput out{};
    if (int err = GetCurrentDrawOutput(L, &out)) return err;
    // The layer is the path's box as drawn unturned; a matrix turns it
    // about the anchor as it turns a shape.
    cxPathRender work = *render;
    int32_t bx = 0, by = 0, w = 0, h = 0;
    cxBitmap *bm = nullptr, *alpha = nullptr;
    if (int err = RenderPathImage(&work, nullptr, &bm, &alpha, &bx, &by, &w, &h)) return err;
    cxTransformOptions t;
    cxLayerOptions lo;
    const int err = optionsIndex ? ReadDisplayOptions(L, optionsIndex, w, h, 0, 0, 0, &t, &lo, CX_DOPT_INIT) : 0;
    if (!optionsIndex) InitDisplayOptions(&t, &lo, w, h, w, h, 0, 0);
    const bool turned = !IsIdentityMatrix(t.matrix);
    if (err || turned) {
        FreeBitmap(bm);
        FreeAlphaChannel(alpha);
        bm = alpha = nullptr;
        if (err) return err;
    }
    // The box's corner: the anchor's share of the box before the point
    // given; the position is the anchor point.
    const int32_t cx = IsSpecialX(render->x) ? ResolveSpecialX(render->x, w, out.target.width, 0) - int32_t(w * t.anchorX)
                                            : int32_t(std::clamp(double(render->x) + bx - std::round(w * t.anchorX), -1e9, 1e9));
    const int32_t cy = IsSpecialY(render->y) ? ResolveSpecialY(render->y, h, out.target.height, 0) - int32_t(h * t.anchorY)
                                            : int32_t(std::clamp(double(render->y) + by - std::round(h * t.anchorY), -1e9, 1e9));
    const int32_t px = SaturateInt64(int64_t(cx) + int64_t(t.anchorX * w));
    const int32_t py = SaturateInt64(int64_t(cy) + int64_t(t.anchorY * h));
    cxLayerPathContent *c = NewPathContent(render);
    if (!c) {
        FreeBitmap(bm);
        FreeAlphaChannel(alpha);
        return ERR_MEM;
    }
    c->originX = -bx, c->originY = -by;
    cxAddLayerRequest r{};
    r.type = CX_LAYER_VECTORPATH;
    r.source = render->path;
    r.x = px, r.y = py;
    r.srcWidth = w, r.srcHeight = h;
    r.transform = &t;
    r.options = &lo;
    r.insertPos = lo.insertPos;
    if (!turned) return AddDrawnLayer(L, r, c, bm, alpha, cx - px, cy - py, w, h);
    r.content = c;
    if (int e = AddLayer(L, &r, nullptr)) {
        FreeLayerOwnContent(r.type, c);
        return e;
    }
    return 0;
}

}  // namespace cx::layerhooks
