// The pointer watch in the real player, on an X server of the test's own
// with the pointer moved by xdotool: while the player's display has the
// focus, a pointer moved outside its window reaches the script's
// OnMouseMove handler, and MouseX/MouseY follow it; with NOMOUSEHOOK only
// the window's own motion does; and a player whose display is not active
// runs no watch and is not woken by the pointer at all.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/e2e/private_x_server.h"
#include "tests/shell/test_files.h"

// Last: X11's macros (None, Status, ...) would clash with the headers above.
#include "tests/shell/e2e/x_window.h"

namespace {

constexpr const char *kTitle = "Pointer e2e";

// Opens a 200 x 150 display, installs an OnMouseMove handler that adds
// "x y MouseX MouseY" as a line to moves.txt, says READY and waits for
// events until the window is closed.
const char kApplet[] = R"(
.source "=pointer.cxs"
.function moved
.params 1
        GETGLOBAL 1 "log"
        GETTABLE 2 0 "x"
        LOADK 3 " "
        GETTABLE 4 0 "y"
        LOADK 5 " "
        GETGLOBAL 6 "mousex"
        CALL 6 1 2
        LOADK 7 " "
        GETGLOBAL 8 "mousey"
        CALL 8 1 2
        LOADK 9 "\n"
        CONCAT 1 1 9
        SETGLOBAL 1 "log"
        GETGLOBAL 2 "stringtofile"
        MOVE 3 1
        LOADK 4 "moves.txt"
        CALL 2 3 1
        RETURN 0 1
.end
        LOADK 0 ""
        SETGLOBAL 0 "log"
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #200
        SETTABLE 2 "height" #150
        SETTABLE 2 "title" "Pointer e2e"
        SETTABLE 2 "x" #0
        SETTABLE 2 "y" #0
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "installeventhandler"
        NEWTABLE 1 0 0
        CLOSURE 2 moved
        SETTABLE 1 "onmousemove" 2
        CALL 0 2 1
        LOADK 0 "READY"
)";

const char kWait[] = R"(
wait:   GETGLOBAL 0 "waitevent"
        CALL 0 1 1
        JMP wait
        RETURN 0 1
)";

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool HasLine(const std::string &text, const std::string &line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The names of the process's threads (/proc/<pid>/task/*/comm).
std::vector<std::string> ThreadNames(pid_t pid) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        names.push_back(name);
    }
    return names;
}

bool Watching(pid_t pid) {
    for (const std::string &n : ThreadNames(pid))
        if (n == "cx pointer") return true;
    return false;
}

// How often the process's main thread went to sleep and was woken.
long MainThreadWakeups(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return atol(line.c_str() + 24);
    return -1;
}

class PointerWatchE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
        ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
        client_ = std::make_unique<cxe2e::XClient>(server_.display().c_str());
        ASSERT_NE(client_->get(), nullptr);
        cxe2e::WriteApplet(dir_.Path("pointer.cxa"), kApplet + cxe2e::ShowString(0) + kWait);
    }

    // The pointer to a point of the screen, by xdotool; returns once the
    // server has it there (a point where it is already would make xdotool
    // wait for a move that never comes).
    void MoveTo(int x, int y) {
        const std::string command = "DISPLAY=" + server_.display() + " xdotool mousemove --sync " +
                                    std::to_string(x) + " " + std::to_string(y) + " >/dev/null 2>&1";
        EXPECT_EQ(system(command.c_str()), 0);
    }

    // Runs the player with the options while steps(pid, window, origin x,
    // origin y) looks on; the window is closed afterwards, which ends the
    // run. Returns the handler's lines.
    std::string Run(const std::vector<std::string> &options,
                    const std::function<void(pid_t, Window, int, int)> &steps) {
        Display *dpy = client_->get();
        cxe2e::RunOptions run;
        run.workingDir = dir_.path();
        run.waitFor = "READY";
        run.onOutput = [&](pid_t pid) {
            const Window w = cxe2e::WaitForWindow(dpy, kTitle);
            if (!w) {
                ADD_FAILURE() << "no window";
                return;
            }
            int ox = 0, oy = 0;
            Window child;
            XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &ox, &oy, &child);
            steps(pid, w, ox, oy);
            cxe2e::CloseWindow(dpy, w);
            XSync(dpy, False);
        };
        std::vector<std::string> args = {dir_.Path("pointer.cxa"), "-QUIET", "-FORCEFLUSH", "-XSERVER",
                                         server_.display()};
        args.insert(args.end(), options.begin(), options.end());
        const cxe2e::RunResult r = cxe2e::RunPlayer(args, run);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return ReadFile(dir_.Path("moves.txt"));
    }

    void FocusOn(Window w) {
        XSetInputFocus(client_->get(), w, RevertToParent, CurrentTime);
        XSync(client_->get(), False);
    }

    // Waits until the handler wrote the line.
    bool Heard(const std::string &line) {
        return cxtest::PollUntil([&] { return HasLine(ReadFile(dir_.Path("moves.txt")), line); });
    }

    static std::string Line(int x, int y) {
        const std::string p = std::to_string(x) + " " + std::to_string(y);
        return p + " " + p;
    }

    cxe2e::PrivateXServer server_{"640x480x24"};
    std::unique_ptr<cxe2e::XClient> client_;
    cxtest::TempDir dir_;
};

TEST_F(PointerWatchE2E, TheActiveDisplayHearsThePointerOutsideItsWindow) {
    const std::string log = Run({}, [&](pid_t pid, Window w, int ox, int oy) {
        MoveTo(ox + 50, oy + 60);
        FocusOn(w);
        EXPECT_TRUE(cxtest::PollUntil([&] { return Watching(pid); })) << "no pointer-watch thread";
        // Right of and below the window: no motion event reaches it.
        for (const auto &at : {std::pair{400, 300}, std::pair{420, 330}, std::pair{ox + 30, oy + 320}}) {
            MoveTo(at.first, at.second);
            EXPECT_TRUE(Heard(Line(at.first - ox, at.second - oy))) << at.first << "," << at.second;
        }
    });
    EXPECT_FALSE(log.empty());
}

// The pointer moved about while the display was not active: when it
// becomes active again, the display hears where the pointer is now,
// although the pointer does not move after that.
TEST_F(PointerWatchE2E, APointerMovedWhileTheDisplayWasNotActiveIsHeardWhenItBecomesActive) {
    Run({}, [&](pid_t pid, Window w, int ox, int oy) {
        MoveTo(ox + 50, oy + 60);
        FocusOn(w);
        EXPECT_TRUE(Heard(Line(50, 60)));
        FocusOn(None);
        EXPECT_TRUE(cxtest::PollUntil([&] { return !Watching(pid); })) << "the watch outlived the focus";
        // Out of the window, then further: the window hears the first only.
        MoveTo(400, 300);
        MoveTo(430, 310);
        FocusOn(w);
        EXPECT_TRUE(Heard(Line(430 - ox, 310 - oy)));
    });
}

// NOMOUSEHOOK: only the window's own motion is heard; a move outside in
// between never reaches the handler.
TEST_F(PointerWatchE2E, WithNoMouseHookOnlyTheWindowsOwnMotionIsHeard) {
    std::string outside;
    const std::string log = Run({"-NOMOUSEHOOK"}, [&](pid_t pid, Window w, int ox, int oy) {
        MoveTo(ox + 50, oy + 60);
        FocusOn(w);
        MoveTo(ox + 55, oy + 65);
        EXPECT_TRUE(Heard(Line(55, 65)));
        MoveTo(400, 300);
        outside = Line(400 - ox, 300 - oy);
        // Long enough for a watch to look many times over.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
        while (std::chrono::steady_clock::now() < until) {
            EXPECT_FALSE(Watching(pid));
            usleep(50 * 1000);
        }
        MoveTo(ox + 70, oy + 80);
        EXPECT_TRUE(Heard(Line(70, 80)));
    });
    EXPECT_FALSE(HasLine(log, outside)) << log;
}

// Without an active display the player runs no watch, and the pointer
// moving about wakes it not once.
TEST_F(PointerWatchE2E, AnInactiveDisplayIsWokenByNoPointerMove) {
    Run({}, [&](pid_t pid, Window w, int ox, int oy) {
        // Active first, then not: the watch ends with the focus.
        MoveTo(ox + 50, oy + 60);
        FocusOn(w);
        EXPECT_TRUE(cxtest::PollUntil([&] { return Watching(pid); }));
        MoveTo(400, 300);
        FocusOn(None);
        EXPECT_TRUE(cxtest::PollUntil([&] { return !Watching(pid); })) << "the watch outlived the focus";
        // The main thread sleeps in its wait from here on: half a second
        // without a wake-up (the focus's events served).
        long before = MainThreadWakeups(pid);
        const auto until = std::chrono::steady_clock::now() + cxtest::kWatchdog;
        while (std::chrono::steady_clock::now() < until) {
            usleep(500 * 1000);
            const long now = MainThreadWakeups(pid);
            if (now == before) break;
            before = now;
        }
        // Ten moves a watch would each see (more than its period apart):
        // ten wake-ups if one ran.
        for (int i = 0; i < 10; ++i) {
            MoveTo(410 + 10 * i, 305 + 5 * i);
            usleep(50 * 1000);
        }
        const long after = MainThreadWakeups(pid);
        EXPECT_LE(after - before, 2) << "woken by the pointer";
        EXPECT_FALSE(Watching(pid));
    });
}

}  // namespace
