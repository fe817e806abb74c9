// Samples on the audio engine's channels: a sample's frames at its pace,
// its passes, a play time, and the loop and end events.
#pragma once

#include <stdint.h>

#include "media/sound/audio_engine.h"

/* Claims channel index (-1: the first free one) and starts the sample on
   it. Its channel is PREPARED (silent until StartPreparedChannels) unless
   the output plays it at once. 0 and *claimed, or ERR_LOWFREQ,
   ERR_NOCHANNEL, ERR_CHANNELRANGE, ERR_ALLOCCHANNEL or the output's error. */
int PlaySampleOnChannel(lua_State *L, cxSampleData *sample, cxObjectID id, int code, uint32_t pitch, uint32_t volume,
                        uint32_t panning, int32_t time, uint32_t times, int index, int *claimed);
/* The prepared samples start together. */
void StartPreparedChannels(void);
/* Frees channel index, or with index -1 every channel that plays sample. */
void StopSampleChannels(const cxSampleData *sample, int index);
int IsSampleDataPlaying(const cxSampleData *sample);
/* 1 and the time since the start (ms) and the passes done, when sample
   sounds on a channel. */
int GetSamplePlayPosition(const cxSampleData *sample, uint32_t *ms, uint32_t *pass);
/* Channel index, or with -1 the first channel that plays sample. */
void SetSampleChannelAttributes(const cxSampleData *sample, int32_t pitch, int32_t volume, int32_t panning, int index);
