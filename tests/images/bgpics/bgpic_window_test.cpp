// BGPics shown on displays with a window on the test's X server: the
// window follows the picture's size, scaled displays keep theirs, and what
// the window shows is what the script reads back.
#include "display/double_buffer.h"
#include "display/draw/draw_library.h"
#include "errors/error_codes.h"
#include "images/bgpics/bgpic.h"
#include "images/bgpics/bgpic_library.h"
#include "images/brushes/brush.h"
#include "images/brushes/brush_library.h"
#include "images/editing/brush_commands.h"
#include "images/output/output_redirect.h"
#include "tests/display/displays/display_fixture.h"
#include "tests/images/installed_hooks.h"

namespace {

// Registers the brush, BGPic and draw library openers and installs the image hooks before
// DisplayTest::SetUp runs. TearDown undoes this in roughly reverse order: after the display test
// has torn down, it frees every brush and BGPic left over, then removes the hooks and openers.
class BGPicWindow : public cxtest::DisplayTest {
  protected:
    void SetUp() override {
        SetScriptLibraryOpener("brush", OpenBrushLibrary);
        SetScriptLibraryOpener("bgpic", OpenBGPicLibrary);
        SetScriptLibraryOpener("draw", OpenDrawLibrary);
        cxtest::InstallHooksThroughImages();
        DisplayTest::SetUp();
        // Without an X server the test is skipped. The brush editing commands are opened only for
        // tests that will run.
        if (!HaveX()) GTEST_SKIP() << "no X server";
        luaL_openlib(L, nullptr, GetBrushEditingCommands(), 0);
    }
    void TearDown() override {
        DisplayTest::TearDown();
        FreeAllBrushes(L);
        FreeAllBGPics(L);
        cxtest::RemoveHooksThroughImages();
        SetScriptLibraryOpener("brush", nullptr);
        SetScriptLibraryOpener("bgpic", nullptr);
        SetScriptLibraryOpener("draw", nullptr);
    }
    // Returns nullptr if either creating the display from the fields or opening it fails, so
    // callers only need to ASSERT_NE on the result.
    cxDisplay *OpenNew(int id, const std::vector<cxtest::Field> &fields) {
        if (Create(id, fields) != 0) return nullptr;
        if (Cmd("OpenDisplay", {double(id)}) != 0) return nullptr;
        return Display(id);
    }
    // XSync first, so that requests the display has queued (such as a resize after DisplayBGPic)
    // reach the server before the attributes are read back.
    static void WindowSize(cxDisplay *d, int *w, int *h) {
        cxOsWindow *win = OsGetDisplayWindow(&d->os);
        XWindowAttributes attrs{};
        XSync(win->dpy, False);
        XGetWindowAttributes(win->dpy, win->window, &attrs);
        *w = attrs.width;
        *h = attrs.height;
    }
    // Returns -1 when the command fails, which no colour value can be. On success the colour is
    // the number left on top of the Lua stack.
    double ReadPixel(int x, int y) {
        if (Cmd("ReadPixel", {double(x), double(y)}) != 0) return -1;
        return lua_tonumber(L, -1);
    }
};

// The pictures go larger (160 x 120), smaller (50 x 40), then back to 100 x 80. After each one,
// the window on the server, the display's own size and the bottom-right pixel must all follow that
// picture, both in the window and through ReadPixel.
TEST_F(BGPicWindow, TheWindowTakesTheSizeOfANewPicture) {
    cxDisplay *d = OpenNew(1, {{"width", 100.0}, {"height", 80.0}, {"x", 0.0}, {"y", 0.0}});
    ASSERT_NE(d, nullptr);
    struct Step {
        int id, w, h;
        uint32_t colour;
    };
    // Larger, smaller, then back to a picture of the display's first size.
    for (const Step &s : {Step{2, 160, 120, 0xFF0000}, Step{3, 50, 40, 0x00FF00}, Step{4, 100, 80, 0x0000FF}}) {
        SCOPED_TRACE(s.id);
        ASSERT_EQ(Cmd("CreateBGPic", {double(s.id), double(s.w), double(s.h), double(s.colour)}), 0);
        ASSERT_EQ(Cmd("DisplayBGPic", {double(s.id)}), 0);
        int w = 0, h = 0;
        WindowSize(d, &w, &h);
        EXPECT_EQ(w, s.w);
        EXPECT_EQ(h, s.h);
        EXPECT_EQ(d->os.width, s.w);
        EXPECT_EQ(d->os.height, s.h);
        EXPECT_EQ(WindowPixel(d, s.w - 1, s.h - 1), s.colour);
        EXPECT_EQ(ReadPixel(s.w - 1, s.h - 1), double(s.colour));
        // An x equal to the width is one column past the last, so it is out of range.
        EXPECT_EQ(Cmd("ReadPixel", {double(s.w), 0}), ERR_COORDSRANGE);
    }
}

// A 100 x 80 picture is shown in a 200 x 160 window. A new picture changes the display's picture
// size but not the window. Both window corners must show the fill, so the picture is stretched
// over the whole window, while ReadPixel still works in picture coordinates.
TEST_F(BGPicWindow, AScaledDisplayKeepsItsWindowAndScalesTheNewPicture) {
    cxDisplay *d = OpenNew(1, {{"width", 100.0}, {"height", 80.0}, {"x", 0.0}, {"y", 0.0}, {"scalemode", 1.0},
                               {"scalewidth", 200.0}, {"scaleheight", 160.0}});
    ASSERT_NE(d, nullptr);
    int w = 0, h = 0;
    WindowSize(d, &w, &h);
    ASSERT_EQ(w, 200);
    for (int size : {400, 50}) {
        SCOPED_TRACE(size);
        // The ID is the width, and the height is four fifths of it: 400 gives 320 and 50 gives 40.
        ASSERT_EQ(Cmd("CreateBGPic", {double(size), double(size), double(size) * 0.8, 0xFFFF00}), 0);
        ASSERT_EQ(Cmd("DisplayBGPic", {double(size)}), 0);
        WindowSize(d, &w, &h);
        EXPECT_EQ(w, 200);
        EXPECT_EQ(h, 160);
        EXPECT_EQ(d->os.width, size);
        EXPECT_EQ(d->pictureWidth, size);
        EXPECT_EQ(WindowPixel(d, 199, 159), 0xFFFF00u);
        EXPECT_EQ(WindowPixel(d, 0, 0), 0xFFFF00u);
        EXPECT_EQ(ReadPixel(size - 1, int(size * 0.8) - 1), double(0xFFFF00));
    }
}

// A new BGPic ends double buffering: the window shows the new picture,
// not the black back buffer, and nothing is left for EndDoubleBuffer.
TEST_F(BGPicWindow, ANewPictureEndsDoubleBuffering) {
    // The display fills with blue while the back buffer is black, so a green window proves the
    // BGPic reached the screen. Each round runs at the display's first width (100) and then at a
    // new one (120).
    cxDisplay *d = OpenNew(1, {{"width", 100.0}, {"height", 80.0}, {"x", 0.0}, {"y", 0.0}, {"fillstyle", 1.0},
                               {"color", double(0x0000FF)}});
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Cmd("SetFillStyle", {1}), 0);
    for (int size : {100, 120}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(Cmd("BeginDoubleBuffer", {}), 0);
        ASSERT_EQ(Cmd("CreateBGPic", {double(size), double(size), 80, 0x00FF00}), 0);
        ASSERT_EQ(Cmd("DisplayBGPic", {double(size)}), 0);
        // Zero here means double buffering is off.
        EXPECT_EQ(d->doubleBuffer1, 0u);
        EXPECT_EQ(WindowPixel(d, 10, 10), 0x00FF00u);
        EXPECT_EQ(WindowPixel(d, size - 1, 79), 0x00FF00u);
        EXPECT_EQ(Cmd("EndDoubleBuffer", {}), ERR_NODOUBLEBUFFER);
        EXPECT_EQ(WindowPixel(d, 10, 10), 0x00FF00u);
        // Drawing goes to the display again, at once.
        ASSERT_EQ(Cmd("Box", {0, 0, 4, 4, 0xFF0000}), 0);
        EXPECT_EQ(WindowPixel(d, 1, 1), 0xFF0000u);
        // Going back to a 100 x 80 picture lets the next round change size from the display's
        // first one. ID 9 is replaced in the second round.
        ASSERT_EQ(Cmd("CreateBGPic", {9, 100, 80, 0x0000FF}), 0);
        ASSERT_EQ(Cmd("DisplayBGPic", {9}), 0);
    }
}

}  // namespace
