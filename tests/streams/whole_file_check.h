// What every writer of a whole file must do when it fails half-way, on a
// full disk or through a write the stream layer fails: answer its error
// code and leave the file it was to replace byte for byte as it was, with
// its permissions, and nothing beside it. Each layer's tests list their
// writers in a table of WholeFileWriter rows and run them through
// ExpectOldFileKept under both faults.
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

#include "streams/stream.h"
#include "tests/shell/test_files.h"
#include "tests/streams/small_disk.h"

namespace cxtest {

enum class SaveFault { FullDisk, FailedWrite };

struct WholeFileWriter {
    const char *name;  // the row, in failure reports
    const char *file;  // the file's name in the scratch folder (may have folders before it)
    int error;         // what the writer answers when its data cannot all be written
    // Writes the file at path; answers 0 or an error code.
    std::function<int(const std::string &path)> save;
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

// Every row: replaced whole when all goes well, kept whole when it does not.
inline void CheckWholeFileWriters(const std::vector<WholeFileWriter> &writers, int64_t failAfter = 1000) {
    for (const WholeFileWriter &w : writers) {
        ExpectFileReplaced(w);
        for (SaveFault fault : {SaveFault::FullDisk, SaveFault::FailedWrite}) ExpectOldFileKept(w, fault, failAfter);
    }
}

}  // namespace cxtest
