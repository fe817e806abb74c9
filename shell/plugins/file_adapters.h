// File and directory adapter plug-ins as the stream layer and its locks see
// them: the tables the shell's installer hands to SetStreamAdapterHooks and
// SetDirAdapterHooks.
#pragma once

#include "streams/path_lock.h"
#include "streams/stream.h"

#ifdef __cplusplus
extern "C" {
#endif

const cxStreamAdapterHooks *GetPluginFileAdapterHooks(void);
const cxDirAdapterHooks *GetPluginDirAdapterHooks(void);

#ifdef __cplusplus
}
#endif
