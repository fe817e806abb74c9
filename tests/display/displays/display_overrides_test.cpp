// Which displays the command line reaches, and that it wins over the
// script's option table.
#include "display/overrides.h"

#include "errors/error_codes.h"
#include "tests/display/displays/display_fixture.h"

namespace {

class DisplayOverrides : public cxtest::DisplayTest {
protected:
    void TearDown() override {
        SetDisplayOverrides(nullptr);
        DisplayTest::TearDown();
    }
    cxDisplayOverrides Borderless500() {
        cxDisplayOverrides o{};
        o.setFlags = CX_DISPLAY_BORDERLESS;
        o.width = 500;
        return o;
    }
    bool Reached(int id) {
        cxDisplay *d = Display(id);
        return d && d->commandLine && (d->os.flags & CX_DISPLAY_BORDERLESS) && d->os.width == 500;
    }
};

TEST_F(DisplayOverrides, TheFirstDisplayAndOneMadeAgainUnderItsNumber) {
    const cxDisplayOverrides o = Borderless500();
    SetDisplayOverrides(&o);
    ASSERT_EQ(Create(3, {{"borderless", 0.0}, {"width", 640.0}}), 0);
    ASSERT_EQ(Create(4), 0);
    EXPECT_TRUE(Reached(3));
    EXPECT_FALSE(Reached(4));
    EXPECT_EQ(Display(4)->os.width, 640);
    // CreateDisplay(3) again replaces the first display: still the first.
    ASSERT_EQ(Create(3), 0);
    EXPECT_TRUE(Reached(3));
    // The display library's own backfill windows are never reached.
    SetDisplayOverrides(&o);
    ASSERT_EQ(Create(5, {{"__backfill", 1.0}}), 0);
    ASSERT_EQ(Create(6), 0);
    EXPECT_FALSE(Reached(5));
    EXPECT_TRUE(Reached(6));
}

TEST_F(DisplayOverrides, EveryDisplayWithAllDisplays) {
    cxDisplayOverrides o = Borderless500();
    o.allDisplays = 1;
    SetDisplayOverrides(&o);
    for (int id = 1; id <= 3; ++id) ASSERT_EQ(Create(id), 0);
    for (int id = 1; id <= 3; ++id) EXPECT_TRUE(Reached(id)) << id;
}

TEST_F(DisplayOverrides, ScaledSizesAndModes) {
    cxDisplayOverrides o{};
    o.allDisplays = 1;
    o.scaleWidth = 640;  // the height follows the proportions
    o.mode = CX_MODE_FAKEFULLSCREEN;
    o.screenWidth = 800;
    SetDisplayOverrides(&o);
    ASSERT_EQ(Create(1, {{"width", 320.0}, {"height", 200.0}, {"mode", "fullscreen"}}), 0);
    cxDisplay *d = Display(1);
    EXPECT_TRUE(d->autoScale);
    EXPECT_EQ(d->os.scaledWidth, 640);
    EXPECT_EQ(d->os.scaledHeight, 400);
    EXPECT_EQ(d->mode, uint32_t(CX_MODE_FAKEFULLSCREEN));
    EXPECT_EQ(d->screenWidth, 800);
    // A layer-scaling table keeps its engine; a percentage counts from the
    // display's size.
    o.scaleWidth = 0;
    o.scaleHeight = -50;
    SetDisplayOverrides(&o);
    ASSERT_EQ(Create(2, {{"width", 320.0}, {"height", 200.0}, {"scalemode", 2.0}}), 0);
    d = Display(2);
    EXPECT_TRUE(d->layerScale);
    EXPECT_FALSE(d->autoScale);
    EXPECT_EQ(d->os.scaledWidth, 160);
    EXPECT_EQ(d->os.scaledHeight, 100);
    // A factor scales like the table's "scalefactor".
    o.scaleHeight = 0;
    o.scaleFactor = 2;
    SetDisplayOverrides(&o);
    ASSERT_EQ(Create(3, {{"width", 100.0}, {"height", 50.0}}), 0);
    EXPECT_EQ(Display(3)->os.scaledWidth, 200);
    EXPECT_EQ(Display(3)->os.scaledHeight, 100);
    EXPECT_TRUE(Display(3)->scaling);
}

TEST_F(DisplayOverrides, OpeningKeepsTheCommandLinesMode) {
    cxDisplayOverrides o{};
    o.mode = CX_MODE_FULLSCREEN;
    o.screenDepth = 16;
    SetDisplayOverrides(&o);
    ASSERT_EQ(Create(1), 0);
    ASSERT_EQ(Create(2), 0);
    // What OpenDisplay's table asked for is overruled for the first display
    // only.
    for (int id : {1, 2}) {
        cxDisplay *d = Display(id);
        d->mode = CX_MODE_WINDOWED;
        EXPECT_EQ(ApplyDisplayOverridesAtOpening(d), 0);
    }
    EXPECT_EQ(Display(1)->mode, uint32_t(CX_MODE_FULLSCREEN));
    EXPECT_EQ(Display(1)->screenDepth, 16);
    EXPECT_EQ(Display(2)->mode, uint32_t(CX_MODE_WINDOWED));
}

TEST_F(DisplayOverrides, WithoutOverridesNothingChanges) {
    SetDisplayOverrides(nullptr);
    ASSERT_EQ(Create(1, {{"width", 320.0}}), 0);
    EXPECT_FALSE(Display(1)->commandLine);
    EXPECT_EQ(Display(1)->os.width, 320);
}

}  // namespace
