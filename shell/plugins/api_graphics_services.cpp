// The graphics sub-table of the plug-in API: thin thunks of the player's own
// image loading, bitmap, pixel-format, blit, drawing and scaling services.
// A plug-in's arguments are checked here only as far as the service behind
// does not check them itself: null pointers, and rectangles clipped to the
// bitmap the way the player clips its own drawing.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <new>
#include <unordered_map>

#include "display/plugin_entries.h"
#include "engine/plugins/plugin_registry.h"
#include "errors/error_codes.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/blit/blit.h"
#include "graphics/blit/blit_clip.h"
#include "graphics/draw/shape_raster.h"
#include "graphics/editing/bitmap_edit.h"
#include "graphics/images/image_handle.h"
#include "graphics/kernels/kernel_guard.h"
#include "graphics/pixels/pixel_format.h"
#include "images/brushes/brush.h"
#include "images/brushes/brush_creation.h"
#include "images/core/picture_load.h"
#include "io/icons/icon_images.h"
#include "shell/plugins/api_tables.h"

// The plug-in's lock record is the player's own, word for word.
static_assert(sizeof(cxPluginBitMapLock) == sizeof(cxOsBitmapLock));
static_assert(offsetof(cxPluginBitMapLock, pixels) == offsetof(cxOsBitmapLock, pixels));
static_assert(offsetof(cxPluginBitMapLock, locked) == offsetof(cxOsBitmapLock, locked));
static_assert(offsetof(cxPluginBitMapLock, pixelFormat) == offsetof(cxOsBitmapLock, pixelFormat));
static_assert(offsetof(cxPluginBitMapLock, bytesPerPixel) == offsetof(cxOsBitmapLock, bytesPerPixel));
static_assert(offsetof(cxPluginBitMapLock, rowLength) == offsetof(cxOsBitmapLock, rowLength));
static_assert(offsetof(cxPluginBitMapLock, width) == offsetof(cxOsBitmapLock, width));
static_assert(offsetof(cxPluginBitMapLock, height) == offsetof(cxOsBitmapLock, height));
static_assert(offsetof(cxPluginBitMapLock, plainMemory) == offsetof(cxOsBitmapLock, plainMemory));

namespace {

// The largest image AllocImage makes.
constexpr int64_t kMaxImagePixels = int64_t{1} << 28;

// ---- loaded images ----

// Loads with the file's alpha in the pixels' top bytes, as plug-ins read
// ARGB.
int LoadHandle(const char *file, const char *loaders, cxPictureLoad *pic) {
    return LoadPicture(file, loaders, nullptr, CX_PICTURE_TRANSPARENCY(1, 0), -1, pic);
}

// The top bytes of a picture that brought no alpha channel say what
// GetBrushARGB says of it: 255, and 0 where the file's transparent colour
// is. A loader plug-in's pixels stay its own: they are copied first.
int GiveOpacity(const cxPictureLoad &pic, cxImageHandle **image) {
    if (pic.hasAlpha || pic.brushKind == CX_BRUSH_VECTOR) return 0;
    cxImageHandle *own = *image;
    if (own->loader) {
        if (!(own = AllocImageHandle(pic.width, pic.height))) return ERR_MEM;
        memcpy(own->pixels, GetImageHandlePixels(*image), size_t(pic.width) * size_t(pic.height) * 4);
        ReleaseImageHandle(*image);
        *image = own;
    }
    uint32_t *px = GetImageHandlePixels(own);
    const int64_t key = pic.transparentColour;
    for (size_t i = 0, n = size_t(pic.width) * size_t(pic.height); i < n; i++) {
        const uint32_t rgb = px[i] & 0xFFFFFFu;
        px[i] = rgb | (int64_t(rgb) == key ? 0u : 0xFF000000u);
    }
    return 0;
}

int LoadImage(lua_State *, const char *file, const char *loaders, cxImageHandle **out, int *width, int *height) {
    if (out) *out = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    if (!file || !out) return ERR_WRONGUSAGE;
    cxPictureLoad pic;
    if (int err = LoadHandle(file, loaders, &pic)) return err;
    if (int err = GiveOpacity(pic, &pic.image)) {
        FreePictureLoad(&pic);
        return err;
    }
    *out = pic.image;
    if (width) *width = pic.width;
    if (height) *height = pic.height;
    pic.image = nullptr;  // the plug-in's reference now
    FreePictureLoad(&pic);
    return 0;
}

int ScalePixels(const uint32_t *src, int srcWidth, int srcHeight, uint32_t *dst, int dstWidth, int dstHeight,
                int smooth) {
    if (!src || !dst) return ERR_WRONGUSAGE;
    cxScaleJob job{};
    job.srcPixels = src;
    job.dstPixels = dst;
    job.srcWidth = srcWidth, job.srcHeight = srcHeight;
    job.dstWidth = dstWidth, job.dstHeight = dstHeight;
    job.srcRowLength = srcWidth, job.dstRowLength = dstWidth;
    job.smooth = smooth ? 1 : 0;
    job.pixelFormat = CX_PIXFMT_DEFAULT;
    job.bytesPerPixel = 4;
    return RunScaleJob(&job);
}

// A vector image is drawn again by its loader at the size asked for;
// any other has its pixels scaled.
int LoadScaledImage(lua_State *, const char *file, const char *loaders, int width, int height, int smooth,
                    cxImageHandle **out) {
    if (out) *out = nullptr;
    if (!file || !out) return ERR_WRONGUSAGE;
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    cxPictureLoad pic;
    if (int err = LoadHandle(file, loaders, &pic)) return err;
    if (int err = GiveOpacity(pic, &pic.image)) {
        FreePictureLoad(&pic);
        return err;
    }
    if (pic.width == width && pic.height == height) {
        *out = pic.image;
        pic.image = nullptr;
        FreePictureLoad(&pic);
        return 0;
    }
    const uint32_t *pixels = GetImageHandlePixels(pic.image);
    int32_t w = pic.width, h = pic.height;
    int err = 0;
    if (pic.brushKind == CX_BRUSH_VECTOR) {
        const double m[4] = {double(width) / pic.width, 0, 0, double(height) / pic.height};
        err = TransformPluginImage(pic.image, width, height, m, &pixels, &w, &h);
    }
    cxImageHandle *scaled = nullptr;
    if (!err) {
        // A drawing the loader made at another size is scaled to the size asked for.
        scaled = AllocImageHandle(width, height);
        if (!scaled) err = ERR_MEM;
        else if (w == width && h == height) memcpy(scaled->pixels, pixels, size_t(w) * size_t(h) * 4);
        else err = ScalePixels(pixels, w, h, scaled->pixels, width, height, smooth);
    }
    FreePictureLoad(&pic);
    if (err) {
        ReleaseImageHandle(scaled);
        return err;
    }
    *out = scaled;
    return 0;
}

// ---- bitmaps ----

// The bitmap (a handle, or a bare store with CX_LOCK_STORE in mode) locked
// into the caller's record; the record itself is the lock to give back.
void *LockBitMap(void *bitmap, int mode, void *lockInfo) {
    auto *lock = static_cast<cxOsBitmapLock *>(lockInfo);
    if (!bitmap || !lock) return nullptr;
    if (!LockBitmap(bitmap, uint32_t(mode) & (CX_LOCK_SOURCE | CX_LOCK_STORE), lock)) {
        UnlockBitmap(lock);
        return nullptr;
    }
    return lock;
}

void UnLockBitMap(void *lock) {
    if (lock) UnlockBitmap(static_cast<cxOsBitmapLock *>(lock));
}

// ---- the bitmap handles handed out ----

// A bitmap handle and a bare store are both plain pointers to the slots
// that take either: the handles the table handed out tell them apart.
// AllocBitMap's live until FreeBitMap; GetBrushBitmaps' while their brush
// still has them, which is asked again each time.
struct HandedOut {
    bool ofBrush;
    cxObjectID brush;
};
std::mutex g_handedLock;
std::unordered_map<const void *, HandedOut> g_handed;
size_t g_pruneAt = 256;

bool StillTheBrushs(const void *handle, cxObjectID brush) {
    cxBitmap *b = nullptr, *m = nullptr, *a = nullptr;
    int32_t w = 0, h = 0;
    return ::GetBrushBitmaps(brush, &b, &m, &a, &w, &h) && (handle == b || handle == m || handle == a);
}

void NoteHandle(const void *handle, HandedOut how) {
    if (!handle) return;
    std::lock_guard<std::mutex> hold(g_handedLock);
    try {
        g_handed[handle] = how;
    } catch (const std::bad_alloc &) {
        return;  // the handle then reads as a store, as before it was noted
    }
    // Brushes go without telling: their handles are dropped now and then.
    if (g_handed.size() < g_pruneAt) return;
    for (auto it = g_handed.begin(); it != g_handed.end();)
        it = it->second.ofBrush && !StillTheBrushs(it->first, it->second.brush) ? g_handed.erase(it) : std::next(it);
    g_pruneAt = std::max<size_t>(256, 2 * g_handed.size());
}

void ForgetHandle(const void *handle) {
    std::lock_guard<std::mutex> hold(g_handedLock);
    g_handed.erase(handle);
}

bool IsLiveHandle(const void *p) {
    std::lock_guard<std::mutex> hold(g_handedLock);
    auto it = g_handed.find(p);
    if (it == g_handed.end()) return false;
    if (!it->second.ofBrush || StillTheBrushs(p, it->second.brush)) return true;
    g_handed.erase(it);
    return false;
}

// 0 width, 1 height of a handle the table handed out, else of a bare
// store (the adapter's answer when it owns the bitmaps).
int GetBitMapAttr(void *bitmap, int attribute) {
    if (!bitmap || attribute < 0) return 0;
    if (IsLiveHandle(bitmap)) {
        const auto *b = static_cast<const cxBitmap *>(bitmap);
        return attribute == 0 ? b->width : attribute == 1 ? b->height : 0;
    }
    return int(GetRawBitmapAttr(bitmap, uint32_t(attribute)));
}

void *AllocBitMap(int kind, int width, int height, uint32_t flags) {
    const int clear = (flags & CX_ALLOC_CLEAR) ? 1 : 0;
    cxBitmap *b = nullptr;
    switch (kind) {
    case CX_BITMAP_COLOUR: b = AllocBitmap(width, height, flags & CX_ALLOC_CLEAR, 0); break;
    case CX_BITMAP_ALPHA: b = AllocAlphaChannel(width, height, clear, nullptr, 0); break;
    case CX_BITMAP_MASK: b = AllocMask(nullptr, width, height, clear, nullptr, 0); break;
    default: return nullptr;
    }
    NoteHandle(b, HandedOut{false, {}});
    return b;
}

void FreeBitMap(void *bitmap) {
    auto *b = static_cast<cxBitmap *>(bitmap);
    if (!b) return;
    ForgetHandle(b);
    switch (b->kind) {
    case CX_BITMAP_COLOUR: FreeBitmap(b); break;
    case CX_BITMAP_ALPHA: FreeAlphaChannel(b); break;
    case CX_BITMAP_MASK: FreeMask(b); break;
    default: break;  // not a bitmap of the player's: freeing it could only do harm
    }
}

cxBitmap *ColourBitmap(void *bitmap) {
    auto *b = static_cast<cxBitmap *>(bitmap);
    return b && b->kind == CX_BITMAP_COLOUR ? b : nullptr;
}

// ---- brushes ----

int GetBrushBitmaps(const cxPluginObjectID *id, void **bitmap, void **mask, void **alpha, int *width, int *height) {
    if (!id || !bitmap || !mask || !alpha || !width || !height) return 0;
    cxBitmap *b = nullptr, *m = nullptr, *a = nullptr;
    int32_t w = 0, h = 0;
    const cxObjectID brush{id->number, id->pointer};
    if (!::GetBrushBitmaps(brush, &b, &m, &a, &w, &h)) return 0;
    for (const cxBitmap *handle : {b, m, a}) NoteHandle(handle, HandedOut{true, brush});
    *bitmap = b, *mask = m, *alpha = a;
    *width = w, *height = h;
    return 1;
}

uint32_t *GetBrushARGB(const cxPluginObjectID *id, int *width, int *height) {
    if (!id || !width || !height) return nullptr;
    int32_t w = 0, h = 0;
    int error = 0;
    uint32_t *pixels = GetBrushARGBCopy(cxObjectID{id->number, id->pointer}, &w, &h, &error);
    *width = w, *height = h;
    return pixels;
}

int CreateBrushFromARGB(lua_State *L, const cxPluginObjectID *id, const uint32_t *argb, int width, int height,
                        int alpha) {
    // Null pixels would make a blank brush the plug-in did not describe.
    if (!id || !argb) return ERR_WRONGUSAGE;
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    cxObjectID oid{id->number, id->pointer};
    if (!oid.pointer) {
        if (int err = FreeBrushByID(L, oid, 0)) return err;
    }
    return CreateBrushFromARGBPixels(&oid, argb, width, height, width, -1, alpha ? 1u : 0u);
}

// ---- pixels ----

// Alpha is not carried: a pixel value holds colour only, as the player's
// fills make it.
uint32_t ConvertToPixel(uint32_t argb, int format) { return ColorToPixel(argb, uint32_t(format), 0); }
uint32_t ConvertFromPixel(uint32_t pixel, int format) { return PixelToColor(pixel, uint32_t(format), 0); }

// Modulos are the bytes from the start of one row to the next.
int ConvertPixels(const void *src, int srcFormat, int srcModulo, void *dst, int dstFormat, int dstModulo, int width,
                  int height) {
    if (!src || !dst) return ERR_WRONGUSAGE;
    const uint32_t srcBytes = GetBytesPerPixel(uint32_t(srcFormat)), dstBytes = GetBytesPerPixel(uint32_t(dstFormat));
    if (!srcBytes || !dstBytes) return ERR_PIXELFORMAT;
    if (width < 1 || height < 1 || width > CX_MAX_SIDE || height > CX_MAX_SIDE) return ERR_BADDIMENSIONS;
    // Rows must not overlap, and every buffer stays addressable on the 32-bit target.
    if (int64_t(srcModulo) < int64_t(width) * srcBytes || int64_t(dstModulo) < int64_t(width) * dstBytes ||
        int64_t(srcModulo) * height > CX_MAX_BUFFER_BYTES || int64_t(dstModulo) * height > CX_MAX_BUFFER_BYTES)
        return ERR_BADDIMENSIONS;
    for (int y = 0; y < height; ++y)
        ConvertPixelRow(static_cast<const uint8_t *>(src) + size_t(y) * size_t(srcModulo), uint32_t(srcFormat),
                        static_cast<uint8_t *>(dst) + size_t(y) * size_t(dstModulo), uint32_t(dstFormat), width);
    return 0;
}

// ---- drawing ----

// Blits colour bitmaps, the rectangle clipped to both of them.
int BlitBitMap(void *src, int sx, int sy, void *dst, int dx, int dy, int width, int height, uint32_t) {
    cxBitmap *s = ColourBitmap(src), *d = ColourBitmap(dst);
    if (!s || !d) return ERR_WRONGUSAGE;
    int32_t w = width, h = height;
    if (!ClipBlitRect(nullptr, &sx, &sy, &dx, &dy, &w, &h, s->width, s->height, d->width, d->height, 0)) return 0;
    return BltBitmap(s, sx, sy, d, dx, dy, w, h);
}

int RectFill(void *bitmap, int x, int y, int width, int height, uint32_t colour) {
    cxBitmap *b = ColourBitmap(bitmap);
    if (!b) return ERR_WRONGUSAGE;
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(x) + width, b->width), y1 = std::min<int64_t>(int64_t(y) + height, b->height);
    if (x1 <= x0 || y1 <= y0) return 0;
    return FillRect(b, int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0), colour);
}

// A plain style: solid, one pixel wide, no edge, shadow or anti-aliasing.
cxDrawStyle PlainStyle(int fill) {
    cxDrawStyle style{};
    style.fillStyle = fill ? CX_FILLCOLOR : CX_FILLNONE;
    style.formStyle = CX_FORM_NORMAL;
    style.lineWidth = 1;
    return style;
}

int DrawShape(void *bitmap, const cxShape &shape, int fill, uint32_t colour) {
    cxBitmap *b = ColourBitmap(bitmap);
    if (!b) return ERR_WRONGUSAGE;
    const cxDrawTarget target{b, nullptr, nullptr, b->width, b->height, 255, 0};
    const cxDrawStyle style = PlainStyle(fill);
    return RenderShape(&target, &shape, &style, colour, nullptr);
}

int Line(void *bitmap, int x1, int y1, int x2, int y2, uint32_t colour) {
    cxShape s{};
    s.kind = CX_SHAPE_LINE;
    s.x = x1, s.y = y1, s.x2 = x2, s.y2 = y2;
    s.thickness = 1;
    return DrawShape(bitmap, s, 0, colour);
}

int FillPolygon(void *bitmap, const double *points, int count, uint32_t colour) {
    if (!points) return ERR_WRONGUSAGE;
    cxShape s{};
    s.kind = CX_SHAPE_POLYGON;
    s.points = points;
    s.pointCount = count;
    return DrawShape(bitmap, s, 1, colour);
}

int WritePixel(void *bitmap, int x, int y, uint32_t colour) {
    if (!bitmap) return ERR_WRONGUSAGE;
    return WriteBitmapPixel(static_cast<cxBitmap *>(bitmap), x, y, colour);
}

uint32_t ReadPixel(void *bitmap, int x, int y) {
    uint32_t value = 0;
    if (!bitmap || ReadBitmapPixel(static_cast<const cxBitmap *>(bitmap), x, y, &value) != 0) return 0;
    return value;
}

// The sides are checked before their product is taken: two sides near
// 2^31 overflow even 64 bits, and on the 32-bit target size_t far sooner.
uint32_t *ScalePixelsAlloc(const uint32_t *src, int srcWidth, int srcHeight, int dstWidth, int dstHeight, int smooth) {
    if (!src || dstWidth < 1 || dstHeight < 1 || dstWidth > CX_MAX_SIDE || dstHeight > CX_MAX_SIDE ||
        uint64_t(dstWidth) * uint64_t(dstHeight) * 4 > CX_MAX_BUFFER_BYTES)
        return nullptr;
    auto *dst = static_cast<uint32_t *>(malloc(size_t(dstWidth) * size_t(dstHeight) * 4));
    if (dst && ScalePixels(src, srcWidth, srcHeight, dst, dstWidth, dstHeight, smooth) != 0) {
        free(dst);
        dst = nullptr;
    }
    return dst;
}

// ---- icons ----

int GetIconImages(const cxPluginObjectID *id, void **list, int *count) {
    if (list) *list = nullptr;
    if (count) *count = 0;
    if (!id || !list) return ERR_WRONGUSAGE;
    cxPluginIconImage *images = nullptr;
    int err = GetIconImageList(cxObjectID{id->number, id->pointer}, &images, count);
    *list = images;
    return err;
}

void FreeIconImages(void *list) { FreeIconImageList(static_cast<cxPluginIconImage *>(list)); }

int GetIconImage(const cxPluginObjectID *id, int width, int height, uint32_t **argb) {
    if (argb) *argb = nullptr;
    if (!id || !argb) return ERR_WRONGUSAGE;
    cxPluginIconImage *image = nullptr;
    if (int err = GetIconImageOfSize(cxObjectID{id->number, id->pointer}, width, height, 0, &image)) return err;
    // the plug-in frees the pixels with FreeMem: hand them over alone
    *argb = image->pixels;
    image->pixels = nullptr;
    FreeIconImageList(image);
    return 0;
}

int GetAppIconList(void **list, int *count) {
    if (list) *list = nullptr;
    if (count) *count = 0;
    if (!list) return ERR_WRONGUSAGE;
    cxPluginIconImage *images = nullptr;
    int err = GetAppIconImageList(&images, count);
    *list = images;
    return err;
}

// ---- formats and wrapped images ----

int GetDefaultPixelFormat() {
    const cxPlugin *adapter = GetDisplayAdapter();
    return adapter ? static_cast<int>(adapter->pixelFormat) : 10;
}

int GetPixelFormatBytes(int format) { return int(GetBytesPerPixel(uint32_t(format))); }

// The same sizes as AllocImage's: a handle over no pixels, or over a size
// nothing could draw, would be read by whatever takes it.
void *WrapImage(void *data, uint32_t *argb, int width, int height, void (*freeData)(void *)) {
    if (!argb || width < 1 || height < 1 || int64_t(width) * height > kMaxImagePixels) return nullptr;
    return WrapImageHandle(data, argb, freeData, 0, width, height, 0);
}

uint32_t *GetOverridePixels(cxImageHandle *image) { return image ? image->overridePixels : nullptr; }

}  // namespace

const cxApiGraphics kApiGraphics = {
    .LoadImage = LoadImage,
    .LoadScaledImage = LoadScaledImage,
    .GetImagePixels = GetImageHandlePixels,
    .FreeImage = ReleaseImageHandle,
    .GetImageSize = GetImageHandleSize,
    .AllocImage = AllocImageHandle,
    .RetainImage = RetainImageHandle,
    .LockBitMap = LockBitMap,
    .UnLockBitMap = UnLockBitMap,
    .GetBitMapAttr = GetBitMapAttr,
    .AllocBitMap = AllocBitMap,
    .FreeBitMap = FreeBitMap,
    .GetBrushBitmaps = GetBrushBitmaps,
    .GetBrushARGB = GetBrushARGB,
    .CreateBrushFromARGB = CreateBrushFromARGB,
    .FindDisplay = PluginFindDisplay,
    .GetCurrentDisplay = PluginGetCurrentDisplay,
    .ConvertToPixel = ConvertToPixel,
    .ConvertFromPixel = ConvertFromPixel,
    .ConvertPixels = ConvertPixels,
    .BlitBitMap = BlitBitMap,
    .RectFill = RectFill,
    .Line = Line,
    .WritePixel = WritePixel,
    .ReadPixel = ReadPixel,
    .FillPolygon = FillPolygon,
    .ScalePixels = ScalePixels,
    .ScalePixelsAlloc = ScalePixelsAlloc,
    .GetIconImages = GetIconImages,
    .FreeIconImages = FreeIconImages,
    .GetIconImage = GetIconImage,
    .GetAppIconList = GetAppIconList,
    .GetDefaultPixelFormat = GetDefaultPixelFormat,
    .GetPixelFormatBytes = GetPixelFormatBytes,
    .WrapImage = WrapImage,
    .GetOverridePixels = GetOverridePixels,
};
