#include "layers/render/layer_rerender.h"

#include "errors/error_codes.h"
#include "graphics/geometry/geometry.h"
#include "layers/core/clip_regions.h"
#include "layers/render/layer_image.h"
#include "layers/render/layer_position.h"
#include "layers/core/layer_states.h"

extern "C" int RenderLayerImage(lua_State *L, cxLayer *layer, uint32_t mode) {
    // Display states of their own are not made: the display library scales
    // the composited picture when it presents it.
    if (mode & CX_RENDER_DISPLAYSTATE) return 0;
    cxLayerTransform t = layer->transform;
    if (IsTextLayerType(layer->type)) AnalyzeTransformMatrix(&t);
    int err = 0;
    cxLayerState *made = CopyLayerStateGeometry(layer->base, &err);
    if (!made) return err;
    // A clip region follows the layer's transform unless told not to.
    if (layer->base->clip && !layer->clipOption && !IsIdentityMatrix(t.options.matrix)) {
        const double ox = layer->base->x, oy = layer->base->y;
        cxClipRegion *turned = TransformClipRegion(layer->base->clip, t.options.matrix, ox, oy);
        if (!turned) {
            FreeLayerContent(L, layer->type, made);
            return ERR_MEM;
        }
        ReleaseClipRegion(made->clip);
        made->clip = turned;
    }
    cxLayerState *oldPicture = layer->picture, *oldDisplay = layer->display;
    // Async-draw buffers stay with the display state.
    made->asyncBitmap = oldDisplay->asyncBitmap, made->asyncMask = oldDisplay->asyncMask;
    made->asyncAlpha = oldDisplay->asyncAlpha;
    cxLayerBox box{oldPicture->drawX, oldPicture->drawY, oldPicture->width, oldPicture->height,
                   (mode & CX_RENDER_PREVIOUSBOX) ? 0 : 1};
    // Until the content is rendered the new state has the old image's box.
    made->drawX = oldPicture->drawX, made->drawY = oldPicture->drawY;
    made->width = oldPicture->width, made->height = oldPicture->height;
    layer->picture = layer->display = made;
    oldDisplay->asyncBitmap = oldDisplay->asyncMask = oldDisplay->asyncAlpha = nullptr;
    cxLayerImage img{};
    err = RenderLayerContent(L, layer, made, &t, &img);
    if (!err) StoreLayerImage(L, layer, layer->base->x, layer->base->y, made, &box, &img, 0);
    if (err < 0) err = 0;  // refused, as the console said: the new state stays without an image
    if (err) {
        oldDisplay->asyncBitmap = made->asyncBitmap, oldDisplay->asyncMask = made->asyncMask;
        oldDisplay->asyncAlpha = made->asyncAlpha;
        made->asyncBitmap = made->asyncMask = made->asyncAlpha = nullptr;
        layer->picture = oldPicture, layer->display = oldDisplay;
        FreeLayerContent(L, layer->type, made);
        return err;
    }
    // The old records go unless another slot still holds them.
    if (oldPicture != layer->base) FreeLayerContent(L, layer->type, oldPicture);
    if (oldDisplay != oldPicture && oldDisplay != layer->base) FreeLayerContent(L, layer->type, oldDisplay);
    return 0;
}
