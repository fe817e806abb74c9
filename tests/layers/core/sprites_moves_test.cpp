// Sprites and moves wired to the layer core: the compositor's sprite pass
// and SafeBlt keeping sprites on top, EnableLayers refused while sprites
// show, Collision of sprites, asynchronous moves stepped by the display's
// frames, layers moved (also the effect mode) and removed under a move.
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "display/double_buffer.h"
#include "display/picture.h"
#include "display/present.h"
#include "graphics/blit/blit.h"
#include "images/bgpics/bgpic_display.h"
#include "images/core/display_core.h"
#include "images/editing/brush_commands.h"
#include "images/sprites/sprite.h"
#include "images/sprites/sprite_library.h"
#include "layers/core/async_draw.h"
#include "layers/moves/move_library.h"
#include "layers/moves/object_move.h"
#include "layers/render/layer_insert.h"
#include "tests/layers/layer_test_display.h"

namespace sprites_on_layers {

using Points = std::vector<std::pair<int32_t, int32_t>>;
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kBack = 0x000080;

void Record(void *user, int32_t x, int32_t y) { static_cast<Points *>(user)->emplace_back(x, y); }

class SpritesOnLayers : public cxtest::LayerDisplayTest {
  protected:
    Points points;

    void SetUp() override {
        LayerDisplayTest::SetUp();
        ASSERT_EQ(OpenSpriteLibrary(L), 0);
        ASSERT_EQ(OpenMoveObjectLibrary(L), 0);
        SetMoveObserverForTests(Record, &points);
        d->layersOn = 0;
    }
    void TearDown() override {
        SetMoveObserverForTests(nullptr, nullptr);
        FreeAllAsyncDraws(L, nullptr);
        FreeAllSprites(L);
        LayerDisplayTest::TearDown();
    }
    // A sprite of one colour whose top-left pixel is clear.
    void HoledSprite(int id, int w, int h, uint32_t colour) {
        cxBitmap *b = AllocBitmap(w, h, 0, 0), *m = nullptr;
        FillRect(b, 0, 0, w, h, colour);
        m = AllocMask(b, w, h, 1, nullptr, 0);
        FillMaskRect(m, 0, 0, w, h, CX_MASKVISIBLE);
        FillMaskRect(m, 0, 0, 1, 1, CX_MASKINVISIBLE);
        cxObjectID oid{id, nullptr};
        ASSERT_EQ(AddSpriteRecord(&oid, 1, w, h, &b, &m, nullptr, nullptr, -1, nullptr), 0);
    }
    // Two frames of one colour each, with a clear top-left pixel.
    void TwoFrameSprite(int id, int w, int h, uint32_t first, uint32_t second) {
        cxBitmap *b[2], *m[2];
        for (int i = 0; i < 2; ++i) {
            b[i] = AllocBitmap(w, h, 0, 0);
            FillRect(b[i], 0, 0, w, h, i ? second : first);
            m[i] = AllocMask(b[i], w, h, 1, nullptr, 0);
            FillMaskRect(m[i], 0, 0, w, h, CX_MASKVISIBLE);
            FillMaskRect(m[i], 0, 0, 1, 1, CX_MASKINVISIBLE);
        }
        cxObjectID oid{id, nullptr};
        ASSERT_EQ(AddSpriteRecord(&oid, 2, w, h, b, m, nullptr, nullptr, -1, nullptr), 0);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) WaitDisplayFrame(L, d, 0);
    }
};

TEST_F(SpritesOnLayers, SpritesShowOverThePictureAndStayOnTop) {
    HoledSprite(1, 10, 10, kRed);
    ASSERT_EQ(Cmd("DisplaySprite", {1, 20, 20}), 0);
    EXPECT_EQ(Composed(25, 25), kRed);
    EXPECT_EQ(Composed(20, 20), kBack);  // through the hole
    // A brush drawn under the sprite goes into the picture; the window
    // shows the sprite over it.
    Brush(2, 30, 30, kGreen);
    ASSERT_EQ(Cmd("DisplayBrush", {2, 10, 10}), 0);
    EXPECT_EQ(Shown(25, 25), kGreen);
    EXPECT_EQ(Composed(25, 25), kRed);
    EXPECT_EQ(Composed(20, 20), kGreen);
    EXPECT_EQ(Composed(12, 12), kGreen);
    // A whole repaint keeps them too.
    FillRect(GetCompositionBuffer(L, d), 0, 0, d->pictureWidth, d->pictureHeight, 0);
    GetDisplayPictureHooks()->refreshWholeDisplay(L, d, 0);
    EXPECT_EQ(Composed(25, 25), kRed);
    EXPECT_EQ(Composed(12, 12), kGreen);
}

// Every change of a shown sprite is on the window (the composition buffer)
// when its command returns, with no wait and no frame in between: a move
// within its box (one union box), a move away (old and new box), a new
// frame, the next frame, a move then a removal, a move then FreeSprite.
TEST_F(SpritesOnLayers, SpriteChangesShowWhenTheCommandReturns) {
    TwoFrameSprite(1, 10, 10, kRed, kGreen);
    HoledSprite(2, 12, 8, kBlue);
    ASSERT_EQ(Cmd("DisplaySprite", {1, 20, 20}), 0);
    ASSERT_EQ(Cmd("DisplaySprite", {2, 26, 24}), 0);
    cxBitmap *c = GetCompositionBuffer(L, d);
    const int W = d->pictureWidth, H = d->pictureHeight;
    cxBitmap *want = AllocBitmap(W, H, 0, 0);
    auto same = [&] {
        RedrawLayersRect(L, d, d->bgpic, want, 0, 0, W, H, 0, nullptr);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint32_t a = 0, b = 0;
                ReadBitmapPixel(c, x, y, &a);
                ReadBitmapPixel(want, x, y, &b);
                if (a != b) return false;
            }
        return true;
    };
    ASSERT_TRUE(same());
    struct Step {
        const char *what, *command;
        std::vector<double> args;
        int x, y;            // a pixel where the sprite is now, or was
        uint32_t colour;
        int wasX, wasY;      // a pixel it has left
    };
    const Step steps[] = {
        {"move by one", "DisplaySprite", {1, 21, 20, 1}, 30, 21, kRed, 20, 25},
        {"move apart", "DisplaySprite", {2, 40, 30}, 45, 33, kBlue, 35, 30},
        {"new frame", "DisplaySprite", {1, 21, 20, 2}, 25, 25, kGreen, 21, 20},
        {"next frame", "DisplaySprite", {1, 21, 20}, 25, 25, kRed, 21, 20},
        {"move", "DisplaySprite", {1, 50, 5, 1}, 55, 10, kRed, 25, 25},
        {"then remove", "RemoveSprite", {1}, 55, 10, kBack, 25, 25},
        {"move", "DisplaySprite", {2, 3, 3}, 8, 6, kBlue, 45, 33},
        {"then free", "FreeSprite", {2}, 8, 6, kBack, 45, 33},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.what);
        ASSERT_EQ(Call(st.command, [&] {
                      for (double a : st.args) lua_pushnumber(L, a);
                  }),
                  0);
        EXPECT_TRUE(same());
        EXPECT_EQ(Composed(st.x, st.y), st.colour);
        EXPECT_EQ(Composed(st.wasX, st.wasY), kBack);
    }
    FreeBitmap(want);
}

// Many sprites moved at random, each shown by its command; then a region
// of many boxes repainted at once (the compositor's sprite pass over all
// its rectangles): both match a whole repaint.
TEST_F(SpritesOnLayers, RandomSpriteMovesAndRegionRepaintsMatchAWholeRepaint) {
    std::mt19937 rng(5);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Tall enough for sprites and boxes that reach over several rows of
    // the pass.
    GetDisplayPictureHooks()->freeOwnPicture(L, d);
    d->os.width = 160, d->os.height = 300;
    ASSERT_EQ(GetDisplayPictureHooks()->makeOwnPicture(L, d), 0);
    const int W = d->pictureWidth, H = d->pictureHeight;
    ASSERT_EQ(H, 300);
    FillRect(d->picture, 10, 100, 50, 150, kGreen);
    for (int i = 1; i <= 30; ++i) {
        HoledSprite(i, rnd(1, 60), rnd(1, 150), uint32_t(rnd(1, 0xFFFFFF)));
        ASSERT_EQ(Cmd("DisplaySprite", {double(i), double(rnd(-20, W)), double(rnd(-20, H))}), 0);
    }
    cxBitmap *c = GetCompositionBuffer(L, d), *want = AllocBitmap(W, H, 0, 0);
    auto check = [&](const char *what, int round) {
        RedrawLayersRect(L, d, d->bgpic, want, 0, 0, W, H, 0, nullptr);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint32_t a = 0, b = 0;
                ReadBitmapPixel(c, x, y, &a);
                ReadBitmapPixel(want, x, y, &b);
                ASSERT_EQ(a, b) << what << ", round " << round << " at " << x << "," << y;
            }
    };
    cxDirtyRects boxes{};
    ASSERT_EQ(InitDirtyRects(&boxes, CX_DIRTY_CAPACITY), 0);
    for (int round = 0; round < 20; ++round) {
        for (int n = rnd(1, 4); n > 0; --n) {
            const int id = rnd(1, 30);
            ASSERT_EQ(Cmd("DisplaySprite", {double(id), double(rnd(-20, W)), double(rnd(-20, H))}), 0);
            check("move", round);
        }
        // What the window shows is spoilt in random boxes, which are then
        // repainted at once.
        boxes.count = 0;
        for (int n = rnd(5, 40); n > 0; --n) {
            const int x = rnd(0, W - 1), y = rnd(0, H - 1), w = rnd(1, 60), h = rnd(1, 60);
            FillRect(c, x, y, std::min(w, W - x), std::min(h, H - y), 0x123456);
            AddDirtyRect(&boxes, x, y, w, h, 1);
        }
        FlushDirtyRects(L, &boxes);
        check("region", round);
    }
    FreeDirtyRects(&boxes);
    FreeBitmap(want);
}

// Sprites of every kind, in a pile, across the picture's edges and off it:
// after each command the window (its boxes composed front to back where
// the composition takes their sprites, the plain way where it does not)
// matches the slow road, the whole picture and then every entry drawn over
// it in turn.
void FillOwnerEntry(lua_State *, cxSpriteDrawNode *n, cxBitmap *dst, int32_t x, int32_t y, int32_t w, int32_t h) {
    (void)n;
    FillRect(dst, x, y, w, h, 0x808000);
}

TEST_F(SpritesOnLayers, SpritesOfEveryKindComposeAsAWholeRepaint) {
    std::mt19937 rng(9);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Wider than two tiles of the composition (128 columns).
    GetDisplayPictureHooks()->freeOwnPicture(L, d);
    d->os.width = 300, d->os.height = 200;
    ASSERT_EQ(GetDisplayPictureHooks()->makeOwnPicture(L, d), 0);
    const int W = d->pictureWidth, H = d->pictureHeight;
    ASSERT_EQ(W, 300);
    for (int i = 0; i < 30; ++i) FillRect(d->picture, rnd(0, W), rnd(0, H), rnd(1, 90), rnd(1, 90), uint32_t(rnd(1, 0xFFFFFF)));
    struct Kind {
        const char *what;
        int w, h, frames;
        bool mask, alpha;
    };
    const Kind kinds[] = {
        {"mask with holes", 70, 50, 1, true, false},
        {"opaque", 40, 30, 1, false, false},
        {"alpha only", 50, 40, 1, false, true},
        {"mask and alpha", 60, 35, 1, true, true},
        {"two frames, other masks", 45, 60, 2, true, false},
        {"wider than a tile", 150, 20, 1, true, false},
        {"a pixel", 1, 1, 1, true, false},
        {"flipped off screen", 33, 47, 1, true, false},
        {"clear mask", 20, 20, 1, true, false},
    };
    const int kinds_ = int(std::size(kinds));
    // A triangle (down on the second frame) with holes every few columns,
    // so that rows have several runs that start and end inside bytes.
    auto holed = [&](cxBitmap *m, int w, int h, bool down, bool clear) {
        for (int y = 0; y < h; ++y) {
            const int reach = 1 + (down ? h - 1 - y : y) * w / h;
            for (int x = 0; x < w; ++x)
                FillMaskRect(m, x, y, 1, 1, !clear && x < reach && (x / 3 + y) % 4 ? CX_MASKVISIBLE : CX_MASKINVISIBLE);
        }
    };
    for (int k = 0; k < kinds_; ++k) {
        const Kind &kd = kinds[k];
        std::vector<cxBitmap *> b(size_t(kd.frames), nullptr), m(b), a(b);
        for (int i = 0; i < kd.frames; ++i) {
            b[size_t(i)] = AllocBitmap(kd.w, kd.h, 0, 0);
            for (int y = 0; y < kd.h; ++y) FillRect(b[size_t(i)], 0, y, kd.w, 1, uint32_t(rnd(1, 0xFFFFFF)));
            if (kd.mask) {
                m[size_t(i)] = AllocMask(b[size_t(i)], kd.w, kd.h, 1, nullptr, 0);
                holed(m[size_t(i)], kd.w, kd.h, i == 1, k == kinds_ - 1);
            }
            if (kd.alpha) {
                a[size_t(i)] = AllocAlphaChannel(kd.w, kd.h, 1, nullptr, 0);
                FillAlphaRect(a[size_t(i)], 0, 0, kd.w, kd.h, 128);
                FillAlphaRect(a[size_t(i)], 0, 0, kd.w / 2, kd.h, 255);
            }
        }
        cxObjectID oid{k + 1, nullptr};
        ASSERT_EQ(AddSpriteRecord(&oid, kd.frames, kd.w, kd.h, b.data(), m.data(), a.data(), nullptr, -1, nullptr), 0);
    }
    const int link = kinds_ + 3;
    HoledSprite(kinds_ + 1, 40, 30, kRed);
    HoledSprite(kinds_ + 2, 40, 30, kBlue);
    ASSERT_EQ(Cmd("CreateSprite", {double(link), 32, double(kinds_ + 1), double(kinds_ + 2)}), 0);
    std::vector<int> ids;
    for (int k = 1; k <= kinds_; ++k) ids.push_back(k);
    ids.push_back(link);
    const auto kindOf = [&](int id) { return id == link ? Kind{"a link", 40, 30, 2, true, false} : kinds[id - 1]; };

    cxBitmap *c = GetCompositionBuffer(L, d), *want = AllocBitmap(W, H, 0, 0);
    struct Freed {
        cxBitmap *b;
        ~Freed() { FreeBitmap(b); }
    } wantFreed{want};
    auto check = [&](const std::string &what) {
        RedrawLayersRect(L, d, d->bgpic, want, 0, 0, W, H, 0, nullptr);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint32_t got = 0, expected = 0;
                ReadBitmapPixel(c, x, y, &got);
                ReadBitmapPixel(want, x, y, &expected);
                ASSERT_EQ(got, expected) << what << " at " << x << "," << y;
            }
    };
    auto show = [&](int id, int x, int y, int frame, const std::string &what) {
        ASSERT_EQ(Cmd("DisplaySprite", {double(id), double(x), double(y), double(frame)}), 0);
        check(what + ": " + kindOf(id).what + " to " + std::to_string(x) + "," + std::to_string(y));
    };
    // A pile across the first tile's edge: every box meets several sprites.
    const auto pileX = [&](int id) { return 80 + 5 * (id % 11); };
    const auto pileY = [&](int id) { return 40 + 4 * (id % 11); };
    for (int id : ids) {
        show(id, pileX(id), pileY(id), 1, "shown");
        if (::testing::Test::HasFatalFailure()) return;
    }
    for (int id : ids) {
        const Kind kd = kindOf(id);
        const int x = pileX(id), y = pileY(id);
        struct Place {
            const char *what;
            int x, y;
        };
        const Place places[] = {
            {"a pixel right, in the pile", x + 1, y},
            {"a pixel down", x + 1, y + 1},
            {"half off the left", -kd.w / 2, y},
            {"half off the top", x, -kd.h / 2},
            {"half off the right", W - kd.w / 2, y},
            {"half off the bottom", x, H - kd.h / 2},
            {"over the bottom right corner", W - 1, H - 1},
            {"just off the left", -kd.w, y},
            {"just off the bottom", x, H},
            {"far off", -100000, 100000},
            {"back into the pile", x, y},
        };
        for (const Place &p : places) {
            show(id, p.x, p.y, 1, p.what);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    // Another frame in place; the depth order changed; a sprite flipped
    // while off the screen (its masks change); an entry of another owner
    // over the pile, which the composition leaves to the plain way.
    show(5, pileX(5), pileY(5), 2, "the other frame");
    show(link, pileX(link), pileY(link), 0, "the link's next frame");
    ASSERT_EQ(Cmd("SetSpriteZPos", {1, 0}), 0);
    check("the first on top");
    ASSERT_EQ(Cmd("SetSpriteZPos", {double(link), 1}), 0);
    check("the link at the bottom");
    ASSERT_EQ(Cmd("RemoveSprite", {8}), 0);
    check("removed");
    ASSERT_EQ(Cmd("FlipSprite", {8, 1}), 0);
    show(8, pileX(8), pileY(8), 1, "flipped");
    cxSpriteDrawNode *owner = nullptr;
    ASSERT_EQ(AddSpriteDrawNode(d->bgpic, {99, nullptr}, 100, 50, 30, 30, this, &owner), 0);
    owner->drawOwner = FillOwnerEntry;
    show(1, pileX(1) + 2, pileY(1), 1, "beside another owner's entry");
    show(3, 0, 0, 1, "away from another owner's entry");
    RemoveOwnerDrawNodes(d->bgpic, this);
    RedrawWholeDisplay(L, d);
    check("another owner's entry gone");
    for (int step = 0; step < 60; ++step) {
        const int id = ids[size_t(rnd(0, int(ids.size()) - 1))];
        show(id, rnd(-80, W), rnd(-60, H), rnd(0, 1), "at random, step " + std::to_string(step));  // frame 0: the next
        if (::testing::Test::HasFatalFailure()) return;
    }
    ASSERT_EQ(Cmd("RemoveSprite", {double(link)}), 0);
    check("the link removed");
    ASSERT_EQ(Cmd("RemoveSprites", {}), 0);
    check("all removed");
}

TEST_F(SpritesOnLayers, LayersAndSpritesExcludeEachOther) {
    HoledSprite(1, 10, 10, kRed);
    ASSERT_EQ(Cmd("DisplaySprite", {1, 0, 0}), 0);
    EXPECT_EQ(Cmd("EnableLayers", {}), ERR_NOSPRITES);
    EXPECT_EQ(d->layersOn, 0u);
    ASSERT_EQ(Cmd("RemoveSprites", {}), 0);
    ASSERT_EQ(Cmd("EnableLayers", {}), 0);
    EXPECT_EQ(Cmd("DisplaySprite", {1, 0, 0}), ERR_LAYERSOFF);
    EXPECT_EQ(Cmd("MoveSprite", {1, 0, 0, 5, 5}), ERR_LAYERSOFF);
    ASSERT_EQ(Cmd("DisableLayers", {}), 0);
    EXPECT_EQ(Cmd("MoveLayer", {1, 0, 0, 5, 5}), ERR_NOLAYERS);
}

TEST_F(SpritesOnLayers, WhatShowsOverThePictureIsComposedAndKeepsDoubleBufferingOff) {
    HoledSprite(1, 10, 10, kRed);
    EXPECT_EQ(ComposeBGPicBitmap(L, d, d->bgpic), d->picture);  // nothing over it
    ASSERT_EQ(Cmd("DisplaySprite", {1, 4, 4}), 0);
    cxBitmap *shown = ComposeBGPicBitmap(L, d, d->bgpic);
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown, d->picture);
    EXPECT_EQ(PixelOf(shown, 6, 6), kRed);
    EXPECT_EQ(PixelOf(shown, 4, 4), kBack);
    // A transition starts from what the window shows, sprites included.
    ASSERT_EQ(Cmd("CreateBGPic", {2, 64, 48, 0x00FF00}), 0);
    cxBitmap *next = nullptr, *snapshot = nullptr;
    ASSERT_EQ(ShowBGPicTransition(L, {2, nullptr}, CX_POSITION_ABSENT, CX_POSITION_ABSENT, &next, &snapshot), 0);
    EXPECT_EQ(PixelOf(snapshot, 6, 6), kRed);
    EXPECT_EQ(PixelOf(next, 6, 6), 0x00FF00u);  // the sprites stay with their BGPic
    FreeBitmap(next);
    FreeBitmap(snapshot);
    EXPECT_EQ(ComposeBGPicBitmap(L, d, d->bgpic), d->picture);
    luaL_openlib(L, nullptr, GetBrushEditingCommands(), 0);
    ASSERT_EQ(Cmd("DisplaySprite", {1, 4, 4}), 0);
    EXPECT_EQ(Cmd("BeginDoubleBuffer", {}), ERR_NOSPRITES);
    ASSERT_EQ(Cmd("RemoveSprites", {}), 0);
    ASSERT_EQ(Cmd("BeginDoubleBuffer", {}), 0);
    ASSERT_EQ(Cmd("EndDoubleBuffer", {}), 0);
    FreeDisplayDoubleBuffer(d);  // (the player frees it with the display)
}

// The sprites shown on a BGPic go off the screen when the display shows
// another one, unless another display still shows the first.
TEST_F(SpritesOnLayers, ANewBGPicTakesTheSpritesOfTheOldOneOffTheScreen) {
    HoledSprite(1, 10, 10, kRed);
    ASSERT_EQ(Cmd("CreateBGPic", {5, 64, 48, 0x00FF00}), 0);
    ASSERT_EQ(Cmd("CreateBGPic", {6, 64, 48, 0x0000FF}), 0);
    ASSERT_EQ(Cmd("DisplayBGPic", {5}), 0);
    ASSERT_EQ(Cmd("DisplaySprite", {1, 20, 20}), 0);
    ASSERT_EQ(Cmd("DisplayBGPic", {6}), 0);
    ASSERT_EQ(Cmd("DisplayBGPic", {5}), 0);
    EXPECT_EQ(CountSprites(d->bgpic), 0);
    EXPECT_EQ(ComposeBGPicBitmap(L, d, d->bgpic), d->picture);  // nothing over it
    EXPECT_EQ(Cmd("RemoveSprite", {1}), ERR_SPRITEONSCREEN);

    cxDisplay *other = NewDisplayRecord();
    ASSERT_NE(other, nullptr);
    other->bgpic = d->bgpic;
    LinkDisplay(other);
    ASSERT_EQ(Cmd("DisplaySprite", {1, 20, 20}), 0);
    ASSERT_EQ(Cmd("DisplayBGPic", {6}), 0);
    EXPECT_EQ(CountSprites(other->bgpic), 1);
    UnlinkDisplay(other);
    free(other);
}

TEST_F(SpritesOnLayers, CollisionsOfSprites) {
    HoledSprite(1, 10, 10, kRed);
    HoledSprite(2, 10, 10, kGreen);
    EXPECT_EQ(Cmd("Collision", {32, 1, 2}), ERR_SPRITEONSCREEN);
    EXPECT_EQ(Cmd("Collision", {32, 9, 1}), ERR_FINDSPRITE);
    ASSERT_EQ(Cmd("DisplaySprite", {1, 0, 0}), 0);
    ASSERT_EQ(Cmd("DisplaySprite", {2, 9, 9}), 0);
    // They share one pixel, the second's clear one.
    ASSERT_EQ(Cmd("Collision", {32, 1, 2}), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 0);
    ASSERT_EQ(Cmd("DisplaySprite", {2, 8, 8}), 0);
    ASSERT_EQ(Cmd("Collision", {32, 1, 2}), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 1);
    ASSERT_EQ(Cmd("Collision", {48, 1, 0, 0, 1, 1}), 0);  // its own clear pixel
    EXPECT_EQ(lua_tonumber(L, -1), 0);
    Brush(3, 4, 4, kGreen);
    ASSERT_EQ(Cmd("Collision", {58, 1, 3, 6, 6}), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 1);
}

TEST_F(SpritesOnLayers, AnAsyncMoveStepsOncePerDisplayFrame) {
    Brush(1, 6, 6, kGreen);
    ASSERT_EQ(Cmd("MoveBrush", {1, 0, 0, 40, 0}, [&] { Field("speed", 10), Field("async", 1); }), 0);
    ASSERT_EQ(lua_type(L, 1), LUA_TLIGHTUSERDATA);
    auto *draw = static_cast<cxAsyncDraw *>(lua_touserdata(L, 1));
    EXPECT_TRUE(IsAsyncDrawAlive(draw));
    EXPECT_TRUE(points.empty());  // nothing before the first frame
    cxBrush *b = nullptr;
    ASSERT_EQ(FindBrush(L, {1, nullptr}, &b, 0), 0);
    for (int frame = 1; frame <= 5; ++frame) {
        Frames(1);
        ASSERT_EQ(points.size(), size_t(frame));
        EXPECT_EQ(points.back().first, (frame - 1) * 10);
        EXPECT_EQ(Cmd("FreeBrush", {1}), frame < 5 ? ERR_LOCKEDOBJ : 0);
        if (frame < 5) EXPECT_TRUE(IsAsyncDrawAlive(draw));
    }
    EXPECT_FALSE(IsAsyncDrawAlive(draw));
    EXPECT_EQ(Shown(42, 2), kGreen);
    EXPECT_EQ(Shown(2, 2), kBack);
}

TEST_F(SpritesOnLayers, LayersMoveAndGoUnderAMove) {
    d->layersOn = 1;
    Brush(1, 6, 6, kGreen);
    ASSERT_EQ(Cmd("DisplayBrush", {1, 0, 0}), 0);
    ASSERT_EQ(Count(), 1);
    ASSERT_EQ(Cmd("MoveLayer", {1, 0, 0, 30, 20, 15}), 0);
    EXPECT_EQ(points.back(), (std::pair<int32_t, int32_t>{30, 20}));
    EXPECT_EQ(Layer(1)->base->x, 30);
    EXPECT_EQ(Composed(32, 22), kGreen);
    EXPECT_EQ(Composed(2, 2), kBack);
    EXPECT_EQ(Cmd("MoveLayer", {2, 0, 0, 30, 20}), ERR_LAYERRANGE);

    // Asynchronously: the layer is the draw's; a rebuilt layer takes its
    // place; a removed one ends the move.
    points.clear();
    ASSERT_EQ(Cmd("MoveLayer", {1, 0, 0, 60, 0}, [&] { Field("speed", 10), Field("async", 1); }), 0);
    auto *draw = static_cast<cxAsyncDraw *>(lua_touserdata(L, 1));
    cxLayer *layer = Layer(1);
    EXPECT_TRUE(IsAsyncDrawObject(layer));
    Frames(2);
    EXPECT_EQ(Layer(1)->base->x, 10);
    ASSERT_EQ(Cmd("DisplayBrush", {1, 0, 30}), 0);
    cxLayer *other = Layer(2);
    void *pair[2] = {layer, other};
    EXPECT_EQ(NotifyAsyncDraws(CX_ASYNC_LAYER_REPLACED, pair), 0);
    Frames(1);
    EXPECT_EQ(other->base->x, 20);
    EXPECT_EQ(layer->base->x, 10);
    UnlinkLayer(L, other, 0, nullptr, nullptr, 0);
    Frames(1);
    EXPECT_FALSE(IsAsyncDrawAlive(draw));
    EXPECT_EQ(points.size(), 3u);
}

TEST_F(SpritesOnLayers, TheEffectModeMovesALayer) {
    d->layersOn = 1;
    Brush(1, 8, 8, kGreen);
    ASSERT_EQ(Cmd("DisplayBrush", {1, 20, 20}), 0);
    cxObjectMove m{};
    m.L = L;
    m.kind = CX_MOVE_OBJECT_PICTURE;
    m.flags = CX_MOVE_THROUGH_LAYERS;
    m.layer = Layer(1);
    m.width = m.height = 8;
    m.x1 = -40000;  // #RIGHTOUT
    m.y1 = m.y2 = 20;
    m.x2 = 20;
    m.speed = 25;
    m.effect = 1;
    ASSERT_EQ(RunObjectMove(&m), 0);
    EXPECT_EQ(Layer(1)->base->x, 64);  // waiting at the start, outside
    EXPECT_EQ(Composed(22, 22), kBack);
    int done = 0;
    while (!done) ASSERT_EQ(m.step(&m, &done), 0);
    EXPECT_EQ(points, (Points{{64, 20}, {39, 20}, {20, 20}}));
    EXPECT_EQ(Composed(22, 22), kGreen);
    m.free(&m, 0);
}

}  // namespace sprites_on_layers
