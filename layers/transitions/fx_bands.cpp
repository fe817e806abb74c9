// Stripes, blinds, curtains, bars, quarters, reveals and lines (effects 0
// to 37): each step uncovers strips or single lines of the new picture at
// their own places, a few pixels further each time. Positions start again
// whenever a step runs with the counter at 0. Every step size and divisor
// is at least 1, so that pictures of one row or column end on the new
// picture too.
#include <algorithm>
#include <cstdlib>

#include "errors/error_codes.h"
#include "layers/transitions/effect_axis.h"
#include "layers/transitions/effect_draw.h"
#include "layers/transitions/effect_families.h"

namespace {

using cx::fx::DoneFlag;
using cx::fx::EffectAxis;
using cx::fx::kColumnsAxis;
using cx::fx::kRowsAxis;

struct BandState {
    int32_t size;     // stripe or blind size
    int32_t pos, pos2; // positions (edges, lines)
};

int32_t Cap(int32_t sp, int32_t cap) { return std::max(1, std::min(sp, std::max(cap, 1))); }

// The head every band family shares. Returns true when the caller should
// go on drawing a step (phase 1); *result is what to return otherwise.
template <class Init>
bool Begin(cxEffectInstance *fx, int *result, Init &&init) {
    *result = 0;
    if (fx->phase == CX_FXPHASE_INIT) {
        auto *s = static_cast<BandState *>(AllocEffectState(fx, sizeof(BandState)));
        if (!s) {
            *result = ERR_MEM;
            return false;
        }
        if (fx->width < 1 || fx->height < 1) {
            fx->steps = 1;  // nothing to uncover: done at once
            return false;
        }
        init(s);
        return false;
    }
    if (fx->phase != CX_FXPHASE_STEP || !fx->state) return false;
    return true;
}

BandState *State(cxEffectInstance *fx) { return static_cast<BandState *>(fx->state); }

// Steps of an empty rectangle: done at once.
bool Empty(cxEffectInstance *fx, int *done) {
    if (fx->width >= 1 && fx->height >= 1) return false;
    *done = 1;
    ++fx->counter;
    return true;
}

void Finish(cxEffectInstance *fx, int *done, bool last) {
    if (last) *done = 1;
    ++fx->counter;
}

// Stripe size of effects first..first+6 on an extent (the other side's).
int32_t StripeSize(const cxEffectInstance *fx, int32_t first, int32_t extent) {
    const int32_t k = fx->effect - first;
    if (k >= 1 && k <= 6) return 1 << k;
    int32_t s = fx->parameter;
    if (s == CX_FX_RANDOMPARAMETER) {
        const int32_t r1 = rand(), r2 = rand();
        const int32_t q = std::max(1, extent / (2 + r2 % 8));
        s = r1 % q;
    }
    return std::max(s, 1);
}

}  // namespace

// ---- stripes ----

namespace {

// Stripes across the axis, every other one walking from the start edge and
// the rest from the far edge. first is the family's first effect number.
int Stripes(cxEffectInstance *fx, int *done, EffectAxis ax, int32_t first) {
    int r;
    if (!Begin(fx, &r, [&](BandState *s) {
            const int32_t e = ax.Along(fx);
            s->size = StripeSize(fx, first, e);
            fx->speed = Cap(SpeedToStep(fx->speed, e, 70, 30, 200), e - 1);
            fx->steps = EffectStepCount(e - fx->speed, fx->speed, 0);
        }))
        return r;
    done = DoneFlag(done);
    if (Empty(fx, done)) return 0;
    BandState *s = State(fx);
    const int32_t e = ax.Along(fx), across = ax.Across(fx), sp = fx->speed, sz = s->size;
    int32_t p = fx->counter == 0 ? 0 : s->pos;
    const bool last = e - sp <= p;
    if (last) p = e - sp;
    for (int64_t b0 = 0; b0 < across; b0 += 2 * int64_t(sz)) {
        ax.Reveal(fx, p, int32_t(b0), sp, sz);
        if (b0 + sz < across) ax.Reveal(fx, e - p - sp, int32_t(b0 + sz), sp, sz);
    }
    s->pos = p + sp;
    Finish(fx, done, last);
    return 0;
}

}  // namespace

extern "C" int StepStripesH(cxEffectInstance *fx, int *done) { return Stripes(fx, done, kColumnsAxis, 0); }
extern "C" int StepStripesV(cxEffectInstance *fx, int *done) { return Stripes(fx, done, kRowsAxis, 7); }

// ---- blinds ----

namespace {

int Blinds(cxEffectInstance *fx, int *done, int32_t first, EffectAxis ax) {
    int r;
    if (!Begin(fx, &r, [&](BandState *s) {
            s->size = 8 << std::clamp(fx->effect - first, 0, 4);
            fx->speed = Cap(SpeedToStep(fx->speed, s->size, 8, 3, 20), s->size / 2);
            fx->steps = EffectStepCount(s->size - fx->speed, fx->speed, 0);
        }))
        return r;
    done = DoneFlag(done);
    if (Empty(fx, done)) return 0;
    BandState *s = State(fx);
    const int32_t b = s->size, sp = fx->speed, extent = ax.Along(fx);
    int32_t p = fx->counter == 0 ? sp : s->pos;
    const bool last = b <= p;
    if (last) p = b;
    const int32_t n = extent / b;
    for (int32_t i = 0; i <= n; ++i) {
        const int64_t at = int64_t(i) * b + p - sp;
        if (at >= extent) break;
        ax.RevealLines(fx, int32_t(at), sp);
    }
    s->pos = p + sp;
    Finish(fx, done, last);
    return 0;
}

}  // namespace

extern "C" int StepBlindsH(cxEffectInstance *fx, int *done) { return Blinds(fx, done, 14, kRowsAxis); }
extern "C" int StepBlindsV(cxEffectInstance *fx, int *done) { return Blinds(fx, done, 19, kColumnsAxis); }

// ---- curtains ----

namespace {

// Opening from the middle line outwards. extent is the axis walked.
int CurtainOpen(cxEffectInstance *fx, int *done, EffectAxis ax) {
    int r;
    if (!Begin(fx, &r, [&](BandState *) {
            const int32_t e = ax.Along(fx);
            fx->speed = Cap(SpeedToStep(fx->speed, e, 140, 60, 320), e / 4);
            fx->steps = EffectStepCount((e - 1 - fx->speed) - (e / 2 - 1), fx->speed + 1, 0);
        }))
        return r;
    done = DoneFlag(done);
    if (Empty(fx, done)) return 0;
    BandState *s = State(fx);
    const int32_t e = ax.Along(fx), sp = fx->speed;
    int32_t lower = fx->counter == 0 ? e / 2 - 1 : s->pos;
    int32_t upper = fx->counter == 0 ? e / 2 : s->pos2;
    const bool last = lower >= e - 1 - sp;
    if (last) lower = e - 1 - sp;
    if (upper - sp < 0) upper = sp;
    ax.RevealLines(fx, lower, sp + 1);
    ax.RevealLines(fx, upper - sp, sp + 1);
    s->pos = lower + sp + 1;
    s->pos2 = upper - (sp + 1);
    Finish(fx, done, last);
    return 0;
}

// Closing from both edges to the middle.
int CurtainClose(cxEffectInstance *fx, int *done, EffectAxis ax) {
    int r;
    if (!Begin(fx, &r, [&](BandState *) {
            const int32_t e = ax.Along(fx);
            int32_t sp = SpeedToStep(fx->speed, e, 140, 60, 320);
            if (sp > e / 2) sp = 1;
            fx->speed = sp;
            fx->steps = EffectStepCount(e / 2, sp + 1, 0);
        }))
        return r;
    done = DoneFlag(done);
    if (Empty(fx, done)) return 0;
    BandState *s = State(fx);
    const int32_t e = ax.Along(fx), sp = fx->speed;
    int32_t top = fx->counter == 0 ? 0 : s->pos;
    const int32_t bottom = fx->counter == 0 ? e - 1 : s->pos2;
    const bool last = top >= e / 2;
    if (last) top = e / 2;
    ax.RevealLines(fx, top, sp + 1);
    ax.RevealLines(fx, bottom - sp, sp + 1);
    s->pos = top + sp + 1;
    s->pos2 = bottom - (sp + 1);
    Finish(fx, done, last);
    return 0;
}

}  // namespace

extern "C" int StepCurtainOpenV(cxEffectInstance *fx, int *done) { return CurtainOpen(fx, done, kColumnsAxis); }
extern "C" int StepCurtainCloseV(cxEffectInstance *fx, int *done) { return CurtainClose(fx, done, kColumnsAxis); }
extern "C" int StepCurtainOpenH(cxEffectInstance *fx, int *done) { return CurtainOpen(fx, done, kRowsAxis); }
extern "C" int StepCurtainCloseH(cxEffectInstance *fx, int *done) { return CurtainClose(fx, done, kRowsAxis); }

// ---- bars ----

extern "C" int StepBars(cxEffectInstance *fx, int *done) {
    int r;
    if (!Begin(fx, &r, [&](BandState *) {
            // The counter grows by sp + 1, so sp may be 0 here: SLOWSPEED
            // (16 / 40) moves one column a step.
            int32_t sp = fx->speed;
            switch (sp) {
            case CX_SPEED_NORMAL:
            case CX_SPEED_DEFAULT: sp = 16 / 16; break;
            case CX_SPEED_FAST: sp = 16 / 8; break;
            case CX_SPEED_SLOW: sp = 16 / 40; break;
            default: break;
            }
            fx->speed = std::clamp(sp, 0, 8);
            fx->steps = EffectStepCount(23, fx->speed + 1, 0);
        }))
        return r;
    done = DoneFlag(done);
    if (Empty(fx, done)) return 0;
    BandState *s = State(fx);
    const int32_t w = fx->width, h = fx->height;
    int32_t c = fx->counter == 0 ? 0 : s->pos;
    const bool last = c > 22;
    if (last) c = 23;
    if (c < 9) {
        // Columns: the first c + 1 of every 16-column block; the columns
        // right of the last whole block at once.
        for (int32_t b = 0; b < w / 16; ++b) RevealEffectRect(fx, b * 16, 0, c + 1, h);
        if (w % 16) RevealEffectRect(fx, 16 * (w / 16), 0, w % 16, h);
    } else {
        for (int32_t b = 0; b < h / 16; ++b) RevealEffectRect(fx, 0, b * 16, w, c - 7);
        if (h % 16) RevealEffectRect(fx, 0, 16 * (h / 16), w, h % 16);
    }
    s->pos = c + fx->speed + 1;
    Finish(fx, done, last);
    return 0;
}

// ---- quarters ----

extern "C" int StepQuarters(cxEffectInstance *fx, int *done) {
    int r;
    if (!Begin(fx, &r, [&](BandState *) {
            const int32_t h = fx->height, my = h / 2;
            fx->speed = Cap(SpeedToStep(fx->speed, fx->width, 70, 30, 200), h / 4);
            fx->steps = EffectStepCount((h - 1 - my) - fx->speed, fx->speed + 1, 0);
        }))
        return r;
    done = DoneFlag(done);
    if (Empty(fx, done)) return 0;
    BandState *s = State(fx);
    const int32_t w = fx->width, h = fx->height, sp = fx->speed, mx = w / 2, my = h / 2;
    int32_t p = fx->counter == 0 ? 0 : s->pos;
    const bool last = h - 1 - my - sp <= p;
    if (last) p = h - 1 - my - sp;
    // Left half moving down, right half moving up (the odd last column
    // goes with the right half).
    RevealEffectRect(fx, 0, p, mx, sp + 1);
    RevealEffectRect(fx, 0, my + p, mx, sp + 1);
    const int32_t rw = w - mx;
    RevealEffectRect(fx, mx, h - my - 1 - p - sp, rw, sp + 1);
    RevealEffectRect(fx, mx, h - 1 - p - sp, rw, sp + 1);
    s->pos = p + sp + 1;
    Finish(fx, done, last);
    return 0;
}

// ---- reveals ----

namespace {

// Lines uncovered from one edge to the other: from the start edge (left
// or top) or, fromEnd, from the far edge backwards. p counts from the edge
// the reveal starts at.
int Reveal(cxEffectInstance *fx, int *done, EffectAxis ax, bool fromEnd) {
    int r;
    if (!Begin(fx, &r, [&](BandState *) {
            const int32_t e = ax.Along(fx);
            int32_t sp = SpeedToStep(fx->speed, e, 70, 30, 200);
            // A step past half the picture: capped there for rows, one
            // line for columns.
            if (ax.rows) sp = Cap(sp, e / 2);
            else if (sp > e / 2) sp = 1;
            fx->speed = sp;
            fx->steps = EffectStepCount(e - 1 - sp, sp + 1, 0);
        }))
        return r;
    done = DoneFlag(done);
    if (Empty(fx, done)) return 0;
    BandState *s = State(fx);
    const int32_t e = ax.Along(fx), sp = fx->speed;
    int32_t p = fx->counter == 0 ? 0 : s->pos;
    const bool last = p >= e - 1 - sp;
    if (last) p = e - 1 - sp;
    ax.RevealLines(fx, fromEnd ? e - 1 - p - sp : p, sp + 1);
    s->pos = p + sp + 1;
    Finish(fx, done, last);
    return 0;
}

}  // namespace

extern "C" int StepRevealLeft(cxEffectInstance *fx, int *done) { return Reveal(fx, done, kColumnsAxis, false); }
extern "C" int StepRevealRight(cxEffectInstance *fx, int *done) { return Reveal(fx, done, kColumnsAxis, true); }
extern "C" int StepRevealTop(cxEffectInstance *fx, int *done) { return Reveal(fx, done, kRowsAxis, false); }
extern "C" int StepRevealBottom(cxEffectInstance *fx, int *done) { return Reveal(fx, done, kRowsAxis, true); }

// ---- lines ----

namespace {

// One line a step: the even lines forwards, then the odd ones backwards.
int Lines(cxEffectInstance *fx, int *done, EffectAxis ax) {
    int r;
    if (!Begin(fx, &r, [&](BandState *) {
            const int32_t e = ax.Along(fx);
            fx->steps = EffectStepCount(int32_t(std::min<int64_t>(2 * int64_t(e), INT32_MAX - 1)), 2, 0);
        }))
        return r;
    done = DoneFlag(done);
    if (Empty(fx, done)) return 0;
    BandState *s = State(fx);
    const int32_t e = ax.Along(fx);
    const int64_t p = fx->counter == 0 ? 0 : s->pos;
    const bool last = p >= 2 * int64_t(e);
    int64_t line = p;
    if (p >= e) {
        line = 2 * int64_t(e) - p;
        if (line % 2 == 0) ++line;
        line = std::max<int64_t>(line, 0);
        if (line >= e) line = e - 1;
    }
    ax.RevealLines(fx, int32_t(line), 1);
    s->pos = int32_t(std::min<int64_t>(p + 2, INT32_MAX));
    Finish(fx, done, last);
    return 0;
}

// Even lines forwards and odd lines backwards at the same time.
int Lines2(cxEffectInstance *fx, int *done, EffectAxis ax) {
    int r;
    if (!Begin(fx, &r, [&](BandState *) {
            const int32_t e = ax.Along(fx);
            fx->steps = EffectStepCount(e, 2, 0);
        }))
        return r;
    done = DoneFlag(done);
    if (Empty(fx, done)) return 0;
    BandState *s = State(fx);
    const int32_t e = ax.Along(fx);
    int32_t forward = fx->counter == 0 ? 0 : s->pos;
    int32_t backward = fx->counter == 0 ? ((e & 1) ? e - 2 : e - 1) : s->pos2;
    const bool last = forward >= e;
    if (backward < 0) backward = 0;
    if (forward >= e) forward = e - 1;
    ax.RevealLines(fx, forward, 1);
    ax.RevealLines(fx, backward, 1);
    s->pos = forward + 2;
    s->pos2 = backward - 2;
    Finish(fx, done, last);
    return 0;
}

}  // namespace

extern "C" int StepLines2V(cxEffectInstance *fx, int *done) { return Lines2(fx, done, kColumnsAxis); }
extern "C" int StepLines2H(cxEffectInstance *fx, int *done) { return Lines2(fx, done, kRowsAxis); }
extern "C" int StepLinesH(cxEffectInstance *fx, int *done) { return Lines(fx, done, kRowsAxis); }
extern "C" int StepLinesV(cxEffectInstance *fx, int *done) { return Lines(fx, done, kColumnsAxis); }
