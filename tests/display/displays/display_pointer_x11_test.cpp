// Pointers from images on the X11 back-end: the cursor the server shows
// over the window, read back through XFixes as another client sees it, for
// an ARGB cursor (libXcursor) and for the two-colour cursor of the core
// protocol that stands in without it; kept while the pointer is hidden and
// shown again, and after the pointer itself is freed.
#include <dlfcn.h>

#include <vector>

#include "tests/display/displays/display_fixture.h"

#include "display/backend.h"
#include "display/pointer.h"
#include "errors/error_codes.h"
#include "tools/test-waits/wait_until.h"
#include "window/x11/x11_cursors.h"

#include <X11/extensions/Xfixes.h>

namespace {

constexpr int kW = 6, kH = 5, kHotX = 2, kHotY = 3;
constexpr uint32_t kRed = 0xFFFF0000u, kClear = 0;

// Its left half opaque red, its right half transparent but for a red
// corner at half its opacity.
constexpr int kCorner = kW * kH - 1;
std::vector<uint32_t> Image() {
    std::vector<uint32_t> px(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) px[y * kW + x] = x < kW / 2 ? kRed : kClear;
    px[kCorner] = 0x80FF0000u;
    return px;
}

// As the server shows it (premultiplied): the corner at half its opacity
// in an ARGB cursor, opaque in a core one (whose shape takes the opaque
// half of the alpha range).
uint32_t Expected(int i, bool argb) {
    if (i == kCorner) return argb ? 0x80800000u : kRed;
    return (i % kW) < kW / 2 ? kRed : kClear;
}

struct Shown {
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<uint32_t> pixels;
    bool IsOurs() const {
        if (width != kW || height != kH || xhot != kHotX || yhot != kHotY) return false;
        for (int i = 0; i < kW * kH; ++i)
            if (pixels[size_t(i)] != Expected(i, argb)) return false;
        return true;
    }
    bool argb = true;
    bool IsBlank() const {
        for (uint32_t p : pixels)
            if (p >> 24) return false;
        return !pixels.empty();
    }
};

class PointerX11 : public cxtest::DisplayTest, public ::testing::WithParamInterface<bool> {
protected:
    ::Display *client_ = nullptr;
    void SetUp() override {
        DisplayTest::SetUp();
        if (!HaveX()) GTEST_SKIP() << "no X server";
        client_ = XOpenDisplay(nullptr);
        int ev = 0, err = 0;
        if (!client_ || !XFixesQueryExtension(client_, &ev, &err)) GTEST_SKIP() << "no XFixes";
        if (GetParam()) {
            void *xcursor = dlopen("libXcursor.so.1", RTLD_NOW | RTLD_LOCAL);
            if (!xcursor) GTEST_SKIP() << "no libXcursor";
            dlclose(xcursor);
        }
        OsUseArgbCursorsForTests(GetParam() ? 1 : 0);
    }
    void TearDown() override {
        OsUseArgbCursorsForTests(1);
        if (client_) XCloseDisplay(client_);
        DisplayTest::TearDown();
    }
    // The cursor over the window's point (10, 10) until settled holds, or
    // the watchdog passed.
    template <class Settled>
    Shown Cursor(cxDisplay *d, Settled settled) {
        Shown s;
        cxtest::PollUntil(
            [&] {
                XSync(OsGetDisplayWindow(&d->os)->dpy, False);
                XWarpPointer(client_, None, DefaultRootWindow(client_), 0, 0, 0, 0, 10, 10);
                XSync(client_, False);
                s = Shown{};
                s.argb = GetParam();
                if (XFixesCursorImage *img = XFixesGetCursorImage(client_)) {
                    s.width = img->width, s.height = img->height, s.xhot = img->xhot, s.yhot = img->yhot;
                    for (int i = 0; i < img->width * img->height; ++i) s.pixels.push_back(uint32_t(img->pixels[i]));
                    XFree(img);
                }
                return settled(s);
            },
            std::chrono::seconds(10), std::chrono::milliseconds(20));
        return s;
    }
};

TEST_P(PointerX11, TheWindowShowsTheImageWithItsHotSpot) {
    ASSERT_EQ(Create(1, {{"width", 64.0}, {"height", 48.0}, {"x", 0.0}, {"y", 0.0}, {"borderless", 1.0}}), 0);
    ASSERT_EQ(Cmd("OpenDisplay", {1}), 0);
    cxDisplay *d = Display(1);
    const std::vector<uint32_t> image = Image();
    cxDisplayPointer *p = nullptr;
    ASSERT_EQ(CreateDisplayPointer(image.data(), kW, kH, kHotX, kHotY, &p), 0);
    SetDisplayPointer(d, p, 0);
    auto ours = [](const Shown &s) { return s.IsOurs(); };
    EXPECT_TRUE(Cursor(d, ours).IsOurs());
    // Hidden, and shown again: the image comes back.
    ShowDisplayPointer(d, 0);
    EXPECT_TRUE(Cursor(d, [](const Shown &s) { return s.IsBlank(); }).IsBlank());
    ShowDisplayPointer(d, 1);
    EXPECT_TRUE(Cursor(d, ours).IsOurs());
    // The window keeps its cursor when the pointer goes.
    FreeDisplayPointer(p);
    EXPECT_TRUE(Cursor(d, ours).IsOurs());
    // None: the server's own.
    SetDisplayPointer(d, nullptr, 0);
    EXPECT_FALSE(Cursor(d, [](const Shown &s) { return !s.IsOurs() && !s.IsBlank(); }).IsOurs());
}

TEST_P(PointerX11, AClosedDisplayKeepsNoPointer) {
    ASSERT_EQ(Create(1, {{"width", 64.0}, {"height", 48.0}, {"x", 0.0}, {"y", 0.0}}), 0);
    const std::vector<uint32_t> image = Image();
    cxDisplayPointer *p = nullptr;
    ASSERT_EQ(CreateDisplayPointer(image.data(), kW, kH, kHotX, kHotY, &p), 0);
    SetDisplayPointer(Display(1), p, 0);  // no window: nothing to do
    ASSERT_EQ(Cmd("OpenDisplay", {1}), 0);
    EXPECT_FALSE(Cursor(Display(1), [](const Shown &s) { return !s.pixels.empty(); }).IsOurs());
    FreeDisplayPointer(p);
}

INSTANTIATE_TEST_SUITE_P(Cursors, PointerX11, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Argb" : "Core"; });

}  // namespace
