// A text object shown as a layer: the layer keeps a copy of the object's
// picture, so the object may be turned or freed meanwhile.
#pragma once

#include <stdint.h>

#include "engine/runtime/objects.h"
#include "engine/vm/lua.h"
#include "text/library/render_text.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Adds a layer showing the text object id with its picture's top-left at
   (x, y); opts (may be null) gives the layer's options and insert position.
   0 or an error code (the text object's lookup, ERR_BITMAP, ERR_ALLOCMASK,
   ERR_ALLOCALPHA, ERR_MEM, or AddLayer's). */
int AddTextObjectLayer(lua_State *L, cxObjectID id, int32_t x, int32_t y, const cxTextDrawOptions *opts);

#ifdef __cplusplus
}
#endif
