// The player binary with an X display: an error is reported in the
// requester's form on standard output, which names the failing command; a
// message box shows it too when the run is not marked unattended.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/e2e/private_x_server.h"
#include "tests/shell/test_files.h"
// Last: X11's macros (None, Status, ...) would clash with the headers above.
#include <X11/Xlib.h>

namespace {

TEST(PlayerX11, TheReportNamesTheFailingCommand) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    cxe2e::WriteApplet(dir.Path("fail.cxa"), R"(
.source "=fail.cxs"
.line 7
        GETGLOBAL 0 "peek"
        CALL 0 1 1
        RETURN 0 1
)");
    cxe2e::RunOptions options;
    options.withDisplay = true;
    cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("fail.cxa"), "-QUIET"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Not enough arguments!\nFile: fail.cxs (current line: 7 - In function: Peek)\n");
}

// A top-level window of that title on the server, or 0.
Window FindTitledWindow(::Display *x, const char *title) {
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(x, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char *name = nullptr;
        if (XFetchName(x, children[i], &name) && name) {
            if (strcmp(name, title) == 0) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// Without a requester adapter, the report's GTK message box is for someone
// who can close it: at a terminal as at a desktop (player_dialogs_test.cpp).
// Every other run here is marked unattended and ends without one.
TEST(PlayerX11, AtATerminalTheReportIsAlsoAMessageBox) {
    // Only probed, and left loaded: unloading GTK would leave what its
    // constructors allocated unreachable, which the leak checker reports.
    if (!dlopen("libgtk-x11-2.0.so.0", RTLD_LAZY | RTLD_LOCAL)) GTEST_SKIP() << "no GTK 2";
    cxe2e::PrivateXServer server;
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    ::Display *x = XOpenDisplay(server.display().c_str());
    ASSERT_NE(x, nullptr);
    cxtest::TempDir dir;
    cxe2e::WriteApplet(dir.Path("fail.cxa"), R"(
.source "=fail.cxs"
.line 7
        GETGLOBAL 0 "peek"
        CALL 0 1 1
        RETURN 0 1
)");
    const std::string applet = dir.Path("fail.cxa");
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("DISPLAY", server.display().c_str(), 1);
        // Someone sits at this terminal: the run is not marked unattended.
        unsetenv("CX_UNATTENDED");
        // A cross build's player runs under the build's emulator.
        const char *emulator = CX_TEST_EMULATOR;
        if (*emulator)
            execlp(emulator, emulator, cxe2e::PlayerPath(), applet.c_str(), "-QUIET", static_cast<char *>(nullptr));
        else
            execl(cxe2e::PlayerPath(), cxe2e::PlayerPath(), applet.c_str(), "-QUIET", static_cast<char *>(nullptr));
        _exit(127);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    std::string out;
    Window box = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!box && std::chrono::steady_clock::now() < until) {
        char buf[512];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
        box = FindTitledWindow(x, "CalyxtonePlayer");
        if (!box) usleep(50 * 1000);
    }
    // The box waits for a click that never comes.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    XCloseDisplay(x);
    EXPECT_NE(box, 0u) << out;
    EXPECT_NE(out.find("Not enough arguments!"), std::string::npos) << out;
}

TEST(PlayerX11, AReturningAppletRunsWithTheDisplayAvailable) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    cxe2e::WriteApplet(dir.Path("ok.cxa"), ".source \"=ok.cxs\"\n        RETURN 0 1\n");
    cxe2e::RunOptions options;
    options.withDisplay = true;
    cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("ok.cxa"), "-QUIET"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST(PlayerX11, DeclaredDisplayIsOpenWhenTheScriptStarts) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    cxtools::DeclaredItem display;
    display.type = 21;
    display.id = 1;
    display.name = "E2E display";
    display.tags = {{"width", 1, 200, ""}, {"height", 1, 100, ""}};
    // CloseDisplay fails for a display that is not open; FreeDisplay of the
    // current display fails: both show in the exit status.
    cxe2e::WriteApplet(dir.Path("decl.cxa"), R"(
.source "=decl.cxs"
        GETGLOBAL 0 "closedisplay"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "freedisplay"
        LOADK 1 #1
        CALL 0 2 1
        RETURN 0 1
)",
                       {display});
    cxe2e::RunOptions options;
    options.withDisplay = true;
    cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("decl.cxa"), "-QUIET"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Cannot free the active display!\nFile: decl.cxs (current line: 1 - In function: FreeDisplay)\n");
}

// Opening the declared displays is a progress line of the start-up, ended
// by "And Action!"; from then on the run's own loads print no progress
// line. -QUIET leaves out both.
TEST(PlayerX11, TheStartUpSaysWhenTheDisplaysAreReady) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    cxtools::DeclaredItem display;
    display.type = 21;
    display.id = 1;
    display.name = "E2E display";
    display.tags = {{"width", 1, 200, ""}, {"height", 1, 100, ""}};
    // A load the run makes itself (it fails: no such file).
    cxe2e::WriteApplet(dir.Path("ready.cxa"), R"(
.source "=ready.cxs"
        GETGLOBAL 0 "loadbrush"
        LOADK 1 #1
        LOADK 2 "none.png"
        CALL 0 3 1
        RETURN 0 1
)",
                       {display});
    cxe2e::RunOptions options;
    options.withDisplay = true;
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "-QUIET" : "not quiet");
        std::vector<std::string> args = {dir.Path("ready.cxa")};
        if (quiet) args.push_back("-QUIET");
        const cxe2e::RunResult r = cxe2e::RunPlayer(args, options);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(r.out.find("Preparing display...done\nAnd Action!\n") != std::string::npos, !quiet) << r.out;
        EXPECT_EQ(r.out.find("Loading brush"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("none.png"), std::string::npos) << r.out;  // the error names it
    }
}

// A listening socket where an X server of that display number would be
// (the abstract name Xlib tries first): it counts the clients that came.
class SilentXSocket {
public:
    SilentXSocket() {
        for (int n = 700 + int(getpid() % 200); n < 1500 && fd_ < 0; n += 200) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0) return;
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
            memcpy(a.sun_path + 1, name.data(), name.size());
            const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (bind(fd, reinterpret_cast<sockaddr *>(&a), len) == 0 && listen(fd, 8) == 0) {
                fd_ = fd;
                display_ = ":" + std::to_string(n);
            } else {
                close(fd);
            }
        }
    }
    ~SilentXSocket() {
        if (fd_ >= 0) close(fd_);
    }
    const std::string &display() const { return display_; }
    int TakeClients() {
        int n = 0;
        while (true) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) break;
            close(c);
            ++n;
        }
        return n;
    }

private:
    int fd_ = -1;
    std::string display_;
};

// An applet that shows nothing does not wait on the X server: the player
// reaches it only for a display, a bitmap or a report. (The server here
// never answers, so a player that connected at start would hang.)
TEST(PlayerX11, AnAppletThatShowsNothingNeverConnects) {
    SilentXSocket server;
    if (server.display().empty()) GTEST_SKIP() << "no abstract socket";
    cxtest::TempDir dir;
    cxe2e::WriteApplet(dir.Path("ok.cxa"), R"(
.source "=ok.cxs"
.line 1
        GETGLOBAL 0 "upperstr"
        LOADK 1 "ran"
        CALL 0 2 1
        RETURN 0 1
)");
    const std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("DISPLAY", server.display().c_str(), 1);
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.timeoutSeconds = 30;
    cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("ok.cxa"), "-QUIET"}, options);
    const int clients = server.TakeClients();
    // the socket is where Xlib looks: a client of ours is counted
    const std::string probe = "/tmp/.X11-unix/X" + server.display().substr(1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path + 1, probe.data(), probe.size());
    const bool reached =
        connect(fd, reinterpret_cast<sockaddr *>(&a), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + probe.size())) == 0;
    close(fd);
    if (saved.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(clients, 0);
    EXPECT_TRUE(reached);
    EXPECT_EQ(server.TakeClients(), 1);
}

// On a server that resets when its last client leaves, the player starts
// every time: nothing closes the connection between the start-up and the
// end, not even a display closed and opened again.
TEST(PlayerX11, StartsEveryTimeOnAServerThatResetsWhenLeft) {
    cxe2e::PrivateXServer server;
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    cxtest::TempDir dir;
    cxe2e::WriteApplet(dir.Path("open.cxa"), R"(
.source "=open.cxs"
.line 1
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #64
        SETTABLE 2 "height" #48
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
.line 2
        GETGLOBAL 0 "closedisplay"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
        RETURN 0 1
)");
    const std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("DISPLAY", server.display().c_str(), 1);
    cxe2e::RunOptions options;
    options.withDisplay = true;
    int failed = 0;
    std::string first;
    for (int i = 0; i < 50; ++i) {
        cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("open.cxa"), "-QUIET"}, options);
        if (r.status != 0) {
            if (!failed++) first = r.out + r.err;
        }
    }
    if (saved.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(failed, 0) << first;
}

// Flip with sync waits for the display's next frame: the player paces
// synced frames to the monitor's refresh (60 Hz on a virtual server that
// reports none), so 30 of them take at least 29 frame times.
TEST(PlayerX11, SyncedFlipsKeepTheMonitorsPace) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    cxe2e::WriteApplet(dir.Path("flip.cxa"), R"(
.source "=flip.cxs"
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #64
        SETTABLE 2 "height" #48
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "begindoublebuffer"
        CALL 0 1 1
        LOADK 10 #0
        LOADK 11 #30
        LOADK 12 #1
        JMP check
body:   GETGLOBAL 0 "flip"
        LOADK 1 #1
        CALL 0 2 1
check:  FORLOOP 10 body
        RETURN 0 1
)");
    cxe2e::RunOptions options;
    options.withDisplay = true;
    const auto start = std::chrono::steady_clock::now();
    cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("flip.cxa"), "-QUIET"}, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_GE(seconds, 29 / 60.0 - 0.01);
}

}  // namespace
