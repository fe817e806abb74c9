/*
 * Adds a layer that shows a copy of a text object's picture. The bitmap is copied, the mask and
 * alpha channel are copied only when the object has them, and all three go into a new image
 * content. The request marks the image as ready, so AddLayer takes the copy as it is. On each
 * failure, everything allocated so far is freed before the error is returned.
 */
#include "layers/render/text_object_layer.h"

#include "errors/error_codes.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/blit/blit.h"
#include "graphics/blit/mask_alpha_rect.h"
#include "images/core/display_options.h"
#include "layers/core/layer_content.h"
#include "layers/render/layer_insert.h"
#include "text/library/text_objects.h"

extern "C" int AddTextObjectLayer(lua_State *L, cxObjectID id, int32_t x, int32_t y, const cxTextDrawOptions *opts) {
    cxTextObject *t = nullptr;
    // A failed lookup returns its own error code.
    if (int err = FindTextObject(L, id, &t, 0)) return err;
    if (!t->bitmap) return ERR_BITMAP;
    // The layer keeps a copy: the object may be turned or freed meanwhile.
    cxBitmap *b = nullptr, *m = nullptr, *a = nullptr;
    // The copy has the object's full width and height.
    b = AllocBitmap(t->width, t->height, 0, 0);
    if (!b) return ERR_BITMAP;
    BltBitmap(t->bitmap, 0, 0, b, 0, 0, t->width, t->height);
    // A mask is allocated only when the object has one; failing to allocate frees the bitmap copy.
    if (t->mask && !(m = AllocMask(b, t->width, t->height, 1, nullptr, 0))) {
        FreeBitmap(b);
        return ERR_ALLOCMASK;
    }
    // The new mask takes the object's mask bits unchanged.
    if (m) CombineMaskRect(t->mask, 0, 0, m, 0, 0, t->width, t->height, CX_MASKVANILLACOPY);
    if (t->alpha && !(a = CopyAlphaChannel(t->alpha, t->width, t->height))) {
        FreeBitmap(b);
        FreeMask(m);
        return ERR_ALLOCALPHA;
    }
    // Once the content exists, the three copies are freed with it rather than one by one.
    cxLayerImageContent *c = NewImageContent(b, m, a, t->width, t->height);
    if (!c) {
        FreeBitmap(b);
        FreeMask(m);
        FreeAlphaChannel(a);
        return ERR_MEM;
    }
    cxTransformOptions tr;
    InitTransformOptions(&tr);
    cxAddLayerRequest r{};
    r.type = CX_LAYER_TEXTOBJECT;
    r.source = id;
    r.x = x, r.y = y;
    r.srcWidth = t->width, r.srcHeight = t->height;
    r.transform = &tr;
    r.options = opts ? &opts->layer : nullptr;
    // Without options the insert position is 0.
    r.insertPos = opts ? opts->layer.insertPos : 0;
    r.content = c;
    // The same copies serve as the layer's first image, placed at offset 0 with the object's size.
    r.image = cxLayerImage{b, m, a, 0, 0, t->width, t->height, 0, 0, t->width, t->height, 0};
    r.flags = CX_ADDLAYER_IMAGEREADY;
    // When AddLayer fails, the content and its copies are freed.
    if (int err = AddLayer(L, &r, nullptr)) {
        FreeLayerOwnContent(r.type, c);
        return err;
    }
    return 0;
}
