// Directory objects, folder listings into tables, the folder iterator and
// folder monitors.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/integer_text.h"
#include "engine/runtime/kernel.h"
#include "io/dos/dos_internal.h"
#include "streams/chunk_names.h"

namespace cxdos {

namespace {

// Metatable name for the userdata that DirectoryItems returns; RegisterDirMetatable gives it
// CollectDirWalk as __gc, so a walk left unfinished is still released.
constexpr char kDirMeta[] = "DIR*";

// A directory object takes one of three forms. A real folder has lock and scan set. A virtual
// listing has lock null and walks entries, which is null for "__emptydir". A monitor has monitor
// non-zero. The listing commands reject monitors before they call IsVirtual.
struct cxDirectory {
    cxObjectHeader header;
    // Set when a walk runs out; CmdNextDirectoryEntry then returns nothing until Rewind clears it.
    uint32_t endReached;
    // 0 leaves folders out of NextDirectoryEntry walks; NewDirectory sets 1, and CmdOpenDirectory
    // overrides it with the "recursive" option.
    uint32_t recursive;
    // When set, virtual entries also carry flags 15 and the current date as both time fields.
    uint32_t virtualSub;
    cxLock *lock;
    cxLockScan *scan;
    unsigned monitor;
    cxVirtualEntry *entries;
    // The entry returned last. Together with walkStarted it tells "not begun" (walkStarted 0)
    // apart from "ran off the end" (current null).
    cxVirtualEntry *current;
    uint32_t walkStarted;
    // Set wherever entries are assigned here, because the tree belongs to the loader or to a
    // parent object. FreeDirectory then leaves it alone.
    uint32_t borrowed;
    // Registry reference to a monitor's "userdata" option; -1 means none is held.
    int userDataRef;
    char *subPath;  // where a virtual sub-folder lies in its tree ("" at the top)
    // ForgetVirtualFolder compares this pointer. A sub-folder object copies its parent's root, so
    // dropping a tree clears its sub-folder objects too.
    cxVirtualEntry *root;  // the loader's tree the entries belong to
};

cxObjectList g_dirs = {CX_OBJ_DIRECTORY, ERR_FINDDIR, nullptr, nullptr};

// Entry trees of folders linked into the applet, as the loader handed them
// over: a light userdata is only ever taken for one of these.
std::vector<cxVirtualEntry *> g_virtualFolders;

// Linear search of the registered trees, so a light userdata from a script is accepted only if it
// is one of them.
bool IsVirtualFolder(const void *entries) {
    return std::find(g_virtualFolders.begin(), g_virtualFolders.end(), entries) != g_virtualFolders.end();
}

// Walks the siblings in a loop and frees each one's children recursively before its name and node.
void FreeEntries(cxVirtualEntry *e) {
    while (e) {
        cxVirtualEntry *next = e->next;
        FreeEntries(e->children);
        free(e->name);
        free(e);
        e = next;
    }
}

// Unlinks the object from g_dirs first, then ends any monitor and releases the registry ref. The
// scan is ended before its lock is unlocked.
void FreeDirectory(lua_State *L, cxDirectory *d) {
    RemoveObject(&g_dirs, &d->header);
    if (d->monitor) OsEndDirMonitor(d);
    if (d->userDataRef >= 0) luaL_unref(L, LUA_REGISTRYINDEX, d->userDataRef);
    EndLockScan(d->scan);
    UnlockPath(d->lock);
    if (!d->borrowed) FreeEntries(d->entries);
    free(d->subPath);
    FreeObjectDataList(L, d->header.data);
    free(d);
}

int FindDirArg(lua_State *L, int index, cxDirectory **out) {
    cxObjectID id;
    GetObjectIDArg(&id, L, index);
    cxObjectHeader *h = nullptr;
    if (int err = FindObject(&g_dirs, id, &h)) return err;
    *out = reinterpret_cast<cxDirectory *>(h);
    return 0;
}

// Backslash becomes slash and letters are lowercased, so "A\b" and "a/B" compare equal.
char Fold(char c) { return c == '\\' ? '/' : static_cast<char>(tolower(static_cast<unsigned char>(c))); }

// Compares the NUL-terminated a with the first bn chars of b; true only when a has exactly bn
// chars. Example: a "Data", b "data/x", bn 4 gives true.
bool SameName(const char *a, const char *b, size_t bn) {
    size_t i = 0;
    for (; a[i] && i < bn; i++) {
        if (Fold(a[i]) != Fold(b[i])) return false;
    }
    return !a[i] && i == bn;
}

// The entry at a "/"-path inside a tree; null when there is none.
cxVirtualEntry *FindVirtual(cxVirtualEntry *list, const char *path) {
    while (*path == '/' || *path == '\\') path++;
    // A path of only separators, or an empty one, finds nothing, so the list's own folder is never
    // returned.
    if (!*path) return nullptr;
    const char *end = path;
    while (*end && *end != '/' && *end != '\\') end++;
    // Siblings are tried in list order and the first folded match decides: later entries of the
    // same name are never reached.
    for (cxVirtualEntry *e = list; e; e = e->next) {
        if (!SameName(e->name, path, static_cast<size_t>(end - path))) continue;
        const char *rest = end;
        while (*rest == '/' || *rest == '\\') rest++;
        // Separators after the last name are skipped, so "gfx/" finds the same entry as "gfx".
        if (!*rest) return e;
        // More path after a file's name fails instead of matching the file.
        return e->isFolder ? FindVirtual(e->children, rest) : nullptr;
    }
    return nullptr;
}

bool IsVirtual(const cxDirectory *d) { return !d->lock; }

// The path of an entry of a real folder named without regard to case and
// with "\\" read as "/", one level at a time, as virtual folders are
// searched: the entries' own names go into *out. false when a level has no
// such entry.
bool FindFolded(const char *folder, const char *name, std::string *out) {
    // Each level is scanned for a folded match, and the entry's real spelling is appended.
    // Example: folder "/x", name "SUB\\file" becomes "/x/Sub/File" when those are the stored
    // names.
    std::string path(folder);
    const char *p = name;
    for (;;) {
        while (*p == '/' || *p == '\\') p++;
        if (!*p) break;
        const char *end = p;
        while (*end && *end != '/' && *end != '\\') end++;
        cxOsDirScan *scan = OsBeginDirScan(path.c_str());
        if (!scan) return false;
        const char *entry = nullptr;
        bool found = false;
        while (OsNextDirEntry(scan, &entry, nullptr, nullptr)) {
            if (SameName(entry, p, static_cast<size_t>(end - p))) {
                // A separator is added only when the path does not already end in one, so a folder
                // of "/" does not yield "//".
                if (!path.empty() && path.back() != '/') path += '/';
                path += entry;
                found = true;
                break;
            }
        }
        // The scan is closed on both outcomes before the miss is reported.
        OsEndDirScan(scan);
        if (!found) return false;
        p = end;
    }
    *out = path;
    return true;
}

void PushVirtualEntry(lua_State *L, const cxDirectory *d, const cxVirtualEntry *e) {
    lua_newtable(L);
    SetTableString(L, "name", e->name);
    // type is 1 for a folder and 0 for a file; only files get a size.
    SetTableNumber(L, "type", e->isFolder ? 1 : 0);
    if (!e->isFolder) SetTableDouble(L, "size", e->length);
    if (d->virtualSub) {
        char now[256];
        FormatCurrentDate(now);
        SetTableNumber(L, "flags", 15);
        SetTableString(L, "time", now);
        SetTableString(L, "lastaccesstime", now);
    }
}

void PushRealEntry(lua_State *L, const char *name, const cxOsFileInfo &info) {
    lua_newtable(L);
    SetTableString(L, "name", name);
    PushAttributeFields(L, info, true);
}

// The next entry of a walk that the object's settings keep; false at the end.
bool NextReal(cxDirectory *d, const char **name, cxOsFileInfo *info) {
    uint32_t isDir = 0;
    // A non-recursive object skips folder entries and keeps reading until it reaches a file or the
    // end.
    while (NextLockEntry(d->lock, d->scan, name, &isDir, info)) {
        if (!d->recursive && isDir) continue;
        return true;
    }
    return false;
}

// Virtual objects only reset their position; real objects also restart the lock scan and return
// its error code.
int Rewind(cxDirectory *d) {
    d->endReached = 0;
    d->walkStarted = 0;
    d->current = nullptr;
    return IsVirtual(d) ? 0 : RewindLock(d->scan);
}

// A new directory object under the ID argument 1 (a number in use closes
// its object first).
cxDirectory *NewDirectory(lua_State *L, const cxOptionalNumber &id) {
    // An explicit ID already in use frees the old object before the new one is made.
    if (!id.wasNil) {
        if (cxObjectHeader *old = LookupObject(&g_dirs, cxObjectID{id.value, nullptr}))
            FreeDirectory(L, reinterpret_cast<cxDirectory *>(old));
    }
    // calloc leaves lock null and every flag 0, so the object reads as virtual with nothing to
    // list until CmdOpenDirectory fills it.
    auto *d = static_cast<cxDirectory *>(calloc(1, sizeof(cxDirectory)));
    if (!d) return nullptr;
    InitObjectHeader(&d->header, CX_OBJ_DIRECTORY, id.value, id.wasNil);
    d->recursive = 1;
    d->userDataRef = -1;
    return d;
}

// Only an automatic ID is pushed back to the script; an explicit one returns no values.
int Finish(lua_State *L, cxDirectory *d, const cxOptionalNumber &id) {
    AddObject(&g_dirs, &d->header);
    if (id.wasNil) return PushObjectID(L, GetObjectID(&d->header));
    return 0;
}

// The userdata of DirectoryItems: the lock and the scan, released after
// the last entry or by the collector.
struct DirWalk {
    cxLock *lock;
    cxLockScan *scan;
};

// Both pointers are cleared, so a later NextItem sees the walk as ended and returns nothing.
void EndWalk(DirWalk *w) {
    EndLockScan(w->scan);
    UnlockPath(w->lock);
    w->scan = nullptr;
    w->lock = nullptr;
}

int CollectDirWalk(lua_State *L) {
    auto *w = static_cast<DirWalk *>(lua_touserdata(L, 1));
    if (w) EndWalk(w);
    return 0;
}

// Yields the name and an attribute table. At the end it releases the lock at once and returns no
// values, which ends a generic for.
int NextItem(lua_State *L) {
    auto *w = static_cast<DirWalk *>(lua_touserdata(L, lua_upvalueindex(1)));
    if (!w || !w->scan) return 0;
    const char *name;
    uint32_t isDir;
    cxOsFileInfo info;
    if (!NextLockEntry(w->lock, w->scan, &name, &isDir, &info)) {
        EndWalk(w);
        return 0;
    }
    lua_pushstring(L, name);
    lua_newtable(L);
    PushAttributeFields(L, info, true);
    return 2;
}

// Locks a real folder and begins its scan; the path becomes the detail of
// an error.
int LockFolder(const char *path, const char *adapters, cxLock **lock, cxLockScan **scan) {
    *lock = LockPath(path, CX_LOCK_SHARED | CX_LOCK_ADAPTERS, adapters);
    if (!*lock) {
        SetErrorDetail(path);
        return ERR_LOCK2;
    }
    // When the path is not a folder, the lock is released and cleared, so the caller holds neither
    // the lock nor a scan.
    if (int err = CheckLockIsDirectory(*lock, scan)) {
        UnlockPath(*lock);
        *lock = nullptr;
        SetErrorDetail(path);
        return err;
    }
    return 0;
}

}  // namespace

// __index points back at the metatable itself.
void RegisterDirMetatable(lua_State *L) {
    luaL_newmetatable(L, kDirMeta);
    lua_pushstring(L, "__index");
    lua_pushvalue(L, -2);
    lua_settable(L, -3);
    lua_pushstring(L, "__gc");
    lua_pushcfunction(L, CollectDirWalk);
    lua_settable(L, -3);
    lua_pop(L, 1);
}

cxObjectList *DirectoryList() { return &g_dirs; }

// FreeDirectory unlinks the object it frees, so taking the list head each time empties the list.
void FreeAllDirectories(lua_State *L) {
    while (g_dirs.first) FreeDirectory(L, reinterpret_cast<cxDirectory *>(g_dirs.first));
}

int CmdOpenDirectory(lua_State *L) {
    CheckArgCount(L, 2, 3, 0, 0);
    cxOptionalNumber id;
    GetOptionalNumberArg(&id, L, 1);
    const char *path = luaL_checkstring(L, 2);
    char adapters[257] = "";
    int recursive = 1, empty = 0;
    void *entries = nullptr;
    if (!lua_isnoneornil(L, 3)) {
        luaL_checktable(L, 3);
        GetTableString(L, 3, "adapter", adapters, sizeof adapters, nullptr);
        GetTableInt(L, 3, "recursive", &recursive, nullptr);
        // "__emptydir" skips both the lock and the entries, giving an object that lists nothing.
        GetTableInt(L, 3, "__emptydir", &empty, nullptr);
        lua_pushstring(L, "__direntries");
        lua_gettable(L, 3);
        if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) entries = lua_touserdata(L, -1);
        lua_pop(L, 1);
        // A light userdata is accepted only as a registered tree; any other pointer is a usage
        // error.
        if (entries && !IsVirtualFolder(entries)) return ERR_WRONGUSAGE;
    }

    // ":::<number>,<path>": a sub-folder of another object's virtual folder.
    cxDirectory *parent = nullptr;
    const char *subPath = nullptr;
    if (strncmp(path, ":::", 3) == 0 && isdigit(static_cast<unsigned char>(path[3]))) {
        const char *digits = path + 3;
        const size_t n = strspn(digits, "0123456789");
        // Without a comma after the digits, the whole text is treated as an ordinary real path.
        if (digits[n] == ',') {
            // A number past 32 bits names no folder, on any host.
            int64_t number = 0;
            // Example: ":::7,gfx/icons" reads number 7 and leaves subPath pointing at "gfx/icons".
            if (!ReadIntegerSpan(digits, n, 10, 0, INT32_MAX, &number)) {
                SetErrorDetail(path);
                return ERR_NOTADIR;
            }
            cxObjectHeader *h = nullptr;
            if (int err = FindObject(&g_dirs, cxObjectID{static_cast<int32_t>(number), nullptr}, &h)) return err;
            parent = reinterpret_cast<cxDirectory *>(h);
            subPath = digits + n + 1;
            // Only a virtual object can be the parent of a sub-folder path.
            if (!IsVirtual(parent)) return ERR_WRONGUSAGE;
        }
    }

    cxVirtualEntry *subtree = nullptr;
    if (parent) {
        // The sub-path must name a folder in the parent's tree; an empty sub-path finds nothing
        // and fails as ERR_NOTADIR.
        cxVirtualEntry *e = FindVirtual(parent->entries, subPath);
        if (!e || !e->isFolder) {
            SetErrorDetail(path);
            return ERR_NOTADIR;
        }
        subtree = e->children;
    }

    cxLock *lock = nullptr;
    cxLockScan *scan = nullptr;
    // Only a plain real folder is locked; virtual, sub-folder and empty objects have no lock.
    if (!parent && !entries && !empty) {
        if (int err = LockFolder(path, adapters, &lock, &scan)) return err;
    }
    cxDirectory *d = NewDirectory(L, id);
    char *sub = strdup(parent ? subPath : "");
    // If either allocation fails, both are freed and any lock taken above is released before
    // ERR_MEM.
    if (!d || !sub) {
        free(d);
        free(sub);
        EndLockScan(scan);
        UnlockPath(lock);
        return ERR_MEM;
    }
    d->recursive = recursive ? 1 : 0;
    d->lock = lock;
    d->scan = scan;
    d->subPath = sub;
    if (parent) {
        d->entries = subtree;
        d->root = parent->root;
        d->borrowed = 1;
        d->virtualSub = 1;
    } else if (entries) {
        d->entries = static_cast<cxVirtualEntry *>(entries);
        d->root = d->entries;
        d->borrowed = 1;  // the applet loader keeps the tree
        int preloading = 0;
        // The kernel's preloading tag decides whether entries of an applet's tree get the
        // synthetic flags and dates.
        GetKernelTags(L, CX_KTAG_PRELOADING, &preloading, CX_KTAG_END);
        d->virtualSub = preloading ? 1 : 0;
    }
    return Finish(L, d, id);
}

int CmdCloseDirectory(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxDirectory *d;
    if (int err = FindDirArg(L, 1, &d)) return err;
    FreeDirectory(L, d);
    return 0;
}

int CmdNextDirectoryEntry(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxDirectory *d;
    if (int err = FindDirArg(L, 1, &d)) return err;
    if (d->monitor) return ERR_WRONGUSAGE;
    if (d->endReached) return 0;
    if (IsVirtual(d)) {
        // The first call starts at the list head. Later calls continue after current, and after
        // the end (current null) they find nothing.
        cxVirtualEntry *e = d->walkStarted ? (d->current ? d->current->next : nullptr) : d->entries;
        d->walkStarted = 1;
        while (e && !d->recursive && e->isFolder) e = e->next;
        d->current = e;
        if (!e) {
            d->endReached = 1;
            return 0;
        }
        PushVirtualEntry(L, d, e);
        return 1;
    }
    const char *name;
    cxOsFileInfo info;
    if (!NextReal(d, &name, &info)) {
        d->endReached = 1;
        return 0;
    }
    PushRealEntry(L, name, info);
    return 1;
}

int CmdGetDirectoryEntry(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    cxDirectory *d;
    if (int err = FindDirArg(L, 1, &d)) return err;
    const char *name = luaL_checkstring(L, 2);
    if (d->monitor) return ERR_WRONGUSAGE;
    if (!IsVirtual(d)) {
        char folder[CX_OS_PATH_MAX + 1];
        GetLockPath(d->lock, folder, sizeof folder);
        std::string full(folder);
        if (!full.empty() && full.back() != '/') full += '/';
        full += name;
        cxOsFileInfo info;
        // The exact path is tried first; only when it is absent is the name looked up level by
        // level without regard to case.
        if (!ExaminePath(full.c_str(), &info, 1) && !FindFolded(folder, name, &full)) {
            SetErrorDetail(name);
            return ERR_READFILE;
        }
        lua_pushstring(L, full.c_str());
        return 1;
    }
    cxVirtualEntry *e = FindVirtual(d->entries, name);
    if (!e) {
        SetErrorDetail(name);
        return ERR_READFILE;
    }
    // Example: an object with ID 7 and an empty subPath, asked for folder "gfx", returns
    // ":::7,gfx", which CmdOpenDirectory reads back as a sub-folder of object 7.
    std::string inner = d->subPath && *d->subPath ? std::string(d->subPath) + "/" + e->name : std::string(e->name);
    if (e->isFolder) {
        std::string out = ":::" + std::to_string(d->header.idNumber) + "," + inner;
        lua_pushstring(L, out.c_str());
        return 1;
    }
    const cxApplet *applet = GetRunningApplet();
    char out[CX_STREAM_NAME_MAX + 1];
    // A file becomes a chunk name built from its offset and length in the applet file and the
    // running applet's base and path; a failure is reported as ERR_MEM.
    if (!MakeChunkName(inner.c_str(), out, sizeof out, e->offset, e->length,
                       applet ? static_cast<int64_t>(applet->base) : 0, applet ? applet->path : ""))
        return ERR_MEM;
    lua_pushstring(L, out);
    return 1;
}

int CmdRewindDirectory(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxDirectory *d;
    if (int err = FindDirArg(L, 1, &d)) return err;
    if (d->monitor) return ERR_WRONGUSAGE;
    return Rewind(d);
}

int CmdCountDirectoryEntries(lua_State *L) {
    CheckArgCount(L, 1, 2, 0, 0);
    cxDirectory *d;
    if (int err = FindDirArg(L, 1, &d)) return err;
    // what 0 counts files, 1 counts folders and 2 counts both, as the lambda below tests.
    const int what = OptInt(L, 2, 0);
    if (d->monitor) return ERR_WRONGUSAGE;
    // The walk is rewound before and after counting, so the object is left at the start whatever
    // position it had. The recursive setting is not applied here.
    if (int err = Rewind(d)) return err;
    int count = 0;
    auto counts = [&](bool isDir) { return what == 2 || (what == 1) == isDir; };
    if (IsVirtual(d)) {
        for (cxVirtualEntry *e = d->entries; e; e = e->next) count += counts(e->isFolder != 0);
    } else {
        const char *name;
        uint32_t isDir;
        while (NextLockEntry(d->lock, d->scan, &name, &isDir, nullptr)) count += counts(isDir != 0);
    }
    if (int err = Rewind(d)) return err;
    lua_pushnumber(L, count);
    return 1;
}

int CmdReadDirectory(lua_State *L) {
    CheckArgCount(L, 3, 4, 0, 0);
    const char *path = luaL_checkstring(L, 1);
    luaL_checktable(L, 2);
    luaL_checktable(L, 3);
    const int sort = OptInt(L, 4, 1);
    cxLock *lock;
    cxLockScan *scan;
    if (int err = LockFolder(path, nullptr, &lock, &scan)) return err;
    int files = 0, folders = 0;
    const char *name;
    uint32_t isDir;
    while (NextLockEntry(lock, scan, &name, &isDir, nullptr)) {
        lua_pushstring(L, name);
        // Files go to table 2 and folders to table 3, at indices from 0.
        lua_rawseti(L, isDir ? 3 : 2, isDir ? folders++ : files++);
    }
    EndLockScan(scan);
    UnlockPath(lock);
    lua_pushstring(L, "");
    // An empty string is stored just past the last name of each table. Example: two files fill
    // indices 0 and 1, and "" goes to 2, outside the sorted range 0 to 1.
    lua_rawseti(L, 2, files);
    lua_pushstring(L, "");
    lua_rawseti(L, 3, folders);
    if (sort) {
        SortTableRange(L, 2, 0, 0, files - 1);
        SortTableRange(L, 3, 0, 0, folders - 1);
    }
    lua_pushnumber(L, files);
    lua_pushnumber(L, folders);
    return 2;
}

int CmdDirectoryItems(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    const char *path = luaL_checkstring(L, 1);
    // The userdata gets its metatable before the lock is tried, so the collector releases whatever
    // LockFolder leaves in it.
    auto *w = static_cast<DirWalk *>(lua_newuserdata(L, sizeof(DirWalk)));
    w->lock = nullptr;
    w->scan = nullptr;
    luaL_getmetatable(L, kDirMeta);
    lua_setmetatable(L, -2);
    if (int err = LockFolder(path, nullptr, &w->lock, &w->scan)) return err;
    // The closure holds the userdata as its only upvalue, which NextItem reads.
    lua_pushcclosure(L, NextItem, 1);
    return 1;
}

int CmdMonitorDirectory(lua_State *L) {
    CheckArgCount(L, 2, 3, 8, 0);
    cxOptionalNumber id;
    GetOptionalNumberArg(&id, L, 1);
    const char *path = luaL_checkstring(L, 2);
    int all = 0;
    if (!lua_isnoneornil(L, 3)) {
        luaL_checktable(L, 3);
        GetTableTruth(L, 3, "all", &all, nullptr);
    }
    cxDirectory *d = NewDirectory(L, id);
    if (!d) return ERR_MEM;
    // The new object itself is handed to the monitor as its context.
    d->monitor = OsStartDirMonitor(path, d, all);
    if (!d->monitor) {
        // The object is not in g_dirs yet, so freeing the block is all there is to undo.
        free(d);
        return ERR_MONITORDIR;
    }
    if (!lua_isnoneornil(L, 3)) {
        lua_pushstring(L, "userdata");
        lua_gettable(L, 3);
        // The "userdata" option is read only when an options table was given; otherwise
        // userDataRef stays -1.
        d->userDataRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    return Finish(L, d, id);
}

}  // namespace cxdos

extern "C" void RegisterVirtualFolder(cxVirtualEntry *entries) {
    // A null tree or one already listed is not added again.
    if (entries && !cxdos::IsVirtualFolder(entries)) cxdos::g_virtualFolders.push_back(entries);
}

extern "C" void ForgetVirtualFolder(cxVirtualEntry *entries) {
    auto &v = cxdos::g_virtualFolders;
    // Removing the tree from the list makes "__direntries" refuse it from now on.
    v.erase(std::remove(v.begin(), v.end(), entries), v.end());
    // Objects still listing the tree list nothing from now on.
    for (cxObjectHeader *h = cxdos::g_dirs.first; h; h = h->next) {
        auto *d = reinterpret_cast<cxdos::cxDirectory *>(h);
        // Every object opened on this tree, sub-folder objects included, loses its entries and is
        // marked ended. A null argument clears no object.
        if (!entries || d->root != entries) continue;
        d->entries = d->current = nullptr;
        d->root = nullptr;
        d->endReached = 1;
    }
}
