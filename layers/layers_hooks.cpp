// The layers layer's installer: the library's callbacks, the layer buttons
// and the transitions' notes on layers, each its own members.
#include "layers/layers_hooks.h"

#include "layers/library/layer_hooks.h"
#include "layers/ops/layer_buttons.h"
#include "layers/transitions/effect_engine.h"

extern "C" void InstallLayersHooks(void) {
    InstallLayerHooks();
    InstallLayerButtonHooks();
    InstallEffectHooks();
}

extern "C" void RemoveLayersHooks(void) {
    RemoveEffectHooks();
    RemoveLayerButtonHooks();
    RemoveLayerHooks();
}
