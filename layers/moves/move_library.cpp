/*
 * Registers five script commands that move a brush, anim, text object, layer or sprite from one
 * point to another, plus the path-shape constants. Each command calls Move with its object kind
 * and the most arguments it accepts. Move reads the object, the four coordinates and either an
 * options table or a positional speed, anim speed and shape. It copies the result into a heap
 * record and passes it to RunObjectMove, which runs the move to its end or starts it as an
 * asynchronous draw.
 */
#include "layers/moves/move_library.h"

#include <cmath>
#include <cstdlib>

#include "engine/runtime/runtime.h"
#include "errors/error_codes.h"
#include "errors/errors.h"
#include "layers/core/layer_list.h"
#include "layers/moves/move_path.h"
#include "layers/moves/object_move.h"

namespace {

// A script number as a coordinate or speed: truncated and saturated; NaN
// is refused.
int Number(double v, int32_t *out) {
    // NaN is refused with ERR_WRONGUSAGE. Other values truncate toward zero and clamp, so 3.9
    // gives 3, -3.9 gives -3 and 1e12 gives INT32_MAX.
    if (std::isnan(v)) return ERR_WRONGUSAGE;
    *out = v <= INT32_MIN ? INT32_MIN : v >= INT32_MAX ? INT32_MAX : int32_t(v);
    return 0;
}

int NumberArg(lua_State *L, int index, int32_t *out) { return Number(luaL_checknumber(L, index), out); }

int TableNumber(lua_State *L, int table, const char *key, int32_t *out) {
    double v = 0;
    // When GetTableDouble reports no value, the key is not an error and *out keeps the default set
    // before.
    if (!GetTableDouble(L, table, key, &v, nullptr)) return 0;
    return Number(v, out);
}

// The five commands: object, x1, y1, x2, y2, then a table of options or
// the positional speed, (anim speed,) path shape.
int Move(lua_State *L, int32_t kind, int maxArgs) {
    CheckArgCount(L, 5, maxArgs, 0, 0);
    const bool frames = kind == CX_MOVE_OBJECT_ANIM || kind == CX_MOVE_OBJECT_SPRITE;
    cxObjectMove m{};
    m.L = L;
    m.kind = kind;
    if (kind == CX_MOVE_OBJECT_LAYER) {
        // Layers are named by their position on the output BGPic, other objects by ID.
        if (int err = FindLayer(L, 1, GetLayerOutputBGPic(), &m.layerPosition)) return err;
    } else {
        GetObjectIDArg(&m.id, L, 1);
    }
    if (int err = NumberArg(L, 2, &m.x1)) return err;
    if (int err = NumberArg(L, 3, &m.y1)) return err;
    if (int err = NumberArg(L, 4, &m.x2)) return err;
    if (int err = NumberArg(L, 5, &m.y2)) return err;
    m.fx = CX_MOVE_STRAIGHT;
    m.speed = m.animSpeed = CX_SPEED_NORMAL;
    const int n = lua_gettop(L);
    // A table counts only as the sixth and last argument; anything else is read positionally.
    if (n == 6 && lua_istable(L, 6)) {
        int async = 0;
        if (int err = TableNumber(L, 6, "fx", &m.fx)) return err;
        if (int err = TableNumber(L, 6, "speed", &m.speed)) return err;
        if (int err = TableNumber(L, 6, "animspeed", &m.animSpeed)) return err;
        GetTableTruth(L, 6, "async", &async, nullptr);
        m.async = async != 0;
    } else {
        // A missing or nil argument keeps the default, so MoveAnim(id, 0, 0, 100, 100, nil, 5)
        // sets only the anim speed.
        auto opt = [&](int index, int32_t *out) { return n >= index && !lua_isnil(L, index) ? NumberArg(L, index, out) : 0; };
        if (int err = opt(6, &m.speed)) return err;
        // For brush, text and layer moves, argument 7 is the shape. Anims and sprites read their
        // anim speed there and the shape at argument 8.
        if (int err = frames ? opt(7, &m.animSpeed) : opt(7, &m.fx)) return err;
        if (int err = frames ? opt(8, &m.fx) : 0) return err;
    }
    auto *record = static_cast<cxObjectMove *>(calloc(1, sizeof(cxObjectMove)));
    if (!record) return ERR_MEM;
    *record = m;
    if (int err = RunObjectMove(record)) return err;
    // The local copy is read because a synchronous run frees record before returning. An
    // asynchronous record lives on with its draw, whose handle is pushed as an object ID.
    if (!m.async) return 0;
    return PushObjectID(L, cxObjectID{0, record->handle});
}

int CmdMoveBrush(lua_State *L) { return Move(L, CX_MOVE_OBJECT_BRUSH, 7); }
int CmdMoveAnim(lua_State *L) { return Move(L, CX_MOVE_OBJECT_ANIM, 8); }
int CmdMoveTextObject(lua_State *L) { return Move(L, CX_MOVE_OBJECT_TEXT, 7); }
int CmdMoveLayer(lua_State *L) { return Move(L, CX_MOVE_OBJECT_LAYER, 7); }
int CmdMoveSprite(lua_State *L) { return Move(L, CX_MOVE_OBJECT_SPRITE, 8); }

const luaL_reg kCommands[] = {
    {"MoveBrush", CmdMoveBrush}, {"MoveAnim", CmdMoveAnim},     {"MoveTextObject", CmdMoveTextObject},
    {"MoveLayer", CmdMoveLayer}, {"MoveSprite", CmdMoveSprite}, {nullptr, nullptr},
};

const luaL_Const kConstants[] = {
    {"BOUNCE", nullptr, CX_MOVE_BOUNCE},   {"SMOOTHOUT", nullptr, CX_MOVE_SMOOTHOUT},
    {"DAMPED", nullptr, CX_MOVE_DAMPED},   {"SINE", nullptr, CX_MOVE_SINE},
    {"BIGSINE", nullptr, CX_MOVE_BIGSINE}, {"LOWERCURVE", nullptr, CX_MOVE_LOWERCURVE},
    {"UPPERCURVE", nullptr, CX_MOVE_UPPERCURVE}, {nullptr, nullptr, 0},
};

}  // namespace

// The constants are added only after AddCommandLibrary succeeds; its error is returned as is.
extern "C" int OpenMoveObjectLibrary(lua_State *L) {
    luaL_openlib(L, nullptr, kCommands, 0);
    if (int err = AddCommandLibrary(kCommands, "moveobject")) return err;
    luaL_openconstants(L, kConstants, 0);
    return 0;
}
