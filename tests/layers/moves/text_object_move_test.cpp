// Text objects moved by the move engine on the text tests' display: found,
// locked while they move and drawn into the display's picture.
#include <vector>

#include "display/blit/safe_blt.h"
#include "layers/moves/move_library.h"
#include "layers/moves/object_move.h"
#include "tests/text/library/text_fixture.h"
#include "text/library/text_objects.h"

namespace {

using texttest::TextTest;

cxTextObject *Object(int n) {
    cxTextObject *t = nullptr;
    return FindTextObject(nullptr, cxObjectID{n, nullptr}, &t, 0) == 0 ? t : nullptr;
}

// MoveTextObject: the object is found and locked by the move engine, and
// drawn into the display's picture.
TEST_F(TextTest, TextObjectsMoveAndAreLockedMeanwhile) {
    ASSERT_EQ(OpenMoveObjectLibrary(L), 0);
    SetSafeBltRefreshForTests(0);  // no window
    display->picture = AllocBitmap(kW, kH, CX_ALLOC_CLEAR, 0);
    display->targetKind = CX_OBJECT_DISPLAY;
    ASSERT_EQ(InitDisplayRecords(), 0);
    LinkDisplay(display);  // a move ends when its display goes
    ASSERT_EQ(Call("CreateTextObject", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "x");
              }),
              0);
    struct Watch {
        lua_State *L;
        std::vector<int> xs, freeing;
    } watch{L, {}, {}};
    SetMoveObserverForTests(
        [](void *user, int32_t x, int32_t) {
            auto *w = static_cast<Watch *>(user);
            w->xs.push_back(x);
            w->freeing.push_back(FreeTextObjectByID(w->L, {1, nullptr}, 1));
        },
        &watch);
    ASSERT_EQ(Cmd("MoveTextObject", {1, 0, 0, 40, 0, 20}), 0);
    SetMoveObserverForTests(nullptr, nullptr);
    EXPECT_EQ(watch.xs, (std::vector<int>{0, 20, 40}));
    EXPECT_EQ(watch.freeing, (std::vector<int>{ERR_LOCKEDOBJ, ERR_LOCKEDOBJ, ERR_LOCKEDOBJ}));
    EXPECT_EQ(Object(1)->lock, 0u);
    // What the picture shows is the object at the end only.
    cxTextObject *t = Object(1);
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
    UnlinkDisplay(display);
    FreeDisplayRecords();
    FreeBitmap(display->picture);
    display->picture = nullptr;
    SetSafeBltHooksForTests(nullptr);
    SetSafeBltRefreshForTests(1);
}

}  // namespace
