// The engine's record of one effect run on a display, and what its three
// files share: the loop, the pictures and the end of a run
// (effect_engine.cpp), the preparation of the new picture by target
// (effect_targets.cpp) and the asynchronous road (effect_async.cpp).
// Private to the engine: the families see only the instance.
#pragma once

#include <stdint.h>

#include "display/display.h"
#include "engine/vm/lua.h"
#include "images/bgpics/bgpic.h"
#include "layers/core/async_draw.h"
#include "layers/transitions/effect_engine.h"
#include "layers/transitions/effect_instance.h"
#include "layers/transitions/effect_traits.h"

namespace cx::fx::engine {

constexpr uint32_t kOutDisplay = 21;

// How a step reaches the window.
enum Present {
    kPresentNone,      // off screen: counted only
    kPresentRefresh,   // the target is what the window shows: copy the box
    kPresentComposite, // the target is the background under layers: recomposite the box
    kPresentLayer      // layer mode: recomposite the layer's box
};

}  // namespace cx::fx::engine

struct cxEffectRun {
    cxDisplay *display = nullptr;
    cxBGPic *bgpic = nullptr;       // the picture the effect works on
    int32_t bgpicWidth = 0, bgpicHeight = 0;
    cxLayer *inserted = nullptr;    // a layer this command made
    uint32_t savedHidden = 0;
    bool layerGone = false;
    bool imageChanged = false;
    bool transition = false;
    int present = cx::fx::engine::kPresentNone;
    cxAsyncDraw *draw = nullptr;
    bool driveHere = false;         // a playing video layer: the command runs the draw itself
    const cxEffectTraits *traits = nullptr;
    cxEffectInstance *command = nullptr;
};

namespace cx::fx::engine {

// effect_engine.cpp: the loop's hooks, the new picture and the end of a run.
extern cxEffectLoopHooks g_loop;
bool IsLayerTarget(int32_t t);
void WholeView(cxEffectInstance *fx);
int CopyImage(const cxBitmap *b, const cxBitmap *m, const cxBitmap *a, int32_t x, int32_t y, int32_t w, int32_t h,
              cxEffectInstance *fx, const cxBitmap *target = nullptr);
void FreeNew(cxEffectInstance *fx);
int CaptureNew(cxEffectInstance *fx, const cxLayer *skip, cxBitmap **out);
int ReadLayerImage(cxEffectInstance *fx, cxLayer *l);
int CallStep(cxEffectInstance *fx, int *done);
void RefreshWholeLayer(cxEffectInstance *fx, cxLayer *l);
void FinishEffect(cxEffectInstance *fx);
void FreeEffect(cxEffectInstance *fx, int normalEnd);

// effect_targets.cpp: where the effect draws and its new picture by target.
cxBitmap *DisplayTarget(cxEffectInstance *fx);
int CheckOutput(lua_State *L, cxDisplay *d, cxEffectInstance *fx);
int PrepareBrush(cxEffectInstance *fx, cxDisplay *d);
int PrepareTextObject(cxEffectInstance *fx, cxDisplay *d);
int PreparePart(cxEffectInstance *fx, cxDisplay *d);
int PrepareLayer(cxEffectInstance *fx, cxDisplay *d);

// effect_async.cpp: the async draw's callbacks, and one driven inside its
// command.
int AsyncFrame(lua_State *L, cxAsyncDraw *draw, int *done);
void AsyncFinish(lua_State *L, cxAsyncDraw *draw);
void AsyncRelease(cxAsyncDraw *draw);
intptr_t AsyncControl(cxAsyncDraw *draw, int code, void *object);
extern int g_drivenError;
int DriveHere(lua_State *L, cxAsyncDraw *draw);

}  // namespace cx::fx::engine
