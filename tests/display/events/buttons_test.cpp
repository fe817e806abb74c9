// Buttons of the current BGPic: presses and releases on them, the
// display's own handler first, over and out, and bad event tables.
#include <gtest/gtest.h>

#include "display/backend.h"
#include "display/events/buttons.h"
#include "tests/display/events/event_fixture.h"

namespace {

using cxtest::Events;

// Adds button helpers to the Events fixture. Make returns MakeButton's error code through Call.
// Pointer moves the display's recorded pointer without posting anything, and the next CheckAction
// turns that position into OnMouseOver or OnMouseOut.
class Buttons : public Events {
protected:
    // MakeButton(id, SIMPLEBUTTON, x, y, w, h, {each name = h}); id < 0: Nil.
    int Make(double id, double x, double y, double w, double h, std::initializer_list<const char *> names,
             int type = 0) {
        return Call("MakeButton", [&] {
            if (id < 0)
                lua_pushnil(L);
            else
                lua_pushnumber(L, id);
            // The type goes second, ahead of the rectangle. 0 is the default, and the errors test
            // shows that 1 fails without the layers library.
            lua_pushnumber(L, type);
            lua_pushnumber(L, x);
            lua_pushnumber(L, y);
            lua_pushnumber(L, w);
            lua_pushnumber(L, h);
            // Every named field gets the value of the global h, so all of a button's handlers are
            // one function and the tests tell the calls apart by the action field.
            lua_newtable(L);
            for (const char *n : names) {
                lua_pushstring(L, n);
                lua_pushstring(L, "h");
                lua_gettable(L, LUA_GLOBALSINDEX);
                lua_settable(L, -3);
            }
        });
    }
    void Pointer(int32_t x, int32_t y) {
        d->os.mouseX = x;
        d->os.mouseY = y;
    }
};

TEST_F(Buttons, PressAndReleaseOnAButton) {
    ASSERT_EQ(Make(1, 10, 20, 10, 5, {"onmousedown", "onmouseup"}), 0);
    // The pointer is kept off the button so that no OnMouseOver is served ahead of the press.
    Pointer(0, 0);
    // x 10..19, y 20..24: 20 is outside.
    PostEvent(d, 1, 20, 22, 1, nullptr);
    EXPECT_EQ(CheckAction(), "");
    // 19,24 is the last pixel inside both ranges: x 10 plus width 10 ends at 19, and y 20 plus
    // height 5 ends at 24.
    PostEvent(d, 1, 19, 24, 1, nullptr);
    EXPECT_EQ(CheckAction(), "OnMouseDown");
    EXPECT_EQ(Last("id"), "1");
    // The handler's x, width and height are the button's rectangle, not the press position 19,24.
    EXPECT_EQ(Last("x"), "10");
    EXPECT_EQ(Last("width"), "10");
    EXPECT_EQ(Last("height"), "5");
    EXPECT_EQ(Last("mousedown"), "1");
    EXPECT_EQ(Last("display"), "1");
    // The release at 12,22 is inside the rectangle while the button is still pressed, so it gives
    // OnMouseUp with mousedown 0.
    PostEvent(d, 1, 12, 22, 0, nullptr);
    EXPECT_EQ(CheckAction(), "OnMouseUp");
    EXPECT_EQ(Last("mousedown"), "0");
}

TEST_F(Buttons, ReleaseElsewhereCallsNoMouseUp) {
    ASSERT_EQ(Make(1, 0, 0, 10, 10, {"onmousedown", "onmouseup"}), 0);
    Pointer(50, 50);
    // The hit test uses the event's own 5,5, not the pointer at 50,50. The pointer stays outside
    // the button, so no over or out gets in the way.
    PostEvent(d, 1, 5, 5, 1, nullptr);
    EXPECT_EQ(CheckAction(), "OnMouseDown");
    PostEvent(d, 1, 50, 50, 0, nullptr);
    EXPECT_EQ(CheckAction(), "");
    // The release outside still clears pressed[0], the left button's flag.
    EXPECT_EQ(GetDisplayButtons(d)->pressed[0], 0u);
}

// A window closing or a requester takes the release: the input state reset
// leaves no button pressed, so a later release over it is no OnMouseUp.
TEST_F(Buttons, InputStateResetReleasesTheButtons) {
    ASSERT_EQ(Make(1, 0, 0, 10, 10, {"onmousedown", "onmouseup"}), 0);
    Pointer(5, 5);
    PostEvent(d, 1, 5, 5, 1, nullptr);
    EXPECT_EQ(CheckAction(), "OnMouseDown");
    // Type 2 presses the other mouse button. Its dispatch result is only consumed, and pressed[1]
    // records it beside pressed[0].
    PostEvent(d, 2, 5, 5, 1, nullptr);
    CheckAction();
    ASSERT_EQ(GetDisplayButtons(d)->pressed[0], 1u);
    ASSERT_EQ(GetDisplayButtons(d)->pressed[1], 1u);
    ResetDisplayInputState(d);
    EXPECT_EQ(GetDisplayButtons(d)->pressed[0], 0u);
    EXPECT_EQ(GetDisplayButtons(d)->pressed[1], 0u);
    PostEvent(d, 1, 5, 5, 0, nullptr);
    EXPECT_EQ(CheckAction(), "");
}

TEST_F(Buttons, DisplayHandlerFirstThenTheButton) {
    ASSERT_EQ(Install({"onmousedown"}), 0);
    ASSERT_EQ(Make(1, 0, 0, 10, 10, {"onmousedown"}), 0);
    Pointer(50, 50);
    PostEvent(d, 1, 5, 5, 1, nullptr);
    EXPECT_EQ(CheckAction(), "OnMouseDown");
    EXPECT_EQ(Last("id"), "1");
    // Both messages carry id 1 because the display and the button are both number 1, so only x
    // tells them apart.
    EXPECT_EQ(Last("x"), "<nil>") << "the display's message first";
    EXPECT_EQ(CheckAction(), "OnMouseDown");
    EXPECT_EQ(Last("x"), "0") << "then the button's";
    EXPECT_EQ(CheckAction(), "");
}

TEST_F(Buttons, OverAndOutFollowThePointer) {
    ASSERT_EQ(Make(1, 0, 0, 10, 10, {"onmouseover", "onmouseout", "onmousedown"}), 0);
    ASSERT_EQ(Make(2, 20, 0, 10, 10, {"onmouseover", "onmouseout"}), 0);
    Pointer(5, 5);
    EXPECT_EQ(CheckAction(), "OnMouseOver");
    EXPECT_EQ(Last("id"), "1");
    EXPECT_EQ(CheckAction(), "");
    Pointer(25, 5);
    EXPECT_EQ(CheckAction(), "OnMouseOut");
    EXPECT_EQ(Last("id"), "1");
    EXPECT_EQ(CheckAction(), "OnMouseOver");
    EXPECT_EQ(Last("id"), "2");
    // Held on button 2's neighbour: while button 1 is pressed, button 2
    // gets neither over nor out.
    Pointer(5, 5);
    // On the way back the out and the over come in the same order as on the move across.
    EXPECT_EQ(CheckAction(), "OnMouseOut");
    EXPECT_EQ(CheckAction(), "OnMouseOver");
    PostEvent(d, 1, 5, 5, 1, nullptr);
    EXPECT_EQ(CheckAction(), "OnMouseDown");
    Pointer(25, 5);
    EXPECT_EQ(CheckAction(), "OnMouseOut");
    EXPECT_EQ(Last("id"), "1");
    EXPECT_EQ(CheckAction(), "") << "button 2 is skipped while 1 is held";
}

TEST_F(Buttons, CommandsAndTheirErrors) {
    // None of these failing calls creates anything, as the nullptr check after them confirms.
    EXPECT_EQ(Make(1, 0, 0, 0, 10, {"onmousedown"}), ERR_WRONGUSAGE) << "width 0";
    EXPECT_EQ(Make(1, 0, 0, 10, 10, {}), ERR_WRONGUSAGE) << "no handler";
    EXPECT_EQ(Make(1, 0, 0, 10, 10, {"onmousedown"}, 1), ERR_NOLAYERS) << "layer buttons without the layers library";
    EXPECT_EQ(Call("MakeButton",
                   [&] {
                       lua_pushnumber(L, 1);
                       lua_pushnumber(L, 0);
                       for (int i = 0; i < 4; i++) lua_pushnumber(L, 10);
                       lua_newtable(L);
                       lua_pushstring(L, "onmouseover");
                       lua_pushnumber(L, 3);
                       lua_settable(L, -3);
                   }),
              ERR_FUNCEXPECTED);
    EXPECT_EQ(GetDisplayButtons(d), nullptr) << "nothing made by a failed call";
    // With a nil id, MakeButton returns a light userdata at stack index 1. That value later serves
    // as the button's id for DeleteButton.
    ASSERT_EQ(Make(-1, 0, 0, 10, 10, {"onmousedown"}), 0);
    ASSERT_TRUE(lua_islightuserdata(L, 1));
    void *id = lua_touserdata(L, 1);
    ASSERT_EQ(Make(3, 0, 0, 10, 10, {"onmousedown"}), 0);
    // The same id replaces the button, so the count is 2: the anonymous button and button 3.
    ASSERT_EQ(Make(3, 5, 5, 10, 10, {"onmousedown"}), 0) << "replaces button 3";
    int count = 0;
    for (cxBGPicButton *b = GetDisplayButtons(d); b; b = b->next) count++;
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Cmd("DisableButton", {3}), 0);
    // 6,6 lies in both the anonymous button (0..9) and button 3 (5..14). With button 3 disabled, a
    // handler still runs for the press.
    PostEvent(d, 1, 6, 6, 1, nullptr);
    EXPECT_EQ(CheckAction(), "OnMouseDown");
    EXPECT_EQ(Cmd("EnableButton", {3}), 0);
    EXPECT_EQ(Cmd("DeleteButton", {3}), 0);
    // A number id that is already gone gives ERR_FINDBUTTON, while a light userdata id that is
    // gone gives ERR_FINDARRAY.
    EXPECT_EQ(Cmd("DeleteButton", {3}), ERR_FINDBUTTON);
    EXPECT_EQ(Call("DeleteButton", [&] { lua_pushlightuserdata(L, id); }), 0);
    EXPECT_EQ(Call("DeleteButton", [&] { lua_pushlightuserdata(L, id); }), ERR_FINDARRAY);
    EXPECT_EQ(Cmd("EnableButton", {9}), ERR_FINDBUTTON);
    // Both buttons are deleted by now, so DumpButtons runs on an empty list.
    EXPECT_EQ(Call("DumpButtons"), 0);
}

}  // namespace
