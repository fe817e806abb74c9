// Full screens switch the screen mode of their monitor, and every way the
// run can leave a full screen puts the mode back: the real player on an
// X server that has modes (Xorg's dummy driver), the mode read with xrandr
// before, during and after each way out.
//
// Where the player is to put the mode back itself, its watchdog is stopped
// (SIGSTOP) for the time being, so that what xrandr shows is the player's
// own doing; let go afterwards, it must leave the mode alone and end. Where
// the player dies (a fatal signal, SIGKILL), the watchdog puts it back.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"
#include "tests/window/x11/dummy_x_server.h"

namespace {

using cxe2e::RunOptions;
using cxe2e::RunResult;

constexpr const char *kOriginal = "1024x768+0+0";

bool Has(const std::string &out, const std::string &text) { return out.find(text) != std::string::npos; }

std::string ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The process exists and has not ended (a zombie has).
bool Alive(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool WaitGone(pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Alive(pid)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The player's watchdog: a living process other than the player whose
// command line names the applet (a fork of the player keeps it).
pid_t FindWatchdog(const std::string &applet, pid_t player) {
    DIR *proc = opendir("/proc");
    if (!proc) return 0;
    pid_t found = 0;
    while (dirent *e = readdir(proc)) {
        const pid_t pid = pid_t(atoi(e->d_name));
        if (pid <= 0 || pid == player || pid == getpid()) continue;
        std::string cmdline = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (Has(cmdline, applet) && Alive(pid)) found = pid;
    }
    closedir(proc);
    return found;
}

// Waits for the file the test creates: a pause of 20 ms between looks.
// Uses registers 0 to 4, the global "pausing" and the function "done".
std::string Gate(const std::string &label, const std::string &file) {
    return label + ":  LOADBOOL 1 1 0\n"
                   "        SETGLOBAL 1 \"pausing\"\n"
                   "        GETGLOBAL 1 \"settimeout\"\n"
                   "        LOADNIL 2 2\n"
                   "        CLOSURE 3 done\n"
                   "        LOADK 4 #20\n"
                   "        CALL 1 4 1\n" +
           label + "w: GETGLOBAL 1 \"waitevent\"\n"
                   "        CALL 1 1 1\n"
                   "        GETGLOBAL 1 \"pausing\"\n"
                   "        TEST 1 1 1\n"
                   "        JMP " + label + "w\n"
                   "        GETGLOBAL 0 \"exists\"\n"
                   "        LOADK 1 \"" + file + "\"\n"
                   "        CALL 0 2 2\n"
                   "        EQ 0 0 #1\n"
                   "        JMP " + label + "\n";
}

std::string Say(const std::string &text) { return "        LOADK 0 \"" + text + "\"\n" + cxe2e::ShowString(0); }

// Creates display 1 at 640x480 (full screen when `mode` says so), opens
// it, says "SWITCHED", waits for the file "go", takes the way out, says
// "AFTER", waits for the file "end" and returns.
std::string Applet(const std::string &dir, const std::string &mode, const std::string &wayOut) {
    std::string s = ".source \"=modes.cxs\"\n"
                    "        GETGLOBAL 0 \"createdisplay\"\n"
                    "        LOADK 1 #1\n"
                    "        NEWTABLE 2 0 0\n"
                    "        SETTABLE 2 \"width\" #640\n"
                    "        SETTABLE 2 \"height\" #480\n"
                    "        SETTABLE 2 \"title\" \"Modes\"\n";
    if (!mode.empty()) s += "        SETTABLE 2 \"mode\" \"" + mode + "\"\n";
    s += "        CALL 0 3 1\n"
         "        GETGLOBAL 0 \"opendisplay\"\n"
         "        LOADK 1 #1\n"
         "        CALL 0 2 1\n" +
         Say("SWITCHED") + Gate("gogate", dir + "/go") + wayOut + Say("AFTER") + Gate("endgate", dir + "/end") +
         "        RETURN 0 1\n"
         ".function done\n"
         ".params 1\n"
         "        LOADBOOL 1 0 0\n"
         "        SETGLOBAL 1 \"pausing\"\n"
         "        RETURN 0 1\n"
         ".end\n";
    return s;
}

std::string Call(const std::string &command, const std::string &argument) {
    return "        GETGLOBAL 0 \"" + command + "\"\n        LOADK 1 " + argument + "\n        CALL 0 2 1\n";
}

void Touch(const std::string &path) { std::ofstream(path) << "x"; }

class PlayerModes : public ::testing::Test {
protected:
    void SetUp() override {
        if (server().display().empty()) GTEST_SKIP() << "Xorg with the dummy driver cannot start here";
        server().Reset();
        ASSERT_EQ(server().Output("DUMMY0"), kOriginal);
        // Players killed by fatal signals leave no core files behind.
        rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
    }
    void TearDown() override {
        if (!server().display().empty()) server().Reset();
    }
    static cxtest::DummyXServer &server() { return cxtest::SharedDummyXServer(); }

    // Runs the applet; at "SWITCHED" reads the mode and calls `then` with
    // the player's process id.
    RunResult Run(const std::string &source, const std::vector<std::string> &options,
                  const std::function<void(pid_t)> &then, RunOptions run = {}) {
        cxe2e::WriteApplet(applet(), source);
        std::vector<std::string> args = {applet(), "-QUIET", "-FORCEFLUSH", "-XSERVER", server().display()};
        args.insert(args.end(), options.begin(), options.end());
        run.timeoutSeconds = 120;
        run.waitFor = "SWITCHED";
        run.onOutput = [&](pid_t pid) {
            during = server().Output("DUMMY0");
            then(pid);
        };
        return cxe2e::RunPlayer(args, run);
    }
    std::string applet() const { return dir.Path("modes.cxa"); }

    cxtest::TempDir dir;
    std::string during;
};

// The ways out the player lives through: it puts the mode back itself
// (its watchdog is held meanwhile), and the watchdog, let go, leaves it.
TEST_F(PlayerModes, EveryWayOutThePlayerLivesThroughPutsTheModeBack) {
    const struct {
        const char *name;
        std::string wayOut;  // the applet's after "go"
        int signal;          // sent at "SWITCHED" instead of "go", 0 none
        bool whileRunning;   // the mode is back while the player still runs
        int status;
    } cases[] = {
        {"back to a window", Call("changedisplaymode", "#1"), 0, true, 0},
        {"closing the display", Call("closedisplay", "#1"), 0, true, 0},
        {"the end of the run", "        RETURN 0 1\n", 0, false, 0},
        {"an error", Call("error", "\"Stopped here\""), 0, false, 1},
        {"SIGTERM", "", SIGTERM, false, 0},
        {"SIGINT", "", SIGINT, false, 0},
        {"SIGHUP", "", SIGHUP, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pid_t watchdog = 0;
        bool backWhileRunning = false;
        const RunResult r = Run(Applet(dir.path(), "fullscreen", c.wayOut), {}, [&](pid_t pid) {
            watchdog = FindWatchdog(applet(), pid);
            if (watchdog > 0) kill(watchdog, SIGSTOP);
            if (c.signal) {
                kill(pid, c.signal);
                return;
            }
            Touch(dir.Path("go"));
            if (c.whileRunning) {
                backWhileRunning = server().WaitForOutput("DUMMY0", kOriginal) && Alive(pid);
                Touch(dir.Path("end"));
            }
        });
        EXPECT_EQ(during, "640x480+0+0");
        EXPECT_GT(watchdog, 0) << "no watchdog";
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.signal, 0) << strsignal(r.signal) << "\n" << r.out << r.err;
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.whileRunning) {
            EXPECT_TRUE(backWhileRunning);
            EXPECT_TRUE(Has(r.out, "AFTER")) << r.out;
        }
        if (c.status) {
            EXPECT_TRUE(Has(r.out, "Stopped here")) << r.out;
        }
        // The player has ended with its watchdog held: the mode it shows
        // now is the player's own doing.
        EXPECT_EQ(server().Output("DUMMY0"), kOriginal);
        if (watchdog > 0) {
            kill(watchdog, SIGCONT);
            EXPECT_TRUE(WaitGone(watchdog));
        }
        EXPECT_EQ(server().Output("DUMMY0"), kOriginal);
        server().Reset();
        unlink(dir.Path("go").c_str());
        unlink(dir.Path("end").c_str());
    }
}

// The player dies: its watchdog puts the mode back.
TEST_F(PlayerModes, APlayerThatDiesHasItsModePutBackByTheWatchdog) {
    for (const int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        pid_t watchdog = 0;
        const RunResult r = Run(Applet(dir.path(), "fullscreen", ""), {}, [&](pid_t pid) {
            watchdog = FindWatchdog(applet(), pid);
            kill(pid, sig);
        });
        EXPECT_EQ(during, "640x480+0+0");
        EXPECT_FALSE(r.timedOut);
        // Ended by the signal (or, under the address sanitizer, by its
        // report of it), never through the clean-up.
        EXPECT_FALSE(r.signal == 0 && r.status == 0) << r.out << r.err;
        EXPECT_TRUE(server().WaitForOutput("DUMMY0", kOriginal)) << server().Output("DUMMY0");
        EXPECT_GT(watchdog, 0);
        if (watchdog > 0) {
            EXPECT_TRUE(WaitGone(watchdog));
        }
        server().Reset();
    }
}

// The size the mode is chosen for: the display's own, SCRWIDTH and
// SCRHEIGHT, or the mode requester's choice, whose list holds the
// monitor's modes (the terminal's list here: GTK is kept from loading).
TEST_F(PlayerModes, TheModeIsChosenByTheDisplayTheOptionsOrTheRequester) {
    std::vector<std::string> sizes = server().OutputModes("DUMMY0");
    ASSERT_FALSE(sizes.empty());
    auto side = [](const std::string &s, bool height) {
        return atoi(height ? s.c_str() + s.find('x') + 1 : s.c_str());
    };
    std::sort(sizes.begin(), sizes.end(), [&](const std::string &a, const std::string &b) {
        return side(a, false) != side(b, false) ? side(a, false) < side(b, false) : side(a, true) < side(b, true);
    });
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    const size_t pick = size_t(std::find(sizes.begin(), sizes.end(), "800x600") - sizes.begin());
    ASSERT_LT(pick, sizes.size());

    const std::string libs = dir.Path("nogtk");
    ASSERT_EQ(mkdir(libs.c_str(), 0700), 0);
    for (const char *name : {"libgtk-x11-2.0.so.0", "libgtk-x11-2.0.so"}) cxtest::WriteBytes(libs + "/" + name, {});
    const char *oldPath = getenv("LD_LIBRARY_PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("LD_LIBRARY_PATH", libs.c_str(), 1);

    const struct {
        const char *name;
        std::string mode;
        std::vector<std::string> options;
        std::string input;
        const char *shown;
    } cases[] = {
        {"the display's size", "fullscreen", {}, "", "640x480+0+0"},
        {"FULLSCREEN", "", {"-FULLSCREEN"}, "", "640x480+0+0"},
        {"SCRWIDTH and SCRHEIGHT", "", {"-FULLSCREEN", "-SCRWIDTH", "800", "-SCRHEIGHT", "600"}, "", "800x600+0+0"},
        {"the requester's first fitting mode", "", {"-MODEREQUESTER"}, "\n", "640x480+0+0"},
        {"the requester's choice", "", {"-MODEREQUESTER"}, std::to_string(pick + 1) + "\n", "800x600+0+0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions run;
        run.input = c.input;
        // The typed answer reaches the prompt: an unattended run cancels it.
        run.attended = !c.input.empty();
        const RunResult r = Run(Applet(dir.path(), c.mode, ""), c.options,
                                [&](pid_t) {
                                    Touch(dir.Path("go"));
                                    Touch(dir.Path("end"));
                                },
                                run);
        EXPECT_EQ(during, c.shown);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(server().Output("DUMMY0"), kOriginal);
        if (!c.input.empty()) {
            // Every mode of the monitor, in order, and nothing else.
            for (size_t i = 0; i < sizes.size(); ++i)
                EXPECT_TRUE(Has(r.out, std::to_string(i + 1) + ": " + sizes[i] + "\n")) << sizes[i] << "\n" << r.out;
            EXPECT_FALSE(Has(r.out, std::to_string(sizes.size() + 1) + ": ")) << r.out;
        }
        server().Reset();
        unlink(dir.Path("go").c_str());
        unlink(dir.Path("end").c_str());
    }
    if (oldPath) setenv("LD_LIBRARY_PATH", savedPath.c_str(), 1);
    else unsetenv("LD_LIBRARY_PATH");
}

}  // namespace
