// A display's output size: scaled or the picture's own.
#include "display/window_size.h"

#include "display/display_record.h"

extern "C" int IsDisplayWindowScaled(const cxDisplay *d) {
    // A null display counts as unscaled, and both scaled dimensions must be positive.
    return d && d->os.scaledWidth > 0 && d->os.scaledHeight > 0;
}

// Width and height come from the same source, so scaled and picture sizes are never mixed.
extern "C" void GetDisplayOutputSize(const cxDisplay *d, int32_t *width, int32_t *height) {
    const bool scaled = IsDisplayWindowScaled(d);
    *width = scaled ? d->os.scaledWidth : d->pictureWidth;
    *height = scaled ? d->os.scaledHeight : d->pictureHeight;
}
