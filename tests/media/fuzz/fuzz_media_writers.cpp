// The player's writers read back: an anim (frames of palette indices with
// their palettes, delays and transparent pens) written as GIF (whole and
// differential frames, as SaveAnim writes them) and as Motion JPEG AVI, and
// a sample (8 or 16 bits, mono or stereo, signed or not, either byte
// order, any pitch) written as WAVE; each is read back with the player's
// own readers. What the format holds must come back: the GIF's pixels and
// delays exactly, the AVI's size, frame count and colours within what JPEG
// keeps of flat blocks, the WAVE's samples and rate exactly. A crash, a
// file the reader refuses or a difference is a finding.
//
// Input: the first byte picks the writer, the rest describes the object.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "images/formats/gif_codec.h"
#include "media/avi/avi_reader.h"
#include "media/avi/avi_writer.h"
#include "media/sound/sound_internal.h"
#include "media/sound/sound_stream.h"
#include "streams/stream.h"
#include "tests/media/fuzz/media_fuzz_support.h"

namespace {

[[noreturn]] void Mismatch(const char *what, long a, long b) {
    fprintf(stderr, "round trip: %s: wrote %ld, read %ld\n", what, a, b);
    abort();
}

void Gif(cxfuzz::Answers &in, const std::string &file) {
    const int w = 1 + in.Pick(40), h = 1 + in.Pick(30), frames = 1 + in.Pick(5);
    const bool differential = in.Bit();
    cxGifWriter *g = nullptr;
    if (CreateGIFFile(file.c_str(), w, h, &g) != 0) Mismatch("create", 0, 1);
    struct Frame {
        std::vector<uint8_t> indices;
        uint32_t palette[256];
        int colours, transparent, delay;
    };
    std::vector<Frame> written;
    for (int f = 0; f < frames; ++f) {
        Frame fr{};
        fr.colours = 1 + int(in.U8());
        for (int i = 0; i < 256; ++i) fr.palette[i] = i < fr.colours ? in.U32() & 0xFFFFFF : 0xFFFFFFFFu;
        fr.transparent = in.Pick(4) == 0 ? int(in.U8()) % fr.colours : -1;
        // Differential frames without a transparent pen mark the unchanged
        // pixels with the last entry, which the pixels leave free (SaveAnim
        // has the quantiser reserve it).
        int used = fr.colours;
        if (differential && fr.transparent < 0) {
            if (fr.colours < 2) fr.colours = 2;
            used = fr.colours - 1;
        }
        fr.delay = in.Bit() ? int(in.U16()) : int(in.U8()) * 10;
        fr.indices.resize(size_t(w) * h);
        const uint8_t fill = in.U8();
        for (uint8_t &v : fr.indices) v = uint8_t((in.Bit() ? in.U8() : fill) % used);
        written.push_back(fr);
        std::vector<uint8_t> scratch = fr.indices;  // changed in place
        Frame copy = fr;
        if (WriteGIFFile(g, scratch.data(), w, h, fr.delay, copy.palette, fr.colours, fr.transparent,
                         differential, 1) != 0)
            Mismatch("write frame", f, -1);
    }
    if (FinishGIFFile(g) != 0) Mismatch("finish", 0, 1);

    cxStream *s = OpenFileStream(file.c_str(), CX_STREAM_READ, nullptr);
    if (!s) Mismatch("open", 0, 1);
    int rw = 0, rh = 0, rn = 0;
    cxGifReader *r = OpenGIFFile(s, &rw, &rh, &rn, 0, 0, 0);
    if (!r) Mismatch("read", 1, 0);
    if (rw != w) Mismatch("width", w, rw);
    if (rh != h) Mismatch("height", h, rh);
    if (rn != frames) Mismatch("frames", frames, rn);
    for (int f = 0; f < frames; ++f) {
        const Frame &fr = written[size_t(f)];
        int transparent = 0;
        uint32_t *px = ReadGIFFrame(r, f, &transparent);
        if (!px) Mismatch("frame", f, -1);
        for (size_t i = 0; i < fr.indices.size(); ++i) {
            const int idx = fr.indices[i];
            if (idx == fr.transparent) continue;  // shows what was there
            const uint32_t want = fr.palette[idx] & 0xFFFFFF, got = px[i] & 0xFFFFFF;
            if (want != got) {
                fprintf(stderr, "frame %d pixel %zu\n", f, i);
                Mismatch("colour", long(want), long(got));
            }
        }
        free(px);
        // Centiseconds: the delay to within 10 ms.
        const int d = GetGIFFrameDelay(r, f);
        if (fr.delay >= 20 && fr.delay <= 655350 && (d > fr.delay || d < fr.delay - 9))
            Mismatch("delay", fr.delay, d);
    }
    CloseGIFFile(r);
}

int Near(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        const int diff = std::abs(int((a >> sh) & 255) - int((b >> sh) & 255));
        if (diff > worst) worst = diff;
    }
    return worst;
}

void Avi(cxfuzz::Answers &in, const std::string &file) {
    static const int32_t kFps[] = {25, 30, 1, 10, 50, 60, 24, 15, 7, 100};
    const int32_t fps = in.Bit() ? kFps[in.Pick(10)] : int32_t(in.U16());
    const int32_t w = 1 + int32_t(in.Pick(64)), h = 1 + int32_t(in.Pick(48));
    const int frames = int(in.Pick(6));
    const int32_t quality = in.Bit() ? 100 : int32_t(in.U8());
    cxAviWriter *a = nullptr;
    const int err = BeginAviWriter(file.c_str(), fps, 0, w, h, quality, 0, 0, "fuzz", "", &a);
    uint32_t rate = 0, perFrame = 0;
    GetAviAudioRate(fps, &rate, &perFrame);
    if (err) {
        // Only rates the sound cannot follow, or out of range, are refused.
        if (fps >= 1 && fps <= 44100 && rate) Mismatch("begin", 0, err);
        return;
    }
    // Frames of flat 16 x 16 blocks, which JPEG keeps.
    std::vector<std::vector<uint32_t>> written;
    for (int f = 0; f < frames; ++f) {
        std::vector<uint32_t> colours(size_t((w + 15) / 16) * ((h + 15) / 16));
        for (uint32_t &c : colours) c = 0xFF000000u | (in.U32() & 0xFFFFFF);
        std::vector<uint32_t> px(size_t(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                px[size_t(y) * w + x] = colours[size_t(y / 16) * ((w + 15) / 16) + size_t(x / 16)];
        if (WriteAviFrameARGB(a, px.data(), w) != 0) Mismatch("write frame", f, -1);
        written.push_back(px);
    }
    if (FinishAviWriter(a) != 0) Mismatch("finish", 0, 1);
    cxStream *s = OpenFileStream(file.c_str(), CX_STREAM_READ, nullptr);
    if (!s) Mismatch("open", 0, 1);
    int rw = 0, rh = 0, rn = 0;
    cxAviReader *r = OpenAviReader(s, &rw, &rh, &rn);
    if (frames == 0) {
        // An AVI without frames is no anim: the reader may refuse it.
        if (r) CloseAviReader(r);
        return;
    }
    if (!r) Mismatch("read", 1, 0);
    if (rw != w) Mismatch("width", w, rw);
    if (rh != h) Mismatch("height", h, rh);
    if (rn != frames) Mismatch("frames", frames, rn);
    for (int f = 0; f < frames; ++f) {
        uint32_t *px = ReadAviFrame(r, f);
        if (!px) Mismatch("frame", f, -1);
        // Flat blocks at a good quality come back within the rounding of
        // the colour conversion, away from their edges (the decoder's
        // chroma upsampling blends neighbouring blocks).
        if (quality >= 90) {
            const std::vector<uint32_t> &want = written[size_t(f)];
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const bool edge = (x % 16 < 2 && x >= 16) || (x % 16 >= 14 && (x / 16 + 1) * 16 < w) ||
                                      (y % 16 < 2 && y >= 16) || (y % 16 >= 14 && (y / 16 + 1) * 16 < h);
                    const size_t i = size_t(y) * w + x;
                    if (!edge && Near(want[i], px[i]) > 24) {
                        fprintf(stderr, "frame %d at %d,%d of %d x %d\n", f, x, y, w, h);
                        Mismatch("colour", long(want[i] & 0xFFFFFF), long(px[i] & 0xFFFFFF));
                    }
                }
        }
        free(px);
    }
    CloseAviReader(r);
}

// A sample value as a signed 16-bit level.
int32_t Level(const cxSampleData *d, const uint8_t *p) {
    if (d->bits == 8) return ((d->flags & CX_SND_SIGNED) ? int32_t(int8_t(p[0])) : int32_t(p[0]) - 128) * 256;
    return (d->flags & CX_SND_BIGENDIAN) ? int32_t(int16_t(uint16_t(p[0] << 8 | p[1])))
                                         : int32_t(int16_t(uint16_t(p[0] | p[1] << 8)));
}

void Wave(cxfuzz::Answers &in, const std::string &file) {
    cxSampleData d{};
    d.channels = 1 + in.Pick(2);
    d.bits = in.Bit() ? 16 : 8;
    d.flags = (in.Bit() ? CX_SND_SIGNED : 0) | (d.bits == 16 && in.Bit() ? CX_SND_BIGENDIAN : 0);
    if (d.bits == 16) d.flags |= CX_SND_SIGNED;
    d.bytesPerFrame = d.channels * d.bits / 8;
    d.formatCode = GetSampleFormatCode(d.bits, d.channels, d.flags);
    d.frames = in.U16() % 3000;
    static const uint32_t kPitch[] = {8000, 11025, 22050, 44100, 48000, 1, 0, 96000, 384000, 0xFFFFFFFFu};
    const uint32_t pitch = in.Bit() ? kPitch[in.Pick(10)] : in.U32();
    d.rate = pitch;
    std::vector<uint8_t> bytes(size_t(d.frames) * d.bytesPerFrame);
    const uint8_t fill = in.U8();
    for (uint8_t &b : bytes) b = in.Bit() ? in.U8() : fill;
    d.buffer = bytes.data();
    if (WriteWaveFile(file.c_str(), &d, pitch) != 0) Mismatch("write", 0, 1);

    cxSampleData *back = nullptr;
    uint32_t got = 0, rate = 0;
    int32_t code = 0;
    const int err = LoadSampleData(file.c_str(), "", "", &back, &got, &rate, &code, nullptr);
    if (d.frames == 0) {
        // A WAVE without sound is no sample.
        FreeSampleData(back);
        return;
    }
    if (err) {
        if (pitch >= 1000 && pitch <= 200000) Mismatch("load", 0, err);
        return;
    }
    if (back->frames != d.frames) Mismatch("frames", long(d.frames), long(back->frames));
    if (back->channels != d.channels) Mismatch("channels", long(d.channels), long(back->channels));
    if (back->bits != d.bits) Mismatch("bits", long(d.bits), long(back->bits));
    if (rate != pitch) Mismatch("rate", long(pitch), long(rate));
    const size_t values = size_t(d.frames) * d.channels, width = d.bits / 8;
    for (size_t i = 0; i < values; ++i) {
        const int32_t a = Level(&d, bytes.data() + i * width), b = Level(back, back->buffer + i * width);
        if (a != b) {
            fprintf(stderr, "value %zu\n", i);
            Mismatch("level", a, b);
        }
    }
    FreeSampleData(back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    cxfuzz::Answers in(data + 1, size - 1);
    const std::string file = cxfuzz::ScratchPath("writer");
    switch (data[0] % 3) {
    case 0: Gif(in, file); break;
    case 1: Avi(in, file); break;
    default: Wave(in, file); break;
    }
    unlink(file.c_str());
    return 0;
}
