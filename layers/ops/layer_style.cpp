/*
 * Puts a checked style edit into a layer and offers the entry points that change layers by table,
 * by entry, or by position and frame. ApplyLayerStyle and ApplyLayerStyleEntry read into a
 * cxStyleEdit and hand it to CommitStyleEdit. That function writes the edit into the layer,
 * keeping a Saved copy to put back if rendering fails, then moves the holds on sources, frees the
 * replaced content and clip, and works out the new position and list place. ChangeLayers wraps a
 * batch of such changes so that the dirty boxes are redrawn once and the BGPic is marked changed
 * even when a reader raises an error. The border and shadow setters change one block and redraw
 * the union of the old and new bounds.
 */
#include "layers/ops/layer_style.h"

#include <cmath>
#include <cstring>

#include "display/display_record.h"
#include "engine/runtime/runtime.h"
#include "errors/error_codes.h"
#include "graphics/geometry/geometry.h"
#include "images/anims/anim.h"
#include "images/brushes/brush.h"
#include "layers/core/clip_regions.h"
#include "layers/core/layer_bounds.h"
#include "layers/render/compositor.h"
#include "layers/core/layer_content.h"
#include "layers/render/layer_insert.h"
#include "layers/core/layer_list.h"
#include "layers/render/layer_position.h"
#include "layers/render/layer_rerender.h"
#include "layers/render/show_changes.h"
#include "layers/core/layer_states.h"
#include "layers/ops/layer_args.h"
#include "layers/ops/layer_style_keys.h"
#include "layers/ops/layer_style_table.h"

namespace {

// Two IDs match only when both the number and the pointer are equal.
bool SameID(cxObjectID a, cxObjectID b) { return a.number == b.number && a.pointer == b.pointer; }

// Brush and brush-part layers both hold a brush, so they share the use counting.
bool ShowsBrush(int32_t type) { return type == CX_LAYER_BRUSH || type == CX_LAYER_BRUSHPART; }

// A layer's hold on the brush or anim it shows: taken (1 when it was) or
// let go.
bool TakeUse(lua_State *L, int32_t type, cxObjectID id) {
    if (ShowsBrush(type)) {
        cxBrush *b = nullptr;
        if (FindBrush(L, id, &b, CX_FIND_PENDING | CX_FIND_HARDWARE)) return false;
        AddBrushLayerUse(b);
        return true;
    }
    if (type == CX_LAYER_ANIM) {
        ChangeAnimLayerUse(L, id, 1);
        return true;
    }
    if (type == CX_LAYER_BGPICPART) {
        cxBGPic *b = nullptr;
        if (FindBGPic(L, id, &b, CX_FIND_PENDING)) return false;
        AddBGPicLayerUse(b);
        return true;
    }
    return false;
}

// Mirrors TakeUse. A brush or BGPic that can no longer be found is skipped without an error.
void ReleaseUse(lua_State *L, int32_t type, cxObjectID id) {
    if (ShowsBrush(type)) {
        cxBrush *b = nullptr;
        if (!FindBrush(L, id, &b, CX_FIND_PENDING | CX_FIND_HARDWARE)) DropBrushLayerUse(L, b);
    } else if (type == CX_LAYER_ANIM) {
        ChangeAnimLayerUse(L, id, -1);
    } else if (type == CX_LAYER_BGPICPART) {
        cxBGPic *b = nullptr;
        if (!FindBGPic(L, id, &b, CX_FIND_PENDING)) DropBGPicLayerUse(L, b);
    }
}

// Compares every field CommitStyleEdit needs in order to decide whether the cached look must go.
bool SameShadow(const cxShadowOptions &a, const cxShadowOptions &b) {
    return a.on == b.on && a.colour == b.colour && a.size == b.size && a.direction == b.direction &&
           a.radius == b.radius && a.sigma == b.sigma;
}

// Compares the on flag, colour and size, the fields the border block holds.
bool SameBorder(const cxBorderOptions &a, const cxBorderOptions &b) {
    return a.on == b.on && a.colour == b.colour && a.size == b.size;
}

// Compares all CX_FILTER_SLOTS slots: active flag, priority, the ints array byte for byte, and the
// four arguments.
bool SameFilters(const cxFilter *a, const cxFilter *b) {
    for (int i = 0; i < CX_FILTER_SLOTS; ++i) {
        if (a[i].active != b[i].active || a[i].priority != b[i].priority) return false;
        if (memcmp(a[i].ints, b[i].ints, sizeof a[i].ints) != 0) return false;
        for (int k = 0; k < 4; ++k)
            if (a[i].args[k] != b[i].args[k]) return false;
    }
    return true;
}

// The distinct states of a layer.
int States(cxLayer *l, cxLayerState *out[3]) {
    int n = 0;
    for (cxLayerState *s : {l->base, l->picture, l->display}) {
        bool seen = !s;
        for (int i = 0; i < n; ++i) seen = seen || out[i] == s;
        if (!seen) out[n++] = s;
    }
    return n;
}

// A position key against the current position: keep, relative, special
// (against the size shown), or as it is.
int64_t ResolveCoord(int64_t v, int64_t current, bool horizontal, int32_t size, int32_t room, double anchor) {
    if (v == CX_LAYER_KEEP) return current;
    if (v >= CX_LAYER_RELATIVE_MIN && v <= CX_LAYER_RELATIVE_MAX) return current + (v - CX_LAYER_KEEP);
    const int32_t c = SaturateInt64(v);
    return horizontal ? ResolveSpecialX(c, size, room, anchor) : ResolveSpecialY(c, size, room, anchor);
}

// How far the position moves so that the image stays where it was when
// only its anchor changes (the renderers place an image by its anchor).
int64_t AnchorShift(double before, double after, int32_t shown) {
    return -int64_t(before * shown) + int64_t(after * shown);
}

// What the edit replaces, to be put back when rendering fails.
struct Saved {
    int32_t type;
    cxObjectID source;
    void *content;
    int32_t partX, partY, srcWidth, srcHeight;
    cxLayerTransform transform;
    double anchorX, anchorY;
    int32_t transparency;
    uint32_t hidden;
    cxShadowOptions shadow;
    cxBorderOptions border;
    cxFilter filters[CX_FILTER_SLOTS];
    uint32_t movingFilters, clipOption;
    cxClipRegion *clip;

    explicit Saved(const cxLayer *l)
        : type(l->type), source(l->source), content(l->content), partX(l->base->partX), partY(l->base->partY),
          srcWidth(l->base->srcWidth), srcHeight(l->base->srcHeight), transform(l->transform), anchorX(l->anchorX),
          anchorY(l->anchorY), transparency(l->transparency), hidden(l->hidden), shadow(l->shadow),
          border(l->border), movingFilters(l->movingFilters), clipOption(l->clipOption), clip(l->base->clip) {
        memcpy(filters, l->filters, sizeof filters);
    }
    void Restore(cxLayer *l) const {
        l->type = type, l->source = source, l->content = content;
        l->base->partX = partX, l->base->partY = partY;
        l->base->srcWidth = srcWidth, l->base->srcHeight = srcHeight;
        l->transform = transform, l->anchorX = anchorX, l->anchorY = anchorY;
        l->transparency = transparency, l->hidden = hidden;
        l->shadow = shadow, l->border = border;
        memcpy(l->filters, filters, sizeof filters);
        l->movingFilters = movingFilters, l->clipOption = clipOption;
        l->base->clip = clip;
    }
};

// Runs apply on the output BGPic's layers as one change: what it changed
// before an error is shown all the same, also when a table reader raises
// its error, and the boxes are redrawn once unless noRefresh.
template <class Apply> int ChangeLayers(lua_State *L, int noRefresh, Apply &&apply) {
    cxBGPic *b = nullptr;
    if (int err = CheckLayerCommand(nullptr, &b)) return err;
    cxDirtyRects *dirty = noRefresh ? nullptr : BeginLayerChanges();
    uint32_t kinds = 0;
    auto finish = [&] {
        if (dirty) EndLayerChanges(L, dirty);
        if (kinds) FreeObjectKinds(L, kinds);
        MarkLayersChanged(b);
    };
    int err = 0;
    try {
        err = apply(b, dirty, &kinds);
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return err;
}

// Applies the (layer, table) pairs from index first on.
int ApplyPairs(lua_State *L, int first, int count, int noRefresh) {
    // Stack index i names a layer and i + 1 its table, so count must be even and at least 2. The
    // first error stops the loop; pairs already applied stay applied.
    if (count < 2 || count % 2) return ERR_MISSINGPARAMTR;
    return ChangeLayers(L, noRefresh, [&](cxBGPic *b, cxDirtyRects *dirty, uint32_t *kinds) -> int {
        for (int i = first; i < first + count; i += 2) {
            int32_t pos = 0;
            cxLayer *l = nullptr;
            if (int err = FindLayer(L, i, b, &pos)) return err;
            if (int err = LayerAtPosition(b, pos, &l)) return err;
            if (!lua_istable(L, i + 1)) {
                SetErrorNumber(i + 1);
                return ERR_TABEXPECTED;
            }
            if (int err = ApplyLayerStyle(L, l, i + 1, dirty, kinds)) return err;
        }
        return 0;
    });
}

}  // namespace

// A content change is also reported when the edit owns a record, even one equal to the layer's. A
// clip option change counts only when the base state has a clip. Any given x or y, or any nonzero
// translate or shift, counts as a move even if the layer ends where it was.
uint32_t StyleEditChanges(const cxStyleEdit *e) {
    const cxLayer *l = e->layer;
    const cxLayerState *base = l->base;
    uint32_t changes = 0;
    const bool sourceChanged = e->type != l->type || !SameID(e->source, l->source);
    if (e->ownsContent || sourceChanged || e->content != l->content || e->partX != base->partX ||
        e->partY != base->partY || e->srcWidth != base->srcWidth || e->srcHeight != base->srcHeight)
        changes |= kStyleCommitContent;
    const cxTransformOptions &ot = l->transform.options, &nt = e->transform.options;
    if (memcmp(ot.matrix, nt.matrix, sizeof ot.matrix) != 0 || ot.smoothScale != nt.smoothScale ||
        e->anchorX != l->anchorX || e->anchorY != l->anchorY)
        changes |= kStyleCommitTransform;
    if ((e->clipSet && e->clip != base->clip) || (e->clipOption != l->clipOption && base->clip))
        changes |= kStyleCommitClip;
    if (!SameFilters(e->filters, l->filters) || !SameShadow(e->shadow, l->shadow) || !SameBorder(e->border, l->border))
        changes |= kStyleCommitLook;
    if (e->transparency != l->transparency || e->hidden != l->hidden) changes |= kStyleCommitShow;
    if (e->hasX || e->hasY || e->translateX || e->translateY || e->shiftX || e->shiftY) changes |= kStyleCommitPlace;
    if (e->hasZ) changes |= kStyleCommitOrder;
    return changes;
}

// The order matters: the old box is queued, the values written, the layer rendered, and only after
// a render that succeeds are ownership, position and list place changed, so that a failed render
// can be undone fully.
int CommitStyleEdit(lua_State *L, cxStyleEdit *e, cxDirtyRects *dirty, uint32_t *kinds) {
    cxLayer *l = e->layer;
    cxLayerState *base = l->base;
    const bool sourceChanged = e->type != l->type || !SameID(e->source, l->source);
    const bool anchorChanged = e->anchorX != l->anchorX || e->anchorY != l->anchorY;
    const uint32_t changes = StyleEditChanges(e);
    // A layer of type CX_LAYER_NOOBJECT has nothing to render, even when its content or transform
    // changed.
    const bool render = (changes & kStyleCommitRender) && e->type != CX_LAYER_NOOBJECT;
    const bool look = (changes & kStyleCommitLook) != 0;

    // Queued before any value changes, so that the area the layer covered before is redrawn too.
    if (dirty) QueueLayerBox(L, dirty, l);
    const Saved saved(l);
    l->type = e->type;
    l->source = e->source;
    l->content = e->content;
    base->partX = e->partX, base->partY = e->partY;
    base->srcWidth = e->srcWidth, base->srcHeight = e->srcHeight;
    l->transform = e->transform;
    l->anchorX = e->anchorX, l->anchorY = e->anchorY;
    l->transparency = e->transparency;
    l->hidden = e->hidden;
    l->shadow = e->shadow;
    l->border = e->border;
    memcpy(l->filters, e->filters, sizeof l->filters);
    // Worked out from the new filters, after they were copied in.
    l->movingFilters = HasPixelMovingFilters(l) ? 1 : 0;
    l->clipOption = e->clipOption;
    if (e->clipSet) base->clip = e->clip;
    // The cached look was built from the old values, so it goes before the new render or look is
    // used.
    if (look || render) DropLayerLook(l);
    if (render) {
        if (int err = RenderLayerImage(L, l, 0)) {
            // The edit still owns what it made; the layer gets its own back.
            saved.Restore(l);
            return err;
        }
    }

    // From here on the layer owns what the edit made.
    if (sourceChanged) {
        // The new hold is taken before the old one is let go; usesSource says whether the old hold
        // was ever taken.
        const bool took = TakeUse(L, l->type, l->source);
        if (l->usesSource) ReleaseUse(L, saved.type, saved.source);
        l->usesSource = took ? 1 : 0;
        // The object the layer stopped showing may now be free of users, so its kind is passed on
        // for deferred freeing.
        if (kinds) *kinds |= LayerFreeKindOf(saved.type);
    }
    // Only a record that was really replaced is freed; when the edit kept the layer's own pointer
    // nothing is freed.
    if (saved.content && saved.content != l->content) FreeLayerOwnContent(saved.type, saved.content);
    // Clearing ownership keeps the edit's destructor from freeing what now belongs to the layer;
    // clip is cleared for the same reason.
    e->ownsContent = false;
    if (e->clipSet) {
        // The old clip is released only when the layer no longer points to it.
        if (saved.clip && saved.clip != l->base->clip) ReleaseClipRegion(saved.clip);
        e->clip = nullptr;
    }

    cxLayerState *states[3];
    const int n = States(l, states);
    if (render) {
        // The anchored positions follow the new anchor; the rendered image
        // lies where the renderer put it.
        for (int i = 0; i < n; ++i) {
            cxLayerState *s = states[i];
            // For example x = 100, anchorX = 0.5 and srcWidth = 40 give anchoredX = 80.
            s->anchoredX = SaturateInt64(int64_t(s->x) - int64_t(l->anchorX * base->srcWidth));
            s->anchoredY = SaturateInt64(int64_t(s->y) - int64_t(l->anchorY * base->srcHeight));
        }
    }
    const cxLayerState *d = l->display;
    int64_t x = base->x, y = base->y;
    // The size shown: the image's, or the box of a shape or path.
    int32_t bx = 0, by = 0, bw = d->width, bh = d->height;
    // Shape and path layers report the box they draw; other layers keep the displayed size set
    // just above.
    GetLayerBox(l, d, &bx, &by, &bw, &bh);
    // Without an explicit x, an anchor change moves the position so that the image stays where it
    // was on screen.
    if (anchorChanged && !e->hasX) x += AnchorShift(saved.anchorX, l->anchorX, bw);
    if (anchorChanged && !e->hasY) y += AnchorShift(saved.anchorY, l->anchorY, bh);
    // Translations and box shifts are added first; an absolute x or y then replaces the sum, while
    // a relative one adds to it.
    x += e->translateX + e->shiftX, y += e->translateY + e->shiftY;
    const cxBGPic *b = GetLayerBGPic(l);
    // room is the BGPic's current size, or 0 when the layer has no BGPic.
    if (e->hasX) x = ResolveCoord(e->x, x, true, bw, b ? b->currentWidth : 0, l->anchorX);
    if (e->hasY) y = ResolveCoord(e->y, y, false, bh, b ? b->currentHeight : 0, l->anchorY);
    const int32_t nx = SaturateInt64(x), ny = SaturateInt64(y);
    // Each distinct state is moved, and only when the saturated position really differs from the
    // base state's.
    if (nx != base->x || ny != base->y)
        for (int i = 0; i < n; ++i) SetStatePosition(l, states[i], nx, ny);
    // The BGPic is marked changed only when SetLayerListPos reports that the order changed.
    if (e->hasZ && SetLayerListPos(l, e->z)) MarkLayersChanged(GetLayerBGPic(l));
    // The box after the change is queued, so both the old and the new area get redrawn.
    if (dirty) QueueLayerBox(L, dirty, l);
    return 0;
}

// edit is destroyed on return, so on a read or commit error whatever it still owns is freed.
extern "C" int ApplyLayerStyle(lua_State *L, cxLayer *layer, int table, cxDirtyRects *dirty, uint32_t *kinds) {
    cxStyleEdit edit(layer);
    if (int err = ReadStyleEdit(L, table, &edit)) return err;
    return CommitStyleEdit(L, &edit, dirty, kinds);
}

extern "C" int ApplyLayerStyleEntry(lua_State *L, cxLayer *layer, const cxLayerStyleEntry *entry,
                                    cxDirtyRects *dirty, uint32_t *kinds) {
    cxStyleEdit edit(layer);
    if (int err = ReadStyleEntry(L, entry, &edit)) return err;
    return CommitStyleEdit(L, &edit, dirty, kinds);
}

// Pairs start at stack index 1.
extern "C" int SetLayerStyleByID(lua_State *L, int count, int noRefresh) { return ApplyPairs(L, 1, count, noRefresh); }

// frame 0 means no frame is given, so hasFrame is set only for a nonzero frame.
extern "C" int SetLayerPosFrame(lua_State *L, cxLayer *layer, int32_t x, int32_t y, int32_t frame, int noRefresh) {
    const cxLayerStyleEntry entry{1, 1, frame != 0, x, y, frame};
    // The layer is found again as a script names it: by its name when it
    // has one, else by its position (-1 off the output BGPic).
    const int32_t at = layer->name ? 0 : GetLayerPos(layer);
    return ChangeLayers(L, noRefresh, [&](cxBGPic *b, cxDirtyRects *dirty, uint32_t *kinds) -> int {
        int32_t pos = at;
        // FindLayerPosByName gives 0 when no layer has the name.
        if (layer->name && !(pos = FindLayerPosByName(b, layer->name))) {
            SetErrorDetail(layer->name);
            return ERR_FINDLAYER;
        }
        cxLayer *l = nullptr;
        if (int err = LayerAtPosition(b, pos, &l)) return err;
        return ApplyLayerStyleEntry(L, l, &entry, dirty, kinds);
    });
}

// Nothing happens when the border is off both before and after. The bounds are taken before and
// after the change and joined, so a border that shrinks still clears its old pixels. Both the
// state extras and the shadows are freed because they were built from the old look. Only a drawn
// layer on the output BGPic marks its area dirty.
extern "C" void SetLayerBorderBlock(lua_State *L, cxLayer *l, const cxBorderOptions *border) {
    if (!border->on && !l->border.on) return;
    int32_t x = 0, y = 0, w = 0, h = 0, nx, ny, nw, nh;
    GetLayerBounds(L, l, l->display, &x, &y, &w, &h);
    l->border = *border;
    FreeLayerStateExtras(l);
    FreeLayerShadows(l);
    GetLayerBounds(L, l, l->display, &nx, &ny, &nw, &nh);
    UnionRect(&x, &y, &w, &h, nx, ny, nw, nh);
    if (IsLayerDrawn(l) && GetLayerBGPic(l) == GetLayerOutputBGPic()) MarkRectDirty(L, x, y, w, h);
}

// Same steps as the border setter, but only the cached shadows are freed.
extern "C" void SetLayerShadowBlock(lua_State *L, cxLayer *l, const cxShadowOptions *shadow) {
    if (!shadow->on && !l->shadow.on) return;
    int32_t x = 0, y = 0, w = 0, h = 0, nx, ny, nw, nh;
    GetLayerBounds(L, l, l->display, &x, &y, &w, &h);
    l->shadow = *shadow;
    FreeLayerShadows(l);
    GetLayerBounds(L, l, l->display, &nx, &ny, &nw, &nh);
    UnionRect(&x, &y, &w, &h, nx, ny, nw, nh);
    if (IsLayerDrawn(l) && GetLayerBGPic(l) == GetLayerOutputBGPic()) MarkRectDirty(L, x, y, w, h);
}
