// Sizes and scaling of a display: ResizeDisplay under the size commands,
// the window system's resizes and SetDisplayAttributes, the window geometry
// of the scale state, and the coordinate scaling of scripts.
#pragma once

#include <stdint.h>

#include "display/display.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of ResizeDisplay. */
enum { CX_RESIZE_PLACE = 1, CX_RESIZE_CLOSED = 2, CX_RESIZE_LISTENER = 4, CX_RESIZE_INITIAL = 0x10,
       CX_RESIZE_PICTURE = 0x20 };

/* 1 when both sides lie within 1 .. CX_DISPLAY_MAX_SIDE. */
int IsDisplaySizeOk(int32_t width, int32_t height);
/* Unscaled: the picture and display take the new size. Scaled: the window
   takes it (with bars when the proportions are kept), the picture stays;
   flag 0x20 resizes the picture itself and gives the window the scaled
   size (or the new size times the scale factor). 0 or an error. */
int ResizeDisplay(lua_State *L, cxDisplay *d, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t smooth,
                  int32_t scaledWidth, int32_t scaledHeight, uint32_t flags);
/* The window size of a scaled display fitted to width x height: the scaled
   size and the bars (keeping the picture's proportions when asked). */
void FitScaledSize(cxDisplay *d, int32_t width, int32_t height);
/* "fitscale" on a scaled display: the scaled window fills the display's
   monitor less the window frame. Nothing for other displays. */
void FitScaleToMonitor(cxDisplay *d);
/* Window geometry of the display's scale state: the window's size with the
   bars and the picture's origin inside it. */
void ApplyWindowGeometry(cxDisplay *d);
/* Videos playing straight on the display draw into its window at the
   window's scale. After a scale change or a new size they take their new
   geometry and the display is repainted with them (the last picture of a
   paused or ended one drawn again): 1 when videos play on the display (the
   display was repainted), 0 when none does (nothing was done). */
int UpdateDisplayVideoScale(lua_State *L, cxDisplay *d);
/* The same after the display's window moved: repainted only when a video's
   geometry changed. */
void UpdateDisplayVideoPlace(lua_State *L, cxDisplay *d);
/* Coordinate scaling of positive coordinates other than 100000 / 200000. */
void ScaleDisplayCoords(const cxDisplay *d, int32_t *x, int32_t *y, int doX, int doY);

#ifdef __cplusplus
}
#endif
