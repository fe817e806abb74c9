// The drag and size regions of a borderless window, in window pixels.
#pragma once

#include "display/display.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the regions the back-end hit-tests from the script's (scaled as the
   window is) or, where the script gave none, the defaults: the top 15 rows
   for dragging, a 10 x 10 bottom-right corner for sizing; all clamped into
   the window. Also sets the region factors scaleX, scaleY. Runs whenever the
   window opens or changes size, and when the script changes the regions. */
void SetupDisplayRegions(cxDisplay *d);

#ifdef __cplusplus
}
#endif
