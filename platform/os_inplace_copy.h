// The in-place road of a replacement (platform/os_replace.h): where no new
// file can be made beside a file, or its name may not be taken over, the
// new data is kept whole in the temporary folder and copied over the file
// where it is, under a journal that lets the next run, or the next save of
// that file, finish a copy that a crash cut short.
//
// In the temporary folder, for the copy numbered N of process PID:
//   calyxtone-save.PID-N.data[.EXT]  the new data (EXT: the target's, for a
//                                   writer that opens it by name)
//   calyxtone-save.PID-N.journal     what is copied where (os_copy_journal.h)
// The copy: the data is flushed; the journal is written, flushed, and its
// folder flushed; only then is the file touched (room reserved, the part
// beyond its old end written, then the rest, cut to length, flushed); the
// journal goes, then the data. A stop signal waits until the end
// (os_stop_deferral.h). What a process that no longer runs left there is
// finished (a whole journal) or removed (anything else): a journal that
// does not read back whole was cut short before the file was touched.
#pragma once

#include <sys/types.h>

#include <string>

// The steps a test may stop a replacement at (OsSetReplacementStepHookForTests).
void ReplacementStep(int step);

// Flushes what was written to the disk (a file system that cannot, such as
// a pipe's, has nothing to flush).
bool SyncData(int fd);
// Copies [begin, end) of from to the same place in to; each write into a
// target is a step.
bool CopyRange(int from, int to, off_t begin, off_t end, bool target);

// The new data of a file written where it is, while it is written.
struct cxStagedData {
    int fd = -1;
    std::string path;  // the temporary folder's "calyxtone-save.PID-N.data[.EXT]"
};

// Makes the staged data's file, readable and writable, its name ending in
// extension ("" for none). false with errno set.
bool OpenStagedData(const std::string &extension, cxStagedData *s);
// Closes and removes it.
void DropStagedData(cxStagedData *s);
// Copies what data holds (the file at s->path, whose writer may have made
// it anew) over target where it is, under a journal. Consumes s: its file
// goes, unless the copy failed after the target was touched, when it stays
// with its journal for the next run or save of target to finish. false
// with errno set; the old file is then whole unless a write into it failed.
bool CopyStagedInto(cxStagedData *s, int data, const char *target);

// Before target is written again: the interrupted copies over it that
// processes no longer running left are finished, and the leftovers of
// their saves that never began a copy removed. true when one could not be
// finished and stays.
bool FinishInterruptedCopiesOf(const char *target);
// After target was replaced whole by other means: interrupted copies over
// it that stayed are of no use any more.
void DropInterruptedCopiesOf(const char *target);
