/*
 * Loads and saves an applet's preferences table as a file under
 * $HOME/.calyxtone-data/preferences/, named by the identifier or, when none is given, by the
 * running applet's identifier. The file holds four magic bytes followed by whatever the installed
 * table codec writes. Without codec hooks (SetTableCodecHooks), loading gives an empty table and
 * saving writes nothing.
 */
#include "engine/runtime/preferences.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "engine/runtime/kernel.h"
#include "engine/vm/lauxlib.h"
#include "streams/applet_record.h"
#include "streams/whole_file.h"

namespace {

cxTableCodecHooks g_codec{};

const char kMagic[4] = {'P', 'R', 'F', 'S'};

const char *RunningIdentifier() {
    const cxApplet *applet = GetRunningApplet();
    return applet ? applet->identifier : nullptr;
}

// Creates one folder level; an existing folder is fine.
bool MakeFolder(const std::string &path) {
    // mkdir fails when the folder already exists, so the stat check accepts an existing directory.
    if (mkdir(path.c_str(), 0755) == 0) return true;
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadWhole(const char *path, std::vector<unsigned char> *out) {
    cxStream *s = OpenFileStream(path, CX_STREAM_READ, nullptr);
    if (!s) return false;
    unsigned char block[16384];
    size_t n;
    while ((n = ReadStream(s, block, sizeof block)) > 0) out->insert(out->end(), block, block + n);
    CloseFileStream(s);
    return true;
}

}  // namespace

// Null resets both hooks to empty, which disables both loading and saving.
extern "C" void SetTableCodecHooks(const cxTableCodecHooks *hooks) { g_codec = hooks ? *hooks : cxTableCodecHooks{}; }

extern "C" const cxTableCodecHooks *GetTableCodecHooks(void) { return &g_codec; }

extern "C" int GetPrefsFilePath(const char *identifier, char *out, size_t size) {
    const char *home = getenv("HOME");
    // A "/" is refused so that the identifier stays a single file name inside the preferences
    // folder.
    if (!home || !*home || !identifier || !*identifier || strchr(identifier, '/')) return 0;
    // "." and ".." would name folders, not files.
    if (!strcmp(identifier, ".") || !strcmp(identifier, "..")) return 0;
    const int n = snprintf(out, size, "%s/.calyxtone-data/preferences/%s", home, identifier);
    // snprintf returns the length it needed, so n >= size means the path was cut short; that case
    // gives 0 rather than a shortened path.
    return n > 0 && static_cast<size_t>(n) < size ? 1 : 0;
}

extern "C" int LoadPrefsFile(lua_State *L, const char *identifier) {
    // The one slot is for the table that every path below leaves on the stack.
    if (!lua_checkstack(L, 1)) return ERR_STACK;
    if (!identifier) identifier = RunningIdentifier();
    char path[4096];
    std::vector<unsigned char> data;
    // Each failure (no codec, no path, unreadable file, too short, wrong magic) still pushes an
    // empty table and returns 0, so the caller always finds one table on top.
    if (!g_codec.deserialize || !GetPrefsFilePath(identifier, path, sizeof path) || !ReadWhole(path, &data) ||
        data.size() < sizeof kMagic || memcmp(data.data(), kMagic, sizeof kMagic) != 0) {
        lua_newtable(L);
        return 0;
    }
    const int top = lua_gettop(L);
    const unsigned char *cursor = data.data() + sizeof kMagic;
    // The codec reads from just past the magic to the end of the data.
    if (g_codec.deserialize(L, nullptr, &cursor, data.data() + data.size(), 0) != 0) {
        // A damaged file counts as none: the applet starts afresh.
        lua_settop(L, top);
        lua_newtable(L);
    }
    return 0;
}

extern "C" int SavePrefsFile(lua_State *L, int index, const char *identifier) {
    if (!identifier) identifier = RunningIdentifier();
    char path[4096];
    // With no codec or no path, this returns 0 without writing anything, just as on success.
    if (!g_codec.serialize || !GetPrefsFilePath(identifier, path, sizeof path)) return 0;
    // Makes a relative index absolute before the stack changes; pseudo-indices are left alone. For
    // example, with a top of 5, -1 becomes 5.
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
    const std::string file(path);
    // For ".../.calyxtone-data/preferences/app", prefs is ".../.calyxtone-data/preferences" and
    // data is ".../.calyxtone-data".
    const std::string prefs = file.substr(0, file.find_last_of('/'));
    const std::string data = prefs.substr(0, prefs.find_last_of('/'));
    // The outer folder comes first because MakeFolder creates only one level.
    if (!MakeFolder(data) || !MakeFolder(prefs)) {
        SetErrorDetail(prefs.c_str());
        return ERR_CREATEDIR;
    }
    // Written beside the file, which it replaces only when whole: a failed
    // write never leaves a half file where the last good one was.
    cxWholeFileStream s = OpenWholeFile(file.c_str());
    if (!s) {
        SetErrorDetail(file.c_str());
        return ERR_WRITEFILE;
    }
    // Each step runs only when the ones before it succeeded, so the first failing code is the one
    // returned.
    int err = WriteStream(s.get(), kMagic, sizeof kMagic) == sizeof kMagic ? 0 : ERR_WRITE;
    if (!err) err = g_codec.serialize(L, index, s.get(), nullptr, nullptr);
    if (!err && !CommitWholeFile(s)) err = ERR_WRITE;
    return err;
}
