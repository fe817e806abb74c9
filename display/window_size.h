// What size a display shows in its window: the scaled size when its
// picture is scaled to the window, else the picture's own. Kept apart so
// that the frame road, the listeners and the picture can ask it without
// including one another.
#pragma once

#include <stdint.h>

#include "display/display.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the display's picture is scaled to its window (a scale size set). */
int IsDisplayWindowScaled(const cxDisplay *d);
/* The size of what a display shows in its window: the scaled size when the
   window is scaled, else the picture's. */
void GetDisplayOutputSize(const cxDisplay *d, int32_t *width, int32_t *height);

#ifdef __cplusplus
}
#endif
