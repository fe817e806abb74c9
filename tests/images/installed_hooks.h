// The callbacks of the display and images layers, installed the way the
// player's start-up does (lowest layer first), for fixtures that open the
// images libraries; removed in the reverse order.
#pragma once

#include "display/display_hooks.h"
#include "images/images_hooks.h"

namespace cxtest {

inline void InstallHooksThroughImages() {
    InstallDisplayHooks();
    InstallImagesHooks();
}

inline void RemoveHooksThroughImages() {
    RemoveImagesHooks();
    RemoveDisplayHooks();
}

}  // namespace cxtest
