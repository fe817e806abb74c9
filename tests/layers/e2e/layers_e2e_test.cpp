// Layers in the real player: brush, text and box layers over a BGPic,
// read back from the window, a box layer grown step by step as a progress
// bar, and a run that makes and frees layers ending cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"

// Last: X11's macros (None, Status, ...) would clash with the headers above.
#include "tests/shell/e2e/window_grab.h"

namespace {

// kW and kH match the applet's display size, and kBack is the display's fill colour: 0x203040 is
// 2109504, the colour the applet passes.
constexpr int kW = 100, kH = 80;
constexpr uint32_t kBack = 0x203040;

// Blends each of the blue, green and red bytes (shifts 0, 8 and 16) as d + ((s - d) * a >> 8). For
// example, red 0xFF over 0x20 with a = 127 gives 0x20 + (223 * 127 >> 8) = 0x20 + 110 = 0x8E.
uint32_t Blend(uint32_t s, uint32_t d, uint32_t a) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
        out |= uint32_t((dc + (((sc - dc) * int(a)) >> 8)) & 0xFF) << shift;
    }
    return out;
}

// Opens a 100 x 80 display filled with kBack and enables layers. It then shows a 20 x 20 red brush
// at (10, 10), a 10 x 10 green brush at (15, 15), and the red brush again at (50, 10) with
// transparency 128. Last comes a filled blue 30 x 20 box at (10, 50). It has no ending, so each
// test appends its own.
const std::string kOpen = R"(
.source "=layers.cxs"
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #100
        SETTABLE 2 "height" #80
        SETTABLE 2 "title" "Layers e2e"
        SETTABLE 2 "fillstyle" #1
        SETTABLE 2 "color" #2109504
        SETTABLE 2 "x" #0
        SETTABLE 2 "y" #0
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "enablelayers"
        CALL 0 1 1
        GETGLOBAL 0 "createbrush"
        LOADK 1 #1
        LOADK 2 #20
        LOADK 3 #20
        LOADK 4 #16711680
        CALL 0 5 1
        GETGLOBAL 0 "createbrush"
        LOADK 1 #2
        LOADK 2 #10
        LOADK 3 #10
        LOADK 4 #65280
        CALL 0 5 1
        GETGLOBAL 0 "displaybrush"
        LOADK 1 #1
        LOADK 2 #10
        LOADK 3 #10
        CALL 0 4 1
        GETGLOBAL 0 "displaybrush"
        LOADK 1 #2
        LOADK 2 #15
        LOADK 3 #15
        CALL 0 4 1
        GETGLOBAL 0 "displaybrush"
        LOADK 1 #1
        LOADK 2 #50
        LOADK 3 #10
        NEWTABLE 4 0 0
        SETTABLE 4 "transparency" #128
        CALL 0 5 1
        GETGLOBAL 0 "setfillstyle"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "box"
        LOADK 1 #10
        LOADK 2 #50
        LOADK 3 #30
        LOADK 4 #20
        LOADK 5 #255
        CALL 0 6 1
)";

TEST(LayersE2E, LayersOverTheBackgroundAsTheWindowShowsThem) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    // Prints "ready" and then loops on waitevent forever, so the window stays up until the test
    // sends SIGTERM.
    const std::string source = kOpen + "        LOADK 21 \"ready\"\n" + cxe2e::ShowString(21) + R"(
wait:   GETGLOBAL 0 "waitevent"
        CALL 0 1 1
        JMP wait
        RETURN 0 1
)";
    cxe2e::WriteApplet(dir.Path("show.cxa"), source);
    std::vector<uint32_t> shown;
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.workingDir = dir.path();
    options.waitFor = "ready";
    // The applet never ends on its own, so the kill after the grab is what stops the player.
    options.onOutput = [&](pid_t pid) {
        // Until the box drawn last is there.
        shown = cxe2e::GrabWindowShowing("Layers e2e", kW, kH, {{20, 60, 0x0000FFu}});
        kill(pid, SIGTERM);
    };
    cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("show.cxa"), "-FORCEFLUSH"}, options);
    // Stops before at() could index past a short grab, and prints the player's output with the
    // failure.
    ASSERT_EQ(shown.size(), size_t(kW * kH)) << r.out << r.err;
    auto at = [&](int x, int y) { return shown[y * kW + x]; };
    EXPECT_EQ(at(5, 5), kBack);
    // Inside the first red brush (columns and rows 10 .. 29) but outside the green one (15 .. 24).
    EXPECT_EQ(at(11, 11), 0xFF0000u);
    EXPECT_EQ(at(16, 16), 0x00FF00u);  // the later layer in front
    // The transparent brush covers 50 .. 69; the test expects its transparency of 128 to blend
    // with a weight of 127.
    EXPECT_EQ(at(55, 15), Blend(0xFF0000, kBack, 127));
    // Inside the box (10 .. 39 by 50 .. 69); (45, 60) lies just right of it.
    EXPECT_EQ(at(20, 60), 0x0000FFu);
    EXPECT_EQ(at(45, 60), kBack);
}

// A progress bar: a brush layer and a box layer of 10 x 22 each, both
// widened to 200 in steps of 20. Each grows from its left edge and covers
// exactly the columns 25 .. 224.
TEST(LayersE2E, ABoxLayerGrowsFromItsLeftEdgeAsABrushLayerDoes) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    // A display wider than the bar's last right edge of 224, so both edges can be read.
    constexpr int kBarW = 300, kBarH = 100;
    cxtest::TempDir dir;
    // Layer 1 is the 10 x 22 brush at (25, 10) and layer 2 is the box at (25, 61). Register 10
    // steps by 20 up to 200, and each pass sets both layers' width to it through setlayerstyle, so
    // the last width is 200. The columns are then 25 + 200 - 1 = 224.
    const std::string source = R"(
.source "=bar.cxs"
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #300
        SETTABLE 2 "height" #100
        SETTABLE 2 "title" "Progress bar e2e"
        SETTABLE 2 "fillstyle" #1
        SETTABLE 2 "color" #2109504
        SETTABLE 2 "x" #0
        SETTABLE 2 "y" #0
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "enablelayers"
        CALL 0 1 1
        GETGLOBAL 0 "createbrush"
        LOADK 1 #1
        LOADK 2 #10
        LOADK 3 #22
        LOADK 4 #16776960
        CALL 0 5 1
        GETGLOBAL 0 "displaybrush"
        LOADK 1 #1
        LOADK 2 #25
        LOADK 3 #10
        CALL 0 4 1
        GETGLOBAL 0 "setfillstyle"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "box"
        LOADK 1 #25
        LOADK 2 #61
        LOADK 3 #10
        LOADK 4 #22
        LOADK 5 #16776960
        CALL 0 6 1
        LOADK 10 #0
        LOADK 11 #200
        LOADK 12 #20
        JMP grow
more:   GETGLOBAL 0 "setlayerstyle"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" 10
        LOADK 3 #2
        NEWTABLE 4 0 0
        SETTABLE 4 "width" 10
        CALL 0 5 1
grow:   FORLOOP 10 more
        LOADK 21 "ready"
)" + cxe2e::ShowString(21) + R"(
wait:   GETGLOBAL 0 "waitevent"
        CALL 0 1 1
        JMP wait
        RETURN 0 1
)";
    cxe2e::WriteApplet(dir.Path("bar.cxa"), source);
    std::vector<uint32_t> shown;
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.workingDir = dir.path();
    options.waitFor = "ready";
    options.onOutput = [&](pid_t pid) {
        // Until both layers have their last width.
        shown = cxe2e::GrabWindowShowing("Progress bar e2e", kBarW, kBarH,
                                         {{224, 10, 0xFFFF00u}, {224, 61, 0xFFFF00u}});
        kill(pid, SIGTERM);
    };
    cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("bar.cxa"), "-FORCEFLUSH"}, options);
    ASSERT_EQ(shown.size(), size_t(kBarW * kBarH)) << r.out << r.err;
    auto at = [&](int x, int y) { return shown[y * kBarW + x]; };
    // Rows 10 and 31 are the brush layer's first and last rows, and 61 and 82 are the box's.
    // Columns 24 and 225 lie just outside each bar.
    for (int y : {10, 31, 61, 82}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(at(24, y), kBack);
        EXPECT_EQ(at(25, y), 0xFFFF00u);
        EXPECT_EQ(at(224, y), 0xFFFF00u);
        EXPECT_EQ(at(225, y), kBack);
    }
    // The rows just above and below each layer stay background, so the widening leaves the 22-row
    // height unchanged.
    for (int y : {9, 32, 60, 83}) EXPECT_EQ(at(100, y), kBack) << y;
}

TEST(LayersE2E, ARunThatMakesAndFreesLayersEndsCleanly) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    // The brush a layer shows is freed first; Cls frees the layers; more
    // are made and left for the clean-up.
    const std::string source = kOpen + R"(
        GETGLOBAL 0 "freebrush"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "cls"
        CALL 0 1 1
        GETGLOBAL 0 "displaybrush"
        LOADK 1 #2
        LOADK 2 #5
        LOADK 3 #5
        NEWTABLE 4 0 0
        SETTABLE 4 "shadow" #1
        SETTABLE 4 "border" #1
        CALL 0 5 1
        GETGLOBAL 0 "textout"
        LOADK 1 #0
        LOADK 2 #40
        LOADK 3 "Layers"
        CALL 0 4 1
        RETURN 0 1
)";
    cxe2e::WriteApplet(dir.Path("free.cxa"), source);
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.workingDir = dir.path();
    // Without waitFor or onOutput the applet returns by itself, and the exit status alone shows
    // the layers were freed without error.
    const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("free.cxa")}, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
