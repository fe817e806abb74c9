// The display's picture: until the BGPic library registers its hooks
// (picture_hooks.h), a display's picture is a plain colour bitmap of its
// own, filled with its backfill colour, and a repaint presents that bitmap.
// The hooks and the picture's memory come with this header for its users;
// they have headers of their own so that the frame road can use them alone.
#pragma once

#include <stdint.h>

#include "display/display.h"
#include "display/picture_hooks.h"
#include "display/picture_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills a rectangle of a colour bitmap with a 0xRRGGBB colour (clipped). */
void FillBitmapRect(struct cxBitmap *bm, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);

#ifdef __cplusplus
}
#endif
