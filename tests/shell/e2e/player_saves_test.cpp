// A save the player was killed in the middle of, where the file was being
// written where it is (no new file could be made beside it): the next start
// of the player finishes it before the applet runs, and says so.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/os_files.h"
#include "platform/os_replace.h"
#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"
#include "tests/streams/plain_user.h"

namespace {

using cxtest::Bytes;

Bytes Pattern(size_t n, unsigned seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<unsigned char>(i * 7 + i / 253 + seed * 61);
    return b;
}

std::atomic<int> g_writes{0};

// Killed after the first block of the copy over the file.
void KillAtThirdWrite(int step) {
    if (step == CX_REPLACE_STEP_WRITE && ++g_writes == 3) kill(getpid(), SIGKILL);
}

// A save into a folder the writer may not write into (as a plain user),
// killed half-way through the copy over the file.
int KilledSave(const std::string &target, const std::string &temp, const Bytes &data) {
    return cxtest::StatusOfChild(
        [&] {
            OsSetTempDirectory(temp.c_str());
            OsSetReplacementStepHookForTests(KillAtThirdWrite);
            cxOsReplacement r;
            if (!OsBeginReplacement(target.c_str(), 0, &r)) return 10;
            if (write(r.fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) return 11;
            return OsFinishReplacement(&r) ? 0 : 12;
        },
        geteuid() == 0);
}

TEST(PlayerSaves, TheNextStartFinishesASaveTheLastRunWasKilledIn) {
    cxtest::TempDir dir, temp;
    const std::string folder = dir.Path("files");
    std::filesystem::create_directory(folder);
    const std::string target = folder + "/saved.bin";
    const Bytes old = Pattern(300000, 1), now = Pattern(200000, 2);
    cxtest::WriteBytes(target, old);
    chmod(folder.c_str(), 0555);
    const int status = KilledSave(target, temp.path(), now);
    chmod(folder.c_str(), 0755);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const Bytes left = cxtest::ReadBytes(target);
    ASSERT_TRUE(left != old && left != now) << "the kill came before or after the copy";

    const std::string applet = dir.Path("nothing.cxa");
    cxe2e::WriteApplet(applet, "        RETURN 0 1\n");
    cxe2e::RunResult r = cxe2e::RunPlayer({applet, "-QUIET", "-TEMPDIR", temp.path()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(cxtest::ReadBytes(target) == now) << "not finished";
    const std::string canonical = std::filesystem::canonical(target).string();
    EXPECT_NE(r.err.find("Finished writing \"" + canonical + "\""), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));

    // Nothing is left to finish or say at the start after.
    r = cxe2e::RunPlayer({applet, "-QUIET", "-TEMPDIR", temp.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("writing"), std::string::npos) << r.err;
}

}  // namespace
