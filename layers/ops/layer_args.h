// The argument readers the layer commands share. (How the layer
// operations show their changes: layers/render/show_changes.h.)
#pragma once

#include <stdint.h>

#include "engine/vm/lua.h"
#include "layers/core/layer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A number argument as a coordinate or size: truncated and saturated to 32
   bits; NaN and the infinities give ERR_WRONGUSAGE. An absent or nil
   optional argument gives fallback. */
int ReadLayerNumberArg(lua_State *L, int index, int optional, int32_t fallback, int32_t *out);

/* The layer at a position of the output BGPic: ERR_LAYERRANGE below 1 or
   beyond the last. */
int LayerAtPosition(const struct cxBGPic *bgpic, int32_t position, cxLayer **out);

#ifdef __cplusplus
}
#endif
