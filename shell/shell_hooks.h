// What the shell registers with the layers below it: report positions and
// chunk names for error texts, the frame limiter, the plug-in manager's
// named adapters, and the opened plug-ins the vector, anim and sample
// savers look through.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void InstallShellHooks(void);
void RemoveShellHooks(void);

#ifdef __cplusplus
}
#endif
