// The opaque spans of a mask (its rows as runs of set bits, found once) and
// the front-to-back composition of a rectangle from images drawn through
// such spans over a background: each pixel is written once, by the topmost
// image that covers it, instead of by every image in turn.
#pragma once

#include <stdint.h>

#include "graphics/bitmap/bitmap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Row r's runs are the pairs runs[2 * i], runs[2 * i + 1] (first pixel, end
   pixel) for i from rowStart[r] to rowStart[r + 1] - 1, left to right,
   neither empty nor touching. One allocation holds it all. */
typedef struct cxMaskSpans {
    int32_t width, height;
    const uint32_t *rowStart; /* height + 1 entries */
    const int32_t *runs;
} cxMaskSpans;

/* The spans of the set bits of width x height pixels of a mask (from its
   corner). Null when the mask is smaller, cannot be locked, or memory runs
   out. */
cxMaskSpans *MakeMaskSpans(const cxBitmap *mask, int32_t width, int32_t height);
void FreeMaskSpans(cxMaskSpans *spans);

/* An image of a composition: width x height pixels of bitmap from its
   corner, placed with that corner at (x, y); opaque where spans has runs,
   everywhere when spans is null. */
typedef struct cxSpanImage {
    const cxBitmap *bitmap;
    const cxMaskSpans *spans; /* of width x height at least */
    int32_t x, y, width, height;
} cxSpanImage;

/* The rectangle of dst made what copying the same rectangle of the
   background and then each image in turn (count of them, bottom first)
   through its spans would leave, each pixel written once. 0 when done;
   ERR_WRONGUSAGE, with nothing written, for what it does not take: a
   rectangle outside dst or the background, an image meeting it that is
   larger than its bitmap, bitmaps that are not all of one format of 2 or 4
   bytes a pixel in ordinary memory, a source that is dst itself, or a
   display adapter that draws blits itself. */
int ComposeSpanImages(cxBitmap *dst, const cxBitmap *background, int32_t x, int32_t y, int32_t width, int32_t height,
                      const cxSpanImage *images, uint32_t count);

#ifdef __cplusplus
}
#endif
