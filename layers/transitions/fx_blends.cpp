// Effects that change every pixel at every step: CROSSFADE, FADE and BLEND
// (through a colour), WATER1-4 (a ripple that calms down), STRUDEL (a
// swirl that untwists), DISSOLVE (pixels in a random order) and
// PIXELZOOM1-2 (blocks that shrink). Each draws whole frames: frame k is
// the state after step k, so a step and a redraw of the same counter give
// the same picture. Hiding on a layer runs the showing sequence backwards.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "errors/error_codes.h"
#include "graphics/blit/blit.h"
#include "graphics/blit/mask_alpha_rect.h"
#include "graphics/editing/bitmap_edit.h"
#include "graphics/effects/transition_kernels.h"
#include "layers/transitions/effect_draw.h"
#include "layers/transitions/effect_families.h"

namespace {

using cx::fx::RunFrames;

constexpr double kPi = 3.14159265358979323846;

struct BlendState {
    cxBitmap *work;       // a frame that cannot go straight to the target
    cxBitmap *work2, *work2Alpha;
    cxBitmap *baseAlpha;  // direct mode: the new picture's transparency
    cxBitmap *mask;       // DISSOLVE: the pixels shown
    uint8_t *thresholds;  // DISSOLVE
    cxRingTable rings;    // WATER, STRUDEL
    uint32_t colour;      // FADE, BLEND
};

BlendState *State(cxEffectInstance *fx) { return static_cast<BlendState *>(fx->state); }

// Where a whole frame goes: the target itself, or the work bitmap.
struct Out {
    cxBitmap *bitmap;
    int32_t x, y;
    bool viaWork;
};

// Picks where a whole frame is drawn: straight into the target the effect draw layer hands back,
// or else into the work bitmap. The work bitmap is allocated on first need and kept for every
// later frame, so a run allocates it at most once.
int FrameOut(cxEffectInstance *fx, Out *out) {
    cxBitmap *t = nullptr;
    int32_t x = 0, y = 0;
    if (GetWholeEffectTarget(fx, &t, &x, &y)) {
        *out = {t, x, y, false};
        return 0;
    }
    BlendState *s = State(fx);
    // The work bitmap is only allocated while it is still null, so repeated calls reuse the same
    // one until CleanupBlend frees it.
    if (!s->work && !(s->work = AllocBitmap(fx->width, fx->height, 0, 0))) return ERR_BITMAP;
    *out = {s->work, 0, 0, true};
    return 0;
}

void Commit(cxEffectInstance *fx, const Out &o) {
    // A frame built in the work bitmap still has to be copied to the effect. A frame drawn
    // straight into the target only needs its whole area marked as changed.
    if (o.viaWork) DrawEffectBitmap(fx, o.bitmap, 0, 0, 0, 0, fx->width, fx->height);
    else MarkEffectRect(fx, 0, 0, fx->width, fx->height);
}

// Direct mode: the old picture (or the new one) as the whole frame.
int ShowWhole(cxEffectInstance *fx, const cxBitmap *picture) {
    if (!picture) return 0;
    DrawEffectBitmap(fx, picture, 0, 0, 0, 0, fx->width, fx->height);
    return 0;
}

// Layer mode: the canvas shows the new picture at a level.
void CanvasAtLevel(cxEffectInstance *fx, int32_t level, bool restorePixels) {
    // Copying the new picture back into the canvas undoes any frame a kernel drew there, so the
    // level alone decides what shows.
    if (restorePixels) BltBitmap(fx->newImage, 0, 0, fx->canvas, 0, 0, fx->width, fx->height);
    SetEffectCanvasLevel(fx, level);
}

// The common set-up: the state block and, for an empty picture, one step.
BlendState *Begin(cxEffectInstance *fx, int *err) {
    *err = 0;
    // Every family gets the same state block, so CleanupBlend can free each field whatever family
    // ran. A null result is reported as ERR_MEM.
    auto *s = static_cast<BlendState *>(AllocEffectState(fx, sizeof(BlendState)));
    if (!s) *err = ERR_MEM;
    return s;
}

// A zero or negative width or height makes every family a single step whose frame draws nothing.
bool Empty(const cxEffectInstance *fx) { return fx->width < 1 || fx->height < 1; }

// The ring table of the last ripple or swirl to end: the next one of the
// same size takes it instead of computing it again (a sqrt a pixel, and
// fresh pages, cost more than a frame at full HD).
cxRingTable g_spareRings{};

// Reuse only happens when the parked table has exactly the same width and height. The spare is
// moved out and cleared, so two running effects never hold the same table.
int TakeRings(cxRingTable *t, int32_t width, int32_t height) {
    if (g_spareRings.ring && g_spareRings.width == width && g_spareRings.height == height) {
        *t = g_spareRings;
        g_spareRings = cxRingTable{};
        return 0;
    }
    return InitRippleTables(t, width, height);
}

// At most one table is kept spare: an earlier spare is freed before this one takes its place. The
// instance's copy is cleared so it no longer owns the table.
void ParkRings(cxRingTable *t) {
    if (!t->ring) return;
    FreeRippleTables(&g_spareRings);
    g_spareRings = *t;
    *t = cxRingTable{};
}

// The new picture's transparency as an alpha channel (direct mode, for
// the families that keep it).
int MakeBaseAlpha(cxEffectInstance *fx, BlendState *s) {
    // An opaque new picture needs no alpha channel, and baseAlpha stays null. The frame code uses
    // that null to choose the plain path.
    if (!fx->newMask && !fx->newAlpha) return 0;
    s->baseAlpha = AllocAlphaChannel(fx->width, fx->height, 1, nullptr, 0);
    if (!s->baseAlpha) return ERR_ALLOCALPHA;
    // When the picture has both an alpha channel and a mask, the alpha channel is used. A mask is
    // turned into an alpha channel whose set pixels get 255.
    if (fx->newAlpha) BltAlphaToAlphaClipped(fx->newAlpha, 0, 0, s->baseAlpha, 0, 0, fx->width, fx->height, 0, 0);
    else MaskToAlphaChannel(fx->newMask, s->baseAlpha, fx->width, fx->height, 255);
    return 0;
}

}  // namespace

// Runs for every blend family, so each field is released only when it is in use. The ring table is
// parked for reuse instead of being freed.
extern "C" void CleanupBlend(cxEffectInstance *fx, int) {
    BlendState *s = State(fx);
    if (!s) return;
    FreeEffectBitmap(&s->work);
    FreeEffectBitmap(&s->work2);
    FreeEffectBitmap(&s->work2Alpha);
    FreeEffectBitmap(&s->baseAlpha);
    FreeEffectBitmap(&s->mask);
    // Nulling thresholds after free keeps a second cleanup from freeing it again.
    free(s->thresholds);
    s->thresholds = nullptr;
    ParkRings(&s->rings);
}

// Releases the one parked ring table that ParkRings keeps between effects.
extern "C" void FreeSpareEffectTables(void) { FreeRippleTables(&g_spareRings); }

// ---- CROSSFADE ----

extern "C" int StepCrossfade(cxEffectInstance *fx, int *done) {
    if (fx->phase == CX_FXPHASE_INIT) {
        int err;
        if (!Begin(fx, &err)) return err;
        int32_t sp = fx->speed;
        if (sp < 1) sp = 10;
        if (sp > 120) sp = 120;
        fx->speed = sp;
        // Takes enough steps for the level to reach 255: with speed 10 that is 26 steps, and the
        // last one is capped from 260 to 255.
        fx->steps = Empty(fx) ? 1 : (255 + sp - 1) / sp;
        return 0;
    }
    return RunFrames(fx, done, [fx](int32_t k, bool) -> int {
        if (Empty(fx)) return 0;
        // Frame -1 (before the first step) is level 0, showing only the old picture. The product
        // is widened to 64 bits before the cap so a large k cannot overflow.
        const int32_t level = k < 0 ? 0 : int32_t(std::min<int64_t>((int64_t(k) + 1) * fx->speed, 255));
        fx->fadeLevel = fx->reverse ? 255 - level : level;
        if (fx->layerMode) {
            // In layer mode the canvas already holds the new picture, so a crossfade only changes
            // how strongly the canvas shows.
            SetEffectCanvasLevel(fx, fx->reverse ? 255 - level : level);
            return 0;
        }
        // With no old picture there is nothing to blend from, so every frame is simply the new
        // picture.
        if (!fx->oldImage) return ShowWhole(fx, fx->newImage);
        Out o;
        if (int err = FrameOut(fx, &o)) return err;
        if (int err = CrossfadeBitmaps(fx->oldImage, 0, 0, fx->newImage, 0, 0, o.bitmap, o.x, o.y, fx->width,
                                       fx->height, level))
            return err;
        Commit(fx, o);
        return 0;
    });
}

// ---- FADE and BLEND ----

namespace {

// The phase t of frame k; the state before the first step is t = -1.
int64_t FadePhase(const cxEffectInstance *fx, int32_t k) { return k < 0 ? -1 : int64_t(k) * fx->speed; }

// Rises from 0 to 255 over t = 0..255, then falls back over t = 256..510; for example t = 300
// gives 211. Outside 0..510 the level is 0.
int32_t FadeLevel(int64_t t) {
    if (t < 0 || t >= 511) return 0;
    return t < 256 ? int32_t(t) : int32_t(511 - t);
}

int FadeFrame(cxEffectInstance *fx, int32_t k) {
    BlendState *s = State(fx);
    const bool fade = fx->effect == 116;
    const int64_t t = FadePhase(fx, k);
    // The last frame is the first with t at or past 511. The first half runs up to t = 255, where
    // the level peaks.
    const bool last = t >= 511, firstHalf = t <= 255;
    const int32_t level = FadeLevel(t);
    // Maps t onto 0..255 for fadeLevel: t = 255 gives 127, and t = 511 or more gives 255.
    const int32_t progress = t < 0 ? 0 : int32_t(std::min<int64_t>(t, 511) * 255 / 511);
    fx->fadeLevel = fx->reverse ? 255 - progress : progress;
    const int32_t W = fx->width, H = fx->height;
    if (fx->layerMode) {
        if (!fx->reverse) {
            // Showing: before any step the canvas is invisible, and on the last frame it shows the
            // unmodified new picture at full level.
            if (t < 0) return SetEffectCanvasLevel(fx, 0), 0;
            if (last) return CanvasAtLevel(fx, 255, true), 0;
            // In the FADE variant's first half only the colour is faded in, over the layer
            // beneath. Afterwards, and throughout BLEND, the new picture mixed with the colour at
            // the current level is drawn at full level.
            if (fade && firstHalf) {
                FillRect(fx->canvas, 0, 0, W, H, s->colour);
                SetEffectCanvasLevel(fx, level);
                return 0;
            }
            if (int err = FadeBitmapToColour(fx->newImage, 0, 0, fx->canvas, 0, 0, W, H, s->colour, level)) return err;
            SetEffectCanvasLevel(fx, 255);
            return 0;
        }
        // Hiding runs the showing sequence backwards: the full picture first, then the picture
        // mixed with the colour, then the colour alone fading out.
        if (t < 0) return CanvasAtLevel(fx, 255, true), 0;
        if (last) return SetEffectCanvasLevel(fx, 0), 0;
        if (firstHalf) {
            if (int err = FadeBitmapToColour(fx->newImage, 0, 0, fx->canvas, 0, 0, W, H, s->colour, level)) return err;
            SetEffectCanvasLevel(fx, 255);
            return 0;
        }
        FillRect(fx->canvas, 0, 0, W, H, s->colour);
        SetEffectCanvasLevel(fx, level);
        return 0;
    }
    if (t < 0) return ShowWhole(fx, fx->oldImage);
    // FADE in direct mode mixes the old picture with the colour up to the peak, then the new
    // picture. BLEND, or FADE without an old picture, uses the new picture throughout.
    const cxBitmap *source = (fade && firstHalf && !last && fx->oldImage) ? fx->oldImage : fx->newImage;
    Out o;
    if (int err = FrameOut(fx, &o)) return err;
    // An opaque new picture covers the whole area, so it is mixed with the colour straight into
    // the frame.
    if (!fx->newMask && !fx->newAlpha) {
        if (int err = FadeBitmapToColour(source, 0, 0, o.bitmap, o.x, o.y, W, H, s->colour, level)) return err;
    } else {
        // The faded picture goes over the old one through the new
        // picture's mask or alpha channel.
        if (!s->work2 && !(s->work2 = AllocBitmap(W, H, 0, 0))) return ERR_BITMAP;
        if (int err = FadeBitmapToColour(source, 0, 0, s->work2, 0, 0, W, H, s->colour, level)) return err;
        // The old picture goes down first so it stays visible where the new picture is
        // transparent.
        if (fx->oldImage) BltBitmap(fx->oldImage, 0, 0, o.bitmap, o.x, o.y, W, H);
        if (fx->newMask) BltBitmapMask(s->work2, 0, 0, o.bitmap, o.x, o.y, W, H, fx->newMask);
        else BltBitmapAlpha(s->work2, 0, 0, o.bitmap, o.x, o.y, W, H, fx->newAlpha);
    }
    Commit(fx, o);
    return 0;
}

}  // namespace

extern "C" int StepFade(cxEffectInstance *fx, int *done) {
    if (fx->phase == CX_FXPHASE_INIT) {
        int err;
        BlendState *s = Begin(fx, &err);
        if (!s) return err;
        int32_t sp = fx->speed;
        if (sp < 1) sp = 10;
        if (sp > 255) sp = 255;
        fx->speed = sp;
        // Only the low 24 bits are used, for a random colour as well as a given one.
        s->colour = fx->parameter == CX_FX_RANDOMPARAMETER ? uint32_t(rand()) % 0x1000000u
                                                           : uint32_t(fx->parameter) & 0xFFFFFFu;
        // t runs 0, sp, 2 sp ... and the step at 511 or beyond is the last.
        fx->steps = Empty(fx) ? 1 : (511 + sp - 1) / sp + 1;
        return 0;
    }
    return RunFrames(fx, done, [fx](int32_t k, bool) { return Empty(fx) ? 0 : FadeFrame(fx, k); });
}

// ---- WATER and STRUDEL ----

namespace {

// Distortion frames: c runs 0 (nothing shown) to full (the new picture).
template <class Kernel>
int DistortFrame(cxEffectInstance *fx, int32_t c, int32_t full, Kernel &&kernel) {
    // Out-of-range counters are clamped, so c = 0 always means nothing of the new picture and c =
    // full the whole of it.
    c = std::clamp(c, 0, full);
    // Only hiding on a layer counts backwards; direct mode relies on the caller's old and new
    // pictures instead.
    const int32_t shown = fx->reverse && fx->layerMode ? full - c : c;
    // For example full = 20 and shown = 5 give level 63. The max with 1 keeps a zero full from
    // dividing by zero.
    const int32_t level = int32_t(int64_t(shown) * 255 / std::max(full, 1));
    fx->fadeLevel = level;
    if (fx->layerMode) {
        if (shown <= 0) return SetEffectCanvasLevel(fx, 0), 0;
        if (shown >= full) return CanvasAtLevel(fx, 255, true), 0;
        // On a layer there is no old picture: the kernel writes colour and alpha into the canvas
        // itself.
        if (int err = kernel(shown, level, nullptr, fx->canvas, 0, 0, fx->canvasAlpha)) return err;
        MarkEffectRect(fx, 0, 0, fx->width, fx->height);
        return 0;
    }
    // The two ends are the plain pictures, with no kernel pass. Without an old picture there is
    // nothing to distort from, so the new picture is shown at once.
    if (c <= 0) return ShowWhole(fx, fx->oldImage);
    if (c >= full || !fx->oldImage) return ShowWhole(fx, fx->newImage);
    Out o;
    if (int err = FrameOut(fx, &o)) return err;
    if (int err = kernel(c, level, fx->oldImage, o.bitmap, o.x, o.y, nullptr)) return err;
    Commit(fx, o);
    return 0;
}

}  // namespace

extern "C" int StepWater(cxEffectInstance *fx, int *done) {
    if (fx->phase == CX_FXPHASE_INIT) {
        int err;
        BlendState *s = Begin(fx, &err);
        if (!s) return err;
        const int32_t sp = NamedEffectSpeed(fx->speed, 10, 25, 50, 5, 100);
        fx->speed = sp;
        // Frame k distorts with c = k + 1, so the last step, k = 2 sp - 1, reaches c = full and
        // shows the new picture undistorted.
        fx->steps = Empty(fx) ? 1 : 2 * sp;
        if (!Empty(fx)) return TakeRings(&s->rings, fx->width, fx->height);
        return 0;
    }
    static const double kWaveLengths[4] = {32.0, 64.0, 16.0, 8.0};
    // The effect number less 134, clamped to 0..3, picks the wavelength.
    const double wave = kWaveLengths[std::clamp(fx->effect - 134, 0, 3)];
    return RunFrames(fx, done, [fx, wave](int32_t k, bool) -> int {
        if (Empty(fx)) return 0;
        BlendState *s = State(fx);
        const int32_t full = 2 * fx->speed;
        // Half the shorter side, at least 1: a 640 by 480 area gives radius 240.
        const double radius = std::max(1.0, std::min(fx->width, fx->height) / 2.0);
        return DistortFrame(fx, k + 1, full,
                            [&](int32_t c, int32_t level, const cxBitmap *old, cxBitmap *out, int32_t ox, int32_t oy,
                                cxBitmap *outAlpha) {
                                // The amplitude shrinks linearly with c. At radius 240 it starts
                                // near 24, is 12 halfway, and is 0 at c = full. The phase advances
                                // a quarter turn each step.
                                const double calm = 1.0 - double(c) / full;
                                return RipplePixels(&s->rings, fx->newImage, fx->canvasBase, old, out, ox, oy,
                                                    outAlpha, wave, 0.1 * radius * calm, c * kPi / 4.0, level);
                            });
    });
}

extern "C" int StepStrudel(cxEffectInstance *fx, int *done) {
    if (fx->phase == CX_FXPHASE_INIT) {
        int err;
        BlendState *s = Begin(fx, &err);
        if (!s) return err;
        const int32_t sp = NamedEffectSpeed(fx->speed, 16, 8, 4, 2, 16);
        fx->speed = sp;
        // Enough steps for the angle to reach 720: with speed 16 that is 45 steps.
        fx->steps = Empty(fx) ? 1 : (720 + sp - 1) / sp;
        if (!Empty(fx)) return TakeRings(&s->rings, fx->width, fx->height);
        return 0;
    }
    return RunFrames(fx, done, [fx](int32_t k, bool) -> int {
        if (Empty(fx)) return 0;
        BlendState *s = State(fx);
        // Frame -1 is angle 0; after that the angle grows by the speed each step, capped at 720.
        const int32_t angle = k < 0 ? 0 : int32_t(std::min<int64_t>((int64_t(k) + 1) * fx->speed, 720));
        return DistortFrame(fx, angle, 720,
                            [&](int32_t a, int32_t level, const cxBitmap *old, cxBitmap *out, int32_t ox, int32_t oy,
                                cxBitmap *outAlpha) {
                                // The twist shrinks from 360 at angle 0 to 0 at angle 720, where
                                // the new picture stands straight.
                                return SwirlPixels(&s->rings, fx->newImage, fx->canvasBase, old, out, ox, oy, outAlpha,
                                                   (720.0 - a) / 2.0, level);
                            });
    });
}

// ---- DISSOLVE ----

extern "C" int StepDissolve(cxEffectInstance *fx, int *done) {
    if (fx->phase == CX_FXPHASE_INIT) {
        int err;
        BlendState *s = Begin(fx, &err);
        if (!s) return err;
        const int32_t sp = NamedEffectSpeed(fx->speed, 8, 4, 2, 1, 8);
        fx->speed = sp;
        // The level has to reach 256, one past the largest threshold, so every pixel is shown:
        // with speed 8 that is 32 steps.
        fx->steps = Empty(fx) ? 1 : (256 + sp - 1) / sp;
        if (Empty(fx)) return 0;
        // One random threshold byte per pixel, fixed for the whole run. Redraws and steps
        // therefore reveal the same pixels at the same level.
        const size_t n = size_t(fx->width) * size_t(fx->height);
        s->thresholds = static_cast<uint8_t *>(malloc(n));
        if (!s->thresholds) return ERR_MEM;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t r = uint32_t(rand());
            s->thresholds[i] = uint8_t((r + r / 255u) & 0xFFu);
        }
        // Only direct mode needs the mask; layer mode writes the canvas alpha channel instead.
        if (!fx->layerMode) {
            s->mask = AllocMask(fx->newImage, fx->width, fx->height, 1, nullptr, 0);
            if (!s->mask) return ERR_ALLOCMASK;
        }
        return 0;
    }
    return RunFrames(fx, done, [fx](int32_t k, bool incremental) -> int {
        if (Empty(fx)) return 0;
        BlendState *s = State(fx);
        // Level 256 on the last step puts every threshold below the level. The 64-bit product
        // keeps a large k from overflowing.
        const int32_t level = k < 0 ? 0 : int32_t(std::min<int64_t>((int64_t(k) + 1) * fx->speed, 256));
        // fadeLevel stays within 0..255 even though the dissolve level reaches 256.
        fx->fadeLevel = fx->reverse ? 255 - std::min(level, 255) : std::min(level, 255);
        if (fx->layerMode) {
            // On a layer the whole canvas alpha channel is rebuilt for the level, flagged by
            // reverse when hiding. It therefore needs no history of earlier steps.
            if (int err = DissolveChannel(s->thresholds, fx->width, fx->height, level, fx->reverse ? 1 : 0, nullptr,
                                          fx->canvasBase, nullptr, fx->canvasAlpha))
                return err;
            MarkEffectRect(fx, 0, 0, fx->width, fx->height);
            return 0;
        }
        // The shown set only grows: a step adds the pixels whose threshold
        // the level passed since the last one.
        if (!incremental) ShowWhole(fx, fx->oldImage);
        // The last level needs no per-pixel pass: the new picture is drawn whole.
        if (level >= 256) return ShowWhole(fx, fx->newImage);
        if (level <= 0) return 0;
        cxBitmap *t = nullptr;
        int32_t tx = 0, ty = 0;
        if (GetWholeEffectTarget(fx, &t, &tx, &ty)) {
            // A step only adds pixels between the previous step's level, k times the speed, and
            // this one. A full redraw starts from 0 over the old picture drawn just before it.
            const int32_t from = incremental ? int32_t(std::min<int64_t>(int64_t(k) * fx->speed, 256)) : 0;
            if (int err = DissolvePixels(s->thresholds, fx->width, fx->height, from, level, fx->newImage, t, tx, ty))
                return err;
            MarkEffectRect(fx, 0, 0, fx->width, fx->height);
            return 0;
        }
        // Without a whole target, the mask is rebuilt for the whole level and the effect shows the
        // new picture through it.
        if (int err = DissolveChannel(s->thresholds, fx->width, fx->height, level, 0, nullptr, nullptr, s->mask,
                                      nullptr))
            return err;
        RevealEffectMask(fx, s->mask, 0, 0, fx->width, fx->height);
        return 0;
    });
}

// ---- PIXELZOOM1 and PIXELZOOM2 ----

extern "C" int StepPixelZoom(cxEffectInstance *fx, int *done) {
    const bool two = fx->effect == 133;
    if (fx->phase == CX_FXPHASE_INIT) {
        int err;
        BlendState *s = Begin(fx, &err);
        if (!s) return err;
        // The variant with 49 steps first coarsens the old picture over 24 steps, then refines the
        // new one over 25. The other refines the new picture only.
        fx->steps = Empty(fx) ? 1 : two ? 49 : 25;
        // Only direct mode composes the new picture over the old, so only it needs the picture's
        // transparency as alpha.
        if (!Empty(fx) && !fx->layerMode) return MakeBaseAlpha(fx, s);
        return 0;
    }
    return RunFrames(fx, done, [fx, two](int32_t k, bool) -> int {
        if (Empty(fx)) return 0;
        BlendState *s = State(fx);
        const int32_t W = fx->width, H = fx->height, last = fx->steps - 1;
        // For example the 25-step variant at k = 12 gives 13 * 255 / 25 = 132.
        fx->fadeLevel = k < 0 ? 0 : int32_t(int64_t(k + 1) * 255 / fx->steps);
        if (fx->reverse && fx->layerMode) fx->fadeLevel = 255 - fx->fadeLevel;
        // Which picture a frame shows and with which block size (0: as it
        // is); -1 before the first step.
        bool showNew = true;
        int32_t block = 0;
        if (k >= 0) {
            if (two) {
                // k = 0..23 show the old picture with blocks growing from 0 to 23. k = 24..48 show
                // the new one with blocks shrinking from 24 to 0.
                showNew = k >= 24;
                block = showNew ? 48 - k : k;
            } else {
                // Blocks shrink from 24 at k = 0 to 0, the plain picture, at k = 24.
                block = 24 - k;
            }
        }
        if (fx->layerMode) {
            if (fx->reverse) {
                // Hiding: the blocks grow, then the layer goes.
                if (k < 0) return CanvasAtLevel(fx, 255, true), 0;
                if (k >= last) return SetEffectCanvasLevel(fx, 0), 0;
                // Hiding makes the blocks grow from 1. In the two-part variant the layer is gone
                // once k reaches 24.
                const int32_t b = two ? (k < 24 ? k + 1 : 0) : k + 1;
                if (two && k >= 24) return SetEffectCanvasLevel(fx, 0), 0;
                if (int err = PixelatePixels(fx->newImage, fx->canvasBase, fx->canvas, 0, 0, fx->canvasAlpha, W, H, b,
                                             255))
                    return err;
                MarkEffectRect(fx, 0, 0, W, H);
                return 0;
            }
            // A layer has no old picture to coarsen, so before the new picture's half the canvas
            // is hidden.
            if (k < 0 || !showNew) return SetEffectCanvasLevel(fx, 0), 0;
            if (int err = PixelatePixels(fx->newImage, fx->canvasBase, fx->canvas, 0, 0, fx->canvasAlpha, W, H, block,
                                         255))
                return err;
            MarkEffectRect(fx, 0, 0, W, H);
            return 0;
        }
        if (k < 0) return ShowWhole(fx, fx->oldImage);
        if (!showNew) {
            // Without an old picture the first half draws nothing.
            if (!fx->oldImage) return 0;
            Out o;
            if (int err = FrameOut(fx, &o)) return err;
            if (int err = PixelatePixels(fx->oldImage, nullptr, o.bitmap, o.x, o.y, nullptr, W, H, block, 255))
                return err;
            Commit(fx, o);
            return 0;
        }
        Out o;
        if (int err = FrameOut(fx, &o)) return err;
        // An opaque new picture is pixelated straight into the frame.
        if (!s->baseAlpha) {
            if (int err = PixelatePixels(fx->newImage, nullptr, o.bitmap, o.x, o.y, nullptr, W, H, block, 255))
                return err;
        } else {
            // A picture with transparency: its blocks over the old picture.
            if (!s->work2 && !(s->work2 = AllocBitmap(W, H, 0, 0))) return ERR_BITMAP;
            if (!s->work2Alpha && !(s->work2Alpha = AllocAlphaChannel(W, H, 1, nullptr, 0))) return ERR_ALLOCALPHA;
            // Blocks are averaged with the picture's alpha, so the block edges stay transparent
            // where the picture is.
            if (int err = PixelatePixels(fx->newImage, s->baseAlpha, s->work2, 0, 0, s->work2Alpha, W, H, block, 255))
                return err;
            // The old picture goes down first so it shows through the transparent blocks.
            if (fx->oldImage) BltBitmap(fx->oldImage, 0, 0, o.bitmap, o.x, o.y, W, H);
            BltBitmapAlpha(s->work2, 0, 0, o.bitmap, o.x, o.y, W, H, s->work2Alpha);
        }
        Commit(fx, o);
        return 0;
    });
}
