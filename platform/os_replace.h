// Writing a file that replaces what its name held only once it is whole:
// the data goes into a file without a name in the same folder (O_TMPFILE),
// or, where the file system cannot make one or the writer needs a name to
// open, into a hidden partial name; finishing flushes it to the disk and
// links it over the name in one step. Where no new file can be made beside
// the target (a folder the user may not write into, a file system out of
// inodes), or the name may not be taken over (another user's file in a
// sticky folder), the target is written where it is, but only from a whole
// copy of the new data kept in the temporary folder and only once room for
// all of it is reserved. A failed write, an abort or a crash leaves the old
// file as it was and no partial file behind.
#pragma once

#include "platform/os_files.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How the new data is kept until it is finished. */
enum {
    CX_REPLACE_INPLACE = 0, /* the name itself (a device or a pipe), written
                               where it is, in order */
    CX_REPLACE_UNNAMED = 1, /* a file without a name in the target's folder */
    CX_REPLACE_PARTIAL = 2, /* a hidden ".NAME.cxcopyPID-N" beside the target */
    CX_REPLACE_STAGED = 3   /* a file of the temporary folder (without a name
                               unless the writer needs one), copied into the
                               target where it is when finished */
};

typedef struct cxOsReplacement {
    int fd;
    int kind;
    int named;                        /* begun with CX_REPLACE_NAMED */
    int replaces;                     /* an existing file is replaced: */
    unsigned mode, uid, gid;          /* its permission bits and owner pass on */
    char target[CX_OS_PATH_MAX + 1];  /* the name finishing replaces */
    char partial[CX_OS_PATH_MAX + 1]; /* CX_REPLACE_PARTIAL: the hidden name;
                                         CX_REPLACE_STAGED: the temporary
                                         file's name, or "" */
} cxOsReplacement;

/* Flags of OsBeginReplacement. */
enum {
    CX_REPLACE_READABLE = 1, /* the descriptor may also be read */
    CX_REPLACE_NOFOLLOW = 2, /* a link of that name is replaced itself; by
                                default, as opening would, the file it leads
                                to is replaced */
    CX_REPLACE_NAMED = 4     /* the new file gets a name (never unnamed) for a
                                writer that opens it itself, such as a saver
                                plug-in: OsReplacementPath; the name ends in
                                the target's extension. What the writer
                                leaves there empty, or takes away, is no new
                                file: finishing fails. */
};

/* Opens the new file for path. An existing file must be writable (as for
   opening it) and passes its permission bits on. 1 with r->fd open, or 0
   with errno set (EISDIR for a folder; why no new file could be made for a
   name that does not exist yet). Partial files of processes that no longer
   run, left in the folder by a crash, are removed on the way. */
int OsBeginReplacement(const char *path, int flags, cxOsReplacement *r);
/* The name a writer opens for a replacement begun with CX_REPLACE_NAMED:
   the partial file, the temporary file, or a device or pipe itself. */
const char *OsReplacementPath(const cxOsReplacement *r);
/* Flushes the new file to the disk, puts it in place and closes it. 1 on
   success; 0 when it could not be flushed, linked or copied (the old file
   is then unchanged and the new data gone; errno tells why). */
int OsFinishReplacement(cxOsReplacement *r);
/* Closes and drops the new file; the old one stays as it was (a device or
   pipe has had what was written to it). */
void OsAbandonReplacement(cxOsReplacement *r);

/* Tests: 0 makes every replacement use a hidden partial name, as on file
   systems without unnamed files; 1 (the default) allows unnamed files. */
void OsSetUnnamedFilesAllowed(int allowed);

#ifdef __cplusplus
}
#endif
