/*
 * Registers the Lua drawing commands (shapes, ReadPixel, Cls, and the fill, form and line style
 * setters and getters) along with the colour and style constants. Each shape command checks its
 * arguments into a cxShape and passes it to Draw. Draw lets the path hook take filled shapes, then
 * asks the getOutput hook for the current output. With layers on for a display or BGPic, the shape
 * becomes a layer; otherwise it is rasterized and the changed rectangle goes to the drawn hook.
 * Owners' hooks are merged in Owned, and each setter recopies the merge into g_hooks. All style
 * commands share the record from GetDrawStyle.
 */
#include "display/draw/draw_library.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "display/backend.h"
#include "display/display_record.h"
#include "display/double_buffer.h"
#include "display/draw/display_output.h"
#include "display/draw/draw_output.h"
#include "display/owned_hooks.h"
#include "engine/runtime/runtime.h"
#include "graphics/blit/blit.h"
#include "graphics/blit/mask_alpha_rect.h"

namespace {

// As the libraries installed them; made on first use, as the libraries
// above may ask for their share while their own globals are made.
OwnedHooks<cxDrawOutputHooks> &Owned() {
    // The base record is the display's own hooks, so before any owner installs anything the draw
    // commands target the current display.
    static OwnedHooks<cxDrawOutputHooks> hooks(*GetDisplayDrawOutput());
    return hooks;
}
// In use: what the owners installed, copied so that a call reads one record.
cxDrawOutputHooks g_hooks = *GetDisplayDrawOutput();
// Null means filled shapes are rasterized here; only SetShapePathHook changes it.
cxShapePathHook g_pathHook = nullptr;

// These match the object kinds listed in cxDrawOutput's kind field; anim (4) has none here, so Cls
// never calls prepare for an anim frame.
constexpr int kKindDisplay = 21, kKindBGPic = 1, kKindBrush = 3, kKindMask = 28, kKindAlpha = 30;

// The Lua integer is reinterpreted as unsigned, so -1 becomes 0xFFFFFFFF; callers that need
// 0xRRGGBB mask it afterwards.
uint32_t Colour(lua_State *L, int index) { return uint32_t(luaL_checkint(L, index)); }

// The option table at index, or 0 when the argument is absent or Nil.
int Options(lua_State *L, int index) {
    if (lua_isnoneornil(L, index)) return 0;
    luaL_checktable(L, index);
    // Lua argument indices start at 1, so a returned 0 can only mean "no table".
    return index;
}

// The record is zeroed first, so fields a hook leaves alone (layersOn, skipPrepare, userData) read
// as 0; without a hook it fails the same way the display's own getOutput does when no display
// exists.
int Output(lua_State *L, cxDrawOutput *out) {
    *out = cxDrawOutput{};
    if (!g_hooks.getOutput) {
        SetErrorNumber(0);
        return ERR_FINDDISPLAY;
    }
    return g_hooks.getOutput(L, out);
}

int Draw(lua_State *L, const cxShape &shape, uint32_t colour) {
    // Lines and plots skip the texture check and the path hook. The texture check runs before the
    // path hook, so a freed texture brush is refused even while the vector library draws the
    // shape.
    if (shape.kind != CX_SHAPE_LINE && shape.kind != CX_SHAPE_PLOT) {
        if (int err = CheckTextureFill(L)) return err;
        if (g_pathHook) return g_pathHook(L, &shape, colour);
    }
    cxDrawOutput out;
    if (int err = Output(L, &out)) return err;
    // The layer hook's result is the command's; nothing is rasterized here in that case, and drawn
    // is not called.
    if (out.layersOn && (out.kind == kKindDisplay || out.kind == kKindBGPic) && g_hooks.addShapeLayer)
        return g_hooks.addShapeLayer(L, &out, &shape, GetDrawStyle(), colour);
    cxDrawRect changed;
    if (int err = RenderShape(&out.target, &shape, GetDrawStyle(), colour, &changed)) return err;
    // A shape clipped away entirely leaves a zero width, so no refresh or dirty rectangle is
    // requested.
    if (changed.width > 0 && g_hooks.drawn) g_hooks.drawn(L, &out, &changed);
    return 0;
}

// Box(x, y, width, height, colour[, {roundlevel, cornera .. cornerd}])
int CmdBox(lua_State *L) {
    CheckArgCount(L, 5, 6, 0, 0);
    cxShape s{};
    s.kind = CX_SHAPE_BOX;
    s.x = luaL_checknumber(L, 1);
    s.y = luaL_checknumber(L, 2);
    // Width and height are truncated toward zero (10.7 gives 10, -3.5 gives -3) while x and y keep
    // their fractions.
    s.width = std::trunc(luaL_checknumber(L, 3));
    s.height = std::trunc(luaL_checknumber(L, 4));
    const uint32_t colour = Colour(L, 5);
    if (int t = Options(L, 6)) {
        // The corner radius, in pixels or as a percentage of half the
        // shorter side.
        double round = 0;
        // For a 100 x 40 box, half is 20, so a percentage roundlevel of 50% would give a radius of
        // 10.
        const double half = std::fmin(std::fabs(s.width), std::fabs(s.height)) / 2;
        GetTableNumberOrPercent(L, t, "roundlevel", half, 0, &round, nullptr, nullptr);
        if (round < 0) return ERR_WRONGUSAGE;
        const char *keys[4] = {"cornera", "cornerb", "cornerc", "cornerd"};
        for (int c = 0; c < 4; ++c) {
            int on = 1;
            GetTableTruth(L, t, keys[c], &on, nullptr);
            // Corners a to d fill corners[0] to [3], each on unless its key says otherwise. The
            // radius is capped at 1e6 before the int32 conversion so a huge roundlevel cannot
            // overflow.
            s.corners[c] = on ? int32_t(std::fmin(round, 1e6)) : 0;
        }
    }
    return Draw(L, s, colour);
}

// Circle(x, y, radius, colour[, options])
int CmdCircle(lua_State *L) {
    CheckArgCount(L, 4, 5, 0, 0);
    cxShape s{};
    s.kind = CX_SHAPE_CIRCLE;
    s.x = luaL_checknumber(L, 1);
    s.y = luaL_checknumber(L, 2);
    s.width = luaL_checknumber(L, 3);
    const uint32_t colour = Colour(L, 4);
    // An option argument must be a table or absent; its keys are not read.
    Options(L, 5);
    // The radius is checked after every argument is read, so argument type errors are raised
    // first.
    if (s.width < 0) return ERR_WRONGUSAGE;
    return Draw(L, s, colour);
}

// Ellipse(x, y, xradius, yradius, colour[, options])
int CmdEllipse(lua_State *L) {
    CheckArgCount(L, 5, 6, 0, 0);
    cxShape s{};
    s.kind = CX_SHAPE_ELLIPSE;
    s.x = luaL_checknumber(L, 1);
    s.y = luaL_checknumber(L, 2);
    s.width = luaL_checknumber(L, 3);
    s.height = luaL_checknumber(L, 4);
    const uint32_t colour = Colour(L, 5);
    Options(L, 6);
    if (s.width < 0 || s.height < 0) return ERR_WRONGUSAGE;
    return Draw(L, s, colour);
}

// Arc(x, y, xradius, yradius, start, end, colour[, {clockwise}])
int CmdArc(lua_State *L) {
    CheckArgCount(L, 7, 8, 0, 0);
    cxShape s{};
    s.kind = CX_SHAPE_ARC;
    s.x = luaL_checknumber(L, 1);
    s.y = luaL_checknumber(L, 2);
    s.width = luaL_checknumber(L, 3);
    s.height = luaL_checknumber(L, 4);
    s.startAngle = luaL_checknumber(L, 5);
    s.endAngle = luaL_checknumber(L, 6);
    const uint32_t colour = Colour(L, 7);
    // Clockwise is the default, changed only by an options table.
    s.clockwise = 1;
    if (int t = Options(L, 8)) GetTableTruth(L, t, "clockwise", &s.clockwise, nullptr);
    if (s.width < 0 || s.height < 0) return ERR_WRONGUSAGE;
    return Draw(L, s, colour);
}

// Polygon(x, y, vertices, count, colour[, options]): vertices holds x and y
// of each vertex from index 0, relative to (x, y).
int CmdPolygon(lua_State *L) {
    CheckArgCount(L, 5, 6, 0, 0);
    cxShape s{};
    s.kind = CX_SHAPE_POLYGON;
    s.x = luaL_checknumber(L, 1);
    s.y = luaL_checknumber(L, 2);
    luaL_checktable(L, 3);
    const double count = std::trunc(luaL_checknumber(L, 4));
    const uint32_t colour = Colour(L, 5);
    Options(L, 6);
    // Written as a negated range test so a NaN count is refused too; count is already truncated,
    // so 2.9 counts as 2 and is accepted.
    if (!(count >= 2 && count <= CX_SHAPE_MAXPOINTS)) return ERR_WRONGUSAGE;
    s.pointCount = int32_t(count);
    // Kept between calls: only larger polygons allocate.
    static std::vector<double> points;
    // Two doubles per vertex; resize keeps capacity, so a smaller polygon reuses the earlier
    // allocation.
    points.resize(size_t(s.pointCount) * 2);
    for (int32_t i = 0; i < s.pointCount * 2; ++i) {
        // Raw reads from index 0: x at even indices, y at odd ones, so a count of 3 reads 0 to 5.
        lua_rawgeti(L, 3, i);
        points[size_t(i)] = luaL_checkfieldnumber(L, -1, "polygon");
        lua_pop(L, 1);
    }
    // The pointer stays valid only until the next Polygon call resizes the shared vector.
    s.points = points.data();
    return Draw(L, s, colour);
}

// Line(x1, y1, x2, y2, colour[, {thickness}])
int CmdLine(lua_State *L) {
    CheckArgCount(L, 5, 6, 0, 0);
    cxShape s{};
    s.kind = CX_SHAPE_LINE;
    s.x = luaL_checknumber(L, 1);
    s.y = luaL_checknumber(L, 2);
    s.x2 = luaL_checknumber(L, 3);
    s.y2 = luaL_checknumber(L, 4);
    const uint32_t colour = Colour(L, 5);
    if (int t = Options(L, 6)) {
        int thickness = 0;
        // A thickness given below 1 is refused; otherwise s.thickness takes whatever was read, 0
        // if the table gave none.
        if (GetTableInt(L, t, "thickness", &thickness, nullptr) && thickness < 1) return ERR_WRONGUSAGE;
        s.thickness = thickness;
    }
    return Draw(L, s, colour);
}

// Plot(x, y, colour)
int CmdPlot(lua_State *L) {
    CheckArgCount(L, 3, 3, 0, 0);
    cxShape s{};
    s.kind = CX_SHAPE_PLOT;
    // Unlike Line, Plot truncates its coordinates, so it hits whole pixels.
    s.x = std::trunc(luaL_checknumber(L, 1));
    s.y = std::trunc(luaL_checknumber(L, 2));
    return Draw(L, s, Colour(L, 3));
}

// ReadPixel(x, y): the colour there.
int CmdReadPixel(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    const double x = std::trunc(luaL_checknumber(L, 1)), y = std::trunc(luaL_checknumber(L, 2));
    cxDrawOutput out;
    if (int err = Output(L, &out)) return err;
    // The negated test also refuses NaN; the bounds are the target's drawable size, which for a
    // double buffer is the smaller of buffer and bitmap.
    if (!(x >= 0 && y >= 0 && x < out.target.width && y < out.target.height)) return ERR_COORDSRANGE;
    const int64_t c = ReadTargetPixel(&out.target, int32_t(x), int32_t(y));
    // A negative result from the pixel read is the failure signal; otherwise the colour value is
    // returned.
    if (c < 0) return ERR_LOCKBMAP;
    lua_pushnumber(L, double(c));
    return 1;
}

// Cls([colour])
int CmdCls(lua_State *L) {
    CheckArgCount(L, 0, 1, 0, 0);
    // With no argument Cls clears to 0; a given argument must be an integer.
    uint32_t colour = lua_isnone(L, 1) ? 0 : Colour(L, 1);
    cxDrawOutput out;
    if (int err = Output(L, &out)) return err;
    // The double-buffered display output sets skipPrepare, but only brush, mask and alpha kinds
    // are prepared at all.
    if ((out.kind == kKindBrush || out.kind == kKindMask || out.kind == kKindAlpha) && !out.skipPrepare &&
        g_hooks.prepare) {
        if (int err = g_hooks.prepare(L, &out)) return err;
    }
    // A display or BGPic with a clearToBackground hook is cleared to its background, and the
    // colour argument is ignored.
    if ((out.kind == kKindDisplay || out.kind == kKindBGPic) && g_hooks.clearToBackground)
        return g_hooks.clearToBackground(L, &out);
    // Only the 0xRRGGBB part is used; the top byte is dropped.
    colour &= 0xFFFFFFu;
    // A display adapter clears the window of a display drawn on itself
    // (its double buffer), and its error is the command's. The buffer is
    // the player's own bitmap and is cleared here too, or the next Flip
    // would show what it held; a selected brush, mask or alpha channel is
    // no window at all.
    if (auto *d = static_cast<cxDisplay *>(out.display);
        d && out.target.colour && (out.target.colour == d->picture || out.target.colour == GetDoubleBufferBitmap(d)) &&
        d->adapterHandle && HasDisplayAdapter())
        if (int err = ClearDisplayWindow(d, colour)) return err;
    const cxDrawTarget &t = out.target;
    if (t.colour) FillRect(t.colour, 0, 0, t.width, t.height, colour);
    // With a colour bitmap present, the alpha plane becomes fully opaque; an alpha-only target
    // takes its alphaLevel, clamped to 255.
    if (t.alpha) FillAlphaRect(t.alpha, 0, 0, t.width, t.height, uint8_t(t.colour ? 255 : std::min(t.alphaLevel, 255u)));
    if (t.mask) FillMaskRect(t.mask, 0, 0, t.width, t.height, t.colour ? CX_MASKVANILLACOPY : t.maskMode);
    const cxDrawRect all{0, 0, t.width, t.height};
    // The drawn hook sees the whole target as changed, but only when it has an area.
    if (g_hooks.drawn && t.width > 0 && t.height > 0) g_hooks.drawn(L, &out, &all);
    return 0;
}

// SetFillStyle(FILLNONE[, {thickness}]), SetFillStyle(FILLCOLOR),
// SetFillStyle(FILLGRADIENT, type, startcolor, endcolor[, angle]),
// SetFillStyle(FILLTEXTURE, brush[, x, y])
int CmdSetFillStyle(lua_State *L) {
    CheckArgCount(L, 1, 5, 0, 0);
    const int style = luaL_checkint(L, 1);
    cxDrawStyle &d = *GetDrawStyle();
    switch (style) {
    case CX_FILLNONE:
        if (int t = Options(L, 2)) {
            // Starting from the current lineWidth means an options table without thickness leaves
            // it unchanged; FILLNONE's thickness and SetLineWidth share the same field.
            int thickness = d.lineWidth;
            if (GetTableInt(L, t, "thickness", &thickness, nullptr) && thickness < 1) return ERR_WRONGUSAGE;
            d.lineWidth = thickness;
        }
        break;
    case CX_FILLCOLOR: break;
    case CX_FILLGRADIENT: {
        const int type = luaL_checkint(L, 2);
        // Only gradient types 2 to 4 are accepted.
        if (type < 2 || type > 4) return ERR_WRONGUSAGE;
        const uint32_t start = Colour(L, 3), end = Colour(L, 4);
        const double angle = luaL_optnumber(L, 5, 0);
        d.gradient = {type, start & 0xFFFFFFu, end & 0xFFFFFFu, angle, nullptr};
        break;
    }
    case CX_FILLTEXTURE: {
        cxObjectID id;
        GetObjectIDArg(&id, L, 2);
        // A brush that does not exist is refused now, not drawn as a colour.
        if (g_hooks.findTexture)
            if (int err = g_hooks.findTexture(L, id)) return err;
        // Without a findTexture hook, any ID is stored unchecked.
        d.textureBrush = id;
        d.textureX = luaL_optint(L, 3, 0);
        d.textureY = luaL_optint(L, 4, 0);
        break;
    }
    default: return ERR_WRONGUSAGE;
    }
    // Each refused case returns before this line, so fillStyle only changes to a style that got
    // through.
    d.fillStyle = style;
    return 0;
}

// SetFormStyle(style[, ...]): style NORMAL, or ANTIALIAS, SHADOW and EDGE
// combined; then with SHADOW the shadow's colour, size and direction, with
// EDGE the edge's colour and size, or one table with the keys
// "shadowcolor", "shadowsize", "shadowdir", "bordercolor", "bordersize".
int CmdSetFormStyle(lua_State *L) {
    CheckArgCount(L, 1, 6, 0, 0);
    const uint32_t style = uint32_t(luaL_checkint(L, 1));
    const uint32_t known = CX_FORM_NORMAL | CX_FORM_ANTIALIAS | CX_FORM_SHADOW | CX_FORM_EDGE;
    // Zero or any bit outside the four known flags is refused.
    if (style == 0 || (style & ~known)) return ERR_WRONGUSAGE;
    // The changes go to a copy that is written back only after the range checks, so refused values
    // leave the style as it was.
    cxDrawStyle d = *GetDrawStyle();
    if (lua_istable(L, 2)) {
        // In the table form every key is read, whichever style bits are set.
        GetTableBool(L, 2, "shadowcolor", &d.shadowColor, nullptr);
        GetTableInt(L, 2, "shadowsize", &d.shadowSize, nullptr);
        GetTableInt(L, 2, "shadowdir", &d.shadowDir, nullptr);
        GetTableBool(L, 2, "bordercolor", &d.borderColor, nullptr);
        GetTableInt(L, 2, "bordersize", &d.borderSize, nullptr);
    } else {
        // Positional extras are consumed in order: with SHADOW and EDGE the edge's colour is
        // argument 5, and with EDGE alone it is argument 2.
        int arg = 2;
        if (style & CX_FORM_SHADOW) {
            if (!lua_isnone(L, arg)) d.shadowColor = Colour(L, arg);
            if (!lua_isnone(L, arg + 1)) d.shadowSize = luaL_checkint(L, arg + 1);
            if (!lua_isnone(L, arg + 2)) d.shadowDir = luaL_checkint(L, arg + 2);
            arg += 3;
        }
        if (style & CX_FORM_EDGE) {
            if (!lua_isnone(L, arg)) d.borderColor = Colour(L, arg);
            if (!lua_isnone(L, arg + 1)) d.borderSize = luaL_checkint(L, arg + 1);
        }
    }
    // Shadow direction must be 0 to 7; the sizes must not be negative.
    if (d.shadowSize < 0 || d.borderSize < 0 || d.shadowDir < 0 || d.shadowDir > 7) return ERR_WRONGUSAGE;
    // NORMAL alone switches the extras off.
    d.formStyle = style == CX_FORM_NORMAL ? CX_FORM_NORMAL : (style & ~CX_FORM_NORMAL);
    *GetDrawStyle() = d;
    return 0;
}

int CmdSetLineWidth(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    const double w = std::trunc(luaL_checknumber(L, 1));
    if (!(w >= 1)) return ERR_WRONGUSAGE;
    // 0.9 truncates to 0 and is refused above; any width is capped at 10000 before the int32
    // conversion.
    GetDrawStyle()->lineWidth = int32_t(std::fmin(w, 10000));
    return 0;
}

int CmdGetLineWidth(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    lua_pushnumber(L, GetDrawStyle()->lineWidth);
    return 1;
}

int CmdGetFormStyle(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    const cxDrawStyle &d = *GetDrawStyle();
    lua_pushnumber(L, d.formStyle);
    // A single result when neither shadow nor edge is on; otherwise a table of their settings
    // follows.
    if (!(d.formStyle & (CX_FORM_SHADOW | CX_FORM_EDGE))) return 1;
    lua_newtable(L);
    if (d.formStyle & CX_FORM_SHADOW) {
        SetTableUnsigned(L, "shadowcolor", d.shadowColor);
        SetTableNumber(L, "shadowsize", d.shadowSize);
        SetTableNumber(L, "shadowdir", d.shadowDir);
    }
    if (d.formStyle & CX_FORM_EDGE) {
        SetTableNumber(L, "bordersize", d.borderSize);
        SetTableUnsigned(L, "bordercolor", d.borderColor);
    }
    return 2;
}

int CmdGetFillStyle(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    const cxDrawStyle &d = *GetDrawStyle();
    lua_pushnumber(L, d.fillStyle);
    // FILLCOLOR has no settings, so only the style is returned.
    if (d.fillStyle == CX_FILLCOLOR) return 1;
    lua_newtable(L);
    switch (d.fillStyle) {
    case CX_FILLNONE: SetTableNumber(L, "thickness", d.lineWidth); break;
    case CX_FILLGRADIENT:
        SetTableNumber(L, "type", d.gradient.type);
        SetTableUnsigned(L, "startcolor", d.gradient.startColor);
        SetTableUnsigned(L, "endcolor", d.gradient.endColor);
        SetTableDouble(L, "angle", d.gradient.angle);
        break;
    case CX_FILLTEXTURE:
        SetTableObjectID(L, "brush", d.textureBrush);
        SetTableNumber(L, "x", d.textureX);
        SetTableNumber(L, "y", d.textureY);
        break;
    default: break;
    }
    return 2;
}

const luaL_reg kCommands[] = {
    {"Arc", CmdArc},
    {"Box", CmdBox},
    {"Circle", CmdCircle},
    {"Cls", CmdCls},
    {"Ellipse", CmdEllipse},
    {"GetFillStyle", CmdGetFillStyle},
    {"GetFormStyle", CmdGetFormStyle},
    {"GetLineWidth", CmdGetLineWidth},
    {"Line", CmdLine},
    {"Plot", CmdPlot},
    {"Polygon", CmdPolygon},
    {"ReadPixel", CmdReadPixel},
    {"SetFillStyle", CmdSetFillStyle},
    {"SetFormStyle", CmdSetFormStyle},
    {"SetLineWidth", CmdSetLineWidth},
    {nullptr, nullptr},
};

// Colours are 0xRRGGBB numbers; RED, 16711680, is 0xFF0000.
const luaL_Const kConstants[] = {
    {"BLACK", nullptr, 0},
    {"MAROON", nullptr, 8388608},
    {"GREEN", nullptr, 32768},
    {"OLIVE", nullptr, 8421376},
    {"NAVY", nullptr, 128},
    {"PURPLE", nullptr, 8388736},
    {"TEAL", nullptr, 32896},
    {"GRAY", nullptr, 8421504},
    {"RED", nullptr, 16711680},
    {"LIME", nullptr, 65280},
    {"YELLOW", nullptr, 16776960},
    {"BLUE", nullptr, 255},
    {"FUCHSIA", nullptr, 16711935},
    {"AQUA", nullptr, 65535},
    {"WHITE", nullptr, 16777215},
    {"SILVER", nullptr, 12632256},
    {"FILLNONE", nullptr, CX_FILLNONE},
    {"FILLCOLOR", nullptr, CX_FILLCOLOR},
    {"FILLGRADIENT", nullptr, CX_FILLGRADIENT},
    {"FILLTEXTURE", nullptr, CX_FILLTEXTURE},
    {"BOX", nullptr, CX_SHAPE_BOX},
    {"CIRCLE", nullptr, CX_SHAPE_CIRCLE},
    {"ELLIPSE", nullptr, CX_SHAPE_ELLIPSE},
    {"LINE", nullptr, CX_SHAPE_LINE},
    {"PLOT", nullptr, CX_SHAPE_PLOT},
    {"POLYGON", nullptr, CX_SHAPE_POLYGON},
    {"ARC", nullptr, CX_SHAPE_ARC},
    {nullptr, nullptr, 0},
};

} // namespace

extern "C" int CheckTextureFill(lua_State *L) {
    const cxDrawStyle &d = *GetDrawStyle();
    // Returns 0 unless the fill style is FILLTEXTURE and a lookup hook is installed.
    if (d.fillStyle != CX_FILLTEXTURE || !g_hooks.findTexture) return 0;
    return g_hooks.findTexture(L, d.textureBrush);
}

extern "C" void SetDrawOutputHooksForTests(const cxDrawOutputHooks *hooks) {
    // The whole merged record is recopied so that Draw and the commands see the new base at once.
    Owned().SetBase(hooks);
    g_hooks = Owned().All();
}

extern "C" void SetDrawOutputHooksOf(cxHookOwner owner, const cxDrawOutputHooks *hooks) {
    // After every owner change, g_hooks is remade from the merge, so one call always reads one
    // consistent record.
    Owned().Set(owner, hooks);
    g_hooks = Owned().All();
}

extern "C" const cxDrawOutputHooks *GetDrawOutputHooks(void) { return &g_hooks; }
// The pointer refers to Owned's storage, which lives for the whole program.
extern "C" const cxDrawOutputHooks *GetDrawOutputHooksBelow(cxHookOwner owner) { return &Owned().Below(owner); }
// Takes effect on the next shape command; null returns filled shapes to RenderShape.
extern "C" void SetShapePathHook(cxShapePathHook hook) { g_pathHook = hook; }
extern "C" int GetCurrentDrawOutput(lua_State *L, cxDrawOutput *out) { return Output(L, out); }

extern "C" int OpenDrawLibrary(lua_State *L) {
    // The commands are registered both as Lua globals and under the "draw" command library, and a
    // registry error fails the open.
    luaL_openlib(L, nullptr, kCommands, 0);
    if (int err = AddCommandLibrary(kCommands, "draw")) return err;
    luaL_openconstants(L, kConstants, 0);
    // Each open resets the shared style to its defaults.
    ResetDrawStyle();
    GetSineTable();
    // The reservation's result is the open's result.
    return ReserveShapeBuffers(1001);
}

extern "C" void FreeDrawLibraryBuffers(lua_State *) {
    // Buffers go first, then the style is reset so a later open starts from defaults.
    FreeShapeBuffers();
    ResetDrawStyle();
}
