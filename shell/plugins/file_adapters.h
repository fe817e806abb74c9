// File and directory adapter plug-ins as the stream layer and its locks see
// them: the tables the shell's installer hands to SetStreamAdapterHooks and
// SetDirAdapterHooks.
#pragma once

#include "include/calyxtone/cxplugin.h"
#include "streams/path_lock.h"
#include "streams/stream.h"

#ifdef __cplusplus
extern "C" {
#endif

const cxStreamAdapterHooks *GetPluginFileAdapterHooks(void);
const cxDirAdapterHooks *GetPluginDirAdapterHooks(void);

/* Closes, through the plug-in, every file and folder it serves that is still
   open (FClose, CloseDir), before its ClosePlugin. Their streams and locks
   stay with their owners and fail every call from then on without reaching
   the plug-in; closing them later only frees them. Main thread. */
void CloseAdapterHandlesOf(const cxPlugin *plugin);

#ifdef __cplusplus
}
#endif
