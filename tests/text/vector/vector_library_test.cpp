// The "vectorgraphics" library through its script commands: paths and their
// items, the style, the engines (a plug-in one built by the tests among
// them), and DrawPath into a bitmap that a test output stands in for.
#include "text/vector/vector_library.h"

#include <dlfcn.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "display/draw/draw_library.h"
#include "display/draw/draw_output.h"
#include "graphics/blit/blit.h"
#include "graphics/vector/path.h"
#include "graphics/vector/vector_engine.h"
#include "tests/engine/runtime/vm_fixture.h"
#include "text/fonts/font.h"
#include "text/text_hooks.h"
#include "text/vector/vector_font_cache.h"

namespace {

// The output handed to the library by GetOutput; SetUp points it at this test's bitmap.
cxDrawOutput g_out{};
// Counts calls to the drawn hook; SetUp resets it.
int g_drawn = 0;

int GetOutput(lua_State *, cxDrawOutput *out) {
    *out = g_out;
    return 0;
}
// Drawn hook: only counts calls and ignores the rectangle.
void Drawn(lua_State *, const cxDrawOutput *, const cxDrawRect *) { g_drawn++; }

// A plug-in engine opened as the plug-in manager opens one.
struct TestEngine {
    // dlopen handle; the destructor closes it, and that closes the plug-in whose functions record
    // points to.
    void *library = nullptr;
    // Filled by the plug-in's InitPlugin, then given function slots by RESOLVE.
    cxPlugin record{};
    // The plug-in's call counters. As the tests read them, index 1 grows with DrawPath, 2 with
    // TranslatePath, 3 with GetCurrentPoint, 4 with CreateVectorFont and 5 with FreeVectorFont.
    const int *calls = nullptr;

    bool Open(const char *file) {
        // RTLD_NOW resolves every symbol at load, so an unresolved one fails here; RTLD_LOCAL
        // keeps the symbols of the two plug-ins from joining the global namespace.
        library = dlopen((std::string(CX_TEST_VECTOR_DIR) + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) return false;
        auto init = reinterpret_cast<cxInitPluginFunc>(dlsym(library, "InitPlugin"));
        auto counts = reinterpret_cast<const int *(*)(void)>(dlsym(library, "TestVectorEngineCalls"));
        // Fails if either export is missing or InitPlugin refuses; an opened library stays open
        // until the destructor runs.
        if (!init || !counts || !init(&record, nullptr, file)) return false;
        calls = counts();
// Sets each slot from the export of the same name; a missing export leaves the slot null.
#define RESOLVE(slot) record.slot = reinterpret_cast<decltype(record.slot)>(dlsym(library, #slot))
        RESOLVE(GetPathExtents);
        RESOLVE(DrawPath);
        RESOLVE(TranslatePath);
        RESOLVE(GetCurrentPoint);
        RESOLVE(CreateVectorFont);
        RESOLVE(FreeVectorFont);
        RESOLVE(OpenFont);
        RESOLVE(CloseFont);
#undef RESOLVE
        return true;
    }
    ~TestEngine() {
        if (library) dlclose(library);
    }
};
// The plug-ins FindTestEngine can return; each test clears these before its TestEngine objects
// close their libraries.
TestEngine *g_engines[2] = {nullptr, nullptr};

// Matches the file names without regard to case; nullptr means the engine is not found.
cxPlugin *FindTestEngine(const char *file) {
    if (strcasecmp(file, "testvector.cxp") == 0 && g_engines[0]) return &g_engines[0]->record;
    if (strcasecmp(file, "testvector2.cxp") == 0 && g_engines[1]) return &g_engines[1]->record;
    return nullptr;
}

cxOsFont *g_font = nullptr;
// Font hook: reports size 24, which a text item's "size" field shows, and returns the current
// g_font.
cxOsFont *CurrentFont(lua_State *, int32_t *size) {
    *size = 24;
    return g_font;
}

class VectorLibrary : public cxtest::VmTest {
  protected:
    cxBitmap *bitmap = nullptr;

    void SetUp() override {
        VmTest::SetUp();
        // The text layer's own callbacks only: the draw output below is
        // this fixture's stand-in.
        InstallTextHooks();
        ASSERT_EQ(OpenDrawLibrary(L), 0);
        ASSERT_EQ(OpenVectorGraphicsLibrary(L), 0);
        // The 64 x 48 cleared bitmap the output targets; every pixel count below ranges over it.
        bitmap = AllocBitmap(64, 48, CX_ALLOC_CLEAR, 0);
        g_out = cxDrawOutput{};
        g_out.target = {bitmap, nullptr, nullptr, 64, 48, 255, 0};
        g_out.kind = 3; // a brush
        g_drawn = 0;
        cxDrawOutputHooks hooks{};
        hooks.getOutput = GetOutput;
        hooks.drawn = Drawn;
        SetDrawOutputHooksForTests(&hooks);
        SetVectorPluginFinder(FindTestEngine);
    }
    // Paths are freed while the engine finder is still installed, and the bitmap is freed only
    // after the output hooks are removed.
    void TearDown() override {
        FreeAllPaths(L);
        SetVectorPluginFinder(nullptr);
        SetVectorTextFontForTests(nullptr);
        SetDrawOutputHooksForTests(nullptr);
        FreeDrawLibraryBuffers(L);
        FreeBitmap(bitmap);
        VmTest::TearDown();
        RemoveTextHooks();
    }
    int Cmd(const char *name, std::initializer_list<double> args) {
        return Call(name, [&] {
            for (double a : args) lua_pushnumber(L, a);
        });
    }
    int StrCmd(const char *name, const char *s) {
        return Call(name, [&] { lua_pushstring(L, s); });
    }
    uint32_t Pixel(int x, int y) { return uint32_t(ReadTargetPixel(&g_out.target, x, y)); }
    // Counts matching pixels over the whole 64 x 48 bitmap.
    int CountColour(uint32_t colour) {
        int n = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) n += Pixel(x, y) == colour;
        return n;
    }
    // Runs the iterator that PathItems returned once: 1 and the table on
    // the stack, or 0 at the end.
    int Next(int iterator) {
        // Drops everything above the iterator, then calls a copy of it with no arguments and one
        // result, which lands just above it.
        lua_settop(L, iterator);
        lua_pushvalue(L, iterator);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
        return lua_istable(L, -1) ? 1 : 0;
    }
    // Reads from the table on top of the stack, at -2 once the key is pushed; numbers come back as
    // strings, e.g. 6 as "6", and anything else as "".
    std::string Field(const char *key) {
        lua_pushstring(L, key);
        lua_gettable(L, -2);
        std::string s = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return s;
    }
};

TEST_F(VectorLibrary, PathsAreMadeFilledClearedCopiedAndFreed) {
    // A nil ID creates a path with an automatic ID, returned as light userdata.
    ASSERT_EQ(Call("StartPath", [&] { lua_pushnil(L); }), 0);
    ASSERT_TRUE(lua_islightuserdata(L, -1));
    void *automatic = lua_touserdata(L, -1);
    ASSERT_EQ(Call("IsPathEmpty", [&] { lua_pushlightuserdata(L, automatic); }), 0);
    EXPECT_EQ(Num(-1), 1);
    // Starting a subpath alone makes the path non-empty; ClearPath makes it empty again.
    ASSERT_EQ(Call("StartSubPath", [&] { lua_pushlightuserdata(L, automatic); }), 0);
    ASSERT_EQ(Call("IsPathEmpty", [&] { lua_pushlightuserdata(L, automatic); }), 0);
    EXPECT_EQ(Num(-1), 0);
    ASSERT_EQ(Call("ClearPath", [&] { lua_pushlightuserdata(L, automatic); }), 0);
    ASSERT_EQ(Call("IsPathEmpty", [&] { lua_pushlightuserdata(L, automatic); }), 0);
    EXPECT_EQ(Num(-1), 1);

    ASSERT_EQ(Cmd("StartPath", {1}), 0);
    ASSERT_EQ(Cmd("MoveTo", {1, 5, 6}), 0);
    ASSERT_EQ(Cmd("RelLineTo", {1, 10, 0}), 0);
    // Appending or copying a path onto itself is refused.
    EXPECT_EQ(Cmd("AppendPath", {1, 1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Cmd("CopyPath", {1, 1}), ERR_WRONGUSAGE);
    // Path 2 is a copy of 1 with 1 appended once more, so its current point is the end of the
    // relative line: 5 + 10, 6 = 15, 6.
    ASSERT_EQ(Cmd("CopyPath", {1, 2}), 0);
    ASSERT_EQ(Cmd("AppendPath", {2, 1}), 0);
    ASSERT_EQ(Cmd("GetCurrentPoint", {2}), 0);
    EXPECT_EQ(Num(1), 15);
    EXPECT_EQ(Num(2), 6);
    // A path starting again under a number replaces the old one.
    ASSERT_EQ(Cmd("StartPath", {2}), 0);
    ASSERT_EQ(Cmd("IsPathEmpty", {2}), 0);
    EXPECT_EQ(Num(-1), 1);
    ASSERT_EQ(Cmd("FreePath", {2}), 0);
    EXPECT_EQ(Cmd("FreePath", {2}), ERR_FINDPATH);
    EXPECT_EQ(GetErrorNumber(), 2);
    EXPECT_EQ(Cmd("LineTo", {9, 1, 1}), ERR_FINDPATH);
    // A string where a number belongs, a missing coordinate and an extra one each have their own
    // error.
    EXPECT_EQ(Call("MoveTo", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "x");
                  lua_pushnumber(L, 1);
              }),
              ERR_NUMEXPECTED);
    EXPECT_EQ(Cmd("MoveTo", {1, 1}), ERR_MISSINGPARAMTR);
    EXPECT_EQ(Cmd("MoveTo", {1, 1, 2, 3}), ERR_TOOMANYARGS);
}

TEST_F(VectorLibrary, PathItemsYieldsTablesAndStopsWhenThePathGoes) {
    ASSERT_EQ(Cmd("StartPath", {1}), 0);
    ASSERT_EQ(Cmd("PathItems", {1}), 0);
    // The iterator of an empty path ends on its first call.
    EXPECT_EQ(Next(1), 0); // a new path yields nothing
    ASSERT_EQ(Cmd("MoveTo", {1, 5, 6}), 0);
    ASSERT_EQ(Cmd("CurveTo", {1, 1, 2, 3, 4, 5, 6}), 0);
    // roundlevel 150 is held to 100 for all four corners, and cornerb -5 is held to 0 for the
    // second, which gives the round table 100, 0, 100, 100 read below.
    ASSERT_EQ(Call("AddBoxToPath", [&] {
                  for (double v : {1.0, 1.0, 2.0, 30.0, 40.0}) lua_pushnumber(L, v);
                  lua_newtable(L);
                  SetTableNumber(L, "roundlevel", 150);
                  SetTableNumber(L, "cornerb", -5);
              }),
              0);
    ASSERT_EQ(Cmd("AddArcToPath", {1, 10, 20, 5, 6, 0, 90}), 0);
    ASSERT_EQ(Cmd("ClosePath", {1}), 0);

    ASSERT_EQ(Cmd("PathItems", {1}), 0);
    ASSERT_EQ(Next(1), 1);
    EXPECT_EQ(Field("type"), "MoveTo");
    EXPECT_EQ(Field("rel"), "0");
    EXPECT_EQ(Field("y"), "6");
    ASSERT_EQ(Next(1), 1);
    EXPECT_EQ(Field("type"), "CurveTo");
    EXPECT_EQ(Field("y3"), "6");
    ASSERT_EQ(Next(1), 1);
    EXPECT_EQ(Field("type"), "Box");
    EXPECT_EQ(Field("height"), "40");
    lua_pushstring(L, "round");
    lua_gettable(L, -2);
    const double expected[4] = {100, 0, 100, 100};
    for (int i = 0; i < 4; ++i) {
        lua_pushnumber(L, i);
        lua_gettable(L, -2);
        EXPECT_EQ(lua_tonumber(L, -1), expected[i]) << i;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    // Items added during the loop are reached; clearing ends it.
    ASSERT_EQ(Cmd("LineTo", {1, 3, 3}), 0);
    ASSERT_EQ(Cmd("PathItems", {1}), 0);
    // Counts MoveTo, CurveTo, box, arc, close and the LineTo just added: 6.
    int n = 0;
    while (Next(1)) ++n;
    EXPECT_EQ(n, 6);

    ASSERT_EQ(Cmd("PathItems", {1}), 0);
    ASSERT_EQ(Next(1), 1);
    ASSERT_EQ(Cmd("ClearPath", {1}), 0);
    ASSERT_EQ(Cmd("MoveTo", {1, 1, 1}), 0);
    ASSERT_EQ(Cmd("PathItems", {1}), 0);
    // The iterator at index 1 is kept as a global so it survives the stack reset below.
    lua_pushstring(L, "iter");
    lua_pushvalue(L, 1);
    lua_settable(L, LUA_GLOBALSINDEX);
    ASSERT_EQ(Cmd("FreePath", {1}), 0);
    // Freed, and a new path under the same number: the loop is over.
    ASSERT_EQ(Cmd("StartPath", {1}), 0);
    ASSERT_EQ(Cmd("MoveTo", {1, 1, 1}), 0);
    // The stored iterator now faces a freed path with a new path under the same number, and it
    // must end at once.
    lua_settop(L, 0);
    lua_pushstring(L, "iter");
    lua_gettable(L, LUA_GLOBALSINDEX);
    EXPECT_EQ(Next(1), 0);
}

TEST_F(VectorLibrary, StyleCommands) {
    // With no dash set, GetDash returns -1.
    ASSERT_EQ(Call("GetDash"), 0);
    EXPECT_EQ(Num(1), -1);
    // After SetDash 5, 10, 5, GetDash returns 5 and a table whose entry 1 is also 5; SetDash 0, -1
    // turns the dash off again.
    ASSERT_EQ(Cmd("SetDash", {5, 10, 5}), 0);
    ASSERT_EQ(Call("GetDash"), 0);
    EXPECT_EQ(Num(1), 5);
    lua_pushnumber(L, 1);
    lua_gettable(L, 2);
    EXPECT_EQ(Num(-1), 5);
    ASSERT_EQ(Cmd("SetDash", {0, -1}), 0);
    ASSERT_EQ(Call("GetDash"), 0);
    EXPECT_EQ(Num(1), -1);
    EXPECT_EQ(Cmd("SetDash", {0}), ERR_MISSINGPARAMTR);

    ASSERT_EQ(Call("GetMiterLimit"), 0);
    EXPECT_EQ(Num(1), 10);
    ASSERT_EQ(Cmd("SetMiterLimit", {4}), 0);
    EXPECT_EQ(Num(1), 4);
    ASSERT_EQ(Cmd("SetLineJoin", {2}), 0);
    ASSERT_EQ(Call("GetLineJoin"), 0);
    EXPECT_EQ(Num(1), 2);
    ASSERT_EQ(Cmd("SetFillRule", {1}), 0);
    ASSERT_EQ(Call("GetFillRule"), 0);
    EXPECT_EQ(Num(1), 1);
    // A path keeps the style of its start.
    ASSERT_EQ(Cmd("StartPath", {1}), 0);
    cxPath *p = nullptr;
    ASSERT_EQ(FindPath(cxObjectID{1, nullptr}, &p), 0);
    ASSERT_NE(p->style, nullptr);
    EXPECT_EQ(p->style->lineJoin, 2u);
    EXPECT_EQ(p->style->miterLimit, 4);
}

TEST_F(VectorLibrary, EnginesAreChosenByNameAndPluginsAreCalled) {
    TestEngine native, uncallable;
    ASSERT_TRUE(native.Open("testvector.cxp"));
    ASSERT_TRUE(uncallable.Open("testvector2.cxp"));
    g_engines[0] = &native;
    g_engines[1] = &uncallable;

    // "default" is matched without regard to case; an unknown name fails with the name as detail
    // and leaves the built-in engine current.
    EXPECT_EQ(StrCmd("SetVectorEngine", "default"), 0);
    EXPECT_EQ(StrCmd("SetVectorEngine", "DEFAULT"), 0);
    EXPECT_EQ(StrCmd("SetVectorEngine", "nosuch"), ERR_FINDPLUGIN);
    EXPECT_EQ(Detail(), "nosuch");
    EXPECT_TRUE(IsInbuiltVectorEngine(GetCurrentVectorEngine()));
    const std::string longName(400, 'a');
    EXPECT_EQ(StrCmd("SetVectorEngine", longName.c_str()), ERR_FINDPLUGIN);
    const std::string almost = std::string(252, 'b'); // with ".cxp" it would not fit
    EXPECT_EQ(StrCmd("SetVectorEngine", almost.c_str()), ERR_FINDPLUGIN);

    // The name without ".cxp" and the name with the suffix in another case both reach the same
    // plug-in record.
    EXPECT_EQ(StrCmd("SetVectorEngine", "TestVector"), 0);
    EXPECT_EQ(GetCurrentVectorEngine(), &native.record);
    EXPECT_EQ(StrCmd("SetVectorEngine", "testvector.CXP"), 0);
    EXPECT_EQ(GetCurrentVectorEngine(), &native.record);

    ASSERT_EQ(Cmd("StartPath", {1}), 0);
    ASSERT_EQ(Cmd("MoveTo", {1, 0, 0}), 0);
    ASSERT_EQ(Cmd("LineTo", {1, 5, 5}), 0);
    ASSERT_EQ(Cmd("GetCurrentPoint", {1}), 0);
    // 77 comes from the plug-in's GetCurrentPoint, not from the path's 5,5, which shows that the
    // engine answered.
    EXPECT_EQ(Num(1), 77);
    EXPECT_EQ(native.calls[3], 1);
    // A shift of 0,0 never reaches the engine; 3,0 calls it once.
    ASSERT_EQ(Cmd("TranslatePath", {1, 0, 0}), 0);
    EXPECT_EQ(native.calls[2], 0); // nothing to move: not called
    ASSERT_EQ(Cmd("TranslatePath", {1, 3, 0}), 0);
    EXPECT_EQ(native.calls[2], 1);
    ASSERT_EQ(Cmd("DrawPath", {1, 20, 10, 0xFF0000}), 0);
    EXPECT_GE(native.calls[1], 1);
    // Drawn at 20,10, the plug-in's output covers columns 20..29 and rows 10..17, a 10 x 8 box of
    // 80 pixels.
    EXPECT_EQ(Pixel(20, 10), 0xFF0000u);
    EXPECT_EQ(Pixel(29, 17), 0xFF0000u);
    EXPECT_EQ(Pixel(30, 17), 0u);
    EXPECT_EQ(CountColour(0xFF0000), 80);

    // The draw library's shapes go through the engine while forced.
    const int before = native.calls[1];
    // While paths are forced, Box goes through the engine once; unforced, it does not, and the
    // temporary path is freed, leaving path 1 alone in the list.
    ASSERT_EQ(Cmd("ForcePathUse", {1}), 0);
    ASSERT_EQ(Cmd("Box", {40, 30, 5, 5, 0x00FF00}), 0);
    EXPECT_EQ(native.calls[1], before + 1);
    EXPECT_EQ(Pixel(0, 0), 0x00FF00u); // this engine draws every path at its origin
    ASSERT_EQ(Cmd("ForcePathUse", {0}), 0);
    ASSERT_EQ(Cmd("Box", {0, 40, 5, 5, 0x0000FF}), 0);
    EXPECT_EQ(native.calls[1], before + 1);
    EXPECT_TRUE(GetPathList()->first != nullptr); // the temporary path went again
    EXPECT_EQ(GetPathList()->first->next, nullptr);

    // An engine that cannot be called measures nothing: nothing to draw.
    EXPECT_EQ(StrCmd("SetVectorEngine", "testvector2"), 0);
    EXPECT_EQ(Cmd("DrawPath", {1, 0, 0, 0xFF}), ERR_EMPTYPATH);
    EXPECT_EQ(uncallable.calls[1], 0);
    FreeAllPaths(L);
    // Cleared before native and uncallable close their libraries at the end of scope.
    g_engines[0] = g_engines[1] = nullptr;
}

TEST_F(VectorLibrary, DrawPathDrawsInTheStyleAndRefusesWhatItCannotDraw) {
    ASSERT_EQ(Cmd("SetFillStyle", {1}), 0);
    ASSERT_EQ(Cmd("StartPath", {1}), 0);
    // Neither a new path nor one holding only a subpath start has anything to draw.
    EXPECT_EQ(Cmd("DrawPath", {1, 0, 0, 0xFF}), ERR_EMPTYPATH);
    ASSERT_EQ(Cmd("StartSubPath", {1}), 0);
    EXPECT_EQ(Cmd("DrawPath", {1, 0, 0, 0xFF}), ERR_EMPTYPATH);
    char text[200];
    GetErrorText(ERR_EMPTYPATH, text, sizeof text);
    EXPECT_STREQ(text, "Cannot draw empty path!");
    EXPECT_EQ(ERR_EMPTYPATH, 1394);

    // A 20 x 10 box without anti-alias, at an offset.
    ASSERT_EQ(Call("AddBoxToPath", [&] {
                  for (double v : {1.0, 2.0, 3.0, 20.0, 10.0}) lua_pushnumber(L, v);
              }),
              0);
    // The 20 x 10 box at 2,3 drawn at 10,20 covers columns 12..31 and rows 23..32, 200 pixels, so
    // column 32 is outside.
    ASSERT_EQ(Cmd("DrawPath", {1, 10, 20, 0x123456}), 0);
    EXPECT_EQ(CountColour(0x123456), 200);
    EXPECT_EQ(Pixel(12, 23), 0x123456u);
    EXPECT_EQ(Pixel(31, 32), 0x123456u);
    EXPECT_EQ(Pixel(32, 32), 0u);
    EXPECT_GE(g_drawn, 1);
    ASSERT_EQ(Call("GetPathExtents", [&] { lua_pushnumber(L, 1); }), 0);
    // The extents start at x 2 and end at y 3 + 10 = 13.
    EXPECT_EQ(Num(1), 2);
    EXPECT_EQ(Num(4), 13);

    // Outlined: the inside stays untouched.
    ASSERT_EQ(Cmd("SetFillStyle", {0}), 0);
    ASSERT_EQ(Cmd("DrawPath", {1, 10, 20, 0xABCDEF}), 0);
    // Pixel 20,28 lies inside the box, so it keeps the fill colour after the outline is drawn.
    EXPECT_EQ(Pixel(20, 28), 0x123456u);
    EXPECT_GT(CountColour(0xABCDEF), 40);
    ASSERT_EQ(Cmd("SetFillStyle", {1}), 0);

    // Special coordinates centre the drawing's box in the output.
    FillRect(bitmap, 0, 0, 64, 48, 0);
    // Centred in 64 x 48, the 20 x 10 box starts at (64 - 20) / 2 = 22 and (48 - 10) / 2 = 19 and
    // ends at 41,28.
    ASSERT_EQ(Cmd("DrawPath", {1, -100000, -100000, 0x00FF00}), 0);
    EXPECT_EQ(Pixel(22, 19), 0x00FF00u);
    EXPECT_EQ(Pixel(41, 28), 0x00FF00u);
    EXPECT_EQ(CountColour(0x00FF00), 200);

    // Normalised, the box starts at the origin.
    ASSERT_EQ(Cmd("NormalizePath", {1}), 0);
    ASSERT_EQ(Call("GetPathExtents", [&] { lua_pushnumber(L, 1); }), 0);
    EXPECT_EQ(Num(1), 0);
    EXPECT_EQ(Num(2), 0);

    // Coordinates beyond the engine's range, and NaN: nothing is drawn, and
    // the message says why.
    const double nan = std::nan("");
    FillRect(bitmap, 0, 0, 64, 48, 0);
    // Each pass restarts path 2, so only the current bad value is in it.
    for (double bad : {1e12, nan, -1e300}) {
        ASSERT_EQ(Cmd("StartPath", {2}), 0);
        ASSERT_EQ(Cmd("MoveTo", {2, 0, 0}), 0);
        ASSERT_EQ(Cmd("LineTo", {2, bad, 10}), 0);
        ASSERT_EQ(Cmd("LineTo", {2, 0, 10}), 0);
        EXPECT_EQ(Cmd("DrawPath", {2, 0, 0, 0xFFFFFF}), ERR_COORDSRANGE);
    }
    for (double bad : {nan, HUGE_VAL}) {
        ASSERT_EQ(Cmd("StartPath", {3}), 0);
        ASSERT_EQ(Cmd("AddArcToPath", {3, 10, 10, 5, 5, 0, bad}), 0);
        EXPECT_EQ(Cmd("DrawPath", {3, 0, 0, 0xFFFFFF}), ERR_COORDSRANGE);
    }
    GetErrorText(ERR_COORDSRANGE, text, sizeof text);
    EXPECT_STREQ(text, "Specified coordinates are out of range!");
    // Moved by a number that is none: refused like such a point, and the
    // path stays where it was.
    EXPECT_EQ(Cmd("TranslatePath", {1, nan, 0}), ERR_COORDSRANGE);
    EXPECT_EQ(Cmd("TranslatePath", {1, 0, -HUGE_VAL}), ERR_COORDSRANGE);
    ASSERT_EQ(Call("GetPathExtents", [&] { lua_pushnumber(L, 1); }), 0);
    EXPECT_EQ(Num(1), 0);
    EXPECT_EQ(CountColour(0xFFFFFF), 0);
    // A zigzag of 20,000 edges, filled and outlined without anti-alias: too
    // many edges for the one-bit rasteriser, drawn all the same.
    auto zigzag = [&](int id, int segments) {
        ASSERT_EQ(Cmd("StartPath", {double(id)}), 0);
        ASSERT_EQ(Cmd("MoveTo", {double(id), 0, 0}), 0);
        for (int i = 1; i <= segments; ++i)
            ASSERT_EQ(Cmd("LineTo", {double(id), double(i % 50), double((i * 7) % 40)}), 0);
    };
    zigzag(5, 20000);
    EXPECT_EQ(Cmd("DrawPath", {5, 0, 0, 0xFFFFFF}), 0);
    EXPECT_GT(CountColour(0xFFFFFF), 100);
    FillRect(bitmap, 0, 0, 64, 48, 0);
    ASSERT_EQ(Cmd("SetFillStyle", {0}), 0);
    EXPECT_EQ(Cmd("DrawPath", {5, 0, 0, 0xFFFFFF}), 0);
    EXPECT_GT(CountColour(0xFFFFFF), 100);
    // More points than one FreeType outline holds: an internal limit, not
    // an empty path, outlined (round joins) or filled.
    FillRect(bitmap, 0, 0, 64, 48, 0);
    // Round joins at width 4 over 20,000 segments, and a 40,000-segment fill, each fail with
    // ERR_INTERNAL and draw nothing.
    ASSERT_EQ(Cmd("SetLineJoin", {1}), 0);
    ASSERT_EQ(Cmd("SetLineWidth", {4}), 0);
    zigzag(6, 20000);
    EXPECT_EQ(Cmd("DrawPath", {6, 0, 0, 0xFFFFFF}), ERR_INTERNAL);
    ASSERT_EQ(Cmd("SetFillStyle", {1}), 0);
    zigzag(7, 40000);
    EXPECT_EQ(Cmd("DrawPath", {7, 0, 0, 0xFFFFFF}), ERR_INTERNAL);
    // The join and width are restored for the drawings that follow.
    ASSERT_EQ(Cmd("SetLineJoin", {0}), 0);
    ASSERT_EQ(Cmd("SetLineWidth", {1}), 0);
    EXPECT_EQ(CountColour(0xFFFFFF), 0);
    // Positions far outside: drawn nowhere, no failure.
    ASSERT_EQ(Cmd("DrawPath", {1, 2e9, -2e9, 0xFFFFFF}), 0);
    EXPECT_EQ(CountColour(0xFFFFFF), 0);
    // A path too large to rasterise is refused as a bitmap too big.
    ASSERT_EQ(Cmd("StartPath", {4}), 0);
    ASSERT_EQ(Call("AddBoxToPath", [&] {
                  for (double v : {4.0, 0.0, 0.0, 100000.0, 100000.0}) lua_pushnumber(L, v);
              }),
              0);
    // A 100000 x 100000 box fails as a bitmap error.
    EXPECT_EQ(Cmd("DrawPath", {4, 0, 0, 0xFFFFFF}), ERR_BITMAP);
}

// Outlines that stay on one point, through the commands: a dot where the
// caps are round, nothing (an empty drawing) where they are butt; the draw
// library's shapes of no size while paths are forced alike.
TEST_F(VectorLibrary, ZeroLengthOutlinesDrawDotsOrNothing) {
    ASSERT_EQ(Cmd("SetFillStyle", {0}), 0);
    ASSERT_EQ(Cmd("SetLineWidth", {6}), 0);
    ASSERT_EQ(Cmd("SetLineCap", {1}), 0);
    ASSERT_EQ(Cmd("StartPath", {1}), 0);
    ASSERT_EQ(Cmd("MoveTo", {1, 20, 20}), 0);
    ASSERT_EQ(Cmd("RelLineTo", {1, 0, 0}), 0);
    ASSERT_EQ(Call("GetPathExtents", [&] { lua_pushnumber(L, 1); }), 0);
    // Extents of 17..23 are the point 20,20 plus and minus half of the width 6.
    EXPECT_NEAR(Num(1), 17, 0.1);
    EXPECT_NEAR(Num(2), 17, 0.1);
    EXPECT_NEAR(Num(3), 23, 0.1);
    EXPECT_NEAR(Num(4), 23, 0.1);
    ASSERT_EQ(Cmd("DrawPath", {1, 0, 0, 0xFF0000}), 0);
    EXPECT_EQ(Pixel(20, 20), 0xFF0000u);
    EXPECT_EQ(Pixel(25, 20), 0u);
    const int dot = CountColour(0xFF0000);
    // A round dot of radius 3 covers about 3.14 x 9, roughly 28 pixels, which lies between the
    // bounds.
    EXPECT_GT(dot, 20);
    EXPECT_LT(dot, 40);
    ASSERT_EQ(Cmd("SetDash", {0, 3, 3}), 0);
    // The dashed dot at 30,20 does not overlap the one at 20,20, so the count exactly doubles.
    ASSERT_EQ(Cmd("DrawPath", {1, 10, 0, 0xFF0000}), 0);
    EXPECT_EQ(CountColour(0xFF0000), 2 * dot);
    ASSERT_EQ(Cmd("SetLineCap", {0}), 0);
    // Butt caps draw nothing and add nothing to the count.
    EXPECT_EQ(Cmd("DrawPath", {1, 0, 20, 0xFF0000}), ERR_EMPTYPATH);
    EXPECT_EQ(CountColour(0xFF0000), 2 * dot);

    FillRect(bitmap, 0, 0, 64, 48, 0);
    ASSERT_EQ(Cmd("SetLineCap", {1}), 0);
    ASSERT_EQ(Cmd("ForcePathUse", {1}), 0);
    // A circle of radius 0, an arc with zero radii and a polygon of three equal points, from a
    // table of six zeros at keys 0..5, are each drawn as a dot.
    ASSERT_EQ(Cmd("Circle", {10, 10, 0, 0x00FF00}), 0);
    ASSERT_EQ(Cmd("Arc", {30, 10, 0, 0, 0, 90, 0x00FF00}), 0);
    ASSERT_EQ(Call("Polygon", [&] {
                  lua_pushnumber(L, 50);
                  lua_pushnumber(L, 30);
                  lua_newtable(L);
                  for (int i = 0; i < 6; ++i) {
                      lua_pushnumber(L, i);
                      lua_pushnumber(L, 0);
                      lua_settable(L, -3);
                  }
                  lua_pushnumber(L, 3);
                  lua_pushnumber(L, 0x00FF00);
              }),
              0);
    ASSERT_EQ(Cmd("ForcePathUse", {0}), 0);
    EXPECT_GT(CountColour(0x00FF00), 2 * 20);
}

TEST_F(VectorLibrary, DisplayOptionsTurnScaleAndAnchorTheDrawing) {
    ASSERT_EQ(Cmd("SetFillStyle", {1}), 0);
    ASSERT_EQ(Cmd("StartPath", {1}), 0);
    ASSERT_EQ(Cmd("AddBoxToPath", {1, 0, 0, 20, 10}), 0);
    // The box of the pixels of a colour.
    auto box = [&](uint32_t colour, int out[4]) {
        out[0] = out[1] = 1000;
        out[2] = out[3] = -1;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                if (Pixel(x, y) == colour) {
                    out[0] = std::min(out[0], x);
                    out[1] = std::min(out[1], y);
                    out[2] = std::max(out[2], x);
                    out[3] = std::max(out[3], y);
                }
    };
    // Clears the bitmap, then draws path 1 at 20,20 with the given options as a table.
    auto draw = [&](std::initializer_list<std::pair<const char *, double>> options, uint32_t colour) {
        FillRect(bitmap, 0, 0, 64, 48, 0);
        return Call("DrawPath", [&] {
            for (double v : {1.0, 20.0, 20.0, double(colour)}) lua_pushnumber(L, v);
            lua_newtable(L);
            for (const auto &o : options) SetTableDouble(L, o.first, o.second);
        });
    };
    int b[4];
    ASSERT_EQ(draw({}, 0xFF0000), 0);
    box(0xFF0000, b);
    EXPECT_EQ(b[0], 20);
    EXPECT_EQ(b[1], 20);
    EXPECT_EQ(CountColour(0xFF0000), 200);

    ASSERT_EQ(draw({{"scalex", 2}}, 0x00FF00), 0);
    box(0x00FF00, b);
    // scalex 2 doubles only the width: 40 x 10, 400 pixels.
    EXPECT_EQ(b[2] - b[0] + 1, 40);
    EXPECT_EQ(b[3] - b[1] + 1, 10);
    EXPECT_EQ(CountColour(0x00FF00), 400);

    // A quarter turn about the centre: 10 wide, 20 high, same middle.
    ASSERT_EQ(draw({{"rotate", 90}, {"anchorx", 0.5}, {"anchory", 0.5}}, 0x0000FF), 0);
    box(0x0000FF, b);
    EXPECT_EQ(b[2] - b[0] + 1, 10);
    EXPECT_EQ(b[3] - b[1] + 1, 20);
    // b[0] + b[2] = 59 puts the middle column at 29.5, the middle of columns 20..39 that the
    // unturned box covers.
    EXPECT_EQ(b[0] + b[2], 2 * 20 + 19);
    EXPECT_EQ(CountColour(0x0000FF), 200);

    // Anchored without a turn: the anchor point goes to the position.
    ASSERT_EQ(draw({{"anchorx", 0.5}, {"anchory", 1}}, 0xFFFF00), 0);
    box(0xFFFF00, b);
    // Anchor 0.5, 1 of a 20 x 10 box at 20,20 gives the top left 20 - 10, 20 - 10 = 10,10.
    EXPECT_EQ(b[0], 10);
    EXPECT_EQ(b[1], 10);

    // Half transparent over black: half the colour.
    ASSERT_EQ(draw({{"transparency", 128}}, 0xFF0000), 0);
    const uint32_t half = Pixel(25, 25);
    // Red 0xFF at 128 over black should land near 0x80; the range allows rounding.
    EXPECT_GE(half >> 16, 0x70u);
    EXPECT_LE(half >> 16, 0x90u);

    // A zero scale is refused, and a non-table in the options place gives ERR_TABEXPECTED.
    EXPECT_EQ(draw({{"scalex", 0}}, 0xFFFFFF), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("DrawPath", [&] {
                  for (double v : {1.0, 0.0, 0.0, 0.0}) lua_pushnumber(L, v);
                  lua_pushstring(L, "no table");
              }),
              ERR_TABEXPECTED);
}

TEST_F(VectorLibrary, TextItemsNeedATrueTypeFontAndFollowIt) {
    ASSERT_EQ(Cmd("StartPath", {1}), 0);
    ASSERT_EQ(Cmd("MoveTo", {1, 2, 30}), 0);
    // With no font engines started, no font is a vector font, so text is refused.
    EXPECT_EQ(Call("AddTextToPath", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "Hi");
              }),
              ERR_VFONTTYPE);
    ASSERT_EQ(StartFontEngines(nullptr), 0);
    SetVectorTextFontForTests(CurrentFont);
    // The topaz font is not TrueType and is refused the same way.
    g_font = GetTopazFont();
    EXPECT_EQ(Call("AddTextToPath", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "Hi");
              }),
              ERR_VFONTTYPE);
    ASSERT_EQ(OpenPlatformFont("Bitstream Vera Sans", 16, CX_FONT_TRUETYPE, 0, 0, 0, &g_font), 0);
    // Encoding 7 is refused; with encoding 0 the byte E9 is stored as the two bytes C3 A9 that the
    // item reports.
    EXPECT_EQ(Call("AddTextToPath", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "Hi");
                  lua_newtable(L);
                  SetTableNumber(L, "encoding", 7);
              }),
              ERR_WRONGUSAGE);
    ASSERT_EQ(Call("AddTextToPath", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "H\xE9");
                  lua_newtable(L);
                  SetTableNumber(L, "encoding", 0);
              }),
              0);
    ASSERT_EQ(Cmd("PathItems", {1}), 0);
    // The first item is the MoveTo and the second is the text; its size of 24 comes from
    // CurrentFont.
    ASSERT_EQ(Next(1), 1);
    ASSERT_EQ(Next(1), 1);
    EXPECT_EQ(Field("type"), "Text");
    EXPECT_EQ(Field("text"), "H\xC3\xA9");
    EXPECT_EQ(Field("size"), "24");
    ASSERT_EQ(Cmd("DrawPath", {1, 0, 0, 0xFFFFFF}), 0);
    EXPECT_GT(CountColour(0xFFFFFF), 40);
    // A second item in the same font reuses its handle; a plug-in engine
    // gets its own.
    ASSERT_EQ(Call("AddTextToPath", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "!");
              }),
              0);
    // The second item in the same font adds no second vector-font handle.
    EXPECT_EQ(g_font->vectorFonts->next, nullptr);
    TestEngine native;
    ASSERT_TRUE(native.Open("testvector.cxp"));
    g_engines[0] = &native;
    EXPECT_EQ(StrCmd("SetVectorEngine", "testvector"), 0);
    // The plug-in creates its own handle on the first draw, which becomes a second list entry, and
    // reuses it on the next draw.
    ASSERT_EQ(Cmd("DrawPath", {1, 0, 0, 0xFFFFFF}), 0);
    EXPECT_EQ(native.calls[4], 1);
    ASSERT_NE(g_font->vectorFonts->next, nullptr);
    ASSERT_EQ(Cmd("DrawPath", {1, 0, 0, 0xFFFFFF}), 0);
    EXPECT_EQ(native.calls[4], 1);
    // Once its font is closed a text item cannot be drawn.
    EXPECT_EQ(StrCmd("SetVectorEngine", "default"), 0);
    // Closing the font frees the plug-in's handle, and the path's text items then fail with
    // ERR_VFONT.
    OsCloseFont(g_font);
    g_font = nullptr;
    EXPECT_EQ(native.calls[5], 1);
    EXPECT_EQ(Cmd("DrawPath", {1, 0, 0, 0xFFFFFF}), ERR_VFONT);
    // A font opened later never takes the closed one's key.
    ASSERT_EQ(OpenPlatformFont("Bitstream Vera Sans", 16, CX_FONT_TRUETYPE, 0, 0, 0, &g_font), 0);
    ASSERT_EQ(Call("AddTextToPath", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "x");
              }),
              0);
    // Path 1 still holds the items of the closed font, so it keeps failing, while a fresh path 5
    // in the new font draws.
    EXPECT_EQ(Cmd("DrawPath", {1, 0, 0, 0xFFFFFF}), ERR_VFONT);
    ASSERT_EQ(Cmd("StartPath", {5}), 0);
    ASSERT_EQ(Call("AddTextToPath", [&] {
                  lua_pushnumber(L, 5);
                  lua_pushstring(L, "x");
              }),
              0);
    EXPECT_EQ(Cmd("DrawPath", {5, 0, 0, 0xFFFFFF}), 0);
    // The engine is cleared before native closes its library, and the paths are freed before the
    // font is closed and the font engines stop.
    g_engines[0] = nullptr;
    FreeAllPaths(L);
    OsCloseFont(g_font);
    g_font = nullptr;
    StopFontEngines();
}

} // namespace
