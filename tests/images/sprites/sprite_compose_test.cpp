// Boxes composed front to back from the picture and the sprites meeting
// them must equal the picture copied and every sprite drawn over it in
// order, while sprites move across the index's cells, change depth, leave
// and come back, overlap with see-through pixels, and lie far off or span
// many cells.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "tests/images/sprites/sprite_test_display.h"

namespace {

constexpr int kW = 600, kH = 400;

class SpriteCompose : public cxtest::SpriteDisplayTest {
  protected:
    cxBitmap *back = nullptr, *got = nullptr, *want = nullptr;

    void SetUp() override {
        SpriteDisplayTest::SetUp();
        back = AllocBitmap(kW, kH, 0, 0);
        got = AllocBitmap(kW, kH, 0, 0);
        want = AllocBitmap(kW, kH, 0, 0);
        ASSERT_TRUE(back && got && want);
        for (int y = 0; y < kH; y += 10)
            for (int x = 0; x < kW; x += 10) FillRect(back, x, y, 10, 10, uint32_t(x * 7 + y * 131) & 0xFFFFFF);
    }
    void TearDown() override {
        FreeBitmap(back), FreeBitmap(got), FreeBitmap(want);
        SpriteDisplayTest::TearDown();
    }

    // A sprite of one colour whose mask leaves every third column and a
    // stripe of rows clear: the sprites below show through.
    void SeeThrough(int id, int w, int h, uint32_t colour) {
        cxBitmap *bm = AllocBitmap(w, h, 0, 0);
        FillRect(bm, 0, 0, w, h, colour);
        cxBitmap *mask = AllocMask(bm, w, h, 1, nullptr, 0);
        for (int x = 1; x < w; x += 3) FillMaskRect(mask, x, 0, 2, h, CX_MASKVISIBLE);
        FillMaskRect(mask, 0, h / 3, w, h / 4, CX_MASKINVISIBLE);
        cxObjectID oid{id, nullptr};
        ASSERT_EQ(AddSpriteRecord(&oid, 1, w, h, &bm, &mask, nullptr, nullptr, -1, nullptr), 0);
    }

    // The row of y of a bitmap as bytes.
    static std::string Row(cxBitmap *bm, int y, int x, int w) {
        cxOsBitmapLock l;
        LockBitmap(bm, 0, &l);
        std::string s(reinterpret_cast<const char *>(l.pixels) + (size_t(y) * l.rowLength + x) * l.bytesPerPixel,
                      size_t(w) * l.bytesPerPixel);
        UnlockBitmap(&l);
        return s;
    }

    // The box composed both ways, compared pixel row by pixel row.
    void ExpectBox(int x, int y, int w, int h, const std::string &what) {
        FillRect(got, x, y, w, h, 0x123456);
        ASSERT_TRUE(ComposeSpritesOverBackground(L, d->bgpic, got, back, x, y, w, h)) << what;
        BltBitmap(back, x, y, want, x, y, w, h);
        DrawSprites(L, d->bgpic, want, x, y, w, h, 0);
        for (int r = y; r < y + h; ++r)
            if (Row(got, r, x, w) != Row(want, r, x, w)) {
                ADD_FAILURE() << what << ": box " << x << "," << y << " " << w << "x" << h << " differs in row " << r;
                return;
            }
    }
    // Boxes of a move and of the whole picture, tile by tile and at once.
    void ExpectAll(const std::string &what) {
        for (int y = 0; y < kH; y += 50)
            for (int x = 0; x < kW; x += 75) ExpectBox(x, y, 75, 50, what);
        ExpectBox(0, 0, kW, kH, what + " (whole)");
    }
};

TEST_F(SpriteCompose, MovingOverlappingSpritesMatchThePlainDrawing) {
    std::mt19937 rng(7);
    const int count = 60;
    std::vector<int> xs(count + 1), ys(count + 1), ws(count + 1), hs(count + 1);
    for (int id = 1; id <= count; ++id) {
        ws[id] = 8 + int(rng() % 90), hs[id] = 8 + int(rng() % 90);
        SeeThrough(id, ws[id], hs[id], uint32_t(rng()) & 0xFFFFFF);
        xs[id] = int(rng() % (kW + 100)) - 50, ys[id] = int(rng() % (kH + 100)) - 50;
        ASSERT_EQ(Cmd("DisplaySprite", {double(id), double(xs[id]), double(ys[id])}), 0);
    }
    // One wider than many cells, one folding onto the picture's cells from
    // far off, one above the top left.
    SeeThrough(100, 590, 30, 0x00FFFF);
    SeeThrough(101, 40, 40, 0xFF00FF);
    SeeThrough(102, 50, 50, 0xFFFF00);
    ASSERT_EQ(Cmd("DisplaySprite", {100, 5, 180}), 0);
    ASSERT_EQ(Cmd("DisplaySprite", {101, 2048 + 100, 2048 + 100}), 0);
    ASSERT_EQ(Cmd("DisplaySprite", {102, -20, -30}), 0);
    ExpectAll("shown");

    for (int step = 0; step < 300; ++step) {
        const int id = 1 + int(rng() % count);
        // Mostly a pixel or two (staying in the cells), now and then a jump.
        const bool jump = rng() % 8 == 0;
        const int ox = xs[id], oy = ys[id];
        xs[id] += jump ? int(rng() % 300) - 150 : int(rng() % 5) - 2;
        ys[id] += jump ? int(rng() % 200) - 100 : int(rng() % 5) - 2;
        ASSERT_EQ(Cmd("DisplaySprite", {double(id), double(xs[id]), double(ys[id])}), 0);
        // The box the move repaints, inside the picture.
        const int l = std::max(0, std::min(ox, xs[id])), t = std::max(0, std::min(oy, ys[id]));
        const int r = std::min(kW, std::max(ox, xs[id]) + ws[id]), b = std::min(kH, std::max(oy, ys[id]) + hs[id]);
        if (r > l && b > t) ExpectBox(l, t, r - l, b - t, "move " + std::to_string(step));
        if (HasFailure()) return;
    }
    ExpectAll("moved");

    // The wide one moves down a little and far; depth changes, a sprite
    // leaves and comes back on top, and the one far off comes in.
    ASSERT_EQ(Cmd("DisplaySprite", {100, 6, 181}), 0);
    ExpectAll("wide moved a pixel");
    ASSERT_EQ(Cmd("DisplaySprite", {100, 6, 20}), 0);
    ExpectAll("wide moved far");
    ASSERT_EQ(Cmd("SetSpriteZPos", {5, 1}), 0);
    ASSERT_EQ(Cmd("SetSpriteZPos", {100, 3}), 0);
    ExpectAll("depths");
    ASSERT_EQ(Cmd("RemoveSprite", {7}), 0);
    ExpectAll("removed");
    ASSERT_EQ(Cmd("DisplaySprite", {7, 100, 100}), 0);
    ASSERT_EQ(Cmd("DisplaySprite", {7, 101, 100}), 0);
    ExpectAll("back on top");
    ASSERT_EQ(Cmd("DisplaySprite", {101, 100, 100}), 0);
    ExpectAll("in from far off");
}

}  // namespace
