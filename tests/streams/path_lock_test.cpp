// Path locks served by directory and file adapters: which names reach them,
// how their folders are walked and rewound, and what they tell of a path.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "errors/errors.h"
#include "streams/path_lock.h"
#include "streams/stream.h"

namespace {

// The folder handle that DirOpen returns; next is the index into kEntries of the entry DirNext
// gives out next. It is 0 after an open and after a rewind that succeeds.
struct FakeDir {
    int next = 0;
};
// g_opens counts every DirOpen call, refused ones too, so a test can see whether a name ever
// reached the adapter. g_closes counts DirClose calls, and g_rewindAnswer is what DirRewind
// returns.
int g_opens = 0;
int g_closes = 0;
int g_rewindAnswer = 0;
const char *const kEntries[] = {"one.txt", "sub"};

// Accepts only the exact name "fake:dir". An adapter list that is null or empty is accepted, and a
// non-empty list must be exactly "fake", so a list of "other" gives nullptr.
void *DirOpen(const char *path, int, const char *adapters) {
    g_opens++;
    if (strcmp(path, "fake:dir") != 0) return nullptr;
    if (adapters && *adapters && strcmp(adapters, "fake") != 0) return nullptr;
    return new FakeDir;
}
void DirClose(void *d) {
    g_closes++;
    delete static_cast<FakeDir *>(d);
}
// Gives "one.txt" as a file of size 3, then "sub" as a folder of size 0, then returns 0 to end the
// walk. Only the size in info is filled here; Walk expects the path and folder flag to be filled
// by the lock layer.
int DirNext(void *d, const char **name, uint32_t *isDirectory, cxOsFileInfo *info) {
    auto *dir = static_cast<FakeDir *>(d);
    if (dir->next >= 2) return 0;
    *name = kEntries[dir->next];
    *isDirectory = dir->next == 1;
    info->size = dir->next == 0 ? 3 : 0;
    dir->next++;
    return 1;
}
// A nonzero g_rewindAnswer leaves the position unchanged and is passed back as the failure.
int DirRewind(void *d) {
    if (g_rewindAnswer == 0) static_cast<FakeDir *>(d)->next = 0;
    return g_rewindAnswer;
}
const char *DirName(void *) { return "fake"; }

// Answers only for "fake:file", with size 42, user-read permission and the adapter name
// "fakefile"; any other name gets 0.
int FileStat(const char *name, const char *, cxOsFileInfo *info, const char **adapterName) {
    if (strcmp(name, "fake:file") != 0) return 0;
    info->size = 42;
    info->protection = CX_FILEATTR_READ_USR;
    *adapterName = "fakefile";
    return 1;
}

const cxDirAdapterHooks kDirHooks = {DirOpen, DirClose, DirNext, DirRewind, DirName};
// The same hooks without a rewind, so RewindLock has nothing to call and must report
// ERR_PLUGINSUPPORT.
const cxDirAdapterHooks kNoRewindHooks = {DirOpen, DirClose, DirNext, nullptr, DirName};
// FileStat is the only stat hook set here; every stream hook is null.
const cxStreamAdapterHooks kFileHooks = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, FileStat, nullptr, nullptr};

// Installs the hooks for one test and resets the counters after installing. The destructor removes
// both sets of hooks, so later tests see no adapter.
struct Installed {
    explicit Installed(const cxDirAdapterHooks *dir) {
        SetDirAdapterHooks(dir);
        SetStreamAdapterHooks(&kFileHooks);
        g_opens = g_closes = g_rewindAnswer = 0;
    }
    ~Installed() {
        SetDirAdapterHooks(nullptr);
        SetStreamAdapterHooks(nullptr);
    }
};

// Collects each name of the scan, with "/" added to folders, which gives {"one.txt", "sub/"}. It
// also checks that info agrees with the folder flag and holds the full path under "fake:dir/".
std::set<std::string> Walk(cxLock *lock, cxLockScan *scan) {
    std::set<std::string> seen;
    const char *name;
    uint32_t isDir;
    cxOsFileInfo info;
    while (NextLockEntry(lock, scan, &name, &isDir, &info)) {
        seen.insert(std::string(name) + (isDir ? "/" : ""));
        EXPECT_EQ(info.isDirectory, isDir);
        EXPECT_EQ(std::string(info.path), std::string("fake:dir/") + name);
    }
    return seen;
}

TEST(PathLockAdapters, AFolderIsListedAndRewoundThroughTheAdapter) {
    Installed hooks(&kDirHooks);
    // Without CX_LOCK_ADAPTERS the lock fails before the adapter is asked, so g_opens stays 0.
    EXPECT_EQ(LockPath("fake:dir", CX_LOCK_SHARED, nullptr), nullptr) << "adapters not allowed";
    EXPECT_EQ(g_opens, 0);
    EXPECT_EQ(LockPath("fake:dir", CX_LOCK_SHARED | CX_LOCK_ADAPTERS, "other"), nullptr);

    cxLock *lock = LockPath("fake:dir", CX_LOCK_SHARED | CX_LOCK_ADAPTERS, "fake");
    ASSERT_NE(lock, nullptr);
    EXPECT_STREQ(GetLockAdapterName(lock), "fake");
    cxOsFileInfo info;
    ASSERT_EQ(ExamineLock(lock, &info), 0);
    EXPECT_EQ(info.isDirectory, 1u);
    char path[64];
    GetLockPath(lock, path, sizeof path);
    EXPECT_STREQ(path, "fake:dir");

    cxLockScan *scan = nullptr;
    ASSERT_EQ(CheckLockIsDirectory(lock, &scan), 0);
    const std::set<std::string> all{"one.txt", "sub/"};
    EXPECT_EQ(Walk(lock, scan), all);
    // DirRewind sets next back to 0, so a second walk yields the same two entries.
    EXPECT_EQ(RewindLock(scan), 0);
    EXPECT_EQ(Walk(lock, scan), all);
    g_rewindAnswer = ERR_REWINDDIR;
    EXPECT_EQ(RewindLock(scan), ERR_REWINDDIR);
    EndLockScan(scan);
    UnlockPath(lock);
    // By the end, DirClose has run exactly once.
    EXPECT_EQ(g_closes, 1);
}

TEST(PathLockAdapters, AnAdapterWithoutRewindSaysSo) {
    Installed hooks(&kNoRewindHooks);
    cxLock *lock = LockPath("fake:dir", CX_LOCK_SHARED | CX_LOCK_ADAPTERS, nullptr);
    ASSERT_NE(lock, nullptr);
    cxLockScan *scan = nullptr;
    ASSERT_EQ(CheckLockIsDirectory(lock, &scan), 0);
    EXPECT_EQ(RewindLock(scan), ERR_PLUGINSUPPORT);
    EndLockScan(scan);
    UnlockPath(lock);
}

TEST(PathLockAdapters, AFileAdapterExaminesItsNames) {
    Installed hooks(&kDirHooks);
    // DirOpen refuses "fake:file", so the lock comes from FileStat, as its adapter name "fakefile"
    // shows.
    cxLock *lock = LockPath("fake:file", CX_LOCK_SHARED | CX_LOCK_ADAPTERS, nullptr);
    ASSERT_NE(lock, nullptr);
    EXPECT_STREQ(GetLockAdapterName(lock), "fakefile");
    cxOsFileInfo info;
    ASSERT_EQ(ExamineLock(lock, &info), 0);
    EXPECT_EQ(info.size, 42);
    EXPECT_EQ(info.isDirectory, 0u);
    // scan starts non-null so the test can see that a call failing with ERR_NOTADIR clears it.
    cxLockScan *scan = reinterpret_cast<cxLockScan *>(1);
    EXPECT_EQ(CheckLockIsDirectory(lock, &scan), ERR_NOTADIR);
    EXPECT_EQ(scan, nullptr);
    UnlockPath(lock);

    // The third argument allows adapters: 1 gets FileStat's answer and 0 gets 0.
    EXPECT_EQ(ExaminePath("fake:file", &info, 1), 1);
    EXPECT_EQ(info.size, 42);
    EXPECT_EQ(ExaminePath("fake:file", &info, 0), 0) << "adapters not allowed";
    // The layer's own names never reach an adapter.
    g_opens = 0;
    // A chunk name that embeds "fake:dir" is refused without calling DirOpen.
    EXPECT_EQ(LockPath(":::chunk0:1*x?fake:dir", CX_LOCK_SHARED | CX_LOCK_ADAPTERS, nullptr), nullptr);
    EXPECT_EQ(g_opens, 0);
}

}  // namespace
