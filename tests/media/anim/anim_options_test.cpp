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

}  // namespace
