// The "video" script library: its commands, constants, hooks and clean-up.
#pragma once

#include "engine/vm/lua.h"
#include "streams/applet_record.h"

#ifdef __cplusplus
extern "C" {
#endif

int OpenVideoLibrary(lua_State *L);
/* What the sound engine, the displays and the layers ask of videos (the
   media layer's installer calls these). They walk the video list, so they
   find nothing while the library is closed. */
void InstallVideoHooks(void);
void RemoveVideoHooks(void);
/* At exit: every player closed, every record freed. */
void FreeAllVideos(lua_State *L);
/* A video the applet declares. */
int PreloadVideoItem(lua_State *L, const cxPreprocItem *item);

#ifdef __cplusplus
}
#endif
