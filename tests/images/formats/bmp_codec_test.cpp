// The BMP reader against netpbm's bmptopnm over the generated corpus, small
// hand-made files for the corners of the format, hostile headers, and the
// 24-bit writer by round trip.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "errors/error_codes.h"
#include "images/formats/bmp_codec.h"
#include "images/formats/image_limits.h"
#include "tests/images/formats/image_test_support.h"

using namespace cxtest;

namespace {

// Stores v little-endian in the four bytes from `at` onward. It indexes rather than appends, so
// the caller must already have sized b to at least at + 4.
void Put32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// A BMP with the given information-header size, palette and pixel data.
Bytes MakeBmp(int width, int height, int bits, uint32_t compression, const std::vector<uint32_t> &palette,
              const Bytes &data, uint32_t coloursUsed = 0, uint32_t infoSize = 40) {
    // Pixel data start after the 14-byte file header, the information header and four bytes per
    // palette word. For example, a 40-byte header with 4 entries gives 14 + 40 + 16 = 70.
    const size_t offset = 14 + infoSize + palette.size() * 4;
    // At least 54 bytes are allocated so the fixed fields below, laid out as in a 40-byte header
    // up to colours-used at 46, always have room whatever infoSize says.
    Bytes b(std::max(offset, size_t{54}), 0);
    b[0] = 'B';
    b[1] = 'M';
    // Offset 2 holds the whole file size and offset 10 the data offset, both derived from the
    // offset computed above.
    Put32(b, 2, static_cast<uint32_t>(offset + data.size()));
    Put32(b, 10, static_cast<uint32_t>(offset));
    Put32(b, 14, infoSize);
    Put32(b, 18, static_cast<uint32_t>(width));
    Put32(b, 22, static_cast<uint32_t>(height));
    // Planes is set to 1 at offset 26. The bit count is a single byte at 28, and its high byte
    // stays zero.
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bits);
    Put32(b, 30, compression);
    // A colours-used value of 0 leaves the palette size to the reader; the 4-bit default palette
    // case below depends on this.
    Put32(b, 46, coloursUsed);
    // Palette words go straight after the information header. With compression 3 or 6 these same
    // slots carry the channel masks.
    for (size_t i = 0; i < palette.size(); i++) Put32(b, 14 + infoSize + i * 4, palette[i]);
    // Data are appended at the end of the buffer, after any zero padding from the 54-byte minimum.
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// err starts at -1 rather than 0, so a Decoded that was never filled never reads as success.
struct Decoded {
    int err = -1, width = 0, height = 0;
    FreePixels px;
};

// Wraps the bytes in a memory stream and calls the loader with 0 as its second argument. The size
// and the pixel pointer come back through d.
void Decode(const Bytes &file, Decoded *d) {
    MemoryStream s(file);
    d->err = LoadBMPImage(s.get(), 0, &d->width, &d->height, &d->px.p);
}

}  // namespace

// Every corpus file must decode. A file is compared only when its .ref.ppm exists (the name with
// ".bmp" cut off and ".ref.ppm" added); both buffers are compared as raw 4-byte words.
TEST(BmpReader, DecodesLikeBmptopnmAcrossTheCorpus) {
    auto files = ListFiles(CorpusDir(), "bmp_", ".bmp");
    ASSERT_GE(files.size(), 6u);
    int compared = 0;
    for (const auto &f : files) {
        SCOPED_TRACE(f);
        Bytes bytes;
        ASSERT_TRUE(ReadFileBytes(f, &bytes));
        Decoded d;
        Decode(bytes, &d);
        ASSERT_EQ(d.err, 0);
        Picture ref;
        if (!ReadNetpbm(f.substr(0, f.size() - 4) + ".ref.ppm", &ref)) continue;
        ASSERT_EQ(d.width, ref.width);
        ASSERT_EQ(d.height, ref.height);
        EXPECT_EQ(0, memcmp(d.px.p, ref.pixels.data(), ref.pixels.size() * 4));
        compared++;
    }
    // At least 5 of the 6 or more files must have had a reference, so a corpus without references
    // cannot pass quietly.
    EXPECT_GE(compared, 5);
}

TEST(BmpReader, CornersOfTheFormat) {
    struct Case {
        const char *name;
        Bytes file;
        std::vector<uint32_t> want;  // top row first
    };
    // Each want is listed top row first, while these files store the bottom row first. In the
    // 24-bit case the second stored row (10..18) becomes want[0..2], and each triple is B, G, R,
    // so bytes 1, 2, 3 read as 0x030201.
    std::vector<Case> cases;
    // 3 pixels wide, 24 bits: 9 bytes and 3 pad bytes per row; bottom row first.
    cases.push_back({"24-bit padding",
                     MakeBmp(3, 2, 24, 0, {},
                             {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0}),
                     {0x0C0B0A, 0x0F0E0D, 0x121110, 0x030201, 0x060504, 0x090807}});
    // 4 bits with colours-used 0: 16 palette entries.
    std::vector<uint32_t> pal16(16);
    // Entry i is i copies of one hex digit, so index 9 gives 0x999999 and index 15 gives 0xFFFFFF.
    for (int i = 0; i < 16; i++) pal16[i] = 0x111111u * i;
    // High nibble first, bytes 0x0F and 0x9A give indices 0, 15, 9, 10. The two zero bytes pad the
    // 2-byte row to 4.
    cases.push_back({"4-bit default palette", MakeBmp(4, 1, 4, 0, pal16, {0x0F, 0x9A, 0, 0}),
                     {0x000000, 0xFFFFFF, 0x999999, 0xAAAAAA}});
    // 1 bit, most significant first.
    cases.push_back({"1-bit", MakeBmp(10, 1, 1, 0, {0x000000, 0xFF0000}, {0xA0, 0x40, 0, 0}),
                     {0xFF0000, 0, 0xFF0000, 0, 0, 0, 0, 0, 0, 0xFF0000}});
    // 16 bits without masks are 5-5-5; the top bit is unused.
    cases.push_back({"16-bit 5-5-5", MakeBmp(3, 1, 16, 0, {}, {0x1F, 0x80, 0xE0, 0x03, 0x00, 0x7C, 0, 0}),
                     {0x0000FF, 0x00FF00, 0xFF0000}});
    // Masks after a 40-byte header (they take the palette's place), 5-6-5
    // widened by repeating the high bits: 0x8410 is the middle of each.
    cases.push_back({"16-bit masks after the header",
                     MakeBmp(3, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {0x00, 0xF8, 0xE0, 0x07, 0x10, 0x84, 0, 0}),
                     {0xFF0000, 0x00FF00, 0x848284}});
    // Masks of any width and place, alpha ignored: 2-3-1 bits.
    cases.push_back({"16-bit odd masks", MakeBmp(2, 1, 16, 6, {0xC000, 0x0380, 0x0010, 0x000F}, {0x10, 0x43, 0x8F, 0x80}),
                     {0x55DBFF, 0xAA2400}});
    // RLE8 ending with (0, 1) right after the top row's pixels.
    std::vector<uint32_t> pal4 = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000};
    // Trace: (3, 1) fills the bottom row with index 1; (0, 0) ends that line; (2, 2) and (1, 3)
    // draw index 2 twice and then index 3; (0, 1) ends the bitmap. Read top row first, this gives
    // G, G, R, then B, B, B.
    cases.push_back({"RLE8 end without end of line",
                     MakeBmp(3, 2, 8, 1, pal4, {3, 1, 0, 0, 2, 2, 1, 3, 0, 1}, 4),
                     {0x00FF00, 0x00FF00, 0xFF0000, 0x0000FF, 0x0000FF, 0x0000FF}});
    // RLE8 delta (0, 2, 5, 0) continues the same row further right; a
    // literal run of 3 bytes skips its pad byte.
    cases.push_back({"RLE8 delta in the row",
                     MakeBmp(8, 1, 8, 1, pal4, {1, 1, 0, 2, 5, 0, 0, 3, 2, 3, 1, 0, 0, 1}, 4),
                     {0x0000FF, 0, 0, 0, 0, 0, 0x00FF00, 0xFF0000}});
    // Runs longer than the row are cut at its end.
    cases.push_back({"RLE8 run cut", MakeBmp(2, 1, 8, 1, pal4, {200, 3, 0, 1}, 4), {0xFF0000, 0xFF0000}});
    // Indices beyond the palette read as 0.
    cases.push_back({"index beyond palette", MakeBmp(2, 1, 8, 0, {0x123456}, {0, 9, 0, 0}, 1), {0x123456, 0}});
    // A larger information header: the palette follows it.
    cases.push_back({"V5 header palette", MakeBmp(2, 1, 8, 0, {0xABCDEF, 0x010203}, {1, 0, 0, 0}, 2, 124),
                     {0x010203, 0xABCDEF}});
    // The pixel count is checked before any indexing, so a wrong size fails without reading past
    // the buffer. The streamed index names the first pixel that differs.
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        Decode(c.file, &d);
        ASSERT_EQ(d.err, 0);
        ASSERT_EQ(static_cast<size_t>(d.width) * d.height, c.want.size());
        for (size_t i = 0; i < c.want.size(); i++) EXPECT_EQ(d.px.p[i], c.want[i]) << i;
    }
}

// The fixtures come from the CX_BMP16_FIXTURES directory and must number exactly 7. Unlike the
// corpus test, every file here must have a reference, and the comparison is word by word so the
// failing index is shown.
TEST(BmpReader, SixteenBitFilesOfOtherProgramsReadAsThoseProgramsReadThem) {
    auto files = ListFiles(CX_BMP16_FIXTURES, "", ".bmp");
    ASSERT_EQ(files.size(), 7u);
    for (const auto &f : files) {
        SCOPED_TRACE(f);
        Bytes bytes;
        ASSERT_TRUE(ReadFileBytes(f, &bytes));
        Decoded d;
        Decode(bytes, &d);
        ASSERT_EQ(d.err, 0);
        Picture ref;
        ASSERT_TRUE(ReadNetpbm(f.substr(0, f.size() - 4) + ".ref.ppm", &ref));
        ASSERT_EQ(d.width, ref.width);
        ASSERT_EQ(d.height, ref.height);
        for (size_t i = 0; i < ref.pixels.size(); i++) EXPECT_EQ(d.px.p[i], ref.pixels[i]) << i;
    }
}

// good is 2 x 2 at 24 bits: each 6-byte row pads to 8, and two rows give the 16 data bytes.
TEST(BmpReader, HostileHeadersGiveTheLoaderCodes) {
    const Bytes good = MakeBmp(2, 2, 24, 0, {}, Bytes(16, 0x55));
    struct Case {
        const char *name;
        Bytes file;
        int err;
    };
    std::vector<Case> cases;
    // Only the one-byte file expects ERR_READ; every structural fault below expects
    // ERR_LOADPICTURE2.
    cases.push_back({"one byte", Bytes{'B'}, ERR_READ});
    Bytes magic = good;
    magic[1] = 'A';
    cases.push_back({"wrong magic", magic, ERR_LOADPICTURE2});
    // A negative height marks a top-down file, which the loader is expected to refuse.
    cases.push_back({"top-down", MakeBmp(2, -2, 24, 0, {}, Bytes(16, 0)), ERR_LOADPICTURE2});
    cases.push_back({"zero width", MakeBmp(0, 2, 24, 0, {}, Bytes(16, 0)), ERR_LOADPICTURE2});
    cases.push_back({"negative width", MakeBmp(-5, 2, 24, 0, {}, Bytes(16, 0)), ERR_LOADPICTURE2});
    cases.push_back({"32 bits", MakeBmp(2, 2, 32, 0, {}, Bytes(16, 0)), ERR_LOADPICTURE2});
    // Compression 2 with 4 bits is expected to be refused even though the header is otherwise well
    // formed.
    cases.push_back({"RLE4", MakeBmp(2, 2, 4, 2, {0, 0}, Bytes(8, 0)), ERR_LOADPICTURE2});
    const Bytes px16(4, 0);
    // The blue mask 0x00F5 has holes in its bits, which the loader must refuse.
    cases.push_back({"gaps in a mask", MakeBmp(2, 1, 16, 3, {0xF000, 0x0F00, 0x00F5}, px16), ERR_LOADPICTURE2});
    // The green mask 0x0FE0 shares bit 11 with the red mask 0xF800.
    cases.push_back({"masks overlap", MakeBmp(2, 1, 16, 3, {0xF800, 0x0FE0, 0x001F}, px16), ERR_LOADPICTURE2});
    cases.push_back({"mask past 16 bits", MakeBmp(2, 1, 16, 3, {0x1F0000, 0x07E0, 0x001F}, px16), ERR_LOADPICTURE2});
    cases.push_back({"no masks", MakeBmp(2, 1, 16, 3, {0, 0, 0}, px16), ERR_LOADPICTURE2});
    // With an empty palette the 4 pixel bytes sit where the 12 bytes of masks should be, so the
    // file ends inside them.
    cases.push_back({"file ends in the masks", MakeBmp(2, 1, 16, 3, {}, px16), ERR_LOADPICTURE2});
    // infoSize 12 declares the small core header; the test expects the loader to refuse it.
    cases.push_back({"core header", MakeBmp(2, 2, 24, 0, {}, Bytes(16, 0), 0, 12), ERR_LOADPICTURE2});
    // The width and height multiply far past any pixel limit, so the loader must refuse before it
    // allocates.
    cases.push_back({"huge size", MakeBmp(0x7FFFFFFF, 0x7FFFFFFF, 24, 0, {}, Bytes(16, 0)), ERR_LOADPICTURE2});
    // 64 rows of 192 bytes need 12288 data bytes, but only 16 are present.
    cases.push_back({"data beyond the file", MakeBmp(64, 64, 24, 0, {}, Bytes(16, 0)), ERR_LOADPICTURE2});
    Bytes offset = good;
    Put32(offset, 10, 0xFFFFFFF0u);
    cases.push_back({"data offset past the end", offset, ERR_LOADPICTURE2});
    // A palette count of 0x7FFFFFFF entries reaches far beyond the end of the file.
    Bytes colours = MakeBmp(2, 1, 8, 0, {0x123456}, {0, 0, 0, 0}, 0x7FFFFFFF);
    cases.push_back({"palette count past the end", colours, ERR_LOADPICTURE2});
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        Decode(c.file, &d);
        EXPECT_EQ(d.err, c.err);
        // Every refusal must also leave no pixel buffer behind.
        EXPECT_EQ(d.px.p, nullptr);
    }
}

// Each proper prefix of three corpus files is decoded, from 0 bytes up to one byte short of the
// whole file.
TEST(BmpReader, EveryTruncationFailsCleanly) {
    for (const char *name : {"/bmp_8.bmp", "/bmp_rle8.bmp", "/bmp_24_odd.bmp"}) {
        Bytes bytes;
        ASSERT_TRUE(ReadFileBytes(CorpusDir() + name, &bytes));
        for (size_t n = 0; n < bytes.size(); n++) {
            Bytes cut(bytes.begin(), bytes.begin() + n);
            Decoded d;
            // 1078 is 14 + 40 + 256 x 4, where pixel data begin in an 8-bit file with a full
            // palette. From there on, a cut RLE8 file is expected to decode; any other prefix must
            // fail.
            Decode(cut, &d);
            // RLE data simply ends; everything else needs its rows.
            if (strstr(name, "rle") && n >= 1078) EXPECT_EQ(d.err, 0) << name << n;
            else EXPECT_NE(d.err, 0) << name << n;
            // Success and a returned buffer must always go together.
            EXPECT_EQ(d.err == 0, d.px.p != nullptr);
        }
    }
}

// These files from the other library's failure and fuzz sets only have to give a consistent
// outcome; no particular error code is required.
TEST(BmpReader, CrashFilesFromElsewhere) {
    auto files = ListFiles(PixbufDir() + "/test-images/fail", "", ".bmp");
    for (auto &f : ListFiles(PixbufDir() + "/test-images/randomly-modified", "", ".bmp")) files.push_back(f);
    files.push_back(PixbufDir() + "/cve-2015-4491.bmp");
    ASSERT_GE(files.size(), 5u);
    for (const auto &f : files) {
        Bytes bytes;
        ASSERT_TRUE(ReadFileBytes(f, &bytes));
        Decoded d;
        Decode(bytes, &d);
        EXPECT_EQ(d.err == 0, d.px.p != nullptr) << f;
    }
}

TEST(BmpWriter, RoundTripsExactly) {
    const int w = 13, h = 7;
    std::vector<uint32_t> px(w * h);
    // Alpha is set to 0xFF, and the low 24 bits come from i times a large odd constant, which
    // spreads the colours across the image.
    for (int i = 0; i < w * h; i++) px[i] = 0xFF000000u | (i * 2654435761u & 0xFFFFFF);
    TempPath tmp(".bmp");
    ASSERT_EQ(SaveBMPImage(tmp.path.c_str(), px.data(), w * 4, w, h), 0);
    Bytes file;
    ASSERT_TRUE(ReadFileBytes(tmp.path, &file));
    // Rows of 13 x 3 = 39 bytes pad to 40, so the file is 54 + 40 x 7 = 334 bytes.
    EXPECT_EQ(file.size(), 54u + ((w * 3 + 3) & ~3) * h);
    Decoded d;
    Decode(file, &d);
    ASSERT_EQ(d.err, 0);
    // The writer keeps only RGB, and the reader returns 0 in the top byte, so each pixel is
    // compared without its alpha.
    for (int i = 0; i < w * h; i++) ASSERT_EQ(d.px.p[i], px[i] & 0xFFFFFF) << i;
    // A directory that does not exist must give ERR_WRITEFILE.
    EXPECT_EQ(SaveBMPImage("/nonexistent-dir/x.bmp", px.data(), w * 4, w, h), ERR_WRITEFILE);
}
