// The audio engine: its life and output, the channel array, claims and
// releases, the pull, and audio events.
#include "media/sound/audio_engine.h"
#include "media/sound/shared_fields.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "display/events/event_notices.h"
#include "engine/plugins/plugin_registry.h"
#include "engine/runtime/kernel.h"
#include "errors/errors.h"
#include "platform/alsa/os_alsa.h"
#include "platform/os_time.h"

namespace {

// The engine's side of a channel, beside the record the output sees.
struct ChannelSlot {
    // The output's thread reads the source in PullChannel without the channel mutex, so it is
    // atomic; ClaimChannel and ClearChannel store it while holding the mutex.
    std::atomic<const cxChannelSource *> source{nullptr};
    const cxChannelOwner *owner = nullptr;
};

// Holds the engine's single global state. channels and slots are parallel arrays of count entries,
// indexed by each record's index, and they are replaced only under channelMutex.
struct Engine {
    cxAudioChannel *channels = nullptr;
    std::unique_ptr<ChannelSlot[]> slots;
    uint32_t count = 0;
    // The raw NUMCHANNELS value goes unchanged to the driver's open and channelCount, so a
    // negative value makes ALSA refuse to open; the getters read zero or a negative value as 8.
    int32_t defaultCount = 8;
    cxOsMutex *channelMutex = nullptr;
    bool open = false;
    // The output chosen at the open; the built-in one until then.
    const cxSoundDriver *out = &kAlsaSoundDriver;
    // Each flag is the effective one: the kernel's handler flag ORed with the matching
    // listenerHooks entry. The order is the one HookIndex maps to.
    std::atomic<int> hooks[4]{}; // sample loop, sample end, music end, video end
    // Hooks set through the settings listener; the kernel's handler flags
    // count too.
    std::atomic<int> listenerHooks[4]{};
};

Engine g_engine;

// Maps an event type to its hook slot; for example CX_AEV_MUSICEND (7) gives 2. Any other type
// gives -1, which GetAudioEventHook reports as no hook.
int HookIndex(int type) {
    switch (type) {
    case CX_AEV_SAMPLELOOP: return 0;
    case CX_AEV_SAMPLEEND: return 1;
    case CX_AEV_MUSICEND: return 2;
    case CX_AEV_VIDEOEND: return 3;
    default: return -1;
    }
}

// What the output calls for a channel's frames.
int32_t PullFrames(void *channel, void *buffer, int32_t frames, int *ended) {
    // The output passes back the channel record it was given at start as a void pointer.
    return PullChannel(static_cast<cxAudioChannel *>(channel), static_cast<unsigned char *>(buffer), frames, ended);
}

// A listener flag keeps a hook on even when the kernel's flag is 0, so clearing a handler in the
// kernel leaves a hook set through SetAudioEventHook in place.
void CopyHooksFromKernel() {
    int loop = 0, end = 0, music = 0, video = 0;
    GetKernelTags(nullptr, CX_KTAG_ONSAMPLELOOP, &loop, CX_KTAG_ONSAMPLEEND, &end, CX_KTAG_ONMUSICEND, &music,
                  CX_KTAG_ONVIDEOEND, &video, CX_KTAG_END);
    const int kernel[4] = {loop, end, music, video};
    for (int i = 0; i < 4; i++) g_engine.hooks[i].store(kernel[i] || g_engine.listenerHooks[i].load());
}

// Depends on ch->index, which ClearChannel puts back after wiping the record.
ChannelSlot &SlotOf(const cxAudioChannel *ch) { return g_engine.slots[ch->index]; }

}  // namespace

// For example, 3 s and 250 µs give 3,000,250.
uint64_t NowMicroseconds(void) {
    cxOsTimeVal t;
    OsGetSysTime(&t);
    return uint64_t(t.seconds) * 1000000 + t.microseconds;
}

const cxSoundDriver &SoundOutput(void) { return *g_engine.out; }

// The mutex is created once and kept across later opens and closes.
int InitAudioLocks(void) {
    if (!g_engine.channelMutex) g_engine.channelMutex = OsCreateMutex();
    if (!g_engine.channelMutex) return ERR_SEMAPHORE;
    return OsInitAlsaLock();
}

void SetDefaultChannelCount(int32_t count) {
    g_engine.defaultCount = count;
    SetDefaultAudioChannels(count > 0 ? uint32_t(count) : 8);
}

uint32_t GetDefaultChannelCount(void) { return g_engine.defaultCount > 0 ? uint32_t(g_engine.defaultCount) : 8; }

// Asks the output that ChooseSoundDriver would pick now; before an open this can differ from
// g_engine.out.
uint32_t GetChannelCountToOpen(void) { return ChooseSoundDriver()->channelCount(g_engine.defaultCount); }

int OpenAudioEngine(lua_State *L, const char *device) {
    (void)L;
    // A second open returns 0 without reopening, even when it names another device.
    if (g_engine.open) return 0;
    if (int err = InitAudioLocks()) return err;
    const cxSoundDriver *out = ChooseSoundDriver();
    uint32_t count = 0;
    // The output decides the channel count: ALSA uses defaultCount or 8, and the adapter uses its
    // own count.
    if (int err = out->open(device, g_engine.defaultCount, PullFrames, &count)) return err;
    auto *array = new (std::nothrow) cxAudioChannel[count]{};
    auto *slots = new (std::nothrow) ChannelSlot[count];
    // The output that was just opened is closed again, so a failed allocation leaves nothing open.
    if (!array || !slots) {
        delete[] array;
        delete[] slots;
        out->close();
        return ERR_MEM;
    }
    for (uint32_t i = 0; i < count; i++) array[i].index = i;
    // The arrays, the count and the open flag are published together under the mutex, so a holder
    // of the lock never sees them out of step.
    OsLockMutex(g_engine.channelMutex);
    g_engine.channels = array;
    g_engine.slots.reset(slots);
    g_engine.count = count;
    g_engine.out = out;
    g_engine.open = true;
    OsUnlockMutex(g_engine.channelMutex);
    // Handler flags are copied only after the open, so handlers set before it still count.
    CopyHooksFromKernel();
    return 0;
}

void CloseAudioEngine(void) {
    if (!g_engine.open) return;
    // Nothing may still pull from a channel.
    for (uint32_t i = 0; i < g_engine.count; i++) FreeChannel(int(i));
    // Called only after every channel's output has let go through FreeChannel.
    g_engine.out->close();
    OsLockMutex(g_engine.channelMutex);
    delete[] g_engine.channels;
    g_engine.channels = nullptr;
    g_engine.slots.reset();
    g_engine.count = 0;
    g_engine.open = false;
    OsUnlockMutex(g_engine.channelMutex);
}

extern "C" void FreeAudioEngine(void) {
    CloseAudioEngine();
    // Once the mutex is gone, LockAudioChannels and UnlockAudioChannels do nothing until
    // InitAudioLocks runs again.
    if (g_engine.channelMutex) OsFreeMutex(g_engine.channelMutex);
    g_engine.channelMutex = nullptr;
    OsFreeAlsaLock();
    for (auto &h : g_engine.hooks) h.store(0);
    for (auto &h : g_engine.listenerHooks) h.store(0);
}

int IsAudioEngineOpen(void) { return g_engine.open ? 1 : 0; }
uint32_t GetAudioChannelCount(void) { return g_engine.open ? g_engine.count : 0; }

void LockAudioChannels(void) {
    if (g_engine.channelMutex) OsLockMutex(g_engine.channelMutex);
}
void UnlockAudioChannels(void) {
    if (g_engine.channelMutex) OsUnlockMutex(g_engine.channelMutex);
}

// Checks only the bounds and takes no lock; the result is null when the engine is closed or the
// index is out of range.
cxAudioChannel *GetAudioChannel(int index) {
    if (!g_engine.open || index < 0 || uint32_t(index) >= g_engine.count) return nullptr;
    return &g_engine.channels[index];
}

void ClearChannel(cxAudioChannel *ch) {
    const uint32_t index = ch->index;
    // The kind is cleared atomically before the rest of the record is overwritten.
    StoreShared(ch->kind, 0u);
    *ch = cxAudioChannel{};
    // The index survives the reset, because SlotOf depends on it.
    ch->index = index;
    ChannelSlot &slot = SlotOf(ch);
    slot.source.store(nullptr);
    slot.owner = nullptr;
}

int ClaimChannel(lua_State *L, uint32_t kind, cxObjectID id, const cxChannelSource *source,
                 const cxChannelOwner *owner, int *index, cxAudioChannel **out) {
    // Channels that have played out are freed first, so the search below can find them.
    ReleaseFinishedChannels();
    LockAudioChannels();
    int i = *index;
    if (i == -1) {
        for (uint32_t n = 0; n < g_engine.count; n++) {
            if (LoadShared(g_engine.channels[n].kind) == CX_AUDIOCHANNEL_FREE) {
                i = int(n);
                break;
            }
        }
        if (i == -1) {
            UnlockAudioChannels();
            return ERR_NOCHANNEL;
        }
    } else if (i < 0 || uint32_t(i) >= g_engine.count) {
        UnlockAudioChannels();
        return ERR_CHANNELRANGE;
    } else if (LoadShared(g_engine.channels[i].kind) != CX_AUDIOCHANNEL_FREE) {
        // The owner stops its object; if the channel is still not free afterwards, FreeChannel
        // forces it free.
        StopChannelObject(L, i);
        // Whatever the object left behind goes too.
        if (LoadShared(g_engine.channels[i].kind) != CX_AUDIOCHANNEL_FREE) FreeChannel(i);
    }
    cxAudioChannel *ch = &g_engine.channels[i];
    ClearChannel(ch);
    ch->id = cxPluginObjectID{id.number, id.pointer};
    ch->Fill = FillChannelBuffer;
    ChannelSlot &slot = SlotOf(ch);
    slot.source.store(source);
    slot.owner = owner;
    // The kind is stored last, after the source and the owner, so a pull that sees a playing kind
    // also finds the source.
    StoreShared(ch->kind, kind);
    UnlockAudioChannels();
    *index = i;
    *out = ch;
    return 0;
}

int GetChannelState(int index, int *objectKind, cxObjectID *id, int holdMutex) {
    LockAudioChannels();
    cxAudioChannel *ch = GetAudioChannel(index);
    if (!ch) {
        UnlockAudioChannels();
        return ERR_CHANNELRANGE;
    }
    // 7 means free. Kinds not listed here, such as ENDED, also give 7.
    int kind = 7;
    switch (LoadShared(ch->kind)) {
    case CX_AUDIOCHANNEL_PREPARED:
    case CX_AUDIOCHANNEL_SAMPLE: kind = CX_OBJ_SAMPLE; break;
    case CX_AUDIOCHANNEL_MODULE:
    case CX_AUDIOCHANNEL_MUSIC:
    case CX_AUDIOCHANNEL_RESERVED: kind = CX_OBJ_MUSIC; break;
    case CX_AUDIOCHANNEL_VIDEORING:
    case CX_AUDIOCHANNEL_VIDEOOPEN: kind = CX_OBJ_VIDEO; break;
    default: break;
    }
    // A sample that has played out counts as free already.
    if (kind == CX_OBJ_SAMPLE && !g_engine.out->stillSounds(ch)) kind = 7;
    if (objectKind) *objectKind = kind;
    if (id) *id = cxObjectID{ch->id.number, ch->id.pointer};
    // The mutex stays held only on success; the ERR_CHANNELRANGE path has already unlocked it.
    if (!holdMutex) UnlockAudioChannels();
    return 0;
}

int GetFirstFreeChannel(void) {
    ReleaseFinishedChannels();
    LockAudioChannels();
    int found = -1;
    // The loop stops at the first free channel; it finds none, and returns -1, while the engine is
    // closed.
    for (uint32_t i = 0; g_engine.open && i < g_engine.count && found < 0; i++)
        if (LoadShared(g_engine.channels[i].kind) == CX_AUDIOCHANNEL_FREE) found = int(i);
    UnlockAudioChannels();
    return found;
}

int StopChannelObject(lua_State *L, int index) {
    int kind = 0;
    // Keeping the mutex between reading the kind and acting on it stops the channel from changing
    // in between; the unlock below balances this call.
    if (int err = GetChannelState(index, &kind, nullptr, 1)) return err;
    int err = 0;
    if (kind != 7) {
        const cxChannelOwner *owner = SlotOf(&g_engine.channels[index]).owner;
        // The owner's stop frees the channel itself. Channels without one, such as samples, are
        // freed here.
        if (owner && owner->stop) err = owner->stop(L, index);
        else FreeChannel(index);
    }
    UnlockAudioChannels();
    return err;
}

void StopAllChannels(lua_State *L) {
    if (!g_engine.open) return;
    LockAudioChannels();
    for (uint32_t i = 0; i < g_engine.count; i++) {
        if (LoadShared(g_engine.channels[i].kind) == CX_AUDIOCHANNEL_FREE) continue;
        StopChannelObject(L, int(i));
        // Forces the channel free if the owner's stop left it busy or failed.
        if (LoadShared(g_engine.channels[i].kind) != CX_AUDIOCHANNEL_FREE) FreeChannel(int(i));
    }
    UnlockAudioChannels();
    // Runs after the unlock, so hooks are synced and channels that have played out are freed.
    ReleaseFinishedChannels();
}

void FreeChannel(int index) {
    cxAudioChannel *ch = GetAudioChannel(index);
    if (!ch) return;
    LockAudioChannels();
    // The output first, so that nothing pulls any more.
    g_engine.out->stop(ch);
    // The source releases what it keeps on the channel only after the output has stopped pulling
    // from it.
    if (const cxChannelSource *source = SlotOf(ch).source.load(); source && source->release) source->release(ch);
    ClearChannel(ch);
    UnlockAudioChannels();
}

void ReleaseFinishedChannels(void) {
    // Every turn of the pump, open or not: a silent video ends with a
    // notice too, and its handler may come after it started.
    CopyHooksFromKernel();
    if (!g_engine.open) return;
    LockAudioChannels();
    const uint64_t now = NowMicroseconds();
    for (uint32_t i = 0; i < g_engine.count; i++) {
        cxAudioChannel *ch = &g_engine.channels[i];
        uint32_t ended = 0;
        // Each output decides when a channel has played out; ended receives the kind the channel
        // played as before it ended.
        if (!g_engine.out->playedOut(ch, now, &ended)) continue;
        if (ended == CX_AUDIOCHANNEL_MUSIC) {
            // The owner pointer and the owner's ops are read before FreeChannel clears them, and
            // ended is called once the channel is already free.
            void *owner = ch->owner;
            const cxChannelOwner *ops = SlotOf(ch).owner;
            FreeChannel(int(i));
            if (ops && ops->ended) ops->ended(owner);
        } else {
            FreeChannel(int(i));
        }
    }
    UnlockAudioChannels();
}

void ApplyChannelAttributes(int index, int32_t pitch, int32_t volume, int32_t panning) {
    cxAudioChannel *ch = GetAudioChannel(index);
    if (!ch) return;
    // A volume above 64 is stored as 64; for example, 100 gives 64. Any negative argument leaves
    // its field unchanged, and the output receives the original, unclamped arguments.
    if (volume >= 0) StoreShared(ch->volume, uint32_t(volume > 64 ? 64 : volume));
    if (panning >= 0) ch->panning = uint32_t(panning);
    if (pitch >= 0) ch->rate = uint32_t(pitch);
    g_engine.out->setAttributes(ch, pitch, volume, panning);
}

int32_t PullChannel(cxAudioChannel *ch, unsigned char *out, int32_t frames, int *ended) {
    *ended = 0;
    if (frames <= 0) return 0;
    // Only kinds that play are pulled; PREPARED, RESERVED, ENDED and FREE give 0 frames.
    switch (LoadShared(ch->kind)) {
    case CX_AUDIOCHANNEL_SAMPLE:
    case CX_AUDIOCHANNEL_MODULE:
    case CX_AUDIOCHANNEL_MUSIC:
    case CX_AUDIOCHANNEL_VIDEORING: break;
    default: return 0;
    }
    const cxChannelSource *source = SlotOf(ch).source.load();
    return source && source->pull ? source->pull(ch, out, frames, ended) : 0;
}

int32_t FillChannelBuffer(intptr_t, intptr_t, void *buffer, int32_t frames, cxAudioChannel *ch) {
    if (!ch || !buffer || frames <= 0) return 0;
    int ended = 0;
    auto *out = static_cast<unsigned char *>(buffer);
    const int32_t got = PullChannel(ch, out, frames, &ended);
    // A short count is returned as it is at the end, so the output sees the end. A full block also
    // returns at once.
    if (ended || got >= frames) return got;
    // Not at the end, only short of data (a late music half, a sample not
    // yet started): the rest is silence.
    const uint32_t bpf = GetBytesPerFrame(ch->format);
    // Unsigned 8-bit silence is 128; signed and 16-bit silence is 0.
    const int silence = (ch->format == CX_SMP_MONO8U || ch->format == CX_SMP_STEREO8U) ? 128 : 0;
    // For example, STEREO16 (4 bytes per frame) with 100 of 256 frames got fills 624 bytes from
    // byte 400 and returns 256. If bpf is 0, nothing is filled but frames is still returned.
    if (bpf) memset(out + size_t(got) * bpf, silence, size_t(frames - got) * bpf);
    return frames;
}

void SetAudioEventHook(const char *name, int value) {
    static const char *const names[] = {"onsampleloop", "onsampleend", "onmusicend", "onvideoend"};
    for (int i = 0; i < 4; i++) {
        // The name must match exactly. A null or unknown name changes nothing.
        if (!name || strcmp(name, names[i])) continue;
        g_engine.listenerHooks[i].store(value ? 1 : 0);
        // The effective flag changes at once, without waiting for the next CopyHooksFromKernel.
        g_engine.hooks[i].store(value ? 1 : 0);
    }
}

int GetAudioEventHook(int type) {
    const int i = HookIndex(type);
    return i >= 0 ? g_engine.hooks[i].load() : 0;
}

void SyncAudioEventHooks(void) { CopyHooksFromKernel(); }

void QueueAudioEvent(uint32_t type, cxObjectID id, uint32_t length, uint32_t count, uint32_t offset, int wake) {
    (void)wake; // posting a notice always wakes the main thread
    cxEventNotice n{};
    n.kind = type;
    n.id = id;
    // The time is the length times the starts before the last one; for example, length 500 and
    // count 3 give 1000. A sample end adds its offset on top.
    n.time = count ? length * (count - 1) : 0;
    if (type == CX_AEV_SAMPLEEND) n.time += offset;
    n.starts = count;
    n.userData = -1;
    PostEventNotice(&n);
}
