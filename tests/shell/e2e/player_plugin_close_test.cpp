// The end of a run with a plug-in that serves what the script left open: a
// FileLines iterator half read, an open file, an open folder and an
// interval its timer adapter times. Everything is closed through the
// plug-in before its ClosePlugin, and nothing calls it afterwards
// (tests/shell/e2e/cxp/closing_plugin.c aborts the player if anything
// does, and counts what was still open when it closed). Beside it a second
// plug-in, closed after it (plug-ins close in the order of their file
// names), wakes the main thread from a thread of its own until its own
// ClosePlugin: those wake-ups must not reach the first one's display
// adapter hook (ForceEventLoopIteration).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"

namespace {

namespace fs = std::filesystem;

const char kLeftOpen[] = R"(
.source "=closing.cxs"
.function tick
.params 1
        RETURN 0 1
.end
        CLOSURE 0 tick
        SETGLOBAL 0 "tick"
        GETGLOBAL 0 "filelines"
        LOADK 1 "cls:lines"
        CALL 0 2 2
        SETGLOBAL 0 "lines"
        GETGLOBAL 0 "lines"
        CALL 0 1 2
        GETGLOBAL 0 "openfile"
        LOADK 1 #1
        LOADK 2 "cls:file"
        LOADK 3 #1005
        CALL 0 4 1
        GETGLOBAL 0 "opendirectory"
        LOADK 1 #1
        LOADK 2 "cls:dir"
        CALL 0 3 1
        GETGLOBAL 0 "setinterval"
        LOADK 1 #1
        GETGLOBAL 2 "tick"
        LOADK 3 #100000
        CALL 0 4 1
        RETURN 0 1
)";

TEST(PluginClose, WhatTheScriptLeftOpenIsClosedBeforeClosePluginAndNothingCallsItAfter) {
    cxtest::TempDir dir;
    fs::copy_file(cxe2e::PlayerPath(), dir.Path("player"));
    fs::create_directory(dir.Path("Plugins"));
    fs::copy_file(CX_TEST_CLOSING_CXP, dir.Path("Plugins/closing.cxp"));
    fs::copy_file(CX_TEST_WAKER_CXP, dir.Path("Plugins/waker.cxp"));
    cxe2e::WriteApplet(dir.Path("closing.cxa"), kLeftOpen);
    cxe2e::RunOptions options;
    options.program = dir.Path("player");
    const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("closing.cxa"), "-QUIET"}, options);
    EXPECT_EQ(r.signal, 0) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("after ClosePlugin"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("closing: open files 0 folders 0 timers 0\n"), std::string::npos) << r.out << r.err;
}

}  // namespace
