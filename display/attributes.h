// SetDisplayAttributes' option tables applied to a display. A change of
// style re-opens the window and a change of size resizes the display, so
// this sits above both the opening and the sizing of displays.
#pragma once

#include "display/display.h"

#ifdef __cplusplus
extern "C" {
#endif

/* SetDisplayAttributes: the option table at index table applied to d; a
   failure leaves d as it was. */
int ApplyDisplayAttributes(lua_State *L, int table, cxDisplay *d, int noRefresh);
/* ApplyDisplayAttributes for C code: the entry's keys, checked and
   applied as a table of them would be. */
int ApplyDisplayAttributeEntry(lua_State *L, const struct cxDisplayAttributeEntry *entry, cxDisplay *d,
                               int noRefresh);

#ifdef __cplusplus
}
#endif
