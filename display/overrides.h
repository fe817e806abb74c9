// What the command line asks of displays: one record the shell fills from
// its options at start-up, applied where a display is made (CreateDisplay,
// which declared displays go through as well) and where it is opened with
// an option table. The command line wins over what the applet or the
// script asked for. It reaches the first display the run makes (and a
// display made again under that display's number); with allDisplays every
// display, except the backfill windows the display library makes itself.
#pragma once

#include <stdint.h>

#include "display/display.h"
#include "display/options.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cxDisplayOptionResult;

typedef struct cxDisplayOverrides {
    uint32_t allDisplays;
    uint32_t setFlags;            /* CX_DISPLAY_* bits switched on */
    uint32_t mode;                /* CX_MODE_*; 0 leaves the display's own */
    int32_t width, height;        /* the display's size; 0 leaves it */
    int32_t screenWidth, screenHeight, screenDepth; /* full-screen mode; 0 leaves it */
    int32_t monitor;              /* 1-based; 0 leaves it */
    uint32_t scaleMode;           /* 1 auto scaling, 2 layer scaling; 0 leaves it */
    /* Scaled window size: pixels, or a percentage of the display's size
       as a negative number; 0 leaves it. */
    int32_t scaleWidth, scaleHeight;
    double scaleFactor;           /* 0 leaves it */
    uint32_t systemScale;         /* multiply by the system's scale factor */
    uint32_t fullscreenHidePointer; /* no pointer while full screen */
    uint32_t backfill;            /* backfillOptions hold a backfill */
    cxBackfillOptions backfillOptions;
} cxDisplayOverrides;

/* Takes a copy (null: none) and forgets which display was the first. */
void SetDisplayOverrides(const cxDisplayOverrides *overrides);
const cxDisplayOverrides *GetDisplayOverrides(void);

/* CreateDisplay, after the script's table was read into the new record:
   decides whether the command line reaches this display (numbered: id, 0
   for an automatic ID) and, when it does, applies it. 0 or an error code
   (ERR_MONITORRANGE, ERR_DISPLAYSIZE). */
int ApplyDisplayOverridesAtCreation(cxDisplay *d, int32_t id, const struct cxDisplayOptionResult *r);
/* CreateDisplay, once the display has its picture: a size the command line
   asked for that the picture does not have yet (a BGPic's, a remembered
   placement's) is given to it. 0 or an error code. */
int ApplyDisplayOverridesToPicture(lua_State *L, cxDisplay *d);
/* OpenDisplay with an option table: the mode, monitor and full-screen size
   of the command line win over the table's. 0 or ERR_MONITORRANGE. */
int ApplyDisplayOverridesAtOpening(cxDisplay *d);

#ifdef __cplusplus
}
#endif
