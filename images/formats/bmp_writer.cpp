/*
 * Writes pixels as a 24-bit BMP through a whole-file stream: a 54-byte header, then rows from
 * bottom to top as blue, green and red bytes, padded to 4. The stream is committed only after
 * every row has been written.
 */
#include <stdlib.h>

#include <vector>

#include "errors/errors.h"
#include "images/formats/bmp_codec.h"
#include "streams/whole_file.h"

namespace {

void Put32(uint8_t *p, uint32_t v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
    p[2] = (v >> 16) & 0xFF;
    p[3] = v >> 24;
}

}  // namespace

extern "C" int SaveBMPImage(const char *file, const uint32_t *pixels, int bytesPerRow, int width, int height) {
    if (!pixels || width < 1 || height < 1) return ERR_MEM;
    // Padded to a multiple of 4: width 5 gives 15 bytes, rounded up to 16.
    const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    const uint64_t dataSize = static_cast<uint64_t>(rowBytes) * height;
    // The header holds the file size in 32 bits.
    if (dataSize + 54 > 0xFFFFFFFFu) return ERR_MEM;
    std::vector<uint8_t> row;
    try {
        row.assign(rowBytes, 0);
    } catch (...) {
        return ERR_MEM;
    }
    cxWholeFileStream out = OpenWholeFile(file);
    if (!out) {
        SetErrorDetail(file);
        return ERR_WRITEFILE;
    }
    uint8_t header[54] = {'B', 'M'};
    Put32(header + 2, static_cast<uint32_t>(54 + dataSize));
    Put32(header + 10, 54);
    Put32(header + 14, 40);
    Put32(header + 18, static_cast<uint32_t>(width));
    Put32(header + 22, static_cast<uint32_t>(height));
    // One plane at 24 bits. Compression stays 0 (uncompressed) from the zero fill.
    header[26] = 1;
    header[28] = 24;
    Put32(header + 34, static_cast<uint32_t>(dataSize));
    Put32(header + 38, 2835);  // 72 dots per inch
    Put32(header + 42, 2835);
    if (WriteStream(out.get(), header, sizeof header) != sizeof header) return ERR_WRITE;
    for (int y = height - 1; y >= 0; y--) {
        // bytesPerRow is the source stride in bytes, so source rows may be longer than width
        // words.
        const uint32_t *src = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) +
                                                                 static_cast<size_t>(y) * bytesPerRow);
        uint8_t *p = row.data();
        for (int x = 0; x < width; x++, p += 3) {
            p[0] = src[x] & 0xFF;
            p[1] = (src[x] >> 8) & 0xFF;
            p[2] = (src[x] >> 16) & 0xFF;
        }
        if (WriteStream(out.get(), row.data(), rowBytes) != rowBytes) return ERR_WRITE;
    }
    return CommitWholeFile(out) ? 0 : ERR_WRITE;
}
