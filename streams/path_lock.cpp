/*
 * Resolves a path once into a lock that holds its file information. It tries a directory adapter
 * from the installed hooks first, then the file adapters, then the operating system. A locked
 * folder is walked through the adapter's Next or through an operating-system scan. A lock owns any
 * adapter folder handle, which UnlockPath closes. A scan only points at its lock, so the scan has
 * to end before the lock goes. ExaminePath and StatStream use the same pieces for one-off queries
 * on a path or an open stream.
 */
#include "streams/path_lock.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "errors/errors.h"
#include "streams/chunk_names.h"
#include "streams/memory_name.h"

namespace {
// Set by SetDirAdapterHooks; while it is null, no directory adapter is tried.
const cxDirAdapterHooks *g_dirHooks;

// What an adapter tells of a path it serves, where it leaves a field open.
void FillAdapterDefaults(const char *path, cxOsFileInfo *info) {
    // Example: an adapter that left path empty and both times zero gets the path it was asked for,
    // the current time as modify time, and that same time as access time.
    if (!info->path[0]) snprintf(info->path, sizeof info->path, "%s", path);
    if (!info->modifyTime) info->modifyTime = static_cast<int64_t>(time(nullptr));
    if (!info->accessTime) info->accessTime = info->modifyTime;
}
}  // namespace

struct cxLock {
    // Holds what was known at lock time; for a plain operating-system path, ExamineLock reads
    // fresh figures instead.
    cxOsFileInfo info;
    // A folder a directory adapter serves: its handle and the hooks that
    // opened it (they stay for the lock's life).
    const cxDirAdapterHooks *hooks = nullptr;
    void *dir = nullptr;
    // The adapter's name for a path a file or directory adapter serves.
    const char *adapterName = nullptr;
};

struct cxLockScan {
    cxOsDirScan *os = nullptr;
    cxLock *lock = nullptr;  // an adapter's folder
};

extern "C" void SetDirAdapterHooks(const cxDirAdapterHooks *hooks) { g_dirHooks = hooks; }

extern "C" cxLock *LockPath(const char *path, int mode, const char *adapters) {
    if (!path || !*path) return nullptr;
    auto *lock = new (std::nothrow) cxLock;
    if (!lock) return nullptr;
    // info starts zeroed, so FillAdapterDefaults can tell which fields an adapter left open.
    memset(&lock->info, 0, sizeof lock->info);
    // Chunk and memory names are never offered to adapters and go straight to OsExaminePath.
    const bool adaptable = (mode & CX_LOCK_ADAPTERS) && !IsChunkName(path) && !IsMemoryName(path);
    if (adaptable && g_dirHooks && g_dirHooks->Open) {
        if (void *dir = g_dirHooks->Open(path, mode, adapters)) {
            lock->hooks = g_dirHooks;
            lock->dir = dir;
            lock->adapterName = g_dirHooks->Name ? g_dirHooks->Name(dir) : nullptr;
            lock->info.isDirectory = 1;
            // A folder served by a directory adapter always reports the owner's read, write and
            // execute bits.
            lock->info.protection = CX_FILEATTR_READ_USR | CX_FILEATTR_WRITE_USR | CX_FILEATTR_EXECUTE_USR;
            FillAdapterDefaults(path, &lock->info);
            return lock;
        }
    }
    // A path no directory adapter takes falls to the file adapters, which fill info and name the
    // adapter that serves it.
    if (adaptable && StatThroughFileAdapters(path, adapters, &lock->info, &lock->adapterName)) {
        FillAdapterDefaults(path, &lock->info);
        return lock;
    }
    // With no adapter serving the path, the lock exists only if the operating system can examine
    // it.
    if (!OsExaminePath(path, &lock->info)) {
        delete lock;
        return nullptr;
    }
    return lock;
}

extern "C" void UnlockPath(cxLock *lock) {
    if (!lock) return;
    // Only a directory-adapter lock has dir. It is closed through the hooks saved at lock time,
    // even if another table has been installed since.
    if (lock->dir && lock->hooks->Close) lock->hooks->Close(lock->dir);
    delete lock;
}

extern "C" int ExamineLock(cxLock *lock, cxOsFileInfo *info) {
    if (!lock || !info) return ERR_EXAMINE;
    // Fresh figures: the file may have changed since it was locked. An
    // adapter's path keeps what the adapter told.
    if (lock->adapterName || lock->dir || !OsExaminePath(lock->info.path, info)) *info = lock->info;
    return 0;
}

extern "C" void GetLockPath(cxLock *lock, char *buffer, size_t size) {
    // The path is cut to fit size; a null lock gives an empty string.
    if (buffer && size) snprintf(buffer, size, "%s", lock ? lock->info.path : "");
}

extern "C" const char *GetLockAdapterName(cxLock *lock) { return lock ? lock->adapterName : nullptr; }

extern "C" int CheckLockIsDirectory(cxLock *lock, cxLockScan **scan) {
    if (scan) *scan = nullptr;
    if (!lock) return ERR_NOTADIR;
    if (!lock->info.isDirectory) {
        SetErrorDetail(lock->info.path);
        return ERR_NOTADIR;
    }
    // With no scan pointer wanted, the call only checks that the path is a folder.
    if (!scan) return 0;
    auto *s = new (std::nothrow) cxLockScan;
    if (!s) return ERR_MEM;
    // An adapter folder is walked through its lock's hooks; any other folder needs an
    // operating-system scan.
    if (lock->dir) {
        s->lock = lock;
    } else if (!(s->os = OsBeginDirScan(lock->info.path))) {
        delete s;
        SetErrorDetail(lock->info.path);
        return ERR_NOTADIR;
    }
    *scan = s;
    return 0;
}

extern "C" int NextLockEntry(cxLock *, cxLockScan *scan, const char **name, uint32_t *isDirectory,
                             cxOsFileInfo *info) {
    if (!scan) return 0;
    if (scan->os) return OsNextDirEntry(scan->os, name, isDirectory, info);
    cxLock *lock = scan->lock;
    if (!lock || !lock->hooks->Next) return 0;
    const char *entry = nullptr;
    uint32_t folder = 0;
    cxOsFileInfo local;
    // The entry info is zeroed, so fields the adapter leaves open can be spotted.
    cxOsFileInfo *out = info ? info : &local;
    memset(out, 0, sizeof *out);
    if (!lock->hooks->Next(lock->dir, &entry, &folder, out) || !entry) return 0;
    out->isDirectory = folder ? 1 : 0;
    if (!out->path[0]) {
        // The entry as the adapter would be asked for it.
        const char *base = lock->info.path;
        const size_t n = strlen(base);
        // Examples: base "work:" with entry "a" gives "work:a", base "dir" gives "dir/a", and an
        // empty base gives "a".
        const bool separated = n == 0 || base[n - 1] == '/' || base[n - 1] == ':';
        snprintf(out->path, sizeof out->path, "%s%s%s", base, separated ? "" : "/", entry);
    }
    // path is always set by now, so only the times are filled in here.
    FillAdapterDefaults(entry, out);
    if (name) *name = entry;
    if (isDirectory) *isDirectory = folder ? 1 : 0;
    return 1;
}

extern "C" int RewindLock(cxLockScan *scan) {
    if (!scan) return ERR_REWINDDIR;
    if (scan->os) return OsRewindDirScan(scan->os) == 0 ? 0 : ERR_REWINDDIR;
    cxLock *lock = scan->lock;
    // An adapter without Rewind gives ERR_PLUGINSUPPORT; otherwise the adapter's own answer is
    // returned.
    if (!lock || !lock->hooks->Rewind) return ERR_PLUGINSUPPORT;
    return lock->hooks->Rewind(lock->dir);
}

extern "C" void EndLockScan(cxLockScan *scan) {
    if (!scan) return;
    if (scan->os) OsEndDirScan(scan->os);
    delete scan;
}

extern "C" int ExaminePath(const char *path, cxOsFileInfo *info, int useAdapters) {
    cxOsFileInfo local;
    if (!info) info = &local;
    if (!useAdapters) return OsExaminePath(path, info);
    // Any adapter list is accepted (null). Once the lock is made, the answer is 1, since
    // ExamineLock cannot fail for a non-null lock.
    cxLock *lock = LockPath(path, CX_LOCK_SHARED | CX_LOCK_ADAPTERS, nullptr);
    if (!lock) return 0;
    ExamineLock(lock, info);
    UnlockPath(lock);
    return 1;
}

extern "C" int StatStream(cxStream *stream, cxOsFileInfo *info) {
    if (!stream || !info) return 0;
    const char *name = GetStreamName(stream);
    int fd = GetStreamDescriptor(stream);
    // A descriptor exists only for a plain operating-system file, not for a window, a memory block
    // or an adapter file.
    if (fd >= 0) {
        // Pending writes count towards the size.
        FlushStream(stream);
        return OsExamineDescriptor(fd, name, info);
    }
    memset(info, 0, sizeof *info);
    // info is zeroed before the adapter's FStat so the defaults fill only open fields. It is
    // zeroed again when the adapter declines, clearing anything it half wrote.
    if (StatAdapterStream(stream, info)) {
        FillAdapterDefaults(name, info);
        return 1;
    }
    memset(info, 0, sizeof *info);
    uint64_t size = GetStreamSize(stream);
    // A size the stream cannot give, for example an adapter without GetSize, is reported as -1.
    info->size = size == CX_STREAM_SIZE_UNKNOWN ? -1 : static_cast<int64_t>(size);
    info->protection = CX_FILEATTR_READ_USR | CX_FILEATTR_WRITE_USR;
    info->accessTime = info->modifyTime = static_cast<int64_t>(time(nullptr));
    snprintf(info->path, sizeof info->path, "%s", name);
    return 1;
}
