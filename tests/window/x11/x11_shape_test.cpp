// Shaped windows of the X11 back-end: the rectangles a mask or an alpha
// channel makes, and a shaped window as another X client sees it: its
// bounding and input shape, no frame, the huge rectangle while the user
// sizes it and its own shape again afterwards. The shapes are read with the
// shape extension, which tells the input shape too.
// gtest comes before the X headers, whose macros clash with its names.
#include "x11_test_support.h"

#include <X11/extensions/shape.h>

#include <cstdint>
#include <vector>

#include "window/x11/x11_connection.h"
#include "window/x11/x11_shape.h"

#include "tests/shell/e2e/x_window.h"

namespace {

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

void PrintTo(const Rect &r, std::ostream *os) { *os << "{" << r.x << "," << r.y << "," << r.w << "," << r.h << "}"; }

std::vector<Rect> Rects(int kind, const std::vector<uint8_t> &rows, uint32_t bpr, int w, int h, int minAlpha) {
    std::vector<XRectangle> out(size_t(w) * size_t(h) + 1);
    const int n = OsShapeRectangles(kind, rows.data(), bpr, w, h, minAlpha, out.data(), int(out.size()));
    std::vector<Rect> r;
    for (int i = 0; i < n; ++i) r.push_back({out[i].x, out[i].y, out[i].width, out[i].height});
    return r;
}

TEST(ShapeRectangles, MasksAndAlphaBecomeRowRunsMergedDownwards) {
    // A 16 x 4 mask, two bytes a row: rows 0-1 bits 0-3 and 8-11, rows 2-3
    // bits 2-13, MSB first.
    const std::vector<uint8_t> mask = {0xF0, 0xF0, 0xF0, 0xF0, 0x3F, 0xFC, 0x3F, 0xFC};
    EXPECT_EQ(Rects(CX_OS_SHAPE_MASK, mask, 2, 16, 4, 1),
              (std::vector<Rect>{{0, 0, 4, 2}, {8, 0, 4, 2}, {2, 2, 12, 2}}));

    // 6 x 3 alpha, rows padded to 8 bytes: the threshold decides.
    const std::vector<uint8_t> alpha = {0,   1,   127, 128, 255, 0, 9, 9,   //
                                        0,   1,   127, 128, 255, 0, 9, 9,   //
                                        255, 255, 255, 255, 255, 255, 9, 9};
    EXPECT_EQ(Rects(CX_OS_SHAPE_ALPHA, alpha, 8, 6, 3, CX_OS_SHAPE_ALPHA_BLENDED),
              (std::vector<Rect>{{1, 0, 4, 2}, {0, 2, 6, 1}}));
    EXPECT_EQ(Rects(CX_OS_SHAPE_ALPHA, alpha, 8, 6, 3, CX_OS_SHAPE_ALPHA_CUT),
              (std::vector<Rect>{{3, 0, 2, 2}, {0, 2, 6, 1}}));

    // Nothing of the picture shows: no rectangle at all.
    const std::vector<uint8_t> none(8 * 3, 0);
    EXPECT_TRUE(Rects(CX_OS_SHAPE_ALPHA, none, 8, 6, 3, 1).empty());
}

// The window's shape of that kind (ShapeBounding, ShapeInput) as the server
// holds it.
std::vector<Rect> ServerShape(Display *dpy, Window w, int kind) {
    std::vector<Rect> out;
    int n = 0, ordering = 0;
    if (XRectangle *r = XShapeGetRectangles(dpy, w, kind, &n, &ordering)) {
        for (int i = 0; i < n; ++i) out.push_back({r[i].x, r[i].y, r[i].width, r[i].height});
        XFree(r);
    }
    return out;
}

class ShapedWindow : public X11Display {
protected:
    void SetUp() override {
        X11Display::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        int ev, err;
        int major = 0, minor = 0;
        // Input shapes are read from version 1.1 of the shape extension on.
        if (!XShapeQueryExtension(tdpy, &ev, &err) || !XShapeQueryVersion(tdpy, &major, &minor) ||
            (major == 1 && minor < 1))
            GTEST_SKIP() << "no input shapes";
        // A 200 x 150 mask: the left 120 columns of rows 30 and down.
        mask.assign(size_t(kRow) * 150, 0);
        for (int y = 30; y < 150; ++y)
            for (int x = 0; x < 120; ++x) mask[size_t(y) * kRow + size_t(x >> 3)] |= uint8_t(0x80u >> (x & 7));
    }
    // Opens the window with the mask set on its record first.
    void OpenShaped(uint32_t flags) {
        ASSERT_EQ(OsAllocWindowRecord(&display), 0);
        OsSetDisplayShape(&display, CX_OS_SHAPE_MASK, mask.data(), kRow, 200, 150);
        Open(flags);
    }
    static constexpr uint32_t kRow = 26;
    std::vector<uint8_t> mask;
};

TEST_F(ShapedWindow, AMaskCutsBoundingAndInputShapeOfAFramelessWindow) {
    OpenShaped(0);
    const cxOsXConnection *c = OsGetDisplayWindow(&display)->conn;
    if (!c->hasXfixes) GTEST_SKIP() << "no libXfixes";
    const std::vector<Rect> want = {{0, 30, 120, 120}};
    EXPECT_EQ(ServerShape(tdpy, Win(), ShapeBounding), want);
    EXPECT_EQ(ServerShape(tdpy, Win(), ShapeInput), want);
    // No frame although the display did not ask for "borderless".
    EXPECT_TRUE(OsIsBorderless(&display));
    const std::vector<unsigned long> hints =
        cxe2e::ReadProperty(tdpy, Win(), "_MOTIF_WM_HINTS", AnyPropertyType, 5);
    ASSERT_EQ(hints.size(), 5u);
    EXPECT_TRUE(hints[0] & 2);
    EXPECT_EQ(hints[2], 0u);

    // Taken off an open window: rectangular again.
    OsSetDisplayShape(&display, CX_OS_SHAPE_NONE, nullptr, 0, 0, 0);
    XSync(OsGetDisplayWindow(&display)->dpy, False);
    EXPECT_EQ(ServerShape(tdpy, Win(), ShapeBounding), (std::vector<Rect>{{0, 0, 200, 150}}));
    EXPECT_FALSE(OsIsBorderless(&display));
}

TEST_F(ShapedWindow, SizingTakesTheShapeOffAndPutsItBackAfterwards) {
    OpenShaped(CX_DISPLAY_SIZEABLE);
    if (!OsGetDisplayWindow(&display)->conn->hasXfixes) GTEST_SKIP() << "no libXfixes";
    // The size handle lies inside the shape, or the press would not reach
    // the window.
    display.sizeRegions[0] = {14, 100, 140, 10, 10};
    display.sizeCount = 1;
    MoveInside(105, 145);
    Button(1, true);
    PumpFor(50);
    const std::vector<Rect> huge = {{0, 0, 16000, 16000}};
    EXPECT_EQ(ServerShape(tdpy, Win(), ShapeBounding), huge);
    EXPECT_EQ(ServerShape(tdpy, Win(), ShapeInput), huge);
    MoveInside(125, 155);
    PumpFor(100);
    Button(1, false);
    // The bottom edge moved: the window is 10 pixels higher.
    PumpUntil([this](const std::vector<TestEvent> &) { return Has(5, 200); });
    ASSERT_NE(Find(5, 200), nullptr);
    EXPECT_EQ(Find(5, 200)->b, 160u);
    XSync(OsGetDisplayWindow(&display)->dpy, False);
    const std::vector<Rect> want = {{0, 30, 120, 120}};
    EXPECT_EQ(ServerShape(tdpy, Win(), ShapeBounding), want);
    EXPECT_EQ(ServerShape(tdpy, Win(), ShapeInput), want);
}

}  // namespace
