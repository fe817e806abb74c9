// The bitmaps a display's window shows (picture_memory.h).
#include "display/picture_memory.h"

#include "display/window_size.h"
#include "engine/plugins/plugin_registry.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/blit/blit.h"
#include "window/x11/x11_shm.h"

extern "C" int WantsSharedDisplayPicture(const cxDisplay *d) {
    // A scaled display shows its scale buffer, and an adapter presents by
    // itself: their pictures gain nothing from the segment.
    return !IsDisplayWindowScaled(d) && !GetDisplayAdapter() && OsSharedPicturesWanted(d ? &d->os : nullptr);
}

extern "C" cxBitmap *AllocDisplayPicture(const cxDisplay *d, int32_t width, int32_t height, uint32_t flags) {
    return AllocBitmap(width, height, flags, WantsSharedDisplayPicture(d) ? CX_OS_BITMAP_SHARED : 0u);
}

extern "C" cxBitmap *DuplicateDisplayPicture(const cxDisplay *d, const cxBitmap *src, int32_t width, int32_t height) {
    if (!src) return nullptr;
    cxBitmap *copy = AllocDisplayPicture(d, width, height, 0);
    if (copy && BltBitmap(src, 0, 0, copy, 0, 0, width, height) != 0) {
        FreeBitmap(copy);
        return nullptr;
    }
    return copy;
}
