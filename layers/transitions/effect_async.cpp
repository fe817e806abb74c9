// The asynchronous road: an effect run as an async draw of its display,
// a step each frame until its end, and the draw of a playing video layer
// that its command drives to the end itself.
#include "layers/core/async_draw.h"
#include "layers/transitions/effect_engine.h"
#include "layers/transitions/effect_run.h"

namespace cx::fx::engine {

int AsyncFrame(lua_State *L, cxAsyncDraw *draw, int *done) {
    auto *fx = static_cast<cxEffectInstance *>(draw->userData);
    cxEffectRun *run = fx->run;
    if (!run || run->layerGone || !fx->layer || fx->finished) {
        *done = 1;
        return 0;
    }
    fx->L = L;
    return CallStep(fx, done);
}

void AsyncFinish(lua_State *L, cxAsyncDraw *draw) {
    auto *fx = static_cast<cxEffectInstance *>(draw->userData);
    fx->L = L;
    FinishEffect(fx);
}

void AsyncRelease(cxAsyncDraw *draw) {
    auto *fx = static_cast<cxEffectInstance *>(draw->userData);
    draw->userData = nullptr;
    if (fx) FreeEffect(fx, fx->finished);
}

intptr_t AsyncControl(cxAsyncDraw *draw, int code, void *object) {
    auto *fx = static_cast<cxEffectInstance *>(draw->userData);
    if (!fx) return 0;
    switch (code) {
    case CX_ASYNC_LAYER_REPLACED: {
        auto **pair = static_cast<cxLayer **>(object);
        if (!pair || pair[0] != fx->layer) return 0;
        // The effect follows the layer that takes the old one's place.
        pair[0]->effect = 0;
        fx->layer = pair[1];
        pair[1]->effect = 1;
        return 0;
    }
    case CX_ASYNC_ANIMATES: return object && object == fx->layer ? 1 : 0;
    case CX_ASYNC_STEPS: return fx->steps;
    case CX_ASYNC_STEP: return fx->counter;
    case CX_ASYNC_SEEK: return SeekEffect(fx, int32_t(reinterpret_cast<intptr_t>(object)), 0);
    case CX_ASYNC_REFRESH:
        RefreshWholeLayer(fx, fx->layer);
        return 0;
    case CX_ASYNC_NOPRESENT: fx->noPresent = object ? 1 : 0; return 0;
    default: return 0;
    }
}


// The error that stopped an effect driven inside its command.
int g_drivenError = 0;

// Runs an asynchronous effect's draw to its end inside the command. -2
// (the draw owned the instance and freed it), its error in g_drivenError.
int DriveHere(lua_State *L, cxAsyncDraw *draw) {
    cxDisplay *d = draw->display;
    int err = 0;
    for (;;) {
        int code = 0;
        if (g_loop.pump && g_loop.pump(L, &code)) {
            err = code;
            break;
        }
        if (!IsAsyncDrawAlive(draw)) break;
        int done = 0;
        err = RunAsyncDrawFrame(L, draw, &done);
        if (err || done) break;
        if (g_loop.waitFrame) g_loop.waitFrame(L, d);
    }
    if (IsAsyncDrawAlive(draw)) FreeAsyncDraw(L, draw);
    g_drivenError = err;
    return -2;
}

}  // namespace cx::fx::engine
