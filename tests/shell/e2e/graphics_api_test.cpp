// The graphics slots of the plug-in API as a plug-in sees them: the test
// plug-in (cxp/gfxapi_plugin.c), opened by the plug-in manager, calls every
// slot through the table it was given, and its answers are held against
// the player's own services and against pixels known by hand.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "errors/error_codes.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/blit/blit.h"
#include "graphics/draw/shape_raster.h"
#include "graphics/editing/bitmap_edit.h"
#include "graphics/kernels/kernel_guard.h"
#include "graphics/pixels/pixel_format.h"
#include "images/core/picture_load.h"
#include "shell/plugins/plugin_loader.h"
#include "shell/plugins/plugin_manager.h"
#include "tests/shell/e2e/cxp/gfxapi_report.h"
#include "tests/shell/test_files.h"

namespace {

class GraphicsApi : public testing::Test {
protected:
    // Runs once for the whole suite, so every test below reads the same report_ filled by a single
    // call of the plug-in's GfxApiRun; an ASSERT failing here returns from this function early and
    // leaves the rest of it unrun.
    static void SetUpTestSuite() {
        SetPluginQuiet(1);
        cxPluginEntry *e = nullptr;
        // e is written again by the second call, so the dlsym below looks in the graphics
        // plug-in's library, not in the loader's.
        ASSERT_EQ(FindOrOpenPlugin(CX_TEST_MEDIALD_CXP, 0, &e), 0);
        ASSERT_EQ(FindOrOpenPlugin(CX_TEST_GFXAPI_CXP, 0, &e), 0);
        auto run = reinterpret_cast<GfxRunFunc>(dlsym(e->handle->library, "GfxApiRun"));
        ASSERT_NE(run, nullptr);
        // A 5 by 3 bitmap whose store is handed to the plug-in; those two sizes are what attrW and
        // attrH are checked against later.
        store_ = AllocBitmap(5, 3, 0, 0);
        ASSERT_NE(store_, nullptr);
        // The directory lives only until this function returns, so the vector file exists just
        // while run is executing, which is when the plug-in must load it.
        cxtest::TempDir dir;
        cxtest::WriteText(dir.Path("drawing.cxvi"), "CXVI vector");
        const std::string vector = dir.Path("drawing.cxvi");
        // A name with ".missing" added gives the plug-in a picture that cannot be found, for
        // loadMissingErr.
        const GfxInput in{CX_TEST_PICTURE, CX_TEST_PICTURE ".missing", GetBitmapStore(store_), vector.c_str()};
        run(&in, &report_);
    }
    static void TearDownTestSuite() {
        FreeBitmap(store_);
        FreePlugins();
    }
    static GfxReport report_;
    static cxBitmap *store_;
};
// The static members need one definition each outside the class.
GfxReport GraphicsApi::report_;
cxBitmap *GraphicsApi::store_;

TEST_F(GraphicsApi, ImagesAreThePlayersLoadedPictures) {
    const GfxReport &r = report_;
    cxPictureLoad pic;
    // The same picture, loaded here by the player itself, is what the plug-in's pixels must equal;
    // it must hold at least GFX_PICTURE_PIXELS pixels so that the comparisons stay in range.
    ASSERT_EQ(LoadPicture(CX_TEST_PICTURE, nullptr, nullptr, CX_PICTURE_TRANSPARENCY(1, 0), -1, &pic), 0);
    ASSERT_GE(pic.width * pic.height, GFX_PICTURE_PIXELS);
    EXPECT_EQ(r.loadErr, 0);
    EXPECT_EQ(r.loadW, pic.width);
    EXPECT_EQ(r.loadH, pic.height);
    EXPECT_EQ(r.sizeW, pic.width);
    EXPECT_EQ(r.sizeH, pic.height);
    const uint32_t *px = GetImageHandlePixels(pic.image);
    for (int i = 0; i < GFX_PICTURE_PIXELS; i++) ASSERT_EQ(r.loadPixels[i], px[i]) << i;
    // The picture's transparency reaches the plug-in in the top bytes.
    bool transparent = false;
    // Alpha is the top byte, so any pixel whose top byte is not 0xFF proves that transparency was
    // kept.
    for (int i = 0; i < pic.width * pic.height; i++) transparent |= (px[i] >> 24) != 0xFF;
    EXPECT_TRUE(transparent);

    // Twice the size, nearest neighbour: every pixel doubled both ways.
    EXPECT_EQ(r.scaledErr, 0);
    EXPECT_EQ(r.scaledW, 2 * pic.width);
    EXPECT_EQ(r.scaledH, 2 * pic.height);
    for (int i = 0; i < GFX_PICTURE_PIXELS; i++) {
        // Pixel i of the scaled image sits at column i % scaledW and row i / scaledW, and comes
        // from the source pixel at half of each; with scaledW 20, i = 23 gives (3, 1) and source
        // (1, 0).
        const int x = i % r.scaledW, y = i / r.scaledW;
        ASSERT_EQ(r.scaledPixels[i], px[(y / 2) * pic.width + x / 2]) << i;
    }
    FreePictureLoad(&pic);

    cxPictureLoad none;
    // The plug-in's error for the missing name must be exactly what the player's own LoadPicture
    // answers for that name.
    EXPECT_EQ(r.loadMissingErr, LoadPicture(CX_TEST_PICTURE ".missing", nullptr, nullptr, 2, -1, &none));
    EXPECT_NE(r.loadMissingErr, 0);
    EXPECT_EQ(r.loadNullErr, ERR_WRONGUSAGE);
    EXPECT_EQ(r.loadNullOut, nullptr);
    EXPECT_EQ(r.scaledZeroErr, ERR_BADDIMENSIONS);
    // A vector image is drawn again at the size asked for, not scaled:
    // the loader's pixels tell the size they were drawn at.
    EXPECT_EQ(r.vectorErr, 0);
    EXPECT_EQ(r.vectorW, 16);
    EXPECT_EQ(r.vectorH, 12);
    EXPECT_EQ(r.vectorPixel, 0xFF100C00u);

    EXPECT_EQ(r.allocW, 3);
    EXPECT_EQ(r.allocH, 2);
    EXPECT_EQ(r.overridePixels, nullptr);
    // After one retain and one release the wrapped image must still be alive; only the second
    // release frees it.
    EXPECT_EQ(r.wrapFreedAfterRetain, 0) << "a retained image outlives one release";
    EXPECT_EQ(r.wrapFreed, 1);
}

// What the plug-in drew, drawn again with the player's services, the
// rectangles clipped by hand.
std::vector<uint32_t> ExpectedPicture() {
    // CX_ALLOC_CLEAR makes every pixel that nothing draws read 0, which is what the hand checks
    // such as (0, 2) and (3, 1) rely on.
    cxBitmap *b = AllocBitmap(GFX_SIDE_W, GFX_SIDE_H, CX_ALLOC_CLEAR, 0);
    cxBitmap *src = AllocBitmap(4, 4, 0, 0);
    // The fill clipped by hand: only 3 by 2 pixels at the origin remain, so (2, 1) is red and (3,
    // 1) is not.
    FillRect(b, 0, 0, 3, 2, 0xFF0000);
    const cxDrawTarget target{b, nullptr, nullptr, GFX_SIDE_W, GFX_SIDE_H, 255, 0};
    cxDrawStyle style{};
    style.formStyle = CX_FORM_NORMAL;
    style.lineWidth = 1;
    cxShape line{};
    line.kind = CX_SHAPE_LINE;
    line.thickness = 1;
    line.x = 0, line.y = 5, line.x2 = 7, line.y2 = 5;
    RenderShape(&target, &line, &style, 0x00FF00, nullptr);
    // A line running far past both edges must still colour the whole of row 3.
    line.x = -50, line.y = 3, line.x2 = 50, line.y2 = 3;
    RenderShape(&target, &line, &style, 0xFFFF00, nullptr);
    // Filled triangle (4,0), (7,0), (7,2); (5,0) lies inside it and so becomes cyan.
    const double triangle[] = {4, 0, 7, 0, 7, 2};
    cxShape polygon{};
    polygon.kind = CX_SHAPE_POLYGON;
    polygon.points = triangle;
    polygon.pointCount = 3;
    style.fillStyle = CX_FILLCOLOR;
    RenderShape(&target, &polygon, &style, 0x00FFFF, nullptr);
    // Written after the polygon, so the blue pixel replaces the triangle's corner at (7, 0).
    WriteBitmapPixel(b, 7, 0, 0x0000FF);
    FillRect(src, 0, 0, 4, 4, 0xFF00FF);
    // Only one pixel of the blit lands, at (7, 5); because it comes after the green line, that
    // pixel ends up magenta while (6, 5) stays green.
    BltBitmap(src, 0, 0, b, 7, 5, 1, 1);
    std::vector<uint32_t> out;
    for (int y = 0; y < GFX_SIDE_H; y++)
        for (int x = 0; x < GFX_SIDE_W; x++) {
            uint32_t v = 0;
            // Pixels are read row by row, so the pixel at (x, y) has index y * GFX_SIDE_W + x, as
            // the test reads it.
            ReadBitmapPixel(b, x, y, &v);
            out.push_back(v);
        }
    FreeBitmap(src);
    FreeBitmap(b);
    return out;
}

TEST_F(GraphicsApi, DrawingIsClippedToTheBitmap) {
    const GfxReport &r = report_;
    const std::vector<uint32_t> expected = ExpectedPicture();
    for (int y = 0; y < GFX_SIDE_H; y++)
        for (int x = 0; x < GFX_SIDE_W; x++) EXPECT_EQ(r.picture[y][x], expected[y * GFX_SIDE_W + x]) << x << "," << y;
    // By hand: the fill from (-2, -2) keeps its part inside, the far line
    // its part across, the blit from (-1, -1) to (6, 4) one pixel.
    EXPECT_EQ(r.picture[0][0], 0xFF0000u);
    EXPECT_EQ(r.picture[1][2], 0xFF0000u);
    EXPECT_EQ(r.picture[2][0], 0u);
    EXPECT_EQ(r.picture[1][3], 0u);
    for (int x = 0; x < GFX_SIDE_W; x++) EXPECT_EQ(r.picture[3][x], 0xFFFF00u) << x;
    EXPECT_EQ(r.picture[5][0], 0x00FF00u);
    EXPECT_EQ(r.picture[5][6], 0x00FF00u);
    EXPECT_EQ(r.picture[5][7], 0xFF00FFu);
    EXPECT_EQ(r.picture[4][7], 0u);
    EXPECT_EQ(r.picture[0][7], 0x0000FFu);
    EXPECT_EQ(r.picture[0][5], 0x00FFFFu);

    // These calls must succeed even where their shapes fall partly or wholly outside the bitmap.
    for (int err : {r.fillErr, r.fillOutsideErr, r.lineErr, r.lineFarErr, r.polyErr, r.writeErr, r.blitErr,
                    r.blitOutsideErr})
        EXPECT_EQ(err, 0);
    for (int err : {r.fillNullErr, r.fillAlphaErr, r.polyOnePointErr, r.polyNullErr, r.writeNullErr, r.blitNullErr,
                    r.blitAlphaErr})
        EXPECT_EQ(err, ERR_WRONGUSAGE);
    // A write outside the bitmap is refused with an error instead of being clipped, while reads
    // outside the bitmap or from null answer 0.
    EXPECT_EQ(r.writeOutsideErr, ERR_COORDSRANGE);
    EXPECT_EQ(r.readOutside, 0u);
    EXPECT_EQ(r.readNull, 0u);
}

TEST_F(GraphicsApi, BitmapsLockAndAnswerTheirAttributes) {
    const GfxReport &r = report_;
    // attrW is held against the player's own answer for attribute 0 of the store and against the 5
    // it was allocated with.
    EXPECT_EQ(r.attrW, int(GetRawBitmapAttr(GetBitmapStore(store_), 0)));
    EXPECT_EQ(r.attrW, 5);
    EXPECT_EQ(r.attrH, 3);
    EXPECT_EQ(r.attrNull, 0);

    // A fresh bitmap of the same size, locked by the player itself, gives the format and bytes per
    // pixel that the plug-in's lock must report.
    cxBitmap *b = AllocBitmap(GFX_SIDE_W, GFX_SIDE_H, 0, 0);
    cxOsBitmapLock l;
    ASSERT_TRUE(LockBitmap(b, 0, &l));
    EXPECT_TRUE(r.lockOk);
    EXPECT_EQ(r.lockW, GFX_SIDE_W);
    EXPECT_EQ(r.lockH, GFX_SIDE_H);
    EXPECT_EQ(r.lockFormat, int(l.pixelFormat));
    EXPECT_EQ(r.lockBytes, int(l.bytesPerPixel));
    UnlockBitmap(&l);
    FreeBitmap(b);
    EXPECT_EQ(r.lockedCorner, 0x0000FFu) << "the pixel WritePixel wrote, read through the lock";
    EXPECT_FALSE(r.lockNullOk);

    EXPECT_EQ(r.alphaRead, 200u);
    EXPECT_EQ(r.maskRead, 1u);
    EXPECT_EQ(r.maskCleared, 0u);
    EXPECT_EQ(r.alphaLockFormat, CX_PIXFMT_ALPHA);
    EXPECT_EQ(r.maskLockFormat, CX_PIXFMT_MASK);
    EXPECT_FALSE(r.allocBadKind);
    EXPECT_FALSE(r.allocBadSize);
}

TEST_F(GraphicsApi, PixelFormatsConvertAsThePlayersOwn) {
    const GfxReport &r = report_;
    // Every one of the 16 formats is run through the player's own conversions with the same inputs
    // the plug-in used.
    for (uint32_t f = 0; f < 16; f++) {
        EXPECT_EQ(r.toPixel[f], ColorToPixel(0x80336699u, f, 0)) << f;
        EXPECT_EQ(r.fromPixel[f], PixelToColor(0x12345678u, f, 0)) << f;
        EXPECT_EQ(r.formatBytes[f], int(GetBytesPerPixel(f))) << f;
    }
    // In format 11 the three colour bytes are reversed and the low byte is 0: 0x80336699 gives
    // 0x99663300, and 0x12345678 converts back to 0x00563412.
    EXPECT_EQ(r.toPixel[11], 0x99663300u);
    EXPECT_EQ(r.toPixel[10], 0x00336699u);
    EXPECT_EQ(r.toPixel[4], 0x3333u);
    EXPECT_EQ(r.toPixel[14], 0u);
    EXPECT_EQ(r.fromPixel[11], 0x00563412u);
    EXPECT_EQ(r.defaultFormat, 10);

    EXPECT_EQ(r.convertErr, 0);
    // The third column of each row must still hold 0xABAB, so the conversion wrote no more than
    // two pixels per row.
    const uint16_t rows[2][3] = {{0xF800, 0x07E0, 0xABAB}, {0x001F, 0xFFFF, 0xABAB}};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) EXPECT_EQ(r.converted[y][x], rows[y][x]) << x << "," << y;
    EXPECT_EQ(r.convertBadFormat, ERR_PIXELFORMAT);
    EXPECT_EQ(r.convertOverlap, ERR_BADDIMENSIONS);
    EXPECT_EQ(r.convertNull, ERR_WRONGUSAGE);
}

TEST_F(GraphicsApi, PixelBuffersScale) {
    const GfxReport &r = report_;
    EXPECT_EQ(r.scaleErr, 0);
    ASSERT_TRUE(r.scaleAllocOk);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            // The values read as a 2 by 2 source holding 1, 2 / 3, 4 doubled both ways: (3, 2)
            // gives (2/2)*2 + 3/2 + 1 = 4.
            EXPECT_EQ(r.scaled[y][x], uint32_t((y / 2) * 2 + x / 2 + 1)) << x << "," << y;
            EXPECT_EQ(r.scaledAlloc[y][x], r.scaled[y][x]) << x << "," << y;
        }
    EXPECT_EQ(r.scaleBadErr, ERR_BADDIMENSIONS);
    EXPECT_EQ(r.scaleAllocBad, nullptr);
}

TEST_F(GraphicsApi, LookupsOfWhatIsNotThere) {
    const GfxReport &r = report_;
    // No brushes, displays or icons exist in this run, so each lookup answers empty, and listing
    // the application's icons still succeeds with a count of 0.
    EXPECT_EQ(r.brushBitmaps, 0);
    EXPECT_EQ(r.brushARGB, nullptr);
    EXPECT_EQ(r.brushCreateErr, ERR_WRONGUSAGE) << "no ID, no pixels";
    EXPECT_EQ(r.display, nullptr);
    EXPECT_EQ(r.currentDisplay, nullptr);
    EXPECT_EQ(r.iconsErr, ERR_FINDICON);
    EXPECT_EQ(r.iconsList, nullptr);
    EXPECT_EQ(r.iconsCount, 0);
    EXPECT_EQ(r.iconErr, ERR_FINDICON);
    EXPECT_EQ(r.iconPixels, nullptr);
    EXPECT_EQ(r.iconNullErr, ERR_WRONGUSAGE);
    EXPECT_EQ(r.appIconsErr, 0);
    EXPECT_EQ(r.appIconsCount, 0);
}

}  // namespace
