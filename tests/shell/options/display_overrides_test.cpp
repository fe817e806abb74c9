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

namespace {

class DisplayOverrides : public ::testing::Test {
protected:
    void SetUp() override { InitStartupOptions(&opts_); }
    void TearDown() override { FreeStartupOptions(&opts_); }

    // 0 or the error; *any tells whether a display option was given.
    int Make(std::vector<std::string> args, int *any = nullptr) {
        FreeStartupOptions(&opts_);
        InitStartupOptions(&opts_);
        args.insert(args.begin(), "player");
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        if (int err = ParseArguments(&opts_, int(argv.size()), argv.data())) return err;
        int given = 0;
        const int err = MakeDisplayOverrides(&opts_, &o_, &given);
        if (any) *any = given;
        return err;
    }

    cxStartupOptions opts_;
    cxDisplayOverrides o_{};
};

TEST_F(DisplayOverrides, EachOptionReachesItsField) {
    const struct {
        std::vector<std::string> args;
        std::function<bool(const cxDisplayOverrides &)> holds;
    } rows[] = {
        {{"-BORDERLESS", "-SIZEABLE", "-FIXED", "-NOHIDE"},
         [](const auto &o) {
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
             return o.screenWidth == 800 && o.screenHeight == 600 && o.screenDepth == 16 && o.monitor == 2;
         }},
        {{"-WINDOW"}, [](const auto &o) { return o.mode == CX_MODE_WINDOWED; }},
        {{"-FAKEFULLSCREEN"}, [](const auto &o) { return o.mode == CX_MODE_FAKEFULLSCREEN; }},
        {{"-FULLSCREENSCALE"}, [](const auto &o) { return o.mode == CX_MODE_FULLSCREENSCALE; }},
        // The questions to the user come first, a window last.
        {{"-WINDOW", "-FULLSCREEN"}, [](const auto &o) { return o.mode == CX_MODE_FULLSCREEN; }},
        {{"-FULLSCREEN", "-MODEREQUESTER"}, [](const auto &o) { return o.mode == CX_MODE_REQUESTER; }},
        {{"-MODEREQUESTER", "-ASKDISPLAYMODE"}, [](const auto &o) { return o.mode == CX_MODE_ASK; }},
        {{"-HIDEPOINTER", "-ALLDISPLAYS"},
         [](const auto &o) { return o.fullscreenHidePointer == 1 && o.allDisplays == 1 && o.setFlags == 0; }},
        {{"-AUTOSCALE", "-SCALEWIDTH", "640", "-SCALEHEIGHT", "150%"},
         [](const auto &o) { return o.scaleMode == 1 && o.scaleWidth == 640 && o.scaleHeight == -150; }},
        {{"-AUTOSCALE", "-LAYERSCALE"}, [](const auto &o) { return o.scaleMode == 2; }},
        {{"-SCALEFACTOR", "1.5", "-SYSTEMSCALE"}, [](const auto &o) { return o.scaleFactor == 1.5 && o.systemScale; }},
    };
    for (const auto &row : rows) {
        int any = 0;
        ASSERT_EQ(Make(row.args, &any), 0) << row.args[0];
        EXPECT_EQ(any, 1) << row.args[0];
        EXPECT_TRUE(row.holds(o_)) << row.args[0];
    }
    int any = 1;
    ASSERT_EQ(Make({"-QUIET", "-NOSOUND"}, &any), 0);
    EXPECT_EQ(any, 0);
    EXPECT_EQ(o_.mode, 0u);
}

TEST_F(DisplayOverrides, Backfills) {
    ASSERT_EQ(Make({"-BACKFILL", "color", "-STARTCOLOR", "$FFFF00"}), 0);
    EXPECT_TRUE(o_.backfill);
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
    EXPECT_EQ(o_.backfillOptions.startColor, 0x0000FFu);
    EXPECT_EQ(o_.backfillOptions.endColor, 0x000010u);
    // A picture: centred unless placed, over a colour or (with an end
    // colour) a gradient; a file named relative to the folder the player
    // started in is kept from the root.
    ASSERT_EQ(Make({"-BACKFILL", "picture", "-BRUSHFILE", "pic.png", "-PICTRANS", "$FF00FF", "-SCALEPICTURE"}), 0);
    const cxBackfillOptions &b = o_.backfillOptions;
    EXPECT_EQ(b.type, 4u);
    EXPECT_EQ(b.x, CX_POS_CENTER);
    EXPECT_EQ(b.y, CX_POS_CENTER);
    EXPECT_EQ(b.startColor, b.endColor);
    char cwd[PATH_MAX];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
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
    EXPECT_FALSE(o_.backfill);
}

TEST_F(DisplayOverrides, ValuesThatAreNotNumbersAreRefused) {
    const std::vector<std::vector<std::string>> rows = {
        {"-WINWIDTH", "wide"},       {"-WINWIDTH", "0"},         {"-WINHEIGHT", "20000"},
        {"-SCRDEPTH", "33"},         {"-MONITOR", "0"},          {"-SCALEWIDTH", "%"},
        {"-SCALEHEIGHT", "-3"},      {"-SCALEFACTOR", "0"},      {"-SCALEFACTOR", "nan"},
        {"-SCALEFACTOR", "2x"},      {"-BACKFILL", "color", "-STARTCOLOR", "$1000000"},
        {"-BACKFILL", "color", "-ENDCOLOR", "red"}, {"-BACKFILL", "picture", "-BRUSH", "x"},
        {"-BACKFILL", "picture", "-PICXPOS", "1.5"},
    };
    for (const auto &args : rows) EXPECT_EQ(Make(args), ERR_ARGS) << args[0] << " " << args.back();
}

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
        if (ParseConstantName(L, name, nullptr, &type, number)) return false;
        if (type == LUA_TSTRING && text) {
            lua_pushstring(L, "constants");
            lua_rawget(L, LUA_REGISTRYINDEX);
            lua_pushstring(L, name + 1);
            lua_rawget(L, -2);
            *text = lua_tostring(L, -1);
            lua_pop(L, 2);
        }
        return true;
    }
    lua_State *L = nullptr;
};

TEST_F(CommandLineConstants, NumbersTextsAndFlags) {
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

TEST_F(CommandLineConstants, ABadListDefinesNothing) {
    const struct {
        const char *list;
        int error;
        const char *detail;
    } rows[] = {
        {"a=1,red=2", ERR_CSTDOUBLEDEF, "red"},
        {"a=1,A=2", ERR_CSTDOUBLEDEF, "A"},
        {"a=1,=2", ERR_ARGS, "=2"},
        {"a=1,b=\"open", ERR_ARGS, "b=\"open"},
        {"a=1,b=\"x\"y", ERR_ARGS, "b=\"x\"y"},
        {"a=1,9lives=3", ERR_ARGS, "9lives=3"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(DefineCommandLineConstants(L, row.list), row.error) << row.list;
        EXPECT_STREQ(GetErrorDetail(), row.detail) << row.list;
        double v = 0;
        EXPECT_FALSE(Lookup("#a", &v)) << row.list;
    }
}

}  // namespace
