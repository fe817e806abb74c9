// The player's threads: pictures in order and on time, dropping late ones,
// the end, sync to the sound, and the pause, resume and seek handshakes
// under pressure.
#include <gtest/gtest.h>

#include <algorithm>

#include "display/video_hooks.h"
#include "errors/errors.h"
#include "tests/media/video/video_fixture.h"

namespace videotest {
namespace {

class VideoPlayback : public VideoTest {
  protected:
    uint32_t State(int id) { return VideoState(Video(id)); }
    bool WaitState(int id, uint32_t s, int ms) {
        return WaitFor([&] { return Video(id) && State(id) == s; }, ms);
    }
    static void ExpectIncreasing(const std::vector<ShownPicture> &v) {
        for (size_t i = 1; i < v.size(); ++i) EXPECT_GT(v[i].frame, v[i - 1].frame) << "at " << i;
    }
    std::vector<cxEventNotice> Notices() {
        std::vector<cxEventNotice> out;
        cxEventNotice n;
        while (TakeEventNotice(&n)) {
            out.push_back(n);
            ReleaseEventNotice(L, &n);
        }
        return out;
    }
};

TEST_F(VideoPlayback, PicturesInOrderThenTheEndOnce) {
    SetAudioEventHook("onvideoend", 1);
    SyntheticSettings s;
    s.frames = 20;
    SetSyntheticSettings(s);
    ASSERT_EQ(Open(1, "synthetic:a"), 0);
    ASSERT_EQ(Cmd("PlayVideo", {1}), 0);
    EXPECT_EQ(State(1), uint32_t(CX_VIDEO_PLAYING));
    EXPECT_EQ(Cmd("PlayVideo", {1}), ERR_VIDPLAYING);
    // A refused play leaves the video where it plays.
    const int32_t x = Video(1)->x, y = Video(1)->y;
    EXPECT_EQ(Cmd("PlayVideo", {1, x + 30, y + 40}), ERR_VIDPLAYING);
    EXPECT_EQ(Video(1)->x, x);
    EXPECT_EQ(Video(1)->y, y);
    ASSERT_TRUE(WaitState(1, CX_VIDEO_ENDED, 5000));
    const std::vector<ShownPicture> shown = ShownCopy();
    ASSERT_FALSE(shown.empty());
    ExpectIncreasing(shown);
    for (const ShownPicture &p : shown) EXPECT_EQ(p.frame, int(std::lround(p.pts * 25))) << p.pts;
    // Nobody is late here; on a loaded machine (or under the race
    // detector) a few pictures may go, not a quarter. The last one stays.
    EXPECT_GE(shown.size(), 15u);
    EXPECT_EQ(shown.back().frame, 19);
    OsDelayMs(100);
    int ends = 0;
    for (const cxEventNotice &n : Notices()) ends += n.kind == CX_NOTICE_VIDEOEND && n.id.number == 1;
    EXPECT_EQ(ends, 1);
    // Ended counts as active for stopping; playing again starts over.
    EXPECT_EQ(Cmd("PauseVideo", {1}), ERR_VIDNOTPLAYING);
    ASSERT_EQ(Cmd("PlayVideo", {1}), 0);
    const size_t first = shown.size();
    ASSERT_TRUE(WaitFor([&] { return ShownCopy().size() > first; }, 2000));
    EXPECT_LE(ShownCopy()[first].frame, 2);
    ASSERT_EQ(Cmd("StopVideo", {1}), 0);
    EXPECT_EQ(State(1), uint32_t(CX_VIDEO_STOPPED));
}

TEST_F(VideoPlayback, ASlowDecoderDropsPicturesButKeepsShowing) {
    SyntheticSettings s;
    s.frames = 40;
    s.fps = 50;
    s.decodeCostUs = 35000;  // under 30 pictures a second of 50
    SetSyntheticSettings(s);
    ASSERT_EQ(Open(1, "synthetic:a"), 0);
    ASSERT_EQ(Cmd("PlayVideo", {1}), 0);
    ASSERT_TRUE(WaitState(1, CX_VIDEO_ENDED, 8000));
    const std::vector<ShownPicture> shown = ShownCopy();
    ExpectIncreasing(shown);
    cxVideoStats st{};
    GetVideoPlayerStats(Video(1)->player, &st);
    EXPECT_GT(st.skipped + st.dropped, 0u);
    EXPECT_LT(shown.size(), 40u);
    EXPECT_GE(shown.size(), 10u);
}

TEST_F(VideoPlayback, AStallStillShowsAPictureASecond) {
    SyntheticSettings s;
    s.frames = 30;
    s.stallAfter5 = true;
    SetSyntheticSettings(s);
    ASSERT_EQ(Open(1, "synthetic:a"), 0);
    ASSERT_EQ(Cmd("PlayVideo", {1}), 0);
    ASSERT_TRUE(WaitState(1, CX_VIDEO_ENDED, 8000));
    const std::vector<ShownPicture> shown = ShownCopy();
    ExpectIncreasing(shown);
    // After the stall every picture is late; the first still shows at once.
    size_t after = 0;
    while (after < shown.size() && shown[after].frame < 5) ++after;
    ASSERT_LT(after, shown.size());
    ASSERT_GT(after, 0u);
    EXPECT_LT(shown[after].at - shown[after - 1].at, 3.0);
    EXPECT_EQ(shown[after].frame, 5);
}

// The end waits for the picture still being decoded: the last packet taken
// leaves every queue empty while its picture is on its way, and the video
// ended (its event went) before the window had its last picture.
TEST_F(VideoPlayback, TheEndWaitsForTheLastPictureBeingDecoded) {
    SetAudioEventHook("onvideoend", 1);
    SyntheticSettings s;
    s.frames = 6;
    s.stallAfter5 = true;  // the last picture takes 2.5 s
    SetSyntheticSettings(s);
    ASSERT_EQ(Open(1, "synthetic:a"), 0);
    ASSERT_EQ(Cmd("PlayVideo", {1}), 0);
    ASSERT_TRUE(WaitState(1, CX_VIDEO_ENDED, 8000));
    const std::vector<ShownPicture> shown = ShownCopy();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().frame, 5);
    int ends = 0;
    for (const cxEventNotice &n : Notices()) ends += n.kind == CX_NOTICE_VIDEOEND && n.id.number == 1;
    EXPECT_EQ(ends, 1);
}

// Pictures follow the sound's clock: shown in order, once each, and as a
// whole at their pts on it. A loaded machine may hold the sound back for a
// moment, which the pictures follow only softly, so single pictures may
// stray; the median stays within about a picture's time and none goes far. A
// clock 200 ms off, or a picture shown twice, fails.
TEST_F(VideoPlayback, PicturesFollowTheSoundClock) {
    SyntheticSettings s;
    s.frames = 50;
    s.toneRate = 22050;
    s.toneChannels = 2;
    SetSyntheticSettings(s);
    ASSERT_EQ(Open(1, "synthetic:tone"), 0);
    ASSERT_EQ(Cmd("PlayVideo", {1}), 0);
    ASSERT_TRUE(WaitState(1, CX_VIDEO_ENDED, 8000));
    const std::vector<ShownPicture> shown = ShownCopy();
    ExpectIncreasing(shown);
    std::vector<double> off;  // |pts - clock| when shown
    for (const ShownPicture &p : shown)
        if (p.pts >= 0.5) off.push_back(std::fabs(p.pts - p.clock));  // after the warm-up
    ASSERT_GT(off.size(), 10u);
    std::sort(off.begin(), off.end());
#if !defined(__SANITIZE_THREAD__)  // (under the race detector the threads crawl)
    // The server corrects a difference of a picture's time (40 ms) or more.
    EXPECT_LT(off[off.size() / 2], 0.04 + 0.015);
    EXPECT_LT(off.back(), 0.5);
#endif
    // The sound plays out, and then the channel goes.
    ASSERT_TRUE(WaitFor(
        [] {
            int kind = 0;
            return GetChannelState(0, &kind, nullptr, 0) == 0 && kind != CX_OBJ_VIDEO;
        },
        5000));
    ASSERT_EQ(Cmd("StopVideo", {1}), 0);
    // The sound went out through the file PCM: a 440 Hz tone at 22,050 Hz.
    const std::vector<std::string> files = soundtest::PcmFiles();
    ASSERT_FALSE(files.empty());
    const std::vector<uint8_t> pcm = soundtest::PcmData(files.back());
    ASSERT_GT(pcm.size(), 22050u * 4);
    // All 2 s of the tone came, at 440 Hz: about 880 zero crossings a
    // second.
    std::vector<int16_t> tone;
    for (size_t i = 0; i + 3 < pcm.size(); i += 4)
        if (int16_t v = int16_t(pcm[i] | pcm[i + 1] << 8)) tone.push_back(v);
    EXPECT_NEAR(double(tone.size()), 44100.0, 441.0);
    int crossings = 0;
    for (size_t i = 1; i < 22050 && i < tone.size(); ++i) crossings += (tone[i - 1] < 0) != (tone[i] < 0);
    EXPECT_NEAR(crossings, 880, 20);
}

// The sound of a video starts whole: the output starts once the ring holds
// what it takes first, and a ring that runs dry is waited for, so a steady
// tone (never 0) comes out without a single sample of silence in it. The
// clip is the video demo's kind: 1,024 samples a picture at about 15 kHz,
// where the output's first pull (100 ms) is more than one block.
TEST_F(VideoPlayback, TheSoundOfACdxlClipHasNoDropout) {
    cxtool::CdxlClip c;
    c.width = 160;
    c.height = 120;
    c.soundBytes = 1024;
    const int frames = 24;
    const double soundRate = c.soundBytes * cxtool::CdxlClipRate(c);
    for (int f = 0; f < frames; ++f) {
        c.frames.push_back(std::vector<uint32_t>(size_t(c.width) * c.height, uint32_t(f * 10) << 8));
        std::vector<int8_t> tone(size_t(c.soundBytes));
        for (int i = 0; i < c.soundBytes; ++i)
            tone[size_t(i)] = int8_t(50 + 40 * std::sin(2 * M_PI * 440 * (double(f) * c.soundBytes + i) / soundRate));
        c.sound.push_back(tone);
    }
    const std::string path = dir.Path("tone.cdxl");
    ASSERT_TRUE(cxtool::WriteCdxl(path, c));
    ASSERT_EQ(Open(1, path), 0);
    ASSERT_EQ(Cmd("PlayVideo", {1}), 0);
    ASSERT_TRUE(WaitState(1, CX_VIDEO_ENDED, 10000));
    OsDelayMs(400);  // the last of the sound plays out
    ASSERT_EQ(Cmd("StopVideo", {1}), 0);
    const std::vector<std::string> files = soundtest::PcmFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::vector<uint8_t> pcm = soundtest::PcmData(files[0]);
    std::vector<int16_t> heard;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) heard.push_back(int16_t(pcm[i] | pcm[i + 1] << 8));
    size_t end = heard.size();
    while (end > 0 && heard[end - 1] == 0) --end;  // the output may idle after the end
    size_t zeros = 0, firstZero = end;
    for (size_t i = 0; i < end; ++i) {
        if (heard[i] != 0) continue;
        if (!zeros++) firstZero = i;
    }
    EXPECT_EQ(zeros, 0u) << "the first at sample " << firstZero << " (" << firstZero * 1000.0 / soundRate << " ms)";
    EXPECT_EQ(end, size_t(frames) * c.soundBytes);  // all of it, once
}

// A sound shorter than what the output takes at its start (45 ms against
// 100 ms) starts it all the same, once no more sound comes.
TEST_F(VideoPlayback, ASoundShorterThanTheOutputsStartIsHeard) {
    SyntheticSettings s;
    s.frames = 10;
    s.toneRate = 22050;
    s.toneChannels = 2;
    s.soundBytesOverride = 4000;  // frame 0's sound: 1,000 frames of 0x1111
    SetSyntheticSettings(s);
    ASSERT_EQ(Open(1, "synthetic:short"), 0);
    ASSERT_EQ(Cmd("PlayVideo", {1}), 0);
    ASSERT_TRUE(WaitState(1, CX_VIDEO_ENDED, 5000));
    ASSERT_TRUE(WaitFor(
        [] {
            int kind = 0;
            return GetChannelState(0, &kind, nullptr, 0) == 0 && kind != CX_OBJ_VIDEO;
        },
        5000));
    ASSERT_EQ(Cmd("StopVideo", {1}), 0);
    const std::vector<std::string> files = soundtest::PcmFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(soundtest::PcmData(files[0]), std::vector<uint8_t>(4000, 0x11));
}

// With sound off (NOSOUND) a video with sound plays silently, by its own
// clock, as every sound command succeeds without a device.
TEST_F(VideoPlayback, WithSoundOffAVideoWithSoundPlaysSilently) {
    SoundSettingsListener(2, 1);
    SyntheticSettings s;
    s.frames = 10;
    s.toneRate = 22050;
    SetSyntheticSettings(s);
    ASSERT_EQ(Open(1, "synthetic:tone"), 0);
    const int played = Cmd("PlayVideo", {1});
    if (played == 0) {
        EXPECT_TRUE(WaitState(1, CX_VIDEO_ENDED, 5000));
        const std::vector<ShownPicture> shown = ShownCopy();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().frame, 9);
        EXPECT_EQ(Cmd("StopVideo", {1}), 0);
        EXPECT_TRUE(soundtest::PcmFiles().empty());
    }
    SoundSettingsListener(2, 0);
    EXPECT_EQ(played, 0);
}

// 10 pictures a second: a loaded machine keeps to that without dropping or
// skipping, so the pictures after a resume are the next ones by number.
TEST_F(VideoPlayback, PauseResumeAndSeekHandshakes) {
    SyntheticSettings s;
    s.frames = 100;
    s.fps = 10;
    SetSyntheticSettings(s);
    ASSERT_EQ(Open(1, "synthetic:a"), 0);
    ASSERT_EQ(Cmd("PlayVideo", {1}), 0);
    // A seek right after the start lands where it says.
    ASSERT_EQ(Cmd("SeekVideo", {1, 2000}), 0);
    ASSERT_TRUE(WaitFor([&] { return !ShownCopy().empty() && ShownCopy().back().frame >= 22; }, 5000));
    {
        const auto v = ShownCopy();
        bool jumped = false;
        for (const ShownPicture &p : v) jumped |= p.frame >= 20 && p.frame <= 23;
        EXPECT_TRUE(jumped);
    }
    ASSERT_EQ(Cmd("PauseVideo", {1}), 0);
    EXPECT_EQ(State(1), uint32_t(CX_VIDEO_PAUSED));
    EXPECT_EQ(Cmd("PauseVideo", {1}), ERR_VIDNOTPLAYING);
    const size_t before = ShownCopy().size();
    OsDelayMs(300);
    EXPECT_EQ(ShownCopy().size(), before);  // nothing moves while paused
    const int last = ShownCopy().back().frame;
    ASSERT_EQ(Cmd("ResumeVideo", {1}), 0);
    // It goes on with the next frames: the pictures queued before the pause
    // are not dropped as late.
    ASSERT_TRUE(WaitFor([&] { return ShownCopy().size() >= before + 4; }, 5000));
    {
        const auto v = ShownCopy();
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(v[before + i].frame, last + 1 + int(i));
    }
    // A tight loop of pauses, resumes and seeks neither hangs nor breaks
    // the order between seeks.
    const double start = NowSeconds();
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(Cmd("PauseVideo", {1}), 0);
        ASSERT_EQ(Cmd("SeekVideo", {1, double((i * 370) % 9900)}), 0);
        ASSERT_EQ(Cmd("ResumeVideo", {1}), 0);
        ASSERT_EQ(Cmd("SeekVideo", {1, double((i * 530) % 9900)}), 0);
    }
    EXPECT_LT(NowSeconds() - start, 20.0);
    ASSERT_EQ(Cmd("StopVideo", {1}), 0);
}

// A new size while playing goes on from where the video is, even when the
// decoder cannot seek (a restart would begin again at frame 0); while
// paused, the picture shown last comes again at the new size.
TEST_F(VideoPlayback, ASizeChangeGoesOnWhereItWas) {
    SyntheticSettings s;
    s.frames = 100;
    s.seekable = false;
    SetSyntheticSettings(s);
    ASSERT_EQ(Open(1, "synthetic:a"), 0);
    ASSERT_EQ(Cmd("PlayVideo", {1}), 0);
    ASSERT_TRUE(WaitFor([&] { return !ShownCopy().empty() && ShownCopy().back().frame >= 20; }, 3000));
    const int32_t before = ShownCopy().back().frame;
    ASSERT_EQ(Cmd("SetVideoSize", {1, 128, 32, 1}), 0);  // twice the size, smooth
    auto firstOfWidth = [&](int32_t w, size_t from) -> const ShownPicture * {
        static std::vector<ShownPicture> v;
        v = ShownCopy();
        for (size_t i = from; i < v.size(); ++i)
            if (v[i].width == w) return &v[i];
        return nullptr;
    };
    ASSERT_TRUE(WaitFor([&] { return firstOfWidth(128, 0) != nullptr; }, 2000));
    {
        const ShownPicture big = *firstOfWidth(128, 0);
        EXPECT_EQ(big.height, 32);
        EXPECT_GE(big.scaledFrame, before);
        EXPECT_LE(big.scaledFrame, before + 10);
        // Smooth: the blocks of the frame number have soft edges, which
        // doubling each pixel would not give.
        int softPairs = 0;
        for (size_t x = 0; x + 1 < big.row0.size(); x += 2) softPairs += big.row0[x] != big.row0[x + 1];
        EXPECT_GT(softPairs, 0);
    }
    // Every picture of either size in order.
    const std::vector<ShownPicture> v = ShownCopy();
    for (size_t i = 1; i < v.size(); ++i) {
        const int32_t a = v[i - 1].width == 128 ? v[i - 1].scaledFrame : v[i - 1].frame;
        const int32_t b = v[i].width == 128 ? v[i].scaledFrame : v[i].frame;
        EXPECT_GT(b, a) << "at " << i;
    }
    // Paused: the last picture again at the new size, nearest this time.
    ASSERT_EQ(Cmd("PauseVideo", {1}), 0);
    const size_t paused = ShownCopy().size();
    const int32_t last = ShownCopy().back().scaledFrame;
    ASSERT_EQ(Cmd("SetVideoSize", {1, 192, 48}), 0);
    EXPECT_EQ(VideoState(Video(1)), uint32_t(CX_VIDEO_PAUSED));
    ASSERT_TRUE(WaitFor([&] { return firstOfWidth(192, paused) != nullptr; }, 1000));
    EXPECT_EQ(firstOfWidth(192, paused)->scaledFrame, last);
    OsDelayMs(150);
    EXPECT_EQ(ShownCopy().size(), paused + 1);  // nothing else while paused
    ASSERT_EQ(Cmd("ResumeVideo", {1}), 0);
    ASSERT_TRUE(WaitFor([&] { return ShownCopy().size() > paused + 3; }, 2000));
    EXPECT_GT(ShownCopy().back().scaledFrame, last);
    EXPECT_EQ(ShownCopy().back().width, 192);
    ASSERT_EQ(Cmd("StopVideo", {1}), 0);
}

TEST_F(VideoPlayback, PauseAtTheEndReturns) {
    SyntheticSettings s;
    s.frames = 5;
    SetSyntheticSettings(s);
    ASSERT_EQ(Open(1, "synthetic:a"), 0);
    ASSERT_EQ(Cmd("PlayVideo", {1}), 0);
    // The decoder has read everything while the last pictures are due.
    ASSERT_TRUE(WaitFor([&] { return ShownCopy().size() >= 2 || State(1) == CX_VIDEO_ENDED; }, 3000));
    const double t = NowSeconds();
    const int err = Cmd("PauseVideo", {1});
    EXPECT_LT(NowSeconds() - t, 0.5);
    if (err == 0) {
        EXPECT_EQ(Cmd("ResumeVideo", {1}), 0);
    } else {
        EXPECT_EQ(err, ERR_VIDNOTPLAYING);  // it had ended already
    }
    ASSERT_TRUE(WaitState(1, CX_VIDEO_ENDED, 3000));
    // Seeking from the end plays on from there.
    ASSERT_EQ(Cmd("SeekVideo", {1, 40}), 0);
    ASSERT_TRUE(WaitState(1, CX_VIDEO_ENDED, 3000));
}

TEST_F(VideoPlayback, CloseWhileEndingAndTheDisplayGoing) {
    SyntheticSettings s;
    s.frames = 3;
    SetSyntheticSettings(s);
    ASSERT_EQ(Open(1, "synthetic:a"), 0);
    ASSERT_EQ(Open(2, "synthetic:b"), 0);
    ASSERT_EQ(Cmd("PlayVideo", {1}), 0);
    ASSERT_TRUE(WaitState(1, CX_VIDEO_ENDED, 3000));
    EXPECT_EQ(Cmd("CloseVideo", {1}), 0);  // as an end handler would
    s.frames = 500;
    SetSyntheticSettings(s);
    ASSERT_EQ(Open(2, "synthetic:c"), 0);
    ASSERT_EQ(Cmd("PlayVideo", {2}), 0);
    OsDelayMs(100);
    // The display goes: its videos stop first, and nothing draws after.
    GetDisplayVideoHooks()->stopVideos(L, d);
    EXPECT_EQ(State(2), uint32_t(CX_VIDEO_STOPPED));
    const size_t n = ShownCopy().size();
    OsDelayMs(100);
    EXPECT_EQ(ShownCopy().size(), n);
}

}  // namespace
}  // namespace videotest
