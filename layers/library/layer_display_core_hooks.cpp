// The layers' side of the display core and the images library: a
// displayed brush, BGPic part, anim frame or caller image becomes a layer,
// options' filters are read and applied, a BGPic's layers are counted,
// freed and composed, and asynchronous draws run as the layers' own.
#include "layers/library/layer_hook_callbacks.h"

#include <new>

#include "display/display_record.h"
#include "errors/error_codes.h"
#include "images/core/display_options.h"
#include "layers/core/async_draw.h"
#include "layers/core/layer_list.h"
#include "layers/render/compositor.h"
#include "layers/render/filters.h"
#include "layers/render/layer_insert.h"

namespace cx::layerhooks {

// ---- the display core ----

int AddBitmapLayer(lua_State *L, int kind, cxObjectID id, int32_t srcX, int32_t srcY, int32_t x, int32_t y,
                   int32_t w, int32_t h, const cxTransformOptions *t, const cxLayerOptions *lo, cxBitmap *bitmap,
                   cxBitmap *mask, cxBitmap *alpha, void *insertBefore, uint32_t, intptr_t value) {
    // value: an anim layer's frame (0-based).
    cxAddLayerRequest r{};
    r.source = id;
    r.x = x, r.y = y;
    r.srcWidth = w, r.srcHeight = h;
    r.transform = t;
    r.options = lo;
    r.insertPos = lo ? lo->insertPos : 0;
    if (insertBefore) r.insertPos = GetLayerListPos(static_cast<cxLayer *>(insertBefore));
    switch (kind) {
    case CX_OBJ_BRUSH:
    case CX_OBJ_BRUSHPART:
        r.type = (srcX || srcY || kind == CX_OBJ_BRUSHPART) ? CX_LAYER_BRUSHPART : CX_LAYER_BRUSH;
        r.srcX = srcX, r.srcY = srcY;
        return AddLayer(L, &r, nullptr);
    case CX_OBJ_VIDEO:
        // The video library brings the picture; without one there is none.
        if (!bitmap) return ERR_WRONGUSAGE;
        break;
    default: break;
    }
    // Everything else brings its image, which the layer keeps.
    if (!bitmap) return ERR_WRONGUSAGE;
    r.type = kind == CX_OBJ_ANIM ? CX_LAYER_ANIM : kind == CX_OBJ_BGPICPART ? CX_LAYER_BGPICPART : kind;
    if (kind == CX_OBJ_ANIM) r.frame = int32_t(value);
    // A BGPic part remembers where it was cut from.
    if (kind == CX_OBJ_BGPICPART) r.srcX = srcX, r.srcY = srcY;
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
    ParseFilterTable(L, table, l->filters, &has, &err);
    return err;
}

int ApplyFiltersHook(lua_State *, const cxLayerOptions *l, cxBitmap *bitmap, cxBitmap *mask, cxBitmap *alpha,
                     int32_t w, int32_t h) {
    ApplyLayerFilters(l->filters, bitmap, mask, alpha, w, h, 0);
    return 0;
}

int CountLayersHook(const cxBGPic *b) { return CountLayers(b); }

void FreeLayersHook(lua_State *L, cxBGPic *b) { FreeAllLayers(L, b, 0, 1); }

cxBitmap *ComposeDisplay(lua_State *L, cxDisplay *d) {
    // Closed: the display's own picture, as without layers.
    if (!IsLayersLibraryOpen()) return d->picture;
    cxBitmap *c = GetCompositionBuffer(L, d);
    if (c && d->bgpic) RedrawLayersRect(L, d, d->bgpic, c, 0, 0, d->pictureWidth, d->pictureHeight, 0, nullptr);
    return c;
}

// ---- asynchronous draws of the images library ----

namespace {

static_assert(CX_ASYNCUSE_LAYER_REPLACED == CX_ASYNC_LAYER_REPLACED && CX_ASYNCUSE_ANIMATES == CX_ASYNC_ANIMATES,
              "the control codes are shared");

struct AsyncUse {
    cxAsyncClient client;
    void *user;
};

int AsyncUseFrame(lua_State *L, cxAsyncDraw *a, int *done) {
    auto *u = static_cast<AsyncUse *>(a->userData);
    return u->client.frame ? u->client.frame(L, u->user, done) : (*done = 1, 0);
}

void AsyncUseRelease(cxAsyncDraw *a) {
    auto *u = static_cast<AsyncUse *>(a->userData);
    if (u->client.release) u->client.release(u->user);
    delete u;
}

intptr_t AsyncUseControl(cxAsyncDraw *a, int code, void *object) {
    auto *u = static_cast<AsyncUse *>(a->userData);
    return u->client.control ? u->client.control(u->user, code, object) : 0;
}

}  // namespace

int StartAsyncDrawHook(lua_State *, const cxAsyncClient *client, void *user, void **handle) {
    auto *u = new (std::nothrow) AsyncUse{*client, user};
    if (!u) return ERR_MEM;
    cxAsyncDraw *a = nullptr;
    if (int err = CreateAsyncDraw(0, AsyncUseFrame, nullptr, AsyncUseRelease, AsyncUseControl, u, &a)) {
        delete u;
        return err;
    }
    *handle = a;
    return 0;
}

}  // namespace cx::layerhooks
