// The bitmaps a display's window shows (picture_memory.h).
#include "display/driver.h"
#include "display/picture_memory.h"

#include <cstring>

#include "display/window_size.h"
#include "engine/plugins/plugin_registry.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/blit/blit.h"
#include "platform/os_bitmap.h"
#include "window/x11/x11_shm.h"

namespace {
// Released pictures in shared memory, newest last. Two: the front and back
// picture of a display, or the pictures of two displays.
constexpr int kSpares = 2;
// Released shared pictures, oldest first: slot kSpares - 1 holds the newest and a null slot is
// empty. TakeSpare closes the gap it leaves by moving newer slots down, and ReleaseDisplayPicture
// frees slot 0 to make room.
cxBitmap *g_spare[kSpares] = {};

// Searches from the newest slot down for a picture of exactly width x height whose store uses the
// current pixel format. It returns null when none matches, and the caller then allocates a new
// shared bitmap.
cxBitmap *TakeSpare(int32_t width, int32_t height, uint32_t flags) {
    const uint32_t format = OsGetPixelFormat();
    for (int i = kSpares - 1; i >= 0; --i) {
        cxBitmap *bm = g_spare[i];
        if (!bm || bm->width != width || bm->height != height) continue;
        auto *s = static_cast<cxOsBitmap *>(bm->store);
        if (s->format != format) continue;
        // Moves the newer slots down over the taken one so the oldest-first order holds. For
        // example, taking slot 0 of two moves slot 1 to slot 0 and empties slot 1.
        for (int j = i; j + 1 < kSpares; ++j) g_spare[j] = g_spare[j + 1];
        g_spare[kSpares - 1] = nullptr;
        // Written again only once the server has read its last frame.
        OsWaitSharedPixelsRead(s->pixels);
        // A reused picture still holds its old frame, so CX_ALLOC_CLEAR zeroes bytesPerRow times
        // height bytes, row padding included.
        if (flags & CX_ALLOC_CLEAR) memset(s->pixels, 0, size_t(s->bytesPerRow) * size_t(s->height));
        return bm;
    }
    return nullptr;
}
}  // namespace

extern "C" int WantsSharedDisplayPicture(const cxDisplay *d) {
    // A scaled display shows its scale buffer: its pictures gain nothing
    // from the segment.
    return !IsDisplayWindowScaled(d) && DisplayDriver()->sharedPictures(d);
}

extern "C" int IsSharedDisplayPicture(const cxBitmap *bm) {
    const auto *s = bm && bm->kind == CX_BITMAP_COLOUR && !bm->foreign ? static_cast<const cxOsBitmap *>(bm->store)
                                                                       : nullptr;
    return s && s->pixels && !s->notOwned && OsFindSharedPixels(s->pixels, nullptr);
}

extern "C" cxBitmap *AllocDisplayPicture(const cxDisplay *d, int32_t width, int32_t height, uint32_t flags) {
    // A picture not wanted in shared memory is an ordinary bitmap, and the spares are not looked
    // at.
    if (!WantsSharedDisplayPicture(d)) return AllocBitmap(width, height, flags, 0);
    if (cxBitmap *bm = TakeSpare(width, height, flags)) return bm;
    return AllocBitmap(width, height, flags, CX_OS_BITMAP_SHARED);
}

extern "C" void ReleaseDisplayPicture(cxBitmap *bm) {
    if (!bm) return;
    // Only shared pictures are kept; every other bitmap is freed at once.
    if (!IsSharedDisplayPicture(bm)) {
        FreeBitmap(bm);
        return;
    }
    // Frees the oldest spare (a null slot when fewer are kept) and moves the rest down, so the
    // newest release always lands in the last slot.
    FreeBitmap(g_spare[0]);
    for (int i = 0; i + 1 < kSpares; ++i) g_spare[i] = g_spare[i + 1];
    g_spare[kSpares - 1] = bm;
}

extern "C" void FreeSpareDisplayPictures(void) {
    for (cxBitmap *&bm : g_spare) {
        FreeBitmap(bm);
        bm = nullptr;
    }
}

extern "C" int CountSpareDisplayPictures(void) {
    int n = 0;
    for (const cxBitmap *bm : g_spare) n += bm != nullptr;
    return n;
}

extern "C" cxBitmap *DuplicateDisplayPicture(const cxDisplay *d, const cxBitmap *src, int32_t width, int32_t height) {
    if (!src) return nullptr;
    cxBitmap *copy = AllocDisplayPicture(d, width, height, 0);
    // A failed blit frees the copy and gives null; a null copy from AllocDisplayPicture is
    // returned as it is.
    if (copy && BltBitmap(src, 0, 0, copy, 0, 0, width, height) != 0) {
        FreeBitmap(copy);
        return nullptr;
    }
    return copy;
}
