// The frames the event pump runs. A display with something that moves once
// a frame whoever waits (the asynchronous draws of the libraries above)
// gets its frames from the pump too: its waits wake at the display's next
// frame, on the frame limiter's clock, and its turns run the frames that
// are due. Without such a display the pump sleeps as it always did.
#pragma once

#include <stdint.h>

#include "engine/vm/lua.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The moment of the monotonic clock, in microseconds, at which the first
   display that animates is due its next frame (at or before now when one
   is due already); 0 when no display animates, and inside a frame hook. */
int64_t NextPumpFrameDue(void);

/* Runs the frame of every display that animates and whose frame is due,
   each with its display current for the call. Nothing inside a frame hook:
   a frame that turns the pump does not start another. */
void RunDuePumpFrames(lua_State *L);

#ifdef __cplusplus
}
#endif
