// The callbacks of the layers up to the layers layer, installed the way the
// player's start-up does, for fixtures that open the layers libraries.
#pragma once

#include "layers/layers_hooks.h"
#include "tests/text/installed_hooks.h"

namespace cxtest {

inline void InstallHooksThroughLayers() {
    InstallHooksThroughText();
    InstallLayersHooks();
}

inline void RemoveHooksThroughLayers() {
    RemoveLayersHooks();
    RemoveHooksThroughText();
}

}  // namespace cxtest
