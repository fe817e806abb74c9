/*
 * Builds brush records from blank fills, image files and ARGB pixel buffers, and turns deferred
 * brushes into bitmaps later. LoadBrushFile first checks its options. It then gets a picture from
 * the image cache or from the loaders, crops it and builds or derives an alpha channel. While
 * preloading with no scaling, it records the picture undrawn; otherwise it makes the bitmap, mask
 * and alpha at once, scaling them or redrawing a vector image. Undrawn brushes keep
 * pendingX/Y/Width/Height, which RealizeBrush and RealizePendingBrushes later use to make their
 * bitmaps, so those must run before a brush's bitmap is read. On failure, the parts made so far
 * are freed before the error code is returned.
 */
#include "images/brushes/brush_creation.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "errors/error_codes.h"
#include "errors/errors.h"
#include "engine/runtime/runtime.h"
#include "graphics/blit/blit.h"
#include "graphics/blit/mask_alpha_rect.h"
#include "graphics/effects/geometry_drivers.h"
#include "graphics/images/image_cache.h"
#include "images/core/argb_bitmaps.h"
#include "images/core/display_options.h"
#include "streams/applet_record.h"
#include "streams/chunk_names.h"

namespace {

// The flag starts at 0, so the answer is false if the kernel tag call does not set it.
bool Preloading(lua_State *L) {
    int on = 0;
    GetKernelTags(L, CX_KTAG_PRELOADING, &on, CX_KTAG_END);
    return on != 0;
}

// Callers pass nullptr for the parts they did not make, as CreateBlankBrush does for a missing
// alpha channel.
void FreeSet(cxBitmap *b, cxBitmap *m, cxBitmap *a) {
    FreeBitmap(b);
    FreeMask(m);
    FreeAlphaChannel(a);
}

// A size option: 0 keeps the base, a negative value is a percentage.
int32_t ScaledSize(int32_t v, int32_t base) {
    if (v == 0) return base;
    if (v < 0) {
        // Base 200 with v -50 gives 200*50/100 = 100. The 64-bit product keeps a large base times
        // a large percentage from overflowing. A result below 1 is raised to 1, so base 1 at -50
        // gives 1 instead of 0.
        const int64_t s = int64_t(base) * -int64_t(v) / 100;
        return s < 1 ? 1 : int32_t(s);
    }
    // A positive value is taken as the size itself.
    return v;
}

// Scales the three bitmaps to width x height in place of the old ones.
int ScaleSet(cxBitmap **b, cxBitmap **m, cxBitmap **a, int32_t w, int32_t h, int32_t nw, int32_t nh, int smooth) {
    cxBitmap *sb = nullptr, *sm = nullptr, *sa = nullptr;
    // The scaled copies are made before the old set is freed, so on error the caller still holds
    // the unscaled bitmaps and frees them itself.
    if (int err = ScaleBitmapFx(*b, *m, *a, 0, 0, w, h, nw, nh, smooth, &sb, &sm, &sa)) return err;
    FreeSet(*b, *m, *a);
    *b = sb, *m = sm, *a = sa;
    return 0;
}

// Alpha scaled by level / 255, or a new channel of level.
int ApplyGlobalAlpha(cxBitmap **alpha, int32_t w, int32_t h, int32_t level) {
    // Clamped first so the per-pixel product stays within a byte: 300 becomes 255 and -5 becomes
    // 0.
    level = level < 0 ? 0 : level > 255 ? 255 : level;
    // With no channel yet, the result is a uniform channel of the level itself, the same as an
    // opaque 255 channel scaled by level/255.
    if (!*alpha) {
        *alpha = AllocAlphaChannel(w, h, 1, nullptr, 0);
        if (!*alpha) return ERR_ALLOCALPHA;
        FillAlphaRect(*alpha, 0, 0, w, h, uint8_t(level));
        return 0;
    }
    cxOsBitmapLock l;
    if (!LockBitmap(*alpha, 0, &l)) {
        UnlockBitmap(&l);
        return ERR_LOCKBMAP;
    }
    for (int32_t y = 0; y < h; ++y) {
        // Rows are rowLength bytes apart, which can be more than w, so each row start comes from
        // the lock.
        uint8_t *row = l.pixels + size_t(y) * l.rowLength;
        // Integer scaling truncates: a byte of 200 at level 128 becomes 200*128/255 = 100. The
        // product fits in an int because it is at most 255*255.
        for (int32_t x = 0; x < w; ++x) row[x] = uint8_t(row[x] * level / 255);
    }
    UnlockBitmap(&l);
    return 0;
}

// The image cache keeps the loaded ARGB pixels, whose alpha bytes are the
// alpha channel: its word says whether they carry one.
constexpr uint32_t kCachedAlpha = 0x100;

// Returns false when the name is not cached, so the caller loads the file instead. The cache word
// keeps the brush kind in its low byte and kCachedAlpha for alpha, which is the layout
// LoadBrushFile writes when it adds an image. The picture is reset first, so fields the cache does
// not keep, such as maskFromAlpha, start at zero.
bool TakeCachedPicture(const char *name, int32_t transparentColour, cxPictureLoad *pic) {
    int32_t w = 0, h = 0;
    uint32_t rowLength = 0, word = 0;
    cxImageHandle *image = nullptr;
    if (FindCachedImage(name, 0, &w, &h, &rowLength, &image, nullptr, &word) != 0 || !image) return false;
    *pic = cxPictureLoad{};
    pic->image = image;
    pic->width = w;
    pic->height = h;
    pic->rowLength = int32_t(rowLength);
    // The colour key comes from the caller's options, because the cache word holds only the kind
    // and the alpha flag.
    pic->transparentColour = transparentColour;
    pic->hasAlpha = (word & kCachedAlpha) ? 1 : 0;
    pic->brushKind = word & 0xFF;
    return true;
}

}  // namespace

// Makes a single-colour width x height brush under id and stores it in *out when out is given.
// CX_BLANK_HARDWARE builds a video bitmap from an ARGB buffer; otherwise a plain bitmap is filled
// unless CX_BLANK_NOFILL is set. A mask and an alpha channel are added on request and are set
// fully visible or opaque unless CX_BLANK_CLEAR is set.
extern "C" int CreateBlankBrush(cxObjectID *id, int32_t width, int32_t height, uint32_t colour, uint32_t flags,
                                cxDisplay *display, cxBrush **out) {
    // Cleared first, so a caller sees nullptr after any error return.
    if (out) *out = nullptr;
    cxBitmap *bm = nullptr;
    if (flags & CX_BLANK_HARDWARE) {
        // Video memory is filled from an ARGB buffer of the colour.
        const uint32_t argb = (colour & 0xFFFFFF) | ((flags & CX_BLANK_CLEAR) ? 0u : 0xFF000000u);
        // Checked in 64 bits before allocating, at 4 bytes per word: 10000 x 10000 needs
        // 400,000,000 bytes, which is compared with the platform limit.
        if (uint64_t(width) * uint64_t(height) * 4 > CX_OS_MAX_BITMAP_BYTES) return ERR_BITMAP;
        std::vector<uint32_t> words;
        try {
            // bad_alloc becomes ERR_BITMAP, so an allocation failure is returned as a code instead
            // of being thrown out of an extern "C" function.
            words.assign(size_t(width) * size_t(height), argb);
        } catch (const std::bad_alloc &) {
            return ERR_BITMAP;
        }
        bm = MakeVideoBitmapFromARGB(words.data(), width, height);
    } else {
        bm = AllocBitmap(width, height, 0, 0);
        // NOFILL leaves the pixels as allocated. CmdRGBArrayToBrush uses it and then writes every
        // pixel itself.
        if (bm && !(flags & CX_BLANK_NOFILL)) {
            if (int err = FillRect(bm, 0, 0, width, height, colour & 0xFFFFFF)) {
                FreeBitmap(bm);
                return err;
            }
        }
    }
    // Catches a null result from either path: the video bitmap or AllocBitmap.
    if (!bm) return ERR_BITMAP;
    cxBitmap *mask = nullptr, *alpha = nullptr;
    const bool clear = flags & CX_BLANK_CLEAR;
    if (flags & CX_BLANK_MASK) {
        mask = AllocMask(bm, width, height, 1, nullptr, 0);
        if (!mask) {
            FreeBitmap(bm);
            return ERR_ALLOCMASK;
        }
        if (!clear) FillMaskRect(mask, 0, 0, width, height, CX_MASKVISIBLE);
    }
    if (flags & CX_BLANK_ALPHA) {
        alpha = AllocAlphaChannel(width, height, 1, nullptr, 0);
        if (!alpha) {
            FreeSet(bm, mask, nullptr);
            return ERR_ALLOCALPHA;
        }
        if (!clear) FillAlphaRect(alpha, 0, 0, width, height, 255);
    }
    cxObjectID displayID{};
    if (display) displayID = GetObjectID(&display->header);
    cxBrush *b = nullptr;
    // A mask, when present, is the brush's transparency, so the key is CX_TRANSPARENT_BY_MASK;
    // without one there is no transparent colour. A fresh bitmap's row length is its width.
    if (int err = AddBrushRecord(id, CX_BRUSH_BITMAP, width, height, width, 0, nullptr, bm,
                                 mask ? CX_TRANSPARENT_BY_MASK : CX_NO_TRANSPARENT_COLOUR, mask, alpha,
                                 display ? &displayID : nullptr, &b)) {
        FreeSet(bm, mask, alpha);
        return err;
    }
    b->smoothScale = (flags & CX_BLANK_SMOOTH) ? 1 : 0;
    // A foreign bitmap marks the brush as hardware and ties it to the display. hardwareLayout
    // keeps the mask in bit 0 and the alpha in bit 1, so a brush with both gets 3.
    if (bm->foreign) {
        b->hardware = 1;
        b->display = display;
        b->hardwareLayout = (mask ? 1u : 0u) | (alpha ? 2u : 0u);
    }
    if (out) *out = b;
    return 0;
}

// Every field defaults to zero except the two where -1 means unset, because 0 is a real colour and
// a real alpha level; LoadBrushFile compares both with -1.
extern "C" void InitBrushLoadOptions(cxBrushLoadOptions *o) {
    memset(o, 0, sizeof *o);
    o->transparentColour = -1;
    o->globalAlpha = -1;
}

extern "C" int LoadBrushFile(lua_State *L, cxObjectID *id, const char *file, const cxBrushLoadOptions *o) {
    // An ID with no pointer is a numbered one, so any brush already holding that number is freed
    // before loading.
    if (!id->pointer) {
        if (int err = FreeBrushByID(L, *id, 0)) return err;
    }
    // The transparency sources exclude each other: alpha with a loaded mask, a loaded mask with a
    // given colour, and any alpha with a colour key. Each pair is refused before the file is read.
    if (o->loadAlpha && o->loadTransparency) return ERR_WRONGUSAGE;
    if (o->loadTransparency && o->transparentColour != -1) return ERR_WRONGUSAGE;
    if ((o->loadAlpha || o->globalAlpha != -1) && o->transparentColour != -1) return ERR_MASKNALPHA;
    PrintStatusMessage(GetMessageText(CX_MSG_LOADING_BRUSH), file, 1);
    const cxProgressLineEnd endLine;

    const bool preloading = Preloading(L);
    cxPictureLoad pic{};
    // While preloading with a cachedLoad name, the cache is tried first. A miss, or any load
    // outside preloading, falls back to the loaders.
    if (!(preloading && o->cachedLoad[0] && TakeCachedPicture(o->cachedLoad, o->transparentColour, &pic))) {
        if (int err = LoadPicture(file, o->loaders, o->adapters,
                                  CX_PICTURE_TRANSPARENCY(o->loadAlpha, o->loadTransparency), o->transparentColour,
                                  &pic))
            return err;
        // A freshly loaded picture is stored under the cache name while preloading, so a later
        // item's cachedload can reuse it without reading the file again.
        if (preloading && o->cache[0]) {
            // Puts the kind in the low byte and the alpha flag at kCachedAlpha, which
            // TakeCachedPicture unpacks.
            const uint32_t word = pic.brushKind | (pic.hasAlpha ? kCachedAlpha : 0u);
            if (int err = AddCachedImage(o->cache, pic.width, pic.height, uint32_t(pic.rowLength), pic.image, nullptr,
                                         word)) {
                FreePictureLoad(&pic);
                return err;
            }
        }
    }
    int err = 0;
    // The origin must lie inside the picture: on a 100x50 picture, x must be 0..99 and y 0..49.
    if (o->x < 0 || o->y < 0) err = ERR_NEGCOORDS;
    else if (o->x >= pic.width || o->y >= pic.height) err = ERR_COORDSRANGE;
    if (err) {
        FreePictureLoad(&pic);
        return err;
    }
    // A width or height of 0 or less means the rest of the picture from the origin. A larger
    // request is cut to what remains, so x 30 with width 100 on a picture 100 wide gives 70.
    int32_t w = o->width > 0 ? o->width : pic.width - o->x, h = o->height > 0 ? o->height : pic.height - o->y;
    if (w > pic.width - o->x) w = pic.width - o->x;
    if (h > pic.height - o->y) h = pic.height - o->y;
    int32_t scaledW = ScaledSize(o->scaleWidth, w), scaledH = ScaledSize(o->scaleHeight, h);
    // A vector image is loaded whole; its loader draws it at the size
    // asked for instead of having its pixels scaled.
    const bool vector = pic.brushKind == CX_BRUSH_VECTOR;
    // A vector picture is drawn whole, so any origin or size other than the full picture is
    // refused.
    if (vector && (o->x || o->y || w != pic.width || h != pic.height)) {
        FreePictureLoad(&pic);
        return ERR_BRUSHTYPE;
    }

    // The alpha channel is the image's own: it does not wait for a display.
    cxBitmap *alpha = nullptr;
    // Alpha is read from the cropped area: the pointer starts at row y and column x, and rows stay
    // rowLength words apart.
    if (o->loadAlpha && pic.hasAlpha) {
        const uint32_t *px = GetImageHandlePixels(pic.image) + size_t(o->y) * pic.rowLength + o->x;
        if (!(alpha = MakeAlphaFromARGB(px, w, h, pic.rowLength))) err = ERR_ALLOCALPHA;
    }
    // Global alpha either scales the loaded channel or, when there is none, creates a channel of
    // that level.
    if (!err && o->globalAlpha != -1) err = ApplyGlobalAlpha(&alpha, w, h, o->globalAlpha);
    if (err) {
        FreeAlphaChannel(alpha);
        FreePictureLoad(&pic);
        return err;
    }

    // A mask derived from the picture's alpha is recorded as CX_TRANSPARENT_BY_MASK; otherwise the
    // picture's own colour key is kept.
    const int32_t key = pic.maskFromAlpha ? CX_TRANSPARENT_BY_MASK : pic.transparentColour;
    cxBrush *b = nullptr;
    // Deferring works only at the loaded size, because scaling needs bitmaps now.
    if (preloading && scaledW == w && scaledH == h) {
        // No display yet: the brush keeps its image and gets its bitmaps
        // when the first display is ready.
        err = AddBrushRecord(id, pic.brushKind, w, h, pic.rowLength, 0, pic.image, nullptr, key, nullptr, alpha,
                             nullptr, &b);
        if (!err) {
            pic.image = nullptr;  // the record's reference now
            // RealizeBrush later crops with these values, which are the same x, y, w and h the
            // immediate path gives MakePictureBitmaps.
            b->pendingX = o->x, b->pendingY = o->y, b->pendingWidth = w, b->pendingHeight = h;
        }
    } else {
        cxBitmap *bm = nullptr, *mask = nullptr, *unused = nullptr;
        if (vector && (scaledW != w || scaledH != h)) {
            // A matrix with the scale factors on its diagonal: a brush 200 wide drawn at 300 gives
            // 1.5. The call writes the drawn size back into scaledW and scaledH.
            const double m[4] = {double(scaledW) / w, 0, 0, double(scaledH) / h};
            cxBitmap *drawnAlpha = nullptr;
            err = TransformVectorImage(pic.image, w, h, m, &bm, &mask, &drawnAlpha, &scaledW, &scaledH);
            if (!err) {
                // The drawn alpha replaces the one built earlier, so global alpha is applied again
                // to the new channel at the drawn size.
                FreeAlphaChannel(alpha);
                alpha = drawnAlpha;
                if (o->globalAlpha != -1) err = ApplyGlobalAlpha(&alpha, scaledW, scaledH, o->globalAlpha);
            }
        } else {
            err = MakePictureBitmaps(&pic, o->x, o->y, w, h, 0, &bm, &mask, &unused);
            if (!err && (scaledW != w || scaledH != h))
                err = ScaleSet(&bm, &mask, &alpha, w, h, scaledW, scaledH, o->smoothScale);
        }
        // A vector brush keeps its image to be drawn again from it.
        if (!err)
            err = AddBrushRecord(id, pic.brushKind, scaledW, scaledH, vector ? pic.rowLength : scaledW, 0,
                                 vector ? pic.image : nullptr, bm, key, mask, alpha, nullptr, &b);
        // Alpha is left out here because the shared error path below frees it.
        if (err) FreeSet(bm, mask, nullptr);
        else if (vector) pic.image = nullptr;  // the record's reference now
    }
    if (err) {
        FreeAlphaChannel(alpha);
        FreePictureLoad(&pic);
        return err;
    }
    b->smoothScale = o->smoothScale ? 1 : 0;
    // Copied before FreePictureLoad releases the picture.
    b->loaderWord = pic.loaderWord;
    FreePictureLoad(&pic);
    PrintDoneMessage();
    return 0;
}

// Turns a brush recorded while preloading into bitmaps. A brush that already has a bitmap, or has
// no image, is left alone and counts as success. The picture is rebuilt from the record: the key
// CX_TRANSPARENT_BY_MASK becomes maskFromAlpha with no colour, and any other key is the colour.
extern "C" int RealizeBrush(cxBrush *b) {
    if (b->bitmap || !b->image) return 0;
    cxPictureLoad pic{};
    pic.image = b->image;
    GetImageHandleSize(b->image, &pic.width, &pic.height);
    pic.rowLength = b->imageRowLength;
    pic.maskFromAlpha = b->transparentColour == CX_TRANSPARENT_BY_MASK;
    pic.transparentColour = pic.maskFromAlpha ? -1 : b->transparentColour;
    cxBitmap *bm = nullptr, *mask = nullptr, *unused = nullptr;
    if (int err = MakePictureBitmaps(&pic, b->pendingX, b->pendingY, b->pendingWidth, b->pendingHeight, 0, &bm, &mask,
                                     &unused))
        return err;
    b->bitmap = bm;
    b->mask = mask;
    // A bitmap brush needs its image no longer; a vector brush re-renders
    // from it.
    if (b->brushKind == CX_BRUSH_BITMAP) {
        ReleaseImageHandle(b->image);
        b->image = nullptr;
        b->imageRowLength = b->width;
    }
    return 0;
}

// Walks the brush list in order and returns at the first brush that fails, so later brushes stay
// undrawn.
extern "C" int RealizePendingBrushes(lua_State *) {
    for (cxBrush *b = GetFirstBrush(); b; b = reinterpret_cast<cxBrush *>(b->header.next))
        if (int err = RealizeBrush(b)) return err;
    return 0;
}

// Flag value 2 builds a mask from transparentColour, and value 1 builds an alpha channel from the
// alpha bytes. With no pixels, a cleared bitmap is made and the flags are not used. The key is
// recorded only when a mask was made, and -1 otherwise.
extern "C" int CreateBrushFromARGBPixels(cxObjectID *id, const uint32_t *pixels, int32_t width, int32_t height,
                                         int32_t rowLength, int32_t transparentColour, uint32_t flags) {
    cxBitmap *bm = nullptr, *mask = nullptr, *alpha = nullptr;
    if (pixels) {
        if (int err = MakeBitmapFromARGB(pixels, (flags & 2) ? transparentColour : -1, width, height, rowLength, &bm,
                                         &mask))
            return err;
        if ((flags & 1) && !(alpha = MakeAlphaFromARGB(pixels, width, height, rowLength))) {
            FreeSet(bm, mask, nullptr);
            return ERR_ALLOCALPHA;
        }
    } else if (!(bm = AllocBitmap(width, height, CX_ALLOC_CLEAR, 0))) {
        return ERR_BITMAP;
    }
    if (int err = AddBrushRecord(id, CX_BRUSH_BITMAP, width, height, width, 0, nullptr, bm,
                                 mask ? transparentColour : -1, mask, alpha, nullptr, nullptr)) {
        FreeSet(bm, mask, alpha);
        return err;
    }
    return 0;
}

// Builds load options from a preprocessor item's tags and loads the brush at once. Keys match
// without regard to case. A numeric key reads 0 when its tag is not a number. String keys are
// copied only from string tags, cut to each buffer's size by snprintf. Unknown keys and tags with
// no key are skipped.
extern "C" int PreloadBrushItem(lua_State *L, const cxPreprocItem *item) {
    cxBrushLoadOptions o;
    InitBrushLoadOptions(&o);
    for (const cxPreprocTag *t = item->tags; t; t = t->next) {
        if (!t->key) continue;
        const int32_t n = t->kind == CX_TAG_NUMBER ? int32_t(t->number) : 0;
        if (strcasecmp(t->key, "transparency") == 0) o.transparentColour = n;
        else if (strcasecmp(t->key, "loadalpha") == 0) o.loadAlpha = n != 0;
        else if (strcasecmp(t->key, "loadtransparency") == 0) o.loadTransparency = n != 0;
        else if (strcasecmp(t->key, "globalalpha") == 0) o.globalAlpha = n;
        else if (strcasecmp(t->key, "x") == 0) o.x = n;
        else if (strcasecmp(t->key, "y") == 0) o.y = n;
        else if (strcasecmp(t->key, "width") == 0) o.width = n;
        else if (strcasecmp(t->key, "height") == 0) o.height = n;
        else if (strcasecmp(t->key, "smoothscale") == 0) o.smoothScale = n != 0;
        else if (strcasecmp(t->key, "loader") == 0 && t->kind == CX_TAG_STRING && t->text)
            snprintf(o.loaders, sizeof o.loaders, "%s", t->text);
        else if (strcasecmp(t->key, "adapter") == 0 && t->kind == CX_TAG_STRING && t->text)
            snprintf(o.adapters, sizeof o.adapters, "%s", t->text);
        else if (strcasecmp(t->key, "cache") == 0 && t->kind == CX_TAG_STRING && t->text)
            snprintf(o.cache, sizeof o.cache, "%s", t->text);
        else if (strcasecmp(t->key, "cachedload") == 0 && t->kind == CX_TAG_STRING && t->text)
            snprintf(o.cachedLoad, sizeof o.cachedLoad, "%s", t->text);
    }
    // A file linked into the applet is read from there.
    char window[1024];
    // The resolved name is written into window, and file is what the resolver returns.
    const char *file = ResolveLinkedFileName(GetRunningApplet(), item->name ? item->name : "", 0, nullptr, window,
                                             sizeof window);
    // The item's number with no pointer makes LoadBrushFile free any brush holding that number
    // first.
    cxObjectID id{item->id, nullptr};
    return LoadBrushFile(L, &id, file, &o);
}
