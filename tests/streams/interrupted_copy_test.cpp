// A save that writes its file where it is (no new file can be made beside
// it), cut short at every step by SIGKILL: the file is the old one whole,
// or the next run or the next save of it makes it the whole new one, never
// a mix. Stop signals during the copy wait for its end. What a crash left
// that cannot be finished is dropped or kept as the file's state says. And
// the hidden partial a crash between link and rename leaves beside a file
// is removed by a later save in its folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/os_files.h"
#include "platform/os_replace.h"
#include "streams/whole_file.h"
#include "tests/shell/test_files.h"
#include "tests/streams/plain_user.h"
#include "tests/streams/small_disk.h"
#include "tests/streams/whole_file_check.h"

namespace {

using cxtest::Bytes;
using cxtest::TempDir;

// Differs from every other seed's at every byte, so that a mix shows.
Bytes Pattern(size_t n, unsigned seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<unsigned char>(i * 7 + i / 253 + seed * 61);
    return b;
}

bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The writers: a stream, and a writer by name (as a saver plug-in).
int SaveAsStream(const std::string &path, const Bytes &data) {
    cxWholeFileStream s = OpenWholeFile(path.c_str());
    if (!s) return 10;
    if (WriteStream(s.get(), data.data(), data.size()) != data.size()) return 11;
    return CommitWholeFile(s) ? 0 : 12;
}

int SaveByName(const std::string &path, const Bytes &data) {
    cxWholeFilePath file;
    if (!file.Begin(path.c_str())) return 10;
    cxStream *s = OpenFileStream(file.Path(), CX_STREAM_WRITE, nullptr);
    if (!s) return 11;
    const bool written = WriteStream(s, data.data(), data.size()) == data.size();
    if (!CloseFileStream(s) || !written) return 11;
    return file.Commit() ? 0 : 12;
}

// The step hook of the child that saves: at the chosen step (counting
// every step, or only those of one kind) it sends itself a signal.
std::atomic<int> g_stepKind{0};
std::atomic<int> g_stopAt{0};
std::atomic<int> g_steps{0};
std::atomic<int> g_signal{SIGKILL};
std::atomic<int> g_times{1};

void SignalAtStep(int step) {
    if (g_stepKind && step != g_stepKind) return;
    if (++g_steps != g_stopAt) return;
    for (int i = 0; i < g_times; i++) kill(getpid(), g_signal);
}

void StopAt(int kind, int nth, int sig = SIGKILL, int times = 1) {
    g_stepKind = kind;
    g_stopAt = nth;
    g_steps = 0;
    g_signal = sig;
    g_times = times;
    OsSetReplacementStepHookForTests(SignalAtStep);
}

struct Report {
    std::string target;
    int outcome;
    int error;
    std::string kept;
};

// The start-up's finishing of interrupted copies, with the temporary folder
// given.
std::vector<Report> FinishInterrupted(const std::string &temp) {
    std::vector<Report> reports;
    OsSetTempDirectory(temp.c_str());
    OsFinishInterruptedReplacements(
        [](const char *target, int outcome, int error, const char *kept, void *data) {
            static_cast<std::vector<Report> *>(data)->push_back({target, outcome, error, kept ? kept : ""});
        },
        &reports);
    OsSetTempDirectory(nullptr);
    return reports;
}

// A file the writer must write where it is: in a folder it may not write
// into (it runs as a plain user), or, with made, a name too long for a
// partial beside it in a folder it may write into, where nothing is yet.
// The writer's temporary folder is one of the test's own. Both are on a
// tmpfs of the test's own where one can be mounted (the many flushes of
// the many saves cost nothing there), else in the system's temporary folder.
class Scene {
public:
    Scene(const Bytes &old, bool made = false) : old_(old), made_(made) {
        disk_ = std::make_unique<cxtest::SmallDisk>(64 << 20);
        if (!disk_->mounted()) disk_.reset();
        if (!disk_) temp_ = std::make_unique<TempDir>();
        const std::string root = disk_ ? disk_->dir() : temp_->path();
        folder = root + "/files";
        staging_ = root + "/temp";
        std::filesystem::create_directory(folder);
        std::filesystem::create_directory(staging_);
        name = made ? std::string(240, 'n') + ".bin" : "f.bin";
        path = folder + "/" + name;
        canonical = std::filesystem::canonical(folder).string() + "/" + name;
        if (!made) {
            cxtest::WriteBytes(path, old);
            chmod(path.c_str(), 0640);
            chmod(folder.c_str(), 0555);
        }
    }
    ~Scene() { chmod(folder.c_str(), 0755); }
    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;

    // How a child that saves data with the step hook set ended (a wait
    // status).
    int Save(const Bytes &data, const std::function<void()> &hook = nullptr) const {
        const bool plain = !made_ && geteuid() == 0;
        return cxtest::StatusOfChild(
            [&] {
                OsSetTempDirectory(temp());
                if (hook) hook();
                return made_ ? SaveByName(path, data) : SaveAsStream(path, data);
            },
            plain);
    }
    bool IsOld() const { return made_ ? !Exists(path) : Exists(path) && cxtest::ReadBytes(path) == old_; }
    bool Holds(const Bytes &data) const { return Exists(path) && cxtest::ReadBytes(path) == data; }
    const char *temp() const { return staging_.c_str(); }
    std::vector<std::string> Staged() const { return cxtest::FolderEntries(staging_); }
    std::vector<std::string> Beside() const { return cxtest::FolderEntries(folder); }

    std::string folder, name, path, canonical;

private:
    std::unique_ptr<cxtest::SmallDisk> disk_;
    std::unique_ptr<TempDir> temp_;
    std::string staging_;
    Bytes old_;
    bool made_;
};

bool KilledBy(int status, int sig) { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }
bool Succeeded(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

struct Sizes {
    const char *name;
    size_t old, now;
    bool made;
};

// The copy goes in blocks of 64 KiB: each size takes a few writes.
const Sizes kSizes[] = {
    {"shorter than the old file", 200000, 140000, false},
    {"longer than the old file", 70000, 200000, false},
    {"as long as the old file", 100000, 100000, false},
    {"emptied", 70000, 0, false},
    {"a new file whose name leaves no room for a partial", 0, 100000, true},
};

// SIGKILL at each step in turn, then the next run's start-up or the next
// save of the file: the old file whole, or the new one whole.
void KillAtEveryStep(bool byNextSave) {
    for (const Sizes &sizes : kSizes) {
        SCOPED_TRACE(std::string(sizes.name) + (byNextSave ? ", finished by the next save" : ", finished at start-up"));
        const Bytes old = Pattern(sizes.old, 1), now = Pattern(sizes.now, 2), later = Pattern(90000, 3);
        int mixed = 0, finished = 0;
        for (int k = 1;; k++) {
            SCOPED_TRACE("killed at step " + std::to_string(k));
            ASSERT_LT(k, 100) << "the save never ended";
            Scene scene(old, sizes.made);
            const int status = scene.Save(now, [k] { StopAt(0, k); });
            if (Succeeded(status)) {
                // Past the last step: the save is whole, nothing is left.
                EXPECT_TRUE(scene.Holds(now));
                EXPECT_EQ(scene.Staged(), std::vector<std::string>{});
                EXPECT_GT(k, 8);
                break;
            }
            ASSERT_TRUE(KilledBy(status, SIGKILL)) << status;
            const bool wasOld = scene.IsOld(), wasNew = !wasOld && scene.Holds(now);
            if (!wasOld && !wasNew) mixed++;
            if (byNextSave) {
                ASSERT_TRUE(Succeeded(scene.Save(later)));
                EXPECT_TRUE(scene.Holds(later));
                EXPECT_EQ(scene.Staged(), std::vector<std::string>{});
                // Nothing is left that a later start-up would copy over it.
                EXPECT_EQ(FinishInterrupted(scene.temp()).size(), 0u);
                EXPECT_TRUE(scene.Holds(later));
            } else {
                const std::vector<Report> reports = FinishInterrupted(scene.temp());
                if (scene.IsOld()) {
                    EXPECT_EQ(reports.size(), 0u);
                } else {
                    EXPECT_TRUE(scene.Holds(now)) << "neither the old file nor the new one";
                    // Only a copy whose journal was gone already (the
                    // file whole) goes without a report.
                    ASSERT_EQ(reports.size(), wasNew ? reports.size() : 1u);
                    for (const Report &r : reports) {
                        EXPECT_EQ(r.outcome, CX_INTERRUPTED_FINISHED);
                        EXPECT_EQ(r.target, scene.canonical);
                    }
                    finished += static_cast<int>(reports.size());
                }
                EXPECT_LE(reports.size(), 1u);
                if (!wasOld) {
                    EXPECT_FALSE(scene.IsOld()) << "a begun copy was not finished";
                }
                EXPECT_EQ(scene.Staged(), std::vector<std::string>{});
            }
            EXPECT_EQ(scene.Beside(), Exists(scene.path) ? std::vector<std::string>{scene.name}
                                                         : std::vector<std::string>{});
        }
        // The kill points reached the copy itself (an emptied file has
        // no bytes to mix).
        if (sizes.now > 0) {
            EXPECT_GT(mixed, 0);
        }
        if (!byNextSave) {
            EXPECT_GT(finished, mixed);
        }
    }
}

TEST(InterruptedCopy, AKillAtAnyStepLeavesTheOldFileOrOneTheNextStartFinishes) { KillAtEveryStep(false); }

TEST(InterruptedCopy, AKillAtAnyStepLeavesTheOldFileOrOneTheNextSaveFinishes) { KillAtEveryStep(true); }

// The next save of the file finishes the interrupted copy before it writes
// anything: a save that then fails leaves the whole new file of the one
// before, not the mix.
TEST(InterruptedCopy, TheNextSaveFinishesTheCopyEvenWhenItFails) {
    const Bytes old = Pattern(200000, 1), now = Pattern(140000, 2);
    Scene scene(old);
    ASSERT_TRUE(KilledBy(scene.Save(now, [] { StopAt(CX_REPLACE_STEP_WRITE, 3); }), SIGKILL));
    ASSERT_FALSE(scene.IsOld());
    ASSERT_FALSE(scene.Holds(now));
    const int status = scene.Save(Pattern(90000, 3), [] { SetStreamWriteFailureForTests(1000); });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    EXPECT_TRUE(scene.Holds(now));
    EXPECT_EQ(scene.Staged(), std::vector<std::string>{});
}

// A copy cut short, whose finishing is cut short at each of its steps in
// turn: the next start-up finishes it all the same.
TEST(InterruptedCopy, AFinishingCutShortIsFinishedByTheNextRun) {
    const Bytes old = Pattern(300000, 1), now = Pattern(200000, 2);
    for (int m = 1;; m++) {
        SCOPED_TRACE("finishing killed at step " + std::to_string(m));
        ASSERT_LT(m, 100);
        Scene scene(old);
        // Killed after the first block of the copy.
        ASSERT_TRUE(KilledBy(scene.Save(now, [] { StopAt(CX_REPLACE_STEP_WRITE, 3); }), SIGKILL));
        ASSERT_FALSE(scene.IsOld());
        ASSERT_FALSE(scene.Holds(now));
        const int status = cxtest::StatusOfChild(
            [&] {
                StopAt(0, m);
                return static_cast<int>(FinishInterrupted(scene.temp()).size());
            },
            false);
        const std::vector<Report> reports = FinishInterrupted(scene.temp());
        EXPECT_TRUE(scene.Holds(now));
        EXPECT_EQ(scene.Staged(), std::vector<std::string>{});
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_EQ(reports.size(), 0u);
            break;
        }
        ASSERT_TRUE(KilledBy(status, SIGKILL));
        // None once the journal was gone (the file whole).
        EXPECT_LE(reports.size(), 1u);
        for (const Report &r : reports) EXPECT_EQ(r.outcome, CX_INTERRUPTED_FINISHED);
    }
}

// SIGTERM, SIGINT or SIGHUP during the copy: the process ends by it, but
// only once the file is whole and nothing is left; twice, to a handler
// that ends the process at the second (as the player's break does), the
// same.
int g_breaks = 0;
void InsistingBreak(int sig) {
    if (++g_breaks > 1) {
        signal(sig, SIG_DFL);
        raise(sig);
    }
}

TEST(InterruptedCopy, AStopSignalDuringTheCopyEndsTheProcessOnlyAfterIt) {
    const Bytes old = Pattern(300000, 1), now = Pattern(200000, 2);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        for (bool handled : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + (handled ? ", twice to a handler" : ", no handler"));
            Scene scene(old);
            const int status = scene.Save(now, [&] {
                if (handled) signal(sig, InsistingBreak);
                StopAt(CX_REPLACE_STEP_WRITE, 3, sig, handled ? 2 : 1);
            });
            EXPECT_TRUE(KilledBy(status, sig)) << status;
            EXPECT_TRUE(scene.Holds(now));
            EXPECT_EQ(scene.Staged(), std::vector<std::string>{});
            EXPECT_EQ(scene.Beside(), std::vector<std::string>{scene.name});
        }
    }
    // A signal the process ignores stays ignored.
    Scene scene(old);
    const int status = scene.Save(now, [] {
        signal(SIGTERM, SIG_IGN);
        StopAt(CX_REPLACE_STEP_WRITE, 3, SIGTERM);
    });
    EXPECT_TRUE(Succeeded(status)) << status;
    EXPECT_TRUE(scene.Holds(now));
}

// What the start-up does with a copy a crash cut short when the file or
// the kept data changed since, or the file cannot be written now; and what
// it leaves alone.
TEST(InterruptedCopy, WhatCannotBeFinishedIsDroppedOrKept) {
    const Bytes old = Pattern(300000, 1), now = Pattern(200000, 2), other = Pattern(1000, 4);
    struct Case {
        const char *name;
        // Changes the scene after the crash; false to skip the case here.
        std::function<bool(Scene &)> change;
        int outcome;  // -1: nothing reported, left alone
    };
    auto dataOf = [](Scene &s) {
        for (const std::string &e : s.Staged())
            if (e.find(".data") != std::string::npos) return std::string(s.temp()) + "/" + e;
        return std::string();
    };
    const Case cases[] = {
        {"the file removed since", [](Scene &s) { return unlink(s.path.c_str()) == 0; }, CX_INTERRUPTED_DROPPED},
        {"another file in its place",
         [&](Scene &s) {
             cxtest::WriteBytes(s.folder + "/other", other);
             return rename((s.folder + "/other").c_str(), s.path.c_str()) == 0;
         },
         CX_INTERRUPTED_DROPPED},
        {"its kept data removed since", [&](Scene &s) { return unlink(dataOf(s).c_str()) == 0; },
         CX_INTERRUPTED_LOST},
        {"another user's leftovers",
         [&](Scene &s) {
             if (geteuid() != 0) return false;
             for (const std::string &e : s.Staged())
                 if (chown((std::string(s.temp()) + "/" + e).c_str(), cxtest::kOtherUser, cxtest::kOtherUser) != 0)
                     return false;
             return true;
         },
         -1},
        {"a living process's",
         [&](Scene &s) {
             // Renamed to the test's parent's id: a process that still runs.
             for (const std::string &e : s.Staged()) {
                 const size_t dash = e.find('-');
                 const std::string living = "calyxtone-save." + std::to_string(getppid()) + e.substr(dash);
                 if (rename((std::string(s.temp()) + "/" + e).c_str(), (std::string(s.temp()) + "/" + living).c_str()))
                     return false;
             }
             return true;
         },
         -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(old);
        ASSERT_TRUE(KilledBy(scene.Save(now, [] { StopAt(CX_REPLACE_STEP_WRITE, 3); }), SIGKILL));
        ASSERT_EQ(scene.Staged().size(), 2u);
        chmod(scene.folder.c_str(), 0755);
        if (!c.change(scene)) continue;
        const Bytes before = cxtest::ReadBytes(scene.path);
        const std::vector<std::string> staged = scene.Staged();
        const std::vector<Report> reports = FinishInterrupted(scene.temp());
        if (c.outcome < 0) {
            EXPECT_EQ(reports.size(), 0u);
            EXPECT_EQ(scene.Staged(), staged);
            EXPECT_TRUE(cxtest::ReadBytes(scene.path) == before);
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].outcome, c.outcome);
        EXPECT_EQ(reports[0].target, scene.canonical);
        EXPECT_EQ(Exists(scene.path), !before.empty());
        EXPECT_TRUE(cxtest::ReadBytes(scene.path) == before) << "the file was written";
        EXPECT_EQ(scene.Staged(), std::vector<std::string>{});
    }

    // A file that cannot be written now: the copy stays, named in the
    // report, and the next start-up that may write it finishes it.
    Scene scene(old);
    ASSERT_TRUE(KilledBy(scene.Save(now, [] { StopAt(CX_REPLACE_STEP_WRITE, 3); }), SIGKILL));
    chmod(scene.path.c_str(), 0440);
    const std::string data = dataOf(scene);
    const int status = cxtest::StatusOfChild(
        [&] {
            const std::vector<Report> reports = FinishInterrupted(scene.temp());
            if (reports.size() != 1) return 90;
            return reports[0].outcome == CX_INTERRUPTED_FAILED && reports[0].error == EACCES && reports[0].kept == data
                       ? 0
                       : 91 + reports[0].outcome;
        },
        geteuid() == 0);
    EXPECT_TRUE(Succeeded(status)) << WEXITSTATUS(status);
    EXPECT_EQ(scene.Staged().size(), 2u);
    EXPECT_FALSE(scene.IsOld());
    chmod(scene.path.c_str(), 0640);
    const std::vector<Report> reports = FinishInterrupted(scene.temp());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].outcome, CX_INTERRUPTED_FINISHED);
    EXPECT_TRUE(scene.Holds(now));
    EXPECT_EQ(scene.Staged(), std::vector<std::string>{});
}

// Killed between the link beside the file and the rename over it, a save
// leaves a hidden full-size partial; the next save in that folder removes
// it, and a partial with this process's id that it did not make (an earlier
// process that had the same id) as well. A living writer's stays.
TEST(InterruptedCopy, APartialLeftBetweenLinkAndRenameIsRemovedByTheNextSaveInItsFolder) {
    TempDir dir;
    const Bytes old = Pattern(1000, 1), now = Pattern(50000, 2);
    cxtest::WriteBytes(dir.Path("a.bin"), old);
    const int status = cxtest::StatusOfChild(
        [&] {
            StopAt(CX_REPLACE_STEP_LINKED, 1);
            return SaveAsStream(dir.Path("a.bin"), now);
        },
        false);
    if (Succeeded(status)) GTEST_SKIP() << "no unnamed files on this file system";
    ASSERT_TRUE(KilledBy(status, SIGKILL));
    std::vector<std::string> entries = cxtest::FolderEntries(dir.path());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].rfind(".a.bin.cxcopy", 0), 0u) << entries[0];
    EXPECT_TRUE(cxtest::ReadBytes(dir.Path(entries[0])) == now);
    EXPECT_TRUE(cxtest::ReadBytes(dir.Path("a.bin")) == old);
    const std::string earlier = ".c.bin.cxcopy" + std::to_string(getpid()) + "-999999";
    const std::string living = ".d.bin.cxcopy" + std::to_string(getppid()) + "-1";
    cxtest::WriteText(dir.Path(earlier), "an earlier process's");
    cxtest::WriteText(dir.Path(living), "a living writer's");

    ASSERT_EQ(SaveAsStream(dir.Path("b.bin"), Pattern(10, 5)), 0);
    EXPECT_EQ(cxtest::FolderEntries(dir.path()), (std::vector<std::string>{living, "a.bin", "b.bin"}));
}

}  // namespace
