// Display records and the display library's commands that need no window:
// defaults, options and their errors, menus, the unsupported screen
// commands.
#include <cmath>
#include <cstring>

#include "display/frame_hooks.h"
#include "display/frame_limiter.h"
#include "display/menus.h"
#include "display/options.h"
#include "display/backend.h"
#include "display/picture.h"
#include "display/present.h"
#include "display/requesters.h"
#include "display/video_hooks.h"
#include "errors/error_codes.h"
#include "graphics/bitmap/bitmap.h"
#include "platform/os_bitmap.h"
#include "tests/display/displays/display_fixture.h"

namespace {

using cxtest::DisplayTest;

// A display created with no options is 640 x 480 with both positions at -100000, mode 1, state 0,
// no scaled size, and a picture it owns, 640 wide.
TEST_F(DisplayTest, NewDisplayHasItsDefaultsAndOwnPicture) {
    ASSERT_EQ(Create(1), 0);
    cxDisplay *d = Display(1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->os.width, 640);
    EXPECT_EQ(d->os.height, 480);
    EXPECT_EQ(d->os.x, -100000);
    EXPECT_EQ(d->os.y, -100000);
    EXPECT_STREQ(d->os.title, "Calyxtone");
    EXPECT_EQ(d->mode, 1u);
    EXPECT_EQ(d->os.state, 0u);
    EXPECT_EQ(d->os.scaledWidth, 0);
    ASSERT_NE(d->picture, nullptr);
    EXPECT_EQ(d->ownsBGPic, 1u);
    // The text cursor's right margin is the last column: 640 - 1.
    EXPECT_EQ(d->textCursor.rightMargin, 639);
    auto *s = static_cast<cxOsBitmap *>(d->picture->store);
    EXPECT_EQ(s->width, 640);
    uint32_t first;
    // memcpy reads the first pixel without casting the byte pointer; only the low 24 bits are
    // compared, so the top byte is left unchecked.
    memcpy(&first, s->pixels, 4);
    EXPECT_EQ(first & 0xFFFFFF, 0u);
    // Every handler slot starts at -1.
    for (const auto &h : d->handlers) EXPECT_EQ(h.function, -1);
}

TEST_F(DisplayTest, AutomaticIdIsReturnedAndNumberedIdReplacesTheOldDisplay) {
    // Pushing nil asks for an automatic id; the call leaves a light userdata at stack index 1, and
    // FindDisplay with object id {0, id} finds the record at that very address.
    ASSERT_EQ(Call("CreateDisplay", [&] { lua_pushnil(L); }), 0);
    ASSERT_EQ(lua_type(L, 1), LUA_TLIGHTUSERDATA);
    void *id = lua_touserdata(L, 1);
    cxDisplay *d = nullptr;
    ASSERT_EQ(FindDisplay(cxObjectID{0, id}, &d), 0);
    EXPECT_EQ(d, id);
    ASSERT_EQ(Create(2, {{"width", 100.0}}), 0);
    // A second Create of number 2 replaces the first: two displays in all (the automatic one and
    // number 2), and number 2 has the later width.
    ASSERT_EQ(Create(2, {{"width", 200.0}}), 0);
    int count = 0;
    for (cxDisplay *p = GetFirstDisplay(); p; p = GetNextDisplay(p)) ++count;
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Display(2)->os.width, 200);
    // An unknown number gives ERR_FINDDISPLAY; a light userdata that is no display gives
    // ERR_FINDARRAY.
    EXPECT_EQ(Cmd("FreeDisplay", {7}), ERR_FINDDISPLAY);
    EXPECT_EQ(Call("FreeDisplay", [&] { lua_pushlightuserdata(L, &count); }), ERR_FINDARRAY);
}

TEST_F(DisplayTest, OptionsReachTheRecord) {
    ASSERT_EQ(Create(1, {{"width", 320.0}, {"height", 200.0}, {"title", "Demo"}, {"borderless", 1.0},
                         {"sizeable", 1.0}, {"x", 10.0}, {"y", 20.0}, {"fillstyle", 1.0}, {"color", double(0x123456)}}),
              0);
    cxDisplay *d = Display(1);
    EXPECT_EQ(d->os.width, 320);
    EXPECT_EQ(d->os.height, 200);
    EXPECT_STREQ(d->os.title, "Demo");
    // Borderless and sizeable were both given, so both of the low two flag bits are expected set.
    EXPECT_EQ(d->os.flags & 3u, 3u);
    EXPECT_EQ(d->os.x, 10);
    auto *s = static_cast<cxOsBitmap *>(d->picture->store);
    uint32_t pixel;
    // Pixel (100, 100): 100 rows of bytesPerRow bytes plus 100 pixels of 4 bytes; the fill colour
    // shows in its low 24 bits.
    memcpy(&pixel, s->pixels + s->bytesPerRow * 100 + 4 * 100, 4);
    EXPECT_EQ(pixel & 0xFFFFFF, 0x123456u);
}

TEST_F(DisplayTest, OverlongTitlesAreCutAtACharacter) {
    std::string title;
    for (int i = 0; i < 200; ++i) title += "\xC3\xA9";  // 400 bytes of two-byte characters
    ASSERT_EQ(Create(1, {{"title", title.c_str()}}), 0);
    // 400 bytes are cut to 254, an even count, so the cut falls between two-byte characters
    // instead of at 255, which would split one.
    EXPECT_EQ(strlen(Display(1)->os.title), 254u);
    SetCurrentDisplayRecord(Display(1));
    // With a leading "x" each character starts at an odd offset, so 255 bytes now end on a whole
    // character whose second byte sits at index 254.
    ASSERT_EQ(Call("SetTitle", [&] { lua_pushstring(L, ("x" + title).c_str()); }), 0);
    EXPECT_EQ(strlen(Display(1)->os.title), 255u);
    EXPECT_EQ(Display(1)->os.title[254], '\xA9');
}

TEST_F(DisplayTest, ScaleFactorScalesTheWindowAndPosition) {
    // Scale 2.5 gives a window of 100 x 2.5 = 250 by 50 x 2.5 = 125 and moves x from 10 to 25,
    // while the picture stays 100 wide.
    ASSERT_EQ(Create(1, {{"width", 100.0}, {"height", 50.0}, {"scalefactor", 2.5}, {"x", 10.0}}), 0);
    cxDisplay *d = Display(1);
    EXPECT_EQ(d->os.scaledWidth, 250);
    EXPECT_EQ(d->os.scaledHeight, 125);
    EXPECT_EQ(d->autoScale, 1u);
    EXPECT_EQ(d->os.x, 25);
    EXPECT_EQ(d->pictureWidth, 100);
}

TEST_F(DisplayTest, BadOptionsAreRefusedAndLeaveNothingBehind) {
    struct Case {
        std::vector<cxtest::Field> fields;
        int code;
    };
    // NaN is listed with 0 and -2: all three are refused as a scale factor.
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {{{"scalefactor", 0.0}}, ERR_WRONGUSAGE},
        {{{"scalefactor", -2.0}}, ERR_WRONGUSAGE},
        {{{"scalefactor", nan}}, ERR_WRONGUSAGE},
        {{{"width", 0.0}}, ERR_WRONGUSAGE},
        {{{"width", 100000.0}}, ERR_DISPLAYSIZE},
        {{{"scalewidth", 0.0}}, ERR_WRONGUSAGE},
        {{{"scalemode", 3.0}}, ERR_WRONGUSAGE},
        {{{"mode", "sideways"}}, ERR_WRONGUSAGE},
        {{{"fillstyle", 9.0}}, ERR_WRONGUSAGE},
        {{{"menu", 4.0}}, ERR_FINDMENU},
        {{{"bgpic", 3.0}}, ERR_FINDBGPIC},
        {{{"width", "wide"}}, ERR_NUMTABLEARG},
    };
    for (const Case &c : cases) {
        // The first field's name labels a failing case.
        EXPECT_EQ(Create(1, c.fields), c.code) << c.fields[0].first;
        // A refused Create leaves no display record behind.
        EXPECT_EQ(GetFirstDisplay(), nullptr) << c.fields[0].first;
    }
}

// A size too large names itself in the message, both sides of it.
TEST_F(DisplayTest, SizesTooLargeAreNamedInTheMessage) {
    struct Case {
        std::vector<cxtest::Field> fields;
        const char *size;
    };
    const std::vector<Case> cases = {
        {{{"width", 100000.0}, {"height", 100000.0}}, "100000x100000"},
        {{{"width", 20000.0}, {"height", 300.0}}, "20000x300"},
        {{{"width", 300.0}, {"height", 16385.0}}, "300x16385"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Create(1, c.fields), ERR_DISPLAYSIZE) << c.size;
        char text[200];
        // The message text for ERR_DISPLAYSIZE carries the last refused size as width x height.
        GetErrorText(ERR_DISPLAYSIZE, text, sizeof text);
        EXPECT_EQ(std::string(text), std::string("Unable to change display size to ") + c.size + " !");
    }
    ASSERT_EQ(Create(1, {{"width", 300.0}, {"height", 200.0}}), 0);
    SetCurrentDisplayRecord(Display(1));
    // Given only a height, the message pairs the current width 300 with the refused height, and
    // the display keeps its height of 200.
    EXPECT_EQ(CmdTable("SetDisplayAttributes", {{"height", 99999.0}}), ERR_DISPLAYSIZE);
    EXPECT_EQ(Detail(), "300x99999");
    EXPECT_EQ(Display(1)->os.height, 200);
}

TEST_F(DisplayTest, SetDisplayAttributesWithABadLastEntryChangesNothing) {
    ASSERT_EQ(Create(1, {{"width", 300.0}, {"height", 200.0}, {"title", "Before"}}), 0);
    SetCurrentDisplayRecord(Display(1));
    // Table fields are read in a fixed order: "title" and "width" come
    // before the bad "scalemode".
    EXPECT_EQ(CmdTable("SetDisplayAttributes", {{"title", "After"}, {"width", 400.0}, {"scalemode", 7.0}}),
              ERR_WRONGUSAGE);
    // Nothing read before the failing field was applied: title, window width and picture width
    // keep their old values.
    cxDisplay *d = Display(1);
    EXPECT_STREQ(d->os.title, "Before");
    EXPECT_EQ(d->os.width, 300);
    EXPECT_EQ(d->pictureWidth, 300);
    // Without the bad field the same table applies both, and the picture width follows the window
    // to 400.
    ASSERT_EQ(CmdTable("SetDisplayAttributes", {{"title", "After"}, {"width", 400.0}}), 0);
    EXPECT_STREQ(d->os.title, "After");
    EXPECT_EQ(d->os.width, 400);
    EXPECT_EQ(d->pictureWidth, 400);
}

TEST_F(DisplayTest, ChangeDisplaySizeTakesPercentagesOfThePicture) {
    ASSERT_EQ(Create(1, {{"width", 300.0}, {"height", 200.0}}), 0);
    SetCurrentDisplayRecord(Display(1));
    // Percentages are of the picture: 50% of 300 x 200 is 150 x 100.
    ASSERT_EQ(Call("ChangeDisplaySize", [&] {
                  lua_pushstring(L, "50%");
                  lua_pushstring(L, "50%");
              }),
              0);
    EXPECT_EQ(Display(1)->os.width, 150);
    EXPECT_EQ(Display(1)->os.height, 100);
    ASSERT_EQ(Cmd("ChangeDisplaySize", {300, 100000}), 0);  // keeps the aspect ratio
    EXPECT_EQ(Display(1)->os.height, 200);
    // A width of 0 is refused, and the detail names the requested size, "0x10".
    EXPECT_EQ(Cmd("ChangeDisplaySize", {0, 10}), ERR_DISPLAYSIZE);
    EXPECT_EQ(Detail(), "0x10");
}

TEST_F(DisplayTest, KeepProportionsSplitsTheBars) {
    // A 301 x 200 window around a 100 x 100 picture scales it to 200 x 200, the smaller side, and
    // the 101 spare columns split as 50 on one side and 51 on the other.
    ASSERT_EQ(Create(1, {{"width", 100.0}, {"height", 100.0}, {"scalemode", 1.0}, {"keepproportions", 1.0}}), 0);
    SetCurrentDisplayRecord(Display(1));
    ASSERT_EQ(Cmd("ChangeDisplaySize", {301, 200}), 0);
    cxDisplay *d = Display(1);
    EXPECT_EQ(d->os.scaledWidth, 200);
    EXPECT_EQ(d->os.scaledHeight, 200);
    EXPECT_EQ(d->scaleBorders[0], 50);
    EXPECT_EQ(d->scaleBorders[2], 51);
    EXPECT_EQ(d->os.width, 100);  // the picture keeps its size
}

TEST_F(DisplayTest, LifecycleErrors) {
    ASSERT_EQ(Create(1), 0);
    EXPECT_EQ(Cmd("CloseDisplay", {1}), ERR_WRONGUSAGE);  // not open
    ASSERT_EQ(Cmd("SelectDisplay", {1}), 0);
    // The selected display cannot be freed.
    EXPECT_EQ(Cmd("FreeDisplay", {1}), ERR_FREEADISPLAY);
    EXPECT_EQ(Cmd("ShowDisplay", {}), ERR_WRONGUSAGE);
    EXPECT_EQ(Cmd("HideDisplay", {}), ERR_WRONGUSAGE);
    // ShowDisplay and HideDisplay without an argument are usage errors; activating a closed
    // display gives ERR_CLOSEDDISPLAY.
    EXPECT_EQ(Cmd("ActivateDisplay", {1}), ERR_CLOSEDDISPLAY);
    // Closed and a window already: nothing to do; anything else needs it open.
    EXPECT_EQ(Cmd("ChangeDisplayMode", {1}), 0);
    EXPECT_EQ(Display(1)->os.state, CX_DISPLAY_CLOSED);
    EXPECT_EQ(Display(1)->mode, uint32_t(CX_MODE_WINDOWED));
    EXPECT_EQ(Cmd("ChangeDisplayMode", {2}), ERR_CLOSEDDISPLAY);
    EXPECT_EQ(Cmd("ChangeDisplayMode", {9}), ERR_CLOSEDDISPLAY);
    ASSERT_EQ(Create(2, {{"mode", 2.0}}), 0);
    ASSERT_EQ(Cmd("SelectDisplay", {2}), 0);
    EXPECT_EQ(Cmd("ChangeDisplayMode", {1}), ERR_CLOSEDDISPLAY);  // a full screen when it opens
    ASSERT_EQ(Cmd("SelectDisplay", {1}), 0);
    // Monitor 0 is out of range.
    EXPECT_EQ(Cmd("GetDisplayModes", {0}), ERR_MONITORRANGE);
    EXPECT_EQ(Cmd("CreateDisplay", {}), ERR_MISSINGPARAMTR);
    // Each screen command is unsupported, whatever its arguments.
    for (const char *name : {"GetPubScreens", "ShowScreen", "HideScreen", "SetScreenTitle", "GetFrontScreen",
                             "SetSubtitle"})
        EXPECT_EQ(Cmd(name, {1, 2, 3}), ERR_UNSUPPORTEDFEAT) << name;
    lua_settop(L, 0);
    // The Lua constants table is kept in the registry under "constants"; its dispstate_open entry
    // must be 1.
    lua_pushstring(L, "constants");
    lua_gettable(L, LUA_REGISTRYINDEX);
    lua_pushstring(L, "dispstate_open");
    lua_gettable(L, -2);
    EXPECT_EQ(lua_tonumber(L, -1), 1);
}

// What still runs on a display keeps FreeDisplay from freeing it, and a
// CreateDisplay of its number from replacing it: the old display stays the
// only one of that number.
TEST_F(DisplayTest, WhatRunsOnADisplayKeepsItFromBeingFreed) {
    // Static so the captureless lambdas below, which convert to plain function pointers, can read
    // it.
    static const cxDisplay *busy = nullptr;
    cxDisplayFrameHooks frames{};
    frames.animates = [](const cxDisplay *d) { return int(d == busy); };
    cxDisplayVideoHooks videos{};
    videos.hasVideos = [](cxDisplay *d) { return int(d == busy); };
    ASSERT_EQ(Create(1), 0);
    ASSERT_EQ(Create(2, {{"width", 100.0}}), 0);
    ASSERT_EQ(Cmd("SelectDisplay", {1}), 0);
    busy = Display(2);
    struct Case {
        const cxDisplayFrameHooks *frames;
        const cxDisplayVideoHooks *videos;
        int error;
    };
    // Each case installs one hook kind and clears the other: a busy display 2 refuses both
    // FreeDisplay and a replacing Create with the same code, and keeps its record and its width of
    // 100.
    for (const Case &c : {Case{&frames, nullptr, ERR_ADFFREEDISP}, Case{nullptr, &videos, ERR_VIDATTACHED}}) {
        SetDisplayFrameHooks(c.frames);
        SetDisplayVideoHooks(c.videos);
        EXPECT_EQ(Cmd("FreeDisplay", {2}), c.error);
        EXPECT_EQ(Create(2, {{"width", 200.0}}), c.error);
        EXPECT_EQ(Display(2), busy);
        EXPECT_EQ(Display(2)->os.width, 100);
    }
    SetDisplayFrameHooks(nullptr);
    SetDisplayVideoHooks(nullptr);
    // With no hooks left, creating over display 1 is still refused because it is the selected one.
    EXPECT_EQ(Create(1), ERR_FREEADISPLAY);  // the current one
    int count = 0;
    for (cxDisplay *p = GetFirstDisplay(); p; p = GetNextDisplay(p)) ++count;
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Cmd("FreeDisplay", {2}), 0);
}

TEST_F(DisplayTest, RenderStateIsSavedOnceAndRestored) {
    ASSERT_EQ(Create(1, {{"layers", 1.0}}), 0);
    cxDisplay *d = Display(1);
    d->textCursor.cursorX = 7;
    // Saving with 32 turns layers off, sets the right margin to 32 - 1 = 31, and puts the cursor
    // back to column 0.
    SaveDisplayRenderState(d, 0, 32);
    EXPECT_EQ(d->layersOn, 0u);
    EXPECT_EQ(d->textCursor.rightMargin, 31);
    EXPECT_EQ(d->textCursor.cursorX, 0);
    SaveDisplayRenderState(d, 0, 8);  // already saved: nothing changes
    EXPECT_EQ(d->textCursor.rightMargin, 31);
    // Restoring brings back layers, the cursor column 7 and the margin of 639 from before the
    // save.
    RestoreDisplayRenderState(d);
    EXPECT_EQ(d->layersOn, 1u);
    EXPECT_EQ(d->textCursor.cursorX, 7);
    EXPECT_EQ(d->textCursor.rightMargin, 639);
}

// One listener call: its message, and a copy of the frame record when the message is 0.
struct Seen {
    int message;
    cxListenerFrame frame;
};
std::vector<Seen> g_seen;
// Copies the record as a frame only for message 0; other messages are counted by message number
// alone.
int Listen(void *, int message, void *record, void *) {
    Seen s{message, {}};
    if (message == 0) s.frame = *static_cast<cxListenerFrame *>(record);
    g_seen.push_back(s);
    return 0;
}

TEST_F(DisplayTest, ListenersSeeTheScaledPictureOrTheirSource) {
    ASSERT_EQ(Create(1, {{"width", 40.0}, {"height", 20.0}, {"scalefactor", 2.0}}), 0);
    g_seen.clear();
    // Both tag lists end with a {0, 0} item; the tag 1 list holds the address of w, which
    // AddDisplayListener fills with 80, the 40-wide picture at scale 2.
    const cxTagItem source[] = {{5, 1}, {0, 0}};
    int32_t w = 0;
    const cxTagItem size[] = {{1, reinterpret_cast<intptr_t>(&w)}, {0, 0}};
    cxDisplayListener *a = AddDisplayListener(cxObjectID{1, nullptr}, Listen, nullptr, size, 0);
    cxDisplayListener *b = AddDisplayListener(cxObjectID{1, nullptr}, Listen, nullptr, source, 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(w, 80);
    cxDisplay *d = Display(1);
    // Refreshes the 5 x 6 rectangle at (3, 4); a was added first, so g_seen[0] is its call and
    // g_seen[1] is b's.
    RefreshDisplayRectCore(d->picture, 3, 4, d, 3, 4, 5, 6, d->os.scaledWidth, d->os.scaledHeight, 0, nullptr, nullptr,
                           nullptr);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].frame.width, 80);  // the whole scaled buffer
    EXPECT_EQ(g_seen[0].frame.rectWidth, 80);
    EXPECT_EQ(g_seen[1].frame.width, 40);  // the source rectangle
    EXPECT_EQ(g_seen[1].frame.srcX, 3);
    EXPECT_EQ(g_seen[1].frame.rectHeight, 6);
    // Only the one being refreshed for is told.
    g_seen.clear();
    // RefreshForListener calls only the listener it is given.
    RefreshForListener(L, b);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].frame.width, 40);
    g_seen.clear();
    // CX_REFRESH_NOLISTENERS keeps this refresh from every listener, so the two calls counted next
    // come from FillDisplayWindowRect alone, with message 1.
    RefreshDisplayRectCore(d->picture, 0, 0, d, 0, 0, 1, 1, 80, 40, CX_REFRESH_NOLISTENERS, nullptr, nullptr, nullptr);
    FillDisplayWindowRect(d, 1, 2, 3, 4, 0xFF, 0);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].message, 1);
    g_seen.clear();
    // Waiting for a frame calls both listeners; the second call carries message 5.
    WaitDisplayFrame(L, d, 0);
    EXPECT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].message, 5);
    RemoveDisplayListener(a);
    RemoveDisplayListener(b);
}

// Synced frames keep a cadence of one interval: a frame early sleeps to
// its due time, one a little late keeps the cadence, one late by a whole
// interval or more (or the first) starts it afresh.
// Pictures in shared memory let go are kept for the next one of their size
// and format (cleared when asked), two at most; others are freed.
TEST(DisplayPictures, SharedOnesAreKeptForTheNextOfTheirSize) {
    cxBitmap *a = AllocDisplayPicture(nullptr, 64, 48, 0);
    ASSERT_NE(a, nullptr);
    if (!IsSharedDisplayPicture(a)) {
        FreeBitmap(a);
        GTEST_SKIP() << "no shared memory here";
    }
    auto *pixels = static_cast<cxOsBitmap *>(a->store)->pixels;
    // Marks the first row, 64 pixels of 4 bytes, so a cleared reuse shows as zeros.
    memset(pixels, 0x5A, 64 * 4);
    ReleaseDisplayPicture(a);
    EXPECT_EQ(CountSpareDisplayPictures(), 1);
    // Another size does not take the spare: a new picture, and the spare count stays 1.
    cxBitmap *other = AllocDisplayPicture(nullptr, 32, 48, 0);
    EXPECT_NE(other, a);
    EXPECT_EQ(CountSpareDisplayPictures(), 1);
    // The same size and format takes the spare back, and CX_ALLOC_CLEAR zeroes it, as the first
    // and last byte of the marked row show.
    cxBitmap *again = AllocDisplayPicture(nullptr, 64, 48, CX_ALLOC_CLEAR);
    EXPECT_EQ(again, a);
    EXPECT_EQ(CountSpareDisplayPictures(), 0);
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[64 * 4 - 1], 0);

    ReleaseDisplayPicture(again);
    ReleaseDisplayPicture(other);
    // A third picture let go with two spares kept evicts the oldest, the 64 x 48 one.
    ReleaseDisplayPicture(AllocDisplayPicture(nullptr, 16, 16, 0));  // the oldest goes
    EXPECT_EQ(CountSpareDisplayPictures(), 2);
    // No 64 x 48 spare is left, so b is new and the count stays 2; the 32 x 48 request then takes
    // its spare, leaving 1.
    cxBitmap *b = AllocDisplayPicture(nullptr, 64, 48, 0);  // the first let go went
    EXPECT_EQ(CountSpareDisplayPictures(), 2);
    cxBitmap *c = AllocDisplayPicture(nullptr, 32, 48, 0);
    EXPECT_EQ(CountSpareDisplayPictures(), 1);
    // A bitmap not in shared memory is freed at once and null is ignored, so the count stays 1.
    ReleaseDisplayPicture(AllocBitmap(64, 48, 0, 0));  // not shared: freed at once
    ReleaseDisplayPicture(nullptr);
    EXPECT_EQ(CountSpareDisplayPictures(), 1);
    FreeBitmap(b);
    FreeBitmap(c);
    FreeSpareDisplayPictures();
    EXPECT_EQ(CountSpareDisplayPictures(), 0);
}

TEST(FramePacing, FramesKeepTheCadenceOfTheInterval) {
    struct Case {
        int64_t last, now, sleepUntil, frame;
    };
    // The interval in the time units of last and now; a sleepUntil of 0 means no sleep.
    const int64_t i = 16667;
    const Case cases[] = {
        {0, 5000, 0, 5000},                     // the first frame: no wait
        {100000, 100000, 100000 + i, 100000 + i}, // at once after the last: one interval
        {100000, 110000, 100000 + i, 100000 + i}, // early: to the due time
        {100000, 100000 + i, 0, 100000 + i},     // on time
        {100000, 120000, 0, 100000 + i},         // a little late: the cadence holds
        {100000, 100000 + 2 * i, 0, 100000 + 2 * i}, // a whole frame late: afresh
        {100000, 900000, 0, 900000},
        {100000, 50000, 0, 50000},               // a clock before the last frame: afresh
    };
    for (const Case &c : cases) {
        // Both outputs start at -1 so each case shows PaceFrame writes them.
        int64_t sleepUntil = -1, frame = -1;
        PaceFrame(c.last, c.now, i, &sleepUntil, &frame);
        EXPECT_EQ(sleepUntil, c.sleepUntil) << c.last << " " << c.now;
        EXPECT_EQ(frame, c.frame) << c.last << " " << c.now;
    }
}

// ---- menus ----

class Menus : public DisplayTest {
protected:
    // Builds {[0] = {[0] = label, [1] = children}} tables from a compact
    // description through the assembler-free stack API.
    int CreateMenuFromLua(int id, const std::function<void()> &pushTree) {
        // Pushes the menu id and then the tree as the two arguments of CreateMenu.
        return Call("CreateMenu", [&] {
            lua_pushnumber(L, id);
            pushTree();
        });
    }
    // Builds one entry table, with its label at [0] when given and each field under its name as a
    // number or a string, and stores it at index of the table below it on the stack.
    void Item(int index, const char *label, std::initializer_list<cxtest::Field> fields = {}) {
        lua_newtable(L);
        if (label) {
            lua_pushstring(L, label);
            lua_rawseti(L, -2, 0);
        }
        for (const auto &f : fields) {
            lua_pushstring(L, f.first);
            if (std::holds_alternative<double>(f.second))
                lua_pushnumber(L, std::get<double>(f.second));
            else
                lua_pushstring(L, std::get<const char *>(f.second));
            lua_settable(L, -3);
        }
        lua_rawseti(L, -2, index);
    }
    // One strip entry "File" whose menu holds the items pushItems adds.
    std::function<void()> Strip(const std::function<void()> &pushItems) {
        // Builds the outer table whose [0] is the "File" entry, with the label at [0] and the item
        // table filled by pushItems at [1].
        return [this, pushItems] {
            lua_newtable(L);
            lua_newtable(L);
            lua_pushstring(L, "File");
            lua_rawseti(L, -2, 0);
            lua_newtable(L);
            pushItems();
            lua_rawseti(L, -2, 1);
            lua_rawseti(L, -2, 0);
        };
    }
};

TEST_F(Menus, TreeErrors) {
    // Flags 9 is 1 | 8, the toggle flag and the radio flag used below, which no item may have
    // together.
    EXPECT_EQ(CreateMenuFromLua(1, Strip([&] { Item(0, "Both", {{"flags", 9.0}}); })), ERR_RADIOTOGGLEMENU);
    // A bad field after good entries: nothing built is left behind (ASan).
    EXPECT_EQ(CreateMenuFromLua(1, Strip([&] {
                  Item(0, "Fine", {{"id", "fine"}});
                  Item(1, "Bad", {{"flags", "many"}});
              })),
              ERR_NUMTABLEARG);
    // A top-level entry with no label gives ERR_STRINGEXPECTED.
    EXPECT_EQ(CreateMenuFromLua(1, [&] {
                  lua_newtable(L);
                  Item(0, nullptr);
              }),
              ERR_STRINGEXPECTED);
    EXPECT_EQ(CreateMenuFromLua(1, [&] { lua_newtable(L); }), ERR_EMPTYMENUTREE);
    // A number where an entry table belongs gives ERR_TABLEORNIL.
    EXPECT_EQ(CreateMenuFromLua(1, [&] {
                  lua_newtable(L);
                  lua_pushnumber(L, 3);
                  lua_rawseti(L, -2, 0);
              }),
              ERR_TABLEORNIL);
    // Strip -> menu -> submenu -> one level more is too deep.
    EXPECT_EQ(CreateMenuFromLua(1, Strip([&] {
                  lua_newtable(L);
                  lua_pushstring(L, "Sub");
                  lua_rawseti(L, -2, 0);
                  lua_newtable(L);
                  lua_newtable(L);
                  lua_pushstring(L, "Deep");
                  lua_rawseti(L, -2, 0);
                  lua_newtable(L);
                  Item(0, "Too deep");
                  lua_rawseti(L, -2, 1);
                  lua_rawseti(L, -2, 0);
                  lua_rawseti(L, -2, 1);
                  lua_rawseti(L, -2, 0);
              })),
              ERR_MENUCOMPLEXITY);
    // After all these failures, no menu object is left.
    EXPECT_EQ(GetMenuObjectList()->first, nullptr);
}

TEST_F(Menus, AttachedMenuCannotBeFreedAndItemStatesFollowTheirKind) {
    ASSERT_EQ(CreateMenuFromLua(1, Strip([&] {
                  Item(0, "Toggle", {{"flags", 1.0}, {"id", "tog"}});
                  // An item with no label inside a menu is accepted, unlike the unlabelled
                  // top-level entry above.
                  Item(1, nullptr);
                  Item(2, "A", {{"flags", 8.0}, {"id", "ra"}});
                  Item(3, "B", {{"flags", 8.0}, {"id", "rb"}});
                  Item(4, "Plain", {{"id", "plain"}});
              })),
              0);
    ASSERT_EQ(Create(1, {{"menu", 1.0}}), 0);
    // Display 1 uses menu 1, so FreeMenu refuses it.
    EXPECT_EQ(Cmd("FreeMenu", {1}), ERR_MENUATTACHED);
    auto item = [&](const char *cmd, const char *id) {
        return Call(cmd, [&] {
            lua_pushnumber(L, 1);
            lua_pushstring(L, id);
        });
    };
    EXPECT_EQ(item("SelectMenuItem", "tog"), ERR_CLOSEDDISPLAY);
    Display(1)->os.state = CX_DISPLAY_SHOWN;  // the item commands only need an open state
    // "TOG" finds the item with id "tog": ids match regardless of case.
    EXPECT_EQ(item("SelectMenuItem", "TOG"), 0);
    ASSERT_EQ(item("IsMenuItemSelected", "tog"), 0);
    EXPECT_EQ(Num(1), 1);
    // A radio item cannot be deselected directly, and a plain item cannot be selected.
    EXPECT_EQ(item("DeselectMenuItem", "ra"), ERR_WRONGUSAGE);
    EXPECT_EQ(item("SelectMenuItem", "plain"), ERR_WRONGUSAGE);
    EXPECT_EQ(item("SelectMenuItem", "ra"), 0);
    // Selecting rb deselects ra, the other item of its run.
    EXPECT_EQ(item("SelectMenuItem", "rb"), 0);
    ASSERT_EQ(item("IsMenuItemSelected", "ra"), 0);
    EXPECT_EQ(Num(1), 0);  // one of a radio run at a time
    EXPECT_EQ(item("DisableMenuItem", "plain"), 0);
    ASSERT_EQ(item("IsMenuItemDisabled", "plain"), 0);
    EXPECT_EQ(Num(1), 1);
    // An unknown id gives ERR_FINDMENUITEM, and the detail names it.
    EXPECT_EQ(item("EnableMenuItem", "missing"), ERR_FINDMENUITEM);
    EXPECT_EQ(Detail(), "missing");
    // Display 0 gives ERR_NOCONTEXTMENU.
    EXPECT_EQ(Call("SelectMenuItem", [&] {
                  lua_pushnumber(L, 0);
                  lua_pushstring(L, "tog");
              }),
              ERR_NOCONTEXTMENU);
    Display(1)->os.state = CX_DISPLAY_CLOSED;
    SetCurrentDisplayRecord(Display(1));
    // Setting menu 0 detaches the menu, after which FreeMenu succeeds.
    ASSERT_EQ(CmdTable("SetDisplayAttributes", {{"menu", 0.0}}), 0);
    EXPECT_EQ(Cmd("FreeMenu", {1}), 0);
}

// ---- requester wrappers ----

TEST(RequesterWrappers, SystemRequesterKinds) {
    struct Case {
        const char *buttons;
        int icon;
        uint32_t kind;
    } const cases[] = {
        {"OK", -1, 1},          {"", 0, 1 | 32},       {"ok|cancel", 9, 2}, {"yes|no", 1, 4 | 64},
        {"Yes|No|Cancel", 4, 8 | 512}, {"Retry|Abort", 2, 16 | 128},
    };
    // Button names match regardless of case, and "" counts as "OK"; icons 0, 1, 2 and 4 add 32 <<
    // icon (32 up to 512), while -1 and 9 add nothing.
    for (const Case &c : cases) EXPECT_EQ(SystemRequesterKind(c.buttons, c.icon), c.kind) << c.buttons;
}

TEST(RequesterWrappers, FontAnswerFields) {
    cxFontRequestResult r;
    // Name, size and extra come from the three |-separated fields; the flag bits give weight 200,
    // slant 100 and style[1] set.
    ParseFontAnswer("DejaVu Sans|12|3", 0x80 | 0x1000 | 0x8000, &r);
    EXPECT_STREQ(r.name, "DejaVu Sans");
    EXPECT_EQ(r.size, 12);
    EXPECT_EQ(r.extra, 3);
    EXPECT_EQ(r.weight, 200);
    EXPECT_EQ(r.slant, 100);
    EXPECT_EQ(r.style[1], 1);
    EXPECT_EQ(r.style[0], 0);
    // With one field, the size is 0.
    ParseFontAnswer("Plain", 0, &r);
    EXPECT_STREQ(r.name, "Plain");
    EXPECT_EQ(r.size, 0);
    // An adapter's numbers: the leading whole number, none past 32 bits
    // (its low bits on one host, the largest number on another).
    ParseFontAnswer("Sans|10.5|-2", 0, &r);
    EXPECT_EQ(r.size, 10);
    EXPECT_EQ(r.extra, -2);
    // Both numbers are past 32 bits, so each is read as 0.
    ParseFontAnswer("Sans|4294967308|99999999999", 0, &r);
    EXPECT_EQ(r.size, 0);
    EXPECT_EQ(r.extra, 0);
}

}  // namespace
