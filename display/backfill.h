// The backfill: what surrounds a display that does not cover its screen.
// A desktop-mode display sits in front of a window of its own that covers
// the monitor; a full-screen display shows the backfill around its picture
// as the backdrop of its window. The picture is made with the script
// commands of the BGPic and brush libraries (colour, gradient, texture,
// or a picture placed or scaled over a colour or gradient).
#pragma once

#include "display/display.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the display's backfill options name a backfill. */
int HasBackfill(const cxDisplay *d);
/* Desktop mode: the window behind the display, opened first. 0 or an
   error code. */
int CreateBackfillWindow(lua_State *L, cxDisplay *d);
/* Frees the window behind a desktop-mode display with its picture. */
void FreeBackfillWindow(lua_State *L, cxDisplay *d);
/* A full-screen display's open window: the area around the picture shows
   the backfill. Nothing without a backfill, an adapter or a window. 0 or
   an error code. */
int ShowBackfillBackdrop(lua_State *L, cxDisplay *d);

#ifdef __cplusplus
}
#endif
