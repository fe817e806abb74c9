// The video sound ring between a video's audio server thread (producer)
// and the channel's fill (consumer), under the ring's own mutex.
#include "media/sound/video_sound.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "errors/errors.h"
#include "media/sound/audio_engine.h"
#include "platform/os_time.h"

struct cxVideoSoundRing {
    std::atomic<uint32_t> started{0};
    std::atomic<uint32_t> released{0};
    std::atomic<uint32_t> ending{0};
    cxOsMutex *mutex = nullptr;
    unsigned char *data = nullptr; /* CX_VIDEO_RING_BYTES */
    uint32_t fill = 0;             /* bytes, under the mutex */
    uint32_t capacity = 0;
    uint32_t startBytes = 0;       /* what the channel's first pull takes */
    uint32_t refillLevel = 0;      /* the fill at or below which the feed tops it up */
    double latency = 0;            /* seconds the output holds after a pull */
    double lastTake = 0;           /* when the channel last took frames, under the mutex */
    uint32_t bytesPerFrame = 0;
    uint32_t blockFrames = 0;
    unsigned char *block = nullptr; /* one block decoded outside the lock */
    int index = -1;
    void *player = nullptr;
    cxVideoSoundReader reader = nullptr;
};

namespace {

cxVideoSoundHooks g_hooks{};

double Seconds() {
    cxOsTimeVal t;
    OsGetMonotonicTime(&t);
    return double(t.seconds) + double(t.microseconds) / 1e6;
}

// Decodes up to frames frames and appends them. The reader's result.
int32_t ReadBlock(cxVideoSoundRing *r, uint32_t frames) {
    if (frames > r->blockFrames) frames = r->blockFrames;
    if (frames == 0) return 0;
    const int32_t got = r->reader ? r->reader(r->player, r->block, frames) : -1;
    if (got <= 0) return got;
    const uint32_t n = uint32_t(got) > frames ? frames : uint32_t(got);
    OsLockMutex(r->mutex);
    uint32_t bytes = n * r->bytesPerFrame;
    if (bytes > r->capacity - r->fill) bytes = (r->capacity - r->fill) / r->bytesPerFrame * r->bytesPerFrame;
    memcpy(r->data + r->fill, r->block, bytes);
    r->fill += bytes;
    OsUnlockMutex(r->mutex);
    return got;
}

uint32_t Fill(cxVideoSoundRing *r) {
    OsLockMutex(r->mutex);
    const uint32_t f = r->fill;
    OsUnlockMutex(r->mutex);
    return f;
}

// What the ring holds, no more: a ring that runs dry leaves the output to
// wait (or to pad with silence) rather than put silence in the middle of
// the sound.
int32_t PullRing(cxAudioChannel *ch, unsigned char *out, int32_t frames, int *) {
    cxVideoSoundRing *r = ch->ring;
    const uint32_t bpf = r ? r->bytesPerFrame : GetBytesPerFrame(ch->format);
    if (!r) {
        memset(out, 0, size_t(frames) * bpf);
        return frames;
    }
    OsLockMutex(r->mutex);
    uint32_t n = r->fill / bpf;
    if (n > uint32_t(frames)) n = uint32_t(frames);
    memcpy(out, r->data, size_t(n) * bpf);
    r->fill -= n * bpf;
    memmove(r->data, r->data + size_t(n) * bpf, r->fill);
    if (n) r->lastTake = Seconds();
    OsUnlockMutex(r->mutex);
    return int32_t(n);
}

// The channel freed: the feed stops.
void ReleaseRing(cxAudioChannel *ch) {
    if (ch->ring) ch->ring->released.store(1);
}

const cxChannelSource kRingSource = {PullRing, ReleaseRing};

int StopVideoOfChannel(lua_State *L, int index) {
    if (g_hooks.stopVideo) return g_hooks.stopVideo(L, GetAudioChannel(index)->owner);
    FreeChannel(index);
    return 0;
}

const cxChannelOwner kVideoOwner = {StopVideoOfChannel, nullptr};

}  // namespace

extern "C" void SetVideoSoundHooks(const cxVideoSoundHooks *hooks) { g_hooks = hooks ? *hooks : cxVideoSoundHooks{}; }
extern "C" const cxVideoSoundHooks *GetVideoSoundHooks(void) { return &g_hooks; }

extern "C" int OpenVideoSoundChannel(lua_State *L, cxObjectID video, int index, uint32_t channels, uint32_t rate,
                                     uint32_t volume, void *player, int *outIndex) {
    if (!IsAudioEngineOpen()) return ERR_OPENAUDIO;
    if (channels != 1 && channels != 2) return ERR_WRONGUSAGE;
    if (rate == 0) return ERR_LOWFREQ;
    cxAudioChannel *ch = nullptr;
    if (int err = ClaimChannel(L, CX_AUDIOCHANNEL_VIDEOOPEN, video, &kRingSource, &kVideoOwner, &index, &ch)) return err;
    LockAudioChannels();
    ch->volume = volume > 64 ? 64 : volume;
    ch->owner = player;
    ch->format = channels == 2 ? CX_SMP_STEREO16 : CX_SMP_MONO16;
    ch->rate = rate;
    const int err = SoundOutput().prepare(ch);
    if (err) ClearChannel(ch);
    UnlockAudioChannels();
    if (!err && outIndex) *outIndex = index;
    return err;
}

extern "C" cxVideoSoundRing *CreateVideoSoundRing(int index, uint32_t blockFrames, cxVideoSoundReader reader,
                                                  void *player) {
    cxAudioChannel *ch = GetAudioChannel(index);
    if (!ch || blockFrames == 0) return nullptr;
    auto *r = new (std::nothrow) cxVideoSoundRing;
    if (!r) return nullptr;
    r->bytesPerFrame = GetBytesPerFrame(ch->format);
    if (r->bytesPerFrame == 0) r->bytesPerFrame = 4;
    const uint64_t maxBlock = CX_VIDEO_RING_BYTES / 2 / r->bytesPerFrame;
    r->blockFrames = blockFrames > maxBlock ? uint32_t(maxBlock) : blockFrames;
    // The output's first pull may take more than a block (the ALSA mixer
    // fills the PCM's whole buffer): the ring must hold it to start.
    uint64_t startFrames = r->blockFrames;
    LockAudioChannels();
    const uint32_t first = SoundOutput().startFrames(ch);
    if (first > startFrames) startFrames = first;
    const uint32_t rate = ch->rate;
    UnlockAudioChannels();
    uint64_t capacityFrames = 2 * uint64_t(r->blockFrames);
    if (startFrames > capacityFrames) capacityFrames = startFrames;
    if (capacityFrames > CX_VIDEO_RING_BYTES / r->bytesPerFrame) capacityFrames = CX_VIDEO_RING_BYTES / r->bytesPerFrame;
    if (startFrames > capacityFrames) startFrames = capacityFrames;
    r->capacity = uint32_t(capacityFrames) * r->bytesPerFrame;
    r->startBytes = uint32_t(startFrames) * r->bytesPerFrame;
    r->refillLevel = SoundOutput().ringRefillLevel(r->capacity, r->bytesPerFrame);
    r->latency = rate ? double(startFrames) / rate : 0;
    r->index = index;
    r->reader = reader;
    r->player = player;
    r->mutex = OsCreateMutex();
    r->data = static_cast<unsigned char *>(malloc(CX_VIDEO_RING_BYTES));
    r->block = static_cast<unsigned char *>(malloc(size_t(r->blockFrames) * r->bytesPerFrame));
    if (!r->mutex || !r->data || !r->block) {
        if (r->mutex) OsFreeMutex(r->mutex);
        free(r->data);
        free(r->block);
        delete r;
        return nullptr;
    }
    return r;
}

extern "C" int FeedVideoSound(cxOsThread *thread, cxVideoSoundRing *r) {
    if (thread && OsCheckThreadQuit(thread)) return -1;
    if (!r || r->released.load()) {
        OsDelayMs(1);
        return 0;
    }
    int32_t result = 0;
    if (!r->started.load()) {
        // The channel starts once the ring holds what its first pull takes:
        // started earlier, it would play silence inside the stream.
        result = ReadBlock(r, (r->capacity - Fill(r)) / r->bytesPerFrame);
        if (result < 0) return result;
        const uint32_t fill = Fill(r);
        if (fill < r->startBytes && !(fill > 0 && r->ending.load())) {
            OsDelayMs(1);
            return result;
        }
        LockAudioChannels();
        cxAudioChannel *ch = GetAudioChannel(r->index);
        int err = ch ? 0 : ERR_CHANNELRANGE;
        if (ch) {
            ch->ring = r;
            err = SoundOutput().start(ch, CX_AUDIOCHANNEL_VIDEORING);
            if (err) ClearChannel(ch);
        }
        UnlockAudioChannels();
        if (err) {
            r->released.store(1);
            return err;
        }
        r->started.store(1);
    } else if (const uint32_t fill = Fill(r); fill <= r->refillLevel) {
        result = ReadBlock(r, (r->capacity - fill) / r->bytesPerFrame);
    }
    OsDelayMs(1);
    return result;
}

extern "C" int IsVideoSoundPlayedOut(cxVideoSoundRing *r) {
    if (!r || r->released.load() || !r->started.load()) return 1;
    OsLockMutex(r->mutex);
    const bool empty = r->fill == 0;
    const double last = r->lastTake;
    OsUnlockMutex(r->mutex);
    // What the output took last still plays for up to its buffer's time.
    return empty && Seconds() - last >= r->latency + 0.02;
}

extern "C" void SetVideoSoundEnding(cxVideoSoundRing *r, int ending) {
    if (r) r->ending.store(ending ? 1 : 0);
}

extern "C" void ReleaseVideoSoundChannel(cxVideoSoundRing *r) {
    if (!r || r->released.exchange(1)) return;
    LockAudioChannels();
    cxAudioChannel *ch = GetAudioChannel(r->index);
    if (ch && ch->ring == r) FreeChannel(r->index);
    else if (ch && ch->owner == r->player && std::atomic_ref<uint32_t>(ch->kind).load() == CX_AUDIOCHANNEL_VIDEOOPEN)
        FreeChannel(r->index);
    UnlockAudioChannels();
}

extern "C" void FreeVideoSoundRing(cxVideoSoundRing *r) {
    if (!r) return;
    ReleaseVideoSoundChannel(r);
    OsFreeMutex(r->mutex);
    free(r->data);
    free(r->block);
    delete r;
}

extern "C" void SetVideoSoundVolume(int index, uint32_t volume) {
    LockAudioChannels();
    ApplyChannelAttributes(index, -1, int32_t(volume > 64 ? 64 : volume), -1);
    UnlockAudioChannels();
}

extern "C" uint32_t GetVideoRingFill(cxVideoSoundRing *ring) { return ring ? Fill(ring) : 0; }

extern "C" uint32_t GetVideoSoundBlockFrames(void) { return SoundOutput().blockFrames(); }
