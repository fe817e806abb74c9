// Music on channels: streams decoded into two one-second halves by a
// thread of their own while the channel's pull plays the other half, and
// Protracker modules rendered by the pull itself.
#include "media/sound/music_channels.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "errors/errors.h"
#include "media/sound/protracker.h"
#include "media/sound/shared_fields.h"
#include "platform/alsa/os_alsa.h"
#include "platform/os_memory.h"
#include "platform/os_time.h"
#include "platform/os_wake.h"

/* The two halves of a music stream and the thread that refills them. */
struct cxMusicBuffer {
    unsigned char *halves[2];
    uint32_t halfFrames; /* the stream's rate: one second */
    uint32_t bytesPerFrame;
    /* The fill side (the thread that plays). */
    uint32_t framesLeft;
    uint32_t playing;
    uint32_t lastHalf;
    /* Shared: a half is ready once decoded; finalFrames >= 0 marks the
       half in which the music ends. */
    std::atomic<uint32_t> ready[2];
    std::atomic<int32_t> finalFrames[2];
    /* The refilling thread's side. */
    cxOsThread *thread;
    cxOsMutex *mutex;
    cxOsCondition *condition;
    std::atomic<uint32_t> quit;
    uint32_t decodeEnded;
    uint32_t pass;
    uint32_t times;
    uint32_t startFrame;
    cxSoundStream *stream;
};

namespace {

cxPluginTimeVal SecondFromNow() {
    const uint64_t us = NowMicroseconds() + 1000000;
    return cxPluginTimeVal{int64_t(us / 1000000), int64_t(us % 1000000)};
}

// Whether a stream can start a pass again from its first frame.
bool CanLoop(const cxSoundStream *s) {
    return s->type == CX_SST_8SVX || s->type == CX_SST_16SV || s->type == CX_SST_WAVE || s->type == CX_SST_PLUGIN;
}

// Decodes one half: loops the stream while passes remain, and marks the
// half in which the music ends.
void DecodeHalf(cxMusicBuffer *m, uint32_t h) {
    unsigned char *out = m->halves[h];
    uint32_t done = 0;
    bool rewound = false;
    while (done < m->halfFrames && !m->decodeEnded) {
        const uint32_t want = m->halfFrames - done;
        int ended = 0;
        const uint32_t n = DecodeSoundStream(m->stream, out + size_t(done) * m->bytesPerFrame, want, &ended);
        done += n;
        if (n == want && !ended) break;
        // The end of a pass (or of the data that could be read): another
        // pass unless this was the last, or a pass from the start that
        // gave nothing.
        if ((m->times == 0 || m->pass < m->times) && CanLoop(m->stream) && !(rewound && n == 0)) {
            RewindSoundStream(m->stream, 0);
            m->pass++;
            rewound = true;
            continue;
        }
        m->decodeEnded = 1;
    }
    m->finalFrames[h].store(m->decodeEnded ? int32_t(done) : -1);
    m->ready[h].store(1);
}

void MusicThread(void *argument) {
    cxOsThread *self = OsGetThreadHandle(argument);
    auto *m = static_cast<cxMusicBuffer *>(OsGetThreadUserData(self));
    OsPrepareThread();
    OsSignalThreadStarted(self);
    OsLockMutex(m->mutex);
    for (;;) {
        while (!m->quit.load() && (m->decodeEnded || (m->ready[0].load() && m->ready[1].load())))
            OsWaitCondition(m->condition, m->mutex, 0);
        if (m->quit.load()) break;
        OsUnlockMutex(m->mutex);
        for (uint32_t h = 0; h < 2; h++)
            if (!m->ready[h].load() && !m->decodeEnded && !m->quit.load()) DecodeHalf(m, h);
        OsLockMutex(m->mutex);
    }
    OsUnlockMutex(m->mutex);
    OsWaitThreadEnd(self);
}

void WakeMusicThread(cxMusicBuffer *m) {
    if (!m->thread) return;
    OsLockMutex(m->mutex);
    OsSignalCondition(m->condition);
    OsUnlockMutex(m->mutex);
}

void FreeMusicBuffer(cxMusicBuffer *m) {
    if (!m) return;
    if (m->thread) {
        OsLockMutex(m->mutex);
        m->quit.store(1);
        OsRequestThreadQuit(m->thread);
        OsSignalCondition(m->condition);
        OsUnlockMutex(m->mutex);
        OsEndThread(m->thread);
    }
    if (m->condition) OsFreeCondition(m->condition);
    if (m->mutex) OsFreeMutex(m->mutex);
    free(m->halves[0]);
    delete m;
}

// A stream's pull: the half that plays, then the next once decoded.
int32_t PullStream(cxAudioChannel *ch, unsigned char *out, int32_t frames, int *ended) {
    cxMusicBuffer *m = ch->music;
    if (!m || LoadShared(ch->finished)) {
        *ended = 1;
        return 0;
    }
    if (LoadShared(ch->firstFill)) {
        int64_t expected = 0;
        ch->stream->playStartUs.compare_exchange_strong(expected, int64_t(NowMicroseconds()));
        StoreShared(ch->firstFill, 0u);
    }
    const uint32_t bpf = m->bytesPerFrame;
    int32_t done = 0;
    while (done < frames) {
        if (m->framesLeft == 0) {
            if (m->lastHalf) break;
            const uint32_t next = 1 - m->playing;
            // The next half is not decoded yet: give what there is.
            if (!m->ready[next].load()) return done;
            m->ready[m->playing].store(0);
            m->playing = next;
            const int32_t final = m->finalFrames[next].load();
            if (final >= 0) {
                m->framesLeft = uint32_t(final);
                m->lastHalf = 1;
                StoreShared(ch->finalHalfFrames, uint32_t(final));
            } else {
                m->framesLeft = m->halfFrames;
            }
            WakeMusicThread(m);
            continue;
        }
        const uint32_t size = m->lastHalf ? LoadShared(ch->finalHalfFrames) : m->halfFrames;
        uint32_t n = m->framesLeft < uint32_t(frames - done) ? m->framesLeft : uint32_t(frames - done);
        memcpy(out + size_t(done) * bpf, m->halves[m->playing] + size_t(size - m->framesLeft) * bpf, size_t(n) * bpf);
        m->framesLeft -= n;
        done += int32_t(n);
    }
    if (done < frames) {
        // The music has played out.
        const cxObjectID id{ch->id.number, ch->id.pointer};
        if (GetAudioEventHook(CX_AEV_MUSICEND)) QueueAudioEvent(CX_AEV_MUSICEND, id, 0, 0, 0, 1);
        ch->endTime = SecondFromNow();
        StoreShared(ch->finished, 1u);
        *ended = 1;
    }
    return done;
}

// A module's pull: it renders for ever.
int32_t PullModule(cxAudioChannel *ch, unsigned char *out, int32_t frames, int *) {
    // A wait for the position this block reached ends now.
    if (RenderModuleBlock(ch->module, reinterpret_cast<int16_t *>(out), uint32_t(frames))) OsWakeMainThread();
    return frames;
}

// After the output let go of a stream's channel: the decoding ends and the
// stream keeps its place (pause) or goes back to its start.
void FinishStream(cxAudioChannel *ch, cxSoundStream *s, int pause, uint32_t *passOut, uint32_t *frameOut) {
    cxMusicBuffer *m = ch->music;
    const uint32_t startFrame = m ? m->startFrame : s->position;
    const uint32_t pass = LoadShared(ch->pass);
    FreeMusicBuffer(m);
    ch->music = nullptr;
    const int64_t start = s->playStartUs.exchange(0);
    if (pause) {
        uint32_t passes = 0;
        if (start) {
            const uint64_t now = NowMicroseconds();
            const uint32_t elapsed = uint32_t(now > uint64_t(start) ? (now - uint64_t(start)) / 1000 : 0);
            s->playPosition += elapsed;
            uint64_t at = uint64_t(s->positionTime.seconds) * 1000 + s->positionTime.microseconds / 1000 + elapsed;
            const uint64_t duration = (s->rate && s->length != CX_SND_UNKNOWN_LENGTH) ? uint64_t(s->length) * 1000 / s->rate : 0;
            if (duration) {
                passes = uint32_t(at / duration);
                at %= duration;
            }
            s->positionTime.seconds = uint32_t(at / 1000);
            s->positionTime.microseconds = uint32_t(at % 1000 * 1000);
            const uint32_t frame = uint32_t(at * s->rate / 1000);
            RewindSoundStream(s, frame);
        } else {
            RewindSoundStream(s, startFrame);
        }
        if (passOut) *passOut = pass + passes;
        if (frameOut) *frameOut = s->position;
    } else {
        RewindSoundStream(s, 0);
        s->position = 0;
        s->positionTime = {0, 0};
        s->playPosition = 0;
        if (passOut) *passOut = 1;
        if (frameOut) *frameOut = 0;
    }
}

// A music channel freed: a stream that played (or played out) is stopped
// and goes back to its start; the halves of one still being set up go.
void ReleaseMusic(cxAudioChannel *ch) {
    const uint32_t kind = LoadShared(ch->kind);
    if (ch->stream && (kind == CX_AUDIOCHANNEL_MUSIC ||
                       (kind == CX_AUDIOCHANNEL_ENDED && ch->previousKind == CX_AUDIOCHANNEL_MUSIC))) {
        FinishStream(ch, ch->stream, 0, nullptr, nullptr);
        return;
    }
    FreeMusicBuffer(ch->music);
    ch->music = nullptr;
}

const cxChannelSource kStreamSource = {PullStream, ReleaseMusic};
const cxChannelSource kModuleSource = {PullModule, ReleaseMusic};

int StartStreamChannel(cxAudioChannel *ch, cxSoundStream *s) {
    const uint32_t bpf = s->transferUnit ? s->transferUnit : GetBytesPerFrame(s->formatCode);
    if (s->rate == 0 || bpf == 0) return ERR_OPENAUDIO;
    // Two halves of one second each.
    size_t bytes = 0;
    if (!OsBlockBytes(uint64_t(s->rate) * 2, bpf, &bytes)) return ERR_MEM;
    auto *m = new (std::nothrow) cxMusicBuffer{};
    if (!m) return ERR_MEM;
    m->halfFrames = s->rate;
    m->bytesPerFrame = bpf;
    m->stream = s;
    m->times = ch->times;
    m->pass = LoadShared(ch->pass);
    m->startFrame = s->position;
    m->halves[0] = static_cast<unsigned char *>(malloc(bytes));
    if (!m->halves[0]) {
        delete m;
        return ERR_MEM;
    }
    m->halves[1] = m->halves[0] + size_t(m->halfFrames) * bpf;
    m->finalFrames[0].store(-1);
    m->finalFrames[1].store(-1);
    ch->music = m;
    // From the stream's own place, keeping its time fields.
    RewindSoundStream(s, s->position);
    DecodeHalf(m, 0);
    m->playing = 0;
    const int32_t final = m->finalFrames[0].load();
    m->framesLeft = final >= 0 ? uint32_t(final) : m->halfFrames;
    m->lastHalf = final >= 0 ? 1 : 0;
    if (final >= 0) StoreShared(ch->finalHalfFrames, uint32_t(final));
    const cxSoundDriver &out = SoundOutput();
    int err = 0;
    // A music that fits one half needs no refilling thread unless the
    // output pads what is late with silence.
    if (out.musicThreadAlways || !m->lastHalf) {
        m->mutex = OsCreateMutex();
        m->condition = OsCreateCondition();
        if (!m->mutex || !m->condition) err = ERR_SEMAPHORE;
        if (!err) {
            m->thread = OsCreateThread("cx music", MusicThread, m, 0, out.musicThreadStack, OsGetAlsaThreadPriority(100));
            if (!m->thread) err = ERR_THREAD;
        }
    }
    if (!err) err = out.prepare(ch);
    if (!err) err = out.start(ch, CX_AUDIOCHANNEL_MUSIC);
    if (err) {
        out.stop(ch);
        const uint32_t startFrame = m->startFrame;
        FreeMusicBuffer(m);
        ch->music = nullptr;
        RewindSoundStream(s, startFrame);
        return err;
    }
    WakeMusicThread(m);
    return 0;
}

int StartModuleChannel(cxAudioChannel *ch, cxModulePlayer *module) {
    ch->module = module;
    const cxSoundDriver &out = SoundOutput();
    if (int err = out.prepare(ch)) return err;
    return out.start(ch, CX_AUDIOCHANNEL_MODULE);
}

void StopStreamChannel(cxSoundStream *s, int index, int pause, uint32_t *passOut, uint32_t *frameOut) {
    LockAudioChannels();
    cxAudioChannel *ch = GetAudioChannel(index);
    if (!ch) {
        UnlockAudioChannels();
        return;
    }
    // The output first, so that nothing pulls any more; then the thread.
    SoundOutput().stop(ch);
    FinishStream(ch, s, pause, passOut, frameOut);
    ClearChannel(ch);
    UnlockAudioChannels();
}

// The channel playing a music source, or -1.
int FindSourceChannel(int kind, const void *source) {
    for (uint32_t i = 0; i < GetAudioChannelCount(); i++) {
        const cxAudioChannel *ch = GetAudioChannel(int(i));
        const uint32_t k = LoadShared(ch->kind);
        const uint32_t prev = k == CX_AUDIOCHANNEL_ENDED ? LoadShared(ch->previousKind) : k;
        if (kind == CX_MUSIC_STREAM && prev == CX_AUDIOCHANNEL_MUSIC && ch->stream == source) return int(i);
        if (kind == CX_MUSIC_MODULE && prev == CX_AUDIOCHANNEL_MODULE && ch->module == source) return int(i);
        if (k == CX_AUDIOCHANNEL_RESERVED && (ch->stream == source || ch->module == source)) return int(i);
    }
    return -1;
}

}  // namespace

int StartMusicChannel(lua_State *L, int kind, void *source, cxObjectID id, uint32_t times, uint32_t pass,
                      uint32_t volume, int index, void *owner, const cxChannelOwner *ops) {
    if (!IsAudioEngineOpen()) return ERR_OPENAUDIO;
    const cxChannelSource *played = kind == CX_MUSIC_STREAM ? &kStreamSource : &kModuleSource;
    cxAudioChannel *ch = nullptr;
    if (int err = ClaimChannel(L, CX_AUDIOCHANNEL_RESERVED, id, played, ops, &index, &ch)) return err;
    LockAudioChannels();
    ch->volume = volume > 64 ? 64 : volume;
    ch->times = times;
    StoreShared(ch->pass, pass ? pass : 1u);
    ch->owner = owner;
    StoreShared(ch->firstFill, 1u);
    int err;
    if (kind == CX_MUSIC_STREAM) {
        auto *s = static_cast<cxSoundStream *>(source);
        ch->stream = s;
        ch->format = s->formatCode;
        ch->rate = s->rate;
        err = StartStreamChannel(ch, s);
    } else {
        ch->format = CX_SMP_STEREO16;
        ch->rate = 48000;
        err = StartModuleChannel(ch, static_cast<cxModulePlayer *>(source));
    }
    if (err) {
        SoundOutput().stop(ch);
        if (ch->music) FreeMusicBuffer(ch->music);
        ClearChannel(ch);
    }
    UnlockAudioChannels();
    return err;
}

int StopMusicSource(int kind, void *source, int pause, uint32_t *pass, uint32_t *position) {
    if (pass) *pass = 1;
    if (position) *position = 0;
    if (!IsAudioEngineOpen()) return 0;
    LockAudioChannels();
    const int index = FindSourceChannel(kind, source);
    if (kind == CX_MUSIC_STREAM) {
        auto *s = static_cast<cxSoundStream *>(source);
        if (index >= 0) StopStreamChannel(s, index, pause, pass, position);
        if (!pause && s->type == CX_SST_CUSTOM) {
            ClearCustomBlocks(s);
            s->firstFillPending = 1;
        }
    } else if (kind == CX_MUSIC_MODULE) {
        auto *mod = static_cast<cxModulePlayer *>(source);
        if (index >= 0) FreeChannel(index);
        if (!pause) {
            // From the beginning again, over the same file.
            unsigned char *file = mod->file;
            const uint32_t size = mod->fileSize;
            InitModulePlayer(mod, file, size, 48000);
        }
    }
    UnlockAudioChannels();
    return 0;
}

void SetSourceVolume(int kind, void *source, uint32_t volume, int index) {
    if (!IsAudioEngineOpen()) return;
    LockAudioChannels();
    if (index < 0) index = FindSourceChannel(kind, source);
    if (index >= 0) ApplyChannelAttributes(index, -1, int32_t(volume), -1);
    UnlockAudioChannels();
}
