// The plug-ins on the file- and directory-adapter lists, asked in list order
// for the names a command lets adapters serve. An "adapter" list narrows the
// choice to the plug-ins it names (and brings named plug-ins that are not on
// the list yet); a plug-in that serves only when named is asked only then.
#include "shell/plugins/file_adapters.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "engine/plugins/plugin_registry.h"
#include "errors/errors.h"

namespace {

// Adapters always get a tag list, empty for now.
const cxTagItem kNoTags[] = {{0, 0}};

// "" for a husk, whose plug-in's strings may be gone.
const char *ModuleName(const cxPlugin *p) { return p && p->moduleName ? p->moduleName : ""; }

// Selected by the list, and named by it when it serves only where named
// (on this list).
bool Chosen(const cxPlugin *p, uint32_t capability, const char *list) {
    return IsPluginSelected(p, capability, list) != 0;
}

// The size the record gives; a size that reads as negative (above INT64_MAX)
// makes the whole record void, as if the adapter had answered -1.
bool PluginStatSize(const cxPluginStat &st, int64_t *size) {
    const uint64_t bytes = (static_cast<uint64_t>(st.sizeHigh) << 32) | st.sizeLow;
    if (bytes > static_cast<uint64_t>(INT64_MAX)) return false;
    *size = static_cast<int64_t>(bytes);
    return true;
}

// false for a record PluginStatSize refuses.
bool FromPluginStat(const cxPluginStat &st, cxOsFileInfo *info) {
    int64_t size = 0;
    if (!PluginStatSize(st, &size)) return false;
    info->isDirectory = (st.flags & CX_STAT_DIRECTORY) ? 1 : 0;
    info->size = size;
    // The protection bits are numbered alike.
    info->protection = st.flags & ~CX_STAT_DIRECTORY;
    info->accessTime = st.accessTime;
    info->modifyTime = st.modifyTime;
    return true;
}

// ---- what the adapters hold open ----

// A file or folder an adapter opened, on the list of open ones until it is
// closed. A plug-in that closes finds none of its own left: they are closed
// through it first and the record stays as a husk (plugin null) that fails
// every call without reaching the plug-in, until its owner lets it go.
struct Held {
    Held *prev = nullptr;
    Held *next = nullptr;
    cxPlugin *plugin;
    bool folder;
    Held(cxPlugin *p, bool isFolder) : plugin(p), folder(isFolder) {}
};

std::mutex g_heldLock;
Held *g_held;

void Hold(Held *h) {
    std::lock_guard<std::mutex> lock(g_heldLock);
    h->next = g_held;
    if (g_held) g_held->prev = h;
    g_held = h;
}

// Off the list (a husk is on it no more). The lock is held.
void Unlink(Held *h) {
    if (h->prev) h->prev->next = h->next;
    else if (g_held == h) g_held = h->next;
    if (h->next) h->next->prev = h->prev;
    h->prev = h->next = nullptr;
}

void Release(Held *h) {
    std::lock_guard<std::mutex> lock(g_heldLock);
    Unlink(h);
}

// Takes the first record of plugin off the list; null when none is left.
Held *TakeHeldOf(const cxPlugin *plugin) {
    std::lock_guard<std::mutex> lock(g_heldLock);
    for (Held *h = g_held; h; h = h->next) {
        if (h->plugin != plugin) continue;
        Unlink(h);
        return h;
    }
    return nullptr;
}

// ---- files ----

struct AdapterFile : Held {
    void *file;
    int closeResult = 0;  // FClose's answer, kept for a husk
    AdapterFile(cxPlugin *p, void *f) : Held(p, false), file(f) {}
};

AdapterFile *AsFile(void *h) { return static_cast<AdapterFile *>(h); }

void *OpenFile(const char *name, int mode, const char *adapters, unsigned *flags) {
    AddNamedAdapterList(adapters, CX_CAP_FILEADAPTER);
    for (cxPluginNode *n = GetCapabilityList(CX_CAP_FILEADAPTER); n; n = n->next) {
        cxPlugin *p = n->plugin;
        if (!Chosen(p, CX_CAP_FILEADAPTER, adapters)) continue;
        void *file = CallPluginEntry(p, p->FOpen, name, mode, kNoTags);
        if (!file) continue;
        auto *a = new (std::nothrow) AdapterFile(p, file);
        if (!a) {
            CallPluginEntry(p, p->FClose, file);
            return nullptr;
        }
        Hold(a);
        if (flags) *flags = p->fileFlags & (CX_ADAPTER_STREAMING | CX_ADAPTER_NOSEEK);
        return a;
    }
    return nullptr;
}

int CloseFile(void *h) {
    AdapterFile *a = AsFile(h);
    Release(a);
    // FClose answers as fclose does: 0 on success.
    const int r = a->plugin ? CallPluginEntry(a->plugin, a->plugin->FClose, a->file) : a->closeResult;
    delete a;
    return r == 0 ? 1 : 0;
}

int64_t ReadFile(void *h, void *buffer, int64_t length) {
    AdapterFile *a = AsFile(h);
    if (!a->plugin) return -1;
    const int64_t r = CallPluginEntry(a->plugin, a->plugin->FRead, a->file, buffer, length);
    // More than was asked for would hand on bytes the adapter never wrote:
    // such an answer, like one below -1, is the read failing.
    return r < -1 || r > length ? -1 : r;
}

int64_t WriteFile(void *h, const void *buffer, int64_t length) {
    AdapterFile *a = AsFile(h);
    if (!a->plugin) return -1;
    return CallPluginEntry(a->plugin, a->plugin->FWrite, a->file, buffer, length);
}

int64_t SeekFile(void *h, int64_t offset, int mode) {
    AdapterFile *a = AsFile(h);
    if (!a->plugin || !a->plugin->FSeek) return -1;
    return CallPluginEntry(a->plugin, a->plugin->FSeek, a->file, offset, mode);
}

// 0 with st filled, -1 when the adapter cannot tell or told a size below 0.
int StatFileHandle(AdapterFile *a, cxPluginStat *st) {
    if (!a->plugin || !a->plugin->FStat) return -1;
    memset(st, 0, sizeof *st);
    if (CallPluginEntry(a->plugin, a->plugin->FStat, a->file, st, kNoTags) != 0) return -1;
    int64_t size;
    return PluginStatSize(*st, &size) ? 0 : -1;
}

int64_t FileSize(void *h) {
    AdapterFile *a = AsFile(h);
    cxPluginStat st;
    int64_t told;
    if (StatFileHandle(a, &st) == 0 && PluginStatSize(st, &told)) return told;
    // Without a size from FStat a file that seeks tells its size by its end.
    if (!a->plugin || !a->plugin->FSeek || (a->plugin->fileFlags & CX_ADAPTER_NOSEEK)) return -1;
    const int64_t was = SeekFile(h, 0, CX_SEEK_END);
    if (was < 0) return -1;
    const int64_t size = SeekFile(h, 0, CX_SEEK_CURRENT);
    if (SeekFile(h, was, CX_SEEK_BEGINNING) < 0) return -1;
    return size;
}

int FlushFile(void *h) {
    AdapterFile *a = AsFile(h);
    if (!a->plugin) return -1;
    if (!a->plugin->FFlush) return 0;
    return CallPluginEntry(a->plugin, a->plugin->FFlush, a->file);
}

int EofFile(void *h) {
    AdapterFile *a = AsFile(h);
    if (!a->plugin) return 1;
    return CallPluginEntry(a->plugin, a->plugin->FEof, a->file);
}

int StatName(const char *name, const char *adapters, cxOsFileInfo *info, const char **adapterName) {
    AddNamedAdapterList(adapters, CX_CAP_FILEADAPTER);
    for (cxPluginNode *n = GetCapabilityList(CX_CAP_FILEADAPTER); n; n = n->next) {
        cxPlugin *p = n->plugin;
        if (!Chosen(p, CX_CAP_FILEADAPTER, adapters) || !p->Stat) continue;
        cxPluginStat st;
        memset(&st, 0, sizeof st);
        if (CallPluginEntry(p, p->Stat, name, &st, kNoTags) != 0) continue;
        memset(info, 0, sizeof *info);
        if (!FromPluginStat(st, info)) continue;
        snprintf(info->path, sizeof info->path, "%s", name);
        if (adapterName) *adapterName = ModuleName(p);
        return 1;
    }
    return 0;
}

int FStatFile(void *h, cxOsFileInfo *info) {
    cxPluginStat st;
    if (StatFileHandle(AsFile(h), &st) != 0) return 0;
    return FromPluginStat(st, info) ? 1 : 0;
}

const char *FileAdapterName(void *h) { return ModuleName(AsFile(h)->plugin); }

const cxStreamAdapterHooks kFileHooks = {
    OpenFile, CloseFile, ReadFile, WriteFile, SeekFile, FileSize, FlushFile, EofFile, StatName, FStatFile,
    FileAdapterName,
};

// ---- folders ----

struct AdapterDir : Held {
    void *dir;
    cxPluginDirEntry entry{};
    std::string name;  // the current entry's name, kept for the caller
    AdapterDir(cxPlugin *p, void *d) : Held(p, true), dir(d) {}
};

AdapterDir *AsDir(void *h) { return static_cast<AdapterDir *>(h); }

void *OpenDir(const char *path, int mode, const char *adapters) {
    AddNamedAdapterList(adapters, CX_CAP_DIRADAPTER);
    for (cxPluginNode *n = GetCapabilityList(CX_CAP_DIRADAPTER); n; n = n->next) {
        cxPlugin *p = n->plugin;
        if (!Chosen(p, CX_CAP_DIRADAPTER, adapters)) continue;
        // The adapter bit is the player's own business.
        void *dir = CallPluginEntry(p, p->OpenDir, path, mode & CX_LOCK_SHARED, kNoTags);
        if (!dir) continue;
        auto *d = new (std::nothrow) AdapterDir(p, dir);
        if (!d) {
            CallPluginEntry(p, p->CloseDir, dir);
            return nullptr;
        }
        Hold(d);
        return d;
    }
    return nullptr;
}

void CloseDir(void *h) {
    AdapterDir *d = AsDir(h);
    Release(d);
    if (d->plugin) CallPluginEntry(d->plugin, d->plugin->CloseDir, d->dir);
    delete d;
}

int NextDir(void *h, const char **name, uint32_t *isDirectory, cxOsFileInfo *info) {
    AdapterDir *d = AsDir(h);
    if (!d->plugin) return 0;
    for (;;) {
        memset(&d->entry, 0, sizeof d->entry);
        if (!CallPluginEntry(d->plugin, d->plugin->NextDirEntry, d->dir, &d->entry, kNoTags)) return 0;
        // An entry without a name is not one: the listing ends there.
        if (!d->entry.name || !*d->entry.name) return 0;
        // One whose record is refused cannot be examined, and is skipped as
        // the file system's listing skips such an entry.
        int64_t size;
        if (!PluginStatSize(d->entry.stat, &size)) continue;
        try {
            d->name = d->entry.name;
        } catch (const std::bad_alloc &) {
            return 0;
        }
        *name = d->name.c_str();
        *isDirectory = (d->entry.stat.flags & CX_STAT_DIRECTORY) ? 1 : 0;
        FromPluginStat(d->entry.stat, info);
        return 1;
    }
}

int RewindDir(void *h) {
    AdapterDir *d = AsDir(h);
    const cxPlugin *p = d->plugin;
    if (!p) return ERR_REWINDDIR;
    const uint32_t ext = p->extensions[__builtin_ctz(CX_CAP_DIRADAPTER)];
    if (!(ext & CX_EXT_DIR_REWIND) || !p->RewindDir) return ERR_PLUGINSUPPORT;
    return CallPluginEntry(p, p->RewindDir, d->dir) == 0 ? 0 : ERR_REWINDDIR;
}

const char *DirAdapterName(void *h) { return ModuleName(AsDir(h)->plugin); }

const cxDirAdapterHooks kDirHooks = {OpenDir, CloseDir, NextDir, RewindDir, DirAdapterName};

}  // namespace

extern "C" void CloseAdapterHandlesOf(const cxPlugin *plugin) {
    if (!plugin) return;
    while (Held *h = TakeHeldOf(plugin)) {
        if (h->folder) {
            auto *d = static_cast<AdapterDir *>(h);
            CallPluginEntry(d->plugin, d->plugin->CloseDir, d->dir);
        } else {
            auto *a = static_cast<AdapterFile *>(h);
            a->closeResult = CallPluginEntry(a->plugin, a->plugin->FClose, a->file);
        }
        h->plugin = nullptr;
    }
}

extern "C" const cxStreamAdapterHooks *GetPluginFileAdapterHooks(void) { return &kFileHooks; }
extern "C" const cxDirAdapterHooks *GetPluginDirAdapterHooks(void) { return &kDirHooks; }
