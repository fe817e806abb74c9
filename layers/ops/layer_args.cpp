/*
 * Reads layer command arguments: numbers become saturated 32-bit coordinates, and positions become
 * layers of a BGPic.
 */
#include "layers/ops/layer_args.h"

#include <cmath>

#include "engine/runtime/runtime.h"
#include "errors/error_codes.h"
#include "images/bgpics/bgpic.h"
#include "layers/core/layer_list.h"

extern "C" int ReadLayerNumberArg(lua_State *L, int index, int optional, int32_t fallback, int32_t *out) {
    if (optional && lua_isnoneornil(L, index)) {
        *out = fallback;
        return 0;
    }
    const double v = luaL_checknumber(L, index);
    if (!std::isfinite(v)) return ERR_WRONGUSAGE;
    // Truncation goes toward zero before the saturation: 3e9 gives INT32_MAX, -2.7 gives -2, 5.9
    // gives 5.
    const double t = std::trunc(v);
    *out = t >= 2147483647.0 ? INT32_MAX : t <= -2147483648.0 ? INT32_MIN : int32_t(t);
    return 0;
}

extern "C" int LayerAtPosition(const cxBGPic *b, int32_t position, cxLayer **out) {
    *out = GetLayerByPos(b, position);
    return *out ? 0 : ERR_LAYERRANGE;
}
