// The sample commands of the "sound" library: loading, creating, mixing,
// splicing, playing, reading back and saving samples.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "display/events/event_pump.h"
#include "engine/lib/memblock/memblock.h"
#include "errors/errors.h"
#include "media/sound/audio_engine.h"
#include "media/sound/sample_channels.h"
#include "media/sound/sound_internal.h"
#include "media/sound/sound_library.h"
#include "platform/os_memory.h"
#include "platform/os_time.h"
#include "platform/os_wake.h"
#include "streams/whole_file.h"

namespace {

// The shell's finder of the sample-saver plug-in for a format.
cxPluginSampleSaver g_sampleSaver = nullptr;

// A finite value as a 64-bit integer, saturated.
int64_t Saturate64(double v) {
    // Values at or beyond ±9.2e18 clamp to that bound, which stays below 2^63, so the conversion
    // stays in range; callers pass only finite values.
    constexpr double kLimit = 9.2e18;
    return v >= kLimit ? int64_t(kLimit) : v <= -kLimit ? -int64_t(kLimit) : int64_t(v);
}

// Script panning values that ReadPanning compares exactly, before any clamping.
constexpr double kLeft = -90000, kRight = -80000, kCenter = -100000;

// *err comes from FindSample, and the pointer is only usable when *err is 0.
cxSample *SampleArg(lua_State *L, int index, int *err) {
    cxObjectID id;
    GetObjectIDArg(&id, L, index);
    cxSample *s = nullptr;
    *err = FindSample(id, &s);
    return s;
}

// Frees any sample already holding this number, so that the new one can take it; a nil id, meaning
// an automatic ID, frees nothing.
void FreeSampleByNumber(lua_State *L, const cxOptionalNumber &id) {
    if (id.wasNil) return;
    if (cxObjectHeader *old = LookupObject(&SoundState().samples, cxObjectID{id.value, nullptr}))
        FreeSampleRecord(L, reinterpret_cast<cxSample *>(old));
}

// Appends a sample holding data; pushes the automatic ID when asked for.
int AddSample(lua_State *L, const cxOptionalNumber &id, cxSampleData *data, uint32_t pitch, uintptr_t loader) {
    // calloc leaves every other field zero. On failure the data passed in is freed here, because
    // the caller has handed it over.
    auto *s = static_cast<cxSample *>(calloc(1, sizeof(cxSample)));
    if (!s) {
        FreeSampleData(data);
        return ERR_MEM;
    }
    InitObjectHeader(&s->header, CX_OBJ_SAMPLE, id.value, id.wasNil);
    s->data = data;
    // Full volume (64, the cap used everywhere) and centre panning (128, which ReadPanning gives
    // for kCenter).
    s->volume = 64;
    s->panning = 128;
    s->pitch = pitch;
    s->formatCode = data->formatCode;
    s->bytes = data->frames * data->bytesPerFrame;
    s->loader = loader;
    AddObject(&SoundState().samples, &s->header);
    // Returns what PushObjectID returns when the ID is automatic, and 0 otherwise.
    return id.wasNil ? PushObjectID(L, GetObjectID(&s->header)) : 0;
}

void ReadLoaderOptions(lua_State *L, int index, char *loaders, char *adapters) {
    loaders[0] = adapters[0] = 0;
    // Both strings stay empty when the option is absent or nil; any other value must be a table.
    if (lua_gettop(L) < index || lua_isnil(L, index)) return;
    luaL_checktable(L, index);
    GetTableString(L, index, "loader", loaders, 256, nullptr);
    GetTableString(L, index, "adapter", adapters, 256, nullptr);
}

// A pitch a channel can take: 256 and up, and no more than a 32-bit
// signed number holds (the channels' own type).
int CheckPitch(double p) {
    // The negated comparison also turns NaN away; 255.9 is refused.
    if (!(p >= 256)) return ERR_LOWFREQ;
    return p > 2147483647.0 ? ERR_OUTOFRANGE : 0;
}

int ReadPitchArg(lua_State *L, int index, uint32_t *pitch) {
    const double p = luaL_checknumber(L, index);
    if (int err = CheckPitch(p)) return err;
    *pitch = uint32_t(p);
    return 0;
}

// A value of a sample as a signed 16-bit number.
inline int32_t Sample16(const cxSampleData *d, const unsigned char *p) {
    // Unsigned 8-bit is recentred before scaling: 0x80 gives 0, 0xFF gives 32512, 0x00 gives
    // -32768.
    if (d->bits == 8) return (d->flags & CX_SND_SIGNED) ? int32_t(int8_t(p[0])) * 256 : (int32_t(p[0]) - 128) * 256;
    if (d->flags & CX_SND_BIGENDIAN) return int16_t(uint16_t(p[0] << 8 | p[1]));
    return int16_t(uint16_t(p[1] << 8 | p[0]));
}

// A value widened to 24 bits (MixSample).
inline int32_t Sample24(const cxSampleData *d, const unsigned char *p) {
    // Puts 8-bit and 16-bit data on one 24-bit scale: 8-bit 127 and 16-bit 32512 both give
    // 8323072.
    if (d->bits == 8) return (d->flags & CX_SND_SIGNED) ? int32_t(int8_t(p[0])) * 65536 : (int32_t(p[0]) - 128) * 65536;
    return Sample16(d, p) * 256;
}

void Put16(unsigned char *p, int32_t v, bool big) {
    // Only the low 16 bits are kept, so callers keep v within -32768..32767.
    const uint16_t u = uint16_t(int16_t(v));
    if (big) {
        p[0] = uint8_t(u >> 8);
        p[1] = uint8_t(u);
    } else {
        p[0] = uint8_t(u);
        p[1] = uint8_t(u >> 8);
    }
}

// Bytes of a memory block or an open file for CreateSample.
int ReadSourceBytes(lua_State *L, int table, const char *source, unsigned char *out, size_t bytes) {
    cxObjectID id{0, nullptr};
    // A missing id is a usage error for both sources.
    if (!GetTableObjectID(L, table, "id", &id, nullptr)) return ERR_WRONGUSAGE;
    if (!strcmp(source, "file")) {
        cxFileObjectFinder finder = GetFileObjectFinder();
        if (!finder) return ERR_FINDFILE;
        cxFileAccess file{};
        if (int err = finder(id, &file)) return err;
        if (file.openMode == 2) return ERR_WRITEONLY;
        // Any short read fails the whole call with ERR_READ.
        const size_t got = file.unbuffered ? ReadStream(file.stream, out, bytes) : ReadStreamData(file.stream, out, bytes);
        return got == bytes ? 0 : ERR_READ;
    }
    cxMemBlock *block = nullptr;
    if (int err = FindMemBlock(id, &block)) return err;
    int offset = 0;
    GetTableInt(L, table, "offset", &offset, nullptr);
    if (offset < 0) return ERR_SMPRANGE;
    // A block of known size is read only within it.
    if (block->size > 0 && (uint64_t(offset) + bytes > uint64_t(block->size))) return ERR_SMPRANGE;
    memcpy(out, block->data + offset, bytes);
    return 0;
}

}  // namespace

// Script formats 0 to 3 name the signed 8-bit and 16-bit codes; any other number gives -1, which
// callers refuse.
int ScriptFormatToCode(int format) {
    switch (format) {
    case 0: return CX_SMP_MONO8S;
    case 1: return CX_SMP_MONO16;
    case 2: return CX_SMP_STEREO8S;
    case 3: return CX_SMP_STEREO16;
    default: return -1;
    }
}

// Both 8-bit stereo codes give 2; mono 8-bit and any unknown code give 0.
int CodeToScriptFormat(int code) {
    switch (code) {
    case CX_SMP_STEREO8U:
    case CX_SMP_STEREO8S: return 2;
    case CX_SMP_MONO16: return 1;
    case CX_SMP_STEREO16: return 3;
    default: return 0;
    }
}

// The exact special values come first; anything else is clamped and truncated: 300 gives 255,
// 127.9 gives 127, -5 gives 0.
uint32_t ReadPanning(double v) {
    if (v == kLeft) return 0;
    if (v == kRight) return 255;
    if (v == kCenter) return 128;
    return v <= 0 ? 0 : (v >= 255 ? 255 : uint32_t(v));
}

int FindSample(cxObjectID id, cxSample **out) {
    cxObjectHeader *h = nullptr;
    int err = FindObject(&SoundState().samples, id, &h);
    *out = reinterpret_cast<cxSample *>(h);
    return err;
}

void FreeSampleRecord(lua_State *L, cxSample *s) {
    // Channels match samples by data pointer, so they are stopped here before the data is freed,
    // and no channel is left reading a freed buffer.
    RemoveObject(&SoundState().samples, &s->header);
    StopSampleChannels(s->data, -1);
    FreeSampleData(s->data);
    FreeObjectDataList(L, s->header.data);
    free(s);
}

void FreeAllSamples(lua_State *L) {
    while (cxObjectHeader *h = SoundState().samples.first) FreeSampleRecord(L, reinterpret_cast<cxSample *>(h));
}

int ConvertSampleFrames(lua_State *L, int options, const cxSampleData *src, unsigned char *out, uint32_t frames,
                        int code, uint32_t flags) {
    // Reads frames from the window [start, end), beginning offset frames into it; end 0 means the
    // sample's end, and loop (on by default) wraps the window.
    int start = 0, end = 0, offset = 0, loop = 1;
    if (options) {
        GetTableInt(L, options, "start", &start, nullptr);
        GetTableInt(L, options, "end", &end, nullptr);
        GetTableInt(L, options, "offset", &offset, nullptr);
        GetTableTruth(L, options, "loop", &loop, nullptr);
    }
    if (end == 0) end = int(src->frames);
    // Example: start 100, end 200, offset 90 with loop: output frame 0 reads source frame 190, and
    // output frame 10 wraps to source frame 100.
    if (start < 0 || offset < 0 || start >= end || uint32_t(end) > src->frames) return ERR_SMPRANGE;
    const bool toStereo = code == CX_SMP_STEREO8U || code == CX_SMP_STEREO8S || code == CX_SMP_STEREO16;
    // Every code at or above CX_SMP_MONO16 is treated as 16-bit.
    const bool to16 = code >= CX_SMP_MONO16;
    const bool toSigned8 = code == CX_SMP_MONO8S || code == CX_SMP_STEREO8S;
    const bool big = flags & CX_SND_BIGENDIAN;
    const uint32_t outBpf = GetBytesPerFrame(code), range = uint32_t(end - start);
    // Bytes of one value, which is where a stereo frame's right value starts.
    const uint32_t width = src->bits / 8;
    uint64_t pos = uint64_t(offset);
    for (uint32_t i = 0; i < frames; i++, pos++) {
        int32_t l = 0, r = 0;
        bool silent = false;
        if (pos >= range) {
            // pos keeps counting past range and is wrapped again each time it gets there; without
            // loop every frame from there on is silent.
            if (loop) pos %= range;
            else silent = true;
        }
        if (!silent) {
            const unsigned char *p = src->buffer + size_t(uint32_t(start) + uint32_t(pos)) * src->bytesPerFrame;
            l = Sample16(src, p);
            r = src->channels == 2 ? Sample16(src, p + width) : l;
        }
        unsigned char *o = out + size_t(i) * outBpf;
        const int32_t values[2] = {l, r};
        // A mono target takes only the left value, so a stereo source loses its right channel.
        for (int c = 0; c < (toStereo ? 2 : 1); c++) {
            const int32_t v = values[c];
            if (to16) {
                Put16(o + c * 2, v, big);
            } else {
                // Biasing negatives by 255 makes the shift round toward zero: -1 gives 0 and -256
                // gives -1.
                const int32_t s8 = (v < 0 ? v + 255 : v) >> 8;
                // Unsigned 8-bit output is offset by 128, so 0 is stored as 128.
                o[c] = toSigned8 ? uint8_t(int8_t(s8)) : uint8_t(s8 - 128);
            }
        }
        // Silent frames of unsigned 8-bit output hold 128, its midpoint.
        if (silent && !to16 && !toSigned8) memset(o, 128, outBpf);
    }
    return 0;
}

int WriteWaveFile(const char *name, const cxSampleData *d, uint32_t pitch) {
    const uint64_t bytes = uint64_t(d->frames) * d->bytesPerFrame;
    // The data is padded to a multiple of 4 bytes: 10 bytes become 12.
    const uint64_t padded = (bytes + 3) / 4 * 4;
    // The RIFF size field is 32 bits and must hold the padded data plus the 36 header bytes after
    // it.
    if (padded + 36 > 0xFFFFFFFFu) return ERR_WRONGUSAGE;
    // Written beside the file it replaces, which stays as it was unless all
    // of the new one is written.
    cxWholeFileStream file = OpenWholeFile(name, CX_STREAM_ADAPTERS);
    cxStream *f = file.get();
    if (!f) {
        SetErrorDetail(name);
        return ERR_WRITEFILE;
    }
    // Anything other than stereo is written as mono, and anything other than 16 bits as 8 bits.
    const uint32_t channels = d->channels == 2 ? 2 : 1, bits = d->bits == 16 ? 16 : 8;
    // Bytes per frame: 16-bit stereo gives 4.
    const uint32_t align = bits * channels / 8;
    int err = 0;
    // The 44-byte PCM header. The RIFF size counts everything after its own 8 bytes (padded data +
    // 36), while the data chunk size gives the unpadded byte count.
    bool ok = WriteStream(f, "RIFF", 4) == 4 && WriteLE32(f, int32_t(uint32_t(padded + 36))) == 4 &&
              WriteStream(f, "WAVEfmt ", 8) == 8 && WriteLE32(f, 16) == 4 && WriteLE16(f, 1) == 2 &&
              WriteLE16(f, int(channels)) == 2 && WriteLE32(f, int32_t(pitch)) == 4 &&
              WriteLE32(f, int32_t(pitch * align)) == 4 && WriteLE16(f, int(align)) == 2 &&
              WriteLE16(f, int(bits)) == 2 && WriteStream(f, "data", 4) == 4 &&
              WriteLE32(f, int32_t(uint32_t(bytes))) == 4;
    // A position of 44 confirms that the whole header reached the stream.
    if (!ok || SeekFileStream(f, 0, CX_SEEK_CURRENT) != 44) err = ERR_WRITE;
    // WAV holds 16-bit data little-endian and 8-bit data unsigned, so big-endian data has its byte
    // pairs swapped and signed bytes are flipped by XOR 0x80 (-1, 0xFF, becomes 0x7F).
    const bool swap = bits == 16 && (d->flags & CX_SND_BIGENDIAN);
    const bool flip = bits == 8 && (d->flags & CX_SND_SIGNED);
    if (!err && bytes) {
        if (swap || flip) {
            // The conversion works on copies of 64 KiB at a time, so the sample's own buffer is
            // never changed.
            std::vector<unsigned char> chunk;
            try {
                chunk.resize(65536);
            } catch (...) {
                err = ERR_MEM;
            }
            for (uint64_t at = 0; !err && at < bytes; at += chunk.size()) {
                const size_t n = size_t(bytes - at < chunk.size() ? bytes - at : chunk.size());
                memcpy(chunk.data(), d->buffer + at, n);
                if (swap)
                    for (size_t i = 0; i + 1 < n; i += 2) std::swap(chunk[i], chunk[i + 1]);
                else
                    for (size_t i = 0; i < n; i++) chunk[i] ^= 0x80;
                if (WriteStream(f, chunk.data(), n) != n) err = ERR_WRITE;
            }
        } else if (WriteStream(f, d->buffer, size_t(bytes)) != bytes) {
            err = ERR_WRITE;
        }
    }
    static const unsigned char zeros[4] = {0, 0, 0, 0};
    // The zero padding brings the file to the padded size the header declares.
    if (!err && padded > bytes && WriteStream(f, zeros, size_t(padded - bytes)) != padded - bytes) err = ERR_WRITE;
    if (!err && !CommitWholeFile(file)) err = ERR_CLOSEFILE;
    return err;
}

// ---- commands ----

int CmdLoadSample(lua_State *L) {
    CheckArgCount(L, 2, 3, 0, 0);
    cxOptionalNumber id;
    GetOptionalNumberArg(&id, L, 1);
    const char *file = GetFileNameArg(L, 2, 0, nullptr);
    char loaders[256], adapters[256];
    ReadLoaderOptions(L, 3, loaders, adapters);
    // With the sound off the command quietly does nothing; a negative result from EnsureAudio also
    // returns 0, while a positive one is returned as the error.
    if (SoundOff()) return 0;
    if (int r = EnsureAudio(L)) return r < 0 ? 0 : r;
    // The old sample under this number is freed before the load, so it is gone even when the load
    // fails.
    FreeSampleByNumber(L, id);
    PrintStatusMessage("Loading sample %s", file, 1);
    cxSampleData *data = nullptr;
    uint32_t bytes = 0, rate = 0;
    int32_t code = 0;
    uintptr_t loader = 0;
    int r = LoadSampleData(file, loaders, adapters, &data, &bytes, &rate, &code, &loader);
    // A loader that reports no rate gets 8000.
    if (!r) r = AddSample(L, id, data, rate ? rate : 8000, loader);
    // A failed load ends its progress line: what follows starts a line.
    if (r < 1000) PrintDoneMessage();
    else EndProgressLine();
    return r;
}

int CmdFreeSample(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    if (SoundOff()) return 0;
    int err = 0;
    cxSample *s = SampleArg(L, 1, &err);
    if (err) return err;
    FreeSampleRecord(L, s);
    return 0;
}

int CmdIsSample(lua_State *L) {
    CheckArgCount(L, 1, 2, 0, 0);
    const char *file = GetFileNameArg(L, 1, 0, nullptr);
    char loaders[256], adapters[256];
    ReadLoaderOptions(L, 2, loaders, adapters);
    // Needs neither the sound on nor the audio open.
    lua_pushnumber(L, IsSampleFile(file, loaders, adapters) ? 1 : 0);
    return 1;
}

int CmdPlaySample(lua_State *L) {
    CheckArgCount(L, 1, 8, 0, 0);
    if (SoundOff()) return 0;
    const int n = lua_gettop(L);
    // Arguments come as sample/options pairs: 3 arguments make 2 pairs, the second with a sample
    // and no options.
    const int pairs = (n + 1) / 2;
    if (pairs > 4) return ERR_WRONGUSAGE;
    if (int r = EnsureAudio(L)) return r < 0 ? 0 : r;
    std::vector<int> prepared;
    int err = 0;
    for (int p = 0; p < pairs && !err; p++) {
        const int at = 1 + 2 * p;
        uint32_t times = 1;
        int32_t time = -1, volume = -1, panning = -1, channel = 0;
        double pitch = -1;
        // The second argument of a pair is a table of options, a number of times, or nil.
        if (at + 1 <= n && lua_type(L, at + 1) == LUA_TTABLE) {
            const int t = at + 1;
            double v = 0;
            int found = 0;
            // time must be above 0 (which turns NaN away) and is clamped to the 32-bit signed
            // maximum; PlaySampleOnChannel reads it in milliseconds.
            if (GetTableDouble(L, t, "time", &v, &found)) {
                if (!(v > 0)) {
                    err = ERR_WRONGUSAGE;
                    break;
                }
                time = v > 2147483647.0 ? 2147483647 : int32_t(v);
            }
            double vol = 0;
            // Volume may be given as a number or as a percentage of 64; the result is clamped to
            // 0..64.
            if (GetTableNumberOrPercent(L, t, "volume", 64, 0, &vol, nullptr, nullptr)) {
                if (std::isnan(vol)) {
                    err = ERR_WRONGUSAGE;
                    break;
                }
                volume = vol <= 0 ? 0 : (vol >= 64 ? 64 : int32_t(vol));
            }
            if (GetTableDouble(L, t, "panning", &v, nullptr)) {
                if (std::isnan(v)) {
                    err = ERR_WRONGUSAGE;
                    break;
                }
                panning = int32_t(ReadPanning(v));
            }
            int ti = 0;
            if (GetTableInt(L, t, "times", &ti, nullptr)) {
                if (ti < 0) {
                    err = ERR_WRONGUSAGE;
                    break;
                }
                times = uint32_t(ti);
                // An explicit times overrides a play time given in the same table.
                time = -1;
            }
            GetTableDouble(L, t, "pitch", &pitch, nullptr);
            GetTableInt(L, t, "channel", &channel, nullptr);
        } else if (at + 1 <= n && !lua_isnil(L, at + 1)) {
            const double t = luaL_checknumber(L, at + 1);
            if (!(t >= 0)) {
                err = ERR_WRONGUSAGE;
                break;
            }
            // Times 0 is accepted, which plays with no end; larger counts clamp to 2^32 - 1.
            times = t > 4294967295.0 ? 0xFFFFFFFFu : uint32_t(t);
        }
        cxSample *s = SampleArg(L, at, &err);
        if (err) break;
        // Whatever the table left unset comes from the sample's stored settings.
        if (pitch == -1) pitch = s->pitch;
        if (volume == -1) volume = int32_t(s->volume);
        if (panning == -1) panning = int32_t(s->panning);
        if ((err = CheckPitch(pitch))) break;
        // Channel n is index n - 1, so the default 0 asks for the first free channel.
        if (channel < 0) {
            err = ERR_CHANNELRANGE;
            break;
        }
        int claimed = -1;
        cxObjectID id = GetObjectID(&s->header);
        err = PlaySampleOnChannel(L, s->data, id, s->data->formatCode, uint32_t(pitch), uint32_t(volume),
                                  uint32_t(panning), time, times, channel - 1, &claimed);
        // The channel it got, while it waits for the others, so that a
        // failing later pair can undo it.
        if (!err && std::atomic_ref<uint32_t>(GetAudioChannel(claimed)->kind).load() == CX_AUDIOCHANNEL_PREPARED)
            prepared.push_back(claimed);
    }
    // An error frees only the channels that are still prepared; any that the output started at
    // once keep playing.
    if (err) {
        for (int c : prepared) FreeChannel(c);
        return err;
    }
    // The prepared channels of every pair start only after all the pairs have succeeded.
    StartPreparedChannels();
    return 0;
}

int CmdStopSample(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    if (!SoundState().audioOpen) return 0;  // no sample lives: quietly nothing
    int err = 0;
    cxSample *s = SampleArg(L, 1, &err);
    if (err) return err;
    StopSampleChannels(s->data, -1);
    return 0;
}

int CmdSetVolume(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    if (!SoundState().audioOpen) return 0;  // no sample lives: quietly nothing
    int err = 0;
    cxSample *s = SampleArg(L, 1, &err);
    if (err) return err;
    // The number may be given as a percentage of 64; NaN is refused, and the value is clamped to
    // 0..64 and stored on the sample.
    const double v = GetNumberOrPercentArg(L, 2, 64, 0, nullptr);
    if (std::isnan(v)) return ERR_WRONGUSAGE;
    s->volume = v <= 0 ? 0 : (v >= 64 ? 64 : uint32_t(v));
    // With index -1 this reaches only the first channel that plays the sample.
    SetSampleChannelAttributes(s->data, -1, int32_t(s->volume), -1, -1);
    return 0;
}

int CmdSetPitch(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    if (!SoundState().audioOpen) return 0;  // no sample lives: quietly nothing
    int err = 0;
    cxSample *s = SampleArg(L, 1, &err);
    if (err) return err;
    uint32_t pitch = 0;
    if (int e = ReadPitchArg(L, 2, &pitch)) return e;
    s->pitch = pitch;
    // CheckPitch already keeps pitch within the 32-bit signed range.
    SetSampleChannelAttributes(s->data, int32_t(pitch > 0x7FFFFFFF ? 0x7FFFFFFF : pitch), -1, -1, -1);
    return 0;
}

int CmdSetPanning(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    if (!SoundState().audioOpen) return 0;  // no sample lives: quietly nothing
    int err = 0;
    cxSample *s = SampleArg(L, 1, &err);
    if (err) return err;
    const double v = luaL_checknumber(L, 2);
    if (std::isnan(v)) return ERR_WRONGUSAGE;
    // Stored on the sample for later plays, and applied to the first channel now playing it.
    s->panning = ReadPanning(v);
    SetSampleChannelAttributes(s->data, -1, -1, int32_t(s->panning), -1);
    return 0;
}

int CmdIsSamplePlaying(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    // No sample lives while the audio is not open (never opened, failed,
    // or closed, which frees every sample): none plays.
    if (!SoundState().audioOpen) {
        lua_pushnumber(L, 0);
        return 1;
    }
    int err = 0;
    cxSample *s = SampleArg(L, 1, &err);
    if (err) return err;
    lua_pushnumber(L, IsSampleDataPlaying(s->data) ? 1 : 0);
    return 1;
}

int CmdWaitSampleEnd(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    if (!SoundState().audioOpen) return 0;  // no sample lives: quietly nothing
    cxObjectID id;
    GetObjectIDArg(&id, L, 1);
    // The end of a sample wakes this thread (the driver when its last
    // frames have played, the fill that reaches it with an adapter): the
    // wait sleeps between pump turns instead of polling.
    OsCreateWakePipe(nullptr, nullptr);
    // 1 while it plays, 0 when it has ended, or an error code. A handler
    // that ran during the wait may have freed the sample or closed the
    // audio (which frees every sample): it plays no more.
    bool waited = false;
    // Before any wait, a missing sample is the caller's error; after a wait it means a handler
    // freed it, which counts as ended.
    auto playing = [&id, &waited]() -> int {
        if (!SoundState().audioOpen) return 0;
        cxSample *s = nullptr;
        if (int err = FindSample(id, &s)) return waited ? 0 : err;
        return IsSampleDataPlaying(s->data) ? 1 : 0;
    };
    for (;;) {
        if (int r = playing(); r != 1) return r;
        waited = true;
        int code = 0;
        // A nonzero result ends the wait with the code it gave, or with ERR_USERABORT when it gave
        // none.
        if (ProcessEvents(L, CX_PUMP_WAITING, 0, &code)) return code ? code : ERR_USERABORT;
        // Looked at after the turn that read the wake-ups, before the sleep.
        if (int r = playing(); r != 1) return r;
        if (int err = WaitForEvent(L, CX_PUMP_WAITING, 0, nullptr)) return err;
    }
}

int CmdGetSampleData(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    if (SoundOff()) return 0;  // no sample was loaded: quietly nothing
    int err = 0;
    cxSample *s = SampleArg(L, 1, &err);
    if (err) return err;
    const cxSampleData *d = s->data;
    // Values are interleaved by channel, and the table is indexed from 0, matching CreateSample.
    const uint32_t values = d->frames * d->channels;
    // The size hint is clamped to what an int holds.
    lua_createtable(L, int(values > 0x7FFFFFFF ? 0x7FFFFFFF : values), 0);
    for (uint32_t i = 0; i < values; i++) {
        const unsigned char *p = d->buffer + size_t(i) * (d->bits / 8);
        int32_t v;
        // 8-bit values are returned as -128..127, with unsigned data recentred: 200 gives 72.
        if (d->bits == 8) v = (d->flags & CX_SND_SIGNED) ? int32_t(int8_t(p[0])) : int32_t(p[0]) - 128;
        else v = Sample16(d, p);
        lua_pushnumber(L, v);
        lua_rawseti(L, -2, int(i));
    }
    // The second result is the frame count.
    lua_pushnumber(L, d->frames);
    return 2;
}

int CmdSaveSample(lua_State *L) {
    CheckArgCount(L, 2, 3, 0, 0);
    if (SoundOff()) return 0;  // no sample was loaded: quietly nothing
    int err = 0;
    cxSample *s = SampleArg(L, 1, &err);
    if (err) return err;
    const char *file = luaL_checklstring(L, 2, nullptr);
    // Format 0 writes a WAV file itself; any other format goes through the plug-in saver.
    const int format = lua_gettop(L) >= 3 ? int(luaL_checknumber(L, 3)) : 0;
    if (format == 0) return WriteWaveFile(file, s->data, s->pitch);
    const cxSampleData *d = s->data;
    cxSampleRequest req{};
    req.data = d->buffer;
    req.bytes = d->frames * d->bytesPerFrame;
    req.frames = d->frames;
    req.channels = d->channels;
    req.bits = d->bits;
    req.pitch = s->pitch;
    // The data's own flags are translated into the flags of the request.
    req.flags = ((d->flags & CX_SND_SIGNED) ? CX_SOUND_SIGNED : 0) | ((d->flags & CX_SND_BIGENDIAN) ? CX_SOUND_BIGENDIAN : 0);
    req.format = format;
    return SavePluginSample(format, file, &req);
}

int CmdCreateSample(lua_State *L) {
    CheckArgCount(L, 3, 5, 0, 0);
    cxOptionalNumber id;
    GetOptionalNumberArg(&id, L, 1);
    luaL_checktable(L, 2);
    uint32_t pitch = 0;
    if (int e = ReadPitchArg(L, 3, &pitch)) return e;
    const int format = lua_gettop(L) >= 4 && !lua_isnil(L, 4) ? int(luaL_checknumber(L, 4)) : 0;
    const int code = ScriptFormatToCode(format);
    if (code < 0) return ERR_WRONGUSAGE;
    const double framesArg = lua_gettop(L) >= 5 && !lua_isnil(L, 5) ? luaL_checknumber(L, 5) : 0;
    // Frames 0 means the count comes from the table for pcm; the file and memory sources need it
    // given.
    if (!(framesArg >= 0 && framesArg <= 0x7FFFFFFF)) return ERR_WRONGUSAGE;  // NaN too
    uint32_t frames = uint32_t(framesArg);
    if (SoundOff()) return 0;
    if (int r = EnsureAudio(L)) return r < 0 ? 0 : r;
    FreeSampleByNumber(L, id);
    // The default source is pcm, and sources are compared without regard to case.
    char source[16] = "pcm";
    GetTableString(L, 2, "source", source, sizeof source, nullptr);
    // Values per frame: a 16-bit code with 4 bytes per frame gives 2 channels.
    const uint32_t bpf = GetBytesPerFrame(code), channels = bpf / (code >= CX_SMP_MONO16 ? 2 : 1);
    unsigned char *data = nullptr;
    if (!StrCompareNoCase(source, "pcm")) {
        // The values from index 0 up to the first hole.
        uint32_t count = 0;
        // Counts the values from index 0 up to the first nil, read raw without metamethods.
        for (;; count++) {
            lua_rawgeti(L, 2, int(count));
            const bool end = lua_isnil(L, -1);
            lua_pop(L, 1);
            if (end) break;
        }
        if (frames == 0) {
            // When frames are inferred, an odd count of stereo values is refused: 5 values cannot
            // make whole frames.
            if (channels == 2 && (count & 1)) return ERR_WRONGUSAGE;
            frames = count / channels;
        }
        if (frames == 0) return ERR_WRONGUSAGE;
        size_t bytes = 0;
        // OsBlockBytes fails when frames times bytes per frame does not fit.
        if (!OsBlockBytes(frames, bpf, &bytes)) return ERR_MEM;
        // Values the table does not hold are out of range: known before
        // anything is allocated.
        if (uint64_t(frames) * channels > count) return ERR_SMPRANGE;
        data = static_cast<unsigned char *>(malloc(bytes));
        if (!data) return ERR_MEM;
        const int32_t lo = code >= CX_SMP_MONO16 ? -32768 : -128, hi = code >= CX_SMP_MONO16 ? 32767 : 127;
        for (uint32_t i = 0; i < frames * channels; i++) {
            lua_rawgeti(L, 2, int(i));
            const bool number = lua_type(L, -1) == LUA_TNUMBER;
            const double v = number ? lua_tonumber(L, -1) : 0;
            lua_pop(L, 1);
            // Each value must be a number within the format's signed range; 3.7 is stored as 3.
            // The 8-bit formats here are signed, and 16-bit values are stored little-endian.
            if (!number || !(v >= lo && v <= hi)) {  // NaN too
                free(data);
                return ERR_SMPRANGE;
            }
            if (code >= CX_SMP_MONO16) Put16(data + size_t(i) * 2, int32_t(v), false);
            else data[i] = uint8_t(int8_t(int32_t(v)));
        }
    } else if (!StrCompareNoCase(source, "file") || !StrCompareNoCase(source, "memory")) {
        if (frames == 0) return ERR_WRONGUSAGE;
        size_t bytes = 0;
        if (!OsBlockBytes(frames, bpf, &bytes)) return ERR_MEM;
        // Owned here until the sample takes it: reading the options may
        // raise a script error.
        std::unique_ptr<unsigned char, decltype(&free)> owned(static_cast<unsigned char *>(malloc(bytes)), &free);
        if (!owned) return ERR_MEM;
        char lower[16];
        // A lowercase copy of the name, since ReadSourceBytes compares it with strcmp.
        snprintf(lower, sizeof lower, "%s", !StrCompareNoCase(source, "file") ? "file" : "memory");
        if (int err = ReadSourceBytes(L, 2, lower, owned.get(), bytes)) return err;
        int swap = 0;
        GetTableTruth(L, 2, "swap", &swap, nullptr);
        data = owned.release();
        // swap reverses each byte pair of 16-bit data, turning big-endian input into the
        // little-endian order used for pcm.
        if (swap && code >= CX_SMP_MONO16)
            for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(data[i], data[i + 1]);
    } else {
        return ERR_WRONGUSAGE;
    }
    cxSampleData *d = nullptr;
    if (int err = WrapSampleData(data, frames, pitch, code, &d, nullptr)) return err;
    return AddSample(L, id, d, pitch, 0);
}

int CmdMixSample(lua_State *L) {
    // Takes an id, a frame count, a pitch and a format, then sample/options pairs; an odd number
    // of arguments after the fourth, such as 7 in all, is refused.
    CheckArgCount(L, 6, 0, 0, 0);
    if (SoundOff()) return 0;  // no sample was loaded: quietly nothing
    cxOptionalNumber id;
    GetOptionalNumberArg(&id, L, 1);
    const double framesArg = luaL_checknumber(L, 2);
    if (!(framesArg >= 1 && framesArg <= 0x7FFFFFFF)) return ERR_WRONGUSAGE;  // NaN too
    const uint32_t frames = uint32_t(framesArg);
    uint32_t pitch = 0;
    if (int e = ReadPitchArg(L, 3, &pitch)) return e;
    const int code = ScriptFormatToCode(int(luaL_checknumber(L, 4)));
    if (code < 0) return ERR_WRONGUSAGE;
    const int n = lua_gettop(L);
    if ((n - 4) % 2) return ERR_WRONGUSAGE;
    // step is the number of source frames to advance per output frame, position is the first
    // source frame, threshold is the output frame where the source begins, and length is how many
    // output frames it lasts (negative for no limit).
    struct Source {
        const cxSampleData *d;
        double step, position;
        int64_t threshold, length;
        bool loop;
        double scale;
    };
    std::vector<Source> sources;
    for (int at = 5; at < n; at += 2) {
        int err = 0;
        cxSample *s = SampleArg(L, at, &err);
        if (err) return err;
        luaL_checktable(L, at + 1);
        double srcPitch = s->pitch, offset = 0, threshold = 0, length = -1, scale = 1.0;
        int loop = 1;
        GetTableDouble(L, at + 1, "pitch", &srcPitch, nullptr);
        // Source pitches below 1 are refused.
        if (srcPitch < 1.0) return ERR_WRONGUSAGE;
        GetTableDouble(L, at + 1, "offset", &offset, nullptr);
        if (offset < 0) return ERR_SMPRANGE;
        GetTableDouble(L, at + 1, "threshold", &threshold, nullptr);
        GetTableDouble(L, at + 1, "length", &length, nullptr);
        GetTableTruth(L, at + 1, "loop", &loop, nullptr);
        GetTableDouble(L, at + 1, "scale", &scale, nullptr);
        // NaN and the infinities mean nothing here (and NaN slips past the
        // range checks above).
        if (!std::isfinite(srcPitch) || !std::isfinite(offset) || !std::isfinite(threshold) ||
            !std::isfinite(length) || !std::isfinite(scale))
            return ERR_WRONGUSAGE;
        // A 22050 source mixed at 44100 steps 0.5, so each source frame is used twice; offset is
        // floored to a whole frame.
        sources.push_back(Source{s->data, srcPitch / pitch, std::floor(offset), Saturate64(threshold),
                                 Saturate64(length), loop != 0, scale});
    }
    if (SoundOff()) return 0;
    if (int r = EnsureAudio(L)) return r < 0 ? 0 : r;
    FreeSampleByNumber(L, id);
    const uint32_t bpf = GetBytesPerFrame(code);
    // The output and the two 32-bit sums of every frame.
    size_t outBytes = 0, accBytes = 0;
    if (!OsBlockBytes(frames, bpf, &outBytes) || !OsBlockBytes(frames, 2 * sizeof(int32_t), &accBytes)) return ERR_MEM;
    auto *out = static_cast<unsigned char *>(malloc(outBytes));
    if (!out) return ERR_MEM;
    const bool stereo = code == CX_SMP_STEREO8S || code == CX_SMP_STEREO16, is16 = code >= CX_SMP_MONO16;
    // The sums are kept for one block of frames at a time (every source
    // adds its part of the block, then the block is converted), so they
    // stay in the cache; the output is the same as over all frames at once.
    constexpr uint32_t kBlock = 4096;
    std::vector<int32_t> acc;
    std::vector<bool> done;
    try {
        // The sums hold at most one block of left/right pairs, or fewer when the whole output is
        // shorter.
        acc.resize(std::min<size_t>(accBytes / sizeof(int32_t), size_t(kBlock) * 2));
        done.assign(sources.size(), false);
    } catch (...) {
        free(out);
        return ERR_MEM;
    }
    for (uint32_t b0 = 0; b0 < frames; b0 += kBlock) {
        const uint32_t b1 = b0 + std::min(kBlock, frames - b0);
        std::fill(acc.begin(), acc.begin() + ptrdiff_t(b1 - b0) * 2, 0);
        // Source by source in their order: each walks its own position
        // over the output.
        for (size_t s = 0; s < sources.size(); s++) {
            const Source &src = sources[s];
            const cxSampleData *d = src.d;
            // A source that has ended is skipped in later blocks; an empty sample adds nothing.
            if (done[s] || d->frames == 0) continue;
            const uint32_t width = d->bits / 8;
            // A negative threshold starts the source at output frame 0.
            const int64_t first = src.threshold > 0 ? src.threshold : 0;
            for (int64_t i = std::max<int64_t>(first, b0); i < int64_t(b1); i++) {
                const int64_t k = i - first;
                if (src.length >= 0 && k >= src.length) {
                    done[s] = true;
                    break;
                }
                // The position is computed from k rather than added up, so it does not drift:
                // offset 10, step 0.5 and k 7 give 13.5, which reads frame 13.
                double pos = src.position + double(k) * src.step;
                if (!(pos < double(d->frames))) {
                    // Past the end (or beyond what a double counts in frames).
                    if (!src.loop || !std::isfinite(pos)) {
                        done[s] = true;
                        break;
                    }
                    // With loop on, 1050.5 in a 1000-frame sample wraps to 50.5.
                    pos = std::fmod(pos, double(d->frames));
                }
                const uint64_t at = uint64_t(pos);
                const unsigned char *p = d->buffer + size_t(at) * d->bytesPerFrame;
                const int32_t l = Sample24(d, p), r = d->channels == 2 ? Sample24(d, p + width) : l;
                int32_t *a = &acc[size_t(i - b0) * 2];
                // Each scaled value is added in 64 bits, and the sum is clamped to ±0x7FFFFFFF
                // before it is stored back.
                const int64_t vl = a[0] + Saturate64(double(l) * src.scale);
                const int64_t vr = a[1] + Saturate64(double(r) * src.scale);
                a[0] = int32_t(vl < -0x7FFFFFFF ? -0x7FFFFFFF : (vl > 0x7FFFFFFF ? 0x7FFFFFFF : vl));
                a[1] = int32_t(vr < -0x7FFFFFFF ? -0x7FFFFFFF : (vr > 0x7FFFFFFF ? 0x7FFFFFFF : vr));
            }
        }
        for (uint32_t i = b0; i < b1; i++) {
            int32_t l = acc[size_t(i - b0) * 2], r = acc[size_t(i - b0) * 2 + 1];
            // Sums are clamped to 24 bits, then shifted down by 8 for 16-bit or 16 for 8-bit
            // output; mono averages the two with one more shift, so l = r = 8388607 gives 32767.
            l = l < -8388608 ? -8388608 : (l > 8388607 ? 8388607 : l);
            r = r < -8388608 ? -8388608 : (r > 8388607 ? 8388607 : r);
            unsigned char *o = out + size_t(i) * bpf;
            if (is16) {
                if (stereo) {
                    Put16(o, l >> 8, false);
                    Put16(o + 2, r >> 8, false);
                } else {
                    Put16(o, (l + r) >> 9, false);
                }
            } else if (stereo) {
                o[0] = uint8_t(int8_t(l >> 16));
                o[1] = uint8_t(int8_t(r >> 16));
            } else {
                o[0] = uint8_t(int8_t((l + r) >> 17));
            }
        }
    }
    cxSampleData *d = nullptr;
    if (int err = WrapSampleData(out, frames, pitch, code, &d, nullptr)) return err;
    return AddSample(L, id, d, pitch, 0);
}

int CmdCopySample(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    if (SoundOff()) return 0;  // no sample was loaded: quietly nothing
    int err = 0;
    cxSample *s = SampleArg(L, 1, &err);
    if (err) return err;
    cxOptionalNumber id;
    GetOptionalNumberArg(&id, L, 2);
    // Copying onto the sample's own number is refused, because freeing the target would free the
    // source.
    if (!id.wasNil && s->header.idPointer == nullptr && s->header.idNumber == id.value) return ERR_WRONGUSAGE;
    FreeSampleByNumber(L, id);
    cxSampleData *d = nullptr;
    if (int e = CopySampleData(s->data, &d)) return e;
    cxObjectData *data = nullptr;
    if (int e = CopyObjectDataList(L, s->header.data, &data)) {
        FreeSampleData(d);
        return e;
    }
    auto *c = static_cast<cxSample *>(calloc(1, sizeof(cxSample)));
    if (!c) {
        FreeSampleData(d);
        FreeObjectDataList(L, data);
        return ERR_MEM;
    }
    *c = *s;
    InitObjectHeader(&c->header, CX_OBJ_SAMPLE, id.value, id.wasNil);
    c->header.data = data;
    c->data = d;
    AddObject(&SoundState().samples, &c->header);
    return id.wasNil ? PushObjectID(L, GetObjectID(&c->header)) : 0;
}

int CmdInsertSample(lua_State *L) {
    CheckArgCount(L, 3, 5, 0, 0);
    if (SoundOff()) return 0;  // no sample was loaded: quietly nothing
    int err = 0;
    cxSample *src = SampleArg(L, 1, &err);
    if (err) return err;
    cxSample *dst = SampleArg(L, 2, &err);
    if (err) return err;
    if (src == dst) return ERR_WRONGUSAGE;
    // A playing destination is refused, because its buffer is about to be replaced.
    if (IsSampleDataPlaying(dst->data)) return ERR_MODIFYPSMP;
    const double posArg = luaL_checknumber(L, 3);
    double countArg = lua_gettop(L) >= 4 && !lua_isnil(L, 4) ? luaL_checknumber(L, 4) : 0;
    if (std::isnan(posArg) || std::isnan(countArg)) return ERR_WRONGUSAGE;
    const int options = lua_gettop(L) >= 5 && !lua_isnil(L, 5) ? (luaL_checktable(L, 5), 5) : 0;
    cxSampleData *d = dst->data;
    // A count of 0 or below, or above the source's length, takes the whole source: 800 from a
    // 500-frame source gives 500.
    uint32_t count = (countArg <= 0 || countArg > src->data->frames) ? src->data->frames : uint32_t(countArg);
    // The position is clamped to 0..frames, so past the end means appending.
    const uint32_t position = posArg <= 0 ? 0 : (posArg >= d->frames ? d->frames : uint32_t(posArg));
    const uint64_t total = uint64_t(d->frames) + count;
    size_t bytes = 0;
    if (!OsBlockBytes(total, d->bytesPerFrame, &bytes)) return ERR_MEM;
    // Owned here until the sample takes it: reading the options may raise
    // a script error.
    std::unique_ptr<unsigned char, decltype(&free)> buffer(static_cast<unsigned char *>(malloc(bytes)), &free);
    if (!buffer) return ERR_MEM;
    const size_t bpf = d->bytesPerFrame;
    // The new buffer is the old head, then the converted frames, then the old tail: with 1000
    // frames, position 400 and count 200, old frames 400..999 move to 600..1199.
    memcpy(buffer.get(), d->buffer, position * bpf);
    if (int e = ConvertSampleFrames(L, options, src->data, buffer.get() + position * bpf, count, d->formatCode, d->flags))
        return e;
    memcpy(buffer.get() + (size_t(position) + count) * bpf, d->buffer + position * bpf, (d->frames - position) * bpf);
    ReplaceSampleData(d, buffer.release(), uint32_t(total), d->formatCode, d->flags);
    // The cached byte count is recomputed from the frame count that ReplaceSampleData has just
    // updated.
    dst->bytes = d->frames * d->bytesPerFrame;
    return 0;
}

int GetSampleInfo(cxObjectID id, int32_t *code, const void **data, uint32_t *bytes, uint32_t *pitch) {
    // An unknown ID gives 0 rather than an error code, and each output pointer is filled only when
    // it is given.
    cxObjectHeader *h = LookupObject(&SoundState().samples, id);
    if (!h) return 0;
    auto *s = reinterpret_cast<cxSample *>(h);
    if (code) *code = s->data->formatCode;
    if (data) *data = s->data->buffer;
    if (bytes) *bytes = s->data->frames * s->data->bytesPerFrame;
    if (pitch) *pitch = s->pitch;
    return 1;
}

// A null saver makes every later plug-in save fail with ERR_UNKNOWNSMPOUT.
extern "C" void SetPluginSampleSaver(cxPluginSampleSaver saver) { g_sampleSaver = saver; }

extern "C" int SavePluginSample(int format, const char *file, cxSampleRequest *request) {
    return g_sampleSaver ? g_sampleSaver(format, file, request) : ERR_UNKNOWNSMPOUT;
}
