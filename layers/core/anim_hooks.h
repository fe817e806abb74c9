// What the layers library asks of the anims library (media/, above it),
// which registers this hook when it opens: showing an anim frame as a
// layer (DisplayAnimFrame's work, with its options). The anim records are
// in images/anims, below the layers, which call them directly. Until the
// hook is set, CreateLayer of frames answers ERR_FINDANIM.
#pragma once

#include <stdint.h>

#include "engine/runtime/objects.h"
#include "engine/vm/lua.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cxLayerAnimHooks {
    /* DisplayAnimFrame's work: the frame (1-based) at x, y with the options
       table at optionsIndex (0: none); with layers on it becomes a layer. */
    int (*displayFrame)(lua_State *L, cxObjectID id, int32_t x, int32_t y, int32_t frame, int optionsIndex);
} cxLayerAnimHooks;

/* Installs the hooks (copied); null removes them. */
void SetLayerAnimHooks(const cxLayerAnimHooks *hooks);
const cxLayerAnimHooks *GetLayerAnimHooks(void);

#ifdef __cplusplus
}
#endif
