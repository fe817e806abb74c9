// What a sound-loader plug-in answers, from the input: the format OpenStream
// tells (frames, channels, bits, rate, flags, subsongs, bit rate), how many
// frames each StreamSamples call delivers and whether it says the end came,
// seek answers and format names. The player loads samples through it
// (LoadSample), opens, plays, seeks, pauses and queries music through it
// (OpenMusic and the rest) and probes it (IsSample, IsMusic). Every stream
// it opened must be closed at the end of a run.
//
// Input: a 16-bit length and the open's answers, a 16-bit length and the
// sample reads' answers, then the commands' steps.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "engine/plugins/plugin_registry.h"
#include "media/sound/sound_internal.h"
#include "platform/os_time.h"
#include "tests/media/fuzz/media_fuzz_support.h"

namespace {

struct FakeStream {
    cxfuzz::Answers reads;
    cxSoundFormat format{};
    uint32_t ownFrameBytes = 0;  // what a frame weighs in the format it told
};

cxfuzz::Answers g_open;
const uint8_t *g_reads = nullptr;
size_t g_readsSize = 0;
std::atomic<int> g_liveStreams{0};

void *Open(const char *, cxSoundFormat *f) {
    cxfuzz::Answers &a = g_open;
    if (a.Empty() || a.Pick(16) == 0) return nullptr;
    auto *st = new FakeStream;
    st->reads.Reset(g_reads, g_readsSize);
    static const uint32_t kBits[] = {8, 16, 0, 4, 12, 24, 32, 15};
    // Rates stay under 400,001 Hz: higher ones are refused at open
    // (ARateBeyondWhatPlaysIsRefusedAtOpen), and the time goes to what plays.
    static const uint32_t kRates[] = {8000, 22050, 44100, 48000, 0, 1, 96000, 384000, 400000};
    // Frame counts stay under 2^22: a sample is read whole into one
    // allocation of the announced size; counts past 2 GiB are refused
    // (AHugeFrameCountIsRefusedBeforeAllocating) and those just under
    // would spend each run filling memory.
    f->frames = a.Bit() ? a.U16() : a.U32() % (1u << 22);
    f->channels = a.Bit() ? 1 + a.Pick(2) : a.U32();
    f->bits = a.Bit() ? kBits[a.Pick(2)] : a.Bit() ? kBits[a.Pick(8)] : a.U32();
    f->rate = a.Bit() ? kRates[a.Pick(9)] : a.U32() % 400001;
    f->flags = a.U8();
    f->subsongs = a.Bit() ? a.Pick(4) : a.U32();
    f->bitRate = a.U32();
    st->format = *f;
    // The loader writes whole frames of the format it told, as far as that
    // format is one it could write at all.
    if (f->channels >= 1 && f->channels <= 8 && f->bits >= 1 && f->bits <= 32)
        st->ownFrameBytes = (f->channels * f->bits + 7) / 8;
    g_liveStreams++;
    return st;
}

void Close(void *h) {
    delete static_cast<FakeStream *>(h);
    g_liveStreams--;
}

int SeekStream(void *h, int64_t) { return static_cast<FakeStream *>(h)->reads.Pick(4) == 0 ? -1 : 0; }

int Samples(void *h, cxStreamRequest *r) {
    auto *st = static_cast<FakeStream *>(h);
    cxfuzz::Answers &a = st->reads;
    if (a.Empty()) {
        r->delivered = 0;
        r->ended = 1;
        return 0;
    }
    int32_t n;
    switch (a.Pick(6)) {
    case 0: n = r->frames; break;
    case 1: n = r->frames + 1 + int32_t(a.U8()); break;  // says more than asked
    case 2: n = -int32_t(a.U8()) - 1; break;
    case 3: n = int32_t(a.U32()); break;
    default: n = int32_t(a.U16() % 4096); break;
    }
    const int32_t written = n < 0 ? 0 : n < r->frames ? n : r->frames;
    if (r->buffer && written > 0 && st->ownFrameBytes)
        memset(r->buffer, a.U8(), size_t(written) * st->ownFrameBytes);
    r->delivered = n;
    r->ended = a.Pick(4) == 0;
    return 0;
}

const char *Name(void *h) {
    auto *st = static_cast<FakeStream *>(h);
    return st->reads.Bit() ? nullptr : "Fuzz format";
}

cxPlugin *Plugin() {
    static cxPlugin p = [] {
        cxPlugin q{};
        q.capabilities = CX_CAP_SOUNDLOADER;
        q.name = q.moduleName = "fuzzsound";
        q.tag = CX_PLUGIN_RECORD_TAG;
        q.OpenStream = Open;
        q.CloseStream = Close;
        q.SeekStream = SeekStream;
        q.StreamSamples = Samples;
        q.GetFormatName = Name;
        return q;
    }();
    return &p;
}

void PushOptions(lua_State *L) {
    lua_newtable(L);
    lua_pushstring(L, "loader");
    lua_pushstring(L, "fuzzsound");
    lua_settable(L, -3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    lua_State *L = cxfuzz::SoundState();
    static const bool once = [] {
        AddCapabilityEntry(Plugin(), CX_CAP_SOUNDLOADER);
        return true;
    }();
    (void)once;
    cxfuzz::Sections s{data, size};
    const uint8_t *open = nullptr, *steps = nullptr;
    size_t openSize = 0, stepsSize = 0;
    s.Next(&open, &openSize);
    s.Next(&g_reads, &g_readsSize);
    s.Next(&steps, &stepsSize, true);
    g_open.Reset(open, openSize);
    cxfuzz::Answers d(steps, stepsSize);

    auto id = [&](lua_State *Ls) { lua_pushnumber(Ls, 1); };
    auto idAndTimes = [&](lua_State *Ls) {
        id(Ls);
        lua_newtable(Ls);
        lua_pushstring(Ls, "times");
        lua_pushnumber(Ls, d.Pick(3));
        lua_settable(Ls, -3);
    };
    cxOsTimeVal t0;
    OsGetMonotonicTime(&t0);
    for (int step = 0; step < 16 && !d.Empty(); ++step) {
        switch (d.Pick(14)) {
        case 0:
            cxfuzz::Call(L, "LoadSample", [&] {
                id(L);
                lua_pushstring(L, "fuzz:sample");
                PushOptions(L);
            });
            break;
        case 1:
            cxfuzz::Call(L, "PlaySample", [&] { idAndTimes(L); });
            break;
        case 2: cxfuzz::Call(L, "StopSample", [&] { id(L); }); break;
        case 3:
            cxfuzz::Call(L, "OpenMusic", [&] {
                id(L);
                lua_pushstring(L, "fuzz:music");
                PushOptions(L);
            });
            break;
        case 4:
            cxfuzz::Call(L, "PlayMusic", [&] { idAndTimes(L); });
            break;
        case 5:
            cxfuzz::Call(L, "SeekMusic", [&] {
                id(L);
                lua_pushnumber(L, d.Bit() ? double(d.U16()) : double(d.U32()));
            });
            break;
        case 6: cxfuzz::Call(L, "PauseMusic", [&] { id(L); }); break;
        case 7: cxfuzz::Call(L, "ResumeMusic", [&] { id(L); }); break;
        case 8: cxfuzz::Call(L, "StopMusic", [&] { id(L); }); break;
        case 9:
            cxfuzz::Call(L, "IsSample", [&] {
                lua_pushstring(L, "fuzz:probe");
                PushOptions(L);
            });
            cxfuzz::Call(L, "IsMusic", [&] {
                lua_pushstring(L, "fuzz:probe");
                PushOptions(L);
            });
            break;
        case 10: {
            // Every attribute of the sample and the music.
            lua_settop(L, 0);
            for (int sel = 0; sel < 48; ++sel) {
                PushSoundAttribute(L, 2, cxObjectID{1, nullptr}, sel);
                PushSoundAttribute(L, 33, cxObjectID{1, nullptr}, sel);
                lua_settop(L, 0);
            }
            break;
        }
        case 11:
            cxfuzz::Call(L, "GetSampleData", [&] { id(L); });
            break;
        case 12: cxfuzz::Call(L, "CloseMusic", [&] { id(L); }); break;
        default: OsDelayMs(1 + d.Pick(8)); break;
        }
        cxOsTimeVal t;
        OsGetMonotonicTime(&t);
        if ((t.seconds - t0.seconds) * 1000 + (t.microseconds - t0.microseconds) / 1000 > 60) break;
    }
    StopAllPlayback(L);
    cxfuzz::Call(L, "CloseMusic", [&] { id(L); });
    cxfuzz::Call(L, "FreeSample", [&] { id(L); });
    if (g_liveStreams.load() != 0) {
        fprintf(stderr, "sound streams not closed: %d\n", g_liveStreams.load());
        abort();
    }
    return 0;
}
