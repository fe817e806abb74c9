// The window shape of a display whose picture has a mask or an alpha
// channel: the display keeps it (shapeMask or shapeAlpha) at the window's
// presented size and hands it to the output driver, which shows only the
// pixels of the shape. It is made when the window opens and anew when the
// window's size or the picture changes, and freed when the window closes.
#pragma once

#include "display/display.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of window shape. */
enum { CX_SHAPE_NONE = 0, CX_SHAPE_MASK = 1, CX_SHAPE_ALPHA = 2 };

/* The shape the display's window takes now: the picture's alpha channel,
   else its mask; none for a full screen that covers its monitor. */
int WantedDisplayShape(const cxDisplay *d);
/* The shape the display holds (shapeAlpha, shapeMask or neither). */
int HeldDisplayShape(const cxDisplay *d);
/* Makes the shape anew for an open display at its window's presented size
   (a closed display only drops it) and hands it to the window. Out of
   memory the window stays rectangular. */
void RebuildDisplayShape(cxDisplay *d);
/* Makes the shape for the window about to open (RebuildDisplayShape of an
   open display). */
void MakeDisplayShape(cxDisplay *d);
/* Takes the shape off the window and frees it. */
void FreeDisplayShape(cxDisplay *d);

#ifdef __cplusplus
}
#endif
