// A display adapter plug-in in the real player (cxp/hookadp_plugin.c, built
// from the public headers alone), which says on standard output what the
// player asks of it: Cls of a display drawn on itself, the close handled
// and the drop target as the script's handlers come and go, drops and menu
// selections it posts reaching the handlers with their fields, and its
// line hook ending the script's run unless the plug-in is disabled.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"

namespace fs = std::filesystem;

namespace {

// register 10: the function, 11.. its arguments.
std::string Lib(const std::string &command, const std::string &args = "", int count = 0) {
    std::string s = "        GETGLOBAL 10 \"hookadp\"\n        GETTABLE 10 10 \"" + command + "\"\n" + args;
    return s + "        CALL 10 " + std::to_string(count + 1) + " 1\n";
}

std::string Say(const std::string &value) { return Lib("say", "        " + value + "\n", 1); }

const char *kOpen = R"(
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #64
        SETTABLE 2 "height" #48
        SETTABLE 2 "title" "Hooks"
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
)";

std::string Install(const std::string &field, const std::string &value) {
    return "        GETGLOBAL 0 \"installeventhandler\"\n        NEWTABLE 1 0 0\n        SETTABLE 1 \"" + field +
           "\" " + value + "\n        CALL 0 2 1\n";
}

const char *kWait = "        GETGLOBAL 0 \"waitevent\"\n        CALL 0 1 1\n";

class AdapterHooks : public ::testing::Test {
protected:
    cxtest::TempDir dir_;

    cxe2e::RunResult Run(const std::string &applet) {
        fs::copy_file(cxe2e::PlayerPath(), dir_.Path("player"));
        fs::create_directory(dir_.Path("Plugins"));
        fs::copy_file(CX_TEST_HOOKADP_CXP, dir_.Path("Plugins/hookadp.cxp"));
        cxe2e::WriteApplet(dir_.Path("hooks.cxa"), applet);
        cxe2e::RunOptions options;
        options.program = dir_.Path("player");
        return cxe2e::RunPlayer({dir_.Path("hooks.cxa"), "-QUIET"}, options);
    }
};

TEST_F(AdapterHooks, HandlersReachTheAdapterAndItsEventsReachTheHandlers) {
    std::string s = ".source \"=hooks.cxs\"\n.function none\n.params 1\n        RETURN 0 1\n.end\n"
                    ".function ondrop\n.params 1\n";
    s += Say("GETTABLE 11 0 \"action\"") + Say("GETTABLE 11 0 \"numdropfiles\"") + Say("GETTABLE 11 0 \"x\"") +
         Say("GETTABLE 11 0 \"y\"") + "        GETTABLE 5 0 \"dropfiles\"\n" + Say("GETTABLE 11 5 #0") +
         Say("GETTABLE 11 5 #1") + "        RETURN 0 1\n.end\n.function onmenu\n.params 1\n" +
         Say("GETTABLE 11 0 \"action\"") + Say("GETTABLE 11 0 \"item\"") + Say("GETTABLE 11 0 \"selected\"") +
         "        RETURN 0 1\n.end\n";
    s += kOpen;
    s += Say("LOADK 11 \"close on\"") + "        CLOSURE 2 none\n" + Install("closewindow", "2");
    s += Say("LOADK 11 \"close off\"") + Install("closewindow", "#0");
    s += Say("LOADK 11 \"drop on\"") + "        CLOSURE 2 ondrop\n" + Install("ondropfile", "2");
    s += "        CLOSURE 2 onmenu\n" + Install("onmenuselect", "2");
    s += Lib("postdrop", "        LOADK 11 #7\n        LOADK 12 #9\n", 2) + kWait;
    s += Lib("postmenu", "        LOADK 11 \"Save as\"\n        LOADK 12 #1\n", 2) + kWait;
    s += Say("LOADK 11 \"drop off\"") + Install("ondropfile", "#0");
    // The display drawn on itself: Cls goes to the adapter, whose answer
    // is the command's.
    s += "        GETGLOBAL 0 \"begindoublebuffer\"\n        CALL 0 1 1\n";
    s += "        GETGLOBAL 0 \"cls\"\n        LOADK 1 #16711935\n        CALL 0 2 1\n";
    s += Lib("clsanswer", "        LOADK 11 #1055\n", 1);
    s += "        GETGLOBAL 0 \"cls\"\n        LOADK 1 #255\n        CALL 0 2 1\n";
    s += Say("LOADK 11 \"not reached\"") + "        RETURN 0 1\n";
    const cxe2e::RunResult r = Run(s);
    const std::string said = r.out.substr(0, r.out.find("hooks.cxs:"));
    EXPECT_EQ(said,
              "close on\nattr 1 1\n"
              "close off\nattr 1 0\n"
              "drop on\ndroptarget 1 1\n"
              "OnDropFile\n2\n7\n9\n/data/one file\n/data/zw\xC3\xB6lf\n"
              "OnMenuSelect\nSave as\n1\n"
              "drop off\ndroptarget 1 0\n"
              "cls 16711935 0\ncls 255 1055\n")
        << r.err;
    EXPECT_NE(r.status, 0) << "the Cls hook's error ends the run";
    EXPECT_NE((r.out + r.err).find("Wrong usage"), std::string::npos) << r.out << r.err;
}

// The line hook answers 1055 from the start; while the plug-in is disabled
// it is not asked, however many line turns pass; enabled again, it ends
// the run with its code.
TEST_F(AdapterHooks, ALineHookEndsTheRunUnlessItsPluginIsDisabled) {
    std::string s = ".source \"=lines.cxs\"\n";
    s += kOpen;
    s += Lib("disable", "        LOADK 11 #1\n", 1);
    s += Lib("linehook", "        LOADK 11 #1055\n", 1);
    s += ".line 2\nturns:  GETGLOBAL 10 \"hookadp\"\n        GETTABLE 10 10 \"lineturns\"\n        CALL 10 1 2\n"
         ".line 3\n        LT 0 10 #3\n        JMP quiet\n.line 4\n        JMP turns\n"
         "quiet:\n";
    s += Say("LOADK 11 \"quiet\"");
    s += Lib("disable", "        LOADK 11 #0\n", 1);
    s += ".line 5\nspin:   LOADK 0 #1\n.line 6\n        JMP spin\n        RETURN 0 1\n";
    const cxe2e::RunResult r = Run(s);
    EXPECT_EQ(r.out.rfind("quiet\n", 0), 0u) << r.out << r.err;
    EXPECT_FALSE(r.timedOut) << r.out << r.err;
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.err).find("Wrong usage"), std::string::npos) << r.out << r.err;
}

}  // namespace
