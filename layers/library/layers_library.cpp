/*
 * Registers the "layers" script commands and collision constants, then sets up the compositor
 * state, the clip region list and the layer button state. Only after all of that does it mark the
 * library open. FreeLayerLibraryState undoes this at exit: it frees every BGPic's and display's
 * layers, the asynchronous draws, the move lists, the compositor state and the clip regions, then
 * marks the library closed. IsLayersLibraryOpen reports that mark, and the WhileOpen-wrapped
 * callbacks test it, so those callbacks reach the layer code only between a successful open and
 * the clean-up.
 */
#include "layers/library/layers_library.h"

#include "display/display_record.h"
#include "engine/runtime/runtime.h"
#include "errors/error_codes.h"
#include "images/bgpics/bgpic.h"
#include "layers/core/async_draw.h"
#include "layers/core/clip_regions.h"
#include "layers/render/collision.h"
#include "layers/render/compositor.h"
#include "layers/library/layer_hooks.h"
#include "layers/render/layer_insert.h"
#include "layers/library/layer_ops_commands.h"
#include "layers/ops/layer_buttons.h"
#include "layers/ops/move_lists.h"

namespace {

// Between the opening and the clean-up at exit.
bool g_open = false;

// The list ends with a null pair. The same array is given both to luaL_openlib and to
// AddCommandLibrary under "layers".
const luaL_reg kCommands[] = {
    {"EnableLayers", CmdEnableLayers},
    {"DisableLayers", CmdDisableLayers},
    {"GetLayerAtPos", CmdGetLayerAtPos},
    {"LayerExists", CmdLayerExists},
    {"SetLayerName", CmdSetLayerName},
    {"DumpLayers", CmdDumpLayers},
    {"CreateLayer", CmdCreateLayer},
    {"SelectLayer", CmdSelectLayer},
    {"Collision", CmdCollision},
    {"TranslateLayer", CmdTranslateLayer},
    {"SwapLayers", CmdSwapLayers},
    {"ShowLayer", CmdShowLayer},
    {"HideLayer", CmdHideLayer},
    {"RemoveLayers", CmdRemoveLayers},
    {"FreeLayers", CmdFreeLayers},
    {"GetLayerStyle", CmdGetLayerStyle},
    {"SetLayerStyle", CmdSetLayerStyle},
    {"SetLayerAnchor", CmdSetLayerAnchor},
    {"TransformLayer", CmdTransformLayer},
    {"RotateLayer", CmdRotateLayer},
    {"ScaleLayer", CmdScaleLayer},
    {"SetLayerLight", CmdSetLayerLight},
    {"SetLayerTint", CmdSetLayerTint},
    {"SetLayerTransparency", CmdSetLayerTransparency},
    {"SetLayerFilter", CmdSetLayerFilter},
    {"SetLayerBorder", CmdSetLayerBorder},
    {"SetLayerShadow", CmdSetLayerShadow},
    {"RemoveLayer", CmdRemoveLayer},
    {"Undo", CmdUndo},
    {"SetLayerZPos", CmdSetLayerZPos},
    {"LayerToBack", CmdLayerToBack},
    {"LayerToFront", CmdLayerToFront},
    {"NextFrame", CmdNextFrame},
    {"InsertLayer", CmdInsertLayer},
    {"ModifyLayerFrames", CmdModifyLayerFrames},
    {"AddMove", CmdAddMove},
    {"ClearMove", CmdClearMove},
    {"DoMove", CmdDoMove},
    {"PlayLayer", CmdPlayLayer},
    {"StopLayer", CmdStopLayer},
    {"PauseLayer", CmdPauseLayer},
    {"ResumeLayer", CmdResumeLayer},
    {"SeekLayer", CmdSeekLayer},
    {"SetLayerVolume", CmdSetLayerVolume},
    {nullptr, nullptr},
};

// The list ends with a null entry. Each script name carries the number of its CX_COLLIDE_ value.
const luaL_Const kConstants[] = {
    {"BRUSH_VS_BOX", nullptr, CX_COLLIDE_BRUSH_VS_BOX},
    {"LAYER_VS_BOX", nullptr, CX_COLLIDE_LAYER_VS_BOX},
    {"SPRITE_VS_BOX", nullptr, CX_COLLIDE_SPRITE_VS_BOX},
    {"SPRITE_VS_BRUSH", nullptr, CX_COLLIDE_SPRITE_VS_BRUSH},
    {nullptr, nullptr, 0},
};

}  // namespace

// An early return leaves g_open false, so the callbacks keep their closed answers. Nothing
// registered before the failure is undone here.
extern "C" int OpenLayersLibrary(lua_State *L) {
    luaL_openlib(L, nullptr, kCommands, 0);
    if (int err = AddCommandLibrary(kCommands, "layers")) return err;
    luaL_openconstants(L, kConstants, 0);
    // A nonzero answer from InitCompositorState is reported as ERR_MEM.
    if (InitCompositorState()) return ERR_MEM;
    // The returned list is not kept.
    GetClipRegionList();
    SetLayerButtonState(L);
    // The flag is set last, so callbacks see the library open only after its state exists.
    g_open = true;
    return 0;
}

extern "C" void FreeLayerLibraryState(lua_State *L) {
    // Layers of BGPics still alive (the displays' own pictures go with the
    // displays, listed BGPics before this) are freed here. Layers letting go
    // of the BGPics they show may free those on the way: the walk starts
    // again after each, and a BGPic is held while its own layers go.
    for (;;) {
        // Each pass starts again from the first BGPic, because freeing layers may have freed other
        // BGPics in the chain. The loop ends when no BGPic with layers remains.
        cxBGPic *b = GetFirstBGPic();
        while (b && !b->layers.count) b = reinterpret_cast<cxBGPic *>(b->header.next);
        if (!b) break;
        AddBGPicLayerUse(b);
        FreeAllLayers(L, b, 0, 1);
        // Dropping the use may free b, so b is not touched afterwards; the next pass walks from
        // the start.
        DropBGPicLayerUse(L, b);
    }
    // Displays' own BGPics are handled only after the listed ones.
    for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d))
        if (d->bgpic) FreeAllLayers(L, d->bgpic, 0, 1);
    // nullptr here covers asynchronous draws of every display.
    FreeAllAsyncDraws(L, nullptr);
    FreeAllMoveLists();
    FreeCompositorState();
    FreeAllClipRegions();
    SetLayerButtonState(nullptr);
    // The flag is cleared last, so callbacks reached while the state above is being freed still
    // see the library open.
    g_open = false;
}

extern "C" int IsLayersLibraryOpen(void) { return g_open; }
