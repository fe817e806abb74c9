// The layers library's one installer: the callbacks it registers with the
// libraries below (held in the layer_*_hooks.cpp files, by the side they
// serve) are set here as the layers' own members, over what the libraries
// below answer, and taken away on removal.
#include "layers/library/layer_hooks.h"

#include "display/frame_hooks.h"
#include "engine/runtime/runtime.h"
#include "images/output/output_redirect.h"
#include "layers/core/async_draw.h"
#include "layers/library/layer_hook_callbacks.h"
#include "layers/render/compositor.h"
#include "layers/render/layer_insert.h"

namespace cx::layerhooks {

Saved g_saved;

}  // namespace cx::layerhooks

using namespace cx::layerhooks;

extern "C" void InstallLayerHooks(void) {
    g_saved.installed = true;
    cxLayerHooks layers{};
    layers.redirectLayers = RedirectLayerSources;
    layers.addBitmapLayer = AddBitmapLayer;
    layers.parseFilterTable = ParseFiltersHook;
    layers.applyLayerFilters = ApplyFiltersHook;
    layers.countLayers = CountLayersHook;
    layers.freeLayers = FreeLayersHook;
    layers.redrawDisplayRect = RedrawDisplayRectHook;
    layers.composeDisplay = ComposeDisplay;
    layers.startAsyncDraw = StartAsyncDrawHook;
    SetLayerHooks(&layers);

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

    const cxDisplayFrameHooks frames{Frame, DisplayFreed, HasAsyncDrawOnDisplay, NewBGPic};
    SetDisplayFrameHooks(&frames);
    SetRenderTargetEndHook(SelectionEnded);
    SetLayerNameResolver(ResolveLayerName);
    const cxLayerTargetHooks target{PrepareLayerTarget, LayerBrushDrawn};
    SetLayerTargetHooks(&target);
}

extern "C" void RemoveLayerHooks(void) {
    if (!g_saved.installed) return;
    SetLayerHooks(nullptr);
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
