/*
 * Builds one transition effect off screen and checks what it draws. FxRun::Prepare makes the old
 * and new pictures, the optional mask or alpha pattern, and the expected end state. In direct mode
 * it also makes an output bitmap framed by a canary band, then hands everything to PrepareEffect.
 * Step and Seek drive the engine, while Frame, CanvasChannel and Look read its result back as
 * 0xRRGGBB values and transparency bytes. Check prepares one run, steps it until done or until a
 * watchdog stops it, and applies the property checks chosen by bit; CheckSeek and
 * CheckHideMirrorsShow build further runs of the same case, and HashOfRun folds a whole run into
 * one FNV-1a value.
 */
#include "tests/layers/transitions/fx_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "graphics/blit/blit.h"
#include "graphics/blit/mask_alpha_rect.h"
#include "graphics/pixels/pixel_format.h"
#include "images/formats/image_saver.h"
#include "layers/transitions/effect_engine.h"
#include "layers/transitions/effect_traits.h"

namespace cxfx {

namespace {

// Reads a w by h block at (x, y) one row at a time through PixelRowToARGB; rowLength counts
// pixels, so a row starts at ((y + r) * rowLength + x) * bytesPerPixel. A null bitmap or a failed
// lock gives an all-zero block of the same size.
std::vector<uint32_t> ReadRect(const cxBitmap *b, int x, int y, int w, int h) {
    std::vector<uint32_t> out(size_t(w) * h, 0);
    cxOsBitmapLock l{};
    if (b && LockBitmap(b, CX_LOCK_SOURCE, &l) && l.pixels) {
        std::vector<uint32_t> row(static_cast<size_t>(w), 0u);
        for (int r = 0; r < h; ++r) {
            PixelRowToARGB(l.pixels + (size_t(y + r) * l.rowLength + x) * l.bytesPerPixel, l.pixelFormat, row.data(), w);
            // Alpha is dropped so that pixels compare directly with Encode values and
            // kCanaryColour, which are 24-bit.
            for (int c = 0; c < w; ++c) out[size_t(r) * w + c] = row[c] & 0xFFFFFFu;
        }
    }
    UnlockBitmap(&l);
    return out;
}

// The inverse of ReadRect: px holds w * h values of 0xRRGGBB, written with alpha forced to 0xFF.
void WriteRect(cxBitmap *b, int x, int y, int w, int h, const std::vector<uint32_t> &px) {
    cxOsBitmapLock l{};
    if (LockBitmap(b, 0, &l) && l.pixels) {
        std::vector<uint32_t> row(static_cast<size_t>(w), 0u);
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) row[c] = 0xFF000000u | px[size_t(r) * w + c];
            ARGBToPixelRow(row.data(), l.pixels + (size_t(y + r) * l.rowLength + x) * l.bytesPerPixel, l.pixelFormat, w);
        }
    }
    UnlockBitmap(&l);
}

// Reads one byte per pixel from the top-left w by h of a channel bitmap, treating rowLength as
// bytes per row; zeros when the channel is null or cannot be locked.
std::vector<uint8_t> ReadAlpha(const cxBitmap *a, int w, int h) {
    std::vector<uint8_t> out(size_t(w) * h, 0);
    cxOsBitmapLock l{};
    if (a && LockBitmap(a, CX_LOCK_SOURCE, &l) && l.pixels)
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) out[size_t(r) * w + c] = l.pixels[size_t(r) * l.rowLength + c];
    UnlockBitmap(&l);
    return out;
}

// The readable pictures: dark blue-green (old) and bright orange (new),
// shaded by the coordinates.
uint32_t Readable(int source, int x, int y, int w, int h) {
    // Shading runs 0..255 across the picture, with 128 for a one-pixel side. For example, w = 160
    // and x = 159 give fx = 255, so the new picture's red is 0xC0 + 63 = 0xFF.
    const uint32_t fx = w > 1 ? uint32_t(x * 255 / (w - 1)) : 128, fy = h > 1 ? uint32_t(y * 255 / (h - 1)) : 128;
    if (source) return (0xC0u + fx / 4) << 16 | (0x60u + fy / 3) << 8 | 0x20u;
    return (0x10u + fx / 6) << 16 | (0x30u + fy / 4) << 8 | (0x60u + fx / 4);
}

// A third of the pixels are hidden: (0,0) is hidden, (1,0) is visible, and (1,1) is hidden because
// 1 + 2 = 3.
bool MaskBit(int x, int y) { return (x + 2 * y) % 3 != 0; }
// A diagonal ramp that wraps and can reach 0: (0,0) gives 40, and (6,0) gives 262 % 256 = 6.
uint8_t AlphaOf(int x, int y) { return uint8_t((x * 37 + y * 11 + 40) % 256); }

std::string Fail(const FxCase &c, const std::string &what) { return c.Describe() + ": " + what; }

// Turns a flat row-major index into (x,y); for example, i = 205 and w = 97 give (11,2).
std::string At(int i, int w) {
    std::ostringstream s;
    s << "(" << i % w << "," << i / w << ")";
    return s.str();
}

}  // namespace

const char *ChannelName(Channel c) {
    switch (c) {
    case Channel::Mask: return "mask";
    case Channel::Alpha: return "alpha";
    default: return "opaque";
    }
}

const char *ModeName(Mode m) {
    switch (m) {
    case Mode::Layer: return "layer";
    case Mode::LayerHide: return "layer-hide";
    default: return "direct";
    }
}

// Source goes in bit 23, x in bits 11..21 and y in bits 0..10, and bit 22 is never set. For
// example, Encode(1, 3, 5) = 0x800000 | 0x1800 | 5 = 0x801805.
uint32_t Encode(int source, int x, int y) {
    return (uint32_t(source & 1) << 23) | (uint32_t(x & 0x7FF) << 11) | uint32_t(y & 0x7FF);
}

// Apart from the canary, the fields are written before the test, so a value with bit 22 set still
// fills them while returning false.
bool Decode(uint32_t rgb, int *source, int *x, int *y) {
    if (rgb == kCanaryColour) return false;
    *source = int((rgb >> 23) & 1);
    *x = int((rgb >> 11) & 0x7FF);
    *y = int(rgb & 0x7FF);
    return (rgb >> 22 & 1) == 0;
}

std::string FxCase::Describe() const {
    std::ostringstream s;
    const cxEffectTraits *t = GetEffectTraits(effect);
    s << (t && t->name ? t->name : "effect") << "(" << effect << ") " << width << "x" << height << " speed " << speed
      << " parameter " << parameter << " " << ChannelName(channel) << " " << ModeName(mode) << " seed " << seed;
    return s.str();
}

// An effect with no traits entry counts as neither BGPic-only nor a reveal, and Mirror hands such
// an effect back unchanged.
bool IsBGPicOnly(int effect) {
    const cxEffectTraits *t = GetEffectTraits(effect);
    return t && (t->flags & CX_FXT_BGPICONLY);
}
bool IsReveal(int effect) {
    const cxEffectTraits *t = GetEffectTraits(effect);
    return t && (t->flags & CX_FXT_REVEAL);
}
int Mirror(int effect) {
    const cxEffectTraits *t = GetEffectTraits(effect);
    return t ? t->mirror : effect;
}

// Effect numbers in ascending order, from 0 to CX_FX_COUNT - 1.
std::vector<int> BuiltEffects() {
    std::vector<int> out;
    for (int e = 0; e < CX_FX_COUNT; ++e)
        if (IsEffectBuilt(e)) out.push_back(e);
    return out;
}

FxRun::FxRun(const FxCase &c) : case_(c) {}

// The effect is released only once Prepare has handed fx_ to PrepareEffect; the bitmaps are freed
// either way, and they stay null if Prepare never ran.
FxRun::~FxRun() {
    if (prepared_) ReleaseEffect(&fx_, 1);
    FreeBitmap(output_);
    FreeBitmap(newImage_);
    FreeMask(mask_);
    FreeAlphaChannel(alpha_);
}

int FxRun::Prepare() {
    const int W = case_.width, H = case_.height;
    // Both generators are seeded so that a case's random parameter and the engine's choices repeat
    // for equal seeds.
    srand(case_.seed);
    srand48(long(case_.seed));
    const size_t n = size_t(std::max(W, 0)) * size_t(std::max(H, 0));
    // base_ starts fully opaque (255) and is lowered below only where a mask or alpha pattern
    // applies; negative sizes give empty vectors.
    oldPixels_.resize(n), newPixels_.resize(n), base_.assign(n, 255);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            oldPixels_[size_t(y) * W + x] = case_.readable ? Readable(0, x, y, W, H) : Encode(0, x, y);
            newPixels_[size_t(y) * W + x] = case_.readable ? Readable(1, x, y, W, H) : Encode(1, x, y);
        }
    // final_ defaults to the new picture; in direct mode with a mask or alpha it is replaced by
    // the composite built below.
    final_ = newPixels_;
    fx_ = cxEffectInstance{};
    fx_.effect = case_.effect;
    fx_.speed = case_.speed;
    fx_.parameter = case_.parameter;
    fx_.width = W, fx_.height = H;
    fx_.target = IsBGPicOnly(case_.effect) ? CX_FXTARGET_BGPIC : CX_FXTARGET_BRUSH;
    // Both layer modes work on a canvas, and hiding alone runs the effect in reverse.
    fx_.layerMode = case_.mode != Mode::Direct;
    fx_.reverse = case_.mode == Mode::LayerHide;
    if (W >= 1 && H >= 1) {
        newImage_ = AllocBitmap(W, H, 0, 0);
        // An allocation failure returns before PrepareEffect, so prepared_ stays false and the
        // destructor does not release the effect.
        if (!newImage_) return 1522;
        WriteRect(newImage_, 0, 0, W, H, newPixels_);
        if (case_.channel == Channel::Mask) {
            mask_ = AllocMask(newImage_, W, H, 1, nullptr, 0);
            if (!mask_) return 1565;
            // Visible pixels are filled one at a time, and base_ records 0 where MaskBit is false
            // so that the layer checks never expect those pixels shown.
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    if (MaskBit(x, y)) FillMaskRect(mask_, x, y, 1, 1, CX_MASKVISIBLE);
                    else base_[size_t(y) * W + x] = 0;
        } else if (case_.channel == Channel::Alpha) {
            alpha_ = AllocAlphaChannel(W, H, 1, nullptr, 0);
            if (!alpha_) return 1564;
            // base_ mirrors the alpha pattern pixel for pixel, so Base() is exactly the
            // transparency the canvas should reach when shown.
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    FillAlphaRect(alpha_, x, y, 1, 1, AlphaOf(x, y));
                    base_[size_t(y) * W + x] = AlphaOf(x, y);
                }
        }
    } else {
        // An empty rectangle still needs a picture to name.
        newImage_ = AllocBitmap(1, 1, CX_ALLOC_CLEAR, 0);
    }
    fx_.newImage = newImage_;
    fx_.newMask = mask_;
    fx_.newAlpha = alpha_;
    if (case_.mode == Mode::Direct) {
        // The output is the rectangle plus kCanary pixels on each side; for example, 97x63 gives
        // 101x67 with the effect placed at (2,2).
        const int ow = std::max(W, 0) + 2 * kCanary, oh = std::max(H, 0) + 2 * kCanary;
        output_ = AllocBitmap(ow, oh, 0, 0);
        if (!output_) return 1522;
        FillRect(output_, 0, 0, ow, oh, kCanaryColour);
        if (W >= 1 && H >= 1) WriteRect(output_, kCanary, kCanary, W, H, oldPixels_);
        fx_.output = output_;
        fx_.dx = fx_.dy = kCanary;
        // The new picture laid over the old one is what must show at the
        // end.
        if (W >= 1 && H >= 1 && (mask_ || alpha_)) {
            // The composite is the old picture with the new one blitted through its mask or alpha;
            // it is read back as final_ and then freed.
            cxBitmap *flat = AllocBitmap(W, H, 0, 0);
            WriteRect(flat, 0, 0, W, H, oldPixels_);
            if (mask_) BltBitmapMask(newImage_, 0, 0, flat, 0, 0, W, H, mask_);
            else BltBitmapAlpha(newImage_, 0, 0, flat, 0, 0, W, H, alpha_);
            final_ = ReadRect(flat, 0, 0, W, H);
            FreeBitmap(flat);
        }
    }
    const int err = PrepareEffect(&fx_);
    // Set even when PrepareEffect reports an error, because the instance may hold state that
    // ReleaseEffect must free.
    prepared_ = true;
    return err;
}

int FxRun::Step(int *done) { return RunEffectStep(&fx_, done); }
int FxRun::Seek(int32_t step) { return SeekEffect(&fx_, step, 1); }

// Direct mode reads inside the band of the output, and the layer modes read the engine's canvas
// from its origin; a degenerate rectangle gives an empty frame.
std::vector<uint32_t> FxRun::Frame() const {
    const int W = case_.width, H = case_.height;
    if (W < 1 || H < 1) return {};
    if (case_.mode == Mode::Direct) return ReadRect(output_, kCanary, kCanary, W, H);
    return ReadRect(fx_.canvas, 0, 0, W, H);
}

std::vector<uint8_t> FxRun::CanvasChannel() const {
    if (case_.width < 1 || case_.height < 1) return {};
    return ReadAlpha(fx_.canvasAlpha, case_.width, case_.height);
}

std::vector<uint32_t> FxRun::Look() const {
    std::vector<uint32_t> f = Frame();
    if (case_.mode == Mode::Direct) return f;
    const std::vector<uint8_t> a = CanvasChannel();
    // Layers over a plain grey background, so that both modes read alike.
    for (size_t i = 0; i < f.size(); ++i) {
        // Each channel is (bg * (255 - k) + c * k) / 255. For example, k = 128, grey 0x40 and new
        // 0xFF give (8128 + 32640) / 255 = 159 = 0x9F.
        const uint32_t bg = 0x404040u, fg = f[i], k = a[i];
        uint32_t out = 0;
        for (int s = 0; s < 24; s += 8) {
            const uint32_t b = (bg >> s) & 0xFF, c = (fg >> s) & 0xFF;
            out |= ((b * (255 - k) + c * k) / 255) << s;
        }
        f[i] = out;
    }
    return f;
}

std::string FxRun::CheckCanary() const {
    if (case_.mode != Mode::Direct || !output_) return "";
    // The whole output is scanned in row-major order. The first stray pixel is reported relative
    // to the rectangle's origin, so the corner (0,0) shows as (-2,-2).
    const int ow = output_->width, oh = output_->height;
    const std::vector<uint32_t> all = ReadRect(output_, 0, 0, ow, oh);
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            const bool inside = x >= kCanary && y >= kCanary && x < ow - kCanary && y < oh - kCanary;
            if (!inside && all[size_t(y) * ow + x] != kCanaryColour) {
                std::ostringstream s;
                s << "band written at (" << x - kCanary << "," << y - kCanary << ")";
                return s.str();
            }
        }
    return "";
}

namespace {

// P5 on one frame: every pixel old or final at its place (layer modes:
// transparent or the new picture's own); what is uncovered only grows.
std::string CheckReveal(const FxRun &run, std::vector<char> &uncovered, int step) {
    // In direct mode a pixel counts as uncovered once it shows final_ where final_ differs from
    // the old picture, so pixels the two share never count. Once a pixel is set in uncovered it
    // must stay so on every later call.
    const FxCase &c = run.Case();
    const int W = c.width;
    const std::vector<uint32_t> f = run.Frame();
    std::ostringstream s;
    if (c.mode == Mode::Direct) {
        const auto &o = run.OldPixels(), &fin = run.Final();
        for (size_t i = 0; i < f.size(); ++i) {
            if (f[i] != o[i] && f[i] != fin[i]) {
                int src, x, y;
                s << "step " << step << ": pixel " << At(int(i), W) << " is " << std::hex << f[i];
                // A coded pixel also reports which picture and place it came from, which tells a
                // shifted pixel from a corrupted one.
                if (Decode(f[i], &src, &x, &y)) s << std::dec << " (" << (src ? "new" : "old") << " " << x << "," << y << ")";
                return s.str();
            }
            const bool now = f[i] == fin[i] && fin[i] != o[i];
            if (uncovered[i] && !now) {
                s << "step " << step << ": pixel " << At(int(i), W) << " covered again";
                return s.str();
            }
            uncovered[i] = now;
        }
        return "";
    }
    // In the layer modes the channel may only be 0 or the picture's own value, and any visible
    // pixel must be the new picture's. "Uncovered" means shown when showing and hidden when
    // hiding, and only where base is nonzero.
    const std::vector<uint8_t> a = run.CanvasChannel();
    const auto &base = run.Base();
    const auto &np = run.NewPixels();
    const bool hide = c.mode == Mode::LayerHide;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != 0 && a[i] != base[i]) {
            s << "step " << step << ": channel " << int(a[i]) << " at " << At(int(i), W) << " (picture's "
              << int(base[i]) << ")";
            return s.str();
        }
        if (a[i] && f[i] != np[i]) {
            s << "step " << step << ": canvas pixel " << At(int(i), W) << " is not the new picture's";
            return s.str();
        }
        const bool now = base[i] && (hide ? a[i] == 0 : a[i] != 0);
        if (uncovered[i] && !now) {
            s << "step " << step << ": pixel " << At(int(i), W) << (hide ? " shown again" : " hidden again");
            return s.str();
        }
        uncovered[i] = now;
    }
    return "";
}

// Direct mode compares the whole frame with final_. The layer modes compare the channel with base
// (showing) or 0 (hiding), and compare colours only where showing leaves a pixel visible.
std::string CheckFinal(const FxRun &run) {
    const FxCase &c = run.Case();
    const int W = c.width;
    const std::vector<uint32_t> f = run.Frame();
    std::ostringstream s;
    if (c.mode == Mode::Direct) {
        const auto &fin = run.Final();
        for (size_t i = 0; i < f.size(); ++i)
            if (f[i] != fin[i]) {
                s << "last frame differs at " << At(int(i), W) << ": " << std::hex << f[i] << " for " << fin[i];
                return s.str();
            }
        return "";
    }
    const std::vector<uint8_t> a = run.CanvasChannel();
    const auto &base = run.Base();
    const auto &np = run.NewPixels();
    for (size_t i = 0; i < a.size(); ++i) {
        const uint8_t want = c.mode == Mode::LayerHide ? 0 : base[i];
        if (a[i] != want) {
            s << "last channel " << int(a[i]) << " at " << At(int(i), W) << " for " << int(want);
            return s.str();
        }
        if (c.mode == Mode::Layer && base[i] && f[i] != np[i]) {
            s << "last canvas differs at " << At(int(i), W);
            return s.str();
        }
    }
    return "";
}

// The state a run shows: its frame and, in layer modes, its channel.
struct Shot {
    // Two shots are equal only when both frame and channel match exactly; direct-mode shots have
    // an empty channel.
    std::vector<uint32_t> frame;
    std::vector<uint8_t> channel;
    bool operator==(const Shot &o) const { return frame == o.frame && channel == o.channel; }
};

// Zeroing transparent pixels lets two runs compare equal even when they leave different colours
// under a zero channel.
Shot Take(const FxRun &run) {
    Shot s;
    s.frame = run.Frame();
    if (run.Case().mode != Mode::Direct) {
        s.channel = run.CanvasChannel();
        // Transparent pixels may hold anything.
        for (size_t i = 0; i < s.channel.size(); ++i)
            if (!s.channel[i]) s.frame[i] = 0;
    }
    return s;
}

std::string CheckSeek(const FxCase &c, int32_t steps) {
    // Hiding reads the traits of the mirrored effect, as Check does for P5.
    const cxEffectTraits *t = GetEffectTraits(c.mode == Mode::LayerHide ? Mirror(c.effect) : c.effect);
    // Effects without a redraw rebuild their canvas: layer modes only.
    if (c.mode == Mode::Direct && !(t->flags & CX_FXT_PHASE2)) return "";
    // Targets are deduplicated; for example, steps = 1 gives {0,1}, and steps = 10 gives
    // {0,1,5,9,10}.
    std::vector<int32_t> targets = {0, 1, steps / 2, steps - 1, steps};
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    for (int32_t k : targets) {
        if (k < 0 || k > steps) continue;
        // Fresh runs for every target keep the earlier targets from influencing the later ones.
        FxRun a(c), b(c);
        if (a.Prepare() || b.Prepare()) return "seek: set-up failed";
        int done = 0;
        for (int32_t i = 0; i < k; ++i)
            if (a.Step(&done)) return "seek: a step failed";
        // The other run goes elsewhere first, then seeks back.
        const int32_t away = std::min(steps, k + 2);
        for (int32_t i = 0; i < away && !done; ++i)
            if (b.Step(&done)) return "seek: a step failed";
        if (int err = b.Seek(k)) return "seek: error " + std::to_string(err);
        if (!(Take(a) == Take(b))) return "seeking to step " + std::to_string(k) + " differs from stepping there";
    }
    return "";
}

std::string CheckHideMirrorsShow(const FxCase &c) {
    const int e = c.effect;
    // Applies only when hiding, and only to reveal effects, effect 115 (the fade case) or 139.
    const bool reveal = IsReveal(e), fade = e == 115;
    if (c.mode != Mode::LayerHide || !(reveal || fade || e == 139)) return "";
    FxCase showCase = c;
    showCase.mode = Mode::Layer;
    showCase.effect = Mirror(e);
    FxRun hide(c), show(showCase);
    if (hide.Prepare() || show.Prepare()) return "P7: set-up failed";
    if (hide.Steps() != show.Steps())
        return "P7: hiding takes " + std::to_string(hide.Steps()) + " steps, showing " + std::to_string(show.Steps());
    const auto &base = hide.Base();
    // Both runs are stepped hide.Steps() times without looking at done, once equal step counts are
    // confirmed.
    for (int32_t k = 0; k < hide.Steps(); ++k) {
        int d1 = 0, d2 = 0;
        if (hide.Step(&d1) || show.Step(&d2)) return "P7: a step failed";
        const std::vector<uint8_t> h = hide.CanvasChannel(), s = show.CanvasChannel();
        for (size_t i = 0; i < h.size(); ++i) {
            // For the fade, the two alphas must sum to base within 2 (base 200, hiding 120,
            // showing 79 passes). Otherwise a pixel is cleared by hiding exactly when showing has
            // fully shown it, and pixels with base 0 are exempt.
            const bool ok = fade ? std::abs(int(h[i]) + int(s[i]) - int(base[i])) <= 2
                                 : ((h[i] == 0) == (s[i] == base[i])) || base[i] == 0;
            if (!ok)
                return "P7: step " + std::to_string(k) + " at " + At(int(i), c.width) + ": hiding " +
                       std::to_string(h[i]) + ", showing " + std::to_string(s[i]);
        }
    }
    return "";
}

}  // namespace

std::string Check(const FxCase &c, unsigned properties) {
    FxRun run(c);
    if (int err = run.Prepare()) return Fail(c, "set-up failed with " + std::to_string(err));
    const cxEffectInstance &fx = run.Instance();
    const int32_t steps = run.Steps();
    if (steps < 1) return Fail(c, "no steps");
    const size_t n = size_t(std::max(c.width, 0)) * size_t(std::max(c.height, 0));
    // P2 is read before the first step, so it sees only what PrepareEffect left behind.
    if (properties & P2) {
        const Shot s = Take(run);
        if (fx.presents) return Fail(c, "P2: the set-up presented");
        if (c.mode == Mode::Direct && s.frame != run.OldPixels()) return Fail(c, "P2: the set-up drew");
        if (c.mode == Mode::Layer)
            for (uint8_t a : s.channel)
                if (a) return Fail(c, "P2: the set-up showed the canvas");
        if (c.mode == Mode::LayerHide && s.channel != run.Base()) return Fail(c, "P2: the set-up hid the canvas");
    }
    std::vector<char> uncovered(n, 0);
    // In the hiding mode reveal is taken from the mirrored effect, whose flags describe the shown
    // direction.
    const bool reveal = IsReveal(c.mode == Mode::LayerHide ? Mirror(c.effect) : c.effect);
    int done = 0;
    int32_t calls = 0;
    // The watchdog allows two calls beyond the announced count, so an effect that never reports
    // done still ends the loop.
    while (!done && calls < steps + 2) {
        if (int err = run.Step(&done)) return Fail(c, "step " + std::to_string(calls) + " failed with " + std::to_string(err));
        ++calls;
        if (properties & P4) {
            const std::string canary = run.CheckCanary();
            if (!canary.empty()) return Fail(c, "P4: step " + std::to_string(calls) + ": " + canary);
        }
        if ((properties & P5) && reveal) {
            const std::string r = CheckReveal(run, uncovered, calls);
            if (!r.empty()) return Fail(c, "P5: " + r);
        }
    }
    if ((properties & P1) && (!done || calls != steps))
        return Fail(c, "P1: done on call " + std::to_string(done ? calls : -1) + " of " + std::to_string(steps));
    if (properties & P3) {
        const std::string f = CheckFinal(run);
        if (!f.empty()) return Fail(c, "P3: " + f);
    }
    if (properties & P6) {
        const std::string s = CheckSeek(c, steps);
        if (!s.empty()) return Fail(c, "P6: " + s);
    }
    if (properties & P7) {
        const std::string s = CheckHideMirrorsShow(c);
        if (!s.empty()) return Fail(c, s);
    }
    return "";
}

uint64_t HashOfRun(const FxCase &c) {
    FxRun run(c);
    if (run.Prepare()) return 0;
    // FNV-1a over whole 32-bit pixels and whole channel bytes rather than over single bytes. The
    // values 0 and 1 are kept for a failed set-up and a failed step.
    uint64_t h = 1469598103934665603ull;
    int done = 0;
    while (!done) {
        if (run.Step(&done)) return 1;
        for (uint32_t v : run.Frame()) h = (h ^ v) * 1099511628211ull;
        if (c.mode != Mode::Direct)
            for (uint8_t v : run.CanvasChannel()) h = (h ^ v) * 1099511628211ull;
    }
    return h;
}

std::vector<uint32_t> ContactSheet(const std::vector<std::vector<uint32_t>> &frames, int width, int height,
                                   int columns, int *sheetWidth, int *sheetHeight) {
    columns = std::max(columns, 1);
    // Columns are clamped to at least 1. For example, 6 frames of 16x16 in 4 columns give 2 rows
    // and a sheet of 69x35, with frame 5 at (18,18); no frames still give one empty row of gap
    // colour.
    const int count = int(frames.size()), rows = (count + columns - 1) / columns;
    const int sw = columns * (width + 1) + 1, sh = std::max(rows, 1) * (height + 1) + 1;
    std::vector<uint32_t> sheet(size_t(sw) * sh, 0x202020u);
    for (int i = 0; i < count; ++i) {
        const int ox = 1 + (i % columns) * (width + 1), oy = 1 + (i / columns) * (height + 1);
        // Each frame must hold at least width * height pixels.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) sheet[size_t(oy + y) * sw + ox + x] = frames[i][size_t(y) * width + x];
    }
    *sheetWidth = sw, *sheetHeight = sh;
    return sheet;
}

int WritePng(const std::string &file, const std::vector<uint32_t> &pixels, int width, int height) {
    std::vector<uint32_t> argb(pixels.size());
    // Pixels are taken as 0xRRGGBB and made opaque before SaveImage; its return value is passed on
    // unchanged.
    for (size_t i = 0; i < pixels.size(); ++i) argb[i] = 0xFF000000u | pixels[i];
    return SaveImage(CX_SAVE_PNG, argb.data(), width, height, file.c_str(), 0, 0, 0, 0);
}

}  // namespace cxfx
