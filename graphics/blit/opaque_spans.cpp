#include "graphics/blit/opaque_spans.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "errors/error_codes.h"
#include "graphics/bitmap/bitmap_adapter.h"
#include "graphics/kernels/kernel_guard.h"
#include "graphics/pixels/pixel_format.h"

namespace {

// Calls f(first, end) for each run of set bits among the first w bits of a
// mask row; whole bytes that are clear or set are taken at once.
template <class F>
void ForRowRuns(const uint8_t *m, int32_t w, F &&f) {
    int32_t start = -1;
    for (int32_t x = 0; x < w;) {
        const uint32_t byte = m[x >> 3];
        if ((x & 7) == 0 && x + 8 <= w && (byte == 0 || byte == 0xFF)) {
            if (byte == 0xFF) {
                if (start < 0) start = x;
            } else if (start >= 0) {
                f(start, x);
                start = -1;
            }
            x += 8;
            continue;
        }
        if ((byte >> (7 - (x & 7))) & 1u) {
            if (start < 0) start = x;
        } else if (start >= 0) {
            f(start, x);
            start = -1;
        }
        ++x;
    }
    if (start >= 0) f(start, w);
}

// A plain-memory lock of a colour bitmap whose pixels the composition may
// address for as long as the bitmap lives (nothing is released on unlock).
bool PlainPixels(const cxBitmap *b, uint32_t flags, cxOsBitmapLock *l) {
    if (!b || b->kind != CX_BITMAP_COLOUR || b->foreign) return false;
    const bool ok = LockBitmap(b, flags, l) && l->plainMemory && l->pixels && l->width >= 1 && l->height >= 1 &&
                    l->pixelFormat < CX_PIXFMT_COUNT && (l->bytesPerPixel == 2 || l->bytesPerPixel == 4) &&
                    l->bytesPerPixel == GetBytesPerPixel(l->pixelFormat) && int64_t(l->rowLength) >= l->width &&
                    int64_t(l->rowLength) <= CX_MAX_SIDE && l->height <= CX_MAX_SIDE;
    UnlockBitmap(l);
    return ok;
}

}  // namespace

extern "C" cxMaskSpans *MakeMaskSpans(const cxBitmap *mask, int32_t width, int32_t height) {
    if (!mask || mask->kind != CX_BITMAP_MASK || width < 1 || height < 1) return nullptr;
    cxOsBitmapLock l;
    cxMaskSpans *out = nullptr;
    if (LockBitmap(mask, CX_LOCK_SOURCE, &l) && l.pixels && l.pixelFormat == CX_PIXFMT_MASK &&
        int64_t(l.rowLength) * 8 >= width && l.height >= height) {
        // Counted first, so that one allocation holds it all.
        uint64_t total = 0;
        for (int32_t r = 0; r < height; ++r)
            ForRowRuns(l.pixels + std::ptrdiff_t(r) * l.rowLength, width, [&](int32_t, int32_t) { ++total; });
        const uint64_t bytes = sizeof(cxMaskSpans) + (uint64_t(height) + 1) * sizeof(uint32_t) + total * 2 * sizeof(int32_t);
        void *block = bytes <= CX_MAX_BUFFER_BYTES ? std::malloc(size_t(bytes)) : nullptr;
        if (block) {
            out = static_cast<cxMaskSpans *>(block);
            auto *rowStart = reinterpret_cast<uint32_t *>(out + 1);
            auto *runs = reinterpret_cast<int32_t *>(rowStart + height + 1);
            uint32_t k = 0;
            for (int32_t r = 0; r < height; ++r) {
                rowStart[r] = k;
                ForRowRuns(l.pixels + std::ptrdiff_t(r) * l.rowLength, width, [&](int32_t a, int32_t b) {
                    runs[2 * size_t(k)] = a;
                    runs[2 * size_t(k) + 1] = b;
                    ++k;
                });
            }
            rowStart[height] = k;
            out->width = width, out->height = height;
            out->rowStart = rowStart, out->runs = runs;
        }
    }
    UnlockBitmap(&l);
    return out;
}

extern "C" void FreeMaskSpans(cxMaskSpans *spans) { std::free(spans); }

namespace {

// An image as the tiles see it: its pixel (0, 0) and row length in bytes,
// its place and size, and the runs of its row i at rowStart[i * step] (an
// opaque image has its one run, whole, on every row: step 0).
struct Item {
    const uint8_t *pixels;
    std::ptrdiff_t stride;
    int32_t x, y, width, height;
    int32_t step;
    const uint32_t *rowStart;
    const int32_t *runs;
    int32_t whole[2];
};

const uint32_t kWholeRow[2] = {0, 1};

// The rectangle is composed in tiles of 128 columns: a row of a tile is two
// words of bits, one a pixel, for the pixels still open.
constexpr int32_t kTileWidth = 128;

struct Bits {
    uint64_t lo, hi;
};

// Bits [0, n) of a word, n from 0 to 64.
inline uint64_t Low(int32_t n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

// Bits [0, n) of a tile row, n from 0 to 128.
inline Bits Below(int32_t n) { return Bits{Low(std::min(n, 64)), Low(std::max(n - 64, 0))}; }

// The columns of the tile (from x0) that row r of the image covers: each
// run, cut to the tile, is the bits below its end less those below its
// start (none when it lies outside).
inline Bits Cover(const Item &it, int32_t r, int32_t x0) {
    const uint32_t *rs = it.rowStart + std::ptrdiff_t(r - it.y) * it.step;
    const int32_t *run = it.runs + 2 * std::ptrdiff_t(rs[0]), *end = it.runs + 2 * std::ptrdiff_t(rs[1]);
    Bits c{0, 0};
    const int32_t at = it.x - x0;
    for (; run != end; run += 2) {
        const Bits e = Below(std::clamp(at + run[1], 0, kTileWidth)), s = Below(std::clamp(at + run[0], 0, kTileWidth));
        c.lo |= e.lo & ~s.lo, c.hi |= e.hi & ~s.hi;
    }
    return c;
}

// Copies each run of set bits of a tile row from a source row: column c of
// the tile (from x0) comes from srow + (x0 + c - srcX) * bpp.
inline void CopyRuns(Bits v, int32_t x0, uint8_t *drow, const uint8_t *srow, int32_t srcX, std::ptrdiff_t bpp) {
    drow += std::ptrdiff_t(x0) * bpp;
    // Column c's source is at (x0 + c - srcX), never before the row: no
    // pointer is made outside the bitmap.
    const std::ptrdiff_t shift = std::ptrdiff_t(x0) - srcX;
    while (v.lo | v.hi) {
        int32_t c, e;
        if (v.lo) {
            c = std::countr_zero(v.lo);
            e = c + std::countr_one(v.lo >> c);
            if (e == 64) e += std::countr_one(v.hi);
        } else {
            c = 64 + std::countr_zero(v.hi);
            e = c + std::countr_one(v.hi >> (c - 64));
        }
        std::memcpy(drow + std::ptrdiff_t(c) * bpp, srow + (shift + c) * bpp, size_t(e - c) * size_t(bpp));
        const Bits done = Below(e);
        v.lo &= ~done.lo, v.hi &= ~done.hi;
    }
}

// Scratch kept by each thread, so that a composition allocates nothing once
// it has grown: the images, and the pixels of the tile's rows still open.
struct Scratch {
    std::vector<Item> items;
    std::vector<Bits> open;
};
thread_local Scratch t_scratch;

bool Meets(const Item &it, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return it.x < x1 && x0 < int64_t(it.x) + it.width && it.y < y1 && y0 < int64_t(it.y) + it.height;
}

// One tile, image by image from the top down: each gives the pixels of its
// rows that it covers and no image above took, and the background gives
// what stays open. Taken image by image, the copies and the branches change
// little from row to row.
void ComposeTile(Scratch &sc, const cxOsBitmapLock &d, const cxOsBitmapLock &bg, int32_t x0, int32_t y0, int32_t tw,
                 int32_t th) {
    const std::ptrdiff_t bpp = d.bytesPerPixel;
    const std::ptrdiff_t dstride = std::ptrdiff_t(d.rowLength) * bpp, bstride = std::ptrdiff_t(bg.rowLength) * bpp;
    const int32_t y1 = y0 + th;
    sc.open.assign(size_t(th), Below(tw));
    Bits *const open = sc.open.data();
    for (size_t k = sc.items.size(); k-- > 0;) {
        const Item &it = sc.items[k];
        if (!Meets(it, x0, y0, x0 + tw, y1)) continue;
        const int32_t r0 = std::max(y0, it.y), r1 = int32_t(std::min<int64_t>(y1, int64_t(it.y) + it.height));
        uint8_t *drow = d.pixels + std::ptrdiff_t(r0) * dstride;
        const uint8_t *srow = it.pixels + std::ptrdiff_t(r0 - it.y) * it.stride;
        for (int32_t r = r0; r < r1; ++r, drow += dstride, srow += it.stride) {
            Bits &o = open[r - y0];
            if (!(o.lo | o.hi)) continue;
            const Bits c = Cover(it, r, x0);
            const Bits v{c.lo & o.lo, c.hi & o.hi};
            if (!(v.lo | v.hi)) continue;
            o.lo &= ~c.lo, o.hi &= ~c.hi;
            CopyRuns(v, x0, drow, srow, it.x, bpp);
        }
    }
    for (int32_t r = 0; r < th; ++r)
        CopyRuns(open[r], x0, d.pixels + std::ptrdiff_t(y0 + r) * dstride, bg.pixels + std::ptrdiff_t(y0 + r) * bstride, 0,
                 bpp);
}

// The image as the tiles see it; false when the composition cannot take it.
bool MakeItem(const cxSpanImage &im, const cxOsBitmapLock &d, Item *out) {
    if (im.spans && (im.spans->width != im.width || im.spans->height != im.height)) return false;
    cxOsBitmapLock s;
    if (!PlainPixels(im.bitmap, CX_LOCK_SOURCE, &s) || s.pixelFormat != d.pixelFormat || s.pixels == d.pixels ||
        im.width > s.width || im.height > s.height)
        return false;
    Item it{};
    it.pixels = s.pixels, it.stride = std::ptrdiff_t(s.rowLength) * d.bytesPerPixel;
    it.x = im.x, it.y = im.y, it.width = im.width, it.height = im.height;
    if (im.spans) {
        it.step = 1, it.rowStart = im.spans->rowStart, it.runs = im.spans->runs;
    } else {
        it.step = 0, it.rowStart = kWholeRow;
        it.whole[0] = 0, it.whole[1] = im.width;
    }
    *out = it;
    return true;
}

}  // namespace

extern "C" int ComposeSpanImages(cxBitmap *dst, const cxBitmap *background, int32_t x, int32_t y, int32_t w, int32_t h,
                                 const cxSpanImage *images, uint32_t count) {
    if (w < 1 || h < 1) return 0;
    if (count && !images) return ERR_WRONGUSAGE;
    if (cx::gfx::AdapterDrawing(CX_DRAW_BLTBITMAP) || cx::gfx::AdapterDrawing(CX_DRAW_MASKBLIT)) return ERR_WRONGUSAGE;
    cxOsBitmapLock d, bg;
    if (!PlainPixels(dst, 0, &d) || !PlainPixels(background, CX_LOCK_SOURCE, &bg)) return ERR_WRONGUSAGE;
    const int64_t x1 = int64_t(x) + w, y1 = int64_t(y) + h;
    const auto inside = [&](const cxOsBitmapLock &l) { return x >= 0 && y >= 0 && x1 <= l.width && y1 <= l.height; };
    if (bg.pixelFormat != d.pixelFormat || bg.pixels == d.pixels || !inside(d) || !inside(bg)) return ERR_WRONGUSAGE;
    Scratch &sc = t_scratch;
    sc.items.clear();
    try {
        for (uint32_t i = 0; i < count; ++i) {
            const cxSpanImage &im = images[i];
            if (im.width < 1 || im.height < 1 || !(im.x < x1 && x < int64_t(im.x) + im.width && im.y < y1 &&
                                                   y < int64_t(im.y) + im.height))
                continue;
            Item it;
            if (!MakeItem(im, d, &it)) return ERR_WRONGUSAGE;
            sc.items.push_back(it);
        }
        // Each tile's rows of bits.
        sc.open.reserve(size_t(h));
    } catch (const std::bad_alloc &) {
        return ERR_WRONGUSAGE;
    }
    // The items stay where they are from here on.
    for (Item &it : sc.items)
        if (!it.step) it.runs = it.whole;
    if (sc.items.empty()) {
        // The background alone, a row at a time.
        const std::ptrdiff_t bpp = d.bytesPerPixel;
        for (int32_t r = y; r < int32_t(y1); ++r)
            std::memcpy(d.pixels + (std::ptrdiff_t(r) * d.rowLength + x) * bpp,
                        bg.pixels + (std::ptrdiff_t(r) * bg.rowLength + x) * bpp, size_t(w) * size_t(bpp));
        return 0;
    }
    for (int32_t tx = x; tx < int32_t(x1); tx += kTileWidth)
        ComposeTile(sc, d, bg, tx, y, std::min<int32_t>(kTileWidth, int32_t(x1) - tx), h);
    return 0;
}
