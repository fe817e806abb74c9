// Where the bitmaps a display's window shows are made: the picture and a
// double buffer's front copy go to shared memory when the window can take
// them from there.
#pragma once

#include <stdint.h>

#include "display/display.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cxBitmap;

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

#ifdef __cplusplus
}
#endif
