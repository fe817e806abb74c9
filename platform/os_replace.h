// Writing a file that replaces what its name held only once it is whole:
// the data goes into a file without a name in the same folder (O_TMPFILE),
// or, where the file system cannot make one or the writer needs a name to
// open, into a hidden partial name; finishing flushes it to the disk and
// links it over the name in one step. A failed write, an abort or a crash
// (any signal, SIGKILL too) leaves the old file as it was. A crash between
// the link and the rename can leave a hidden partial ".NAME.cxcopyPID-N"
// beside it: partials of processes that no longer run are removed by the
// first replacement in that folder of each later run (and by every
// replacement that takes the partial road).
//
// Where no new file can be made beside the target (a folder the user may
// not write into, a file system out of inodes), or the name may not be
// taken over (another user's file in a sticky folder), the target is
// written where it is: the new data is kept whole in the temporary folder
// ("calyxtone-save.PID-N.data"), flushed, and a journal naming the target,
// its new length and that data ("calyxtone-save.PID-N.journal") is written
// and flushed before the first byte of the target changes; room for all of
// it is reserved first, so a full disk still leaves the old file whole. The
// journal and data go once the target is whole and flushed. SIGINT, SIGTERM
// and SIGHUP wait for the end of the copy (platform/os_stop_deferral.h).
// So a crash leaves the old file whole when it comes before the journal is
// flushed; after that, the target may hold old and new bytes mixed, and
// the next run (OsFinishInterruptedReplacements at the player's start-up)
// or the next replacement of that file finishes the copy from the journal:
// the target then holds the whole new file. Cannot be recovered: a copy
// whose temporary folder did not outlast the crash (a power cut with the
// temporary folder on a tmpfs), or whose data was removed from it since.
// A file that was replaced or removed since the crash is left alone, and
// its copy dropped.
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
    CX_REPLACE_STAGED = 3   /* a file of the temporary folder, copied into
                               the target where it is when finished */
};

typedef struct cxOsReplacement {
    int fd;
    int kind;
    int named;                        /* begun with CX_REPLACE_NAMED */
    int replaces;                     /* an existing file is replaced: */
    int leftover;                     /* an interrupted copy over the target
                                         could not be finished: it is
                                         dropped once this one succeeds */
    unsigned mode, uid, gid;          /* its permission bits and owner pass on */
    char target[CX_OS_PATH_MAX + 1];  /* the name finishing replaces */
    char partial[CX_OS_PATH_MAX + 1]; /* CX_REPLACE_PARTIAL: the hidden name;
                                         CX_REPLACE_STAGED: the staged
                                         data's name */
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
   name that does not exist yet). On the way, an interrupted copy over the
   file is finished, and partial files of processes that no longer run,
   left in the folder by a crash, are removed. */
int OsBeginReplacement(const char *path, int flags, cxOsReplacement *r);
/* The name a writer opens for a replacement begun with CX_REPLACE_NAMED:
   the partial file, the temporary file, or a device or pipe itself. */
const char *OsReplacementPath(const cxOsReplacement *r);
/* Flushes the new file to the disk, puts it in place and closes it. 1 on
   success; 0 when it could not be flushed, linked or copied (errno tells
   why): the old file is then unchanged and the new data gone, except where
   a write into the target itself failed half-way, which leaves the copy to
   be finished as a crash's is. */
int OsFinishReplacement(cxOsReplacement *r);
/* Closes and drops the new file; the old one stays as it was (a device or
   pipe has had what was written to it). */
void OsAbandonReplacement(cxOsReplacement *r);

/* What became of an interrupted copy. */
enum {
    CX_INTERRUPTED_FINISHED = 0, /* the target now holds the whole new file */
    CX_INTERRUPTED_FAILED = 1,   /* the target could not be written (error):
                                    the copy stays, for the next try */
    CX_INTERRUPTED_DROPPED = 2,  /* the target was removed or is another file
                                    since: left alone, the copy dropped */
    CX_INTERRUPTED_LOST = 3      /* the kept data is gone: the target stays
                                    as the crash left it */
};
/* kept: where the new data stays (CX_INTERRUPTED_FAILED), else null. */
typedef void (*cxOsInterruptedReport)(const char *target, int outcome, int error, const char *kept, void *data);
/* At start-up, once the temporary folder is known: finishes the copies
   over files where they are that processes no longer running left
   unfinished, reports each, and removes what such processes left of saves
   that never began a copy. Reads only the temporary folder's
   "calyxtone-save." names, and only those of this user. The number of
   copies reported. */
int OsFinishInterruptedReplacements(cxOsInterruptedReport report, void *data);

/* Tests: 0 makes every replacement use a hidden partial name, as on file
   systems without unnamed files; 1 (the default) allows unnamed files. */
void OsSetUnnamedFilesAllowed(int allowed);

/* The steps of finishing a replacement that change something on the disk,
   as the step hook sees them. */
enum {
    CX_REPLACE_STEP_LINKED = 1,  /* the new file linked beside the target,
                                    before the rename over it */
    CX_REPLACE_STEP_STAGED = 2,  /* before the staged data is flushed */
    CX_REPLACE_STEP_JOURNAL = 3, /* before the journal is made, written,
                                    flushed */
    CX_REPLACE_STEP_WRITE = 4,   /* before each change of the target: made,
                                    room reserved, each write, cut to length */
    CX_REPLACE_STEP_SYNC = 5,    /* before the target is flushed */
    CX_REPLACE_STEP_CLEANUP = 6  /* before the journal, then the data, go */
};
/* Tests: called at each step (null: none), in the process that replaces;
   a test ends the process there to see what a crash leaves. */
void OsSetReplacementStepHookForTests(void (*hook)(int step));

#ifdef __cplusplus
}
#endif
