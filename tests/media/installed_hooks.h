// The callbacks of the layers up to media, installed the way the player's
// start-up does, for fixtures that open the media libraries.
#pragma once

#include "media/media_hooks.h"
#include "tests/layers/installed_hooks.h"

namespace cxtest {

inline void InstallHooksThroughMedia() {
    InstallHooksThroughLayers();
    InstallMediaHooks();
}

inline void RemoveHooksThroughMedia() {
    RemoveMediaHooks();
    RemoveHooksThroughLayers();
}

}  // namespace cxtest
