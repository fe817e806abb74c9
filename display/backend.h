// Every window operation of the display library in one family of small
// wrappers around the output driver (display/driver.h): the X11 back-end
// or the display adapter plug-in's hooks.
#pragma once

#include <stdint.h>

#include "display/display.h"
#include "engine/vm/lua.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cxBitmap;

/* For the event pump, which runs an adapter's own event loop (the display
   library itself asks its driver). */
int HasDisplayAdapter(void);
/* Asks the display adapter to wake its event loop (any thread: it is the
   platform's wake-up hook, installed by InstallDisplayHooks). Non-zero
   when the adapter did; 0 without adapter, and the wake-up pipe is used. */
int ForceEventLoopIteration(void);

/* Frame sizes into the record (borderWidth = left + right, borderHeight =
   top + bottom). */
void DetermineBorderSizes(cxDisplay *d);
void ShowDisplayPointer(cxDisplay *d, int show);
void MoveDisplayPointer(cxDisplay *d, int32_t x, int32_t y);
void SetDisplayTitle(cxDisplay *d);
void ShowHideDisplayWindow(cxDisplay *d, int hide);
void MoveDisplayWindow(cxDisplay *d);
void SizeMoveDisplayWindow(cxDisplay *d);
/* The display's picture buffers were made anew: the display adapter hears
   their size (the picture's). */
void ChangeDisplayBufferSize(cxDisplay *d);
void ActivateDisplayWindow(cxDisplay *d, int front);
/* The pointer position relative to the display; a closed display gives its
   last stored position. */
void GetDisplayMousePos(cxDisplay *d, int32_t *x, int32_t *y);
uint32_t GetDisplayQualifiers(cxDisplay *d);

/* Direct drawing on the window in a 0xRRGGBB colour; the listeners are told
   (messages 1 fill, 2 line, 3 pixel). */
void FillDisplayWindowRect(cxDisplay *d, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                           uint32_t flags);
void WriteDisplayWindowPixel(cxDisplay *d, int32_t x, int32_t y, uint32_t colour);
void DrawDisplayWindowLine(cxDisplay *d, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
/* The whole window in the colour (Cls of a display run by an adapter): 0
   or the adapter's error code; the X11 back-end does nothing. */
int ClearDisplayWindow(cxDisplay *d, uint32_t colour);
/* The script's OnDropFile handler came or went: the window takes dropped
   files or not. 0 or an error code. */
int EnableDisplayFileDrop(lua_State *L, cxDisplay *d, int on);
/* The script's CloseWindow handler came or went. */
void SetDisplayCloseHandled(cxDisplay *d, int on);
/* A colour bitmap of that part of the screen. 0 or ERR_GRABSCREEN. */
int GrabScreenToBitmap(cxDisplay *d, int32_t x, int32_t y, int32_t width, int32_t height, struct cxBitmap **out);

/* Opens the window of a display whose position and size are settled: the
   adapter's OpenDisplay (its handle into adapterHandle; null is
   ERR_WINDOW) or the X11 back-end. */
int BackendOpenWindow(cxDisplay *d);
void BackendCloseWindow(cxDisplay *d);
/* Clears the key and mouse-button states (and the back-end's own) and,
   through the hook the event side installs, the pressed states of the
   buttons of the display's BGPic. Runs when a window closes and around
   requesters, which take the releases the display would have heard. */
void ResetDisplayInputState(cxDisplay *d);
/* What clears the pressed BGPic buttons of a display (null: none). */
void SetButtonStateResetHook(void (*reset)(cxDisplay *d));

#ifdef __cplusplus
}
#endif
