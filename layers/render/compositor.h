// The compositor: a rectangle of a BGPic rebuilt from its own picture and
// its visible layers, back to front, with their shadows, borders,
// transparency and fade levels, then the sprites over them. Changes reach
// the window either at once (output to the display) or through the
// display's dirty boxes at its next frame (output to the BGPic it shows).
//
// Buffers of a display with layers on: its picture (the BGPic's display
// buffer) is the background copy; its composition buffer (backBitmap[0],
// made here at the picture's size) holds the last composited picture,
// which is what the window shows.
//
// Layer operations do not call the redraw and present functions here:
// they show their changes through show_changes.h. These serve the
// display's hooks and frame (layers/library), baking (RemoveLayers), and
// the effect and move engines, which present their own frames.
#pragma once

#include <stdint.h>

#include "display/dirty_rects.h"
#include "display/display.h"
#include "engine/vm/lua.h"
#include "images/bgpics/bgpic.h"
// Its callers queue boxes and measure layers as well.
#include "layers/core/dirty_queue.h"
#include "layers/core/layer.h"
#include "layers/core/layer_bounds.h"
#include "layers/render/layer_image.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of RedrawLayersRect. */
#define CX_REDRAW_NOSPRITES 1u     /* stop after the layers */
#define CX_REDRAW_SPRITESONLY 2u   /* skip the background and the layers */
#define CX_REDRAW_BACKCOPY 4u      /* background from the display's copy even for another BGPic */
#define CX_REDRAW_NOBACKCOPY 8u    /* never from the display's copy */
#define CX_REDRAW_SCALED 16u       /* the BGPic's scaled picture at its scaled size */
#define CX_REDRAW_MARKEDSPRITES 32u /* sprites only, the marked ones */
#define CX_REDRAW_BACKGROUND 64u   /* the background alone */

/* Composites the rectangle of the BGPic into dst at the same place. A
   width or height below 1, a negative corner or a missing dst are refused
   with a console line; the rectangle is cut to the picture. skip (may be
   null) is left out as if it were not in the list. Never fails: what
   cannot be made is left undrawn. */
void RedrawLayersRect(lua_State *L, cxDisplay *d, cxBGPic *bgpic, cxBitmap *dst, int32_t x, int32_t y,
                      int32_t width, int32_t height, uint32_t flags, const cxLayer *skip);

/* Draws a layer image at a level (0 opaque .. 255 invisible) through its
   mask or alpha channel and the clip region (may be null). */
void BlitLayerImage(lua_State *L, cxBitmap *src, int32_t srcX, int32_t srcY, cxBitmap *dst, int32_t dstX,
                    int32_t dstY, int32_t width, int32_t height, int32_t srcWidth, int32_t srcHeight,
                    int32_t dstWidth, int32_t dstHeight, cxBitmap *mask, cxBitmap *alpha, int32_t level,
                    const cxClipRegion *clip);

/* The rectangle of the current display's shown BGPic, clipped to it,
   composited into the composition buffer and presented. */
void RedrawDisplayRect(lua_State *L, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags);
/* The same for a given display. */
void RedrawDisplayRectOf(lua_State *L, cxDisplay *d, int32_t x, int32_t y, int32_t width, int32_t height);
/* Composites and presents the whole picture of a display with layers. */
void RedrawWholeDisplay(lua_State *L, cxDisplay *d);
/* Redraws the boxes of an array on the current display (all of the
   picture when the array is full). The count is left for the owner (a
   change set's, EndLayerChanges). */
void FlushDirtyRects(lua_State *L, cxDirtyRects *rects);
/* Presents a display's queued boxes (its frame) and empties the array. */
void PresentDisplayDirtyRects(lua_State *L, cxDisplay *d);

/* The display's composition buffer at its picture's size (made, and
   composited whole, when missing or of another size); null when it cannot
   be made. */
cxBitmap *GetCompositionBuffer(lua_State *L, cxDisplay *d);

/* The library's own state: the dirty queues (made when the library opens,
   ERR_MEM when they cannot be) and the compositor's scratch. */
int InitCompositorState(void);
void FreeCompositorState(void);

#ifdef __cplusplus
}
#endif
