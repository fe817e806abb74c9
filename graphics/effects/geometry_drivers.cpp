/*
 * Makes new bitmaps from a rectangle of a source bitmap (with its optional mask and alpha channel)
 * by scaling or by a 2x2 transform, and distorts bitmaps in place by pixelating, swirling or
 * rippling. The scale and rotate entry points lock the source through SourceSet, allocate the
 * outputs in a NewSet, fill a job structure and run it; the outputs reach the caller through Hand
 * only on success, and on any earlier return NewSet's destructor frees them. The in-place effects
 * share Remap, which snapshots pixels, mask bits and alpha first, so each pixel reads from the
 * unchanged picture even after its neighbours have been rewritten.
 */
#include "graphics/effects/geometry_drivers.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "errors/error_codes.h"
#include "graphics/kernels/kernel_guard.h"
#include "graphics/pixels/pixel_format.h"
#include "graphics/scale/scaler.h"
#include "graphics/support/locked_bitmap.h"
#include "graphics/transform/transform.h"

using cx::gfx::LockedBitmap;

namespace {

constexpr double kPi = 3.14159265358979323846;

// New bitmaps of one size; freed again unless kept.
struct NewSet {
    // Each pointer stays owned here until Hand clears it, so an error return after Make frees
    // whatever Make got.
    cxBitmap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    ~NewSet() {
        FreeBitmap(bitmap);
        FreeMask(mask);
        FreeAlphaChannel(alpha);
    }
    // A failed colour allocation gives ERR_BITMAP and a failed mask or alpha gives ERR_MEM;
    // whatever was already made stays held for the destructor. With clearPixels false,
    // CX_ALLOC_CLEAR is not passed.
    int Make(int32_t w, int32_t h, bool withMask, bool withAlpha, bool clearPixels = true) {
        bitmap = AllocBitmap(w, h, clearPixels ? CX_ALLOC_CLEAR : 0, 0);
        if (!bitmap) return ERR_BITMAP;
        if (withMask && !(mask = AllocMask(bitmap, w, h, 1, nullptr, 0))) return ERR_MEM;
        if (withAlpha && !(alpha = AllocAlphaChannel(w, h, 1, nullptr, 0))) return ERR_MEM;
        return 0;
    }
    // Moves ownership to the caller and nulls the fields so the destructor frees nothing; outputs
    // that were never made come out null.
    void Hand(cxBitmap **b, cxBitmap **m, cxBitmap **a) {
        *b = bitmap, *m = mask, *a = alpha;
        bitmap = mask = alpha = nullptr;
    }
};

// The source's locks, with the rectangle checked against each.
struct SourceSet {
    LockedBitmap colour, mask, alpha;
    // Each source is locked out to the rectangle's right and bottom edges, not just its size: x
    // 10, w 20 locks 30 columns. The sums are made in 64 bits so that they are checked against
    // kMaxSide before they could overflow.
    int Lock(const cxBitmap *b, const cxBitmap *m, const cxBitmap *a, int32_t x, int32_t y, int32_t w, int32_t h) {
        if (x < 0 || y < 0 || w < 1 || h < 1) return ERR_BADDIMENSIONS;
        const int64_t r = int64_t(x) + w, bt = int64_t(y) + h;
        if (r > cx::gfx::kMaxSide || bt > cx::gfx::kMaxSide) return ERR_BADDIMENSIONS;
        if (colour.Colour(b, int32_t(r), int32_t(bt)) != 0) return ERR_LOCKBMAP;
        if (m && mask.Mask(m, int32_t(r), int32_t(bt)) != 0) return ERR_LOCKBMAP;
        if (a && alpha.Alpha(a, int32_t(r), int32_t(bt)) != 0) return ERR_LOCKBMAP;
        return 0;
    }
};

} // namespace

extern "C" int ScaleBitmapFx(const cxBitmap *bitmap, const cxBitmap *mask, const cxBitmap *alpha, int32_t x, int32_t y,
                             int32_t width, int32_t height, int32_t newWidth, int32_t newHeight, int32_t smooth,
                             cxBitmap **outBitmap, cxBitmap **outMask, cxBitmap **outAlpha) {
    *outBitmap = *outMask = *outAlpha = nullptr;
    if (newWidth < 1 || newHeight < 1) return ERR_BADDIMENSIONS;
    // Too large to be made: the allocation's error, not a size below 1.
    if (newWidth > cx::gfx::kMaxSide || newHeight > cx::gfx::kMaxSide) return ERR_BITMAP;
    SourceSet src;
    if (int e = src.Lock(bitmap, mask, alpha, x, y, width, height)) return e;
    // The scaler writes every pixel inside the width, so only the padding
    // at the ends of the rows is cleared: clearing all of a large picture
    // first costs as much again as scaling it.
    NewSet out;
    // The output gets a mask or an alpha channel only where the source has one.
    if (int e = out.Make(newWidth, newHeight, mask != nullptr, alpha != nullptr, false)) return e;
    LockedBitmap d, dm, da;
    if (d.Colour(out.bitmap, newWidth, newHeight) != 0) return ERR_LOCKBMAP;
    // A format mismatch returns here, and the new bitmaps are freed with out.
    if (d.Format() != src.colour.Format()) return ERR_BITMAP;
    // The padding is (RowLength - newWidth) * bpp bytes a row: row length 104, width 100 and 4
    // bytes a pixel clear 16 bytes a row. It is zero when the rows are exact, and then the loop is
    // skipped.
    if (const size_t pad = size_t(d.RowLength() - newWidth) * d.BytesPerPixel()) {
        for (int32_t r = 0; r < newHeight; ++r)
            std::memset(d.Pixels() + (size_t(r) * d.RowLength() + size_t(newWidth)) * d.BytesPerPixel(), 0, pad);
    }
    if (mask && dm.Mask(out.mask, newWidth, newHeight) != 0) return ERR_LOCKBMAP;
    if (alpha && da.Alpha(out.alpha, newWidth, newHeight) != 0) return ERR_LOCKBMAP;
    const uint32_t bpp = src.colour.BytesPerPixel();
    cxScaleJob job{};
    // The job starts at source pixel (x, y): y rows of RowLength pixels plus x, times the bytes a
    // pixel.
    job.srcPixels = src.colour.Pixels() + (size_t(y) * src.colour.RowLength() + size_t(x)) * bpp;
    job.dstPixels = d.Pixels();
    if (mask) {
        // Mask rows are packed a bit a pixel, so only the row offset is applied here; column x
        // goes in as a bit offset because it may fall inside a byte.
        job.srcMask = src.mask.Pixels() + size_t(y) * src.mask.RowLength();
        job.dstMask = dm.Pixels();
        job.srcMaskBitOffset = x;
        job.srcMaskRowLength = src.mask.RowLength();
        job.dstMaskRowLength = dm.RowLength();
    }
    if (alpha) {
        // Alpha holds one byte a pixel, so x is added directly.
        job.srcAlpha = src.alpha.Pixels() + size_t(y) * src.alpha.RowLength() + size_t(x);
        job.dstAlpha = da.Pixels();
        job.srcAlphaRowLength = src.alpha.RowLength();
        job.dstAlphaRowLength = da.RowLength();
    }
    job.srcWidth = width, job.srcHeight = height, job.dstWidth = newWidth, job.dstHeight = newHeight;
    job.srcRowLength = src.colour.RowLength(), job.dstRowLength = d.RowLength();
    job.smooth = smooth;
    job.pixelFormat = src.colour.Format();
    job.bytesPerPixel = int32_t(bpp);
    if (int e = RunScaleJob(&job)) return e;
    // The destination locks are released before the bitmaps pass to the caller.
    d.Release(), dm.Release(), da.Release();
    out.Hand(outBitmap, outMask, outAlpha);
    return 0;
}

extern "C" int RotateBitmapFx(const cxBitmap *bitmap, const cxBitmap *mask, const cxBitmap *alpha, int32_t x,
                              int32_t y, int32_t width, int32_t height, const double matrix[4], int32_t smooth,
                              cxBitmap **outBitmap, cxBitmap **outMask, cxBitmap **outAlpha, int32_t *outWidth,
                              int32_t *outHeight) {
    *outBitmap = *outMask = *outAlpha = nullptr;
    // Each matrix entry must be finite and at most 1e4 in magnitude, or the call fails before
    // anything is allocated.
    if (!matrix) return ERR_WRONGUSAGE;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(matrix[i]) || std::fabs(matrix[i]) > 1e4) return ERR_WRONGUSAGE;
    int32_t ow = 0, oh = 0;
    double minX = 0, minY = 0;
    // The transformed size and the minimum corner of the turned rectangle come back together; minX
    // and minY later shift that corner to the output's origin.
    if (int e = GetTransformedSize(matrix, width, height, &ow, &oh, &minX, &minY)) return e;
    if (ow < 1 || oh < 1) return ERR_WRONGUSAGE; // singular
    if (ow > cx::gfx::kMaxSide || oh > cx::gfx::kMaxSide) return ERR_BITMAP;
    SourceSet src;
    if (int e = src.Lock(bitmap, mask, alpha, x, y, width, height)) return e;
    // Alpha takes precedence: with an alpha source the output gets an alpha channel and no mask,
    // otherwise it gets a mask and no alpha.
    const bool useAlpha = alpha != nullptr;
    NewSet out;
    if (int e = out.Make(ow, oh, !useAlpha, useAlpha)) return e;
    // A source without transparency turns as if fully masked in.
    std::vector<uint8_t> allSet;
    const uint8_t *srcMask = nullptr;
    int32_t srcMaskRowLength = 0;
    const uint32_t bpp = src.colour.BytesPerPixel();
    // The transform job without alpha always reads a source mask, so one is built here whether or
    // not the caller gave one.
    if (!useAlpha) {
        if (mask) {
            // The mask's bits start at column x: shift them into a row of
            // their own when x is not a whole byte.
            srcMaskRowLength = (width + 7) / 8;
            try {
                allSet.assign(size_t(srcMaskRowLength) * height, 0);
            } catch (const std::bad_alloc &) {
                return ERR_MEM;
            }
            // Each bit is moved from column x + c to column c of a fresh row: with x 5, column 0
            // reads bit 2 of byte 0 (counting from the low bit) and becomes bit 0x80 of byte 0.
            // Rows are (width + 7) / 8 bytes, 2 for a width of 10.
            for (int32_t r = 0; r < height; ++r) {
                const uint8_t *s = src.mask.Pixels() + size_t(y + r) * src.mask.RowLength();
                uint8_t *dm = allSet.data() + size_t(r) * srcMaskRowLength;
                for (int32_t c = 0; c < width; ++c)
                    if ((s[(x + c) >> 3] >> (7 - ((x + c) & 7))) & 1) dm[c >> 3] |= uint8_t(0x80u >> (c & 7));
            }
        } else {
            // No mask: every bit is set, so every source pixel counts as opaque.
            srcMaskRowLength = (width + 7) / 8;
            try {
                allSet.assign(size_t(srcMaskRowLength) * height, 0xFF);
            } catch (const std::bad_alloc &) {
                return ERR_MEM;
            }
        }
        srcMask = allSet.data();
    }
    LockedBitmap d, dt;
    if (d.Colour(out.bitmap, ow, oh) != 0) return ERR_LOCKBMAP;
    if (d.Format() != src.colour.Format()) return ERR_BITMAP;
    if ((useAlpha ? dt.Alpha(out.alpha, ow, oh) : dt.Mask(out.mask, ow, oh)) != 0) return ERR_LOCKBMAP;
    cxTransformJob job{};
    job.srcPixels = src.colour.Pixels() + (size_t(y) * src.colour.RowLength() + size_t(x)) * bpp;
    job.dstPixels = d.Pixels();
    if (useAlpha) {
        job.srcAlpha = src.alpha.Pixels() + size_t(y) * src.alpha.RowLength() + size_t(x);
        job.srcAlphaRowLength = src.alpha.RowLength();
        job.dstAlpha = dt.Pixels();
        job.dstAlphaRowLength = dt.RowLength();
    } else {
        job.srcMask = srcMask;
        job.srcMaskRowLength = srcMaskRowLength;
        job.dstMask = dt.Pixels();
        job.dstMaskRowLength = dt.RowLength();
    }
    job.srcWidth = width, job.srcHeight = height, job.dstWidth = ow, job.dstHeight = oh;
    job.srcRowLength = src.colour.RowLength(), job.dstRowLength = d.RowLength();
    job.smooth = smooth;
    job.pixelFormat = src.colour.Format();
    job.bytesPerPixel = int32_t(bpp);
    job.m00 = matrix[0], job.m01 = matrix[1], job.m10 = matrix[2], job.m11 = matrix[3];
    // The translation moves the turned rectangle's minimum corner to (0, 0).
    job.tx = -minX, job.ty = -minY;
    if (int e = RunTransformJob(&job)) return e;
    d.Release(), dt.Release();
    out.Hand(outBitmap, outMask, outAlpha);
    *outWidth = ow, *outHeight = oh;
    return 0;
}

namespace {

// In-place resampling of a bitmap with its mask and alpha: each pixel reads
// the source pixel that map(x, y) names (from a copy), or keeps its own when
// map returns false.
template <class Map>
int Remap(cxBitmap *bitmap, cxBitmap *mask, cxBitmap *alpha, int32_t width, int32_t height, Map &&map) {
    // Mask and alpha are locked only when given; all locks cover width x height.
    LockedBitmap c, m, a;
    if (c.Colour(bitmap, width, height) != 0) return ERR_LOCKBMAP;
    if (mask && m.Mask(mask, width, height) != 0) return ERR_LOCKBMAP;
    if (alpha && a.Alpha(alpha, width, height) != 0) return ERR_LOCKBMAP;
    const uint32_t bpp = c.BytesPerPixel();
    std::vector<uint8_t> copy, maskCopy, alphaCopy;
    try {
        // The copies are packed tightly: width * bpp bytes a colour row, and one byte a pixel (0
        // or 1) for the mask, so mask lookups need no bit shifts.
        copy.resize(size_t(width) * height * bpp);
        if (mask) maskCopy.resize(size_t(width) * height);
        if (alpha) alphaCopy.resize(size_t(width) * height);
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    }
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(copy.data() + size_t(y) * width * bpp, c.Pixels() + size_t(y) * c.RowLength() * bpp,
                    size_t(width) * bpp);
        if (mask) {
            const uint8_t *row = m.Pixels() + size_t(y) * m.RowLength();
            for (int32_t x = 0; x < width; ++x) maskCopy[size_t(y) * width + x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        }
        if (alpha) std::memcpy(alphaCopy.data() + size_t(y) * width, a.Pixels() + size_t(y) * a.RowLength(), size_t(width));
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            int32_t sx = x, sy = y;
            // map starts with sx, sy at the pixel itself; returning false leaves its colour, mask
            // bit and alpha untouched. The copies are indexed without a check, so map must keep sx
            // within 0..width-1 and sy within 0..height-1.
            if (!map(x, y, sx, sy)) continue;
            const size_t s = size_t(sy) * width + size_t(sx);
            std::memcpy(c.Pixels() + (size_t(y) * c.RowLength() + size_t(x)) * bpp, copy.data() + s * bpp, bpp);
            if (mask) {
                uint8_t &b = m.Pixels()[size_t(y) * m.RowLength() + size_t(x >> 3)];
                const uint8_t bit = uint8_t(0x80u >> (x & 7));
                // The mask bit is set or cleared, so the other seven pixels of the byte keep their
                // bits.
                b = maskCopy[s] ? uint8_t(b | bit) : uint8_t(b & ~bit);
            }
            if (alpha) a.Pixels()[size_t(y) * a.RowLength() + size_t(x)] = alphaCopy[s];
        }
    }
    return 0;
}

} // namespace

extern "C" int PixelateBitmap(cxBitmap *bitmap, cxBitmap *mask, cxBitmap *alpha, int32_t width, int32_t height,
                              int32_t size) {
    // A block smaller than 2 would change nothing, so nothing is locked or copied.
    if (size < 2) return 0;
    return Remap(bitmap, mask, alpha, width, height, [&](int32_t x, int32_t y, int32_t &sx, int32_t &sy) {
        // Every pixel takes the pixel near the middle of its block, cut to the last column or row
        // of a block the edge truncates: size 4, width 10 and x 9 give bx 8 and sx min(10, 9) = 9.
        const int32_t bx = x - x % size, by = y - y % size;
        sx = std::min(bx + size / 2, std::min(bx + size, width) - 1);
        sy = std::min(by + size / 2, std::min(by + size, height) - 1);
        sx = std::max(sx, bx), sy = std::max(sy, by);
        return true;
    });
}

extern "C" int SwirlBitmap(cxBitmap *bitmap, cxBitmap *mask, cxBitmap *alpha, int32_t width, int32_t height,
                           int32_t angle) {
    // The twist is clamped to under a full turn either way.
    const double degrees = std::clamp(angle, -359, 359);
    const double cx = width / 2.0, cy = height / 2.0, radius = std::max(width, height) / 2.0;
    // With no twist there is nothing to move, but the colour bitmap is still locked so that a
    // bitmap that cannot be locked reports ERR_LOCKBMAP.
    if (degrees == 0 || radius <= 0) return LockedBitmap().Colour(bitmap, width, height) ? ERR_LOCKBMAP : 0;
    return Remap(bitmap, mask, alpha, width, height, [&](int32_t x, int32_t y, int32_t &sx, int32_t &sy) {
        // Distances are measured from pixel centres; pixels at or beyond the radius stay as they
        // are.
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, r = std::sqrt(dx * dx + dy * dy);
        if (r >= radius) return false;
        // The turn falls off with the square of 1 - r / radius, full at the centre and none at the
        // edge: at half the radius a 90 degree twist turns by 22.5 degrees.
        const double f = 1.0 - r / radius, t = degrees * kPi / 180.0 * f * f;
        const double c = std::cos(t), s = std::sin(t);
        const double ux = c * dx - s * dy + cx, uy = s * dx + c * dy + cy;
        // The turned position is floored and clamped into the picture, so the copy index stays in
        // range.
        sx = int32_t(std::clamp(std::floor(ux), 0.0, double(width - 1)));
        sy = int32_t(std::clamp(std::floor(uy), 0.0, double(height - 1)));
        return true;
    });
}

extern "C" int RippleBitmap(cxBitmap *bitmap, cxBitmap *mask, cxBitmap *alpha, int32_t width, int32_t height,
                            int32_t waveLength, int32_t amplitude, int32_t phase, double centreX, double centreY) {
    if (!std::isfinite(centreX) || !std::isfinite(centreY)) return ERR_WRONGUSAGE;
    // The wavelength is at least 1 so the division cannot blow up; the phase arrives in degrees.
    const double wl = std::max(waveLength, 1), amp = amplitude, ph = phase * kPi / 180.0;
    // The centre is given as a fraction of the size: 0.5 and 0.5 is the middle.
    const double cx = centreX * width, cy = centreY * height;
    return Remap(bitmap, mask, alpha, width, height, [&](int32_t x, int32_t y, int32_t &sx, int32_t &sy) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, r = std::sqrt(dx * dx + dy * dy);
        // The pixel at the centre has no direction to move in, so it stays.
        if (r < 1e-9) return false;
        // k is the displacement divided by the distance, so (dx, dy) * k moves the pixel by amp *
        // sin(...) along its radius.
        const double k = amp * std::sin(2.0 * kPi * r / wl + ph) / r;
        const double ux = x + dx * k, uy = y + dy * k;
        // A centre far out makes r overflow to infinity and k NaN: the
        // pixel stays.
        if (!std::isfinite(ux) || !std::isfinite(uy)) return false;
        // Adding 0.5 before flooring rounds to the nearest pixel; the clamp keeps the index inside
        // the picture.
        sx = int32_t(std::clamp(std::floor(ux + 0.5), 0.0, double(width - 1)));
        sy = int32_t(std::clamp(std::floor(uy + 0.5), 0.0, double(height - 1)));
        return true;
    });
}
