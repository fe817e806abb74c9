// Layers that show a part of a BGPic hold it as brush layers hold their
// brush: each such layer is a use of the BGPic, taken where the layer is
// made or turned to it and given back where it goes or turns away. A
// BGPic the script draws into first leaves its layers a copy; one the
// script frees stays while a layer that can still be seen shows it, and
// goes with the last (layers on BGPics nothing can show any more, its own
// among them, hold nothing).
#include "images/core/display_core.h"
#include "images/core/layer_use.h"
#include "layers/ops/layer_rebuild.h"
#include "tests/layers/ops/layer_ops_fixture.h"

namespace {

using cxtest::LayerOpsTest;

class BGPicPartUses : public LayerOpsTest {
protected:
    static constexpr uint32_t kGreen = 0x00FF00, kRed = 0xFF0000;

    // The BGPic record of a number (null when none, or freed).
    cxBGPic *Numbered(int id) {
        cxBGPic *b = nullptr;
        return FindBGPic(L, {id, nullptr}, &b, 0) == 0 ? b : nullptr;
    }
    static bool Listed(const cxBGPic *b) {
        for (cxBGPic *o = GetFirstBGPic(); o; o = reinterpret_cast<cxBGPic *>(o->header.next))
            if (o == b) return true;
        return false;
    }
    static int ListLength() {
        int n = 0;
        for (cxBGPic *o = GetFirstBGPic(); o; o = reinterpret_cast<cxBGPic *>(o->header.next)) ++n;
        return n;
    }
    // A part of BGPic id, 8 x 8 from its corner, shown at x, y.
    int Part(int id, int x, int y) { return Cmd("DisplayBGPicPart", {double(id), 0, 0, 8, 8, double(x), double(y)}); }
    uint32_t Pixel(const cxBGPic *b, int x, int y) { return PixelOf(b->current.bitmap, x, y); }
};

TEST_F(BGPicPartUses, EachLayerShowingAPartIsAUseUntilItGoesOrTurnsAway) {
    ASSERT_EQ(Cmd("CreateBGPic", {2, 16, 16, double(kGreen)}), 0);
    ASSERT_EQ(Cmd("CreateBGPic", {3, 16, 16, double(kRed)}), 0);
    cxBGPic *two = Numbered(2), *three = Numbered(3);
    ASSERT_EQ(Part(2, 0, 0), 0);
    ASSERT_EQ(Part(2, 10, 0), 0);
    EXPECT_EQ(two->layerUses, 2);
    // Turned to another BGPic: the use goes along.
    ASSERT_EQ(Style(2, [&] { Field("id", 3); }), 0);
    EXPECT_EQ(two->layerUses, 1);
    EXPECT_EQ(three->layerUses, 1);
    // A new part of the same BGPic keeps the use.
    ASSERT_EQ(Style(1, [&] { Field("partx", 4); }), 0);
    EXPECT_EQ(two->layerUses, 1);
    // Turned into a brush layer by drawing into it: the BGPic is not shown
    // any more.
    ASSERT_EQ(Run("SelectLayer", {1}), 0);
    ASSERT_EQ(Call("EndSelect"), 0);
    EXPECT_EQ(two->layerUses, 0);
    ASSERT_EQ(Run("RemoveLayer", {2}), 0);
    EXPECT_EQ(three->layerUses, 0);
}

TEST_F(BGPicPartUses, DrawingIntoTheBGPicGivesItsLayersACopyOfWhatTheyShowed) {
    ASSERT_EQ(Cmd("CreateBGPic", {2, 16, 16, double(kGreen)}), 0);
    cxBGPic *two = Numbered(2);
    ASSERT_EQ(Part(2, 0, 0), 0);
    ASSERT_EQ(Part(2, 10, 0), 0);
    const int listed = ListLength();
    ASSERT_EQ(Cmd("SelectBGPic", {2}), 0);
    ASSERT_EQ(Cmd("SetFillStyle", {1}), 0);
    ASSERT_EQ(Cmd("Box", {0, 0, 16, 16, double(kRed)}), 0);
    ASSERT_EQ(Call("EndSelect"), 0);
    // One copy for both layers; the script's BGPic changed in place.
    EXPECT_EQ(ListLength(), listed + 1);
    EXPECT_EQ(two->layerUses, 0);
    EXPECT_EQ(Pixel(two, 4, 4), kRed);
    cxBGPic *copy = nullptr;
    ASSERT_EQ(FindBGPic(L, Layer(1)->source, &copy, CX_FIND_PENDING), 0);
    EXPECT_NE(copy, two);
    EXPECT_TRUE(copy->pendingFree);
    EXPECT_EQ(copy->layerUses, 2);
    EXPECT_EQ(Pixel(copy, 4, 4), kGreen);
    // A new part taken by a layer comes from its copy.
    ASSERT_EQ(Style(1, [&] { Field("partx", 2); }), 0);
    EXPECT_EQ(Composed(1, 1), kGreen);
    // The copy goes with the last layer that shows it.
    ASSERT_EQ(Run("RemoveLayer", {1}), 0);
    EXPECT_TRUE(Listed(copy));
    ASSERT_EQ(Run("RemoveLayer", {1}), 0);
    EXPECT_EQ(ListLength(), listed);
}

TEST_F(BGPicPartUses, AFreedBGPicStaysUntilTheLastLayerShowingItGoes) {
    ASSERT_EQ(Cmd("CreateBGPic", {2, 16, 16, double(kGreen)}), 0);
    cxBGPic *two = Numbered(2);
    ASSERT_EQ(Part(2, 0, 0), 0);
    ASSERT_EQ(Part(2, 10, 0), 0);
    ASSERT_EQ(Cmd("FreeBGPic", {2}), 0);
    EXPECT_EQ(Numbered(2), nullptr);
    ASSERT_TRUE(Listed(two));
    EXPECT_TRUE(two->pendingFree);
    // The layers still take parts of it.
    ASSERT_EQ(Style(1, [&] { Field("partx", 8); }), 0);
    ASSERT_EQ(Run("RemoveLayer", {1}), 0);
    EXPECT_TRUE(Listed(two));
    ASSERT_EQ(Run("RemoveLayer", {1}), 0);
    EXPECT_FALSE(Listed(two));
}

// BGPic 5 on show has a layer showing a part of itself; freed, it stays
// while on show and goes, with that layer, when the display shows another.
TEST_F(BGPicPartUses, ABGPicShowingAPartOfItselfGoesWhenNothingShowsItAnyMore) {
    ASSERT_EQ(Cmd("CreateBGPic", {5, kW, kH, double(kGreen)}), 0);
    ASSERT_EQ(Cmd("CreateBGPic", {6, kW, kH, double(kRed)}), 0);
    ASSERT_EQ(Cmd("DisplayBGPic", {5}), 0);
    cxBGPic *five = Numbered(5);
    ASSERT_EQ(BGPic(), five);
    ASSERT_EQ(Part(5, 20, 20), 0);
    ASSERT_EQ(Cmd("FreeBGPic", {5}), 0);
    EXPECT_TRUE(Listed(five));
    ASSERT_EQ(Style(1, [&] { Field("partx", 8); }), 0);
    ASSERT_EQ(Cmd("DisplayBGPic", {6}), 0);
    EXPECT_FALSE(Listed(five));
}

// Two BGPics that no display shows, each with a layer showing a part of
// the other: freed, neither can be seen again, and both go.
TEST_F(BGPicPartUses, TwoFreedBGPicsShowingPartsOfEachOtherBothGo) {
    ASSERT_EQ(Cmd("CreateBGPic", {7, 16, 16, double(kGreen)}), 0);
    ASSERT_EQ(Cmd("CreateBGPic", {8, 16, 16, double(kRed)}), 0);
    cxBGPic *seven = Numbered(7), *eight = Numbered(8);
    for (auto [on, shown] : {std::pair{7, 8}, std::pair{8, 7}}) {
        ASSERT_EQ(Call("SelectBGPic", [&] { lua_pushnumber(L, on), lua_pushnumber(L, 2); }), 0);
        ASSERT_EQ(Part(shown, 0, 0), 0);
        ASSERT_EQ(Call("EndSelect"), 0);
    }
    EXPECT_EQ(seven->layerUses, 1);
    EXPECT_EQ(eight->layerUses, 1);
    const int listed = ListLength();
    ASSERT_EQ(Cmd("FreeBGPic", {7}), 0);
    EXPECT_TRUE(Listed(seven)) << "a layer of BGPic 8 shows it";
    ASSERT_EQ(Cmd("FreeBGPic", {8}), 0);
    EXPECT_EQ(ListLength(), listed - 2);
}

}  // namespace

namespace {

// A freed BGPic whose display went without showing another keeps its
// layers until the layers library ends; those letting go of it must not
// free it under them, nor the BGPics that follow it on the list.
TEST_F(BGPicPartUses, TheLibrarysEndFreesLayersOfBGPicsThatGoOnTheWay) {
    ASSERT_EQ(Cmd("CreateBGPic", {7, 16, 16, double(kGreen)}), 0);
    ASSERT_EQ(Cmd("CreateBGPic", {8, 16, 16, double(kRed)}), 0);
    cxBGPic *seven = Numbered(7), *eight = Numbered(8);
    ASSERT_EQ(Call("SelectBGPic", [&] { lua_pushnumber(L, 7), lua_pushnumber(L, 2); }), 0);
    ASSERT_EQ(Part(7, 0, 0), 0);
    ASSERT_EQ(Part(8, 8, 0), 0);
    ASSERT_EQ(Call("EndSelect"), 0);
    // As the script's FreeBGPic leaves them while a display shows 7 and
    // after that display went: out of reach, their layers still there.
    for (cxBGPic *b : {seven, eight}) {
        const cxObjectID was = GetObjectID(&b->header);
        b->header.idNumber = 0;
        b->header.idPointer = b;
        b->pendingFree = 1;
        RedirectLayers(L, CX_OBJ_BGPICPART, was, GetObjectID(&b->header));
    }
    FreeLayerLibraryState(L);
    EXPECT_EQ(GetFirstBGPic(), nullptr);
    ASSERT_EQ(OpenLayersLibrary(L), 0);  // for the fixture's own end
}

}  // namespace

namespace {

// A layer built anew in place of one showing a part of a freed BGPic takes
// the BGPic over before the old layer lets go of it.
TEST_F(BGPicPartUses, ALayerBuiltAnewKeepsTheFreedBGPicItShows) {
    ASSERT_EQ(Cmd("CreateBGPic", {2, 16, 16, double(kGreen)}), 0);
    cxBGPic *two = Numbered(2);
    ASSERT_EQ(Part(2, 0, 0), 0);
    ASSERT_EQ(Cmd("FreeBGPic", {2}), 0);
    cxLayer *l = Layer(1);
    ASSERT_EQ(RebuildLayer(L, d, &l, AllocBitmap(8, 8, 0, 0), nullptr, nullptr), 0);
    ASSERT_TRUE(Listed(two));
    EXPECT_EQ(two->layerUses, 1);
    ASSERT_EQ(Style(1, [&] { Field("partx", 4); }), 0);
}

}  // namespace
