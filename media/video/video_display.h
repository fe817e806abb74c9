// Videos on displays: geometry, starting on the current display, and what
// the display library asks through its video hooks.
#pragma once

#include <stdint.h>

#include "display/display.h"
#include "engine/vm/lua.h"

struct cxVideo;

void UpdateDisplayVideos(lua_State *L, cxDisplay *d, uint32_t flags);
// All active videos when d is null.
void StopDisplayVideos(lua_State *L, cxDisplay *d);
void SuspendDisplayVideos(lua_State *L, cxDisplay *d);
void ResumeDisplayVideos(lua_State *L, cxDisplay *d);
int IsVideoOnDisplay(cxDisplay *d, int countLayers);
int IsPointOnVideo(cxDisplay *d, int32_t x, int32_t y);
// A 1-bit mask (rows of (width + 7) / 8 bytes) of the display's size with
// the areas of its videos set; null when none plays or memory runs out.
uint8_t *BuildVideoAreaMask(cxDisplay *d, int32_t *bytesPerRow);
void RedrawDisplayVideos(cxDisplay *d);
void InstallVideoDisplayHooks(void);

// The geometry of a video on its display's window from its script position
// and size, and whether its pictures are scaled smoothly there.
void ComputeVideoGeometry(cxVideo *v, cxDisplay *d);
int VideoSmoothOn(const cxVideo *v, const cxDisplay *d);
// A playing video's new script position or size, on its display. 0, or
// ERR_MEM when its pictures cannot be made at that size (it plays on as it
// was).
int ApplyDisplayVideoGeometry(cxVideo *v);

// Through a display adapter a video playing on the display is an entry of
// the BGPic's on-screen list (repaints draw its last picture). Attach does
// nothing without an adapter; 0 or ERR_MEM. Detach also frees the frame
// bitmap.
int AttachVideoSpriteNode(cxVideo *v, cxDisplay *d);
void MoveVideoSpriteNode(cxVideo *v);
void DetachVideoSpriteNode(cxVideo *v);

// Internal to the library.
int CreateVideoMutex();
void FreeVideoMutex();
void FreeAllVideoRecords(lua_State *L);
int StartVideoOnDisplay(lua_State *L, cxVideo *v, int channel, void *layer);
