// GetLayerStyle's table: what a layer is, where, how it is turned and how
// it looks, in keys that SetLayerStyle takes back unchanged.
#include <cmath>

#include "engine/runtime/runtime.h"
#include "graphics/vector/vector_engine.h"
#include "layers/render/filters.h"
#include "layers/core/layer_content.h"
#include "layers/core/layer_list.h"
#include "layers/ops/fill_style_keys.h"
#include "layers/ops/layer_style.h"
#include "layers/ops/layer_style_keys.h"
#include "text/library/text_objects.h"

namespace {

// Booleans go out as the numbers 1 and 0.
void SetBool(lua_State *L, const char *key, bool v) { SetTableNumber(L, key, v ? 1 : 0); }

// Writes an array under key in the table on top, with indices from first; a count of 0 writes an
// empty table and reads nothing from v.
void WriteNumbers(lua_State *L, const char *key, const double *v, int count, int first) {
    lua_pushstring(L, key);
    lua_newtable(L);
    for (int i = 0; i < count; ++i) {
        lua_pushnumber(L, v[i]);
        lua_rawseti(L, -2, first + i);
    }
    lua_settable(L, -3);
}

void WriteText(lua_State *L, const cxLayerTextContent *t) {
    // PushLayerStyle calls this only when content is set. A missing font gives size 0 and font
    // name "", and missing text gives the empty string.
    const cxTextRecord *r = t->record;
    SetTableUnsigned(L, "color", r->style.colour);
    SetTableNumber(L, "fontstyle", int32_t(r->style.flags));
    SetTableNumber(L, "align", r->align);
    SetTableNumber(L, "leftmargin", r->leftMargin);
    SetTableNumber(L, "rightmargin", r->rightMargin);
    SetTableNumber(L, "fontsize", r->style.font ? r->style.font->size : 0);
    SetTableNumber(L, "encoding", r->encoding);
    SetTableString(L, "text", r->text ? r->text : "");
    SetTableString(L, "font", r->style.font ? r->style.font->name : "");
}

// Shape keys in the layer's own coordinates: a line's ends where they lie
// on the picture (its content is kept from its box's corner), other
// shapes by their sizes.
void WriteShape(lua_State *L, const cxLayer *l, const cxLayerShapeContent *c) {
    const cxShape &s = c->shape;
    SetTableUnsigned(L, "color", c->colour);
    // The fill keys come from WriteFillStyleKeys, after the colour and before the geometry of the
    // shape's type.
    WriteFillStyleKeys(L, c);
    switch (l->type) {
    case CX_LAYER_BOX:
        SetTableDouble(L, "sizex", s.width);
        SetTableDouble(L, "sizey", s.height);
        SetTableNumber(L, "cornera", s.corners[0]);
        SetTableNumber(L, "cornerb", s.corners[1]);
        SetTableNumber(L, "cornerc", s.corners[2]);
        SetTableNumber(L, "cornerd", s.corners[3]);
        break;
    // A circle's radius is kept in the shape's width.
    case CX_LAYER_CIRCLE: SetTableDouble(L, "radius", s.width); break;
    case CX_LAYER_ELLIPSE:
        SetTableDouble(L, "radiusa", s.width);
        SetTableDouble(L, "radiusb", s.height);
        break;
    // An arc writes the ellipse's two radii and adds its angles and direction.
    case CX_LAYER_ARC:
        SetTableDouble(L, "radiusa", s.width);
        SetTableDouble(L, "radiusb", s.height);
        SetTableDouble(L, "startangle", s.startAngle);
        SetTableDouble(L, "endangle", s.endAngle);
        SetTableNumber(L, "clockwise", s.clockwise);
        break;
    case CX_LAYER_LINE:
        // Line ends are shifted by the anchored position: shape x 3 with anchoredX 10 writes x1 =
        // 13.
        SetTableDouble(L, "x1", l->base->anchoredX + s.x);
        SetTableDouble(L, "y1", l->base->anchoredY + s.y);
        SetTableDouble(L, "x2", l->base->anchoredX + s.x2);
        SetTableDouble(L, "y2", l->base->anchoredY + s.y2);
        SetTableNumber(L, "thickness", s.thickness);
        break;
    case CX_LAYER_POLYGON:
        SetTableNumber(L, "numvertices", s.pointCount);
        // x,y pairs from index 0, 2 * pointCount numbers in all; the table is empty without
        // points.
        WriteNumbers(L, "vertices", c->points, c->points ? 2 * s.pointCount : 0, 0);
        break;
    // Other types get only the colour and fill keys.
    default: break;
    }
}

void WritePath(lua_State *L, const cxLayer *l, const cxLayerPathContent *p) {
    const cxPathStyle &s = p->render.style;
    // A path layer writes its source object as id, like the image kinds.
    SetTableObjectID(L, "id", l->source);
    SetTableUnsigned(L, "color", p->render.colour);
    SetTableNumber(L, "linejoin", int32_t(s.lineJoin));
    SetTableNumber(L, "linecap", int32_t(s.lineCap));
    SetTableNumber(L, "fillrule", int32_t(s.fillRule));
    SetTableDouble(L, "dashoffset", s.dashOffset);
    SetTableDouble(L, "miterlimit", s.miterLimit);
    const cxPlugin *e = p->render.engine;
    // Null and the built-in engine both come out as default; any other engine comes out as its
    // module name, or "" without one.
    SetTableString(L, "vectorengine", !e || IsInbuiltVectorEngine(e) ? "default" : e->moduleName ? e->moduleName : "");
    WriteNumbers(L, "dashes", s.dashes, s.dashes ? int(s.dashCount) : 0, 0);
}

// Writes only the active slots, numbered from 1 without gaps in slot order; args holds as many
// numbers as GetFilterArgs returns.
void WriteFilters(lua_State *L, const cxLayer *l) {
    lua_pushstring(L, "filters");
    lua_newtable(L);
    int n = 0;
    for (int slot = 0; slot < CX_FILTER_SLOTS; ++slot) {
        const cxFilter &f = l->filters[slot];
        if (!f.active) continue;
        lua_newtable(L);
        SetTableString(L, "name", GetFilterName(slot));
        SetTableNumber(L, "priority", int32_t(f.priority));
        double args[5];
        WriteNumbers(L, "args", args, GetFilterArgs(&f, slot, args), 1);
        lua_rawseti(L, -2, ++n);
    }
    lua_settable(L, -3);
}

}  // namespace

extern "C" void PushLayerStyle(lua_State *L, cxLayer *l) {
    lua_newtable(L);
    const cxLayerState *base = l->base;
    // Content keys by kind come first; kinds that keep them in content write none when content is
    // null.
    switch (l->type) {
    case CX_LAYER_BRUSH:
    case CX_LAYER_BRUSHPART:
    case CX_LAYER_BGPICPART:
    case CX_LAYER_VIDEO:
        SetTableObjectID(L, "id", l->source);
        // A whole brush writes its part origin as 0, 0; the part kinds and video write their partX
        // and partY.
        SetTableNumber(L, "partx", l->type == CX_LAYER_BRUSH ? 0 : base->partX);
        SetTableNumber(L, "party", l->type == CX_LAYER_BRUSH ? 0 : base->partY);
        SetTableNumber(L, "partwidth", base->srcWidth);
        SetTableNumber(L, "partheight", base->srcHeight);
        break;
    case CX_LAYER_ANIM:
        // frame is partX plus one, so partX 0 shows as frame 1.
        SetTableNumber(L, "frame", base->partX + 1);
        SetTableObjectID(L, "id", l->source);
        break;
    case CX_LAYER_TEXTOBJECT: SetTableObjectID(L, "id", l->source); break;
    case CX_LAYER_TEXTOUT:
    case CX_LAYER_PRINT:
        if (l->content) WriteText(L, static_cast<const cxLayerTextContent *>(l->content));
        break;
    case CX_LAYER_VECTORPATH:
        if (l->content) WritePath(L, l, static_cast<const cxLayerPathContent *>(l->content));
        break;
    default:
        // Any other type writes content keys only if it is a shape with content.
        if (IsShapeLayerType(l->type) && l->content)
            WriteShape(L, l, static_cast<const cxLayerShapeContent *>(l->content));
        break;
    }

    const cxTransformOptions &t = l->transform.options;
    double sx = 0, sy = 0;
    // One scale read serves width, height, scalex and scaley.
    GetEffectiveScale(l, &sx, &sy);
    SetTableNumber(L, "type", l->type);
    SetTableNumber(L, "x", base->x);
    SetTableNumber(L, "y", base->y);
    // A non-zero width or height from the transform options wins. Otherwise the source size times
    // the absolute scale is cut toward zero: srcWidth 30 at scale -1.5 gives 45.
    SetTableNumber(L, "width", t.width ? t.width : int32_t(std::trunc(base->srcWidth * std::fabs(sx))));
    SetTableNumber(L, "height", t.height ? t.height : int32_t(std::trunc(base->srcHeight * std::fabs(sy))));
    SetTableDouble(L, "rotate", t.rotate);
    // scalex and scaley keep their sign, so a flip is negative here even though the size above is
    // not.
    SetTableDouble(L, "scalex", sx);
    SetTableDouble(L, "scaley", sy);
    SetTableDouble(L, "anchorx", l->anchorX);
    SetTableDouble(L, "anchory", l->anchorY);
    SetBool(L, "smoothscale", t.smoothScale);
    WriteNumbers(L, "transform", t.matrix, 4, 0);
    SetTableNumber(L, "transparency", l->transparency);
    const cxFilter &tint = l->filters[CX_FILTER_TINT];
    // tint is ints[1] while the slot is active, else 0; tintcolor is ints[0] either way.
    SetTableNumber(L, "tint", tint.active ? tint.ints[1] : 0);
    SetTableUnsigned(L, "tintcolor", uint32_t(tint.ints[0]));
    SetBool(L, "hidden", l->hidden);
    const cxClipRegion *clip = base->clip;
    // A region with an object ID goes out as that ID; no region, or a private copy, goes out as
    // -1.
    if (clip && !clip->privateCopy) SetTableObjectID(L, "clipregion", GetObjectID(&clip->header));
    else SetTableNumber(L, "clipregion", -1);
    SetBool(L, "shadow", l->shadow.on);
    // With the shadow off, only shadow = 0 is written.
    if (l->shadow.on) {
        SetTableUnsigned(L, "shadowcolor", l->shadow.colour);
        SetTableNumber(L, "shadowdir", int32_t(l->shadow.direction));
        SetTableNumber(L, "shadowsize", l->shadow.size);
        SetTableDouble(L, "shadowradius", l->shadow.radius);
        SetTableDouble(L, "shadowsigma", l->shadow.sigma);
    }
    SetBool(L, "border", l->border.on);
    SetTableUnsigned(L, "bordercolor", l->border.colour);
    SetTableNumber(L, "bordersize", l->border.size);
    // outlinethickness, edgecolor and edgesize repeat the border's size and colour under the names
    // that text and shape layers use.
    SetTableNumber(L, "outlinethickness", l->border.size);
    SetTableUnsigned(L, "edgecolor", l->border.colour);
    SetTableNumber(L, "edgesize", l->border.size);
    WriteFilters(L, l);
    SetTableString(L, "group", l->group);
    SetTableString(L, "name", l->name ? l->name : "");
    // z comes last: the layer's place from GetLayerListPos.
    SetTableNumber(L, "z", GetLayerListPos(l));
}
