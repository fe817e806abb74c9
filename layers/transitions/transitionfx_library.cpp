// The transitionfx commands. Each fills an effect instance from its
// arguments, positional (type, speed, parameter after the object) or a
// table as the last argument, and runs it, again while the engine asks for
// a restart (the picture changed size during a layer effect).
#include "layers/transitions/transitionfx_library.h"

#include <cmath>
#include <vector>

#include "display/display_record.h"
#include "engine/runtime/runtime.h"
#include "errors/error_codes.h"
#include "images/bgpics/bgpic.h"
#include "images/bgpics/bgpic_display.h"
#include "images/core/display_core.h"
#include "layers/core/layer_list.h"
#include "layers/transitions/effect_engine.h"
#include "layers/transitions/effect_traits.h"

namespace {

// Sentinel for an effect number outside 0..CX_FX_RANDOM. It is also Saturate's result for NaN, so
// a NaN effect is caught too. Setting it does not fail the command at once; Run rejects it with
// ERR_WRONGUSAGE.
constexpr int32_t kInvalidEffect = -1000;
// A display resized again and again would restart an effect for ever.
constexpr int kMaxRestarts = 64;

// Converts a script number to int32. NaN gives the caller's fallback, values at or beyond the
// int32 range clamp to INT32_MAX or INT32_MIN, and anything else truncates toward zero. For
// example, 3.9 gives 3, -3.9 gives -3, and 1e12 gives INT32_MAX.
int32_t Saturate(double v, int32_t invalid) {
    if (std::isnan(v)) return invalid;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(std::trunc(v));
}

// Defaults shared by every command: random effect, normal speed, random parameter, undo level 1
// and no position. The reverse flag is set only for the hide-layer and remove-layer targets.
cxEffectInstance NewInstance(lua_State *L, int32_t target) {
    cxEffectInstance fx{};
    fx.L = L;
    fx.target = target;
    fx.effect = CX_FX_RANDOM;
    fx.speed = CX_SPEED_NORMAL;
    fx.parameter = CX_FX_RANDOMPARAMETER;
    fx.undoLevel = 1;
    fx.posX = fx.posY = CX_POSITION_ABSENT;
    fx.reverse = target == CX_FXTARGET_HIDELAYER || target == CX_FXTARGET_REMOVELAYER;
    return fx;
}

// The table form: a table as the last argument, right after the object's.
bool TableForm(lua_State *L, int first) { return lua_gettop(L) == first && lua_istable(L, first); }

// The positional settings from argument first on.
void ReadPositional(lua_State *L, int first, cxEffectInstance *fx) {
    // An effect outside 0..CX_FX_RANDOM, including a NaN turned into kInvalidEffect, is stored as
    // kInvalidEffect for Run to refuse. A NaN speed or parameter falls back to its default
    // instead.
    const int32_t e = Saturate(luaL_optnumber(L, first, CX_FX_RANDOM), kInvalidEffect);
    fx->effect = (e < 0 || e > CX_FX_RANDOM) ? kInvalidEffect : e;
    fx->speed = Saturate(luaL_optnumber(L, first + 1, CX_SPEED_NORMAL), CX_SPEED_NORMAL);
    fx->parameter = Saturate(luaL_optnumber(L, first + 2, CX_FX_RANDOMPARAMETER), CX_FX_RANDOMPARAMETER);
}

// Reads the settings from a table when the argument at first is the last one and is a table;
// otherwise reads them as positional arguments.
void ReadSettings(lua_State *L, int first, cxEffectInstance *fx) {
    if (TableForm(L, first)) ReadFXOptions(L, first, fx);
    else ReadPositional(L, first, fx);
}

int Run(cxEffectInstance *fx) {
    // This check comes before any run, so an invalid effect never reaches RunTransitionEffect.
    if (fx->effect == kInvalidEffect) return ERR_WRONGUSAGE;
    for (int round = 0;; ++round) {
        const int r = RunTransitionEffect(fx);
        // A result of 1000 or more ends the loop whatever restart says. Because rounds count from
        // 0, the effect runs at most kMaxRestarts + 1 times (65), and the last result is returned.
        if (r >= 1000 || !fx->restart || round >= kMaxRestarts) return r;
    }
}

// The argument is required. NaN becomes 0, and values beyond the int32 range clamp.
int32_t Coordinate(lua_State *L, int index) { return Saturate(luaL_checknumber(L, index), 0); }

// A layer argument of the layer commands: its position in the BGPic that
// layer commands work on.
int LayerArgument(lua_State *L, int index, cxEffectInstance *fx) {
    cxDisplay *d = GetCurrentDisplay();
    if (!d) {
        // The error number is set to 0 before the display error is returned.
        SetErrorNumber(0);
        return ERR_FINDDISPLAY;
    }
    // The layer BGPic is used only when the display has layers on. A string argument needs that
    // BGPic, so it fails here with ERR_NOLAYERS; any other argument goes on to FindLayer even when
    // b is null.
    const cxBGPic *b = d->layersOn ? GetDisplayLayerBGPic(d) : nullptr;
    if (!b && lua_type(L, index) == LUA_TSTRING) return ERR_NOLAYERS;
    int32_t position = 0;
    if (int err = FindLayer(L, index, b, &position)) return err;
    // The layer is passed on as its position, with a null pointer part.
    fx->source = cxObjectID{position, nullptr};
    return 0;
}

int LayerCommand(lua_State *L, int32_t target) {
    CheckArgCount(L, 1, 4, 0, 0);
    cxEffectInstance fx = NewInstance(L, target);
    // The layer is resolved before any settings are read, so a bad layer returns without touching
    // the rest of the arguments.
    if (int err = LayerArgument(L, 1, &fx)) return err;
    if (TableForm(L, 2)) {
        ReadFXOptions(L, 2, &fx);
        // bgpicemu is honoured only by ShowLayerFX. With it, a "bgpic" key is required
        // (ERR_MISSINGPARAMTR otherwise), and that BGPic must be found before the flag is set and
        // its layers-changed state is cleared.
        if (target == CX_FXTARGET_LAYER) {
            int emu = 0;
            GetTableTruth(L, 2, "bgpicemu", &emu, nullptr);
            if (emu) {
                int found = 0;
                GetTableObjectID(L, 2, "bgpic", &fx.emuBGPic, &found);
                if (!found) return ERR_MISSINGPARAMTR;
                cxBGPic *b = nullptr;
                if (int err = FindBGPic(L, fx.emuBGPic, &b, 0)) return err;
                fx.bgpicEmu = 1;
                ClearLayersChanged(b);
            }
        }
    } else {
        ReadPositional(L, 2, &fx);
    }
    return Run(&fx);
}

// Brushes and text objects: id, x, y, then the settings.
int ObjectCommand(lua_State *L, int32_t target) {
    // Takes 3 to 6 arguments: id, x and y, then up to three positional settings or one table at
    // index 4.
    CheckArgCount(L, 3, 6, 0, 0);
    cxEffectInstance fx = NewInstance(L, target);
    GetObjectIDArg(&fx.source, L, 1);
    fx.dx = Coordinate(L, 2);
    fx.dy = Coordinate(L, 3);
    ReadSettings(L, 4, &fx);
    return Run(&fx);
}

}  // namespace

extern "C" int CmdDisplayTransitionFX(lua_State *L) {
    CheckArgCount(L, 1, 4, 0, 0);
    cxEffectInstance fx = NewInstance(L, CX_FXTARGET_BGPIC);
    GetObjectIDArg(&fx.source, L, 1);
    if (TableForm(L, 2)) {
        ReadFXOptions(L, 2, &fx);
        // The table form refuses async with ERR_WRONGUSAGE. Only the table form reads a position;
        // the positional form leaves posX and posY absent.
        if (fx.async) return ERR_WRONGUSAGE;
        ReadPositionOptions(L, 2, &fx.posX, &fx.posY);
    } else {
        ReadPositional(L, 2, &fx);
    }
    return Run(&fx);
}

extern "C" int CmdShowLayerFX(lua_State *L) { return LayerCommand(L, CX_FXTARGET_LAYER); }
extern "C" int CmdHideLayerFX(lua_State *L) { return LayerCommand(L, CX_FXTARGET_HIDELAYER); }
extern "C" int CmdRemoveLayerFX(lua_State *L) { return LayerCommand(L, CX_FXTARGET_REMOVELAYER); }
extern "C" int CmdDisplayBrushFX(lua_State *L) { return ObjectCommand(L, CX_FXTARGET_BRUSH); }
extern "C" int CmdDisplayTextObjectFX(lua_State *L) { return ObjectCommand(L, CX_FXTARGET_TEXTOBJECT); }

extern "C" int CmdDisplayBGPicPartFX(lua_State *L) {
    CheckArgCount(L, 5, 11, 0, 0);
    cxEffectInstance fx = NewInstance(L, CX_FXTARGET_BGPICPART);
    GetObjectIDArg(&fx.source, L, 1);
    fx.srcX = Coordinate(L, 2);
    fx.srcY = Coordinate(L, 3);
    fx.width = Coordinate(L, 4);
    fx.height = Coordinate(L, 5);
    // The destination defaults to the source rectangle's corner.
    fx.dx = fx.srcX, fx.dy = fx.srcY;
    if (TableForm(L, 6)) {
        ReadFXOptions(L, 6, &fx);
    } else {
        ReadPositional(L, 6, &fx);
        // Positional form: arguments 6 to 8 are the settings, 9 and 10 the destination (defaulting
        // to the source corner, also for NaN), and 11 a layers flag where any nonzero number gives
        // 1.
        fx.dx = Saturate(luaL_optnumber(L, 9, fx.srcX), fx.srcX);
        fx.dy = Saturate(luaL_optnumber(L, 10, fx.srcY), fx.srcY);
        fx.layersFlag = luaL_optnumber(L, 11, 0) != 0 ? 1 : 0;
    }
    // With the layers flag, a current display with layers on is required; otherwise
    // ERR_WRONGUSAGE.
    if (fx.layersFlag) {
        cxDisplay *d = GetCurrentDisplay();
        if (!d || !d->layersOn) return ERR_WRONGUSAGE;
    }
    return Run(&fx);
}

extern "C" int CmdUndoFX(lua_State *L) {
    CheckArgCount(L, 2, 6, 0, 0);
    cxDisplay *d = GetCurrentDisplay();
    if (!d) {
        SetErrorNumber(0);
        return ERR_FINDDISPLAY;
    }
    cxBGPic *b = d->layersOn ? GetDisplayLayerBGPic(d) : nullptr;
    if (!b) return ERR_NOLAYERS;
    // The layer kind is required. NaN gives -1.
    const int32_t kind = Saturate(luaL_checknumber(L, 1), -1);
    cxObjectID id{};
    GetObjectIDArg(&id, L, 2);
    // Undoing runs as a remove-layer effect, so reverse is set by NewInstance.
    cxEffectInstance fx = NewInstance(L, CX_FXTARGET_REMOVELAYER);
    if (TableForm(L, 3)) {
        ReadFXOptions(L, 3, &fx);
    } else {
        ReadPositional(L, 3, &fx);
        // Only the positional form reads the undo level, from argument 6, default 1.
        fx.undoLevel = Saturate(luaL_optnumber(L, 6, 1), 1);
    }
    // The level-th layer, from the front, made by displaying the object.
    int32_t position = CountLayers(b), found = 0;
    // The walk starts at the tail (the front-most layer) with position equal to the layer count,
    // and both step back together. For example, with 8 layers and matches at positions 7 and 5,
    // level 2 stops at position 5.
    for (cxLayer *l = LayerOfNode(b->layers.tail); l; l = PrevLayer(l), --position) {
        if (l->type != kind || l->origin.number != id.number || l->origin.pointer != id.pointer) continue;
        if (++found == fx.undoLevel) break;
    }
    // This catches too few matches (the loop ran out) and a level below 1. For level 0, found ==
    // undoLevel is true only when nothing matched.
    if (found != fx.undoLevel || fx.undoLevel < 1 || position < 1) return ERR_FINDARRAY;
    fx.source = cxObjectID{position, nullptr};
    return Run(&fx);
}

extern "C" int CmdClearScreen(lua_State *L) {
    CheckArgCount(L, 1, 4, 0, 0);
    cxDisplay *d = GetCurrentDisplay();
    if (!d) {
        SetErrorNumber(0);
        return ERR_FINDDISPLAY;
    }
    cxEffectInstance fx = NewInstance(L, CX_FXTARGET_BGPIC);
    // The effect is a required first argument here, unlike the optional one in ReadPositional.
    const int32_t e = Saturate(luaL_checknumber(L, 1), kInvalidEffect);
    fx.effect = (e < 0 || e > CX_FX_RANDOM) ? kInvalidEffect : e;
    // Only the low 24 bits of the colour are kept. For example, -1 becomes 0xFFFFFF and 0x1FF0000
    // becomes 0xFF0000.
    const uint32_t colour = uint32_t(int64_t(luaL_optnumber(L, 2, 0))) & 0xFFFFFFu;
    if (TableForm(L, 3)) {
        ReadFXOptions(L, 3, &fx);
        if (fx.async) return ERR_WRONGUSAGE;
    } else {
        fx.speed = Saturate(luaL_optnumber(L, 3, CX_SPEED_NORMAL), CX_SPEED_NORMAL);
        fx.parameter = Saturate(luaL_optnumber(L, 4, CX_FX_RANDOMPARAMETER), CX_FX_RANDOMPARAMETER);
    }
    // The effect is checked before the temporary BGPic exists, so a bad effect allocates nothing.
    if (fx.effect == kInvalidEffect) return ERR_WRONGUSAGE;
    const cxBGPic *shown = d->bgpic;
    // The fill covers the shown BGPic's current size, or the display's picture size when no BGPic
    // is shown.
    const int32_t w = shown ? shown->currentWidth : d->pictureWidth, h = shown ? shown->currentHeight : d->pictureHeight;
    // The temporary BGPic goes by an automatic ID only this command knows.
    cxObjectID temp{0, reinterpret_cast<void *>(1)};
    if (int err = CreateColorBGPic(&temp, w, h, colour)) return err;
    fx.source = temp;
    const int r = Run(&fx);
    // Freed whatever the result; while it is on show it goes once another
    // picture replaces it.
    FreeBGPicByID(L, temp, 0);
    return r;
}

extern "C" int CmdGetRandomFX(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    const double v = luaL_checknumber(L, 1);
    // Any nonzero argument passes 1 to PickRandomEffect; 0 passes 0. The picked value is returned
    // to the script.
    lua_pushnumber(L, PickRandomEffect(v != 0 ? 1 : 0));
    return 1;
}

namespace {

// The transitionfx commands. The list is null-terminated, as luaL_openlib and AddCommandLibrary
// read it.
const luaL_reg kCommands[] = {
    {"DisplayBrushFX", CmdDisplayBrushFX},
    {"DisplayTextObjectFX", CmdDisplayTextObjectFX},
    {"DisplayTransitionFX", CmdDisplayTransitionFX},
    {"DisplayBGPicPartFX", CmdDisplayBGPicPartFX},
    {"UndoFX", CmdUndoFX},
    {"ShowLayerFX", CmdShowLayerFX},
    {"HideLayerFX", CmdHideLayerFX},
    {"RemoveLayerFX", CmdRemoveLayerFX},
    {"GetRandomFX", CmdGetRandomFX},
    {"ClearScreen", CmdClearScreen},
    {nullptr, nullptr},
};

// The effect names from the traits table, the four second names of the
// scroll effects, RANDOMEFFECT and RANDOMPARAMETER: 145 rows.
std::vector<luaL_Const> Constants() {
    std::vector<luaL_Const> rows;
    // 145 rows plus the terminator.
    rows.reserve(146);
    for (int32_t n = 0; n < CX_FX_COUNT; ++n) {
        const cxEffectTraits *t = GetEffectTraits(n);
        // Only traits with a name become constants, each valued at its effect number.
        if (t->name) rows.push_back({t->name, nullptr, double(n)});
    }
    rows.push_back({"SCROLLWEST", nullptr, 47});
    rows.push_back({"SCROLLEAST", nullptr, 48});
    rows.push_back({"SCROLLNORTH", nullptr, 49});
    rows.push_back({"SCROLLSOUTH", nullptr, 50});
    rows.push_back({"RANDOMEFFECT", nullptr, CX_FX_RANDOM});
    rows.push_back({"RANDOMPARAMETER", nullptr, CX_FX_RANDOMPARAMETER});
    // The terminating row marks the end for luaL_openconstants.
    rows.push_back({nullptr, nullptr, 0});
    return rows;
}

}  // namespace

extern "C" int OpenTransitionLibrary(lua_State *L) {
    // With a null library name, the commands are registered without a table of their own.
    luaL_openlib(L, nullptr, kCommands, 0);
    if (int err = AddCommandLibrary(kCommands, "transitionfx")) return err;
    std::vector<luaL_Const> rows;
    // The vector can throw on allocation; that is turned into ERR_MEM so no exception leaves this
    // extern "C" function.
    try {
        rows = Constants();
    } catch (...) {
        return ERR_MEM;
    }
    luaL_openconstants(L, rows.data(), 0);
    return 0;
}

extern "C" void FreeTransitionLibraryState(lua_State *L) {
    // Frees every effect instance still held for this state.
    FreeAllEffects(L);
}
