#include "display/backfill.h"

#include <cstring>
#include <initializer_list>

#include "display/backend.h"
#include "display/display_record.h"
#include "display/driver.h"
#include "display/monitors.h"
#include "display/open.h"
#include "display/options.h"
#include "display/picture_hooks.h"
#include "engine/runtime/args.h"
#include "errors/error_codes.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/gradient/gradient.h"
#include "window/x11/x11_present.h"

namespace {

// One argument of a script command called from here.
struct Arg {
    enum Kind { Nil, Number, Text, Id, Stops } kind;
    double number = 0;
    const char *text = nullptr;
    cxObjectID id{};
};

Arg NilArg() { return Arg{Arg::Nil}; }
Arg Num(double v) {
    Arg a{Arg::Number};
    a.number = v;
    return a;
}
Arg Str(const char *s) {
    Arg a{Arg::Text};
    a.text = s;
    return a;
}
Arg IdArg(cxObjectID id) {
    Arg a{Arg::Id};
    a.id = id;
    return a;
}

// The colour stops of the rainbow backfill, as the gradient commands take
// them: colour, position, colour, position ...
const double kRainbow[] = {0xFF0000, 0.0, 0xFFFF00, 0.2, 0x00FF00, 0.4, 0x00FFFF, 0.6, 0x0000FF, 0.8, 0xFF00FF, 1.0};

// Calls a script command (by its global's name, in lower case); with want set, its first result is read as an
// object ID. The stack is left as it was.
int Call(lua_State *L, const char *name, std::initializer_list<Arg> args, cxObjectID *want = nullptr) {
    const int top = lua_gettop(L);
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return ERR_BACKFILL;
    }
    for (const Arg &a : args) {
        switch (a.kind) {
        case Arg::Nil: lua_pushnil(L); break;
        case Arg::Number: lua_pushnumber(L, a.number); break;
        case Arg::Text: lua_pushstring(L, a.text); break;
        case Arg::Id: PushObjectID(L, a.id); break;
        case Arg::Stops:
            lua_newtable(L);
            lua_pushstring(L, "colors");
            lua_newtable(L);
            for (int i = 0; i < int(sizeof kRainbow / sizeof kRainbow[0]); ++i) {
                lua_pushnumber(L, kRainbow[i]);
                lua_rawseti(L, -2, i);
            }
            lua_settable(L, -3);
            break;
        }
    }
    int err = lua_pcall(L, int(args.size()), want ? 1 : 0, 0);
    if (!err && want) {
        if (lua_type(L, -1) == LUA_TLIGHTUSERDATA)
            *want = cxObjectID{0, lua_touserdata(L, -1)};
        else
            err = ERR_BACKFILL;
    }
    lua_settop(L, top);
    return err;
}

void FreeObject(lua_State *L, const char *command, cxObjectID *id) {
    if (!id->pointer && !id->number) return;
    Call(L, command, {IdArg(*id)});
    *id = cxObjectID{};
}

int MakeGradient(lua_State *L, const cxBackfillOptions &b, int32_t w, int32_t h, cxObjectID *out) {
    if (b.rainbow)
        return Call(L, "creategradientbgpic",
                    {NilArg(), Num(CX_GRADIENT_LINEAR), Num(b.startColor), Num(b.endColor), Num(w), Num(h), Num(0),
                     Arg{Arg::Stops}},
                    out);
    return Call(L, "creategradientbgpic",
                {NilArg(), Num(CX_GRADIENT_LINEAR), Num(b.startColor), Num(b.endColor), Num(w), Num(h)}, out);
}

// The backfill's picture at w x h: a new BGPic, and for a texture or a
// picture the brush it was made from (both freed by the caller).
int MakeBackfillPicture(lua_State *L, cxDisplay *d, const cxBackfillOptions &b, int32_t w, int32_t h,
                        cxObjectID *bgpic, cxObjectID *brush) {
    *bgpic = *brush = cxObjectID{};
    if (b.type == 3 || b.type == 4) {
        int err = ERR_BACKFILL;  // a texture or picture needs an image
        if (b.brushFile[0])
            err = Call(L, "loadbrush", {NilArg(), Str(b.brushFile)}, brush);
        else if (b.brush.pointer || b.brush.number)
            err = Call(L, "copybrush", {IdArg(b.brush), NilArg()}, brush);
        if (err) return err;
    }
    int err = 0;
    switch (b.type) {
    case 2: err = MakeGradient(L, b, w, h, bgpic); break;
    case 3: err = Call(L, "createtexturedbgpic", {NilArg(), IdArg(*brush), Num(w), Num(h)}, bgpic); break;
    case 4:
        // The picture over a gradient when one is given, else over the colour.
        err = b.startColor != b.endColor ? MakeGradient(L, b, w, h, bgpic)
                                          : Call(L, "createbgpic", {NilArg(), Num(w), Num(h), Num(b.color)}, bgpic);
        if (!err && b.scalePicture)
            err = Call(L, "scalebrush", {IdArg(*brush), Num(w), Num(h), Num(b.smoothScale ? 1 : 0)});
        if (!err && b.hasTransparent) err = Call(L, "setbrushtransparency", {IdArg(*brush), Num(b.transparent)});
        if (!err) {
            // Drawing into a picture goes through the current display: the
            // one being opened stands in for the time of the drawing.
            cxDisplay *previous = GetCurrentDisplay();
            SetCurrentDisplayRecord(d);
            err = Call(L, "selectbgpic", {IdArg(*bgpic)});
            if (!err) {
                err = Call(L, "displaybrush", {IdArg(*brush), Num(b.x), Num(b.y)});
                const int end = Call(L, "endselect", {});
                if (!err) err = end;
            }
            SetCurrentDisplayRecord(previous);
        }
        break;
    default: err = Call(L, "createbgpic", {NilArg(), Num(w), Num(h), Num(b.color)}, bgpic); break;
    }
    if (err) {
        FreeObject(L, "freebgpic", bgpic);
        FreeObject(L, "freebrush", brush);
    }
    return err;
}

cxBackfillOptions ReadOptions(const cxDisplay *d) {
    cxBackfillOptions b;  // the record's block is not aligned for it
    memcpy(&b, d->backfillOptions, sizeof b);
    return b;
}

}  // namespace

extern "C" int HasBackfill(const cxDisplay *d) { return ReadOptions(d).type != 0; }

extern "C" int CreateBackfillWindow(lua_State *L, cxDisplay *d) {
    int32_t mx, my, mw, mh;
    if (int err = GetDisplayMonitorInfo(d, &mx, &my, &mw, &mh)) return err;
    const cxBackfillOptions b = ReadOptions(d);
    // A colour or a two-colour gradient is the window's own fill; the rest
    // is a picture of the BGPic library.
    const bool ownFill = b.type == 0 || b.type == 1 || (b.type == 2 && !b.rainbow);
    cxObjectID bgpic{}, brush{};
    if (!ownFill)
        if (int err = MakeBackfillPicture(L, d, b, mw, mh, &bgpic, &brush)) return err;
    const int top = lua_gettop(L);
    lua_pushstring(L, "createdisplay");
    lua_gettable(L, LUA_GLOBALSINDEX);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        FreeObject(L, "freebgpic", &bgpic);
        FreeObject(L, "freebrush", &brush);
        return ERR_DISPLAYDESKTOP;
    }
    lua_pushnil(L);
    lua_newtable(L);
    auto number = [&](const char *key, double v) {
        lua_pushstring(L, key);
        lua_pushnumber(L, v);
        lua_settable(L, -3);
    };
    number("x", 0);
    number("y", 0);
    number("width", mw);
    number("height", mh);
    number("borderless", 1);
    number("fixed", 1);
    number("hidepointer", 1);
    number("monitor", d->monitor + 1);
    number("__backfill", 1);
    if (!ownFill) {
        lua_pushstring(L, "bgpic");
        PushObjectID(L, bgpic);
        lua_settable(L, -3);
    } else if (b.type == 2) {
        number("fillstyle", 2);
        number("startcolor", b.startColor);
        number("endcolor", b.endColor);
    } else {
        number("fillstyle", 1);
        number("color", b.color);
    }
    lua_pushstring(L, "xserver");
    lua_pushstring(L, d->os.xserver);
    lua_settable(L, -3);
    if (int err = lua_pcall(L, 2, 1, 0)) {
        lua_settop(L, top);
        FreeObject(L, "freebgpic", &bgpic);
        FreeObject(L, "freebrush", &brush);
        return err;
    }
    void *id = lua_touserdata(L, -1);
    lua_settop(L, top);
    d->backfillBGPic = bgpic;
    d->backfillBrush = brush;
    cxDisplay *back = nullptr;
    if (int err = FindDisplay(cxObjectID{0, id}, &back)) return err;
    back->os.fullscreen = d->os.fullscreen;
    back->fakeFullscreen = d->fakeFullscreen;
    back->backfillOf = d;
    d->backfillWindowOf = back;
    d->backfillDisplay = cxObjectID{0, id};
    return RealizeDisplay(L, back, 0);
}

extern "C" void FreeBackfillWindow(lua_State *L, cxDisplay *d) {
    if (cxDisplay *back = d->backfillWindowOf) {
        d->backfillWindowOf = nullptr;
        d->backfillDisplay = cxObjectID{};
        back->backfillOf = nullptr;
        FreeDisplayCore(L, GetObjectID(&back->header), 0);
    }
    // The picture goes once no display shows it.
    FreeObject(L, "freebgpic", &d->backfillBGPic);
    FreeObject(L, "freebrush", &d->backfillBrush);
}

extern "C" int ShowBackfillBackdrop(lua_State *L, cxDisplay *d) {
    if (!HasBackfill(d) || !(DisplayDriver()->rules & CX_DRIVER_COVERING_WINDOWS) || !L) return 0;
    int32_t mx, my, mw, mh;
    if (int err = GetDisplayMonitorInfo(d, &mx, &my, &mw, &mh)) return err;
    cxObjectID bgpicId{}, brushId{};
    if (int err = MakeBackfillPicture(L, d, ReadOptions(d), mw, mh, &bgpicId, &brushId)) return err;
    cxBGPic *bgpic = nullptr;
    cxBitmap *bitmap = nullptr;
    int32_t w = 0, h = 0;
    int err = GetDisplayPictureHooks()->findBGPic(L, bgpicId, &bgpic, &bitmap, &w, &h);
    // The window keeps its own copy of the pixels: the picture can go.
    if (!err && bitmap && bitmap->kind == CX_BITMAP_COLOUR && !bitmap->foreign)
        OsSetDisplayBackdrop(&d->os, static_cast<const cxOsBitmap *>(bitmap->store));
    FreeObject(L, "freebgpic", &bgpicId);
    FreeObject(L, "freebrush", &brushId);
    return err;
}
