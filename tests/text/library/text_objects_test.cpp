// Text objects: creation, replacement, copies, rotation and scaling.
#include "text/library/text_objects.h"

#include <vector>

#include "display/blit/safe_blt.h"
#include "images/moves/move_library.h"
#include "images/moves/object_move.h"
#include "text_fixture.h"

namespace {

using texttest::TextTest;

// Looks an object up by number alone and gives nullptr on any lookup failure, so tests can check
// that an object is absent.
cxTextObject *Object(int n) {
    cxTextObject *t = nullptr;
    return FindTextObject(nullptr, cxObjectID{n, nullptr}, &t, 0) == 0 ? t : nullptr;
}

// Counts the text objects by following the list's next links.
int Objects() {
    int n = 0;
    for (cxObjectHeader *h = GetTextObjectList()->first; h; h = h->next) ++n;
    return n;
}

TEST_F(TextTest, CreateReplaceAndFree) {
    // A nil ID asks for an automatic one, which comes back as light userdata at stack index 1.
    ASSERT_EQ(Call("CreateTextObject", [&] {
                  lua_pushnil(L);
                  lua_pushstring(L, "Hi");
              }),
              0);
    EXPECT_TRUE(lua_islightuserdata(L, 1));
    // Both creations use ID 1, so the second replaces the first; the count of 2 is the automatic
    // object plus object 1.
    for (const char *text : {"one", "three"})
        ASSERT_EQ(Call("CreateTextObject", [&] {
                      lua_pushnumber(L, 1);
                      lua_pushstring(L, text);
                  }),
                  0);
    EXPECT_EQ(Objects(), 2);
    ASSERT_NE(Object(1), nullptr);
    // "three" has five characters; at the 8 pixels per character that the 5000-character test
    // relies on, that gives a width of 40.
    EXPECT_EQ(Object(1)->width, 40);
    EXPECT_EQ(Object(1)->height, 9);
    // Freeing an unknown ID fails and leaves the list alone.
    EXPECT_EQ(Cmd("FreeTextObject", {5}), ERR_FINDTEXTOBJECT);
    ASSERT_EQ(Cmd("FreeTextObject", {1}), 0);
    EXPECT_EQ(Objects(), 1);
    EXPECT_EQ(Call("CreateTextObject", [&] {
                  lua_pushnumber(L, 2);
                  lua_pushstring(L, "[u");
              }),
              ERR_SQBRACKETCLOSE);
    // Two extra numbers after the text are refused. Neither failed creation leaves an object 2
    // behind.
    EXPECT_EQ(Call("CreateTextObject", [&] {
                  lua_pushnumber(L, 2);
                  lua_pushstring(L, "x");
                  lua_pushnumber(L, -90000);
                  lua_pushnumber(L, -5);
              }),
              ERR_WRONGUSAGE);
    EXPECT_EQ(Object(2), nullptr);
}

TEST_F(TextTest, CopiesAndDisplay) {
    ASSERT_EQ(Call("CreateTextObject", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "[edge=$FF0000,2]Ab");
              }),
              0);
    // Copying an object onto its own ID is refused.
    EXPECT_EQ(Cmd("CopyTextObject", {1, 1}), ERR_WRONGUSAGE);
    ASSERT_EQ(Cmd("CopyTextObject", {1, 2}), 0);
    ASSERT_NE(Object(2), nullptr);
    EXPECT_EQ(Object(2)->width, Object(1)->width);
    // The copy keeps an offset of -2, which matches the edge width of 2 given in the tag.
    EXPECT_EQ(Object(2)->offsetX, -2);
    ASSERT_EQ(Cmd("DisplayTextObject", {2, 20, 20}), 0);
    // Drawn at 20,20, the red edge reaches up to 2 pixels left of and above the position, so its
    // box starts at 18. No red appears in columns 0..17.
    EXPECT_GT(Count(0xFF0000, 18, 18, 40, 31), 0);
    EXPECT_GT(Count(0xFFFFFF, 20, 20, 36, 28), 0);
    EXPECT_EQ(Count(0xFF0000, 0, 0, 18, kH), 0);
    EXPECT_EQ(Cmd("DisplayTextObject", {9, 0, 0}), ERR_FINDTEXTOBJECT);
}

TEST_F(TextTest, RotationRendersAgainAndKeepsTheAngleModulo360) {
    ASSERT_EQ(Call("CreateTextObject", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "[shadow]abcd");
              }),
              0);
    // The unrotated size and offsets are kept so the turn back to 0 can be compared with them
    // exactly.
    const int32_t w = Object(1)->width, h = Object(1)->height, ox = Object(1)->offsetX, oy = Object(1)->offsetY;
    // 450 is stored as 450 mod 360 = 90; a quarter turn swaps width and height, within one pixel.
    ASSERT_EQ(Cmd("RotateTextObject", {1, 450}), 0);
    EXPECT_EQ(Object(1)->angle, 90);
    EXPECT_NEAR(Object(1)->width, h, 1);
    EXPECT_NEAR(Object(1)->height, w, 1);
    EXPECT_EQ(Object(1)->offsetX, 0);
    // 360 gives angle 0, and size and offsets return exactly to their values at creation.
    ASSERT_EQ(Cmd("RotateTextObject", {1, 360}), 0);
    EXPECT_EQ(Object(1)->width, w);
    EXPECT_EQ(Object(1)->offsetX, ox);
    EXPECT_EQ(Object(1)->offsetY, oy);
}

TEST_F(TextTest, ScalingRefersToTheSizeAtCreation) {
    ASSERT_EQ(Call("CreateTextObject", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "abcdefgh");
              }),
              0);
    // The base sizes are the reference for every scale, not the current size.
    const int32_t w = Object(1)->baseWidth, h = Object(1)->baseHeight;
    ASSERT_EQ(Call("ScaleTextObject", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "200%");
                  lua_pushnumber(L, 100000);
              }),
              0);
    EXPECT_EQ(Object(1)->width, 2 * w);
    EXPECT_EQ(Object(1)->height, 2 * h);
    // 50% is taken from the base, not from the doubled size: the width becomes w / 2, and the
    // height is rounded up, e.g. 9 gives (9 + 1) / 2 = 5.
    ASSERT_EQ(Call("ScaleTextObject", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "50%");
                  lua_pushnumber(L, 100000);
              }),
              0);
    EXPECT_EQ(Object(1)->width, w / 2);
    EXPECT_EQ(Object(1)->height, (h + 1) / 2);
    // A zero dimension gives ERR_BADDIMENSIONS; 100000 for both gives ERR_WRONGUSAGE.
    EXPECT_EQ(Cmd("ScaleTextObject", {1, 0, 10}), ERR_BADDIMENSIONS);
    EXPECT_EQ(Cmd("ScaleTextObject", {1, 100000, 100000}), ERR_WRONGUSAGE);
}

// Turned or scaled beyond any bitmap: the allocation's error, and the
// object stays as it was.
TEST_F(TextTest, TurningOrScalingBeyondAnyBitmapFailsAsTheBitmap) {
    // 5000 characters at 8 pixels is 40,000, beyond the 32768 checked below, so a quarter turn
    // would need a bitmap that tall.
    const std::string line(5000, 'a'); // 40,000 pixels of topaz
    ASSERT_EQ(Call("CreateTextObject", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, line.c_str());
              }),
              0);
    const int32_t w = Object(1)->width;
    ASSERT_GT(w, 32768);
    // The failure leaves width and angle unchanged, so the object is not half updated.
    EXPECT_EQ(Cmd("RotateTextObject", {1, 90}), ERR_BITMAP);
    EXPECT_EQ(Object(1)->width, w);
    EXPECT_EQ(Object(1)->angle, 0);
}

TEST_F(TextTest, LockedObjectsRefuseChanges) {
    ASSERT_EQ(Call("CreateTextObject", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "x");
              }),
              0);
    // The lock is set directly and cleared before the test ends, so the object is unlocked again
    // when TearDown frees the library.
    Object(1)->lock = 1;
    EXPECT_EQ(Cmd("RotateTextObject", {1, 10}), ERR_LOCKEDOBJ);
    EXPECT_EQ(Cmd("FreeTextObject", {1}), ERR_LOCKEDOBJ);
    Object(1)->lock = 0;
}

// MoveTextObject: the object is found and locked through the hooks the
// text library gives the move engine, and drawn into the display's picture.
TEST_F(TextTest, TextObjectsMoveAndAreLockedMeanwhile) {
    ASSERT_EQ(OpenMoveObjectLibrary(L), 0);
    SetSafeBltRefreshForTests(0);  // no window
    // The display's own picture is the target here, not the fixture's bitmap.
    display->picture = AllocBitmap(kW, kH, CX_ALLOC_CLEAR, 0);
    display->targetKind = CX_OBJECT_DISPLAY;
    // The records are initialised before LinkDisplay adds this display.
    ASSERT_EQ(InitDisplayRecords(), 0);
    LinkDisplay(display);  // a move ends when its display goes
    ASSERT_EQ(Call("CreateTextObject", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "x");
              }),
              0);
    // At each step the observer records x and tries to free object 1; every attempt must fail
    // because the move holds the lock.
    struct Watch {
        lua_State *L;
        std::vector<int> xs, freeing;
    } watch{L, {}, {}};
    SetMoveObserver(
        [](void *user, int32_t x, int32_t) {
            auto *w = static_cast<Watch *>(user);
            w->xs.push_back(x);
            w->freeing.push_back(FreeTextObjectByID(w->L, {1, nullptr}, 1));
        },
        &watch);
    // A move of object 1 from 0,0 to 40,0 with 20 as the last argument reports x at 0, 20 and 40.
    ASSERT_EQ(Cmd("MoveTextObject", {1, 0, 0, 40, 0, 20}), 0);
    // The observer is cleared before watch goes out of scope.
    SetMoveObserver(nullptr, nullptr);
    EXPECT_EQ(watch.xs, (std::vector<int>{0, 20, 40}));
    EXPECT_EQ(watch.freeing, (std::vector<int>{ERR_LOCKEDOBJ, ERR_LOCKEDOBJ, ERR_LOCKEDOBJ}));
    EXPECT_EQ(Object(1)->lock, 0u);
    // What the picture shows is the object at the end only.
    cxTextObject *t = Object(1);
    // Rows 0 up to the object's height are scanned over the full width; ink in columns 40 to 40 +
    // width - 1 is the final position, and ink anywhere else would be left over from x 0 or 20.
    int inked = 0, stray = 0;
    for (int y = 0; y < t->height; ++y)
        for (int x = 0; x < kW; ++x) {
            cxOsBitmapLock l;
            LockBitmap(display->picture, 0, &l);
            const bool ink = LoadPixelValue(l.pixels + (size_t(y) * l.rowLength + size_t(x)) * l.bytesPerPixel,
                                            l.pixelFormat) != 0;
            UnlockBitmap(&l);
            if (ink && (x >= 40 && x < 40 + t->width)) ++inked;
            else if (ink) ++stray;
        }
    EXPECT_GT(inked, 0);
    EXPECT_EQ(stray, 0);
    EXPECT_EQ(Cmd("MoveTextObject", {2, 0, 0, 40, 0}), ERR_FINDTEXTOBJECT);
    // The display is unlinked before the records are freed, and the picture is freed after both.
    UnlinkDisplay(display);
    FreeDisplayRecords();
    FreeBitmap(display->picture);
    display->picture = nullptr;
    SetSafeBltHooks(nullptr);
    SetSafeBltRefreshForTests(1);
}

} // namespace
