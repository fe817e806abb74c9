// Where an effect draws and what it shows, by target: the display's
// direct-mode target and the output the script selected, then the new
// picture of a brush, a text object, a part of a BGPic or a layer. With
// layers on, a brush, text object or part is shown through a hidden layer
// made for it, and the effect runs on that layer.
#include <cstdlib>

#include "display/blit/safe_blt.h"
#include "errors/error_codes.h"
#include "errors/errors.h"
#include "graphics/blit/blit.h"
#include "graphics/geometry/geometry.h"
#include "images/bgpics/bgpic.h"
#include "images/bgpics/bgpic_fill.h"
#include "images/brushes/brush.h"
#include "images/core/render_target.h"
#include "images/sprites/sprite.h"
#include "layers/core/async_draw.h"
#include "layers/core/layer_list.h"
#include "layers/ops/layer_frames.h"
#include "layers/render/compositor.h"
#include "layers/render/layer_insert.h"
#include "layers/render/layer_position.h"
#include "layers/transitions/effect_run.h"
#include "layers/transitions/effect_traits.h"
#include "text/library/text_objects.h"

namespace cx::fx::engine {

// The direct-mode target of a display (it may be made again meanwhile).
cxBitmap *DisplayTarget(cxEffectInstance *fx) {
    cxEffectRun *run = fx->run;
    cxDisplay *d = run->display;
    if (fx->output) return fx->output;
    if (fx->target == CX_FXTARGET_BGPIC || IsLayerTarget(fx->target))
        return d->layersOn == 1 ? GetCompositionBuffer(fx->L, d) : d->picture;
    return d->picture;
}

// 0 to go on (a selection this effect may use was ended, or kept for an
// async effect), an error, or -1: nothing to do.
int CheckOutput(lua_State *L, cxDisplay *d, cxEffectInstance *fx) {
    if (d->targetKind == kOutDisplay) return 0;
    uint32_t kind = 0;
    if (!GetSelectedKind(&kind)) return -1;
    void *selected = GetSelectedObject(kind);
    if (kind == CX_OBJ_BGPIC) {
        cxBGPic *b = nullptr;
        if (fx->target == CX_FXTARGET_BGPIC && FindBGPic(L, fx->source, &b, 0) == 0 && b == selected) {
            EndRenderTarget(L);
            return 0;
        }
        if (fx->async && d->layersOn && selected == d->bgpic) return 0;
        return ERR_SELECTBG;
    }
    if (kind == CX_OBJ_BRUSH) {
        cxBrush *br = nullptr;
        if (fx->target == CX_FXTARGET_BRUSH && FindBrush(L, fx->source, &br, 0) == 0 && br == selected) {
            EndRenderTarget(L);
            return 0;
        }
    }
    if (kind == CX_OBJ_ANIM) return ERR_SELECTANIM;
    if (d->targetKind == CX_OUTPUT_MASK) return ERR_SELECTMASK;
    if (d->targetKind == CX_OUTPUT_ALPHA) return ERR_SELECTALPHACHANNEL;
    return ERR_SELECTBRUSH;
}

namespace {

int32_t ResolveX(int32_t x, int32_t size, const cxDisplay *d) {
    return IsSpecialX(x) ? ResolveSpecialX(x, size, d->pictureWidth, 0) : x;
}
int32_t ResolveY(int32_t y, int32_t size, const cxDisplay *d) {
    return IsSpecialY(y) ? ResolveSpecialY(y, size, d->pictureHeight, 0) : y;
}

// A hidden layer at the front showing the object; the effect turns to it.
int InsertLayer(cxEffectInstance *fx, cxAddLayerRequest *r) {
    r->insertPos = 0;
    r->flags |= CX_ADDLAYER_HIDDEN | CX_ADDLAYER_NOREFRESH;
    cxLayer *l = nullptr;
    if (int err = AddLayer(fx->L, r, &l)) return err;
    fx->run->inserted = l;
    fx->layer = l;
    fx->target = CX_FXTARGET_LAYER;
    fx->source = cxObjectID{GetLayerListPos(l), nullptr};
    return 0;
}

}  // namespace

int PrepareBrush(cxEffectInstance *fx, cxDisplay *d) {
    cxBrush *br = nullptr;
    if (int err = FindBrush(fx->L, fx->source, &br, 0)) return err;
    if (!br->bitmap) return ERR_BITMAP;
    const int32_t x = ResolveX(fx->dx, br->width, d), y = ResolveY(fx->dy, br->height, d);
    if (d->layersOn) {
        cxAddLayerRequest r{};
        r.type = CX_LAYER_BRUSH;
        r.source = fx->source;
        r.x = x, r.y = y;
        r.srcWidth = br->width, r.srcHeight = br->height;
        return InsertLayer(fx, &r);
    }
    fx->dx = x, fx->dy = y;
    return CopyImage(br->bitmap, br->mask, br->alpha, 0, 0, br->width, br->height, fx, DisplayTarget(fx));
}

int PrepareTextObject(cxEffectInstance *fx, cxDisplay *d) {
    cxTextObject *t = nullptr;
    if (int err = FindTextObject(fx->L, fx->source, &t, 0)) return err;
    if (!t->bitmap) return ERR_BITMAP;
    const int32_t x = IsSpecialX(fx->dx) ? ResolveX(fx->dx, t->width, d) : SaturateInt64(int64_t(fx->dx) + t->offsetX);
    const int32_t y = IsSpecialY(fx->dy) ? ResolveY(fx->dy, t->height, d) : SaturateInt64(int64_t(fx->dy) + t->offsetY);
    if (!d->layersOn) {
        fx->dx = x, fx->dy = y;
        return CopyImage(t->bitmap, t->mask, t->alpha, 0, 0, t->width, t->height, fx, DisplayTarget(fx));
    }
    if (int err = CopyImage(t->bitmap, t->mask, t->alpha, 0, 0, t->width, t->height, fx)) return err;
    // The layer keeps its own copy of the object's image.
    cxLayerImageContent *c = NewImageContent(fx->newImage, fx->newMask, fx->newAlpha, fx->width, fx->height);
    if (!c) return ERR_MEM;
    cxAddLayerRequest r{};
    r.type = CX_LAYER_TEXTOBJECT;
    r.source = fx->source;
    r.x = x, r.y = y;
    r.srcWidth = fx->width, r.srcHeight = fx->height;
    r.content = c;
    r.image = cxLayerImage{fx->newImage, fx->newMask, fx->newAlpha, 0, 0, fx->width, fx->height, 0, 0,
                           fx->width, fx->height, 0};
    r.flags = CX_ADDLAYER_IMAGEREADY;
    if (int err = InsertLayer(fx, &r)) {
        free(c);
        return err;
    }
    fx->ownsNew = fx->ownsMask = fx->ownsAlpha = 0;  // the layer's now
    fx->newImage = fx->newMask = fx->newAlpha = nullptr;
    return 0;
}

int PreparePart(cxEffectInstance *fx, cxDisplay *d) {
    cxBGPic *b = nullptr;
    if (int err = FindBGPic(fx->L, fx->source, &b, 0)) return err;
    if (int err = RealizeBGPic(fx->L, b)) return err;
    if (!b->current.bitmap) return ERR_BITMAP;
    int32_t sx = fx->srcX, sy = fx->srcY, w = fx->width, h = fx->height;
    int32_t x = ResolveX(fx->dx, w, d), y = ResolveY(fx->dy, h, d);
    // The part is cut to the BGPic; the destination moves along.
    const int32_t ox = sx, oy = sy;
    if (!ClipRectToArea(0, 0, b->currentWidth, b->currentHeight, &sx, &sy, &w, &h)) {
        fx->width = fx->height = 0;
        fx->dx = x, fx->dy = y;
        WholeView(fx);
        return 0;
    }
    x = SaturateInt64(int64_t(x) + (sx - ox)), y = SaturateInt64(int64_t(y) + (sy - oy));
    if (!(fx->layersFlag && d->layersOn)) {
        fx->dx = x, fx->dy = y;
        return CopyImage(b->current.bitmap, b->current.mask, b->current.alpha, sx, sy, w, h, fx, DisplayTarget(fx));
    }
    if (int err = CopyImage(b->current.bitmap, b->current.mask, b->current.alpha, sx, sy, w, h, fx)) return err;
    cxLayerImageContent *c = NewImageContent(fx->newImage, fx->newMask, fx->newAlpha, w, h);
    if (!c) return ERR_MEM;
    cxAddLayerRequest r{};
    r.type = CX_LAYER_BGPICPART;
    r.source = fx->source;
    r.x = x, r.y = y;
    r.srcWidth = w, r.srcHeight = h;
    r.content = c;
    if (int err = InsertLayer(fx, &r)) {
        free(c);
        return err;
    }
    fx->ownsNew = fx->ownsMask = fx->ownsAlpha = 0;
    fx->newImage = fx->newMask = fx->newAlpha = nullptr;
    return 0;
}

namespace {

// Layer mode, or may the layer be drawn straight onto the picture?
bool NeedsLayerMode(const cxEffectInstance *fx, const cxDisplay *d, const cxLayer *l, const cxBGPic *b) {
    if (fx->forceRealtime || fx->async || fx->bgpicEmu) return true;
    if (l->transparency || l->border.on || l->shadow.on || LayerHasFilters(l)) return true;
    if (l->borderFade || l->shadowFade) return true;
    if (d->os.scaledWidth || d->autoScale || d->layerScale) return true;
    if (l->display->clip && l->display->clip->shape) return true;
    // Drawn straight onto the picture only where the window shows the
    // layer's BGPic now and nothing lies over the layer.
    if (d->targetKind != kOutDisplay || b != d->bgpic) return true;
    if (!IsLayerUncovered(b, l)) return true;
    const cxLayerState *s = l->display;
    if (RectOverlapsSprites(b, s->drawX, s->drawY, s->width, s->height)) return true;
    if (fx->reverse && (fx->run->traits->flags & CX_FXT_HIDE_LAYERMODE)) return true;
    return false;
}

}  // namespace

int PrepareLayer(cxEffectInstance *fx, cxDisplay *d) {
    cxEffectRun *run = fx->run;
    cxBGPic *b = GetDisplayLayerBGPic(d);
    if (!d->layersOn || !b) return ERR_NOLAYERS;
    cxLayer *l = fx->layer ? fx->layer : GetLayerByPos(b, fx->source.number);
    if (!l) {
        SetErrorNumber(fx->source.number);
        return ERR_LAYERRANGE;
    }
    if (l->effect || IsAsyncDrawObject(l)) return ERR_ALREADYASYNC;
    // A playing video changes the layer every frame: the effect must take
    // its image anew each frame, as an asynchronous one does.
    if (!fx->async && IsLayerVideoPlaying(l)) {
        fx->async = 1;
        run->driveHere = true;
    }
    fx->layer = l;
    run->bgpic = b;
    run->savedHidden = l->hidden;
    fx->layerMode = NeedsLayerMode(fx, d, l, b) ? 1 : 0;
    if (int err = ReadLayerImage(fx, l)) return err;
    if (fx->bgpicEmu && fx->width > 0 && fx->height > 0) {
        // The emulated BGPic stands in for what lies behind the layer.
        cxBGPic *emu = nullptr;
        if (int err = FindBGPic(fx->L, fx->emuBGPic, &emu, 0)) return err;
        if (int err = RealizeBGPic(fx->L, emu)) return err;
        fx->oldImage = AllocBitmap(fx->width, fx->height, CX_ALLOC_CLEAR, 0);
        if (!fx->oldImage) return ERR_BITMAP;
        int32_t x = fx->dx, y = fx->dy, w = fx->width, h = fx->height;
        if (emu->current.bitmap && ClipRectToArea(0, 0, emu->currentWidth, emu->currentHeight, &x, &y, &w, &h))
            BltBitmap(emu->current.bitmap, x, y, fx->oldImage, x - fx->dx, y - fx->dy, w, h);
    }
    l->effect = 1;
    if (fx->layerMode) {
        run->present = kPresentLayer;
        l->hidden = 0;
        l->suppressed = 0;
        return 0;
    }
    run->present = kPresentRefresh;
    fx->drawTarget = DisplayTarget(fx);
    if (!fx->drawTarget) return ERR_BITMAP;
    if (fx->reverse) {
        // Hiding outside layer mode uncovers what lies under the layer.
        cxBitmap *under = nullptr;
        if (fx->width > 0 && fx->height > 0) {
            if (int err = CaptureNew(fx, l, &under)) return err;
        }
        // The old picture shows the layer.
        if (fx->width > 0 && fx->height > 0 && !fx->oldImage) {
            if (int err = CaptureNew(fx, nullptr, &fx->oldImage)) {
                FreeBitmap(under);
                return err;
            }
        }
        FreeNew(fx);
        fx->newImage = under;
        fx->ownsNew = under ? 1 : 0;
    } else {
        l->hidden = 1;
    }
    return 0;
}

}  // namespace cx::fx::engine
