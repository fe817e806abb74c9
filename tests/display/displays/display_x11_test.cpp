// Displays on the real X11 back-end under the test's virtual server: the
// window appears, a rectangle drawn into the picture reaches it (scaled when
// the display scales), full screens claim their monitor, close and free
// release the window.
#include <array>
#include <cstdlib>

#include "display/backend.h"
#include "display/events/event_pump.h"
#include "graphics/pixels/pixel_format.h"
#include "display/monitors.h"
#include "platform/os_time.h"
#include "display/open.h"
#include "display/picture.h"
#include "errors/error_codes.h"
#include "graphics/bitmap/bitmap.h"
#include "tests/display/displays/display_fixture.h"
#include "window/x11/x11_shm.h"

#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

// Fixture for the X11 tests. Each test opens its own display through the script commands, draws
// into the picture with DrawRed, and reads the result back from the server with WindowPixel or
// XGetWindowAttributes.
class DisplayX11 : public cxtest::DisplayTest {
protected:
    // gtest still runs TearDown after a skip in SetUp, so the base fixture is set up before the
    // server check.
    void SetUp() override {
        DisplayTest::SetUp();
        if (!HaveX()) GTEST_SKIP() << "no X server";
    }
    // Returns nullptr if either Create or the OpenDisplay command returns nonzero. A failed open
    // leaves display id created but not opened. On success it returns the fixture's lookup of the
    // display.
    cxDisplay *OpenNew(int id, const std::vector<cxtest::Field> &fields) {
        if (Create(id, fields) != 0) return nullptr;
        if (Cmd("OpenDisplay", {double(id)}) != 0) return nullptr;
        return Display(id);
    }
    // Draws a red rectangle into the picture and presents it.
    void DrawRed(cxDisplay *d, int x, int y, int w, int h) {
        // The colour is 24-bit RGB, here pure red, matching the 0xFF0000 the tests read back from
        // the window.
        FillBitmapRect(d->picture, x, y, w, h, 0xFF0000);
        // The source and target rectangles start at the same point, and the scaled size is the
        // target size. With a scale factor of 1 a picture pixel lands on the same window pixel,
        // and with a factor of 2 it becomes a 2x2 block.
        RefreshDisplayRectCore(d->picture, x, y, d, x, y, w, h, d->os.scaledWidth, d->os.scaledHeight, 0, nullptr,
                               nullptr, nullptr);
    }
    // True only when the display has an OS window and the server reports it IsViewable, which Xlib
    // gives only when the window and all its ancestors are mapped.
    static bool Mapped(cxDisplay *d) {
        cxOsWindow *w = OsGetDisplayWindow(&d->os);
        if (!w) return false;
        XWindowAttributes attrs;
        return XGetWindowAttributes(w->dpy, w->window, &attrs) && attrs.map_state == IsViewable;
    }
};

TEST_F(DisplayX11, RectangleReachesTheWindowAndNothingElse) {
    // The title is what xwininfo searches for further down, so both must stay the same.
    cxDisplay *d = OpenNew(1, {{"width", 640.0}, {"height", 480.0}, {"x", 0.0}, {"y", 0.0}, {"title", "cx map check"}});
    ASSERT_NE(d, nullptr);
    // Opening a display also makes it the current one.
    EXPECT_EQ(GetCurrentDisplay(), d);
    EXPECT_TRUE(Mapped(d));
    // Flushes the queued map request so the separate xwininfo process sees the window mapped.
    XSync(OsGetDisplayWindow(&d->os)->dpy, False);
    // This check runs only when xwininfo is on the PATH. `command -v` exits with 0 when it is
    // found.
    if (system("command -v xwininfo >/dev/null 2>&1") == 0) {
        EXPECT_EQ(system("xwininfo -name 'cx map check' | grep -q 'Map State: IsViewable'"), 0);
    }
    int32_t wx = 0, wy = 0;
    cxOsWindow *w = OsGetDisplayWindow(&d->os);
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(w->dpy, w->window, &attrs));
    EXPECT_EQ(attrs.width, 640);
    EXPECT_EQ(attrs.height, 480);
    (void)wx;
    (void)wy;
    // The picture is in the screen's layout: no conversion on the way.
    cxOsWindow *win = OsGetDisplayWindow(&d->os);
    // Depth of the server's default screen, which decides the picture format the back-end chose.
    const int depth = DefaultDepth(win->dpy, win->screen);
    // Format 4 is expected on 16-bit screens and 10 on every other depth.
    EXPECT_EQ(static_cast<cxOsBitmap *>(d->picture->store)->format, depth == 16 ? 4u : 10u);
    // The rectangle covers x 100..139 and y 50..79. The checks read the two opposite corners and
    // the pixels just past the left, right and bottom edges.
    DrawRed(d, 100, 50, 40, 30);
    EXPECT_EQ(WindowPixel(d, 100, 50), 0xFF0000u);
    EXPECT_EQ(WindowPixel(d, 139, 79), 0xFF0000u);
    EXPECT_EQ(WindowPixel(d, 99, 50), 0u);
    EXPECT_EQ(WindowPixel(d, 140, 79), 0u);
    EXPECT_EQ(WindowPixel(d, 100, 80), 0u);
}

TEST_F(DisplayX11, GrabbedScreenHoldsWhatWasPresented) {
    cxDisplay *d = OpenNew(1, {{"width", 64.0}, {"height", 64.0}, {"x", 0.0}, {"y", 0.0}});
    ASSERT_NE(d, nullptr);
    DrawRed(d, 8, 8, 4, 4);
    cxBitmap *grab = nullptr;
    // Grabs exactly the 4x4 rectangle just drawn at (8,8).
    ASSERT_EQ(GrabScreenToBitmap(d, 8, 8, 4, 4, &grab), 0);
    ASSERT_NE(grab, nullptr);
    auto *s = static_cast<cxOsBitmap *>(grab->store);
    EXPECT_EQ(s->width, 4);
    uint32_t pixel = 0;
    // Copies only bytesPerPixel bytes into the zeroed word, so a 2-byte format leaves the upper
    // bytes 0.
    memcpy(&pixel, s->pixels, s->bytesPerPixel);
    // The conversion uses the grab's own format. The mask keeps the 24 colour bits and drops
    // anything above them.
    EXPECT_EQ(PixelToColor(pixel, s->format, 0) & 0xFFFFFF, 0xFF0000u);
    FreeBitmap(grab);
    // A zero width is refused with ERR_GRABSCREEN, and the call does not return a bitmap.
    EXPECT_EQ(GrabScreenToBitmap(d, 0, 0, 0, 4, &grab), ERR_GRABSCREEN);
}

TEST_F(DisplayX11, ScaledDisplayShowsEachPixelAsABlock) {
    // With scalefactor 2, the 64x48 picture needs a 128x96 window.
    cxDisplay *d = OpenNew(1, {{"width", 64.0}, {"height", 48.0}, {"scalefactor", 2.0}, {"x", 0.0}, {"y", 0.0}});
    ASSERT_NE(d, nullptr);
    cxOsWindow *w = OsGetDisplayWindow(&d->os);
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(w->dpy, w->window, &attrs));
    EXPECT_EQ(attrs.width, 128);
    EXPECT_EQ(attrs.height, 96);
    // Picture pixel (10,10) becomes window block x 20..21, y 20..21. The three checks after the
    // loop read just outside that block.
    DrawRed(d, 10, 10, 1, 1);
    for (int y = 20; y < 22; ++y)
        for (int x = 20; x < 22; ++x) EXPECT_EQ(WindowPixel(d, x, y), 0xFF0000u) << x << "," << y;
    EXPECT_EQ(WindowPixel(d, 19, 20), 0u);
    EXPECT_EQ(WindowPixel(d, 22, 21), 0u);
    EXPECT_EQ(WindowPixel(d, 21, 22), 0u);
}

TEST_F(DisplayX11, ResizingAndScalingAnOpenDisplay) {
    cxDisplay *d = OpenNew(1, {{"width", 100.0}, {"height", 80.0}, {"x", 0.0}, {"y", 0.0}});
    ASSERT_NE(d, nullptr);
    // Changes the window and the picture together, both to 200x120.
    ASSERT_EQ(Cmd("ChangeDisplaySize", {200, 120}), 0);
    cxOsWindow *w = OsGetDisplayWindow(&d->os);
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(w->dpy, w->window, &attrs));
    EXPECT_EQ(attrs.width, 200);
    EXPECT_EQ(attrs.height, 120);
    EXPECT_EQ(d->pictureWidth, 200);
    // Scaling changes only the window, to 400x240. The picture stays 200 wide.
    ASSERT_EQ(CmdTable("SetDisplayAttributes", {{"scalewidth", 400.0}, {"scaleheight", 240.0}}), 0);
    ASSERT_TRUE(XGetWindowAttributes(w->dpy, w->window, &attrs));
    EXPECT_EQ(attrs.width, 400);
    EXPECT_EQ(d->pictureWidth, 200);
    // The last picture pixel (199,119) maps to window block 398..399 by 238..239. Window x 397
    // belongs to picture pixel 198, which is still black.
    DrawRed(d, 199, 119, 1, 1);
    EXPECT_EQ(WindowPixel(d, 398, 238), 0xFF0000u);
    EXPECT_EQ(WindowPixel(d, 397, 238), 0u);
}

// The regions the back-end hit-tests follow the window: the default strip
// and corner move with a new size, regions given to an open window are
// scaled and clamped at once, and an empty list brings the default back.
TEST_F(DisplayX11, DragAndSizeRegionsFollowTheWindow) {
    cxDisplay *d = OpenNew(1, {{"width", 200.0}, {"height", 150.0}, {"x", 0.0}, {"y", 0.0}, {"borderless", 1.0},
                               {"sizeable", 1.0}});
    ASSERT_NE(d, nullptr);
    using Box = std::array<int32_t, 4>;
    // Turns a region into an array so that a whole box compares in one EXPECT_EQ.
    auto box = [](const cxDisplayRegion &r) { return Box{r.x, r.y, r.width, r.height}; };
    // {"dragregion" = {{...}}, "sizeregion" = {{...}}}; an empty box leaves the list empty.
    auto setRegions = [&](Box drag, Box size) {
        // Call runs the script command with what the lambda pushes: one table holding both region
        // lists.
        return Call("SetDisplayAttributes", [&] {
            lua_newtable(L);
            auto list = [&](const char *key, Box b) {
                lua_pushstring(L, key);
                lua_newtable(L);
                // A box with width 0 leaves its list empty, which is how the test asks for the
                // default regions.
                if (b[2] > 0) {
                    lua_pushnumber(L, 0);  // script lists count from 0
                    lua_newtable(L);
                    const char *names[] = {"x", "y", "width", "height"};
                    for (int i = 0; i < 4; ++i) {
                        lua_pushstring(L, names[i]);
                        lua_pushnumber(L, b[i]);
                        lua_settable(L, -3);
                    }
                    lua_pushstring(L, "type");
                    // Each entry also carries a type field of 14.
                    lua_pushnumber(L, 14);
                    lua_settable(L, -3);
                    // Pops the index and the entry table into the list. The next settable pops the
                    // key and the list into the outer table.
                    lua_settable(L, -3);
                }
                lua_settable(L, -3);
            };
            list("dragregion", drag);
            list("sizeregion", size);
        });
    };
    // Defaults for a 200x150 window: a full-width strip 15 pixels tall at the top, and a 10x10
    // corner at (200-10, 150-10).
    EXPECT_EQ(box(d->os.dragRegions[0]), (Box{0, 0, 200, 15}));
    EXPECT_EQ(box(d->os.sizeRegions[0]), (Box{190, 140, 10, 10}));

    // After a resize to 320x240 the defaults are recomputed: the strip is 320 wide and the corner
    // moves to (310,230).
    ASSERT_EQ(Cmd("ChangeDisplaySize", {320, 240}), 0);
    ASSERT_EQ(d->os.dragCount, 1u);
    ASSERT_EQ(d->os.sizeCount, 1u);
    EXPECT_EQ(box(d->os.dragRegions[0]), (Box{0, 0, 320, 15}));
    EXPECT_EQ(box(d->os.sizeRegions[0]), (Box{310, 230, 10, 10}));

    // The drag box reaches x 410, past the 320-wide window, so its width is cut to 320-10 = 310.
    // The size box fits and is kept as given.
    ASSERT_EQ(setRegions({10, 5, 400, 20}, {300, 220, 20, 20}), 0);
    ASSERT_EQ(d->os.dragCount, 1u);
    EXPECT_EQ(box(d->os.dragRegions[0]), (Box{10, 5, 310, 20}));  // clamped to the window
    EXPECT_EQ(box(d->os.sizeRegions[0]), (Box{300, 220, 20, 20}));

    // A scaled window: the script's regions in display pixels, times two.
    ASSERT_EQ(CmdTable("SetDisplayAttributes", {{"scalemode", 1.0}, {"scalewidth", 640.0}, {"scaleheight", 480.0}}),
              0);
    // Scaling from 320x240 to 640x480 doubles the script's boxes: {10,5,310,20} becomes
    // {20,10,620,40} and {300,220,20,20} becomes {600,440,40,40}.
    EXPECT_EQ(box(d->os.dragRegions[0]), (Box{20, 10, 620, 40}));
    EXPECT_EQ(box(d->os.sizeRegions[0]), (Box{600, 440, 40, 40}));

    // Empty lists bring the defaults back, measured in window pixels. The strip is 640 wide but
    // still 15 tall, and the corner is still 10x10 at (630,470).
    ASSERT_EQ(setRegions({0, 0, 0, 0}, {0, 0, 0, 0}), 0);
    ASSERT_EQ(d->os.dragCount, 1u);
    ASSERT_EQ(d->os.sizeCount, 1u);
    EXPECT_EQ(box(d->os.dragRegions[0]), (Box{0, 0, 640, 15}));
    EXPECT_EQ(box(d->os.sizeRegions[0]), (Box{630, 470, 10, 10}));
}

TEST_F(DisplayX11, NewBackfillAndScaleModeReachTheWindow) {
    cxDisplay *d = OpenNew(1, {{"width", 100.0}, {"height", 50.0}, {"x", 0.0}, {"y", 0.0}});
    ASSERT_NE(d, nullptr);
    // Reads the window's bottom-right pixel, which shows the new fill colour.
    ASSERT_EQ(CmdTable("SetDisplayAttributes", {{"fillstyle", 1.0}, {"color", double(0xCC0000)}}), 0);
    EXPECT_EQ(WindowPixel(d, 99, 49), 0xCC0000u);
    // The scale mode and size change the window to 200x100 while the picture stays 100 wide. The
    // window's last pixel still shows the fill.
    ASSERT_EQ(CmdTable("SetDisplayAttributes", {{"scalemode", 1.0}, {"scalewidth", 200.0}, {"scaleheight", 100.0}}),
              0);
    EXPECT_EQ(d->pictureWidth, 100);
    EXPECT_EQ(WindowPixel(d, 199, 99), 0xCC0000u);
    // The window system's own notices of the new size change nothing.
    for (int i = 0; i < 20; ++i) {
        int code = 0;
        ProcessEvents(L, CX_PUMP_WAITING, 0, &code);
        OsDelayMs(5);
    }
    EXPECT_EQ(d->os.scaledWidth, 200);
    EXPECT_EQ(WindowPixel(d, 199, 99), 0xCC0000u);
}

TEST_F(DisplayX11, DemoSequence) {
    cxDisplay *d = OpenNew(1, {{"width", 320.0}, {"height", 200.0}, {"x", 40.0}, {"y", 40.0}, {"fillstyle", 2.0},
                               {"startcolor", 255.0}, {"endcolor", double(0xFF8000)}});
    ASSERT_NE(d, nullptr);
    // Pumps the event loop for 100 rounds with a 5 ms delay each, so about half a second of server
    // traffic gets handled.
    auto pump = [&] {
        for (int i = 0; i < 100; ++i) {
            int code = 0;
            ProcessEvents(L, CX_PUMP_WAITING, 0, &code);
            OsDelayMs(5);
        }
    };
    pump();
    ASSERT_EQ(CmdTable("SetDisplayAttributes", {{"fillstyle", 1.0}, {"color", double(0xCC0000)}}), 0);
    pump();
    EXPECT_EQ(WindowPixel(d, 10, 10), 0xCC0000u);
    ASSERT_EQ(Cmd("ChangeDisplaySize", {400, 250}), 0);
    // After the resize the fill style goes back to 2. Row 0 of the window must read the start
    // colour right away and still read it after pumping.
    ASSERT_EQ(CmdTable("SetDisplayAttributes", {{"fillstyle", 2.0}, {"startcolor", double(0xFF00)}, {"endcolor", double(0x80)}}), 0);
    EXPECT_EQ(WindowPixel(d, 10, 0), 0xFF00u);
    pump();
    EXPECT_EQ(WindowPixel(d, 10, 0), 0xFF00u);
    EXPECT_EQ(d->os.width, 400);
}

TEST_F(DisplayX11, DesktopModeOpensItsBackfillWindowBehind) {
    // No size is given, so the desktop display takes its width from its monitor.
    cxDisplay *d = OpenNew(1, {{"desktop", 1.0}});
    ASSERT_NE(d, nullptr);
    int32_t mx, my, mw, mh;
    ASSERT_EQ(GetDisplayMonitorInfo(d, &mx, &my, &mw, &mh), 0);
    EXPECT_EQ(d->os.width, mw);
    EXPECT_EQ(d->os.flags & 0x40042du, 0x40042du);
    // Opening in desktop mode also opens a second display, marked as the backfill window and
    // hidden from the taskbar.
    cxDisplay *back = d->backfillWindowOf;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->backfillWindow, 1u);
    EXPECT_EQ(back->os.state, 1u);
    EXPECT_NE(back->os.flags & CX_DISPLAY_HIDEFROMTASKBAR, 0u);
    // Create accepts desktop with scalemode 1. Only OpenDisplay refuses it, with ERR_DDAUTOSCALE.
    EXPECT_EQ(Create(2, {{"desktop", 1.0}, {"scalemode", 1.0}}), 0);
    EXPECT_EQ(Cmd("OpenDisplay", {2}), ERR_DDAUTOSCALE);
    ASSERT_EQ(Cmd("CloseDisplay", {1}), 0);
    // The count of 2 is display 1, which stays listed after closing, and display 2.
    int count = 0;
    for (cxDisplay *p = GetFirstDisplay(); p; p = GetNextDisplay(p)) ++count;
    EXPECT_EQ(count, 2);  // the backfill window went with its display
}

TEST_F(DisplayX11, CloseUnmapsAndFreeReleases) {
    cxDisplay *d = OpenNew(1, {{"width", 120.0}, {"height", 90.0}});
    ASSERT_NE(d, nullptr);
    const Window win = OsGetDisplayWindow(&d->os)->window;
    ASSERT_NE(win, 0u);
    // These commands act on the current display. Hiding a hidden display, or showing a shown one,
    // returns ERR_WRONGUSAGE.
    ASSERT_EQ(Cmd("HideDisplay", {}), 0);
    EXPECT_EQ(Cmd("HideDisplay", {}), ERR_WRONGUSAGE);
    ASSERT_EQ(Cmd("ShowDisplay", {}), 0);
    EXPECT_EQ(Cmd("ShowDisplay", {}), ERR_WRONGUSAGE);
    // Closing drops the OS window and resets the state to 0, so a second close is a usage error.
    ASSERT_EQ(Cmd("CloseDisplay", {1}), 0);
    EXPECT_EQ(OsGetDisplayWindow(&d->os), nullptr);
    EXPECT_EQ(d->os.state, 0u);
    EXPECT_EQ(Cmd("CloseDisplay", {1}), ERR_WRONGUSAGE);
    // The window is gone from the server.
    ::Display *probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(probe, DefaultRootWindow(probe), &root, &parent, &children, &count));
    for (unsigned i = 0; i < count; ++i) EXPECT_NE(children[i], win);
    if (children) XFree(children);
    XCloseDisplay(probe);
    // Display 2 is made current first, so the display being freed is not the selected one. After
    // FreeDisplay the fixture no longer finds id 1.
    ASSERT_EQ(Create(2), 0);
    ASSERT_EQ(Cmd("SelectDisplay", {2}), 0);
    EXPECT_EQ(Cmd("FreeDisplay", {1}), 0);
    EXPECT_EQ(Display(1), nullptr);
}

// The picture of an unscaled display on a 24-bit screen lives in shared
// memory and reaches the window with no copy, through resizing, closing
// and reopening; a scaled display keeps the copy road; freeing the display
// leaves no segment behind.
TEST_F(DisplayX11, PictureInSharedMemoryIsPresentedWhereItIs) {
    cxDisplay *d = OpenNew(1, {{"width", 320.0}, {"height", 200.0}, {"x", 0.0}, {"y", 0.0}});
    ASSERT_NE(d, nullptr);
    if (!OsSharedPicturesWanted(&d->os)) GTEST_SKIP() << "no MIT-SHM or not a 32-bit picture";
    // Gives the shared-memory id behind the picture's pixels, or -1 when they are not in a known
    // segment.
    auto segment = [](cxBitmap *b) {
        cxOsSharedPixels px{};
        return OsFindSharedPixels(static_cast<cxOsBitmap *>(b->store)->pixels, &px) ? px.shmid : -1;
    };
    auto inPlace = [&] { return OsWindowPresentsInPlace(OsGetDisplayWindow(&d->os)); };
    // Draws a rectangle and asserts that the window presents in place. It checks both corners and
    // the pixels just right of the bottom-right corner and just left of the top-left one.
    auto check = [&](int x, int y, int w, int h, const char *when) {
        DrawRed(d, x, y, w, h);
        EXPECT_TRUE(inPlace()) << when;
        EXPECT_EQ(WindowPixel(d, x, y), 0xFF0000u) << when;
        EXPECT_EQ(WindowPixel(d, x + w - 1, y + h - 1), 0xFF0000u) << when;
        EXPECT_EQ(WindowPixel(d, x + w, y + h - 1), 0u) << when;
        EXPECT_EQ(WindowPixel(d, x - 1, y), 0u) << when;
    };
    EXPECT_GE(segment(d->picture), 0);
    check(100, 50, 40, 30, "opened");

    // The new 400x250 picture must again be shared. The rectangle at 380..389 by 230..239 lies in
    // the area the resize added.
    ASSERT_EQ(Cmd("ChangeDisplaySize", {400, 250}), 0);
    EXPECT_GE(segment(d->picture), 0);
    check(380, 230, 10, 10, "resized");

    ASSERT_EQ(Cmd("CloseDisplay", {1}), 0);
    ASSERT_EQ(Cmd("OpenDisplay", {1}), 0);
    // The display pointer is read again from the fixture after the reopen.
    d = Display(1);
    ASSERT_NE(d, nullptr);
    check(5, 6, 7, 8, "reopened");

    // Scaled: the window shows the scale buffer, copied as before.
    ASSERT_EQ(CmdTable("SetDisplayAttributes", {{"scalewidth", 800.0}, {"scaleheight", 500.0}}), 0);
    // The 400x250 picture is scaled to 800x500, a factor of 2, so pixel (300,200) becomes block
    // 600..601 by 400..401.
    DrawRed(d, 300, 200, 1, 1);
    EXPECT_FALSE(inPlace());
    EXPECT_EQ(WindowPixel(d, 600, 400), 0xFF0000u);
    EXPECT_EQ(WindowPixel(d, 601, 401), 0xFF0000u);
    EXPECT_EQ(WindowPixel(d, 602, 401), 0u);

    // The segment id is saved before freeing, because afterwards the picture is gone.
    const int last = segment(d->picture);
    ASSERT_EQ(Create(2), 0);
    ASSERT_EQ(Cmd("SelectDisplay", {2}), 0);
    ASSERT_EQ(Cmd("FreeDisplay", {1}), 0);
    shmid_ds info{};
    if (last >= 0) {
        // After the segment is removed, IPC_STAT on its id fails.
        EXPECT_NE(shmctl(last, IPC_STAT, &info), 0) << "segment " << last << " left behind";
    }
}

TEST_F(DisplayX11, SecondFullScreenOnTheSameMonitorIsRefused) {
    // A fullscreen display's window covers its whole monitor, whatever size the picture asks for.
    ASSERT_NE(OpenNew(1, {{"width", 320.0}, {"height", 240.0}, {"mode", "fullscreen"}}), nullptr);
    cxDisplay *d = Display(1);
    EXPECT_EQ(d->os.fullscreen, 1u);
    int32_t mx, my, mw, mh;
    ASSERT_EQ(GetDisplayMonitorInfo(d, &mx, &my, &mw, &mh), 0);
    cxOsWindow *w = OsGetDisplayWindow(&d->os);
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(w->dpy, w->window, &attrs));
    EXPECT_EQ(attrs.width, mw);
    EXPECT_EQ(attrs.height, mh);
    // The picture sits in the middle of the monitor.
    DrawRed(d, 0, 0, 1, 1);
    // The 320x240 picture is centred. On a 1024x768 monitor its origin is ((1024-320)/2,
    // (768-240)/2) = (352,264).
    EXPECT_EQ(WindowPixel(d, (mw - 320) / 2, (mh - 240) / 2), 0xFF0000u);
    ASSERT_EQ(Create(2, {{"mode", "fullscreen"}}), 0);
    // A second fullscreen display on the same monitor is refused, and display 2 stays unopened
    // with state 0.
    EXPECT_EQ(Cmd("OpenDisplay", {2}), ERR_MONITORFULLSCREEN);
    char text[256];
    EXPECT_STREQ(GetErrorText(ERR_MONITORFULLSCREEN, text, sizeof text), "Monitor 1 is already in fullscreen mode!");
    EXPECT_EQ(Display(2)->os.state, 0u);
    // Back to a window at the size it had.
    ASSERT_EQ(Cmd("SelectDisplay", {1}), 0);
    // Returning to a window restores the 320 width the display had before going fullscreen.
    ASSERT_EQ(Cmd("ChangeDisplayMode", {1}), 0);
    w = OsGetDisplayWindow(&d->os);
    ASSERT_TRUE(XGetWindowAttributes(w->dpy, w->window, &attrs));
    EXPECT_EQ(attrs.width, 320);
    EXPECT_EQ(d->os.fullscreen, 0u);
    EXPECT_EQ(Cmd("ChangeDisplayMode", {1}), 0);  // already a window: nothing to do
}

TEST_F(DisplayX11, MonitorsAndModesComeFromTheServer) {
    // The command leaves its result table at stack index 1. The script's lists start at index 0.
    ASSERT_EQ(Call("GetMonitors"), 0);
    ASSERT_EQ(lua_type(L, 1), LUA_TTABLE);
    lua_rawgeti(L, 1, 0);
    ASSERT_EQ(lua_type(L, -1), LUA_TTABLE);
    lua_pushstring(L, "width");
    lua_gettable(L, -2);
    EXPECT_GT(lua_tonumber(L, -1), 0);
    ASSERT_EQ(Call("GetDisplayModes"), 0);
    ASSERT_EQ(lua_type(L, 1), LUA_TTABLE);
    int count = 0;
    double lastW = 0, lastH = 0;
    // Reads modes from index 0 until nil. Each mode must be larger than the one before, by width
    // first and then by height, so the list is sorted ascending with no repeats.
    for (;; ++count) {
        lua_rawgeti(L, 1, count);
        if (lua_isnil(L, -1)) break;
        lua_pushstring(L, "width");
        lua_gettable(L, -2);
        lua_pushstring(L, "height");
        lua_gettable(L, -3);
        const double w = lua_tonumber(L, -2), h = lua_tonumber(L, -1);
        EXPECT_TRUE(w > lastW || (w == lastW && h > lastH));
        lastW = w;
        lastH = h;
        // Drops the entry and its two fields, keeping the mode list at index 1.
        lua_settop(L, 1);
    }
    EXPECT_GE(count, 1);
}

// Two monitors side by side where the server lets xrandr define them.
TEST_F(DisplayX11, SplitMonitorsPlaceDisplaysOnTheirMonitor) {
    if (system("command -v xrandr >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xrandr";
    ::Display *probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
    // The screen size decides how the screen is split. For example, sw=1025 gives a left monitor
    // 512 wide at 0 and a right one 513 wide at 512.
    const int sw = DisplayWidth(probe, 0), sh = DisplayHeight(probe, 0);
    XCloseDisplay(probe);
    char cmd[512];
    // In xrandr's --setmonitor syntax each size is pixels/millimetres, and `none` ties the monitor
    // to no output.
    snprintf(cmd, sizeof cmd,
             "xrandr --setmonitor cxleft %d/100x%d/100+0+0 none >/dev/null 2>&1 && "
             "xrandr --setmonitor cxright %d/100x%d/100+%d+0 none >/dev/null 2>&1",
             sw / 2, sh, sw - sw / 2, sh, sw / 2);
    if (system(cmd) != 0) GTEST_SKIP() << "the server does not take monitors";
    // The destructor removes both monitors on every exit from the test, including a failed ASSERT.
    struct Cleanup {
        ~Cleanup() {
            (void)!system("xrandr --delmonitor cxleft >/dev/null 2>&1; xrandr --delmonitor cxright >/dev/null 2>&1");
        }
    } cleanup;
    // The server may keep its own monitor beside the two made here.
    cxOsMonitor *list = OsListDisplayMonitors(nullptr);
    int n = 0, right = -1;
    std::vector<cxOsMonitor> monitors;
    for (cxOsMonitor *m = list; m; m = m->next, ++n) {
        // The right monitor is recognised by its x and width. Meanwhile n counts every listed
        // monitor, including any the server keeps of its own.
        if (m->x == sw / 2 && m->width == sw - sw / 2) right = n;
        monitors.push_back(*m);
    }
    OsFreeMonitorList(list);
    if (right < 0) GTEST_SKIP() << "monitors not reported";
    // The script's monitor number starts at 1, while d->monitor holds the 0-based index.
    cxDisplay *d = OpenNew(1, {{"width", 100.0}, {"height", 100.0}, {"monitor", double(right + 1)}});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->monitor, right);
    // The window is centred on the right monitor. With sw=1024 that gives 512 + (512-100)/2 = 718.
    EXPECT_EQ(d->os.x, sw / 2 + (sw - sw / 2 - 100) / 2);
    // Whichever monitor is named, the window lies inside it.
    for (int index : {FindBestMonitor(d), FindMonitorOfWindow(d)}) {
        const cxOsMonitor &m = monitors[size_t(index)];
        EXPECT_TRUE(m.x <= d->os.x && d->os.x + 100 <= m.x + m.width) << index;
    }
    // Numbers 0 and n+1 fall just outside 1..n, so Create rejects both with ERR_MONITORRANGE.
    EXPECT_EQ(Create(2, {{"monitor", double(n + 1)}}), ERR_MONITORRANGE);
    EXPECT_EQ(Create(2, {{"monitor", 0.0}}), ERR_MONITORRANGE);
}

}  // namespace
