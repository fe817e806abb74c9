// Writers of whole files (savers, exports, copies) replace what the name
// held only once the new file is complete and flushed: a full disk, a failed
// write or an error on the way leaves the old file byte for byte as it was,
// and no partial file behind. Two forms, one mechanism (platform/os_replace.h):
// a stream for the player's own writers, and a path for writers that open the
// file themselves (saver plug-ins).
//
// What a crash leaves: beside the file, the old file whole (a hidden
// partial of the dead process may stay until the next save in that folder).
// Where the file is written where it is (no new file can be made beside
// it), the old file whole if the crash came before the journal of the copy
// was flushed, else a copy that the next save of the file, or the player's
// next start, finishes into the whole new file; stop signals wait for the
// end of the copy. os_replace.h says what cannot be finished.
#pragma once

#include <memory>

#include "platform/os_replace.h"
#include "streams/stream.h"

struct cxStreamDiscarder {
    void operator()(cxStream *s) const { DiscardFileStream(s); }
};
// A stream dropped without CommitWholeFile is discarded.
using cxWholeFileStream = std::unique_ptr<cxStream, cxStreamDiscarder>;

/* Opens name for writing as a whole file; modes may add CX_STREAM_ADAPTERS or
   CX_STREAM_NOFOLLOW. Null when it cannot be written. */
inline cxWholeFileStream OpenWholeFile(const char *name, int modes = 0, const char *adapters = nullptr) {
    return cxWholeFileStream(OpenFileStream(name, CX_STREAM_WRITE | CX_STREAM_REPLACE | modes, adapters));
}

/* Puts the new file in place: 1, or 0 when any of it could not be written
   (the old file then stays). */
inline int CommitWholeFile(cxWholeFileStream &s) { return s ? CloseFileStream(s.release()) : 0; }

// A whole file written by name by someone else: Begin gives the path to
// hand over (a hidden partial beside the target, or a file of the
// temporary folder where none can be made there), Commit puts what was
// written there in place (nothing, or an empty file, is a failure), and
// dropping it uncommitted removes it.
class cxWholeFilePath {
public:
    cxWholeFilePath() = default;
    ~cxWholeFilePath() { Abandon(); }
    cxWholeFilePath(const cxWholeFilePath &) = delete;
    cxWholeFilePath &operator=(const cxWholeFilePath &) = delete;

    // 1 with Path() ready, or 0 (errno set) when name cannot be written.
    int Begin(const char *name) {
        Abandon();
        open_ = OsBeginReplacement(name, CX_REPLACE_NAMED, &r_) != 0;
        return open_ ? 1 : 0;
    }
    const char *Path() const { return open_ ? OsReplacementPath(&r_) : ""; }
    int Commit() {
        if (!open_) return 0;
        open_ = false;
        return OsFinishReplacement(&r_);
    }
    void Abandon() {
        if (open_) OsAbandonReplacement(&r_);
        open_ = false;
    }

private:
    cxOsReplacement r_{};
    bool open_ = false;
};
