// The process environment and the current folder.
#include <cstdlib>

#include "io/dos/dos_internal.h"
#include "platform/os_environment.h"

namespace cxdos {

// Returns two values: the value (or an empty string) and 1 when the variable exists, 0 when it
// does not. This tells an unset variable from one set to "".
int CmdGetEnv(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    const char *name = luaL_checkstring(L, 1);
    char *value = OsGetEnv(name);
    lua_pushstring(L, value ? value : "");
    lua_pushnumber(L, value ? 1 : 0);
    free(value);
    return 2;
}

int CmdSetEnv(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    const char *name = luaL_checkstring(L, 1);
    const char *value = luaL_checkstring(L, 2);
    // Nothing is pushed; OsSetEnv's result becomes the command's result.
    return OsSetEnv(name, value);
}

int CmdUnsetEnv(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    return OsUnsetEnv(luaL_checkstring(L, 1));
}

int CmdChangeDirectory(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    // A failure is not reported: the current folder stays.
    free(OsChangeDir(luaL_checkstring(L, 1)));
    return 0;
}

// A failed lookup gives an empty string, not an error.
int CmdGetCurrentDirectory(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    char *dir = OsGetCurrentDir();
    lua_pushstring(L, dir ? dir : "");
    free(dir);
    return 1;
}

}  // namespace cxdos
