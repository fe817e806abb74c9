/*
 * Connects the layer module to the display, images, text, drawing, sprite and SafeBlt modules by
 * filling their hook tables with functions that turn each request into layer work.
 * InstallLayerHooks registers every table, and RemoveLayerHooks clears them again, but only after
 * an install. For the draw output, SafeBlt and display picture tables, g_saved holds the tables of
 * the owners below the layers, so a member can pass a call down when layers do not apply. The
 * functions that add layers fill a cxAddLayerRequest, give AddLayer the new content record and
 * bitmaps, and free what they made themselves when it fails. Most lookups by position or name act
 * on the BGPic that GetLayerOutputBGPic returns.
 */
#include "layers/core/layer_hooks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "display/blit/safe_blt.h"
#include "display/display_record.h"
#include "display/draw/draw_output.h"
#include "display/frame_hooks.h"
#include "display/picture.h"
#include "engine/runtime/runtime.h"
#include "errors/error_codes.h"
#include "graphics/blit/blit.h"
#include "graphics/blit/mask_alpha_rect.h"
#include "graphics/geometry/geometry.h"
#include "images/core/display_core.h"
#include "images/core/display_options.h"
#include "images/core/layer_use.h"
#include "images/output/output_redirect.h"
#include "images/sprites/sprite.h"
#include "layers/render/collision.h"
#include "layers/render/layer_position.h"
#include "layers/core/async_draw.h"
#include "layers/render/compositor.h"
#include "layers/render/filters.h"
#include "layers/render/layer_insert.h"
#include "layers/core/layer_list.h"
#include "text/library/text_objects.h"

namespace {

// These are compared with a draw output's kind and a display's targetKind below: kOutDisplay
// selects the display cases in AddShapeLayer, Drawn and ReleaseSuppressedLayers, and kOutLayers
// selects the layer-output case in ClearToBackground.
constexpr uint32_t kOutDisplay = 21, kOutLayers = 1;

// What the owners below the layers answer, for the members that pass a
// call on.
struct Saved {
    // InstallLayerHooks sets this and RemoveLayerHooks checks it, so a removal without an install
    // changes nothing.
    bool installed = false;
    // Each reference is bound once, when g_saved is initialized at program start, and every call
    // reads the members through it.
    const cxSafeBltHooks &blit = *GetSafeBltHooksBelow(CX_HOOKS_LAYERS);
    const cxDisplayPictureHooks &picture = *GetDisplayPictureHooksBelow(CX_HOOKS_LAYERS);
    const cxDrawOutputHooks &draw = *GetDrawOutputHooksBelow(CX_HOOKS_LAYERS);
};
// This is the single instance, shared by Drawn, ClearToBackground, BackBitmap, RefreshWhole and
// the install and remove functions.
Saved g_saved;

// ---- the display core ----

int AddBitmapLayer(lua_State *L, int kind, cxObjectID id, int32_t srcX, int32_t srcY, int32_t x, int32_t y,
                   int32_t w, int32_t h, const cxTransformOptions *t, const cxLayerOptions *lo, cxBitmap *bitmap,
                   cxBitmap *mask, cxBitmap *alpha, void *insertBefore, uint32_t, intptr_t value) {
    // value: an anim layer's frame (0-based).
    cxAddLayerRequest r{};
    // The unnamed uint32_t parameter is ignored; id becomes the layer's source, and w and h its
    // size before any transform.
    r.source = id;
    r.x = x, r.y = y;
    r.srcWidth = w, r.srcHeight = h;
    r.transform = t;
    r.options = lo;
    // The insertion position comes from the layer options (0 without them), and a given
    // insertBefore layer overrides it with its own list position.
    r.insertPos = lo ? lo->insertPos : 0;
    if (insertBefore) r.insertPos = GetLayerListPos(static_cast<cxLayer *>(insertBefore));
    switch (kind) {
    case CX_OBJ_BRUSH:
    case CX_OBJ_BRUSHPART:
        // Any source offset, or a BRUSHPART kind, makes a part layer; for example BRUSH at srcX=0,
        // srcY=0 gives CX_LAYER_BRUSH, and srcX=4 gives CX_LAYER_BRUSHPART.
        r.type = (srcX || srcY || kind == CX_OBJ_BRUSHPART) ? CX_LAYER_BRUSHPART : CX_LAYER_BRUSH;
        r.srcX = srcX, r.srcY = srcY;
        // Brush layers show their brush by ID, so no content record is made and none has to be
        // freed on failure.
        return AddLayer(L, &r, nullptr);
    case CX_OBJ_VIDEO:
        // The video library brings the picture; without one there is none.
        if (!bitmap) return ERR_WRONGUSAGE;
        break;
    default: break;
    }
    // Everything else brings its image, which the layer keeps.
    if (!bitmap) return ERR_WRONGUSAGE;
    // ANIM and BGPICPART objects map to their layer types; every other kind is used unchanged as
    // the layer type.
    r.type = kind == CX_OBJ_ANIM ? CX_LAYER_ANIM : kind == CX_OBJ_BGPICPART ? CX_LAYER_BGPICPART : kind;
    if (kind == CX_OBJ_ANIM) r.frame = int32_t(value);
    // A BGPic part remembers where it was cut from.
    if (kind == CX_OBJ_BGPICPART) r.srcX = srcX, r.srcY = srcY;
    // The record takes the three bitmaps; if this allocation fails, they are left untouched with
    // the caller.
    cxLayerImageContent *c = NewImageContent(bitmap, mask, alpha, w, h);
    if (!c) return ERR_MEM;
    r.content = c;
    const int err = AddLayer(L, &r, nullptr);
    // On failure the bitmaps stay the caller's.
    if (err) free(c);
    return err;
}

int ParseFiltersHook(lua_State *L, int table, cxLayerOptions *l) {
    int has = 0, err = 0;
    // The has flag is discarded; only the error goes back to the caller.
    ParseFilterTable(L, table, l->filters, &has, &err);
    return err;
}

int ApplyFiltersHook(lua_State *, const cxLayerOptions *l, cxBitmap *bitmap, cxBitmap *mask, cxBitmap *alpha,
                     int32_t w, int32_t h) {
    // The hook reports 0 whatever ApplyLayerFilters does, and the lua_State goes unused.
    ApplyLayerFilters(l->filters, bitmap, mask, alpha, w, h, 0);
    return 0;
}

int CountLayersHook(const cxBGPic *b) { return CountLayers(b); }

// Passes 0 as the first flag, where ClearToBackground passes 1 to the same call.
void FreeLayersHook(lua_State *L, cxBGPic *b) { FreeAllLayers(L, b, 0, 1); }

cxBitmap *ComposeDisplay(lua_State *L, cxDisplay *d) {
    // Returns the buffer even when the display has no BGPic (then without a redraw), and returns
    // null when GetCompositionBuffer gives none.
    cxBitmap *c = GetCompositionBuffer(L, d);
    // Redraws every layer over the whole picture area, from 0,0 to pictureWidth by pictureHeight,
    // with no redraw flags.
    if (c && d->bgpic) RedrawLayersRect(L, d, d->bgpic, c, 0, 0, d->pictureWidth, d->pictureHeight, 0, nullptr);
    return c;
}

// ---- moves of layers ----

int FindLayerArgHook(lua_State *L, int index, int32_t *position) {
    // Resolves the Lua argument at index among the layers of the current output BGPic and writes
    // its position.
    return FindLayer(L, index, GetLayerOutputBGPic(), position);
}

void *LayerAtHook(int32_t position) { return GetLayerByPos(GetLayerOutputBGPic(), position); }

// Geometry comes from the layer's base state (position and size before the transform) and its
// anchor.
void LayerGeometryHook(const void *layer, cxLayerGeometry *out) {
    const auto *l = static_cast<const cxLayer *>(layer);
    *out = cxLayerGeometry{l->base->x, l->base->y, l->base->srcWidth, l->base->srcHeight, l->anchorX, l->anchorY};
}

void MoveLayerHook(lua_State *L, void *layer, int32_t x, int32_t y) {
    UpdateLayerPosition(L, static_cast<cxLayer *>(layer), nullptr, x, y, 0, 0, nullptr);
}

// Asked about a layer that may have been freed: the lists are searched,
// the layer itself is not read.
int IsLayerListedHook(const void *layer) {
    // The list is walked and only pointers are compared, so a freed layer is never dereferenced.
    auto in = [layer](const cxBGPic *b) {
        for (cxLayer *l = LayerOfNode(b->layers.head); l; l = NextLayer(l))
            if (l == layer) return true;
        return false;
    };
    // A null layer is never listed.
    if (!layer) return 0;
    // The BGPic of each display is searched first, then every BGPic in the global chain; a match
    // in either gives 1.
    for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d))
        if (d->bgpic && in(d->bgpic)) return 1;
    // The BGPic chain is linked through header.next, hence the cast back to cxBGPic.
    for (cxBGPic *b = GetFirstBGPic(); b; b = reinterpret_cast<cxBGPic *>(b->header.next))
        if (in(b)) return 1;
    return 0;
}

// ---- asynchronous draws of the images library ----

static_assert(CX_ASYNCUSE_LAYER_REPLACED == CX_ASYNC_LAYER_REPLACED && CX_ASYNCUSE_ANIMATES == CX_ASYNC_ANIMATES,
              "the control codes are shared");

// Pairs a copy of the client's callbacks with its user pointer; it serves as the cxAsyncDraw's
// userData and is deleted in AsyncUseRelease.
struct AsyncUse {
    cxAsyncClient client;
    void *user;
};

int AsyncUseFrame(lua_State *L, cxAsyncDraw *a, int *done) {
    auto *u = static_cast<AsyncUse *>(a->userData);
    // A client without a frame callback reports itself done at once and returns 0.
    return u->client.frame ? u->client.frame(L, u->user, done) : (*done = 1, 0);
}

void AsyncUseRelease(cxAsyncDraw *a) {
    auto *u = static_cast<AsyncUse *>(a->userData);
    // The client releases its user data before the record holding the pointer is deleted.
    if (u->client.release) u->client.release(u->user);
    delete u;
}

intptr_t AsyncUseControl(cxAsyncDraw *a, int code, void *object) {
    auto *u = static_cast<AsyncUse *>(a->userData);
    // Control codes pass through unchanged, since the static_assert ties the two sets together;
    // without a control callback the answer is 0.
    return u->client.control ? u->client.control(u->user, code, object) : 0;
}

int StartAsyncDrawHook(lua_State *, const cxAsyncClient *client, void *user, void **handle) {
    // The client table is copied, so the caller's struct need not outlive the draw; nothrow turns
    // an allocation failure into ERR_MEM.
    auto *u = new (std::nothrow) AsyncUse{*client, user};
    if (!u) return ERR_MEM;
    cxAsyncDraw *a = nullptr;
    // If creation fails, the record is deleted here, and this function does not call the client's
    // release.
    if (int err = CreateAsyncDraw(0, AsyncUseFrame, nullptr, AsyncUseRelease, AsyncUseControl, u, &a)) {
        delete u;
        return err;
    }
    *handle = a;
    return 0;
}

// ---- sprites ----

void RedrawDisplayRectHook(lua_State *L, cxDisplay *d, int32_t x, int32_t y, int32_t w, int32_t h) {
    RedrawDisplayRectOf(L, d, x, y, w, h);
}

// The sprite hooks below forward to the sprite module unchanged.
void DrawSpritesHook(lua_State *L, cxBGPic *b, cxBitmap *dst, int32_t x, int32_t y, int32_t w, int32_t h,
                     int markedOnly) {
    DrawSprites(L, b, dst, x, y, w, h, markedOnly);
}

void DrawSpritesInBoxesHook(lua_State *L, cxBGPic *b, cxBitmap *dst, const int32_t *boxes, uint32_t count) {
    DrawSpritesInBoxes(L, b, dst, boxes, count);
}

int ComposeSpritesHook(lua_State *L, cxBGPic *b, cxBitmap *dst, const cxBitmap *background, int32_t x, int32_t y,
                       int32_t w, int32_t h) {
    return ComposeSpritesOverBackground(L, b, dst, background, x, y, w, h);
}

int SpritesOverHook(cxBGPic *b, int32_t x, int32_t y, int32_t w, int32_t h) { return RectOverlapsSprites(b, x, y, w, h); }

// Collision's sprite: the frame its on-screen node shows.
int SpriteCollisionHook(lua_State *L, cxObjectID id, cxCollisionObject *out) {
    cxSprite *s = nullptr;
    // The sprite object supplies the frame bitmaps, and its on-screen node supplies the position,
    // size and the frame shown.
    if (int err = FindSprite(L, id, &s, 0)) return err;
    cxSpriteDrawNode *n = nullptr;
    if (int err = FindOnScreenSprite(id, &n, nullptr)) return err;
    cxBitmap *b = nullptr, *m = nullptr, *a = nullptr;
    // The node's frame is 1-based, so frame 3 is fetched at index 2.
    if (int err = GetSpriteFrame(s, n->frame - 1, &b, &m, &a)) return err;
    *out = cxCollisionObject{n->x, n->y, n->width, n->height, m, a, 0, 0, nullptr};
    return 0;
}

// Sprites shown over the display's picture: it is composited, not shown as it is.
bool HasSprites(const cxDisplay *d) { return d->bgpic && GetSpriteDrawList(d->bgpic); }

// ---- text ----

cxTransformOptions TransformOf(const cxTextDrawOptions *o) {
    // Starts from the defaults; null options return them unchanged, which is how
    // AddTextObjectLayer gets a plain transform.
    cxTransformOptions t;
    InitTransformOptions(&t);
    if (o) {
        // Only the four entries of the 2x2 matrix are copied.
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

int AddTextLayer(lua_State *L, void *, const cxTextRecord *rec, cxTextImage *image, int32_t x, int32_t y, int mode,
                 const cxTextDrawOptions *opts) {
    // The content copies the record and remembers the first image's offset from the text position.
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
    // The already-rendered text image becomes the layer's first image, marked owned, so AddLayer
    // does not render it again.
    r.image = cxLayerImage{image->bitmap, image->mask, image->alpha, 0, 0, image->width, image->height, 0, 0,
                           image->width, image->height, 1};
    r.flags = CX_ADDLAYER_IMAGEREADY;
    if (int err = AddLayer(L, &r, nullptr)) {
        // On failure only the content is freed; the bitmaps stay in *image for the caller.
        FreeLayerOwnContent(r.type, c);
        return err;
    }
    // The layer has the bitmaps now.
    image->bitmap = image->mask = image->alpha = nullptr;
    return 0;
}

int AddTextObjectLayer(lua_State *L, cxObjectID id, int32_t x, int32_t y, const cxTextDrawOptions *opts) {
    cxTextObject *t = nullptr;
    if (int err = FindTextObject(L, id, &t, 0)) return err;
    // A text object without a bitmap cannot become a layer.
    if (!t->bitmap) return ERR_BITMAP;
    // The layer keeps a copy: the object may be turned or freed meanwhile.
    cxBitmap *b = nullptr, *m = nullptr, *a = nullptr;
    // The colour copy is made first; each later failure frees what was allocated before it.
    b = AllocBitmap(t->width, t->height, 0, 0);
    if (!b) return ERR_BITMAP;
    BltBitmap(t->bitmap, 0, 0, b, 0, 0, t->width, t->height);
    // A mask is made only when the object has one, and its bits are copied in the next step.
    if (t->mask && !(m = AllocMask(b, t->width, t->height, 1, nullptr, 0))) {
        FreeBitmap(b);
        return ERR_ALLOCMASK;
    }
    if (m) CombineMaskRect(t->mask, 0, 0, m, 0, 0, t->width, t->height, CX_MASKVANILLACOPY);
    if (t->alpha && !(a = CopyAlphaChannel(t->alpha, t->width, t->height))) {
        FreeBitmap(b);
        FreeMask(m);
        return ERR_ALLOCALPHA;
    }
    // From here on the content owns b, m and a.
    cxLayerImageContent *c = NewImageContent(b, m, a, t->width, t->height);
    if (!c) {
        FreeBitmap(b);
        FreeMask(m);
        FreeAlphaChannel(a);
        return ERR_MEM;
    }
    const cxTransformOptions tr = TransformOf(nullptr);
    cxAddLayerRequest r{};
    r.type = CX_LAYER_TEXTOBJECT;
    r.source = id;
    r.x = x, r.y = y;
    r.srcWidth = t->width, r.srcHeight = t->height;
    r.transform = &tr;
    r.options = opts ? &opts->layer : nullptr;
    r.insertPos = opts ? opts->layer.insertPos : 0;
    r.content = c;
    // The first image uses the content's bitmaps, so it is marked not owned.
    r.image = cxLayerImage{b, m, a, 0, 0, t->width, t->height, 0, 0, t->width, t->height, 0};
    r.flags = CX_ADDLAYER_IMAGEREADY;
    if (int err = AddLayer(L, &r, nullptr)) {
        FreeLayerOwnContent(r.type, c);
        return err;
    }
    return 0;
}

// ---- shapes and paths ----

int AddShapeLayer(lua_State *L, const cxDrawOutput *out, const cxShape *shape, const cxDrawStyle *style,
                  uint32_t colour) {
    // A point is drawn straight into the output's target.
    if (shape->kind == CX_SHAPE_PLOT) {
        // A point is no layer: it goes into the background and shows at
        // once.
        cxDrawRect changed{};
        if (int err = RenderShape(&out->target, shape, style, colour, &changed)) return err;
        // A rectangle is marked dirty only when something changed and the output is the display.
        if (changed.width > 0 && out->kind == kOutDisplay) MarkRectDirty(L, changed.x, changed.y, changed.width, changed.height);
        return 0;
    }
    int32_t x = 0, y = 0, w = 0, h = 0;
    cxBitmap *bm = nullptr, *alpha = nullptr;
    // RenderShapeImage returns the box's top-left in x, y, which becomes the layer's position.
    if (int err = RenderShapeImage(shape, style, colour, &bm, &alpha, &x, &y, &w, &h)) return err;
    // The stored shape is moved by minus the box origin; with the box at 38,28, a corner at 40,30
    // is stored as 2,2.
    cxLayerShapeContent *c = NewShapeContent(shape, style, colour, x, y);
    if (!c) {
        FreeBitmap(bm);
        FreeAlphaChannel(alpha);
        return ERR_MEM;
    }
    // No transform or options are set, so both stay null.
    cxAddLayerRequest r{};
    r.type = int32_t(shape->kind);
    r.x = x, r.y = y;
    r.srcWidth = w, r.srcHeight = h;
    r.content = c;
    r.image = cxLayerImage{bm, nullptr, alpha, 0, 0, w, h, 0, 0, w, h, 1};
    r.flags = CX_ADDLAYER_IMAGEREADY;
    if (int err = AddLayer(L, &r, nullptr)) {
        FreeLayerOwnContent(r.type, c);
        // Unlike the text path, this function frees the owned bitmaps itself when AddLayer fails.
        FreeBitmap(bm);
        FreeAlphaChannel(alpha);
        return err;
    }
    return 0;
}

int AddPathLayer(lua_State *L, const cxPathRender *render, int optionsIndex) {
    cxDrawOutput out{};
    // The current draw output provides the target size that special positions are resolved
    // against.
    if (int err = GetCurrentDrawOutput(L, &out)) return err;
    // A shallow copy is used because RenderPathImage takes a non-const render.
    cxPathRender work = *render;
    int32_t bx = 0, by = 0, w = 0, h = 0;
    cxBitmap *bm = nullptr, *alpha = nullptr;
    // The first, untransformed render gives the size that the display options are read against.
    if (int err = RenderPathImage(&work, nullptr, &bm, &alpha, &bx, &by, &w, &h)) return err;
    cxTransformOptions t;
    cxLayerOptions lo;
    int err = optionsIndex ? ReadDisplayOptions(L, optionsIndex, w, h, 0, 0, 0, &t, &lo, CX_DOPT_INIT) : 0;
    if (!optionsIndex) InitDisplayOptions(&t, &lo, w, h, w, h, 0, 0);
    // The path is redrawn with the matrix, and bx, by, w and h are replaced by the turned image's
    // values.
    if (!err && !IsIdentityMatrix(t.matrix)) {
        // A turned drawing turns about its origin.
        FreeBitmap(bm);
        FreeAlphaChannel(alpha);
        bm = alpha = nullptr;
        err = RenderPathImage(&work, t.matrix, &bm, &alpha, &bx, &by, &w, &h);
    }
    // This also frees the first render when reading the options failed.
    if (err) {
        FreeBitmap(bm);
        FreeAlphaChannel(alpha);
        return err;
    }
    // A special X is resolved against the target width and moved left by the anchor's share of w;
    // otherwise x is path x plus bx minus that share, clamped before the conversion to int. For
    // example, x=100, bx=-5, w=50, anchorX=0.5 gives 70.
    const int32_t px = IsSpecialX(render->x) ? ResolveSpecialX(render->x, w, out.target.width, 0) - int32_t(w * t.anchorX)
                                            : int32_t(std::clamp(double(render->x) + bx - std::round(w * t.anchorX), -1e9, 1e9));
    const int32_t py = IsSpecialY(render->y) ? ResolveSpecialY(render->y, h, out.target.height, 0) - int32_t(h * t.anchorY)
                                            : int32_t(std::clamp(double(render->y) + by - std::round(h * t.anchorY), -1e9, 1e9));
    cxLayerPathContent *c = NewPathContent(render);
    if (!c) {
        FreeBitmap(bm);
        FreeAlphaChannel(alpha);
        return ERR_MEM;
    }
    // The origin lies at minus the image offset inside the image, so bx=-5 gives originX 5.
    c->originX = -bx, c->originY = -by;
    cxAddLayerRequest r{};
    r.type = CX_LAYER_VECTORPATH;
    // The path object is recorded as the layer's source.
    r.source = render->path;
    r.x = px, r.y = py;
    r.srcWidth = w, r.srcHeight = h;
    r.transform = &t;
    r.options = &lo;
    r.insertPos = lo.insertPos;
    r.content = c;
    r.image = cxLayerImage{bm, nullptr, alpha, 0, 0, w, h, 0, 0, w, h, 1};
    r.flags = CX_ADDLAYER_IMAGEREADY;
    if (int e = AddLayer(L, &r, nullptr)) {
        FreeLayerOwnContent(r.type, c);
        FreeBitmap(bm);
        FreeAlphaChannel(alpha);
        return e;
    }
    return 0;
}

// ---- the draw output ----

void Drawn(lua_State *L, const cxDrawOutput *out, const cxDrawRect *changed) {
    // Drawn draws the layers anew over the background, or leaves the work to the owner below.
    const cxDisplay *d = static_cast<const cxDisplay *>(out->display);
    // Drawn into the background copy: the layers go over it again.
    if (d && d->layersOn == 1 && out->kind == kOutDisplay && d->targetKind == kOutDisplay) {
        MarkRectDirty(L, changed->x, changed->y, changed->width, changed->height);
        return;
    }
    // In every other case the owner below handles the drawing, if it has a drawn member.
    if (g_saved.draw.drawn) g_saved.draw.drawn(L, out, changed);
}

int ClearToBackground(lua_State *L, const cxDrawOutput *out) {
    cxDisplay *d = static_cast<cxDisplay *>(out->display);
    // Any layer animated by an asynchronous draw refuses the clear with ERR_REMADLAYER before a
    // single layer is freed.
    if (d && d->layersOn) {
        if (cxBGPic *b = GetDisplayLayerBGPic(d)) {
            // A layer an asynchronous draw animates keeps them all.
            for (cxLayer *l = LayerOfNode(b->layers.head); l; l = NextLayer(l))
                if (IsAsyncDrawObject(l)) return ERR_REMADLAYER;
            // All layers are freed and the list is marked changed, so the next redraw sees it
            // empty.
            FreeAllLayers(L, b, 1, 1);
            MarkLayersChanged(b);
        }
        // For the layers output, when the display's layer BGPic is not its own bgpic, the clear
        // ends here and the owner below is not asked.
        if (out->kind == kOutLayers && GetDisplayLayerBGPic(d) != d->bgpic) return 0;
    }
    return g_saved.draw.clearToBackground ? g_saved.draw.clearToBackground(L, out) : 0;
}

// ---- SafeBlt and the display's picture ----

void RedrawForSafeBlt(lua_State *L, cxDisplay *d, cxBGPic *b, cxBitmap *dst, int32_t x, int32_t y, int32_t w,
                      int32_t h, uint32_t, int part) {
    // Part 1 redraws without sprites, part 2 redraws only sprites, and any other value redraws
    // both.
    const uint32_t flags = part == 1 ? CX_REDRAW_NOSPRITES : part == 2 ? CX_REDRAW_SPRITESONLY : 0;
    RedrawLayersRect(L, d, b, dst, x, y, w, h, flags, nullptr);
}

int SpriteOverlaps(cxBGPic *b, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The sprite table is read on each call; without an overlaps member the answer is 0.
    const cxLayerSpriteHooks *s = GetLayerSpriteHooks();
    return s->overlaps ? s->overlaps(b, x, y, w, h) : 0;
}

cxBitmap *BackBitmap(cxDisplay *d, int which) {
    // Back bitmap 0 comes from the owner below, or else is the display's picture.
    if (which == 0) return g_saved.blit.backBitmap ? g_saved.blit.backBitmap(d, 0) : d->picture;
    // A display with layers on or with sprites, and with a BGPic, hands out its composition buffer
    // instead.
    if ((d->layersOn == 1 || HasSprites(d)) && d->bgpic) return GetCompositionBuffer(nullptr, d);
    return g_saved.blit.backBitmap ? g_saved.blit.backBitmap(d, 1) : d->backBitmap[0];
}

int RefreshWhole(lua_State *L, cxDisplay *d, uint32_t flags) {
    // Composited displays without doubleBuffer1 redraw everything themselves; the others leave it
    // to the owner below, or else to PresentWholeDisplay.
    if ((d->layersOn == 1 || HasSprites(d)) && d->bgpic && !d->doubleBuffer1) {
        RedrawWholeDisplay(L, d);
        return 0;
    }
    return g_saved.picture.refreshWholeDisplay ? g_saved.picture.refreshWholeDisplay(L, d, flags)
                                               : PresentWholeDisplay(L, d, flags);
}

// ---- frames, ends, names ----

void Frame(lua_State *L, cxDisplay *d) {
    // The queued dirty rectangles are presented first, then the display's asynchronous draws run.
    PresentDisplayDirtyRects(L, d);
    RunDisplayAsyncDraws(L, d);
}

void DisplayFreed(lua_State *L, cxDisplay *d) {
    // The asynchronous draws are freed before the dirty rectangles are dropped.
    FreeAllAsyncDraws(L, d);
    DropDisplayDirtyRects(d);
}

// What animated the old BGPic goes with it, and lets go of its objects.
void NewBGPic(lua_State *L, cxDisplay *d) { FreeAllAsyncDraws(L, d); }

// When a render target ends, suppressed layers are shown again.
void SelectionEnded(lua_State *L, cxDisplay *d) { ReleaseSuppressedLayers(L, d); }

int PrepareLayerTarget(lua_State *L, int32_t position, int32_t frame, cxObjectID *brush) {
    cxLayer *l = GetLayerByPos(GetLayerOutputBGPic(), position);
    // A position with no layer yields ERR_LAYERRANGE.
    if (!l) return ERR_LAYERRANGE;
    return PrepareLayerForDrawing(L, l, frame, brush);
}

int ResolveLayerName(lua_State *, const char *name, int *position) {
    const int32_t pos = FindLayerPosByName(GetLayerOutputBGPic(), name);
    // A position of 0 means no layer has that name, and the name becomes the error detail.
    if (!pos) {
        SetErrorDetail(name);
        return ERR_FINDLAYER;
    }
    *position = pos;
    return 0;
}

}  // namespace

extern "C" void ReleaseSuppressedLayers(lua_State *L, cxDisplay *d) {
    // Clears the suppressed flag on every layer of the display's BGPic.
    if (!d || !d->bgpic) return;
    bool any = false;
    for (cxLayer *l = LayerOfNode(d->bgpic->layers.head); l; l = NextLayer(l)) {
        if (!l->suppressed) continue;
        l->suppressed = 0;
        any = true;
        // Hidden layers lose the flag without queuing a redraw; visible ones queue their display
        // rectangle.
        if (!l->hidden) QueueLayerDirtyRect(L, GetDisplayDirtyRects(d), l, l->display);
    }
    // The list is marked changed once, and only if some layer changed.
    if (any) MarkLayersChanged(d->bgpic);
    // A display target presents its dirty rectangles even when no layer changed.
    if (d->targetKind == kOutDisplay) PresentDisplayDirtyRects(L, d);
}

extern "C" void InstallLayerHooks(void) {
    // Set first, so RemoveLayerHooks undoes even a partly completed install.
    g_saved.installed = true;
    // The tables are zero-initialized, so the members left unset stay null.
    cxLayerHooks layers{};
    layers.redirectLayers = RedirectLayerSources;
    layers.addBitmapLayer = AddBitmapLayer;
    layers.parseFilterTable = ParseFiltersHook;
    layers.applyLayerFilters = ApplyFiltersHook;
    layers.countLayers = CountLayersHook;
    layers.freeLayers = FreeLayersHook;
    layers.redrawDisplayRect = RedrawDisplayRectHook;
    layers.composeDisplay = ComposeDisplay;
    layers.findLayerArg = FindLayerArgHook;
    layers.layerAt = LayerAtHook;
    layers.layerGeometry = LayerGeometryHook;
    layers.moveLayer = MoveLayerHook;
    layers.isLayerListed = IsLayerListedHook;
    layers.startAsyncDraw = StartAsyncDrawHook;
    SetLayerHooks(&layers);
    // These aggregate initializers fill the members positionally, so their order must follow each
    // struct's declaration.
    const cxLayerSpriteHooks sprites{DrawSpritesHook, SpritesOverHook, DrawSpritesInBoxesHook, ComposeSpritesHook};
    SetLayerSpriteHooks(&sprites);
    SetSpriteCollisionHook(SpriteCollisionHook);

    const cxTextLayerHooks text{AddTextLayer, AddTextObjectLayer};
    SetTextLayerHooks(&text);
    SetPathLayerHook(AddPathLayer);

    cxDrawOutputHooks draw{};
    draw.addShapeLayer = AddShapeLayer;
    draw.drawn = Drawn;
    draw.clearToBackground = ClearToBackground;
    SetDrawOutputHooksOf(CX_HOOKS_LAYERS, &draw);

    cxSafeBltHooks blit{};
    blit.redrawLayersRect = RedrawForSafeBlt;
    blit.spriteOverlaps = SpriteOverlaps;
    blit.backBitmap = BackBitmap;
    SetSafeBltHooksOf(CX_HOOKS_LAYERS, &blit);

    cxDisplayPictureHooks picture{};
    picture.refreshWholeDisplay = RefreshWhole;
    SetDisplayPictureHooksOf(CX_HOOKS_LAYERS, &picture);

    // HasAsyncDrawOnDisplay is registered directly, with no wrapper.
    const cxDisplayFrameHooks frames{Frame, DisplayFreed, HasAsyncDrawOnDisplay, NewBGPic};
    SetDisplayFrameHooks(&frames);
    SetRenderTargetEndHook(SelectionEnded);
    SetLayerNameResolver(ResolveLayerName);
    const cxLayerTargetHooks target{PrepareLayerTarget, LayerBrushDrawn};
    SetLayerTargetHooks(&target);
}

extern "C" void RemoveLayerHooks(void) {
    // Each table set by InstallLayerHooks is cleared, in the same order.
    if (!g_saved.installed) return;
    SetLayerHooks(nullptr);
    SetLayerSpriteHooks(nullptr);
    SetSpriteCollisionHook(nullptr);
    SetTextLayerHooks(nullptr);
    SetPathLayerHook(nullptr);
    SetDrawOutputHooksOf(CX_HOOKS_LAYERS, nullptr);
    SetSafeBltHooksOf(CX_HOOKS_LAYERS, nullptr);
    SetDisplayPictureHooksOf(CX_HOOKS_LAYERS, nullptr);
    SetDisplayFrameHooks(nullptr);
    SetRenderTargetEndHook(nullptr);
    SetLayerNameResolver(nullptr);
    SetLayerTargetHooks(nullptr);
    g_saved.installed = false;
}
