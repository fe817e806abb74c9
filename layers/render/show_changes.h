// How a layer operation shows what it changed: the one way.
//
// An operation (a command of the layers library, a move, a style change,
// an insertion or removal) reports the boxes of the picture it changed and
// leaves the rest to the current display's output:
//   - several boxes, one command: a change set. BeginLayerChanges gives the
//     library's array emptied; QueueLayerBox (a layer's full box, shadow and
//     border included, while it is drawn) and QueueDirtyBox (any box) add to
//     it; EndLayerChanges shows them all as one.
//   - one box: MarkRectDirty.
// Both redraw at once when the output is the display, leave the boxes for
// the display's next frame when the output is the BGPic it shows, and
// drop them otherwise. An operation never composites or presents itself:
// the redraw and present functions of compositor.h serve the display's
// hooks and frame (layers/library), and the effect and move engines, which
// present their own frames.
#pragma once

#include <stdint.h>

#include "display/dirty_rects.h"
#include "engine/vm/lua.h"
#include "layers/core/dirty_queue.h"
#include "layers/core/layer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library's array, emptied, for the boxes of one command. */
cxDirtyRects *BeginLayerChanges(void);
/* The layer's full box (shadow and border included) into the array when
   the layer is drawn. */
void QueueLayerBox(lua_State *L, cxDirtyRects *rects, cxLayer *layer);
/* Shows the collected boxes on the current display (see above); the array
   is emptied. */
void EndLayerChanges(lua_State *L, cxDirtyRects *rects);

/* A change set of one box. Boxes without area are ignored. */
void MarkRectDirty(lua_State *L, int32_t x, int32_t y, int32_t width, int32_t height);

/* 1 when the compositor draws the layer (not hidden, not suppressed, not a
   placeholder). */
int IsLayerDrawn(const cxLayer *layer);

#ifdef __cplusplus
}
#endif
