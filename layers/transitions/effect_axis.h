// The axis a wipe walks, for the families that come in a horizontal and a
// vertical form. A family speaks of "along" (the direction its bands move
// in) and "across" (the other one); the axis turns that into the effect
// rectangle's x and y, width and height, so the family is written once and
// each form is one instance of it, a row of its own in the traits table.
#pragma once

#include <stdint.h>

#include "layers/transitions/effect_draw.h"
#include "layers/transitions/effect_instance.h"

#ifdef __cplusplus
namespace cx::fx {

// A rectangle of the effect area.
struct EffectBox {
    int32_t x, y, w, h;
};

struct EffectAxis {
    bool rows;  // walks down the picture: its lines are rows

    int32_t Along(const cxEffectInstance *fx) const { return rows ? fx->height : fx->width; }
    int32_t Across(const cxEffectInstance *fx) const { return rows ? fx->width : fx->height; }

    // The rectangle at a along and b across, na by nb.
    EffectBox Box(int32_t a, int32_t b, int32_t na, int32_t nb) const {
        return rows ? EffectBox{b, a, nb, na} : EffectBox{a, b, na, nb};
    }
    // The whole lines [a, a + n).
    EffectBox Lines(const cxEffectInstance *fx, int32_t a, int32_t n) const { return Box(a, 0, n, Across(fx)); }

    void Reveal(cxEffectInstance *fx, int32_t a, int32_t b, int32_t na, int32_t nb) const {
        const EffectBox r = Box(a, b, na, nb);
        RevealEffectRect(fx, r.x, r.y, r.w, r.h);
    }
    void RevealLines(cxEffectInstance *fx, int32_t a, int32_t n) const { Reveal(fx, a, 0, n, Across(fx)); }
};

inline constexpr EffectAxis kRowsAxis{true}, kColumnsAxis{false};

}  // namespace cx::fx
#endif
