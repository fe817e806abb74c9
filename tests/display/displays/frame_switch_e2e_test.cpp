// SetDisplayAttributes switching an attribute that makes the window anew
// (its frame on or off, or its sizing) in the real player under a window
// manager that draws frames: the picture stays where it was on the screen,
// however often the attribute goes back and forth.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/e2e/private_x_server.h"
#include "tests/shell/test_files.h"

// Last: X11's macros would clash with the headers above.
#include "tests/shell/e2e/x_window.h"

namespace {

// Each close request from the window manager flips the attribute and
// names the window after the number of flips ("frame 1", "frame 2", ...).
std::string ToggleApplet(const std::string &attribute, int startsOn) {
    return R"(
.source "=frame_switch.cxs"
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #320
        SETTABLE 2 "height" #240
        SETTABLE 2 "x" #200
        SETTABLE 2 "y" #150
        SETTABLE 2 ")" + attribute + R"(" #)" + std::to_string(startsOn) + R"(
        SETTABLE 2 "title" "frame 0"
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
        LOADK 0 #0
        SETGLOBAL 0 "flips"
        LOADK 0 #)" + std::to_string(startsOn) + R"(
        SETGLOBAL 0 "on"
        GETGLOBAL 0 "installeventhandler"
        NEWTABLE 1 0 0
        CLOSURE 2 flip
        SETTABLE 1 "closewindow" 2
        CALL 0 2 1
        LOADK 5 "flip ready"
)" + cxe2e::ShowString(5) + R"(
wait:   GETGLOBAL 0 "waitevent"
        CALL 0 1 1
        JMP wait
        RETURN 0 1

.function flip
.params 1
        GETGLOBAL 1 "flips"
        ADD 1 1 #1
        SETGLOBAL 1 "flips"
        GETGLOBAL 2 "on"
        SUB 2 #1 2
        SETGLOBAL 2 "on"
        GETGLOBAL 3 "setdisplayattributes"
        NEWTABLE 4 0 0
        SETTABLE 4 ")" + attribute + R"(" 2
        LOADK 5 "frame "
        MOVE 6 1
        CONCAT 5 5 6
        SETTABLE 4 "title" 5
        CALL 3 2 1
        RETURN 0 1
.end
)";
}

bool Managed(Display *dpy) {
    XWindowAttributes root;
    return XGetWindowAttributes(dpy, DefaultRootWindow(dpy), &root) &&
           (root.all_event_masks & SubstructureRedirectMask);
}

// Until the window manager has handled every request sent before: it
// answers a frame-extents request in the order it came. The request is
// sent again now and then: one sent while the manager was still starting
// may never be answered.
bool WindowManagerCaughtUp(Display *dpy) {
    const Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = probe;
    ev.xclient.message_type = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
    ev.xclient.format = 32;
    auto ask = [&] {
        XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XSync(dpy, False);
    };
    ask();
    int polls = 0;
    const bool answered = cxtest::PollUntil([&] {
        if (!cxe2e::ReadProperty(dpy, probe, "_NET_FRAME_EXTENTS", AnyPropertyType, 4).empty()) return true;
        if (++polls % 100 == 0) ask();
        return false;
    });
    XDestroyWindow(dpy, probe);
    XSync(dpy, False);
    return answered;
}

struct Spot {
    int x = -1, y = -1;
    bool operator==(const Spot &o) const { return x == o.x && y == o.y; }
    std::string Text() const { return std::to_string(x) + "," + std::to_string(y); }
};

// Where the window's own area (the picture) is on the screen.
Spot PictureSpot(Display *dpy, Window w) {
    Spot s;
    Window child;
    if (!XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &s.x, &s.y, &child)) s = Spot{};
    return s;
}

class FrameSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        if (server_.display().empty()) GTEST_SKIP() << "no X server of the test's own (Xvfb)";
        saved_ = getenv("DISPLAY") ? getenv("DISPLAY") : "";
        setenv("DISPLAY", server_.display().c_str(), 1);
        // Held for the whole test: the server resets when its last client leaves.
        dpy_ = XOpenDisplay(server_.display().c_str());
        ASSERT_NE(dpy_, nullptr);
        XSetErrorHandler(cxe2e::IgnoreXError);
        wm_ = fork();
        if (wm_ == 0) {
            execlp("openbox", "openbox", "--sm-disable", static_cast<char *>(nullptr));
            _exit(127);
        }
        cxtest::PollUntil([&] { return Managed(dpy_) || waitpid(wm_, nullptr, WNOHANG) != 0; });
        if (!Managed(dpy_)) GTEST_SKIP() << "no window manager (openbox)";
        ASSERT_TRUE(WindowManagerCaughtUp(dpy_));
    }
    void TearDown() override {
        if (wm_ > 0) {
            kill(wm_, SIGTERM);
            waitpid(wm_, nullptr, 0);
        }
        if (dpy_) XCloseDisplay(dpy_);
        if (saved_.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", saved_.c_str(), 1);
    }

    // Runs the applet and flips the attribute four times; after each flip
    // the picture must be where it was first. An empty answer when it was.
    std::string Flip(const std::string &attribute, int startsOn) {
        cxtest::TempDir dir;
        cxe2e::WriteApplet(dir.Path("flip.cxa"), ToggleApplet(attribute, startsOn));
        std::string why = "the player did not start";
        cxe2e::RunOptions options;
        options.withDisplay = true;
        options.workingDir = dir.path();
        options.waitFor = "flip ready";
        options.timeoutSeconds = 20;
        options.onOutput = [&](pid_t pid) {
            why = Watch();
            kill(pid, SIGTERM);
        };
        const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("flip.cxa"), "-FORCEFLUSH"}, options);
        return why.empty() ? why : why + "\n" + r.out + r.err;
    }

    std::string Watch() {
        Spot first;
        for (int flips = 0; flips <= 4; ++flips) {
            const std::string title = "frame " + std::to_string(flips);
            const Window w = cxe2e::WaitForWindow(dpy_, title.c_str());
            if (!w) return "no window \"" + title + "\"";
            if (!WindowManagerCaughtUp(dpy_)) return "the window manager did not answer";
            if (flips == 0) {
                first = PictureSpot(dpy_, w);
            } else {
                // The window manager may still be placing it: wait for the
                // place, then make sure it stays once the manager is done.
                Spot now;
                cxtest::PollUntil([&] { return (now = PictureSpot(dpy_, w)) == first; },
                                  std::chrono::seconds(5));
                if (WindowManagerCaughtUp(dpy_)) now = PictureSpot(dpy_, w);
                if (!(now == first))
                    return "after " + std::to_string(flips) + " flips the picture is at " + now.Text() +
                           ", it was at " + first.Text();
            }
            cxe2e::CloseWindow(dpy_, w);
        }
        return "";
    }

    cxe2e::PrivateXServer server_{"1024x768x24"};
    Display *dpy_ = nullptr;
    pid_t wm_ = -1;
    std::string saved_;
};

TEST_F(FrameSwitch, ThePictureStaysWhereItIs) {
    const struct {
        const char *attribute;
        int startsOn;
    } rows[] = {
        {"borderless", 0},  // the frame goes first
        {"borderless", 1},  // the frame comes first
        {"sizeable", 0},    // the frame stays
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.attribute) + " starting " + std::to_string(row.startsOn));
        EXPECT_EQ(Flip(row.attribute, row.startsOn), "");
    }
}

}  // namespace
