// The built-in sound output: the ALSA driver, one PCM per channel opened
// for the channel's format, pulled by the mixer thread, which waits for
// frames a channel does not give yet and reports a channel's end once its
// last frames have played (the channel then turns ENDED).
#include "errors/errors.h"
#include "media/sound/shared_fields.h"
#include "media/sound/sound_driver.h"
#include "media/sound/sound_stream.h"
#include "platform/alsa/os_alsa.h"
#include "platform/os_wake.h"

namespace {

cxSoundPull g_pull = nullptr;

cxOsAlsaPcm *PcmOf(const cxAudioChannel *ch) { return static_cast<cxOsAlsaPcm *>(ch->driver); }

void Ended(void *user) {
    auto *ch = static_cast<cxAudioChannel *>(user);
    StoreShared(ch->previousKind, LoadShared(ch->kind));
    StoreShared(ch->kind, CX_AUDIOCHANNEL_ENDED);
    OsWakeMainThread();
}

int Open(const char *device, int32_t defaultCount, cxSoundPull pull, uint32_t *channels) {
    if (defaultCount < 0) return ERR_OPENAUDIO;
    if (int err = StartAlsaMixerThread(device)) return err;
    g_pull = pull;
    *channels = defaultCount ? uint32_t(defaultCount) : 8;
    return 0;
}

void Close() { OsStopAlsaMixer(); }

uint32_t ChannelCount(int32_t defaultCount) { return defaultCount > 0 ? uint32_t(defaultCount) : 8; }

uint32_t BlockFrames() { return 1024; }

int Prepare(cxAudioChannel *ch) {
    const int code = ch->format;
    cxOsAlsaFormat f{};
    f.bits = code >= CX_SMP_MONO16 ? 16 : 8;
    f.channels = (code == CX_SMP_STEREO8U || code == CX_SMP_STEREO8S || code == CX_SMP_STEREO16) ? 2 : 1;
    f.bytesPerFrame = GetBytesPerFrame(code);
    f.flags = (code == CX_SMP_MONO8S || code == CX_SMP_STEREO8S || f.bits == 16) ? CX_ALSA_SIGNED : 0;
    if (f.bits == 16 && ch->sample && (ch->sample->flags & CX_SND_BIGENDIAN)) f.flags |= CX_ALSA_BIGENDIAN;
    if (ch->stream && (ch->stream->flags & CX_SND_BIGENDIAN) && f.bits == 16) f.flags |= CX_ALSA_BIGENDIAN;
    cxOsAlsaPcm *pcm = nullptr;
    if (int err = OsOpenAlsaPcm(&f, ch->rate, &pcm)) return err;
    OsSetAlsaPcmVolume(pcm, ch->volume);
    ch->driver = pcm;
    return 0;
}

uint32_t StartFrames(const cxAudioChannel *ch) { return ch->driver ? OsGetAlsaPcmStartFrames(PcmOf(ch)) : 0; }

int Start(cxAudioChannel *ch, uint32_t kind) {
    StoreShared(ch->kind, kind);
    if (ch->driver) OsStartAlsaPcm(PcmOf(ch), g_pull, Ended, ch);
    return 0;
}

void Stop(cxAudioChannel *ch) {
    if (ch->driver) OsCloseAlsaPcm(PcmOf(ch));
    ch->driver = nullptr;
}

void SetAttributes(cxAudioChannel *ch, int32_t, int32_t volume, int32_t) {
    if (ch->driver && volume >= 0) OsSetAlsaPcmVolume(PcmOf(ch), uint32_t(volume));
}

// The mixer reports the end once the last frames have played.
void SampleGaveLast(cxAudioChannel *) {}

int StillSounds(const cxAudioChannel *) { return 1; }

int PlayedOut(const cxAudioChannel *ch, uint64_t, uint32_t *kind) {
    if (LoadShared(ch->kind) != CX_AUDIOCHANNEL_ENDED) return 0;
    *kind = LoadShared(ch->previousKind);
    return 1;
}

// The mixer waits for a ring that runs dry: half full is enough.
uint32_t RingRefillLevel(uint32_t capacity, uint32_t) { return capacity / 2; }

}  // namespace

const cxSoundDriver kAlsaSoundDriver = {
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
    CX_AUDIOCHANNEL_PREPARED,
    0,
    0,
};
