/*
 * Builds the pixels of BGPics. A fill style (one colour, a gradient, or a tiled texture) is
 * painted into bitmaps, loaded ARGB pixels are laid over such a fill, a BGPic is rendered again at
 * a new size, and a BGPic's kept image is turned into bitmaps. BuildBGPicBitmap rests on
 * FillNewBitmap, which rests on FillBitmapWithStyle. RenderBGPicAtSize and RealizeBGPic end in
 * these or in the vector and scaling drivers. Whenever a whole new bitmap is made here, the base,
 * scaled and current sets of the BGPic are set to that same set, so freeing must skip the members
 * they share.
 */
#include "images/bgpics/bgpic_fill.h"

#include "errors/error_codes.h"
#include "graphics/blit/blit.h"
#include "graphics/effects/geometry_drivers.h"
#include "graphics/geometry/geometry.h"
#include "images/brushes/brush.h"
#include "images/core/argb_bitmaps.h"
#include "images/core/display_options.h"
#include "images/core/layer_use.h"

// A texture fill copies its brush's bitmap once, on first use, and keeps the copy in the fill.
// Later fills, at any size, tile that copy whatever becomes of the brush. A brush that has no
// bitmap yet gives ERR_BITMAP here; it is not realized.
extern "C" int FillBitmapWithStyle(lua_State *L, cxFillStyle *fill, cxBitmap *bm, int32_t width, int32_t height) {
    if (fill->style == CX_FILL_TEXTURE && !fill->textureBitmap) {
        cxBrush *brush = nullptr;
        if (int err = FindBrush(L, fill->textureBrush, &brush, 0)) return err;
        if (!brush->bitmap) return ERR_BITMAP;
        fill->textureBitmap = DuplicateBitmap(brush->bitmap, brush->width, brush->height);
        if (!fill->textureBitmap) return ERR_BITMAP;
        fill->textureWidth = brush->width;
        fill->textureHeight = brush->height;
    }
    switch (fill->style) {
    case CX_FILL_GRADIENT: return DrawGradient(bm, 0, 0, width, height, &fill->gradient);
    case CX_FILL_TEXTURE:
        return TileBitmap(bm, 0, 0, width, height, fill->textureBitmap, nullptr, fill->textureWidth,
                          fill->textureHeight, fill->textureX, fill->textureY);
    // Colour and every other style, CX_FILL_NONE included, end here. Only the low 24 bits are
    // used, so 0xFF336699 fills with 0x336699.
    default: return FillRect(bm, 0, 0, width, height, fill->colour & 0xFFFFFF);
    }
}

// *out is cleared first, so on failure the caller holds nothing. A bitmap whose fill failed is
// freed here.
extern "C" int FillNewBitmap(lua_State *L, cxFillStyle *fill, int32_t width, int32_t height, cxBitmap **out) {
    *out = nullptr;
    cxBitmap *bm = AllocBitmap(width, height, 0, 0);
    if (!bm) return ERR_BITMAP;
    if (int err = FillBitmapWithStyle(L, fill, bm, width, height)) {
        FreeBitmap(bm);
        return err;
    }
    *out = bm;
    return 0;
}

extern "C" int BuildBGPicBitmap(lua_State *L, const uint32_t *pixels, cxFillStyle *fill, int32_t key, int32_t width,
                                int32_t height, int32_t rowLength, cxBitmap **bitmap, cxBitmap **mask,
                                cxBitmap **alpha) {
    *bitmap = nullptr;
    *mask = nullptr;
    // *alpha is not cleared: on the paths that make no blend, whatever the caller passed stays its
    // own and comes back as the result's alpha.
    cxBitmap *image = nullptr, *imageMask = nullptr;
    if (pixels) {
        if (int err = MakeBitmapFromARGB(pixels, key, width, height, rowLength, &image, &imageMask)) return err;
        // Pixels without a fill style: the image and its colour-key mask are the result unchanged.
        if (!fill || fill->style == CX_FILL_NONE) {
            *bitmap = image;
            *mask = imageMask;
            return 0;
        }
    }
    // Without pixels this is the only way on, so fill must then be non-null.
    cxBitmap *filled = nullptr;
    // The pixels' image and mask are freed on failure; *alpha is not touched and stays the
    // caller's to free.
    if (int err = FillNewBitmap(L, fill, width, height, &filled)) {
        FreeBitmap(image);
        FreeMask(imageMask);
        return err;
    }
    // An alpha channel takes precedence over the mask, and the mask over a plain copy. After the
    // blend the result is a single opaque bitmap, so the loaded alpha is freed and *alpha is
    // nulled, leaving the caller no dangling pointer.
    if (image) {
        // The image lies over the fill: only its opaque parts stay.
        if (*alpha)
            BltBitmapAlpha(image, 0, 0, filled, 0, 0, width, height, *alpha);
        else if (imageMask)
            BltBitmapMask(image, 0, 0, filled, 0, 0, width, height, imageMask);
        else
            BltBitmap(image, 0, 0, filled, 0, 0, width, height);
        FreeBitmap(image);
        FreeMask(imageMask);
        FreeAlphaChannel(*alpha);
        *alpha = nullptr;
    }
    *bitmap = filled;
    return 0;
}

extern "C" int RenderBGPicAtSize(lua_State *L, cxBGPic *b, int32_t width, int32_t height, int smooth,
                                 cxBitmapSet *out) {
    *out = cxBitmapSet{};
    // Kind 1 with a loader is drawn again from its vector image, so it stays sharp. The matrix
    // only scales: a 320x200 base asked for at 640x400 gives {2, 0, 0, 2}.
    if (b->bgpicKind == 1 && b->image && b->image->loader) {
        // A vector BGPic is drawn again by its loader at the new size.
        const double m[4] = {double(width) / b->baseWidth, 0, 0, double(height) / b->baseHeight};
        int32_t w = 0, h = 0;
        int err = TransformVectorImage(b->image, b->baseWidth, b->baseHeight, m, &out->bitmap, &out->mask, &out->alpha,
                                       &w, &h);
        // A loader that returns any size other than the one asked for has its result dropped and
        // reports ERR_TFIMAGE.
        if (!err && (w != width || h != height)) {
            FreeBitmap(out->bitmap);
            FreeAlphaChannel(out->alpha);
            *out = cxBitmapSet{};
            err = ERR_TFIMAGE;
        }
        return err;
    }
    // A fill that has not been altered is made again at the new size from the fill alone (no
    // pixels, no key, row length = width), so gradients are recomputed and textures re-tiled
    // instead of being stretched.
    if (b->fill.style != CX_FILL_NONE && b->fill.pristine) {
        cxBitmap *alpha = nullptr;
        return BuildBGPicBitmap(L, nullptr, &b->fill, -1, width, height, width, &out->bitmap, &out->mask, &alpha);
    }
    // Every other BGPic is scaled from its whole base set.
    return ScaleBitmapFx(b->base.bitmap, b->base.mask, b->base.alpha, 0, 0, b->baseWidth, b->baseHeight, width,
                         height, smooth, &out->bitmap, &out->mask, &out->alpha);
}

extern "C" int ResizeBGPic(lua_State *L, cxBGPic *b, int32_t width, int32_t height, int smooth) {
    // CX_KEEPASPRAT in either dimension is resolved against the present scaled size before
    // anything else.
    if (int err = ApplyKeepAspectRatio(b->scaledWidth, b->scaledHeight, &width, &height)) return err;
    if (width == b->scaledWidth && height == b->scaledHeight) return 0;
    cxBitmapSet made;
    // Rendering runs before any freeing, so on error the BGPic keeps all its old sets.
    if (int err = RenderBGPicAtSize(L, b, width, height, smooth, &made)) return err;
    FreeBitmapSets(b);
    // The new set becomes the base as well, so the next scaling starts from this result and not
    // from the loaded original.
    b->base = b->scaled = b->current = made;
    b->baseWidth = b->scaledWidth = b->currentWidth = width;
    b->baseHeight = b->scaledHeight = b->currentHeight = height;
    return 0;
}

extern "C" int RealizeBGPic(lua_State *L, cxBGPic *b) {
    // Only records kept as a raw image (the preload path) have no base bitmap; all other records
    // return at once.
    if (b->base.bitmap || !b->image) return 0;
    const uint32_t *pixels = GetImageHandlePixels(b->image);
    cxBitmap *alpha = nullptr;
    // pendingAlpha holds the loadalpha wish from preloading. The channel is made here because
    // BuildBGPicBitmap takes it as an in/out argument.
    if (b->pendingAlpha && !(alpha = AlphaChannelFromARGB(pixels, b->baseWidth, b->baseHeight, b->imageRowLength)))
        return ERR_ALLOCALPHA;
    cxBitmap *bm = nullptr, *mask = nullptr;
    if (int err = BuildBGPicBitmap(L, pixels, &b->fill, b->transparentColour, b->baseWidth, b->baseHeight,
                                   b->imageRowLength, &bm, &mask, &alpha)) {
        // On error BuildBGPicBitmap leaves *alpha with the caller, so it is freed here.
        FreeAlphaChannel(alpha);
        return err;
    }
    b->base = b->scaled = b->current = cxBitmapSet{bm, mask, alpha};
    b->pendingAlpha = 0;
    // A bitmap BGPic needs its image no longer.
    if (b->bgpicKind == 0) {
        ReleaseImageHandle(b->image);
        b->image = nullptr;
        // Its bitmap is width pixels per row, just like records made straight from bitmaps.
        b->imageRowLength = b->baseWidth;
    }
    return 0;
}
