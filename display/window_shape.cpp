/*
 * Builds the shape of a display's window, hands it to the output driver and frees it. The picture
 * hooks supply the picture's mask or alpha channel. ScaledShape resizes that bitmap by nearest
 * pixel to the window's presented size. Hold then swaps the result into the display's shapeMask or
 * shapeAlpha and calls the driver's setShape. WantedDisplayShape decides the kind of shape, and
 * MakeDisplayShape asks it before fetching the bitmaps again.
 */
#include "display/window_shape.h"

#include <cstdint>

#include "display/driver.h"
#include "display/picture_hooks.h"
#include "graphics/bitmap/bitmap.h"

namespace {

// Both outputs are cleared before the hook runs, so a hook that sets neither leaves the window
// with no shape.
void PictureShape(const cxDisplay *d, const cxBitmap **mask, const cxBitmap **alpha) {
    *mask = *alpha = nullptr;
    GetDisplayPictureHooks()->pictureShape(d, mask, alpha);
}

bool Covering(const cxDisplay *d) {
    // A full screen only counts as covering its monitor when the output driver declares the
    // covering-windows rule.
    return (d->os.fullscreen || d->fakeFullscreen) && (DisplayDriver()->rules & CX_DRIVER_COVERING_WINDOWS);
}

// The source scaled to width x height, nearest pixel, into a new mask or
// alpha channel of its kind; null when out of memory.
cxBitmap *ScaledShape(const cxBitmap *source, int32_t width, int32_t height) {
    const bool mask = source->kind == CX_BITMAP_MASK;
    cxBitmap *out = mask ? AllocMask(nullptr, width, height, 1, nullptr, 0)
                         : AllocAlphaChannel(width, height, 0, nullptr, 0);
    if (!out) return nullptr;
    cxOsBitmapLock from{}, to{};
    if (!LockBitmap(source, CX_LOCK_SOURCE, &from) || !LockBitmap(out, 0, &to) || !from.pixels || !to.pixels) {
        UnlockBitmap(&from);
        UnlockBitmap(&to);
        if (mask)
            FreeMask(out);
        else
            FreeAlphaChannel(out);
        return nullptr;
    }
    const int32_t sw = source->width, sh = source->height;
    for (int32_t y = 0; y < height; ++y) {
        // Products are taken in 64 bits so large sizes cannot overflow. For example, a 100-row
        // source shown at 200 rows reads source row 75 for output row 150.
        const uint8_t *src = from.pixels + size_t(int64_t(y) * sh / height) * from.rowLength;
        uint8_t *dst = to.pixels + size_t(y) * to.rowLength;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t sx = int32_t(int64_t(x) * sw / width);
            if (!mask) {
                dst[x] = src[sx];
            } else if ((src[sx >> 3] >> (7 - (sx & 7))) & 1) {
                dst[x >> 3] |= uint8_t(0x80u >> (x & 7));
            }
        }
    }
    UnlockBitmap(&from);
    UnlockBitmap(&to);
    return out;
}

// The display holds this shape (or none) and its window takes it; the one
// it held before goes once the window has let go of it.
void Hold(cxDisplay *d, cxBitmap *mask, cxBitmap *alpha) {
    // The old bitmaps are kept until after setShape, so the window lets go of them before they are
    // freed.
    cxBitmap *oldMask = d->shapeMask, *oldAlpha = d->shapeAlpha;
    d->shapeMask = mask;
    d->shapeAlpha = alpha;
    // The driver is only called when a shape was or is held; a display that never had one is left
    // alone.
    if (mask || alpha || oldMask || oldAlpha) DisplayDriver()->setShape(d);
    FreeMask(oldMask);
    FreeAlphaChannel(oldAlpha);
}

}  // namespace

extern "C" int WantedDisplayShape(const cxDisplay *d) {
    if (Covering(d)) return CX_SHAPE_NONE;
    const cxBitmap *mask, *alpha;
    PictureShape(d, &mask, &alpha);
    return alpha ? CX_SHAPE_ALPHA : mask ? CX_SHAPE_MASK : CX_SHAPE_NONE;
}

extern "C" int HeldDisplayShape(const cxDisplay *d) {
    return d->shapeAlpha ? CX_SHAPE_ALPHA : d->shapeMask ? CX_SHAPE_MASK : CX_SHAPE_NONE;
}

extern "C" void RebuildDisplayShape(cxDisplay *d) {
    if (d->os.state == CX_DISPLAY_CLOSED)
        FreeDisplayShape(d);
    else
        MakeDisplayShape(d);
}

extern "C" void MakeDisplayShape(cxDisplay *d) {
    const int kind = WantedDisplayShape(d);
    if (kind == CX_SHAPE_NONE) {
        Hold(d, nullptr, nullptr);
        return;
    }
    const cxBitmap *mask, *alpha;
    PictureShape(d, &mask, &alpha);
    // The presented area: the picture, or its scaled size.
    const int32_t width = d->os.scaledWidth > 0 ? d->os.scaledWidth : d->os.width;
    const int32_t height = d->os.scaledHeight > 0 ? d->os.scaledHeight : d->os.height;
    const cxBitmap *source = kind == CX_SHAPE_ALPHA ? alpha : mask;
    // A zero presented size or an empty source bitmap gives no shape, and Hold then leaves the
    // window rectangular, as it does when ScaledShape fails.
    cxBitmap *made = width > 0 && height > 0 && source->width > 0 && source->height > 0
                         ? ScaledShape(source, width, height)
                         : nullptr;
    if (kind == CX_SHAPE_ALPHA)
        Hold(d, nullptr, made);
    else
        Hold(d, made, nullptr);
}

extern "C" void FreeDisplayShape(cxDisplay *d) { Hold(d, nullptr, nullptr); }
