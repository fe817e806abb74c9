// The hooks of a display's picture: what the BGPic library provides for a
// display (its own picture made from the backfill options, a BGPic given
// with the "bgpic" option, resizing, the repaint of layers and sprites)
// reaches the display library through hooks that library registers, kept
// here so that the frame road can ask them without including the picture.
#pragma once

#include <stdint.h>

#include "display/display.h"
#include "display/hook_owner.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cxDisplayPictureHooks {
    /* Makes the display's own picture of os.width x os.height from its
       backfill (fillStyle, fillColor, gradient, texture): sets bgpic,
       picture, pictureWidth/Height and ownsBGPic. 0, ERR_BITMAP or an
       error of the backfill. */
    int (*makeOwnPicture)(lua_State *L, cxDisplay *d);
    /* Frees the display's own picture (ownsBGPic set). */
    void (*freeOwnPicture)(lua_State *L, cxDisplay *d);
    /* The BGPic named by the "bgpic" option: its record, its colour bitmap
       and size. 0 or an error (ERR_FINDBGPIC ...). */
    int (*findBGPic)(lua_State *L, cxObjectID id, struct cxBGPic **bgpic, struct cxBitmap **bitmap, int32_t *width,
                     int32_t *height);
    /* Resizes the display's picture (BGPic) to width x height. 0 or an
       error. */
    int (*resizePicture)(lua_State *L, cxDisplay *d, int32_t width, int32_t height, int smooth);
    /* Repaints the whole display: borders, layers or picture, sprites,
       videos. Flag 2 for the listeners, 0x80 after opening. */
    int (*refreshWholeDisplay)(lua_State *L, cxDisplay *d, uint32_t flags);
    /* Ends the display's selection (drawing sent into a brush, mask,
       alpha channel, anim frame or BGPic) as EndSelect does, when another
       display becomes current or it is to show another BGPic: what was
       drawn stays in the selected object. */
    void (*endSelection)(lua_State *L, cxDisplay *d);
    /* The mask and the alpha channel of the display's picture (each null
       when it has none), at the picture's size: they shape the window.
       Default: neither. */
    void (*pictureShape)(const cxDisplay *d, const struct cxBitmap **mask, const struct cxBitmap **alpha);
    /* A display shows another BGPic now: the BGPics the script freed that
       no display and no layer shows any more go. Default: nothing (a
       display without BGPics has none to free). */
    void (*purgeFreedPictures)(lua_State *L);
} cxDisplayPictureHooks;

/* A stand-in for every member (copied; tests, benchmarks): the owners'
   members go; null puts the built-in ones back. */
void SetDisplayPictureHooksForTests(const cxDisplayPictureHooks *hooks);
/* The owner's members are these (copied); a null member or a null record
   leaves it to the owners below, down to the built-in ones. */
void SetDisplayPictureHooksOf(cxHookOwner owner, const cxDisplayPictureHooks *hooks);
const cxDisplayPictureHooks *GetDisplayPictureHooks(void);
/* The members the owners below this one installed, for a member that
   passes the call on. */
const cxDisplayPictureHooks *GetDisplayPictureHooksBelow(cxHookOwner owner);

/* The built-in members (the display's own picture, picture.cpp), for hooks
   that wrap them. */
int MakeOwnDisplayPicture(lua_State *L, cxDisplay *d);
void FreeOwnDisplayPicture(lua_State *L, cxDisplay *d);
int ResizeOwnDisplayPicture(lua_State *L, cxDisplay *d, int32_t width, int32_t height, int smooth);
/* Presents the whole picture and clears the bars of a scaled display. */
int PresentWholeDisplay(lua_State *L, cxDisplay *d, uint32_t flags);

#ifdef __cplusplus
}
#endif
