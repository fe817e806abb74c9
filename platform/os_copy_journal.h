// The journal of a copy over a file where it is (platform/os_replace.h):
// which file is written, from which staged data, to which length, and which
// file it was when the copy began. It is written whole and flushed before
// the first byte of the file changes, and removed only once the file is
// whole and flushed, so a journal that reads back whole names a copy that
// may have begun; one that does not (a crash while it was written) names
// a copy that never began. Text, so that a user who finds one can read it;
// the target's name is counted, as a name may hold any byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

struct cxCopyJournal {
    std::string target;         // absolute
    std::string data;           // the staged data: a name in the journal's folder
    int64_t size = 0;           // the new length
    int64_t oldSize = -1;       // the old length, or -1: the copy makes the file
    uint64_t device = 0;        // the file written, when it existed
    uint64_t inode = 0;
    int64_t birthSeconds = 0;   // its birth time, 0 where the file system keeps none
    int64_t birthNanoseconds = 0;
    int64_t seconds = 0;        // when the journal was written: of two
    int64_t nanoseconds = 0;    // journals for one file, the later is finished
};

// A journal is never longer than this.
constexpr size_t kCopyJournalMax = 8192;

std::string FormatCopyJournal(const cxCopyJournal &j);
// false when text is not one whole journal (cut short, damaged, or not a
// journal at all).
bool ParseCopyJournal(const char *text, size_t size, cxCopyJournal *out);
