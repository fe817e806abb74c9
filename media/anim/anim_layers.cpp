// Anims and layers: the anim layer a playback advances, asynchronous
// playback through the async-draw registry, and the hook through which
// the layers library displays an anim frame.
#include <stdlib.h>
#include <string.h>

#include "display/display.h"
#include "errors/errors.h"
#include "images/bgpics/bgpic.h"
#include "images/core/display_core.h"
#include "images/core/layer_use.h"
#include "layers/core/anim_hooks.h"
#include "layers/core/async_draw.h"
#include "layers/core/layer.h"
#include "layers/core/layer_content.h"
#include "layers/core/layer_list.h"
#include "layers/render/layer_rerender.h"
#include "media/anim/anim_internal.h"
#include "media/anim/anim_play.h"

namespace {

// Whether a layer is still in the list of some BGPic: a playback's layer
// may have gone while events ran. Pointers are compared, never followed.
bool ListHolds(const cxBGPic *b, const void *layer) {
    // A null BGPic counts as 0 layers, so it never holds a layer. Positions run from 1 to the
    // count.
    for (int32_t i = 1, n = b ? CountLayers(b) : 0; i <= n; ++i)
        if (GetLayerByPos(b, i) == layer) return true;
    return false;
}

// (BGPics a display owns are on no list of the BGPic library.)
bool LayerIsListed(const void *layer) {
    // Walks the BGPic library's list through header.next, then each display's own BGPic. Each call
    // visits every layer of every BGPic in the worst case.
    for (cxBGPic *b = GetFirstBGPic(); b; b = reinterpret_cast<cxBGPic *>(b->header.next))
        if (ListHolds(b, layer)) return true;
    for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d))
        if (ListHolds(d->bgpic, layer)) return true;
    return false;
}

// ---- asynchronous playback ----

int AsyncFrame(lua_State *L, cxAsyncDraw *draw, int *done) {
    // userData is the playback that StartAsyncPlayback gave to CreateAsyncDraw; each frame step
    // goes to AnimPlaybackStepIn.
    auto *p = static_cast<cxAnimPlayback *>(draw->userData);
    return AnimPlaybackStepIn(L, p, done);
}

// The playback is freed together with its async draw.
void AsyncRelease(cxAsyncDraw *draw) { FreeAnimPlayback(static_cast<cxAnimPlayback *>(draw->userData)); }

intptr_t AsyncControl(cxAsyncDraw *draw, int code, void *object) {
    auto *p = static_cast<cxAnimPlayback *>(draw->userData);
    void *layer = GetAnimPlaybackLayer(p);
    switch (code) {
    // Answers 1 only when this playback has a layer and the asked object is that layer.
    case CX_ASYNC_ANIMATES: return layer && object == layer ? 1 : 0;
    case CX_ASYNC_LAYER_REPLACED: {
        // The object is a pair: the old layer, then its replacement. The playback follows the
        // replacement only if the old one was its layer.
        auto **pair = static_cast<void **>(object);
        if (layer && pair[0] == layer) SetAnimPlaybackLayer(p, pair[1]);
        return 0;
    }
    default: return 0;
    }
}

}  // namespace

extern "C" int IsAnimLayerListed(const void *layer) { return LayerIsListed(layer); }

extern "C" int AnimLayersAvailable(void) { return GetLayerHooks()->addBitmapLayer != nullptr; }

extern "C" int AddAnimLayer(lua_State *L, cxObjectID id, int32_t frame, int32_t x, int32_t y,
                            const cxTransformOptions *t, const cxLayerOptions *l, void **layer) {
    *layer = nullptr;
    cxAnim *a = nullptr;
    if (int err = FindAnim(L, id, &a, 0)) return err;
    cxBitmap *b = nullptr, *m = nullptr, *al = nullptr;
    if (int err = GetAnimFrameBitmaps(a, frame, 0, 0, &b, &m, &al)) return err;
    cxDrawRequest r{};
    r.kind = CX_OBJ_ANIM;
    r.id = id;
    r.bitmap = b, r.mask = m, r.alpha = al;
    r.objectWidth = a->width, r.objectHeight = a->height;
    r.x = x, r.y = y;
    r.transform = const_cast<cxTransformOptions *>(t);
    r.layerOptions = const_cast<cxLayerOptions *>(l);
    r.value = frame;
    r.flags = CX_DRAW_NOSHORTCUT;
    const int err = DrawBitmapCore(L, &r);
    // For a disk-based anim, the frame bitmaps are freed after drawing whether the draw failed or
    // not.
    if (a->diskBased) {
        FreeBitmap(b);
        FreeMask(m);
        FreeAlphaChannel(al);
    }
    if (err) return err;
    // A successful draw that added no layer still fails, with ERR_NOLAYERS.
    if (!(r.flags & CX_DRAW_LAYERADDED)) return ERR_NOLAYERS;
    // The new layer: the front-most one showing the anim.
    const cxBGPic *bgpic = GetLayerOutputBGPic();
    // Searches from the highest position down for an anim layer with the same source ID. If none
    // is found, the result is ERR_LAYERRANGE.
    for (int32_t i = CountLayers(bgpic); i >= 1; --i) {
        cxLayer *candidate = GetLayerByPos(bgpic, i);
        if (candidate->type == CX_LAYER_ANIM && candidate->source.number == id.number &&
            candidate->source.pointer == id.pointer) {
            *layer = candidate;
            return 0;
        }
    }
    return ERR_LAYERRANGE;
}

extern "C" int SetAnimLayerFrame(lua_State *L, void *layerPointer, int32_t frame) {
    // Checked before the pointer is dereferenced, since the layer may have left every list.
    if (!LayerIsListed(layerPointer)) return ERR_LAYERRANGE;
    auto *layer = static_cast<cxLayer *>(layerPointer);
    cxAnim *a = nullptr;
    if (int err = FindAnim(L, layer->source, &a, CX_ANIM_PENDING)) return err;
    cxBitmap *b = nullptr, *m = nullptr, *al = nullptr;
    if (int err = GetAnimFrameBitmaps(a, frame, 1, 0, &b, &m, &al)) return err;
    cxLayerImageContent *content = NewImageContent(b, m, al, a->width, a->height);
    if (!content) {
        FreeBitmap(b);
        FreeMask(m);
        FreeAlphaChannel(al);
        return ERR_MEM;
    }
    // The old content is freed only once the new content exists, so every failure above leaves the
    // layer as it was.
    FreeLayerOwnContent(CX_LAYER_ANIM, layer->content);
    layer->content = content;
    // The frame is recorded in all three records of the layer before it is re-rendered over its
    // previous box.
    layer->base->partX = frame;
    layer->picture->partX = frame;
    layer->display->partX = frame;
    return RenderLayerImage(L, layer, CX_RENDER_PREVIOUSBOX);
}

extern "C" int StartAsyncPlayback(lua_State *, cxAnimPlayback *p, cxAsyncPlaybackHandle *handle) {
    cxAsyncDraw *draw = nullptr;
    if (int err = CreateAsyncDraw(0, AsyncFrame, nullptr, AsyncRelease, AsyncControl, p, &draw)) return err;
    // The handle is optional. After success, the playback belongs to the draw and is freed by
    // AsyncRelease.
    if (handle) {
        handle->id = GetObjectID(&draw->header);
        handle->draw = draw;
    }
    return 0;
}

extern "C" void InstallAnimLayerHooks(void) {
    // Installs DisplayAnimFrameByID as the hook through which the layers library displays an anim
    // frame.
    const cxLayerAnimHooks hooks{DisplayAnimFrameByID};
    SetLayerAnimHooks(&hooks);
}
