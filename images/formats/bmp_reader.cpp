/*
 * Decodes a bottom-up BMP, uncompressed or RLE8, into a malloc'd buffer of 0x00RRGGBB words, top
 * row first. LoadBMPImage parses the 54-byte header into Header, answers header mode from it
 * alone, and then rejects depths, sizes and masks it cannot decode. Depths above 8 bits convert
 * each file row straight into the output. Palette depths are first unpacked, or run-length decoded
 * by DecodeRle8, into a byte index buffer that is then mapped through the palette. FreeDeleter
 * pointers free the buffers on every early return, and only success releases the output to the
 * caller.
 */
#include <stdlib.h>
#include <string.h>

#include <bit>
#include <memory>
#include <vector>

#include "errors/error_codes.h"
#include "images/formats/bmp_codec.h"
#include "images/formats/image_limits.h"

namespace {

struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};

// Little-endian. The top byte is widened first, so the shift into bit 31 stays unsigned.
uint32_t U32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// One colour of a 16-bit pixel: where its bits sit and how they widen to 8
// bits (the high bits repeated into the low ones, so that a full field
// gives 255 and an empty one 0).
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    uint8_t widen[256] = {};

    uint32_t Of(uint32_t v) const {
        const uint32_t field = (v & mask) >> shift;
        // Fields over 8 bits keep their top 8 bits. A zero mask gives widen[0], so a missing
        // channel reads 0.
        return bits > 8 ? field >> (bits - 8) : widen[field];
    }
};

// False for a mask whose bits are not contiguous.
bool MakeChannel(uint32_t mask, Channel *c) {
    c->mask = mask;
    if (!mask) return true;
    c->shift = std::countr_zero(mask);
    c->bits = std::popcount(mask);
    // The shifted mask must be all ones: 0x03E0 gives shift 5, 5 bits and 0x1F, but 0x0500 gives 5
    // rather than 3 and fails. The 32-bit case avoids a shift by 32.
    if ((mask >> c->shift) != (c->bits == 32 ? ~0u : (1u << c->bits) - 1)) return false;
    if (c->bits <= 8) {
        for (uint32_t v = 0; v < (1u << c->bits); v++) {
            uint32_t out = 0;
            // Repeats v from the top down: a 5-bit v = 16 gives 128 | 4 = 132, and v = 31 gives
            // 248 | 7 = 255.
            for (int pos = 8; pos > 0; pos -= c->bits)
                out |= pos >= c->bits ? v << (pos - c->bits) : v >> (c->bits - pos);
            c->widen[v] = static_cast<uint8_t>(out);
        }
    }
    return true;
}

struct Header {
    uint32_t fileSize;
    uint32_t dataOffset;
    uint32_t infoSize;
    int32_t width;
    int32_t height;
    int bits;
    uint32_t compression;
    uint32_t coloursUsed;
};

// RLE8 into an index buffer whose rows are stored bottom-up. Runs are cut at
// the row's end and the decoder never leaves the buffer, whatever the data.
void DecodeRle8(cxStream *s, int64_t available, uint8_t *indices, int width, int height) {
    // Rounded up to a multiple of 4, so runs and deltas past the width fill padding that store
    // never copies.
    std::vector<uint8_t> row((static_cast<size_t>(width) + 3) & ~size_t{3}, 0);
    const size_t rowLen = row.size();
    int stored = 0;  // rows stored so far, counted from the bottom
    size_t x = 0;
    int64_t used = 0;
    auto store = [&] {
        if (stored < height) memcpy(indices + static_cast<size_t>(height - 1 - stored) * width, row.data(), width);
        stored++;
    };
    auto next = [&]() -> int {
        // Reads stop after available bytes. Rows never reached keep index 0 from the calloc'd
        // buffer.
        if (used >= available) return -1;
        used++;
        return ReadStreamByte(s);
    };
    while (stored < height) {
        const int c = next();
        const int v = next();
        if (c < 0 || v < 0) break;
        if (c > 0) {
            for (int i = 0; i < c && x < rowLen; i++) row[x++] = static_cast<uint8_t>(v);
        } else if (v == 0) {
            store();
            std::fill(row.begin(), row.end(), 0);
            x = 0;
        } else if (v == 1) {
            store();
            return;
        } else if (v == 2) {
            const int dx = next();
            const int dy = next();
            if (dx < 0 || dy < 0) break;
            // Moving down stores the current row and then dy - 1 blank ones; x keeps its column,
            // plus dx.
            if (dy > 0) {
                store();
                std::fill(row.begin(), row.end(), 0);
                for (int i = 1; i < dy && stored < height; i++) store();
            }
            x += static_cast<size_t>(dx);
        } else {
            for (int i = 0; i < v; i++) {
                const int b = next();
                if (b < 0) break;
                if (x < rowLen) row[x++] = static_cast<uint8_t>(b);
            }
            if (v & 1) next();
        }
    }
}

}  // namespace

extern "C" int LoadBMPImage(cxStream *s, int headerOnly, int *width, int *height, uint32_t **pixels) {
    if (pixels) *pixels = nullptr;
    uint8_t raw[54] = {};
    const size_t got = ReadStreamData(s, raw, sizeof raw);
    // Fewer than two bytes is a read failure. A short header or a missing BM mark is not a
    // picture.
    if (got < 2) return ERR_READ;
    if (raw[0] != 'B' || raw[1] != 'M' || got < sizeof raw) return ERR_LOADPICTURE2;

    Header h{};
    h.fileSize = U32(raw + 2);
    h.dataOffset = U32(raw + 10);
    h.infoSize = U32(raw + 14);
    // BITMAPINFOHEADER fields, after the 14-byte file header.
    h.width = static_cast<int32_t>(U32(raw + 18));
    h.height = static_cast<int32_t>(U32(raw + 22));
    h.bits = U16(raw + 28);
    h.compression = U32(raw + 30);
    h.coloursUsed = U32(raw + 46);
    // Values are not checked here, so a top-down file reports a negative height; the checks below
    // reject it.
    if (headerOnly || !pixels) {
        if (width) *width = h.width;
        if (height) *height = h.height;
        return 0;
    }

    // Bottom-up pictures of the depths decoded here, with an information
    // header of at least 40 bytes; RLE4 and 32 bits are not decoded.
    const bool rle8 = h.bits == 8 && h.compression == 1;
    if (h.height < 1 || h.width < 1 || h.infoSize < 40 || !IsImageSizeAllowed(h.width, h.height)) return ERR_LOADPICTURE2;
    if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24) return ERR_LOADPICTURE2;
    // Compression 2 is RLE4.
    if (h.bits == 4 && h.compression == 2) return ERR_LOADPICTURE2;

    // 16 bits: 5-5-5 unless the file gives masks (BI_BITFIELDS, or with
    // alpha BI_ALPHABITFIELDS). They follow a 40-byte header and open the
    // larger ones, so they sit at offset 54 either way.
    Channel red, green, blue;
    if (h.bits == 16) {
        uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
        if (h.compression == 3 || h.compression == 6) {
            uint8_t m[12];
            if (SeekFileStream(s, 54, CX_SEEK_BEGINNING) < 0 || ReadStreamData(s, m, sizeof m) != sizeof m)
                return ERR_LOADPICTURE2;
            for (int i = 0; i < 3; i++) masks[i] = U32(m + 4 * i);
        }
        const uint32_t all = masks[0] | masks[1] | masks[2];
        // Masks must fit the 16-bit pixel, must not all be zero, and must not overlap.
        if (!all || all > 0xFFFF || (masks[0] & masks[1]) || (masks[0] & masks[2]) || (masks[1] & masks[2]))
            return ERR_LOADPICTURE2;
        if (!MakeChannel(masks[0], &red) || !MakeChannel(masks[1], &green) || !MakeChannel(masks[2], &blue))
            return ERR_LOADPICTURE2;
    }

    const size_t w = static_cast<size_t>(h.width);
    // Rows pad to 4 bytes: width 3 at 24 bits is 72 bits, and (72 + 31) / 32 = 3 words, or 12
    // bytes.
    const size_t rowBytes = ((w * h.bits + 31) / 32) * 4;
    const uint64_t streamSize = GetStreamSize(s);
    const uint64_t need = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(h.height);
    // The offset is tested first so the subtraction cannot wrap. RLE8 has no fixed size and is
    // bounded by the header's file size instead.
    if (!rle8 && streamSize != CX_STREAM_SIZE_UNKNOWN && (h.dataOffset > streamSize || need > streamSize - h.dataOffset))
        return ERR_LOADPICTURE2;

    std::unique_ptr<uint32_t, FreeDeleter> out(static_cast<uint32_t *>(malloc(w * h.height * 4)));
    if (!out) return ERR_MEM;
    std::unique_ptr<uint8_t, FreeDeleter> row(static_cast<uint8_t *>(malloc(rowBytes)));
    if (!row) return ERR_MEM;
    uint32_t *px = out.get();

    if (h.bits > 8) {
        if (SeekFileStream(s, h.dataOffset, CX_SEEK_BEGINNING) < 0) return ERR_LOADPICTURE2;
        for (int k = 0; k < h.height; k++) {
            if (ReadStreamData(s, row.get(), rowBytes) != rowBytes) return ERR_LOADPICTURE2;
            // File rows run bottom-up: row k becomes output row height - 1 - k.
            uint32_t *dst = px + (h.height - 1 - k) * w;
            const uint8_t *p = row.get();
            if (h.bits == 24) {
                // Stored as blue, green, red.
                for (size_t x = 0; x < w; x++, p += 3) dst[x] = p[2] << 16 | p[1] << 8 | p[0];
            } else {
                for (size_t x = 0; x < w; x++, p += 2) {
                    const uint32_t v = U16(p);
                    dst[x] = red.Of(v) << 16 | green.Of(v) << 8 | blue.Of(v);
                }
            }
        }
    } else {
        std::unique_ptr<uint8_t, FreeDeleter> indices(static_cast<uint8_t *>(calloc(w * h.height, 1)));
        if (!indices) return ERR_MEM;
        // The palette follows the information header, whatever its size.
        const unsigned maxColours = 1u << h.bits;
        // A count of 0 means the full 2^bits palette. Counts are capped at the 256 entries the
        // buffers hold.
        unsigned colours = h.coloursUsed ? h.coloursUsed : maxColours;
        if (colours > 256) colours = 256;
        uint32_t palette[256] = {};
        uint8_t entries[256 * 4];
        if (SeekFileStream(s, 14 + static_cast<int64_t>(h.infoSize), CX_SEEK_BEGINNING) < 0) return ERR_LOADPICTURE2;
        if (ReadStreamData(s, entries, colours * 4) != colours * 4) return ERR_LOADPICTURE2;
        for (unsigned i = 0; i < colours; i++)
            palette[i] = entries[i * 4 + 2] << 16 | entries[i * 4 + 1] << 8 | entries[i * 4];

        if (SeekFileStream(s, h.dataOffset, CX_SEEK_BEGINNING) < 0) return ERR_LOADPICTURE2;
        uint8_t *idx = indices.get();
        if (rle8) {
            // If the file size does not pass the data offset, nothing is read and all indices stay
            // 0.
            const int64_t available = h.fileSize > h.dataOffset ? int64_t{h.fileSize} - h.dataOffset : 0;
            DecodeRle8(s, available, idx, h.width, h.height);
        } else {
            for (int k = 0; k < h.height; k++) {
                if (ReadStreamData(s, row.get(), rowBytes) != rowBytes) return ERR_LOADPICTURE2;
                uint8_t *dst = idx + (h.height - 1 - k) * w;
                const uint8_t *p = row.get();
                if (h.bits == 8) memcpy(dst, p, w);
                else if (h.bits == 4)
                    for (size_t x = 0; x < w; x++) dst[x] = (p[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
                else
                    for (size_t x = 0; x < w; x++) dst[x] = (p[x >> 3] >> (7 - (x & 7))) & 1;
            }
        }
        const size_t n = w * h.height;
        // Indices past the palette become 0.
        for (size_t i = 0; i < n; i++) px[i] = idx[i] < colours ? palette[idx[i]] : 0;
    }
    if (width) *width = h.width;
    if (height) *height = h.height;
    *pixels = out.release();
    return 0;
}
