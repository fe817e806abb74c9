// The hooks plug-ins add through the API table (AddPluginHook): kept by
// kind, called by the event pump (kind 1 on line-hook turns) and by
// InstallEventHandler (kind 4, drop targets of a display adapter). A
// disabled plug-in's hooks are skipped; removing a plug-in's hooks
// (RemovePluginHooks) takes these too.
#pragma once

#include <stdint.h>

#include "include/calyxtone/cxplugin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0, ERR_MEM, or ERR_WRONGUSAGE for a null plug-in or hook or a kind that
   is not CX_PLUGINHOOK_LINE or CX_PLUGINHOOK_DROPTARGET. Main thread. */
int AddPluginHook(cxPlugin *plugin, uint32_t kind, cxPluginHookFunc hook, void *userData);
/* Calls every enabled hook of the kind in the order added. Kind
   CX_PLUGINHOOK_LINE stops at the first answer other than 0 and returns
   it; the other kinds call every hook and return the first such answer.
   0 when every hook answered 0. */
int CallPluginHooks(lua_State *L, uint32_t kind, uintptr_t a, uintptr_t b);
/* Forgets the plug-in's hooks. */
void RemovePluginHookEntries(const cxPlugin *plugin);

#ifdef __cplusplus
}
#endif
