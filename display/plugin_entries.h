// What a display adapter plug-in calls back: posting input through a
// listener, resizing and repainting displays, and asking their attributes.
// The plug-in interface's system table hands these out.
#pragma once

#include <stdint.h>

#include "include/calyxtone/cxplugin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Input for the display holding the listener (null: the first display).
   Types: 0 close request (event 7, as the window's close box), 1-3
   left/right/middle button, 4 wheel, 5 key, 6 character (event 28), 7
   dropped files (event 14 with a copy of the list data[2] points at), 8
   raw key. Any thread. */
void PostListenerEvent(void *listener, int type, const intptr_t *data);
/* 0, or ERR_FINDDISPLAY when no display holds the listener. */
int ResizeDisplayForListener(void *listener, int width, int height, const cxTagItem *tags);
int RefreshDisplayByHandle(void *handle);
/* The number of tags answered, -1 when no display matches. */
int GetDisplayAttrTags(void *listenerOrHandle, cxTagItem *tags);
/* The plug-in interface's listener entries (display record, callback as
   cxDisplayListenerFunc). */
void *PluginAddDisplayListener(void *display, cxPluginFunc callback, void *userData);
void PluginRemoveDisplayListener(void *listener);
/* 1 when display is a record in the display list: what a plug-in hands
   back is checked before it is read. */
int IsListedDisplay(const void *display);
/* The display record of an ID, the current display. */
void *PluginFindDisplay(const cxPluginObjectID *id);
void *PluginGetCurrentDisplay(void);

/* Main thread, for the entries that need the virtual machine (and the
   adapter's OpenDisplay, which is handed it). */
void SetPluginEntriesState(lua_State *L);
lua_State *GetPluginEntriesState(void);

#ifdef __cplusplus
}
#endif
