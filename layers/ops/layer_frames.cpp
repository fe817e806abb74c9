/*
 * Builds and changes what layers show: copies of bitmap rectangles and anim frames as layer
 * content, new layers for brushes, anims, text objects and videos at a list position, and edits of
 * an anim layer's frames. InsertLayerAt and ModifyLayerFrames make their content through
 * MakeAnimFrameContent and CopyImageContent. The frame a layer shows is its states' partX, which
 * SetFrameIndex keeps equal across the base, picture and display states.
 */
#include "layers/ops/layer_frames.h"

#include <algorithm>
#include <cstdlib>

#include "display/display_record.h"
#include "engine/runtime/runtime.h"
#include "errors/error_codes.h"
#include "graphics/editing/bitmap_edit.h"
#include "graphics/geometry/geometry.h"
#include "images/anims/anim.h"
#include "images/brushes/brush.h"
#include "images/core/display_options.h"
#include "layers/render/layer_insert.h"
#include "layers/core/layer_list.h"
#include "layers/render/layer_rerender.h"
#include "layers/render/show_changes.h"
#include "layers/render/text_object_layer.h"
#include "layers/core/layer_states.h"
#include "layers/ops/layer_args.h"
#include "text/library/render_text.h"
#include "text/library/text_objects.h"

namespace {

// Every distinct state of the layer shows frame index.
void SetFrameIndex(cxLayer *l, int32_t index) {
    for (cxLayerState *s : {l->base, l->picture, l->display})
        if (s) s->partX = index;
}

}  // namespace

extern "C" int CopyImageContent(const cxBitmap *bitmap, const cxBitmap *mask, const cxBitmap *alpha, int32_t x,
                                int32_t y, int32_t w, int32_t h, cxLayerImageContent **out) {
    *out = nullptr;
    // A missing bitmap or an empty rectangle is refused before any conversion.
    if (!bitmap || w < 1 || h < 1) return ERR_BITMAP;
    cxBitmap *b = nullptr, *m = nullptr, *a = nullptr;
    if (int err = ConvertBitmapFx(bitmap, mask, alpha, x, y, w, h, &b, &m, &a)) return err;
    *out = NewImageContent(b, m, a, w, h);
    if (*out) return 0;
    // When the content record cannot be made, the converted copies are freed and ERR_MEM is
    // returned.
    FreeBitmap(b);
    FreeMask(m);
    FreeAlphaChannel(a);
    return ERR_MEM;
}

extern "C" int MakeAnimFrameContent(lua_State *L, cxObjectID id, int32_t frame, cxLayerImageContent **out,
                                    int32_t *width, int32_t *height, int32_t *frames) {
    cxBitmap *b = nullptr, *m = nullptr, *a = nullptr;
    int32_t w = 0, hh = 0, n = 0;
    // A null out passes null bitmap pointers, so only the size and frame count are fetched.
    if (int err = LendAnimFrame(L, id, frame, out ? &b : nullptr, out ? &m : nullptr, out ? &a : nullptr, &w, &hh, &n))
        return err;
    if (width) *width = w;
    if (height) *height = hh;
    if (frames) *frames = n;
    if (!out) return 0;
    // The copy is cut to the lent bitmap's size. With no bitmap the width is 0, which
    // CopyImageContent refuses with ERR_BITMAP.
    return CopyImageContent(b, m, a, 0, 0, std::min(w, b ? b->width : 0), std::min(hh, b ? b->height : 0), out);
}

extern "C" int NextAnimFrame(int32_t current, int32_t frames, int32_t frame, int32_t *out) {
    if (frames < 1) return ERR_ANIMFRAME;
    // current is 0-based and the result is 1-based: with 5 frames, current 1 gives 3, and current
    // 4 wraps to 1.
    if (frame == 0) *out = (current + 1) % frames + 1;
    else if (frame == -1) *out = frames;
    else if (frame >= 1 && frame <= frames) *out = frame;
    else return ERR_ANIMFRAME;
    return 0;
}

extern "C" int InsertLayerAt(lua_State *L, int32_t position, int32_t kind, cxObjectID id, int32_t x, int32_t y,
                             int hidden) {
    cxBGPic *b = nullptr;
    if (int err = CheckLayerCommand(nullptr, &b)) return err;
    if (position < 0) return ERR_INVINSERT;
    const int32_t count = CountLayers(b);
    // A position of 0, or one beyond one past the last layer, appends: with 3 layers, 9 becomes 4.
    if (position == 0 || position > count + 1) position = count + 1;
    cxTransformOptions t;
    InitTransformOptions(&t);
    cxLayerOptions lo;
    InitLayerOptions(&lo);
    lo.name[0] = 0;
    cxAddLayerRequest r{};
    r.source = id;
    r.transform = &t;
    r.options = &lo;
    r.insertPos = position;
    // The layer is added without a refresh, so it is drawn once after the lookup below, and only
    // when it is shown.
    r.flags = CX_ADDLAYER_NOREFRESH | (hidden ? CX_ADDLAYER_HIDDEN : 0u);
    r.bgpic = b;
    switch (kind) {
    case CX_OBJ_BRUSH: {
        cxBrush *brush = nullptr;
        if (int err = FindBrush(L, id, &brush, CX_FIND_HARDWARE)) return err;
        r.type = CX_LAYER_BRUSH;
        r.srcWidth = brush->width, r.srcHeight = brush->height;
        r.x = ResolveSpecialX(x, brush->width, b->currentWidth, t.anchorX);
        r.y = ResolveSpecialY(y, brush->height, b->currentHeight, t.anchorY);
        if (int err = AddLayer(L, &r, nullptr)) return err;
        break;
    }
    case CX_OBJ_ANIM: {
        cxLayerImageContent *c = nullptr;
        int32_t w = 0, h = 0;
        if (int err = MakeAnimFrameContent(L, id, 0, &c, &w, &h, nullptr)) return err;
        r.type = CX_LAYER_ANIM;
        r.frame = 0;
        r.content = c;
        r.srcWidth = w, r.srcHeight = h;
        r.x = ResolveSpecialX(x, w, b->currentWidth, t.anchorX);
        r.y = ResolveSpecialY(y, h, b->currentHeight, t.anchorY);
        // The frame content made here is freed only when AddLayer fails.
        if (int err = AddLayer(L, &r, nullptr)) {
            FreeLayerOwnContent(CX_LAYER_ANIM, c);
            return err;
        }
        break;
    }
    case CX_OBJ_TEXTOBJECT: {
        cxTextObject *o = nullptr;
        if (int err = FindTextObject(L, id, &o, 0)) return err;
        cxTextDrawOptions opts;
        InitTextDrawOptions(&opts);
        opts.layer.name[0] = 0;
        opts.layer.insertPos = position;
        opts.layer.hidden = hidden ? 1 : 0;
        const int32_t px = ResolveSpecialX(x, o->width, b->currentWidth, 0);
        const int32_t py = ResolveSpecialY(y, o->height, b->currentHeight, 0);
        if (int err = AddTextObjectLayer(L, id, px, py, &opts)) return err;
        // The text layer draws itself when it is made.
        return GetLayerByPos(b, position) ? 0 : ERR_LAYERRANGE;
    }
    case CX_OBJ_VIDEO: {
        CheckArgCount(L, 5, 6, 6, 0);
        const cxLayerVideoHooks *video = GetLayerVideoHooks();
        // Without a video insert hook, the error is a failed lookup's: ERR_FINDARRAY for an id
        // with a pointer, else ERR_FINDVIDEO, with the number as detail.
        if (!video->insert) {
            SetErrorNumber(id.number);
            return id.pointer ? ERR_FINDARRAY : ERR_FINDVIDEO;
        }
        if (int err = video->insert(L, id, x, y, position, hidden)) return err;
        break;
    }
    default: return ERR_WRONGUSAGE;
    }
    cxLayer *l = GetLayerByPos(b, position);
    if (!l) return ERR_LAYERRANGE;
    if (!hidden && IsLayerDrawn(l)) RefreshLayer(L, l, 1);
    return 0;
}

extern "C" int ModifyLayerFrames(lua_State *L, cxLayer *l, int32_t count, int32_t position) {
    if (l->type != CX_LAYER_ANIM) return ERR_NOANMLAYER;
    int32_t before = 0;
    // This is the frame count before the edit, from which the shown frame's new index is worked
    // out.
    if (int err = LendAnimFrame(L, l->source, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &before)) return err;
    if (position < 0) return ERR_ANIMFRAME;
    if (count == 0) return ERR_WRONGUSAGE;
    // The layer changes its own copy: the script's anim and the other
    // layers that show it keep their frames.
    const bool own = IsAnimPendingFree(L, l->source) && CountLayersShowing(CX_OBJ_ANIM, l->source) == 1;
    // Otherwise the layer switches to a copy. The copy's use count goes up, and the old anim's use
    // count goes down only if the layer had counted as using it.
    if (!own) {
        cxObjectID copy{};
        if (int err = CopyAnimForLayers(L, l->source, &copy)) return err;
        const cxObjectID old = l->source;
        l->source = copy;
        ChangeAnimLayerUse(L, copy, 1);
        if (l->usesSource) ChangeAnimLayerUse(L, old, -1);
        l->usesSource = 1;
    }
    if (int err = ModifyAnimFramesCore(L, l->source, count, position, 1)) return err;
    int32_t after = 0;
    LendAnimFrame(L, l->source, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &after);

    // Where the frame shown went.
    const int32_t shown = l->base->partX;
    int32_t index = shown;
    // On insertion, frames at and after the 0-based place "at" shift by count. With 5 frames,
    // count 2 and position 2 (at 1), shown frame 3 becomes 5. With position 0 (at 5), every frame
    // stays where it is.
    if (count > 0) {
        const int32_t at = position == 0 ? before : position - 1;
        if (shown >= at) index = shown + count;
    } else {
        // Removal takes at most the frames there are. With 5 frames, count -2 and position 2,
        // frames 1 and 2 go: a shown 1 or 2 is lost (-1), a shown 4 becomes 2, and a shown 0
        // stays. With position 0, frames 3 and 4 are removed.
        const int32_t removed = std::min<int32_t>(-count, before);
        const int32_t first = position == 0 ? before - removed : position - 1;
        const int32_t end = std::min(first + removed, before);
        if (shown >= first && shown < end) index = -1;
        else if (shown >= end) index = shown - (end - first);
    }
    // A surviving frame changes only its index; the content is left as it is.
    if (index >= 0 && index < after) {
        SetFrameIndex(l, index);
        return 0;
    }
    // The frame is gone: the first one shows (nothing new when none is
    // left), and the layer is redrawn.
    SetFrameIndex(l, 0);
    if (after > 0) {
        cxLayerImageContent *c = nullptr;
        int32_t w = 0, hh = 0;
        if (int err = MakeAnimFrameContent(L, l->source, 0, &c, &w, &hh, nullptr)) return err;
        // The old content and source size are kept so that a failed render can put them back and
        // free the new content. On success the old content is freed.
        void *old = l->content;
        const int32_t oldW = l->base->srcWidth, oldH = l->base->srcHeight;
        l->content = c;
        l->base->srcWidth = w, l->base->srcHeight = hh;
        DropLayerLook(l);
        if (int err = RenderLayerImage(L, l, IsLayerDrawn(l) ? CX_RENDER_PREVIOUSBOX : 0)) {
            l->content = old;
            l->base->srcWidth = oldW, l->base->srcHeight = oldH;
            FreeLayerOwnContent(CX_LAYER_ANIM, c);
            return err;
        }
        FreeLayerOwnContent(CX_LAYER_ANIM, old);
        SetFrameIndex(l, 0);
        return 0;
    }
    // With no frames left there is no content to make, so a drawn layer is only refreshed.
    if (IsLayerDrawn(l)) RefreshLayer(L, l, 0);
    return 0;
}
