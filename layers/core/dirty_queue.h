// The boxes waiting to be redrawn, as plain data: the layers library's own
// array and each display's array for its next frame. Queueing draws
// nothing: the compositor redraws them (compositor.h).
#pragma once

#include <stdint.h>

#include "display/dirty_rects.h"
#include "display/display.h"
#include "engine/vm/lua.h"
#include "layers/core/layer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Appends a box, growing the array by 1,024 up to 4,096 boxes; a box that
   cannot be kept turns the array into "refresh everything" (count equal to
   capacity). Boxes without area are ignored. */
void QueueDirtyBox(cxDirtyRects *rects, int32_t x, int32_t y, int32_t width, int32_t height);
/* Queues on the current display's own array without growing: a box
   covering the whole BGPic, or one that does not fit, asks for a whole
   refresh at the next frame. */
void QueueDirtyRect(int32_t x, int32_t y, int32_t width, int32_t height);
/* The layer's full box (on the given state) into the array, growing. */
void QueueLayerDirtyRect(lua_State *L, cxDirtyRects *rects, cxLayer *layer, cxLayerState *state);

/* The library's own array, for commands that change several layers. */
cxDirtyRects *GetLayerDirtyRects(void);
/* The dirty boxes of a display (output to its shown BGPic), made on first
   use; null when memory runs out. */
cxDirtyRects *GetDisplayDirtyRects(cxDisplay *d);
/* The same without making them: null when the display has none. */
cxDirtyRects *FindDisplayDirtyRects(const cxDisplay *d);
/* A display's boxes go with the display. */
void DropDisplayDirtyRects(cxDisplay *d);

/* The library's array, made when the library opens (ERR_MEM when it cannot
   be), and every array freed when it closes. */
int InitDirtyQueues(void);
void FreeDirtyQueues(void);

#ifdef __cplusplus
}
#endif
