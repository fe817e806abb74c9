// Whole files written as a stream or by name: what the new file inherits
// from the one it replaces, what a dropped one leaves, and the test switch
// that fails writes half-way.
#include "streams/whole_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "errors/error_codes.h"
#include "tests/shell/test_files.h"
#include "tests/streams/whole_file_check.h"

namespace {

using cxtest::Bytes;
using cxtest::TempDir;

std::string Text(const std::string &path) {
    const Bytes b = cxtest::ReadBytes(path);
    return std::string(b.begin(), b.end());
}

bool Write(cxWholeFileStream &s, const std::string &data) {
    return WriteStream(s.get(), data.data(), data.size()) == data.size();
}

// 12 KB of new data: more than the full disks of the checks leave.
const std::string kNewData = std::string(12000, 'n');

// The two forms as writers: a stream, and a writer by name that writes the
// path it is given through a plain stream, as a saver plug-in does.
int SaveAsStream(const std::string &path) {
    cxWholeFileStream s = OpenWholeFile(path.c_str());
    if (!s) return ERR_WRITEFILE;
    if (!Write(s, kNewData)) return ERR_WRITE;
    return CommitWholeFile(s) ? 0 : ERR_WRITE;
}

int SaveByName(const std::string &path) {
    cxWholeFilePath file;
    if (!file.Begin(path.c_str())) return ERR_WRITEFILE;
    cxStream *s = OpenFileStream(file.Path(), CX_STREAM_WRITE, nullptr);
    if (!s) return ERR_WRITE;
    const bool written = WriteStream(s, kNewData.data(), kNewData.size()) == kNewData.size();
    if (!CloseFileStream(s) || !written) return ERR_WRITE;
    return file.Commit() ? 0 : ERR_WRITE;
}

TEST(WholeFile, BothFormsReplaceWholeOrKeepTheOldFileOnEveryRoad) {
    cxtest::CheckWholeFileWriters({
        {"stream", "f.bin", ERR_WRITE, SaveAsStream},
        {"by name", "p.webp", ERR_WRITE, SaveByName},
    });
}

// A new file gets the usual mode; a replaced one keeps its bits and, as
// far as the process may give it, its owner.
TEST(WholeFile, TheNewFileTakesOverModeAndOwner) {
    TempDir dir;
    const mode_t saved = umask(022);
    cxWholeFileStream s = OpenWholeFile(dir.Path("new.txt").c_str());
    ASSERT_TRUE(s && Write(s, "fresh"));
    ASSERT_TRUE(CommitWholeFile(s));
    EXPECT_EQ(cxtest::ModeOf(dir.Path("new.txt")), 0644u);
    umask(saved);

    const std::string old = dir.Path("old.txt");
    cxtest::WriteText(old, "old");
    chmod(old.c_str(), 0751);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(old.c_str(), 1234, 4321), 0);
    }
    s = OpenWholeFile(old.c_str());
    ASSERT_TRUE(s && Write(s, "replaced"));
    ASSERT_TRUE(CommitWholeFile(s));
    EXPECT_EQ(Text(old), "replaced");
    EXPECT_EQ(cxtest::ModeOf(old), 0751u);
    if (root) {
        struct stat st;
        ASSERT_EQ(stat(old.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 4321u);
    }
    EXPECT_EQ(cxtest::FolderEntries(dir.path()), (std::vector<std::string>{"new.txt", "old.txt"}));
}

// The switch lets exactly the given number of bytes reach files, then
// fails writes as a full disk does; a stream that lost data is dropped at
// its close.
TEST(WholeFile, TheWriteFailureSwitchFailsAfterItsBytes) {
    TempDir dir;
    cxtest::WriteText(dir.Path("f"), "old");
    for (int unnamed : {1, 0}) {
        OsSetUnnamedFilesAllowed(unnamed);
        cxWholeFileStream s = OpenWholeFile(dir.Path("f").c_str());
        ASSERT_TRUE(s);
        SetStreamWriteFailureForTests(1000);
        const std::string data(3000, 'x');
        EXPECT_EQ(WriteStreamData(s.get(), data.data(), data.size()), 1000u);
        EXPECT_EQ(HasStreamLostData(s.get()), 1);
        EXPECT_EQ(WriteStreamData(s.get(), data.data(), 1), 0u);
        SetStreamWriteFailureForTests(-1);
        EXPECT_EQ(CommitWholeFile(s), 0);
        EXPECT_EQ(Text(dir.Path("f")), "old") << unnamed;
        EXPECT_EQ(cxtest::FolderEntries(dir.path()), std::vector<std::string>{"f"}) << unnamed;
    }
    OsSetUnnamedFilesAllowed(1);
    // Off again: whole writes go through.
    cxWholeFileStream s = OpenWholeFile(dir.Path("f").c_str());
    ASSERT_TRUE(s && Write(s, std::string(3000, 'y')));
    EXPECT_EQ(CommitWholeFile(s), 1);
    EXPECT_EQ(Text(dir.Path("f")), std::string(3000, 'y'));
}

// A writer that opens the file itself gets a hidden name beside the target
// with the target's extension; what it wrote there takes the name at the
// commit, even when it made the file anew, and goes when it is dropped.
TEST(WholeFile, AWriterByNameWorksBesideTheTarget) {
    TempDir dir;
    const std::string target = dir.Path("picture.webp");
    cxtest::WriteText(target, "old picture");
    chmod(target.c_str(), 0604);
    {
        cxWholeFilePath path;
        ASSERT_EQ(path.Begin(target.c_str()), 1);
        const std::string partial = path.Path();
        EXPECT_EQ(partial.rfind(dir.path() + "/.picture.webp.", 0), 0u) << partial;
        EXPECT_EQ(partial.substr(partial.size() - 5), ".webp");
        cxtest::WriteText(partial, "half a pic");
        // Dropped: the partial goes, the target stays.
    }
    EXPECT_EQ(Text(target), "old picture");
    EXPECT_EQ(cxtest::FolderEntries(dir.path()), std::vector<std::string>{"picture.webp"});

    cxWholeFilePath path;
    ASSERT_EQ(path.Begin(target.c_str()), 1);
    // Written elsewhere and renamed onto the given name, as some libraries do.
    cxtest::WriteText(dir.Path("elsewhere"), "new picture");
    ASSERT_EQ(rename(dir.Path("elsewhere").c_str(), path.Path()), 0);
    EXPECT_EQ(path.Commit(), 1);
    EXPECT_EQ(Text(target), "new picture");
    EXPECT_EQ(cxtest::ModeOf(target), 0604u);
    EXPECT_EQ(cxtest::FolderEntries(dir.path()), std::vector<std::string>{"picture.webp"});

    // A writer that removed the name it was given wrote nothing to keep.
    ASSERT_EQ(path.Begin(target.c_str()), 1);
    unlink(path.Path());
    EXPECT_EQ(path.Commit(), 0);
    EXPECT_EQ(Text(target), "new picture");
}

// Where no new file can be made beside the target, a writer by name gets a
// file of the temporary folder with the target's extension; the commit
// copies it into the target and removes it.
TEST(WholeFile, AWriterByNameWritesInTheTemporaryFolderWhereNoNewFileCanBeMade) {
    cxtest::OldFileInPlace f({"by name", "picture.webp", 0, nullptr}, cxtest::Road::NoInodes, 1 << 20);
    if (f.skipped()) GTEST_SKIP() << f.skipped();
    TempDir staging;
    OsSetTempDirectory(staging.path().c_str());
    cxWholeFilePath path;
    ASSERT_EQ(path.Begin(f.path.c_str()), 1);
    const std::string given = path.Path();
    EXPECT_EQ(given.rfind(staging.path() + "/", 0), 0u) << given;
    EXPECT_EQ(given.substr(given.size() - 5), ".webp");
    cxtest::WriteText(given, "new picture");
    EXPECT_EQ(path.Commit(), 1);
    OsSetTempDirectory(nullptr);
    EXPECT_EQ(Text(f.path), "new picture");
    EXPECT_EQ(cxtest::FolderEntries(staging.path()), std::vector<std::string>{});
}

// A writer by name that reports success but left its file empty, or took
// it away, wrote nothing to keep: the old file stays, beside or in place.
TEST(WholeFile, AWriterByNameThatLeftNothingKeepsTheOldFile) {
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "beside");
        std::unique_ptr<cxtest::OldFileInPlace> where;
        TempDir dir;
        std::string target = dir.Path("picture.webp");
        if (inPlace) {
            where = std::make_unique<cxtest::OldFileInPlace>(cxtest::WholeFileWriter{"by name", "picture.webp", 0, nullptr},
                                                             cxtest::Road::NoInodes, 1 << 20);
            if (where->skipped()) GTEST_SKIP() << where->skipped();
            target = where->path;
        } else {
            cxtest::WriteBytes(target, cxtest::Ramp(300));
        }
        for (bool removed : {false, true}) {
            cxWholeFilePath path;
            ASSERT_EQ(path.Begin(target.c_str()), 1);
            if (removed) unlink(path.Path());
            EXPECT_EQ(path.Commit(), 0) << (removed ? "removed" : "empty");
            EXPECT_TRUE(cxtest::ReadBytes(target) == cxtest::Ramp(300));
        }
        const std::string folder = target.substr(0, target.rfind('/'));
        EXPECT_EQ(cxtest::FolderEntries(folder), std::vector<std::string>{"picture.webp"});
    }
}

// A named partial left by a process that died is removed by the next
// replacement in that folder; one of a living process stays.
TEST(WholeFile, PartialsOfDeadWritersAreCleared) {
    TempDir dir;
    cxtest::WriteText(dir.Path("a.png"), "a");
    std::string left;
    const pid_t child = fork();
    if (child == 0) {
        cxWholeFilePath path;
        if (!path.Begin(dir.Path("a.png").c_str())) _exit(1);
        cxtest::WriteText(path.Path(), "partial");
        kill(getpid(), SIGKILL);  // no clean-up runs
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> entries = cxtest::FolderEntries(dir.path());
    ASSERT_EQ(entries.size(), 2u);
    // The test's parent runs, as a writer in another process would.
    const std::string living = ".b.png.cxcopy" + std::to_string(getppid()) + "-999.png";
    cxtest::WriteText(dir.Path(living), "a living writer's");

    OsSetUnnamedFilesAllowed(0);
    cxWholeFileStream s = OpenWholeFile(dir.Path("a.png").c_str());
    OsSetUnnamedFilesAllowed(1);
    ASSERT_TRUE(s && Write(s, "b"));
    ASSERT_TRUE(CommitWholeFile(s));
    EXPECT_EQ(cxtest::FolderEntries(dir.path()), (std::vector<std::string>{living, "a.png"}));
}

// A number past a process id names no writer: not the one its low 32 bits
// name (here a dead one), nor the largest id (a long saturated on 32 bits).
// Such a file is nobody's partial and stays.
TEST(WholeFile, PartialNamesPastAProcessIdAreNobodys) {
    TempDir dir;
    cxtest::WriteText(dir.Path("a.png"), "a");
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    const std::string odd = ".a.png.cxcopy" + std::to_string((1LL << 32) + child) + "-1";
    const std::string huge = ".a.png.cxcopy99999999999999999999-1";
    cxtest::WriteText(dir.Path(odd), "not a partial");
    cxtest::WriteText(dir.Path(huge), "not a partial");
    // Through a named partial, which clears the dead writers' first.
    OsSetUnnamedFilesAllowed(0);
    cxWholeFileStream s = OpenWholeFile(dir.Path("a.png").c_str());
    OsSetUnnamedFilesAllowed(1);
    ASSERT_TRUE(s && Write(s, "b"));
    ASSERT_TRUE(CommitWholeFile(s));
    EXPECT_EQ(cxtest::FolderEntries(dir.path()), (std::vector<std::string>{odd, huge, "a.png"}));
}

}  // namespace
