#include "platform/os_replace.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/os_inplace_copy.h"

namespace {

std::atomic<int> g_unnamedAllowed{1};
std::atomic<unsigned> g_partialCounter{0};

constexpr char kPartialMark[] = ".cxcopy";
constexpr size_t kMaxExtension = 16;

bool Fits(const std::string &s) { return s.size() <= CX_OS_PATH_MAX; }

std::string FolderOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An extension a partial name may carry: 1 to 16 letters and digits.
bool IsExtension(const char *text) {
    size_t n = 0;
    for (; text[n]; n++)
        if (n == kMaxExtension || !isalnum(static_cast<unsigned char>(text[n]))) return false;
    return n > 0;
}

// The extension of a file name ("photo.webp": "webp"), or "" when it has
// none a saver could go by.
std::string ExtensionOf(const std::string &name) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || !IsExtension(name.c_str() + dot + 1)) return "";
    return name.substr(dot + 1);
}

// The process id in a partial name ".NAME.cxcopyPID-N" (or, for a writer
// that opens it by name, ".NAME.cxcopyPID-N.EXT"), or 0.
pid_t PartialOwner(const char *entry) {
    if (entry[0] != '.') return 0;
    const char *mark = nullptr;
    for (const char *p = strstr(entry, kPartialMark); p; p = strstr(p + 1, kPartialMark)) mark = p;
    if (!mark) return 0;
    const char *digits = mark + sizeof kPartialMark - 1;
    char *end = nullptr;
    // 64 bits on every host: a long saturates on 32, and a pid past an
    // int is nobody's, not the process its low bits name.
    errno = 0;
    const long long pid = strtoll(digits, &end, 10);
    if (end == digits || *end != '-' || errno == ERANGE || pid <= 0 || pid > INT_MAX) return 0;
    const char *counter = end + 1;
    const char *c = counter;
    while (*c >= '0' && *c <= '9') c++;
    if (c == counter) return 0;
    if (*c && !(*c == '.' && IsExtension(c + 1))) return 0;
    return static_cast<pid_t>(pid);
}

// The partial names this process has made and not yet renamed or
// removed: its own process id on any other is a crash's of an earlier
// process that had the same id.
std::mutex g_partialsLock;
std::set<std::string> g_livePartials;
// The folders whose stale partials this run has cleared.
std::set<std::string> g_clearedFolders;

void SetPartialLive(const std::string &path, bool live) {
    std::lock_guard<std::mutex> lock(g_partialsLock);
    if (live) {
        g_livePartials.insert(path);
    } else {
        g_livePartials.erase(path);
    }
}

bool IsPartialLive(const std::string &path) {
    std::lock_guard<std::mutex> lock(g_partialsLock);
    return g_livePartials.count(path) != 0;
}

// Removes partial files whose process is gone: what a writer killed before
// it could clean up left behind.
void RemoveStalePartials(const std::string &folder) {
    DIR *dir = opendir(folder.c_str());
    if (!dir) return;
    const pid_t self = getpid();
    while (dirent *e = readdir(dir)) {
        const pid_t owner = PartialOwner(e->d_name);
        if (owner == 0) continue;
        if (owner == self) {
            if (IsPartialLive(folder + "/" + e->d_name)) continue;
        } else if (kill(owner, 0) == 0 || errno != ESRCH) {
            continue;
        }
        unlinkat(dirfd(dir), e->d_name, 0);
    }
    closedir(dir);
}

// The first replacement of a run in a folder clears it of stale partials;
// later ones in the same folder need not read it again (a partial road
// clears it every time).
void ClearFolderOnce(const std::string &folder) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) return;
    const std::string key = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + folder;
    {
        std::lock_guard<std::mutex> lock(g_partialsLock);
        if (!g_clearedFolders.insert(key).second) return;
    }
    RemoveStalePartials(folder);
}

// Named for a writer that opens it itself, the partial keeps the target's
// extension: a saver may go by it.
std::string PartialName(const std::string &target, bool named = false) {
    std::string name = FolderOf(target) + "/." + NameOf(target) + kPartialMark + std::to_string(getpid()) + "-" +
                       std::to_string(++g_partialCounter);
    const std::string extension = named ? ExtensionOf(NameOf(target)) : std::string();
    if (!extension.empty()) name += "." + extension;
    return name;
}

// The replaced file's owner and permission bits pass on to the new one (the
// owner as far as this process may give it).
void TakeOver(int fd, const cxOsReplacement *r) {
    if (!r->replaces) return;
    if (fchown(fd, r->uid, r->gid) != 0) {
        // Not ours to give: the new file stays ours.
    }
    fchmod(fd, r->mode);
}

bool Store(char *out, const std::string &s) {
    if (!Fits(s)) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

// Devices and pipes (and links that lead to no path) are written where they
// are: what is written goes there at once, in order.
int OpenWhereItIs(cxOsReplacement *r, int access) {
    r->kind = CX_REPLACE_INPLACE;
    r->partial[0] = 0;
    r->fd = open(r->target, access | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return r->fd >= 0 ? 1 : 0;
}

// Where no new file can be made beside the target, the new data is kept
// whole in the temporary folder until it is finished, named with the
// target's extension for a writer that opens it itself.
int OpenStaged(cxOsReplacement *r) {
    r->kind = CX_REPLACE_STAGED;
    r->partial[0] = 0;
    const std::string extension = r->named ? ExtensionOf(NameOf(r->target)) : std::string();
    cxStagedData staged;
    if (!OpenStagedData(extension, &staged)) return 0;
    if (!Store(r->partial, staged.path)) {
        const int error = errno;
        DropStagedData(&staged);
        errno = error;
        return 0;
    }
    r->fd = staged.fd;
    return 1;
}

// What a writer by name left at path, opened for reading; -1 when it left
// nothing there (no file, or an empty one).
int OpenWritten(const char *path) {
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) return fd;
    if (fd >= 0) close(fd);
    errno = ENODATA;
    return -1;
}

// Another user's file in a sticky folder: its name may not be taken over,
// but the file may be written where it is, from a whole copy of the new
// data (from) kept in the temporary folder.
bool CopyThroughStaging(int from, const char *target) {
    struct stat st;
    if (fstat(from, &st) != 0) return false;
    cxStagedData staged;
    if (!OpenStagedData("", &staged)) return false;
    if (!CopyRange(from, staged.fd, 0, st.st_size, false)) {
        const int error = errno;
        DropStagedData(&staged);
        errno = error;
        return false;
    }
    return CopyStagedInto(&staged, staged.fd, target);
}

// The name may not be taken over, but the file may be written: another
// user's file in a sticky folder.
bool RefusedOverAnotherUsersFile(int error) { return error == EPERM || error == EACCES; }

bool ProcFdUsable() {
    static const bool usable = access("/proc/self/fd", X_OK) == 0;
    return usable;
}

}  // namespace

extern "C" void OsSetUnnamedFilesAllowed(int allowed) { g_unnamedAllowed = allowed ? 1 : 0; }

extern "C" int OsBeginReplacement(const char *path, int flags, cxOsReplacement *r) {
    r->fd = -1;
    r->kind = CX_REPLACE_INPLACE;
    r->named = (flags & CX_REPLACE_NAMED) ? 1 : 0;
    r->replaces = 0;
    r->leftover = 0;
    r->partial[0] = 0;
    if (!path || !*path) {
        errno = ENOENT;
        return 0;
    }
    if (!Store(r->target, path)) return 0;
    const int access = (flags & CX_REPLACE_READABLE) ? O_RDWR : O_WRONLY;

    struct stat st;
    bool exists = lstat(path, &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        if (flags & CX_REPLACE_NOFOLLOW) {
            st.st_mode = S_IFREG | 0666;  // the link goes; the new file gets default bits
            exists = false;
        } else {
            // As opening would: the file the link leads to is replaced.
            char resolved[PATH_MAX];
            if (!realpath(path, resolved) || stat(resolved, &st) != 0) return OpenWhereItIs(r, access);
            if (!Store(r->target, resolved)) return 0;
        }
    }
    if (exists) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return 0;
        }
        // Devices and pipes are written where they are.
        if (!S_ISREG(st.st_mode)) return OpenWhereItIs(r, access);
        // A file that could not be opened for writing is not replaced either.
        if (::access(r->target, W_OK) != 0) return 0;
    }
    const std::string target(r->target);
    const std::string folder = FolderOf(target);
    if (exists) {
        r->replaces = 1;
        r->mode = st.st_mode & 07777;
        r->uid = st.st_uid;
        r->gid = st.st_gid;
    }
    // A copy over this file that a crash cut short is finished first, so
    // that nothing finishes it later over what is written now.
    r->leftover = FinishInterruptedCopiesOf(r->target) ? 1 : 0;
    ClearFolderOnce(folder);

    // The new file is also read: finishing may have to copy it.
    if (!r->named && g_unnamedAllowed && ProcFdUsable()) {
        r->fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (r->fd >= 0) {
            r->kind = CX_REPLACE_UNNAMED;
            TakeOver(r->fd, r);
            return 1;
        }
    }
    RemoveStalePartials(folder);
    for (int attempt = 0; attempt < 100; attempt++) {
        if (!Store(r->partial, PartialName(target, r->named))) break;
        SetPartialLive(r->partial, true);
        r->fd = open(r->partial, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (r->fd >= 0) {
            r->kind = CX_REPLACE_PARTIAL;
            TakeOver(r->fd, r);
            return 1;
        }
        const int error = errno;
        SetPartialLive(r->partial, false);
        errno = error;
        if (errno != EEXIST) break;
    }
    r->partial[0] = 0;
    // No new file beside the target: a folder the user may not write into,
    // a file system out of inodes. Its file is written where it is, from a
    // whole copy kept elsewhere; a name not in use yet can only be made
    // there when the partial's name alone was too long.
    if (!exists && errno != ENAMETOOLONG) return 0;
    return OpenStaged(r);
}

extern "C" const char *OsReplacementPath(const cxOsReplacement *r) {
    return r->partial[0] ? r->partial : r->target;
}

extern "C" int OsFinishReplacement(cxOsReplacement *r) {
    if (r->fd < 0) return 0;
    bool ok = true;
    switch (r->kind) {
    case CX_REPLACE_UNNAMED: {
        if (!SyncData(r->fd)) {
            ok = false;
            break;
        }
        char proc[64];
        snprintf(proc, sizeof proc, "/proc/self/fd/%d", r->fd);
        if (linkat(AT_FDCWD, proc, AT_FDCWD, r->target, AT_SYMLINK_FOLLOW) == 0) break;
        if (errno != EEXIST) {
            ok = false;
            break;
        }
        // The name is taken: link beside it, then rename over it in one step.
        ok = false;
        for (int attempt = 0; attempt < 100 && !ok; attempt++) {
            const std::string partial = PartialName(r->target);
            if (!Fits(partial)) break;
            SetPartialLive(partial, true);
            if (linkat(AT_FDCWD, proc, AT_FDCWD, partial.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                const int error = errno;
                SetPartialLive(partial, false);
                if (error == EEXIST) continue;
                errno = error;
                break;
            }
            ReplacementStep(CX_REPLACE_STEP_LINKED);
            ok = rename(partial.c_str(), r->target) == 0;
            const int error = errno;
            if (!ok) unlink(partial.c_str());
            SetPartialLive(partial, false);
            errno = error;
            break;
        }
        if (!ok && RefusedOverAnotherUsersFile(errno)) ok = CopyThroughStaging(r->fd, r->target);
        break;
    }
    case CX_REPLACE_PARTIAL: {
        // A writer by name may have made the file anew: what is kept is what
        // the name holds now, and nothing there is no new file.
        int written = -1;
        if (r->named) {
            written = OpenWritten(r->partial);
            if (written >= 0) TakeOver(written, r);
            ok = written >= 0 && SyncData(written);
        } else {
            ok = SyncData(r->fd);
        }
        // Closed first, so that an error the close reports keeps the old file.
        if (close(r->fd) != 0) ok = false;
        r->fd = -1;
        bool renamed = false;
        if (ok) {
            renamed = rename(r->partial, r->target) == 0;
            if (!renamed && RefusedOverAnotherUsersFile(errno)) {
                if (written < 0) written = open(r->partial, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                ok = written >= 0 && CopyThroughStaging(written, r->target);
            } else if (!renamed) {
                ok = false;
            }
        }
        const int error = errno;
        if (written >= 0) close(written);
        if (!renamed) unlink(r->partial);
        SetPartialLive(r->partial, false);
        r->partial[0] = 0;
        if (ok && r->leftover) DropInterruptedCopiesOf(r->target);
        errno = error;
        return ok ? 1 : 0;
    }
    case CX_REPLACE_STAGED: {
        cxStagedData staged;
        staged.fd = r->fd;
        staged.path = r->partial;
        r->fd = -1;
        r->partial[0] = 0;
        const int written = r->named ? OpenWritten(staged.path.c_str()) : staged.fd;
        if (written < 0) {
            const int error = errno;
            DropStagedData(&staged);
            errno = error;
            return 0;
        }
        ok = CopyStagedInto(&staged, written, r->target);
        const int error = errno;
        if (r->named) close(written);
        errno = error;
        return ok ? 1 : 0;
    }
    default:
        break;
    }
    if (close(r->fd) != 0) ok = false;
    r->fd = -1;
    if (ok && r->leftover) DropInterruptedCopiesOf(r->target);
    return ok ? 1 : 0;
}

extern "C" void OsAbandonReplacement(cxOsReplacement *r) {
    if (r->kind == CX_REPLACE_STAGED && r->partial[0]) {
        cxStagedData staged;
        staged.fd = r->fd;
        staged.path = r->partial;
        DropStagedData(&staged);
    } else {
        if (r->fd >= 0) close(r->fd);
        if (r->partial[0]) unlink(r->partial);
        if (r->kind == CX_REPLACE_PARTIAL) SetPartialLive(r->partial, false);
    }
    r->fd = -1;
    r->partial[0] = 0;
}
