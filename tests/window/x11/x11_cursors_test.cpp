// A borderless window's pointer after the pump showed a move cursor over
// its drag bar: once the pointer leaves the bar, the window shows again
// the pointer it had, its image's (x11_cursors.h) or none while hidden,
// as the server shows it to another client (XFixes).
// gtest comes before the X headers, whose macros clash with its names.
#include "x11_test_support.h"

#include <X11/extensions/Xfixes.h>

#include <vector>

#include "window/x11/x11_cursors.h"
#include "window/x11/x11_window_ops.h"

namespace {

constexpr int kSide = 4;

class X11Cursors : public X11Display {
protected:
    void SetUp() override {
        X11Display::SetUp();
        if (IsSkipped()) return;
        int ev = 0, err = 0;
        if (!XFixesQueryExtension(tdpy, &ev, &err)) GTEST_SKIP() << "no XFixes";
        Open(CX_DISPLAY_BORDERLESS);
        display.dragRegions[0] = {14, 0, 0, 200, 15};
        display.dragCount = 1;
        const std::vector<uint32_t> image(kSide * kSide, 0xFF00FF00u);
        pointer_ = OsCreatePointer(image.data(), kSide, kSide, 1, 1);
        ASSERT_NE(pointer_, nullptr);
        OsSetPointer(&display, pointer_);
    }
    void TearDown() override {
        OsFreePointer(pointer_);
        X11Display::TearDown();
    }
    // The cursor's size, its first pixel and whether any pixel shows.
    struct Shown {
        int width = 0;
        uint32_t first = 0;
        bool visible = false;
    };
    Shown Now() {
        Shown s;
        if (XFixesCursorImage *img = XFixesGetCursorImage(tdpy)) {
            s.width = img->width;
            s.first = uint32_t(img->pixels[0]);
            for (int i = 0; i < img->width * img->height; ++i) s.visible |= (img->pixels[i] >> 24) != 0;
            XFree(img);
        }
        return s;
    }
    // Over the bar, then below it: the pump shows the move cursor, then
    // the window's own again. The cursor shown at the end.
    Shown OverTheBarAndOff(bool settledOnImage) {
        MoveInside(50, 5);
        PumpUntil([&](const std::vector<TestEvent> &) {
            const Shown s = Now();
            return s.width != kSide && s.visible;
        });
        MoveInside(50, 100);
        Shown s;
        PumpUntil([&](const std::vector<TestEvent> &) {
            s = Now();
            return settledOnImage ? s.width == kSide : !s.visible;
        });
        return s;
    }
    cxOsPointer *pointer_ = nullptr;
};

TEST_F(X11Cursors, LeavingTheDragBarBringsBackTheImage) {
    const Shown s = OverTheBarAndOff(true);
    EXPECT_EQ(s.width, kSide);
    EXPECT_EQ(s.first, 0xFF00FF00u);
}

TEST_F(X11Cursors, LeavingTheDragBarKeepsAHiddenPointerHidden) {
    OsShowHidePointer(&display, 0);
    const Shown s = OverTheBarAndOff(false);
    EXPECT_FALSE(s.visible) << "the blank cursor";
}

}  // namespace
