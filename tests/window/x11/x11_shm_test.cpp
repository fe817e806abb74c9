// Presenting through MIT-SHM beside the plain XPutImage road: the same
// pixels either way (copied into the window's segment, or put straight
// from a bitmap that lives in a segment of its own), frames presented back
// to back, a resized window, segments that go with their bitmap and
// window, a segment the server cannot attach, and servers the shared road
// cannot use (one without the extension, one reached over TCP).
// gtest comes before the X headers, whose macros clash with its names.
#include "x11_test_support.h"

#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os_bitmap.h"
#include "tests/shell/e2e/private_x_server.h"
#include "window/x11/x11_present.h"
#include "window/x11/x11_shm.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
uint32_t Pattern(int x, int y, uint32_t seed) {
    return 0xFF000000u | (uint32_t(x * 3) + seed) % 256 << 16 | uint32_t(y * 7 + x) % 256 << 8 | (seed * 5 + uint32_t(y)) % 256;
}

// hint CX_OS_BITMAP_SHARED: the pixels in a segment of their own.
cxOsBitmap *PatternBitmap(int w, int h, uint32_t seed, uint32_t hint = 0) {
    cxOsBitmap *bm = OsAllocBitMap(w, h, 0, hint);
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
    std::vector<uint32_t> Draw(int width, int height, bool shared, uint32_t hint = 0) {
        OsSetSharedMemoryPresent(shared);
        Clear();
        cxOsBitmap *a = PatternBitmap(width, height, 1, hint);
        cxOsBitmap *b = PatternBitmap(width / 2, height / 2, 2, hint);
        OsBltBitMap(a, 0, 0, &display, 0, 0, width, height, 0);
        EXPECT_EQ(OsWindowPresentsShared(W()), shared ? 1 : 0);
        EXPECT_EQ(OsWindowPresentsInPlace(W()), shared && hint ? 1 : 0);
        display.originX = 3;
        display.originY = 2;
        OsBltBitMap(b, -5, 4, &display, 10, 6, width, height, 0);
        EXPECT_EQ(OsWindowPresentsInPlace(W()), shared && hint ? 1 : 0);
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
        // Put straight from bitmaps in segments of their own: the same.
        ASSERT_EQ(Draw(width, height, true, CX_OS_BITMAP_SHARED), plain) << width << "x" << height;
        // The switch off: such bitmaps go the plain road.
        ASSERT_EQ(Draw(width, height, false, CX_OS_BITMAP_SHARED), plain) << width << "x" << height;
        // And the picture is the one asked for, not the same wrong one.
        EXPECT_EQ(shared[0], Pattern(0, 0, 1) & 0xFFFFFF);
        EXPECT_EQ(shared[size_t((6 + 2) * width + 10 + 5 + 3)], Pattern(0, 4, 2) & 0xFFFFFF);
    }
}

TEST_F(SharedPresent, FramesBackToBackAndTheSourceWrittenAtOnce) {
    constexpr int kW = 640, kH = 480;
    Open(0, kW, kH);
    if (!ServerHasShm()) GTEST_SKIP() << "the server offers no MIT-SHM";
    // A bitmap of the heap (copied into the window's segment) and one in a
    // segment of its own (put from where it is).
    for (uint32_t hint : {0u, CX_OS_BITMAP_SHARED}) {
        cxOsBitmap *bm = PatternBitmap(kW, kH, 0, hint);
        // Each frame is written into the bitmap after the frame wait of the
        // previous one: every present shows its own frame whole, and the
        // window ends on the last.
        for (uint32_t seed = 10; seed < 40; ++seed) {
            OsWaitWindowPresents(&display);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    reinterpret_cast<uint32_t *>(bm->pixels + size_t(y) * bm->bytesPerRow)[x] = Pattern(x, y, seed);
            OsBltBitMap(bm, 0, 0, &display, 0, 0, kW, kH, 0);
            ASSERT_TRUE(OsWindowPresentsShared(W()));
            ASSERT_EQ(OsWindowPresentsInPlace(W()), hint ? 1 : 0);
        }
        // Written over after the frame wait, from this connection's point of
        // view before anything else reaches the server: the window keeps
        // the frame.
        OsWaitWindowPresents(&display);
        memset(bm->pixels, 0, size_t(bm->bytesPerRow) * kH);
        const std::vector<uint32_t> shown = Grab(kW, kH);
        ASSERT_EQ(shown.size(), size_t(kW * kH));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(shown[size_t(y * kW + x)], Pattern(x, y, 39) & 0xFFFFFF) << hint << " at " << x << "," << y;
        OsFreeBitMap(bm);
    }
    // The event pump, which may see completion events, still runs.
    PumpFor(50);
}

// A present from a shared bitmap goes out at once (flushed) without a round
// trip; the frame wait makes one, and only while a put is outstanding; the
// reuse of a segment waits only for puts from that segment.
TEST_F(SharedPresent, InPlacePresentsGoOutWithoutARoundTrip) {
    Open(0, 64, 48);
    if (!ServerHasShm()) GTEST_SKIP() << "the server offers no MIT-SHM";
    Display *dpy = W()->dpy;
    cxOsBitmap *a = PatternBitmap(64, 48, 1, CX_OS_BITMAP_SHARED);
    cxOsBitmap *b = PatternBitmap(64, 48, 2, CX_OS_BITMAP_SHARED);
    OsBltBitMap(a, 0, 0, &display, 0, 0, 64, 48, 0);  // the first attaches the segment (a round trip)
    OsWaitWindowPresents(&display);
    for (int frame = 0; frame < 3; ++frame) {
        const unsigned long first = NextRequest(dpy);
        for (int i = 0; i < 10; ++i) OsBltBitMap(a, i, i, &display, i, i, 8, 8, 0);
        ASSERT_TRUE(OsWindowPresentsInPlace(W()));
        EXPECT_EQ(NextRequest(dpy) - first, 10u) << "one request a present: the GC's clip is left as it is";
        const unsigned long last = NextRequest(dpy) - 1;
        EXPECT_EQ(XQLength(dpy), 0) << "nothing read back";
        EXPECT_LT(long(LastKnownRequestProcessed(dpy) - last), 0) << "no reply awaited after the puts";
        // Sent: the test's connection sees the window drawn once the
        // server is asked through it.
        XSync(tdpy, False);
        OsWaitWindowPresents(&display);
        EXPECT_GE(long(LastKnownRequestProcessed(dpy) - last), 0);
        const unsigned long after = NextRequest(dpy);
        OsWaitWindowPresents(&display);  // nothing outstanding: no request
        EXPECT_EQ(NextRequest(dpy), after);
    }
    // A put from a: waiting before b's segment is reused costs nothing, before
    // a's it is a round trip.
    OsBltBitMap(a, 0, 0, &display, 0, 0, 64, 48, 0);
    const unsigned long put = NextRequest(dpy) - 1;
    OsBltBitMap(b, 0, 0, &display, 0, 0, 64, 48, 0);  // b's first: its attach syncs
    OsBltBitMap(b, 0, 0, &display, 0, 0, 64, 48, 0);
    const unsigned long before = NextRequest(dpy);
    OsWaitSharedPixelsRead(a->pixels);  // a's put was read with b's attach
    EXPECT_EQ(NextRequest(dpy), before);
    OsWaitSharedPixelsRead(b->pixels + 100);
    EXPECT_GE(long(LastKnownRequestProcessed(dpy) - (before - 1)), 0);
    EXPECT_GE(long(LastKnownRequestProcessed(dpy) - put), 0);
    const std::vector<uint32_t> shown = Grab(64, 48);
    ASSERT_EQ(shown.size(), size_t(64 * 48));
    EXPECT_EQ(shown[5 * 64 + 7], Pattern(7, 5, 2) & 0xFFFFFF);
    // Out when the call returns: another client sees it, and nothing more
    // is asked or read on the player's connection.
    OsWaitWindowPresents(&display);
    OsBltBitMap(a, 20, 20, &display, 20, 20, 8, 8, 0);
    const unsigned long sent = NextRequest(dpy) - 1;
    bool seen = false;
    for (int i = 0; i < 1000 && !seen; ++i) {
        XSync(tdpy, False);
        if (XImage *img = XGetImage(tdpy, Win(), 21, 21, 1, 1, AllPlanes, ZPixmap)) {
            seen = (OsVisualToArgb(uint32_t(XGetPixel(img, 0, 0)), img->red_mask, img->green_mask, img->blue_mask) &
                    0xFFFFFF) == (Pattern(21, 21, 1) & 0xFFFFFF);
            XDestroyImage(img);
        }
        if (!seen) usleep(10000);
    }
    EXPECT_TRUE(seen) << "the put never reached the server";
    EXPECT_LT(long(LastKnownRequestProcessed(dpy) - sent), 0);
    EXPECT_EQ(XQLength(dpy), 0);
    OsFreeBitMap(a);
    OsFreeBitMap(b);
}

// Presents from shared bitmaps held for one command reach the server
// together at the release: until then the window, as another client sees
// it, is as it was. (The copy road puts one segment over and over, so each
// put waits for the last: it cannot hold.)
TEST_F(SharedPresent, HeldPresentsGoOutTogether) {
    Open(0, 64, 48);
    if (!ServerHasShm()) GTEST_SKIP() << "the server offers no MIT-SHM";
    auto pixelSeenByOthers = [&](int x, int y) {
        XSync(tdpy, False);
        XImage *img = XGetImage(tdpy, Win(), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return 0xDEADBEEFu;
        const uint32_t v =
            OsVisualToArgb(uint32_t(XGetPixel(img, 0, 0)), img->red_mask, img->green_mask, img->blue_mask) & 0xFFFFFF;
        XDestroyImage(img);
        return v;
    };
    {
        const uint32_t hint = CX_OS_BITMAP_SHARED;
        cxOsBitmap *first = PatternBitmap(64, 48, 5, hint), *second = PatternBitmap(64, 48, 6, hint);
        OsBltBitMap(first, 0, 0, &display, 0, 0, 64, 48, 0);
        OsWaitWindowPresents(&display);
        XSync(W()->dpy, False);
        OsHoldPresentFlush(&display, 1);
        OsHoldPresentFlush(&display, 1);
        OsBltBitMap(second, 0, 0, &display, 0, 0, 8, 8, 0);
        OsBltBitMap(second, 40, 30, &display, 40, 30, 8, 8, 0);
        OsHoldPresentFlush(&display, 0);
        EXPECT_EQ(pixelSeenByOthers(1, 1), Pattern(1, 1, 5) & 0xFFFFFF) << hint;
        EXPECT_EQ(pixelSeenByOthers(41, 31), Pattern(41, 31, 5) & 0xFFFFFF) << hint;
        OsHoldPresentFlush(&display, 0);
        OsWaitWindowPresents(&display);
        EXPECT_EQ(pixelSeenByOthers(1, 1), Pattern(1, 1, 6) & 0xFFFFFF) << hint;
        EXPECT_EQ(pixelSeenByOthers(41, 31), Pattern(41, 31, 6) & 0xFFFFFF) << hint;
        OsFreeBitMap(first);
        OsFreeBitMap(second);
    }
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
        for (uint32_t hint : {0u, CX_OS_BITMAP_SHARED}) {
            cxOsBitmap *bm = PatternBitmap(width, height, uint32_t(width) + hint, hint);
            OsBltBitMap(bm, 0, 0, &display, 0, 0, width, height, 0);
            EXPECT_TRUE(OsWindowPresentsShared(W()));
            EXPECT_EQ(OsWindowPresentsInPlace(W()), hint ? 1 : 0);
            const std::vector<uint32_t> shown = Grab(width, height);
            ASSERT_EQ(shown.size(), size_t(width * height));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(shown[size_t(y * width + x)], Pattern(x, y, uint32_t(width) + hint) & 0xFFFFFF)
                        << width << "x" << height << " hint " << hint << " at " << x << "," << y;
            OsFreeBitMap(bm);
        }
    }
}

// 1 while the system still has the segment (mapped by us or the server).
bool SegmentExists(int shmid) {
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long key = 0, id = -1;
        if (fields >> key >> id && id == shmid) return true;
    }
    return false;
}

int SegmentOf(const cxOsBitmap *bm) {
    cxOsSharedPixels px{};
    return OsFindSharedPixels(bm->pixels, &px) ? px.shmid : -1;
}

TEST_F(SharedPresent, SegmentsGoWithTheirBitmapAndWindow) {
    Open(0, 64, 48);
    if (!ServerHasShm()) GTEST_SKIP() << "the server offers no MIT-SHM";
    // Freed while the window stays open: the server lets go of it at the
    // next present.
    cxOsBitmap *a = PatternBitmap(64, 48, 1, CX_OS_BITMAP_SHARED);
    const int first = SegmentOf(a);
    ASSERT_GE(first, 0);
    OsBltBitMap(a, 0, 0, &display, 0, 0, 64, 48, 0);
    ASSERT_TRUE(OsWindowPresentsInPlace(W()));
    OsFreeBitMap(a);
    cxOsBitmap *b = PatternBitmap(64, 48, 2, CX_OS_BITMAP_SHARED);
    const int second = SegmentOf(b);
    ASSERT_GE(second, 0);
    OsBltBitMap(b, 0, 0, &display, 0, 0, 64, 48, 0);
    ASSERT_TRUE(OsWindowPresentsInPlace(W()));
    XSync(W()->dpy, False);
    EXPECT_FALSE(SegmentExists(first));
    EXPECT_TRUE(SegmentExists(second));
    // The window closed, then the bitmap freed: nothing is left.
    OsCloseDisplay(&display);
    EXPECT_TRUE(SegmentExists(second));  // still the bitmap's
    OsFreeBitMap(b);
    EXPECT_FALSE(SegmentExists(second));
    // And the other order: the bitmap freed, then the window closed.
    ASSERT_EQ(OsOpenDisplay(&display), 0);
    cxOsBitmap *c = PatternBitmap(64, 48, 3, CX_OS_BITMAP_SHARED);
    const int third = SegmentOf(c);
    OsBltBitMap(c, 0, 0, &display, 0, 0, 64, 48, 0);
    ASSERT_TRUE(OsWindowPresentsInPlace(W()));
    OsFreeBitMap(c);
    OsCloseDisplay(&display);
    // The server's detach has gone out with the close's XSync.
    EXPECT_FALSE(SegmentExists(third));
}

// Servers the shared road cannot serve: the plain road presents instead.
class OtherServer : public SharedPresent {
protected:
    void Start(std::vector<std::string> args, const char *prefix) {
        server_ = std::make_unique<cxe2e::PrivateXServer>("320x240x24", std::move(args));
        if (!path_.empty()) {
            setenv("PATH", path_.c_str(), 1);
            path_.clear();
        }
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
        if (!dir_.empty()) {
            unlink((dir_ + "/Xvfb").c_str());
            rmdir(dir_.c_str());
        }
    }
    void PresentsPlainly() {
        Open(0, 64, 48);
        // A bitmap in a segment of its own first: where the server offers
        // the extension but cannot attach, that attach fails first.
        for (uint32_t hint : {CX_OS_BITMAP_SHARED, 0u}) {
            cxOsBitmap *bm = PatternBitmap(64, 48, 3 + hint, hint);
            OsBltBitMap(bm, 0, 0, &display, 0, 0, 64, 48, 0);
            EXPECT_FALSE(OsWindowPresentsShared(W()));
            EXPECT_EQ(W()->conn->hasShm, -1);
            const std::vector<uint32_t> shown = Grab(64, 48);
            ASSERT_EQ(shown.size(), size_t(64 * 48));
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) ASSERT_EQ(shown[size_t(y * 64 + x)], Pattern(x, y, 3 + hint) & 0xFFFFFF);
            OsFreeBitMap(bm);
        }
        EXPECT_EQ(OsSharedPicturesWanted(&display), 0);  // new pictures stay on the heap
    }

    // The next server starts in an IPC namespace of its own: it offers the
    // extension on a local socket, but no segment of ours exists for it.
    bool ServerInOwnIpcNamespace() {
        if (system("unshare --ipc true >/dev/null 2>&1") != 0) return false;
        const char *old = getenv("PATH");
        path_ = old ? old : "/usr/bin:/bin";
        std::string real;
        std::istringstream dirs(path_);
        for (std::string d; std::getline(dirs, d, ':');)
            if (!d.empty() && access((d + "/Xvfb").c_str(), X_OK) == 0) {
                real = d + "/Xvfb";
                break;
            }
        char dir[] = "/tmp/cx_shm_testXXXXXX";
        if (real.empty() || !mkdtemp(dir)) return false;
        dir_ = dir;
        const std::string wrapper = dir_ + "/Xvfb";
        FILE *f = fopen(wrapper.c_str(), "w");
        if (!f) return false;
        fprintf(f, "#!/bin/sh\nexec unshare --ipc '%s' \"$@\"\n", real.c_str());
        fclose(f);
        chmod(wrapper.c_str(), 0755);
        setenv("PATH", (dir_ + ":" + path_).c_str(), 1);
        return true;
    }

private:
    std::unique_ptr<cxe2e::PrivateXServer> server_;
    std::string path_, dir_;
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

TEST_F(OtherServer, ThatCannotAttachOurSegments) {
    if (!ServerInOwnIpcNamespace()) GTEST_SKIP() << "no IPC namespaces here";
    Start({}, ":");
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(ServerHasShm());
    PresentsPlainly();
}
