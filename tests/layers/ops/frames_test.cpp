// Anim layers on real anim records, NextFrame, ModifyLayerFrames, the
// copy-on-write and pending free that keep what a layer shows when the
// script edits or frees its anim, and InsertLayer of every kind.
#include <vector>

#include "images/anims/anim.h"
#include "layers/render/layer_position.h"
#include "layers/ops/layer_frames.h"
#include "layers/ops/layer_style.h"
#include "tests/layers/ops/layer_ops_fixture.h"
#include "text/library/text_library.h"

namespace {

bool SameID(cxObjectID a, cxObjectID b) { return a.number == b.number && a.pointer == b.pointer; }

class Frames : public cxtest::LayerOpsTest {
  protected:
    void TearDown() override {
        FreeAllLayers(L, BGPic(), 1, 1);
        FreeAllAnims(L);
        LayerOpsTest::TearDown();
    }
    // Anim number id of 6x5 frames, frame i of one colour.
    void Anim(int32_t id, std::initializer_list<uint32_t> colours) {
        std::vector<cxBitmap *> frames;
        for (uint32_t c : colours) {
            frames.push_back(AllocBitmap(6, 5, 0, 0));
            FillRect(frames.back(), 0, 0, 6, 5, c);
        }
        cxObjectID number{id, nullptr};
        ASSERT_EQ(AddAnimOfFrames(&number, 6, 5, int32_t(frames.size()), frames.data(), nullptr, nullptr, -1), 0);
    }
    // The record under an ID, pending free or not; null when there is none.
    cxAnim *Record(cxObjectID id) {
        cxAnim *a = nullptr;
        return FindAnim(L, id, &a, CX_ANIM_PENDING) == 0 ? a : nullptr;
    }
    cxAnim *Record(int32_t number) { return Record(cxObjectID{number, nullptr}); }
    int AnimCount() {
        int n = 0;
        for (cxAnim *a = GetFirstAnim(); a; a = reinterpret_cast<cxAnim *>(a->header.next)) ++n;
        return n;
    }
};

TEST_F(Frames, NextFrameWrapsAndChoosesFrames) {
    Anim(1, {0xFF0000, 0x00FF00, 0x0000FF});
    ASSERT_EQ(Run("InsertLayer", {0, 4, 1, 10, 10}), 0);
    ASSERT_EQ(Layer(1)->type, CX_LAYER_ANIM);
    EXPECT_EQ(Composed(11, 11), 0xFF0000u);
    EXPECT_EQ(Record(1)->layerUses, 1);
    ASSERT_EQ(Run("NextFrame", {1}), 0);
    EXPECT_EQ(Composed(11, 11), 0x00FF00u);
    ASSERT_EQ(Run("NextFrame", {1}), 0);
    ASSERT_EQ(Run("NextFrame", {1}), 0);
    EXPECT_EQ(Composed(11, 11), 0xFF0000u) << "the last frame wraps to the first";
    ASSERT_EQ(Run("NextFrame", {1, 100000, 100000, -1}), 0);
    EXPECT_EQ(Composed(11, 11), 0x0000FFu);
    ASSERT_EQ(Run("NextFrame", {1, 20, 100002, 2}), 0);
    EXPECT_EQ(Layer(1)->base->x, 20);
    EXPECT_EQ(Layer(1)->base->y, 12);
    EXPECT_EQ(Composed(21, 13), 0x00FF00u);
    EXPECT_EQ(StalePixels(), "");
    EXPECT_EQ(Run("NextFrame", {1, 100000, 100000, 4}), ERR_ANIMFRAME);
    EXPECT_EQ(Run("NextFrame", {1, 100000, 100000, -2}), ERR_ANIMFRAME);
    Brush(5, 4, 4, 0xFFFFFF);
    ASSERT_EQ(Cmd("DisplayBrush", {5, 0, 0}), 0);
    EXPECT_EQ(Run("NextFrame", {2}), ERR_NOANMLAYER);
    EXPECT_EQ(Run("ModifyLayerFrames", {2, 1}), ERR_NOANMLAYER);
    // The frame key of a style does the same.
    ASSERT_EQ(Style(1, [&] { Field("frame", 3); }), 0);
    EXPECT_EQ(Composed(21, 13), 0x0000FFu);
    EXPECT_EQ(Style(1, [&] { Field("frame", 0); }), ERR_ANIMFRAME);
}

// What NextFrame and the move lists give without a table: the layer is
// found again by its name, else by its place; a brush layer takes the
// position and no frame.
TEST_F(Frames, PositionAndFrameEntryOfNamedAndUnnamedLayers) {
    Named(1);
    Anim(1, {0xFF0000, 0x00FF00, 0x0000FF});
    ASSERT_EQ(Run("InsertLayer", {0, 4, 1, 10, 20}), 0);
    ASSERT_EQ(Run("InsertLayer", {0, 4, 1, 40, 20}), 0);
    ASSERT_EQ(Run("SetLayerName", {2, "m"}), 0);
    const struct {
        int layer;
        int32_t x, y, frame;
        int err;
        int32_t wantX, wantY;
        uint32_t colour; // at the layer's top left corner
    } cases[] = {
        {2, 20, CX_LAYER_KEEP, 3, 0, 20, 20, 0x0000FF},             // by name
        {2, CX_LAYER_KEEP, CX_LAYER_KEEP + 3, -1, 0, 20, 23, 0x0000FF}, // relative; the last frame
        {3, CX_LAYER_KEEP, CX_LAYER_KEEP, 2, 0, 40, 20, 0x00FF00},     // by place
        {3, 30, 30, 4, ERR_ANIMFRAME, 40, 20, 0x00FF00},               // refused: nothing moves
        {2, CX_LAYER_KEEP, 10, 0, 0, 20, 10, 0x0000FF},                // frame 0: the one shown
        {1, 2, 30, 2, 0, 2, 30, 0x100040},                             // a brush: no frame
    };
    for (const auto &c : cases) {
        cxLayer *l = Layer(c.layer);
        EXPECT_EQ(SetLayerPosFrame(L, l, c.x, c.y, c.frame, 0), c.err) << c.layer << " " << c.frame;
        EXPECT_EQ(l->base->x, c.wantX);
        EXPECT_EQ(l->base->y, c.wantY);
        EXPECT_EQ(Composed(c.wantX, c.wantY), c.colour);
        EXPECT_EQ(StalePixels(), "");
    }
    // Unrefreshed, the window keeps showing what it showed.
    const std::vector<uint32_t> before = Screen();
    ASSERT_EQ(SetLayerPosFrame(L, Layer(3), 50, 40, 1, 1), 0);
    EXPECT_EQ(Layer(3)->base->x, 50);
    EXPECT_EQ(Layer(3)->base->partX, 0);
    EXPECT_EQ(Screen(), before);
    // Without layers on the display there is no layer to find.
    d->layersOn = 0;
    EXPECT_EQ(SetLayerPosFrame(L, Layer(2), 0, 0, 1, 0), ERR_NOLAYERS);
    d->layersOn = 1;
    EXPECT_EQ(Layer(2)->base->x, 20);
}

TEST_F(Frames, ModifyingTheFramesOfASharedAnimGivesTheLayerItsOwnCopy) {
    Anim(1, {0xFF0000, 0x00FF00, 0x0000FF});
    ASSERT_EQ(Run("InsertLayer", {0, 4, 1, 0, 0}), 0);
    ASSERT_EQ(Run("InsertLayer", {0, 4, 1, 20, 0}), 0);
    ASSERT_EQ(Run("NextFrame", {1, 100000, 100000, 2}), 0);
    // Two frames in front of the one shown: the layer keeps showing it.
    ASSERT_EQ(Run("ModifyLayerFrames", {1, 2, 1}), 0);
    cxLayer *l = Layer(1);
    EXPECT_FALSE(SameID(l->source, {1, nullptr}));
    EXPECT_EQ(Layer(2)->source.number, 1);
    EXPECT_EQ(Record(1)->frames, 3) << "the script's anim keeps its frames";
    cxAnim *copy = Record(l->source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->frames, 5);
    EXPECT_EQ(copy->pendingFree, 1u) << "only the layer holds the copy";
    EXPECT_EQ(l->base->partX, 3);
    EXPECT_EQ(Composed(1, 1), 0x00FF00u);
    EXPECT_EQ(Record(1)->layerUses, 1);
    EXPECT_EQ(copy->layerUses, 1);
    // The layer's own copy is changed in place from now on.
    const cxObjectID own = l->source;
    ASSERT_EQ(Run("ModifyLayerFrames", {1, -1, 4}), 0);
    EXPECT_TRUE(SameID(l->source, own));
    EXPECT_EQ(copy->frames, 4);
    // The frame shown is gone: the first one, a new blank frame, shows.
    EXPECT_EQ(l->base->partX, 0);
    EXPECT_EQ(Composed(1, 1), 0x000000u);
    EXPECT_EQ(StalePixels(), "");
    // The copy goes with its layer.
    ASSERT_EQ(Run("RemoveLayer", {1}), 0);
    EXPECT_EQ(Record(own), nullptr);
    EXPECT_NE(Record(1), nullptr);
    EXPECT_EQ(AnimCount(), 1);
}

TEST_F(Frames, TheScriptsEditsAndFreesLeaveWhatALayerShows) {
    Anim(1, {0xFF0000, 0x00FF00, 0x0000FF});
    ASSERT_EQ(Run("InsertLayer", {0, 4, 1, 0, 0}), 0);
    ASSERT_EQ(Run("NextFrame", {1, 100000, 100000, 2}), 0);
    // The script edits its anim: the layer is moved to a copy of the frames
    // it had, which it alone holds.
    ASSERT_EQ(ModifyAnimFramesCore(L, {1, nullptr}, -2, 1, 0), 0);
    EXPECT_EQ(Record(1)->frames, 1);
    EXPECT_EQ(Record(1)->layerUses, 0);
    cxLayer *l = Layer(1);
    cxAnim *copy = Record(l->source);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(SameID(l->source, {1, nullptr}));
    EXPECT_EQ(copy->frames, 3);
    EXPECT_EQ(copy->pendingFree, 1u);
    EXPECT_EQ(copy->layerUses, 1);
    EXPECT_EQ(Composed(1, 1), 0x00FF00u);
    ASSERT_EQ(Run("NextFrame", {1}), 0);
    EXPECT_EQ(Composed(1, 1), 0x0000FFu);
    // Editing through the layer changes the copy in place: no other holder.
    const cxObjectID own = l->source;
    ASSERT_EQ(Run("ModifyLayerFrames", {1, 1, 0}), 0);
    EXPECT_TRUE(SameID(l->source, own));
    EXPECT_EQ(copy->frames, 4);
    EXPECT_EQ(AnimCount(), 2);

    // The script frees an anim a layer shows: its number is free at once,
    // the record stays, pending free, until the layer lets go of it.
    Anim(2, {0xFFFF00, 0xFF00FF});
    ASSERT_EQ(Run("InsertLayer", {0, 4, 2, 20, 0}), 0);
    ASSERT_EQ(FreeAnimByID(L, {2, nullptr}, 1), 0);
    cxLayer *shown = Layer(2);
    EXPECT_FALSE(SameID(shown->source, {2, nullptr}));
    cxAnim *freed = Record(shown->source);
    ASSERT_NE(freed, nullptr);
    EXPECT_EQ(freed->pendingFree, 1u);
    EXPECT_EQ(Run("InsertLayer", {0, 4, 2, 0, 20}), ERR_FINDANIM);
    ASSERT_EQ(Run("NextFrame", {2}), 0);
    EXPECT_EQ(Composed(21, 1), 0xFF00FFu);
    Anim(2, {0x00FFFF});
    ASSERT_EQ(Run("InsertLayer", {0, 4, 2, 40, 0}), 0);
    EXPECT_EQ(Composed(41, 1), 0x00FFFFu);
    EXPECT_EQ(Composed(21, 1), 0xFF00FFu);
    EXPECT_EQ(StalePixels(), "");
    const cxObjectID freedID = shown->source;
    ASSERT_EQ(Run("RemoveLayer", {2}), 0);
    EXPECT_EQ(Record(freedID), nullptr);
    EXPECT_EQ(AnimCount(), 3);

    // An anim pending free that no layer shows goes when the layers free
    // what they deferred.
    Anim(3, {0x808080});
    Record(3)->pendingFree = 1;
    FreeObjectKinds(L, CX_FREEKIND_ANIMS);
    EXPECT_EQ(Record(3), nullptr);
    // The layer's copy goes with the layer; the script's anims stay.
    FreeAllLayers(L, BGPic(), 1, 1);
    EXPECT_EQ(AnimCount(), 2);
    EXPECT_NE(Record(1), nullptr);
    EXPECT_NE(Record(2), nullptr);
}

TEST_F(Frames, InsertLayerOfEveryKind) {
    Named(2);
    Anim(3, {0x00FFFF});
    // By name: the new layer takes that place.
    ASSERT_EQ(Run("InsertLayer", {"b", 3, 1, 30, 30}), 0);
    EXPECT_EQ(Stack(), "a?b");
    EXPECT_EQ(Composed(31, 31), 0x100040u);
    ASSERT_EQ(Run("InsertLayer", {1, 4, 3, -100000, -100000, 1}), 0);
    EXPECT_EQ(Layer(1)->type, CX_LAYER_ANIM);
    EXPECT_EQ(Layer(1)->hidden, 1u);
    EXPECT_EQ(Layer(1)->base->x, (kW - 6) / 2);
    ASSERT_EQ(Run("InsertLayer", {99, 3, 2, 0, 40}), 0);
    EXPECT_EQ(Layer(Count())->source.number, 2);
    EXPECT_EQ(StalePixels(), "");
    EXPECT_EQ(Run("InsertLayer", {-1, 3, 1, 0, 0}), ERR_INVINSERT);
    EXPECT_EQ(Run("InsertLayer", {1, 5, 1, 0, 0}), ERR_WRONGUSAGE);
    EXPECT_EQ(Run("InsertLayer", {1, 3, 42, 0, 0}), ERR_FINDBRUSH);
    EXPECT_EQ(Run("InsertLayer", {1, 4, 42, 0, 0}), ERR_FINDANIM);
    EXPECT_EQ(Run("InsertLayer", {1, 50, 1, 0, 0}), ERR_FINDVIDEO);
    EXPECT_EQ(Run("InsertLayer", {"x", 3, 1, 0, 0}), ERR_FINDLAYER);
    EXPECT_EQ(Run("InsertLayer", {1, 3, 1, NAN, 0}), ERR_WRONGUSAGE);
    // A disk anim reads its frames as it plays: it has none to lend a layer.
    cxObjectID disk{9, nullptr};
    ASSERT_EQ(AddAnimRecord(&disk, 6, 5, nullptr, nullptr, nullptr, nullptr, 2, -1, 0, 1, 0, nullptr), 0);
    EXPECT_EQ(Run("InsertLayer", {1, 4, 9, 0, 0}), ERR_ANIMDISK);
    EXPECT_EQ(Count(), 5);
    // A text object.
    ASSERT_EQ(OpenTextLibrary(L), 0);
    ASSERT_EQ(Call("CreateTextObject", [&] { lua_pushnumber(L, 7), lua_pushstring(L, "T"); }), 0);
    ASSERT_EQ(Run("InsertLayer", {2, 8, 7, 40, 20}), 0);
    EXPECT_EQ(Layer(2)->type, CX_LAYER_TEXTOBJECT);
    EXPECT_EQ(StalePixels(), "");
    FreeAllLayers(L, BGPic(), 1, 1);
    FreeTextLibrary(L);
}

}  // namespace
