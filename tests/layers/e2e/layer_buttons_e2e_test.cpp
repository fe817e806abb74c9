// Layer buttons in the real player, clicked through the X server: a
// pixel-exact button ignores a transparent corner of a circle layer, runs
// its handler on the circle and follows its layer when the handler moves
// it; the handlers' messages tell which layer was clicked and where it is.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"

// Last: X11's macros (None, Status, ...) would clash with the headers above.
#include "tests/shell/e2e/window_grab.h"
#include <X11/extensions/XTest.h>

namespace {

constexpr int kW = 120, kH = 60;
constexpr const char *kTitle = "Layer buttons e2e";

void Click(Display *dpy, Window w, int x, int y) {
    XWarpPointer(dpy, 0, w, 0, 0, 0, 0, x, y);
    XSync(dpy, False);
    usleep(80 * 1000);
    XTestFakeButtonEvent(dpy, 1, True, 0);
    XSync(dpy, False);
    usleep(80 * 1000);
    XTestFakeButtonEvent(dpy, 1, False, 0);
    XSync(dpy, False);
    usleep(300 * 1000);
}

uint32_t Pixel(Display *dpy, Window w, int x, int y) {
    XImage *img = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0xDEADBEEF;
    const uint32_t v = uint32_t(XGetPixel(img, 0, 0)) & 0xFFFFFF;
    XDestroyImage(img);
    return v;
}

// A green marker (layer "marker") at (104, 0), a yellow circle (layer
// "ball") of radius 15 around (20, 20) with a pixel-exact button: a click
// on it moves the marker 10 down and the ball 30 right.
const std::string kApplet = R"(
.source "=buttons.cxs"
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #120
        SETTABLE 2 "height" #60
        SETTABLE 2 "title" "Layer buttons e2e"
        SETTABLE 2 "fillstyle" #1
        SETTABLE 2 "color" #0
        SETTABLE 2 "x" #0
        SETTABLE 2 "y" #0
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "enablelayers"
        CALL 0 1 1
        GETGLOBAL 0 "createbrush"
        LOADK 1 #2
        LOADK 2 #8
        LOADK 3 #8
        LOADK 4 #65280
        CALL 0 5 1
        GETGLOBAL 0 "displaybrush"
        LOADK 1 #2
        LOADK 2 #104
        LOADK 3 #0
        NEWTABLE 4 0 0
        SETTABLE 4 "name" "marker"
        CALL 0 5 1
        GETGLOBAL 0 "setfillstyle"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "circle"
        LOADK 1 #20
        LOADK 2 #20
        LOADK 3 #15
        LOADK 4 #16776960
        CALL 0 5 1
        GETGLOBAL 0 "setlayername"
        LOADK 1 #2
        LOADK 2 "ball"
        CALL 0 3 1
        GETGLOBAL 0 "makebutton"
        LOADK 1 #1
        LOADK 2 #1
        LOADK 3 "ball"
        LOADK 4 #1
        LOADK 5 #0
        NEWTABLE 6 0 0
        CLOSURE 7 hit
        SETTABLE 6 "onmousedown" 7
        CALL 0 7 1
        LOADK 21 "ready"
)" + cxe2e::ShowString(21) + R"(
wait:   GETGLOBAL 0 "waitevent"
        CALL 0 1 1
        JMP wait
        RETURN 0 1

.function hit
.params 1
        GETGLOBAL 1 "translatelayer"
        LOADK 2 "marker"
        LOADK 3 #0
        LOADK 4 #10
        CALL 1 4 1
        GETGLOBAL 1 "translatelayer"
        LOADK 2 "ball"
        LOADK 3 #30
        LOADK 4 #0
        CALL 1 4 1
        RETURN 0 1
.end
)";

TEST(LayerButtonsE2E, APixelExactButtonIgnoresTransparentPixelsAndFollowsItsLayer) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    cxe2e::WriteApplet(dir.Path("buttons.cxa"), kApplet);
    std::vector<uint32_t> marks;
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.workingDir = dir.path();
    options.waitFor = "ready";
    options.onOutput = [&](pid_t pid) {
        Display *dpy = XOpenDisplay(nullptr);
        if (dpy) {
            if (Window w = cxe2e::WaitForWindow(dpy, kTitle)) {
                // The marker's column after each click: where it starts, a
                // transparent corner, the ball, where the ball was, where
                // it went.
                auto marker = [&] {
                    for (int y = 0; y < kH; ++y)
                        if (Pixel(dpy, w, 107, y) == 0x00FF00u) return uint32_t(y);
                    return uint32_t(999);
                };
                // Where it is once it shows the row wanted, or the watchdog
                // passed: a busy player moves it late. A click that is to
                // move nothing had the click's pause to do so.
                auto markerAt = [&](uint32_t want) {
                    cxtest::PollUntil([&] { return marker() == want; }, cxtest::kWatchdog,
                                      std::chrono::milliseconds(20));
                    return marker();
                };
                marks.push_back(markerAt(0));
                const int clicks[4][2] = {{6, 6}, {20, 20}, {20, 20}, {50, 20}};
                const uint32_t rows[4] = {0, 10, 10, 20};
                for (int i = 0; i < 4; ++i) {
                    Click(dpy, w, clicks[i][0], clicks[i][1]);
                    marks.push_back(markerAt(rows[i]));
                }
            }
            XCloseDisplay(dpy);
        }
        kill(pid, SIGTERM);
    };
    const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("buttons.cxa"), "-FORCEFLUSH"}, options);
    ASSERT_EQ(marks.size(), 5u) << r.out << r.err;
    EXPECT_EQ(marks[0], 0u);
    EXPECT_EQ(marks[1], 0u) << "a click on a transparent pixel of the circle's box";
    EXPECT_EQ(marks[2], 10u) << "a click on the circle";
    EXPECT_EQ(marks[3], 10u) << "a click where the circle was";
    EXPECT_EQ(marks[4], 20u) << "a click where the circle went";
}

// Three layer buttons: a brush layer named "back", an unnamed one, and a
// box layer named "bar". Every handler appends the message's layer fields
// to a log file; the unnamed layer's also swaps "back" and "bar".
const std::string kNamedApplet = R"(
.source "=named.cxs"
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #120
        SETTABLE 2 "height" #60
        SETTABLE 2 "title" "Layer button messages e2e"
        SETTABLE 2 "fillstyle" #1
        SETTABLE 2 "color" #0
        SETTABLE 2 "x" #0
        SETTABLE 2 "y" #0
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "enablelayers"
        CALL 0 1 1
        GETGLOBAL 0 "createbrush"
        LOADK 1 #2
        LOADK 2 #8
        LOADK 3 #8
        LOADK 4 #65280
        CALL 0 5 1
        GETGLOBAL 0 "displaybrush"
        LOADK 1 #2
        LOADK 2 #4
        LOADK 3 #4
        NEWTABLE 4 0 0
        SETTABLE 4 "name" "back"
        CALL 0 5 1
        GETGLOBAL 0 "displaybrush"
        LOADK 1 #2
        LOADK 2 #24
        LOADK 3 #4
        CALL 0 4 1
        GETGLOBAL 0 "setfillstyle"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "box"
        LOADK 1 #44
        LOADK 2 #4
        LOADK 3 #10
        LOADK 4 #8
        LOADK 5 #16711680
        CALL 0 6 1
        GETGLOBAL 0 "setlayername"
        LOADK 1 #3
        LOADK 2 "bar"
        CALL 0 3 1
        LOADK 0 ""
        SETGLOBAL 0 "log"
        CLOSURE 0 hit
        SETGLOBAL 0 "hit"
        GETGLOBAL 0 "makebutton"
        LOADK 1 #1
        LOADK 2 #1
        LOADK 3 "back"
        LOADK 4 #0
        LOADK 5 #0
        NEWTABLE 6 0 0
        GETGLOBAL 7 "hit"
        SETTABLE 6 "onmousedown" 7
        CALL 0 7 1
        GETGLOBAL 0 "makebutton"
        LOADK 1 #2
        LOADK 2 #1
        LOADK 3 #2
        LOADK 4 #0
        LOADK 5 #0
        NEWTABLE 6 0 0
        CLOSURE 7 hitswap
        SETTABLE 6 "onmousedown" 7
        CALL 0 7 1
        GETGLOBAL 0 "makebutton"
        LOADK 1 #3
        LOADK 2 #1
        LOADK 3 "bar"
        LOADK 4 #0
        LOADK 5 #0
        NEWTABLE 6 0 0
        GETGLOBAL 7 "hit"
        SETTABLE 6 "onmousedown" 7
        CALL 0 7 1
        LOADK 21 "ready"
)" + cxe2e::ShowString(21) + R"(
wait:   GETGLOBAL 0 "waitevent"
        CALL 0 1 1
        JMP wait
        RETURN 0 1

.function hit
.params 1
        GETGLOBAL 1 "log"
        LOADK 2 "layer="
        GETTABLE 3 0 "layer"
        LOADK 4 " name="
        GETTABLE 5 0 "layername"
        LOADK 6 " box="
        GETTABLE 7 0 "x"
        LOADK 8 ","
        GETTABLE 9 0 "y"
        LOADK 10 ","
        GETTABLE 11 0 "width"
        LOADK 12 ","
        GETTABLE 13 0 "height"
        LOADK 14 ";"
        CONCAT 1 1 14
        SETGLOBAL 1 "log"
        GETGLOBAL 2 "stringtofile"
        MOVE 3 1
        LOADK 4 "log.txt"
        CALL 2 3 1
        RETURN 0 1
.end

.function hitswap
.params 1
        GETGLOBAL 1 "hit"
        MOVE 2 0
        CALL 1 2 1
        GETGLOBAL 1 "swaplayers"
        LOADK 2 "back"
        LOADK 3 "bar"
        CALL 1 3 1
        RETURN 0 1
.end
)";

// The messages name the layer and give its position as it is when the
// button is clicked; a box layer's button answers on the box alone.
TEST(LayerButtonsE2E, MessagesTellTheLayerByPositionAndName) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    cxe2e::WriteApplet(dir.Path("named.cxa"), kNamedApplet);
    bool clicked = false;
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.workingDir = dir.path();
    options.waitFor = "ready";
    options.onOutput = [&](pid_t pid) {
        Display *dpy = XOpenDisplay(nullptr);
        if (dpy) {
            // A player that stops on a handler's error takes its window
            // along: the clicks after it are to fail quietly.
            XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
            if (Window w = cxe2e::WaitForWindow(dpy, "Layer button messages e2e")) {
                // Clicks once the box drawn last is on the screen.
                cxtest::PollUntil([&] { return Pixel(dpy, w, 50, 8) == 0xFF0000u; });
                // "back"; the unnamed one (which swaps "back" to the
                // front); "back" again; beside the box; the box's last
                // pixel; beside it again.
                const int clicks[6][2] = {{8, 8}, {28, 8}, {8, 8}, {43, 8}, {53, 11}, {54, 8}};
                for (const auto &at : clicks) Click(dpy, w, at[0], at[1]);
                // The player is done with the clicks once the box's has
                // reached the log (the last click had the click's pause).
                cxtest::PollUntil([&] {
                    const cxtest::Bytes log = cxtest::ReadBytes(dir.Path("log.txt"));
                    return std::string(log.begin(), log.end()).find("name=bar") != std::string::npos;
                });
                clicked = true;
            }
            XCloseDisplay(dpy);
        }
        kill(pid, SIGTERM);
    };
    const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("named.cxa"), "-FORCEFLUSH"}, options);
    ASSERT_TRUE(clicked) << r.out << r.err;
    const cxtest::Bytes log = cxtest::ReadBytes(dir.Path("log.txt"));
    EXPECT_EQ(std::string(log.begin(), log.end()),
              "layer=1 name=back box=4,4,8,8;"
              "layer=2 name= box=24,4,8,8;"
              "layer=3 name=back box=4,4,8,8;"
              "layer=1 name=bar box=44,4,10,8;")
        << r.out << r.err;
}

}  // namespace
