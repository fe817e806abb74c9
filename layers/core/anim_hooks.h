// What the layers library asks of the anims library (media/, above it),
// which registers these hooks when it opens: showing an anim frame as a
// layer, and the record operations the layer tests stand in for (the
// records themselves are in images/anims, below; making and freeing an
// anim is called there directly). Until then ANIM layers made from frames
// the display core hands over still work; what needs the anim itself
// answers ERR_FINDANIM.
#pragma once

#include <stdint.h>

#include "engine/runtime/objects.h"
#include "engine/vm/lua.h"
#include "graphics/bitmap/bitmap.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cxLayerAnimHooks {
    /* The bitmaps of a frame (0-based) of an anim, the anim's size and its
       frame count (outputs may be null). The bitmaps stay the anim's.
       0, ERR_FINDANIM (number as detail), ERR_FINDARRAY or ERR_ANIMFRAME. */
    int (*getFrame)(lua_State *L, cxObjectID id, int32_t frame, cxBitmap **bitmap, cxBitmap **mask,
                    cxBitmap **alpha, int32_t *width, int32_t *height, int32_t *frames);
    /* DisplayAnimFrame's work: the frame (1-based) at x, y with the options
       table at optionsIndex (0: none); with layers on it becomes a layer. */
    int (*displayFrame)(lua_State *L, cxObjectID id, int32_t x, int32_t y, int32_t frame, int optionsIndex);
    /* A layer begins (delta 1) or stops (-1) showing the anim. */
    void (*layerUse)(lua_State *L, cxObjectID id, int delta);
    /* Frees the anims pending free that no layer shows. */
    void (*purgePending)(lua_State *L);
    /* A copy of the anim under an automatic ID (written to *copy), pending
       free from the start: it lives while layers show it. 0 or an error. */
    int (*copyAnim)(lua_State *L, cxObjectID id, cxObjectID *copy);
    /* Inserts (count > 0) or removes (count < 0) frames at the 1-based
       position (0: at the end). 0 or an error. */
    int (*modifyFrames)(lua_State *L, cxObjectID id, int32_t count, int32_t position);
    /* 1 when the anim is pending free (the script let go of it). */
    int (*isPendingFree)(lua_State *L, cxObjectID id);
} cxLayerAnimHooks;

/* Installs the hooks (copied); null removes them. */
void SetLayerAnimHooks(const cxLayerAnimHooks *hooks);
const cxLayerAnimHooks *GetLayerAnimHooks(void);

#ifdef __cplusplus
}
#endif
