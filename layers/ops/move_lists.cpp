/*
 * Keeps lists of queued layer changes (moves, hides, removals, brush inserts, frame steps and
 * undos) as runtime objects, and carries a list out in three passes before redrawing what changed.
 * CmdAddMove appends an entry to a list, creating the list on demand; CmdDoMove runs
 * CarryOutMoveList; CmdClearMove frees the list. FirstPass handles entries that name a layer by
 * position, plus undo and brush inserts. SecondPass matches the remaining entries against existing
 * layers by origin ID, and ThirdPass inserts new layers for whatever is still not done. Each pass
 * sets done[i] and may record a dirty box with SetBox; RedrawBoxes merges those boxes and marks
 * each merged area dirty once.
 */
#include "layers/ops/move_lists.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "display/display_record.h"
#include "engine/runtime/runtime.h"
#include "errors/error_codes.h"
#include "errors/errors.h"
#include "graphics/geometry/geometry.h"
#include "images/bgpics/bgpic.h"
#include "layers/core/async_draw.h"
#include "layers/render/compositor.h"
#include "layers/render/layer_insert.h"
#include "layers/core/layer_list.h"
#include "layers/render/layer_position.h"
#include "layers/render/show_changes.h"
#include "layers/ops/layer_frames.h"
#include "layers/ops/layer_remove.h"
#include "layers/ops/layer_style.h"

namespace {

// Registry of every list made by CmdAddMove; FindMoveList searches it and FreeAllMoveLists empties
// it.
cxObjectList g_lists = {CX_OBJ_MOVELIST, ERR_FINDMOVE, nullptr, nullptr};

// Clamps 64-bit sums so corner arithmetic cannot wrap, e.g. x = INT32_MAX - 1 with w = 10 gives
// INT32_MAX.
int32_t Sat(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// IDs match only when both the number and the pointer are equal.
bool SameID(cxObjectID a, cxObjectID b) { return a.number == b.number && a.pointer == b.pointer; }

// A number argument: truncated and saturated; NaN is refused. Absent: 0.
int NumberArg(lua_State *L, int index, int32_t *out) {
    *out = 0;
    // A missing or nil argument leaves *out at 0 and succeeds.
    if (lua_gettop(L) < index || lua_isnil(L, index)) return 0;
    const double v = luaL_checknumber(L, index);
    // NaN is checked first because it fails both range comparisons below. Other values are clamped
    // then truncated: 3.9 gives 3, -2.5 gives -2, 1e12 gives INT32_MAX.
    if (std::isnan(v)) return ERR_WRONGUSAGE;
    *out = v <= INT32_MIN ? INT32_MIN : v >= INT32_MAX ? INT32_MAX : int32_t(v);
    return 0;
}

// For these types the entry's id.number is a layer position, resolved by FindLayer in CmdAddMove
// and looked up again in FirstPass.
bool IsLayerOperation(int32_t type) {
    return type == CX_MOVEOP_LAYER || type == CX_MOVEOP_HIDELAYER || type == CX_MOVEOP_REMOVELAYER ||
           type == CX_MOVEOP_NEXTFRAME2;
}

// The box (x, y, w, h) becomes the entry's when it lies at least partly on
// the output BGPic.
bool OnBGPic(int32_t x, int32_t y, int32_t w, int32_t h) {
    // With no output BGPic, or with an empty box, nothing is recorded.
    const cxBGPic *b = GetLayerOutputBGPic();
    return b && w > 0 && h > 0 && RectsOverlapWH(x, y, w, h, 0, 0, b->currentWidth, b->currentHeight);
}

// Boxes are kept as inclusive corners: x = 10 with w = 5 gives x1 = 10 and x2 = 14.
void SetBox(cxMoveList *m, int32_t i, int32_t x, int32_t y, int32_t w, int32_t h) {
    m->hasBox[i] = 1;
    m->x1[i] = x, m->y1[i] = y;
    m->x2[i] = Sat(int64_t(x) + w - 1), m->y2[i] = Sat(int64_t(y) + h - 1);
}

void LayerBox(lua_State *L, cxLayer *l, int32_t box[4]) { GetLayerBounds(L, l, l->display, &box[0], &box[1], &box[2], &box[3]); }

// Merges the boxes until no two overlap, then redraws each once.
void RedrawBoxes(lua_State *L, cxMoveList *m) {
    // Whole scans repeat until one merges nothing, because a box grown by a merge may now overlap
    // a box checked earlier. A box merged into another loses hasBox and is skipped afterwards.
    for (bool merged = true; merged;) {
        merged = false;
        for (int32_t i = 0; i < m->count; ++i) {
            if (!m->hasBox[i]) continue;
            for (int32_t j = 0; j < m->count; ++j) {
                if (j == i || !m->hasBox[j] ||
                    !RectsOverlap(m->x1[i], m->y1[i], m->x2[i], m->y2[i], m->x1[j], m->y1[j], m->x2[j], m->y2[j]))
                    continue;
                m->x1[i] = std::min(m->x1[i], m->x1[j]), m->y1[i] = std::min(m->y1[i], m->y1[j]);
                m->x2[i] = std::max(m->x2[i], m->x2[j]), m->y2[i] = std::max(m->y2[i], m->y2[j]);
                m->hasBox[j] = 0;
                merged = true;
            }
        }
    }
    // Turns inclusive corners back into sizes: x1 = 10 and x2 = 14 give a width of 5.
    for (int32_t i = 0; i < m->count; ++i)
        if (m->hasBox[i])
            MarkRectDirty(L, m->x1[i], m->y1[i], Sat(int64_t(m->x2[i]) - m->x1[i] + 1),
                          Sat(int64_t(m->y2[i]) - m->y1[i] + 1));
}

// The frame count of an anim layer's anim.
int AnimFrames(lua_State *L, cxLayer *l, int32_t *frames) {
    // Layers that are not anims are refused; only the frame count is asked of
    // MakeAnimFrameContent.
    if (l->type != CX_LAYER_ANIM) return ERR_WRONGUSAGE;
    return MakeAnimFrameContent(L, l->source, 0, nullptr, nullptr, nullptr, frames);
}

// NEXTFRAME and NEXTFRAME2: the frame (1-based, 0 keeps it) and the move,
// with the box the layer covered before either.
int FrameAndMove(lua_State *L, cxLayer *l, cxMoveList *m, int32_t i, int32_t frame) {
    // The box is taken before the frame changes and passed on as oldBox, so the redraw covers both
    // the old and the new area.
    int32_t old[4];
    LayerBox(L, l, old);
    if (int err = SetLayerPosFrame(L, l, CX_LAYER_KEEP, CX_LAYER_KEEP, frame, 1)) return err;
    MoveLayerForMoveList(L, l, m, i, 0, old);
    return 0;
}

// A layer made hidden at a place of the list, then shown: DoMove draws it
// with the rest.
int InsertQuietly(lua_State *L, cxBGPic *b, int32_t position, int32_t kind, cxObjectID id, int32_t x, int32_t y,
                  cxLayer **out) {
    // A position of 0, or one past the end, appends the layer: with 3 layers, position 9 becomes
    // 4.
    const int32_t count = CountLayers(b);
    if (position == 0 || position > count + 1) position = count + 1;
    if (int err = InsertLayerAt(L, position, kind, id, x, y, 1)) return err;
    *out = GetLayerByPos(b, position);
    if (!*out) return ERR_LAYERRANGE;
    (*out)->hidden = 0;
    // hidden was cleared directly, so the layer list is flagged as changed here.
    MarkLayersChanged(b);
    return 0;
}

// Stops at the first error; entries already applied stay applied, and CarryOutMoveList still
// redraws their boxes.
int FirstPass(lua_State *L, cxBGPic *b, cxMoveList *m) {
    for (int32_t i = 0; i < m->count; ++i) {
        const int32_t type = m->type[i];
        cxLayer *l = nullptr;
        // A position with no layer aborts the run with ERR_LAYERRANGE before any change for this
        // entry.
        if (IsLayerOperation(type) && !(l = GetLayerByPos(b, m->id[i].number))) return ERR_LAYERRANGE;
        switch (type) {
        case CX_MOVEOP_UNDO: {
            // A b of 0 is stored back as 1 before it is passed to FindLayerOfObject.
            if (m->b[i] == 0) m->b[i] = 1;
            int32_t box[4] = {0, 0, 0, 0};
            if (int err = FindLayerOfObject(L, m->a[i], m->id[i], m->b[i], 1, box, nullptr)) return err;
            if (OnBGPic(box[0], box[1], box[2], box[3])) SetBox(m, i, box[0], box[1], box[2], box[3]);
            m->done[i] = 1;
            break;
        }
        case CX_MOVEOP_REMOVELAYER: {
            // Async-draw layers cannot be removed through a list.
            if (IsAsyncDrawObject(l)) return ERR_REMADLAYER;
            int32_t box[4] = {0, 0, 0, 0};
            // Visibility is read before the layer is unlinked: a hidden or suppressed layer's
            // removal needs no redraw.
            const bool drawn = !l->hidden && !l->suppressed;
            UnlinkLayer(L, l, 1, box, nullptr, 1);
            if (drawn && OnBGPic(box[0], box[1], box[2], box[3])) SetBox(m, i, box[0], box[1], box[2], box[3]);
            m->done[i] = 1;
            break;
        }
        case CX_MOVEOP_LAYER: MoveLayerForMoveList(L, l, m, i, 0, nullptr); break;
        case CX_MOVEOP_INSERTBRUSH: {
            cxLayer *made = nullptr;
            // c holds the layer position FindLayer gave in CmdAddMove, or 0 to append.
            if (int err = InsertQuietly(L, b, m->c[i], CX_OBJ_BRUSH, m->id[i], m->a[i], m->b[i], &made)) return err;
            RecordLayerBoxForMoveList(L, made, m, i);
            break;
        }
        case CX_MOVEOP_HIDELAYER:
            // The box is recorded before hiding, so the area the layer covered is redrawn.
            RecordLayerBoxForMoveList(L, l, m, i);
            l->hidden = 1;
            MarkLayersChanged(b);
            break;
        case CX_MOVEOP_NEXTFRAME2: {
            int32_t frames = 0;
            // AnimFrames refuses layers that are not anims before c is set as the frame.
            if (int err = AnimFrames(L, l, &frames)) return err;
            if (int err = FrameAndMove(L, l, m, i, m->c[i])) return err;
            break;
        }
        default: break;
        }
    }
    return 0;
}

// Entries for objects already shown take the first layer (from the back)
// that shows them.
int SecondPass(lua_State *L, cxBGPic *b, cxMoveList *m) {
    // An entry whose layer type does not fit stays not done and is tried against later layers. An
    // entry that is handled sets done, so no later layer takes it.
    for (cxLayer *l = LayerOfNode(b->layers.head); l; l = NextLayer(l)) {
        for (int32_t i = 0; i < m->count; ++i) {
            if (m->done[i] || !SameID(m->id[i], l->origin)) continue;
            const int32_t type = m->type[i];
            if ((type == CX_MOVEOP_BRUSH || type == CX_MOVEOP_TEXTOBJECT) && l->type == type) {
                MoveLayerForMoveList(L, l, m, i, 0, nullptr);
            } else if (type == CX_MOVEOP_HIDEBRUSH && l->type == CX_LAYER_BRUSH) {
                RecordLayerBoxForMoveList(L, l, m, i);
                l->hidden = 1;
                MarkLayersChanged(b);
            } else if (type == CX_MOVEOP_NEXTFRAME && l->type == CX_LAYER_ANIM) {
                int32_t frames = 0, next = 0;
                if (int err = AnimFrames(L, l, &frames)) return err;
                // The next frame is derived from the current frame (partX), the frame count and
                // the step c.
                if (int err = NextAnimFrame(l->base->partX, frames, m->c[i], &next)) return err;
                if (int err = FrameAndMove(L, l, m, i, next)) return err;
            }
        }
    }
    return 0;
}

// Entries whose object is not shown yet: a new layer at the front.
int ThirdPass(lua_State *L, cxBGPic *b, cxMoveList *m) {
    for (int32_t i = 0; i < m->count; ++i) {
        if (m->done[i]) continue;
        const int32_t type = m->type[i];
        // Only brush, text and anim-frame entries can create a layer; any other entry still not
        // done (e.g. HIDEBRUSH for a brush that is not shown) fails the run.
        if (type != CX_MOVEOP_TEXTOBJECT && type != CX_MOVEOP_NEXTFRAME && type != CX_MOVEOP_BRUSH)
            return ERR_WRONGUSAGE;
        int32_t frame = 0;
        if (type == CX_MOVEOP_NEXTFRAME) {
            int32_t frames = 0;
            if (int err = MakeAnimFrameContent(L, m->id[i], 0, nullptr, nullptr, nullptr, &frames)) return err;
            const int32_t c = m->c[i];
            // With c = 0 and 5 frames, frame 2 is used; c = -1 gives 5; c = 3 gives 3; c = 7 gives
            // ERR_ANIMFRAME.
            if (c == 0) frame = frames > 1 ? 2 : 1;
            else if (c == -1) frame = frames;
            else if (c >= 1 && c <= frames) frame = c;
            else return ERR_ANIMFRAME;
        }
        // For brush and text entries, the entry type itself is passed as the object kind.
        const int32_t kind = type == CX_MOVEOP_NEXTFRAME ? CX_OBJ_ANIM : type;
        cxLayer *made = nullptr;
        if (int err = InsertQuietly(L, b, 0, kind, m->id[i], m->a[i], m->b[i], &made)) return err;
        // A frame of 0 or 1 leaves the layer at the frame it was inserted with.
        if (frame > 1) {
            if (int err = SetLayerPosFrame(L, made, CX_LAYER_KEEP, CX_LAYER_KEEP, frame, 1)) return err;
        }
        RecordLayerBoxForMoveList(L, made, m, i);
    }
    return 0;
}

}  // namespace

// *out is cleared first so callers see null on failure; the header found is the one CmdAddMove
// registered from m->header.
extern "C" int FindMoveList(cxObjectID id, cxMoveList **out) {
    *out = nullptr;
    cxObjectHeader *h = nullptr;
    if (int err = FindObject(&g_lists, id, &h)) return err;
    *out = reinterpret_cast<cxMoveList *>(h);
    return 0;
}

// oldBox lets a caller that has already changed the layer supply its earlier box. Otherwise the
// current box is taken before the move. a and b are resolved against the source size, the room
// size and the anchor.
extern "C" void MoveLayerForMoveList(lua_State *L, cxLayer *l, cxMoveList *m, int32_t i, int applyHidden,
                                     const int32_t *oldBox) {
    int32_t old[4];
    if (oldBox) std::copy(oldBox, oldBox + 4, old);
    else LayerBox(L, l, old);
    const cxBGPic *b = GetLayerBGPic(l);
    const int32_t roomW = b ? b->currentWidth : 0, roomH = b ? b->currentHeight : 0;
    const int32_t x = ResolveSpecialX(m->a[i], l->base->srcWidth, roomW, l->anchorX);
    const int32_t y = ResolveSpecialY(m->b[i], l->base->srcHeight, roomH, l->anchorY);
    UpdateLayerPosition(L, l, nullptr, x, y, 1, 0, nullptr);
    // With applyHidden, c = 0 or 1 sets hidden and any other c keeps it. Without applyHidden, the
    // layer is always shown.
    const uint32_t hidden = applyHidden && (m->c[i] == 0 || m->c[i] == 1) ? uint32_t(m->c[i]) : applyHidden ? l->hidden : 0;
    if (hidden != l->hidden && b) MarkLayersChanged(const_cast<cxBGPic *>(b));
    l->hidden = hidden;
    int32_t now[4];
    LayerBox(L, l, now);
    // A visible layer on the BGPic records the union of its old and new boxes; otherwise only the
    // old box is recorded, so the area it left is still cleared.
    if (!l->hidden && OnBGPic(now[0], now[1], now[2], now[3])) {
        UnionRect(&now[0], &now[1], &now[2], &now[3], old[0], old[1], old[2], old[3]);
        SetBox(m, i, now[0], now[1], now[2], now[3]);
    } else if (OnBGPic(old[0], old[1], old[2], old[3])) {
        SetBox(m, i, old[0], old[1], old[2], old[3]);
    }
    m->done[i] = 1;
}

extern "C" void RecordLayerBoxForMoveList(lua_State *L, cxLayer *l, cxMoveList *m, int32_t i) {
    int32_t box[4];
    LayerBox(L, l, box);
    if (OnBGPic(box[0], box[1], box[2], box[3])) SetBox(m, i, box[0], box[1], box[2], box[3]);
    m->done[i] = 1;
}

extern "C" int CarryOutMoveList(lua_State *L, cxObjectID id) {
    cxBGPic *b = nullptr;
    // A layer command context with an output BGPic is required before the list is looked up.
    if (int err = CheckLayerCommand(nullptr, &b)) return err;
    cxMoveList *m = nullptr;
    if (int err = FindMoveList(id, &m)) return err;
    MarkLayersChanged(b);
    // The flags are reset so the same list can be run again.
    for (int32_t i = 0; i < m->count; ++i) m->done[i] = 0, m->hasBox[i] = 0;
    // Each pass runs only if the one before it succeeded.
    int err = FirstPass(L, b, m);
    if (!err) err = SecondPass(L, b, m);
    if (!err) err = ThirdPass(L, b, m);
    // What was done shows, an error or not.
    RedrawBoxes(L, m);
    return err;
}

extern "C" void FreeAllMoveLists(void) {
    // Each list is removed from the registry, then released with free to match its calloc.
    while (cxObjectHeader *h = g_lists.first) {
        RemoveObject(&g_lists, h);
        free(h);
    }
}

// Argument 1 is the list ID or nil and argument 2 the type. For UNDO, argument 3 is a and argument
// 4 an optional object. For other types, argument 3 is the object or layer and arguments 4 to 6
// are a, b and c. For INSERTBRUSH, argument 6 is a layer position.
extern "C" int CmdAddMove(lua_State *L) {
    CheckArgCount(L, 3, 6, 0, 0);
    int32_t type = 0, a = 0, b = 0, c = 0;
    if (int err = NumberArg(L, 2, &type)) return err;
    cxObjectID object{};
    // Every argument is read before anything changes.
    if (type == CX_MOVEOP_UNDO) {
        if (lua_gettop(L) >= 4) GetObjectIDArg(&object, L, 4);
        if (int err = NumberArg(L, 3, &a)) return err;
    } else {
        if (IsLayerOperation(type)) {
            if (int err = FindLayer(L, 3, GetLayerOutputBGPic(), &object.number)) return err;
        } else {
            GetObjectIDArg(&object, L, 3);
        }
        if (int err = NumberArg(L, 4, &a)) return err;
    }
    if (int err = NumberArg(L, 5, &b)) return err;
    if (type == CX_MOVEOP_INSERTBRUSH) {
        if (lua_gettop(L) >= 6 && !lua_isnil(L, 6)) {
            if (int err = FindLayer(L, 6, GetLayerOutputBGPic(), &c)) return err;
        }
    } else if (int err = NumberArg(L, 6, &c)) {
        return err;
    }

    cxMoveList *m = nullptr;
    // A nil list argument makes a new list with an automatic ID on each call.
    const bool automatic = lua_isnil(L, 1);
    if (!automatic) {
        cxObjectID id{};
        GetObjectIDArg(&id, L, 1);
        const int err = FindMoveList(id, &m);
        // A number names a new list; an automatic ID must be one that exists.
        if (err && id.pointer) return err;
        // An unknown plain number creates a list under that number.
        if (err) {
            if (!(m = static_cast<cxMoveList *>(calloc(1, sizeof(cxMoveList))))) return ERR_MEM;
            InitObjectHeader(&m->header, CX_OBJ_MOVELIST, id.number, 0);
            AddObject(&g_lists, &m->header);
        }
    } else {
        if (!(m = static_cast<cxMoveList *>(calloc(1, sizeof(cxMoveList))))) return ERR_MEM;
        InitObjectHeader(&m->header, CX_OBJ_MOVELIST, 0, 1);
        AddObject(&g_lists, &m->header);
    }
    // A full list refuses the entry with ERR_INTERNAL and changes nothing.
    if (m->count >= CX_MOVELIST_ENTRIES) return ERR_INTERNAL;
    const int32_t i = m->count++;
    m->type[i] = type, m->id[i] = object;
    m->a[i] = a, m->b[i] = b, m->c[i] = c;
    m->done[i] = 0, m->hasBox[i] = 0;
    // Only a list with an automatic ID has its ID pushed; otherwise nothing is returned to Lua.
    return automatic ? PushObjectID(L, GetObjectID(&m->header)) : 0;
}

extern "C" int CmdClearMove(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxObjectID id{};
    GetObjectIDArg(&id, L, 1);
    cxMoveList *m = nullptr;
    if (int err = FindMoveList(id, &m)) return err;
    // The list is unregistered before its memory is freed.
    RemoveObject(&g_lists, &m->header);
    free(m);
    return 0;
}

extern "C" int CmdDoMove(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxObjectID id{};
    GetObjectIDArg(&id, L, 1);
    return CarryOutMoveList(L, id);
}
