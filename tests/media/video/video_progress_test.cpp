// Decoder plug-ins that make no progress: packets that weigh nothing, that
// never give a picture, sound that sets "more" and writes nothing. Playback,
// DumpVideo and frame access end as at the end of the stream after a
// bounded number of packets, and the queues hold a bounded number.
#include <gtest/gtest.h>

#include "errors/errors.h"
#include "media/video/video_decoder.h"
#include "tests/media/video/video_fixture.h"

namespace videotest {
namespace {

class VideoProgress : public VideoTest {
  protected:
    void SetUp() override {
        VideoTest::SetUp();
        Forget();
    }
    // What an earlier case left in the counters and the pictures seen.
    void Forget() {
        g_syntheticPacketsRead = 0;
        std::lock_guard<std::mutex> lock(ShownMutex());
        ShownList().clear();
    }
    bool WaitEnded(int id, int ms) {
        return WaitFor([&] { return Video(id) && VideoState(Video(id)) == CX_VIDEO_ENDED; }, ms);
    }
    // Far more packets than any bound: a player without one reads them all.
    static SyntheticSettings Endless() {
        SyntheticSettings s;
        s.frames = 200000;
        return s;
    }
};

TEST_F(VideoProgress, PacketsThatWeighNothingFillTheQueuesOnlySoFar) {
    for (const bool sound : {false, true}) {
        SCOPED_TRACE(sound ? "with sound" : "pictures only");
        SyntheticSettings s = Endless();
        s.zeroSizes = true;
        s.decodeCostUs = 20000;  // the server stays behind the demultiplexer
        if (sound) s.toneRate = 8000;
        SetSyntheticSettings(s);
        ASSERT_EQ(Open(1, "synthetic:zero"), 0);
        ASSERT_EQ(Cmd("PlayVideo", {1}), 0);
        ASSERT_TRUE(WaitFor([&] { return ShownCopy().size() >= 3; }, 5000));
        OsDelayMs(300);
        // The queues' limits over the least weight of a packet, and a few
        // in the threads' hands.
        EXPECT_LT(g_syntheticLivePackets.load(), 700);
        EXPECT_EQ(VideoState(Video(1)), uint32_t(CX_VIDEO_PLAYING));
        ASSERT_EQ(Cmd("CloseVideo", {1}), 0);
        EXPECT_EQ(g_syntheticLivePackets.load(), 0);
    }
}

TEST_F(VideoProgress, ADecoderThatGivesNothingEndsThePlayback) {
    struct Case {
        const char *name;
        bool sound;
    };
    for (const Case &c : {Case{"no pictures", false}, Case{"no pictures, empty sound with more", true}}) {
        SCOPED_TRACE(c.name);
        Forget();
        SyntheticSettings s = Endless();
        s.zeroSizes = true;
        s.noPictures = true;
        if (c.sound) {
            s.toneRate = 8000;
            s.emptySound = true;
        }
        SetSyntheticSettings(s);
        ASSERT_EQ(Open(1, "synthetic:nothing"), 0);
        ASSERT_EQ(Cmd("PlayVideo", {1}), 0);
        ASSERT_TRUE(WaitEnded(1, 10000));
        // After the bound and what the queues held, not the whole stream.
        EXPECT_LT(g_syntheticPacketsRead.load(), int(kMaxPacketsWithoutProgress) + 1000);
        EXPECT_TRUE(ShownCopy().empty());
        ASSERT_EQ(Cmd("CloseVideo", {1}), 0);
    }
}

TEST_F(VideoProgress, DumpVideoAndFrameAccessEndToo) {
    SyntheticSettings s = Endless();
    s.zeroSizes = true;
    s.noPictures = true;
    s.toneRate = 8000;
    s.emptySound = true;
    SetSyntheticSettings(s);
    ASSERT_EQ(Open(1, "synthetic:nothing"), 0);
    ASSERT_EQ(Call("DumpVideo",
                   [&] {
                       lua_pushnumber(L, 1);
                       lua_pushnumber(L, 0);
                       lua_pushnumber(L, 0);
                       lua_pushstring(L, dir.Path("out").c_str());
                       lua_pushnumber(L, 1);
                   }),
              0);
    EXPECT_LE(g_syntheticPacketsRead.load(), int(kMaxPacketsWithoutProgress));
    g_syntheticPacketsRead = 0;
    EXPECT_EQ(Cmd("GetVideoFrame", {10, 1, 1}), ERR_VIDEOFRAME);
    EXPECT_LE(g_syntheticPacketsRead.load(), int(kMaxPacketsWithoutProgress));
    ASSERT_EQ(Cmd("CloseVideo", {1}), 0);
}

}  // namespace
}  // namespace videotest
