// The display's picture: until the BGPic library registers its hooks
// (picture_hooks.h), a display's picture is a plain colour bitmap of its
// own, filled with its backfill colour, and a repaint presents that bitmap.
// The hooks come with this header for its users; they have a header of
// their own so that the frame road can ask them alone.
#pragma once

#include <stdint.h>

#include "display/display.h"
#include "display/picture_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A colour bitmap for what the display shows in its window (its picture, a
   double buffer's front copy): in shared memory when the window can be
   given it from there without a copy (an unscaled display, no adapter,
   the window's server able to map it), else ordinary. d may be null (a
   picture not yet on a display). Flags as AllocBitmap's; null when memory
   runs out. */
int WantsSharedDisplayPicture(const cxDisplay *d);
struct cxBitmap *AllocDisplayPicture(const cxDisplay *d, int32_t width, int32_t height, uint32_t flags);
/* Such a bitmap holding width x height of src; null when out of memory. */
struct cxBitmap *DuplicateDisplayPicture(const cxDisplay *d, const struct cxBitmap *src, int32_t width,
                                         int32_t height);

/* Fills a rectangle of a colour bitmap with a 0xRRGGBB colour (clipped). */
void FillBitmapRect(struct cxBitmap *bm, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);

#ifdef __cplusplus
}
#endif
