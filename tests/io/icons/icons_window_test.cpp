// The applet's declared icon on the player's windows, and the windows kept
// off the taskbar, as another X client reads their properties.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include "tests/io/icons/icon_applet.h"
#include "tests/io/icons/icon_png.h"
#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"
#include "tools/test-waits/wait_until.h"

// Last: Xlib's macros clash with names above.
#include "tests/shell/e2e/x_window.h"

namespace {

using icontest::Image;
using icontest::Pattern;
using icontest::WritePng;

// What another client sees of a window.
struct Seen {
    bool found = false;
    std::vector<unsigned long> icon;  // _NET_WM_ICON: width, height, pixels, ...
    std::set<std::string> states;     // _NET_WM_STATE
};

Seen Look(Display *dpy, Window w) {
    Seen s;
    s.found = true;
    s.icon = cxe2e::ReadProperty(dpy, w, "_NET_WM_ICON", XA_CARDINAL);
    s.states = cxe2e::WindowStates(dpy, w);
    return s;
}

// The icon's images as {width, height} -> pixels (alpha included).
bool HasImage(const std::vector<unsigned long> &icon, const Image &want) {
    for (size_t i = 0; i + 2 <= icon.size();) {
        const size_t w = icon[i], h = icon[i + 1], n = w * h;
        if (i + 2 + n > icon.size()) return false;
        if (int(w) == want.width && int(h) == want.height) {
            for (size_t k = 0; k < n; ++k)
                if (uint32_t(icon[i + 2 + k]) != want.px[k]) return false;
            return true;
        }
        i += 2 + n;
    }
    return false;
}

// Opens display 1 (plain) and display 2 (with the given option table
// entries), says "ready" and waits until a window is closed (or 60 s).
std::string TwoDisplays(const std::string &secondOptions) {
    return R"(
.source "=win.cxs"
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #120
        SETTABLE 2 "height" #80
        SETTABLE 2 "title" "IconPlain"
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #2
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #120
        SETTABLE 2 "height" #80
        SETTABLE 2 "x" #200
        SETTABLE 2 "y" #0
        SETTABLE 2 "title" "IconSecond"
)" + secondOptions + R"(
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #2
        CALL 0 2 1
        LOADK 0 "ready"
)" + cxe2e::ShowString(0) +
           cxe2e::WaitEventsThenReturn(60000);
}

// Runs the applet, reads both windows once they are there, closes them.
void Watch(const std::string &applet, const std::vector<std::string> &args, Seen *plain, Seen *second) {
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.timeoutSeconds = 90;
    options.waitFor = "ready";
    options.onOutput = [&](pid_t) {
        const cxe2e::XClient client;
        Display *dpy = client.get();
        if (!dpy) return;
        Window a = 0, b = 0;
        cxtest::PollUntil([&] {
            a = cxe2e::FindWindowByTitle(dpy, DefaultRootWindow(dpy), "IconPlain");
            b = cxe2e::FindWindowByTitle(dpy, DefaultRootWindow(dpy), "IconSecond");
            return a && b;
        });
        if (a) *plain = Look(dpy, a);
        if (b) *second = Look(dpy, b);
        if (a) cxe2e::CloseWindow(dpy, a);
    };
    std::vector<std::string> all{applet};
    all.insert(all.end(), args.begin(), args.end());
    const cxe2e::RunResult r = cxe2e::RunPlayer(all, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(IconsWindow, EveryWindowCarriesTheDeclaredIcon) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    const Image small = Pattern(16, 16, 1, false), large = Pattern(32, 32, 2, false);
    ASSERT_TRUE(WritePng(dir.Path("16.png"), small));
    ASSERT_TRUE(WritePng(dir.Path("32.png"), large));
    const std::string icon = dir.Path("app.png"), maker = dir.Path("maker.cxa");
    cxe2e::WriteApplet(maker, icontest::SaveIconApplet({{dir.Path("16.png")}, {dir.Path("32.png"), true}}, icon));
    ASSERT_EQ(cxe2e::RunPlayer({maker, "-QUIET"}).status, 0);

    const std::string applet = dir.Path("icon.cxa");
    cxe2e::WriteApplet(applet, TwoDisplays(""), {cxtools::DeclaredItem{17, 0, icon, {}}});
    Seen plain, second;
    Watch(applet, {"-QUIET", "-FORCEFLUSH"}, &plain, &second);
    ASSERT_TRUE(plain.found && second.found);
    for (const Seen *s : {&plain, &second}) {
        EXPECT_TRUE(HasImage(s->icon, small));
        EXPECT_TRUE(HasImage(s->icon, large));
        EXPECT_EQ(s->icon.size(), size_t(2 + 16 * 16 + 2 + 32 * 32));
    }

    // Without a declared icon the windows carry none.
    const std::string bare = dir.Path("bare.cxa");
    cxe2e::WriteApplet(bare, TwoDisplays(""));
    Watch(bare, {"-QUIET", "-FORCEFLUSH"}, &plain, &second);
    ASSERT_TRUE(plain.found && second.found);
    EXPECT_TRUE(plain.icon.empty());
}

TEST(IconsWindow, HideFromTaskbarKeepsTheWindowOffTaskbarAndPager) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    const std::string applet = dir.Path("hidden.cxa");
    cxe2e::WriteApplet(applet, TwoDisplays("        SETTABLE 2 \"hidefromtaskbar\" #1\n"));
    Seen plain, second;
    Watch(applet, {"-QUIET", "-FORCEFLUSH"}, &plain, &second);
    ASSERT_TRUE(plain.found && second.found);
    EXPECT_EQ(second.states.count("_NET_WM_STATE_SKIP_TASKBAR"), 1u);
    EXPECT_EQ(second.states.count("_NET_WM_STATE_SKIP_PAGER"), 1u);
    EXPECT_EQ(plain.states.count("_NET_WM_STATE_SKIP_TASKBAR"), 0u);
    EXPECT_EQ(plain.states.count("_NET_WM_STATE_SKIP_PAGER"), 0u);
}

}  // namespace
