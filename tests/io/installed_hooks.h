// The callbacks of the io layer, installed the way the player's start-up
// does, for fixtures that open the io libraries. Of the layers between,
// these libraries stand on the display alone, so its callbacks come first.
#pragma once

#include "display/display_hooks.h"
#include "io/io_hooks.h"

namespace cxtest {

inline void InstallHooksThroughIo() {
    InstallDisplayHooks();
    InstallIoHooks();
}

inline void RemoveHooksThroughIo() {
    RemoveIoHooks();
    RemoveDisplayHooks();
}

}  // namespace cxtest
