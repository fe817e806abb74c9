// Videos played on the display through a display adapter: an entry of the
// BGPic's on-screen list draws the picture shown last, so that repaints
// (a sprite drawn, a whole refresh) show the video rather than cover it.
#include <gtest/gtest.h>

#include <array>

#include "display/adapter.h"
#include "display/picture.h"
#include "display/present.h"
#include "engine/plugins/plugin_registry.h"
#include "graphics/blit/blit.h"
#include "images/sprites/sprite.h"
#include "images/sprites/sprite_library.h"
#include "tests/media/video/video_fixture.h"

namespace videotest {
namespace {

constexpr uint32_t kRed = 0xFF0000;

int g_blts = 0;
int Blt(void *, void *, cxBltRecord *, uint32_t) {
    ++g_blts;
    return 0;
}

class VideoAdapter : public VideoTestOn<cxtest::LayerDisplayTest> {
  protected:
    using Base = VideoTestOn<cxtest::LayerDisplayTest>;
    cxPlugin adapter{};

    void SetUp() override {
        Base::SetUp();
        ASSERT_EQ(OpenSpriteLibrary(L), 0);
        d->layersOn = 0;
        g_blts = 0;
        adapter.capabilities = CX_CAP_DISPLAYADAPTER;
        adapter.BltBitMap = reinterpret_cast<cxPluginFunc>(Blt);
        SetPluginStartupPhase(1);
        ASSERT_EQ(RegisterDisplayAdapter(&adapter, 0, nullptr), 0);
        SetPluginStartupPhase(0);
        SyntheticSettings s;
        s.width = 32, s.height = 8;  // the display is 64 x 48
        s.frames = 1000;
        SetSyntheticSettings(s);
    }
    void TearDown() override {
        FreeAllVideos(L);
        FreeAllSprites(L);
        RemovePluginHooks(&adapter);
        Base::TearDown();
    }
    // The frame number of a picture (width pixels wide, of the 32-pixel
    // source) composed at (x, y), as the window shows it.
    int ComposedFrame(int x, int y, int width = 32) {
        std::vector<uint32_t> row(size_t(width), 0);
        for (int i = 0; i < width; ++i) row[size_t(i)] = Composed(x + i, y);
        return FrameOfScaledPicture(row.data(), width, 32);
    }
    void Repaint() { GetDisplayPictureHooks()->refreshWholeDisplay(L, d, 0); }
    void Sprite(int id, int w, int h, uint32_t colour) {
        cxBitmap *b = AllocBitmap(w, h, 0, 0);
        FillRect(b, 0, 0, w, h, colour);
        cxObjectID oid{id, nullptr};
        ASSERT_EQ(AddSpriteRecord(&oid, 1, w, h, &b, nullptr, nullptr, nullptr, -1, nullptr), 0);
    }
    int Entries() {
        int n = 0;
        for (cxSpriteDrawNode *e = GetSpriteDrawList(d->bgpic); e; e = e->next) n += e->owner != nullptr;
        return n;
    }
};

TEST_F(VideoAdapter, RepaintsDrawThePictureShownLastAboveTheSprites) {
    ASSERT_EQ(Open(1, "synthetic:a"), 0);
    Repaint();
    const uint32_t beneath = Composed(30, 35);
    ASSERT_EQ(Cmd("PlayVideo", {1, 8, 20}), 0);
    cxVideo *v = Video(1);
    cxSpriteDrawNode *n = GetSpriteDrawList(d->bgpic);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->owner, v);
    EXPECT_EQ(v->spriteNode, n);
    EXPECT_EQ((std::array<int32_t, 4>{n->x, n->y, n->width, n->height}), (std::array<int32_t, 4>{8, 20, 32, 8}));

    // Pictures go to the adapter as they come.
    ASSERT_TRUE(PumpUntil([&] { return ShownCopy().size() >= 5 && g_blts >= 5; }, 3000));
    ASSERT_EQ(Cmd("PauseVideo", {1}), 0);
    const int last = ShownCopy().back().frame;
    ASSERT_GE(last, 4);

    // A sprite shown across the video: it lies beneath the video, and a
    // whole repaint draws the paused picture rather than the background.
    Sprite(2, 30, 30, kRed);
    ASSERT_EQ(Cmd("DisplaySprite", {2, 0, 10}), 0);
    EXPECT_EQ(ComposedFrame(8, 20), last);
    EXPECT_EQ(Composed(2, 12) & 0xFFFFFF, kRed);
    Repaint();
    EXPECT_EQ(ComposedFrame(8, 20), last);
    EXPECT_EQ(Composed(2, 22) & 0xFFFFFF, kRed);

    // A new position and size: the entry follows, the picture is scaled.
    ASSERT_EQ(Cmd("SetVideoPosition", {1, 16, 30}), 0);
    EXPECT_EQ((std::array<int32_t, 2>{n->x, n->y}), (std::array<int32_t, 2>{16, 30}));
    Repaint();
    EXPECT_EQ(ComposedFrame(16, 30), last);
    ASSERT_EQ(Cmd("SetVideoSize", {1, 48, 16}), 0);
    EXPECT_EQ((std::array<int32_t, 2>{n->width, n->height}), (std::array<int32_t, 2>{48, 16}));
    Repaint();
    EXPECT_EQ(ComposedFrame(16, 30, 48), last);
    EXPECT_NE(Composed(30, 35) & 0xFFFFFF, beneath & 0xFFFFFF);

    // Playing again, a repaint shows a newer picture.
    const size_t before = ShownCopy().size();
    ASSERT_EQ(Cmd("ResumeVideo", {1}), 0);
    // Two more pictures: the first of them has been kept.
    ASSERT_TRUE(PumpUntil([&] { return ShownCopy().size() >= before + 2; }, 3000));
    Repaint();
    EXPECT_GT(ComposedFrame(16, 30, 48), last);

    // Stopped: the entry and its bitmap go, and what lies beneath shows.
    ASSERT_EQ(Cmd("StopVideo", {1}), 0);
    EXPECT_EQ(Entries(), 0);
    EXPECT_EQ(v->spriteNode, nullptr);
    EXPECT_EQ(v->frameBitmap, nullptr);
    EXPECT_EQ(Composed(30, 35) & 0xFFFFFF, beneath & 0xFFFFFF);
    // Played and closed: the entry goes with the record.
    ASSERT_EQ(Cmd("PlayVideo", {1}), 0);
    EXPECT_EQ(Entries(), 1);
    ASSERT_EQ(Cmd("CloseVideo", {1}), 0);
    EXPECT_EQ(Entries(), 0);
}

TEST_F(VideoAdapter, ANewBGPicStopsTheVideoAndTakesItsEntry) {
    // The script's BGPics, so that the old one outlives the switch.
    ASSERT_EQ(Cmd("CreateBGPic", {2, 64, 48}), 0);
    ASSERT_EQ(Cmd("CreateBGPic", {3, 64, 48}), 0);
    ASSERT_EQ(Cmd("DisplayBGPic", {2}), 0);
    ASSERT_EQ(Open(1, "synthetic:a"), 0);
    ASSERT_EQ(Cmd("PlayVideo", {1, 8, 20}), 0);
    cxBGPic *old = d->bgpic;
    ASSERT_EQ(Entries(), 1);
    ASSERT_EQ(Cmd("DisplayBGPic", {3}), 0);
    EXPECT_NE(d->bgpic, old);
    EXPECT_EQ(Video(1)->state, uint32_t(CX_VIDEO_STOPPED));
    EXPECT_EQ(GetSpriteDrawList(old), nullptr);
    EXPECT_EQ(Entries(), 0);
}

TEST_F(VideoAdapter, WithoutAnAdapterAVideoTakesNoEntry) {
    RemovePluginHooks(&adapter);
    ASSERT_EQ(Open(1, "synthetic:a"), 0);
    ASSERT_EQ(Cmd("PlayVideo", {1, 10, 20}), 0);
    EXPECT_EQ(Entries(), 0);
    EXPECT_EQ(Video(1)->spriteNode, nullptr);
}

}  // namespace
}  // namespace videotest
