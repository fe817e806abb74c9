// Locks on paths: a path resolved once and held while a command examines it
// or walks the folder it names. With CX_LOCK_ADAPTERS the directory and file
// adapters of the list serve the path first. Windows into other files
// (":::chunk" names) and memory names are examined through a stream instead.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "streams/stream.h"
#include "platform/os_files.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { CX_LOCK_SHARED = 1, CX_LOCK_ADAPTERS = 4 };

typedef struct cxLock cxLock;
/* A walk through the entries of a locked folder. End it before the lock is
   released. */
typedef struct cxLockScan cxLockScan;

/* Null when the path does not exist or cannot be examined. */
cxLock *LockPath(const char *path, int mode, const char *adapters);
void UnlockPath(cxLock *lock);
/* 0, or ERR_EXAMINE. */
int ExamineLock(cxLock *lock, cxOsFileInfo *info);
/* The full path into buffer (cut to size); for a path an adapter serves,
   the path as the adapter was given it. */
void GetLockPath(cxLock *lock, char *buffer, size_t size);
/* The name of the adapter that serves the lock, or null. */
const char *GetLockAdapterName(cxLock *lock);
/* 0 and a new scan for a folder; ERR_NOTADIR (path as detail) otherwise. */
int CheckLockIsDirectory(cxLock *lock, cxLockScan **scan);
/* 1 when an entry was read. info may be null. */
int NextLockEntry(cxLock *lock, cxLockScan *scan, const char **name, uint32_t *isDirectory, cxOsFileInfo *info);
/* 0; ERR_PLUGINSUPPORT when the serving directory adapter cannot rewind,
   ERR_REWINDDIR when the rewind fails. */
int RewindLock(cxLockScan *scan);
void EndLockScan(cxLockScan *scan);

/* 1 when the path exists and was examined; useAdapters lets file and
   directory adapters serve it. */
int ExaminePath(const char *path, cxOsFileInfo *info, int useAdapters);
/* Fills info for an open stream: a file of the operating system from its
   descriptor; an adapter file from its adapter when it can tell; windows,
   memory blocks and other adapter files with their size, read and write
   bits for the owner and the current time. 1 on success. */
int StatStream(cxStream *stream, cxOsFileInfo *info);

/* Where directory-adapter plug-ins plug in (the shell installs the table of
   the plug-in host). Open answers the adapter's handle of the folder, or
   null when no adapter of the list (null or "" for any) serves the path.
   Next answers 1 with an entry (the name stays valid until the next call)
   and 0 after the last; Rewind answers 0, ERR_PLUGINSUPPORT or
   ERR_REWINDDIR; Name gives the serving adapter's name. No table is
   installed by default. */
typedef struct cxDirAdapterHooks {
    void *(*Open)(const char *path, int mode, const char *adapters);
    void (*Close)(void *dir);
    int (*Next)(void *dir, const char **name, uint32_t *isDirectory, cxOsFileInfo *info);
    int (*Rewind)(void *dir);
    const char *(*Name)(void *dir);
} cxDirAdapterHooks;
void SetDirAdapterHooks(const cxDirAdapterHooks *hooks);

#ifdef __cplusplus
}
#endif
