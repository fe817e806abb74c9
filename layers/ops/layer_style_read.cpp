// Reading a style table into a working copy: every key is read and
// checked before the layer changes, step by step in the order of
// cxStyleStep (type, content, transform, smoothing, anchor, position,
// look, visibility, shadow and border, clip region, place in the list);
// the rows of layer_style_table.cpp say which step reads a key.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "engine/charset/charset.h"
#include "engine/runtime/runtime.h"
#include "errors/error_codes.h"
#include "graphics/geometry/geometry.h"
#include "graphics/vector/path.h"
#include "graphics/vector/vector_engine.h"
#include "images/bgpics/bgpic.h"
#include "images/brushes/brush.h"
#include "images/core/display_options.h"
#include "layers/core/clip_regions.h"
#include "layers/render/filters.h"
#include "layers/core/layer_content.h"
#include "layers/render/layer_image.h"
#include "layers/core/layer_list.h"
#include "layers/core/layer_states.h"
#include "layers/core/shape_geometry.h"
#include "layers/ops/fill_style_keys.h"
#include "layers/ops/layer_frames.h"
#include "layers/ops/layer_style_keys.h"
#include "layers/ops/layer_style_table.h"
#include "text/library/font_cache.h"
#include "text/library/text_objects.h"
#include "text/library/text_state.h"

namespace {

// Any non-nil value counts as present; the pushed value is popped again, so the stack is left as
// it was.
bool Present(lua_State *L, int table, const char *key) {
    lua_pushstring(L, key);
    lua_gettable(L, table);
    const bool present = !lua_isnil(L, -1);
    lua_settop(L, -2);
    return present;
}

// A coordinate or size key: saturated to 32 bits; NaN and the infinities
// are refused.
int ReadCoord(lua_State *L, int table, const char *key, int64_t *out, bool *found) {
    double v = 0;
    if (!GetTableDouble(L, table, key, &v, nullptr)) return 0;
    if (!std::isfinite(v)) return ERR_WRONGUSAGE;
    const double t = std::trunc(v);
    *out = t >= 2147483647.0 ? INT32_MAX : t <= -2147483648.0 ? INT32_MIN : int64_t(t);
    if (found) *found = true;
    return 0;
}

// found is only ever set, never cleared, so several calls sharing one flag tell whether any of
// their keys was given; ReadPart relies on this.
int ReadCoord32(lua_State *L, int table, const char *key, int32_t *out, bool *found) {
    int64_t v = 0;
    bool f = false;
    if (int err = ReadCoord(L, table, key, &v, &f)) return err;
    if (f) *out = int32_t(v), *found = true;
    return 0;
}

// A finite number key.
int ReadFinite(lua_State *L, int table, const char *key, double *out, bool *found) {
    double v = 0;
    if (!GetTableDouble(L, table, key, &v, nullptr)) return 0;
    if (!std::isfinite(v)) return ERR_WRONGUSAGE;
    *out = v;
    if (found) *found = true;
    return 0;
}

// A table of numbers from index 0 up to the first nil.
int ReadNumberList(lua_State *L, int table, const char *key, std::vector<double> *out, bool *found) {
    lua_pushstring(L, key);
    lua_gettable(L, table);
    const int list = lua_gettop(L);
    if (lua_isnil(L, list)) {
        lua_settop(L, list - 1);
        return 0;
    }
    if (!lua_istable(L, list)) {
        lua_settop(L, list - 1);
        SetErrorDetail(key);
        return ERR_TABEXPECTED2;
    }
    out->clear();
    for (int i = 0;; ++i) {
        lua_rawgeti(L, list, i);
        if (lua_isnil(L, -1)) break;
        if (lua_type(L, -1) != LUA_TNUMBER || !std::isfinite(lua_tonumber(L, -1))) {
            lua_settop(L, list - 1);
            SetErrorDetail(key);
            return ERR_NUMTABLEARG;
        }
        try {
            out->push_back(lua_tonumber(L, -1));
        } catch (...) {
            lua_settop(L, list - 1);
            return ERR_MEM;
        }
        // Pops the element while keeping the list on the stack for the next index.
        lua_settop(L, list);
    }
    lua_settop(L, list - 1);
    *found = true;
    return 0;
}

// Shape types are checked through IsShapeLayerType, so any shape kind counts as a layer type.
bool IsLayerType(int32_t t) {
    switch (t) {
    case CX_LAYER_BRUSH:
    case CX_LAYER_ANIM:
    case CX_LAYER_NOOBJECT:
    case CX_LAYER_TEXTOBJECT:
    case CX_LAYER_TEXTOUT:
    case CX_LAYER_PRINT:
    case CX_LAYER_BRUSHPART:
    case CX_LAYER_BGPICPART:
    case CX_LAYER_VECTORPATH:
    case CX_LAYER_VIDEO: return true;
    default: return IsShapeLayerType(t) != 0;
    }
}

// A fresh content record for a layer that changes its kind.
int NewContentFor(lua_State *L, cxStyleEdit *e, int32_t type) {
    if (IsShapeLayerType(type)) {
        cxShape shape{};
        shape.kind = uint32_t(type);
        cxDrawStyle style = *GetDrawStyle();
        void *c = NewShapeContent(&shape, &style, 0xFFFFFF, 0, 0);
        if (!c) return ERR_MEM;
        e->SetContent(c);
        return 0;
    }
    if (type == CX_LAYER_TEXTOUT || type == CX_LAYER_PRINT) {
        // TextOut and Print layers turn into each other keeping their text.
        if (e->content && (e->type == CX_LAYER_TEXTOUT || e->type == CX_LAYER_PRINT)) {
            auto *c = static_cast<cxLayerTextContent *>(e->OwnContent());
            if (!c) return ERR_MEM;
            c->mode = type == CX_LAYER_PRINT ? CX_RENDER_PRINT : CX_RENDER_DRAW;
            return 0;
        }
        cxTextRecord rec{};
        rec.style = *GetTextStyle();
        // A text style with no font takes the current font.
        if (!rec.style.font) rec.style.font = GetCurrentFont();
        rec.text = const_cast<char *>("");
        rec.align = CX_ALIGN_LEFT;
        rec.encoding = GetTextState()->textEncoding;
        void *c = NewTextContent(&rec, nullptr, type == CX_LAYER_PRINT ? CX_RENDER_PRINT : CX_RENDER_DRAW, 0, 0);
        if (!c) return ERR_MEM;
        e->SetContent(c);
        return 0;
    }
    (void)L;
    // Frees any record the edit owned and leaves it with none.
    e->SetContent(nullptr);
    return 0;
}

// "type": a change of kind, with the keys the new kind cannot do without.
int ReadType(lua_State *L, int table, cxStyleEdit *e) {
    int type = 0;
    if (!GetTableInt(L, table, "type", &type, nullptr) || type == e->type) return 0;
    // Video layers come only from videos.
    if (!IsLayerType(type) || type == CX_LAYER_VIDEO) return ERR_WRONGUSAGE;
    switch (type) {
    case CX_LAYER_BRUSH:
    case CX_LAYER_BRUSHPART:
    case CX_LAYER_BGPICPART:
    case CX_LAYER_ANIM:
    case CX_LAYER_TEXTOBJECT:
    case CX_LAYER_VECTORPATH:
        // Only presence is checked; the content reader checks the value.
        if (!Present(L, table, "id")) return ERR_MISSINGPARAMTR;
        break;
    case CX_LAYER_TEXTOUT:
    case CX_LAYER_PRINT:
        if (e->type != CX_LAYER_TEXTOUT && e->type != CX_LAYER_PRINT && !Present(L, table, "text"))
            return ERR_MISSINGPARAMTR;
        break;
    default:
        if (IsShapeLayerType(type) && !HasNeededShapeKeys(L, table, type)) return ERR_MISSINGPARAMTR;
        break;
    }
    if (int err = NewContentFor(L, e, type)) return err;
    e->type = type;
    e->source = cxObjectID{};
    e->partX = e->partY = 0;
    return 0;
}

// The part keys of brush, BGPic part and video layers.
int ReadPart(lua_State *L, int table, cxStyleEdit *e, int32_t width, int32_t height, bool *found) {
    int32_t px = e->partX, py = e->partY, pw = e->srcWidth, ph = e->srcHeight;
    bool any = false;
    if (int err = ReadCoord32(L, table, "partx", &px, &any)) return err;
    if (int err = ReadCoord32(L, table, "party", &py, &any)) return err;
    if (int err = ReadCoord32(L, table, "partwidth", &pw, &any)) return err;
    if (int err = ReadCoord32(L, table, "partheight", &ph, &any)) return err;
    if (!any) return 0;
    if (pw < 1 || ph < 1) return ERR_BADDIMENSIONS;
    // The part's corner must lie inside the source; the size was already checked to be at least 1.
    if (px < 0 || py < 0 || px >= width || py >= height) return ERR_WRONGUSAGE;
    e->partX = px, e->partY = py;
    e->srcWidth = std::min(pw, width - px), e->srcHeight = std::min(ph, height - py);
    *found = true;
    return 0;
}

// A brush layer's source rectangle once the part keys were read: a
// rectangle of a brush is a brush part (the whole brush stays one), and a
// whole brush shows all of it.
void FitBrushContent(cxStyleEdit *e, const cxBrush *b, bool part) {
    const bool whole = !e->partX && !e->partY && e->srcWidth == b->width && e->srcHeight == b->height;
    if (part && !whole && e->type == CX_LAYER_BRUSH) e->type = CX_LAYER_BRUSHPART;
    if (e->type == CX_LAYER_BRUSH) e->srcWidth = b->width, e->srcHeight = b->height;
}

// A named brush is looked up without pending ones, so a freed brush cannot be named anew. A
// different id resets the part to the whole brush. Without an id, the layer's own brush is found,
// pending ones included.
int ReadBrushContent(lua_State *L, int table, cxStyleEdit *e) {
    cxObjectID id = e->source;
    cxBrush *b = nullptr;
    if (GetTableObjectID(L, table, "id", &id, nullptr)) {
        if (int err = FindBrush(L, id, &b, CX_FIND_HARDWARE)) return err;
        if (id.number != e->source.number || id.pointer != e->source.pointer) {
            e->source = id;
            e->partX = e->partY = 0;
            e->srcWidth = b->width, e->srcHeight = b->height;
        }
    } else if (int err = FindBrush(L, id, &b, CX_FIND_HARDWARE | CX_FIND_PENDING)) {
        return err;
    }
    bool part = false;
    if (int err = ReadPart(L, table, e, b->width, b->height, &part)) return err;
    FitBrushContent(e, b, part);
    return 0;
}

// Nothing is done unless a new id or a part key is given. A new id starts from the whole BGPic,
// and the part is then cut from the BGPic's current bitmap into a content record of the edit's
// own.
int ReadBGPicPartContent(lua_State *L, int table, cxStyleEdit *e) {
    cxObjectID id = e->source;
    const bool newId = GetTableObjectID(L, table, "id", &id, nullptr) &&
                       (id.number != e->source.number || id.pointer != e->source.pointer);
    cxBGPic *b = nullptr;
    if (!newId && !Present(L, table, "partx") && !Present(L, table, "party") && !Present(L, table, "partwidth") &&
        !Present(L, table, "partheight"))
        return 0;
    // The layer's own BGPic may have been freed by the script: the layer
    // keeps it, and only the layer can name it now.
    if (int err = FindBGPic(L, id, &b, newId ? 0 : CX_FIND_PENDING)) return err;
    if (newId) {
        e->source = id;
        e->partX = e->partY = 0;
        e->srcWidth = b->currentWidth, e->srcHeight = b->currentHeight;
    }
    bool part = false;
    if (int err = ReadPart(L, table, e, b->currentWidth, b->currentHeight, &part)) return err;
    // Clipped again because the BGPic may now be smaller than the part the layer kept.
    e->srcWidth = std::min(e->srcWidth, b->currentWidth - e->partX);
    e->srcHeight = std::min(e->srcHeight, b->currentHeight - e->partY);
    // Also refuses a BGPic that has no current bitmap.
    if (e->srcWidth < 1 || e->srcHeight < 1 || !b->current.bitmap) return ERR_WRONGUSAGE;
    cxLayerImageContent *c = nullptr;
    if (int err = CopyImageContent(b->current.bitmap, b->current.mask, b->current.alpha, e->partX, e->partY,
                                   e->srcWidth, e->srcHeight, &c))
        return err;
    e->SetContent(c);
    return 0;
}

// An anim layer's frame (1-based, -1 the last) of the anim id, new to the
// layer or its own.
int PickAnimFrame(lua_State *L, cxStyleEdit *e, cxObjectID id, bool newId, bool hasFrame, int32_t frame) {
    if (!newId && !hasFrame) return 0;
    int32_t frames = 0;
    if (int err = MakeAnimFrameContent(L, id, 0, nullptr, nullptr, nullptr, &frames)) return err;
    // For anim layers partX holds the 0-based frame index.
    int32_t index = newId ? 0 : e->partX;
    if (hasFrame) {
        if (frame == -1 && frames > 0) index = frames - 1;
        else if (frame >= 1 && frame <= frames) index = frame - 1;
        else return ERR_ANIMFRAME;
    }
    if (!newId && index == e->partX) return 0;
    cxLayerImageContent *c = nullptr;
    int32_t w = 0, h = 0;
    if (int err = MakeAnimFrameContent(L, id, index, &c, &w, &h, nullptr)) return err;
    e->SetContent(c);
    e->source = id;
    e->partX = index;
    e->srcWidth = w, e->srcHeight = h;
    return 0;
}

int ReadAnimContent(lua_State *L, int table, cxStyleEdit *e) {
    cxObjectID id = e->source;
    const bool newId = GetTableObjectID(L, table, "id", &id, nullptr) &&
                       (id.number != e->source.number || id.pointer != e->source.pointer);
    int frame = 0;
    const bool hasFrame = GetTableInt(L, table, "frame", &frame, nullptr) != 0;
    return PickAnimFrame(L, e, id, newId, hasFrame, frame);
}

// The same id with content already present changes nothing. Otherwise the text object's whole
// image is copied, and a text object without a bitmap gives ERR_BITMAP.
int ReadTextObjectContent(lua_State *L, int table, cxStyleEdit *e) {
    cxObjectID id = e->source;
    if (!GetTableObjectID(L, table, "id", &id, nullptr)) return 0;
    if (id.number == e->source.number && id.pointer == e->source.pointer && e->content) return 0;
    cxTextObject *t = nullptr;
    if (int err = FindTextObject(L, id, &t, 0)) return err;
    if (!t->bitmap) return ERR_BITMAP;
    cxLayerImageContent *c = nullptr;
    if (int err = CopyImageContent(t->bitmap, t->mask, t->alpha, 0, 0, t->width, t->height, &c)) return err;
    e->SetContent(c);
    e->source = id;
    e->srcWidth = t->width, e->srcHeight = t->height;
    return 0;
}

// Works on the edit's own copy of the text record, made only when one of the content step's text
// keys is given; before keeps the old values for the relayout test.
int ReadTextContent(lua_State *L, int table, cxStyleEdit *e) {
    if (!AnyStyleKeyGiven(L, table, kStyleStepContent, kStyleText)) return 0;
    auto *c = static_cast<cxLayerTextContent *>(e->OwnContent());
    if (!c) return ERR_MEM;
    cxTextRecord &r = *c->record;
    cxTextRecord before = r;
    uint32_t colour = 0;
    if (GetTableBool(L, table, "color", &colour, nullptr)) r.style.colour = colour;
    int v = 0;
    if (GetTableInt(L, table, "fontstyle", &v, nullptr)) {
        const uint32_t bits = uint32_t(v) & 127u;
        // Only the low seven bits are used. A value holding CX_TEXT_NORMAL resets the flags to
        // CX_TEXT_NORMAL alone; other nonzero bits are added with CX_TEXT_NORMAL taken out; 0
        // leaves the flags as they are.
        r.style.flags = (bits & CX_TEXT_NORMAL) ? CX_TEXT_NORMAL : bits ? ((r.style.flags & ~CX_TEXT_NORMAL) | bits) : r.style.flags;
    }
    if (GetTableInt(L, table, "fontstyleclear", &v, nullptr)) {
        // CX_TEXT_NORMAL cannot be cleared; clearing every other bit leaves CX_TEXT_NORMAL.
        r.style.flags &= ~(uint32_t(v) & ~CX_TEXT_NORMAL);
        if (!r.style.flags) r.style.flags = CX_TEXT_NORMAL;
    }
    if (GetTableInt(L, table, "encoding", &v, nullptr)) {
        if (v != 0 && v != 1) return ERR_WRONGUSAGE;
        r.encoding = v;
    }
    if (GetTableInt(L, table, "align", &v, nullptr)) {
        if (v != CX_ALIGN_LEFT && v != CX_ALIGN_CENTER && v != CX_ALIGN_RIGHT && v != CX_ALIGN_JUSTIFIED)
            return ERR_WRONGUSAGE;
        r.align = v;
    }
    bool f = false;
    if (int err = ReadCoord32(L, table, "leftmargin", &r.leftMargin, &f)) return err;
    if (int err = ReadCoord32(L, table, "rightmargin", &r.rightMargin, &f)) return err;
    if (int err = ReadCoord32(L, table, "cursorx", &r.cursorX, &f)) return err;
    if (int err = ReadCoord32(L, table, "cursory", &r.cursorY, &f)) return err;
    std::vector<double> tabs;
    bool hasTabs = false;
    if (int err = ReadNumberList(L, table, "tabs", &tabs, &hasTabs)) return err;
    if (hasTabs) {
        // More stops than the record holds is refused before any stop is written.
        if (tabs.size() > CX_TEXT_TAB_STOPS) return ERR_INTERNAL;
        r.tabCount = int32_t(tabs.size());
        for (size_t i = 0; i < tabs.size(); ++i)
            r.tabStops[i] = int32_t(std::clamp(std::trunc(tabs[i]), -2147483648.0, 2147483647.0));
    }
    // A font by name and size, through the font cache; the layer's own
    // font when the name and size are its.
    const bool hasFont = Present(L, table, "font"), hasSize = Present(L, table, "fontsize"),
               hasEngine = Present(L, table, "fontengine"), hasCache = Present(L, table, "fontcache");
    if (hasFont || hasSize || hasEngine || hasCache) {
        cxOsFont *current = r.style.font ? r.style.font : GetCurrentFont();
        char name[1024];
        // The name starts as the current font's, or a fixed name without one, and a "font" key
        // then overrides it.
        snprintf(name, sizeof name, "%s", current ? current->name : "topaz");
        GetTableString(L, table, "font", name, sizeof name, nullptr);
        int size = current ? current->size : 8, engine = 0, cache = 1;
        GetTableInt(L, table, "fontsize", &size, nullptr);
        GetTableInt(L, table, "fontengine", &engine, nullptr);
        GetTableInt(L, table, "fontcache", &cache, nullptr);
        // The name is compared without case. Giving "fontengine" or "fontcache" always opens
        // through the cache, even with the same name and size.
        const bool same = current && !hasEngine && !hasCache && size == current->size &&
                          StrCompareNoCase(name, current->name) == 0;
        if (!same) {
            if (size < 1) return ERR_WRONGUSAGE;
            cxOsFont *font = nullptr;
            if (int err = OpenFontCached(name, size, uint32_t(engine), uint32_t(cache), current ? current->usePoints : 0,
                                         0, &font))
                return err;
            r.style.font = font;
        }
    }
    size_t length = 0;
    const char *text = nullptr;
    lua_pushstring(L, "text");
    lua_gettable(L, table);
    // A number is accepted and turned into its string by lua_tostring.
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
        text = lua_tostring(L, -1);
        length = lua_strlen(L, -1);
    } else if (!lua_isnil(L, -1)) {
        lua_settop(L, -2);
        SetErrorDetail("text");
        return ERR_STRTABLEARG;
    }
    if (text) {
        // Text with a zero byte inside would end early: refused.
        if (strlen(text) != length) {
            lua_settop(L, -2);
            return ERR_WRONGUSAGE;
        }
        // Copied before the pop, since text points into the string on the stack.
        char *copy = strdup(text);
        lua_settop(L, -2);
        if (!copy) return ERR_MEM;
        free(r.text);
        r.text = copy;
    } else {
        lua_settop(L, -2);
    }
    // What the layout kept of the old text no longer fits.
    const bool relayout = r.text != before.text || r.style.font != before.style.font || r.align != before.align ||
                          r.leftMargin != before.leftMargin || r.rightMargin != before.rightMargin || hasTabs ||
                          r.encoding != before.encoding || r.style.flags != before.style.flags;
    if (relayout) {
        free(r.lineBreaks);
        free(r.tabChoices);
        r.lineBreaks = r.tabChoices = nullptr;
        r.lineBreakCount = r.tabChoiceCount = 0;
    }
    return 0;
}

// A shape's or path's box is now (gx, gy) from its corner, of w x h: the
// corner goes there and the size follows. The position is the anchor
// point, which lies the anchor's share of the size beyond the corner.
void MoveBoxCorner(cxStyleEdit *e, int32_t gx, int32_t gy, int32_t w, int32_t h) {
    const cxLayer *l = e->layer;
    e->shiftX += int64_t(gx) + int64_t(l->anchorX * w) - int64_t(l->anchorX * e->srcWidth);
    e->shiftY += int64_t(gy) + int64_t(l->anchorY * h) - int64_t(l->anchorY * e->srcHeight);
    e->srcWidth = w, e->srcHeight = h;
}

// fresh means ReadType changed the kind in this same table.
int ReadShapeContent(lua_State *L, int table, cxStyleEdit *e) {
    if (!AnyStyleKeyGiven(L, table, kStyleStepContent, kStyleShapes)) return 0;
    const bool fresh = e->type != e->layer->type;
    auto *c = static_cast<cxLayerShapeContent *>(e->OwnContent());
    if (!c) return ERR_MEM;
    cxShape &s = c->shape;
    uint32_t colour = 0;
    if (GetTableBool(L, table, "color", &colour, nullptr)) c->colour = colour;
    int shadow = e->shadow.on ? 1 : 0, edge = e->border.on ? 1 : 0, found = 0, changed = 0;
    // The fill keys may switch the shape's shadow and edge, which are the layer's shadow and
    // border blocks.
    if (int err = ReadFillStyleKeys(L, table, &shadow, &edge, c, &found, &changed)) return err;
    if (changed) {
        // SHADOW and EDGE are the layer's shadow and border; clearing them
        // also clears what was drawn into the shape itself.
        if (shadow && !e->shadow.on) {
            // Defaults are used only when the kept radius or sigma is unusable; the negated tests
            // also catch NaN.
            if (!(e->shadow.radius >= 1) || !(e->shadow.sigma > 0)) DefaultLayerShadow(&e->shadow);
            e->shadow.on = 1;
        }
        if (!shadow) e->shadow.on = 0;
        if (edge && !e->border.on) {
            if (e->border.size < 1) DefaultLayerBorder(&e->border);
            e->border.on = 1;
        }
        if (!edge) e->border.on = 0;
    }
    const double kMax = CX_SHAPE_MAXCOORD;
    // A size must lie between 0 and CX_SHAPE_MAXCOORD; an absent key leaves out unchanged.
    auto size = [&](const char *key, double *out) -> int {
        double v = 0;
        bool f = false;
        if (int err = ReadFinite(L, table, key, &v, &f)) return err;
        if (!f) return 0;
        if (v < 0 || v > kMax) return ERR_WRONGUSAGE;
        *out = v;
        return 0;
    };
    // A coordinate is stored relative to origin, after its magnitude is checked against
    // CX_SHAPE_MAXCOORD.
    auto coord = [&](const char *key, double *out, double origin) -> int {
        double v = 0;
        bool f = false;
        if (int err = ReadFinite(L, table, key, &v, &f)) return err;
        if (!f) return 0;
        if (std::fabs(v) > kMax) return ERR_WRONGUSAGE;
        *out = v - origin;
        return 0;
    };
    int32_t corner = 0;
    bool f = false;
    switch (e->type) {
    case CX_LAYER_BOX: {
        if (int err = size("sizex", &s.width)) return err;
        if (int err = size("sizey", &s.height)) return err;
        // "roundlevel" sets all four corners first, so the single corner keys read next override
        // it.
        if (int err = ReadCoord32(L, table, "roundlevel", &corner, &f)) return err;
        if (f) {
            if (corner < 0) return ERR_WRONGUSAGE;
            for (int32_t &k : s.corners) k = corner;
        }
        const char *keys[4] = {"cornera", "cornerb", "cornerc", "cornerd"};
        for (int i = 0; i < 4; ++i) {
            f = false;
            if (int err = ReadCoord32(L, table, keys[i], &s.corners[i], &f)) return err;
            // Each corner is checked even when its key is absent, so a kept negative corner is
            // refused too.
            if (s.corners[i] < 0) return ERR_WRONGUSAGE;
        }
        break;
    }
    case CX_LAYER_CIRCLE:
        if (int err = size("radius", &s.width)) return err;
        s.height = s.width;
        break;
    case CX_LAYER_ELLIPSE:
    case CX_LAYER_ARC: {
        if (int err = size("radiusa", &s.width)) return err;
        if (int err = size("radiusb", &s.height)) return err;
        if (e->type == CX_LAYER_ARC) {
            if (int err = ReadFinite(L, table, "startangle", &s.startAngle, &f)) return err;
            if (int err = ReadFinite(L, table, "endangle", &s.endAngle, &f)) return err;
            int cw = 0;
            if (GetTableInt(L, table, "clockwise", &cw, nullptr)) s.clockwise = cw ? 1 : 0;
        }
        break;
    }
    case CX_LAYER_LINE: {
        // The ends as they lie on the picture; kept relative to the box's
        // corner.
        const double ox = e->layer->base->anchoredX, oy = e->layer->base->anchoredY;
        if (int err = coord("x1", &s.x, ox)) return err;
        if (int err = coord("y1", &s.y, oy)) return err;
        if (int err = coord("x2", &s.x2, ox)) return err;
        if (int err = coord("y2", &s.y2, oy)) return err;
        int32_t thickness = s.thickness;
        if (int err = ReadCoord32(L, table, "thickness", &thickness, &f)) return err;
        if (thickness < 0) return ERR_WRONGUSAGE;
        s.thickness = thickness;
        break;
    }
    case CX_LAYER_POLYGON: {
        std::vector<double> v;
        bool has = false;
        if (int err = ReadNumberList(L, table, "vertices", &v, &has)) return err;
        int count = 0;
        const bool hasCount = GetTableInt(L, table, "numvertices", &count, nullptr) != 0;
        // With neither key, the points stay as they are.
        if (!has && !hasCount) break;
        if (!has) {
            // "numvertices" alone reuses the points held now: with 3 points held, numvertices 2
            // keeps the first two, while 4 is refused.
            v.assign(c->points, c->points + 2 * size_t(std::max(s.pointCount, 0)));
        }
        if (!hasCount) count = int(v.size() / 2);
        // Between 2 and CX_SHAPE_MAXPOINTS points, and the list must hold two numbers for each.
        if (count < 2 || count > CX_SHAPE_MAXPOINTS || size_t(count) * 2 > v.size()) return ERR_WRONGUSAGE;
        for (size_t i = 0; i < size_t(count) * 2; ++i)
            if (std::fabs(v[i]) > kMax) return ERR_WRONGUSAGE;
        auto *points = static_cast<double *>(malloc(sizeof(double) * 2 * size_t(count)));
        if (!points) return ERR_MEM;
        memcpy(points, v.data(), sizeof(double) * 2 * size_t(count));
        free(c->points);
        c->points = points;
        s.points = points;
        s.pointCount = count;
        break;
    }
    default: break;
    }
    if (fresh) {
        // A shape made from a layer of another kind has the top-left of
        // its box at the layer's position.
        if (e->type == CX_LAYER_CIRCLE || e->type == CX_LAYER_ELLIPSE || e->type == CX_LAYER_ARC)
            s.x = s.width, s.y = s.height;
    }
    // The layer is the shape's box: its size follows the shape, and where
    // the box's corner moved (a radius grown about its centre, a line's
    // end beyond the other) the layer moves with it, so that the shape
    // stays where the keys put it.
    int32_t gx = 0, gy = 0, gw = 0, gh = 0;
    // The shape is shifted so that its box's corner lies at 0, and the layer moves by that same
    // offset through MoveBoxCorner.
    if (int err = GetShapeBox(&s, c->style.fillStyle, &gx, &gy, &gw, &gh)) return err;
    s.x -= gx, s.y -= gy;
    if (e->type == CX_LAYER_LINE) s.x2 -= gx, s.y2 -= gy;
    MoveBoxCorner(e, gx, gy, gw, gh);
    return 0;
}

// The id counts only when it differs from the layer's source or there is no content yet. An
// unknown vector engine gives ERR_FINDPLUGIN, and negative dashes are refused.
int ReadPathContent(lua_State *L, int table, cxStyleEdit *e) {
    if (!AnyStyleKeyGiven(L, table, kStyleStepContent, kStylePath)) return 0;
    cxObjectID id{};
    cxPath *path = nullptr;
    // The path the layer was drawn from is not looked up again: it may be
    // gone, the layer keeps its own copy.
    const bool hasId = GetTableObjectID(L, table, "id", &id, nullptr) != 0 &&
                       (id.number != e->source.number || id.pointer != e->source.pointer || !e->content);
    if (hasId)
        if (int err = FindPath(id, &path)) return err;
    char engineName[256] = "";
    cxPlugin *engine = nullptr;
    if (GetTableString(L, table, "vectorengine", engineName, sizeof engineName, nullptr)) {
        engine = FindVectorEngine(engineName);
        if (!engine) {
            SetErrorDetail(engineName);
            return ERR_FINDPLUGIN;
        }
    }
    std::vector<double> dashes;
    bool hasDashes = false;
    if (int err = ReadNumberList(L, table, "dashes", &dashes, &hasDashes)) return err;
    for (double d : dashes)
        if (d < 0) return ERR_WRONGUSAGE;

    // A layer that becomes a path has no content, since NewContentFor gave it none.
    const bool fresh = !e->content;
    if (!e->content) {
        // A layer that becomes a path takes the current vector style.
        cxPathRender r{};
        r.style = *GetVectorStyle();
        r.style.drawStyle = *GetDrawStyle();
        r.colour = 0xFFFFFF;
        r.engine = GetCurrentVectorEngine();
        cxLayerPathContent *c = NewPathContent(&r);
        if (!c) return ERR_MEM;
        e->SetContent(c);
    }
    auto *c = static_cast<cxLayerPathContent *>(e->OwnContent());
    if (!c) return ERR_MEM;
    cxPathRender &r = c->render;
    if (path) {
        // The path's items are copied, so the layer keeps its own path after the script frees it.
        const uint32_t bytes = path->items ? uint32_t(PathUsedBytes(path) + 4) : 0;
        uint8_t *items = bytes ? static_cast<uint8_t *>(malloc(bytes)) : nullptr;
        if (bytes && !items) return ERR_MEM;
        if (items) memcpy(items, path->items, bytes);
        free(const_cast<uint8_t *>(r.items));
        r.items = items;
        r.capacity = bytes;
        e->source = id;
    }
    uint32_t colour = 0;
    if (GetTableBool(L, table, "color", &colour, nullptr)) r.colour = colour;
    int v = 0;
    if (GetTableInt(L, table, "linejoin", &v, nullptr)) r.style.lineJoin = uint32_t(v);
    if (GetTableInt(L, table, "linecap", &v, nullptr)) r.style.lineCap = uint32_t(v);
    if (GetTableInt(L, table, "fillrule", &v, nullptr)) r.style.fillRule = uint32_t(v);
    bool f = false;
    if (int err = ReadFinite(L, table, "dashoffset", &r.style.dashOffset, &f)) return err;
    double limit = r.style.miterLimit;
    if (int err = ReadFinite(L, table, "miterlimit", &limit, &f)) return err;
    // A negative miter limit is refused, including the one kept from before.
    if (limit < 0) return ERR_WRONGUSAGE;
    r.style.miterLimit = limit;
    // The inbuilt engine is stored as null.
    if (engine) r.engine = IsInbuiltVectorEngine(engine) ? nullptr : engine;
    if (hasDashes && SetVectorDashes(&r.style, r.style.dashOffset, dashes.data(), uint32_t(dashes.size())))
        return ERR_MEM;
    // The layer is the path's box drawn unturned: measured anew, its size
    // follows, and the layer moves with its corner so that the path's
    // origin stays (a layer that becomes a path has the box at its
    // position).
    int32_t bx = 0, by = 0, w = 0, h = 0;
    cxBitmap *bm = nullptr, *alpha = nullptr;
    // The image is rendered only to measure the box; the buffers are freed at once.
    if (int err = RenderPathImage(&r, nullptr, &bm, &alpha, &bx, &by, &w, &h)) return err;
    FreeBitmap(bm);
    FreeAlphaChannel(alpha);
    // For example, an old originX of 5 and a new bx of -8 give gx = -3: the box's corner moved 3
    // to the left, and originX becomes 8.
    const int32_t gx = fresh ? 0 : c->originX + bx, gy = fresh ? 0 : c->originY + by;
    c->originX = -bx, c->originY = -by;
    MoveBoxCorner(e, gx, gy, w, h);
    return 0;
}

// Dispatches on the edit's type, which ReadType may already have changed.
int ReadContent(lua_State *L, int table, cxStyleEdit *e) {
    switch (e->type) {
    case CX_LAYER_BRUSH:
    case CX_LAYER_BRUSHPART: return ReadBrushContent(L, table, e);
    case CX_LAYER_BGPICPART: return ReadBGPicPartContent(L, table, e);
    case CX_LAYER_ANIM: return ReadAnimContent(L, table, e);
    case CX_LAYER_TEXTOBJECT: return ReadTextObjectContent(L, table, e);
    case CX_LAYER_TEXTOUT:
    case CX_LAYER_PRINT: return ReadTextContent(L, table, e);
    case CX_LAYER_VECTORPATH: return ReadPathContent(L, table, e);
    default: return IsShapeLayerType(e->type) ? ReadShapeContent(L, table, e) : 0;
    }
}

// Scales, sizes, rotation and an explicit matrix. A "transform" equal to
// the layer's matrix changes nothing (GetLayerStyle reports it beside the
// scales); another one replaces scales and rotation.
int ReadTransform(lua_State *L, int table, cxStyleEdit *e) {
    cxTransformOptions &t = e->transform.options;
    double m[4];
    int found = 0;
    if (GetTableNumbers(L, table, "transform", m, &found)) {
        for (double v : m)
            if (!std::isfinite(v)) return ERR_WRONGUSAGE;
        if (m[0] == 0 || m[3] == 0) return ERR_WRONGUSAGE;
        // The layer's own matrix given back unchanged leaves scales and rotation as they are.
        if (memcmp(m, t.matrix, sizeof m) == 0) return 0;
        memcpy(t.transform, m, sizeof m);
        memcpy(t.matrix, m, sizeof m);
        t.hasTransform = 1;
        t.scaleX = t.scaleY = 1;
        t.rotate = 0;
        t.width = t.height = 0;
        return 0;
    }
    bool any = false, scaled = false;
    double v = 0;
    for (int axis = 0; axis < 2; ++axis) {
        bool f = false;
        if (int err = ReadFinite(L, table, axis ? "scaley" : "scalex", &v, &f)) return err;
        if (!f) continue;
        // A scale of 0 gives ERR_BADDIMENSIONS; negative scales are allowed.
        if (v == 0) return ERR_BADDIMENSIONS;
        (axis ? t.scaleY : t.scaleX) = v;
        (axis ? t.height : t.width) = 0;
        scaled = any = true;
    }
    if (!scaled) {
        for (int axis = 0; axis < 2; ++axis) {
            const char *key = axis ? "height" : "width";
            int isPercent = 0;
            if (!GetTableNumberOrPercent(L, table, key, 0, 1, &v, &isPercent, nullptr)) continue;
            if (!std::isfinite(v)) return ERR_WRONGUSAGE;
            if (isPercent) {
                if (v == 0) return ERR_BADDIMENSIONS;
                (axis ? t.scaleY : t.scaleX) = v;
                (axis ? t.height : t.width) = 0;
            } else {
                const double n = std::trunc(v);
                if (n < 1) return ERR_BADDIMENSIONS;
                const int32_t size = n >= 2147483647.0 ? INT32_MAX : int32_t(n);
                const int32_t src = axis ? e->srcHeight : e->srcWidth;
                (axis ? t.height : t.width) = size == src ? 0 : size;
                (axis ? t.scaleY : t.scaleX) = 1;
            }
            any = true;
        }
    }
    bool f = false;
    if (int err = ReadFinite(L, table, "rotate", &v, &f)) return err;
    if (f) {
        // fmod keeps the sign: -370 becomes -10, 725 becomes 5.
        t.rotate = std::fmod(v, 360.0);
        any = true;
    }
    // A size asked for stays that size when the content's own changes.
    const cxLayerState *base = e->layer->base;
    const bool resized = e->srcWidth != base->srcWidth || e->srcHeight != base->srcHeight;
    // The matrix is rebuilt when a key was given, or when a pixel size must follow a source size
    // the content step changed.
    if (any || (resized && !t.hasTransform && (t.width || t.height))) {
        t.hasTransform = 0;
        BuildTransformMatrix(&e->transform, e->srcWidth, e->srcHeight);
        for (double k : t.matrix)
            if (!std::isfinite(k)) return ERR_WRONGUSAGE;
    }
    return 0;
}

// NaN is refused; other values are clamped to 0..255 and truncated: 300 gives 255, 12.7 gives 12.
int ReadLevelKey(lua_State *L, int table, const char *key, int32_t *out, bool *found) {
    double v = 0;
    if (!GetTableNumberOrPercent(L, table, key, 255, 0, &v, nullptr, nullptr)) return 0;
    if (std::isnan(v)) return ERR_WRONGUSAGE;
    *out = v <= 0 ? 0 : v >= 255 ? 255 : int32_t(v);
    *found = true;
    return 0;
}

}  // namespace

// Keeps only the on flag and sets every other field to the shadow defaults.
void DefaultLayerShadow(cxShadowOptions *s) {
    *s = cxShadowOptions{s->on, 0x80000000u, 4, 3, 5.0, 5.0 / 3.0};
}

// Keeps the on flag and sets colour and size to the defaults.
void DefaultLayerBorder(cxBorderOptions *b) { *b = cxBorderOptions{b->on, 0, 2}; }

// The edit starts as the layer's values. content is the layer's own pointer and is not owned, so
// the destructor leaves it alone until OwnContent or SetContent replaces it.
cxStyleEdit::cxStyleEdit(cxLayer *l) : layer(l) {
    type = l->type;
    source = l->source;
    content = l->content;
    partX = l->base->partX, partY = l->base->partY;
    srcWidth = l->base->srcWidth, srcHeight = l->base->srcHeight;
    transform = l->transform;
    anchorX = l->anchorX, anchorY = l->anchorY;
    transparency = l->transparency;
    hidden = l->hidden;
    shadow = l->shadow;
    border = l->border;
    memcpy(filters, l->filters, sizeof filters);
    clipOption = l->clipOption;
}

// Frees only what the edit still owns; CommitStyleEdit clears ownsContent and clip once the layer
// has taken them.
cxStyleEdit::~cxStyleEdit() {
    if (ownsContent) FreeLayerOwnContent(type, content);
    if (clip) ReleaseClipRegion(clip);
}

// The first call copies the record; later calls return that same copy. A layer with no content
// gives null, which the callers report as ERR_MEM.
void *cxStyleEdit::OwnContent() {
    if (ownsContent) return content;
    if (!content) return nullptr;
    void *copy = CopyLayerOwnContent(type, content);
    if (!copy) return nullptr;
    content = copy;
    ownsContent = true;
    return copy;
}

// The old owned record is freed under the edit's current type. ReadType calls this before it
// changes e->type, so the record is freed as the kind it was made for.
void cxStyleEdit::SetContent(void *c) {
    if (ownsContent) FreeLayerOwnContent(type, content);
    content = c;
    ownsContent = c != nullptr;
}

namespace {

// Any nonzero value turns smoothing on.
int ReadSmooth(lua_State *L, int table, cxStyleEdit *e) {
    int n = 0;
    if (GetTableInt(L, table, "smoothscale", &n, nullptr)) e->transform.options.smoothScale = n ? 1 : 0;
    return 0;
}

// Each anchor must lie in 0..1 and is written both to the edit and to the transform options used
// to build the matrix.
int ReadAnchor(lua_State *L, int table, cxStyleEdit *e) {
    for (int axis = 0; axis < 2; ++axis) {
        double a = 0;
        bool f = false;
        if (int err = ReadFinite(L, table, axis ? "anchory" : "anchorx", &a, &f)) return err;
        if (!f) continue;
        if (a < 0 || a > 1) return ERR_WRONGUSAGE;
        (axis ? e->anchorY : e->anchorX) = a;
        (axis ? e->transform.options.anchorY : e->transform.options.anchorX) = a;
    }
    return 0;
}

// Each key replaces the edit's value rather than adding to it; x and y also set hasX and hasY.
int ReadPlace(lua_State *L, int table, cxStyleEdit *e) {
    bool f = false;
    if (int err = ReadCoord(L, table, "translatex", &e->translateX, &f)) return err;
    if (int err = ReadCoord(L, table, "translatey", &e->translateY, &f)) return err;
    if (int err = ReadCoord(L, table, "x", &e->x, &e->hasX)) return err;
    return ReadCoord(L, table, "y", &e->y, &e->hasY);
}

int ReadLook(lua_State *L, int table, cxStyleEdit *e) {
    bool level = false;
    if (int err = ReadLevelKey(L, table, "transparency", &e->transparency, &level)) return err;
    int clear = 0;
    // Clearing happens before the filter table is read, so one table can clear all filters and set
    // new ones.
    if (GetTableTruth(L, table, "clearfilters", &clear, nullptr) && clear)
        for (cxFilter &slot : e->filters) slot = cxFilter{};
    int hasFilters = 0, err = 0;
    ParseFilterTable(L, table, e->filters, &hasFilters, &err);
    if (err) return err;
    cxFilter &tint = e->filters[CX_FILTER_TINT];
    bool tinted = false;
    // A tint level starts from the current level when the tint is active, otherwise from 0.
    int32_t tintLevel = tint.active ? tint.ints[1] : 0;
    if (int e2 = ReadLevelKey(L, table, "tint", &tintLevel, &tinted)) return e2;
    uint32_t tintColour = uint32_t(tint.ints[0]);
    const bool coloured = GetTableBool(L, table, "tintcolor", &tintColour, nullptr) != 0;
    if (tinted || coloured) {
        // An empty tint slot gets its defaults before the colour or level is applied.
        if (!tint.active && !tint.ints[0] && !tint.ints[1]) SetFilterDefaults(&tint, CX_FILTER_TINT);
        if (coloured) tint.ints[0] = int32_t(tintColour & 0xFFFFFFu);
        if (tinted) {
            tint.ints[1] = tintLevel;
            // Level 0 switches the tint off but keeps its colour.
            tint.active = tintLevel > 0 ? 1 : 0;
        }
    }
    return 0;
}

int ReadHidden(lua_State *L, int table, cxStyleEdit *e) {
    uint32_t hidden = 0;
    if (GetTableBool(L, table, "hidden", &hidden, nullptr)) e->hidden = hidden ? 1 : 0;
    return 0;
}

// The shadow and the border (text and shape layers take the outline and
// edge keys for it too).
int ReadFrame(lua_State *L, int table, cxStyleEdit *e) {
    // An active shadow's radius must be at most 1e6; the negated test also refuses NaN.
    if (int err = ReadShadowOptions(L, table, &e->shadow)) return err;
    if (e->shadow.on && !(e->shadow.radius <= 1e6)) return ERR_WRONGUSAGE;
    return ReadBorderOptions(L, table, IsTextLayerType(e->type) || IsShapeLayerType(e->type), &e->border);
}

// -1 clears the clip: clipSet with clip null. Naming the layer's current shared region changes
// nothing. Any other region takes a hold that the edit's destructor releases unless the commit
// hands it over.
int ReadClip(lua_State *L, int table, cxStyleEdit *e) {
    lua_pushstring(L, "clipregion");
    lua_gettable(L, table);
    const int clipType = lua_type(L, -1);
    const bool clearClip = clipType == LUA_TNUMBER && lua_tonumber(L, -1) == -1;
    lua_settop(L, -2);
    if (clearClip) {
        e->clipSet = true;
    } else {
        cxObjectID id{};
        if (GetTableObjectID(L, table, "clipregion", &id, nullptr)) {
            const cxClipRegion *current = e->layer->base->clip;
            const bool same = current && !current->privateCopy && id.number == current->header.idNumber &&
                              id.pointer == current->header.idPointer;
            if (!same) {
                cxClipRegion *r = nullptr;
                if (int err = FindClipRegion(id, &r, 0)) return err;
                e->clip = UseClipRegion(r);
                if (!e->clip) return ERR_MEM;
                e->clipSet = true;
            }
        }
    }
    uint32_t noClip = 0;
    // Any nonzero value sets the clip option to 1.
    if (GetTableBool(L, table, "nocliptransform", &noClip, nullptr)) e->clipOption = noClip ? 1 : 0;
    return 0;
}

// A negative position is refused.
int ReadOrder(lua_State *L, int table, cxStyleEdit *e) {
    int z = 0;
    if (GetTableLayerPos(L, table, "z", &z, nullptr)) {
        if (z < 0) return ERR_WRONGUSAGE;
        e->hasZ = true;
        e->z = z;
    }
    return 0;
}

// The readers of the steps, by cxStyleStep: the table's rows name the
// step that reads each key.
using StepReader = int (*)(lua_State *L, int table, cxStyleEdit *e);
// The order matters: type comes before content, so the content readers see the new kind; content
// comes before transform, so sizes use the new source size; anchor comes before place.
constexpr StepReader kStepReaders[] = {ReadType,   ReadContent, ReadTransform, ReadSmooth, ReadAnchor, ReadPlace,
                                       ReadLook,   ReadHidden,  ReadFrame,     ReadClip,   ReadOrder};
// Ties the table to cxStyleStep: one reader for each step, no more and no fewer.
static_assert(std::size(kStepReaders) == kStyleStepCount, "one reader for each step");

}  // namespace

// A negative index is made absolute because the readers push values: with 5 values on the stack,
// -1 becomes 5. The first error stops reading, and the edit's destructor frees what was made so
// far.
int ReadStyleEdit(lua_State *L, int table, cxStyleEdit *e) {
    if (table < 0) table = lua_gettop(L) + table + 1;
    for (StepReader read : kStepReaders)
        if (int err = read(L, table, e)) return err;
    return 0;
}

int ReadStyleEntry(lua_State *L, const cxLayerStyleEntry *entry, cxStyleEdit *e) {
    // As a table of these keys only: the content readers still look up a
    // brush layer's brush, and a kept shadow or border that its reader
    // refuses refuses the entry too.
    if (e->type == CX_LAYER_BRUSH || e->type == CX_LAYER_BRUSHPART) {
        cxBrush *b = nullptr;
        if (int err = FindBrush(L, e->source, &b, CX_FIND_HARDWARE | CX_FIND_PENDING)) return err;
        FitBrushContent(e, b, false);
    } else if (e->type == CX_LAYER_ANIM) {
        if (int err = PickAnimFrame(L, e, e->source, false, entry->hasFrame != 0, entry->frame)) return err;
    }
    e->hasX = entry->hasX != 0, e->x = entry->x;
    e->hasY = entry->hasY != 0, e->y = entry->y;
    const cxShadowOptions &s = e->shadow;
    // The kept shadow must pass what the shadow reader would check: radius 1..1e6, size at least
    // 0, sigma above 0, direction at most 7.
    if (s.on && (!(s.radius >= 1 && s.radius <= 1e6) || s.size < 0 || !(s.sigma > 0) || s.direction > 7))
        return ERR_WRONGUSAGE;
    if (e->border.on && e->border.size < 1) return ERR_WRONGUSAGE;
    return 0;
}

// A pixel size overrides the scale: width 200 on a source 100 wide gives 2. A zero size, or a zero
// source, falls back to the scale factor.
void GetEffectiveScale(const cxLayer *l, double *sx, double *sy) {
    const cxTransformOptions &t = l->transform.options;
    const int32_t w = l->base->srcWidth, h = l->base->srcHeight;
    *sx = t.width && w ? double(t.width) / w : t.scaleX;
    *sy = t.height && h ? double(t.height) / h : t.scaleY;
}
