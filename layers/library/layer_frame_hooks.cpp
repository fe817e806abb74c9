// The layers at the display's frame and ends: dirty boxes are presented
// and asynchronous draws run once a frame and go with their display or
// BGPic, layers held back while the display drew into its BGPic appear,
// and a layer named or numbered as a drawing target is found and
// prepared.
#include "layers/library/layer_hook_callbacks.h"

#include "display/display_record.h"
#include "engine/runtime/runtime.h"
#include "errors/error_codes.h"
#include "images/sprites/sprite.h"
#include "layers/core/async_draw.h"
#include "layers/core/dirty_queue.h"
#include "layers/core/layer_list.h"
#include "layers/render/compositor.h"
#include "layers/render/layer_insert.h"

namespace {

constexpr uint32_t kOutDisplay = 21;

}  // namespace

namespace cx::layerhooks {

// ---- frames, ends, names ----

void Frame(lua_State *L, cxDisplay *d) {
    PresentDisplayDirtyRects(L, d);
    RunDisplayAsyncDraws(L, d);
}

void DisplayFreed(lua_State *L, cxDisplay *d) {
    FreeAllAsyncDraws(L, d);
    DropDisplayDirtyRects(d);
}

// What animated the old BGPic goes with it, and lets go of its objects;
// so do the sprites shown on it, unless another display still shows it.
void NewBGPic(lua_State *L, cxDisplay *d) {
    FreeAllAsyncDraws(L, d);
    if (!d->bgpic) return;
    for (cxDisplay *o = GetFirstDisplay(); o; o = GetNextDisplay(o))
        if (o != d && o->bgpic == d->bgpic) return;
    FreeSpriteDrawNodes(d->bgpic);
}

void SelectionEnded(lua_State *L, cxDisplay *d) { ReleaseSuppressedLayers(L, d); }

int PrepareLayerTarget(lua_State *L, int32_t position, int32_t frame, cxObjectID *brush) {
    cxLayer *l = GetLayerByPos(GetLayerOutputBGPic(), position);
    if (!l) return ERR_LAYERRANGE;
    return PrepareLayerForDrawing(L, l, frame, brush);
}

int ResolveLayerName(lua_State *, const char *name, int *position) {
    const int32_t pos = FindLayerPosByName(GetLayerOutputBGPic(), name);
    if (!pos) {
        SetErrorDetail(name);
        return ERR_FINDLAYER;
    }
    *position = pos;
    return 0;
}

}  // namespace cx::layerhooks

extern "C" void ReleaseSuppressedLayers(lua_State *L, cxDisplay *d) {
    if (!d || !d->bgpic) return;
    bool any = false;
    for (cxLayer *l = LayerOfNode(d->bgpic->layers.head); l; l = NextLayer(l)) {
        if (!l->suppressed) continue;
        l->suppressed = 0;
        any = true;
        if (!l->hidden) QueueLayerDirtyRect(L, GetDisplayDirtyRects(d), l, l->display);
    }
    if (any) MarkLayersChanged(d->bgpic);
    if (d->targetKind == kOutDisplay) PresentDisplayDirtyRects(L, d);
}

