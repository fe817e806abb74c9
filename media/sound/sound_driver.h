// The sound output: one table of functions for the audio engine's channels,
// chosen once when the engine opens. With an audio adapter plug-in the
// table calls the adapter's hooks (through CallPluginEntry, with the
// adapter's own flags and channel count); without one it is the built-in
// ALSA driver (a PCM per channel, pulled by the mixer thread). The engine
// and the kinds of channel call the table and never ask which one plays.
#pragma once

#include <stdint.h>

#include "include/calyxtone/cxplugin.h"

/* How an output pulls a channel's sound: up to frames frames into buffer
   and the frames given; *ended once the sound has nothing more (fewer
   frames without it only mean "nothing more yet"). channel: the
   cxAudioChannel. */
typedef int32_t (*cxSoundPull)(void *channel, void *buffer, int32_t frames, int *ended);

typedef struct cxSoundDriver {
    /* Opens the output. defaultCount is the engine's channel count
       (NUMCHANNELS, negative refuses); pull is what the output calls when it
       wants a channel's frames. 0 and *channels, or ERR_OPENAUDIO,
       ERR_THREAD. */
    int (*open)(const char *device, int32_t defaultCount, cxSoundPull pull, uint32_t *channels);
    void (*close)(void);
    /* The channel count open would give (before the engine opens). */
    uint32_t (*channelCount)(int32_t defaultCount);
    /* The frames the output takes from a channel at a time. */
    uint32_t (*blockFrames)(void);
    /* Readies a channel's output for its format and rate (ch->format,
       ch->rate) before anything is decoded for it: the ALSA driver opens the
       PCM now. 0 or ERR_OPENAUDIO, ERR_ALSAPCM, ERR_MEM. */
    int (*prepare)(cxAudioChannel *ch);
    /* The frames the output takes at its first pull of a prepared channel. */
    uint32_t (*startFrames)(const cxAudioChannel *ch);
    /* The channel turns kind and the output starts pulling it. 0 or
       ERR_ALLOCCHANNEL (an adapter refused the channel). */
    int (*start)(cxAudioChannel *ch, uint32_t kind);
    /* The output lets go of the channel: nothing pulls it once this returns.
       Nothing when it holds none. */
    void (*stop)(cxAudioChannel *ch);
    /* Values of -1 stay. Under the channel mutex. */
    void (*setAttributes)(cxAudioChannel *ch, int32_t pitch, int32_t volume, int32_t panning);
    /* A sample's pull just gave its last frames (pull thread). */
    void (*sampleGaveLast)(cxAudioChannel *ch);
    /* Whether a sample whose pull gave its last frames still sounds. */
    int (*stillSounds)(const cxAudioChannel *ch);
    /* Whether the channel has played out and may be released now (now in
       microseconds); *kind is the kind that played. */
    int (*playedOut)(const cxAudioChannel *ch, uint64_t now, uint32_t *kind);
    /* The fill (bytes) at or below which a video's ring is topped up, for a
       ring of capacity bytes. */
    uint32_t (*ringRefillLevel)(uint32_t capacity, uint32_t bytesPerFrame);
    /* What an output that pads a short pull with silence (an adapter) needs,
       and one that waits for frames (the ALSA mixer) does not: the kind a
       sample's channel starts as (PREPARED waits for StartPreparedChannels,
       SAMPLE plays at once); whether a music that fits one half still gets
       its refilling thread, and that thread's stack (0: the default). */
    uint32_t sampleStartKind;
    uint32_t musicThreadAlways;
    uint32_t musicThreadStack;
} cxSoundDriver;

/* The two drivers. */
extern const cxSoundDriver kAdapterSoundDriver;
extern const cxSoundDriver kAlsaSoundDriver;

/* The choice: the adapter's table when an audio adapter plug-in is
   registered, else the built-in ALSA driver. The engine makes it when it
   opens; adapters register only during the plug-ins' start-up, before any
   script can open the engine. */
const cxSoundDriver *ChooseSoundDriver(void);
