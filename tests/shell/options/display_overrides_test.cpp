// The command line's display options as the display library receives
// them, and the constants of SETCONSTANTS.
#include "shell/display_overrides.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "display/display_record.h"
#include "engine/runtime/calls.h"
#include "engine/vm/lauxlib.h"
#include "errors/error_codes.h"
#include "errors/errors.h"
#include "shell/command_constants.h"
#include "tests/shell/test_files.h"

namespace {

// Fixture holding one cxStartupOptions, initialised by SetUp and freed by TearDown; Make empties
// and refills it for each call, so a table can run many command lines through one fixture.
class DisplayOverrides : public ::testing::Test {
protected:
    void SetUp() override { InitStartupOptions(&opts_); }
    void TearDown() override { FreeStartupOptions(&opts_); }

    // 0 or the error; *any tells whether a display option was given.
    int Make(std::vector<std::string> args, int *any = nullptr) {
        // Freeing and then initialising again drops everything the previous Make parsed, so one
        // row cannot see an earlier row's options; o_ itself is not cleared here and is left to
        // MakeDisplayOverrides.
        FreeStartupOptions(&opts_);
        InitStartupOptions(&opts_);
        // ParseArguments takes a whole argv, so a program name fills slot 0 and the caller's
        // tokens start at index 1.
        args.insert(args.begin(), "player");
        std::vector<char *> argv;
        // The pointers point into args, which lives until Make returns, so argv stays valid
        // through both calls below.
        for (std::string &a : args) argv.push_back(a.data());
        // A parse error returns before MakeDisplayOverrides runs, so *any is left at whatever the
        // caller put there.
        if (int err = ParseArguments(&opts_, int(argv.size()), argv.data())) return err;
        int given = 0;
        const int err = MakeDisplayOverrides(&opts_, &o_, &given);
        // any is optional: callers that only want the error pass nullptr.
        if (any) *any = given;
        return err;
    }

    cxStartupOptions opts_;
    // Value-initialised, so every field reads zero before the first Make.
    cxDisplayOverrides o_{};
};

// Each row pairs a command line with a predicate over the overrides it yields; every row must
// succeed and report that a display option was given. The scale row shows a percentage arriving
// negated: "150%" becomes scaleHeight -150, while the plain "640" stays 640.
TEST_F(DisplayOverrides, EachOptionReachesItsField) {
    const struct {
        std::vector<std::string> args;
        std::function<bool(const cxDisplayOverrides &)> holds;
    } rows[] = {
        {{"-BORDERLESS", "-SIZEABLE", "-FIXED", "-NOHIDE"},
         [](const auto &o) {
             // The predicate demands the exact union of the four bits, so an option that also set
             // some unrelated bit would fail the row.
             return o.setFlags == (CX_DISPLAY_BORDERLESS | CX_DISPLAY_SIZEABLE | CX_DISPLAY_FIXED | CX_DISPLAY_NOHIDE);
         }},
        {{"-DISABLEBLANKER", "-MAXIMIZED", "-NATIVEUNITS", "-NOLIVERESIZE", "-ALWAYSONTOP", "-NOMODESWITCH"},
         [](const auto &o) {
             return o.setFlags == (CX_DISPLAY_DISABLEBLANKER | CX_DISPLAY_MAXIMIZED | CX_DISPLAY_NATIVEUNITS |
                                   CX_DISPLAY_NOLIVERESIZE | CX_DISPLAY_ALWAYSONTOP | CX_DISPLAY_NOMODESWITCH);
         }},
        {{"-SMOOTHSCALE", "-KEEPPROPORTIONS", "-FITSCALE", "-NOSCALEENGINE"},
         [](const auto &o) {
             return o.setFlags == (CX_DISPLAY_SMOOTHSCALE | CX_DISPLAY_KEEPPROPORTIONS | CX_DISPLAY_FITSCALE |
                                   CX_DISPLAY_NOSCALEENGINE);
         }},
        {{"-WINWIDTH", "500", "-WINHEIGHT", "100"}, [](const auto &o) { return o.width == 500 && o.height == 100; }},
        {{"-SCRWIDTH", "800", "-SCRHEIGHT", "600", "-SCRDEPTH", "16", "-MONITOR", "2"},
         [](const auto &o) {
             // The four numeric options land in four separate fields, each taken unchanged from
             // its token.
             return o.screenWidth == 800 && o.screenHeight == 600 && o.screenDepth == 16 && o.monitor == 2;
         }},
        {{"-WINDOW"}, [](const auto &o) { return o.mode == CX_MODE_WINDOWED; }},
        {{"-FAKEFULLSCREEN"}, [](const auto &o) { return o.mode == CX_MODE_FAKEFULLSCREEN; }},
        {{"-FULLSCREENSCALE"}, [](const auto &o) { return o.mode == CX_MODE_FULLSCREENSCALE; }},
        // The mode given last wins, whichever it is.
        {{"-WINDOW", "-FULLSCREEN"}, [](const auto &o) { return o.mode == CX_MODE_FULLSCREEN; }},
        {{"-FULLSCREEN", "-WINDOW"}, [](const auto &o) { return o.mode == CX_MODE_WINDOWED; }},
        {{"-FULLSCREEN", "-MODEREQUESTER"}, [](const auto &o) { return o.mode == CX_MODE_REQUESTER; }},
        {{"-ASKDISPLAYMODE", "-FAKEFULLSCREEN"}, [](const auto &o) { return o.mode == CX_MODE_FAKEFULLSCREEN; }},
        {{"-FULLSCREENSCALE", "-WINDOW", "-FULLSCREENSCALE"},
         [](const auto &o) { return o.mode == CX_MODE_FULLSCREENSCALE; }},
        {{"-HIDEPOINTER", "-ALLDISPLAYS"},
         [](const auto &o) { return o.fullscreenHidePointer == 1 && o.allDisplays == 1 && o.setFlags == 0; }},
        {{"-AUTOSCALE", "-SCALEWIDTH", "640", "-SCALEHEIGHT", "150%"},
         [](const auto &o) { return o.scaleMode == 1 && o.scaleWidth == 640 && o.scaleHeight == -150; }},
        {{"-AUTOSCALE", "-LAYERSCALE"}, [](const auto &o) { return o.scaleMode == 2; }},
        {{"-SCALEFACTOR", "1.5", "-SYSTEMSCALE"}, [](const auto &o) { return o.scaleFactor == 1.5 && o.systemScale; }},
    };
    // row.args[0] labels each failure with the row's first option.
    for (const auto &row : rows) {
        int any = 0;
        ASSERT_EQ(Make(row.args, &any), 0) << row.args[0];
        EXPECT_EQ(any, 1) << row.args[0];
        EXPECT_TRUE(row.holds(o_)) << row.args[0];
    }
    // any starts at 1, so the check proves Make wrote 0: -QUIET and -NOSOUND are options, but not
    // display options, and mode stays 0.
    int any = 1;
    ASSERT_EQ(Make({"-QUIET", "-NOSOUND"}, &any), 0);
    EXPECT_EQ(any, 0);
    EXPECT_EQ(o_.mode, 0u);
}

// Each Make starts from fresh options, so each block checks only its own command line. Colours are
// read as hexadecimal after "$", "#" or "0x", so "$FFFF00" gives 0xFFFF00.
TEST_F(DisplayOverrides, Backfills) {
    ASSERT_EQ(Make({"-BACKFILL", "color", "-STARTCOLOR", "$FFFF00"}), 0);
    EXPECT_TRUE(o_.backfill);
    // The types seen across this test: color 1, gradient and rainbow 2, texture 3, picture 4.
    EXPECT_EQ(o_.backfillOptions.type, 1u);
    EXPECT_EQ(o_.backfillOptions.color, 0xFFFF00u);
    // A gradient's end defaults to white; "#" and "0x" colours as well.
    ASSERT_EQ(Make({"-BACKFILL", "Gradient", "-STARTCOLOR", "#102030"}), 0);
    EXPECT_EQ(o_.backfillOptions.type, 2u);
    EXPECT_EQ(o_.backfillOptions.startColor, 0x102030u);
    EXPECT_EQ(o_.backfillOptions.endColor, 0xFFFFFFu);
    ASSERT_EQ(Make({"-BACKFILL", "rainbow"}), 0);
    EXPECT_EQ(o_.backfillOptions.type, 2u);
    EXPECT_TRUE(o_.backfillOptions.rainbow);
    ASSERT_EQ(Make({"-BACKFILL", "classic", "-ENDCOLOR", "0x000010"}), 0);
    // classic with only -ENDCOLOR keeps the start 0x0000FF and replaces just the end.
    EXPECT_EQ(o_.backfillOptions.startColor, 0x0000FFu);
    EXPECT_EQ(o_.backfillOptions.endColor, 0x000010u);
    // A picture: centred unless placed, over a colour or (with an end
    // colour) a gradient; a file named relative to the folder the player
    // started in is kept from the root.
    ASSERT_EQ(Make({"-BACKFILL", "picture", "-BRUSHFILE", "pic.png", "-PICTRANS", "$FF00FF", "-SCALEPICTURE"}), 0);
    // b refers into o_, so it shows the result of the latest Make; a later Make would change what
    // it reads.
    const cxBackfillOptions &b = o_.backfillOptions;
    EXPECT_EQ(b.type, 4u);
    EXPECT_EQ(b.x, CX_POS_CENTER);
    EXPECT_EQ(b.y, CX_POS_CENTER);
    // No end colour was given, so start and end are equal: a single colour under the picture.
    EXPECT_EQ(b.startColor, b.endColor);
    char cwd[PATH_MAX];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    // The expected path is built from the test's own working folder, so the check holds whichever
    // folder the test runs in.
    EXPECT_EQ(std::string(b.brushFile), std::string(cwd) + "/pic.png");
    EXPECT_TRUE(b.hasTransparent);
    EXPECT_EQ(b.transparent, 0xFF00FFu);
    EXPECT_TRUE(b.scalePicture);
    ASSERT_EQ(Make({"-BACKFILL", "texture", "-BRUSH", "7", "-PICXPOS", "-5", "-PICYPOS", "9"}), 0);
    EXPECT_EQ(o_.backfillOptions.type, 3u);
    EXPECT_EQ(o_.backfillOptions.brush.number, 7);
    EXPECT_EQ(o_.backfillOptions.x, -5);
    EXPECT_EQ(o_.backfillOptions.y, 9);
    // The backfill options alone enable nothing.
    ASSERT_EQ(Make({"-STARTCOLOR", "$FFFF00"}), 0);
    // -STARTCOLOR with no -BACKFILL still parses, but backfill stays false.
    EXPECT_FALSE(o_.backfill);
}

// Rows probe the ranges and syntax: zero widths, a height of 20000, a depth of 33, monitor 0, a
// negative scale height, a zero or non-numeric factor, colours past 24 bits, a doubled "0x", and a
// leading space.
TEST_F(DisplayOverrides, ValuesThatAreNotNumbersAreRefusedByName) {
    // The report names the option and the value as given.
    const std::vector<std::vector<std::string>> rows = {
        {"-WINWIDTH", "wide"},       {"-WINWIDTH", "0"},         {"-WINHEIGHT", "20000"},
        {"-SCRDEPTH", "33"},         {"-MONITOR", "0"},          {"-SCALEWIDTH", "%"},
        {"-SCALEHEIGHT", "-3"},      {"-SCALEFACTOR", "0"},      {"-SCALEFACTOR", "nan"},
        {"-SCALEFACTOR", "2x"},      {"-SCALEFACTOR", ""},       {"-BACKFILL", "color", "-STARTCOLOR", "$1000000"},
        {"-BACKFILL", "color", "-ENDCOLOR", "red"}, {"-BACKFILL", "picture", "-BRUSH", "x"},
        {"-BACKFILL", "picture", "-PICXPOS", "1.5"},
        // Past 32 bits: a long saturates on the player's platform and
        // would take it as brush 2147483647; as many digits as 64 bits hold.
        {"-BACKFILL", "picture", "-BRUSH", "9999999999"},
        {"-WINWIDTH", "4294967297"}, {"-BACKFILL", "picture", "-PICTRANS", "$100000000000000FF"},
        {"-BACKFILL", "color", "-STARTCOLOR", "0x0x12"}, {"-WINWIDTH", " 5"},
    };
    for (const auto &args : rows) {
        // Every row ends with an option and its value, so the last two tokens name the fault:
        // {"-BACKFILL","color","-STARTCOLOR","$1000000"} gives "-STARTCOLOR $1000000", which the
        // report must contain followed by ": not ". For {"-SCALEFACTOR",""}, given is
        // "-SCALEFACTOR ".
        const std::string given = args[args.size() - 2] + " " + args.back();
        // Clearing the detail keeps an earlier row's report from satisfying this row's search.
        SetErrorDetail("");
        EXPECT_EQ(Make(args), ERR_ARGS) << given;
        char text[2048];
        GetErrorText(ERR_ARGS, text, sizeof text);
        EXPECT_NE(std::string(text).find("Wrong arguments specified!\n" + given + ": not "), std::string::npos)
            << given << ": " << text;
    }
}

// A configuration file beside the program, then the command line.
class ConfigThenCommandLine : public DisplayOverrides {
protected:
    // Like the base Make, but it first reads a player.ini written to the temporary folder, so the
    // command line is parsed on top of the file's options; this Make hides the base one.
    int Make(const std::string &ini, std::vector<std::string> args) {
        FreeStartupOptions(&opts_);
        InitStartupOptions(&opts_);
        // The file is rewritten on each call, so each row's text replaces the previous row's.
        cxtest::WriteText(dir_.Path("player.ini"), ini);
        // An error in reading the file returns before the command line is parsed.
        if (int err = ReadConfigFile(&opts_, dir_.Path("player.ini").c_str())) return err;
        args.insert(args.begin(), "player");
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        if (int err = ParseArguments(&opts_, int(argv.size()), argv.data())) return err;
        int any = 0;
        // Only the error matters here; whether a display option was given is thrown away.
        return MakeDisplayOverrides(&opts_, &o_, &any);
    }
    cxtest::TempDir dir_;
};

// The mode given last wins, counting the file's lines in order and then the command line;
// FULLSCREEN=no after FULLSCREEN=1 leaves no mode at all (0).
TEST_F(ConfigThenCommandLine, TheCommandLineUndoesTheFilesMode) {
    const struct {
        const char *ini;
        std::vector<std::string> args;
        uint32_t mode;
    } rows[] = {
        {"FULLSCREEN=true\n", {}, CX_MODE_FULLSCREEN},
        {"FULLSCREEN=true\n", {"-WINDOW"}, CX_MODE_WINDOWED},
        {"WINDOW=yes\n", {"-FAKEFULLSCREEN"}, CX_MODE_FAKEFULLSCREEN},
        {"FULLSCREEN=1\nWINDOW=1\n", {}, CX_MODE_WINDOWED},
        {"WINDOW=1\nFULLSCREEN=1\n", {}, CX_MODE_FULLSCREEN},
        {"FULLSCREEN=1\nFULLSCREEN=no\n", {}, 0},
    };
    for (const auto &row : rows) {
        ASSERT_EQ(Make(row.ini, row.args), 0) << row.ini;
        EXPECT_EQ(o_.mode, row.mode) << row.ini;
    }
    // The file takes 1 and Yes as on and 0 as off, so FIXED=0 adds no bit.
    ASSERT_EQ(Make("BORDERLESS=1\nSIZEABLE=Yes\nFIXED=0\n", {}), 0);
    EXPECT_EQ(o_.setFlags, uint32_t(CX_DISPLAY_BORDERLESS | CX_DISPLAY_SIZEABLE));
}

TEST_F(ConfigThenCommandLine, AValueOfTheFileIsRefusedAtItsLine) {
    // Resetting first makes the line and source below come from this Make alone.
    ResetErrorPosition();
    EXPECT_EQ(Make("# sizes\nWINWIDTH=abc\n", {}), ERR_INISYNTAX);
    EXPECT_EQ(GetErrorPosition()->line, 2);
    EXPECT_EQ(std::string(GetErrorPosition()->source), dir_.Path("player.ini"));
    char text[2048];
    GetErrorText(ERR_INISYNTAX, text, sizeof text);
    EXPECT_NE(std::string(text).find("WINWIDTH=abc: not a width"), std::string::npos) << text;
    // Given again on the command line, the value is the command line's.
    ResetErrorPosition();
    // A value replaced from the command line is judged as a command-line value: "-7" gives
    // ERR_ARGS, and the position's line is -1 rather than the file's.
    EXPECT_EQ(Make("WINWIDTH=abc\n", {"-WINWIDTH", "-7"}), ERR_ARGS);
    EXPECT_EQ(GetErrorPosition()->line, -1);
    // The file's "abc" is never reported, because the command line replaced it before the
    // conversion checked it.
    EXPECT_EQ(Make("WINWIDTH=abc\n", {"-WINWIDTH", "700"}), 0);
    EXPECT_EQ(o_.width, 700);
    // A flag's value other than yes or no.
    EXPECT_EQ(Make("\nBORDERLESS=maybe\n", {}), ERR_INISYNTAX);
    EXPECT_EQ(GetErrorNumber(), 2);
    GetErrorText(ERR_INISYNTAX, text, sizeof text);
    EXPECT_NE(std::string(text).find("BORDERLESS=maybe: not one of"), std::string::npos) << text;
    // Reset so this test's position does not carry into later tests.
    ResetErrorPosition();
}

// Fixture with a Lua state that already defines RED, so a list clashing with an existing constant
// can be tested.
class CommandLineConstants : public ::testing::Test {
protected:
    void SetUp() override {
        L = lua_open();
        const luaL_Const existing[] = {{"RED", nullptr, 0xFF0000}, {nullptr, nullptr, 0}};
        luaL_openconstants(L, existing, 0);
    }
    void TearDown() override { lua_close(L); }
    // The constant's number, or its text in *text; false when unknown.
    bool Lookup(const char *name, double *number, std::string *text = nullptr) {
        int type = 0;
        // ParseConstantName takes the name with its "#" prefix and returns nonzero for an unknown
        // constant. The test looks up "#ONE" after defining "one", so the match ignores case.
        if (ParseConstantName(L, name, nullptr, &type, number)) return false;
        if (type == LUA_TSTRING && text) {
            lua_pushstring(L, "constants");
            lua_rawget(L, LUA_REGISTRYINDEX);
            // name + 1 skips the "#"; the registry's "constants" table is then indexed with the
            // text exactly as given.
            lua_pushstring(L, name + 1);
            lua_rawget(L, -2);
            *text = lua_tostring(L, -1);
            // Pops the value and the constants table, leaving the stack as it was before Lookup.
            lua_pop(L, 2);
        }
        return true;
    }
    lua_State *L = nullptr;
};

TEST_F(CommandLineConstants, NumbersTextsAndFlags) {
    // Spaces around entries and around "=" are trimmed ("bare = two words" gives "two words"), a
    // quoted value keeps its comma, "$10" is hexadecimal 16, and a name with no value is the
    // number 1.
    ASSERT_EQ(DefineCommandLineConstants(L, " one=1, hex=$10 ,flag,text=\"a, b\", bare = two words"), 0);
    double v = 0;
    std::string text;
    ASSERT_TRUE(Lookup("#ONE", &v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(Lookup("#hex", &v));
    EXPECT_EQ(v, 16);
    ASSERT_TRUE(Lookup("#FLAG", &v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(Lookup("#text", &v, &text));
    EXPECT_EQ(text, "a, b");
    ASSERT_TRUE(Lookup("#bare", &v, &text));
    EXPECT_EQ(text, "two words");
}

// Each list puts a valid a=1 before the bad entry; the final lookup proves nothing is defined when
// any entry fails. Clashes ignore case: "A" clashes with "a", and "red" clashes with the existing
// RED.
TEST_F(CommandLineConstants, ABadListDefinesNothing) {
    const struct {
        const char *list;
        int error;
        const char *detail;
        const char *reason;  // what the report says is wrong (null: none)
    } rows[] = {
        {"a=1,red=2", ERR_CSTDOUBLEDEF, "red", nullptr},
        {"a=1,A=2", ERR_CSTDOUBLEDEF, "A", nullptr},
        {"a=1,=2", ERR_ARGS, "=2", "the entry =2 has no name (a letter or _ first)"},
        {"a=1, =2", ERR_ARGS, "=2", "the entry =2 has no name (a letter or _ first)"},
        {"a=1,b=\"open", ERR_ARGS, "b=\"open", "the entry b=\"open has an unclosed quote"},
        {"a=1,b=\"x\"y", ERR_ARGS, "b=\"x\"y", "the entry b=\"x\"y has more after its closing quote"},
        {"a=1,9lives=3", ERR_ARGS, "9lives=3", "the entry 9lives=3 has no name (a letter or _ first)"},
        {"a=1,b c", ERR_ARGS, "b c", "the entry b c is not NAME or NAME=VALUE"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(DefineCommandLineConstants(L, row.list), row.error) << row.list;
        EXPECT_STREQ(GetErrorDetail(), row.detail) << row.list;
        // Only syntax errors carry a reason; a clash reports just the clashing name as its detail.
        if (row.reason) {
            EXPECT_STREQ(GetErrorReason(ERR_ARGS), row.reason) << row.list;
        }
        double v = 0;
        EXPECT_FALSE(Lookup("#a", &v)) << row.list;
    }
}

}  // namespace
