// The layers library's callbacks into the libraries below (held in the
// layer_*_hooks.cpp files, by the side they serve), set here as the layers'
// own members, over what the libraries below answer, and taken away on
// removal. The layers' installer runs this once for the whole run.
#include "layers/library/layer_hooks.h"

#include "display/frame_hooks.h"
#include "engine/runtime/runtime.h"
#include "errors/error_codes.h"
#include "images/output/output_redirect.h"
#include "layers/core/async_draw.h"
#include "layers/library/layer_hook_callbacks.h"
#include "layers/render/compositor.h"
#include "layers/render/layer_insert.h"
#include "layers/render/text_object_layer.h"

namespace cx::layerhooks {

// Saved's members bind their references by calling the Get…HooksBelow functions when this global
// is constructed, before InstallLayerHooks sets anything. The installed flag stays false until
// InstallLayerHooks runs, and RemoveLayerHooks checks it.
Saved g_saved;

}  // namespace cx::layerhooks

using namespace cx::layerhooks;

// Most callbacks are wrapped in WhileOpen, so while the library is closed they answer nothing,
// null, 0 or the error code given as the second template argument. The layers' own callbacks stay
// in place for the whole run.
extern "C" void InstallLayerHooks(void) {
    g_saved.installed = true;
    cxLayerHooks layers{};
    layers.redirectLayers = WhileOpen<RedirectLayerSources>::Call;
    // If a layer is added while the library is closed, the caller gets ERR_NOLAYERS instead of 0.
    layers.addBitmapLayer = WhileOpen<AddBitmapLayer, ERR_NOLAYERS>::Call;
    layers.parseFilterTable = WhileOpen<ParseFiltersHook>::Call;
    layers.applyLayerFilters = WhileOpen<ApplyFiltersHook>::Call;
    layers.countLayers = WhileOpen<CountLayersHook>::Call;
    layers.freeLayers = WhileOpen<FreeLayersHook>::Call;
    layers.redrawDisplayRect = WhileOpen<RedrawDisplayRectHook>::Call;
    // This is the only layer-table member not wrapped: ComposeDisplay is reached whether or not
    // the library is open.
    layers.composeDisplay = ComposeDisplay;
    // An asynchronous draw started while the library is closed is refused with ERR_WRONGUSAGE.
    layers.startAsyncDraw = WhileOpen<StartAsyncDrawHook, ERR_WRONGUSAGE>::Call;
    SetLayerHooks(&layers);

    const cxTextLayerHooks text{WhileOpen<AddTextLayer, ERR_NOLAYERS>::Call,
                                WhileOpen<AddTextObjectLayer, ERR_NOLAYERS>::Call};
    SetTextLayerHooks(&text);
    SetPathLayerHook(WhileOpen<AddPathLayer, ERR_NOLAYERS>::Call);

    // These hand over to the owners below while the library is closed.
    cxDrawOutputHooks draw{};
    draw.addShapeLayer = WhileOpen<AddShapeLayer, ERR_NOLAYERS>::Call;
    // Drawn and ClearToBackground test IsLayersLibraryOpen themselves and fall back to
    // g_saved.draw, so they are not wrapped.
    draw.drawn = Drawn;
    draw.clearToBackground = ClearToBackground;
    SetDrawOutputHooksOf(CX_HOOKS_LAYERS, &draw);

    cxSafeBltHooks blit{};
    blit.redrawLayersRect = WhileOpen<RedrawForSafeBlt>::Call;
    blit.spriteOverlaps = WhileOpen<SpriteOverlaps>::Call;
    // BackBitmap and RefreshWhole make the same open test and hand over to g_saved.blit or
    // g_saved.picture, so they are not wrapped either.
    blit.backBitmap = BackBitmap;
    SetSafeBltHooksOf(CX_HOOKS_LAYERS, &blit);

    cxDisplayPictureHooks picture{};
    picture.refreshWholeDisplay = RefreshWhole;
    SetDisplayPictureHooksOf(CX_HOOKS_LAYERS, &picture);

    // The members go in the struct's order: frame, display freed, async-draw query, new BGPic.
    // While the library is closed, the query answers 0.
    const cxDisplayFrameHooks frames{WhileOpen<Frame>::Call, WhileOpen<DisplayFreed>::Call,
                                     WhileOpen<HasAsyncDrawOnDisplay>::Call, WhileOpen<NewBGPic>::Call};
    SetDisplayFrameHooks(&frames);
    SetRenderTargetEndHook(WhileOpen<SelectionEnded>::Call);
    // A layer name looked up while the library is closed fails with ERR_FINDLAYER.
    SetLayerNameResolver(WhileOpen<ResolveLayerName, ERR_FINDLAYER>::Call);
    const cxLayerTargetHooks target{WhileOpen<PrepareLayerTarget, ERR_LAYERRANGE>::Call,
                                    WhileOpen<LayerBrushDrawn>::Call};
    SetLayerTargetHooks(&target);
}

// Each setter gets nullptr. The installed guard makes a call before installation, or a second
// call, do nothing.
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
