/*
 * Writes three name lists to files, one name per line: the command libraries' commands as
 * "library<TAB>command", the registered constants upper-cased and sorted, and the preload command
 * names with an "@" prefix. Each list is gathered in memory first, so running out of memory
 * returns ERR_MEM before any file is opened. WriteLines then writes the list in one pass.
 */
#include "shell/vocabulary.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "engine/vm/lauxlib.h"
#include "shell/preload.h"
#include "streams/whole_file.h"

namespace {

// The list replaces an earlier one only when all of it is written.
int WriteLines(const char *path, const std::vector<std::string> &lines) {
    // ok short-circuits CommitWholeFile, so a failed open or write returns ERR_WRITEFILE with the
    // path as detail and no commit.
    cxWholeFileStream f = OpenWholeFile(path);
    bool ok = f != nullptr;
    for (size_t i = 0; ok && i < lines.size(); i++)
        ok = WriteStream(f.get(), lines[i].data(), lines[i].size()) == lines[i].size() && WriteStreamByte(f.get(), '\n');
    if (!ok || !CommitWholeFile(f)) {
        SetErrorDetail(path);
        return ERR_WRITEFILE;
    }
    return 0;
}

}  // namespace

extern "C" int ExportCommandNames(const char *path) {
    std::vector<std::string> lines;
    try {
        for (const cxCommandLibrary *lib = GetCommandLibraries(); lib; lib = lib->next) {
            // A library with a null name still lists its commands, as "\tcommand"; a library with
            // a null command table adds nothing.
            for (const luaL_reg *r = lib->commands; r && r->name; r++)
                lines.push_back(std::string(lib->name ? lib->name : "") + "\t" + r->name);
        }
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    }
    return WriteLines(path, lines);
}

extern "C" int ExportConstantNames(lua_State *L, const char *path) {
    std::vector<std::string> lines;
    try {
        // The constants live under lower-cased names; constants are written
        // in upper case by convention.
        lua_pushstring(L, "constants");
        // When the registry holds no table under "constants", nothing is listed, and the pop below
        // still removes whatever was pushed.
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            while (lua_next(L, -2)) {
                // lua_next leaves key and value on the stack; popping the value keeps the key for
                // the next call. Only string keys are read, because lua_tostring on a number key
                // would change it in place and upset lua_next.
                lua_pop(L, 1);
                if (lua_type(L, -1) == LUA_TSTRING) {
                    std::string name(lua_tostring(L, -1), lua_strlen(L, -1));
                    for (char &c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
                    lines.push_back(std::move(name));
                }
            }
        }
        lua_pop(L, 1);
        // The sort runs after upper-casing, so keys "red" and "Red" both become "RED" and end up
        // side by side.
        std::sort(lines.begin(), lines.end());
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    }
    return WriteLines(path, lines);
}

extern "C" int ExportPreprocessorNames(const char *path) {
    std::vector<std::string> lines;
    try {
        // Names are asked for by index 0, 1, 2, … until a null comes back; a name "x" is written
        // as "@x".
        for (size_t i = 0; const char *name = GetPreloadCommandName(i); i++) lines.push_back(std::string("@") + name);
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    }
    return WriteLines(path, lines);
}
