/*
 * Creates, shares and frees reference-counted handles to ARGB pixels, and has loader plug-ins
 * redraw their images. AllocImageHandle gives a handle that owns a fresh buffer. WrapImageHandle
 * gives one that points at pixels it does not own and may free its data through a callback. Each
 * starts with one reference, and the last ReleaseImageHandle frees the loaded data, the owned
 * buffers and the handle. TransformPluginImage copies the current pixels into overridePixels
 * before the plug-in redraws, so GetImageHandlePixels and GetImageHandleSize go on showing the
 * picture the handle was made with.
 */
#include "graphics/images/image_handle.h"

#include <stdlib.h>
#include <string.h>

#include "engine/plugins/plugin_registry.h"
#include "errors/error_codes.h"

namespace {

// Largest image: its byte count must fit comfortably in size_t and int.
constexpr int64_t kMaxPixels = int64_t{1} << 28;

}  // namespace

extern "C" cxImageHandle *AllocImageHandle(int width, int height) {
    // The product is widened to int64_t before multiplying, so 65536 x 65536 (2^32) is caught
    // instead of wrapping in int. At the 2^28 limit the buffer is 2^30 bytes.
    if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxPixels) return nullptr;
    auto *image = static_cast<cxImageHandle *>(calloc(1, sizeof(cxImageHandle)));
    if (!image) return nullptr;
    // The buffer is left uninitialised. The byte count is computed in size_t, within the bound
    // checked above.
    image->pixels = static_cast<uint32_t *>(malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
    if (!image->pixels) {
        free(image);
        return nullptr;
    }
    image->refCount = 1;
    image->ownsPixels = 1;
    image->width = width;
    image->height = height;
    return image;
}

extern "C" cxImageHandle *WrapImageHandle(void *data, uint32_t *pixels, void (*freeData)(void *data), int noFree,
                                          int width, int height, int foreignCall) {
    auto *image = static_cast<cxImageHandle *>(calloc(1, sizeof(cxImageHandle)));
    if (!image) return nullptr;
    image->refCount = 1;
    image->data = data;
    image->pixels = pixels;
    image->freeData = freeData;
    // With noFree set or no callback, customFree is 0 and the last release leaves data alone.
    // ownsPixels stays 0 from calloc, so the handle never frees these pixels.
    image->customFree = freeData && !noFree;
    image->foreignCall = foreignCall;
    image->width = width;
    image->height = height;
    return image;
}

extern "C" void RetainImageHandle(cxImageHandle *image) {
    if (image) image->refCount++;
}

extern "C" void ReleaseImageHandle(cxImageHandle *image) {
    // The count drops first; the handle is torn down only when this release brings it to zero or
    // below.
    if (!image || --image->refCount > 0) return;
    if (image->customFree) {
        // A plug-in's free function obeys its calling convention.
        if (image->foreignCall && image->loader)
            CallPluginEntry(image->loader, image->freeData, image->data);
        else
            image->freeData(image->data);
    } else if (image->loader) {
        if (!image->keepLoaderImage && image->loaderImage)
            CallPluginEntry(image->loader, image->loader->FreeImage, image->loaderImage);
    }
    if (image->ownsPixels) free(image->pixels);
    free(image->overridePixels);
    free(image);
}

extern "C" uint32_t *GetImageHandlePixels(cxImageHandle *image) {
    if (!image) return nullptr;
    return image->overridePixels ? image->overridePixels : image->pixels;
}

extern "C" void GetImageHandleSize(cxImageHandle *image, int *width, int *height) {
    if (width) *width = image ? image->width : 0;
    if (height) *height = image ? image->height : 0;
}

extern "C" int TransformPluginImage(cxImageHandle *image, int width, int height, const double matrix[4],
                                    const uint32_t **pixels, int *outWidth, int *outHeight) {
    *pixels = nullptr;
    *outWidth = *outHeight = 0;
    if (!image || !image->loader || !image->loaderImage || width <= 0 || height <= 0) return ERR_TFIMAGE;
    // The snapshot is taken only on the first transform; later calls keep the same override.
    if (!image->overridePixels) {
        // The loader may free or redraw the pixels the handle points at.
        if (!image->pixels || image->width <= 0 || image->height <= 0) return ERR_TFIMAGE;
        const size_t bytes = static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4;
        image->overridePixels = static_cast<uint32_t *>(malloc(bytes));
        if (!image->overridePixels) return ERR_MEM;
        memcpy(image->overridePixels, image->pixels, bytes);
    }
    cxPlugin *p = image->loader;
    if (!CallPluginEntry(p, p->TransformImage, image->loaderImage, width, height, matrix)) return ERR_TFIMAGE;
    cxImageInfo got{};
    const uint32_t *drawn = CallPluginEntry(p, p->GetImage, image->loaderImage, &got);
    // The plug-in's picture is held to the same pixel limit as AllocImageHandle. The handle's own
    // width and height are left as they were.
    if (!drawn || got.width <= 0 || got.height <= 0 || int64_t{got.width} * got.height > kMaxPixels) return ERR_TFIMAGE;
    *pixels = drawn;
    *outWidth = got.width;
    *outHeight = got.height;
    return 0;
}
