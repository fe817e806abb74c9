// What the layers need of videos, which live in a layer above them
// (media/): the media layer installs these hooks at start-up. Until
// then kind 50 answers ERR_FINDVIDEO and video layers do not play.
#pragma once

#include <stdint.h>

#include "engine/runtime/objects.h"
#include "engine/vm/lua.h"

#ifdef __cplusplus
extern "C" {
#endif

/* insert makes a layer of the video's picture at (x, y) (special
   coordinates resolved against its size) at the list position. */
typedef struct cxLayerVideoHooks {
    int (*insert)(lua_State *L, cxObjectID video, int32_t x, int32_t y, int32_t position, int hidden);
    /* The playback of the video a VIDEO layer shows (the layer commands):
       op one of CX_LAYERVIDEO_*, value the seek position or the volume. 0
       or the video library's error. */
    int (*control)(lua_State *L, void *layer, int op, int32_t value);
    /* 1 while the video a layer shows plays (the transition runner). */
    int (*isPlaying)(const void *layer);
    /* Frees the videos pending free that no layer shows any more (after
       layers went). */
    void (*purgePending)(lua_State *L);
} cxLayerVideoHooks;
enum {
    CX_LAYERVIDEO_PLAY = 1, CX_LAYERVIDEO_STOP, CX_LAYERVIDEO_PAUSE, CX_LAYERVIDEO_RESUME, CX_LAYERVIDEO_SEEK,
    CX_LAYERVIDEO_VOLUME
};
void SetLayerVideoHooks(const cxLayerVideoHooks *hooks);
const cxLayerVideoHooks *GetLayerVideoHooks(void);
/* 1 while the video a VIDEO layer shows plays; 0 without the video library. */
int IsLayerVideoPlaying(const void *layer);

#ifdef __cplusplus
}
#endif
