// What the display library tells the libraries above it of a display's
// life: each frame it presents, a new BGPic and its end, and what it asks
// them: whether a display has frames of its own to run. The layers library
// installs these (its asynchronous draws step once per frame and go with
// their display and its BGPic); until then nothing is told and no display
// animates.
#pragma once

#include "display/display.h"
#include "engine/vm/lua.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cxDisplayFrameHooks {
    /* The display's frame, after its frame wait (WaitDisplayFrame). */
    void (*frame)(lua_State *L, cxDisplay *d);
    /* The display's resources are about to be freed (closing for good). */
    void (*freed)(lua_State *L, cxDisplay *d);
    /* 1 while something on the display moves once a frame whoever waits
       (asynchronous draws): the event pump's waits then run its frames. */
    int (*animates)(const cxDisplay *d);
    /* The display is about to show another BGPic: what moved on the old
       one ends. */
    void (*newBGPic)(lua_State *L, cxDisplay *d);
} cxDisplayFrameHooks;

/* Installs the hooks (copied); null removes them. */
void SetDisplayFrameHooks(const cxDisplayFrameHooks *hooks);
const cxDisplayFrameHooks *GetDisplayFrameHooks(void);

/* Tells the frame hook of d's frame (nothing without one). */
void RunDisplayFrameHook(lua_State *L, cxDisplay *d);
/* 1 while a frame hook runs: what it calls must not start another frame. */
int IsDisplayFrameHookRunning(void);

#ifdef __cplusplus
}
#endif
