/*
 * Bit-plane masks and byte-per-pixel alpha channels are filled and combined here. Each function
 * clips its own rectangle and returns silently on a wrong bitmap kind, a failed lock or an empty
 * result. Plane locks one mask or alpha bitmap and records the area that lies inside both the
 * bitmap and its locked rows; ClipPair trims same-sized source and destination rectangles against
 * two planes at once. CombineInto walks the clipped destination mask bit by bit, applying Combine
 * to a source read through a lambda, so mask and alpha sources share one loop. Mask pixel x lives
 * in bit 7 - (x & 7) of byte x >> 3.
 */
#include "graphics/blit/mask_alpha_rect.h"

#include <algorithm>
#include <cstring>

#include "graphics/kernels/blit_kernels.h"

namespace {

// The rectangle inside 0..w-1 x 0..h-1; false when nothing is left.
bool ClipTo(int32_t &x, int32_t &y, int32_t &w, int32_t &h, int64_t bw, int64_t bh) {
    int64_t l = std::max<int64_t>(x, 0), t = std::max<int64_t>(y, 0);
    int64_t r = std::min<int64_t>(int64_t(x) + w, bw), b = std::min<int64_t>(int64_t(y) + h, bh);
    // With x = -5, w = 20 and bw = 10, l = 0 and r = min(15, 10) = 10, so x becomes 0 and w
    // becomes 10.
    if (w < 1 || h < 1 || r <= l || b <= t) return false;
    x = int32_t(l);
    y = int32_t(t);
    w = int32_t(r - l);
    h = int32_t(b - t);
    return true;
}

// Usable width and height of a locked alpha channel or mask (in pixels).
struct Plane {
    // Zeroed, because the destructor unlocks even when no lock was taken.
    cxOsBitmapLock l{};
    int64_t w = 0, h = 0;
    bool ok = false;
    Plane(const cxBitmap *b, uint32_t kind, uint32_t flags) {
        // A null bitmap or one of the wrong kind leaves ok false.
        if (!b || b->kind != kind) return;
        ok = LockBitmap(b, flags, &l) != 0;
        if (!ok) return;
        // A mask row holds rowLength * 8 pixels and an alpha row holds rowLength: a mask 100 wide
        // with rowLength 12 is usable to 96.
        w = std::min<int64_t>(b->width, kind == CX_BITMAP_MASK ? int64_t(l.rowLength) * 8 : int64_t(l.rowLength));
        h = std::min(b->height, l.height);
    }
    ~Plane() { UnlockBitmap(&l); }
};

// Clips a source and a destination rectangle of the same size together.
bool ClipPair(int32_t &sx, int32_t &sy, int64_t sw, int64_t sh, int32_t &dx, int32_t &dy, int64_t dw, int64_t dh,
              int32_t &w, int32_t &h) {
    if (w < 1 || h < 1) return false;
    int64_t x0 = sx, y0 = sy, x1 = dx, y1 = dy, ww = w, hh = h;
    // Cuts the columns where either x is negative: with sx = -2 and dx = 3, 2 are cut, so sx = 0,
    // dx = 5 and w shrinks by 2.
    const int64_t cutL = std::max<int64_t>({0, -x0, -x1}), cutT = std::max<int64_t>({0, -y0, -y1});
    x0 += cutL, x1 += cutL, ww -= cutL;
    y0 += cutT, y1 += cutT, hh -= cutT;
    // The right and bottom edges are trimmed by whichever plane ends first.
    ww = std::min({ww, sw - x0, dw - x1});
    hh = std::min({hh, sh - y0, dh - y1});
    if (ww < 1 || hh < 1) return false;
    sx = int32_t(x0), sy = int32_t(y0), dx = int32_t(x1), dy = int32_t(y1), w = int32_t(ww), h = int32_t(hh);
    return true;
}

bool Bit(const uint8_t *row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

void PutBit(uint8_t *row, int32_t x, bool on) {
    const uint8_t m = uint8_t(0x80u >> (x & 7));
    row[x >> 3] = on ? uint8_t(row[x >> 3] | m) : uint8_t(row[x >> 3] & ~m);
}

// VISIBLE and OR both set the bit; an unknown mode keeps the destination bit.
bool Combine(bool s, bool d, int32_t mode) {
    switch (mode) {
    case CX_MASKVISIBLE:
    case CX_MASKOR: return d || s;
    case CX_MASKINVISIBLE: return d && !s;
    case CX_MASKVANILLACOPY: return s;
    case CX_MASKXOR: return d != s;
    case CX_MASKAND: return d && s;
    default: return d;
    }
}

template <class Source>
void CombineInto(cxBitmap *dst, int32_t sx, int32_t sy, int64_t sw, int64_t sh, int32_t dx, int32_t dy, int32_t w,
                 int32_t h, int32_t mode, Source &&src) {
    Plane d(dst, CX_BITMAP_MASK, 0);
    if (!d.ok || !ClipPair(sx, sy, sw, sh, dx, dy, d.w, d.h, w, h)) return;
    for (int32_t j = 0; j < h; ++j) {
        uint8_t *row = d.l.pixels + size_t(dy + j) * d.l.rowLength;
        // The destination bit is read before it is rewritten, so each output depends on the old
        // value.
        for (int32_t i = 0; i < w; ++i) PutBit(row, dx + i, Combine(src(sx + i, sy + j), Bit(row, dx + i), mode));
    }
}

} // namespace

extern "C" void CombineMaskRect(const cxBitmap *src, int32_t sx, int32_t sy, cxBitmap *dst, int32_t dx, int32_t dy,
                                int32_t w, int32_t h, int32_t mode) {
    Plane s(src, CX_BITMAP_MASK, CX_LOCK_SOURCE);
    if (!s.ok) return;
    // The lambda reads from s, which stays locked until this function returns, after CombineInto.
    CombineInto(dst, sx, sy, s.w, s.h, dx, dy, w, h, mode,
                [&](int32_t x, int32_t y) { return Bit(s.l.pixels + size_t(y) * s.l.rowLength, x); });
}

extern "C" void BltAlphaToMask(const cxBitmap *alpha, int32_t sx, int32_t sy, cxBitmap *dst, int32_t dx, int32_t dy,
                               int32_t w, int32_t h, int32_t mode) {
    Plane s(alpha, CX_BITMAP_ALPHA, CX_LOCK_SOURCE);
    if (!s.ok) return;
    CombineInto(dst, sx, sy, s.w, s.h, dx, dy, w, h, mode,
                [&](int32_t x, int32_t y) { return s.l.pixels[size_t(y) * s.l.rowLength + size_t(x)] != 0; });
}

extern "C" void BltMaskToMask(const cxBitmap *mask, int32_t sx, int32_t sy, cxBitmap *alpha, int32_t dx, int32_t dy,
                              int32_t w, int32_t h, uint8_t value) {
    Plane s(mask, CX_BITMAP_MASK, CX_LOCK_SOURCE), d(alpha, CX_BITMAP_ALPHA, 0);
    // Both planes are locked and clipped together before the kernel sees any coordinate.
    if (!s.ok || !d.ok || !ClipPair(sx, sy, s.w, s.h, dx, dy, d.w, d.h, w, h)) return;
    FillAlphaThroughMask(s.l.pixels, sx, sy, int32_t(s.l.rowLength), d.l.pixels, dx, dy, int32_t(d.l.rowLength), w, h,
                         value);
}

extern "C" void BltAlphaToAlphaClipped(const cxBitmap *src, int32_t sx, int32_t sy, cxBitmap *dst, int32_t dx,
                                       int32_t dy, int32_t w, int32_t h, int32_t mode, uint32_t value) {
    Plane s(src, CX_BITMAP_ALPHA, CX_LOCK_SOURCE), d(dst, CX_BITMAP_ALPHA, 0);
    if (!s.ok || !d.ok || !ClipPair(sx, sy, s.w, s.h, dx, dy, d.w, d.h, w, h)) return;
    BltAlphaBytes(s.l.pixels, sx, sy, int32_t(s.l.rowLength), d.l.pixels, dx, dy, int32_t(d.l.rowLength), w, h, mode,
                  value);
}

extern "C" void FillMaskRect(cxBitmap *mask, int32_t x, int32_t y, int32_t w, int32_t h, int32_t mode) {
    if (!mask || mask->kind != CX_BITMAP_MASK) return;
    // Only these five modes are taken; any other returns before locking.
    if (mode != CX_MASKVISIBLE && mode != CX_MASKVANILLACOPY && mode != CX_MASKOR && mode != CX_MASKINVISIBLE &&
        mode != CX_MASKXOR)
        return;
    cxOsBitmapLock l;
    if (LockBitmap(mask, 0, &l) &&
        ClipTo(x, y, w, h, std::min<int64_t>(mask->width, int64_t(l.rowLength) * 8), std::min(mask->height, l.height))) {
        // Each row: the bits before the first whole byte, the whole bytes
        // at once, the bits after.
        const int64_t end = int64_t(x) + w;
        // With x = 5 and w = 20, end = 25, first = 8 and last = 24: bits 5..7 are set singly,
        // bytes 1..2 at once, then bit 24; with x = 3 and w = 2, first = last = 5, so every bit is
        // set singly.
        const int64_t first = std::min<int64_t>((int64_t(x) + 7) & ~int64_t(7), end), last = std::max(first, end & ~int64_t(7));
        const auto bits = [&](uint8_t *row, int64_t from, int64_t to) {
            for (int64_t i = from; i < to; ++i) {
                const uint8_t bit = uint8_t(0x80u >> (i & 7));
                uint8_t &b = row[i >> 3];
                // VISIBLE, VANILLACOPY and OR set the bit.
                b = mode == CX_MASKINVISIBLE ? uint8_t(b & ~bit) : mode == CX_MASKXOR ? uint8_t(b ^ bit) : uint8_t(b | bit);
            }
        };
        for (int32_t j = 0; j < h; ++j) {
            uint8_t *row = l.pixels + size_t(y + j) * l.rowLength;
            bits(row, x, first);
            uint8_t *whole = row + (first >> 3);
            const size_t bytes = size_t((last - first) >> 3);
            if (mode == CX_MASKXOR) {
                for (size_t k = 0; k < bytes; ++k) whole[k] = uint8_t(~whole[k]);
            } else {
                // INVISIBLE clears whole bytes to 0; the setting modes fill them with 0xFF.
                std::memset(whole, mode == CX_MASKINVISIBLE ? 0 : 0xFF, bytes);
            }
            bits(row, last, end);
        }
    }
    // Runs also after a failed lock or an empty clip.
    UnlockBitmap(&l);
}

extern "C" void FillAlphaRect(cxBitmap *alpha, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t value) {
    if (!alpha || alpha->kind != CX_BITMAP_ALPHA) return;
    cxOsBitmapLock l;
    if (LockBitmap(alpha, 0, &l) &&
        ClipTo(x, y, w, h, std::min<int64_t>(alpha->width, l.rowLength), std::min(alpha->height, l.height)))
        FillAlphaBytes(l.pixels, x, y, int32_t(l.rowLength), w, h, value);
    UnlockBitmap(&l);
}
