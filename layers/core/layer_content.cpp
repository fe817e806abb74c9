/*
 * Builds, deep-copies and frees the content a layer owns, by layer type, and draws that content
 * into a cxLayerImage whose offsets place it relative to the layer's position. RenderContentImage
 * picks the route. Brush and image content are referenced and, unless the matrix is the identity,
 * turned by Transform into owned bitmaps. Text goes through RenderText, shapes through ShapeImage
 * and RenderShapeImage, and paths through PathImage and RenderPathImage. The owned flag of a
 * cxLayerImage decides whether FreeLayerImage releases its bitmaps. GetContentBox reuses Corner
 * and PlaceBox, the arithmetic that places shape and path images, so its box matches where those
 * images are drawn.
 */
#include "layers/core/layer_content.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "errors/error_codes.h"
#include "graphics/blit/blit.h"
#include "graphics/editing/bitmap_edit.h"
#include "graphics/geometry/geometry.h"
#include "graphics/transform/transform.h"
#include "graphics/vector/path.h"
#include "graphics/vector/vector_engine.h"
#include "images/brushes/brush.h"
#include "images/bgpics/gradient_options.h"
#include "images/brushes/brush_creation.h"
#include "images/core/display_options.h"
#include "layers/core/shape_geometry.h"
#include "text/library/text_objects.h"

// Bitmaps are freed only when the image owns them, and brush and image-content bitmaps are only
// referenced. Either way the image is cleared, so a second call frees nothing.
extern "C" void FreeLayerImage(cxLayerImage *img) {
    if (img->owned) {
        FreeBitmap(img->bitmap);
        FreeMask(img->mask);
        FreeAlphaChannel(img->alpha);
    }
    *img = cxLayerImage{};
}

// The content takes over the three bitmaps, and FreeLayerOwnContent frees them with it. If the
// allocation fails, nothing is taken and the caller keeps them.
extern "C" cxLayerImageContent *NewImageContent(cxBitmap *bitmap, cxBitmap *mask, cxBitmap *alpha, int32_t w,
                                                int32_t h) {
    auto *c = static_cast<cxLayerImageContent *>(calloc(1, sizeof(cxLayerImageContent)));
    if (!c) return nullptr;
    *c = {bitmap, mask, alpha, w, h};
    return c;
}

extern "C" cxLayerTextContent *NewTextContent(const cxTextRecord *rec, const cxTextDrawOptions *opts, int32_t mode,
                                              int32_t offsetX, int32_t offsetY) {
    auto *c = static_cast<cxLayerTextContent *>(calloc(1, sizeof(cxLayerTextContent)));
    if (!c) return nullptr;
    // The record is copied, so the content does not depend on the caller's record. On failure the
    // half-built content is released.
    c->record = CopyTextRecord(rec);
    if (!c->record) {
        free(c);
        return nullptr;
    }
    if (opts) c->options = *opts;
    else InitTextDrawOptions(&c->options);
    c->mode = mode;
    c->offsetX = offsetX, c->offsetY = offsetY;
    return c;
}

extern "C" cxLayerShapeContent *NewShapeContent(const cxShape *shape, const cxDrawStyle *style, uint32_t colour,
                                                double ox, double oy) {
    auto *c = static_cast<cxLayerShapeContent *>(calloc(1, sizeof(cxLayerShapeContent)));
    if (!c) return nullptr;
    c->shape = *shape;
    // The position is made relative to the given origin. Example: a shape at (30, 40) with origin
    // (10, 10) is stored at (20, 30). Only lines move their second point as well.
    c->shape.x -= ox, c->shape.y -= oy;
    if (shape->kind == CX_SHAPE_LINE) c->shape.x2 -= ox, c->shape.y2 -= oy;
    // The copy must not share the caller's point array. Points go into a buffer the content owns,
    // or the pointer stays null when there are none.
    c->shape.points = nullptr;
    if (shape->points && shape->pointCount > 0) {
        c->points = static_cast<double *>(malloc(sizeof(double) * 2 * size_t(shape->pointCount)));
        if (!c->points) {
            free(c);
            return nullptr;
        }
        memcpy(c->points, shape->points, sizeof(double) * 2 * size_t(shape->pointCount));
        c->shape.points = c->points;
    }
    c->style = *style;
    // The style's gradient table pointer is not kept. ShapeImage points the style at a copy of the
    // content's own gradient each time it draws.
    c->style.gradient.table = nullptr;
    c->colour = colour;
    InitGradientDefaults(&c->gradient, 0);
    return c;
}

extern "C" cxLayerPathContent *NewPathContent(const cxPathRender *render) {
    auto *c = static_cast<cxLayerPathContent *>(calloc(1, sizeof(cxLayerPathContent)));
    if (!c) return nullptr;
    c->render = *render;
    c->render.items = nullptr;
    // The item buffer is copied over its whole capacity.
    if (render->items && render->capacity) {
        auto *items = static_cast<uint8_t *>(malloc(render->capacity));
        if (!items) {
            free(c);
            return nullptr;
        }
        memcpy(items, render->items, render->capacity);
        c->render.items = items;
    }
    // On failure the copied items and the content are both released.
    if (CopyDashArray(&c->render.style) != 0) {
        free(const_cast<uint8_t *>(c->render.items));
        free(c);
        return nullptr;
    }
    return c;
}

// The type must be the layer type the content was made for. Any type not listed is taken as image
// content, and its bitmaps are freed.
extern "C" void FreeLayerOwnContent(int32_t type, void *content) {
    if (!content) return;
    switch (type) {
    case CX_LAYER_TEXTOUT:
    case CX_LAYER_PRINT: FreeTextRecord(static_cast<cxLayerTextContent *>(content)->record); break;
    case CX_LAYER_BOX:
    case CX_LAYER_CIRCLE:
    case CX_LAYER_ELLIPSE:
    case CX_LAYER_LINE:
    case CX_LAYER_POLYGON:
    case CX_LAYER_ARC: free(static_cast<cxLayerShapeContent *>(content)->points); break;
    case CX_LAYER_VECTORPATH: {
        auto *p = static_cast<cxLayerPathContent *>(content);
        free(const_cast<uint8_t *>(p->render.items));
        FreeDashArray(&p->render.style);
        break;
    }
    default: {
        auto *i = static_cast<cxLayerImageContent *>(content);
        FreeBitmap(i->bitmap);
        FreeMask(i->mask);
        FreeAlphaChannel(i->alpha);
        break;
    }
    }
    free(content);
}

// Makes a deep copy by type. Shapes are copied with a zero origin shift, so they keep their stored
// position, and then their gradient settings are carried across.
extern "C" void *CopyLayerOwnContent(int32_t type, const void *content) {
    if (!content) return nullptr;
    switch (type) {
    case CX_LAYER_TEXTOUT:
    case CX_LAYER_PRINT: {
        auto *t = static_cast<const cxLayerTextContent *>(content);
        return NewTextContent(t->record, &t->options, t->mode, t->offsetX, t->offsetY);
    }
    case CX_LAYER_BOX:
    case CX_LAYER_CIRCLE:
    case CX_LAYER_ELLIPSE:
    case CX_LAYER_LINE:
    case CX_LAYER_POLYGON:
    case CX_LAYER_ARC: {
        auto *s = static_cast<const cxLayerShapeContent *>(content);
        cxLayerShapeContent *c = NewShapeContent(&s->shape, &s->style, s->colour, 0, 0);
        if (c) c->gradient = s->gradient, c->gradientTable = s->gradientTable;
        return c;
    }
    case CX_LAYER_VECTORPATH: {
        auto *p = static_cast<const cxLayerPathContent *>(content);
        cxLayerPathContent *c = NewPathContent(&p->render);
        if (c) c->originX = p->originX, c->originY = p->originY;
        return c;
    }
    default: {
        auto *i = static_cast<const cxLayerImageContent *>(content);
        cxBitmap *b = i->bitmap ? DuplicateBitmap(i->bitmap, i->width, i->height) : nullptr;
        // The mask is duplicated against the new bitmap b, not the original.
        cxBitmap *m = i->mask ? DuplicateMask(i->mask, b, i->width, i->height) : nullptr;
        cxBitmap *a = i->alpha ? DuplicateAlpha(i->alpha, i->width, i->height) : nullptr;
        cxLayerImageContent *c = nullptr;
        // The copy is made only if every part the source has was duplicated. Otherwise whatever
        // was duplicated is released and null is returned.
        if ((!i->bitmap || b) && (!i->mask || m) && (!i->alpha || a)) c = NewImageContent(b, m, a, i->width, i->height);
        if (!c) {
            FreeBitmap(b);
            FreeMask(m);
            FreeAlphaChannel(a);
        }
        return c;
    }
    }
}

namespace {

// The shape's box before drawing, with room for strokes, edges and shadows.
bool ShapeBox(const cxShape &s, const cxDrawStyle &st, double *x0, double *y0, double *x1, double *y1) {
    // Circles use width as the radius on both axes, and ellipses and arcs use width and height as
    // radii. Polygon points are offsets from (x, y), and a polygon without points has no box.
    switch (s.kind) {
    case CX_SHAPE_BOX:
        *x0 = std::min(s.x, s.x + s.width), *x1 = std::max(s.x, s.x + s.width);
        *y0 = std::min(s.y, s.y + s.height), *y1 = std::max(s.y, s.y + s.height);
        break;
    case CX_SHAPE_CIRCLE:
        *x0 = s.x - s.width, *x1 = s.x + s.width, *y0 = s.y - s.width, *y1 = s.y + s.width;
        break;
    case CX_SHAPE_ELLIPSE:
    case CX_SHAPE_ARC:
        *x0 = s.x - s.width, *x1 = s.x + s.width, *y0 = s.y - s.height, *y1 = s.y + s.height;
        break;
    case CX_SHAPE_LINE:
        *x0 = std::min(s.x, s.x2), *x1 = std::max(s.x, s.x2), *y0 = std::min(s.y, s.y2), *y1 = std::max(s.y, s.y2);
        break;
    case CX_SHAPE_PLOT: *x0 = s.x, *x1 = s.x + 1, *y0 = s.y, *y1 = s.y + 1; break;
    case CX_SHAPE_POLYGON: {
        if (!s.points || s.pointCount < 1) return false;
        double a = s.points[0], b = s.points[0], c = s.points[1], d = s.points[1];
        for (int32_t i = 1; i < s.pointCount; ++i) {
            a = std::min(a, s.points[2 * i]), b = std::max(b, s.points[2 * i]);
            c = std::min(c, s.points[2 * i + 1]), d = std::max(d, s.points[2 * i + 1]);
        }
        *x0 = s.x + a, *x1 = s.x + b, *y0 = s.y + c, *y1 = s.y + d;
        break;
    }
    default: return false;
    }
    // A line's own thickness is used when it is positive. Example: a box at x = 10 with width 20
    // and line width 4, with no edge or shadow, grows by 4 / 2 + 3 = 5, giving x0 = 5 and x1 = 35.
    const double line = std::clamp(s.kind == CX_SHAPE_LINE && s.thickness > 0 ? s.thickness : st.lineWidth, 1, 10000);
    double grow = line / 2 + 3;
    if (st.formStyle & CX_FORM_EDGE) grow += 2.0 * std::clamp(st.borderSize, 0, 10000);
    if (st.formStyle & CX_FORM_SHADOW) grow += std::clamp(st.shadowSize, 0, 10000);
    *x0 = std::floor(*x0 - grow), *y0 = std::floor(*y0 - grow);
    *x1 = std::ceil(*x1 + grow), *y1 = std::ceil(*y1 + grow);
    // A shape with infinite or NaN coordinates fails here, before any allocation.
    return std::isfinite(*x0) && std::isfinite(*x1) && std::isfinite(*y0) && std::isfinite(*y1);
}

// Keeps the rectangle of a colour bitmap and its alpha channel (new
// bitmaps replace the old on success).
int Crop(cxBitmap **bitmap, cxBitmap **alpha, int32_t x, int32_t y, int32_t w, int32_t h) {
    cxBitmap *b = nullptr, *m = nullptr, *a = nullptr;
    // On failure the original bitmaps are left untouched and still belong to the caller.
    if (int err = ConvertBitmapFx(*bitmap, nullptr, *alpha, x, y, w, h, &b, &m, &a)) return err;
    FreeBitmap(*bitmap);
    FreeAlphaChannel(*alpha);
    *bitmap = b, *alpha = a;
    return 0;
}

}  // namespace

extern "C" int RenderShapeImage(const cxShape *shape, const cxDrawStyle *style, uint32_t colour, cxBitmap **outBitmap,
                                cxBitmap **outAlpha, int32_t *outX, int32_t *outY, int32_t *outW, int32_t *outH) {
    *outBitmap = *outAlpha = nullptr;
    double x0, y0, x1, y1;
    // A shape kind without a box is a usage error. A box wider or taller than 65536, or placed
    // beyond 1e9, is refused before anything is allocated.
    if (!ShapeBox(*shape, *style, &x0, &y0, &x1, &y1)) return ERR_WRONGUSAGE;
    if (x1 - x0 > 65536 || y1 - y0 > 65536 || std::fabs(x0) > 1e9 || std::fabs(y0) > 1e9) return ERR_BITMAP;
    // x0 and y0 were floored and x1 and y1 ceiled, so the differences are whole numbers and the
    // casts lose nothing.
    const int32_t w = int32_t(x1 - x0), h = int32_t(y1 - y0);
    cxBitmap *bm = AllocBitmap(w, h, 0, 0);
    if (!bm) return ERR_BITMAP;
    cxBitmap *alpha = AllocAlphaChannel(w, h, 1, nullptr, 0);
    if (!alpha) {
        FreeBitmap(bm);
        return ERR_ALLOCALPHA;
    }
    // The colour under the coverage is the shape's own, so that soft edges
    // blend the colour and not black in with the alpha channel.
    FillRect(bm, 0, 0, w, h, colour & 0xFFFFFFu);
    cxShape s = *shape;
    // The shape is moved so the box's corner becomes the bitmap's origin.
    s.x -= x0, s.y -= y0;
    if (s.kind == CX_SHAPE_LINE) s.x2 -= x0, s.y2 -= y0;
    const cxDrawTarget target{bm, alpha, nullptr, w, h, 255, 0};
    cxDrawRect changed{};
    if (int err = RenderShape(&target, &s, style, colour, &changed)) {
        FreeBitmap(bm);
        FreeAlphaChannel(alpha);
        return err;
    }
    // A shape that touched no pixel still yields a 1 x 1 image at the box corner.
    if (changed.width <= 0 || changed.height <= 0) changed = {0, 0, 1, 1};
    // Only the touched part is kept. Example: a box corner at (5, 8) and a changed area starting
    // at (3, 2) put the result at (8, 10).
    if (changed.x != 0 || changed.y != 0 || changed.width != w || changed.height != h) {
        if (int err = Crop(&bm, &alpha, changed.x, changed.y, changed.width, changed.height)) {
            FreeBitmap(bm);
            FreeAlphaChannel(alpha);
            return err;
        }
    }
    *outBitmap = bm, *outAlpha = alpha;
    *outX = int32_t(x0) + changed.x, *outY = int32_t(y0) + changed.y;
    *outW = changed.width, *outH = changed.height;
    return 0;
}

extern "C" int RenderPathImage(cxPathRender *r, const double *matrix, cxBitmap **outBitmap, cxBitmap **outAlpha,
                               int32_t *outX, int32_t *outY, int32_t *outW, int32_t *outH) {
    *outBitmap = *outAlpha = nullptr;
    if (!r->items) return ERR_EMPTYPATH;
    cxPlugin *engine = r->engine ? r->engine : GetInbuiltVectorEngine();
    // Text items in the path are bound to the chosen engine before any coverage is rendered.
    if (int err = BindPathTextItems(r, engine)) return err;
    const cxDrawStyle &ds = r->style.drawStyle;
    const int fill = ds.fillStyle != CX_FILLNONE;
    const int32_t lineWidth = std::clamp(ds.lineWidth, 1, 10000);
    uint8_t *cov = nullptr;
    int32_t bx = 0, by = 0, w = 0, h = 0;
    // A null matrix renders the path untransformed. Coverage comes back as one byte per pixel in
    // rows w bytes wide, with its box corner at (bx, by).
    if (int err = RenderPathCoverage(r, fill, lineWidth, matrix, 0, 0, &cov, &bx, &by, &w, &h)) return err;
    // An empty coverage area gives ERR_BITMAP, as a failed bitmap allocation does. A failed alpha
    // allocation gives ERR_ALLOCALPHA.
    cxBitmap *bm = w > 0 && h > 0 ? AllocBitmap(w, h, 0, 0) : nullptr;
    cxBitmap *alpha = bm ? AllocAlphaChannel(w, h, 1, nullptr, 0) : nullptr;
    if (!bm || !alpha) {
        free(cov);
        FreeBitmap(bm);
        return bm ? ERR_ALLOCALPHA : ERR_BITMAP;
    }
    // FillPathImage paints the colour image. The coverage then becomes the alpha channel, copied
    // row by row because the alpha rows have their own pitch.
    int err = FillPathImage(r, bm, w, h);
    auto *rows = reinterpret_cast<uint8_t *>(QueryBitmapAttribute(alpha, CX_BMATTR_ALPHA_PIXELS));
    const size_t pitch = size_t(QueryBitmapAttribute(alpha, CX_BMATTR_ALPHA_BYTESPERROW));
    if (rows)
        for (int32_t j = 0; j < h; ++j) memcpy(rows + size_t(j) * pitch, cov + size_t(j) * size_t(w), size_t(w));
    else
        err = ERR_ALLOCALPHA;
    // The coverage buffer is released on every route from here. An error from painting or copying
    // also frees both bitmaps.
    free(cov);
    if (err) {
        FreeBitmap(bm);
        FreeAlphaChannel(alpha);
        return err;
    }
    *outBitmap = bm, *outAlpha = alpha;
    *outX = bx, *outY = by, *outW = w, *outH = h;
    return 0;
}

namespace {

// Brush or image content through the matrix into owned bitmaps.
int Transform(cxLayerImage *img, const double m[4], uint32_t smooth) {
    cxBitmap *b = img->bitmap, *mk = img->mask, *a = img->alpha;
    cxBitmap *pb = nullptr, *pm = nullptr, *pa = nullptr;
    // A brush part, or an image whose bitmap is larger than the used area, is cut out first. The
    // cut copies last only until the transform has read them.
    const bool part = img->srcX || img->srcY || img->bitmap->width != img->width || img->bitmap->height != img->height;
    if (part) {
        if (int err = ConvertBitmapFx(b, mk, a, img->srcX, img->srcY, img->width, img->height, &pb, &pm, &pa))
            return err;
        b = pb, mk = pm, a = pa;
    }
    cxBitmap *tb = nullptr, *tm = nullptr, *ta = nullptr;
    int32_t tw = 0, th = 0;
    const int err = TransformBitmapByMatrix(b, mk, a, img->width, img->height, m, smooth, &tb, &tm, &ta, &tw, &th);
    FreeBitmap(pb);
    FreeMask(pm);
    FreeAlphaChannel(pa);
    if (err) return err;
    // The size before the transform stays what it was.
    const int32_t srcW = img->srcWidth, srcH = img->srcHeight;
    // Here img->owned is 0 for brush and image content, so this only clears the referenced bitmaps
    // from img before the owned results go in.
    FreeLayerImage(img);
    img->srcWidth = srcW, img->srcHeight = srcH;
    img->bitmap = tb, img->mask = tm, img->alpha = ta;
    img->width = tw, img->height = th;
    img->owned = 1;
    return 0;
}

// Shapes and paths are kept relative to the corner of their box, which
// lies the anchor's share of the box before the layer's position, as a
// brush's corner does (the anchored position).
int32_t Corner(double anchor, int32_t size) { return -int32_t(int64_t(anchor * size)); }

// Where the box (gx, gy, gw, gh from its corner) lies through the matrix:
// the turned box's bounding box, placed as every layer's image is, its
// anchor's share before the anchor point (about which a plain scale
// scales).
struct PlacedBox {
    // Width and height belong to the turned box. Left and top place it so the anchor's share of it
    // lands where the anchor's share of the unturned box was.
    double left, top, width, height; // from the box's corner
    double minX, minY;               // the turned box's corner before it is placed
};

// Example: gx = 0, gw = 100, anchor 0.5 and a matrix doubling x give width 200 and left = 0 + 50 -
// 100 = -50. The box therefore grows evenly about its middle.
PlacedBox PlaceBox(const double m[4], double gx, double gy, double gw, double gh, double ax, double ay) {
    const double xs[4] = {gx, gx + gw, gx, gx + gw}, ys[4] = {gy, gy, gy + gh, gy + gh};
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        // The matrix is read by rows, x' = m[0] x + m[1] y, so paths pass it transposed.
        const double tx = m[0] * xs[i] + m[1] * ys[i], ty = m[2] * xs[i] + m[3] * ys[i];
        x0 = std::min(x0, tx), x1 = std::max(x1, tx), y0 = std::min(y0, ty), y1 = std::max(y1, ty);
    }
    PlacedBox b{};
    b.width = x1 - x0, b.height = y1 - y0;
    b.left = gx + ax * gw - ax * b.width, b.top = gy + ay * gh - ay * b.height;
    b.minX = x0, b.minY = y0;
    return b;
}

// To the nearest pixel, saturated (a long is 32 bits on the player's own
// platform).
int32_t Round(double v) {
    const double r = std::round(v);
    // NaN gives 0, and values outside the 32-bit range saturate.
    return !(r == r) ? 0 : r >= 2147483647.0 ? INT32_MAX : r <= -2147483648.0 ? INT32_MIN : int32_t(r);
}

// A shape's box: from its outline, so that a changed shape never keeps an
// old size.
int ShapeBoxOf(const cxLayerShapeContent *s, int32_t g[4]) {
    // A nonzero result is an error code. On success g holds the outline box's x, y, width and
    // height.
    return GetShapeBox(&s->shape, s->style.fillStyle, &g[0], &g[1], &g[2], &g[3]);
}

// A shape drawn for the layer. A plain scale draws the shape scaled, so
// that its edges stay sharp and its box has the size asked for; any other
// matrix turns the drawn image.
int ShapeImage(const cxLayer *layer, const double m[4], double ax, double ay, uint32_t smooth, cxLayerImage *out) {
    auto *s = static_cast<const cxLayerShapeContent *>(layer->content);
    if (!s) return ERR_WRONGUSAGE;
    int32_t g[4];
    if (int err = ShapeBoxOf(s, g)) return err;
    const int32_t cx = Corner(ax, g[2]), cy = Corner(ay, g[3]);
    // A gradient fill takes its centre, balance, border and stops.
    cxDrawStyle style = s->style;
    cxGradient table = s->gradient;
    // Without a gradient table the copy's stops are cleared before drawing.
    if (!s->gradientTable) table.stopCount = 0;
    style.gradient.table = &table;
    // A plain matrix is an axis-aligned positive scale, with no rotation, skew or flip.
    const bool plain = m[1] == 0 && m[2] == 0 && m[0] > 0 && m[3] > 0;
    cxShape shape = s->shape;
    std::vector<double> points;
    // The shape is scaled about its anchor point, (g[0] + ax g[2], g[1] + ay g[3]), so the scaled
    // box stays anchored where the unscaled one was. The scaled shape points into the vector, so
    // the vector must outlive RenderShapeImage. A failed allocation becomes ERR_MEM.
    if (plain && !IsIdentityMatrix(m)) {
        try {
            points.resize(2 * size_t(std::max(s->shape.pointCount, 0)));
        } catch (...) {
            return ERR_MEM;
        }
        ScaleShape(&s->shape, m[0], m[3], g[0] + ax * g[2], g[1] + ay * g[3], &shape, points.data());
    }
    int32_t x = 0, y = 0, w = 0, h = 0;
    cxBitmap *bm = nullptr, *alpha = nullptr;
    if (int err = RenderShapeImage(&shape, &style, s->colour, &bm, &alpha, &x, &y, &w, &h)) return err;
    *out = {bm, nullptr, alpha, 0, 0, w, h, cx + x, cy + y, g[2], g[3], 1};
    if (plain) return 0;
    double minX = 0, minY = 0;
    int32_t tw = 0, th = 0;
    cxBitmap *tb = nullptr, *tm = nullptr, *ta = nullptr;
    int err = GetTransformedSize(m, w, h, &tw, &th, &minX, &minY);
    // GetTransformedSize supplies minX and minY, the turned image's corner relative to where its
    // own corner lands. Both calls write tw and th.
    if (!err) err = TransformBitmapByMatrix(bm, nullptr, alpha, w, h, m, smooth, &tb, &tm, &ta, &tw, &th);
    if (err) {
        // Here out owns the untransformed bitmaps, so this frees them.
        FreeLayerImage(out);
        return err;
    }
    FreeBitmap(bm);
    // The untransformed image is dropped once its turned copy exists.
    FreeAlphaChannel(alpha);
    // The image's corner went where the matrix takes it; the shape's box
    // goes where the anchor places it.
    const PlacedBox box = PlaceBox(m, g[0], g[1], g[2], g[3], ax, ay);
    *out = {tb, tm, ta, 0, 0, tw, th, cx + Round(m[0] * x + m[1] * y + minX + box.left - box.minX),
            cy + Round(m[2] * x + m[3] * y + minY + box.top - box.minY), g[2], g[3], 1};
    return 0;
}

// A path drawn for the layer through the matrix (about its origin), its
// box placed as a shape's. The layer's source size is the path's box
// unturned, its origin kept relative to the box's corner. The vector
// engines take the matrix by columns (x' = m00 x + m10 y): the path's box
// turns as they turn it.
int PathImage(const cxLayer *layer, const cxLayerState *state, const double m[4], double ax, double ay,
              cxLayerImage *out) {
    auto *p = static_cast<cxLayerPathContent *>(layer->content);
    if (!p) return ERR_WRONGUSAGE;
    const bool identity = IsIdentityMatrix(m) != 0;
    // The corner comes from the state's source size, which is the path's unturned box.
    const int32_t cx = Corner(ax, state->srcWidth), cy = Corner(ay, state->srcHeight);
    int32_t x = 0, y = 0, w = 0, h = 0;
    cxBitmap *bm = nullptr, *alpha = nullptr;
    if (int err = RenderPathImage(&p->render, identity ? nullptr : m, &bm, &alpha, &x, &y, &w, &h)) return err;
    *out = {bm, nullptr, alpha, 0, 0, w, h, cx + x + p->originX, cy + y + p->originY, state->srcWidth,
            state->srcHeight, 1};
    // With an identity, PlaceBox would give left 0 and minX 0, so the turned offsets below would
    // reduce to this same offset.
    if (identity) return 0;
    const double t[4] = {m[0], m[2], m[1], m[3]};
    const PlacedBox box = PlaceBox(t, 0, 0, state->srcWidth, state->srcHeight, ax, ay);
    const double ox = p->originX, oy = p->originY;
    // The origin is turned with the path before the box placement is added.
    out->offsetX = cx + Round(x + t[0] * ox + t[1] * oy + box.left - box.minX);
    out->offsetY = cy + Round(y + t[2] * ox + t[3] * oy + box.top - box.minY);
    return 0;
}

}  // namespace

extern "C" int RenderContentImage(lua_State *L, const cxLayer *layer, const cxLayerState *state, const double *matrix,
                                  cxLayerImage *out) {
    *out = cxLayerImage{};
    // A given matrix replaces the layer's own, but the anchor and smoothing still come from the
    // layer.
    const double *m = matrix ? matrix : layer->transform.options.matrix;
    const bool identity = IsIdentityMatrix(m) != 0;
    const uint32_t smooth = layer->transform.options.smoothScale;
    const double ax = layer->transform.options.anchorX, ay = layer->transform.options.anchorY;
    switch (layer->type) {
    case CX_LAYER_NOOBJECT: return ERR_WRONGUSAGE;
    case CX_LAYER_BRUSH:
    case CX_LAYER_BRUSHPART: {
        cxBrush *b = nullptr;
        // A brush with no bitmap yet is realized first. If it still has none, the result is
        // ERR_BITMAP.
        if (int err = FindBrush(L, layer->source, &b, CX_FIND_PENDING | CX_FIND_HARDWARE)) return err;
        if (!b->bitmap) {
            if (int err = RealizeBrush(b)) return err;
            if (!b->bitmap) return ERR_BITMAP;
        }
        // The brush's bitmaps are referenced, not owned. The owned flag stays 0 unless Transform
        // makes owned copies.
        out->bitmap = b->bitmap, out->mask = b->mask, out->alpha = b->alpha;
        // Example: a brush 100 wide with partX 80 and srcWidth 50 gives srcX 80 and width min(50,
        // 20) = 20. A partX of 150 is clamped to 99, which leaves width 1. A srcWidth of 0 or less
        // means the whole remaining width.
        out->srcX = std::clamp(state->partX, 0, std::max(b->width - 1, 0));
        out->srcY = std::clamp(state->partY, 0, std::max(b->height - 1, 0));
        out->width = std::min(state->srcWidth > 0 ? state->srcWidth : b->width, b->width - out->srcX);
        out->height = std::min(state->srcHeight > 0 ? state->srcHeight : b->height, b->height - out->srcY);
        break;
    }
    case CX_LAYER_TEXTOUT:
    case CX_LAYER_PRINT: {
        auto *t = static_cast<const cxLayerTextContent *>(layer->content);
        if (!t) return ERR_WRONGUSAGE;
        cxTextDrawOptions o = t->options;
        for (int i = 0; i < 4; ++i) o.matrix[i] = m[i];
        // The layer's matrix goes to the text renderer with effects switched off. The text's
        // offsets are taken relative to its stored offset, and the anchor placement below is
        // skipped.
        o.effects = 0;
        cxTextImage img{};
        if (int err = RenderText(L, t->record, CX_RENDER_OBJECT, 0, &o, CX_RENDER_NOLAYER, &img)) return err;
        *out = {img.bitmap, img.mask, img.alpha, 0, 0, img.width, img.height,
                img.offsetX - t->offsetX, img.offsetY - t->offsetY, state->srcWidth, state->srcHeight, 1};
        return 0;
    }
    case CX_LAYER_BOX:
    case CX_LAYER_CIRCLE:
    case CX_LAYER_ELLIPSE:
    case CX_LAYER_LINE:
    case CX_LAYER_POLYGON:
    // Shapes and paths apply their own matrix and placement and return directly.
    case CX_LAYER_ARC: return ShapeImage(layer, m, ax, ay, smooth, out);
    case CX_LAYER_VECTORPATH: return PathImage(layer, state, m, ax, ay, out);
    default: {
        auto *c = static_cast<const cxLayerImageContent *>(layer->content);
        // Image content without a bitmap is a usage error.
        if (!c || !c->bitmap) return ERR_WRONGUSAGE;
        out->bitmap = c->bitmap, out->mask = c->mask, out->alpha = c->alpha;
        out->width = c->width, out->height = c->height;
        break;
    }
    }
    // srcWidth and srcHeight keep the untransformed size before Transform replaces width and
    // height.
    out->srcWidth = out->width, out->srcHeight = out->height;
    if (!identity) {
        // On failure owned is still 0 here, so FreeLayerImage only clears out and leaves the
        // brush's or content's bitmaps with their owner.
        if (int err = Transform(out, m, smooth)) {
            FreeLayerImage(out);
            return err;
        }
    }
    // The given position is the anchor point.
    out->offsetX = -int32_t(ax * out->width);
    // Example: anchor 0.5 and a turned width of 201 give offsetX -100. The anchor share applies to
    // the image after the transform.
    out->offsetY = -int32_t(ay * out->height);
    return 0;
}

extern "C" int GetContentBox(const cxLayer *layer, const cxLayerState *state, int32_t *x, int32_t *y, int32_t *w,
                             int32_t *h) {
    int32_t g[4] = {0, 0, 0, 0};
    // Only shapes and paths have a content box. Returning 0 sends GetLayerBox back to the state's
    // image box, and missing shape content or a failed outline also gives 0.
    if (IsShapeLayerType(layer->type)) {
        auto *s = static_cast<const cxLayerShapeContent *>(layer->content);
        if (!s || ShapeBoxOf(s, g)) return 0;
    } else if (layer->type == CX_LAYER_VECTORPATH) {
        // A path's box is its unturned source size from the layer's base, with its corner at 0, 0.
        g[2] = layer->base->srcWidth, g[3] = layer->base->srcHeight;
    } else {
        return 0;
    }
    const cxTransformOptions &t = layer->transform.options;
    const double *m = t.matrix;
    const double columns[4] = {m[0], m[2], m[1], m[3]};
    // Paths use the transposed matrix, as PathImage does, so the box matches the drawn path.
    const PlacedBox box = PlaceBox(layer->type == CX_LAYER_VECTORPATH ? columns : m, g[0], g[1], g[2], g[3],
                                   t.anchorX, t.anchorY);
    // Edges are rounded separately and the size is taken from them, so position and size round the
    // same way.
    const int32_t l = Round(box.left), r = Round(box.left + box.width);
    const int32_t tp = Round(box.top), b = Round(box.top + box.height);
    // Example: shape box (0, 0, 100, 50), anchor 0.5 and a matrix doubling both axes give corner
    // -50, and PlaceBox gives left -50 and width 200. So x = state x - 100 and w = 200, centred on
    // the state's position.
    const int64_t cx = Corner(t.anchorX, g[2]), cy = Corner(t.anchorY, g[3]);
    *x = int32_t(std::clamp<int64_t>(int64_t(state->x) + cx + l, INT32_MIN, INT32_MAX));
    *y = int32_t(std::clamp<int64_t>(int64_t(state->y) + cy + tp, INT32_MIN, INT32_MAX));
    *w = r - l, *h = b - tp;
    return 1;
}
