// Brushes and BGPics in the real player: a PNG with alpha and a JPEG,
// loaded by the script and declared for preloading, shown at #CENTER and at
// coordinates over a gradient BGPic. The window is read back and compared
// with the decoded pixels blended by the kernels' rule.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/bitmap/bitmap.h"
#include "graphics/gradient/gradient.h"
#include "graphics/pixels/pixel_format.h"
#include "images/formats/jpeg_codec.h"
#include "images/formats/png_codec.h"
#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"

// Last: X11's macros (None, Status, ...) would clash with the headers above.
#include "tests/shell/e2e/window_grab.h"

namespace {

// kW and kH must equal the 100 x 80 display the script creates, and kPic is the side of every
// generated picture.
constexpr int kW = 100, kH = 80, kPic = 16;
// Must match the "title" set in kShowAll, because the window is found by this title.
const char *kTitle = "Brushes e2e";

// 16x16, opaque in the middle, alpha falling off towards the left edge.
std::vector<uint32_t> PngPixels() {
    std::vector<uint32_t> px(kPic * kPic);
    for (int y = 0; y < kPic; ++y)
        for (int x = 0; x < kPic; ++x) {
            // Alpha rises by 32 per column up to x 7 (0, 32, ..., 224) and is 255 from x 8 on; red
            // is x * 15, green is y * 15 and blue is fixed at 0x40.
            const uint32_t a = x < 8 ? uint32_t(x * 32) : 255u;
            px[y * kPic + x] = (a << 24) | (uint32_t(x * 15) << 16) | (uint32_t(y * 15) << 8) | 0x40u;
        }
    return px;
}

std::vector<uint32_t> JpegSource() {
    std::vector<uint32_t> px(kPic * kPic);
    for (int y = 0; y < kPic; ++y)
        for (int x = 0; x < kPic; ++x) px[y * kPic + x] = ((x / 4 + y / 4) & 1) ? 0xFF20C040u : 0xFFF0F0F0u;
    return px;
}

bool WritePng(const std::string &path, const std::vector<uint32_t> &px) {
    cxPngWriteRequest r{};
    r.file = path.c_str();
    r.pixels = px.data();
    r.bytesPerRow = kPic * 4;
    r.width = kPic;
    r.height = kPic;
    r.alpha = 1;
    SavePNGImage(&r);
    return r.error == 0;
}

std::vector<uint8_t> EncodeJpeg(const std::vector<uint32_t> &px) {
    cxJpegWriteRequest r{};
    r.pixels = px.data();
    r.bytesPerRow = kPic * 4;
    r.width = kPic;
    r.height = kPic;
    r.quality = 85;
    WriteJpegImage(&r);
    // The bytes are copied out before the encoder's buffer is released.
    std::vector<uint8_t> out(r.data, r.data + r.size);
    FreeEncodedBuffer(r.encoded);
    return out;
}

// For each of B, G and R (shifts 0, 8, 16) it computes d + ((s - d) * a >> 8), e.g. s 255, d 0, a
// 128 gives 127, while s 0, d 200, a 128 gives 200 - 100 = 100. Alpha 0 and 255 return d or s
// unchanged, and the alpha byte is dropped.
uint32_t Blend(uint32_t s, uint32_t d, uint32_t a) {
    if (a == 0) return d & 0xFFFFFF;
    if (a == 255) return s & 0xFFFFFF;
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
        out |= uint32_t((dc + (((sc - dc) * int(a)) >> 8)) & 0xFF) << shift;
    }
    return out;
}

// The gradient BGPic as the renderer makes it.
std::vector<uint32_t> Background() {
    // These match the script's creategradientbgpic call: colour 16711680 (0xFF0000) to 255
    // (0x0000FF) over 100 x 80.
    cxGradient g{};
    g.style = CX_GRADIENT_LINEAR;
    g.startColour = 0xFF0000;
    g.endColour = 0x0000FF;
    g.centerX = g.centerY = g.balance = 0.5;
    cxBitmap *bm = AllocBitmap(kW, kH, 0, 0);
    DrawGradient(bm, 0, 0, kW, kH, &g);
    std::vector<uint32_t> out(kW * kH);
    cxOsBitmapLock l;
    LockBitmap(bm, 0, &l);
    for (int y = 0; y < kH; ++y)
        PixelRowToARGB(l.pixels + size_t(y) * l.rowLength * l.bytesPerPixel, l.pixelFormat, &out[y * kW], kW);
    UnlockBitmap(&l);
    FreeBitmap(bm);
    // The grabbed window carries no alpha, so it is stripped here to allow comparison.
    for (uint32_t &p : out) p &= 0xFFFFFF;
    return out;
}

// Display 1 shows gradient BGPic 2, then brush 1 (a.png with alpha) at -100000, -100000, which the
// test expects at #CENTER, (100 - 16) / 2 = 42 and (80 - 16) / 2 = 32. Brush 2 (b.jpg) goes at (5,
// 7) and declared brush 4 at (80, 60). ready.png is loaded last, so its progress line comes after
// every draw call, and the script then loops on waitevent until it is killed.
const char *kShowAll = R"(
.source "=brushes.cxs"
.line 1
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #100
        SETTABLE 2 "height" #80
        SETTABLE 2 "title" "Brushes e2e"
        SETTABLE 2 "x" #0
        SETTABLE 2 "y" #0
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
.line 2
        GETGLOBAL 0 "creategradientbgpic"
        LOADK 1 #2
        LOADK 2 #2
        LOADK 3 #16711680
        LOADK 4 #255
        LOADK 5 #100
        LOADK 6 #80
        CALL 0 7 1
        GETGLOBAL 0 "displaybgpic"
        LOADK 1 #2
        CALL 0 2 1
.line 3
        GETGLOBAL 0 "loadbrush"
        LOADK 1 #1
        LOADK 2 "a.png"
        NEWTABLE 3 0 0
        SETTABLE 3 "loadalpha" #1
        CALL 0 4 1
        GETGLOBAL 0 "loadbrush"
        LOADK 1 #2
        LOADK 2 "b.jpg"
        CALL 0 3 1
.line 4
        GETGLOBAL 0 "displaybrush"
        LOADK 1 #1
        LOADK 2 #-100000
        LOADK 3 #-100000
        CALL 0 4 1
        GETGLOBAL 0 "displaybrush"
        LOADK 1 #2
        LOADK 2 #5
        LOADK 3 #7
        CALL 0 4 1
        GETGLOBAL 0 "displaybrush"
        LOADK 1 #4
        LOADK 2 #80
        LOADK 3 #60
        CALL 0 4 1
.line 5
        GETGLOBAL 0 "loadbrush"
        LOADK 1 #3
        LOADK 2 "ready.png"
        CALL 0 3 1
wait:   GETGLOBAL 0 "waitevent"
        CALL 0 1 1
        JMP wait
        RETURN 0 1
)";

TEST(BrushesE2E, PicturesOverAGradientMatchTheDecodedPixelsBlended) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    const std::vector<uint32_t> png = PngPixels();
    ASSERT_TRUE(WritePng(dir.Path("a.png"), png));
    // The same picture serves three uses: a.png is loaded by the script, ready.png signals that
    // drawing is done, and declared.png is preloaded.
    ASSERT_TRUE(WritePng(dir.Path("ready.png"), png));
    ASSERT_TRUE(WritePng(dir.Path("declared.png"), png));
    const std::vector<uint8_t> jpeg = EncodeJpeg(JpegSource());
    ASSERT_FALSE(jpeg.empty());
    std::ofstream(dir.Path("b.jpg"), std::ios::binary).write(reinterpret_cast<const char *>(jpeg.data()),
                                                               std::streamsize(jpeg.size()));
    int w = 0, h = 0;
    uint32_t *decoded = nullptr;
    // Decoding the written bytes gives the exact pixels the player should show for b.jpg.
    ASSERT_EQ(ReadJpegImage(jpeg.data(), jpeg.size(), 0, 0, &w, &h, &decoded), 0);
    std::vector<uint32_t> jpegPixels(decoded, decoded + w * h);
    free(decoded);

    // Brush 4 is declared by the applet: loaded before the display opens.
    cxtools::DeclaredItem ball;
    ball.type = 3;
    // Id 4 matches the script's displaybrush 4, and the loadalpha tag makes it blend like a.png.
    ball.id = 4;
    ball.name = "declared.png";
    ball.tags = {{"loadalpha", 1, 1, ""}};
    cxe2e::WriteApplet(dir.Path("show.cxa"), kShowAll, {ball});

    const std::vector<uint32_t> back = Background();
    std::vector<uint32_t> shown;
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.workingDir = dir.path();
    options.waitFor = "ready.png...done";
    options.onOutput = [&](pid_t pid) {
        // Until the brush drawn last is there: the last refresh may still
        // be on its way to the server.
        const uint32_t last = png[8 * kPic + 12];
        shown = cxe2e::GrabWindowShowing(kTitle, kW, kH, {{92, 68, Blend(last, back[68 * kW + 92], last >> 24)}});
        // The script never returns by itself, so SIGTERM ends the run once the window has been
        // read.
        kill(pid, SIGTERM);
    };
    // Progress lines reach the test as they are printed.
    cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("show.cxa"), "-FORCEFLUSH"}, options);
    // The declared brush was loaded before anything of the script ran.
    const size_t declared = r.out.find("Loading brush declared.png...done");
    ASSERT_NE(declared, std::string::npos) << r.out;
    EXPECT_LT(declared, r.out.find("Loading brush a.png"));
    // An empty result means the grab failed, and this check also guards the indexing below.
    ASSERT_EQ(shown.size(), size_t(kW * kH)) << r.out << r.err;

    auto at = [&](int x, int y) { return shown[y * kW + x]; };
    // Where nothing was drawn: the gradient.
    for (int y : {0, 40, 79})
        for (int x : {0, 30, 99}) EXPECT_EQ(at(x, y), back[y * kW + x]) << x << "," << y;
    // The PNG at #CENTER (42, 32) and at (80, 60): blended through its alpha.
    for (int ox : {42, 80}) {
        // The two placements, #CENTER and (80, 60), take their y from the x: 42 goes with 32 and
        // 80 with 60.
        const int oy = ox == 42 ? 32 : 60;
        // Only every third row is checked (0, 3, ..., 15), but every column is, so each alpha step
        // from 0 to 255 is covered.
        for (int y = 0; y < kPic; y += 3)
            for (int x = 0; x < kPic; ++x) {
                const uint32_t s = png[y * kPic + x];
                // A column with alpha 0 must show the gradient exactly, and one with alpha 255 the
                // PNG colour.
                EXPECT_EQ(at(ox + x, oy + y), Blend(s, back[(oy + y) * kW + ox + x], s >> 24))
                    << "png at " << ox + x << "," << oy + y;
            }
    }
    // The JPEG at (5, 7): the decoder's pixels as they are.
    for (int y = 0; y < kPic; ++y)
        for (int x = 0; x < kPic; ++x)
            EXPECT_EQ(at(5 + x, 7 + y), jpegPixels[y * kPic + x] & 0xFFFFFF) << "jpeg at " << x << "," << y;
}

// Everything made is freed again, also a BGPic freed while it is shown
// and a brush freed after it was drawn: the run ends with status 0 (and,
// under the sanitizers, without leaks).
TEST(BrushesE2E, ARunThatShowsAndFreesEndsCleanly) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    ASSERT_TRUE(WritePng(dir.Path("a.png"), PngPixels()));
    // BGPic 2 is freed while shown and brush 1 is freed after a rotated, transparent draw; BGPic 3
    // and brush 4 are still held when RETURN ends the run.
    cxe2e::WriteApplet(dir.Path("free.cxa"), R"(
.source "=free.cxs"
.line 1
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #64
        SETTABLE 2 "height" #48
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
.line 2
        GETGLOBAL 0 "creategradientbgpic"
        LOADK 1 #2
        LOADK 2 #3
        LOADK 3 #255
        LOADK 4 #65280
        CALL 0 5 1
        GETGLOBAL 0 "displaybgpic"
        LOADK 1 #2
        CALL 0 2 1
        GETGLOBAL 0 "freebgpic"
        LOADK 1 #2
        CALL 0 2 1
.line 3
        GETGLOBAL 0 "loadbrush"
        LOADK 1 #1
        LOADK 2 "a.png"
        NEWTABLE 3 0 0
        SETTABLE 3 "loadalpha" #1
        CALL 0 4 1
        GETGLOBAL 0 "displaybrush"
        LOADK 1 #1
        LOADK 2 #-100000
        LOADK 3 #-100000
        NEWTABLE 4 0 0
        SETTABLE 4 "rotate" #45
        SETTABLE 4 "transparency" #100
        CALL 0 5 1
        GETGLOBAL 0 "freebrush"
        LOADK 1 #1
        CALL 0 2 1
.line 4
        GETGLOBAL 0 "createbgpic"
        LOADK 1 #3
        LOADK 2 #64
        LOADK 3 #48
        CALL 0 4 1
        GETGLOBAL 0 "displaybgpic"
        LOADK 1 #3
        CALL 0 2 1
        GETGLOBAL 0 "loadbrush"
        LOADK 1 #4
        LOADK 2 "a.png"
        CALL 0 3 1
        RETURN 0 1
)");
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.workingDir = dir.path();
    cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("free.cxa"), "-QUIET"}, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // With -QUIET no output is expected at all, so any printed error fails here.
    EXPECT_EQ(r.out, "");
}

TEST(BrushesE2E, LoadFailuresNameTheFile) {
    // No display is needed, because the run fails at loadbrush before any window exists.
    cxtest::TempDir dir;
    std::ofstream(dir.Path("notapicture.png")) << "just some text, not a picture";
    struct Case {
        const char *file;
        std::string expected;
    } cases[] = {
        {"missing.png", "Cannot read file missing.png !"},
        {"notapicture.png", "Image file \"notapicture.png\" is in an unknown/unsupported format!"},
    };
    for (const Case &c : cases) {
        cxe2e::WriteApplet(dir.Path("load.cxa"), std::string(R"(
.source "=load.cxs"
.line 3
        GETGLOBAL 0 "loadbrush"
        LOADK 1 #1
        LOADK 2 ")") + c.file + R"("
        CALL 0 3 1
        RETURN 0 1
)");
        cxe2e::RunOptions options;
        options.workingDir = dir.path();
        cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("load.cxa"), "-QUIET"}, options);
        // Status 1 means the load error ended the run.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "load.cxs:3: " + c.expected + "\n");
    }
}

}  // namespace
