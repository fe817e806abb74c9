// Asynchronous draws in the real player while the script does what every
// script does, wait in WaitEvent: a GIF and an AVI played for ever, a layer
// moved across the display and a hidden layer shown with an effect; without
// layers a GIF and a brush moved. The window is watched: the anims' frames
// change at their files' pace and the moves end at their end points in
// their time. An idle wait costs no time of the processor.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "images/formats/gif_codec.h"
#include "media/avi/avi_writer.h"
#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"

// Last: X11's macros would clash with the headers above.
#include "tests/shell/e2e/window_grab.h"

namespace {

constexpr int kW = 300, kH = 120;
constexpr uint32_t kBack = 0x203040;
// How long a look may wait for a move's end before it never comes.
constexpr double kWatchdog = 30.0;
// A busy machine (or a late look) misses pictures of an anim that plays:
// fewer than this share of its rate is an anim that stalled.
constexpr double kLeastShare = 0.4;
const char *kTitle = "Async draws e2e";

uint32_t Colour(int i) { return uint32_t(0x2060A0 + i * 0x403010) & 0xFFFFFF; }

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int s = 0; s <= 16; s += 8)
        if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > tolerance) return false;
    return true;
}

// Frames of solid colours Colour(first + i), each shown delay ms.
bool WriteGif(const std::string &path, int frames, int first, int delay) {
    cxGifWriter *g = nullptr;
    if (CreateGIFFile(path.c_str(), 16, 16, &g)) return false;
    for (int i = 0; i < frames; ++i) {
        std::vector<uint8_t> px(256, 0);
        uint32_t palette[256] = {Colour(first + i)};
        if (WriteGIFFile(g, px.data(), 16, 16, delay, palette, 2, -1, 0, 0)) return false;
    }
    return FinishGIFFile(g) == 0;
}

// A Motion JPEG AVI of 25 frames a second, the player's own writer's.
bool WriteAvi(const std::string &path, int frames, int first) {
    cxAviWriter *a = nullptr;
    if (BeginAviWriter(path.c_str(), 25, 0, 16, 16, 95, 0, 0, "", "", &a)) return false;
    for (int i = 0; i < frames; ++i) {
        std::vector<uint32_t> px(256, 0xFF000000u | Colour(first + i));
        if (WriteAviFrameARGB(a, px.data(), 16)) return false;
    }
    return FinishAviWriter(a) == 0;
}

const std::string kOpen = R"(
.source "=async.cxs"
.line 1
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #300
        SETTABLE 2 "height" #120
        SETTABLE 2 "title" "Async draws e2e"
        SETTABLE 2 "fillstyle" #1
        SETTABLE 2 "color" #2109504
        SETTABLE 2 "x" #0
        SETTABLE 2 "y" #0
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "loadanim"
        LOADK 1 #1
        LOADK 2 "a.gif"
        CALL 0 3 1
        GETGLOBAL 0 "loadanim"
        LOADK 1 #2
        LOADK 2 "b.avi"
        CALL 0 3 1
        GETGLOBAL 0 "createbrush"
        LOADK 1 #1
        LOADK 2 #20
        LOADK 3 #20
        LOADK 4 #16711680
        CALL 0 5 1              ; CreateBrush(1, 20, 20, $FF0000)
)";

// PlayAnim(id, x, 10, {speed = #DEFAULTSPEED, times = 0, async = True})
std::string PlayForEver(int id, int x) {
    return "        GETGLOBAL 0 \"playanim\"\n        LOADK 1 #" + std::to_string(id) + "\n        LOADK 2 #" +
           std::to_string(x) +
           "\n        LOADK 3 #10\n        NEWTABLE 4 0 0\n        SETTABLE 4 \"speed\" #-4\n"
           "        SETTABLE 4 \"times\" #0\n        SETTABLE 4 \"async\" #1\n        CALL 0 5 2\n";
}

const std::string kWait = "        LOADK 21 \"ready\"\n" + cxe2e::ShowString(21) + R"(
wait:   GETGLOBAL 0 "waitevent"
        CALL 0 1 1
        JMP wait
        RETURN 0 1
)";

// The window of the running player, read a few pixels at a time.
class Watcher {
  public:
    Watcher() : dpy_(XOpenDisplay(nullptr)) {
        if (dpy_) win_ = cxe2e::WaitForWindow(dpy_, kTitle);
    }
    ~Watcher() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool ok() const { return win_ != 0; }
    uint32_t At(int x, int y) {
        XImage *img = XGetImage(dpy_, win_, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return 0xFFFFFFFF;
        const uint32_t p = uint32_t(XGetPixel(img, 0, 0)) & 0xFFFFFF;
        XDestroyImage(img);
        return p;
    }

  private:
    Display *dpy_;
    Window win_ = 0;
};

// How a frame-by-frame look at one spot went: the colours seen, how often
// the colour changed, over how long.
struct Spot {
    int x, y;
    std::set<uint32_t> seen;
    uint32_t last = 0xFFFFFFFF;
    int changes = 0;
    void Look(Watcher &w) {
        const uint32_t p = w.At(x, y);
        if (last != 0xFFFFFFFF && p != last) ++changes;
        last = p;
        seen.insert(p);
    }
};

// The player's processor time so far, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = s.rfind(')');
    if (close == std::string::npos) return -1;
    unsigned long utime = 0, stime = 0;
    // Fields after the name: state is the third; utime and stime the 14th and 15th.
    if (sscanf(s.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return -1;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

// A 240-pixel move at 2 pixels a frame takes 120 frames: two seconds at
// the 60 frames a second of a monitor that tells no rate (as Xvfb's).
TEST(AsyncDrawsE2E, OnLayersAnimsPlayAndALayerMovesWhileTheScriptWaits) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    ASSERT_TRUE(WriteGif(dir.Path("a.gif"), 4, 0, 100));
    ASSERT_TRUE(WriteAvi(dir.Path("b.avi"), 4, 4));
    const std::string source = kOpen + R"(
        GETGLOBAL 0 "enablelayers"
        CALL 0 1 1
        GETGLOBAL 0 "createbrush"
        LOADK 1 #2
        LOADK 2 #40
        LOADK 3 #30
        LOADK 4 #65280
        CALL 0 5 1              ; CreateBrush(2, 40, 30, $00FF00)
        GETGLOBAL 0 "displaybrush"
        LOADK 1 #2
        LOADK 2 #200
        LOADK 3 #5
        NEWTABLE 4 0 0
        SETTABLE 4 "name" "shown"
        SETTABLE 4 "hidden" #1
        CALL 0 5 1              ; DisplayBrush(2, 200, 5, {name = "shown", hidden = True})
        GETGLOBAL 0 "showlayerfx"
        LOADK 1 "shown"
        NEWTABLE 2 0 0
        SETTABLE 2 "type" #39
        SETTABLE 2 "async" #1
        CALL 0 3 2              ; ShowLayerFX("shown", {type = #RECTNORTH, async = True})
)" + PlayForEver(1, 10) + PlayForEver(2, 40) + R"(
        GETGLOBAL 0 "displaybrush"
        LOADK 1 #1
        LOADK 2 #0
        LOADK 3 #80
        NEWTABLE 4 0 0
        SETTABLE 4 "name" "mover"
        CALL 0 5 1              ; DisplayBrush(1, 0, 80, {name = "mover"})
        GETGLOBAL 0 "movelayer"
        LOADK 1 "mover"
        LOADK 2 #0
        LOADK 3 #80
        LOADK 4 #240
        LOADK 5 #80
        NEWTABLE 6 0 0
        SETTABLE 6 "async" #1
        SETTABLE 6 "speed" #2
        CALL 0 7 2              ; MoveLayer("mover", 0, 80, 240, 80, {async = True, speed = 2})
)" + kWait;
    cxe2e::WriteApplet(dir.Path("async.cxa"), source);

    Spot gif{18, 18}, avi{48, 18};
    double ended = -1, lookedFor = 0, shownAt = -1;
    uint32_t endColour = 0, startColour = 0, fxColour = 0;
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.workingDir = dir.path();
    options.waitFor = "ready";
    options.onOutput = [&](pid_t pid) {
        const double t0 = Now();
        Watcher w;
        if (!w.ok()) {
            kill(pid, SIGTERM);
            return;
        }
        // The move's last place is x 240..259; nothing else is red there.
        // A busy machine drops frames, so the move may end late: the
        // watchdog only tells a move that never ends.
        while (Now() - t0 < kWatchdog) {
            gif.Look(w);
            avi.Look(w);
            if (shownAt < 0 && w.At(238, 33) == 0x00FF00u) shownAt = Now() - t0;
            if (ended < 0 && w.At(258, 89) == 0xFF0000u) ended = Now() - t0;
            if (ended >= 0 && shownAt >= 0 && Now() - t0 > 2.5) break;
            usleep(4000);
        }
        lookedFor = Now() - t0;
        endColour = w.At(250, 90);
        startColour = w.At(5, 90);
        fxColour = w.At(220, 20);
        kill(pid, SIGTERM);
    };
    const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("async.cxa"), "-FORCEFLUSH"}, options);
    ASSERT_GT(lookedFor, 0) << r.out << r.err;
    // The move: at its end point in its time, and gone from its start.
    EXPECT_GE(ended, 2.0 * 0.8) << "the move ended too early";
    EXPECT_GE(ended, 0) << "the move never ended";
    EXPECT_EQ(endColour, 0xFF0000u);
    EXPECT_EQ(startColour, kBack);
    // The effect ran: the layer shows whole.
    EXPECT_GE(shownAt, 0) << "the layer never showed";
    EXPECT_EQ(fxColour, 0x00FF00u);
    // The GIF: its four frames, ten a second.
    EXPECT_EQ(gif.seen.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(gif.seen.count(Colour(i)), 1u) << i;
    EXPECT_GE(gif.changes, int(lookedFor * 10 * kLeastShare));
    EXPECT_LE(gif.changes, int(lookedFor * 10 * 1.2) + 1);
    // The AVI: 25 frames a second, its file's rate, not the display's 60.
    EXPECT_GE(avi.seen.size(), 4u);
    EXPECT_GE(avi.changes, int(lookedFor * 25 * kLeastShare));
    EXPECT_LE(avi.changes, int(lookedFor * 25 * 1.2) + 1);
}

TEST(AsyncDrawsE2E, WithoutLayersAnAnimPlaysAndABrushMovesWhileTheScriptWaits) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    ASSERT_TRUE(WriteGif(dir.Path("a.gif"), 4, 0, 100));
    ASSERT_TRUE(WriteAvi(dir.Path("b.avi"), 2, 4));
    const std::string source = kOpen + PlayForEver(1, 10) + R"(
        GETGLOBAL 0 "movebrush"
        LOADK 1 #1
        LOADK 2 #0
        LOADK 3 #80
        LOADK 4 #240
        LOADK 5 #80
        NEWTABLE 6 0 0
        SETTABLE 6 "async" #1
        SETTABLE 6 "speed" #2
        CALL 0 7 2              ; MoveBrush(1, 0, 80, 240, 80, {async = True, speed = 2})
)" + kWait;
    cxe2e::WriteApplet(dir.Path("async.cxa"), source);

    Spot gif{18, 18};
    double ended = -1, lookedFor = 0;
    uint32_t endColour = 0, startColour = 0;
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.workingDir = dir.path();
    options.waitFor = "ready";
    options.onOutput = [&](pid_t pid) {
        const double t0 = Now();
        Watcher w;
        if (!w.ok()) {
            kill(pid, SIGTERM);
            return;
        }
        while (Now() - t0 < kWatchdog) {
            gif.Look(w);
            if (ended < 0 && w.At(258, 89) == 0xFF0000u) ended = Now() - t0;
            if (ended >= 0 && Now() - t0 > 2.5) break;
            usleep(4000);
        }
        lookedFor = Now() - t0;
        endColour = w.At(250, 90);
        startColour = w.At(5, 90);
        kill(pid, SIGTERM);
    };
    const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("async.cxa"), "-FORCEFLUSH"}, options);
    ASSERT_GT(lookedFor, 0) << r.out << r.err;
    EXPECT_GE(ended, 2.0 * 0.8) << "the move ended too early";
    EXPECT_GE(ended, 0) << "the move never ended";
    EXPECT_EQ(endColour, 0xFF0000u);
    EXPECT_EQ(startColour, kBack);
    EXPECT_EQ(gif.seen.size(), 4u);
    EXPECT_GE(gif.changes, int(lookedFor * 10 * kLeastShare));
    EXPECT_LE(gif.changes, int(lookedFor * 10 * 1.2) + 1);
}

// A draw that ended leaves the wait asleep again: what the player spends
// in a second of WaitEvent afterwards is what an idle wait always cost.
TEST(AsyncDrawsE2E, AnIdleWaitSpendsNoProcessorTime) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    ASSERT_TRUE(WriteGif(dir.Path("a.gif"), 4, 0, 20));
    ASSERT_TRUE(WriteAvi(dir.Path("b.avi"), 2, 4));
    // PlayAnim(1, 10, 10, {speed = #DEFAULTSPEED, times = 2, async = True}): 160 ms.
    const std::string source = kOpen + R"(
        GETGLOBAL 0 "playanim"
        LOADK 1 #1
        LOADK 2 #10
        LOADK 3 #10
        NEWTABLE 4 0 0
        SETTABLE 4 "speed" #-4
        SETTABLE 4 "times" #2
        SETTABLE 4 "async" #1
        CALL 0 5 2
)" + kWait;
    cxe2e::WriteApplet(dir.Path("idle.cxa"), source);
    double spent = -1;
    uint32_t last = 0;
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.workingDir = dir.path();
    options.waitFor = "ready";
    options.onOutput = [&](pid_t pid) {
        Watcher w;
        // Until the anim has played to its end.
        if (w.ok()) cxtest::PollUntil([&] { return (last = w.At(18, 18)) == Colour(3); });
        const double before = CpuSeconds(pid);
        usleep(1000 * 1000);
        const double after = CpuSeconds(pid);
        if (before >= 0 && after >= 0) spent = after - before;
        kill(pid, SIGTERM);
    };
    const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("idle.cxa"), "-FORCEFLUSH"}, options);
    EXPECT_EQ(last, Colour(3)) << r.out << r.err;  // played to its end
    ASSERT_GE(spent, 0) << r.out << r.err;
    EXPECT_LT(spent, 0.05);
}
