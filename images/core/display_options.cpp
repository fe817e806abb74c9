/*
 * Keeps the template transform and layer options that every draw starts from, and reads a Lua
 * option table on top of them. The table gives a transform (scale, size, rotate or a raw matrix,
 * smoothing, anchors) and layer options (hidden, transparency, tint, insert position, shadow,
 * border, filters, name). ReadDisplayOptions is the entry point, and it finishes the transform by
 * building its 2x2 matrix. GetDisplayedSize, TransformBitmapByMatrix and TransformVectorImage turn
 * that matrix into output sizes and new bitmaps. ApplyLayerOptionEffects bakes filters and
 * transparency into bitmaps for direct drawing, and the layer hooks take over filter parsing and
 * application when a layers library has installed them.
 */
#include "images/core/display_options.h"

#include <cmath>
#include <cstring>

#include "display/display_record.h"
#include "errors/error_codes.h"
#include "errors/errors.h"
#include "engine/runtime/runtime.h"
#include "graphics/blit/blit.h"
#include "graphics/effects/geometry_drivers.h"
#include "graphics/geometry/geometry.h"
#include "graphics/kernels/kernel_guard.h"
#include "graphics/pixels/pixel_format.h"
#include "images/brushes/brush.h"
#include "images/core/argb_bitmaps.h"
#include "images/core/layer_use.h"

namespace {

// Identity matrix, with 1 in entries 0 and 3, and unit scale; every other field is zero.
cxTransformOptions BuiltInTransform() {
    cxTransformOptions t{};
    t.matrix[0] = t.matrix[3] = 1.0;
    t.scaleX = t.scaleY = 1.0;
    return t;
}

// Default shadow and border settings that take effect once a table switches them on; the shadow
// sigma is a third of its radius.
cxLayerOptions BuiltInLayer() {
    cxLayerOptions l{};
    l.shadow.colour = 0x80000000u;
    l.shadow.size = 4;
    l.shadow.direction = 3;
    l.shadow.radius = 5.0;
    l.shadow.sigma = 5.0 / 3.0;
    l.border.size = 2;
    return l;
}

// Process-wide templates: the Init functions copy them, the Get functions let callers change them
// in place, and ResetDisplayOptionTemplates restores the built-in values.
cxTransformOptions g_transform = BuiltInTransform();
cxLayerOptions g_layer = BuiltInLayer();

// A level 0..255: a number or "NN%" of 255, truncated and clamped.
bool ReadLevel(lua_State *L, int table, const char *key, int32_t *out) {
    double v = 0;
    // Percentages are of 255, so "50%" gives 127.5, which truncates to 127; -3 and NaN give 0, and
    // 300 gives 255.
    if (!GetTableNumberOrPercent(L, table, key, 255.0, 1, &v, nullptr, nullptr)) return false;
    const double t = std::trunc(v);
    *out = !(t > 0) ? 0 : t > 255 ? 255 : int32_t(t);
    return true;
}

void ComputeMatrix(cxTransformOptions *t, int32_t srcW, int32_t srcH) {
    MakeTransformMatrix(t->matrix, t->width, t->height, srcW, srcH, t->scaleX, t->scaleY, t->rotate);
}

}  // namespace

extern "C" void InitTransformOptions(cxTransformOptions *t) { *t = g_transform; }
extern "C" void InitLayerOptions(cxLayerOptions *l) { *l = g_layer; }
extern "C" cxTransformOptions *GetTransformTemplate(void) { return &g_transform; }
extern "C" cxLayerOptions *GetLayerTemplate(void) { return &g_layer; }

extern "C" void ResetDisplayOptionTemplates(void) {
    g_transform = BuiltInTransform();
    g_layer = BuiltInLayer();
}

// A width or height equal to the source's is stored as 0, meaning no resize on that axis: asking
// for 200 on a 200-wide source gives width 0.
extern "C" void InitDisplayOptions(cxTransformOptions *t, cxLayerOptions *l, int32_t width, int32_t height,
                                   int32_t srcWidth, int32_t srcHeight, uint32_t smoothDefault, uint32_t flags) {
    *t = g_transform;
    if (l) *l = g_layer;
    t->width = width == srcWidth ? 0 : width;
    t->height = height == srcHeight ? 0 : height;
    // With CX_DOPT_SMOOTHROTATE, ReadDisplayOptions applies the smoothing default later and only
    // when there is a rotation; otherwise it applies here.
    if (!(flags & CX_DOPT_SMOOTHROTATE)) t->smoothScale = smoothDefault;
}

extern "C" int ReadShadowOptions(lua_State *L, int table, cxShadowOptions *s) {
    int on = 0;
    // The shadow key is read only if present, and the other shadow keys only while the shadow is
    // on; the checks below also cover values kept from the template.
    if (GetTableTruth(L, table, "shadow", &on, nullptr)) s->on = on ? 1 : 0;
    if (!s->on) return 0;
    GetTableBool(L, table, "shadowcolor", &s->colour, nullptr);
    int v = 0;
    if (GetTableInt(L, table, "shadowdir", &v, nullptr)) s->direction = uint32_t(v);
    GetTableInt(L, table, "shadowsize", &s->size, nullptr);
    GetTableDouble(L, table, "shadowradius", &s->radius, nullptr);
    GetTableDouble(L, table, "shadowsigma", &s->sigma, nullptr);
    // Directions beyond the eight compass points have no meaning.
    if (!(s->radius >= 1) || s->size < 0 || !(s->sigma > 0) || s->direction > 7) return ERR_WRONGUSAGE;
    return 0;
}

extern "C" int ReadBorderOptions(lua_State *L, int table, int edgeKeys, cxBorderOptions *b) {
    int on = 0;
    if (GetTableTruth(L, table, "border", &on, nullptr)) b->on = on ? 1 : 0;
    GetTableBool(L, table, "bordercolor", &b->colour, nullptr);
    GetTableInt(L, table, "bordersize", &b->size, nullptr);
    // With edgeKeys, the edge and outline keys are read after the border keys and override them;
    // outlinethickness wins over edgesize.
    if (edgeKeys) {
        GetTableBool(L, table, "edgecolor", &b->colour, nullptr);
        GetTableInt(L, table, "edgesize", &b->size, nullptr);
        GetTableInt(L, table, "outlinethickness", &b->size, nullptr);
    }
    // The size is checked only for a border that is on, so a border that is off may carry any
    // size.
    if (b->on && b->size < 1) return ERR_WRONGUSAGE;
    return 0;
}

extern "C" int HasActiveFilters(const cxLayerOptions *l) {
    for (const cxFilter &f : l->filters)
        if (f.active) return 1;
    return 0;
}

extern "C" int ReadDisplayOptions(lua_State *L, int index, int32_t srcW, int32_t srcH, int32_t wantW, int32_t wantH,
                                  uint32_t smoothDefault, cxTransformOptions *t, cxLayerOptions *l, uint32_t flags) {
    // A wanted size of 0 means the source's size.
    if (flags & CX_DOPT_INIT) InitDisplayOptions(t, l, wantW ? wantW : srcW, wantH ? wantH : srcH, srcW, srcH,
                                                 smoothDefault, flags);
    // Options are read only when the table is at index and is also the top of the stack.
    const bool isTable = index > 0 && index == lua_gettop(L) && lua_istable(L, index);
    if (!isTable) {
        if ((flags & CX_DOPT_NEEDTABLE) && index > 0 && index <= lua_gettop(L) && !lua_isnil(L, index)) {
            SetErrorNumber(index);
            return ERR_TABEXPECTED;
        }
        // Without a table, a size set by InitDisplayOptions still gets its matrix built.
        if (t->width || t->height) ComputeMatrix(t, srcW, srcH);
        return 0;
    }
    const int table = index;

    double m[4];
    int found = 0;
    // A raw transform replaces scale, size and rotate, which are then not read; both diagonal
    // entries must be non-zero.
    if (GetTableNumbers(L, table, "transform", m, &found)) {
        if (m[0] == 0 || m[3] == 0) return ERR_WRONGUSAGE;
        memcpy(t->transform, m, sizeof m);
        memcpy(t->matrix, m, sizeof m);
        t->hasTransform = 1;
    } else {
        bool any = false;
        double v = 0;
        bool scaled = false;
        if (GetTableDouble(L, table, "scalex", &v, nullptr)) {
            if (v == 0) return ERR_WRONGUSAGE;
            t->scaleX = v;
            scaled = any = true;
        }
        if (GetTableDouble(L, table, "scaley", &v, nullptr)) {
            if (v == 0) return ERR_WRONGUSAGE;
            t->scaleY = v;
            scaled = any = true;
        }
        // Any scale key wins over width and height, and the stored sizes are cleared.
        if (scaled) {
            t->width = t->height = 0;
        } else if (!(flags & CX_DOPT_NOSIZE)) {
            int n = 0;
            // A size equal to the source's means no resize on that axis and is stored as 0.
            if (GetTableInt(L, table, "width", &n, nullptr)) t->width = n == srcW ? 0 : n, any = true;
            if (GetTableInt(L, table, "height", &n, nullptr)) t->height = n == srcH ? 0 : n, any = true;
            // Sizes below 1 are rejected unless they are CX_KEEPASPRAT, which ApplyKeepAspectRatio
            // then replaces using the other side, or the source's side when that one is unset.
            if ((t->width && t->width < 1 && t->width != CX_KEEPASPRAT) ||
                (t->height && t->height < 1 && t->height != CX_KEEPASPRAT))
                return ERR_BADDIMENSIONS;
            if (t->width == CX_KEEPASPRAT || t->height == CX_KEEPASPRAT) {
                int32_t w = t->width ? t->width : srcW, h = t->height ? t->height : srcH;
                if (int err = ApplyKeepAspectRatio(srcW, srcH, &w, &h)) return err;
                t->width = w;
                t->height = h;
            }
        }
        // CX_DOPT_MATRIXNOW skips the rotate key; fmod keeps the sign, so 370 gives 10 and -370
        // gives -10.
        if (!(flags & CX_DOPT_MATRIXNOW) && GetTableDouble(L, table, "rotate", &v, nullptr)) {
            t->rotate = std::fmod(v, 360.0);
            any = true;
        }
        // With no transform key and no size, the matrix keeps its initial value and hasTransform
        // is cleared.
        if (any || t->width || t->height) {
            ComputeMatrix(t, srcW, srcH);
        } else {
            t->hasTransform = 0;
        }
        if ((flags & CX_DOPT_SMOOTHROTATE) && t->rotate != 0) t->smoothScale = smoothDefault;
    }
    int n = 0;
    // An explicit smoothscale key overrides both defaults above.
    if (GetTableInt(L, table, "smoothscale", &n, nullptr)) t->smoothScale = n ? 1 : 0;
    double a = 0;
    if (GetTableDouble(L, table, "anchorx", &a, nullptr)) {
        // Anchors are fractions of the shown size from 0 to 1; NaN fails the test and is rejected.
        if (!(a >= 0 && a <= 1)) return ERR_WRONGUSAGE;
        t->anchorX = a;
    }
    if (GetTableDouble(L, table, "anchory", &a, nullptr)) {
        if (!(a >= 0 && a <= 1)) return ERR_WRONGUSAGE;
        t->anchorY = a;
    }
    if (!l) return 0;

    int on = 0;
    if (GetTableTruth(L, table, "hidden", &on, nullptr)) l->hidden = on ? 1 : 0;
    ReadLevel(L, table, "transparency", &l->transparency);
    cxFilter &tint = l->filters[CX_FILTER_TINT];
    // ints[1] holds the tint level and ints[0] its colour; the tint is active only for a level
    // above 0.
    if (ReadLevel(L, table, "tint", &tint.ints[1])) tint.active = tint.ints[1] > 0;
    uint32_t tintColour = uint32_t(tint.ints[0]);
    if (GetTableBool(L, table, "tintcolor", &tintColour, nullptr)) tint.ints[0] = int32_t(tintColour);

    int pos = 0;
    // Positions beyond count + 1 are clamped to count + 1 (9 with 3 layers gives 4); without a
    // counting hook or a BGPic the position is kept as given.
    if (GetTableLayerPos(L, table, "insertpos", &pos, nullptr)) {
        if (pos < 0) return ERR_INVINSERT;
        // Past the front of the stack means the front.
        const cxLayerHooks *hooks = GetLayerHooks();
        const cxDisplay *d = GetCurrentDisplay();
        const int count = hooks->countLayers && d && d->bgpic ? hooks->countLayers(d->bgpic) : 0;
        if (count > 0 && pos > count + 1) pos = count + 1;
        l->insertPos = pos;
    }
    if (int err = ReadShadowOptions(L, table, &l->shadow)) return err;
    if (int err = ReadBorderOptions(L, table, 0, &l->border)) return err;
    // Only the presence of the filters key is checked here; the layers hook parses the table, and
    // without that hook the table is ignored.
    lua_pushstring(L, "filters");
    lua_gettable(L, table);
    const bool hasFilters = !lua_isnil(L, -1);
    lua_settop(L, -2);
    if (hasFilters) {
        const cxLayerHooks *hooks = GetLayerHooks();
        if (hooks->parseFilterTable) {
            if (int err = hooks->parseFilterTable(L, table, l)) return err;
        }
    }
    // Also counts options kept from the template, so a template shadow that is on makes every draw
    // need a layer.
    l->needsLayer = (l->hidden || l->transparency || HasActiveFilters(l) || l->shadow.on || l->border.on) ? 1 : 0;

    lua_pushstring(L, "name");
    lua_gettable(L, table);
    // Numbers are accepted in their string form; a name longer than 255 bytes is rejected.
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
        const char *s = lua_tostring(L, -1);
        const size_t len = lua_strlen(L, -1);
        if (len > 255) {
            // Each path pops the value, so the stack is left as it was on entry.
            lua_settop(L, -2);
            return ERR_NAMETOOLONG;
        }
        memcpy(l->name, s, len);
        l->name[len] = 0;
    } else if (!lua_isnil(L, -1)) {
        lua_settop(L, -2);
        SetErrorDetail("name");
        return ERR_STRTABLEARG;
    }
    lua_settop(L, -2);
    return 0;
}

// Plain scaling truncates and then clamps to 1..1e9: scale 0.3 on width 2 gives 0.6, which
// truncates to 0 and is shown as 1; negative scales also give 1.
extern "C" void GetDisplayedSize(const double m[4], int32_t width, int32_t height, int32_t *outW, int32_t *outH) {
    if (IsPlainScaleMatrix(m)) {
        if (IsIdentityMatrix(m)) {
            *outW = width;
            *outH = height;
            return;
        }
        const double w = std::trunc(m[0] * width), h = std::trunc(m[3] * height);
        *outW = w < 1 ? 1 : w > 1e9 ? 1000000000 : int32_t(w);
        *outH = h < 1 ? 1 : h > 1e9 ? 1000000000 : int32_t(h);
        return;
    }
    double minX, minY;
    // Other matrices go through GetTransformedSize; a failure or an empty result gives 1x1.
    if (GetTransformedSize(m, width, height, outW, outH, &minX, &minY) != 0 || *outW < 1 || *outH < 1) {
        *outW = *outH = 1;
    }
}

extern "C" int TransformBitmapByMatrix(const cxBitmap *bitmap, const cxBitmap *mask, const cxBitmap *alpha,
                                       int32_t width, int32_t height, const double m[4], uint32_t smooth,
                                       cxBitmap **outBitmap, cxBitmap **outMask, cxBitmap **outAlpha,
                                       int32_t *outWidth, int32_t *outHeight) {
    *outBitmap = *outMask = *outAlpha = nullptr;
    // Even the identity matrix returns new copies, so the results are always separate from the
    // inputs; a partial failure frees whatever was made.
    if (IsIdentityMatrix(m)) {
        cxBitmap *b = DuplicateBitmap(bitmap, width, height);
        cxBitmap *mk = mask ? DuplicateMask(mask, b, width, height) : nullptr;
        cxBitmap *a = alpha ? DuplicateAlpha(alpha, width, height) : nullptr;
        if (!b || (mask && !mk) || (alpha && !a)) {
            FreeBitmap(b);
            FreeMask(mk);
            FreeAlphaChannel(a);
            return ERR_BITMAP;
        }
        *outBitmap = b, *outMask = mk, *outAlpha = a;
        *outWidth = width, *outHeight = height;
        return 0;
    }
    if (IsPlainScaleMatrix(m)) {
        int32_t w, h;
        GetDisplayedSize(m, width, height, &w, &h);
        if (int err = ScaleBitmapFx(bitmap, mask, alpha, 0, 0, width, height, w, h, int32_t(smooth), outBitmap,
                                    outMask, outAlpha))
            return err;
        *outWidth = w, *outHeight = h;
        return 0;
    }
    // Any matrix that is neither identity nor plain scaling goes to the rotation path, which
    // reports its own output size.
    return RotateBitmapFx(bitmap, mask, alpha, 0, 0, width, height, m, int32_t(smooth), outBitmap, outMask, outAlpha,
                          outWidth, outHeight);
}

extern "C" int TransformVectorImage(cxImageHandle *image, int32_t width, int32_t height, const double m[4],
                                    cxBitmap **outBitmap, cxBitmap **outMask, cxBitmap **outAlpha,
                                    int32_t *outWidth, int32_t *outHeight) {
    *outBitmap = *outMask = *outAlpha = nullptr;
    int loadedW = 0, loadedH = 0;
    GetImageHandleSize(image, &loadedW, &loadedH);
    // Both the requested size and the loaded size must be positive, since the loaded size is used
    // as a divisor below.
    if (width < 1 || height < 1 || loadedW < 1 || loadedH < 1) return ERR_TFIMAGE;
    int32_t w = 0, h = 0;
    GetDisplayedSize(m, width, height, &w, &h);
    if (w < 1 || h < 1) return ERR_TFIMAGE;
    // The matrix takes the picture at width x height; the loader starts
    // from the size it loaded.
    const double sx = double(width) / loadedW, sy = double(height) / loadedH;
    // Example: a 100x50 brush whose image loaded at 200x100 gives sx = sy = 0.5; m[0] and m[2] are
    // multiplied by sx, and m[1] and m[3] by sy.
    const double whole[4] = {m[0] * sx, m[1] * sy, m[2] * sx, m[3] * sy};
    const uint32_t *pixels = nullptr;
    int iw = 0, ih = 0;
    if (int err = TransformPluginImage(image, w, h, whole, &pixels, &iw, &ih)) return err;
    cxBitmap *bm = nullptr;
    // No mask is made, so all transparency comes from the ARGB alpha bytes.
    if (int err = MakeBitmapFromARGB(pixels, -1, iw, ih, iw, &bm, nullptr)) return err;
    cxBitmap *alpha = MakeAlphaFromARGB(pixels, iw, ih, iw);
    if (!alpha) {
        FreeBitmap(bm);
        return ERR_ALLOCALPHA;
    }
    *outBitmap = bm, *outAlpha = alpha;
    *outWidth = iw, *outHeight = ih;
    return 0;
}

namespace {

// The tint when no layers library runs the filters: every pixel moves
// towards the tint colour by level / 255.
int TintBitmap(cxBitmap *bitmap, int32_t width, int32_t height, uint32_t colour, int32_t level) {
    // Each channel moves by (tint - channel) * level / 256: red 0 tinted towards 255 at level 128
    // gives 127.
    cxOsBitmapLock lock;
    if (!LockBitmap(bitmap, 0, &lock)) {
        UnlockBitmap(&lock);
        return ERR_LOCKBMAP;
    }
    const uint32_t tr = (colour >> 16) & 0xFF, tg = (colour >> 8) & 0xFF, tb = colour & 0xFF;
    const uint32_t a = uint32_t(level);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *row = lock.pixels + size_t(y) * lock.rowLength * lock.bytesPerPixel;
        for (int32_t x = 0; x < width; ++x) {
            uint8_t *p = row + size_t(x) * lock.bytesPerPixel;
            // The pixel is read in the bitmap's own format and converted to 0xRRGGBB before
            // blending.
            const uint32_t c = PixelToColor(LoadPixelValue(p, lock.pixelFormat), lock.pixelFormat, 0);
            uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            r = r + ((int32_t(tr - r) * int32_t(a)) >> 8);
            g = g + ((int32_t(tg - g) * int32_t(a)) >> 8);
            b = b + ((int32_t(tb - b) * int32_t(a)) >> 8);
            StorePixelValue(p, lock.pixelFormat, ColorToPixel((r << 16) | (g << 8) | b, lock.pixelFormat, 0));
        }
    }
    UnlockBitmap(&lock);
    return 0;
}

}  // namespace

// Filters run first, through the layers hook or, without one, only the tint here; transparency
// then replaces the alpha and mask with a single new alpha channel.
extern "C" int ApplyLayerOptionEffects(lua_State *L, const cxLayerOptions *l, int32_t width, int32_t height,
                                       cxBitmap *bitmap, cxBitmap **alpha, cxBitmap **mask, int ownsInputs) {
    if (!l) return 0;
    if (HasActiveFilters(l)) {
        const cxLayerHooks *hooks = GetLayerHooks();
        if (hooks->applyLayerFilters) {
            if (int err = hooks->applyLayerFilters(L, l, bitmap, *mask, *alpha, width, height)) return err;
        } else if (l->filters[CX_FILTER_TINT].active) {
            const cxFilter &t = l->filters[CX_FILTER_TINT];
            if (int err = TintBitmap(bitmap, width, height, uint32_t(t.ints[0]), t.ints[1])) return err;
        }
    }
    // Existing alpha is scaled by keep / 255: alpha 200 at transparency 55 gives keep 200 and 200
    // * 200 / 255 = 156.
    if (l->transparency <= 0) return 0;
    const uint32_t keep = uint32_t(255 - l->transparency);
    cxBitmap *made = AllocAlphaChannel(width, height, 1, nullptr, 0);
    if (!made) return ERR_ALLOCALPHA;
    cxOsBitmapLock dst;
    if (!LockBitmap(made, 0, &dst)) {
        UnlockBitmap(&dst);
        FreeAlphaChannel(made);
        return ERR_ALLOCALPHA;
    }
    if (*alpha) {
        cxOsBitmapLock src;
        LockBitmap(*alpha, CX_LOCK_SOURCE, &src);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t *s = src.pixels + size_t(y) * src.rowLength;
            uint8_t *d = dst.pixels + size_t(y) * dst.rowLength;
            for (int32_t x = 0; x < width; ++x) d[x] = uint8_t(s[x] * keep / 255);
        }
        UnlockBitmap(&src);
    } else if (*mask) {
        cxOsBitmapLock src;
        LockBitmap(*mask, CX_LOCK_SOURCE, &src);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t *s = src.pixels + size_t(y) * src.rowLength;
            uint8_t *d = dst.pixels + size_t(y) * dst.rowLength;
            // The 1-bit mask is read most significant bit first, so pixel x is bit 7 - (x & 7) of
            // byte x / 8; set pixels get keep and the others 0.
            for (int32_t x = 0; x < width; ++x) d[x] = (s[x >> 3] & (0x80 >> (x & 7))) ? uint8_t(keep) : 0;
        }
        UnlockBitmap(&src);
    } else {
        // Without alpha or mask, every pixel gets keep.
        for (int32_t y = 0; y < height; ++y) memset(dst.pixels + size_t(y) * dst.rowLength, int(keep), size_t(width));
    }
    UnlockBitmap(&dst);
    // The old alpha and mask are freed only when the caller owns them; either way the outputs
    // become the new alpha and no mask.
    if (ownsInputs) {
        FreeAlphaChannel(*alpha);
        FreeMask(*mask);
    }
    *alpha = made;
    *mask = nullptr;
    return 0;
}
