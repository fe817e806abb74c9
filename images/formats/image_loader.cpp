/*
 * Finds a picture's format, size and pixels, offering the file first to image-loader plug-ins,
 * then to the built-in decoders, and last to an installable native loader. LoadImageFile and
 * IdentifyImageFile walk the plug-ins through ForEachImagePlugin and fall back to
 * LoadImageInbuilt. LoadImageInbuilt opens the file as a stream, and DecodeInbuilt tells the
 * format from the first bytes and hands the stream to the matching codec. In header mode the size
 * is measured without decoding. Results gather in a Found record and end in a cxLoadedImage record
 * that holds the pixels. g_native holds the native loader, or NoNativePictures when none is set.
 */
#include "images/formats/image_loader.h"

#include <stdlib.h>
#include <string.h>

#include "errors/errors.h"
#include "engine/plugins/plugin_registry.h"
#include "images/formats/bmp_codec.h"
#include "images/formats/gif_codec.h"
#include "images/formats/ilbm_codec.h"
#include "images/formats/image_limits.h"
#include "images/formats/jpeg_codec.h"
#include "images/formats/png_codec.h"
#include "platform/os_memory.h"

namespace {

// The default native loader always fails with ERR_LOADPICTURE2, so a loader list naming "native"
// still ends in that error.
int NoNativePictures(const char *, const char *, void **, int *, int *) { return ERR_LOADPICTURE2; }
cxNativePictureLoader g_native = NoNativePictures;

// Holds what the built-in path has found so far. A failed result's pixels and palette are released
// with free, and a pen of -1 means no transparent colour.
struct Found {
    int format = CX_IMGFMT_UNKNOWN;
    int width = 0, height = 0, hasAlpha = 0;
    int32_t pen = -1;
    uint32_t *pixels = nullptr;
    uint32_t *palette = nullptr;
};

// Reads a zero-filled 64-byte prefix, so a short file matches nothing; GIF needs the full six-byte
// version tag.
int Signature(const uint8_t *b) {
    if (memcmp(b, "FORM", 4) == 0 && memcmp(b + 8, "ILBM", 4) == 0) return CX_IMGFMT_ILBM;
    if (b[0] == 0x89 && memcmp(b + 1, "PNG", 3) == 0) return CX_IMGFMT_PNG;
    if (b[0] == 0xFF && b[1] == 0xD8) return CX_IMGFMT_JPEG;
    if (b[0] == 'B' && b[1] == 'M') return CX_IMGFMT_BMP;
    if (memcmp(b, "GIF87a", 6) == 0 || memcmp(b, "GIF89a", 6) == 0) return CX_IMGFMT_GIF;
    return CX_IMGFMT_UNKNOWN;
}

// Decodes (or, in header mode, measures) with the built-in readers. The GIF
// reader takes the stream over: *stream is then null.
int DecodeInbuilt(cxStream **stream, bool header, const uint32_t *ilbmPalette, int32_t ilbmColour, int mode,
                  bool wantPalette, Found *f) {
    cxStream *s = *stream;
    uint8_t b[64] = {};
    ReadStreamData(s, b, sizeof b);
    f->format = Signature(b);
    int orientation = 0;
    // A nonzero probe result is a failure, and any orientation it left is dropped so that the JPEG
    // is decoded unturned.
    if (f->format == CX_IMGFMT_JPEG && ProbeImageHeader(s, nullptr, nullptr, nullptr, nullptr, nullptr, &orientation))
        orientation = 0;
    // Both the signature read and the probe moved the stream, and each codec expects to start at
    // byte 0.
    if (SeekFileStream(s, 0, CX_SEEK_BEGINNING) < 0) return ERR_LOADPICTURE2;
    // A null pixel pointer tells each codec to measure only.
    uint32_t **px = header ? nullptr : &f->pixels;
    switch (f->format) {
    case CX_IMGFMT_BMP: return LoadBMPImage(s, header, &f->width, &f->height, px);
    case CX_IMGFMT_PNG: {
        int err = 0;
        LoadPNGImage(s, header, &f->width, &f->height, px, &f->hasAlpha, &err);
        return err;
    }
    case CX_IMGFMT_JPEG: return ReadJpegImage(s, 0, header, orientation, &f->width, &f->height, px);
    case CX_IMGFMT_GIF: {
        *stream = nullptr;
        int frames = 0;
        // Asked for as a mask or as alpha, the transparent index comes in
        // the alpha bytes either way.
        cxGifReader *r = OpenGIFFile(s, &f->width, &f->height, &frames, header, 1, mode == 1 || mode == 2);
        if (header) return f->width > 0 && f->height > 0 ? 0 : ERR_LOADPICTURE2;
        if (!r) return ERR_LOADPICTURE2;
        int transparent = 0;
        f->pixels = ReadGIFFrame(r, 0, &transparent);
        CloseGIFFile(r);
        if (!f->pixels) return ERR_LOADPICTURE2;
        if (transparent) {
            // A pen of -2 tells the caller that the transparency sits in the alpha bytes rather
            // than in a palette pen.
            f->pen = -2;
            f->hasAlpha = 1;
        }
        return 0;
    }
    case CX_IMGFMT_ILBM:
        return LoadILBMImage(s, header, ilbmPalette, ilbmColour, mode == 1, mode == 2, &f->pen, &f->width,
                             &f->height, px, wantPalette ? &f->palette : nullptr);
    default: return ERR_LOADPICTURE2;
    }
}

// The image-loader plug-ins the loader list lets serve, in list order (those
// it names first join the list); visit answers true when one took the file.
template <class Visit>
int ForEachImagePlugin(const char *loaders, bool *taken, Visit visit) {
    *taken = false;
    // taken ends as the answer of the last plug-in visited; the returned value is
    // ForEachSelectedPlugin's.
    return ForEachSelectedPlugin(loaders, CX_CAP_IMAGELOADER, [&](cxPlugin *p) { return *taken = visit(p); });
}

}  // namespace

extern "C" void SetNativePictureLoader(cxNativePictureLoader loader) {
    // A null loader restores the failing default, so g_native is never null.
    g_native = loader ? loader : NoNativePictures;
}

extern "C" int LoadImageInbuilt(const char *file, const char *loaders, const char *adapters,
                                const uint32_t *ilbmPalette, int32_t ilbmColour, int transparencyMode,
                                cxLoadedImage **image, uint32_t **palette, int32_t *pen, int *width, int *height,
                                int *hasAlpha, int *native, int *format) {
    // A null image selects header mode; the record is still allocated and is released at the end
    // through FreeLoadedImage.
    const bool header = image == nullptr;
    if (image) *image = nullptr;
    if (palette) *palette = nullptr;
    cxLoadedImage *record = static_cast<cxLoadedImage *>(OsAllocMem(sizeof(cxLoadedImage), 1));
    if (!record) return ERR_MEM;
    record->format = CX_IMGFMT_UNKNOWN;

    Found f;
    int err = ERR_LOADPICTURE2;
    if (MatchLoaderList(loaders, "inbuilt", 0)) {
        cxStream *s = OpenFileStream(file, CX_STREAM_READ | CX_STREAM_ADAPTERS, adapters);
        if (!s) {
            free(record);
            SetErrorDetail(file);
            // A file that cannot be opened fails at once with ERR_READFILE, and the native loader
            // is not tried.
            return ERR_READFILE;
        }
        if (header) {
            int hasMask = 0, orientation = 0;
            // In header mode the cheap probe runs first, and pen becomes 1 for a file with a mask
            // or transparent colour. The full reader, itself in header mode, runs only when the
            // probe fails.
            if (ProbeImageHeader(s, &f.format, &f.width, &f.height, &f.hasAlpha, &hasMask, &orientation) == 0) {
                err = 0;
                f.pen = hasMask ? 1 : -1;
            }
        }
        if (err && SeekFileStream(s, 0, CX_SEEK_BEGINNING) >= 0)
            err = DecodeInbuilt(&s, header, ilbmPalette, ilbmColour, transparencyMode, palette != nullptr, &f);
        if (s) CloseFileStream(s);
        // Lack of memory ends the load without trying the native loader; any other failure falls
        // through to it.
        if (err == ERR_MEM) {
            free(f.pixels);
            free(f.palette);
            free(record);
            return err;
        }
    }
    int isNative = 0;
    // Example: a file of no known signature gives CX_IMGFMT_UNKNOWN and ERR_LOADPICTURE2. With
    // "native" in the list, g_native gets the file; otherwise the error is returned with the file
    // name as detail.
    if (err || f.format == CX_IMGFMT_UNKNOWN) {
        free(f.pixels);
        free(f.palette);
        f = Found{};
        err = ERR_LOADPICTURE2;
        if (MatchLoaderList(loaders, "native", 0)) {
            void *handle = nullptr;
            err = g_native(file, adapters, &handle, &f.width, &f.height);
            if (err == 0) {
                f.format = CX_IMGFMT_NATIVE;
                // The native loader's handle is kept in the record's pixels field and is not
                // overwritten below.
                record->pixels = handle;
                isNative = 1;
            }
        }
        if (err) {
            free(record);
            SetErrorDetail(file);
            return err;
        }
    }
    if (native) *native = isNative;
    if (format) *format = f.format;
    if (width) *width = f.width;
    if (height) *height = f.height;
    if (hasAlpha) *hasAlpha = f.hasAlpha;
    if (pen) *pen = f.pen;
    // The palette passes to the caller only when asked for; otherwise it is freed here.
    if (palette) *palette = f.palette;
    else free(f.palette);
    record->format = static_cast<uint32_t>(f.format);
    if (!isNative) record->pixels = f.pixels;
    if (header) FreeLoadedImage(record);
    else *image = record;
    return 0;
}

extern "C" int LoadImageFile(const char *file, const char *loaders, const char *adapters, const uint32_t *ilbmPalette,
                             int32_t ilbmColour, int transparencyMode, cxImageLoad *out) {
    memset(out, 0, sizeof *out);
    out->pen = -1;
    bool taken = false;
    // Each plug-in must recognise the file, load it and hand back pixels. A decline at any step
    // makes it answer false, so that the next one is tried.
    if (int err = ForEachImagePlugin(loaders, &taken, [&](cxPlugin *p) {
            cxImageInfo info{};
            if (!CallPluginEntry(p, p->IsImage, file, &info, static_cast<const cxTagItem *>(nullptr))) return false;
            cxImageInfo loadInfo{};
            void *image = CallPluginEntry(p, p->LoadImage, file, &loadInfo, static_cast<const cxTagItem *>(nullptr));
            if (!image) return false;
            cxImageInfo got{};
            uint32_t *pixels = CallPluginEntry(p, p->GetImage, image, &got);
            // A size no reader would accept is a picture the plug-in did
            // not load.
            if (!pixels || !IsImageSizeAllowed(got.width, got.height)) {
                CallPluginEntry(p, p->FreeImage, image);
                return false;
            }
            out->pixels = pixels;
            out->width = got.width;
            out->height = got.height;
            // Bit 2 of flags marks alpha. An image counts as vector when its type is 1 in either
            // the loaded or the returned info.
            out->hasAlpha = (got.flags & 2) != 0;
            out->vector = (got.type == 1 || loadInfo.type == 1) ? 1 : 0;
            out->format = CX_IMGFMT_PLUGIN;
            out->plugin = p;
            out->pluginImage = image;
            return true;
        }))
        return err;
    // A plug-in's pixels stay owned by its image, which is kept together with the plug-in for
    // FreeImageLoad.
    if (taken) return 0;
    int native = 0, format = 0;
    const int err = LoadImageInbuilt(file, loaders, adapters, ilbmPalette, ilbmColour, transparencyMode, &out->loaded,
                                     &out->palette, &out->pen, &out->width, &out->height, &out->hasAlpha, &native,
                                     &format);
    if (err) return err;
    out->format = format;
    // The pixels come from the record, which keeps ownership; native is fetched but not reported.
    out->pixels = GetLoadedImagePixels(out->loaded);
    return 0;
}

extern "C" void FreeImageLoad(cxImageLoad *load) {
    if (!load) return;
    // Releases whichever owner the load has, then zeroes the record so that its pointers are not
    // reused.
    if (load->plugin && load->pluginImage) CallPluginEntry(load->plugin, load->plugin->FreeImage, load->pluginImage);
    FreeLoadedImage(load->loaded);
    free(load->palette);
    memset(load, 0, sizeof *load);
}

extern "C" int IdentifyImageFile(const char *file, const char *loaders, const char *adapters, int *format, int *width,
                                 int *height, int *hasAlpha) {
    cxImageInfo info{};
    bool taken = false;
    if (int err = ForEachImagePlugin(loaders, &taken, [&](cxPlugin *p) {
            // Reset before each plug-in, so the reported size comes from the one that answered
            // true and not from one that filled info and then declined.
            info = cxImageInfo{};
            return CallPluginEntry(p, p->IsImage, file, &info, static_cast<const cxTagItem *>(nullptr)) != 0;
        }))
        return err;
    if (taken) {
        if (format) *format = CX_IMGFMT_PLUGIN;
        if (width) *width = info.width;
        if (height) *height = info.height;
        if (hasAlpha) *hasAlpha = (info.flags & 2) != 0;
        return 0;
    }
    // Null image and palette make this header mode, with no ILBM palette, colour -1 and
    // transparency mode 0.
    return LoadImageInbuilt(file, loaders, adapters, nullptr, -1, 0, nullptr, nullptr, nullptr, width, height,
                            hasAlpha, nullptr, format);
}
