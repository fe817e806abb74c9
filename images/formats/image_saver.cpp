/*
 * Writes 0xAARRGGBB pixels to a file in one of five built-in formats, or through a plug-in saver
 * hook for any other format number. SaveImage dispatches on the format to each codec. SaveGif
 * first quantises to at most 256 colours, mapping see-through pixels to a spare colour. JPEG is
 * encoded in memory and then written as a whole file. SaveBitmapImage locks a bitmap, converts it
 * to ARGB, and takes transparency from an alpha bitmap, a mask or a colour before calling
 * SaveImage.
 */
#include "images/formats/image_saver.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "errors/errors.h"
#include "graphics/pixels/pixel_format.h"
#include "graphics/quantize/quantize.h"
#include "images/formats/bmp_codec.h"
#include "images/formats/gif_codec.h"
#include "images/formats/ilbm_codec.h"
#include "images/formats/jpeg_codec.h"
#include "images/formats/png_codec.h"
#include "streams/whole_file.h"

namespace {

cxPluginImageSaver g_pluginSaver = nullptr;

int SaveGif(const uint32_t *argb, int width, int height, const char *file, int hasAlpha, int colours, int dither) {
    std::vector<uint8_t> indices;
    try {
        indices.resize(static_cast<size_t>(width) * height);
    } catch (...) {
        return ERR_MEM;
    }
    uint32_t palette[256] = {};
    // colours below 2 mean the full 256. For example, 16 stays 16 and 300 becomes 256.
    int32_t count = colours < 2 ? 256 : std::min(colours, 256);
    int32_t transparent = -1;
    // GIF knows one transparent colour: the see-through pixels (alpha below
    // half) become a colour no opaque pixel has, which the quantiser keeps
    // apart in an entry of its own
    const uint32_t *source = argb;
    std::vector<uint32_t> keyed;
    int32_t key = -1;
    if (hasAlpha) {
        const size_t n = static_cast<size_t>(width) * height;
        bool any = false;
        std::unordered_map<uint32_t, bool> used;
        try {
            for (size_t i = 0; i < n; i++) {
                // Only the colours of opaque pixels are recorded, so the key colour clashes with
                // nothing that stays visible.
                if ((argb[i] >> 24) < 128)
                    any = true;
                else
                    used[argb[i] & 0xFFFFFF] = true;
            }
            if (any) {
                // The search steps by an odd amount modulo 2^24, so it meets every 24-bit colour
                // before repeating. For example, if 0xFF00FE is used, 0x000405 is tried next.
                uint32_t candidate = 0xFF00FE;
                while (used.count(candidate)) candidate = (candidate + 0x010307) & 0xFFFFFF;
                key = static_cast<int32_t>(candidate);
                keyed.assign(argb, argb + n);
                // Transparent pixels become the opaque key colour and all other pixels are forced
                // opaque, so the quantiser sees a single alpha value.
                for (uint32_t &p : keyed) p = (p >> 24) < 128 ? (0xFF000000u | candidate) : (p | 0xFF000000u);
                source = keyed.data();
            }
        } catch (...) {
            return ERR_MEM;
        }
    }
    // The graphics core's quantiser: median cut with optional dithering.
    if (!QuantizePixels(source, CX_PIXFMT_DEFAULT, 4, width, height, width, indices.data(), palette, &count, key,
                        key >= 0, dither, &transparent))
        return ERR_MEM;
    cxGifWriter *w = nullptr;
    if (int err = CreateGIFFile(file, width, height, &w)) return err;
    // A writer that fails mid-write is abandoned rather than finished.
    if (int err = WriteGIFFile(w, indices.data(), width, height, 0, palette, count, transparent, 0, 0)) {
        AbandonGIFFile(w);
        return err;
    }
    return FinishGIFFile(w);
}

}  // namespace

extern "C" void SetPluginImageSaver(cxPluginImageSaver saver) { g_pluginSaver = saver; }

extern "C" int SaveImage(int format, const uint32_t *argb, int width, int height, const char *file, int hasAlpha,
                         int quality, int colours, int dither) {
    // Missing pixels or an empty size answer ERR_MEM for every format.
    if (!argb || width < 1 || height < 1) return ERR_MEM;
    switch (format) {
    case CX_SAVE_BMP: return SaveBMPImage(file, argb, width * 4, width, height);
    case CX_SAVE_PNG: {
        cxPngWriteRequest req{file, argb, width * 4, width, height, hasAlpha ? 1 : 0, 0};
        SavePNGImage(&req);
        return req.error;
    }
    case CX_SAVE_JPEG: {
        cxJpegWriteRequest req{};
        req.pixels = argb;
        req.bytesPerRow = width * 4;
        req.width = width;
        req.height = height;
        req.quality = quality;
        WriteJpegImage(&req);
        // The encoded stream lives in memory, and the file is opened only after encoding succeeds.
        // From then on the buffer is freed on every path.
        if (req.error) return req.error;
        int err = 0;
        cxWholeFileStream s = OpenWholeFile(file);
        if (!s) {
            SetErrorDetail(file);
            err = ERR_WRITEFILE;
        } else if (WriteStream(s.get(), req.data, req.size) != req.size || !CommitWholeFile(s)) {
            err = ERR_WRITE;
        }
        FreeEncodedBuffer(req.encoded);
        return err;
    }
    case CX_SAVE_GIF: return SaveGif(argb, width, height, file, hasAlpha, colours, dither);
    case CX_SAVE_ILBM: {
        // With alpha, a copy with its alpha bytes zeroed goes to the writer, and the caller's
        // pixels are not touched.
        if (!hasAlpha) return SaveILBMImage(file, argb, width, height);
        std::vector<uint32_t> rgb(argb, argb + static_cast<size_t>(width) * height);
        for (auto &p : rgb) p &= 0xFFFFFF;
        return SaveILBMImage(file, rgb.data(), width, height);
    }
    default:
        // Any other format number goes to the installed plug-in saver, or fails with
        // ERR_UNKNOWNIMGOUT when none is set.
        return g_pluginSaver ? g_pluginSaver(format, argb, width, height, file, hasAlpha, quality, colours, dither)
                             : ERR_UNKNOWNIMGOUT;
    }
}

extern "C" int SaveBitmapImage(int format, const cxBitmap *bitmap, int width, int height, const char *file,
                               const cxBitmap *mask, int32_t transparentColour, const cxBitmap *alpha, int quality,
                               int colours, int dither, int) {
    if (!bitmap || width < 1 || height < 1) return ERR_MEM;
    std::vector<uint32_t> argb;
    try {
        argb.resize(static_cast<size_t>(width) * height);
    } catch (...) {
        return ERR_MEM;
    }
    cxOsBitmapLock lock{};
    // UnlockBitmap runs even when the lock fails.
    if (!LockBitmap(bitmap, CX_LOCK_SOURCE, &lock)) {
        UnlockBitmap(&lock);
        return ERR_LOCKBMAP;
    }
    // Only the overlap of the requested and the locked size is copied. For example, asking for 100
    // x 50 of an 80 x 60 bitmap fills columns 0-79 of rows 0-49; the rest stays 0 and then becomes
    // opaque black.
    const int w = std::min(width, lock.width), h = std::min(height, lock.height);
    for (int y = 0; y < h; y++)
        PixelRowToARGB(lock.pixels + static_cast<size_t>(y) * lock.rowLength * lock.bytesPerPixel, lock.pixelFormat,
                       &argb[static_cast<size_t>(y) * width], w);
    UnlockBitmap(&lock);
    // Opaque unless a mask, alpha channel or transparent colour says otherwise.
    for (auto &p : argb) p |= 0xFF000000u;
    int hasAlpha = 0;
    // Alpha takes precedence over the mask, and the mask over the transparent colour. If the
    // chosen bitmap fails to lock, hasAlpha stays 0 and the next source is not tried.
    if (alpha) {
        cxOsBitmapLock a{};
        if (LockBitmap(alpha, CX_LOCK_SOURCE, &a)) {
            hasAlpha = 1;
            // The alpha bitmap is read as one byte per pixel, with rows rowLength bytes apart.
            for (int y = 0; y < std::min(h, a.height); y++)
                for (int x = 0; x < std::min(w, a.width); x++)
                    argb[static_cast<size_t>(y) * width + x] = (argb[static_cast<size_t>(y) * width + x] & 0xFFFFFF) |
                                                               uint32_t{a.pixels[static_cast<size_t>(y) * a.rowLength + x]} << 24;
        }
        UnlockBitmap(&a);
    } else if (mask) {
        cxOsBitmapLock m{};
        if (LockBitmap(mask, CX_LOCK_SOURCE, &m)) {
            hasAlpha = 1;
            for (int y = 0; y < std::min(h, m.height); y++)
                for (int x = 0; x < std::min(w, m.width); x++)
                    if (!((m.pixels[static_cast<size_t>(y) * m.rowLength + (x >> 3)] >> (7 - (x & 7))) & 1))
                        argb[static_cast<size_t>(y) * width + x] &= 0xFFFFFF;
        }
        UnlockBitmap(&m);
    } else if (transparentColour != -1) {
        hasAlpha = 1;
        // The comparison covers the whole buffer, padding included, so with transparentColour 0
        // the black padding also becomes transparent.
        for (auto &p : argb)
            if ((p & 0xFFFFFF) == (static_cast<uint32_t>(transparentColour) & 0xFFFFFF)) p &= 0xFFFFFF;
    }
    return SaveImage(format, argb.data(), width, height, file, hasAlpha, quality, colours, dither);
}
