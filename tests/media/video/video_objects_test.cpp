// Video objects through their commands: which decoder opens a file, the
// object's states and their errors, volume, size and frame access.
#include <gtest/gtest.h>

#include <optional>

#include "errors/errors.h"
#include "images/brushes/brush.h"
#include "images/formats/image_limits.h"
#include "display/display_record.h"
#include "media/video/video_decoder.h"
#include "media/video/video_display.h"
#include "tests/media/video/video_fixture.h"

namespace videotest {
namespace {

class VideoObjects : public VideoTest {
  protected:
    uint32_t State1() { return VideoState(Video(1)); }
    // The frame number a brush grabbed from a synthetic video shows.
    int BrushFrame(int brush) {
        cxBrush *b = nullptr;
        EXPECT_EQ(FindBrush(L, cxObjectID{brush, nullptr}, &b, 0), 0);
        if (!b) return -1;
        std::vector<uint32_t> row(64);
        for (int x = 0; x < 64; ++x) row[size_t(x)] = PixelOf(b->bitmap, x, 0);
        return FrameOfPicture(row.data(), 64);
    }
};

TEST_F(VideoObjects, DecoderChoiceFollowsTheLoaderList) {
    const std::string cdxl = Clip("a.cdxl", 4);
    ASSERT_EQ(Open(1, "synthetic:x"), 0);
    EXPECT_STREQ(GetVideoDecoderName(Video(1)->player), "synthetic");
    EXPECT_NE(Video(1)->loaderId, 0u);
    ASSERT_EQ(Open(2, cdxl), 0);
    EXPECT_STREQ(GetVideoDecoderName(Video(2)->player), "CDXL");
    EXPECT_EQ(Video(2)->loaderId, 0u);
    EXPECT_EQ(Video(2)->sourceWidth, 64);
    EXPECT_EQ(Video(2)->sourceHeight, 48);
    // "inbuilt" alone keeps plug-ins out; "native" opens nothing here and
    // names the file.
    EXPECT_EQ(Open(3, "synthetic:x", "inbuilt"), ERR_LOADVIDEO);
    EXPECT_EQ(Open(3, cdxl, "native"), ERR_LOADVIDEO);
    EXPECT_EQ(std::string(GetErrorDetail()), cdxl);
    EXPECT_EQ(Open(3, cdxl, "synthetic"), ERR_LOADVIDEO);
    EXPECT_EQ(Open(3, cdxl, "inbuilt"), 0);
    // ForceVideoDriver changes what OpenVideo starts from.
    ASSERT_EQ(Cmd("ForceVideoDriver", {0}), 0);
    EXPECT_EQ(Open(4, cdxl), ERR_LOADVIDEO);
    ASSERT_EQ(Cmd("ForceVideoDriver", {1}), 0);
    EXPECT_EQ(Open(4, cdxl), 0);
    EXPECT_EQ(Open(5, "synthetic:y"), 0);
    // A file that is no video at all.
    const std::string text = dir.Path("t.txt");
    cxtest::WriteText(text, "hello, not a video");
    EXPECT_EQ(Open(6, text), ERR_LOADVIDEO);
    ASSERT_EQ(Call("IsVideo", [&] { lua_pushstring(L, text.c_str()); }), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 0);
    ASSERT_EQ(Call("IsVideo", [&] { lua_pushstring(L, cdxl.c_str()); }), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 1);
}

TEST_F(VideoObjects, DecoderFaultsAreRefusedOrContained) {
    // A format the decoder cannot mean is refused: no video.
    SyntheticSettings s;
    s.badFormat = true;
    SetSyntheticSettings(s);
    EXPECT_EQ(Open(1, "synthetic:bad"), ERR_LOADVIDEO);
    // So is a picture beyond the limit the picture readers apply.
    SetSyntheticSettings(SyntheticSettings{});
    SetImagePixelLimit(1);
    EXPECT_EQ(Open(1, "synthetic:a"), ERR_LOADVIDEO);
    SetImagePixelLimit(0);
    // Oversized pictures never reach the player's buffers; a negative or a
    // huge packet ends the stream; NaN times count as unknown.
    struct Case {
        const char *name;
        SyntheticSettings s;
        int firstFrame;  // the first frame GetVideoFrame gives, -1 none
    };
    SyntheticSettings over, neg, huge, nan;
    over.oversizeFrame = true;
    neg.negativeSize = true;
    huge.hugePacket = true;
    nan.nanPts = true;
    for (const Case &c : {Case{"oversize", over, -1}, Case{"negative", neg, -1}, Case{"huge", huge, 0},
                          Case{"nan", nan, 0}}) {
        SCOPED_TRACE(c.name);
        SetSyntheticSettings(c.s);
        ASSERT_EQ(Open(2, std::string("synthetic:") + c.name), 0);
        const int err = Cmd("GetVideoFrame", {10, 1, 2});
        if (c.firstFrame < 0) {
            EXPECT_EQ(err, ERR_VIDEOFRAME);
        } else {
            ASSERT_EQ(err, 0);
            // Frame 3 lies beyond the huge packet.
            EXPECT_EQ(Cmd("GetVideoFrame", {11, 4, 2}), c.s.hugePacket ? ERR_VIDEOFRAME : 0);
        }
        ASSERT_EQ(Cmd("CloseVideo", {2}), 0);
    }
}

TEST_F(VideoObjects, LookupsReplaceAndClose) {
    ASSERT_EQ(Open(1, "synthetic:a"), 0);
    cxVideo *first = Video(1);
    // The same number again replaces the video.
    SyntheticSettings s;
    s.width = 32;
    SetSyntheticSettings(s);
    ASSERT_EQ(Open(1, "synthetic:b"), 0);
    EXPECT_EQ(Video(1)->sourceWidth, 32);
    (void)first;
    EXPECT_EQ(Cmd("CloseVideo", {1}), 0);
    EXPECT_EQ(Cmd("CloseVideo", {1}), ERR_FINDVIDEO);
    EXPECT_EQ(GetErrorNumber(), 1);
    // Automatic IDs.
    ASSERT_EQ(Call("OpenVideo", [&] {
                  lua_pushnil(L);
                  lua_pushstring(L, "synthetic:c");
              }),
              0);
    ASSERT_TRUE(lua_islightuserdata(L, -1));
    void *id = lua_touserdata(L, -1);
    EXPECT_EQ(Call("IsVideoPlaying", [&] { lua_pushlightuserdata(L, id); }), 0);
    EXPECT_EQ(Call("CloseVideo", [&] { lua_pushlightuserdata(L, id); }), 0);
    EXPECT_EQ(Call("CloseVideo", [&] { lua_pushlightuserdata(L, id); }), ERR_FINDARRAY);
}

TEST_F(VideoObjects, StateErrors) {
    ASSERT_EQ(Open(1, "synthetic:a"), 0);
    EXPECT_EQ(Cmd("StopVideo", {1}), ERR_VIDSTOPPED);
    EXPECT_EQ(Cmd("PauseVideo", {1}), ERR_VIDNOTPLAYING);
    EXPECT_EQ(Cmd("ResumeVideo", {1}), ERR_VIDNOTPAUSED);
    EXPECT_EQ(Cmd("ForceVideoMode", {}), ERR_UNSUPPORTEDFEAT);
    EXPECT_EQ(Cmd("ForceVideoMode", {1, 2}), ERR_UNSUPPORTEDFEAT);
    // Seeking: duration 2000 ms.
    EXPECT_EQ(Video(1)->duration, 2000u);
    EXPECT_EQ(Cmd("SeekVideo", {1, 2000}), ERR_SEEKRANGE);
    EXPECT_EQ(Cmd("SeekVideo", {1, -1}), ERR_SEEKRANGE);
    EXPECT_EQ(Cmd("SeekVideo", {1, 1999}), 0);
    SyntheticSettings s;
    s.seekable = false;
    SetSyntheticSettings(s);
    ASSERT_EQ(Open(2, "synthetic:b"), 0);
    EXPECT_EQ(Cmd("SeekVideo", {2, 0}), ERR_SEEKFORMAT);
    EXPECT_EQ(Cmd("GetVideoFrame", {5, 0, 2, 1}), ERR_SEEKFORMAT);
}

TEST_F(VideoObjects, WhereAVideoCannotPlay) {
    ASSERT_EQ(Open(1, "synthetic:a"), 0);
    // A display that is not open and has no listeners.
    d->os.state = CX_DISPLAY_CLOSED;
    EXPECT_EQ(Cmd("PlayVideo", {1}), ERR_WRONGUSAGE);
    d->os.state = CX_DISPLAY_SHOWN;
    // While the script is recorded into a video file.
    SetRecordingVideo(1);
    EXPECT_EQ(Cmd("PlayVideo", {1}), ERR_WRONGCMDRECVIDEO);
    SetRecordingVideo(0);
    // A window shaped by a see-through background.
    cxBitmap *shape = AllocBitmap(8, 8, 0, 0);
    d->shapeMask = shape;
    EXPECT_EQ(Cmd("PlayVideo", {1}), ERR_VIDEOTRANS);
    d->shapeMask = nullptr;
    FreeBitmap(shape);
    // "uselayer" with layers off.
    EXPECT_EQ(Call("PlayVideo", [&] {
                  lua_pushnumber(L, 1);
                  lua_newtable(L);
                  lua_pushstring(L, "uselayer");
                  lua_pushnumber(L, 1);
                  lua_settable(L, -3);
              }),
              ERR_NOLAYERS);
    // No current display (a console applet, or one freed): refused, not a crash.
    SetCurrentDisplayRecord(nullptr);
    EXPECT_EQ(Cmd("PlayVideo", {1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Cmd("DisplayVideoFrame", {1, 0, 0, 0}), ERR_NOLAYERS);
    SetCurrentDisplayRecord(d);
    EXPECT_EQ(State1(), uint32_t(CX_VIDEO_STOPPED));
}

TEST_F(VideoObjects, VolumeAndSize) {
    ASSERT_EQ(Open(1, "synthetic:a"), 0);
    struct Case {
        const char *text;
        double number;
        uint32_t want;
    } cases[] = {{nullptr, 100, 64}, {"50%", 0, 32}, {nullptr, 20, 20}, {nullptr, -5, 0}, {"100%", 0, 64}};
    for (const Case &c : cases) {
        if (c.text) ASSERT_EQ(Str("SetVideoVolume", 1, c.text), 0);
        else ASSERT_EQ(Cmd("SetVideoVolume", {1, c.number}), 0);
        EXPECT_EQ(Video(1)->volume, c.want) << (c.text ? c.text : "");
    }
    ASSERT_EQ(Cmd("SetVideoSize", {1, 128, CX_KEEPASPRAT}), 0);
    EXPECT_EQ(Video(1)->width, 128);
    EXPECT_EQ(Video(1)->height, 32);
    EXPECT_EQ(Cmd("SetVideoSize", {1, 0, 10}), ERR_BADDIMENSIONS);
    ASSERT_EQ(Call("SetVideoSize", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "50%");
                  lua_pushstring(L, "200%");
              }),
              0);
    EXPECT_EQ(Video(1)->width, 32);
    EXPECT_EQ(Video(1)->height, 32);
    ASSERT_EQ(Cmd("SetVideoPosition", {1, 5, 6}), 0);
    EXPECT_EQ(Video(1)->x, 5);
    EXPECT_EQ(Video(1)->y, 6);
}

// A size whose pictures pass the block limit is out of memory, when
// playing starts and when a playing video is resized; the video then plays
// on at its old size. 65,472 x 65,537 is the size whose slot (64 pixels of
// slack a row, 4 bytes a pixel) wrapped a 32-bit product to 256 KB.
TEST_F(VideoObjects, PicturesPastTheBlockLimitAreOutOfMemory) {
    SyntheticSettings s;
    s.frames = 1000;  // still playing at the end, however slow the machine
    SetSyntheticSettings(s);
    ASSERT_EQ(Open(1, "synthetic:a"), 0);
    const int32_t w = Video(1)->sourceWidth, h = Video(1)->sourceHeight;
    const struct {
        double w, h;
    } huge[] = {{65472, 65537}, {46341, 46341}, {2147483647, 1}};
    for (const auto &c : huge) {
        SCOPED_TRACE(c.w);
        ASSERT_EQ(Cmd("SetVideoSize", {1, c.w, c.h}), 0);  // stopped: only stored
        EXPECT_EQ(Cmd("PlayVideo", {1}), ERR_MEM);
        EXPECT_EQ(State1(), uint32_t(CX_VIDEO_STOPPED));
    }
    ASSERT_EQ(Cmd("SetVideoSize", {1, w, h}), 0);
    ASSERT_EQ(Cmd("PlayVideo", {1}), 0);
    for (const auto &c : huge) {
        SCOPED_TRACE(c.w);
        EXPECT_EQ(Cmd("SetVideoSize", {1, c.w, c.h}), ERR_MEM);
        EXPECT_EQ(Video(1)->width, w);
        EXPECT_EQ(Video(1)->height, h);
    }
    const size_t before = ShownCopy().size();
    ASSERT_TRUE(WaitFor([&] { return ShownCopy().size() > before + 2; }, 3000));
    EXPECT_EQ(ShownCopy().back().width, w);
    EXPECT_EQ(State1(), uint32_t(CX_VIDEO_PLAYING));
    ASSERT_EQ(Cmd("StopVideo", {1}), 0);
}

// On a scaled window a video draws at the window's scale: position and
// size multiplied by the scale factors, its pictures at that size, and
// repaints leave that area of the window alone.
TEST_F(VideoObjects, OnAScaledWindowVideosDrawAtItsScale) {
    d->os.scaledWidth = 128;  // the 64 x 48 picture twice as large
    d->os.scaledHeight = 96;
    d->scaleX = d->scaleY = 2.0;
    ASSERT_EQ(Open(1, "synthetic:a"), 0);
    ASSERT_EQ(Cmd("PlayVideo", {1, 5, 6}), 0);
    const cxVideo *v = Video(1);
    EXPECT_EQ(v->width, 64);
    EXPECT_EQ(v->displayX, 10);
    EXPECT_EQ(v->displayY, 12);
    EXPECT_EQ(v->displayWidth, 128);
    EXPECT_EQ(v->displayHeight, 32);
    ASSERT_TRUE(WaitFor([&] { return !ShownCopy().empty(); }, 2000));
    EXPECT_EQ(ShownCopy().back().width, 128);
    EXPECT_EQ(ShownCopy().back().height, 32);
    int32_t bpr = 0;
    uint8_t *mask = BuildVideoAreaMask(d, &bpr);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(bpr, 16);
    auto bit = [&](int x, int y) { return (mask[y * bpr + x / 8] >> (7 - x % 8)) & 1; };
    EXPECT_EQ(bit(10, 12), 1);
    EXPECT_EQ(bit(127, 43), 1);
    EXPECT_EQ(bit(9, 12), 0);
    EXPECT_EQ(bit(10, 11), 0);
    EXPECT_EQ(bit(20, 44), 0);
    EXPECT_EQ(bit(60, 95), 0);  // the mask spans the whole window
    free(mask);
    ASSERT_EQ(Cmd("StopVideo", {1}), 0);
    d->os.scaledWidth = d->os.scaledHeight = 0;
    d->scaleX = d->scaleY = 1.0;
}

TEST_F(VideoObjects, GrabbingFramesByNumberAndTime) {
    for (bool rgb : {false, true}) {
        SCOPED_TRACE(rgb ? "rgb" : "yuv");
        SyntheticSettings s;
        s.rgb = rgb;
        SetSyntheticSettings(s);
        ASSERT_EQ(Open(1, "synthetic:a"), 0);
        auto frameOf = [&](int brush) {
            cxBrush *b = nullptr;
            EXPECT_EQ(FindBrush(L, cxObjectID{brush, nullptr}, &b, 0), 0);
            if (!b) return -1;
            std::vector<uint32_t> row(64);
            for (int x = 0; x < 64; ++x) row[size_t(x)] = PixelOf(b->bitmap, x, 0);
            return FrameOfPicture(row.data(), 64);
        };
        // Mode 0: 1-based numbers, forwards, backwards, the same again.
        for (int n : {1, 7, 3, 3, 50}) {
            ASSERT_EQ(Cmd("GetVideoFrame", {10, double(n), 1}), 0) << n;
            EXPECT_EQ(frameOf(10), n - 1);
        }
        EXPECT_EQ(Cmd("GetVideoFrame", {10, 51, 1}), ERR_VIDEOFRAME);
        EXPECT_EQ(Cmd("GetVideoFrame", {10, 0, 1}), ERR_VIDEOFRAME);
        // Mode 1: times; 1000 ms is frame 25 at 25 fps.
        ASSERT_EQ(Cmd("GetVideoFrame", {10, 1000, 1, 1}), 0);
        EXPECT_EQ(frameOf(10), 25);
        ASSERT_EQ(Cmd("GetVideoFrame", {10, 0, 1, 1}), 0);
        EXPECT_EQ(frameOf(10), 0);
        EXPECT_EQ(Cmd("GetVideoFrame", {10, 2000, 1, 1}), ERR_SEEKRANGE);
        EXPECT_EQ(Cmd("GetVideoFrame", {10, 1, 1, 2}), ERR_WRONGUSAGE);
        ASSERT_EQ(Cmd("CloseVideo", {1}), 0);
    }
}

// By time, a picture with a time (its pts, else its dts) is taken when it
// reaches the time asked, whatever the seek landed on; pictures without any
// time are counted from the seek, the accuracy argument saying how many to
// pass. 25 fps: 1000 ms is frame 25, and a seek to a key picture every 10
// frames lands on frame 20.
TEST_F(VideoObjects, GrabbingByTimeTakesThePictureOfThatTime) {
    struct Grab {
        double ms;
        std::optional<double> accuracy;  // none: not given
        int frame;
    };
    struct Case {
        const char *name;
        int keyframes;
        bool dtsOnly, untimed;
        std::vector<Grab> grabs;
    } cases[] = {
        {"pts, exact seeks", 0, false, false, {{1000, {}, 25}, {1000, 0, 25}, {1000, 7, 25}}},
        {"pts, key pictures", 10, false, false, {{1000, {}, 25}, {1000, 0, 25}, {1960, {}, 49}}},
        {"dts only, key pictures", 10, true, false, {{1000, {}, 25}, {1000, 0, 25}, {520, 3, 13}}},
        {"no times, exact seeks", 0, false, true,
         {{1000, {}, 40}, {1000, 0, 25}, {1000, 3, 28}, {1000, -4, 25}, {1000, 100, 49}, {0, {}, 0}}},
        {"no times, key pictures", 10, false, true, {{1000, 5, 25}, {1000, {}, 35}, {0, 9, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticSettings s;
        s.keyframeEvery = c.keyframes;
        s.dtsOnly = c.dtsOnly;
        s.nanPts = c.untimed;
        SetSyntheticSettings(s);
        ASSERT_EQ(Open(1, "synthetic:a"), 0);
        for (const Grab &g : c.grabs) {
            SCOPED_TRACE(testing::Message() << g.ms << " ms, accuracy " << g.accuracy.value_or(-99));
            if (!g.accuracy) ASSERT_EQ(Cmd("GetVideoFrame", {10, g.ms, 1, 1}), 0);
            else ASSERT_EQ(Cmd("GetVideoFrame", {10, g.ms, 1, 1, *g.accuracy}), 0);
            EXPECT_EQ(BrushFrame(10), g.frame);
        }
        ASSERT_EQ(Cmd("CloseVideo", {1}), 0);
    }
}

// A grab by time moves the decoder: grabs by number then count from the
// start again, also for the number the seek's counter happens to stand at.
TEST_F(VideoObjects, GrabbingByNumberAfterATimeCountsFromTheStart) {
    ASSERT_EQ(Open(1, "synthetic:a"), 0);
    for (int n : {1, 2, 30}) {
        ASSERT_EQ(Cmd("GetVideoFrame", {10, 1000, 1, 1}), 0);
        ASSERT_EQ(BrushFrame(10), 25);
        ASSERT_EQ(Cmd("GetVideoFrame", {10, double(n), 1}), 0);
        EXPECT_EQ(BrushFrame(10), n - 1);
    }
}

TEST_F(VideoObjects, CdxlPicturesMatchTheWriter) {
    const std::string cdxl = Clip("a.cdxl", 3);
    ASSERT_EQ(Open(1, cdxl), 0);
    ASSERT_EQ(Cmd("GetVideoFrame", {10, 3, 1}), 0);
    cxBrush *b = nullptr;
    ASSERT_EQ(FindBrush(L, cxObjectID{10, nullptr}, &b, 0), 0);
    EXPECT_EQ(PixelOf(b->bitmap, 0, 0), 0u);            // frame 2: bit 0 clear
    EXPECT_EQ(PixelOf(b->bitmap, 4, 0), 0xFFFFFFu);     // bit 1 set
    EXPECT_EQ(PixelOf(b->bitmap, 10, 10), cxtool::CdxlCubeColour(0x204060));
}

}  // namespace
}  // namespace videotest
