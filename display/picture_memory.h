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
   runs out. A shared one released before (ReleaseDisplayPicture) is taken
   first, once the X server has read what was presented from it. */
int WantsSharedDisplayPicture(const cxDisplay *d);
struct cxBitmap *AllocDisplayPicture(const cxDisplay *d, int32_t width, int32_t height, uint32_t flags);
/* Such a bitmap holding width x height of src; null when out of memory. */
struct cxBitmap *DuplicateDisplayPicture(const cxDisplay *d, const struct cxBitmap *src, int32_t width,
                                         int32_t height);
/* 1 when the bitmap's pixels are in shared memory. */
int IsSharedDisplayPicture(const struct cxBitmap *bm);
/* A bitmap of AllocDisplayPicture no longer wanted (null: nothing). One in
   shared memory is kept for the next AllocDisplayPicture of its size and
   format, which then costs no new segment (whose pages the player and the
   X server would each fault in afresh); a few are kept, the others and
   ordinary ones are freed. */
void ReleaseDisplayPicture(struct cxBitmap *bm);
/* Frees the kept ones (when the displays go). */
void FreeSpareDisplayPictures(void);
/* How many are kept now (tests). */
int CountSpareDisplayPictures(void);

#ifdef __cplusplus
}
#endif
