// A video playing straight on a display in the real player under X follows
// the display's scale: a 160x120 clip at (20, 20) on a 320x240 display with
// a red box at (200, 150), rescaled by the script or sized by another
// client, playing, paused or ended; the window read back before and after.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"
#include "tools/cdxl-writer/cdxl_writer.h"

// Last: X11's macros would clash with the headers above.
#include "tests/shell/e2e/x_window.h"

#include <X11/Xutil.h>

namespace {

const char *kTitle = "Video scale e2e";
constexpr uint32_t kBack = 0x203040, kRed = 0xFF0000;
// The clip's quarters, from the top left row by row: a picture cut or
// shifted instead of scaled shows a wrong colour at a corner.
constexpr uint32_t kQuarters[4] = {0x30C070, 0xE0E040, 0x4060E0, 0xC040C0};

struct Rect {
    int x, y, w, h;
    bool Holds(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

// What the window must show: its size, the video and the box; the rest is
// the display's colour.
struct Scene {
    int width, height;
    Rect video, box;
};

// The display scaled by a whole factor.
Scene ScaledBy(int f) {
    return {320 * f, 240 * f, {20 * f, 20 * f, 160 * f, 120 * f}, {200 * f, 150 * f, 50 * f, 40 * f}};
}

const Scene kUnscaled = ScaledBy(1), kDoubled = ScaledBy(2);

bool WriteClip(const std::string &path, int frames) {
    cxtool::CdxlClip c;
    c.width = 160;
    c.height = 120;
    std::vector<uint32_t> picture(size_t(c.width) * c.height);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            picture[size_t(y) * c.width + x] = kQuarters[(y >= c.height / 2) * 2 + (x >= c.width / 2)];
    for (int i = 0; i < frames; ++i) c.frames.push_back(picture);
    return cxtool::WriteCdxl(path, c);
}

// The window's pixels as another client reads them; empty while it is not
// on the screen at that size.
std::vector<uint32_t> Grab(int width, int height) {
    std::vector<uint32_t> out;
    cxe2e::XClient x;
    Display *dpy = x.get();
    if (!dpy) return out;
    Window w = cxe2e::FindWindowByTitle(dpy, DefaultRootWindow(dpy), kTitle);
    XWindowAttributes a;
    if (!w || !XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable || a.width != width ||
        a.height != height)
        return out;
    if (XImage *img = XGetImage(dpy, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap)) {
        out.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int px = 0; px < width; ++px) out[size_t(y) * width + px] = uint32_t(XGetPixel(img, px, y)) & 0xFFFFFF;
        XDestroyImage(img);
    }
    return out;
}

// The pixels a scene is checked on: the corners of the video and of the
// box and the pixels just outside them, and the corners of where the
// video was before (which must not keep an old picture).
struct Spot {
    int x, y;
    uint32_t rgb;
};

std::vector<Spot> SpotsOf(const Scene &s, const Rect &before) {
    auto colourAt = [&](int x, int y) {
        const Rect &v = s.video;
        if (v.Holds(x, y)) return cxtool::CdxlCubeColour(kQuarters[(y >= v.y + v.h / 2) * 2 + (x >= v.x + v.w / 2)]);
        return s.box.Holds(x, y) ? kRed : kBack;
    };
    std::vector<Spot> spots;
    auto corners = [&](const Rect &r, int out) {
        const int xs[] = {r.x - out, r.x + r.w - 1 + out}, ys[] = {r.y - out, r.y + r.h - 1 + out};
        for (int x : xs)
            for (int y : ys)
                if (x >= 0 && y >= 0 && x < s.width && y < s.height) spots.push_back({x, y, colourAt(x, y)});
    };
    for (const Rect &r : {s.video, s.box}) corners(r, 0), corners(r, 1);
    corners(before, 0);
    corners(before, 2);
    // Either side of the quarters' borders.
    const int midX = s.video.x + s.video.w / 2, midY = s.video.y + s.video.h / 2;
    for (int x : {midX - 1, midX})
        for (int y : {midY - 1, midY}) spots.push_back({x, y, colourAt(x, y)});
    return spots;
}

std::string Misses(const std::vector<uint32_t> &shown, const Scene &s, const std::vector<Spot> &spots) {
    if (shown.empty()) return "the window is not on the screen at " + std::to_string(s.width) + "x" +
                              std::to_string(s.height);
    std::string misses;
    char line[96];
    for (const Spot &p : spots) {
        const uint32_t got = shown[size_t(p.y) * size_t(s.width) + size_t(p.x)];
        if (got == p.rgb) continue;
        snprintf(line, sizeof line, " (%d,%d) %06X not %06X;", p.x, p.y, unsigned(got), unsigned(p.rgb));
        misses += line;
    }
    return misses;
}

// Until the window shows the scene, or the watchdog passed: what it
// showed otherwise.
std::string WaitForScene(const Scene &s, const Rect &before) {
    const std::vector<Spot> spots = SpotsOf(s, before);
    std::string misses;
    cxtest::PollUntil(
        [&] {
            misses = Misses(Grab(s.width, s.height), s, spots);
            return misses.empty();
        },
        cxtest::kWatchdog, std::chrono::milliseconds(50));
    return misses;
}

int Xdotool(const std::string &args) { return system((std::string(CX_XDOTOOL) + " " + args).c_str()); }

std::string WindowOf() { return "$(" + std::string(CX_XDOTOOL) + " search --sync --name '^" + kTitle + "$' | head -1)"; }

// SetDisplayAttributes(table) in register base, its table in base + 1.
std::string SetAttributes(int base, const std::string &fields) {
    std::string t = "        GETGLOBAL " + std::to_string(base) + " \"setdisplayattributes\"\n        NEWTABLE " +
                    std::to_string(base + 1) + " 0 0\n";
    size_t at = 0;
    while (at < fields.size()) {
        size_t end = fields.find(',', at);
        if (end == std::string::npos) end = fields.size();
        const std::string f = fields.substr(at, end - at);
        const size_t eq = f.find('=');
        t += "        SETTABLE " + std::to_string(base + 1) + " \"" + f.substr(0, eq) + "\" #" + f.substr(eq + 1) + "\n";
        at = end + 1;
    }
    return t + "        CALL " + std::to_string(base) + " 2 1\n";
}

const std::string kDoubleScale = "scalemode=1,scalewidth=640,scaleheight=480";

// How the test makes the display change while the video is on it: a click
// runs the script's click handler, or another client sizes the window or
// covers it with a window of its own and takes that away again (after a
// click when the row has a click handler). A video that ends first is
// waited for.
enum class Trigger { Click, EndThenClick, Resize, Cover };

// Another client's window over the top left of the player's, shown and
// taken away: the server clears what it uncovers. False when the window
// was never on the screen.
bool CoverAndUncover() {
    cxe2e::XClient x;
    Display *dpy = x.get();
    if (!dpy) return false;
    Window player = cxe2e::FindWindowByTitle(dpy, DefaultRootWindow(dpy), kTitle);
    if (!player) return false;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = WhitePixel(dpy, DefaultScreen(dpy));
    int px = 0, py = 0;
    Window child;
    XTranslateCoordinates(dpy, player, DefaultRootWindow(dpy), 0, 0, &px, &py, &child);
    Window cover = XCreateWindow(dpy, DefaultRootWindow(dpy), px, py, 250, 200, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(dpy, cover);
    XSync(dpy, False);
    const bool shown = cxtest::PollUntil([&] { return cxe2e::OnScreen(dpy, cover); }, cxtest::kWatchdog,
                                         std::chrono::milliseconds(20));
    XDestroyWindow(dpy, cover);
    XSync(dpy, False);
    return shown;
}

struct Row {
    const char *name;
    std::string displayOptions;  // "key=number,..." for CreateDisplay
    int frames;                  // of the clip
    Trigger trigger;
    std::string action;          // cxasm of the click handler (registers 1 and up)
    Scene before, after;
};

std::string AppletOf(const Row &row) {
    std::string display = R"(
.source "=videoscale.cxs"
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #320
        SETTABLE 2 "height" #240
        SETTABLE 2 "title" "Video scale e2e"
        SETTABLE 2 "fillstyle" #1
        SETTABLE 2 "color" #2109504
        SETTABLE 2 "x" #0
        SETTABLE 2 "y" #0
)";
    const std::string &o = row.displayOptions;
    for (size_t at = 0; at < o.size();) {
        size_t end = o.find(',', at);
        if (end == std::string::npos) end = o.size();
        const std::string f = o.substr(at, end - at);
        const size_t eq = f.find('=');
        display += "        SETTABLE 2 \"" + f.substr(0, eq) + "\" #" + f.substr(eq + 1) + "\n";
        at = end + 1;
    }
    return display + R"(        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "setfillstyle"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "box"
        LOADK 1 #200
        LOADK 2 #150
        LOADK 3 #50
        LOADK 4 #40
        LOADK 5 #16711680
        CALL 0 6 1
        GETGLOBAL 0 "installeventhandler"
        NEWTABLE 1 0 0
        CLOSURE 2 act
        SETTABLE 1 "onmousedown" 2
        CLOSURE 2 mark
        SETTABLE 1 "onvideoend" 2
        CALL 0 2 1
        GETGLOBAL 0 "openvideo"
        LOADK 1 #1
        LOADK 2 "clip.cdxl"
        CALL 0 3 1
        GETGLOBAL 0 "playvideo"
        LOADK 1 #1
        LOADK 2 #20
        LOADK 3 #20
        CALL 0 4 1
        LOADK 21 "ready"
)" + cxe2e::ShowString(21) +
           R"(
wait:   GETGLOBAL 0 "waitevent"
        CALL 0 1 1
        JMP wait
        RETURN 0 1

.function act
.params 1
)" + row.action + R"(        RETURN 0 1
.end

.function mark
.params 1
        GETGLOBAL 1 "box"
        LOADK 2 #300
        LOADK 3 #0
        LOADK 4 #10
        LOADK 5 #10
        LOADK 6 #65280
        CALL 1 6 1
        RETURN 0 1
.end
)";
}

// Pauses the video; marks the display with a green box at (300, 0), so
// that the test knows the click handler got there.
const std::string kPause = "        GETGLOBAL 1 \"pausevideo\"\n        LOADK 2 #1\n        CALL 1 2 1\n";
const std::string kMark = "        GETGLOBAL 1 \"box\"\n        LOADK 2 #300\n        LOADK 3 #0\n"
                          "        LOADK 4 #10\n        LOADK 5 #10\n        LOADK 6 #65280\n        CALL 1 6 1\n";

// Until the window shows the green mark at (300, 0) of the scene; false
// when the watchdog passed first.
bool WaitForMark(const Scene &s) {
    const int x = 305 * s.width / 320, y = 5 * s.height / 240;
    return cxtest::PollUntil(
        [&] {
            const std::vector<uint32_t> shown = Grab(s.width, s.height);
            return !shown.empty() && shown[size_t(y) * size_t(s.width) + size_t(x)] == 0x00FF00;
        },
        cxtest::kWatchdog, std::chrono::milliseconds(50));
}

TEST(VideoScaleE2E, APlayingVideoFollowsItsDisplaysScalePlaceAndSize) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    const Row rows[] = {
        {"SetDisplayAttributes doubles the scale of a playing video", "", 600, Trigger::Click,
         SetAttributes(1, kDoubleScale), kUnscaled, kDoubled},
        {"SetDisplayAttributes doubles the scale of a paused video", "", 600, Trigger::Click,
         kPause + kMark + SetAttributes(1, kDoubleScale), kUnscaled, kDoubled},
        {"SetDisplayAttributes doubles the scale of an ended video", "", 3, Trigger::EndThenClick,
         SetAttributes(1, kDoubleScale), kUnscaled, kDoubled},
        {"a new scale and a new window style re-open the window", "", 600, Trigger::Click,
         SetAttributes(1, kDoubleScale + ",sizeable=1"), kUnscaled, kDoubled},
        {"layer scaling", "", 600, Trigger::Click, SetAttributes(1, "scalemode=2,scalewidth=640,scaleheight=480"),
         kUnscaled, kDoubled},
        {"scaling switched off", kDoubleScale, 600, Trigger::Click, SetAttributes(1, "scalemode=0"), kDoubled,
         kUnscaled},
        // A moved window shows what it showed: a paused video stays.
        {"MoveDisplay with a paused video", "", 600, Trigger::Click,
         kPause + "        GETGLOBAL 1 \"movedisplay\"\n        LOADK 2 #100\n        LOADK 3 #80\n        CALL 1 3 1\n" +
             kMark,
         kUnscaled, kUnscaled},
        // Uncovered, the window shows the picture of a video that draws no
        // new one.
        {"another client covers the window of a paused video", "", 600, Trigger::Cover, kPause + kMark, kUnscaled,
         kUnscaled},
        {"another client sizes an auto-scaled sizeable window", "sizeable=1,scalemode=1,scalewidth=320,scaleheight=240",
         600, Trigger::Resize, "", kUnscaled, kDoubled},
        {"another client sizes it while the video is paused", "sizeable=1,scalemode=1,scalewidth=320,scaleheight=240",
         600, Trigger::Resize, kPause + kMark, kUnscaled, kDoubled},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        cxtest::TempDir dir;
        ASSERT_TRUE(WriteClip(dir.Path("clip.cdxl"), row.frames));
        cxe2e::WriteApplet(dir.Path("scale.cxa"), AppletOf(row));
        std::string before, after;
        cxe2e::RunOptions options;
        options.withDisplay = true;
        options.workingDir = dir.path();
        options.waitFor = "ready";
        options.onOutput = [&](pid_t pid) {
            // The video on the window as the script placed it, then the
            // change, then the video where the new scale puts it.
            before = WaitForScene(row.before, row.before.video);
            if (before.empty() && row.trigger == Trigger::EndThenClick && !WaitForMark(row.before))
                before = "the video did not end";
            const bool marks = row.action.find(kMark) != std::string::npos;
            if (before.empty()) {
                const std::string w = WindowOf();
                if (!row.action.empty()) Xdotool("mousemove --window " + w + " 5 5 click 1");
                if (row.trigger == Trigger::Cover) {
                    if (marks && !WaitForMark(row.before)) before = "the click handler did not run";
                    if (!CoverAndUncover()) before = "the window over the player's never showed";
                } else if (row.trigger == Trigger::Resize) {
                    // The video is paused before the window changes.
                    if (marks && !WaitForMark(row.before)) before = "the click handler did not run";
                    Xdotool("windowsize " + w + " " + std::to_string(row.after.width) + " " +
                            std::to_string(row.after.height));
                } else if (marks && !WaitForMark(row.after)) {
                    after = "the click handler did not run";
                }
                if (after.empty()) after = WaitForScene(row.after, row.before.video);
            }
            kill(pid, SIGTERM);
        };
        const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("scale.cxa"), "-FORCEFLUSH"}, options);
        ASSERT_NE(r.out.find("ready"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(before, "") << r.out << r.err;
        EXPECT_EQ(after, "") << r.out << r.err;
    }
}

}  // namespace
