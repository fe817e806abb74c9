// Presenting through MIT-SHM beside the plain XPutImage road: the same
// pixels either way, frames presented back to back, a resized window, and
// servers the shared road cannot use (one without the extension, one
// reached over TCP).
// gtest comes before the X headers, whose macros clash with its names.
#include "x11_test_support.h"

#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/os_bitmap.h"
#include "tests/shell/e2e/private_x_server.h"
#include "window/x11/x11_present.h"
#include "window/x11/x11_shm.h"

namespace {
uint32_t Pattern(int x, int y, uint32_t seed) {
    return 0xFF000000u | (uint32_t(x * 3) + seed) % 256 << 16 | uint32_t(y * 7 + x) % 256 << 8 | (seed * 5 + uint32_t(y)) % 256;
}

cxOsBitmap *PatternBitmap(int w, int h, uint32_t seed) {
    cxOsBitmap *bm = OsAllocBitMap(w, h, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<uint32_t *>(bm->pixels + size_t(y) * bm->bytesPerRow)[x] = Pattern(x, y, seed);
    return bm;
}

class SharedPresent : public X11Display {
protected:
    void TearDown() override {
        X11Display::TearDown();
        OsSetSharedMemoryPresent(1);
    }
    cxOsWindow *W() { return OsGetDisplayWindow(&display); }
    bool ServerHasShm() {
        int op, ev, err;
        return XQueryExtension(tdpy, "MIT-SHM", &op, &ev, &err);
    }
    // The window's pixels as 0xRRGGBB, read by the test's own connection
    // once the drawing connection's requests have reached the server.
    std::vector<uint32_t> Grab(int width, int height) {
        XSync(W()->dpy, False);
        XSync(tdpy, False);
        std::vector<uint32_t> out;
        XImage *img = XGetImage(tdpy, Win(), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!img) return out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.push_back(OsVisualToArgb(uint32_t(XGetPixel(img, x, y)), img->red_mask, img->green_mask,
                                             img->blue_mask) &
                              0xFFFFFF);
        XDestroyImage(img);
        return out;
    }
    void Clear() {
        XClearWindow(tdpy, Win());
        XSync(tdpy, False);
    }
    // What one road leaves in the window: a whole frame, then a part of
    // another (starting left of its bitmap) at an inner origin, then a
    // third frame over the overlays' clip-free road.
    std::vector<uint32_t> Draw(int width, int height, bool shared) {
        OsSetSharedMemoryPresent(shared);
        Clear();
        cxOsBitmap *a = PatternBitmap(width, height, 1);
        cxOsBitmap *b = PatternBitmap(width / 2, height / 2, 2);
        OsBltBitMap(a, 0, 0, &display, 0, 0, width, height, 0);
        EXPECT_EQ(OsWindowPresentsShared(W()), shared ? 1 : 0);
        display.originX = 3;
        display.originY = 2;
        OsBltBitMap(b, -5, 4, &display, 10, 6, width, height, 0);
        display.originX = display.originY = 0;
        OsBltBitMap(b, 7, 9, &display, width / 2, height / 3, 20, 11, CX_BLT_NOCLIP);
        std::vector<uint32_t> shown = Grab(width, height);
        OsFreeBitMap(a);
        OsFreeBitMap(b);
        return shown;
    }
};
}  // namespace

TEST_F(SharedPresent, BothRoadsLeaveTheSamePixels) {
    Open(0, 640, 480);
    if (!ServerHasShm()) GTEST_SKIP() << "the server offers no MIT-SHM";
    // 64x48 goes in one band; 640x480 (1.2 MB) in bands put one by one.
    for (auto [width, height] : {std::pair{64, 48}, std::pair{640, 480}}) {
        const std::vector<uint32_t> shared = Draw(width, height, true);
        const std::vector<uint32_t> plain = Draw(width, height, false);
        ASSERT_EQ(shared.size(), size_t(width * height));
        ASSERT_EQ(shared, plain) << width << "x" << height;
        // And the picture is the one asked for, not the same wrong one.
        EXPECT_EQ(shared[0], Pattern(0, 0, 1) & 0xFFFFFF);
        EXPECT_EQ(shared[size_t((6 + 2) * width + 10 + 5 + 3)], Pattern(0, 4, 2) & 0xFFFFFF);
    }
}

TEST_F(SharedPresent, FramesBackToBackAndTheSourceWrittenAtOnce) {
    constexpr int kW = 640, kH = 480;
    Open(0, kW, kH);
    if (!ServerHasShm()) GTEST_SKIP() << "the server offers no MIT-SHM";
    cxOsBitmap *bm = PatternBitmap(kW, kH, 0);
    // Each frame is written into the bitmap right after the previous one
    // was presented, with no wait in between: every present shows its own
    // frame whole, and the window ends on the last.
    for (uint32_t seed = 10; seed < 40; ++seed) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                reinterpret_cast<uint32_t *>(bm->pixels + size_t(y) * bm->bytesPerRow)[x] = Pattern(x, y, seed);
        OsBltBitMap(bm, 0, 0, &display, 0, 0, kW, kH, 0);
        ASSERT_TRUE(OsWindowPresentsShared(W()));
    }
    // Written over at once: the window keeps the presented frame.
    memset(bm->pixels, 0, size_t(bm->bytesPerRow) * kH);
    const std::vector<uint32_t> shown = Grab(kW, kH);
    ASSERT_EQ(shown.size(), size_t(kW * kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_EQ(shown[size_t(y * kW + x)], Pattern(x, y, 39) & 0xFFFFFF) << x << "," << y;
    OsFreeBitMap(bm);
    // The event pump, which may see completion events, still runs.
    PumpFor(50);
}

TEST_F(SharedPresent, PresentsAfterTheWindowGrowsAndShrinks) {
    Open(0, 100, 80);
    if (!ServerHasShm()) GTEST_SKIP() << "the server offers no MIT-SHM";
    for (auto [width, height] : {std::pair{100, 80}, std::pair{300, 220}, std::pair{50, 40}}) {
        display.width = width;
        display.height = height;
        XResizeWindow(W()->dpy, Win(), unsigned(width), unsigned(height));
        XSync(W()->dpy, False);
        PumpFor(30);
        cxOsBitmap *bm = PatternBitmap(width, height, uint32_t(width));
        OsBltBitMap(bm, 0, 0, &display, 0, 0, width, height, 0);
        EXPECT_TRUE(OsWindowPresentsShared(W()));
        const std::vector<uint32_t> shown = Grab(width, height);
        ASSERT_EQ(shown.size(), size_t(width * height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(shown[size_t(y * width + x)], Pattern(x, y, uint32_t(width)) & 0xFFFFFF)
                    << width << "x" << height << " at " << x << "," << y;
        OsFreeBitMap(bm);
    }
}

// Servers the shared road cannot serve: the plain road presents instead.
class OtherServer : public SharedPresent {
protected:
    void Start(std::vector<std::string> args, const char *prefix) {
        server_ = std::make_unique<cxe2e::PrivateXServer>("320x240x24", std::move(args));
        if (server_->display().empty()) GTEST_SKIP() << "no Xvfb";
        const char *old = getenv("DISPLAY");
        saved_ = old ? old : "";
        hadDisplay_ = old != nullptr;
        setenv("DISPLAY", (prefix + server_->display().substr(1)).c_str(), 1);
        X11Display::SetUp();
    }
    void SetUp() override {}
    void TearDown() override {
        SharedPresent::TearDown();
        if (hadDisplay_) setenv("DISPLAY", saved_.c_str(), 1);
        server_.reset();
    }
    void PresentsPlainly() {
        Open(0, 64, 48);
        cxOsBitmap *bm = PatternBitmap(64, 48, 3);
        OsBltBitMap(bm, 0, 0, &display, 0, 0, 64, 48, 0);
        EXPECT_FALSE(OsWindowPresentsShared(W()));
        EXPECT_EQ(W()->conn->hasShm, -1);
        const std::vector<uint32_t> shown = Grab(64, 48);
        ASSERT_EQ(shown.size(), size_t(64 * 48));
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) ASSERT_EQ(shown[size_t(y * 64 + x)], Pattern(x, y, 3) & 0xFFFFFF);
        OsFreeBitMap(bm);
    }

private:
    std::unique_ptr<cxe2e::PrivateXServer> server_;
    std::string saved_;
    bool hadDisplay_ = false;
};

TEST_F(OtherServer, WithoutTheExtension) {
    Start({"-extension", "MIT-SHM"}, ":");
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_FALSE(ServerHasShm());
    PresentsPlainly();
}

TEST_F(OtherServer, ReachedOverTcp) {
    // The server offers the extension, but a TCP connection may come from
    // another machine: the shared road is not tried.
    Start({"-listen", "tcp", "-ac"}, "127.0.0.1:");
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(ServerHasShm());
    PresentsPlainly();
}
