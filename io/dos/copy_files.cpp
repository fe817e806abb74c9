// CopyFile and the per-file and folder copiers that MoveFile shares. A
// file is copied into a new file without a name beside its destination
// (platform/os_replace.h) that takes the name at the end, so that a failed,
// aborted or killed copy leaves neither a partial file nor a damaged
// previous one.
#include <errno.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "io/dos/file_walk.h"
#include "streams/chunk_names.h"
#include "streams/path_lock.h"
#include "platform/os_file_moves.h"
#include "platform/os_files.h"

namespace cxdos {

namespace {

// Action codes passed to the script's callback: 0 reports copy progress, 1 asks about overwriting
// and 2 about unprotecting; MOVEFILE_COPY reuses 1 as the progress code while moving.
enum { COPYFILE_STATUS = 0, COPYFILE_OVERWRITE = 1, COPYFILE_UNPROTECT = 2, MOVEFILE_COPY = 1 };

// Bytes per read and write, and so the step between progress calls: a 40000-byte file read in full
// blocks reports 16384, 32768 and 40000.
constexpr size_t kBlock = 16384;

// Asks about an existing destination. 0 to overwrite, 1 to skip, or an
// error / kWalkAborted.
int DecideOverwrite(FileWalk &w, const std::string &sourceFull, const std::string &dest) {
    cxOsFileInfo info;
    // Protected means the destination can be examined and its user write bit is clear; without a
    // callback a protected file is skipped and any other one is overwritten.
    const bool isProtected = OsExaminePath(dest.c_str(), &info) && (info.protection & CX_FILEATTR_WRITE_USR) == 0;
    if (!w.callback) return isProtected ? 1 : 0;
    double answer = 0;
    if (int err = CallFileCallback(w, COPYFILE_OVERWRITE,
                                   {{"source", sourceFull.c_str(), 0}, {"destination", dest.c_str(), 0}}, false,
                                   &answer))
        return err;
    // An answer of -1 aborts the walk, 0 skips this file, and anything else agrees; an unprotected
    // destination needs no second question.
    if (answer == -1) return kWalkAborted;
    if (answer == 0) return 1;
    if (!isProtected) return 0;
    if (int err = CallFileCallback(w, COPYFILE_UNPROTECT, {{"destination", dest.c_str(), 0}}, false, &answer))
        return err;
    if (answer == -1) return kWalkAborted;
    if (answer == 0) return 1;
    // After the second yes the destination's protection is reset to normal before copying; the
    // result of that call is not checked.
    OsSetProtection(dest.c_str(), CX_FILEATTR_NORMAL);
    return 0;
}

// 1005, naming the destination and why (the message cannot).
int WriteError(const std::string &dest, int cause) {
    SetErrorDetail(dest.c_str());
    // A cause of 0 is reported as EIO, so the reason always carries a system message after the
    // destination's path.
    SetErrorReason(ERR_WRITE, (dest + ": " + strerror(cause ? cause : EIO)).c_str());
    return ERR_WRITE;
}

// Moves the bytes; 0, an error or kWalkAborted.
int CopyBytes(FileWalk &w, cxStream *in, cxStream *out, const std::string &sourceFull, const std::string &dest) {
    auto *block = static_cast<unsigned char *>(malloc(kBlock));
    if (!block) return ERR_MEM;
    const uint64_t size = GetStreamSize(in);
    const double fileSize = size == CX_STREAM_SIZE_UNKNOWN ? -1 : static_cast<double>(size);
    uint64_t copied = 0;
    int err = 0;
    size_t n;
    while (!err && (n = ReadStream(in, block, kBlock)) > 0) {
        if (WriteStreamData(out, block, n) != n) {
            err = WriteError(dest, errno);
            break;
        }
        copied += n;
        if (w.callback) {
            double answer = 0;
            // Called after every block with the running total; an answer of 1 aborts, and an error
            // from the callback itself stops the loop as well.
            err = CallFileCallback(w, w.moving ? MOVEFILE_COPY : COPYFILE_STATUS,
                                   {{"source", sourceFull.c_str(), 0},
                                    {"destination", dest.c_str(), 0},
                                    {"copied", nullptr, static_cast<double>(copied)},
                                    {"filesize", nullptr, fileSize}},
                                   true, &answer);
            if (!err && answer == 1) err = kWalkAborted;
        } else if (GetUserAbortFlag()) {
            err = kWalkAborted;
        }
    }
    free(block);
    if (err) return err;
    // With a known size every byte must have arrived, so a 40000-byte source that stops after
    // 32768 gives ERR_READ; with an unknown size the stream must have reached its end.
    if (size != CX_STREAM_SIZE_UNKNOWN ? copied != size : !IsStreamEof(in)) return ERR_READ;
    return 0;
}

}  // namespace

// A null source means the file is opened by path and closed here; a given stream stays open for
// the caller, and the same-file check and the copying of dates and protection are skipped for it.
// Returns 0 for a file the pattern filters out or the user skips.
int CopyOneFile(FileWalk &w, cxStream *source, const std::string &sourcePath, const std::string &destFolder,
                const std::string &newName) {
    std::string part = FilePartOf(sourcePath);
    // A name without a folder part, such as an adapter's "adp:file", is
    // named by what follows its first ":" (as FilePart does).
    if (part == sourcePath && part.find(':') != std::string::npos) part = part.substr(part.find(':') + 1);
    // The pattern is matched against the file part only, never the folder.
    if (w.pattern && !MatchPatternList(w.pattern, part.c_str())) return 0;
    const std::string dest = JoinPath(destFolder, newName.empty() ? part : newName);
    // The callback sees an absolute source path unless the source came as a stream, whose path is
    // passed as given.
    const std::string sourceFull = source ? sourcePath : AbsolutePath(sourcePath);
    if (OsPathNameExists(dest.c_str())) {
        // Copying a file onto itself would empty it.
        if (!source && OsIsSameFile(sourcePath.c_str(), dest.c_str())) return ERR_WRONGUSAGE;
        const int decision = DecideOverwrite(w, sourceFull, dest);
        if (decision == 1) return 0;
        if (decision) return decision;
    }
    cxStream *in = source;
    if (!in && !(in = OpenFileStream(sourcePath.c_str(), CX_STREAM_READ | CX_STREAM_ADAPTERS, nullptr))) {
        SetErrorDetail(sourcePath.c_str());
        return ERR_READFILE;
    }
    // A link in the destination's place is replaced, never written through.
    cxStream *out = OpenFileStream(dest.c_str(), CX_STREAM_WRITE | CX_STREAM_REPLACE | CX_STREAM_NOFOLLOW, nullptr);
    int err = 0;
    if (!out) {
        SetErrorDetail(dest.c_str());
        err = ERR_WRITEFILE;
    } else {
        err = CopyBytes(w, in, out, sourceFull, dest);
        if (err) {
            // A failed copy is discarded rather than closed, so the partial file never takes the
            // destination's name; a failing close is reported as a write error.
            DiscardFileStream(out);
        } else if (!CloseFileStream(out)) {
            err = WriteError(dest, errno);
        }
    }
    if (!source) CloseFileStream(in);
    if (err) return err;
    // Dates and protection follow only a source on disk; if it cannot be examined they are left as
    // created, and failures of the setters are ignored.
    if (!source) {
        cxOsFileInfo info;
        if (OsExaminePath(sourcePath.c_str(), &info)) {
            const cxOsFileTimes times{{info.accessTime, info.modifyTime}};
            OsSetFileDate(dest.c_str(), &times);
            OsSetProtection(dest.c_str(), info.protection);
        }
    }
    // Moving deletes the source only after the copy has closed successfully.
    return w.moving ? DeleteOneFile(w, sourcePath) : 0;
}

// A missing source gives ERR_LOCK2 and a non-folder ERR_EXAMINE. At top level dest is the copy
// itself; below it a subfolder named after the source is made, so copying a/b into out gives
// out/b.
int CopyFolder(FileWalk &w, const std::string &source, const std::string &dest, bool topLevel) {
    cxOsFileInfo info;
    if (!OsExaminePath(source.c_str(), &info)) {
        SetErrorDetail(source.c_str());
        return ERR_LOCK2;
    }
    if (!info.isDirectory) {
        SetErrorDetail(source.c_str());
        return ERR_EXAMINE;
    }
    const std::string target = topLevel ? dest : JoinPath(dest, FilePartOf(source));
    if (int err = MakeFolderPath(target)) return err;
    std::vector<std::string> names;
    if (!ListFolder(source, &names)) {
        SetErrorDetail(source.c_str());
        return ERR_LOCK2;
    }
    for (const std::string &name : names) {
        const std::string entry = JoinPath(source, name);
        const PathKind kind = KindOf(entry);
        cxOsFileInfo entryInfo;
        // A link counts as a folder link when its target is a folder or cannot be examined, as
        // with a dangling link.
        const bool folderLink =
            kind == PathKind::Link && (!OsExaminePath(entry.c_str(), &entryInfo) || entryInfo.isDirectory);
        int err = 0;
        if (kind == PathKind::Folder || folderLink) {
            // Folders are filtered by the pattern only when filterFolders is set; files are
            // filtered inside CopyOneFile.
            if (w.pattern && w.filterFolders && !MatchPatternList(w.pattern, name.c_str())) continue;
        }
        if (kind == PathKind::Folder) {
            err = CopyFolder(w, entry, target, false);
        } else if (folderLink) {
            // Links to folders (and dangling ones) are copied as links: a
            // walk through them could leave the tree or never end.
            const std::string copy = JoinPath(target, name);
            // An existing entry at the link's place is left alone, with no overwrite question.
            if (!OsPathNameExists(copy.c_str())) {
                if (!OsCopySymbolicLink(entry.c_str(), copy.c_str())) {
                    SetErrorDetail(copy.c_str());
                    err = ERR_WRITEFILE;
                } else if (w.moving) {
                    err = DeleteOneFile(w, entry);
                }
            }
        } else if (kind != PathKind::Missing) {
            err = CopyOneFile(w, nullptr, entry, target, "");
        }
        // The first error ends the walk; entries already copied stay.
        if (err) return err;
    }
    // The folder's dates are set after its entries, since writing them would change its
    // modification time again.
    const cxOsFileTimes times{{info.accessTime, info.modifyTime}};
    OsSetFileDate(target.c_str(), &times);
    OsSetProtection(target.c_str(), info.protection);
    // When moving, the source folder is deleted last, after its entries have been handled.
    return w.moving ? DeleteOneFile(w, source) : 0;
}

// A folder a directory adapter serves, locked: its entries are addressed as
// the folder's path + "/" + name and read through the adapters.
int CopyAdapterFolder(FileWalk &w, cxLock *lock, const std::string &source, const std::string &dest,
                      bool topLevel) {
    const std::string target = topLevel ? dest : JoinPath(dest, FilePartOf(source));
    if (int err = MakeFolderPath(target)) return err;
    cxLockScan *scan = nullptr;
    // A locked path that is not a directory gives ERR_EXAMINE, matching CopyFolder.
    if (int err = CheckLockIsDirectory(lock, &scan)) return err == ERR_NOTADIR ? ERR_EXAMINE : err;
    std::vector<std::pair<std::string, bool>> entries;
    const char *name = nullptr;
    uint32_t isDir = 0;
    while (NextLockEntry(lock, scan, &name, &isDir, nullptr)) entries.emplace_back(name, isDir != 0);
    EndLockScan(scan);
    std::sort(entries.begin(), entries.end());
    for (const auto &[entryName, folder] : entries) {
        const std::string entry = source + "/" + entryName;
        int err = 0;
        if (folder) {
            if (w.pattern && w.filterFolders && !MatchPatternList(w.pattern, entryName.c_str())) continue;
            cxLock *sub = LockPath(entry.c_str(), CX_LOCK_SHARED | CX_LOCK_ADAPTERS, nullptr);
            if (!sub) {
                SetErrorDetail(entry.c_str());
                return ERR_LOCK2;
            }
            err = CopyAdapterFolder(w, sub, entry, target, false);
            UnlockPath(sub);
        } else {
            cxStream *in = OpenFileStream(entry.c_str(), CX_STREAM_READ | CX_STREAM_ADAPTERS, nullptr);
            if (!in) {
                SetErrorDetail(entry.c_str());
                return ERR_READFILE;
            }
            // The entry is copied from its stream, so dates and protection are not carried over.
            err = CopyOneFile(w, in, entry, target, "");
            CloseFileStream(in);
        }
        if (err) return err;
    }
    return 0;
}

// Arguments are source, destination folder, an optional new name, a callback, user data at stack
// index 5, a pattern (empty counts as none) and whether the pattern filters folders, by default
// yes.
int CmdCopyFile(lua_State *L) {
    CheckArgCount(L, 2, 7, 0, 0);
    const char *src = luaL_checkstring(L, 1);
    const char *dst = luaL_checkstring(L, 2);
    if (!*src || !*dst) return ERR_WRONGUSAGE;
    std::string newName;
    if (lua_gettop(L) >= 3 && !lua_isnil(L, 3)) newName = luaL_checkstring(L, 3);
    FileWalk w;
    w.L = L;
    if (int err = ReadCallbackArg(L, 4, &w.callback)) return err;
    if (lua_gettop(L) > 4) w.userData = 5;
    if (lua_gettop(L) >= 6 && !lua_isnil(L, 6)) {
        const char *pattern = luaL_checkstring(L, 6);
        if (*pattern) w.pattern = pattern;
    }
    w.filterFolders = OptInt(L, 7, 1) != 0;
    std::string source(src);
    if (w.pattern) StripTrailingSeparator(&source);
    const std::string destFolder(dst);
    cxOsFileInfo info;
    const bool located = OsExaminePath(source.c_str(), &info) != 0;
    if (located && info.isDirectory) {
        // A folder copied into itself would grow while it is read; refused
        // before anything is created.
        const std::string from = AbsolutePath(source);
        const std::string to = AbsolutePath(destFolder);
        // From /home/a, a destination /home/a or /home/a/b is refused, while /home/ab passes
        // because the compared prefix includes the slash; copying the root is always refused.
        if (from == "/" || to == from || to.compare(0, from.size() + 1, from + "/") == 0) return ERR_WRONGUSAGE;
    }
    // A missing destination folder is made before anything is copied.
    if (KindOf(destFolder) == PathKind::Missing)
        if (int err = MakeFolderPath(destFolder)) return err;
    const std::string destFull = AbsolutePath(destFolder);

    int err = 0;
    // A source the system cannot examine is tried through the adapters: first as a locked adapter
    // folder, then as a stream.
    if (!located) {
        // A folder of a directory adapter is copied entry by entry.
        cxLock *lock = LockPath(source.c_str(), CX_LOCK_SHARED | CX_LOCK_ADAPTERS, nullptr);
        cxOsFileInfo lockInfo;
        if (lock && GetLockAdapterName(lock) && ExamineLock(lock, &lockInfo) == 0 && lockInfo.isDirectory) {
            // A new name applies only to a single file, so it is refused with an adapter folder.
            err = newName.empty() ? CopyAdapterFolder(w, lock, source, destFull, true) : ERR_WRONGUSAGE;
            UnlockPath(lock);
            return err == kWalkAborted ? 0 : err;
        }
        UnlockPath(lock);
        // Only reachable as a stream: a file linked into the applet, an
        // adapter's file.
        char resolved[CX_STREAM_NAME_MAX + 1];
        const char *name = ResolveFileNameArg(GetRunningApplet(), src, resolved, sizeof resolved);
        cxStream *s = OpenFileStream(name, CX_STREAM_READ | CX_STREAM_ADAPTERS, nullptr);
        if (!s) {
            SetErrorDetail(src);
            return ERR_READFILE;
        }
        // A pattern needs a folder to walk, so with a single file it gives ERR_NODIRPATTERN.
        if (w.pattern) {
            CloseFileStream(s);
            return ERR_NODIRPATTERN;
        }
        err = CopyOneFile(w, s, source, destFull, newName);
        CloseFileStream(s);
    } else if (!info.isDirectory) {
        if (w.pattern) return ERR_NODIRPATTERN;
        err = CopyOneFile(w, nullptr, source, destFull, newName);
    } else {
        if (!newName.empty()) return ERR_WRONGUSAGE;
        err = CopyFolder(w, source, destFull, true);
    }
    // An abort by the user or the callback ends the command with 0, not an error.
    return err == kWalkAborted ? 0 : err;
}

}  // namespace cxdos
