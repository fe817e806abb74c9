// Where a layer reaches: its image, border and shadow boxes on a state,
// worked out from the image box and the border and shadow settings alone
// (nothing is drawn to learn them), and the box arithmetic the layers use,
// with sums in 64 bits and saturating results.
#pragma once

#include <stdint.h>

#include "engine/vm/lua.h"
#include "layers/core/layer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The border width a matrix gives a border of size around w x h: the size
   itself for an identity, else how far the box of (w + 2 size) x
   (h + 2 size) reaches beyond that of w x h, both turned about their
   centres. */
int32_t GetBorderShift(const double matrix[4], int32_t width, int32_t height, int32_t size);
/* How far the border reaches beyond the image on each side (1 .. 1000):
   its size, clamped, through the layer's matrix at the state's source
   size. The border image is this much larger on every side. */
int32_t GetLayerBorderWidth(const cxLayer *layer, const cxLayerState *state);

/* The box a layer stands for on a state: what a point on it hits and what
   its anchor and size refer to. Its image box, but for shapes and paths
   the box of the outline, without the room their image keeps around it. */
void GetLayerBox(const cxLayer *layer, const cxLayerState *state, int32_t *x, int32_t *y, int32_t *width,
                 int32_t *height);

/* Boxes of a layer (x, y, width, height) on a state. The shadow box is
   shifted by the distance times scaleX and scaleY (1 for states in picture
   pixels). */
void GetLayerImageBounds(const cxLayerState *state, int32_t *x, int32_t *y, int32_t *width, int32_t *height);
void GetLayerBorderBounds(const cxLayer *layer, const cxLayerState *state, int32_t *x, int32_t *y, int32_t *width,
                          int32_t *height);
void GetLayerShadowBounds(lua_State *L, cxLayer *layer, cxLayerState *state, double scaleX, double scaleY,
                          int32_t *x, int32_t *y, int32_t *width, int32_t *height);
void GetLayerBounds(lua_State *L, cxLayer *layer, cxLayerState *state, int32_t *x, int32_t *y, int32_t *width,
                    int32_t *height);

/* Box arithmetic: boxes as x, y, width, height with sums in 64 bits. */
void UnionRect(int32_t *x, int32_t *y, int32_t *width, int32_t *height, int32_t x2, int32_t y2, int32_t width2,
               int32_t height2);
/* The overlap; 0 when it is empty. */
int IntersectRects(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2, int32_t w2, int32_t h2,
                   int32_t *x, int32_t *y, int32_t *w, int32_t *h);
/* Inclusive corners: 1 when the boxes overlap. */
int RectsOverlap(int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2, int32_t bx1, int32_t by1, int32_t bx2,
                 int32_t by2);
/* Exclusive right and bottom edges. */
int RectsOverlapWH(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2, int32_t w2, int32_t h2);
/* Cuts the rectangle to the area; 0 when nothing is left. */
int ClipRectToArea(int32_t ax, int32_t ay, int32_t aw, int32_t ah, int32_t *x, int32_t *y, int32_t *w, int32_t *h);
/* Cuts the rectangle to a clip region's box (null: unchanged) and tells by
   how much its corner moved. 0 when nothing is left. */
int ClipRectToRegion(const cxClipRegion *region, int32_t *x, int32_t *y, int32_t *shiftX, int32_t *shiftY,
                     int32_t *w, int32_t *h);

#ifdef __cplusplus
}
#endif
