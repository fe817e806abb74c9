// Shared pieces of the "string" library's source files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/vm/lauxlib.h"
#include "engine/vm/lua.h"

namespace cxstring {

// An encoding argument: the default is the current UTF-8 mode; only 0 and 1
// are known (ERR_BADENCODING otherwise, raised with the argument index).
int EncodingArg(lua_State *L, int index);

// Commands in their own source files.
int CmdPatternFindStr(lua_State *L);
int CmdPatternFindStrDirect(lua_State *L);
int CmdPatternFindStrShort(lua_State *L);
int CmdPatternReplaceStr(lua_State *L);
int CmdFormatStr(lua_State *L);
int CmdEval(lua_State *L);
int CmdMD5Str(lua_State *L);
const luaL_reg *GetStringCommands();

} // namespace cxstring
