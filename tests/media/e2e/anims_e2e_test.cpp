// Anims in the real player under X: a GIF anim declared by the applet
// (loaded before the display opens, bitmaps made once it is there), one
// loaded by the script and an AVI by the player's writer, played and shown
// over a plain BGPic, partly outside the display; the window read back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "images/formats/gif_codec.h"
#include "media/avi/avi_writer.h"
#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"

// Last: X11's macros would clash with the headers above.
#include "tests/shell/e2e/window_grab.h"

namespace {

// Builds GIF and AVI files with the player's own writers, then an applet whose script opens a
// 96x64 display over a black BGPic, plays three anims, shows one single frame and finally loads
// ready.gif. a.gif is declared with the applet, so the player loads it before the script runs; the
// output order proves that. The "ready.gif...done" line is the cue for the callback to grab the
// window and terminate the player. The grabbed pixels then locate each anim by its frame colour.
constexpr int kW = 96, kH = 64;
const char *kTitle = "Anims e2e";

// Each frame index gets its own colour, masked to 24 bits: Colour(0) = 0x204060, Colour(1) =
// 0x506070, Colour(2) = 0x808080.
uint32_t Colour(int i) { return uint32_t(0x204060 + i * 0x302010) & 0xFFFFFF; }

bool WriteGif(const std::string &path, int frames, int delay) {
    cxGifWriter *g = nullptr;
    // The writer calls return nonzero on failure, so any failing step makes the whole write return
    // false.
    if (CreateGIFFile(path.c_str(), 8, 8, &g)) return false;
    for (int i = 0; i < frames; ++i) {
        std::vector<uint8_t> px(64, 0);
        // Only palette entry 0 is set and every pixel is index 0, so each 8x8 frame is solid
        // Colour(i).
        uint32_t palette[256] = {Colour(i)};
        if (WriteGIFFile(g, px.data(), 8, 8, delay, palette, 2, -1, 0, 0)) return false;
    }
    return FinishGIFFile(g) == 0;
}

bool WriteAvi(const std::string &path) {
    cxAviWriter *a = nullptr;
    if (BeginAviWriter(path.c_str(), 25, 0, 16, 8, 95, 0, 0, "", "", &a)) return false;
    for (int i = 0; i < 2; ++i) {
        // The two 16x8 frames are opaque Colour(5) and Colour(6); the last one, Colour(6), is what
        // the window should show.
        std::vector<uint32_t> px(16 * 8, 0xFF000000u | Colour(i + 5));
        if (WriteAviFrameARGB(a, px.data(), 16)) return false;
    }
    return FinishAviWriter(a) == 0;
}

// Compares only the low three bytes (shifts 0, 8, 16), one channel at a time, so the alpha byte
// never counts.
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int s = 0; s <= 16; s += 8)
        if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > tolerance) return false;
    return true;
}

const char *kHead = R"(
.source "=anims.cxs"
.line 1
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #96
        SETTABLE 2 "height" #64
        SETTABLE 2 "title" "Anims e2e"
        SETTABLE 2 "x" #0
        SETTABLE 2 "y" #0
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "createbgpic"
        LOADK 1 #2
        LOADK 2 #96
        LOADK 3 #64
        LOADK 4 #0
        CALL 0 5 1
        GETGLOBAL 0 "displaybgpic"
        LOADK 1 #2
        CALL 0 2 1
)";

// Placements: anim 1 covers 4..11 on both axes; anim 2 at (-4, 60) keeps only x 0..3 and y 60..63;
// the AVI covers x 40..55, y 20..27; frame 1 of anim 2 sits at x 80..87, y 4..11.
const char *kPlay = R"(
.line 2
        GETGLOBAL 0 "loadanim"
        LOADK 1 #2
        LOADK 2 "b.gif"
        CALL 0 3 1
        GETGLOBAL 0 "loadanim"
        LOADK 1 #3
        LOADK 2 "c.avi"
        CALL 0 3 1
.line 3
        GETGLOBAL 0 "playanim"
        LOADK 1 #1
        LOADK 2 #4
        LOADK 3 #4
        LOADK 4 #-4
        CALL 0 5 1              ; the declared anim at its own delays
        GETGLOBAL 0 "playanim"
        LOADK 1 #2
        LOADK 2 #-4
        LOADK 3 #60
        LOADK 4 #-2
        LOADK 5 #2
        CALL 0 6 1              ; partly outside, twice, fast
        GETGLOBAL 0 "playanim"
        LOADK 1 #3
        LOADK 2 #40
        LOADK 3 #20
        CALL 0 4 1
        GETGLOBAL 0 "displayanimframe"
        LOADK 1 #2
        LOADK 2 #80
        LOADK 3 #4
        LOADK 4 #1
        CALL 0 5 1
.line 4
        GETGLOBAL 0 "loadanim"
        LOADK 1 #9
        LOADK 2 "ready.gif"
        CALL 0 3 1
wait:   GETGLOBAL 0 "waitevent"
        CALL 0 1 1
        JMP wait
        RETURN 0 1
)";

TEST(AnimsE2E, PlayedFramesShowOnTheWindow) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    ASSERT_TRUE(WriteGif(dir.Path("a.gif"), 3, 100));
    ASSERT_TRUE(WriteGif(dir.Path("b.gif"), 2, 10));
    ASSERT_TRUE(WriteGif(dir.Path("ready.gif"), 2, 10));
    ASSERT_TRUE(WriteAvi(dir.Path("c.avi")));
    cxtools::DeclaredItem declared;
    declared.type = 4;
    declared.id = 1;
    declared.name = "a.gif";
    cxe2e::WriteApplet(dir.Path("play.cxa"), std::string(kHead) + kPlay, {declared});

    std::vector<uint32_t> shown;
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.workingDir = dir.path();
    options.waitFor = "ready.gif...done";
    // Runs once the waited-for text is printed, while the player still waits in WaitEvent.
    options.onOutput = [&](pid_t pid) {
        // Until the single frame shown last is there.
        shown = cxe2e::GrabWindowShowing(kTitle, kW, kH, {{84, 8, Colour(0)}});
        kill(pid, SIGTERM);
    };
    const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("play.cxa"), "-FORCEFLUSH"}, options);
    // Proves the declared anim was loaded before the script's first loadanim.
    const size_t first = r.out.find("Loading animation a.gif...done");
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_LT(first, r.out.find("Loading animation b.gif"));
    ASSERT_EQ(shown.size(), size_t(kW * kH)) << r.out << r.err;
    // The grab is row-major, kW pixels a row.
    auto at = [&](int x, int y) { return shown[size_t(y) * kW + x]; };
    EXPECT_EQ(at(30, 40), 0u);           // the BGPic
    // Anim 1 was played to its end, so its area keeps its third frame's colour.
    EXPECT_EQ(at(5, 5), Colour(2));      // the declared anim's last frame
    EXPECT_EQ(at(11, 11), Colour(2));
    EXPECT_EQ(at(12, 12), 0u);
    EXPECT_EQ(at(0, 62), Colour(1));     // partly outside: its right half
    EXPECT_EQ(at(3, 60), Colour(1));
    EXPECT_EQ(at(4, 60), 0u);
    // The AVI's frames may not decode exactly, so each channel may differ by up to 8.
    EXPECT_TRUE(Near(at(50, 24), Colour(6), 8)) << std::hex << at(50, 24);
    EXPECT_EQ(at(84, 8), Colour(0));     // a single frame
}

}  // namespace
