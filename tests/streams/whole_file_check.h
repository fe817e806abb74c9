// What every writer of a whole file must do when it fails half-way, on a
// full disk or through a write the stream layer fails: answer its error
// code and leave the file it was to replace byte for byte as it was, with
// its permissions, and nothing beside it. Each layer's tests list their
// writers in a table of WholeFileWriter rows and run them through
// ExpectOldFileKept under both faults. The same holds where no new file can
// be made beside the old one and the file is written where it is
// (ExpectOldFileKeptInPlace, ExpectReplacedInPlace).
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/os_files.h"
#include "streams/stream.h"
#include "tests/shell/test_files.h"
#include "tests/streams/plain_user.h"
#include "tests/streams/small_disk.h"

namespace cxtest {

enum class SaveFault { FullDisk, FailedWrite };

struct WholeFileWriter {
    const char *name;  // the row, in failure reports
    const char *file;  // the file's name in the scratch folder (may have folders before it)
    int error;         // what the writer answers when its data cannot all be written
    // Writes the file at path; answers 0 or an error code.
    std::function<int(const std::string &path)> save;
    // What it answers when its whole new data cannot be put in place, where
    // that differs from error (0: the same).
    int commitError = 0;
};

inline std::vector<std::string> FolderEntries(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The folder part of a path, made when missing.
inline std::string FolderOf(const std::string &path) {
    const std::string folder = path.substr(0, path.find_last_of('/'));
    std::filesystem::create_directories(folder);
    return folder;
}

inline unsigned ModeOf(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The writer runs against an old file it is to replace: on a tmpfs of 8 KB
// that the old file leaves about 4 KB of (a file-size limit where no tmpfs
// can be mounted), or with the stream layer failing writes after failAfter
// bytes. Writers are given more than 8 KB to write.
inline void ExpectOldFileKept(const WholeFileWriter &w, SaveFault fault, int64_t failAfter = 1000) {
    SCOPED_TRACE(std::string(w.name) + (fault == SaveFault::FullDisk ? ", full disk" : ", failed write"));
    std::unique_ptr<SmallDisk> disk;
    std::unique_ptr<TempDir> temp;
    std::string dir;
    if (fault == SaveFault::FullDisk) {
        disk = std::make_unique<SmallDisk>(8192);
        if (!disk->usable()) GTEST_SKIP() << "neither a tmpfs nor a file-size limit can be had";
        dir = disk->dir();
    } else {
        temp = std::make_unique<TempDir>();
        dir = temp->path();
    }
    const std::string path = dir + "/" + w.file;
    const std::string folder = FolderOf(path);
    const std::string name = path.substr(folder.size() + 1);
    const Bytes old = Ramp(300);
    WriteBytes(path, old);
    chmod(path.c_str(), 0640);

    if (fault == SaveFault::FailedWrite) SetStreamWriteFailureForTests(failAfter);
    const int err = w.save(path);
    SetStreamWriteFailureForTests(-1);

    EXPECT_EQ(err, w.error);
    const Bytes now = ReadBytes(path);
    EXPECT_TRUE(now == old) << "the old file changed: " << now.size() << " bytes now";
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{name});
}

// Without a fault, the writer replaces an old file that a link leads to:
// the link stays a link, the file behind it gets the new data and keeps its
// permission bits, and nothing else is left.
inline void ExpectFileReplaced(const WholeFileWriter &w) {
    SCOPED_TRACE(std::string(w.name) + ", through a link");
    TempDir temp;
    const std::string path = temp.Path(w.file);
    const std::string folder = FolderOf(path);
    const std::string name = path.substr(folder.size() + 1);
    const std::string behind = folder + "/behind-" + name;
    const Bytes old = Ramp(300);
    WriteBytes(behind, old);
    chmod(behind.c_str(), 0640);
    ASSERT_EQ(symlink(("behind-" + name).c_str(), path.c_str()), 0);
    EXPECT_EQ(w.save(path), 0);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    const Bytes now = ReadBytes(behind);
    EXPECT_FALSE(now.empty());
    EXPECT_TRUE(now != old) << "the file was not replaced";
    EXPECT_EQ(ModeOf(behind), 0640u);
    std::vector<std::string> both{"behind-" + name, name};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(FolderEntries(folder), both);
}

// Where the old file is when no new file can be made beside it: a folder
// the writer may not write into (it runs as a plain user), a file system
// out of inodes, or a sticky world-writable folder where the file is
// another user's (the writer may make files there but not replace that
// one).
enum class Road { ReadOnlyFolder, NoInodes, StickyFolder };

// The plain user id that owns "another user's" file.
constexpr uid_t kOtherUser = 65534;

// The old file a writer is to replace on one of those roads: 300 bytes
// with mode 0640 (0666 and another user's in the sticky folder), on a tmpfs
// of diskBytes when that is not 0. The writer's temporary folder is one of
// its own while it runs, so that what it leaves there shows.
class OldFileInPlace {
public:
    OldFileInPlace(const WholeFileWriter &w, Road road, size_t diskBytes) : road_(road) {
        if (diskBytes) {
            disk_ = std::make_unique<SmallDisk>(diskBytes);
            if (!disk_->mounted()) {
                skip_ = "no tmpfs can be mounted";
                return;
            }
            dir_ = disk_->dir();
        } else {
            temp_ = std::make_unique<TempDir>();
            dir_ = temp_->path();
        }
        if (road == Road::StickyFolder && geteuid() != 0) {
            skip_ = "another user's file can only be made by root";
            return;
        }
        path = dir_ + "/" + w.file;
        folder = FolderOf(path);
        name = path.substr(folder.size() + 1);
        WriteBytes(path, old);
        mode = road == Road::StickyFolder ? 0666 : 0640;
        chmod(path.c_str(), mode);
        switch (road) {
        case Road::ReadOnlyFolder:
            chmod(folder.c_str(), 0555);
            break;
        case Road::NoInodes:
            if (!disk_ || !disk_->UseUpInodes()) skip_ = "no tmpfs whose inodes can be used up";
            break;
        case Road::StickyFolder:
            if (chown(path.c_str(), kOtherUser, kOtherUser) != 0 || chown(folder.c_str(), kOtherUser, kOtherUser) != 0 ||
                chmod(folder.c_str(), 01777) != 0)
                skip_ = "another user's file cannot be made";
            break;
        }
        struct stat st;
        if (stat(path.c_str(), &st) == 0) inode = st.st_ino;
    }
    ~OldFileInPlace() {
        if (!folder.empty()) chmod(folder.c_str(), 0755);
    }
    OldFileInPlace(const OldFileInPlace &) = delete;
    OldFileInPlace &operator=(const OldFileInPlace &) = delete;

    // Why the road cannot be had here, or null.
    const char *skipped() const { return skip_; }

    // Runs the writer as a plain user where the road needs one.
    int Save(const WholeFileWriter &w) {
        OsSetTempDirectory(staging_.path().c_str());
        const int err = road_ == Road::NoInodes ? w.save(path) : RunWithoutOverrides([&] { return w.save(path); });
        OsSetTempDirectory(nullptr);
        return err;
    }

    // What the folder and the temporary folder hold.
    void ExpectNothingElse() const {
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{name});
        EXPECT_EQ(FolderEntries(staging_.path()), std::vector<std::string>{});
    }

    std::string path, folder, name;
    const Bytes old = Ramp(300);
    unsigned mode = 0;
    ino_t inode = 0;

private:
    Road road_;
    std::unique_ptr<SmallDisk> disk_;
    std::unique_ptr<TempDir> temp_;
    TempDir staging_;
    std::string dir_;
    const char *skip_ = nullptr;
};

inline const char *RoadName(Road road) {
    switch (road) {
    case Road::ReadOnlyFolder: return "a read-only folder";
    case Road::NoInodes: return "no free inode";
    case Road::StickyFolder: return "another user's file in a sticky folder";
    }
    return "";
}

// With room, the writer replaces the old file where it is: the same file
// with its mode and owner, now holding the new data, and nothing left
// beside it or in the temporary folder.
inline void ExpectReplacedInPlace(const WholeFileWriter &w, Road road) {
    SCOPED_TRACE(std::string(w.name) + ", replaced in place: " + RoadName(road));
    OldFileInPlace f(w, road, road == Road::NoInodes ? 4 << 20 : 0);
    if (f.skipped()) GTEST_SKIP() << f.skipped();
    EXPECT_EQ(f.Save(w), 0);
    const Bytes now = ReadBytes(f.path);
    EXPECT_FALSE(now.empty());
    EXPECT_TRUE(now != f.old) << "the file was not replaced";
    struct stat st;
    ASSERT_EQ(stat(f.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, f.inode);
    EXPECT_EQ(st.st_mode & 07777, f.mode);
    if (road == Road::StickyFolder) {
        EXPECT_EQ(st.st_uid, kOtherUser);
    }
    f.ExpectNothingElse();
}

// Where the file must be written where it is, a writer that fails (the
// disk too full for the new data, or a write the stream layer fails)
// answers its error and leaves the old file byte for byte as it was.
inline void ExpectOldFileKeptInPlace(const WholeFileWriter &w, Road road, SaveFault fault, int64_t failAfter = 1000) {
    SCOPED_TRACE(std::string(w.name) + ", in place: " + RoadName(road) +
                 (fault == SaveFault::FullDisk ? ", full disk" : ", failed write"));
    const bool disk = fault == SaveFault::FullDisk || road == Road::NoInodes;
    OldFileInPlace f(w, road, disk ? (fault == SaveFault::FullDisk ? 8192 : 4 << 20) : 0);
    if (f.skipped()) GTEST_SKIP() << f.skipped();
    if (fault == SaveFault::FailedWrite) SetStreamWriteFailureForTests(failAfter);
    const int err = f.Save(w);
    SetStreamWriteFailureForTests(-1);
    EXPECT_EQ(err, fault == SaveFault::FullDisk && w.commitError ? w.commitError : w.error);
    const Bytes now = ReadBytes(f.path);
    EXPECT_TRUE(now == f.old) << "the old file changed: " << now.size() << " bytes now";
    EXPECT_EQ(ModeOf(f.path), f.mode);
    f.ExpectNothingElse();
}

// Every row: replaced whole when all goes well, kept whole when it does
// not, beside the old file and where it is.
inline void CheckWholeFileWriters(const std::vector<WholeFileWriter> &writers, int64_t failAfter = 1000) {
    for (const WholeFileWriter &w : writers) {
        ExpectFileReplaced(w);
        for (SaveFault fault : {SaveFault::FullDisk, SaveFault::FailedWrite}) ExpectOldFileKept(w, fault, failAfter);
        for (Road road : {Road::ReadOnlyFolder, Road::NoInodes}) {
            ExpectReplacedInPlace(w, road);
            for (SaveFault fault : {SaveFault::FullDisk, SaveFault::FailedWrite})
                ExpectOldFileKeptInPlace(w, road, fault, failAfter);
        }
        ExpectReplacedInPlace(w, Road::StickyFolder);
    }
}

}  // namespace cxtest
