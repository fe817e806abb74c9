// The TrueType engine's faces: FreeType's start, opening a face from a
// file, an applet window or a built-in face, sizing it, transforms and
// closing.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/charset/charset.h"
#include "errors/error_codes.h"
#include "streams/chunk_names.h"
#include "text/fonts/font_catalogue.h"
#include "text/fonts/truetype_engine.h"

namespace {

// The FreeType handle shared by every face, null before StartFreeType succeeds and after
// StopFreeType; OpenFontByName opens nothing while it is null.
FT_Library g_library = nullptr;

// The block of the face holding offset, read on a miss into the least
// recently used slot; null when the file cannot be read there.
const uint8_t *FaceBlock(cxTrueTypeFont *e, uint64_t offset, uint32_t *length, uint64_t *start) {
    cxFaceBlocks &b = e->blocks;
    // The offset rounded down to a multiple of the block size, 1 << CX_FACE_BLOCK_BITS.
    const uint64_t first = offset >> CX_FACE_BLOCK_BITS << CX_FACE_BLOCK_BITS;
    int slot = 0;
    for (int i = 0; i < CX_FACE_BLOCKS; ++i) {
        if (b.data[i] && b.start[i] == first) {
            b.used[i] = ++b.clock;
            *length = b.length[i];
            *start = first;
            return b.data[i];
        }
        // The record is zero-filled by calloc, so unfilled slots have a use stamp of 0 and are
        // taken before any filled one, the lowest index winning ties.
        if (b.used[i] < b.used[slot]) slot = i;
    }
    // A slot's buffer is allocated once and reused when the slot is evicted.
    if (!b.data[slot] && !(b.data[slot] = static_cast<uint8_t *>(malloc(size_t(1) << CX_FACE_BLOCK_BITS))))
        return nullptr;
    // The last block is cut at the face's end; callers keep offset below faceLength, so this never
    // underflows.
    const uint64_t want = std::min<uint64_t>(uint64_t(1) << CX_FACE_BLOCK_BITS, e->faceLength - first);
    // faceOffset places the face inside a larger file when FindAvailableFont gave an offset.
    if (SeekFileStream(e->file, int64_t(e->faceOffset + first), CX_SEEK_BEGINNING) < 0) return nullptr;
    // A short read stores a shorter length, and ReadFaceData stops at that point.
    b.length[slot] = uint32_t(ReadStreamData(e->file, b.data[slot], size_t(want)));
    b.start[slot] = first;
    b.used[slot] = ++b.clock;
    *length = b.length[slot];
    *start = first;
    return b.data[slot];
}

// FreeType's read callback for large faces; the descriptor holds the font record set in
// OpenFontByName.
unsigned long ReadFaceData(FT_Stream stream, unsigned long offset, unsigned char *buffer, unsigned long count) {
    auto *e = static_cast<cxTrueTypeFont *>(stream->descriptor.pointer);
    // Count 0 only moves: FreeType wants 0 for success.
    if (count == 0) return offset <= e->faceLength ? 0 : 1;
    unsigned long done = 0;
    // A request that spans blocks takes the tail of one block and then the head of the next, for
    // example.
    while (done < count && offset + done < e->faceLength) {
        uint32_t length;
        uint64_t start;
        const uint8_t *block = FaceBlock(e, offset + done, &length, &start);
        const uint64_t in = offset + done - start;
        // A missing block, or an offset beyond a short read, ends the copy, and the bytes copied
        // so far are returned.
        if (!block || in >= length) break;
        const unsigned long n = (unsigned long)std::min<uint64_t>(length - in, count - done);
        memcpy(buffer + done, block + in, n);
        done += n;
    }
    return done;
}

bool EndsWithNoCase(const char *name, const char *suffix) {
    const size_t n = strlen(name), m = strlen(suffix);
    return n >= m && Latin1CompareNoCase(name + n - m, suffix) == 0;
}

// Pixel mode: the face is sized so that the tallest and the deepest of its
// Latin-1 glyphs together span the size asked for.
bool SetPixelSize(cxTrueTypeFont *e, int32_t size) {
    FT_Face f = e->face;
    e->xRes = e->yRes = 72;
    // 100 points at 72 dpi is a 100-pixel em, so the measured pixels below are hundredths of the
    // em.
    if (FT_Set_Char_Size(f, 100 * 64, 0, 72, 72)) return false;
    int32_t ascent = 0, descent = 0;
    for (FT_ULong c = 33; c <= 255; ++c) {
        const FT_UInt g = FT_Get_Char_Index(f, c);
        if (!g || FT_Load_Glyph(f, g, FT_LOAD_NO_AUTOHINT) || FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL))
            continue;
        ascent = std::max<int32_t>(ascent, f->glyph->bitmap_top);
        descent = std::max<int32_t>(descent, int32_t(f->glyph->bitmap.rows) - f->glyph->bitmap_top);
    }
    // With no Latin-1 glyph rendered, false makes OpenFontByName fall back to point sizing.
    if (ascent + descent <= 0) return false;
    // Example: ascent 90 and descent 30 span 120; for size 24, 2400 / 120 gives 20 pixels, so the
    // face is set to 19.
    const int32_t pixels = 100 * size / (ascent + descent);
    e->faceSize = std::max<int32_t>(1, pixels - 1);
    return FT_Set_Pixel_Sizes(f, 0, FT_UInt(e->faceSize)) == 0;
}

bool SetPointSize(cxTrueTypeFont *e, int32_t size, cxOsFont *font) {
    FT_Face f = e->face;
    e->xRes = e->yRes = 72; // the platform's font resolution on Linux
    e->faceSize = size;
    if (FT_Set_Char_Size(f, FT_F26Dot6(size) * 64, 0, e->xRes, e->yRes)) return false;
    // 26.6 values are rounded to whole pixels: 1088 gives (1088 + 32) / 64 = 17.
    font->height = int32_t((FT_MulFix(f->height, f->size->metrics.y_scale) + 32) / 64);
    font->baseline = int32_t((FT_MulFix(f->ascender, f->size->metrics.y_scale) + 32) / 64);
    return true;
}

// A face of bitmap strikes only cannot be sized freely: the strike nearest
// the size asked for (the smaller of two as near) is taken, with the line
// height and baseline of its own metrics. Points are pixels at 72 dpi.
bool SelectStrike(cxTrueTypeFont *e, int32_t size, cxOsFont *font) {
    FT_Face f = e->face;
    int best = -1;
    int64_t bestPixels = 0;
    for (int i = 0; i < f->num_fixed_sizes; ++i) {
        // y_ppem is 26.6 fixed point, rounded here to whole pixels; strikes of 0 pixels are never
        // chosen.
        const int64_t pixels = (int64_t(f->available_sizes[i].y_ppem) + 32) >> 6;
        const int64_t d = std::llabs(pixels - size), bestD = std::llabs(bestPixels - size);
        // Example: with strikes of 12 and 16 pixels and size 14, both are 2 away, so 12 is taken.
        if (pixels > 0 && (best < 0 || d < bestD || (d == bestD && pixels < bestPixels))) best = i, bestPixels = pixels;
    }
    if (best < 0 || FT_Select_Size(f, best)) return false;
    const FT_Size_Metrics &m = f->size->metrics;
    e->xRes = e->yRes = 72;
    e->faceSize = m.y_ppem;
    font->height = int32_t((m.height + 32) >> 6);
    // A strike whose metrics give no line height uses its pixel size, and the baseline is kept
    // within that height.
    if (font->height <= 0) font->height = m.y_ppem;
    font->baseline = std::clamp(int32_t((m.ascender + 32) >> 6), 0, font->height);
    return true;
}

} // namespace

extern "C" {

FT_Library TrueTypeLibrary(void) { return g_library; }
cxFTLibrary GetFreeTypeLibrary(void) { return g_library; }

// A second call does nothing; on failure the handle is reset to null and ERR_FT2 is returned.
int StartFreeType(void) {
    if (g_library) return 0;
    return FT_Init_FreeType(&g_library) ? (g_library = nullptr, ERR_FT2) : 0;
}

void StopFreeType(void) {
    if (g_library) FT_Done_FreeType(g_library);
    g_library = nullptr;
}

int32_t MeasureBaseline(cxTrueTypeFont *e, int32_t height) {
    int32_t top = 0, depth = 0;
    bool any = false;
    // Measures A, À, Ä and q with the face's current size and transform, which loads each into the
    // face's glyph slot.
    for (FT_ULong c : {0x41ul, 0xC0ul, 0xC4ul, 0x71ul}) {
        const FT_UInt g = FT_Get_Char_Index(e->face, c);
        if (!g || FT_Load_Glyph(e->face, g, FT_LOAD_NO_AUTOHINT) ||
            FT_Render_Glyph(e->face->glyph, FT_RENDER_MODE_NORMAL))
            continue;
        const int32_t t = e->face->glyph->bitmap_top, d = int32_t(e->face->glyph->bitmap.rows) - t;
        top = any ? std::max(top, t) : t;
        depth = any ? std::max(depth, d) : d;
        any = true;
    }
    // Centres the span of the tallest top and the deepest descent in the height: top 18, depth 5,
    // height 24 give 38 / 2 = 19; with nothing rendered, three quarters of the height.
    return any ? (top + height + 1 - depth) / 2 : height * 3 / 4;
}

// Returns 1 with the font record owned through engineData, freed by CloseTrueTypeFont, or 0 with
// nothing kept.
int OpenFontByName(const char *name, int32_t size, int glyphCache, cxOsFont *font) {
    if (!g_library) return 0;
    auto *e = static_cast<cxTrueTypeFont *>(calloc(1, sizeof(cxTrueTypeFont)));
    if (!e) return 0;
    const uint8_t *data;
    size_t dataSize;
    FT_Error err;
    if (FindBuiltInFace(name, &data, &dataSize)) {
        err = FT_New_Memory_Face(g_library, data, FT_Long(dataSize), 0, &e->face);
    } else {
        const char *path = name;
        char found[sizeof e->tempPath];
        uint32_t offset = 0, length = 0;
        int temporary = 0;
        // Chunk names and .ttf or .otf names are opened as paths; any other name is looked up by
        // FindAvailableFont, which can give a temporary file.
        if (!IsChunkName(name) && !EndsWithNoCase(name, ".ttf") && !EndsWithNoCase(name, ".otf")) {
            path = FindAvailableFont(name, -1, -1, 0, &offset, &length, &temporary, found, sizeof found);
            if (!path) {
                free(e);
                return 0;
            }
            if (temporary) {
                e->temporary = 1;
                // found has the size of tempPath, so the copy fits.
                strcpy(e->tempPath, found);
            }
        }
        e->file = OpenFileStream(path, CX_STREAM_READ | CX_STREAM_ADAPTERS, nullptr);
        if (!e->file) {
            CloseTrueTypeFont(e);
            return 0;
        }
        e->faceOffset = offset;
        // A length of 0 means the face is the whole stream.
        e->faceLength = length ? length : GetStreamSize(e->file);
        if (e->faceLength == CX_STREAM_SIZE_UNKNOWN || e->faceLength > 0x7FFFFFFFu) {
            CloseTrueTypeFont(e);
            return 0;
        }
        e->stream.size = (unsigned long)e->faceLength;
        e->stream.descriptor.pointer = e;
        // Small faces are read whole into memory and the file is closed; larger ones are read on
        // demand through the blocks.
        if (e->faceLength <= CX_FACE_WHOLE_MAX) {
            e->faceData = static_cast<uint8_t *>(malloc(size_t(e->faceLength) + 1));
            if (!e->faceData || SeekFileStream(e->file, int64_t(offset), CX_SEEK_BEGINNING) < 0 ||
                ReadStreamData(e->file, e->faceData, size_t(e->faceLength)) != e->faceLength) {
                CloseTrueTypeFont(e);
                return 0;
            }
            e->stream.base = e->faceData; // no read function: FreeType reads the memory
            CloseFileStream(e->file);
            e->file = nullptr;
        } else {
            e->stream.read = ReadFaceData;
        }
        FT_Open_Args args{};
        args.flags = FT_OPEN_STREAM;
        args.stream = &e->stream;
        // The stream lives in the font record, so it lasts as long as the face.
        err = FT_Open_Face(g_library, &args, 0, &e->face);
    }
    if (err) {
        // Cleared so that CloseTrueTypeFont does not pass a face that was never opened to
        // FT_Done_Face.
        e->face = nullptr;
        CloseTrueTypeFont(e);
        return 0;
    }
    const bool strikesOnly = !FT_IS_SCALABLE(e->face);
    bool sized;
    if (strikesOnly) {
        sized = SelectStrike(e, size, font);
    } else if ((sized = !font->usePoints && SetPixelSize(e, size))) {
        font->height = size;
        font->baseline = MeasureBaseline(e, size);
    } else {
        sized = SetPointSize(e, size, font);
    }
    if (!sized) {
        CloseTrueTypeFont(e);
        return 0;
    }
    font->kind = CX_FONT_TRUETYPE;
    font->size = size;
    // The design copies keep the untransformed metrics; SetTrueTypeTransform changes only the
    // baseline.
    font->designHeight = font->height;
    font->designBaseline = font->baseline;
    font->engineData = e;
    // Strikes do not scale: the text layout scales their pictures instead.
    font->outline = strikesOnly ? 0 : 1;
    font->transformable = strikesOnly ? 0 : 1;
    e->glyphCache = glyphCache ? 1 : 0;
    const char *family = e->face->family_name ? e->face->family_name : "";
    const char *style = e->face->style_name ? e->face->style_name : "";
    // The name is "family style" unless the style is empty or regular; snprintf cuts it to the
    // buffer.
    if (style[0] && !IsRegularStyleName(style)) snprintf(font->name, sizeof font->name, "%s %s", family, style);
    else snprintf(font->name, sizeof font->name, "%s", family);
    return 1;
}

void SetTrueTypeTransform(cxOsFont *font, double scaleX, double scaleY) {
    auto *e = static_cast<cxTrueTypeFont *>(font->engineData);
    FlushGlyphCaches(e);
    // 16.16 fixed point: a scale of 1.5 becomes 98304.
    FT_Matrix m{FT_Fixed(scaleX * 65536.0), 0, 0, FT_Fixed(scaleY * 65536.0)};
    FT_Set_Transform(e->face, &m, nullptr);
    // The height is kept; only the baseline is measured again under the new matrix.
    font->baseline = MeasureBaseline(e, font->height);
}

void CloseTrueTypeFont(cxTrueTypeFont *e) {
    if (!e) return;
    FlushGlyphCaches(e);
    for (uint8_t *block : e->blocks.data) free(block);
    // The face is closed before the file and the memory it reads from.
    if (e->face) FT_Done_Face(e->face);
    if (e->file) CloseFileStream(e->file);
    free(e->faceData);
    // The temporary copy made by FindAvailableFont is deleted.
    if (e->temporary) unlink(e->tempPath);
    free(e);
}

cxFTFace GetFreeTypeFace(cxOsFont *font) {
    // Null for a missing font, another kind of font or one with no engine record.
    if (!font || font->kind != CX_FONT_TRUETYPE || !font->engineData) return nullptr;
    return static_cast<cxTrueTypeFont *>(font->engineData)->face;
}

} // extern "C"
