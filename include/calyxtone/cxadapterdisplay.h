/*
 * Calyxtone plug-in interface: the window, pointer, monitor and frame hooks
 * of a display adapter (CX_CAP_DISPLAYADAPTER).
 *
 * A display adapter registers itself in InitPlugin with the system table's
 * RegisterDisplayAdapter(plugin, flags, tags) (flags: CX_DISPLAY_*; tags:
 * 1 the pixel format of its bitmaps, 2 the drawing flags CX_DRAW_*). From
 * then on the player opens no X11 window: every window of a display is the
 * adapter's, named by the handle its OpenDisplay answered, and every turn
 * of the event pump calls HandleEvents, every wait WaitEvents (both typed
 * in the record). The bitmap hooks and the blit and fill records are in
 * cxadapterbitmap.h.
 *
 * All 44 display slots must be exported. The player casts the slots typed
 * cxPluginFunc to the prototypes below; results it does not use are named
 * so. Every call goes through the record's calling-convention word: with
 * CX_CALLCONV_UNCALLABLE each hook answers 0 without being called.
 *
 * When the player calls each hook:
 *   AdapterMainLoop        once: the script's main chunk runs inside it
 *   HandleEvents           every turn of the event pump
 *   WaitEvents             every wait for events
 *   ForceEventLoopIteration  from any thread, to wake the main thread
 *   Sleep, VWait           with CX_DISPLAY_SLEEP, every timed wait; with
 *                          CX_DISPLAY_VWAIT, once per display frame
 *   DetermineBorderSizes   before a window opens, and when a scaled
 *                          display is fitted to its monitor
 *   OpenDisplay, CloseDisplay  as a display opens and closes (also to open
 *                          again in another mode)
 *   ChangeBufferSize       on an open window, when the display's picture
 *                          buffers are made anew (a BGPic is shown, the
 *                          picture takes a new size)
 *   ShowHideDisplay, SizeMoveDisplay, SetDisplayTitle, ActivateDisplay
 *                          as the script shows, hides, moves, sizes,
 *                          titles and activates displays
 *   SetDisplayAttributes   when the script's CloseWindow handler comes or
 *                          goes
 *   CreatePointer, FreePointer, SetPointer  through the display library's
 *                          pointer functions (no command calls them yet);
 *                          SetPointer is followed by ShowHidePointer(1)
 *   ShowHidePointer        a display that hides its pointer, as it opens
 *   GetMousePos, GetQualifiers  when the pointer or the qualifier keys of
 *                          an open display are read
 *   BltBitMap, RectFill    every present; the bars around a picture
 *                          smaller than its window
 *   GetMonitorInfo, FreeMonitorInfo  with CX_DISPLAY_MONITORS, whenever
 *                          monitors or screen modes are asked for
 *   GrabScreenPixels, FreeGrabScreenPixels  with CX_DISPLAY_GRABSCREEN,
 *                          for GrabDesktop and desktop displays
 *   BeginDoubleBuffer, EndDoubleBuffer, Flip  the adapter's own double
 *                          buffering (CX_ADAPTER_DBUFFER2)
 *   Cls                    Cls of a display drawn on itself
 *   MovePointer, WritePixel, Line  never: no command moves the pointer or
 *                          draws a single pixel or a line on a window
 * The bitmap hooks (cxadapterbitmap.h) are called where that header says.
 */
#ifndef CALYXTONE_CXADAPTERDISPLAY_H
#define CALYXTONE_CXADAPTERDISPLAY_H

#include <stdint.h>

#include "cxadapterbitmap.h"
#include "cxplugin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The window word of OpenDisplay and DetermineBorderSizes (and of
   GetDisplayAttrTags tag 5): the display's style and state. */
enum {
    CX_ADAPTER_BORDERLESS = 0x1,
    CX_ADAPTER_SIZEABLE = 0x2,
    CX_ADAPTER_FIXED = 0x4,           /* no dragging */
    CX_ADAPTER_NOHIDE = 0x8,          /* no minimising */
    CX_ADAPTER_NOCLOSE = 0x10,
    CX_ADAPTER_AUTOSCALE = 0x20,      /* scale mode 1 */
    CX_ADAPTER_LAYERSCALE = 0x40,     /* scale mode 2 */
    CX_ADAPTER_LAYERS = 0x80,         /* the display's layers are on */
    CX_ADAPTER_DBUFFER1 = 0x100,      /* double buffering */
    CX_ADAPTER_DBUFFER2 = 0x200,      /* double buffering by the adapter (BeginDoubleBuffer) */
    CX_ADAPTER_FULLSCREEN = 0x400,
    CX_ADAPTER_DISABLEBLANKER = 0x800,
    CX_ADAPTER_ALWAYSONTOP = 0x1000
};

/* Tags of OpenDisplay. */
#define CX_OPENTAG_PICTUREWIDTH  1u /* the display's picture (its BGPic) */
#define CX_OPENTAG_PICTUREHEIGHT 2u
#define CX_OPENTAG_OUTFLAGA      3u /* uint32_t * the adapter may fill; kept with the display */
#define CX_OPENTAG_OUTFLAGB      4u /* uint32_t *, the same */
#define CX_OPENTAG_STATE         5u /* the script state (lua_State *) */
#define CX_OPENTAG_MONITOR       6u /* 0 for the first monitor */
#define CX_OPENTAG_SCREENWIDTH   7u /* full screen only: the screen mode asked for */
#define CX_OPENTAG_SCREENHEIGHT  8u
#define CX_OPENTAG_SCREENDEPTH   9u
#define CX_OPENTAG_SCALEDWIDTH  10u /* only while the display is scaled */
#define CX_OPENTAG_SCALEDHEIGHT 11u
#define CX_OPENTAG_SMOOTH       12u /* 1: scale with interpolation */

/* What GetMonitorInfo answers: kind 0 an array of monitors, kind 1 an
   array of screen modes, each ended by an entry of zero width or height.
   The player hands the array back to FreeMonitorInfo with the same kind. */
typedef struct cxAdapterMonitor {
    int32_t x, y, width, height;
} cxAdapterMonitor;
typedef struct cxAdapterMode {
    int32_t width, height, depth;
} cxAdapterMode;

/* ForceEventLoopIteration(0): wake the adapter's event loop from any
   thread and return at once, never waiting for the main thread; non-zero
   when it did. */
typedef int (*cxAdapterForceIteration)(int reserved);
/* With CX_DISPLAY_SLEEP: wait this long while serving events; 0, or an
   error code that the waiting command fails with. */
typedef int (*cxAdapterSleep)(int milliseconds);
/* With CX_DISPLAY_VWAIT: wait for the window's next vertical blank (the
   result is not used). */
typedef int (*cxAdapterVWait)(void *window);
/* The frame sizes a window of that window word gets (the result is not
   used). */
typedef int (*cxAdapterDetermineBorderSizes)(uint32_t windowFlags, int32_t *left, int32_t *right, int32_t *top,
                                             int32_t *bottom);
/* Opens a window of width x height inner pixels at x, y (-100000 centres
   it on the monitor); windowFlags: CX_ADAPTER_*; tags: CX_OPENTAG_*. The
   window handle, or null to fail (1010 "Unable to open window!"). */
typedef void *(*cxAdapterOpenDisplay)(const char *title, int32_t x, int32_t y, int32_t width, int32_t height,
                                      uint32_t windowFlags, const cxTagItem *tags);
/* The results of the hooks from here to FreeGrabScreenPixels are not used
   unless stated. */
typedef int (*cxAdapterCloseDisplay)(void *window);
/* The display's picture (its BGPic, at its scaled size) is now width x
   height: called on an open window whenever the display's picture buffers
   are made anew, when a BGPic is shown on it (of another size or not) and
   when the picture is scaled to a new size; an adapter that keeps buffers
   of its own sizes them anew. A window not open yet hears the size in
   OpenDisplay's tags. */
typedef int (*cxAdapterChangeBufferSize)(void *window, int32_t width, int32_t height);
typedef int (*cxAdapterShowHideDisplay)(void *window, int show, int reserved);
/* A width and height of 0 only move the window. */
typedef int (*cxAdapterSizeMoveDisplay)(void *window, int32_t x, int32_t y, int32_t width, int32_t height,
                                        int reserved1, int reserved2);
typedef int (*cxAdapterSetDisplayTitle)(void *window, const char *title);
/* front 1: bring it to the front too. */
typedef int (*cxAdapterActivateDisplay)(void *window, int front);
/* Pointers from images, through the display library's CreateDisplayPointer,
   FreeDisplayPointer and SetDisplayPointer (no command of this player calls
   them yet). CreatePointer gets width x height 0xAARRGGBB words, not
   premultiplied (alpha 255 opaque, 0 transparent), and the hot spot inside
   them; the words stay the player's. It answers the adapter's pointer,
   which the player hands back to SetPointer and FreePointer only, or null
   to fail (1321 "Error creating pointer from image!"). */
typedef void *(*cxAdapterCreatePointer)(const uint32_t *argb, int32_t width, int32_t height, int32_t hotX,
                                        int32_t hotY);
typedef int (*cxAdapterFreePointer)(void *pointer);
/* The window shows the pointer from now on; null: the adapter's own
   pointer. flags are the caller's (0 so far). ShowHidePointer(window, 1)
   follows at once. Called only on a window the adapter opened. */
typedef int (*cxAdapterSetPointer)(void *window, uint32_t flags, void *pointer);
/* ShowHidePointer hides the window's pointer (show 0) when a display asks
   for it (its "hidepointer", or HIDEPOINTER in full screen) as it opens,
   and shows it (1) after SetPointer. */
typedef int (*cxAdapterShowHidePointer)(void *window, int show);
/* No command of this player moves the pointer: MovePointer is looked up
   but not called. */
typedef int (*cxAdapterMovePointer)(void *window, int32_t x, int32_t y);
/* Fills the pointer's position inside the window. */
typedef int (*cxAdapterGetMousePos)(void *window, int32_t *x, int32_t *y);
/* The qualifier keys held: 0x80000000 plus 0x10000 left shift, 0x20000
   right shift, 0x40000 left alt, 0x80000 right alt, 0x100000 left super,
   0x200000 right super, 0x400000 left control, 0x800000 right control.
   The answer is used. */
typedef uint32_t (*cxAdapterGetQualifiers)(void *window);
/* RectFill, WritePixel and Line on a window: the record's mode is 0 (a
   window); WritePixel's width and height are 1, and Line draws from x, y
   to width, height. The colour is 0x00RRGGBB. RectFill is called for the
   bars around a picture smaller than its window while the display is
   open, or with CX_DISPLAY_DRAWONWINDOWS while it has a window. No
   command of this player draws a single pixel or a line straight on a
   window: WritePixel and Line are looked up but not called. On bitmaps
   RectFill gets the same record with mode CX_FILL_ORDINARY or
   CX_FILL_VIDEO (cxRectFillHook). */
typedef int (*cxAdapterDrawOp)(void *window, const cxRectFillRecord *record);
/* Cls while the display is drawn on itself through its double buffer (not
   a selected brush, anim frame, mask or alpha channel, and not its BGPic):
   clears the whole window to the colour 0x00RRGGBB; the player clears its
   buffer as well. An answer other than 0 is an error code the script's
   Cls fails with. */
typedef int (*cxAdapterCls)(void *window, uint32_t colour, int reserved);
/* SetDisplayAttributes(window, tags) (typed in the record) is called on an open window when the
   script installs or removes its CloseWindow handler: tag
   CX_ATTRTAG_CLOSEHANDLED is 1 when the script handles the window's close
   itself (the adapter should then only report the close request,
   PostSystemEvent code 5), 0 when a close request ends the run. The result
   is not used. */
#define CX_ATTRTAG_CLOSEHANDLED 1u
/* With CX_DISPLAY_MONITORS: kind 0 monitors, 1 the modes of monitor
   (0 for the first); *out receives the array, null for none. */
typedef int (*cxAdapterGetMonitorInfo)(int kind, int monitor, void **out);
typedef void (*cxAdapterFreeMonitorInfo)(int kind, void *info);
/* With CX_DISPLAY_GRABSCREEN: width x height 0xAARRGGBB words of the
   screen (of the window, when one is given) at x, y, handed back to
   FreeGrabScreenPixels; null fails with 1561. The answer is used. */
typedef uint32_t *(*cxAdapterGrabScreenPixels)(void *window, int32_t x, int32_t y, int32_t width, int32_t height);
typedef void (*cxAdapterFreeGrabScreenPixels)(uint32_t *pixels);
/* BeginDoubleBuffer and EndDoubleBuffer: 0, or an error code the script's
   command fails with. */
typedef int (*cxAdapterDoubleBuffer)(void *window);
/* Shows the back buffer: message is {1, 1 to wait for the vertical blank
   or 0, 0}. 0 or an error code. */
typedef int (*cxAdapterFlip)(void *window, const int32_t *message);

/* BltBitMap on a window: the picture of a display reaches its window
   through cxBltBitMapHook with the window handle as the destination and
   none of CX_BLT_ORDINARY and CX_BLT_VIDEODEST in the flags (those mark
   blits between bitmaps). The record's rectangle is in the picture and in
   the window; scaledWidth and scaledHeight (with CX_DRAW_SCALES) ask the
   adapter to scale the rectangle to that size; transform is null or
   points at a 2 x 2 matrix of doubles; transformIndex is -1. */

#ifdef __cplusplus
}
#endif

#endif /* CALYXTONE_CXADAPTERDISPLAY_H */
