// gtest comes before the X headers, whose macros clash with its names.
#include "x11_test_support.h"

#include <X11/Xutil.h>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "window/x11/x11_overlays.h"
#include "platform/os_bitmap.h"
#include "window/x11/x11_present.h"

namespace {
// Packs a test colour with opaque alpha: red x*4, green y*5, blue x+y, so (3, 4) gives 0xFF0C1407.
// Up to 64 by 48 every channel stays below 256 (at most 252, 235 and 110), so none spills into its
// neighbour.
uint32_t Pattern(int x, int y) { return 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | uint32_t(x + y); }

// Fills a freshly allocated bitmap row by row through bytesPerRow, so any padding at a row's end
// is stepped over; the caller frees it with OsFreeBitMap.
cxOsBitmap *PatternBitmap(int w, int h) {
    cxOsBitmap *bm = OsAllocBitMap(w, h, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) reinterpret_cast<uint32_t *>(bm->pixels + size_t(y) * bm->bytesPerRow)[x] = Pattern(x, y);
    return bm;
}

class Present : public X11Display {
protected:
    // The window's pixel at (x, y) as 0xRRGGBB, read by the test's connection.
    uint32_t WindowPixel(XImage *img, int x, int y) {
        // The raw server pixel is turned back to ARGB through the image's own channel masks, and
        // the alpha byte is cut off, so checks compare only the 24 colour bits.
        return OsVisualToArgb(uint32_t(XGetPixel(img, x, y)), img->red_mask, img->green_mask, img->blue_mask) &
               0xFFFFFF;
    }
    XImage *Grab() {
        // The drawing connection's requests first reach the server, then
        // the test's own connection reads back.
        XSync(OsGetDisplayWindow(&display)->conn->dpy, False);
        XSync(tdpy, False);
        // The grab is always 64 by 48 from the window's corner, the size these tests open; the
        // caller owns the image and must XDestroyImage it.
        return XGetImage(tdpy, Win(), 0, 0, 64, 48, AllPlanes, ZPixmap);
    }
    void Clear() {
        // Resets the window to its background so that pixels no call paints read back as 0 in the
        // checks.
        XClearWindow(tdpy, Win());
        XSync(tdpy, False);
    }
};

// Overlays registered for one test, removed however the test ends: a
// stale entry would outlive its record and hang the next run.
class OverlayScope {
public:
    // Registers each overlay on construction and removes the same list on destruction; the
    // overlays stay owned by the caller and must outlive the scope.
    explicit OverlayScope(std::initializer_list<cxDisplayOverlay *> overlays) : overlays_(overlays) {
        for (cxDisplayOverlay *o : overlays_) AddDisplayOverlay(o);
    }
    ~OverlayScope() {
        for (cxDisplayOverlay *o : overlays_) RemoveDisplayOverlay(o);
    }

private:
    std::vector<cxDisplayOverlay *> overlays_;
};
}  // namespace

TEST(X11Pixels, VisualFormatsAndConversions) {
    EXPECT_EQ(OsVisualPixelFormat(0xFF0000, 0xFF00, 0xFF, 32), 10);
    EXPECT_EQ(OsVisualPixelFormat(0xFF, 0xFF00, 0xFF0000, 32), 13);
    EXPECT_EQ(OsVisualPixelFormat(0xF800, 0x7E0, 0x1F, 16), 4);
    EXPECT_EQ(OsVisualPixelFormat(0x7C00, 0x3E0, 0x1F, 16), 0);
    // A 10-bit-per-channel layout yields -1 here, though the conversions below still handle it.
    EXPECT_EQ(OsVisualPixelFormat(0x3FF00000, 0xFFC00, 0x3FF, 32), -1);
    // A 565 visual: the top bits of each channel.
    EXPECT_EQ(OsArgbToVisual(0x80FF8040, 0xF800, 0x7E0, 0x1F), 0xFC08u);
    // With 8-bit masks in ARGB order the colour passes unchanged and only alpha is dropped; in the
    // 565 case above red 0xFF keeps 0x1F, green 0x80 keeps 0x20 and blue 0x40 keeps 0x08, giving
    // 0xF800 | 0x400 | 0x08 = 0xFC08.
    EXPECT_EQ(OsArgbToVisual(0x80FF8040, 0xFF0000, 0xFF00, 0xFF), 0xFF8040u);
    // Masks in reverse order move red 0x12 into the low byte and blue 0x56 into the high one.
    EXPECT_EQ(OsArgbToVisual(0xFF123456, 0xFF, 0xFF00, 0xFF0000), 0x563412u);
    // A 10-bit-per-channel visual keeps 8 significant bits.
    EXPECT_EQ(OsVisualToArgb(OsArgbToVisual(0xFFABCDEF, 0x3FF00000, 0xFFC00, 0x3FF), 0x3FF00000, 0xFFC00, 0x3FF),
              0xFFABCDEFu);
}

TEST_F(Present, BitmapReadsBackExactlyFromTheWindow) {
    Open(0, 64, 48);
    cxOsBitmap *bm = PatternBitmap(64, 48);
    // A blit that fits the window is expected to return 0.
    EXPECT_EQ(OsBltBitMap(bm, 0, 0, &display, 0, 0, 64, 48, 0), 0);
    XImage *img = Grab();
    ASSERT_NE(img, nullptr);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(WindowPixel(img, x, y), Pattern(x, y) & 0xFFFFFF) << x << "," << y;
    XDestroyImage(img);

    // The platform's own grab sees the same pixels.
    int rx, ry;
    Window child;
    XTranslateCoordinates(tdpy, Win(), DefaultRootWindow(tdpy), 0, 0, &rx, &ry, &child);
    // OsGrabScreenPixels takes root-window coordinates, so starting 3,4 inside the window means
    // grabbed pixel (x, y) must equal Pattern(x + 3, y + 4).
    cxOsBitmap *grab = OsGrabScreenPixels(&display, rx + 3, ry + 4, 10, 6);
    ASSERT_NE(grab, nullptr);
    EXPECT_EQ(grab->width, 10);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(reinterpret_cast<uint32_t *>(grab->pixels + size_t(y) * grab->bytesPerRow)[x] & 0xFFFFFF,
                      Pattern(x + 3, y + 4) & 0xFFFFFF);
    OsFreeBitMap(grab);
    OsFreeBitMap(bm);
}

TEST_F(Present, SubRectangleWithOriginAndClipping) {
    Open(0, 64, 48);
    Clear();
    cxOsBitmap *bm = PatternBitmap(40, 30);
    display.originX = 2;
    display.originY = 1;
    // Starts left of the bitmap and runs past its end: only real pixels go.
    OsBltBitMap(bm, -5, 10, &display, 0, 0, 100, 100, 0);
    XImage *img = Grab();
    ASSERT_NE(img, nullptr);
    // With origin 2,1 and source x -5, the bitmap's column 0 of row 10 lands at window 7,1 and its
    // last pixel (39, 29) at 46,20; window x 6, x 47 and row 21 lie beyond the real pixels and
    // stay cleared.
    EXPECT_EQ(WindowPixel(img, 2 + 5, 1), Pattern(0, 10) & 0xFFFFFF);
    EXPECT_EQ(WindowPixel(img, 2 + 5 + 39, 1 + 19), Pattern(39, 29) & 0xFFFFFF);
    EXPECT_EQ(WindowPixel(img, 2 + 4, 1), 0u);
    EXPECT_EQ(WindowPixel(img, 2 + 5 + 40, 1), 0u);
    EXPECT_EQ(WindowPixel(img, 2 + 5, 1 + 20), 0u);
    XDestroyImage(img);
    OsFreeBitMap(bm);
}

TEST_F(Present, OverlaysAreLeftOutAndOverlappingOnesStayOut) {
    Open(0, 64, 48);
    Clear();
    cxDisplayOverlay a{}, b{}, hidden{}, other{};
    a = {nullptr, 1, &display, 10, 10, 20, 15, 0};
    b = {nullptr, 2, &display, 20, 15, 20, 15, 0};  // overlaps a
    hidden = {nullptr, 3, &display, 45, 0, 10, 10, 1};
    cxOsDisplay someoneElse{};
    other = {nullptr, 4, &someoneElse, 0, 30, 10, 10, 0};
    // Declared after the overlays, so it is destroyed first and removes them while they still
    // exist.
    OverlayScope scope{&a, &b, &hidden, &other};
    cxOsBitmap *bm = PatternBitmap(64, 48);
    OsBltBitMap(bm, 0, 0, &display, 0, 0, 64, 48, 0);
    XImage *img = Grab();
    ASSERT_NE(img, nullptr);
    auto covered = [](int x, int y) {
        // Only a and b are cut out: the overlay whose last field is 1 and the one belonging to
        // another display leave their areas painted, which the full-window loop checks.
        return (x >= 10 && x < 30 && y >= 10 && y < 25) || (x >= 20 && x < 40 && y >= 15 && y < 30);
    };
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(WindowPixel(img, x, y), covered(x, y) ? 0u : Pattern(x, y) & 0xFFFFFF) << x << "," << y;
    XDestroyImage(img);
    // Flag 32 presents over the overlays.
    OsBltBitMap(bm, 0, 0, &display, 0, 0, 64, 48, CX_BLT_NOCLIP);
    img = Grab();
    // 25,20 lies in both a and b, so it stayed black after the first blit.
    EXPECT_EQ(WindowPixel(img, 25, 20), Pattern(25, 20) & 0xFFFFFF);
    XDestroyImage(img);
    OsFreeBitMap(bm);
}

TEST_F(Present, NothingIsPaintedWhileOutputIsRedirectedOrSuppressed) {
    Open(0, 64, 48);
    Clear();
    cxOsBitmap *bm = PatternBitmap(64, 48);
    display.outputKind = 0;
    OsBltBitMap(bm, 0, 0, &display, 0, 0, 64, 48, 0);
    display.outputKind = CX_OUTPUT_XWINDOW;
    OsGetDisplayWindow(&display)->suppress[1] = 1;
    OsBltBitMap(bm, 0, 0, &display, 0, 0, 64, 48, 0);
    OsFillRect(&display, 0, 0, 64, 48, 0xFFFFFFFF);
    OsGetDisplayWindow(&display)->suppress[1] = 0;
    XImage *img = Grab();
    // If the blit under outputKind 0, or the blit or white fill under suppress[1], had reached the
    // window, the centre pixel would not read 0.
    EXPECT_EQ(WindowPixel(img, 33, 22), 0u);
    XDestroyImage(img);
    OsFreeBitMap(bm);
}

TEST_F(Present, ShapePremultipliesByAlpha) {
    Open(0, 64, 48);
    std::vector<uint8_t> alpha(64 * 48, 255);
    for (int x = 0; x < 64; ++x) {
        alpha[size_t(x)] = 0;              // row 0: transparent
        alpha[size_t(64 + x)] = 128;       // row 1: half
    }
    cxOsWindow *w = OsGetDisplayWindow(&display);
    w->shapeAlpha = alpha.data();
    w->shapeBytesPerRow = 64;
    w->shape.width = 64;
    w->shape.height = 47;  // the last row lies beyond the shape
    cxOsBitmap *bm = PatternBitmap(64, 48);
    OsBltBitMap(bm, 0, 0, &display, 0, 0, 64, 48, 0);
    XImage *img = Grab();
    EXPECT_EQ(WindowPixel(img, 30, 0), 0u);
    const uint32_t p = Pattern(30, 1);
    // Each channel is scaled by 128/255 with integer truncation: Pattern(30, 1) has red 120, green
    // 5 and blue 31, so the expected pixel is 60, 2, 15, that is 0x3C020F.
    const uint32_t half = (((p >> 16) & 0xFF) * 128 / 255) << 16 | (((p >> 8) & 0xFF) * 128 / 255) << 8 |
                          ((p & 0xFF) * 128 / 255);
    EXPECT_EQ(WindowPixel(img, 30, 1), half);
    EXPECT_EQ(WindowPixel(img, 30, 2), Pattern(30, 2) & 0xFFFFFF);
    // Row 47 is past the shape's height of 47 rows, so it reads 0 like a fully transparent row.
    EXPECT_EQ(WindowPixel(img, 30, 47), 0u);
    XDestroyImage(img);
    // The window holds a pointer into the local vector, so the shape is detached before the vector
    // goes away.
    w->shapeAlpha = nullptr;
    w->shape.width = w->shape.height = 0;
    OsFreeBitMap(bm);
}

TEST_F(Present, DirectDrawingOnTheWindow) {
    Open(0, 64, 48);
    Clear();
    display.originX = 1;
    OsFillRect(&display, 4, 4, 8, 6, 0x80112233);
    OsWritePixel(&display, 30, 30, 0xFF445566);
    OsDrawLine(&display, 40, 5, 50, 5, 0xFF00FF00);
    XImage *img = Grab();
    // originX 1 shifts drawing right by one: the 8 by 6 fill at 4,4 covers window x 5 to 12 and y
    // 4 to 9, and its 0x80 alpha is not blended, so the full colour reads back.
    EXPECT_EQ(WindowPixel(img, 5, 4), 0x112233u);
    EXPECT_EQ(WindowPixel(img, 12, 9), 0x112233u);
    EXPECT_EQ(WindowPixel(img, 13, 9), 0u);
    // The pixel written at 30,30 and the line from x 40 to 50 likewise land one column to the
    // right.
    EXPECT_EQ(WindowPixel(img, 31, 30), 0x445566u);
    EXPECT_EQ(WindowPixel(img, 46, 5), 0x00FF00u);
    XDestroyImage(img);
}
