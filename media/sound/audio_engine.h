// The audio engine: a fixed array of output channels and the sound output
// they play on (sound_driver.h: an audio adapter plug-in or the built-in
// ALSA driver, chosen when the engine opens). Whoever claims a channel
// gives what plays on it (a source the output pulls) and who owns it (how
// to stop it): samples (sample_channels.h), music streams and Protracker
// modules (music_channels.h) and the sound of videos (video_sound.h) sit
// above the engine, which never calls up into them.
#pragma once

#include <stdint.h>

#include "engine/runtime/objects.h"
#include "engine/vm/lua.h"
#include "include/calyxtone/cxplugin.h"
#include "media/sound/sound_driver.h"
#include "media/sound/sound_stream.h"

/* Audio event types queued for the main thread. */
enum { CX_AEV_SAMPLEEND = 5, CX_AEV_SAMPLELOOP = 6, CX_AEV_MUSICEND = 7, CX_AEV_VIDEOEND = 8 };

/* What plays on a channel, given by the kind of channel that claims it. */
typedef struct cxChannelSource {
    /* Up to frames frames into out (the output's thread, without the
       channel mutex); *ended once there is nothing more. Called only while
       the channel is of a kind that plays (SAMPLE, MODULE, MUSIC,
       VIDEORING). */
    int32_t (*pull)(cxAudioChannel *ch, unsigned char *out, int32_t frames, int *ended);
    /* The channel is being freed and its output has let go of it: frees
       what the source keeps on it. Channel mutex held. May be null. */
    void (*release)(cxAudioChannel *ch);
} cxChannelSource;

/* Who owns a channel: the music or video object it plays for. */
typedef struct cxChannelOwner {
    /* Stops the object playing on channel index (StopChannel, a channel
       taken over, every channel stopped); it frees the channel. Channel
       mutex held. 0 or an error code. Null: the channel is freed. */
    int (*stop)(lua_State *L, int index);
    /* A music channel has played out on its own and was freed; owner is
       the channel's owner pointer. May be null. */
    void (*ended)(void *owner);
} cxChannelOwner;

/* ---- engine life ---- */
int InitAudioLocks(void);
/* Chooses the sound output and opens it: 0, or ERR_OPENAUDIO / ERR_THREAD /
   ERR_MEM. Nothing when already open. */
int OpenAudioEngine(lua_State *L, const char *device);
void CloseAudioEngine(void);
/* At exit: closes an open engine and destroys the locks. */
extern "C" void FreeAudioEngine(void);
int IsAudioEngineOpen(void);
uint32_t GetAudioChannelCount(void);
/* The channel count the engine opens with when no adapter says otherwise
   (NUMCHANNELS; negative counts refuse to open). */
void SetDefaultChannelCount(int32_t count);
uint32_t GetDefaultChannelCount(void);
/* The channel count the engine would open with now. */
uint32_t GetChannelCountToOpen(void);
/* The output the open engine plays on. */
const cxSoundDriver &SoundOutput(void);

/* ---- channels (indices from 0) ---- */
void LockAudioChannels(void);
void UnlockAudioChannels(void);
cxAudioChannel *GetAudioChannel(int index);
/* Claims channel *index (-1: the first free one; a busy one is stopped
   first) as kind, for id, with what plays on it and who owns it (null for
   none). The channel comes cleared, with its Fill set. 0, or ERR_NOCHANNEL,
   ERR_CHANNELRANGE. */
int ClaimChannel(lua_State *L, uint32_t kind, cxObjectID id, const cxChannelSource *source,
                 const cxChannelOwner *owner, int *index, cxAudioChannel **out);
/* Clears a channel that its claimer failed to start (the output holds
   nothing of it). Channel mutex held. */
void ClearChannel(cxAudioChannel *ch);
/* objectKind: 2 sample, 33 music, 50 video, 7 free. With holdMutex the
   call returns with the channel mutex held (the caller unlocks). 0 or
   ERR_CHANNELRANGE. */
int GetChannelState(int index, int *objectKind, cxObjectID *id, int holdMutex);
int GetFirstFreeChannel(void); /* -1 when none */
/* Stops the object that plays on a channel through its owner (a sample's
   channel is freed). 0, ERR_CHANNELRANGE or the owner's error. */
int StopChannelObject(lua_State *L, int index);
void StopAllChannels(lua_State *L);
void ReleaseFinishedChannels(void);
void FreeChannel(int index);
void ApplyChannelAttributes(int index, int32_t pitch, int32_t volume, int32_t panning);
uint64_t NowMicroseconds(void);

/* ---- the pull ---- */
/* The adapter's fill: the pull, padded with silence while the channel is
   only short of data. */
int32_t FillChannelBuffer(intptr_t word1, intptr_t word2, void *buffer, int32_t frames, cxAudioChannel *channel);
/* The pull without the padding: frames given, *ended at the end. */
int32_t PullChannel(cxAudioChannel *channel, unsigned char *out, int32_t frames, int *ended);

/* ---- events ---- */
void SetAudioEventHook(const char *name, int value);
int GetAudioEventHook(int type);
/* Takes the handler flags from the kernel (main thread). */
void SyncAudioEventHooks(void);
void QueueAudioEvent(uint32_t type, cxObjectID id, uint32_t length, uint32_t count, uint32_t offset, int wake);
