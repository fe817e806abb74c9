// Collision tests: the pixel test against a brute-force model on random
// masks, alpha channels and clip shapes at every bit offset, and the
// Collision command's kinds and errors.
#include <random>

#include "graphics/editing/bitmap_edit.h"
#include "layers/core/clip_regions.h"
#include "layers/render/collision.h"
#include "tests/layers/layer_test_display.h"

namespace {

class Collision : public cxtest::LayerDisplayTest {
  protected:
    std::mt19937 rng{777};
    int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    cxBitmap *RandomMask(int w, int h, int density) {
        cxBitmap *m = AllocMask(nullptr, w, h, 1, nullptr, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) WriteBitmapPixel(m, x, y, Rand(0, 99) < density ? 1u : 0u);
        return m;
    }
    cxBitmap *RandomAlpha(int w, int h, int density) {
        cxBitmap *a = AllocAlphaChannel(w, h, 1, nullptr, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) WriteBitmapPixel(a, x, y, Rand(0, 99) < density ? uint32_t(Rand(1, 255)) : 0u);
        return a;
    }

    static uint32_t Read(const cxBitmap *b, int x, int y) {
        uint32_t v = 0;
        if (x < 0 || y < 0 || x >= b->width || y >= b->height) return 0;
        ReadBitmapPixel(b, x, y, &v);
        return v;
    }
    // Visible by the sound rule: every mask bit, alpha and clip shape it has.
    static bool Visible(const cxCollisionObject &o, int px, int py) {
        if (px < o.x || py < o.y || px >= o.x + o.width || py >= o.y + o.height) return false;
        const int mx = px - o.x + o.offsetX, my = py - o.y + o.offsetY;
        if (o.mask && !Read(o.mask, mx, my)) return false;
        if (o.alpha && !Read(o.alpha, mx, my)) return false;
        if (o.clip && o.clip->shape && !Read(o.clip->shape, px - o.clip->x, py - o.clip->y)) return false;
        return true;
    }
    static bool Model(const cxCollisionObject &a, const cxCollisionObject &b) {
        for (int y = std::max(a.y, b.y); y < std::min(a.y + a.height, b.y + b.height); ++y)
            for (int x = std::max(a.x, b.x); x < std::min(a.x + a.width, b.x + b.width); ++x)
                if (Visible(a, x, y) && Visible(b, x, y)) return true;
        return false;
    }
};

TEST_F(Collision, AgreesWithABruteForceModelAtEveryBitOffset) {
    std::vector<cxBitmap *> made;
    std::vector<cxClipRegion *> regions;
    int hits = 0, misses = 0;
    for (int round = 0; round < 600; ++round) {
        cxCollisionObject o[2];
        // Half of the rounds: two masks starting on whole bytes, which
        // are compared word by word.
        const bool bytes = Rand(0, 1);
        for (cxCollisionObject &c : o) {
            const int w = Rand(1, 300), h = Rand(1, 8);
            c = cxCollisionObject{bytes ? Rand(0, 25) * 8 : Rand(0, 200), Rand(0, 6), w, h, nullptr, nullptr,
                                  bytes ? Rand(0, 2) * 8 : Rand(0, 17), Rand(0, 3), nullptr};
            const int density = Rand(0, 3) == 0 ? 1 : Rand(0, bytes ? 3 : 40);
            const int kind = bytes ? 0 : Rand(0, 3);
            // Masks and alpha channels reach beyond the box by the offset.
            if (kind == 0 || kind == 2) made.push_back(const_cast<cxBitmap *>(c.mask = RandomMask(w + c.offsetX, h + c.offsetY, density)));
            if (kind == 1 || kind == 2) made.push_back(const_cast<cxBitmap *>(c.alpha = RandomAlpha(w + c.offsetX, h + c.offsetY, density)));
            if (!bytes && Rand(0, 3) == 0) {
                auto *r = static_cast<cxClipRegion *>(calloc(1, sizeof(cxClipRegion)));
                r->x = Rand(0, 200), r->y = Rand(0, 6), r->width = Rand(1, 300), r->height = Rand(1, 8);
                r->shape = RandomMask(r->width, r->height, 60);
                regions.push_back(r);
                c.clip = r;
            }
        }
        const bool want = Model(o[0], o[1]);
        ASSERT_EQ(TestMaskCollision(&o[0], &o[1]) != 0, want) << "round " << round;
        ASSERT_EQ(TestMaskCollision(&o[1], &o[0]) != 0, want) << "round " << round;
        (want ? hits : misses)++;
    }
    EXPECT_GT(hits, 50);
    EXPECT_GT(misses, 50);
    for (cxBitmap *b : made) {
        if (b->kind == CX_BITMAP_MASK) FreeMask(b);
        else FreeAlphaChannel(b);
    }
    for (cxClipRegion *r : regions) {
        FreeMask(r->shape);
        free(r);
    }
}

// Two masks alone, wide enough to be compared many words at a time. The
// second is the first's complement over the overlap, so they touch only
// where a shared pixel is planted (anywhere: a row's first or last
// column, a block's edge); outside the overlap both masks are set, so a
// bit read from beyond a box, a row's padding or the wrong row gives a
// false hit.
TEST_F(Collision, WideMasksAgreeWithThePixelModel) {
    struct Case {
        const char *name;
        int minW, maxW, maxH;
        bool bytes;    // every column on a whole byte of both masks
        int layout;    // 0 partial overlap, 1 no overlap, 2 one pixel, 3 the same full rows
    };
    const Case cases[] = {
        {"bytes, partial overlap", 1, 2200, 10, true, 0},
        {"any bit, partial overlap", 1, 2200, 10, false, 0},
        {"any bit, 200 to 520 columns", 200, 520, 10, false, 0},
        {"bytes, no overlap", 1, 700, 6, true, 1},
        {"any bit, no overlap", 1, 700, 6, false, 1},
        {"one pixel against a wide mask", 1, 1500, 8, false, 2},
        {"the same full rows", 16, 2048, 12, true, 3},
    };
    for (const Case &c : cases) {
        int hits = 0;
        for (int round = 0; round < 100; ++round) {
            const auto coord = [&](int lo, int hi) { return c.bytes ? Rand(lo / 8, hi / 8) * 8 : Rand(lo, hi); };
            cxCollisionObject o[2];
            cxCollisionObject &a = o[0], &b = o[1];
            int padX[2] = {0, 0}, padY[2] = {0, 0};
            for (int i = 0; i < 2; ++i) {
                o[i] = cxCollisionObject{};
                o[i].width = c.layout == 3 ? Rand(c.minW / 16, c.maxW / 16) * 16 : Rand(c.minW, c.maxW);
                o[i].height = Rand(1, c.maxH);
                if (c.layout != 3) {
                    o[i].offsetX = coord(0, 20), o[i].offsetY = Rand(0, 3);
                    padX[i] = Rand(0, 20), padY[i] = Rand(0, 3);
                }
            }
            a.x = coord(-300, 300), a.y = Rand(-5, 5);
            if (c.layout == 0) {
                b.x = a.x + coord(-b.width + 1, a.width - 1), b.y = a.y + Rand(-b.height + 1, a.height - 1);
            } else if (c.layout == 1) {
                if (Rand(0, 1)) b.x = Rand(0, 1) ? a.x + a.width + coord(0, 16) : a.x - b.width - coord(0, 16), b.y = a.y;
                else b.x = a.x, b.y = Rand(0, 1) ? a.y + a.height + Rand(0, 2) : a.y - b.height - Rand(0, 2);
            } else if (c.layout == 2) {
                b.width = b.height = 1, b.offsetX = b.offsetY = 0;
                b.x = a.x + Rand(0, a.width - 1), b.y = a.y + Rand(0, a.height - 1);
            } else {
                b.width = a.width, b.x = a.x, b.y = a.y + Rand(-b.height + 1, a.height - 1);
            }
            const auto inBox = [](const cxCollisionObject &q, int x, int y) {
                return x >= q.x && y >= q.y && x < q.x + q.width && y < q.y + q.height;
            };
            cxBitmap *m[2];
            for (int i = 0; i < 2; ++i) {
                const cxCollisionObject &q = o[i];
                m[i] = AllocMask(nullptr, q.width + q.offsetX + padX[i], q.height + q.offsetY + padY[i], 1, nullptr, 0);
                o[i].mask = m[i];
                for (int my = 0; my < m[i]->height; ++my)
                    for (int mx = 0; mx < m[i]->width; ++mx) {
                        const int x = q.x - q.offsetX + mx, y = q.y - q.offsetY + my;
                        bool on = true;
                        if (i == 0 && inBox(a, x, y)) on = Rand(0, 1);
                        if (i == 1 && inBox(a, x, y) && inBox(b, x, y)) on = !Read(m[0], x - a.x + a.offsetX, y - a.y + a.offsetY);
                        WriteBitmapPixel(m[i], mx, my, on);
                    }
            }
            // The overlap, where a shared pixel may be planted.
            const int x0 = std::max(a.x, b.x), x1 = std::min(a.x + a.width, b.x + b.width);
            const int y0 = std::max(a.y, b.y), y1 = std::min(a.y + a.height, b.y + b.height);
            const bool plant = x0 < x1 && y0 < y1 && Rand(0, 1);
            if (plant) {
                // A row's first and last columns are picked more often.
                const int pick = Rand(0, 3), y = Rand(y0, y1 - 1);
                const int x = pick == 0 ? x0 : pick == 1 ? x1 - 1 : Rand(x0, x1 - 1);
                for (const cxCollisionObject &q : o) WriteBitmapPixel(m[&q - o], x - q.x + q.offsetX, y - q.y + q.offsetY, 1);
            }
            const bool want = Model(a, b);
            ASSERT_EQ(want, plant) << c.name << ", round " << round;  // the fixture itself
            ASSERT_EQ(TestMaskCollision(&a, &b) != 0, want) << c.name << ", round " << round;
            ASSERT_EQ(TestMaskCollision(&b, &a) != 0, want) << c.name << ", round " << round;
            hits += want;
            FreeMask(m[0]);
            FreeMask(m[1]);
        }
        if (c.layout != 1) {
            EXPECT_GT(hits, 5) << c.name;
        }
    }
}

TEST_F(Collision, AnObjectWithMaskAndAlphaIsVisibleOnlyWhereBothAre) {
    cxBitmap *mask = AllocMask(nullptr, 4, 1, 1, nullptr, 0), *alpha = AllocAlphaChannel(4, 1, 1, nullptr, 0);
    // Pixel 0: mask set, alpha 0; pixel 1: mask clear, alpha 200; pixel 2: both.
    WriteBitmapPixel(mask, 0, 0, 1);
    WriteBitmapPixel(alpha, 1, 0, 200);
    const cxCollisionObject a{0, 0, 4, 1, mask, alpha, 0, 0, nullptr};
    for (int x = 0; x < 2; ++x) {
        const cxCollisionObject dot{x, 0, 1, 1, nullptr, nullptr, 0, 0, nullptr};
        EXPECT_EQ(TestMaskCollision(&a, &dot), 0) << x;
    }
    WriteBitmapPixel(mask, 2, 0, 1);
    WriteBitmapPixel(alpha, 2, 0, 1);  // an alpha of 1 counts as visible
    const cxCollisionObject dot{2, 0, 1, 1, nullptr, nullptr, 0, 0, nullptr};
    EXPECT_EQ(TestMaskCollision(&a, &dot), 1);
    FreeMask(mask);
    FreeAlphaChannel(alpha);
}

TEST_F(Collision, CommandKinds) {
    auto collide = [&](std::initializer_list<double> args) {
        const int err = Cmd("Collision", args);
        return err ? -err : int(lua_tonumber(L, 1));
    };
    // Boxes that only touch do not collide.
    EXPECT_EQ(collide({14, 0, 0, 10, 10, 10, 0, 10, 10}), 0);
    EXPECT_EQ(collide({14, 0, 0, 10, 10, 9, 9, 10, 10}), 1);
    EXPECT_EQ(collide({14, 2147483647, 0, 2147483647, 1, -5, 0, 10, 1}), 0);  // sums in 64 bits
    EXPECT_EQ(collide({5, 0, 0}), -ERR_WRONGUSAGE);
    EXPECT_EQ(collide({14, 0, 0, 10, double(NAN), 0, 0, 1, 1}), -ERR_WRONGUSAGE);
    EXPECT_EQ(collide({14, 0, 0, double(INFINITY), 1, 0, 0, 1, 1}), -ERR_WRONGUSAGE);

    // Two masked brushes overlapping only where one is transparent.
    cxBrush *b1 = Brush(1, 8, 8, 0xFF0000), *b2 = Brush(2, 8, 8, 0x00FF00);
    b1->mask = AllocMask(b1->bitmap, 8, 8, 1, nullptr, 0);
    b2->mask = AllocMask(b2->bitmap, 8, 8, 1, nullptr, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x) WriteBitmapPixel(b1->mask, x, y, 1), WriteBitmapPixel(b2->mask, x + 4, y, 1);
    EXPECT_EQ(collide({3, 1, 0, 0, 2, 0, 0}), 0);
    EXPECT_EQ(collide({3, 1, 0, 0, 2, -4, 0}), 1);
    EXPECT_EQ(collide({46, 1, 0, 0, 5, 0, 3, 8}), 0);
    EXPECT_EQ(collide({46, 1, 0, 0, 3, 0, 3, 8}), 1);
    EXPECT_EQ(collide({3, 9, 0, 0, 2, 0, 0}), -ERR_FINDBRUSH);
    // No sprites library: every sprite is unknown.
    EXPECT_EQ(collide({32, 1, 2}), -ERR_FINDSPRITE);
    EXPECT_EQ(collide({58, 1, 1, 0, 0}), -ERR_FINDSPRITE);

    // Layers: the display state's image, mask and clip region.
    ASSERT_EQ(Cmd("DisplayBrush", {1, 10, 10}), 0);
    ASSERT_EQ(Cmd("DisplayBrush", {2, 10, 10}), 0);
    EXPECT_EQ(collide({22, 1, 2}), 0);
    ASSERT_EQ(Cmd("DisplayBrush", {2, 6, 10}), 0);
    EXPECT_EQ(collide({22, 1, 3}), 1);
    EXPECT_EQ(collide({47, 1, 14, 10, 4, 8}), 0);
    EXPECT_EQ(collide({47, 1, 13, 10, 4, 8}), 1);
    EXPECT_EQ(collide({22, 0, 1}), -ERR_LAYERRANGE);
    EXPECT_EQ(collide({22, 1, 4}), -ERR_LAYERRANGE);
    // A clip region that hides the overlap: no collision there.
    cxObjectID id{0, reinterpret_cast<void *>(1)};
    cxClipRegion *r = nullptr;
    ASSERT_EQ(AddClipRegion(&id, 0, 0, 10, 48, nullptr, &r), 0);
    SetBGPicClipRegion(BGPic(), r);
    ASSERT_EQ(Cmd("DisplayBrush", {2, 6, 10}), 0);  // as layer 3, but cut off at column 10
    SetBGPicClipRegion(BGPic(), nullptr);
    EXPECT_EQ(collide({22, 1, 4}), 0);
    // The layer kinds need layers.
    d->layersOn = 0;
    EXPECT_EQ(collide({22, 1, 2}), -ERR_NOLAYERS);
    EXPECT_EQ(collide({14, 0, 0, 1, 1, 0, 0, 1, 1}), 1);
}

}  // namespace
