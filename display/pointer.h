// Pointers made from images, for a display's window: the display adapter
// plug-in's pointers when an adapter is installed, X11 cursors otherwise.
// A pointer belongs to the output driver it was made with: after the
// adapter's plug-in has closed, setting one of its pointers does nothing.
#pragma once

#include <stdint.h>

#include "display/display.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cxDisplayPointer cxDisplayPointer;

/* The largest side of a pointer image. */
#define CX_DISPLAY_POINTER_MAX_SIDE 1024

/* A pointer from width x height 0xAARRGGBB words (not premultiplied; the
   driver copies what it keeps) with its hot spot, which lies inside them.
   0, ERR_POINTERIMG ("Error creating pointer from image!") when the image
   is none of that or the driver cannot make the pointer, or ERR_MEM. */
int CreateDisplayPointer(const uint32_t *argb, int32_t width, int32_t height, int32_t hotX, int32_t hotY,
                         cxDisplayPointer **out);
/* Null is nothing. A window showing the pointer may go on showing it. */
void FreeDisplayPointer(cxDisplayPointer *pointer);
/* The display's window shows the pointer from now on (null: the window
   system's own), and the pointer is shown. flags go to the adapter. A
   closed display has no window to show it on. */
void SetDisplayPointer(cxDisplay *d, cxDisplayPointer *pointer, uint32_t flags);

#ifdef __cplusplus
}
#endif
