// FillMaskRect against a bit-by-bit reference: every mode, rectangles that
// start and end inside a byte, span whole bytes, or lie within one byte,
// and rectangles clipped at the mask's edges.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/blit/blit.h"
#include "graphics/blit/mask_alpha_rect.h"
#include "graphics/bitmap/bitmap.h"

namespace {

uint8_t *Row(const cxBitmap *m, int y) {
    return reinterpret_cast<uint8_t *>(QueryBitmapAttribute(m, CX_BMATTR_MASK_PIXELS)) +
           size_t(y) * QueryBitmapAttribute(m, CX_BMATTR_MASK_BYTESPERROW);
}
bool Bit(const cxBitmap *m, int x, int y) { return (Row(m, y)[x >> 3] >> (7 - (x & 7))) & 1; }

TEST(FillMaskRect, EveryModeMatchesTheBitByBitFill) {
    constexpr int kW = 77, kH = 9;
    cxBitmap *colour = AllocBitmap(kW, kH, 1, 0);
    cxBitmap *m = AllocMask(colour, kW, kH, 0, nullptr, 0);
    ASSERT_TRUE(m);
    std::mt19937 rng(5);
    std::vector<uint8_t> ref(size_t(kW) * kH);
    // Random starting bits, so that the modes that keep or flip bits show.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool on = rng() & 1;
            ref[size_t(y) * kW + x] = on;
            FillMaskRect(m, x, y, 1, 1, on ? CX_MASKVISIBLE : CX_MASKINVISIBLE);
        }
    struct Case {
        int x, y, w, h;
    };
    const Case cases[] = {{3, 1, 2, 2},   {3, 0, 10, 3},  {0, 0, 16, 2},  {8, 2, 8, 1},   {5, 3, 60, 4},
                          {-4, -2, 20, 5}, {70, 6, 30, 9}, {0, 0, kW, kH}, {13, 4, 0, 3},  {40, 8, 37, 1}};
    const int32_t modes[] = {CX_MASKVISIBLE, CX_MASKINVISIBLE, CX_MASKXOR, CX_MASKOR, CX_MASKVANILLACOPY};
    for (int32_t mode : modes)
        for (const Case &c : cases) {
            FillMaskRect(m, c.x, c.y, c.w, c.h, mode);
            for (int y = std::max(c.y, 0); y < std::min(c.y + c.h, kH); ++y)
                for (int x = std::max(c.x, 0); x < std::min(c.x + c.w, kW); ++x) {
                    uint8_t &b = ref[size_t(y) * kW + x];
                    b = mode == CX_MASKINVISIBLE ? 0 : mode == CX_MASKXOR ? !b : 1;
                }
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    ASSERT_EQ(Bit(m, x, y), ref[size_t(y) * kW + x] != 0)
                        << "mode " << mode << " rect " << c.x << "," << c.y << " " << c.w << "x" << c.h << " at " << x
                        << "," << y;
        }
    FreeMask(m);
    FreeBitmap(colour);
}

}  // namespace
