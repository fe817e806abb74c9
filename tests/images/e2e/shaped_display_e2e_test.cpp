// Displays whose BGPic has an alpha channel or a mask, in the real player
// on an X server of the test's own with a green window below the player's:
// the window opens without a frame, its bounding and input shape follow the
// picture (at the window's scaled size too), and where the shape leaves off
// the screen shows the green window. With a compositing manager on the
// screen the window blends: a 32-bit window showing premultiplied pixels. A
// BGPic without either makes the window whole again; a shaped display
// refuses double buffering.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "images/formats/png_codec.h"
#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/e2e/private_x_server.h"
#include "tests/shell/test_files.h"

// Last: X11's macros (None, Status, ...) would clash with the headers above.
#include "tests/shell/e2e/window_grab.h"

#include <X11/extensions/shape.h>

namespace {

constexpr const char *kTitle = "Shaped e2e";
constexpr int kW = 100, kH = 80;
constexpr uint32_t kGreen = 0x00FF00;

// Red; no alpha where x >= 60, alpha 100 in the top ten rows, opaque below.
bool WriteAlphaPicture(const std::string &path) {
    std::vector<uint32_t> px(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t a = x >= 60 ? 0 : y < 10 ? 100 : 255;
            px[size_t(y) * kW + x] = a << 24 | 0xFF0000u;
        }
    cxPngWriteRequest r{};
    r.file = path.c_str();
    r.pixels = px.data();
    r.bytesPerRow = kW * 4;
    r.width = kW;
    r.height = kH;
    r.alpha = 1;
    SavePNGImage(&r);
    return r.error == 0;
}

// Blue, magenta (the transparent colour) where x >= 60 or in the top ten
// rows.
bool WriteKeyedPicture(const std::string &path) {
    std::vector<uint32_t> px(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) px[size_t(y) * kW + x] = x >= 60 || y < 10 ? 0xFFFF00FFu : 0xFF0000FFu;
    cxPngWriteRequest r{};
    r.file = path.c_str();
    r.pixels = px.data();
    r.bytesPerRow = kW * 4;
    r.width = kW;
    r.height = kH;
    SavePNGImage(&r);
    return r.error == 0;
}

// BGPic 2 from a.png with its alpha channel, BGPic 3 from m.png with
// magenta transparent, BGPic 4 plain grey; then `body`, then READY and
// events until the window closes.
std::string Applet(const std::string &body) {
    return R"(
.source "=shaped.cxs"
        GETGLOBAL 0 "loadbgpic"
        LOADK 1 #2
        LOADK 2 "a.png"
        NEWTABLE 3 0 0
        SETTABLE 3 "loadalpha" #1
        CALL 0 4 1
        GETGLOBAL 0 "loadbgpic"
        LOADK 1 #3
        LOADK 2 "m.png"
        NEWTABLE 3 0 0
        SETTABLE 3 "transparency" #16711935
        CALL 0 4 1
        GETGLOBAL 0 "createbgpic"
        LOADK 1 #4
        LOADK 2 #100
        LOADK 3 #80
        LOADK 4 #8421504
        CALL 0 5 1
)" + body + "        LOADK 0 \"READY\"\n" +
           cxe2e::ShowString(0) + cxe2e::WaitEventsThenReturn(60000);
}

// Display 1 made with BGPic `bgpic` (0: a plain one of its own), opened.
std::string OpenDisplay(int bgpic) {
    std::string s = R"(
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "title" "Shaped e2e"
        SETTABLE 2 "x" #40
        SETTABLE 2 "y" #30
)";
    if (bgpic)
        s += "        SETTABLE 2 \"bgpic\" #" + std::to_string(bgpic) + "\n";
    else
        s += "        SETTABLE 2 \"width\" #100\n        SETTABLE 2 \"height\" #80\n";
    return s + R"(
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
)";
}

std::string ShowBGPic(int bgpic) {
    return "        GETGLOBAL 0 \"displaybgpic\"\n        LOADK 1 #" + std::to_string(bgpic) +
           "\n        CALL 0 2 1\n";
}

const char *kScaleTwice = R"(
        GETGLOBAL 0 "setdisplayattributes"
        NEWTABLE 1 0 0
        SETTABLE 1 "scalewidth" #200
        SETTABLE 1 "scaleheight" #160
        CALL 0 2 1
)";

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
void PrintTo(const Rect &r, std::ostream *os) { *os << "{" << r.x << "," << r.y << "," << r.w << "," << r.h << "}"; }

std::vector<Rect> ServerShape(Display *dpy, Window w, int kind) {
    std::vector<Rect> out;
    int n = 0, ordering = 0;
    if (XRectangle *r = XShapeGetRectangles(dpy, w, kind, &n, &ordering)) {
        for (int i = 0; i < n; ++i) out.push_back({r[i].x, r[i].y, r[i].width, r[i].height});
        XFree(r);
    }
    return out;
}

// What the player's window looked like to another client.
struct Seen {
    bool found = false;
    int depth = 0;
    bool frameless = false;
    std::vector<Rect> bounding, input;
    // The screen at window coordinates, 0x00RRGGBB.
    std::vector<cxe2e::Spot> pixels;
};

// Runs the applet on a server of the test's own above a green window, with
// a compositing manager announced on the screen when `compositor`; waits
// until the window's bounding shape is `settled` (the shape may follow the
// window's opening by a moment), then reads the window and the screen at
// the `probes`, each its window coordinates.
Seen RunShaped(const std::string &applet, bool compositor, const std::vector<Rect> &settled,
         const std::vector<std::pair<int, int>> &probes) {
    Seen seen;
    cxe2e::PrivateXServer server("640x480x24");
    EXPECT_FALSE(server.display().empty()) << "Xvfb did not start";
    if (server.display().empty()) return seen;
    cxtest::TempDir dir;
    EXPECT_TRUE(WriteAlphaPicture(dir.Path("a.png")));
    EXPECT_TRUE(WriteKeyedPicture(dir.Path("m.png")));
    cxe2e::WriteApplet(dir.Path("shaped.cxa"), applet);
    const cxe2e::XClient client(server.display().c_str());
    Display *dpy = client.get();
    EXPECT_NE(dpy, nullptr);
    if (!dpy) return seen;
    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);
    XSetWindowAttributes a{};
    a.background_pixel = kGreen;
    a.override_redirect = True;
    const Window under = XCreateWindow(dpy, root, 0, 0, 640, 480, 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWBackPixel | CWOverrideRedirect, &a);
    XMapWindow(dpy, under);
    if (compositor) {
        // The selection a compositing manager holds; nothing blends here,
        // so a 32-bit window shows its premultiplied pixels as they are.
        const Window cm = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(dpy, XInternAtom(dpy, "_NET_WM_CM_S0", False), cm, CurrentTime);
    }
    XSync(dpy, False);
    setenv("DISPLAY", server.display().c_str(), 1);

    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.workingDir = dir.path();
    options.waitFor = "READY";
    options.onOutput = [&](pid_t) {
        const Window w = cxe2e::WaitForWindow(dpy, kTitle);
        if (!w) {
            ADD_FAILURE() << "no window";
            return;
        }
        seen.found = true;
        cxtest::PollUntil([&] { return ServerShape(dpy, w, ShapeBounding) == settled; });
        XWindowAttributes wa;
        if (XGetWindowAttributes(dpy, w, &wa)) seen.depth = wa.depth;
        const std::vector<unsigned long> hints = cxe2e::ReadProperty(dpy, w, "_MOTIF_WM_HINTS", AnyPropertyType, 5);
        seen.frameless = hints.size() == 5 && (hints[0] & 2) && hints[2] == 0;
        seen.bounding = ServerShape(dpy, w, ShapeBounding);
        seen.input = ServerShape(dpy, w, ShapeInput);
        int wx = 0, wy = 0;
        Window child;
        XTranslateCoordinates(dpy, w, root, 0, 0, &wx, &wy, &child);
        // The screen as it shows: what the shape leaves off is the window
        // below. Read until the picture is there (the first present may
        // come after the shape).
        const Rect inside = settled.empty() ? Rect{0, 0, 1, 1} : settled.back();
        cxtest::PollUntil([&] {
            XImage *img = XGetImage(dpy, root, wx + inside.x, wy + inside.y + inside.h - 1, 1, 1, AllPlanes, ZPixmap);
            if (!img) return false;
            const uint32_t p = uint32_t(XGetPixel(img, 0, 0)) & 0xFFFFFF;
            XDestroyImage(img);
            return p != kGreen && p != 0;
        });
        for (const auto &[x, y] : probes) {
            XImage *img = XGetImage(dpy, root, wx + x, wy + y, 1, 1, AllPlanes, ZPixmap);
            seen.pixels.push_back({x, y, img ? uint32_t(XGetPixel(img, 0, 0)) & 0xFFFFFF : 0xFFFFFFFFu});
            if (img) XDestroyImage(img);
        }
        cxe2e::CloseWindow(dpy, w);
    };
    const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("shaped.cxa"), "-QUIET", "-FORCEFLUSH"}, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return seen;
}

uint32_t PixelAt(const Seen &s, int x, int y) {
    for (const cxe2e::Spot &p : s.pixels)
        if (p.x == x && p.y == y) return p.rgb;
    return 0xFFFFFFFFu;
}

TEST(ShapedDisplayE2E, AnAlphaChannelCutsTheWindowHalfwayWithoutACompositingManager) {
    // Alpha 100 is less than half: the top rows go with the transparent
    // columns.
    const std::vector<Rect> shape = {{0, 10, 60, 70}};
    const Seen s = RunShaped(Applet(OpenDisplay(2)), false, shape, {{30, 40}, {80, 40}, {30, 5}});
    ASSERT_TRUE(s.found);
    EXPECT_EQ(s.depth, 24);
    EXPECT_TRUE(s.frameless);
    EXPECT_EQ(s.bounding, shape);
    EXPECT_EQ(s.input, shape);
    EXPECT_EQ(PixelAt(s, 30, 40), 0xFF0000u);
    EXPECT_EQ(PixelAt(s, 80, 40), kGreen);
    EXPECT_EQ(PixelAt(s, 30, 5), kGreen);
}

TEST(ShapedDisplayE2E, UnderACompositingManagerTheWindowBlendsPremultipliedPixels) {
    // Every pixel that shows anything belongs to the window.
    const std::vector<Rect> shape = {{0, 0, 60, 80}};
    const Seen s = RunShaped(Applet(OpenDisplay(2)), true, shape, {{30, 40}, {80, 40}, {30, 5}});
    ASSERT_TRUE(s.found);
    EXPECT_EQ(s.depth, 32);
    EXPECT_TRUE(s.frameless);
    EXPECT_EQ(s.bounding, shape);
    EXPECT_EQ(s.input, shape);
    EXPECT_EQ(PixelAt(s, 30, 40), 0xFF0000u);
    EXPECT_EQ(PixelAt(s, 30, 5), uint32_t(255 * 100 / 255) << 16);
    EXPECT_EQ(PixelAt(s, 80, 40), kGreen);
}

TEST(ShapedDisplayE2E, AMaskShownOnAnOpenDisplayShapesItAtItsScaledSize) {
    // Shown on a plain display, then scaled to twice the size.
    const std::vector<Rect> shape = {{0, 20, 120, 140}};
    const Seen s =
        RunShaped(Applet(OpenDisplay(0) + ShowBGPic(3) + kScaleTwice), false, shape, {{60, 80}, {150, 80}, {60, 10}});
    ASSERT_TRUE(s.found);
    EXPECT_TRUE(s.frameless);
    EXPECT_EQ(s.bounding, shape);
    EXPECT_EQ(s.input, shape);
    EXPECT_EQ(PixelAt(s, 60, 80), 0x0000FFu);
    EXPECT_EQ(PixelAt(s, 150, 80), kGreen);
    EXPECT_EQ(PixelAt(s, 60, 10), kGreen);
}

TEST(ShapedDisplayE2E, ABGPicWithoutMaskOrAlphaMakesTheWindowWholeAgain) {
    const std::vector<Rect> whole = {{0, 0, kW, kH}};
    const Seen s = RunShaped(Applet(OpenDisplay(2) + ShowBGPic(4)), false, whole, {{80, 40}, {30, 5}});
    ASSERT_TRUE(s.found);
    EXPECT_FALSE(s.frameless);
    EXPECT_EQ(s.bounding, whole);
    EXPECT_EQ(s.input, whole);
    EXPECT_EQ(PixelAt(s, 80, 40), 0x808080u);
    EXPECT_EQ(PixelAt(s, 30, 5), 0x808080u);
}

// A shaped display is a transparent one: double buffering is refused on
// it, and the run ends with that error.
TEST(ShapedDisplayE2E, DoubleBufferingIsRefusedOnAShapedDisplay) {
    cxe2e::PrivateXServer server("640x480x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    cxtest::TempDir dir;
    ASSERT_TRUE(WriteAlphaPicture(dir.Path("a.png")));
    ASSERT_TRUE(WriteKeyedPicture(dir.Path("m.png")));
    cxe2e::WriteApplet(dir.Path("shaped.cxa"), Applet(OpenDisplay(3) + R"(
        GETGLOBAL 0 "begindoublebuffer"
        CALL 0 1 1
)"));
    setenv("DISPLAY", server.display().c_str(), 1);
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.workingDir = dir.path();
    const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("shaped.cxa"), "-QUIET"}, options);
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.err).find("Double buffering is not supported for transparent displays!"), std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(r.out.find("READY"), std::string::npos);
}

}  // namespace
