/*
 * Registers the vectorgraphics Lua commands. Paths are byte buffers of items that AppendPathItem
 * appends and PathItems walks back item by item; they can be copied, appended, moved, measured,
 * drawn or turned into brushes. Text items store a font key and a size rather than a font pointer.
 * The line, fill and dash setters change the one shared vector style, which each new path copies
 * when it starts. The current engine and the forced path flag are global;
 * OpenVectorGraphicsLibrary and FreeAllPaths both reset them.
 */
#include "text/vector/vector_library.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/draw/draw_output.h"
#include "engine/charset/charset.h"
#include "engine/runtime/runtime.h"
#include "graphics/vector/ft_engine.h"
#include "graphics/vector/vector_engine.h"
#include "text/vector/path_brush.h"
#include "text/vector/path_render.h"
#include "text/vector/vector_font_cache.h"

namespace {

// Nonzero while shapes are drawn as paths; it always matches whether the shape path hook is set.
int32_t g_forcePathUse = 0;

// Each argument is tagged by kind, and only the field that matches the tag is set.
cxPathArg D(double v) { return {CX_PATHARG_DOUBLE, 0, v, nullptr, 0}; }
cxPathArg I(int32_t v) { return {CX_PATHARG_INT, v, 0, nullptr, 0}; }

// A number truncated to a 32-bit integer; out-of-range values saturate
// instead of overflowing the conversion.
int32_t CheckInt(lua_State *L, int index) {
    const double v = std::trunc(luaL_checknumber(L, index));
    // NaN fails v == v and gives 0.
    if (!(v == v)) return 0;
    // For example, 3e9 gives 2147483647 and -2.7 gives -2.
    return int32_t(std::fmax(std::fmin(v, 2147483647.0), -2147483648.0));
}

int PathArg(lua_State *L, int index, cxPath **out) {
    cxObjectID id;
    GetObjectIDArg(&id, L, index);
    return FindPath(id, out);
}

// Every item command takes the path ID as argument 1.
int AddItem(lua_State *L, uint32_t code, int count, const cxPathArg *args) {
    cxPath *p = nullptr;
    if (int err = PathArg(L, 1, &p)) return err;
    return AppendPathItem(p, code, count, args);
}

// StartPath(id)
int CmdStartPath(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxOptionalNumber n;
    GetOptionalNumberArg(&n, L, 1);
    // An existing path with that number is freed first; its result is ignored, so a missing one is
    // no error. A nil ID asks NewPath for an ID of its own.
    if (!n.wasNil) FreePathByID(L, cxObjectID{n.value, nullptr});
    cxPath *p = NewPath(n.value, n.wasNil ? 1 : 0);
    if (!p) return ERR_MEM;
    // The path keeps its own copy of the style as it stands now. If that copy fails, the new path
    // is freed through its own ID.
    p->style = SnapshotVectorStyle();
    if (!p->style) {
        FreePathByID(L, GetObjectID(&p->header));
        return ERR_MEM;
    }
    return n.wasNil ? PushObjectID(L, GetObjectID(&p->header)) : 0;
}

int CmdStartSubPath(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    return AddItem(L, CX_PATH_NEWSUBPATH, 0, nullptr);
}

int CmdClosePath(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    return AddItem(L, CX_PATH_CLOSEPATH, 0, nullptr);
}

int PointItem(lua_State *L, uint32_t code, int rel) {
    CheckArgCount(L, 3, 3, 0, 0);
    // The arguments are the relative flag, x and y; for example, RelLineTo(p, 5, -3) stores {1, 5,
    // -3}.
    const cxPathArg a[] = {I(rel), D(luaL_checknumber(L, 2)), D(luaL_checknumber(L, 3))};
    return AddItem(L, code, 3, a);
}
int CmdMoveTo(lua_State *L) { return PointItem(L, CX_PATH_MOVETO, 0); }
int CmdRelMoveTo(lua_State *L) { return PointItem(L, CX_PATH_MOVETO, 1); }
int CmdLineTo(lua_State *L) { return PointItem(L, CX_PATH_LINETO, 0); }
int CmdRelLineTo(lua_State *L) { return PointItem(L, CX_PATH_LINETO, 1); }

int CurveItem(lua_State *L, int rel) {
    CheckArgCount(L, 7, 7, 0, 0);
    cxPathArg a[7] = {I(rel)};
    // a[0] holds the relative flag, and the six coordinates come from arguments 2 to 7.
    for (int i = 0; i < 6; ++i) a[i + 1] = D(luaL_checknumber(L, i + 2));
    return AddItem(L, CX_PATH_CURVETO, 7, a);
}
int CmdCurveTo(lua_State *L) { return CurveItem(L, 0); }
int CmdRelCurveTo(lua_State *L) { return CurveItem(L, 1); }

// AddArcToPath(id, xc, yc, ra, rb, start, end[, clockwise])
int CmdAddArcToPath(lua_State *L) {
    CheckArgCount(L, 7, 8, 0, 0);
    cxPathArg a[7];
    for (int i = 0; i < 6; ++i) a[i] = D(luaL_checknumber(L, i + 2));
    // clockwise defaults to 1.
    a[6] = I(lua_isnoneornil(L, 8) ? 1 : CheckInt(L, 8));
    return AddItem(L, CX_PATH_ARC, 7, a);
}

int CmdAddCircleToPath(lua_State *L) {
    CheckArgCount(L, 4, 4, 0, 0);
    const double r = luaL_checknumber(L, 4);
    // A circle is stored as an arc with equal radii from 0 to 360, clockwise 1.
    const cxPathArg a[] = {D(luaL_checknumber(L, 2)), D(luaL_checknumber(L, 3)), D(r), D(r), D(0), D(360), I(1)};
    return AddItem(L, CX_PATH_ARC, 7, a);
}

int CmdAddEllipseToPath(lua_State *L) {
    CheckArgCount(L, 5, 5, 0, 0);
    const cxPathArg a[] = {D(luaL_checknumber(L, 2)), D(luaL_checknumber(L, 3)), D(luaL_checknumber(L, 4)),
                           D(luaL_checknumber(L, 5)), D(0), D(360), I(1)};
    return AddItem(L, CX_PATH_ARC, 7, a);
}

// AddBoxToPath(id, x, y, width, height[, {roundlevel, cornera .. cornerd}])
int CmdAddBoxToPath(lua_State *L) {
    CheckArgCount(L, 5, 6, 0, 0);
    int32_t round[4] = {0, 0, 0, 0};
    const double x = luaL_checknumber(L, 2), y = luaL_checknumber(L, 3);
    const double w = luaL_checknumber(L, 4), h = luaL_checknumber(L, 5);
    if (!lua_isnoneornil(L, 6)) {
        luaL_checktable(L, 6);
        int32_t level = 0;
        // roundlevel sets all four corners first, then each named corner overrides its own. The
        // values are clamped to 0..100, so roundlevel 30 with cornerb 150 gives {30, 100, 30, 30}.
        if (GetTableInt(L, 6, "roundlevel", &level, nullptr))
            for (int32_t &r : round) r = level;
        static const char *const kCorners[4] = {"cornera", "cornerb", "cornerc", "cornerd"};
        for (int i = 0; i < 4; ++i) GetTableInt(L, 6, kCorners[i], &round[i], nullptr);
        for (int32_t &r : round) r = r < 0 ? 0 : r > 100 ? 100 : r;
    }
    const cxPathArg a[] = {D(x), D(y), D(w), D(h), I(round[0]), I(round[1]), I(round[2]), I(round[3])};
    return AddItem(L, CX_PATH_BOX, 8, a);
}

// AddTextToPath(id, text[, {encoding}])
int CmdAddTextToPath(lua_State *L) {
    CheckArgCount(L, 2, 3, 0, 0);
    cxPath *p = nullptr;
    if (int err = PathArg(L, 1, &p)) return err;
    const char *text = luaL_checkstring(L, 2);
    // The default follows the global UTF-8 mode. Encoding 0 is Latin-1 and is converted to UTF-8
    // before it is stored; encoding 1 is stored as given.
    int encoding = GetUtf8Mode() ? 1 : 0;
    if (!lua_isnoneornil(L, 3)) {
        luaL_checktable(L, 3);
        GetTableInt(L, 3, "encoding", &encoding, nullptr);
    }
    if (encoding != 0 && encoding != 1) return ERR_WRONGUSAGE;
    int32_t size = 0;
    cxOsFont *font = GetVectorTextFont(L, &size);
    if (!font || font->kind != CX_FONT_TRUETYPE) return ERR_VFONTTYPE;
    uint32_t key = 0;
    // The item stores the key, not the font pointer. GetVectorFont only makes sure the current
    // engine has a handle for the font; that handle is not stored here.
    if (int err = GetVectorFontKey(font, &key)) return err;
    void *handle = nullptr;
    if (int err = GetVectorFont(font, GetCurrentVectorEngine(), &handle)) return err;
    char *converted = nullptr;
    if (encoding == 0) {
        converted = Latin1ToUtf8Alloc(text);
        if (!converted) return ERR_MEM;
    }
    const cxPathArg a[] = {{CX_PATHARG_HANDLE, 0, 0, nullptr, key}, I(size),
                           {CX_PATHARG_STRING, 0, 0, converted ? converted : text, 0}};
    const int err = AppendPathItem(p, CX_PATH_TEXT, 3, a);
    free(converted);
    return err;
}

// The state of a PathItems iteration: the path by ID and the buffer it
// walks by generation, never by address, so that a path changed, cleared
// or freed under the loop ends it instead of being read after the fact.
struct ItemCursor {
    int32_t number;
    void *pointer;
    uint32_t generation;
    uint32_t offset;
    uint32_t done;
};

void SetNum(lua_State *L, const char *key, double v) { SetTableDouble(L, key, v); }

int NextItem(lua_State *L) {
    ItemCursor *c = static_cast<ItemCursor *>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_settop(L, 0);
    if (!c || c->done) return 0;
    cxObjectHeader *h = LookupObject(GetPathList(), cxObjectID{c->number, c->pointer});
    cxPath *p = reinterpret_cast<cxPath *>(h);
    // Size 0 ends the loop: it comes when the path is gone, when its generation has changed since
    // the loop began, or when no item is left at the offset.
    const size_t size = p && p->generation == c->generation ? PathItemSizeAt(p->items, PathUsedBytes(p), c->offset) : 0;
    if (!size) {
        c->done = 1;
        return 0;
    }
    const uint8_t *q = p->items + c->offset;
    // The offset moves on before the item is read, so the next call starts at the following item.
    c->offset += uint32_t(size);
    // Each item begins with its code word. Points keep the relative flag at 4 and doubles from 8.
    // Arcs and boxes keep doubles from 4, then the arc's clockwise flag at 52 (4 + 6 × 8) and the
    // box's corners at 36 to 48. Text keeps its size at 8 and its string from 12.
    const uint32_t code = PathWord(q);
    lua_newtable(L);
    // Indexed by item code; codes 0 and 4 have no name.
    static const char *const kNames[] = {"", "MoveTo", "LineTo", "CurveTo", "", "NewSubPath", "ClosePath",
                                         "Arc", "Box", "Text"};
    SetTableString(L, "type", kNames[code]);
    switch (code) {
    case CX_PATH_MOVETO:
    case CX_PATH_LINETO:
        SetNum(L, "rel", PathWord(q + 4));
        SetNum(L, "x", PathDouble(q + 8));
        SetNum(L, "y", PathDouble(q + 16));
        break;
    case CX_PATH_CURVETO: {
        SetNum(L, "rel", PathWord(q + 4));
        static const char *const kKeys[6] = {"x1", "y1", "x2", "y2", "x3", "y3"};
        for (int i = 0; i < 6; ++i) SetNum(L, kKeys[i], PathDouble(q + 8 + 8 * i));
        break;
    }
    case CX_PATH_ARC: {
        static const char *const kKeys[6] = {"xc", "yc", "ra", "rb", "start", "end"};
        for (int i = 0; i < 6; ++i) SetNum(L, kKeys[i], PathDouble(q + 4 + 8 * i));
        SetNum(L, "clockwise", int32_t(PathWord(q + 52)));
        break;
    }
    case CX_PATH_BOX: {
        static const char *const kKeys[4] = {"x", "y", "width", "height"};
        for (int i = 0; i < 4; ++i) SetNum(L, kKeys[i], PathDouble(q + 4 + 8 * i));
        lua_pushstring(L, "round");
        lua_newtable(L);
        for (int i = 0; i < 4; ++i) {
            // The round table is keyed 0 to 3.
            lua_pushnumber(L, i);
            lua_pushnumber(L, int32_t(PathWord(q + 36 + 4 * i)));
            lua_settable(L, -3);
        }
        lua_settable(L, -3);
        break;
    }
    case CX_PATH_TEXT:
        SetNum(L, "size", int32_t(PathWord(q + 8)));
        SetTableString(L, "text", reinterpret_cast<const char *>(q + 12));
        break;
    default: break;
    }
    return 1;
}

int CmdPathItems(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxPath *p = nullptr;
    if (int err = PathArg(L, 1, &p)) return err;
    ItemCursor *c = static_cast<ItemCursor *>(lua_newuserdata(L, sizeof(ItemCursor)));
    const cxObjectID id = GetObjectID(&p->header);
    *c = ItemCursor{id.number, id.pointer, p->generation, 0, p->items ? 0u : 1u};
    lua_pushcclosure(L, NextItem, 1);
    return 1;
}

// AppendPath(destination, source)
int CmdAppendPath(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    cxPath *dst = nullptr, *src = nullptr;
    if (int err = PathArg(L, 1, &dst)) return err;
    if (int err = PathArg(L, 2, &src)) return err;
    // Appending a path to itself is rejected, and an empty source changes nothing.
    if (dst == src) return ERR_WRONGUSAGE;
    if (!src->items || !PathUsedBytes(src)) return 0;
    return AppendPathBytes(dst, src->items, PathUsedBytes(src));
}

// CopyPath(source, destination)
int CmdCopyPath(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    cxPath *src = nullptr;
    if (int err = PathArg(L, 1, &src)) return err;
    cxOptionalNumber n;
    GetOptionalNumberArg(&n, L, 2);
    if (!n.wasNil) {
        if (!src->header.idPointer && n.value == src->header.idNumber) return ERR_WRONGUSAGE;
        FreePathByID(L, cxObjectID{n.value, nullptr});
    }
    uint8_t *items = nullptr;
    if (src->items) {
        // The buffer takes the source's full capacity, so the copy's capacity field holds true;
        // its end marks only the used bytes.
        items = static_cast<uint8_t *>(malloc(src->capacity));
        if (!items) return ERR_MEM;
        memcpy(items, src->items, PathUsedBytes(src) + 4);
    }
    cxPathStyle *style = nullptr;
    if (src->style && !(style = CopyPathStyle(src->style))) {
        free(items);
        return ERR_MEM;
    }
    // Items and style are allocated before NewPath, so ERR_MEM here leaves no new path registered.
    cxPath *p = NewPath(n.value, n.wasNil ? 1 : 0);
    if (!p) {
        free(items);
        FreePathStyle(style);
        return ERR_MEM;
    }
    if (items) {
        p->items = items;
        p->capacity = src->capacity;
        p->end = items + PathUsedBytes(src);
    }
    p->style = style;
    return n.wasNil ? PushObjectID(L, GetObjectID(&p->header)) : 0;
}

int CmdClearPath(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxPath *p = nullptr;
    if (int err = PathArg(L, 1, &p)) return err;
    ClearPathItems(p);
    return 0;
}

int CmdFreePath(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxObjectID id;
    GetObjectIDArg(&id, L, 1);
    return FreePathByID(L, id);
}

int CmdIsPathEmpty(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxPath *p = nullptr;
    if (int err = PathArg(L, 1, &p)) return err;
    // A path counts as empty only when it has no item buffer at all.
    lua_pushnumber(L, p->items ? 0 : 1);
    return 1;
}

int CmdTranslatePath(lua_State *L) {
    CheckArgCount(L, 3, 3, 0, 0);
    cxPath *p = nullptr;
    if (int err = PathArg(L, 1, &p)) return err;
    const double dx = luaL_checknumber(L, 2), dy = luaL_checknumber(L, 3);
    // A move by a number that is not one would leave no point in place.
    if (!std::isfinite(dx) || !std::isfinite(dy)) return ERR_COORDSRANGE;
    // A zero move or a path with no items returns without walking the items.
    if ((dx == 0 && dy == 0) || !p->items) return 0;
    TranslatePathItems(GetCurrentVectorEngine(), p->items, dx, dy);
    return 0;
}

int CmdNormalizePath(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxPath *p = nullptr;
    if (int err = PathArg(L, 1, &p)) return err;
    if (!p->items) return 0;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cxPlugin *engine = GetCurrentVectorEngine();
    // The extents are taken as filled with line width 1, and the path is then moved so its
    // top-left extent lies at the origin. For example, x1 = 10 and y1 = -4 give a move of (-10,
    // +4).
    GetPathExtentsOf(engine, p->items, GetVectorStyle(), 1, 1, nullptr, &x1, &y1, &x2, &y2, 0, 0);
    if (x1 != 0 || y1 != 0) TranslatePathItems(engine, p->items, -x1, -y1);
    return 0;
}

int CmdGetPathExtents(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxPath *p = nullptr;
    if (int err = PathArg(L, 1, &p)) return err;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (p->items) {
        const cxDrawStyle &ds = *GetDrawStyle();
        // Unlike NormalizePath, these extents follow the current draw style: filled only when the
        // fill style is not none, at the current line width.
        GetPathExtentsOf(GetCurrentVectorEngine(), p->items, GetVectorStyle(), ds.fillStyle != CX_FILLNONE,
                         ds.lineWidth, nullptr, &x1, &y1, &x2, &y2, 0, 0);
    }
    lua_pushnumber(L, x1);
    lua_pushnumber(L, y1);
    lua_pushnumber(L, x2);
    lua_pushnumber(L, y2);
    return 4;
}

int CmdGetCurrentPoint(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxPath *p = nullptr;
    if (int err = PathArg(L, 1, &p)) return err;
    double x = 0, y = 0;
    // A path with no items reports (0, 0).
    if (p->items) GetPathCurrentPoint(GetCurrentVectorEngine(), p->items, GetVectorStyle(), &x, &y);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    return 2;
}

// DrawPath(id, x, y[, colour[, options]])
int CmdDrawPath(lua_State *L) {
    CheckArgCount(L, 3, 5, 0, 0);
    cxObjectID id;
    GetObjectIDArg(&id, L, 1);
    const int32_t x = CheckInt(L, 2), y = CheckInt(L, 3);
    // The colour defaults to 0. options passes stack index 5 when a table is there, and 0 for
    // none.
    const uint32_t colour = lua_isnoneornil(L, 4) ? 0 : uint32_t(CheckInt(L, 4));
    int options = 0;
    if (!lua_isnoneornil(L, 5)) {
        luaL_checktable(L, 5);
        options = 5;
    }
    return DrawPathCommand(L, id, x, y, colour, options);
}

// PathToBrush(path, brush)
int CmdPathToBrush(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    cxObjectID path;
    GetObjectIDArg(&path, L, 1);
    const cxObjectID requested = ReadNewObjectID(L, 2);
    cxObjectID brush = requested;
    if (int err = PathToBrushCommand(L, path, &brush)) return err;
    // The brush ID is pushed only when the requested ID has a pointer part; otherwise nothing is
    // returned.
    return requested.pointer ? PushObjectID(L, brush) : 0;
}

int CmdSetLineJoin(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    GetVectorStyle()->lineJoin = uint32_t(CheckInt(L, 1));
    return 0;
}
int CmdSetLineCap(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    GetVectorStyle()->lineCap = uint32_t(CheckInt(L, 1));
    return 0;
}
int CmdSetFillRule(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    GetVectorStyle()->fillRule = uint32_t(CheckInt(L, 1));
    return 0;
}
int CmdSetMiterLimit(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    const double limit = luaL_checknumber(L, 1);
    GetVectorStyle()->miterLimit = limit;
    // The limit is returned as well as stored.
    lua_pushnumber(L, limit);
    return 1;
}
int CmdGetLineJoin(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    lua_pushnumber(L, GetVectorStyle()->lineJoin);
    return 1;
}
int CmdGetLineCap(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    lua_pushnumber(L, GetVectorStyle()->lineCap);
    return 1;
}
int CmdGetFillRule(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    lua_pushnumber(L, GetVectorStyle()->fillRule);
    return 1;
}
int CmdGetMiterLimit(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    lua_pushnumber(L, GetVectorStyle()->miterLimit);
    return 1;
}

// SetDash(offset, d1, d2, ...): a negative first length switches dashing off.
int CmdSetDash(lua_State *L) {
    CheckArgCount(L, 2, 0, 0, 0);
    cxPathStyle *s = GetVectorStyle();
    // The old dashes are freed before the new arguments are read, so a negative first length
    // leaves dashing off.
    FreeDashArray(s);
    const double offset = luaL_checknumber(L, 1);
    // The count includes the first length. For example, SetDash(2, 4, 1) stores offset 2 with
    // lengths {4, 1} and count 2.
    const int count = lua_gettop(L) - 1;
    if (luaL_checknumber(L, 2) < 0) return 0;
    // Read whole before anything is kept: a bad argument raises an error.
    std::vector<double> lengths(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) lengths[size_t(i)] = luaL_checknumber(L, i + 2);
    return SetVectorDashes(s, offset, lengths.data(), uint32_t(count));
}

int CmdGetDash(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    const cxPathStyle *s = GetVectorStyle();
    // With no dashes the command returns -1 alone; otherwise it returns the offset and a table
    // keyed from 0.
    if (!s->dashCount) {
        lua_pushnumber(L, -1);
        return 1;
    }
    lua_pushnumber(L, s->dashOffset);
    lua_newtable(L);
    for (uint32_t i = 0; i < s->dashCount; ++i) {
        lua_pushnumber(L, i);
        lua_pushnumber(L, s->dashes[i]);
        lua_settable(L, -3);
    }
    return 2;
}

int CmdForcePathUse(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    g_forcePathUse = CheckInt(L, 1);
    // Nonzero routes shape drawing through DrawShapeAsPath, and 0 removes the hook.
    SetShapePathHook(g_forcePathUse ? DrawShapeAsPath : nullptr);
    return 0;
}

int CmdSetVectorEngine(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    const char *name = luaL_checkstring(L, 1);
    cxPlugin *engine = FindVectorEngine(name);
    // The engine is set even when the name is not found, so an unknown name leaves no current
    // engine and reports ERR_FINDPLUGIN with the name.
    SetCurrentVectorEngine(engine);
    if (!engine) {
        SetErrorDetail(name);
        return ERR_FINDPLUGIN;
    }
    return 0;
}

// Null-terminated; this one table is used both for the Lua functions and for the command library
// entry.
const luaL_reg kCommands[] = {
    {"AddArcToPath", CmdAddArcToPath},
    {"AddBoxToPath", CmdAddBoxToPath},
    {"AddCircleToPath", CmdAddCircleToPath},
    {"AddEllipseToPath", CmdAddEllipseToPath},
    {"AddTextToPath", CmdAddTextToPath},
    {"AppendPath", CmdAppendPath},
    {"ClearPath", CmdClearPath},
    {"ClosePath", CmdClosePath},
    {"CopyPath", CmdCopyPath},
    {"CurveTo", CmdCurveTo},
    {"DrawPath", CmdDrawPath},
    {"ForcePathUse", CmdForcePathUse},
    {"FreePath", CmdFreePath},
    {"GetCurrentPoint", CmdGetCurrentPoint},
    {"GetDash", CmdGetDash},
    {"GetFillRule", CmdGetFillRule},
    {"GetLineCap", CmdGetLineCap},
    {"GetLineJoin", CmdGetLineJoin},
    {"GetMiterLimit", CmdGetMiterLimit},
    {"GetPathExtents", CmdGetPathExtents},
    {"IsPathEmpty", CmdIsPathEmpty},
    {"LineTo", CmdLineTo},
    {"MoveTo", CmdMoveTo},
    {"NormalizePath", CmdNormalizePath},
    {"PathItems", CmdPathItems},
    {"PathToBrush", CmdPathToBrush},
    {"RelCurveTo", CmdRelCurveTo},
    {"RelLineTo", CmdRelLineTo},
    {"RelMoveTo", CmdRelMoveTo},
    {"SetDash", CmdSetDash},
    {"SetFillRule", CmdSetFillRule},
    {"SetLineCap", CmdSetLineCap},
    {"SetLineJoin", CmdSetLineJoin},
    {"SetMiterLimit", CmdSetMiterLimit},
    {"SetVectorEngine", CmdSetVectorEngine},
    {"StartPath", CmdStartPath},
    {"StartSubPath", CmdStartSubPath},
    {"TranslatePath", CmdTranslatePath},
    {nullptr, nullptr},
};

const luaL_Const kConstants[] = {
    {"JOINMITER", nullptr, CX_JOIN_MITER},
    {"JOINROUND", nullptr, CX_JOIN_ROUND},
    {"JOINBEVEL", nullptr, CX_JOIN_BEVEL},
    {"CAPBUTT", nullptr, CX_CAP_BUTT},
    {"CAPROUND", nullptr, CX_CAP_ROUND},
    {"CAPSQUARE", nullptr, CX_CAP_SQUARE},
    {"FILLRULEWINDING", nullptr, CX_FILLRULE_WINDING},
    {"FILLRULEEVENODD", nullptr, CX_FILLRULE_EVENODD},
    {nullptr, nullptr, 0},
};

} // namespace

// Style, engine and forced path use are reset before the commands are registered, so each opening
// starts from the same state.
extern "C" int OpenVectorGraphicsLibrary(lua_State *L) {
    ResetVectorStyle();
    SetCurrentVectorEngine(nullptr);
    g_forcePathUse = 0;
    SetShapePathHook(nullptr);
    luaL_openlib(L, nullptr, kCommands, 0);
    if (int err = AddCommandLibrary(kCommands, "vectorgraphics")) return err;
    luaL_openconstants(L, kConstants, 0);
    RegisterObjectList(GetPathList());
    return 0;
}

// Frees every path, then resets the same state that opening sets, and also empties the font key
// cache and stops the FreeType engine.
extern "C" void FreeAllPaths(lua_State *L) {
    FreeEveryPath(L);
    ResetVectorStyle();
    FreeVectorFontCache();
    g_forcePathUse = 0;
    SetShapePathHook(nullptr);
    SetCurrentVectorEngine(nullptr);
    StopVectorFreeType();
}
