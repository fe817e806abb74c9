// A layer rendered anew: its content through its transform into a fresh
// state that becomes its picture and display state (the base state stays),
// after a change of what it shows or of how it is turned and scaled.
#pragma once

#include <stdint.h>

#include "engine/vm/lua.h"
#include "layers/core/layer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Modes of RenderLayerImage. */
#define CX_RENDER_DISPLAYSTATE 1u /* display scaling: not built (see layer_rerender.cpp) */
#define CX_RENDER_PREVIOUSBOX 2u  /* refresh the span of the old and the new box */
#define CX_RENDER_KEEPOLD 4u

/* Renders the layer's content through its transform into a new state
   that becomes its picture and display state; the base state stays. On
   failure the layer keeps its states and images and the error is
   returned. */
int RenderLayerImage(lua_State *L, cxLayer *layer, uint32_t mode);

#ifdef __cplusplus
}
#endif
