// The sound output on an audio adapter plug-in: its hooks, called through
// CallPluginEntry. The adapter pulls each channel through channel->Fill on
// a thread of its own and pads what a channel does not give yet with
// silence; a sample stops sounding with the pull that finds its end.
#include "engine/plugins/plugin_registry.h"
#include "errors/errors.h"
#include "media/sound/shared_fields.h"
#include "media/sound/sound_driver.h"
#include "platform/os_wake.h"

namespace {

cxPlugin *g_adapter = nullptr;
void *g_handle = nullptr;

uint64_t Micro(const cxPluginTimeVal &t) { return uint64_t(t.seconds) * 1000000 + uint64_t(t.microseconds); }

int Open(const char *, int32_t, cxSoundPull, uint32_t *channels) {
    uint32_t count = 0;
    cxPlugin *adapter = GetAudioAdapter(nullptr, &count);
    if (!adapter) return ERR_OPENAUDIO;
    void *handle = CallPluginEntry(adapter, adapter->OpenAudio, 0u, static_cast<const cxTagItem *>(nullptr));
    if (!handle) return ERR_OPENAUDIO;
    g_adapter = adapter;
    g_handle = handle;
    *channels = count;
    return 0;
}

void Close() {
    if (g_adapter) CallPluginEntry(g_adapter, g_adapter->CloseAudio, g_handle);
    g_adapter = nullptr;
    g_handle = nullptr;
}

uint32_t ChannelCount(int32_t) {
    uint32_t count = 0;
    GetAudioAdapter(nullptr, &count);
    return count;
}

uint32_t BlockFrames() {
    uint32_t frames = 0;
    GetAudioAdapter(&frames, nullptr);
    return frames ? frames : 1024;
}

int Prepare(cxAudioChannel *) { return 0; }

uint32_t StartFrames(const cxAudioChannel *) { return 0; }

int Start(cxAudioChannel *ch, uint32_t kind) {
    // The adapter may pull at once: the channel has its kind first.
    StoreShared(ch->kind, kind);
    ch->adapterChannel =
        CallPluginEntry(g_adapter, g_adapter->AllocAudioChannel, g_handle, ch->format, int(ch->rate), int(ch->volume), ch);
    return ch->adapterChannel ? 0 : ERR_ALLOCCHANNEL;
}

void Stop(cxAudioChannel *ch) {
    if (ch->adapterChannel) CallPluginEntry(g_adapter, g_adapter->FreeAudioChannel, g_handle, ch->adapterChannel);
    ch->adapterChannel = nullptr;
}

void SetAttributes(cxAudioChannel *ch, int32_t pitch, int32_t volume, int32_t panning) {
    if (!ch->adapterChannel) return;
    cxTagItem tags[4];
    int n = 0;
    if (volume != -1) tags[n++] = {1, volume};
    if (panning != -1) tags[n++] = {2, panning};
    if (pitch != -1) tags[n++] = {3, pitch};
    tags[n] = {0, 0};
    CallPluginEntry(g_adapter, g_adapter->SetChannelAttributes, g_handle, ch->adapterChannel,
                    static_cast<const cxTagItem *>(tags));
}

// The sample stops sounding now: a wait for its end wakes.
void SampleGaveLast(cxAudioChannel *) { OsWakeMainThread(); }

int StillSounds(const cxAudioChannel *ch) { return !LoadShared(ch->finished); }

// Released a while after the pull that found the end (endTime).
int PlayedOut(const cxAudioChannel *ch, uint64_t now, uint32_t *kind) {
    if (!LoadShared(ch->finished) || now < Micro(ch->endTime)) return 0;
    *kind = LoadShared(ch->kind);
    return 1;
}

// A ring that runs dry would be padded with silence: keep it full.
uint32_t RingRefillLevel(uint32_t capacity, uint32_t bytesPerFrame) { return capacity - bytesPerFrame; }

}  // namespace

const cxSoundDriver kAdapterSoundDriver = {
    Open,
    Close,
    ChannelCount,
    BlockFrames,
    Prepare,
    StartFrames,
    Start,
    Stop,
    SetAttributes,
    SampleGaveLast,
    StillSounds,
    PlayedOut,
    RingRefillLevel,
    CX_AUDIOCHANNEL_SAMPLE,
    1,
    100000,
};
