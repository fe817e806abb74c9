// The ripple, swirl and dissolve effects at sizes their kernels split in
// different ways (rows paired about the middle, an odd middle row, rows
// shorter and longer than the gather's look-ahead), in every mode and with
// every kind of new picture: a hash of every frame and, in the layer modes,
// of the canvas's transparency. The table was taken from the kernels that
// worked one row at a time; a faster kernel must draw the same pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "layers/transitions/effect_traits.h"
#include "tests/layers/transitions/fx_harness.h"

namespace {

using namespace cxfx;

struct Shape {
    int width, height;
    Channel channel;
    Mode mode;
};

const Shape kShapes[] = {
    {160, 90, Channel::Opaque, Mode::Direct},  // even rows: every row has a partner
    {97, 63, Channel::Opaque, Mode::Direct},   // odd: the middle row is its own partner
    {33, 1, Channel::Opaque, Mode::Direct},    // one row, shorter than the look-ahead
    {1, 40, Channel::Opaque, Mode::Direct},    // one column
    {97, 63, Channel::Mask, Mode::Direct},     // through the new picture's mask
    {96, 64, Channel::Alpha, Mode::Layer},     // the alpha channel moves along
    {97, 63, Channel::Alpha, Mode::LayerHide},
    {64, 37, Channel::Opaque, Mode::Layer},
};

uint64_t FramesHash(int effect, const Shape &s) {
    FxCase c;
    c.effect = effect, c.width = s.width, c.height = s.height, c.channel = s.channel, c.mode = s.mode;
    c.speed = CX_SPEED_FAST;  // fewer steps; each still draws a whole frame
    c.seed = 11;
    return HashOfRun(c);
}

// WATER1-4, STRUDEL and DISSOLVE, one row per effect, a column per shape.
const uint64_t kHashes[6][std::size(kShapes)] = {
#include "tests/layers/transitions/fx_distortion_hashes.inc"
};

TEST(DistortionEffects, FramesOfEveryShape) {
    const char *env = std::getenv("CX_FX_HASHES");
    const bool print = env && std::strcmp(env, "print") == 0;
    for (int e = 134; e <= 139; ++e) {
        if (print) std::printf("    {");
        for (size_t i = 0; i < std::size(kShapes); ++i) {
            const Shape &s = kShapes[i];
            const uint64_t h = FramesHash(e, s);
            if (print) {
                std::printf("0x%016llxull%s", (unsigned long long)h, i + 1 < std::size(kShapes) ? ", " : "},\n");
                continue;
            }
            EXPECT_EQ(h, kHashes[e - 134][i]) << GetEffectTraits(e)->name << " " << s.width << "x" << s.height << " "
                                              << ChannelName(s.channel) << " " << ModeName(s.mode);
        }
    }
}

}  // namespace
