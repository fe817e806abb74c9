// BGPics through their commands: making, showing, freeing while shown,
// scaling and copying.
#include "display/commands.h"
#include "display/present.h"
#include "display/video_hooks.h"
#include "graphics/blit/blit.h"
#include "images/bgpics/bgpic_display.h"
#include "images/core/display_core.h"
#include "images/editing/brush_commands.h"
#include "tests/images/brushes/brush_test_display.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// The shared-memory segments this process made that are still there.
int OwnSegments() {
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);
    std::istringstream head(line);
    int cpidColumn = -1, column = 0;
    for (std::string name; head >> name; ++column)
        if (name == "cpid") cpidColumn = column;
    int n = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string value;
        for (int i = 0; i <= cpidColumn && fields >> value; ++i) {
        }
        n += cpidColumn >= 0 && value == std::to_string(getpid());
    }
    return n;
}

class BGPics : public cxtest::BrushDisplayTest {
  protected:
    cxBGPic *Find(int id) {
        cxBGPic *b = nullptr;
        EXPECT_EQ(FindBGPic(L, {id, nullptr}, &b, 0), 0);
        return b;
    }
};

TEST_F(BGPics, MadeFromAColourAGradientAndATexture) {
    ASSERT_EQ(Cmd("CreateBGPic", {1, 20, 10, 0x123456}), 0);
    cxBGPic *b = Find(1);
    EXPECT_EQ(PixelOf(b->base.bitmap, 19, 9), 0x123456u);
    EXPECT_EQ(b->fill.style, uint32_t(CX_FILL_COLOUR));
    EXPECT_EQ(b->fill.pristine, 1u);

    // A vertical blend from black to white: the top row is black.
    ASSERT_EQ(Cmd("CreateGradientBGPic", {2, CX_GRADIENT_LINEAR, 0x000000, 0xFFFFFF, 8, 32}), 0);
    b = Find(2);
    EXPECT_LT(PixelOf(b->base.bitmap, 3, 0) & 0xFF, 0x10u);
    EXPECT_GT(PixelOf(b->base.bitmap, 3, 31) & 0xFF, 0xF0u);

    ASSERT_EQ(Cmd("CreateBrush", {9, 2, 2, 0xFF0000}), 0);
    ASSERT_EQ(Cmd("CreateTexturedBGPic", {3, 9, 6, 6, 1, 0}), 0);
    b = Find(3);
    EXPECT_EQ(PixelOf(b->base.bitmap, 5, 5), 0xFF0000u);
    EXPECT_NE(b->fill.textureBitmap, nullptr);

    EXPECT_EQ(Cmd("CreateBGPic", {4, 0, 10}), ERR_WRONGUSAGE);
    EXPECT_EQ(Cmd("CreateGradientBGPic", {4, CX_GRADIENT_LINEAR, 0, 0xFF, 0, 10}), ERR_BADDIMENSIONS);
    EXPECT_EQ(Cmd("CreateTexturedBGPic", {4, 99, 6, 6}), ERR_FINDBRUSH);
    EXPECT_EQ(CountBGPics(), 3);
}

TEST_F(BGPics, AutomaticIDsAreReturned) {
    ASSERT_EQ(Call("CreateBGPic", [&] {
                  lua_pushnil(L);
                  lua_pushnumber(L, 4), lua_pushnumber(L, 4);
              }),
              0);
    ASSERT_EQ(lua_gettop(L), 1);
    ASSERT_TRUE(lua_islightuserdata(L, 1));
    cxBGPic *b = nullptr;
    EXPECT_EQ(FindBGPic(L, {0, lua_touserdata(L, 1)}, &b, 0), 0);
    EXPECT_EQ(b->header.idPointer, b);
}

TEST_F(BGPics, ShownDrawnClearedAndShownAgain) {
    ASSERT_EQ(Cmd("CreateBGPic", {1, 64, 48, 0x00FF00}), 0);
    ASSERT_EQ(Cmd("DisplayBGPic", {1}), 0);
    EXPECT_EQ(d->bgpic, Find(1));
    EXPECT_EQ(Shown(5, 5), 0x00FF00u);
    ASSERT_EQ(Cmd("CreateBrush", {2, 4, 4, 0xFF0000}), 0);
    ASSERT_EQ(Cmd("DisplayBrush", {2, 0, 0}), 0);
    EXPECT_EQ(Shown(1, 1), 0xFF0000u);
    // Drawing went to the display, not into the BGPic.
    EXPECT_EQ(PixelOf(Find(1)->base.bitmap, 1, 1), 0x00FF00u);
    ASSERT_EQ(ClearDisplayToBGPic(L, d), 0);
    EXPECT_EQ(Shown(1, 1), 0x00FF00u);
}

// A display's own picture is held once: its pixels are the display's
// buffer, and Cls makes the fill again there, at a new size too.
TEST_F(BGPics, TheDisplaysOwnPictureIsHeldOnce) {
    cxBGPic *own = d->bgpic;
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->current.bitmap, d->picture);
    EXPECT_EQ(own->base.bitmap, d->picture);
    EXPECT_EQ(own->displayBuffer, d->picture);
    ASSERT_EQ(Cmd("CreateBrush", {2, 4, 4, 0xFF0000}), 0);
    ASSERT_EQ(Cmd("DisplayBrush", {2, 0, 0}), 0);
    EXPECT_EQ(Shown(1, 1), 0xFF0000u);
    ASSERT_EQ(ClearDisplayToBGPic(L, d), 0);
    EXPECT_EQ(Shown(1, 1), 0x000080u);

    ASSERT_EQ(Cmd("DisplayBrush", {2, 0, 0}), 0);
    ASSERT_EQ(GetDisplayPictureHooks()->resizePicture(L, d, 128, 96, 0), 0);
    EXPECT_EQ(d->bgpic, own);
    EXPECT_EQ(own->current.bitmap, d->picture);
    EXPECT_EQ(own->displayBuffer, d->picture);
    ASSERT_EQ(d->picture->width, 128);
    EXPECT_EQ(own->currentWidth, 128);
    EXPECT_EQ(Shown(6, 6), 0xFF0000u);  // what was drawn, scaled along
    EXPECT_EQ(Shown(127, 95), 0x000080u);
    ASSERT_EQ(ClearDisplayToBGPic(L, d), 0);
    EXPECT_EQ(Shown(6, 6), 0x000080u);
    EXPECT_EQ(Shown(127, 95), 0x000080u);
}

// A BGPic going on show takes the buffer of the one it replaces (no new
// picture, no new shared segment) and the old one lets go of it; in a
// transition the buffer keeps the old picture, which the window shows.
TEST_F(BGPics, AShownBGPicTakesTheBufferOfTheOneItReplaces) {
    ASSERT_EQ(Cmd("CreateBGPic", {1, 64, 48, 0x00FF00}), 0);
    ASSERT_EQ(Cmd("CreateBGPic", {2, 64, 48, 0x0000FF}), 0);
    ASSERT_EQ(Cmd("CreateBGPic", {3, 32, 24, 0xFF00FF}), 0);
    cxBitmap *buffer = d->picture;
    const bool shared = IsSharedDisplayPicture(buffer);
    const int segments = OwnSegments();
    ASSERT_EQ(Cmd("DisplayBGPic", {1}), 0);
    EXPECT_EQ(d->picture, buffer);
    EXPECT_EQ(Find(1)->displayBuffer, buffer);
    EXPECT_EQ(Shown(63, 47), 0x00FF00u);
    ASSERT_EQ(Cmd("CreateBrush", {9, 4, 4, 0xFF0000}), 0);
    ASSERT_EQ(Cmd("DisplayBrush", {9, 0, 0}), 0);
    ASSERT_EQ(Cmd("DisplayBGPic", {2}), 0);
    EXPECT_EQ(d->picture, buffer);
    EXPECT_EQ(Find(1)->displayBuffer, nullptr);
    EXPECT_EQ(Shown(1, 1), 0x0000FFu);
    EXPECT_EQ(PixelOf(Find(1)->base.bitmap, 1, 1), 0x00FF00u);

    cxBitmap *made = nullptr, *old = nullptr;
    ASSERT_EQ(ShowBGPicTransition(L, {1, nullptr}, CX_POSITION_ABSENT, CX_POSITION_ABSENT, &made, &old), 0);
    EXPECT_EQ(d->bgpic, Find(1));
    EXPECT_EQ(d->picture, buffer);
    EXPECT_EQ(Find(1)->displayBuffer, buffer);
    EXPECT_EQ(Find(2)->displayBuffer, nullptr);
    EXPECT_EQ(Shown(1, 1), 0x0000FFu);  // the old picture, for the transition to turn into the new
    EXPECT_EQ(PixelOf(made, 1, 1), 0x00FF00u);
    EXPECT_EQ(PixelOf(old, 1, 1), 0x0000FFu);
    FreeBitmap(made);
    FreeBitmap(old);
    EXPECT_EQ(OwnSegments(), segments);

    // Another size: a buffer of its own, and the one let go is kept for the
    // next picture of its size.
    ASSERT_EQ(Cmd("DisplayBGPic", {3}), 0);
    EXPECT_NE(d->picture, buffer);
    EXPECT_EQ(Shown(31, 23), 0xFF00FFu);
    ASSERT_EQ(Cmd("DisplayBGPic", {2}), 0);
    EXPECT_EQ(Shown(63, 47), 0x0000FFu);
    if (shared) {
        EXPECT_EQ(d->picture, buffer);
        EXPECT_LE(OwnSegments(), segments + 1);
    }
}

// A full-screen bitmap made afresh costs more than its copy: a BGPic shown
// again takes its picture into the buffer it had, and a transition draws
// into the caller's bitmaps when they fit.
TEST_F(BGPics, ShowingAgainAndTransitionsDrawIntoTheBitmapsTheyHave) {
    ASSERT_EQ(Cmd("CreateBGPic", {1, 64, 48, 0x00FF00}), 0);
    ASSERT_EQ(Cmd("CreateBGPic", {2, 64, 48, 0x0000FF}), 0);
    ASSERT_EQ(Cmd("DisplayBGPic", {1}), 0);
    const cxBitmap *buffer = Find(1)->displayBuffer;
    ASSERT_EQ(Cmd("CreateBrush", {3, 4, 4, 0xFF0000}), 0);
    ASSERT_EQ(Cmd("DisplayBrush", {3, 0, 0}), 0);
    ASSERT_EQ(Cmd("DisplayBGPic", {2}), 0);
    ASSERT_EQ(Cmd("DisplayBGPic", {1}), 0);
    EXPECT_EQ(Find(1)->displayBuffer, buffer);
    EXPECT_EQ(Shown(1, 1), 0x00FF00u);  // what was drawn on it is gone

    // One of the right size is drawn into, one of another size goes.
    cxBitmap *made = AllocBitmap(64, 48, 0, 0), *old = AllocBitmap(10, 10, 0, 0);
    const cxBitmap *given = made;
    ASSERT_EQ(ShowBGPicTransition(L, {2, nullptr}, CX_POSITION_ABSENT, CX_POSITION_ABSENT, &made, &old), 0);
    EXPECT_EQ(made, given);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->width, 64);
    EXPECT_EQ(PixelOf(made, 63, 47), 0x0000FFu);
    EXPECT_EQ(PixelOf(old, 63, 47), 0x00FF00u);
    // The transition ends on the new picture.
    ASSERT_EQ(BltBitmap(made, 0, 0, d->picture, 0, 0, 64, 48), 0);
    const cxBitmap *givenOld = old;
    ASSERT_EQ(ShowBGPicTransition(L, {1, nullptr}, CX_POSITION_ABSENT, CX_POSITION_ABSENT, &made, &old), 0);
    EXPECT_EQ(made, given);
    EXPECT_EQ(old, givenOld);
    EXPECT_EQ(PixelOf(made, 0, 0), 0x00FF00u);
    EXPECT_EQ(PixelOf(old, 0, 0), 0x0000FFu);
    // On an error the bitmaps given go.
    EXPECT_EQ(ShowBGPicTransition(L, {9, nullptr}, CX_POSITION_ABSENT, CX_POSITION_ABSENT, &made, &old),
              ERR_FINDBGPIC);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(old, nullptr);
}

// Showing a BGPic from C code places the window as the options of
// SetDisplayAttributes do: a coordinate given (scaled with the display)
// or kept, and the stack left as it was.
TEST_F(BGPics, ShownFromCodeAtAPlaceOrWhereTheWindowIs) {
    ASSERT_EQ(Cmd("CreateBGPic", {1, 64, 48, 0x00FF00}), 0);
    ASSERT_EQ(Cmd("CreateBGPic", {2, 64, 48, 0x0000FF}), 0);
    d->os.x = 10, d->os.y = 20;
    const struct {
        int id;
        int32_t x, y;
        double scale;
        int32_t wantX, wantY;
    } cases[] = {
        {1, CX_POSITION_ABSENT, CX_POSITION_ABSENT, 1, 10, 20},
        {2, 5, CX_POSITION_ABSENT, 1, 5, 20},
        {1, CX_POSITION_ABSENT, 7, 1, 5, 7},
        {2, 3, 4, 2, 6, 8},
    };
    for (const auto &c : cases) {
        d->scaleFactor = c.scale;
        d->scaling = c.scale != 1;
        const int top = lua_gettop(L);
        ASSERT_EQ(ShowBGPic(L, {c.id, nullptr}, c.x, c.y), 0);
        EXPECT_EQ(lua_gettop(L), top);
        EXPECT_EQ(d->bgpic, Find(c.id));
        EXPECT_EQ(d->os.x, c.wantX);
        EXPECT_EQ(d->os.y, c.wantY);
    }
    d->scaleFactor = 1, d->scaling = 0;
    EXPECT_EQ(Shown(1, 1), 0x0000FFu);
    EXPECT_EQ(ShowBGPic(L, {9, nullptr}, 0, 0), ERR_FINDBGPIC);
    EXPECT_EQ(d->bgpic, Find(2));
}

TEST_F(BGPics, FreedWhileShownStaysUntilAnotherIsShown) {
    ASSERT_EQ(Cmd("CreateBGPic", {1, 64, 48, 0x00FF00}), 0);
    ASSERT_EQ(Cmd("CreateBGPic", {2, 64, 48, 0x0000FF}), 0);
    ASSERT_EQ(Cmd("DisplayBGPic", {1}), 0);
    cxBGPic *shown = Find(1);
    ASSERT_EQ(Cmd("FreeBGPic", {1}), 0);
    EXPECT_EQ(CountBGPics(), 2);
    EXPECT_EQ(shown->pendingFree, 1u);
    EXPECT_EQ(d->bgpic, shown);
    EXPECT_EQ(Cmd("DisplayBGPic", {1}), ERR_FINDBGPIC);
    // The number is free at once.
    ASSERT_EQ(Cmd("CreateBGPic", {1, 8, 8, 0}), 0);
    EXPECT_EQ(CountBGPics(), 3);
    // Drawing still works on the freed BGPic that is on show.
    ASSERT_EQ(Cmd("CreateBrush", {5, 2, 2, 0xFFFFFF}), 0);
    EXPECT_EQ(Cmd("DisplayBrush", {5, 0, 0}), 0);
    ASSERT_EQ(Cmd("DisplayBGPic", {2}), 0);
    EXPECT_EQ(CountBGPics(), 2);
    EXPECT_EQ(Shown(0, 0), 0x0000FFu);
}

// The same through SetDisplayAttributes: the freed BGPic goes once the
// display shows another, and only then.
TEST_F(BGPics, FreedWhileShownGoesWhenTheDisplayAttributesShowAnother) {
    lua_register(L, "setdisplayattributes", CmdSetDisplayAttributes);
    ASSERT_EQ(Cmd("CreateBGPic", {1, 64, 48, 0x00FF00}), 0);
    ASSERT_EQ(Cmd("CreateBGPic", {2, 64, 48, 0x0000FF}), 0);
    ASSERT_EQ(Cmd("SetDisplayAttributes", {}, [&] { Field("bgpic", 1); }), 0);
    cxBGPic *shown = Find(1);
    EXPECT_EQ(d->bgpic, shown);
    ASSERT_EQ(Cmd("FreeBGPic", {1}), 0);
    ASSERT_EQ(Cmd("SetDisplayAttributes", {}, [&] { Field("width", 32); }), 0);
    EXPECT_EQ(CountBGPics(), 2) << "still on show";
    ASSERT_EQ(Cmd("SetDisplayAttributes", {}, [&] { Field("bgpic", 2); }), 0);
    EXPECT_EQ(CountBGPics(), 1);
    EXPECT_EQ(d->bgpic, Find(2));
    EXPECT_EQ(Shown(0, 0), 0x0000FFu);
}

// Showing a BGPic stops the display's videos, whose threads may queue a
// picture for the display meanwhile: the queue keeps it (the display record
// is changed as a copy and put back, which lost it).
cxDisplay *g_queued = nullptr;
void QueuePictureOnStop(lua_State *, cxDisplay *d) {
    g_queued = d;
    PostDisplayRefresh(d, AllocBitmap(4, 4, 0, 0), 1, 0, 0, 4, 4);
}

TEST_F(BGPics, ShowingOneStopsVideosAndKeepsWhatTheyQueued) {
    d->refreshMutex = OsCreateMutex();
    cxDisplayVideoHooks h{};
    h.stopVideos = QueuePictureOnStop;
    SetDisplayVideoHooks(&h);
    ASSERT_EQ(Cmd("CreateBGPic", {1, 20, 10, 0x123456}), 0);
    ASSERT_EQ(Cmd("DisplayBGPic", {1}), 0);
    SetDisplayVideoHooks(nullptr);
    EXPECT_EQ(g_queued, d);
    EXPECT_NE(d->refreshQueue, nullptr);
    FreeDisplayRefreshQueue(d);
    OsFreeMutex(d->refreshMutex);
    d->refreshMutex = nullptr;
}

// A new BGPic ends a selection as EndSelect does: what was drawn stays in
// the brush, and drawing after it reaches the new picture.
TEST_F(BGPics, ShowingOneEndsASelection) {
    luaL_openlib(L, nullptr, GetBrushEditingCommands(), 0);
    ASSERT_EQ(Cmd("CreateBGPic", {1, 64, 48, 0x00FF00}), 0);
    ASSERT_EQ(Cmd("CreateBrush", {2, 16, 16, 0x000000}), 0);
    ASSERT_EQ(Cmd("CreateBrush", {3, 4, 4, 0xFF0000}), 0);
    ASSERT_EQ(Cmd("SelectBrush", {2}), 0);
    ASSERT_EQ(Cmd("DisplayBrush", {3, 0, 0}), 0);
    ASSERT_EQ(Cmd("DisplayBGPic", {1}), 0);
    EXPECT_EQ(d->targetKind, CX_OUTPUT_DISPLAY);
    EXPECT_EQ(Cmd("EndSelect", {}), ERR_WRONGUSAGE);
    ASSERT_EQ(Cmd("DisplayBrush", {3, 8, 8}), 0);
    EXPECT_EQ(Shown(9, 9), 0xFF0000u);
    cxBrush *b = nullptr;
    ASSERT_EQ(FindBrush(L, {2, nullptr}, &b, 0), 0);
    EXPECT_EQ(PixelOf(b->bitmap, 1, 1), 0xFF0000u);
    EXPECT_EQ(PixelOf(b->bitmap, 9, 9), 0u);
}

TEST_F(BGPics, ScaleRefusedOnShowAndKeepsAspect) {
    ASSERT_EQ(Cmd("CreateBGPic", {1, 40, 20, 0x808080}), 0);
    ASSERT_EQ(Cmd("ScaleBGPic", {1, 40, 20}), 0);  // its own size: nothing to do
    ASSERT_EQ(Cmd("ScaleBGPic", {1, 80, 100000}), 0);
    cxBGPic *b = Find(1);
    EXPECT_EQ(b->baseWidth, 80);
    EXPECT_EQ(b->baseHeight, 40);
    EXPECT_EQ(PixelOf(b->current.bitmap, 79, 39), 0x808080u);
    EXPECT_EQ(Cmd("ScaleBGPic", {1, 100000, 100000}), ERR_WRONGUSAGE);
    EXPECT_EQ(Cmd("ScaleBGPic", {1, 0, 10}), ERR_BADDIMENSIONS);
    ASSERT_EQ(Cmd("CreateBGPic", {2, 64, 48, 0}), 0);
    ASSERT_EQ(Cmd("DisplayBGPic", {2}), 0);
    EXPECT_EQ(Cmd("ScaleBGPic", {2, 32, 24}), ERR_SCALEBGPIC);
}

// A BGPic drawn into is no longer just its fill: scaled, it keeps what
// was drawn instead of being filled again at the new size.
TEST_F(BGPics, ScalingKeepsWhatWasDrawnIntoTheFill) {
    luaL_openlib(L, nullptr, GetBrushEditingCommands(), 0);
    ASSERT_EQ(Cmd("CreateBGPic", {1, 40, 20, 0x808080}), 0);
    ASSERT_EQ(Cmd("CreateBrush", {2, 10, 10, 0xFF0000}), 0);
    ASSERT_EQ(Cmd("SelectBGPic", {1}), 0);
    ASSERT_EQ(Cmd("DisplayBrush", {2, 0, 0}), 0);
    ASSERT_EQ(Cmd("EndSelect", {}), 0);
    ASSERT_EQ(Cmd("ScaleBGPic", {1, 80, 40}), 0);
    cxBGPic *b = Find(1);
    EXPECT_EQ(PixelOf(b->current.bitmap, 5, 5), 0xFF0000u);
    EXPECT_EQ(PixelOf(b->current.bitmap, 79, 39), 0x808080u);
}

TEST_F(BGPics, CopiesKeepSharedSetsShared) {
    ASSERT_EQ(Cmd("CreateBGPic", {1, 10, 10, 0x445566}), 0);
    ASSERT_EQ(Cmd("CopyBGPic", {1, 2}), 0);
    cxBGPic *a = Find(1), *c = Find(2);
    EXPECT_NE(c->base.bitmap, a->base.bitmap);
    EXPECT_EQ(c->scaled.bitmap, c->base.bitmap);
    EXPECT_EQ(c->current.bitmap, c->base.bitmap);
    EXPECT_EQ(PixelOf(c->base.bitmap, 9, 9), 0x445566u);
    EXPECT_EQ(Cmd("CopyBGPic", {2, 2}), ERR_WRONGUSAGE);
}

TEST_F(BGPics, BrushesAndBGPicsConvert) {
    ASSERT_EQ(Cmd("CreateBrush", {1, 6, 4, 0xABCDEF}), 0);
    ASSERT_EQ(Cmd("BrushToBGPic", {1, 3}), 0);
    cxBGPic *b = Find(3);
    EXPECT_EQ(b->baseWidth, 6);
    EXPECT_EQ(PixelOf(b->base.bitmap, 5, 3), 0xABCDEFu);
    ASSERT_EQ(Cmd("BGPicToBrush", {3, 4}), 0);
    cxBrush *br = nullptr;
    ASSERT_EQ(FindBrush(L, {4, nullptr}, &br, 0), 0);
    EXPECT_EQ(br->height, 4);
    EXPECT_EQ(PixelOf(br->bitmap, 0, 0), 0xABCDEFu);
    EXPECT_EQ(Cmd("BGPicToBrush", {9, 4}), ERR_FINDBGPIC);
}

TEST_F(BGPics, ABrushShownByALayerIsCopiedBeforeItIsModified) {
    // The display core hands the brush to the layers by ID; a layers
    // library counts the use. Here the count is set by hand.
    ASSERT_EQ(Cmd("CreateBrush", {1, 2, 2, 0x111111}), 0);
    cxBrush *b = nullptr;
    ASSERT_EQ(FindBrush(L, {1, nullptr}, &b, 0), 0);
    AddBrushLayerUse(b);
    // Replacing the brush by number: the layer keeps the old one.
    ASSERT_EQ(Cmd("CreateBrush", {1, 2, 2, 0x222222}), 0);
    EXPECT_EQ(CountBrushes(), 2);
    EXPECT_EQ(b->pendingFree, 1u);
    EXPECT_EQ(PixelOf(b->bitmap, 0, 0), 0x111111u);
    DropBrushLayerUse(L, b);
    EXPECT_EQ(CountBrushes(), 1);
}

}  // namespace

#include <filesystem>
#include <vector>

#include "images/formats/png_codec.h"

namespace {

TEST_F(BGPics, ALoadedImageLiesOverItsFill) {
    char tmpl[] = "/tmp/cxbgpic.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string file = std::string(tmpl) + "/p.png";
    // 4 x 2: the left half magenta, the right half white.
    std::vector<uint32_t> px(8);
    for (int i = 0; i < 8; ++i) px[i] = (i % 4) < 2 ? 0xFFFF00FFu : 0xFFFFFFFFu;
    cxPngWriteRequest r{};
    r.file = file.c_str();
    r.pixels = px.data();
    r.bytesPerRow = 16;
    r.width = 4;
    r.height = 2;
    r.alpha = 0;
    SavePNGImage(&r);
    ASSERT_EQ(r.error, 0);

    // Magenta is transparent; fill style 1 shows its colour there.
    ASSERT_EQ(Call("LoadBGPic", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, file.c_str());
                  lua_newtable(L);
                  Field("transparency", 0xFF00FF);
                  Field("fillstyle", 1);
                  Field("fillcolor", 0x00FF00);
              }),
              0);
    cxBGPic *b = Find(1);
    EXPECT_EQ(b->base.mask, nullptr);
    EXPECT_EQ(PixelOf(b->base.bitmap, 0, 0), 0x00FF00u);
    EXPECT_EQ(PixelOf(b->base.bitmap, 3, 1), 0xFFFFFFu);
    EXPECT_EQ(Call("LoadBGPic", [&] {
                  lua_pushnumber(L, 2);
                  lua_pushstring(L, file.c_str());
                  lua_newtable(L);
                  Field("fillstyle", 4);
              }),
              ERR_WRONGUSAGE);
    // A palette given as the fourth argument stays with the BGPic.
    ASSERT_EQ(Call("LoadBGPic", [&] {
                  lua_pushnumber(L, 3);
                  lua_pushstring(L, file.c_str());
                  lua_pushnumber(L, -1);
                  lua_newtable(L);
                  lua_pushnumber(L, 0x123456);
                  lua_rawseti(L, -2, 255);
              }),
              0);
    ASSERT_NE(Find(3)->palette, nullptr);
    EXPECT_EQ(Find(3)->palette[255], 0x123456u);
    // So does one given after an options table, whose keys still count.
    ASSERT_EQ(Call("LoadBGPic", [&] {
                  lua_pushnumber(L, 4);
                  lua_pushstring(L, file.c_str());
                  lua_newtable(L);
                  Field("transparency", 0xFF00FF);
                  Field("fillstyle", 1);
                  Field("fillcolor", 0x00FF00);
                  lua_newtable(L);
                  lua_pushnumber(L, 0x654321);
                  lua_rawseti(L, -2, 0);
              }),
              0);
    ASSERT_NE(Find(4)->palette, nullptr);
    EXPECT_EQ(Find(4)->palette[0], 0x654321u);
    EXPECT_EQ(PixelOf(Find(4)->base.bitmap, 0, 0), 0x00FF00u);
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
}

// A load that fails (its error caught by the script) ends its progress
// line, as every loader does: the next output starts a line of its own.
TEST_F(BGPics, FailedLoadsEndTheirProgressLine) {
    char tmpl[] = "/tmp/cxbgpic.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const uint32_t px[4] = {0xFF102030u, 0xFF102030u, 0xFF102030u, 0xFF102030u};
    cxPngWriteRequest r{};
    const std::string png = dir + "/p.png";
    r.file = png.c_str();
    r.pixels = px;
    r.bytesPerRow = 8;
    r.width = 2;
    r.height = 2;
    SavePNGImage(&r);
    ASSERT_EQ(r.error, 0);
    const struct {
        std::string file;
        int error;
        const char *line;
    } rows[] = {
        {dir + "/none.png", ERR_READFILE, "Loading background picture none.png...\n"},
        {png, 0, "Loading background picture p.png...done\n"},
    };
    for (const auto &row : rows) {
        testing::internal::CaptureStdout();
        const int err = Call("LoadBGPic", [&] {
            lua_pushnumber(L, 5);
            lua_pushstring(L, row.file.c_str());
        });
        PrintMessage("next\n");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(row.line) + "next\n") << row.file;
        EXPECT_EQ(err, row.error) << row.file;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
