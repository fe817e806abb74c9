// The constants the command line defines for the script (SETCONSTANTS):
// "NAME=VALUE" entries separated by commas; a value is a number in the
// system's syntax, a text in double quotes or any other text, and a name
// without a value is 1.
#pragma once

#include "engine/vm/lua.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Defines them as script constants. 0, ERR_ARGS (1060, the entry as
   detail, and as reason the entry and what is wrong with it) for an entry
   without a name, with an unclosed quote or more after it, or
   ERR_CSTDOUBLEDEF (1077, the name as detail) for a name that is already a
   constant. Nothing is defined unless every entry is good. */
int DefineCommandLineConstants(lua_State *L, const char *list);

#ifdef __cplusplus
}
#endif
