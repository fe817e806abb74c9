/*
 * Fills the drag and size hit-test regions of a display's window. SetupDisplayRegions either
 * scales the script's unscaled regions by the ratio of scaled to unscaled size, or falls back to a
 * full-width strip along the top and a square in the bottom-right corner. It then clamps every
 * region inside the window and also stores the two ratios as scaleX and scaleY.
 */
#include "display/regions.h"

#include <algorithm>

#include "display/display_record.h"

namespace {

// Keeps each origin inside the window, and each size at least 1 and no wider than what is left to
// the edge. For example, with width 100, x 120 and width 50, the region becomes x 99 and width 1.
// The max(…, 0) and max(…, 1) guards keep the clamp bounds ordered for a zero-sized window.
void ClampRegions(cxDisplayRegion *r, uint32_t count, int32_t width, int32_t height) {
    for (uint32_t i = 0; i < count; ++i) {
        r[i].x = std::clamp(r[i].x, 0, std::max(width - 1, 0));
        r[i].y = std::clamp(r[i].y, 0, std::max(height - 1, 0));
        r[i].width = std::clamp(r[i].width, 1, std::max(width - r[i].x, 1));
        r[i].height = std::clamp(r[i].height, 1, std::max(height - r[i].y, 1));
    }
}

}  // namespace

extern "C" void SetupDisplayRegions(cxDisplay *d) {
    int32_t w = d->os.scaledWidth > 0 ? d->os.scaledWidth : d->os.width;
    int32_t h = d->os.scaledHeight > 0 ? d->os.scaledHeight : d->os.height;
    // Example: width 320 scaled to 640 gives sx 2.0. Without a scaled size the ratio is 1.0.
    const double sx = d->os.scaledWidth > 0 ? double(d->os.scaledWidth) / d->os.width : 1.0;
    const double sy = d->os.scaledHeight > 0 ? double(d->os.scaledHeight) / d->os.height : 1.0;
    d->scaleX = sx;
    d->scaleY = sy;
    // Each region is copied whole, then scaled. Sizes are floored at 1 so a thin region survives
    // shrinking: width 1 at sx 0.5 truncates to 0 and becomes 1.
    auto copy = [&](const cxDisplayRegion *from, cxDisplayRegion *to, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            to[i] = from[i];
            to[i].x = int32_t(from[i].x * sx);
            to[i].y = int32_t(from[i].y * sy);
            to[i].width = std::max(int32_t(from[i].width * sx), 1);
            to[i].height = std::max(int32_t(from[i].height * sy), 1);
        }
    };
    if (d->hasDragRegions) {
        copy(d->dragRegionsUnscaled, d->os.dragRegions, d->os.dragCount);
    } else {
        // The default drag strip spans the full width and is at most 15 rows high.
        d->os.dragRegions[0] = cxDisplayRegion{14, 0, 0, w, std::min(15, h)};
        d->os.dragCount = 1;
    }
    if (d->hasSizeRegions) {
        copy(d->sizeRegionsUnscaled, d->os.sizeRegions, d->os.sizeCount);
    } else {
        d->os.sizeRegions[0] = cxDisplayRegion{14, std::max(w - 10, 0), std::max(h - 10, 0), 10, 10};
        d->os.sizeCount = 1;
    }
    ClampRegions(d->os.dragRegions, d->os.dragCount, w, h);
    ClampRegions(d->os.sizeRegions, d->os.sizeCount, w, h);
}
