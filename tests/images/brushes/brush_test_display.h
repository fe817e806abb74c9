// A display record for command tests without a window: its picture comes
// from the BGPic library's hooks, SafeBlt draws into it and presents
// nothing.
#pragma once

#include <cstdlib>
#include <functional>

#include "display/blit/safe_blt.h"
#include "display/display_record.h"
#include "display/picture.h"
#include "graphics/pixels/pixel_format.h"
#include "images/bgpics/bgpic.h"
#include "images/bgpics/bgpic_library.h"
#include "images/brushes/brush.h"
#include "images/brushes/brush_library.h"
#include "tests/engine/runtime/vm_fixture.h"
#include "tests/images/installed_hooks.h"

namespace cxtest {

// Gives each test a 64 x 48 display record with fill style 1 and colour 0x000080, whose picture is
// made by the display picture hooks; the record is linked and made current, so commands run
// through Cmd draw into it. TearDown undoes SetUp in roughly reverse order, and the image hooks
// are removed only after VmTest::TearDown.
class BrushDisplayTest : public VmTest {
  protected:
    // Comes from NewDisplayRecord in SetUp and is released with free in TearDown, after its
    // picture is freed through the same hooks that made it.
    cxDisplay *d = nullptr;

    void SetUp() override {
        VmTest::SetUp();
        InstallHooksThroughImages();
        SetSafeBltHooksForTests(nullptr);
        SetSafeBltRefreshForTests(0);  // no window to present to
        ASSERT_EQ(InitDisplayRecords(), 0);
        ASSERT_EQ(OpenBrushLibrary(L), 0);
        ASSERT_EQ(OpenBGPicLibrary(L), 0);
        d = NewDisplayRecord();
        ASSERT_NE(d, nullptr);
        d->os.width = 64;
        d->os.height = 48;
        d->fillStyle = 1;
        d->fillColor = 0x000080;
        ASSERT_EQ(GetDisplayPictureHooks()->makeOwnPicture(L, d), 0);
        d->targetKind = CX_OBJECT_DISPLAY;
        LinkDisplay(d);
        SetCurrentDisplayRecord(d);
    }
    void TearDown() override {
        // The record stops being current and is unlinked before its picture and memory are freed,
        // so neither the current pointer nor the display list is left pointing at freed memory.
        SetCurrentDisplayRecord(nullptr);
        UnlinkDisplay(d);
        GetDisplayPictureHooks()->freeOwnPicture(L, d);
        free(d);
        FreeAllBrushes(L);
        FreeAllBGPics(L);
        SetDisplayPictureHooksForTests(nullptr);
        SetSafeBltHooksForTests(nullptr);
        SetSafeBltRefreshForTests(1);
        FreeSpareDisplayPictures();
        FreeDisplayRecords();
        VmTest::TearDown();
        RemoveHooksThroughImages();
    }
    // The command with numbers and, when fill is given, an options table
    // that fill fills (with Field).
    int Cmd(const char *name, std::initializer_list<double> args, const std::function<void()> &fill = nullptr) {
        // The numbers are pushed in order and the options table goes last, so it sits on top of
        // the stack while fill runs and Field can reach it at index -3.
        return Call(name, [&] {
            for (double a : args) lua_pushnumber(L, a);
            if (fill) {
                lua_newtable(L);
                fill();
            }
        });
    }
    // Needs the options table on top of the stack; lua_settable pops the key and the value, which
    // leaves the table on top again for the next Field.
    void Field(const char *key, double v) {
        lua_pushstring(L, key);
        lua_pushnumber(L, v);
        lua_settable(L, -3);
    }
    // rowLength counts pixels, so the byte offset is (y * rowLength + x) * bytesPerPixel, e.g. (2
    // * 64 + 3) * 4 = 524 for (3, 2) with 4-byte pixels; x and y must lie inside the bitmap. The
    // mask drops alpha and leaves 0x00RRGGBB.
    static uint32_t PixelOf(cxBitmap *bm, int x, int y) {
        cxOsBitmapLock l;
        LockBitmap(bm, 0, &l);
        const uint32_t v = PixelToColor(LoadPixelValue(l.pixels + (size_t(y) * l.rowLength + x) * l.bytesPerPixel,
                                                       l.pixelFormat),
                                        l.pixelFormat, 0) &
                           0xFFFFFF;
        UnlockBitmap(&l);
        return v;
    }
    uint32_t Shown(int x, int y) { return PixelOf(d->picture, x, y); }
    static int CountBrushes() {
        int n = 0;
        // Each brush's header.next is read as the next brush, and a null link ends the count.
        for (cxBrush *b = GetFirstBrush(); b; b = reinterpret_cast<cxBrush *>(b->header.next)) ++n;
        return n;
    }
    static int CountBGPics() {
        int n = 0;
        for (cxBGPic *b = GetFirstBGPic(); b; b = reinterpret_cast<cxBGPic *>(b->header.next)) ++n;
        return n;
    }
};

}  // namespace cxtest
