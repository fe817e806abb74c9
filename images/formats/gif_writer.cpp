/*
 * Writes an animated GIF89a one frame at a time. CreateGIFFile opens the stream and writes the
 * screen descriptor with a 256-entry global colour table. Each WriteGIFFile adds a graphic control
 * extension, on the first frame a looping extension, then an image descriptor with a local colour
 * table and LZW data from Compress, packed into sub-blocks by CodeWriter. Short writes only set
 * failed, so later frames still run; FinishGIFFile then reports ERR_WRITE and discards the file,
 * and otherwise writes the trailer and closes. previous carries the colours on screen from one
 * differential frame to the next.
 */
#include <stdlib.h>
#include <string.h>

#include <new>
#include <vector>

#include "errors/errors.h"
#include "images/formats/gif_codec.h"

struct cxGifWriter {
    cxStream *stream = nullptr;
    // The looping extension goes out only while this is 0, and differential boxes need it above 0.
    int frames = 0;
    int width = 0, height = 0;
    // The colours the previous frame left on the screen, for differential
    // frames; empty when the next frame has nothing to build on.
    std::vector<uint32_t> previous;
    // Set by any short write. Frames keep going, and WriteGIFFile and FinishGIFFile report it.
    bool failed = false;
};

namespace {

// Packs codes least significant bit first into sub-blocks of 254 bytes.
class CodeWriter {
public:
    explicit CodeWriter(cxGifWriter *w) : w_(w) {}
    // Codes join least significant bit first. nbits_ is below 8 between calls and codes have at
    // most 12 bits, so 32 bits hold them.
    void Put(int code, int width) {
        bits_ |= static_cast<uint32_t>(code) << nbits_;
        nbits_ += width;
        while (nbits_ >= 8) {
            Byte(static_cast<uint8_t>(bits_));
            bits_ >>= 8;
            nbits_ -= 8;
        }
    }
    void Finish() {
        if (nbits_ > 0) Byte(static_cast<uint8_t>(bits_));
        // A zero-length sub-block ends the image data.
        Flush();
        Write("\0", 1);
    }

private:
    void Byte(uint8_t b) {
        block_[len_++] = b;
        if (len_ == 254) Flush();
    }
    void Flush() {
        if (!len_) return;
        uint8_t n = static_cast<uint8_t>(len_);
        Write(&n, 1);
        Write(block_, len_);
        len_ = 0;
    }
    void Write(const void *p, size_t n) {
        if (WriteStream(w_->stream, p, n) != n) w_->failed = true;
    }
    cxGifWriter *w_;
    uint8_t block_[255];
    size_t len_ = 0;
    uint32_t bits_ = 0;
    int nbits_ = 0;
};

constexpr int kHashSize = 5003;

// LZW with a hash table of (prefix, pixel) strings, as GIF encoders do.
void Compress(cxGifWriter *w, int m, const uint8_t *rowsBase, int stride, int rw, int rh) {
    std::vector<int32_t> keys(kHashSize, -1);
    std::vector<uint16_t> codes(kHashSize, 0);
    CodeWriter out(w);
    // With m = 2: clear is 4, end is 5, codes start at 3 bits and the first free code is 6.
    const int clear = 1 << m, end = clear + 1;
    int width = m + 1, next = clear + 2, maxCode = (1 << width) - 1;
    out.Put(clear, width);
    auto pixel = [&](size_t i) { return rowsBase[(i / rw) * stride + i % rw]; };
    const size_t total = static_cast<size_t>(rw) * rh;
    int prefix = pixel(0);
    for (size_t i = 1; i < total; i++) {
        const int c = pixel(i);
        // prefix is below 4096, so it fits the low 12 bits beside the pixel.
        const int32_t key = (c << 12) | prefix;
        int h = ((c << 4) + prefix) % kHashSize;
        // Probes backwards: c = 3 and prefix = 100 give h = 148, then steps of 4855 modulo 5003
        // until an empty or matching slot turns up.
        const int step = h == 0 ? 1 : kHashSize - h;
        bool found = false;
        while (keys[h] != -1) {
            if (keys[h] == key) {
                prefix = codes[h];
                found = true;
                break;
            }
            h -= step;
            if (h < 0) h += kHashSize;
        }
        if (found) continue;
        out.Put(prefix, width);
        // The decoder's table runs one code behind: widen after sending.
        if (next > maxCode && width < 12) {
            width++;
            maxCode = width == 12 ? 4096 : (1 << width) - 1;
        }
        // At 4096 codes the table is full: a clear code goes out and the current pixel is not
        // added.
        if (next < 4096) {
            keys[h] = key;
            codes[h] = static_cast<uint16_t>(next++);
        } else {
            // Table full: start again.
            out.Put(clear, width);
            std::fill(keys.begin(), keys.end(), -1);
            width = m + 1;
            next = clear + 2;
            maxCode = (1 << width) - 1;
        }
        prefix = c;
    }
    out.Put(prefix, width);
    // The end code uses the width the decoder reaches after the last prefix.
    if (next > maxCode && width < 12) width++;
    out.Put(end, width);
    out.Finish();
}

void Put16(uint8_t *p, int v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}

}  // namespace

extern "C" int CreateGIFFile(const char *file, int width, int height, cxGifWriter **writer) {
    *writer = nullptr;
    // Screen sizes are 16-bit fields.
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) return ERR_MEM;
    cxGifWriter *w = new (std::nothrow) cxGifWriter;
    if (!w) return ERR_MEM;
    w->width = width;
    w->height = height;
    // The file takes the name at FinishGIFFile, when it is whole.
    w->stream = OpenFileStream(file, CX_STREAM_WRITE | CX_STREAM_REPLACE, nullptr);
    if (!w->stream) {
        delete w;
        SetErrorDetail(file);
        return ERR_WRITEFILE;
    }
    uint8_t header[13 + 768] = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(header + 6, width);
    Put16(header + 8, height);
    // Global table present, colour resolution 8 bits, size field 7: 256 entries, filling the 768
    // bytes after the first 13.
    header[10] = 0xF7;
    memcpy(header + 13, "Amiga rules!", 12);
    if (WriteStream(w->stream, header, sizeof header) != sizeof header) w->failed = true;
    *writer = w;
    return 0;
}

extern "C" int WriteGIFFile(cxGifWriter *w, uint8_t *indices, int width, int height, int delay, uint32_t *palette,
                            int colours, int transparentIndex, int differential, int transparentUnchanged) {
    if (!w || !indices || !palette || width < 1 || height < 1 || width > w->width || height > w->height) return ERR_MEM;
    if (colours < 1) colours = 1;
    if (colours > 256) colours = 256;
    for (int i = colours; i < 256; i++) palette[i] = 0xFFFFFFFFu;
    int bits = 8;
    // Picks the smallest 2^bits table that holds the colours: 5 colours give bits 3, 8 entries and
    // 24 bytes. LZW needs a minimum code size of 2, hence m.
    for (int b = 1; b <= 7; b++)
        if (colours <= (1 << b)) {
            bits = b;
            break;
        }
    const int m = bits < 2 ? 2 : bits;
    // The last colour marks unchanged pixels in differential frames.
    const int unchanged = colours - 1;

    uint8_t gce[8] = {0x21, 0xF9, 0x04, 0, 0, 0, 0, 0};
    if (transparentIndex >= 0) {
        // Flags 9 mean restore to background, with a transparent index. Flags 5 and 4 leave the
        // frame shown, and 5 also makes the marker transparent.
        gce[3] = 9;
        gce[6] = static_cast<uint8_t>(transparentIndex);
    } else {
        gce[3] = differential && transparentUnchanged ? 5 : 4;
        gce[6] = static_cast<uint8_t>(unchanged);
    }
    // Delays go in hundredths of a second: 250 ms becomes 25.
    Put16(gce + 4, delay / 10);
    if (WriteStream(w->stream, gce, 8) != 8) w->failed = true;
    if (w->frames == 0) {
        // NETSCAPE2.0 extension with loop count 0, meaning repeat forever.
        static const uint8_t loop[19] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
        if (WriteStream(w->stream, loop, sizeof loop) != sizeof loop) w->failed = true;
    }

    // The rectangle: the whole picture, or for a differential frame the box
    // of pixels whose colour changed, unchanged ones inside it marked.
    int x0 = 0, y0 = 0, x1 = width, y1 = height;
    std::vector<uint8_t> original;
    const size_t area = static_cast<size_t>(width) * height;
    // Needs a recorded screen of this frame's size, so a first frame, or one after a size change,
    // is written whole.
    const bool diff = differential && transparentIndex < 0 && w->frames > 0 && w->previous.size() == area;
    if (diff) {
        x0 = width, y0 = height, x1 = 0, y1 = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                const size_t i = static_cast<size_t>(y) * width + x;
                if (palette[indices[i]] != w->previous[i]) {
                    if (x < x0) x0 = x;
                    if (y < y0) y0 = y;
                    if (x + 1 > x1) x1 = x + 1;
                    if (y + 1 > y1) y1 = y + 1;
                }
            }
        try {
            // The unmarked indices, kept so that previous records real colours.
            original.assign(indices, indices + area);
        } catch (...) {
            return ERR_MEM;
        }
        // Nothing changed: a box of at most 2x1 marker pixels still makes a frame.
        if (x1 == 0) {
            x0 = y0 = 0;
            x1 = width < 2 ? width : 2;
            y1 = 1;
            for (int x = 0; x < x1; x++) indices[x] = static_cast<uint8_t>(unchanged);
        }
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const size_t i = static_cast<size_t>(y) * width + x;
                if (palette[indices[i]] == w->previous[i]) indices[i] = static_cast<uint8_t>(unchanged);
            }
    }

    uint8_t desc[10] = {0x2C};
    Put16(desc + 1, x0);
    Put16(desc + 3, y0);
    Put16(desc + 5, x1 - x0);
    Put16(desc + 7, y1 - y0);
    // Local colour table of 2^bits entries.
    desc[9] = static_cast<uint8_t>(0x80 + (bits - 1));
    if (WriteStream(w->stream, desc, 10) != 10) w->failed = true;
    uint8_t table[768] = {};
    for (int i = 0; i < (1 << bits); i++) {
        // Entries past colours are written as 0.
        const uint32_t c = i < colours ? palette[i] : 0;
        table[i * 3] = (c >> 16) & 0xFF;
        table[i * 3 + 1] = (c >> 8) & 0xFF;
        table[i * 3 + 2] = c & 0xFF;
    }
    const size_t tableBytes = static_cast<size_t>(3) << bits;
    if (WriteStream(w->stream, table, tableBytes) != tableBytes) w->failed = true;
    const uint8_t mcs = static_cast<uint8_t>(m);
    if (WriteStream(w->stream, &mcs, 1) != 1) w->failed = true;
    Compress(w, m, indices + static_cast<size_t>(y0) * width + x0, width, x1 - x0, y1 - y0);
    w->frames++;

    // Colours rather than indices: the next frame may bring another
    // palette, and pixels outside the box keep their colour, not their
    // index. A frame with a transparent pen goes back to the background
    // after it is shown, and a whole frame written without the differential
    // mode leaves nothing recorded: the next frame is then written whole.
    if (!differential || transparentIndex >= 0) {
        w->previous.clear();
    } else {
        const bool whole = !diff;
        try {
            // Resized, and zeroed, only when the frame size differs.
            if (w->previous.size() != area) w->previous.assign(area, 0);
        } catch (...) {
            return ERR_MEM;
        }
        const uint8_t *src = original.empty() ? indices : original.data();
        // A whole frame records the full screen. A box records only its own pixels, and the rest
        // keep their earlier colours.
        const int bx0 = whole ? 0 : x0, by0 = whole ? 0 : y0, bx1 = whole ? width : x1, by1 = whole ? height : y1;
        for (int y = by0; y < by1; y++)
            for (int x = bx0; x < bx1; x++) {
                const size_t i = static_cast<size_t>(y) * width + x;
                w->previous[i] = palette[src[i]];
            }
    }
    return w->failed ? ERR_WRITE : 0;
}

extern "C" int FinishGIFFile(cxGifWriter *w) {
    if (!w) return 0;
    const uint8_t trailer = 0x3B;
    if (WriteStream(w->stream, &trailer, 1) != 1) w->failed = true;
    // A failed file goes to AbandonGIFFile and is discarded instead of closed.
    if (w->failed) {
        AbandonGIFFile(w);
        return ERR_WRITE;
    }
    const bool closed = CloseFileStream(w->stream);
    delete w;
    return closed ? 0 : ERR_WRITE;
}

extern "C" void AbandonGIFFile(cxGifWriter *w) {
    if (!w) return;
    DiscardFileStream(w->stream);
    delete w;
}
