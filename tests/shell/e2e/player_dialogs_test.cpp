// The player's own dialogs on an X server of the test's own: a run started
// from a desktop (no terminal: output to a pipe, input from /dev/null) asks
// for a missing applet and shows its error in a message box; a run marked
// unattended (CX_UNATTENDED=1) shows neither, at a terminal or not, and
// ends by itself. The dialogs are answered with xdotool, repeated until the
// run ends: a key press is lost when the dialog is not focused yet.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/e2e/private_x_server.h"
#include "tests/shell/test_files.h"
#include "tools/test-waits/wait_until.h"
// Last: X11's macros (None, Status, ...) would clash with the headers above.
#include <X11/Xlib.h>

namespace {

const char kFails[] = R"(
.source "=fail.cxs"
.line 7
        GETGLOBAL 0 "peek"
        CALL 0 1 1
        RETURN 0 1
)";

class PlayerDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // Only probed, and left loaded: unloading GTK would leave what its
        // constructors allocated unreachable, which the leak checker reports.
        if (!dlopen("libgtk-x11-2.0.so.0", RTLD_LAZY | RTLD_LOCAL)) GTEST_SKIP() << "no GTK 2";
        if (system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
        if (server_.display().empty()) GTEST_SKIP() << "no Xvfb";
        // Held for the whole test: the server resets when its last client
        // leaves, which would drop a player connecting at that moment.
        x_ = XOpenDisplay(server_.display().c_str());
        ASSERT_NE(x_, nullptr);
    }
    void TearDown() override {
        if (x_) XCloseDisplay(x_);
    }

    // Runs the player on the test's server (stdout a pipe, stdin /dev/null)
    // while another thread answers the window of that title until the run
    // ends: each try focuses it for each step in turn (xdotool commands).
    cxe2e::RunResult RunAnswering(std::vector<std::string> args, bool attended, const std::string &title,
                                  const std::vector<std::string> &steps, const std::string &workingDir = "") {
        args.push_back("-XSERVER");
        args.push_back(server_.display());
        answers_ = 0;
        cxe2e::RunOptions options;
        options.attended = attended;
        options.workingDir = workingDir;
        options.timeoutSeconds = int(cxtest::kWatchdog.count());
        std::atomic<bool> ended{false};
        std::thread answerer([&] {
            const std::string search = "DISPLAY=" + server_.display() +
                                       " timeout 10 xdotool search --onlyvisible --name '" + title + "'";
            const std::string focus = search + " windowfocus --sync ";
            cxtest::PollUntil(
                [&] {
                    for (const std::string &step : steps) {
                        if (ended) return true;
                        // A dialog seen counts as answered: without a window
                        // manager the focus step may report a failure after
                        // the key went through.
                        if (system((search + " >/dev/null 2>&1").c_str()) != 0) continue;
                        ++answers_;
                        const int sent = system((focus + step + " >/dev/null 2>&1").c_str());
                        (void)sent;
                    }
                    return ended.load();
                },
                cxtest::kWatchdog + std::chrono::seconds(30), std::chrono::milliseconds(200));
        });
        cxe2e::RunResult r = cxe2e::RunPlayer(args, options);
        ended = true;
        answerer.join();
        return r;
    }

    cxe2e::PrivateXServer server_;
    ::Display *x_ = nullptr;
    cxtest::TempDir dir_;
    std::atomic<int> answers_{0};
};

// Started without an applet, a desktop run asks for one: cancelled, the run
// ends as a user abort; chosen, the applet runs.
TEST_F(PlayerDialogs, ADesktopRunWithoutAnAppletAsksForOne) {
    {
        SCOPED_TRACE("cancelled");
        cxe2e::RunResult r = RunAnswering({"-QUIET"}, true, "Choose an applet", {"key Escape"});
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_GT(answers_.load(), 0);
    }
    {
        SCOPED_TRACE("chosen");
        const std::string applet = dir_.Path("chosen.cxa");
        cxe2e::WriteApplet(applet, std::string(".source \"=chosen.cxs\"\n        LOADK 0 \"CHOSEN RAN\"\n") +
                                       cxe2e::ShowString(0) + "        RETURN 0 1\n");
        // The location field takes a typed name (what an earlier try left
        // in it is replaced); the first Return may only close the field's
        // completion list, the second opens the file.
        cxe2e::RunResult r = RunAnswering({"-QUIET"}, true, "Choose an applet",
                                          {"key ctrl+l ctrl+a type --delay 20 '" + applet + "'", "key Return",
                                           "key Return"});
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("CHOSEN RAN"), std::string::npos) << r.out;
    }
}

// The applet requester lists applets ("#?.cxa" is its first filter): in a
// folder of a text file and an applet, the list's first row is the applet.
// Listed too, the text file would come first and fail to run.
TEST_F(PlayerDialogs, TheAppletRequesterListsApplets) {
    cxtest::TempDir folder;
    cxtest::WriteText(folder.Path("a.txt"), "no applet\n");
    cxe2e::WriteApplet(folder.Path("b.cxa"), std::string(".source \"=listed.cxs\"\n        LOADK 0 \"LISTED RAN\"\n") +
                                                 cxe2e::ShowString(0) + "        RETURN 0 1\n");
    // GTK's chooser settings of the test's own: without the location field
    // the list takes the focus, on its first row, which Return opens.
    cxtest::TempDir settings;
    std::filesystem::create_directories(settings.Path("gtk-2.0"));
    cxtest::WriteText(settings.Path("gtk-2.0/gtkfilechooser.ini"), "[Filechooser Settings]\nLocationMode=path-bar\n");
    const char *config = getenv("XDG_CONFIG_HOME");
    const std::string savedConfig = config ? config : "";
    setenv("XDG_CONFIG_HOME", settings.path().c_str(), 1);
    cxe2e::RunResult r = RunAnswering({"-QUIET"}, true, "Choose an applet", {"key Return"}, folder.path());
    if (config) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("LISTED RAN"), std::string::npos) << r.out;
}

// A desktop run's error reaches the person in a message box as well as on
// standard output, which nobody reads there.
TEST_F(PlayerDialogs, ADesktopRunShowsItsErrorInAMessageBox) {
    cxe2e::WriteApplet(dir_.Path("fail.cxa"), kFails);
    cxe2e::RunResult r = RunAnswering({dir_.Path("fail.cxa"), "-QUIET"}, true, "CalyxtonePlayer", {"key Return"});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Not enough arguments!\nFile: fail.cxs (current line: 7 - In function: Peek)\n");
    // The box was there to be answered.
    EXPECT_GT(answers_.load(), 0);
}

// Marked unattended, a run with the same server shows nothing and ends by
// itself: the missing applet is named by the usage line, the error by the
// report on standard output. Nothing answers here: a dialog would hold
// the run until the watchdog.
TEST_F(PlayerDialogs, AnUnattendedRunShowsNoDialog) {
    cxe2e::WriteApplet(dir_.Path("fail.cxa"), kFails);
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-QUIET"},
         "Usage: player <applet> [options]   (-HELP lists the options)\nWrong arguments specified!\n"},
        {{dir_.Path("fail.cxa"), "-QUIET"},
         "Not enough arguments!\nFile: fail.cxs (current line: 7 - In function: Peek)\n"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        c.args.push_back("-XSERVER");
        c.args.push_back(server_.display());
        cxe2e::RunOptions options;
        options.timeoutSeconds = int(cxtest::kWatchdog.count());
        cxe2e::RunResult r = cxe2e::RunPlayer(c.args, options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
    }
}

// At a terminal too: someone who marked the run unattended gets the console
// line and the end of the run, no box.
TEST_F(PlayerDialogs, AnUnattendedRunAtATerminalShowsNoDialog) {
    cxe2e::WriteApplet(dir_.Path("fail.cxa"), kFails);
    const std::string applet = dir_.Path("fail.cxa");
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("CX_UNATTENDED", "1", 1);
        const char *emulator = CX_TEST_EMULATOR;
        const std::string server = server_.display();
        if (*emulator)
            execlp(emulator, emulator, cxe2e::PlayerPath(), applet.c_str(), "-QUIET", "-XSERVER", server.c_str(),
                   static_cast<char *>(nullptr));
        else
            execl(cxe2e::PlayerPath(), cxe2e::PlayerPath(), applet.c_str(), "-QUIET", "-XSERVER", server.c_str(),
                  static_cast<char *>(nullptr));
        _exit(127);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    std::string out;
    int status = -1;
    const bool ended = cxtest::PollUntil(
        [&] {
            char buf[512];
            for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
            return waitpid(pid, &status, WNOHANG) == pid;
        },
        cxtest::kWatchdog, std::chrono::milliseconds(20));
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(master);
    EXPECT_TRUE(ended) << out;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
    EXPECT_NE(out.find("Not enough arguments!"), std::string::npos) << out;
}

}  // namespace
