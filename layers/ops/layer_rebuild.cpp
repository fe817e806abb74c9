/*
 * Replaces a layer with a new one built from a given bitmap, mask and alpha channel, keeping the
 * old layer's name, position, anchor, transform, look and place in the list, and finds where a
 * layer keeps its mask and alpha. RebuildLayer reads everything it needs from the old layer first,
 * because AddLayer in replace mode frees it. It calls AddLayer with the display switched by
 * DisplayState, copies the kept geometry onto the layer AddLayer made, and refreshes that layer
 * only when it is shown. On every failure path the given image buffers are freed.
 */
#include "layers/ops/layer_rebuild.h"

#include <cstring>

#include "display/display_record.h"
#include "errors/error_codes.h"
#include "images/brushes/brush.h"
#include "images/core/display_options.h"
#include "layers/core/layer_content.h"
#include "layers/render/layer_insert.h"
#include "layers/core/layer_list.h"
#include "layers/render/layer_position.h"

namespace {

// The target kind DisplayState writes into the display while it is alive.
constexpr uint32_t kOutDisplay = 21;

// The display as RebuildLayer needs it for the call, and back.
struct DisplayState {
    // current is the display record that was active before, d the display being switched; target
    // and layersOn hold d's values to put back.
    cxDisplay *current, *d;
    uint32_t target, layersOn;
    // The old values are read before they are overwritten, and d becomes the current record for
    // the calls made inside the scope.
    DisplayState(cxDisplay *display) : current(GetCurrentDisplay()), d(display) {
        target = d->targetKind, layersOn = d->layersOn;
        SetCurrentDisplayRecord(d);
        d->targetKind = kOutDisplay;
        d->layersOn = 1;
    }
    // Runs at the end of the scope, so the display is back as it was before RebuildLayer looks at
    // AddLayer's result.
    ~DisplayState() {
        d->targetKind = target, d->layersOn = layersOn;
        SetCurrentDisplayRecord(current);
    }
};

}  // namespace

// On success *layer points to the new layer and the buffers belong to it; on any error *layer is
// left as it was and bitmap, mask and alpha are freed. *layer must not be null, because the old
// layer is read before any check.
extern "C" int RebuildLayer(lua_State *L, cxDisplay *d, cxLayer **layer, cxBitmap *bitmap, cxBitmap *mask,
                            cxBitmap *alpha) {
    cxLayer *old = *layer;
    cxBGPic *b = GetLayerBGPic(old);
    auto fail = [&](int err) {
        FreeBitmap(bitmap);
        FreeMask(mask);
        FreeAlphaChannel(alpha);
        return err;
    };
    // Both checks free the buffers too, so the caller never frees them after this call.
    if (!b || !d) return fail(ERR_LAYERRANGE);
    if (!bitmap) return fail(ERR_BITMAP);
    void *content = nullptr;
    // The new layer gets its own copy of the content record; a layer without content passes null
    // on.
    if (old->content && !(content = CopyLayerOwnContent(old->type, old->content))) return fail(ERR_MEM);

    // What the new layer takes over, read before AddLayer frees the old.
    const cxLayer was = *old;
    // Taken by value: the pointers into old become invalid once AddLayer replaces it.
    const cxLayerState base = *old->base, shown = *old->display;
    cxLayerOptions lo;
    InitLayerOptions(&lo);
    lo.name[0] = 0;
    // The whole name: it fits the options' buffer (255 bytes and a zero).
    if (old->name) memcpy(lo.name, old->name, strlen(old->name) + 1);
    lo.hidden = old->hidden;
    lo.transparency = old->transparency;
    lo.shadow = old->shadow;
    lo.border = old->border;
    lo.insertPos = 0;

    cxAddLayerRequest r{};
    r.type = old->type;
    r.source = old->source;
    r.x = shown.drawX, r.y = shown.drawY;
    r.srcX = base.partX, r.srcY = base.partY;
    r.srcWidth = base.srcWidth, r.srcHeight = base.srcHeight;
    // For anim layers partX holds the frame index (PickAnimFrame in the style reader stores it
    // there), so the frame follows the old one.
    r.frame = base.partX;
    r.transform = &was.transform.options;
    r.options = &lo;
    r.content = content;
    // The image is the whole bitmap, shown at the old base state's source size.
    r.image = cxLayerImage{bitmap, mask, alpha, 0, 0, bitmap->width, bitmap->height, 0, 0,
                           base.srcWidth, base.srcHeight, 1};
    // With the replace flag the new layer takes the old one's list position; NOREFRESH leaves
    // drawing to the end of this function.
    r.insertPos = GetLayerListPos(old);
    r.flags = CX_ADDLAYER_REPLACE | CX_ADDLAYER_KEEPFILTERS | CX_ADDLAYER_IMAGEREADY | CX_ADDLAYER_NOREFRESH |
              (old->hidden ? CX_ADDLAYER_HIDDEN : 0u);
    r.bgpic = b;
    cxLayer *made = nullptr;
    int err = 0;
    {
        // The braces bound DisplayState's life to the AddLayer call alone.
        DisplayState keep(d);
        err = AddLayer(L, &r, &made);
    }
    if (err) {
        // was.type equals old->type, the type the content was copied for.
        FreeLayerOwnContent(was.type, content);
        return fail(err);
    }
    // The given position and anchor stay; the image lies where the old
    // one was drawn.
    cxLayerState *s = made->base;
    // AddLayer placed the layer at the drawn position; the base state gets the old base values
    // back so that later moves and anchor changes start from the same point.
    s->x = base.x, s->y = base.y;
    s->anchoredX = base.anchoredX, s->anchoredY = base.anchoredY;
    s->partX = base.partX, s->partY = base.partY;
    made->anchorX = was.anchorX, made->anchorY = was.anchorY;
    made->transform = was.transform;
    made->origin = was.origin;
    made->suppressed = was.suppressed;
    made->shadowFade = was.shadowFade;
    made->borderFade = was.borderFade;
    made->effect = was.effect;
    made->clipOption = was.clipOption;
    // The whole group array is copied, whatever it holds.
    memcpy(made->group, was.group, sizeof made->group);
    *layer = made;
    // The refresh skipped through NOREFRESH happens here, only when the layer is on the display's
    // BGPic and neither hidden nor suppressed.
    if (d->bgpic == b && !made->hidden && !made->suppressed) {
        DisplayState keep(d);
        RefreshLayer(L, made, 1);
    }
    return 0;
}

// The third argument is unused. Both outputs are null first, so types without such slots report
// none. Brush layers point into their brush, which FindBrush must find; anim, BGPic-part and
// text-object layers point into their image content when they have one.
extern "C" int GetLayerMaskSlots(lua_State *L, cxLayer *l, int32_t, cxBitmap ***mask, cxBitmap ***alpha) {
    *mask = *alpha = nullptr;
    switch (l->type) {
    case CX_LAYER_BRUSH:
    case CX_LAYER_BRUSHPART: {
        cxBrush *b = nullptr;
        if (int err = FindBrush(L, l->source, &b, CX_FIND_PENDING | CX_FIND_HARDWARE)) return err;
        *mask = &b->mask, *alpha = &b->alpha;
        return 0;
    }
    case CX_LAYER_ANIM:
    case CX_LAYER_BGPICPART:
    case CX_LAYER_TEXTOBJECT: {
        auto *c = static_cast<cxLayerImageContent *>(l->content);
        if (c) *mask = &c->mask, *alpha = &c->alpha;
        return 0;
    }
    default: return 0;
    }
}
