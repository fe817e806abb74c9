// Xlib's own allocations failing: regions, graphics contexts and images are
// made through wrappers (this program links with --wrap) that fail them
// while asked to. Xlib writes through the null region it answers then.
#include "x11_test_support.h"

#include <X11/Xutil.h>

#include "errors/errors.h"
#include "platform/os_bitmap.h"
#include "window/x11/x11_overlays.h"
#include "window/x11/x11_present.h"
#include "window/x11/x11_shm.h"

namespace {
bool g_failRegions = false, g_failGCs = false, g_failImages = false;
}

extern "C" {
Region __real_XCreateRegion(void);
GC __real_XCreateGC(Display *dpy, Drawable d, unsigned long mask, XGCValues *values);
XImage *__real_XCreateImage(Display *dpy, Visual *visual, unsigned depth, int format, int offset, char *data,
                            unsigned width, unsigned height, int pad, int bytesPerLine);
Region __wrap_XCreateRegion(void) { return g_failRegions ? nullptr : __real_XCreateRegion(); }
GC __wrap_XCreateGC(Display *dpy, Drawable d, unsigned long mask, XGCValues *values) {
    return g_failGCs ? nullptr : __real_XCreateGC(dpy, d, mask, values);
}
XImage *__wrap_XCreateImage(Display *dpy, Visual *visual, unsigned depth, int format, int offset, char *data,
                            unsigned width, unsigned height, int pad, int bytesPerLine) {
    if (g_failImages) return nullptr;
    return __real_XCreateImage(dpy, visual, depth, format, offset, data, width, height, pad, bytesPerLine);
}
}

namespace {

class XAllocations : public X11Display {
  protected:
    void TearDown() override {
        g_failRegions = g_failGCs = g_failImages = false;
        OsSetSharedMemoryPresent(1);
        X11Display::TearDown();
    }
    uint32_t WindowPixel(int x, int y) {
        XSync(OsGetDisplayWindow(&display)->conn->dpy, False);
        XSync(tdpy, False);
        XImage *img = XGetImage(tdpy, Win(), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return 0xDEADBEEF;
        const uint32_t p = OsVisualToArgb(uint32_t(XGetPixel(img, 0, 0)), img->red_mask, img->green_mask,
                                          img->blue_mask) & 0xFFFFFF;
        XDestroyImage(img);
        return p;
    }
};

// A clip region that cannot be made: out of memory, and nothing painted
// (without the clip the overlay's area would be painted over).
TEST_F(XAllocations, NoClipRegionIsOutOfMemoryAndPaintsNothing) {
    Open(0, 64, 48);
    XClearWindow(tdpy, Win());
    cxDisplayOverlay overlay{nullptr, 1, &display, 10, 10, 20, 15, 0};
    AddDisplayOverlay(&overlay);
    cxOsBitmap *bm = OsAllocBitMap(64, 48, 0, 0);
    ASSERT_NE(bm, nullptr);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) reinterpret_cast<uint32_t *>(bm->pixels + size_t(y) * bm->bytesPerRow)[x] = 0xFFFFFFFF;
    g_failRegions = true;
    EXPECT_EQ(OsBltBitMap(bm, 0, 0, &display, 0, 0, 64, 48, 0), ERR_MEM);
    EXPECT_EQ(OsFillRect(&display, 0, 0, 64, 48, 0xFFFFFFFF), ERR_MEM);
    EXPECT_EQ(OsWritePixel(&display, 1, 1, 0xFFFFFFFF), ERR_MEM);
    EXPECT_EQ(OsDrawLine(&display, 0, 2, 60, 2, 0xFFFFFFFF), ERR_MEM);
    EXPECT_EQ(WindowPixel(1, 1), 0u);
    EXPECT_EQ(WindowPixel(15, 15), 0u);
    // Without overlays no region is needed.
    RemoveDisplayOverlay(&overlay);
    EXPECT_EQ(OsWritePixel(&display, 1, 1, 0xFFFFFFFF), 0);
    EXPECT_EQ(WindowPixel(1, 1), 0xFFFFFFu);
    // With regions again the overlay is kept free.
    AddDisplayOverlay(&overlay);
    g_failRegions = false;
    EXPECT_EQ(OsBltBitMap(bm, 0, 0, &display, 0, 0, 64, 48, 0), 0);
    EXPECT_EQ(WindowPixel(5, 5), 0xFFFFFFu);
    EXPECT_EQ(WindowPixel(15, 15), 0u);
    RemoveDisplayOverlay(&overlay);
    OsFreeBitMap(bm);
}

TEST_F(XAllocations, NoImageIsOutOfMemory) {
    Open(0, 64, 48);
    OsSetSharedMemoryPresent(0);  // the plain road makes an XImage
    cxOsBitmap *bm = OsAllocBitMap(64, 48, 1, 0);
    g_failImages = true;
    EXPECT_EQ(OsBltBitMap(bm, 0, 0, &display, 0, 0, 64, 48, 0), ERR_MEM);
    g_failImages = false;
    EXPECT_EQ(OsBltBitMap(bm, 0, 0, &display, 0, 0, 64, 48, 0), 0);
    OsFreeBitMap(bm);
}

// A window whose graphics context cannot be made is not opened.
TEST_F(XAllocations, NoGraphicsContextIsOutOfMemory) {
    display.width = 64;
    display.height = 48;
    g_failGCs = true;
    EXPECT_EQ(OsOpenDisplay(&display), ERR_MEM);
    EXPECT_EQ(OsGetDisplayWindow(&display), nullptr);
    g_failGCs = false;
    Open(0, 64, 48);
    EXPECT_NE(OsGetDisplayWindow(&display)->gc, nullptr);
}

}  // namespace
