// Option tables of the anim commands with values no script means.
#include <gtest/gtest.h>

#include "tests/media/anim/anim_test_support.h"

namespace {

class AnimOptions : public cxtest::AnimTest {};

// WriteAnimFrame placed the brush by negating and adding its position in
// 32 bits, which overflowed at the ends of the range (the option-table
// fuzz target gave x = -2147483648). A brush placed that far shows nothing
// of itself; the frame is written.
TEST_F(AnimOptions, WriteAnimFramePlacesABrushAnywhere) {
    ASSERT_EQ(Cmd("CreateBrush", {2, 4, 4, 0xFF0000}), 0);
    const std::string out = dir.Path("far.gif");
    ASSERT_EQ(Call("BeginAnimStream", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, out.c_str());
                  lua_pushnumber(L, 10);
                  lua_pushnumber(L, 8);
              }),
              0);
    for (const double x : {-2147483648.0, -2147483647.0, 2147483647.0, -2147483000.0})
        for (const double y : {0.0, -2147483648.0, 2147483647.0})
            EXPECT_EQ(Cmd("WriteAnimFrame", {1, 2}, [&] { Field("x", x), Field("y", y); }), 0) << x << " " << y;
    ASSERT_EQ(Cmd("FinishAnimStream", {1}), 0);
}

// PlayAnim made its playback record before it read the options: one of
// the wrong type raised its script error and the record was lost (the
// option-table fuzz target found it; the sanitizers' leak check shows it).
// Nothing is kept, and the anim is not left locked.
TEST_F(AnimOptions, PlayAnimKeepsNothingWhenAnOptionIsWrong) {
    ASSERT_EQ(Cmd("CreateBrush", {1, 8, 8, 0xFF0000}), 0);
    ASSERT_EQ(Cmd("CreateAnim", {1, 1, 4, 4, 2, 2}), 0);
    for (const char *key : {"scalex", "rotate", "anchorx", "transparency"})
        EXPECT_NE(Call("PlayAnim", [&] {
                      lua_pushnumber(L, 1);
                      lua_pushnumber(L, 0);
                      lua_pushnumber(L, 0);
                      lua_newtable(L);
                      lua_pushstring(L, key);
                      lua_pushstring(L, "plenty");
                      lua_settable(L, -3);
                  }),
                  0)
            << key;
    EXPECT_EQ(Cmd("ScaleAnim", {1, 8, 8}), 0);  // not locked by a playback
}

}  // namespace
