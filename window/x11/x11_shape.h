// Shaped windows: a display whose picture has a mask or an alpha channel
// shows only those pixels. A mask, or an alpha channel where no compositing
// manager blends 32-bit windows, cuts the window's bounding and input shape
// (XFixes); an alpha channel under a compositing manager opens the window
// with a 32-bit visual and presents premultiplied pixels, the shape then
// cutting off only the pixels nothing of shows. Without libXfixes a window
// stays rectangular.
#pragma once

#include <X11/Xlib.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct cxOsDisplay;
struct cxOsWindow;

/* Kinds of window shape. */
enum { CX_OS_SHAPE_NONE = 0, CX_OS_SHAPE_MASK = 1, CX_OS_SHAPE_ALPHA = 2 };

/* The least alpha a pixel is shown with: of a 32-bit window, every pixel
   that shows anything belongs to it; of a window that cannot blend, a
   pixel belongs to it when it is at least half covered, so that soft edges
   are cut halfway instead of showing as a solid fringe. */
#define CX_OS_SHAPE_ALPHA_BLENDED 1
#define CX_OS_SHAPE_ALPHA_CUT 128

/* The display's window takes this shape: rows of a 1-bit mask (most
   significant bit first) or of 8-bit alpha, width x height pixels of the
   window's presented area, from its top-left corner. The rows stay the
   caller's and must live until the shape is replaced or cleared
   (CX_OS_SHAPE_NONE). An open window takes it at once, with the visual it
   has (a mask-style cut when it has no alpha); a window opens with it.
   Nothing happens without a window record. */
void OsSetDisplayShape(struct cxOsDisplay *d, int kind, const uint8_t *rows, uint32_t bytesPerRow, int32_t width,
                       int32_t height);
/* The kind of shape the display's window has (CX_OS_SHAPE_*). */
int OsGetDisplayShape(const struct cxOsDisplay *d);
/* A shaped window is borderless, whatever its options say: a frame would
   show the rectangle the shape takes away. */
int OsIsBorderless(const struct cxOsDisplay *d);

/* Puts the window's own shape on it again (after sizing, which takes the
   shape off), or none. */
void OsApplyWindowShape(struct cxOsWindow *w);

/* A 32-bit TrueColor visual with an alpha channel on the screen, when a
   compositing manager runs there to blend it; null otherwise. */
Visual *OsFindBlendingVisual(Display *dpy, int screen);

/* The rectangles (rows merged where they repeat) of the pixels that belong
   to a shape: mask bits set, or alpha of at least minAlpha. At most
   maxRects are written; the count needed is returned. */
int OsShapeRectangles(int kind, const uint8_t *rows, uint32_t bytesPerRow, int32_t width, int32_t height,
                      int minAlpha, XRectangle *out, int maxRects);

#ifdef __cplusplus
}
#endif
