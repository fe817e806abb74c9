// A desktop-mode display declared by the applet, in the real player: it
// starts showing what the screen showed under it before the player opened
// any window (two windows of known colours placed by the test), not its own
// backfill window nor its plain picture.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"

// Last: X11's macros would clash with the headers above.
#include "tests/shell/e2e/window_grab.h"

namespace {

const char *kTitle = "Desktop e2e";

// A plain window of one colour at x, y, left alone by any window manager.
Window ColourWindow(Display *dpy, int x, int y, int w, int h, unsigned long rgb) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = rgb;  // a 24-bit TrueColor screen
    const Window win = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(dpy, win);
    return win;
}

TEST(DesktopModeE2E, TheDisplayStartsShowingTheScreenUnderIt) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxe2e::XClient client;
    Display *dpy = client.get();
    ASSERT_NE(dpy, nullptr);
    if (DefaultDepth(dpy, DefaultScreen(dpy)) != 24) GTEST_SKIP() << "not a 24-bit screen";
    const Window red = ColourWindow(dpy, 0, 0, 160, 120, 0xC00000);
    const Window blue = ColourWindow(dpy, 160, 0, 160, 120, 0x0000C0);
    XSync(dpy, False);
    // Both are on the screen with their colour before the player starts.
    const bool shown = cxtest::PollUntil([&] {
        XImage *img = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, 320, 120, AllPlanes, ZPixmap);
        if (!img) return false;
        const bool ok = (XGetPixel(img, 10, 10) & 0xFFFFFF) == 0xC00000 &&
                        (XGetPixel(img, 170, 110) & 0xFFFFFF) == 0x0000C0;
        XDestroyImage(img);
        return ok;
    });
    ASSERT_TRUE(shown);

    cxtest::TempDir dir;
    cxtools::DeclaredItem display;
    display.type = 21;
    display.id = 1;
    display.name = kTitle;
    display.tags = {{"desktop", 1, 1, ""}};
    cxe2e::WriteApplet(dir.Path("desktop.cxa"), R"(
.source "=desktop.cxs"
wait:   GETGLOBAL 0 "waitevent"
        CALL 0 1 1
        JMP wait
        RETURN 0 1
)",
                       {display});
    const std::vector<cxe2e::Spot> want = {
        {10, 10, 0xC00000}, {159, 119, 0xC00000}, {160, 0, 0x0000C0}, {319, 119, 0x0000C0}};
    std::vector<uint32_t> grab;
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.workingDir = dir.path();
    options.waitFor = "And Action!";
    options.onOutput = [&](pid_t pid) {
        grab = cxe2e::GrabWindowShowing(kTitle, 320, 120, want);
        kill(pid, SIGTERM);
    };
    const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("desktop.cxa"), "-FORCEFLUSH"}, options);
    XDestroyWindow(dpy, red);
    XDestroyWindow(dpy, blue);
    XSync(dpy, False);
    ASSERT_EQ(grab.size(), size_t(320 * 120)) << r.out << r.err;
    for (const cxe2e::Spot &p : want)
        EXPECT_EQ(grab[size_t(p.y) * 320 + size_t(p.x)], p.rgb) << "at " << p.x << "," << p.y;
}

}  // namespace
