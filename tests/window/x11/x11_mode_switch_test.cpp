// The screen mode of a full screen's monitor, switched through RandR on an X
// server that has modes (Xorg's dummy driver) and read back as another
// client reads it (xrandr): the mode chosen, the other monitors left alone,
// the screen grown and shrunk back, a mode another client set since left
// alone; and the watchdog that puts the mode back when the process that
// switched it dies without doing so.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/window/x11/dummy_x_server.h"
// Xlib's macros after gtest's names.
#include "window/x11/os_display.h"
#include "window/x11/x11_connection.h"
#include "window/x11/x11_mode_guard.h"
#include "window/x11/x11_mode_switch.h"
#include "window/x11/x11_monitors.h"

namespace {

class ModeSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        if (server().display().empty()) GTEST_SKIP() << "Xorg with the dummy driver cannot start here";
        server().Reset();
        ASSERT_EQ(server().Output("DUMMY0"), "1024x768+0+0");
        OsPrepareX11(server().display().c_str());
        snprintf(display.xserver, sizeof display.xserver, "%s", server().display().c_str());
        snprintf(other.xserver, sizeof other.xserver, "%s", server().display().c_str());
    }
    void TearDown() override {
        OsSetRandrDisabled(0);
        OsStopX11();
        if (!server().display().empty()) server().Reset();
    }
    static cxtest::DummyXServer &server() { return cxtest::SharedDummyXServer(); }
    cxOsDisplay display{}, other{};
};

std::set<std::string> Sizes(const cxOsDisplayMode *modes, int count) {
    std::set<std::string> s;
    for (int i = 0; i < count; ++i) s.insert(std::to_string(modes[i].width) + "x" + std::to_string(modes[i].height));
    return s;
}

// The display modes of a monitor are those of its output, as xrandr lists
// them: a mode only the second output has is listed for its monitor alone.
TEST_F(ModeSwitch, AMonitorListsTheModesOfItsOutput) {
    ASSERT_TRUE(server().LightSecondOutput());
    server().Xrandr("--newmode 700x500 28.00 700 720 790 880 500 503 513 530");
    server().Xrandr("--addmode DUMMY1 700x500");
    struct Cleanup {
        ~Cleanup() {
            cxtest::SharedDummyXServer().Xrandr("--delmode DUMMY1 700x500");
            cxtest::SharedDummyXServer().Xrandr("--rmmode 700x500");
        }
    } cleanup;
    const char *name = server().display().c_str();
    for (const auto &[monitor, output] : {std::pair{0, "DUMMY0"}, std::pair{1, "DUMMY1"}}) {
        SCOPED_TRACE(output);
        const std::vector<std::string> listed = server().OutputModes(output);
        ASSERT_FALSE(listed.empty());
        const int n = OsGetMonitorModes(name, monitor, nullptr, 0);
        ASSERT_GT(n, 0);
        std::vector<cxOsDisplayMode> modes(static_cast<size_t>(n));
        ASSERT_EQ(OsGetMonitorModes(name, monitor, modes.data(), n), n);
        const std::set<std::string> sizes = Sizes(modes.data(), n);
        EXPECT_EQ(sizes, std::set<std::string>(listed.begin(), listed.end()));
        EXPECT_EQ(sizes.count("700x500"), monitor == 1 ? 1u : 0u);
    }
}

// The smallest mode that holds the display; none, or the one the monitor
// has, switches nothing.
TEST_F(ModeSwitch, TheSmallestModeThatHoldsTheDisplayIsShownAndPutBack) {
    const struct {
        int width, height;
        const char *shown;  // null: not switched
    } cases[] = {
        {640, 480, "640x480+0+0"},  // a mode of that size
        {700, 500, "800x600+0+0"},  // the next one up
        {1024, 768, nullptr},       // the mode it has
        {1000, 700, nullptr},       // only the mode it has holds it
        {2000, 100, nullptr},       // no mode is that wide
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(OsSwitchDisplayMode(&display, 0, c.width, c.height, 32), c.shown ? 1 : 0);
        EXPECT_EQ(OsDisplayModeSwitched(&display), c.shown ? 1 : 0);
        EXPECT_EQ(server().Output("DUMMY0"), c.shown ? c.shown : "1024x768+0+0");
        EXPECT_EQ(server().ScreenSize(), "1024 x 768");  // the screen keeps its size
        // The monitor list follows: a window covering it covers the mode.
        cxOsMonitor *list = OsListDisplayMonitors(display.xserver);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(std::to_string(list->width) + "x" + std::to_string(list->height) + "+0+0",
                  c.shown ? c.shown : "1024x768+0+0");
        OsFreeMonitorList(list);
        EXPECT_EQ(OsRestoreDisplayMode(&display), 0);
        EXPECT_EQ(server().Output("DUMMY0"), "1024x768+0+0");
        EXPECT_EQ(OsDisplayModeSwitched(&display), 0);
    }
}

// Asked again, a display goes from mode to mode without the one it had in
// between, and a size its monitor's own mode holds best puts that back.
TEST_F(ModeSwitch, ASwitchedDisplayChangesModeAndGoesBackToTheMonitorsOwn) {
    EXPECT_EQ(OsSwitchDisplayMode(&display, 0, 640, 480, 0), 1);
    EXPECT_EQ(OsSwitchDisplayMode(&display, 0, 640, 480, 0), 1);  // nothing to do
    EXPECT_EQ(server().Output("DUMMY0"), "640x480+0+0");
    EXPECT_EQ(OsSwitchDisplayMode(&display, 0, 800, 600, 0), 1);
    EXPECT_EQ(server().Output("DUMMY0"), "800x600+0+0");
    EXPECT_EQ(OsSwitchDisplayMode(&display, 0, 1024, 768, 0), 0);
    EXPECT_EQ(server().Output("DUMMY0"), "1024x768+0+0");
    EXPECT_EQ(OsDisplayModeSwitched(&display), 0);
}

// Only the display's own monitor changes; each display puts back its own.
TEST_F(ModeSwitch, TheOtherMonitorKeepsItsMode) {
    ASSERT_TRUE(server().LightSecondOutput());
    EXPECT_EQ(OsSwitchDisplayMode(&other, 1, 640, 480, 0), 1);
    EXPECT_EQ(server().Output("DUMMY1"), "640x480+1024+0");
    EXPECT_EQ(server().Output("DUMMY0"), "1024x768+0+0");
    EXPECT_EQ(OsSwitchDisplayMode(&display, 0, 800, 600, 0), 1);
    EXPECT_EQ(server().Output("DUMMY0"), "800x600+0+0");
    EXPECT_EQ(server().Output("DUMMY1"), "640x480+1024+0");
    OsRestoreDisplayMode(&other);
    EXPECT_EQ(server().Output("DUMMY1"), "800x600+1024+0");
    EXPECT_EQ(server().Output("DUMMY0"), "800x600+0+0");
    // A display moved to the other monitor gives its first one back.
    EXPECT_EQ(OsSwitchDisplayMode(&display, 1, 640, 480, 0), 1);
    EXPECT_EQ(server().Output("DUMMY0"), "1024x768+0+0");
    EXPECT_EQ(server().Output("DUMMY1"), "640x480+1024+0");
    OsRestoreAllDisplayModes();
    EXPECT_EQ(server().Output("DUMMY1"), "800x600+1024+0");
}

// A mode larger than the screen: the screen grows for it and shrinks back.
TEST_F(ModeSwitch, TheScreenGrowsForALargerModeAndShrinksBack) {
    server().Xrandr("--output DUMMY0 --mode 640x480 --fb 640x480");
    ASSERT_EQ(server().Output("DUMMY0"), "640x480+0+0");
    ASSERT_EQ(server().ScreenSize(), "640 x 480");
    EXPECT_EQ(OsSwitchDisplayMode(&display, 0, 800, 600, 0), 1);
    EXPECT_EQ(server().Output("DUMMY0"), "800x600+0+0");
    EXPECT_EQ(server().ScreenSize(), "800 x 600");
    OsRestoreDisplayMode(&display);
    EXPECT_EQ(server().Output("DUMMY0"), "640x480+0+0");
    EXPECT_EQ(server().ScreenSize(), "640 x 480");
}

// Another client set the monitor since: its choice stays.
TEST_F(ModeSwitch, AModeAnotherClientSetIsLeftAlone) {
    EXPECT_EQ(OsSwitchDisplayMode(&display, 0, 640, 480, 0), 1);
    server().Xrandr("--output DUMMY0 --mode 800x600 --fb 1024x768");
    OsRestoreDisplayMode(&display);
    EXPECT_EQ(server().Output("DUMMY0"), "800x600+0+0");
    EXPECT_EQ(OsDisplayModeSwitched(&display), 0);
}

// Without libXrandr (or a monitor no CRTC shows alone) nothing switches.
TEST_F(ModeSwitch, WithoutRandrNothingSwitches) {
    OsSetRandrDisabled(1);
    EXPECT_EQ(OsSwitchDisplayMode(&display, 0, 640, 480, 0), 0);
    EXPECT_EQ(server().Output("DUMMY0"), "1024x768+0+0");
    OsSetRandrDisabled(0);
    server().Xrandr("--setmonitor cxhalf 512/100x768/100+0+0 none");
    cxOsMonitor *list = OsListDisplayMonitors(display.xserver);
    int index = -1, i = 0;
    for (cxOsMonitor *m = list; m; m = m->next, ++i)
        if (m->width == 512) index = i;
    OsFreeMonitorList(list);
    if (index >= 0) {
        EXPECT_EQ(OsSwitchDisplayMode(&display, index, 320, 200, 0), 0);
    }
    server().Xrandr("--delmonitor cxhalf");
    EXPECT_EQ(server().Output("DUMMY0"), "1024x768+0+0");
    if (index < 0) GTEST_SKIP() << "the server took no made-up monitor";
}

// ---- the watchdog ----

// How a process that switched a mode ends.
enum class End { Exit, Abort, Segv, Kill, KillGroup, Restored };

// In a child process: switches monitor 0 to 640x480, tells the parent the
// watchdog's process id, waits for a byte from the parent (or its kill),
// then ends as asked.
struct Child {
    pid_t pid = -1;
    int report = -1, go = -1;
};

Child SwitchInChild(const std::string &server, End end) {
    int reports[2], gos[2];
    Child child;
    if (pipe(reports) != 0 || pipe(gos) != 0) return child;
    child.pid = fork();
    if (child.pid != 0) {
        close(reports[1]);
        close(gos[0]);
        child.report = reports[0];
        child.go = gos[1];
        return child;
    }
    close(reports[0]);
    close(gos[1]);
    setpgid(0, 0);  // a group of its own, for the group's kill
    OsPrepareX11(server.c_str());
    cxOsDisplay d{};
    snprintf(d.xserver, sizeof d.xserver, "%s", server.c_str());
    int32_t watchdog = 0;
    if (OsSwitchDisplayMode(&d, 0, 640, 480, 0) == 1) {
        cxOsXConnection *c = OsOpenXConnection(server.c_str());
        watchdog = OsModeGuardProcessForTests(c);
        OsReleaseXConnection(c);
    }
    if (end == End::Restored) OsRestoreDisplayMode(&d);
    (void)!write(reports[1], &watchdog, sizeof watchdog);
    char byte;
    (void)!read(gos[0], &byte, 1);
    switch (end) {
    case End::Exit:
    case End::Restored: _exit(3);  // no clean-up at all
    case End::Abort: abort();
    case End::Segv: raise(SIGSEGV); break;
    case End::Kill:
    case End::KillGroup: pause(); break;
    }
    _exit(4);
}

// The child's watchdog, once the child has switched.
int32_t WatchdogOf(Child &child) {
    int32_t watchdog = 0;
    if (read(child.report, &watchdog, sizeof watchdog) != ssize_t(sizeof watchdog)) watchdog = -1;
    close(child.report);
    return watchdog;
}

// Lets the child end as it was asked, and waits for it.
void EndChild(Child &child, End end) {
    if (end == End::Kill) kill(child.pid, SIGKILL);
    if (end == End::KillGroup) kill(-child.pid, SIGKILL);
    // A killed child needs no byte: writing to its closed pipe would raise
    // SIGPIPE here once the kernel has ended it.
    if (end != End::Kill && end != End::KillGroup) (void)!write(child.go, "x", 1);
    close(child.go);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// The process exists and has not ended (a zombie has).
bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

bool WaitGone(pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Alive(pid)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST_F(ModeSwitch, TheWatchdogPutsTheModeBackWhenTheProcessDies) {
    const struct {
        End end;
        const char *name;
    } cases[] = {{End::Exit, "exit without clean-up"}, {End::Abort, "abort"},        {End::Segv, "SIGSEGV"},
                 {End::Kill, "SIGKILL"},               {End::KillGroup, "SIGKILL to the process group"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Child child = SwitchInChild(server().display(), c.end);
        ASSERT_GT(child.pid, 0);
        const int32_t watchdog = WatchdogOf(child);
        EXPECT_GT(watchdog, 0);
        EXPECT_EQ(server().Output("DUMMY0"), "640x480+0+0");
        EndChild(child, c.end);
        EXPECT_TRUE(server().WaitForOutput("DUMMY0", "1024x768+0+0")) << server().Output("DUMMY0");
        EXPECT_TRUE(WaitGone(watchdog));  // its work done, it goes
        server().Reset();
    }
}

// A mode the process put back itself is not the watchdog's any more: a
// mode set by another client afterwards survives the process's death.
TEST_F(ModeSwitch, TheWatchdogLeavesAModeThatWasPutBack) {
    Child child = SwitchInChild(server().display(), End::Restored);
    ASSERT_GT(child.pid, 0);
    const int32_t watchdog = WatchdogOf(child);
    ASSERT_GT(watchdog, 0);
    EXPECT_EQ(server().Output("DUMMY0"), "1024x768+0+0");
    server().Xrandr("--output DUMMY0 --mode 800x600 --fb 1024x768");
    EndChild(child, End::Restored);
    EXPECT_TRUE(WaitGone(watchdog));
    EXPECT_EQ(server().Output("DUMMY0"), "800x600+0+0");
}

// The end of the X11 back-end puts the mode back and lets the watchdog go.
TEST_F(ModeSwitch, StoppingTheBackEndPutsTheModeBackAndEndsTheWatchdog) {
    ASSERT_EQ(OsSwitchDisplayMode(&display, 0, 640, 480, 0), 1);
    cxOsXConnection *c = OsOpenXConnection(display.xserver);
    const int watchdog = OsModeGuardProcessForTests(c);
    OsReleaseXConnection(c);
    ASSERT_GT(watchdog, 0);
    EXPECT_TRUE(Alive(watchdog));
    OsStopX11();
    EXPECT_EQ(server().Output("DUMMY0"), "1024x768+0+0");
    EXPECT_TRUE(WaitGone(watchdog));
}

}  // namespace
