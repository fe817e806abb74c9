// Full-screen displays switch their monitor's mode on an X server that has
// modes (Xorg's dummy driver, this program's X server), and the display
// library puts it back wherever a full screen ends: back to a window,
// closed, freed, a failed open, the library's clean-up. The mode is read
// as another client reads it (xrandr); the window covers the mode.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/monitors.h"
#include "display/open.h"
#include "errors/error_codes.h"
#include "tests/display/displays/display_fixture.h"
#include "tests/window/x11/dummy_x_server.h"
#include "window/x11/x11_mode_switch.h"

namespace {

constexpr const char *kOriginal = "1024x768+0+0";

class DisplayModes : public cxtest::DisplayTest {
protected:
    void SetUp() override {
        // The program's X server is the dummy one, from its first use on.
        if (!server().display().empty()) setenv("DISPLAY", server().display().c_str(), 1);
        DisplayTest::SetUp();
        if (server().display().empty()) GTEST_SKIP() << "Xorg with the dummy driver cannot start here";
        ASSERT_TRUE(HaveX());
        server().Reset();
        ASSERT_EQ(server().Output("DUMMY0"), kOriginal);
    }
    void TearDown() override {
        DisplayTest::TearDown();
        if (!server().display().empty()) server().Reset();
    }
    static cxtest::DummyXServer &server() { return cxtest::SharedDummyXServer(); }

    // A 640x480 display opened full screen (and current).
    cxDisplay *OpenFullscreen(int id) {
        if (Create(id, {{"width", 640.0}, {"height", 480.0}, {"mode", "fullscreen"}}) != 0) return nullptr;
        if (Cmd("OpenDisplay", {double(id)}) != 0) return nullptr;
        return Display(id);
    }
    // The window's place and size on the screen: "WxH+X+Y".
    static std::string Window(cxDisplay *d) {
        cxOsWindow *w = OsGetDisplayWindow(&d->os);
        if (!w) return "none";
        XSync(w->dpy, False);
        XWindowAttributes a;
        int x = 0, y = 0;
        ::Window child;
        if (!XGetWindowAttributes(w->dpy, w->window, &a) ||
            !XTranslateCoordinates(w->dpy, w->window, RootWindow(w->dpy, w->screen), 0, 0, &x, &y, &child))
            return "gone";
        return std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(x) + "+" +
               std::to_string(y);
    }
};

TEST_F(DisplayModes, AFullScreenCoversTheModeItSwitchedTo) {
    cxDisplay *d = OpenFullscreen(1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(server().Output("DUMMY0"), "640x480+0+0");
    EXPECT_EQ(Window(d), "640x480+0+0");
    // A larger size for the same display: the next mode, the picture in
    // its middle, with no stop at the monitor's own mode on the way.
    ASSERT_EQ(Cmd("ChangeDisplayMode", {2, 800, 600}), 0);
    EXPECT_EQ(server().Output("DUMMY0"), "800x600+0+0");
    EXPECT_EQ(Window(d), "800x600+0+0");
    EXPECT_EQ(d->os.originX, 80);
    EXPECT_EQ(d->os.originY, 60);
    // The monitor's size given: no switch, the window over the monitor.
    ASSERT_EQ(Cmd("ChangeDisplayMode", {2, 1024, 768}), 0);
    EXPECT_EQ(server().Output("DUMMY0"), kOriginal);
    EXPECT_EQ(Window(d), "1024x768+0+0");
    EXPECT_EQ(d->os.originX, 192);
}

// Every way a full screen ends in the library puts the mode back.
TEST_F(DisplayModes, EveryWayOutOfAFullScreenPutsTheModeBack) {
    enum WayOut { ToWindow, Close, Free };
    const struct {
        const char *name;
        WayOut wayOut;
    } cases[] = {{"back to a window", ToWindow}, {"closed", Close}, {"freed", Free}};
    auto takeWayOut = [&](WayOut way, int id) {
        switch (way) {
        case ToWindow: return Cmd("ChangeDisplayMode", {1});
        case Close: return Cmd("CloseDisplay", {double(id)});
        case Free:
            if (int err = Create(10 + id)) return err;
            if (int err = Cmd("SelectDisplay", {double(10 + id)})) return err;
            return Cmd("FreeDisplay", {double(id)});
        }
        return -1;
    };
    int id = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cxDisplay *d = OpenFullscreen(++id);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(server().Output("DUMMY0"), "640x480+0+0");
        EXPECT_EQ(takeWayOut(c.wayOut, id), 0);
        EXPECT_EQ(server().Output("DUMMY0"), kOriginal);
        if (c.wayOut == ToWindow) {
            EXPECT_EQ(Window(d).substr(0, 8), "640x480+");
            EXPECT_EQ(OsDisplayModeSwitched(&d->os), 0);
            // Full screen once more, and closed for the next case.
            ASSERT_EQ(Cmd("ChangeDisplayMode", {2}), 0);
            EXPECT_EQ(server().Output("DUMMY0"), "640x480+0+0");
            ASSERT_EQ(Cmd("CloseDisplay", {double(id)}), 0);
            EXPECT_EQ(server().Output("DUMMY0"), kOriginal);
        }
    }
}

// The library's clean-up at the end of a run closes a full screen too.
TEST_F(DisplayModes, TheLibrarysCleanUpPutsTheModeBack) {
    ASSERT_NE(OpenFullscreen(1), nullptr);
    ASSERT_EQ(server().Output("DUMMY0"), "640x480+0+0");
    CleanupDisplays(L);
    EXPECT_EQ(server().Output("DUMMY0"), kOriginal);
}

// An open that fails after the switch (the backfill's picture cannot be
// made: this library has no BGPics to make it with) leaves the display
// closed and the mode as it was.
TEST_F(DisplayModes, AFailedOpenPutsTheModeBack) {
    const int created = Call("CreateDisplay", [&] {
        lua_pushnumber(L, 1);
        PushTable({{"width", 640.0}, {"height", 480.0}, {"mode", "fullscreen"}});
        lua_pushstring(L, "backfill");
        PushTable({{"type", "color"}});
        lua_settable(L, -3);
    });
    ASSERT_EQ(created, 0);
    EXPECT_NE(Cmd("OpenDisplay", {1}), 0);
    cxDisplay *d = Display(1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->os.state, uint32_t(CX_DISPLAY_CLOSED));
    EXPECT_EQ(server().Output("DUMMY0"), kOriginal);
    EXPECT_EQ(OsDisplayModeSwitched(&d->os), 0);
}

// The display modes listed are the monitor's own, as xrandr lists them.
TEST_F(DisplayModes, GetDisplayModesListsTheMonitorsModes) {
    std::vector<std::string> listed;
    for (const std::string &s : server().OutputModes("DUMMY0"))
        if (std::find(listed.begin(), listed.end(), s) == listed.end()) listed.push_back(s);
    ASSERT_EQ(Call("GetDisplayModes"), 0);
    ASSERT_EQ(lua_type(L, 1), LUA_TTABLE);
    std::vector<std::string> got;
    for (int i = 0;; ++i) {
        lua_rawgeti(L, 1, i);
        if (lua_isnil(L, -1)) break;
        lua_pushstring(L, "width");
        lua_gettable(L, -2);
        lua_pushstring(L, "height");
        lua_gettable(L, -3);
        got.push_back(std::to_string(int(lua_tonumber(L, -2))) + "x" + std::to_string(int(lua_tonumber(L, -1))));
        lua_settop(L, 1);
    }
    std::sort(listed.begin(), listed.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, listed);
}

}  // namespace
