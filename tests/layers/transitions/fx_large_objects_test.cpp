// Effects on an object far larger than the display: the families that show
// each pixel of the pictures at its own place keep only the part that can
// be seen, and every frame on screen is the one the whole object gives
// (the off-screen road, which always holds the whole pictures, is the
// reference); the others keep the whole object.
#include <cstdlib>
#include <functional>
#include <vector>

#include "layers/transitions/effect_engine.h"
#include "layers/transitions/effect_traits.h"
#include "layers/transitions/transitionfx_library.h"
#include "tests/layers/layer_test_display.h"

namespace {

constexpr int kBrushW = 240, kBrushH = 180;  // the brush; the display is 64 x 48

std::function<void()> g_largeTurn;
int LargePump(lua_State *, int *) {
    if (g_largeTurn) g_largeTurn();
    return 0;
}
void LargeWait(lua_State *, cxDisplay *) {}

using Shot = std::vector<uint32_t>;

class LargeObjects : public cxtest::LayerDisplayTest {
  protected:
    cxBrush *brush = nullptr;

    void SetUp() override {
        LayerDisplayTest::SetUp();
        ASSERT_EQ(OpenTransitionLibrary(L), 0);
        const cxEffectLoopHooks hooks{LargePump, LargeWait};
        SetEffectLoopHooksForTests(&hooks);
        // Every pixel its own colour, and a mask with holes.
        brush = Brush(1, kBrushW, kBrushH, 0);
        cxOsBitmapLock l;
        ASSERT_TRUE(LockBitmap(brush->bitmap, 0, &l));
        for (int y = 0; y < kBrushH; ++y)
            for (int x = 0; x < kBrushW; ++x)
                StorePixelValue(l.pixels + (size_t(y) * l.rowLength + x) * l.bytesPerPixel, l.pixelFormat,
                                ColorToPixel(uint32_t(x) << 12 | uint32_t(y), l.pixelFormat, 0));
        UnlockBitmap(&l);
        brush->mask = AllocMask(brush->bitmap, kBrushW, kBrushH, 1, nullptr, 0);
        FillMaskRect(brush->mask, 0, 0, kBrushW, kBrushH, CX_MASKVISIBLE);
        for (int x = 0; x < kBrushW; x += 7) FillMaskRect(brush->mask, x, 0, 1, kBrushH, CX_MASKINVISIBLE);
        FillMaskRect(brush->mask, 0, 100, kBrushW, 3, CX_MASKINVISIBLE);
    }
    void TearDown() override {
        g_largeTurn = nullptr;
        FreeTransitionLibraryState(L);
        SetEffectLoopHooksForTests(nullptr);
        if (BGPic()) FreeAllLayers(L, BGPic(), 1, 1);
        LayerDisplayTest::TearDown();
    }
    // The pixels as they are stored (one lock: this runs after every step).
    static Shot Grab(cxBitmap *b) {
        Shot f;
        cxOsBitmapLock l;
        if (!LockBitmap(b, CX_LOCK_SOURCE, &l)) return f;
        for (int y = 0; y < b->height; ++y)
            for (int x = 0; x < b->width; ++x)
                f.push_back(LoadPixelValue(l.pixels + (size_t(y) * l.rowLength + x) * l.bytesPerPixel, l.pixelFormat));
        UnlockBitmap(&l);
        return f;
    }
    // A background with a pattern, so that what the mask's holes show is
    // checked too.
    void Background() {
        for (int x = 0; x < d->pictureWidth; ++x) FillRect(d->picture, x, 0, 1, d->pictureHeight, 0x050505u * (x % 11));
    }
    // The frames of DisplayBrushFX at (x, y), one after each step, and the
    // largest picture the running effect held meanwhile.
    std::vector<Shot> OnScreen(int effect, int x, int y, int32_t *widest, int32_t *tallest) {
        std::vector<Shot> frames;
        int turns = 0;
        *widest = *tallest = 0;
        g_largeTurn = [&] {
            if (turns++ > 0) frames.push_back(Grab(d->picture));  // the step before
            if (const cxEffectInstance *fx = GetRunningEffect(0)) {
                for (const cxBitmap *b : {fx->newImage, fx->oldImage}) {
                    if (!b) continue;
                    *widest = std::max(*widest, b->width);
                    *tallest = std::max(*tallest, b->height);
                }
            }
        };
        srand(7), srand48(7);
        EXPECT_EQ(Cmd("DisplayBrushFX", {1, double(x), double(y), double(effect), CX_SPEED_FAST}), 0) << effect;
        g_largeTurn = nullptr;
        frames.push_back(Grab(d->picture));
        return frames;
    }
    // The same effect off screen over the same background, with the whole
    // brush: the unclipped reference.
    std::vector<Shot> Reference(int effect, int x, int y, const cxBitmap *before) {
        std::vector<Shot> frames;
        cxBitmap *out = DuplicateBitmap(before, before->width, before->height);
        cxEffectInstance fx{};
        fx.L = L;
        fx.output = out;
        fx.dx = x, fx.dy = y;
        fx.width = kBrushW, fx.height = kBrushH;
        fx.newImage = brush->bitmap;
        fx.newMask = brush->mask;
        fx.effect = effect;
        fx.speed = CX_SPEED_FAST;
        fx.parameter = CX_FX_RANDOMPARAMETER;
        fx.target = CX_FXTARGET_BRUSH;
        srand(7), srand48(7);
        EXPECT_EQ(PrepareEffect(&fx), 0) << effect;
        for (int done = 0, n = 0; !done && n < 100000; ++n) {
            EXPECT_EQ(RunEffectStep(&fx, &done), 0);
            frames.push_back(Grab(out));
        }
        ReleaseEffect(&fx, 1);
        FreeBitmap(out);
        return frames;
    }
    // Every frame of the effects at (x, y) against the reference, and the
    // pictures held: the local families only what is on the display.
    void CheckAt(int x, int y) {
        d->layersOn = 0;
        // Local families, and a few that need the whole object (scaled
        // into view, shaped, blended) to show they keep it.
        const int effects[] = {0,  7,  14, 19, 24, 25,  26,  27,  28,  29,  30,  31, 32, 33, 34, 35, 36,
                               37, 38, 42, 82, 83, 88, 105, 106, 107, 108, 109, 110, 55, 98, 115};
        for (int effect : effects) {
            SCOPED_TRACE(testing::Message() << "effect " << effect);
            const bool local = (GetEffectTraits(effect)->flags & CX_FXT_LOCAL) != 0;
            Background();
            cxBitmap *before = DuplicateBitmap(d->picture, d->pictureWidth, d->pictureHeight);
            const std::vector<Shot> want = Reference(effect, x, y, before);
            FreeBitmap(before);
            int32_t widest = 0, tallest = 0;
            const std::vector<Shot> got = OnScreen(effect, x, y, &widest, &tallest);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(got[i] == want[i]) << "after step " << i + 1;
            if (local) {
                EXPECT_LE(widest, d->pictureWidth);
                EXPECT_LE(tallest, d->pictureHeight);
            } else {
                EXPECT_EQ(widest, kBrushW);
                EXPECT_EQ(tallest, kBrushH);
            }
        }
        EXPECT_EQ(CountRunningEffects(), 0);
    }
};

// The brush reaching past the display on every side, from its top-left
// corner on, into the display from its bottom-right corner, and nowhere
// on the display.
TEST_F(LargeObjects, ItsMiddleOnTheDisplay) { CheckAt(-90, -70); }
TEST_F(LargeObjects, ItsTopLeftOnTheDisplay) { CheckAt(30, 20); }
TEST_F(LargeObjects, ItsBottomRightOnTheDisplay) { CheckAt(-220, -160); }
TEST_F(LargeObjects, NothingOfItOnTheDisplay) { CheckAt(300, 200); }

// With layers on, a plain brush layer drawn straight onto the display
// (direct mode) holds only what can be seen too, and ends as the layer;
// in layer mode the canvas keeps the whole layer.
TEST_F(LargeObjects, BrushLayersInDirectAndLayerMode) {
    for (int realtime : {0, 1}) {
        SCOPED_TRACE(realtime ? "layer mode" : "direct mode");
        int32_t widest = 0;
        g_largeTurn = [&] {
            if (const cxEffectInstance *fx = GetRunningEffect(0)) {
                for (const cxBitmap *b : {fx->newImage, fx->canvas})
                    if (b) widest = std::max(widest, b->width);
            }
        };
        ASSERT_EQ(Cmd("DisplayBrushFX", {1, -90, -70}, [&] {
                      Field("type", 38), Field("forcerealtimelayers", realtime);
                  }),
                  0);
        g_largeTurn = nullptr;
        if (realtime) EXPECT_EQ(widest, kBrushW);
        else EXPECT_LE(widest, d->pictureWidth);
        ASSERT_EQ(Count(), 1 + realtime);
        for (int y : {0, 20, 47})
            for (int x : {0, 1, 33, 63}) {
                const int bx = x + 90, by = y + 70;
                const bool hole = bx % 7 == 0 || (by >= 100 && by < 103);
                if (!hole) EXPECT_EQ(Composed(x, y), uint32_t(bx) << 12 | uint32_t(by)) << x << "," << y;
            }
    }
    EXPECT_EQ(CountRunningEffects(), 0);
}

}  // namespace
