// Opaque spans of masks and the front-to-back composition through them,
// against the plain road: a copy of the background, then each image through
// its mask with BltBitmapMask (or BltBitmap without one).
#include "graphics/blit/opaque_spans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "errors/error_codes.h"
#include "graphics/blit/blit.h"
#include "graphics/pixels/pixel_format.h"
#include "platform/os_bitmap.h"

namespace {

// Start of row y: the pixel pointer moved on by y whole rows of the mask's own bytes per row, so
// any padding at the end of a row is stepped over.
uint8_t *MaskRow(const cxBitmap *m, int y) {
    return reinterpret_cast<uint8_t *>(QueryBitmapAttribute(m, CX_BMATTR_MASK_PIXELS)) +
           size_t(y) * QueryBitmapAttribute(m, CX_BMATTR_MASK_BYTESPERROW);
}
// Bits are packed most significant first: pixel x lives in byte x >> 3 at bit 7 - (x & 7), so x =
// 10 reads bit 5 of byte 1.
bool Bit(const cxBitmap *m, int x, int y) { return (MaskRow(m, y)[x >> 3] >> (7 - (x & 7))) & 1; }
// Sets or clears one bit with the same layout as Bit and leaves the other seven pixels of the byte
// alone; 0x80 >> (x & 7) selects the pixel, e.g. x = 10 gives 0x20.
void SetBit(cxBitmap *m, int x, int y, bool on) {
    uint8_t &b = MaskRow(m, y)[x >> 3];
    b = uint8_t(on ? b | (0x80 >> (x & 7)) : b & ~(0x80 >> (x & 7)));
}

// Pixels as the bitmap's format stores them, compared raw.
uint32_t Get(const cxBitmap *b, int x, int y) {
    // Each call locks and unlocks for a single pixel, so a caller never has to hold a lock. Rows
    // are stepped by the lock's rowLength, not by the width, and the offset is scaled by
    // bytesPerPixel.
    cxOsBitmapLock l;
    // If LockBitmap fails, this initial value is returned unchanged, and UnlockBitmap is still
    // called on the lock.
    uint32_t v = 0xDEADBEEF;
    if (LockBitmap(b, 0, &l)) v = LoadPixelValue(l.pixels + (size_t(y) * l.rowLength + x) * l.bytesPerPixel, l.pixelFormat);
    UnlockBitmap(&l);
    return v;
}
// Writes one raw pixel value through a lock; if the lock fails, nothing is written.
void Set(cxBitmap *b, int x, int y, uint32_t v) {
    cxOsBitmapLock l;
    if (LockBitmap(b, 0, &l)) StorePixelValue(l.pixels + (size_t(y) * l.rowLength + x) * l.bytesPerPixel, l.pixelFormat, v);
    UnlockBitmap(&l);
}

// Every pixel gets a random value cut to its low 16 bits, so the same noise also suits the 2-byte
// pixel format that one compose run uses.
void Noise(cxBitmap *b, std::mt19937 &rng) {
    for (int y = 0; y < b->height; ++y)
        for (int x = 0; x < b->width; ++x) Set(b, x, y, uint32_t(rng()) & 0xFFFFu);
}

// Compares over a's size and stops at the first pixel that differs, writing it as "x,y" into
// where; b must be at least as large as a.
bool Same(const cxBitmap *a, const cxBitmap *b, std::string *where) {
    for (int y = 0; y < a->height; ++y)
        for (int x = 0; x < a->width; ++x)
            if (Get(a, x, y) != Get(b, x, y)) {
                *where = std::to_string(x) + "," + std::to_string(y);
                return false;
            }
    return true;
}

// The runs of a mask row found bit by bit.
std::vector<std::pair<int32_t, int32_t>> NaiveRuns(const cxBitmap *m, int y, int w) {
    // Runs are half-open pairs: a row 0110 1110 gives (1,3) and (4,7). Only x < w is read, so bits
    // past the width can neither start a run nor lengthen one.
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (int x = 0; x < w;) {
        if (!Bit(m, x, y)) {
            ++x;
            continue;
        }
        int e = x;
        while (e < w && Bit(m, e, y)) ++e;
        runs.emplace_back(x, e);
        x = e;
    }
    return runs;
}

// Masks that cut rows into awkward pieces: single pixels, holes, whole and
// empty rows, whole bytes next to broken ones, runs that end a row.
enum class Shape { Noise, Dots, Holes, Stripes, Disc, Full };

// Every bit of the w by h area is written, so nothing drawn earlier survives inside it; Noise and
// Dots also consume rng, so the same rng state gives the same mask.
void Draw(cxBitmap *m, int w, int h, Shape s, std::mt19937 &rng) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool on = false;
            switch (s) {
            case Shape::Noise: on = rng() & 1; break;
            // About one bit in nine is set, which gives mostly single-pixel runs.
            case Shape::Dots: on = rng() % 9 == 0; break;
            // Clears column 2 of every five on rows 1, 4, 7 and the whole middle column x = w / 2,
            // so every row is split there; with w = 9, column 4 is always clear.
            case Shape::Holes: on = !(x % 5 == 2 && y % 3 == 1) && x != w / 2; break;
            // Every fourth row is full, and the row after it holds only x 8 to 23, two whole bytes
            // once w reaches 24; the other two rows of the four are empty.
            case Shape::Stripes: on = y % 4 == 0 || (y % 4 == 1 && x >= 8 && x < 24); break;
            case Shape::Disc: {
                // The pixel centre's offset from the mask centre is tested against an ellipse with
                // half-axes w/2 and h/2, so middle rows give long runs and the top and bottom rows
                // give short ones or none.
                const double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
                on = dx * dx / (w * w / 4.0) + dy * dy / (h * h / 4.0) <= 1.0;
                break;
            }
            case Shape::Full: on = true; break;
            }
            SetBit(m, x, y, on);
        }
}

TEST(MaskSpans, RunsAreThoseOfTheMaskRowByRow) {
    std::mt19937 rng(3);
    for (int w : {1, 7, 8, 9, 16, 63, 64, 65, 130})
        for (Shape s : {Shape::Noise, Shape::Dots, Shape::Holes, Shape::Stripes, Shape::Disc, Shape::Full}) {
            const int h = 9;
            cxBitmap *bm = AllocBitmap(w, h, CX_ALLOC_CLEAR, 0);
            cxBitmap *m = AllocMask(bm, w, h, 1, nullptr, 0);
            Draw(m, w, h, s, rng);
            // Bits past the width are set: they must not make runs.
            for (int y = 0; y < h; ++y)
                for (int x = w; x < int(QueryBitmapAttribute(m, CX_BMATTR_MASK_BYTESPERROW)) * 8; ++x) SetBit(m, x, y, true);
            cxMaskSpans *sp = MakeMaskSpans(m, w, h);
            ASSERT_NE(sp, nullptr);
            EXPECT_EQ(sp->width, w);
            EXPECT_EQ(sp->height, h);
            for (int y = 0; y < h; ++y) {
                std::vector<std::pair<int32_t, int32_t>> got;
                // rowStart indexes into runs, which stores each run as a start and an end side by
                // side; row y owns entries rowStart[y] up to rowStart[y + 1], so rowStart has
                // height + 1 entries.
                for (uint32_t i = sp->rowStart[y]; i < sp->rowStart[y + 1]; ++i)
                    got.emplace_back(sp->runs[2 * i], sp->runs[2 * i + 1]);
                EXPECT_EQ(got, NaiveRuns(m, y, w)) << "width " << w << ", shape " << int(s) << ", row " << y;
            }
            FreeMaskSpans(sp);
            // A mask smaller than asked for, or no mask, gives none.
            EXPECT_EQ(MakeMaskSpans(m, w, h + 1), nullptr);
            EXPECT_EQ(MakeMaskSpans(bm, w, h), nullptr);
            FreeMask(m);
            FreeBitmap(bm);
        }
}

// One image of a scene: a bitmap exactly w by h, an optional mask with the spans made from it, and
// its position in dst coordinates.
struct Image {
    cxBitmap *bitmap = nullptr, *mask = nullptr;
    cxMaskSpans *spans = nullptr;
    int32_t x = 0, y = 0, w = 0, h = 0;
};

// Random scenes composed both ways: images of every shape (and opaque
// ones), over and across every edge of dst and of the rectangle, wider
// than a tile and stacked many deep.
void ComposeScenes(uint32_t format) {
    // Bitmaps allocated while a format is set take that format, as the refusal test's otherFormat
    // shows, so the format is switched before any allocation and put back at the end.
    const uint32_t saved = OsGetPixelFormat();
    OsSetPixelFormat(format);
    // The seed depends on the format, so the two runs draw different scenes while each run stays
    // repeatable.
    std::mt19937 rng(11 + format);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int W = 300, H = 90;
    cxBitmap *bg = AllocBitmap(W, H, 0, 0), *got = AllocBitmap(W, H, 0, 0), *want = AllocBitmap(W, H, 0, 0);
    Noise(bg, rng);
    for (int scene = 0; scene < 60; ++scene) {
        // Zero to 14 images, so empty lists are tried too.
        std::vector<Image> images(size_t(rnd(0, 14)));
        std::vector<cxSpanImage> list;
        for (Image &im : images) {
            im.w = rnd(1, 160), im.h = rnd(1, 50);
            // Positions from -w to W place images wholly left of or above dst, across every edge,
            // or just past its right edge; w = 160 starting at -160 ends at x 0 and touches
            // nothing.
            im.x = rnd(-im.w, W), im.y = rnd(-im.h, H);
            im.bitmap = AllocBitmap(im.w, im.h, 0, 0);
            Noise(im.bitmap, rng);
            // Five times in six an image gets a mask of a random shape; otherwise it stays opaque
            // and carries null spans.
            if (rnd(0, 5)) {
                im.mask = AllocMask(im.bitmap, im.w, im.h, 1, nullptr, 0);
                Draw(im.mask, im.w, im.h, Shape(rnd(0, 5)), rng);
                im.spans = MakeMaskSpans(im.mask, im.w, im.h);
                ASSERT_NE(im.spans, nullptr);
            }
            // list keeps the same order as images, and the reference paints in that order, so each
            // later image covers earlier ones wherever its mask is set.
            list.push_back(cxSpanImage{im.bitmap, im.spans, im.x, im.y, im.w, im.h});
        }
        // Every fourth scene uses the whole of dst; the others pick a rectangle of at least 1 by 1
        // that lies fully inside dst.
        int x = 0, y = 0, w = W, h = H;
        if (scene % 4) x = rnd(0, W - 1), y = rnd(0, H - 1), w = rnd(1, W - x), h = rnd(1, H - y);
        // What lies outside the rectangle stays.
        Noise(got, rng);
        // want starts as a copy of got's noise, so both agree outside the rectangle; only the
        // rectangle is rebuilt, background first and then each image clipped to it.
        BltBitmap(got, 0, 0, want, 0, 0, W, H);
        BltBitmap(bg, x, y, want, x, y, w, h);
        for (const Image &im : images) {
            // The image clipped to the rectangle; its corner minus the image origin is where
            // reading starts in the image, e.g. an image at x -10 with the rectangle at 0 is read
            // from column 10.
            const int l = std::max(x, im.x), t = std::max(y, im.y);
            const int r = std::min(x + w, im.x + im.w), b = std::min(y + h, im.y + im.h);
            if (r <= l || b <= t) continue;
            if (im.mask) BltBitmapMask(im.bitmap, l - im.x, t - im.y, want, l, t, r - l, b - t, im.mask);
            else BltBitmap(im.bitmap, l - im.x, t - im.y, want, l, t, r - l, b - t);
        }
        ASSERT_EQ(ComposeSpanImages(got, bg, x, y, w, h, list.data(), uint32_t(list.size())), 0);
        std::string where;
        EXPECT_TRUE(Same(got, want, &where)) << "format " << format << ", scene " << scene << ", rectangle " << x << ","
                                             << y << " " << w << "x" << h << ": first difference at " << where;
        for (Image &im : images) FreeMaskSpans(im.spans), FreeMask(im.mask), FreeBitmap(im.bitmap);
    }
    FreeBitmap(bg), FreeBitmap(got), FreeBitmap(want);
    OsSetPixelFormat(saved);
}

// The same scenes are checked in the default format and in a 2-byte one.
TEST(ComposeSpanImages, MatchesTheBackgroundThenEachImageThroughItsMask) {
    ComposeScenes(CX_PIXFMT_DEFAULT);
    ComposeScenes(4);  // 2-byte pixels
}

TEST(ComposeSpanImages, RefusesWhatItDoesNotTakeAndWritesNothing) {
    const uint32_t saved = OsGetPixelFormat();
    // dst starts cleared, so a zero at (3,3), under where the image sits, and at (0,0) shows that
    // a refused call wrote nothing.
    cxBitmap *bg = AllocBitmap(20, 10, 0, 0), *dst = AllocBitmap(20, 10, CX_ALLOC_CLEAR, 0);
    cxBitmap *small = AllocBitmap(4, 4, 0, 0);
    FillRect(bg, 0, 0, 20, 10, 0x00FF00);
    FillRect(small, 0, 0, 4, 4, 0xFF0000);
    cxBitmap *m = AllocMask(small, 4, 4, 1, nullptr, 0);
    cxMaskSpans *sp = MakeMaskSpans(m, 4, 4);
    // other is made while format 4 is set, so it differs in format from bg, dst and small, which
    // were made under the saved format.
    OsSetPixelFormat(4);
    cxBitmap *other = AllocBitmap(4, 4, 0, 0);
    OsSetPixelFormat(saved);
    // bigger claims five columns of a 4-wide bitmap; wrongSpans pairs 4 by 4 spans with a 3 by 3
    // image; otherFormat has the right size but another format; fine matches both its bitmap and
    // its spans.
    const cxSpanImage bigger{small, nullptr, 2, 2, 5, 4}, wrongSpans{small, sp, 2, 2, 3, 3},
        otherFormat{other, nullptr, 2, 2, 4, 4}, fine{small, sp, 2, 2, 4, 4};
    struct Case {
        const char *what;
        cxBitmap *dst;
        const cxBitmap *bg;
        int32_t x, y, w, h;
        const cxSpanImage *image;
    } cases[] = {
        {"rectangle past dst", dst, bg, 10, 5, 11, 5, nullptr},
        {"rectangle left of dst", dst, bg, -1, 0, 5, 5, nullptr},
        {"background smaller", dst, small, 0, 0, 5, 5, nullptr},
        {"background is dst", dst, dst, 0, 0, 5, 5, nullptr},
        {"image larger than its bitmap", dst, bg, 0, 0, 20, 10, &bigger},
        {"spans of another size", dst, bg, 0, 0, 20, 10, &wrongSpans},
        {"image of another format", dst, bg, 0, 0, 20, 10, &otherFormat},
    };
    for (const Case &c : cases) {
        // A case with an image passes it with a count of 1, and one without passes nullptr and 0.
        EXPECT_EQ(ComposeSpanImages(c.dst, c.bg, c.x, c.y, c.w, c.h, c.image, c.image ? 1 : 0), ERR_WRONGUSAGE) << c.what;
        EXPECT_EQ(Get(dst, 3, 3), 0u) << c.what;
        EXPECT_EQ(Get(dst, 0, 0), 0u) << c.what;
    }
    // An image that only lies outside the rectangle is not looked at; an
    // empty rectangle does nothing.
    EXPECT_EQ(ComposeSpanImages(dst, bg, 10, 0, 10, 10, &bigger, 1), 0);
    // A zero-width rectangle returns 0 even when handed an image that would be refused.
    EXPECT_EQ(ComposeSpanImages(dst, bg, 0, 0, 0, 10, &bigger, 1), 0);
    EXPECT_EQ(Get(dst, 3, 3), 0u);
    // The clear mask lets the background through.
    ASSERT_EQ(ComposeSpanImages(dst, bg, 0, 0, 20, 10, &fine, 1), 0);
    // (3,3) lies inside the image at 2..5, so matching bg there shows that a clear mask adds
    // nothing over the background.
    EXPECT_EQ(Get(dst, 3, 3), Get(bg, 3, 3));
    FreeMaskSpans(sp);
    FreeMask(m);
    FreeBitmap(other), FreeBitmap(small), FreeBitmap(dst), FreeBitmap(bg);
}

}  // namespace
