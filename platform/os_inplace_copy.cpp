#include "platform/os_inplace_copy.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "platform/os_copy_journal.h"
#include "platform/os_files.h"
#include "platform/os_replace.h"
#include "platform/os_stop_deferral.h"

namespace {

constexpr char kPrefix[] = "calyxtone-save.";
constexpr char kData[] = ".data";
constexpr char kJournal[] = ".journal";

std::atomic<void (*)(int)> g_stepHook{nullptr};
std::atomic<unsigned> g_counter{0};

// The stems ("calyxtone-save.PID-N") whose copies this process is making:
// its own process id on any other is a crash's of an earlier process that
// had the same id.
std::mutex g_liveLock;
std::set<std::string> g_live;

void SetLive(const std::string &stem, bool live) {
    std::lock_guard<std::mutex> lock(g_liveLock);
    if (live) {
        g_live.insert(stem);
    } else {
        g_live.erase(stem);
    }
}

bool IsLive(const std::string &stem) {
    std::lock_guard<std::mutex> lock(g_liveLock);
    return g_live.count(stem) != 0;
}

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

std::string TempFolder() {
    char folder[CX_OS_PATH_MAX + 1];
    if (OsGetTempDirectory(folder, sizeof folder) != 0) return "";
    return folder;
}

// "calyxtone-save.PID-N" and what follows it in an entry of the temporary
// folder; false for anything else.
bool SplitEntry(const char *entry, std::string *stem, pid_t *pid, const char **rest) {
    if (strncmp(entry, kPrefix, sizeof kPrefix - 1) != 0) return false;
    const char *p = entry + sizeof kPrefix - 1;
    long long id = 0;
    const char *digits = p;
    // 64 bits on every host, so that a number past a pid is nobody's.
    while (*p >= '0' && *p <= '9' && p - digits < 12) id = id * 10 + (*p++ - '0');
    if (p == digits || *p != '-' || id <= 0 || id > INT_MAX) return false;
    const char *counter = ++p;
    while (*p >= '0' && *p <= '9') p++;
    if (p == counter || (*p != '.')) return false;
    stem->assign(entry, static_cast<size_t>(p - entry));
    *pid = static_cast<pid_t>(id);
    *rest = p;
    return true;
}

// A stem whose process no longer runs: only its crash can have left it.
bool OwnerGone(const std::string &stem, pid_t pid) {
    if (pid == getpid()) return !IsLive(stem);
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// The target's name as the journal keeps it: from the root, through its
// folder's real path (a relative name or one through links names the same
// file at the next run).
std::string CanonicalPath(const char *target) {
    const std::string path(target);
    const std::string folder = FolderOf(path);
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved)) {
        const std::string base(resolved);
        return (base == "/" ? "" : base) + "/" + NameOf(path);
    }
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

// The file's birth time where its file system keeps one (0 otherwise): with
// its inode, what tells the file a copy was writing from a later one.
void BirthOf(int fd, int64_t *seconds, int64_t *nanoseconds) {
    *seconds = *nanoseconds = 0;
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
        *seconds = sx.stx_btime.tv_sec;
        *nanoseconds = sx.stx_btime.tv_nsec;
    }
}

// Flushes a folder, so that the names made in it last through a power cut.
void SyncFolder(const std::string &folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool WriteAll(int fd, const std::string &text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// Writes the journal whole and flushes it and its folder. false with errno
// set, nothing left behind.
bool WriteJournal(const std::string &path, const cxCopyJournal &j) {
    ReplacementStep(CX_REPLACE_STEP_JOURNAL);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ReplacementStep(CX_REPLACE_STEP_JOURNAL);
    bool ok = WriteAll(fd, FormatCopyJournal(j));
    if (ok) ReplacementStep(CX_REPLACE_STEP_JOURNAL);
    ok = ok && fsync(fd) == 0;
    const int error = errno;
    if (close(fd) != 0 && ok) ok = false;
    if (!ok) {
        const int reason = errno ? errno : error;
        unlink(path.c_str());
        errno = reason;
        return false;
    }
    SyncFolder(FolderOf(path));
    return true;
}

// A file of the temporary folder this user made, opened for reading: what
// another user put there is never copied over the user's files.
int OpenOwn(const std::string &path, struct stat *st) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_uid != geteuid()) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// The journal at path, when it reads back whole and is this user's.
bool ReadJournal(const std::string &path, cxCopyJournal *j) {
    struct stat st;
    const int fd = OpenOwn(path, &st);
    if (fd < 0) return false;
    bool ok = st.st_size > 0 && static_cast<size_t>(st.st_size) <= kCopyJournalMax;
    std::string text;
    if (ok) {
        text.resize(static_cast<size_t>(st.st_size));
        ok = pread(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
    }
    close(fd);
    return ok && ParseCopyJournal(text.data(), text.size(), j);
}

// Writes the whole of data (size bytes) over to from its start: room
// reserved, written, cut to length, flushed. A file system that cannot
// reserve gets it written all the same.
bool WriteWhole(int data, int to, int64_t size) {
    ReplacementStep(CX_REPLACE_STEP_WRITE);
    if (size > 0 && fallocate(to, 0, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) return false;
    if (!CopyRange(data, to, 0, size, true)) return false;
    ReplacementStep(CX_REPLACE_STEP_WRITE);
    if (ftruncate(to, size) != 0) return false;
    ReplacementStep(CX_REPLACE_STEP_SYNC);
    return SyncData(to);
}

// Removes a stem's files: its journal first, so that no journal ever names
// data that is gone.
void RemoveStem(const std::string &folder, const std::string &stem, const std::vector<std::string> &entries) {
    unlink((folder + "/" + stem + kJournal).c_str());
    for (const std::string &e : entries) unlink((folder + "/" + e).c_str());
}

struct Interrupted {
    std::string stem;
    std::vector<std::string> entries;  // the stem's files in the folder
    cxCopyJournal journal;
};

// The interrupted copies the temporary folder holds, those over target
// alone when it is not null, oldest first. What dead processes left that
// is no journal a copy may have begun under is removed on the way.
std::vector<Interrupted> FindInterrupted(const std::string &folder, const std::string *target) {
    std::vector<Interrupted> found;
    DIR *dir = opendir(folder.c_str());
    if (!dir) return found;
    std::map<std::string, std::vector<std::string>> stems;
    while (dirent *e = readdir(dir)) {
        std::string stem;
        pid_t pid = 0;
        const char *rest = nullptr;
        if (!SplitEntry(e->d_name, &stem, &pid, &rest)) continue;
        if (strcmp(rest, kJournal) != 0 && strncmp(rest, kData, sizeof kData - 1) != 0) continue;
        // Only this user's: another's leftovers are not ours to finish or
        // remove.
        struct stat st;
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid()) continue;
        if (!OwnerGone(stem, pid)) continue;
        stems[stem].push_back(e->d_name);
    }
    closedir(dir);
    for (auto &[stem, entries] : stems) {
        Interrupted i{stem, entries, {}};
        const bool hasJournal = std::find(entries.begin(), entries.end(), stem + kJournal) != entries.end();
        const bool whole = hasJournal && ReadJournal(folder + "/" + stem + kJournal, &i.journal) &&
                           i.journal.data.compare(0, stem.size() + sizeof kData - 1, stem + kData) == 0;
        if (!whole) {
            // Never began a copy: the target was not touched.
            RemoveStem(folder, stem, entries);
            continue;
        }
        if (target && i.journal.target != *target) continue;
        found.push_back(std::move(i));
    }
    std::sort(found.begin(), found.end(), [](const Interrupted &a, const Interrupted &b) {
        if (a.journal.seconds != b.journal.seconds) return a.journal.seconds < b.journal.seconds;
        return a.journal.nanoseconds < b.journal.nanoseconds;
    });
    return found;
}

// Is the file open at fd still the one the journal's copy was writing?
// Its inode, its birth time where both are known, and a length between the
// old and the new one (what the copy leaves at any point). The device is
// not compared: its number may change from one start of the machine to the
// next.
bool SameFile(int fd, const cxCopyJournal &j) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (j.inode == 0) return st.st_uid == geteuid() && st.st_size <= j.size;
    if (static_cast<uint64_t>(st.st_ino) != j.inode) return false;
    int64_t seconds = 0, nanoseconds = 0;
    BirthOf(fd, &seconds, &nanoseconds);
    if ((seconds || nanoseconds) && (j.birthSeconds || j.birthNanoseconds) &&
        (seconds != j.birthSeconds || nanoseconds != j.birthNanoseconds))
        return false;
    return st.st_size >= std::min(j.oldSize, j.size) && st.st_size <= std::max(j.oldSize, j.size);
}

// Finishes one interrupted copy: the file gets the whole new data. The
// journal and data go unless it failed (they stay to be tried again).
int Finish(const std::string &folder, const Interrupted &i, int *error) {
    *error = 0;
    const cxCopyJournal &j = i.journal;
    struct stat st;
    const int data = OpenOwn(folder + "/" + j.data, &st);
    if (data < 0 || st.st_size != j.size) {
        if (data >= 0) close(data);
        RemoveStem(folder, i.stem, i.entries);
        return CX_INTERRUPTED_LOST;
    }
    int to = open(j.target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (to < 0 && errno == ENOENT && j.inode == 0)
        to = open(j.target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (to < 0 && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EISDIR)) {
        close(data);
        RemoveStem(folder, i.stem, i.entries);
        return CX_INTERRUPTED_DROPPED;
    }
    if (to < 0) {
        *error = errno;
        close(data);
        return CX_INTERRUPTED_FAILED;
    }
    if (!SameFile(to, j)) {
        close(to);
        close(data);
        RemoveStem(folder, i.stem, i.entries);
        return CX_INTERRUPTED_DROPPED;
    }
    cxOsStopsDeferred deferred;
    bool ok = WriteWhole(data, to, j.size);
    if (!ok) *error = errno;
    if (close(to) != 0 && ok) {
        ok = false;
        *error = errno;
    }
    close(data);
    if (!ok) return CX_INTERRUPTED_FAILED;
    ReplacementStep(CX_REPLACE_STEP_CLEANUP);
    unlink((folder + "/" + i.stem + kJournal).c_str());
    ReplacementStep(CX_REPLACE_STEP_CLEANUP);
    RemoveStem(folder, i.stem, i.entries);
    return CX_INTERRUPTED_FINISHED;
}

}  // namespace

void ReplacementStep(int step) {
    if (void (*hook)(int) = g_stepHook.load()) hook(step);
}

extern "C" void OsSetReplacementStepHookForTests(void (*hook)(int step)) { g_stepHook.store(hook); }

bool SyncData(int fd) { return fdatasync(fd) == 0 || errno == EINVAL; }

bool CopyRange(int from, int to, off_t begin, off_t end, bool target) {
    constexpr size_t kBlock = 65536;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kBlock]);
    if (!block) {
        errno = ENOMEM;
        return false;
    }
    for (off_t at = begin; at < end;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(end - at, kBlock));
        const ssize_t got = pread(from, block.get(), want, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            if (target) ReplacementStep(CX_REPLACE_STEP_WRITE);
            const ssize_t put = pwrite(to, block.get() + done, static_cast<size_t>(got - done), at + done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                if (put == 0) errno = ENOSPC;
                return false;
            }
            done += put;
        }
        at += got;
    }
    return true;
}

bool OpenStagedData(const std::string &extension, cxStagedData *s) {
    s->fd = -1;
    s->path.clear();
    const std::string folder = TempFolder();
    if (folder.empty()) {
        errno = ENAMETOOLONG;
        return false;
    }
    const std::string suffix = std::string(kData) + (extension.empty() ? "" : "." + extension);
    for (int attempt = 0; attempt < 100; attempt++) {
        const std::string stem = kPrefix + std::to_string(getpid()) + "-" + std::to_string(++g_counter);
        const std::string path = (folder == "/" ? "" : folder) + "/" + stem + suffix;
        if (path.size() > CX_OS_PATH_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
        // Live before it exists: a scan in another thread must not take it
        // for a crash's.
        SetLive(stem, true);
        s->fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (s->fd >= 0) {
            s->path = path;
            return true;
        }
        const int error = errno;
        SetLive(stem, false);
        errno = error;
        if (error != EEXIST) return false;
    }
    return false;
}

void DropStagedData(cxStagedData *s) {
    if (s->fd >= 0) close(s->fd);
    s->fd = -1;
    if (s->path.empty()) return;
    unlink(s->path.c_str());
    const std::string name = NameOf(s->path);
    SetLive(name.substr(0, name.find(kData)), false);
    s->path.clear();
}

bool CopyStagedInto(cxStagedData *s, int data, const char *target) {
    const std::string folder = FolderOf(s->path);
    const std::string name = NameOf(s->path);
    const std::string stem = name.substr(0, name.find(kData));
    const std::string journalPath = folder + "/" + stem + kJournal;
    auto fail = [&]() {
        const int error = errno;
        DropStagedData(s);
        errno = error;
        return false;
    };

    struct stat source;
    if (fstat(data, &source) != 0) return fail();
    const off_t newLength = source.st_size;
    // Whole on the disk before a journal names it.
    ReplacementStep(CX_REPLACE_STEP_STAGED);
    if (!SyncData(data)) return fail();

    cxCopyJournal j;
    j.target = CanonicalPath(target);
    j.data = name;
    j.size = newLength;
    int to = open(target, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool made = to < 0 && errno == ENOENT;
    if (to < 0 && !made) return fail();
    if (!made) {
        struct stat old;
        if (fstat(to, &old) != 0 || !S_ISREG(old.st_mode)) {
            close(to);
            errno = EINVAL;
            return fail();
        }
        j.oldSize = old.st_size;
        j.device = static_cast<uint64_t>(old.st_dev);
        j.inode = static_cast<uint64_t>(old.st_ino);
        BirthOf(to, &j.birthSeconds, &j.birthNanoseconds);
    }
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    j.seconds = now.tv_sec;
    j.nanoseconds = now.tv_nsec;

    // From the journal on, a stop signal waits for the end of the copy.
    cxOsStopsDeferred deferred;
    if (!WriteJournal(journalPath, j)) {
        const int error = errno;
        if (to >= 0) close(to);
        errno = error;
        return fail();
    }
    // This copy writes the whole file: earlier ones left unfinished over it
    // are of no use any more.
    DropInterruptedCopiesOf(target);
    // Before the file is touched, a failure leaves it as it was; the journal
    // goes then, so that nothing finishes a copy that failed.
    auto untouched = [&]() {
        const int error = errno;
        if (made && to >= 0) {
            unlink(target);
        } else if (to >= 0 && ftruncate(to, j.oldSize) != 0) {
            // The old bytes are untouched either way.
        }
        if (to >= 0) close(to);
        unlink(journalPath.c_str());
        errno = error;
        return fail();
    };
    // Touched: the copy stays for the next run or save of the file.
    auto touched = [&]() {
        const int error = errno;
        if (to >= 0) close(to);
        if (s->fd >= 0) close(s->fd);
        s->fd = -1;
        SetLive(stem, false);
        s->path.clear();
        errno = error;
        return false;
    };
    if (made) {
        ReplacementStep(CX_REPLACE_STEP_WRITE);
        to = open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (to < 0) return untouched();
    }
    const off_t oldLength = made ? 0 : static_cast<off_t>(j.oldSize);
    // Room for the new length, and the part beyond the old end, first: a
    // full disk fails while the old bytes are whole.
    ReplacementStep(CX_REPLACE_STEP_WRITE);
    if (newLength > 0 && fallocate(to, 0, 0, newLength) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        return untouched();
    if (newLength > oldLength && !CopyRange(data, to, oldLength, newLength, true)) return untouched();
    if (!CopyRange(data, to, 0, std::min(oldLength, newLength), true)) return touched();
    ReplacementStep(CX_REPLACE_STEP_WRITE);
    if (newLength < oldLength && ftruncate(to, newLength) != 0) return touched();
    ReplacementStep(CX_REPLACE_STEP_SYNC);
    if (!SyncData(to)) return touched();
    const int closed = close(to);
    to = -1;
    if (closed != 0) return touched();
    ReplacementStep(CX_REPLACE_STEP_CLEANUP);
    unlink(journalPath.c_str());
    ReplacementStep(CX_REPLACE_STEP_CLEANUP);
    DropStagedData(s);
    return true;
}

bool FinishInterruptedCopiesOf(const char *target) {
    const std::string folder = TempFolder();
    if (folder.empty()) return false;
    const std::string canonical = CanonicalPath(target);
    bool stays = false;
    for (const Interrupted &i : FindInterrupted(folder, &canonical)) {
        int error = 0;
        if (Finish(folder, i, &error) == CX_INTERRUPTED_FAILED) stays = true;
    }
    return stays;
}

void DropInterruptedCopiesOf(const char *target) {
    const std::string folder = TempFolder();
    if (folder.empty()) return;
    const std::string canonical = CanonicalPath(target);
    for (const Interrupted &i : FindInterrupted(folder, &canonical)) RemoveStem(folder, i.stem, i.entries);
}

extern "C" int OsFinishInterruptedReplacements(cxOsInterruptedReport report, void *data) {
    const std::string folder = TempFolder();
    if (folder.empty()) return 0;
    int count = 0;
    for (const Interrupted &i : FindInterrupted(folder, nullptr)) {
        int error = 0;
        const int outcome = Finish(folder, i, &error);
        const std::string kept = folder + "/" + i.journal.data;
        if (report)
            report(i.journal.target.c_str(), outcome, error, outcome == CX_INTERRUPTED_FAILED ? kept.c_str() : nullptr,
                   data);
        count++;
    }
    return count;
}
