// The style keys, one row each, and GetLayerStyle's table written from
// them: what a layer is, where, how it is turned and how it looks, in keys
// that SetLayerStyle takes back unchanged.
#include "layers/ops/layer_style_table.h"

#include <cmath>
#include <iterator>

#include "engine/runtime/runtime.h"
#include "graphics/vector/vector_engine.h"
#include "images/bgpics/gradient_options.h"
#include "layers/core/layer_content.h"
#include "layers/core/layer_list.h"
#include "layers/ops/layer_style.h"
#include "layers/ops/layer_style_keys.h"
#include "layers/render/filters.h"
#include "text/library/text_objects.h"

namespace {

void SetBool(lua_State *L, const char *key, bool v) { SetTableNumber(L, key, v ? 1 : 0); }

void WriteNumbers(lua_State *L, const char *key, const double *v, int count, int first) {
    lua_pushstring(L, key);
    lua_newtable(L);
    for (int i = 0; i < count; ++i) {
        lua_pushnumber(L, v[i]);
        // The value is on top and the new table just below it; rawseti pops the value, so the new
        // table is back at -2 on every pass.
        lua_rawseti(L, -2, first + i);
    }
    // The outer table now sits at -3, under the key and the new array; settable pops both and
    // stores the array under key.
    lua_settable(L, -3);
}

// The content records; a row of a kind in kStyleOwnContent runs only when
// the layer has one.
const cxTextRecord &Text(const cxLayer *l) { return *static_cast<const cxLayerTextContent *>(l->content)->record; }
// These casts rely on the row's types. Shape is reached only from shape rows, Path only from
// vector path rows, and Text only from TextOut and Print rows. All of these are content-step rows,
// which PushLayerStyle skips while content is null.
const cxLayerShapeContent &Shape(const cxLayer *l) { return *static_cast<const cxLayerShapeContent *>(l->content); }
// The geometry inside the shape content, which the size, corner, radius, angle, line end and point
// count rows read.
const cxShape &Geometry(const cxLayer *l) { return Shape(l).shape; }
const cxPathRender &Path(const cxLayer *l) { return static_cast<const cxLayerPathContent *>(l->content)->render; }

// kColourTypes covers three kinds, so the branch picks where each one keeps its colour: shapes and
// the vector path in their content, TextOut and Print in the style of their text record.
void WriteColour(lua_State *L, const cxLayer *l) {
    uint32_t colour = 0;
    if (IsShapeLayerType(l->type)) colour = Shape(l).colour;
    else if (l->type == CX_LAYER_VECTORPATH) colour = Path(l).colour;
    else colour = Text(l).style.colour;
    SetTableUnsigned(L, "color", colour);
}

// The gradient as the gradient commands write it; its angle follows as it
// is kept (it may have a fraction).
void WriteGradient(lua_State *L, const cxLayer *l) {
    const cxLayerShapeContent &c = Shape(l);
    const cxDrawStyle &s = c.style;
    // A copy of the kept gradient, so the type and colours from the draw style can be put in
    // without changing the layer.
    cxGradient g = c.gradient;
    // The gradient's type, start colour and end colour are taken from the draw style rather than
    // from the kept gradient.
    g.style = uint32_t(s.gradient.type);
    g.startColour = s.gradient.startColor;
    g.endColour = s.gradient.endColor;
    // With no gradient table the stop count goes out as 0, so the options carry no stops, whatever
    // the kept gradient counts.
    if (!c.gradientTable) g.stopCount = 0;
    // The gradientstyle row writes the whole gradient under the single key gradient, which is why
    // the gradientstartcolor to gradientcolors rows below it have no writer.
    WriteGradientOptions(L, "gradient", &g);
}

// Bits masked out of the formstyle value, because the shadow and border rows write them as the
// layer's shadow and border.
constexpr uint32_t kFormExtras = CX_FORM_SHADOW | CX_FORM_EDGE;

void WriteVectorEngine(lua_State *L, const cxLayer *l) {
    const cxPlugin *e = Path(l).engine;
    // No engine and the built-in engine both come out as default; any other engine comes out as
    // its module name, or the empty string when it has none.
    SetTableString(L, "vectorengine", !e || IsInbuiltVectorEngine(e) ? "default" : e->moduleName ? e->moduleName : "");
}

// Writes filters as a list of the active slots only, in slot order, numbered from 1 with no gaps.
// With slots 0 and 3 active, slot 0 is entry 1 and slot 3 is entry 2.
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
        // GetFilterArgs fills args and returns how many values it filled, which sizes the args
        // list. It runs before WriteNumbers reads the buffer, because all arguments are evaluated
        // before the call.
        WriteNumbers(L, "args", args, GetFilterArgs(&f, slot, args), 1);
        // The filter's table is on top with the list below it; rawseti pops it into the list at
        // the next index.
        lua_rawseti(L, -2, ++n);
    }
    lua_settable(L, -3);
}

// The size shown: the one asked for, or the source's at the scale.
int32_t ShownSize(const cxLayer *l, bool vertical) {
    const cxTransformOptions &t = l->transform.options;
    double sx = 0, sy = 0;
    GetEffectiveScale(l, &sx, &sy);
    // A width or height set in the transform options wins. A value of 0 means none was set, and
    // then the source size times the absolute effective scale is shown, cut toward zero: srcWidth
    // 101 at scale -0.5 gives 50.
    if (vertical) return t.height ? t.height : int32_t(std::trunc(l->base->srcHeight * std::fabs(sy)));
    return t.width ? t.width : int32_t(std::trunc(l->base->srcWidth * std::fabs(sx)));
}

// The effective scale keeps its sign, unlike ShownSize, so a flip shows as a negative scalex or
// scaley.
double Scale(const cxLayer *l, bool vertical) {
    double sx = 0, sy = 0;
    GetEffectiveScale(l, &sx, &sy);
    return vertical ? sy : sx;
}

using L_ = lua_State *;
using C_ = const cxLayer *;

// Kinds whose source object goes out as id; the id row reads it back from all of them except
// video.
constexpr cxStyleTypes kIdTypes = kStyleImage | kStyleAnim | kStyleTextObject | kStylePath;
constexpr cxStyleTypes kColourTypes = kStyleText | kStylePath | kStyleShapes;
constexpr cxStyleTypes kRadiiTypes = kStyleEllipse | kStyleArc;
constexpr cxStyleTypes kVideo = StyleTypeBit(CX_LAYER_VIDEO);
// The part rows are written for every image kind but read back from all of them except video, so a
// video's part is taken back unchanged.
constexpr cxStyleTypes kPartReads = kStyleImage & ~kVideo;
// The kinds that read outlinethickness, edgecolor and edgesize back from a table; every layer has
// them written.
constexpr cxStyleTypes kOutlined = kStyleTextObject | kStyleText | kStyleShapes;
// Short names for the commit bits, the row flag and the step that the rows below use most.
constexpr uint32_t kContent = kStyleCommitContent;
constexpr uint32_t kTransform = kStyleCommitTransform;
constexpr uint32_t kLook = kStyleCommitLook;
// kNeeded marks the rows that HasNeededShapeKeys asks for before a layer becomes a shape of that
// row's types.
constexpr uint8_t kNeeded = kStyleNeededByShape;
constexpr cxStyleStep kContentStep = kStyleStepContent;

// In the order GetLayerStyle writes them. Rows without a writer are read
// only, or written by the row of their group above them.
const cxStyleKey kStyleKeys[] = {
    // What the layer shows, by kind.
    {"frame", kStyleAnim, kContentStep, [](L_ L, C_ l) { SetTableNumber(L, "frame", l->base->partX + 1); }, kContent},
    // Video layers report their video and part; a video is not changed by
    // a style.
    {"id", kIdTypes, kContentStep, [](L_ L, C_ l) { SetTableObjectID(L, "id", l->source); }, kContent, 0,
     kIdTypes & ~kVideo},
    {"partx", kStyleImage, kContentStep,
     [](L_ L, C_ l) { SetTableNumber(L, "partx", l->type == CX_LAYER_BRUSH ? 0 : l->base->partX); }, kContent, 0,
     kPartReads},
    {"party", kStyleImage, kContentStep,
     [](L_ L, C_ l) { SetTableNumber(L, "party", l->type == CX_LAYER_BRUSH ? 0 : l->base->partY); }, kContent, 0,
     kPartReads},
    {"partwidth", kStyleImage, kContentStep, [](L_ L, C_ l) { SetTableNumber(L, "partwidth", l->base->srcWidth); },
     kContent, 0, kPartReads},
    {"partheight", kStyleImage, kContentStep, [](L_ L, C_ l) { SetTableNumber(L, "partheight", l->base->srcHeight); },
     kContent, 0, kPartReads},
    {"color", kColourTypes, kContentStep, WriteColour, kContent},

    // TextOut and Print layers.
    {"fontstyle", kStyleText, kContentStep,
     [](L_ L, C_ l) { SetTableNumber(L, "fontstyle", int32_t(Text(l).style.flags)); }, kContent},
    {"fontstyleclear", kStyleText, kContentStep, nullptr, kContent},
    {"align", kStyleText, kContentStep, [](L_ L, C_ l) { SetTableNumber(L, "align", Text(l).align); }, kContent},
    {"leftmargin", kStyleText, kContentStep, [](L_ L, C_ l) { SetTableNumber(L, "leftmargin", Text(l).leftMargin); },
     kContent},
    {"rightmargin", kStyleText, kContentStep,
     [](L_ L, C_ l) { SetTableNumber(L, "rightmargin", Text(l).rightMargin); }, kContent},
    {"cursorx", kStyleText, kContentStep, nullptr, kContent},
    {"cursory", kStyleText, kContentStep, nullptr, kContent},
    {"tabs", kStyleText, kContentStep, nullptr, kContent},
    {"fontsize", kStyleText, kContentStep,
     [](L_ L, C_ l) { SetTableNumber(L, "fontsize", Text(l).style.font ? Text(l).style.font->size : 0); }, kContent},
    {"encoding", kStyleText, kContentStep, [](L_ L, C_ l) { SetTableNumber(L, "encoding", Text(l).encoding); },
     kContent},
    {"text", kStyleText, kContentStep, [](L_ L, C_ l) { SetTableString(L, "text", Text(l).text ? Text(l).text : ""); },
     kContent},
    {"font", kStyleText, kContentStep,
     [](L_ L, C_ l) { SetTableString(L, "font", Text(l).style.font ? Text(l).style.font->name : ""); }, kContent},
    {"fontengine", kStyleText, kContentStep, nullptr, kContent},
    {"fontcache", kStyleText, kContentStep, nullptr, kContent},

    // Vector path layers.
    {"linejoin", kStylePath, kContentStep,
     [](L_ L, C_ l) { SetTableNumber(L, "linejoin", int32_t(Path(l).style.lineJoin)); }, kContent},
    {"linecap", kStylePath, kContentStep,
     [](L_ L, C_ l) { SetTableNumber(L, "linecap", int32_t(Path(l).style.lineCap)); }, kContent},
    {"fillrule", kStylePath, kContentStep,
     [](L_ L, C_ l) { SetTableNumber(L, "fillrule", int32_t(Path(l).style.fillRule)); }, kContent},
    {"dashoffset", kStylePath, kContentStep,
     [](L_ L, C_ l) { SetTableDouble(L, "dashoffset", Path(l).style.dashOffset); }, kContent},
    {"miterlimit", kStylePath, kContentStep,
     [](L_ L, C_ l) { SetTableDouble(L, "miterlimit", Path(l).style.miterLimit); }, kContent},
    {"vectorengine", kStylePath, kContentStep, WriteVectorEngine, kContent},
    {"dashes", kStylePath, kContentStep,
     [](L_ L, C_ l) {
         const cxPathStyle &s = Path(l).style;
         // Without a dash array the key is still written, as an empty table, whatever dashCount
         // holds.
         WriteNumbers(L, "dashes", s.dashes, s.dashes ? int(s.dashCount) : 0, 0);
     },
     kContent},

    // Shape layers: the fill (fill_style_keys.cpp reads it; SHADOW and EDGE
    // of the form style are the layer's shadow and border), then the
    // geometry of each shape.
    {"formstyle", kStyleShapes, kContentStep,
     [](L_ L, C_ l) { SetTableNumber(L, "formstyle", int32_t(Shape(l).style.formStyle & ~kFormExtras)); },
     kContent | kLook},
    {"formstyleclear", kStyleShapes, kContentStep, nullptr, kContent | kLook},
    {"fillstyle", kStyleShapes, kContentStep, [](L_ L, C_ l) { SetTableNumber(L, "fillstyle", Shape(l).style.fillStyle); },
     kContent},
    {"gradientstyle", kStyleShapes, kContentStep, WriteGradient, kContent},
    {"gradientstartcolor", kStyleShapes, kContentStep, nullptr, kContent},
    {"gradientendcolor", kStyleShapes, kContentStep, nullptr, kContent},
    {"gradientcenterx", kStyleShapes, kContentStep, nullptr, kContent},
    {"gradientcentery", kStyleShapes, kContentStep, nullptr, kContent},
    {"gradientbalance", kStyleShapes, kContentStep, nullptr, kContent},
    {"gradientborder", kStyleShapes, kContentStep, nullptr, kContent},
    {"gradientcolors", kStyleShapes, kContentStep, nullptr, kContent},
    {"gradientangle", kStyleShapes, kContentStep,
     [](L_ L, C_ l) { SetTableDouble(L, "gradientangle", Shape(l).style.gradient.angle); }, kContent},
    {"texturebrush", kStyleShapes, kContentStep,
     [](L_ L, C_ l) { SetTableObjectID(L, "texturebrush", Shape(l).style.textureBrush); }, kContent},
    {"texturex", kStyleShapes, kContentStep, [](L_ L, C_ l) { SetTableNumber(L, "texturex", Shape(l).style.textureX); },
     kContent},
    {"texturey", kStyleShapes, kContentStep, [](L_ L, C_ l) { SetTableNumber(L, "texturey", Shape(l).style.textureY); },
     kContent},
    {"sizex", kStyleBox, kContentStep, [](L_ L, C_ l) { SetTableDouble(L, "sizex", Geometry(l).width); }, kContent,
     kNeeded},
    {"sizey", kStyleBox, kContentStep, [](L_ L, C_ l) { SetTableDouble(L, "sizey", Geometry(l).height); }, kContent,
     kNeeded},
    {"roundlevel", kStyleBox, kContentStep, nullptr, kContent},
    {"cornera", kStyleBox, kContentStep, [](L_ L, C_ l) { SetTableNumber(L, "cornera", Geometry(l).corners[0]); },
     kContent},
    {"cornerb", kStyleBox, kContentStep, [](L_ L, C_ l) { SetTableNumber(L, "cornerb", Geometry(l).corners[1]); },
     kContent},
    {"cornerc", kStyleBox, kContentStep, [](L_ L, C_ l) { SetTableNumber(L, "cornerc", Geometry(l).corners[2]); },
     kContent},
    {"cornerd", kStyleBox, kContentStep, [](L_ L, C_ l) { SetTableNumber(L, "cornerd", Geometry(l).corners[3]); },
     kContent},
    {"radius", kStyleCircle, kContentStep, [](L_ L, C_ l) { SetTableDouble(L, "radius", Geometry(l).width); }, kContent,
     kNeeded},
    {"radiusa", kRadiiTypes, kContentStep, [](L_ L, C_ l) { SetTableDouble(L, "radiusa", Geometry(l).width); },
     kContent, kNeeded},
    {"radiusb", kRadiiTypes, kContentStep, [](L_ L, C_ l) { SetTableDouble(L, "radiusb", Geometry(l).height); },
     kContent, kNeeded},
    {"startangle", kStyleArc, kContentStep,
     [](L_ L, C_ l) { SetTableDouble(L, "startangle", Geometry(l).startAngle); }, kContent, kNeeded},
    {"endangle", kStyleArc, kContentStep, [](L_ L, C_ l) { SetTableDouble(L, "endangle", Geometry(l).endAngle); },
     kContent, kNeeded},
    {"clockwise", kStyleArc, kContentStep, [](L_ L, C_ l) { SetTableNumber(L, "clockwise", Geometry(l).clockwise); },
     kContent},
    // A line's ends where they lie on the picture (its content is kept from
    // its box's corner).
    {"x1", kStyleLine, kContentStep, [](L_ L, C_ l) { SetTableDouble(L, "x1", l->base->anchoredX + Geometry(l).x); },
     kContent, kNeeded},
    {"y1", kStyleLine, kContentStep, [](L_ L, C_ l) { SetTableDouble(L, "y1", l->base->anchoredY + Geometry(l).y); },
     kContent, kNeeded},
    {"x2", kStyleLine, kContentStep, [](L_ L, C_ l) { SetTableDouble(L, "x2", l->base->anchoredX + Geometry(l).x2); },
     kContent, kNeeded},
    {"y2", kStyleLine, kContentStep, [](L_ L, C_ l) { SetTableDouble(L, "y2", l->base->anchoredY + Geometry(l).y2); },
     kContent, kNeeded},
    {"thickness", kStyleLine, kContentStep, [](L_ L, C_ l) { SetTableNumber(L, "thickness", Geometry(l).thickness); },
     kContent},
    {"numvertices", kStylePolygon, kContentStep,
     [](L_ L, C_ l) { SetTableNumber(L, "numvertices", Geometry(l).pointCount); }, kContent},
    {"vertices", kStylePolygon, kContentStep,
     [](L_ L, C_ l) {
         const cxLayerShapeContent &c = Shape(l);
         // Points are x,y pairs, so 2 * pointCount numbers go out from index 0: a triangle fills
         // indices 0 to 5. Without points the table is empty.
         WriteNumbers(L, "vertices", c.points, c.points ? 2 * c.shape.pointCount : 0, 0);
     },
     kContent, kNeeded},

    // Every layer.
    {"type", kStyleAll, kStyleStepType, [](L_ L, C_ l) { SetTableNumber(L, "type", l->type); }, kContent},
    {"x", kStyleAll, kStyleStepPlace, [](L_ L, C_ l) { SetTableNumber(L, "x", l->base->x); }, kStyleCommitPlace},
    {"y", kStyleAll, kStyleStepPlace, [](L_ L, C_ l) { SetTableNumber(L, "y", l->base->y); }, kStyleCommitPlace},
    {"translatex", kStyleAll, kStyleStepPlace, nullptr, kStyleCommitPlace},
    {"translatey", kStyleAll, kStyleStepPlace, nullptr, kStyleCommitPlace},
    {"width", kStyleAll, kStyleStepTransform, [](L_ L, C_ l) { SetTableNumber(L, "width", ShownSize(l, false)); },
     kTransform},
    {"height", kStyleAll, kStyleStepTransform, [](L_ L, C_ l) { SetTableNumber(L, "height", ShownSize(l, true)); },
     kTransform},
    {"rotate", kStyleAll, kStyleStepTransform,
     [](L_ L, C_ l) { SetTableDouble(L, "rotate", l->transform.options.rotate); }, kTransform},
    {"scalex", kStyleAll, kStyleStepTransform, [](L_ L, C_ l) { SetTableDouble(L, "scalex", Scale(l, false)); },
     kTransform},
    {"scaley", kStyleAll, kStyleStepTransform, [](L_ L, C_ l) { SetTableDouble(L, "scaley", Scale(l, true)); },
     kTransform},
    {"anchorx", kStyleAll, kStyleStepAnchor, [](L_ L, C_ l) { SetTableDouble(L, "anchorx", l->anchorX); }, kTransform},
    {"anchory", kStyleAll, kStyleStepAnchor, [](L_ L, C_ l) { SetTableDouble(L, "anchory", l->anchorY); }, kTransform},
    {"smoothscale", kStyleAll, kStyleStepSmooth,
     [](L_ L, C_ l) { SetBool(L, "smoothscale", l->transform.options.smoothScale); }, kTransform},
    {"transform", kStyleAll, kStyleStepTransform,
     [](L_ L, C_ l) { WriteNumbers(L, "transform", l->transform.options.matrix, 4, 0); }, kTransform},
    {"transparency", kStyleAll, kStyleStepLook, [](L_ L, C_ l) { SetTableNumber(L, "transparency", l->transparency); },
     kStyleCommitShow},
    {"clearfilters", kStyleAll, kStyleStepLook, nullptr, kLook},
    {"tint", kStyleAll, kStyleStepLook,
     [](L_ L, C_ l) {
         const cxFilter &tint = l->filters[CX_FILTER_TINT];
         // tint is ints[1] of the tint slot, or 0 while that slot is off; tintcolor, the next row,
         // writes ints[0] either way.
         SetTableNumber(L, "tint", tint.active ? tint.ints[1] : 0);
     },
     kLook},
    {"tintcolor", kStyleAll, kStyleStepLook,
     [](L_ L, C_ l) { SetTableUnsigned(L, "tintcolor", uint32_t(l->filters[CX_FILTER_TINT].ints[0])); }, kLook},
    {"hidden", kStyleAll, kStyleStepHidden, [](L_ L, C_ l) { SetBool(L, "hidden", l->hidden); }, kStyleCommitShow},
    {"clipregion", kStyleAll, kStyleStepClip,
     [](L_ L, C_ l) {
         const cxClipRegion *clip = l->base->clip;
         // A region with an object ID is written as that ID; no region, or one held as a private
         // copy, is written as -1.
         if (clip && !clip->privateCopy) SetTableObjectID(L, "clipregion", GetObjectID(&clip->header));
         else SetTableNumber(L, "clipregion", -1);
     },
     kStyleCommitClip},
    {"nocliptransform", kStyleAll, kStyleStepClip, nullptr, kStyleCommitClip},
    // The shadow's keys only while it is on.
    {"shadow", kStyleAll, kStyleStepFrame, [](L_ L, C_ l) { SetBool(L, "shadow", l->shadow.on); }, kLook},
    {"shadowcolor", kStyleAll, kStyleStepFrame,
     [](L_ L, C_ l) {
         // Each shadow row after the first writes nothing while the shadow is off, so the table
         // then has shadow = 0 and no other shadow key.
         if (l->shadow.on) SetTableUnsigned(L, "shadowcolor", l->shadow.colour);
     },
     kLook},
    {"shadowdir", kStyleAll, kStyleStepFrame,
     [](L_ L, C_ l) {
         if (l->shadow.on) SetTableNumber(L, "shadowdir", int32_t(l->shadow.direction));
     },
     kLook},
    {"shadowsize", kStyleAll, kStyleStepFrame,
     [](L_ L, C_ l) {
         if (l->shadow.on) SetTableNumber(L, "shadowsize", l->shadow.size);
     },
     kLook},
    {"shadowradius", kStyleAll, kStyleStepFrame,
     [](L_ L, C_ l) {
         if (l->shadow.on) SetTableDouble(L, "shadowradius", l->shadow.radius);
     },
     kLook},
    {"shadowsigma", kStyleAll, kStyleStepFrame,
     [](L_ L, C_ l) {
         if (l->shadow.on) SetTableDouble(L, "shadowsigma", l->shadow.sigma);
     },
     kLook},
    // The border; text and shape layers also take it as their outline and
    // edge (all six are written for every layer, the last three read from
    // those only).
    {"border", kStyleAll, kStyleStepFrame, [](L_ L, C_ l) { SetBool(L, "border", l->border.on); }, kLook},
    {"bordercolor", kStyleAll, kStyleStepFrame,
     [](L_ L, C_ l) { SetTableUnsigned(L, "bordercolor", l->border.colour); }, kLook},
    {"bordersize", kStyleAll, kStyleStepFrame, [](L_ L, C_ l) { SetTableNumber(L, "bordersize", l->border.size); },
     kLook},
    {"outlinethickness", kStyleAll, kStyleStepFrame,
     [](L_ L, C_ l) { SetTableNumber(L, "outlinethickness", l->border.size); }, kLook, 0, kOutlined},
    {"edgecolor", kStyleAll, kStyleStepFrame, [](L_ L, C_ l) { SetTableUnsigned(L, "edgecolor", l->border.colour); },
     kLook, 0, kOutlined},
    {"edgesize", kStyleAll, kStyleStepFrame, [](L_ L, C_ l) { SetTableNumber(L, "edgesize", l->border.size); }, kLook,
     0, kOutlined},
    {"filters", kStyleAll, kStyleStepLook, WriteFilters, kLook},
    {"group", kStyleAll, kStyleStepNone, [](L_ L, C_ l) { SetTableString(L, "group", l->group); }, 0},
    {"name", kStyleAll, kStyleStepNone, [](L_ L, C_ l) { SetTableString(L, "name", l->name ? l->name : ""); }, 0},
    {"z", kStyleAll, kStyleStepOrder, [](L_ L, C_ l) { SetTableNumber(L, "z", GetLayerListPos(l)); },
     kStyleCommitOrder},
};

// True when the table has a non-nil value at key, so a key set to false counts as given. table
// must be an absolute index: once the key is pushed, a negative index would point at the wrong
// slot.
bool Given(lua_State *L, int table, const char *key) {
    lua_pushstring(L, key);
    // gettable may run an __index metamethod, and it replaces the key on the stack with the value
    // found.
    lua_gettable(L, table);
    const bool given = !lua_isnil(L, -1);
    // Drops the one value gettable left, so the stack is as it was on entry.
    lua_settop(L, -2);
    return given;
}

}  // namespace

const cxStyleKey *GetStyleKeys(size_t *count) {
    *count = std::size(kStyleKeys);
    return kStyleKeys;
}

// Scans every row and stops at the first given key. The step must match exactly, while types need
// only share one bit with the row's types, so passing all shape types finds a key of any shape.
bool AnyStyleKeyGiven(lua_State *L, int table, cxStyleStep step, cxStyleTypes types) {
    for (const cxStyleKey &k : kStyleKeys)
        if (k.step == step && (k.types & types) && Given(L, table, k.name)) return true;
    return false;
}

// Returns false at the first needed row for type that the table leaves nil. A line needs x1, y1,
// x2 and y2; a box needs sizex and sizey; an arc needs both radii and both angles; a polygon needs
// vertices. A type with no needed rows, such as an image, gives true.
bool HasNeededShapeKeys(lua_State *L, int table, int32_t type) {
    for (const cxStyleKey &k : kStyleKeys)
        if ((k.flags & kStyleNeededByShape) && StyleKeyApplies(k, type) && !Given(L, table, k.name)) return false;
    return true;
}

extern "C" void PushLayerStyle(lua_State *L, cxLayer *l) {
    // The table is left on top of the stack for the caller, and each writer sets its keys in it.
    lua_newtable(L);
    // False only for a TextOut, Print, path or shape layer with null content. Such a layer gets
    // none of its content rows, but it still gets every row all layers have.
    const bool hasContent = l->content || !(StyleTypeBit(l->type) & kStyleOwnContent);
    for (const cxStyleKey &k : kStyleKeys) {
        // Rows with no writer, or whose types miss the layer's type, add nothing; the rest set
        // their keys in the array's order.
        if (!k.write || !StyleKeyApplies(k, l->type)) continue;
        // Only content rows depend on content; the type row has its own step, so it is written
        // even then.
        if (k.step == kStyleStepContent && !hasContent) continue;
        k.write(L, l);
    }
}
