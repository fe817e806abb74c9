// The end of a run that something outside the script brings: a stop
// signal ends it as a user abort through the normal clean-up, whatever the
// player waits on (the script, a mode requester's dialog or its terminal
// prompt), and an X server that dies under it ends it with the report of
// the lost connection, never by a signal.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/e2e/private_x_server.h"
#include "tests/shell/e2e/x_proxy.h"
#include "tests/shell/test_files.h"
#include "tests/streams/whole_file_check.h"
// Last: X11's macros (None, Status, ...) would clash with the headers above.
#include <X11/Xlib.h>

namespace {

using cxe2e::RunOptions;
using cxe2e::RunResult;

bool Has(const std::string &out, const std::string &text) { return out.find(text) != std::string::npos; }

// A run that ended as a user abort: by itself, with success, saying nothing.
void ExpectUserAbort(const RunResult &r) {
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0) << strsignal(r.signal);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(Has(r.out, "User abort")) << r.out;
    EXPECT_FALSE(Has(r.out, "Error")) << r.out;
}

// ---- stop signals while the script runs ----

TEST(PlayerSignals, AStopSignalEndsTheRunWithItsCleanUp) {
    // Makes a temporary file (deleted by the clean-up), says "WAITING" and
    // loops for ever.
    const std::string source = std::string(".source \"=stop.cxs\"\n"
                                           "        GETGLOBAL 0 \"gettempfilename\"\n"
                                           "        CALL 0 1 1\n"
                                           "        LOADK 0 \"WAITING\"\n") +
                               cxe2e::ShowString(0) + ".line 9\nagain:  JMP again\n        RETURN 0 1\n";
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        cxtest::TempDir dir;
        const std::string temp = dir.Path("temp");
        ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
        cxe2e::WriteApplet(dir.Path("stop.cxa"), source);
        size_t during = 0;
        RunOptions options;
        options.waitFor = "WAITING";
        options.onOutput = [&](pid_t pid) {
            during = cxtest::FolderEntries(temp).size();
            kill(pid, sig);
        };
        options.timeoutSeconds = 60;
        const RunResult r =
            cxe2e::RunPlayer({dir.Path("stop.cxa"), "-QUIET", "-FORCEFLUSH", "-TEMPDIR", temp}, options);
        ExpectUserAbort(r);
        EXPECT_EQ(during, 1u);
        EXPECT_TRUE(cxtest::FolderEntries(temp).empty());
    }
}

// ---- a stop signal while the mode requester waits ----

// Creates a display titled title and opens it, which first asks for the
// mode; says "OPENING" before and "OPENED" after.
std::string OpeningSource(const std::string &title) {
    return ".source \"=mode.cxs\"\n"
           "        GETGLOBAL 0 \"createdisplay\"\n"
           "        LOADK 1 #1\n"
           "        NEWTABLE 2 0 0\n"
           "        SETTABLE 2 \"width\" #320\n"
           "        SETTABLE 2 \"height\" #200\n"
           "        SETTABLE 2 \"title\" \"" +
           title +
           "\"\n"
           "        CALL 0 3 1\n"
           "        LOADK 0 \"OPENING\"\n" +
           cxe2e::ShowString(0) +
           "        GETGLOBAL 0 \"opendisplay\"\n"
           "        LOADK 1 #1\n"
           "        CALL 0 2 1\n"
           "        LOADK 0 \"OPENED\"\n" +
           cxe2e::ShowString(0) + "        RETURN 0 1\n";
}

// A top-level window of that title on the server, or 0.
Window FindTitledWindow(::Display *x, const std::string &title) {
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(x, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char *name = nullptr;
        if (XFetchName(x, children[i], &name) && name) {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

class ModeRequester : public ::testing::Test {
protected:
    void SetUp() override {
        if (server_.display().empty()) GTEST_SKIP() << "no Xvfb";
    }
    cxe2e::PrivateXServer server_{"800x600x24"};
    cxtest::TempDir dir_;
};

// The dialog on the screen, then SIGTERM: the dialog goes and the run ends
// as a user abort, without a second signal.
TEST_F(ModeRequester, AStopSignalEndsTheDialog) {
    // Only probed, and left loaded: unloading GTK would leave what its
    // constructors allocated unreachable, which the leak checker reports.
    if (!dlopen("libgtk-x11-2.0.so.0", RTLD_LAZY | RTLD_LOCAL)) GTEST_SKIP() << "no GTK 2";
    ::Display *x = XOpenDisplay(server_.display().c_str());
    ASSERT_NE(x, nullptr);
    // The player's windows come and go while they are looked at: a vanished
    // window reads as none.
    XSetErrorHandler([](::Display *, XErrorEvent *) { return 0; });
    const char *saved = getenv("DISPLAY");
    const std::string savedDisplay = saved ? saved : "";
    setenv("DISPLAY", server_.display().c_str(), 1);
    for (const char *option : {"-MODEREQUESTER", "-ASKDISPLAYMODE"}) {
        SCOPED_TRACE(option);
        const std::string title = std::string("Stop ") + (option + 1);
        cxe2e::WriteApplet(dir_.Path("mode.cxa"), OpeningSource(title));
        bool dialog = false;
        RunOptions options;
        options.withDisplay = true;
        options.attended = true;  // an unattended run shows no requester
        options.timeoutSeconds = 60;
        options.waitFor = "OPENING";
        options.onOutput = [&](pid_t pid) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!(dialog = FindTitledWindow(x, title) != 0) && std::chrono::steady_clock::now() < until)
                usleep(50 * 1000);
            kill(pid, SIGTERM);
        };
        const RunResult r = cxe2e::RunPlayer({dir_.Path("mode.cxa"), "-QUIET", "-FORCEFLUSH", option}, options);
        EXPECT_TRUE(dialog) << "the requester never showed";
        ExpectUserAbort(r);
        EXPECT_FALSE(Has(r.out, "OPENED")) << r.out;
    }
    if (savedDisplay.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", savedDisplay.c_str(), 1);
    XCloseDisplay(x);
}

// Without GTK the requester is a prompt on the terminal, which nobody
// answers: SIGTERM ends it the same. GTK is kept from loading by libraries
// of its names that are no libraries, found first on the library path.
TEST_F(ModeRequester, AStopSignalEndsTheTerminalPrompt) {
    cxe2e::WriteApplet(dir_.Path("mode.cxa"), OpeningSource("Prompted"));
    const std::string libs = dir_.Path("nogtk");
    ASSERT_EQ(mkdir(libs.c_str(), 0700), 0);
    for (const char *name : {"libgtk-x11-2.0.so.0", "libgtk-x11-2.0.so"}) cxtest::WriteBytes(libs + "/" + name, {});
    const char *oldPath = getenv("LD_LIBRARY_PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("LD_LIBRARY_PATH", libs.c_str(), 1);
    RunOptions options;
    options.holdInput = true;
    options.attended = true;  // an unattended run prompts for nothing
    options.timeoutSeconds = 60;
    options.waitFor = "Choice:";
    options.onOutput = [](pid_t pid) { kill(pid, SIGTERM); };
    const RunResult r = cxe2e::RunPlayer(
        {dir_.Path("mode.cxa"), "-QUIET", "-FORCEFLUSH", "-XSERVER", server_.display(), "-ASKDISPLAYMODE"}, options);
    if (oldPath) setenv("LD_LIBRARY_PATH", savedPath.c_str(), 1);
    else unsetenv("LD_LIBRARY_PATH");
    EXPECT_TRUE(Has(r.out, "Choice:")) << r.out;
    ExpectUserAbort(r);
    EXPECT_FALSE(Has(r.out, "OPENED")) << r.out;
}

// ---- the X server dies under the player ----

// Opens a display, says "DRAWING" and draws into it without a pause, so
// that the player keeps writing to the server.
std::string DrawingSource() {
    return std::string(R"(
.source "=lost.cxs"
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #320
        SETTABLE 2 "height" #200
        SETTABLE 2 "title" "Lost"
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "setfillstyle"
        LOADK 1 #1
        CALL 0 2 1
        LOADK 0 "DRAWING"
)") + cxe2e::ShowString(0) + R"(
        LOADK 10 #0
loop:   GETGLOBAL 0 "box"
        MOVE 1 10
        LOADK 2 #0
        LOADK 3 #100
        LOADK 4 #100
        LOADK 5 #16711680
        CALL 0 6 1
        ADD 10 10 #1
        MOD 10 10 #200
        JMP loop
        RETURN 0 1
)";
}

// The player on display, drawing, and what happens to the server once it
// draws; the run must end with the report of the lost connection.
void ExpectLostConnectionReport(const std::string &applet, const std::string &display,
                                const std::function<void()> &serverGoes) {
    const char *saved = getenv("DISPLAY");
    const std::string savedDisplay = saved ? saved : "";
    setenv("DISPLAY", display.c_str(), 1);
    RunOptions options;
    options.withDisplay = true;
    options.timeoutSeconds = 60;
    options.waitFor = "DRAWING";
    options.onOutput = [&](pid_t) { serverGoes(); };
    const RunResult r = cxe2e::RunPlayer({applet, "-QUIET", "-FORCEFLUSH"}, options);
    if (savedDisplay.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", savedDisplay.c_str(), 1);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0) << strsignal(r.signal) << "\n" << r.out << r.err;
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "Cannot open connection to X server!")) << r.out;
}

// The server stops reading in the middle of the player's writes, as one
// that dies between the player's look at the connection and its write:
// the write fails (EPIPE) instead of ending the process (SIGPIPE).
TEST(PlayerLostServer, AWriteToTheDeadServerEndsWithTheReport) {
    cxtest::TempDir dir;
    cxe2e::WriteApplet(dir.Path("lost.cxa"), DrawingSource());
    cxe2e::PrivateXServer server;
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    cxe2e::XProxy proxy(server.display());
    ASSERT_FALSE(proxy.display().empty());
    ExpectLostConnectionReport(dir.Path("lost.cxa"), proxy.display(), [&] { proxy.StopReading(); });
}

// The server killed while the player draws, a few times: whichever of the
// player's reads and writes meets the dead connection first, the run ends
// with the report.
TEST(PlayerLostServer, AKilledServerEndsTheRunWithTheReport) {
    cxtest::TempDir dir;
    cxe2e::WriteApplet(dir.Path("lost.cxa"), DrawingSource());
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        cxe2e::PrivateXServer server;
        if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
        ExpectLostConnectionReport(dir.Path("lost.cxa"), server.display(), [&] { server.Kill(); });
    }
}

}  // namespace
