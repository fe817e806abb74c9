// The layers over the display's output: direct drawing and Cls on a
// display with layers, SafeBlt's redraw and back bitmaps (with the sprites
// among the layers), and the whole picture's refresh. Where layers are
// off, or the library is closed, the callbacks hand over to the owners
// below.
#include "layers/library/layer_hook_callbacks.h"

#include "display/display_record.h"
#include "display/picture.h"
#include "errors/error_codes.h"
#include "images/sprites/sprite.h"
#include "layers/core/async_draw.h"
#include "layers/core/layer_list.h"
#include "layers/render/compositor.h"
#include "layers/render/layer_insert.h"
#include "layers/render/show_changes.h"

namespace {

constexpr uint32_t kOutDisplay = 21, kOutLayers = 1;

}  // namespace

namespace cx::layerhooks {

// ---- the display's output ----

void RedrawDisplayRectHook(lua_State *L, cxDisplay *d, int32_t x, int32_t y, int32_t w, int32_t h) {
    RedrawDisplayRectOf(L, d, x, y, w, h);
}


namespace {

// Sprites shown over the display's picture: it is composited, not shown as it is.
bool HasSprites(const cxDisplay *d) { return d->bgpic && GetSpriteDrawList(d->bgpic); }

}  // namespace

// ---- the draw output ----

void Drawn(lua_State *L, const cxDrawOutput *out, const cxDrawRect *changed) {
    const cxDisplay *d = static_cast<const cxDisplay *>(out->display);
    // Drawn into the background copy: the layers go over it again.
    if (IsLayersLibraryOpen() && d && d->layersOn == 1 && out->kind == kOutDisplay &&
        d->targetKind == kOutDisplay) {
        MarkRectDirty(L, changed->x, changed->y, changed->width, changed->height);
        return;
    }
    if (g_saved.draw.drawn) g_saved.draw.drawn(L, out, changed);
}

int ClearToBackground(lua_State *L, const cxDrawOutput *out) {
    cxDisplay *d = static_cast<cxDisplay *>(out->display);
    if (IsLayersLibraryOpen() && d && d->layersOn) {
        if (cxBGPic *b = GetDisplayLayerBGPic(d)) {
            // A layer an asynchronous draw animates keeps them all.
            for (cxLayer *l = LayerOfNode(b->layers.head); l; l = NextLayer(l))
                if (IsAsyncDrawObject(l)) return ERR_REMADLAYER;
            FreeAllLayers(L, b, 1, 1);
            MarkLayersChanged(b);
        }
        if (out->kind == kOutLayers && GetDisplayLayerBGPic(d) != d->bgpic) return 0;
    }
    return g_saved.draw.clearToBackground ? g_saved.draw.clearToBackground(L, out) : 0;
}

// ---- SafeBlt and the display's picture ----

void RedrawForSafeBlt(lua_State *L, cxDisplay *d, cxBGPic *b, cxBitmap *dst, int32_t x, int32_t y, int32_t w,
                      int32_t h, uint32_t, int part) {
    const uint32_t flags = part == 1 ? CX_REDRAW_NOSPRITES : part == 2 ? CX_REDRAW_SPRITESONLY : 0;
    RedrawLayersRect(L, d, b, dst, x, y, w, h, flags, nullptr);
}

int SpriteOverlaps(cxBGPic *b, int32_t x, int32_t y, int32_t w, int32_t h) { return RectOverlapsSprites(b, x, y, w, h); }

cxBitmap *BackBitmap(cxDisplay *d, int which) {
    if (which == 0) return g_saved.blit.backBitmap ? g_saved.blit.backBitmap(d, 0) : d->picture;
    if (IsLayersLibraryOpen() && (d->layersOn == 1 || HasSprites(d)) && d->bgpic)
        return GetCompositionBuffer(nullptr, d);
    return g_saved.blit.backBitmap ? g_saved.blit.backBitmap(d, 1) : d->backBitmap[0];
}

int RefreshWhole(lua_State *L, cxDisplay *d, uint32_t flags) {
    if (IsLayersLibraryOpen() && (d->layersOn == 1 || HasSprites(d)) && d->bgpic && !d->doubleBuffer1) {
        RedrawWholeDisplay(L, d);
        return 0;
    }
    return g_saved.picture.refreshWholeDisplay ? g_saved.picture.refreshWholeDisplay(L, d, flags)
                                               : PresentWholeDisplay(L, d, flags);
}

}  // namespace cx::layerhooks
