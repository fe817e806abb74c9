// Writes the demos' pictures:
//   demo_images ball OUT.png   a 96x96 shaded ball whose edge fades out (PNG with alpha)
//   demo_images tiles OUT.jpg  a 64x64 chequered tile (JPEG)
//   demo_images spinner OUT.gif  a 64x64 turning bar, 12 frames of 80 ms, clear around it (GIF anim)
//   demo_images bounce OUT.avi   a 128x96 bouncing ball, 32 frames at 25 per second (Motion JPEG AVI)
//   demo_images orb OUT.gif      a 40x40 ball whose light turns round it, 8 frames, clear around it (GIF anim)
//   demo_images landscape OUT.jpg  a 640x400 evening landscape: sky, sun, mountains, hills and a lake (JPEG)
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "images/formats/gif_codec.h"
#include "images/formats/jpeg_codec.h"
#include "images/formats/png_codec.h"
#include "media/avi/avi_writer.h"

namespace {

// Each pixel is packed with alpha in the top byte, then red, green and blue. The PNG request says
// the rows carry alpha, and the codec's error code is the result.
int Ball(const char *path) {
    const int n = 96;
    std::vector<uint32_t> px(n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Pixel centres map to -1..1 across the square: for n = 96, x = 0 gives (0.5 - 48) /
            // 48 ≈ -0.99, so r reaches 1 at the inscribed circle and the corners fall outside it.
            const double dx = (x + 0.5 - n / 2.0) / (n / 2.0), dy = (y + 0.5 - n / 2.0) / (n / 2.0);
            const double r = std::sqrt(dx * dx + dy * dy);
            // Opaque inside, a soft rim, nothing outside.
            const double a = r < 0.8 ? 1.0 : r < 1.0 ? (1.0 - r) / 0.2 : 0.0;
            // Lit from the top left.
            const double light = std::max(0.0, 1.0 - std::hypot(dx + 0.35, dy + 0.35));
            // light stays within 0..1, so red spans 200 to 255, green 120 to 255 (squared, so it
            // rises late near the highlight) and blue 20 to 80; none passes 255.
            const int red = int(200 + 55 * light), green = int(120 + 135 * light * light), blue = int(20 + 60 * light);
            // Alpha is rounded to the nearest step: at r = 0.9 the rim gives a = 0.5, and 0.5 *
            // 255 + 0.5 truncates to 128.
            px[y * n + x] = (uint32_t(a * 255 + 0.5) << 24) | (uint32_t(red) << 16) | (uint32_t(green) << 8) |
                            uint32_t(blue);
        }
    cxPngWriteRequest r{};
    r.file = path;
    r.pixels = px.data();
    r.bytesPerRow = n * 4;
    r.width = n;
    r.height = n;
    r.alpha = 1;
    SavePNGImage(&r);
    return r.error;
}

// Encodes into a buffer the codec hands back (data and size), then writes it to the file. An
// encoder error is returned as it is; a file that cannot be opened or fully written gives 1.
int WriteJpeg(const char *path, const std::vector<uint32_t> &px, int w, int h) {
    cxJpegWriteRequest r{};
    r.pixels = px.data();
    r.bytesPerRow = w * 4;
    r.width = w;
    r.height = h;
    r.quality = 90;
    WriteJpegImage(&r);
    if (r.error) return r.error;
    FILE *f = fopen(path, "wb");
    // fwrite must take every byte; a short write counts as a failure, though the file is still
    // closed.
    const bool ok = f && fwrite(r.data, 1, r.size, f) == r.size;
    if (f) fclose(f);
    // The encoded buffer is released after the write, whether or not the file was written.
    FreeEncodedBuffer(r.encoded);
    return ok ? 0 : 1;
}

// A four by four board of 16-pixel squares: (x / 16 + y / 16) & 1 flips at every square edge, so
// (0,0) and (16,16) share a colour while (16,0) takes the other.
int Tiles(const char *path) {
    const int n = 64;
    std::vector<uint32_t> px(n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) px[y * n + x] = ((x / 16 + y / 16) & 1) ? 0xFF2060C0u : 0xFFE0E0F0u;
    return WriteJpeg(path, px, n, n);
}

// Builds an opaque pixel from channels that may stray outside 0..255 (the landscape adds glow and
// darkens freely). Each is clamped and rounded, so 300 gives 255 and 127.6 gives 128.
uint32_t Rgb(double r, double g, double b) {
    auto c = [](double v) { return uint32_t(std::clamp(v, 0.0, 255.0) + 0.5); };
    return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

// Linear blend: t = 0 gives a, t = 1 gives b, and a t outside 0..1 extrapolates.
double Mix(double a, double b, double t) { return a + (b - a) * t; }

// Paints the 250 rows above the horizon into land first, then builds the full picture, copying
// those rows and mirroring them into the lake below.
int Landscape(const char *path) {
    const int w = 640, h = 400, horizon = 250;
    const double sunX = 250, sunY = 186, sunR = 28;
    // One colour per pixel above the horizon, kept as doubles so the lake can darken them before
    // rounding.
    std::vector<std::array<double, 3>> land(size_t(w) * horizon);
    for (int y = 0; y < horizon; ++y)
        for (int x = 0; x < w; ++x) {
            // Far mountains, then nearer hills, as heights above the horizon.
            const double far = 70 + 34 * std::sin(x * 0.013 + 0.6) + 18 * std::sin(x * 0.037 + 2.0) +
                               7 * std::sin(x * 0.11);
            // The sines bound the heights: far lies between 70 - 59 = 11 and 70 + 59 = 129 pixels
            // and near between 2 and 46, each measured up from row 250.
            const double near = 24 + 16 * std::sin(x * 0.009 + 3.1) + 6 * std::sin(x * 0.05 + 1.0);
            std::array<double, 3> c;
            // Rows above the mountain line are sky. Where near is taller than far the mountain
            // band is empty, and the hills start straight below the sky.
            if (y < horizon - far) {
                // The sky: deep blue at the top, orange at the mountains, a glow round the sun.
                const double t = double(y) / horizon, d = std::hypot(x - sunX, y - sunY), glow = std::exp(-d / 90);
                // t squared keeps red and green low in the upper sky and lets them climb near the
                // mountains, while blue follows t directly. The glow falls off as exp(-d / 90),
                // about 0.37 at 90 pixels from the sun.
                c = {Mix(24, 250, t * t) + 120 * glow, Mix(34, 150, t * t) + 90 * glow, Mix(96, 90, t) + 40 * glow};
                // The sun disc, radius 28 around (250, 186), is one flat colour and shows only
                // where the sky does.
                if (d < sunR) c = {255, 236, 170};
            } else if (y < horizon - near) {
                // t is 0 at the ridge and would reach 1 at the horizon; the hills cut the band off
                // before that.
                const double t = (y - (horizon - far)) / far;  // lighter towards the haze at the foot
                c = {Mix(70, 120, t), Mix(60, 80, t), Mix(110, 120, t)};
            } else {
                // t runs from 0 at the hill top to almost 1 on the last row above the horizon, so
                // the hills darken toward the water.
                const double t = (y - (horizon - near)) / near;
                c = {Mix(40, 26, t), Mix(84, 52, t), Mix(52, 40, t)};
            }
            land[size_t(y) * w + x] = c;
        }
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::array<double, 3> c;
            if (y < horizon) {
                c = land[size_t(y) * w + x];
            } else {
                // The lake mirrors what stands above it, darker and broken into ripples.
                const double ripple = std::sin(y * 0.9 + std::sin(x * 0.05) * 2.0);
                // Row y is mirrored about the horizon: y = 250 reads row 249 and y = 399 reads row
                // 100. The ripple shifts that by up to two rows, and clamping keeps the index
                // inside land.
                const int my = std::clamp(int(2 * horizon - 1 - y + 2 * ripple), 0, horizon - 1);
                // Sideways the ripple moves the source by up to three columns, clamped to the
                // picture's width.
                const int mx = std::clamp(int(x + 3 * ripple), 0, w - 1);
                c = land[size_t(my) * w + mx];
                // depth runs from 0 at the horizon to 149/150 on the bottom row, so the reflection
                // is scaled by 0.75 at the top of the lake and about 0.35 at its foot.
                const double depth = double(y - horizon) / (h - horizon);
                for (double &v : c) v *= 0.75 - 0.4 * depth;
            }
            px[size_t(y) * w + x] = Rgb(c[0], c[1], c[2]);
        }
    return WriteJpeg(path, px, w, h);
}

// Each frame is drawn as palette indices into a fresh buffer and written as one GIF frame with an
// 80 ms delay. A failed write still finishes the file and returns that error.
int Spinner(const char *path) {
    const int n = 64, frames = 12;
    cxGifWriter *g = nullptr;
    if (int err = CreateGIFFile(path, n, n, &g)) return err;
    for (int f = 0; f < frames; ++f) {
        // Index 0 clear, 1 the disc, 2 the bar, 3 the hub.
        std::vector<uint8_t> px(n * n, 0);
        // The bar looks the same after half a turn, so 12 steps of π/12 bring it back, and the
        // last frame leads smoothly into the first.
        const double angle = f * M_PI / frames;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double dx = x + 0.5 - n / 2.0, dy = y + 0.5 - n / 2.0, r = std::hypot(dx, dy);
                // Pixels past radius 30 stay index 0, the clear entry.
                if (r > 30) continue;
                // along and across are the pixel's coordinates turned into the bar's frame. The
                // bar is the strip within 5 of its axis and within 27 of the centre along it.
                const double along = dx * std::cos(angle) + dy * std::sin(angle);
                const double across = -dx * std::sin(angle) + dy * std::cos(angle);
                // The hub takes precedence over the bar, and the bar over the disc.
                px[y * n + x] = r < 5 ? 3 : (std::fabs(across) < 5 && std::fabs(along) < 27) ? 2 : 1;
            }
        // Only the first four entries are used; the rest of the 256 stay zero.
        uint32_t palette[256] = {0xFF00FF, 0x203060, 0xF0C040, 0xFFFFFF};
        if (int err = WriteGIFFile(g, px.data(), n, n, 80, palette, 4, 0, 0, 0)) {
            // The writer is still finished, so the file is closed before the error is returned.
            FinishGIFFile(g);
            return err;
        }
    }
    return FinishGIFFile(g);
}

// A 15-step shade palette serves all 8 frames. The bright spot circles the ball one eighth of a
// turn per frame, with a 60 ms delay.
int Orb(const char *path) {
    const int n = 40, frames = 8;
    cxGifWriter *g = nullptr;
    if (int err = CreateGIFFile(path, n, n, &g)) return err;
    // Index 0 clear; 1 to 15 the ball from dark to lit.
    uint32_t palette[256] = {0xFF00FF};
    // Each channel climbs with i: entry 1 is (73, 34, 129) and entry 15 is (255, 230, 255).
    for (int i = 1; i < 16; ++i) palette[i] = uint32_t(60 + 13 * i) << 16 | uint32_t(20 + 14 * i) << 8 | uint32_t(120 + 9 * i);
    for (int f = 0; f < frames; ++f) {
        std::vector<uint8_t> px(n * n, 0);
        const double angle = 2 * M_PI * f / frames;
        // The light's centre sits 0.45 of the radius from the middle, at angle 2π f / 8.
        const double lx = 0.45 * std::cos(angle), ly = 0.45 * std::sin(angle);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double dx = (x + 0.5 - n / 2.0) / (n / 2.0), dy = (y + 0.5 - n / 2.0) / (n / 2.0);
                // Outside the unit circle the pixel keeps index 0.
                if (dx * dx + dy * dy > 1) continue;
                const double light = std::max(0.0, 1.0 - std::hypot(dx - lx, dy - ly));
                // light in 0..1 becomes 0..15, capped at 14 and shifted by one, so indices stay
                // within 1..15 and never touch the clear entry. Full light gives 15.
                px[y * n + x] = uint8_t(1 + std::min(14, int(light * 15)));
            }
        if (int err = WriteGIFFile(g, px.data(), n, n, 60, palette, 16, 0, 0, 0)) {
            FinishGIFFile(g);
            return err;
        }
    }
    return FinishGIFFile(g);
}

// Renders 32 frames into one reused ARGB buffer and hands each to the AVI writer, opened at 25
// frames per second. When a frame fails, the writer is freed rather than finished.
int Bounce(const char *path) {
    const int w = 128, h = 96, frames = 32;
    cxAviWriter *a = nullptr;
    if (int err = BeginAviWriter(path, 25, 0, w, h, 90, 0, 0, "bounce", "", &a)) return err;
    std::vector<uint32_t> px(w * h);
    for (int f = 0; f < frames; ++f) {
        const double t = double(f) / frames;
        // cx walks from 16 to 16 + 96 * 31/32 = 109. cy is 80 (the floor) where the sine is zero
        // and 16 at t = 0.25 and 0.75, so the ball makes two bounces while crossing.
        const double cx = 16 + (w - 32) * t, cy = h - 16 - (h - 32) * std::fabs(std::sin(2 * M_PI * t));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The ball is a disc of radius 12 drawn over the sky.
                const bool ball = std::hypot(x + 0.5 - cx, y + 0.5 - cy) < 12;
                // The sky brightens downward over the 96 rows: red 40 to 135, green 80 to 175,
                // blue 160 to 207.
                const uint32_t sky = 0xFF000000u | uint32_t(40 + y) << 16 | uint32_t(80 + y) << 8 | uint32_t(160 + y / 2);
                px[y * w + x] = ball ? 0xFFE04020u : sky;
            }
        if (int err = WriteAviFrameARGB(a, px.data(), w)) {
            FreeAviWriter(a);
            return err;
        }
    }
    return FinishAviWriter(a);
}

}  // namespace

// Picks the picture by name. Exit code 2 comes only from a wrong argument count.
int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: demo_images ball|tiles|spinner|bounce|orb|landscape OUT\n");
        return 2;
    }
    const char *what = argv[1];
    // Any name not listed yields 2, which is reported like a failed write, and the program exits
    // 1.
    const int err = strcmp(what, "ball") == 0      ? Ball(argv[2])
                    : strcmp(what, "tiles") == 0   ? Tiles(argv[2])
                    : strcmp(what, "spinner") == 0 ? Spinner(argv[2])
                    : strcmp(what, "bounce") == 0  ? Bounce(argv[2])
                    : strcmp(what, "orb") == 0     ? Orb(argv[2])
                    : strcmp(what, "landscape") == 0 ? Landscape(argv[2])
                                                   : 2;
    if (err) fprintf(stderr, "demo_images: cannot write %s (%d)\n", argv[2], err);
    return err ? 1 : 0;
}
