// The callbacks of the layers up to text, installed the way the player's
// start-up does, for fixtures that open the text libraries.
#pragma once

#include "tests/images/installed_hooks.h"
#include "text/text_hooks.h"

namespace cxtest {

inline void InstallHooksThroughText() {
    InstallHooksThroughImages();
    InstallTextHooks();
}

inline void RemoveHooksThroughText() {
    RemoveTextHooks();
    RemoveHooksThroughImages();
}

}  // namespace cxtest
