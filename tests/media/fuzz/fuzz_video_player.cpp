// The threaded video player against a decoder plug-in whose every answer
// comes from the input: the format it announces, packet kinds, sizes and
// times, the pictures (sizes, row lengths, planes, times, errors) and the
// sound blocks (byte counts, "more" flags, errors), seeks and frame counts.
// The rest of the input drives the player: pauses, resumes, seeks, size
// changes, volume, frame access while stopped, restarts. Every run ends
// with the player closed (its threads joined); a packet or stream the
// player did not give back is a finding, as is anything the sanitizers see.
//
// Input: a 16-bit length and the open's answers, a 16-bit length and the
// packets' answers, a 16-bit length and the pictures' answers, a 16-bit
// length and the sound's answers, then the driver's steps.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "engine/plugins/plugin_registry.h"
#include "media/video/video_player.h"
#include "platform/os_time.h"
#include "tests/media/fuzz/media_fuzz_support.h"

namespace {

struct FakePacket {
    uint32_t serial;
    uint8_t bytes[8];
};

struct FakeStream {
    cxfuzz::Answers packets, pictures, sound;
    cxVideoFormat format{};
    uint32_t next = 0;
    double clock = 0;
    std::mutex m;                  // picture buffers: decoding and frame access
    std::vector<uint8_t> planes[3];
};

struct Script {
    cxfuzz::Answers open;
    const uint8_t *packets = nullptr, *pictures = nullptr, *sound = nullptr;
    size_t packetsSize = 0, picturesSize = 0, soundSize = 0;
};

Script g_script;
std::atomic<int> g_livePackets{0}, g_liveStreams{0};

void *Open(const char *, cxVideoFormat *f) {
    cxfuzz::Answers &a = g_script.open;
    if (a.Pick(16) == 0) return nullptr;
    auto *st = new FakeStream;
    st->packets.Reset(g_script.packets, g_script.packetsSize);
    st->pictures.Reset(g_script.pictures, g_script.picturesSize);
    st->sound.Reset(g_script.sound, g_script.soundSize);
    f->width = a.Bit() ? int32_t(a.U8() % 64) + 1 : a.Size(32);
    f->height = a.Bit() ? int32_t(a.U8() % 48) + 1 : a.Size(24);
    f->duration = a.U32();
    static const int32_t kRates[] = {0, 8000, 11025, 22050, 44100, 48000, 96000, 384000, 384001, -1};
    f->audioRate = a.Bit() ? kRates[a.Pick(10)] : a.Size(22050);
    f->audioChannels = a.Bit() ? int32_t(a.Pick(3)) : a.Size(2);
    f->rgbOutput = a.Pick(3);
    f->flags = a.U8();
    f->frameDuration = a.Time(0.04);
    f->seekByBytes = a.Pick(2);
    f->byteRate = a.U32();
    st->format = *f;
    g_liveStreams++;
    return st;
}

void Close(void *h) {
    delete static_cast<FakeStream *>(h);
    g_liveStreams--;
}

int Next(void *h, cxVideoPacket *p) {
    auto *st = static_cast<FakeStream *>(h);
    cxfuzz::Answers &a = st->packets;
    if (a.Empty()) return -1;
    switch (a.Pick(8)) {
    case 0: return -1;
    case 1: return int(a.U8()) - 128;  // other answers than -1
    default: break;
    }
    auto *pk = static_cast<FakePacket *>(malloc(sizeof(FakePacket)));
    pk->serial = st->next++;
    for (uint8_t &b : pk->bytes) b = a.U8();
    g_livePackets++;
    p->data = pk;
    const uint8_t kind = a.U8();
    p->type = kind < 128 ? 0 : kind < 250 ? 1 : int32_t(kind);
    p->size = a.Size(4096);
    p->stream = a.U8();
    st->clock += st->format.frameDuration > 0 && st->format.frameDuration < 1 ? st->format.frameDuration : 0.04;
    p->pts = a.Time(st->clock);
    return 0;
}

void FreePacket(void *, cxVideoPacket *p) {
    if (!p->data) return;
    free(p->data);
    g_livePackets--;
}

// A plane of rows x rowLength bytes the decoder keeps until its next call.
uint8_t *Plane(FakeStream *st, int i, int32_t rowLength, int32_t rows, cxfuzz::Answers &a) {
    if (rowLength <= 0 || rows <= 0 || int64_t(rowLength) * rows > (int64_t{1} << 22)) return nullptr;
    std::vector<uint8_t> &v = st->planes[i];
    v.assign(size_t(rowLength) * size_t(rows), a.U8());
    return v.data();
}

int DecodeVideo(void *h, cxVideoPacket *p, cxVideoFrame *f) {
    auto *st = static_cast<FakeStream *>(h);
    cxfuzz::Answers &a = st->pictures;
    if (!p->data) return -1;
    std::lock_guard<std::mutex> lock(st->m);
    if (a.Pick(12) == 0) return int(a.U8()) - 100;  // a refused packet
    const cxVideoFormat &fmt = st->format;
    const int32_t w = a.Bit() ? fmt.width : a.Size(fmt.width);
    const int32_t hgt = a.Bit() ? fmt.height : a.Size(fmt.height);
    // The picture's buffers follow the size answered (the announced one
    // for 0); sizes no buffer could have get none.
    const int32_t ow = w > 0 ? std::min(w, 1 << 14) : fmt.width, oh = hgt > 0 ? std::min(hgt, 1 << 14) : fmt.height;
    // Row lengths around what the picture needs (the buffer always holds
    // what the answer says: the player may read all of it).
    auto row = [&](int32_t need) { return a.Bit() ? need : need + int32_t(a.U8() % 9) - 4; };
    if (fmt.rgbOutput) {
        f->rowLengths[0] = row(ow * 4);
        f->planes[0] = a.Pick(16) ? Plane(st, 0, f->rowLengths[0], oh, a) : nullptr;
    } else {
        f->rowLengths[0] = row(ow);
        f->rowLengths[1] = row((ow + 1) / 2);
        f->rowLengths[2] = row((ow + 1) / 2);
        f->planes[0] = Plane(st, 0, f->rowLengths[0], oh, a);
        const bool chroma = a.Pick(16) != 0;
        f->planes[1] = chroma ? Plane(st, 1, f->rowLengths[1], (oh + 1) / 2, a) : nullptr;
        f->planes[2] = chroma ? Plane(st, 2, f->rowLengths[2], (oh + 1) / 2, a) : nullptr;
    }
    f->width = w;
    f->height = hgt;
    f->pts = a.Time(p->pts);
    f->dts = a.Time(p->pts);
    f->repeat = a.Bit() ? 0 : a.Size(1);
    f->bytePosition = int64_t(a.U32());
    return 0;
}

int DecodeAudio(void *h, cxVideoPacket *p, cxVideoFrame *f) {
    auto *st = static_cast<FakeStream *>(h);
    cxfuzz::Answers &a = st->sound;
    if (!p->data || !f->buffer || f->size < 0) return -2;
    if (a.Empty()) return 0;
    int32_t n;
    switch (a.Pick(8)) {
    case 0: n = -1; break;
    case 1: n = -2 - int32_t(a.U8()); break;
    case 2: n = f->size; break;
    case 3: n = f->size + 1 + int32_t(a.U8()); break;  // claims more than it was given
    case 4: n = int32_t(a.U8()) | 1; break;            // not whole frames
    default: n = int32_t(a.U16() % 8192) & ~3; break;
    }
    // It writes no more than it was given, whatever it answers.
    if (n > 0) memset(f->buffer, a.U8(), size_t(n < f->size ? n : f->size));
    f->more = a.Pick(3) == 0;
    return n;
}

int Seek(void *h, int64_t, int) {
    auto *st = static_cast<FakeStream *>(h);
    st->clock = 0;
    return st->packets.Pick(4) == 0 ? -1 : 0;
}

void Flush(void *) {}
int64_t Frames(void *h) { return int64_t(static_cast<FakeStream *>(h)->packets.U64()); }
const char *Format(void *) { return nullptr; }

cxPlugin *Plugin() {
    static cxPlugin p = [] {
        cxPlugin q{};
        q.capabilities = CX_CAP_VIDEO;
        q.name = q.moduleName = "fuzzvideo";
        q.tag = CX_PLUGIN_RECORD_TAG;
        q.OpenVideo = Open;
        q.CloseVideo = Close;
        q.NextPacket = Next;
        q.FreePacket = FreePacket;
        q.DecodeVideoFrame = DecodeVideo;
        q.DecodeAudioFrame = DecodeAudio;
        q.SeekVideo = Seek;
        q.FlushAudio = Flush;
        q.FlushVideo = Flush;
        q.GetVideoFrames = Frames;
        q.GetVideoFormat = Format;
        return q;
    }();
    return &p;
}

// Reads every pixel of a presented picture (the sanitizers see overruns).
std::atomic<uint32_t> g_sink{0};
void Observe(cxVideoPlayer *, const uint32_t *argb, int32_t width, int32_t height, int32_t rowLength, double) {
    if (width < 1 || height < 1 || rowLength < width) abort();
    uint32_t x = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t i = 0; i < width; ++i) x ^= argb[size_t(y) * size_t(rowLength) + size_t(i)];
    g_sink.fetch_xor(x);
}

double NowMs() {
    cxOsTimeVal t;
    OsGetMonotonicTime(&t);
    return double(t.seconds) * 1000.0 + double(t.microseconds) / 1000.0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    lua_State *L = cxfuzz::SoundState();
    static const bool once = [] {
        AddCapabilityEntry(Plugin(), CX_CAP_VIDEO);
        SetVideoPictureObserverForTests(Observe);
        return true;
    }();
    (void)once;

    cxfuzz::Sections s{data, size};
    const uint8_t *open = nullptr, *steps = nullptr;
    size_t openSize = 0, stepsSize = 0;
    s.Next(&open, &openSize);
    s.Next(&g_script.packets, &g_script.packetsSize);
    s.Next(&g_script.pictures, &g_script.picturesSize);
    s.Next(&g_script.sound, &g_script.soundSize);
    s.Next(&steps, &stepsSize, true);
    g_script.open.Reset(open, openSize);
    cxfuzz::Answers d(steps, stepsSize);

    cxVideoPlayer *p = nullptr;
    int32_t w = 0, h = 0;
    uint32_t duration = 0;
    int seekable = 0;
    uintptr_t loaderId = 0;
    if (OpenVideoPlayer("fuzz:video", "fuzzvideo", "", &p, &w, &h, &duration, &seekable, &loaderId) == 0) {
        if (w < 1 || h < 1 || w > 16384 || h > 16384) abort();
        cxVideoStart start{};
        start.id = cxObjectID{1, nullptr};
        start.width = d.Bit() ? w : int32_t(d.U8() % 80) - 8;
        start.height = d.Bit() ? h : int32_t(d.U8() % 60) - 8;
        start.volume = d.U8();
        start.smooth = d.Bit();
        start.channel = -1;
        bool running = StartVideoPlayback(L, p, &start) == 0;
        // A few steps within a short time, so that runs stay quick.
        const double until = NowMs() + 40;
        std::vector<uint32_t> copy;
        for (int step = 0; step < 24 && NowMs() < until; ++step) {
            switch (d.Pick(12)) {
            case 0: PauseVideoPlayer(p); break;
            case 1: ResumeVideoPlayer(p); break;
            case 2: SeekVideoPlayer(p, d.Bit() ? d.U16() : d.U32()); break;
            case 3: {
                const int32_t nw = int32_t(d.U8() % 96) - 4, nh = int32_t(d.U8() % 72) - 4;
                SetVideoPlayerGeometry(p, int32_t(d.U8()) - 128, int32_t(d.U8()) - 128, nw, nh, d.Bit());
                break;
            }
            case 4: SetVideoPlayerVolume(p, d.U8()); break;
            case 5: {
                const int32_t cw = int32_t(d.U8() % 40) + 1, ch = int32_t(d.U8() % 30) + 1;
                copy.assign(size_t(cw) * size_t(ch), 0);
                CopyVideoPlayerPicture(p, copy.data(), cw, cw, ch);
                break;
            }
            case 6:
                RedrawVideoPlayer(p);
                GetVideoPlaybackTime(p);
                HasVideoPlayerEnded(p);
                break;
            case 7:
                StopVideoPlayer(p, 0);
                running = false;
                break;
            case 8:
                if (!running) running = StartVideoPlayback(nullptr, p, &start) == 0;
                break;
            case 9:
                // Frame access is for a stopped player.
                if (!IsVideoPlayerRunning(p)) {
                    const uint32_t *px = nullptr;
                    int32_t fw = 0, fh = 0;
                    if (GetVideoFrameAt(p, int64_t(d.U16() % 8), d.Pick(2), &px, &fw, &fh) == 0 && px)
                        Observe(p, px, fw, fh, fw, 0);
                }
                break;
            case 10: SetVideoPlayerSuspended(p, d.Bit()); break;
            default: OsDelayMs(1 + d.Pick(6)); break;
            }
        }
        cxVideoStats st{};
        GetVideoPlayerStats(p, &st);
        GetVideoFrameCount(p);
        CloseVideoPlayer(p);
    }
    // Every packet and stream the decoder gave out came back.
    if (g_livePackets.load() != 0 || g_liveStreams.load() != 0) {
        fprintf(stderr, "decoder records not given back: %d packets, %d streams\n", g_livePackets.load(),
                g_liveStreams.load());
        abort();
    }
    return 0;
}
