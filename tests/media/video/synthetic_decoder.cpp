/*
 * A test video decoder plug-in whose streams take a copy of the pending settings when opened, then
 * hand out one picture packet per frame, each followed by that frame's sound packet when a tone is
 * set. The picture decoder writes the frame number as bits into row 0, and the sound decoder
 * writes a continuous sine wave. Next and Seek share each stream's mutex and its position fields.
 * The global counters track opens, seeks and packets across all streams, and FrameOfPicture and
 * FrameOfScaledPicture read a frame number back from converted pixels.
 */
#include "tests/media/video/synthetic_decoder.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "engine/plugins/plugin_registry.h"

namespace videotest {

// Shared by every stream: the live packet count rises in Next and falls in FreePacket only when
// the packet has data.
std::atomic<int> g_syntheticOpens{0}, g_syntheticSeeks{0}, g_syntheticLivePackets{0}, g_syntheticPacketsRead{0};

namespace {

// Copied into each stream by Open, so settings given later leave already open streams unchanged.
SyntheticSettings g_next;
// Filled the first time SyntheticPlugin runs; a null OpenVideo marks it as still empty.
cxPlugin g_plugin{};

// type 0 is a picture and 1 is sound; frame is the frame it belongs to.
struct Packet {
    int32_t type;
    int32_t frame;
};

struct Stream {
    SyntheticSettings s;
    std::mutex m;  // packets are read and decoded on different threads
    int32_t next = 0;       // next frame to demultiplex
    bool audioNext = false; // the sound of frame next - 1 comes next
    std::vector<uint8_t> y, u, v;
    std::vector<uint8_t> rgb;
};

// Takes the difference of floored cumulative sample positions so that the frames add up to the
// exact total. At 8000 Hz and 30 fps, frames 0, 1 and 2 get 266, 267 and 267 samples, which is 800
// for a tenth of a second.
int32_t SamplesOf(const Stream *st, int32_t frame) {
    const int64_t a = int64_t(std::floor(frame * double(st->s.toneRate) / st->s.fps));
    const int64_t b = int64_t(std::floor((frame + 1) * double(st->s.toneRate) / st->s.fps));
    return int32_t(b - a);
}

void *Open(const char *file, cxVideoFormat *f) {
    // Any other name is refused with nullptr.
    if (strncmp(file, "synthetic:", 10) != 0) return nullptr;
    auto *st = new Stream;
    st->s = g_next;
    const SyntheticSettings &s = st->s;
    // badFormat only misreports the width; the buffers below still use the real size.
    f->width = s.badFormat ? -5 : s.width;
    f->height = s.height;
    // For example, 50 frames at 25 fps gives 2000 ms.
    f->duration = uint32_t(s.frames * 1000.0 / s.fps);
    f->audioRate = s.toneRate;
    f->audioChannels = s.toneRate ? s.toneChannels : 0;
    f->rgbOutput = s.rgb;
    f->flags = s.seekable ? CX_VIDEO_SEEKABLE : 0;
    f->frameDuration = 1.0 / s.fps;
    // oversizeFrame doubles the buffers, so decoded pictures are larger than the announced format.
    const int32_t w = s.oversizeFrame ? s.width * 2 : s.width, h = s.oversizeFrame ? s.height * 2 : s.height;
    st->y.resize(size_t(w) * h);
    // Chroma planes are half size rounded up and filled with neutral 128. Decoding never rewrites
    // them, so YUV pictures have no colour.
    st->u.assign(size_t((w + 1) / 2) * ((h + 1) / 2), 128);
    st->v.assign(size_t((w + 1) / 2) * ((h + 1) / 2), 128);
    st->rgb.resize(size_t(w) * h * 4);
    g_syntheticOpens++;
    return st;
}

void Close(void *h) { delete static_cast<Stream *>(h); }

// Returns -1 once every frame has been read. Each packet's data is allocated with malloc and must
// be released through FreePacket.
int Next(void *h, cxVideoPacket *p) {
    auto *st = static_cast<Stream *>(h);
    std::lock_guard<std::mutex> lock(st->m);
    const bool tone = st->s.toneRate > 0;
    auto *pk = static_cast<Packet *>(malloc(sizeof(Packet)));
    if (st->audioNext) {
        pk->type = 1;
        pk->frame = st->next - 1;
        st->audioNext = false;
        // 16-bit samples times channels.
        p->size = SamplesOf(st, pk->frame) * st->s.toneChannels * 2;
    } else {
        if (st->next >= st->s.frames) {
            free(pk);
            return -1;
        }
        pk->type = 0;
        pk->frame = st->next++;
        st->audioNext = tone;
        // Uses the announced size even when oversizeFrame makes pictures larger.
        p->size = st->s.width * st->s.height;
    }
    p->data = pk;
    p->type = pk->type;
    p->pts = st->s.nanPts ? NAN : pk->frame / st->s.fps;
    // The faults apply in this order, so zeroSizes overrides the other two.
    if (st->s.negativeSize) p->size = -1;
    if (st->s.hugePacket && pk->frame == 2 && pk->type == 0) p->size = 1 << 30;
    if (st->s.zeroSizes) p->size = 0;
    g_syntheticLivePackets++;
    g_syntheticPacketsRead++;
    return 0;
}

void FreePacket(void *, cxVideoPacket *p) {
    if (p->data) g_syntheticLivePackets--;
    free(p->data);
}

// The returned planes point into the stream's own buffers, which the next decode overwrites.
int DecodeVideo(void *h, cxVideoPacket *p, cxVideoFrame *f) {
    auto *st = static_cast<Stream *>(h);
    const auto *pk = static_cast<const Packet *>(p->data);
    // Refuses a missing packet, a sound packet, or any packet when noPictures is set.
    if (!pk || pk->type != 0 || st->s.noPictures) return -1;
    if (st->s.decodeCostUs) usleep(st->s.decodeCostUs);
    // Well past the one second after which a late picture is shown all the
    // same, so that a refresh thread starved on a loaded machine (or under
    // emulation) still finds the picture before the stall a second old.
    if (st->s.stallAfter5 && pk->frame == 5) usleep(2500000);
    const int32_t w = st->s.oversizeFrame ? st->s.width * 2 : st->s.width;
    const int32_t hgt = st->s.oversizeFrame ? st->s.height * 2 : st->s.height;
    const uint32_t n = uint32_t(pk->frame);
    if (st->s.rgb) {
        for (int32_t i = 0; i < w * hgt; ++i) {
            const int32_t x = i % w, y = i / w;
            // Bit k of the frame number lights the 4-pixel block k of row 0. Frame 5 (binary 101)
            // lights pixels 0 to 3 and 8 to 11.
            const bool white = y == 0 ? ((n >> (x / 4)) & 1) != 0 : false;
            uint8_t *q = &st->rgb[size_t(i) * 4];
            q[0] = 0xFF, q[1] = q[2] = q[3] = white ? 255 : 0;
            // Rows below the first carry the frame, x and y in the three lower bytes.
            if (y > 0) q[1] = uint8_t(n), q[2] = uint8_t(x), q[3] = uint8_t(y);
        }
        f->planes[0] = st->rgb.data();
        f->rowLengths[0] = w * 4;
    } else {
        for (int32_t i = 0; i < w * hgt; ++i) {
            const int32_t x = i % w, y = i / w;
            const bool white = y == 0 ? ((n >> (x / 4)) & 1) != 0 : false;
            // 235 and 16 are the white and black of video-range luma.
            st->y[size_t(i)] = white ? 235 : 16;
        }
        f->planes[0] = st->y.data();
        f->planes[1] = st->u.data();
        f->planes[2] = st->v.data();
        f->rowLengths[0] = w;
        f->rowLengths[1] = f->rowLengths[2] = (w + 1) / 2;
    }
    f->width = w;
    f->height = hgt;
    f->pts = st->s.nanPts ? NAN : pk->frame / st->s.fps;
    f->dts = f->pts;
    // dts was already copied from pts, so only pts is lost.
    if (st->s.dtsOnly) f->pts = -1;
    return 0;
}

int DecodeAudio(void *h, cxVideoPacket *p, cxVideoFrame *f) {
    auto *st = static_cast<Stream *>(h);
    const auto *pk = static_cast<const Packet *>(p->data);
    // Returns -2 for a missing packet or a picture packet.
    if (!pk || pk->type == 0) return -2;
    if (st->s.emptySound) {
        f->more = 1;
        return 0;
    }
    const int32_t samples = SamplesOf(st, pk->frame);
    int32_t bytes = samples * st->s.toneChannels * 2;
    if (st->s.soundBytesOverride >= 0) {
        // With the override set, only frame 0 yields sound, filled with 0x11 bytes; every other
        // frame yields 0 bytes.
        if (pk->frame != 0) return 0;
        memset(f->buffer, 0x11, size_t(st->s.soundBytesOverride));
        return st->s.soundBytesOverride;
    }
    // f->size is the buffer's capacity in bytes.
    if (bytes > f->size) return -2;
    auto *out = static_cast<int16_t *>(f->buffer);
    // Uses the same floor as SamplesOf, so each frame continues the wave from where the previous
    // frame ended.
    const int64_t first = int64_t(std::floor(pk->frame * double(st->s.toneRate) / st->s.fps));
    for (int32_t i = 0; i < samples; ++i) {
        const double t = double(first + i) / st->s.toneRate;
        const int16_t v = int16_t(12000 * std::sin(2 * M_PI * st->s.toneHz * t));
        for (int c = 0; c < st->s.toneChannels; ++c) out[i * st->s.toneChannels + c] = v;
    }
    f->more = 0;
    return bytes;
}

// Needs the stream to be seekable. It sets the next picture to the target frame and clears any
// pending sound packet.
int Seek(void *h, int64_t ms, int) {
    auto *st = static_cast<Stream *>(h);
    if (!st->s.seekable) return -1;
    std::lock_guard<std::mutex> lock(st->m);
    // The epsilon keeps an exact time such as 40 ms at 25 fps on frame 1 despite floating-point
    // rounding.
    int32_t frame = int32_t(std::floor(ms * st->s.fps / 1000.0 + 1e-9));
    // frame == frames is accepted and leaves the stream at its end.
    if (frame < 0 || frame > st->s.frames) return -1;
    // With keyframeEvery 10, frame 23 becomes 20.
    if (st->s.keyframeEvery > 0) frame -= frame % st->s.keyframeEvery;
    st->next = frame;
    st->audioNext = false;
    g_syntheticSeeks++;
    return 0;
}

void Flush(void *) {}
int64_t Frames(void *h) { return static_cast<Stream *>(h)->s.frames; }
const char *Format(void *) { return nullptr; }

}  // namespace

void SetSyntheticSettings(const SyntheticSettings &s) { g_next = s; }

cxPlugin *SyntheticPlugin() {
    if (!g_plugin.OpenVideo) {
        g_plugin.capabilities = CX_CAP_VIDEO;
        g_plugin.name = "synthetic";
        g_plugin.moduleName = "synthetic";
        g_plugin.tag = CX_PLUGIN_RECORD_TAG;
        g_plugin.OpenVideo = Open;
        g_plugin.CloseVideo = Close;
        g_plugin.NextPacket = Next;
        g_plugin.FreePacket = FreePacket;
        g_plugin.DecodeVideoFrame = DecodeVideo;
        g_plugin.DecodeAudioFrame = DecodeAudio;
        g_plugin.SeekVideo = Seek;
        g_plugin.FlushAudio = Flush;
        g_plugin.FlushVideo = Flush;
        g_plugin.GetVideoFrames = Frames;
        g_plugin.GetVideoFormat = Format;
    }
    return &g_plugin;
}

void RegisterSyntheticDecoder() {
    // The check keeps repeated registration from adding a second entry.
    if (!HasCapabilityEntry(SyntheticPlugin(), CX_CAP_VIDEO)) AddCapabilityEntry(SyntheticPlugin(), CX_CAP_VIDEO);
}

void UnregisterSyntheticDecoder() { RemoveCapabilityEntry(SyntheticPlugin(), CX_CAP_VIDEO); }

// Reads the green byte of pixel 1 in each 4-pixel block, for at most 16 bits, and counts a bit as
// set above 128. A width of 64 gives all 16 bits.
int32_t FrameOfPicture(const uint32_t *argb, int32_t width) {
    int32_t n = 0;
    for (int32_t b = 0; b < 16 && b * 4 + 2 < width; ++b) {
        const uint32_t px = argb[b * 4 + 1];
        const uint32_t g = (px >> 8) & 0xFF;
        if (g > 128) n |= 1 << b;
    }
    return n;
}

int32_t FrameOfScaledPicture(const uint32_t *argb, int32_t width, int32_t sourceWidth) {
    int32_t n = 0;
    for (int32_t b = 0; b < 16 && b * 4 + 2 < sourceWidth; ++b) {
        // Example: width 48 from source 32, block 1: 6 * 48 / 32 = 9.
        const int64_t x = (int64_t(b) * 4 + 2) * width / sourceWidth;  // the middle of block b
        if (x >= width) break;
        if (((argb[x] >> 8) & 0xFF) > 128) n |= 1 << b;
    }
    return n;
}

}  // namespace videotest
