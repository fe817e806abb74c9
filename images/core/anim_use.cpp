/*
 * Holds one copy of the anim hooks; null installs empty ones instead.
 */
#include "images/core/anim_use.h"

namespace {
cxAnimHooks g_anims{};
}  // namespace

extern "C" void SetAnimHooks(const cxAnimHooks *hooks) { g_anims = hooks ? *hooks : cxAnimHooks{}; }
extern "C" const cxAnimHooks *GetAnimHooks(void) { return &g_anims; }
