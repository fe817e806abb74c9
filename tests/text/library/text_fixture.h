// The text library in a virtual machine, drawing into a bitmap that a test
// output stands in for (a brush-like target), with a display record that
// holds the text cursor.
#pragma once

#include "display/display_record.h"
#include "display/draw/draw_output.h"
#include "graphics/pixels/pixel_format.h"
#include "tests/engine/runtime/vm_fixture.h"
#include "text/library/text_library.h"
#include "text/library/text_state.h"

namespace texttest {

// A single function-local static output shared by every test; SetUp overwrites it and GetOutput
// hands out copies, so the library always draws into the bitmap of the running test.
inline cxDrawOutput &Out() {
    static cxDrawOutput out;
    return out;
}
// Output hook: copies the shared output by value into the library's record and returns 0 for
// success.
inline int GetOutput(lua_State *, cxDrawOutput *out) {
    *out = Out();
    return 0;
}

class TextTest : public cxtest::VmTest {
protected:
    cxBitmap *bitmap = nullptr;
    cxDisplay *display = nullptr;
    static constexpr int kW = 160, kH = 64;

    void SetUp() override {
        VmTest::SetUp();
        // Replaces tostring for scripts: a number is formatted with up to 14 significant digits,
        // nil becomes "nil", and any other value is returned unchanged.
        lua_register(L, "tostring", [](lua_State *S) -> int {
            if (lua_type(S, 1) == LUA_TNUMBER) {
                char b[32];
                snprintf(b, sizeof b, "%.14g", lua_tonumber(S, 1));
                lua_pushstring(S, b);
            } else if (lua_isnil(S, 1)) {
                lua_pushstring(S, "nil");
            } else {
                lua_pushvalue(S, 1);
            }
            return 1;
        });
        ASSERT_EQ(OpenTextLibrary(L), 0);
        bitmap = AllocBitmap(kW, kH, CX_ALLOC_CLEAR, 0);
        // Reset first so that no field set by an earlier test carries over into this one.
        Out() = cxDrawOutput{};
        Out().target = {bitmap, nullptr, nullptr, kW, kH, 255, 0};
        // Kind 3 is the kind the vector library tests mark as a brush.
        Out().kind = 3;
        cxDrawOutputHooks hooks{};
        hooks.getOutput = GetOutput;
        SetDrawOutputHooksForTests(&hooks);
        display = NewDisplayRecord();
        display->pictureWidth = kW;
        display->pictureHeight = kH;
        // The margin is set after the reset so the reset cannot overwrite it; kW - 1 puts it on
        // the last column, 159.
        ResetTextCursor(display);
        display->textCursor.rightMargin = kW - 1;
        SetCurrentDisplayRecord(display);
    }
    // Undoes SetUp roughly in reverse: the record stops being current before it is freed, and the
    // output hooks go before the bitmap they point at.
    void TearDown() override {
        SetCurrentDisplayRecord(nullptr);
        free(display);
        SetDrawOutputHooksForTests(nullptr);
        FreeTextLibrary(L);
        FreeBitmap(bitmap);
        VmTest::TearDown();
    }
    int Cmd(const char *name, std::initializer_list<double> args) {
        return Call(name, [&] {
            for (double a : args) lua_pushnumber(L, a);
        });
    }
    int CmdS(const char *name, const char *text) {
        return Call(name, [&] { lua_pushstring(L, text); });
    }
    // Locks the bitmap for each pixel; the byte offset is (y * rowLength + x) * bytesPerPixel,
    // e.g. x 3, y 2, rowLength 160, 4 bytes gives (320 + 3) * 4 = 1292. Nothing checks the range,
    // so x < kW and y < kH are required.
    uint32_t Pixel(int x, int y) {
        cxOsBitmapLock l;
        LockBitmap(bitmap, 0, &l);
        const uint32_t v = PixelToColor(LoadPixelValue(l.pixels + (size_t(y) * l.rowLength + size_t(x)) * l.bytesPerPixel, l.pixelFormat), l.pixelFormat, 0);
        UnlockBitmap(&l);
        return v;
    }
    // Pixels of a colour in a box.
    int Count(uint32_t colour, int x0, int y0, int x1, int y1) {
        // The box is half-open: Count(c, 18, 18, 40, 31) scans columns 18..39 and rows 18..30,
        // which is 22 x 13 = 286 pixels.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += Pixel(x, y) == colour;
        return n;
    }
    // table must be an absolute index, because pushing the key shifts every relative one; a
    // missing or non-number value reads as 0.
    double Field(int table, const char *key) {
        lua_pushstring(L, key);
        lua_gettable(L, table);
        const double v = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    }
    const cxTextCursor &Cursor() { return display->textCursor; }
};

} // namespace texttest
