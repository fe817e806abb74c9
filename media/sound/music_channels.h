// Music on the audio engine's channels: streams decoded a second ahead by
// a thread of their own, and Protracker modules rendered by the pull.
#pragma once

#include <stdint.h>

#include "media/sound/audio_engine.h"

/* Claims channel index (-1: the first free one) for a music source (kind
   CX_MUSIC_STREAM or CX_MUSIC_MODULE) owned by owner, whose channel owner
   is ops, and starts it. 0, or ERR_OPENAUDIO, ERR_NOCHANNEL,
   ERR_CHANNELRANGE, ERR_MEM, ERR_SEMAPHORE, ERR_THREAD, ERR_ALLOCCHANNEL or
   the output's error. */
int StartMusicChannel(lua_State *L, int kind, void *source, cxObjectID id, uint32_t times, uint32_t pass,
                      uint32_t volume, int index, void *owner, const cxChannelOwner *ops);
/* Stops the channel of a music source. With pause, *pass and *position
   say where it was; without, the source starts over next time. 0. */
int StopMusicSource(int kind, void *source, int pause, uint32_t *pass, uint32_t *position);
/* The volume of channel index, or with -1 of the source's channel. */
void SetSourceVolume(int kind, void *source, uint32_t volume, int index);
