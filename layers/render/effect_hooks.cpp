/*
 * Holds one installed copy of the effect hooks and picks each layer's shown image from them.
 */
#include "layers/render/effect_hooks.h"

namespace {

cxLayerEffectHooks g_hooks{};

}  // namespace

extern "C" void SetLayerEffectHooks(const cxLayerEffectHooks *hooks) { g_hooks = hooks ? *hooks : cxLayerEffectHooks{}; }
extern "C" const cxLayerEffectHooks *GetLayerEffectHooks(void) { return &g_hooks; }

extern "C" int GetShownLayerImage(lua_State *L, cxLayer *layer, cxLayerState *state, cxLayerShown *out) {
    // No hook, or a 0 from it, falls back to the layer's own image.
    if (layer->effect && g_hooks.canvas && g_hooks.canvas(layer, state, out)) return 0;
    return GetLayerImage(L, layer, state, 1, 1, out);
}
