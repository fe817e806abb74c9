/*
 * Draws a brush, a brush part, a part of a BGPic or bitmaps supplied by the caller into the
 * current display's draw output. DrawBitmapCore first resolves the request to borrowed bitmaps
 * through FindObject and clips the source rectangle to the object. It then takes transform and
 * layer options from the request, from an options table or from the templates. From there it
 * either hands a BGPic part back, adds a layer through the layer hooks, or transforms the image,
 * applies its effects and blits it with SafeBlt. Image records whether its bitmaps belong to the
 * object or are private copies, so only copies made along the way are freed.
 */
#include "images/core/display_core.h"

#include <algorithm>

#include "display/blit/safe_blt.h"
#include "display/display_record.h"
#include "display/draw/draw_output.h"
#include "errors/error_codes.h"
#include "errors/errors.h"
#include "engine/runtime/runtime.h"
#include "graphics/blit/blit.h"
#include "graphics/blit/mask_alpha_rect.h"
#include "graphics/geometry/geometry.h"
#include "images/bgpics/bgpic.h"
#include "images/bgpics/bgpic_fill.h"
#include "images/brushes/brush.h"
#include "images/brushes/brush_creation.h"
#include "images/core/layer_use.h"
#include "images/core/render_target.h"

namespace {

// The image on its way to the output: a rectangle of bitmaps that are the
// object's own, or private copies made on the way (owned).
struct Image {
    // Borrowed from the object unless owned is set; Drop frees the three only in that case.
    cxBitmap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    // The part actually drawn; IsWhole compares it with fullW and fullH.
    int32_t sx = 0, sy = 0, w = 0, h = 0; // the rectangle
    int32_t fullW = 0, fullH = 0;         // the bitmaps' size
    bool owned = false;

    // Frees only private copies, so an Image that views an object's own bitmaps can go out of
    // scope without touching them.
    ~Image() { Drop(); }
    void Drop() {
        if (!owned) return;
        FreeBitmap(bitmap);
        FreeMask(mask);
        FreeAlphaChannel(alpha);
        bitmap = mask = alpha = nullptr;
        owned = false;
    }
    // Adopts newly made bitmaps as owned and makes the rectangle cover all of them, freeing any
    // earlier private copies first.
    void Take(cxBitmap *b, cxBitmap *m, cxBitmap *a, int32_t width, int32_t height) {
        Drop();
        bitmap = b, mask = m, alpha = a;
        sx = sy = 0;
        w = fullW = width;
        h = fullH = height;
        owned = true;
    }
    bool IsWhole() const { return sx == 0 && sy == 0 && w == fullW && h == fullH; }
};

// A private copy of the rectangle, with its mask and alpha channel.
int MakePrivate(Image &img) {
    // An owned image that already spans its bitmaps needs no copy; otherwise the rectangle is
    // copied out, so a 20-wide part at sx 10 of a 100-wide brush becomes a 20-wide bitmap starting
    // at 0.
    if (img.owned && img.IsWhole()) return 0;
    cxBitmap *b = AllocBitmap(img.w, img.h, 0, 0);
    if (!b) return ERR_BITMAP;
    BltBitmap(img.bitmap, img.sx, img.sy, b, 0, 0, img.w, img.h);
    cxBitmap *m = nullptr, *a = nullptr;
    if (img.mask) {
        // The mask is made to match the new bitmap and filled from the same rectangle of the
        // source mask.
        m = AllocMask(b, img.w, img.h, 1, nullptr, 0);
        // Each failure frees what was made so far, so img is left unchanged.
        if (!m) {
            FreeBitmap(b);
            return ERR_ALLOCMASK;
        }
        CombineMaskRect(img.mask, img.sx, img.sy, m, 0, 0, img.w, img.h, CX_MASKVANILLACOPY);
    }
    if (img.alpha) {
        a = AllocAlphaChannel(img.w, img.h, 1, nullptr, 0);
        if (!a) {
            FreeBitmap(b);
            FreeMask(m);
            return ERR_ALLOCALPHA;
        }
        BltAlphaToAlphaClipped(img.alpha, img.sx, img.sy, a, 0, 0, img.w, img.h, 0, 255);
    }
    // Take frees earlier private copies before adopting the new ones, which is why all reading
    // from the old rectangle happens above.
    img.Take(b, m, a, img.w, img.h);
    return 0;
}

// The output kinds whose target is a brush's own bitmaps.
bool OutputIsBrushKind(uint32_t kind) {
    return kind == CX_OBJ_BRUSH || kind == CX_OBJ_MASK || kind == CX_OBJ_ALPHACHANNEL;
}

// True when the picture or the first back bitmap is marked foreign; brushes are then looked up
// with CX_FIND_HARDWARE.
bool DrawsIntoVideoBitmaps(const cxDisplay *d) {
    return (d->picture && d->picture->foreign) || (d->backBitmap[0] && d->backBitmap[0]->foreign);
}

// What FindObject hands to DrawBitmapCore: the borrowed image, the object's full size, and the
// hardware, BGPic and vector-image details the later steps check.
struct Found {
    Image img;
    int32_t objW = 0, objH = 0;
    bool hardware = false;
    cxBGPic *bgpic = nullptr;
    cxImageHandle *vector = nullptr;  // a vector brush's image, drawn again when transformed
};

// Resolves the request to bitmaps without copying them: brushes and BGPic parts are looked up by
// ID, and any other kind uses the bitmaps in the request. A whole brush also sets r->width and
// r->height to the brush size.
int FindObject(lua_State *L, cxDisplay *d, cxDrawRequest *r, Found *f) {
    switch (r->kind) {
    case CX_OBJ_BRUSH:
    case CX_OBJ_BRUSHPART: {
        // When the output is a brush and the brush being drawn is the selected one, the render
        // target is ended before the brush is read.
        if (OutputIsBrushKind(d->targetKind)) {
            auto *selected = static_cast<const cxBrush *>(GetSelectedObject(CX_OBJ_BRUSH));
            if (selected && ObjectHasID(&selected->header, r->id)) EndRenderTarget(L);
        }
        // Pending objects are found only for requests marked pending or carrying ready options.
        uint32_t flags = (r->flags & (CX_DRAW_PENDING | CX_DRAW_READYOPTIONS)) ? CX_FIND_PENDING : 0;
        if (DrawsIntoVideoBitmaps(d)) flags |= CX_FIND_HARDWARE;
        cxBrush *b = nullptr;
        if (int err = FindBrush(L, r->id, &b, flags)) return err;
        // A hardware brush tied to another display cannot be drawn on this one.
        if (b->hardware && b->display && b->display != d) return ERR_INCOMPATBRUSH;
        // Only bitmap brushes can be drawn in part.
        if (r->kind == CX_OBJ_BRUSHPART && b->brushKind != CX_BRUSH_BITMAP) return ERR_BRUSHTYPE;
        if (d->layersOn && b->brushKind == CX_BRUSH_VECTOR && b->transformed) return ERR_TFVBRUSH;
        if (!b->bitmap) {
            // Loaded before any display existed: its bitmaps are made now.
            if (int err = RealizeBrush(b)) return err;
            if (!b->bitmap) return ERR_BITMAP;
        }
        // The brush's own bitmaps are borrowed here; copies are made later only where something
        // must change them.
        f->img.bitmap = b->bitmap, f->img.mask = b->mask, f->img.alpha = b->alpha;
        f->objW = b->width, f->objH = b->height;
        f->hardware = b->hardware != 0;
        // A vector brush whose image still has its loader is kept, so that a transform can redraw
        // it at the shown size instead of scaling its pixels.
        if (b->brushKind == CX_BRUSH_VECTOR && b->image && b->image->loader) f->vector = b->image;
        if (r->kind == CX_OBJ_BRUSH) r->width = b->width, r->height = b->height;
        return 0;
    }
    case CX_OBJ_BGPICPART: {
        cxBGPic *b = nullptr;
        // ID number -1 with no pointer names the current display's BGPic.
        if (r->id.number == -1 && !r->id.pointer) {
            b = static_cast<cxBGPic *>(d->bgpic);
            if (!b) {
                SetErrorNumber(-1);
                return ERR_FINDBGPIC;
            }
        } else {
            const uint32_t flags = (r->flags & (CX_DRAW_PENDING | CX_DRAW_READYOPTIONS)) ? CX_FIND_PENDING : 0;
            if (int err = FindBGPic(L, r->id, &b, flags)) return err;
        }
        // The scaled bitmaps are the ones drawn, so the BGPic is realized before they are read.
        if (int err = RealizeBGPic(L, b)) return err;
        if (!b->scaled.bitmap) return ERR_BITMAP;
        f->img.bitmap = b->scaled.bitmap, f->img.mask = b->scaled.mask, f->img.alpha = b->scaled.alpha;
        f->objW = b->scaledWidth, f->objH = b->scaledHeight;
        f->bgpic = b;
        return 0;
    }
    default:
        if (!r->bitmap) return ERR_WRONGUSAGE;
        f->img.bitmap = r->bitmap, f->img.mask = r->mask, f->img.alpha = r->alpha;
        f->objW = r->objectWidth, f->objH = r->objectHeight;
        // With neither size given, the whole object is drawn; if only one size is non-positive,
        // the size check in DrawBitmapCore rejects it.
        if (r->width <= 0 && r->height <= 0) r->width = f->objW, r->height = f->objH;
        return 0;
    }
}

// The rectangle of a BGPic part handed back to the caller (transitions).
int HandBack(cxDrawRequest *r, Found &f, int32_t sx, int32_t sy, int32_t w, int32_t h) {
    // A whole BGPic hands back its own bitmap with outMade 0, while a part is copied into a new
    // bitmap with outMade 1, so the caller can tell which one it received.
    if (sx == 0 && sy == 0 && w == f.objW && h == f.objH) {
        *r->outBitmap = f.img.bitmap;
        if (r->outMade) *r->outMade = 0;
        return 0;
    }
    cxBitmap *copy = AllocBitmap(w, h, 0, 0);
    if (!copy) return ERR_BITMAP;
    BltBitmap(f.img.bitmap, sx, sy, copy, 0, 0, w, h);
    *r->outBitmap = copy;
    if (r->outMade) *r->outMade = 1;
    return 0;
}

}  // namespace

// Both positions start as CX_POSITION_ABSENT, and only keys present in a table at a positive index
// overwrite them.
extern "C" void ReadPositionOptions(lua_State *L, int table, int32_t *x, int32_t *y) {
    *x = *y = CX_POSITION_ABSENT;
    if (table <= 0 || !lua_istable(L, table)) return;
    GetTableInt(L, table, "x", x, nullptr);
    GetTableInt(L, table, "y", y, nullptr);
}

extern "C" int DrawBitmapCore(lua_State *L, cxDrawRequest *r) {
    // Cleared first, so that every error path leaves no bitmap handed back.
    if (r->outBitmap) *r->outBitmap = nullptr;
    // Re-rendering a layer's image is the layers library's own road.
    if (r->flags & CX_DRAW_RERENDER) return ERR_NOLAYERS;
    cxDisplay *d = GetCurrentDisplay();
    if (!d) {
        SetErrorNumber(0);
        return ERR_FINDDISPLAY;
    }
    Found f;
    if (int err = FindObject(L, d, r, &f)) return err;
    // Whole brushes get their sizes from FindObject, so at this point only caller-given sizes can
    // be non-positive.
    if (r->width <= 0 || r->height <= 0) return ERR_BADDIMENSIONS;

    // The source rectangle, cut to the object.
    int32_t sx = ResolveSpecialX(r->srcX, r->width, f.objW, 0.0);
    int32_t sy = ResolveSpecialY(r->srcY, r->height, f.objH, 0.0);
    // Starts below zero or past the object's edge are errors rather than being clipped.
    if (sx < 0 || sy < 0) return ERR_NEGCOORDS;
    if (sx >= f.objW || sy >= f.objH) return ERR_COORDSRANGE;
    // The width is clipped to what remains of the object: a 100-wide brush read from sx 80 with
    // width 50 gives w 20.
    const int32_t w = std::min(r->width, f.objW - sx), h = std::min(r->height, f.objH - sy);

    // Options: the caller's, the table's, or the templates.
    cxTransformOptions t;
    cxLayerOptions l;
    // A caller-supplied transform is copied; with CX_DRAW_READYOPTIONS its matrix is rebuilt for
    // this clipped rectangle.
    if (r->transform) {
        t = *r->transform;
        if (r->flags & CX_DRAW_READYOPTIONS)
            MakeTransformMatrix(t.matrix, t.width, t.height, w, h, t.scaleX, t.scaleY, t.rotate);
        if (r->layerOptions) l = *r->layerOptions;
        else InitLayerOptions(&l);
    } else if (r->optionsIndex > 0) {
        // For BGPic parts the options value may be anything; every other kind needs a table
        // whenever a non-nil value sits at optionsIndex.
        const uint32_t flags = r->kind == CX_OBJ_BGPICPART ? CX_DOPT_INIT : CX_DOPT_INIT | CX_DOPT_NEEDTABLE;
        if (int err = ReadDisplayOptions(L, r->optionsIndex, w, h, 0, 0, 0, &t, &l, flags)) return err;
    } else {
        InitTransformOptions(&t);
        InitLayerOptions(&l);
    }

    // A BGPic part requested as a bitmap without layers is returned instead of drawn.
    if (r->kind == CX_OBJ_BGPICPART && r->outBitmap && !r->withLayers) {
        if (d->layersOn) return 0;  // the layers show it; nothing to hand back
        return HandBack(r, f, sx, sy, w, h);
    }

    cxDrawOutput out{};
    if (int err = GetCurrentDrawOutput(L, &out)) return err;
    // Brush outputs are prepared before their size is read and drawn into.
    if (OutputIsBrushKind(out.kind)) {
        if (int err = PrepareDrawTarget(L)) return err;
    }
    const int32_t roomW = out.target.width, roomH = out.target.height;

    int32_t shownW = w, shownH = h;
    // Special x and y values are resolved against the size as shown after the transform: a 2x
    // scale of a 40x30 part is positioned as 80x60.
    const bool identity = IsIdentityMatrix(t.matrix);
    if (!identity) GetDisplayedSize(t.matrix, w, h, &shownW, &shownH);
    int32_t x = ResolveSpecialX(r->x, shownW, roomW, t.anchorX);
    int32_t y = ResolveSpecialY(r->y, shownH, roomH, t.anchorY);

    const cxLayerHooks *layers = GetLayerHooks();
    // Layered displays and layered BGPic outputs get a layer instead of pixels, but only when a
    // layers library has installed addBitmapLayer.
    if (d->layersOn && layers->addBitmapLayer && (out.kind == CX_OBJ_DISPLAY || out.kind == CX_OBJ_BGPIC)) {
        // The layer shows the object by its ID; parts of BGPics and caller
        // images travel as bitmaps the layer keeps.
        cxBitmap *lb = nullptr, *lm = nullptr, *la = nullptr;
        // Every kind except brushes and brush parts has its rectangle copied for the layer to
        // keep; brushes pass no bitmaps, and the layer shows them by ID.
        if (r->kind == CX_OBJ_BGPICPART || (r->kind != CX_OBJ_BRUSH && r->kind != CX_OBJ_BRUSHPART)) {
            Image part = f.img;
            part.sx = sx, part.sy = sy, part.w = w, part.h = h;
            part.fullW = f.objW, part.fullH = f.objH;
            // Starting as a borrowed view makes MakePrivate always produce a fresh copy of the
            // rectangle.
            part.owned = false;
            if (int err = MakePrivate(part)) return err;
            lb = part.bitmap, lm = part.mask, la = part.alpha;
            part.owned = false;  // the layer's from here, if it takes them
            if (int err = layers->addBitmapLayer(L, r->kind, r->id, sx, sy, x, y, w, h, &t, &l, lb, lm, la, r->layer,
                                                 r->flags | CX_DRAW_LAYERADDED, r->value)) {
                // When addBitmapLayer fails, the copies are freed here, because the layer did not
                // take them.
                FreeBitmap(lb);
                FreeMask(lm);
                FreeAlphaChannel(la);
                return err;
            }
        } else if (int err = layers->addBitmapLayer(L, r->kind, r->id, sx, sy, x, y, w, h, &t, &l, nullptr, nullptr,
                                                    nullptr, r->layer, r->flags | CX_DRAW_LAYERADDED, r->value)) {
            return err;
        }
        // The layers library draws the layers it adds: a copy drawn here
        // as well would stay in the picture when the layer moves or goes.
        r->flags |= CX_DRAW_LAYERADDED;
        return 0;
    }

    // Direct drawing.
    Image &img = f.img;
    // From here the rectangle is set on f.img, which still borrows the object's bitmaps.
    img.sx = sx, img.sy = sy, img.w = w, img.h = h;
    img.fullW = f.objW, img.fullH = f.objH;
    const bool filters = HasActiveFilters(&l) != 0;
    // Hardware brushes can only be blitted as they are, so filters, transparency or a transform
    // are refused.
    if (f.hardware && (filters || l.transparency > 0 || !identity)) return ERR_HWBRUSHFUNC;
    if (!identity) {
        // The transform functions take whole bitmaps, so a part is copied out first.
        if (!img.IsWhole()) {
            if (int err = MakePrivate(img)) return err;
        }
        cxBitmap *tb = nullptr, *tm = nullptr, *ta = nullptr;
        int32_t tw = 0, th = 0;
        // A vector image is drawn again by its loader at the size shown.
        const int err = f.vector && img.IsWhole()
                            ? TransformVectorImage(f.vector, img.w, img.h, t.matrix, &tb, &tm, &ta, &tw, &th)
                            : TransformBitmapByMatrix(img.bitmap, img.mask, img.alpha, img.w, img.h, t.matrix,
                                                      t.smoothScale, &tb, &tm, &ta, &tw, &th);
        if (err) return err;
        // The transformed bitmaps become owned and whole, and Take frees any private copy made
        // just before.
        img.Take(tb, tm, ta, tw, th);
    }
    // Effects write into the bitmaps, so they work on a private copy; after a transform,
    // MakePrivate returns at once because img is already owned and whole.
    if (filters || l.transparency > 0) {
        if (int err = MakePrivate(img)) return err;
        // With ownsInputs 1, the effects may swap img's alpha and mask for a new alpha channel,
        // which img then owns.
        if (int err = ApplyLayerOptionEffects(L, &l, img.w, img.h, img.bitmap, &img.alpha, &img.mask, 1)) return err;
    }
    // The anchor moves the image by its final size: anchor 0.5 on a 60-wide result moves x left by
    // 30.
    x -= int32_t(img.w * t.anchorX);
    y -= int32_t(img.h * t.anchorY);

    if (out.kind == CX_OBJ_DISPLAY) {
        // Layer scaling draws through the layers alone (when there are
        // layers to do it).
        if (d->layerScale && (d->scaleX != 1.0 || d->scaleY != 1.0) && d->layersOn && layers->addBitmapLayer)
            return 0;
        // With layers on, SafeBlt leaves the picture to the layers unless
        // told otherwise: the image shown here belongs in it too.
        const uint32_t into = d->layersOn == 1 ? CX_SAFEBLT_ALWAYSBACK : CX_SAFEBLT_FIRSTBACK;
        // The image is drawn against the display's picture size, and the flag chosen above decides
        // whether it also goes into the picture kept behind the layers.
        SafeBlt(L, img.bitmap, img.sx, img.sy, nullptr, x, y, img.w, img.h, img.fullW, img.fullH, d->pictureWidth,
                d->pictureHeight, into, img.mask, img.alpha, nullptr);
        return 0;
    }
    // A BGPic output that has its own layers is only told the drawn box; no pixels are blitted
    // here.
    if (out.kind == CX_OBJ_BGPIC && out.layersOn) {
        const cxDrawRect box{x, y, img.w, img.h};
        if (const cxDrawOutputHooks *hooks = GetDrawOutputHooks(); hooks->drawn) hooks->drawn(L, &out, &box);
        return 0;
    }
    // Every other output is blitted into its own target without a refresh, and the drawn hook is
    // then told the box.
    SafeBlt(L, img.bitmap, img.sx, img.sy, out.target.colour, x, y, img.w, img.h, img.fullW, img.fullH, roomW, roomH,
            CX_SAFEBLT_OWNTARGET | CX_SAFEBLT_NOREFRESH, img.mask, img.alpha, nullptr);
    const cxDrawRect box{x, y, img.w, img.h};
    if (const cxDrawOutputHooks *hooks = GetDrawOutputHooks(); hooks->drawn) hooks->drawn(L, &out, &box);
    return 0;
}

// Draws a whole brush at x, y with the table at optionsIndex, or with the templates when
// optionsIndex is 0; width and height are filled in by FindObject.
extern "C" int DisplayBrushByID(lua_State *L, cxObjectID id, int32_t x, int32_t y, int optionsIndex) {
    cxDrawRequest r{};
    r.kind = CX_OBJ_BRUSH;
    r.id = id;
    r.x = x;
    r.y = y;
    r.optionsIndex = optionsIndex;
    return DrawBitmapCore(L, &r);
}
