// A plug-in that is no display adapter (cxp/apiuse_plugin.c as "apilib",
// a requester adapter and a library) beside the player's own X11 windows:
// the window handle its requester hook receives names the display to the
// system table, and the display record names it where a window handle is
// asked for (PostMenuSelection), which is how such a plug-in names one.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"

namespace fs = std::filesystem;

namespace {

std::string Lib(const std::string &command, const std::string &arg = "") {
    std::string s = "        GETGLOBAL 10 \"apilib\"\n        GETTABLE 10 10 \"" + command + "\"\n";
    if (!arg.empty()) s += "        LOADK 11 " + arg + "\n";
    return s + "        CALL 10 " + std::string(arg.empty() ? "1" : "2") + " 1\n";
}

TEST(ApiX11, APluginWithoutDisplayAdapterNamesThePlayersWindows) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    fs::copy_file(cxe2e::PlayerPath(), dir.Path("player"));
    fs::create_directory(dir.Path("Plugins"));
    fs::copy_file(CX_TEST_APILIB_CXP, dir.Path("Plugins/apilib.cxp"));
    // A watchdog interval ends a wait no handler ends, saying so.
    std::string s = ".source \"=x11.cxs\"\n"
                    ".function onmenu\n.params 1\n"
                    "        GETGLOBAL 10 \"apilib\"\n        GETTABLE 10 10 \"say\"\n"
                    "        GETTABLE 11 0 \"item\"\n        CALL 10 2 1\n        RETURN 0 1\n.end\n"
                    ".function watchdog\n.params 1\n" +
                    Lib("say", "\"watchdog\"") + "        RETURN 0 1\n.end\n";
    s += R"(
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #64
        SETTABLE 2 "height" #48
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "setinterval"
        LOADK 1 #99
        CLOSURE 2 watchdog
        LOADK 3 #20000
        CALL 0 4 1
        GETGLOBAL 0 "installeventhandler"
        NEWTABLE 1 0 0
        CLOSURE 2 onmenu
        SETTABLE 1 "onmenuselect" 2
        CALL 0 2 1
)";
    s += Lib("systemrequest") + Lib("postmenu", "\"Open\"");
    s += "        GETGLOBAL 0 \"waitevent\"\n        CALL 0 1 1\n        RETURN 0 1\n";
    cxe2e::WriteApplet(dir.Path("x11.cxa"), s);
    cxe2e::RunOptions options;
    options.program = dir.Path("player");
    options.withDisplay = true;
    const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("x11.cxa"), "-QUIET"}, options);
    EXPECT_EQ(r.signal, 0) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Yes|No (4) with the warning icon (32 << 1); the caller's value as tag
    // 1; a window handle that GetDisplayAttrTags takes.
    EXPECT_EQ(r.out, "request Title Body 68 4711 window 1 64\nsystemrequest 0 2\npostmenu 0\nOpen\n") << r.err;
}

}  // namespace
