// Requesters a plug-in asks for through the API table, in a run marked
// unattended (CX_UNATTENDED=1) on an X server where GTK's dialogs would
// show: each answers as cancelled at once, so the run ends by itself; a
// requester adapter plug-in, which shows its own, is still asked for the
// kinds it offers.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/e2e/private_x_server.h"
#include "tests/shell/test_files.h"

namespace fs = std::filesystem;

namespace {

const char kAsks[] = R"(
.source "=asks.cxs"
        GETGLOBAL 0 "reqcall"
        GETTABLE 0 0 "ask"
        CALL 0 1 1
        RETURN 0 1
)";

class UnattendedRequesters : public ::testing::Test {
protected:
    void SetUp() override {
        // Only probed, and left loaded: unloading GTK would leave what its
        // constructors allocated unreachable, which the leak checker reports.
        // Without GTK the terminal prompts stand in, and read the end of
        // their input: cancelled too, but not what is tested here.
        if (!dlopen("libgtk-x11-2.0.so.0", RTLD_LAZY | RTLD_LOCAL)) GTEST_SKIP() << "no GTK 2";
        ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
        fs::copy_file(cxe2e::PlayerPath(), dir_.Path("player"));
        fs::create_directory(dir_.Path("Plugins"));
        fs::copy_file(CX_TEST_REQCALL_CXP, dir_.Path("Plugins/reqcall.cxp"));
        cxe2e::WriteApplet(dir_.Path("asks.cxa"), kAsks);
    }

    cxe2e::RunResult Run() {
        cxe2e::RunOptions options;
        options.program = dir_.Path("player");
        // A dialog nobody answers would hold the run until this passes.
        options.timeoutSeconds = 60;
        return cxe2e::RunPlayer({dir_.Path("asks.cxa"), "-QUIET", "-XSERVER", server_.display()}, options);
    }

    cxe2e::PrivateXServer server_;
    cxtest::TempDir dir_;
};

TEST_F(UnattendedRequesters, ThePlayersOwnAnswerAsCancelledAtOnce) {
    const cxe2e::RunResult r = Run();
    EXPECT_FALSE(r.timedOut) << "a requester waited";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "reqcall: system 0 0\n"
              "reqcall: file 0 0 0 0\n"
              "reqcall: file 1 0 0 0\n"
              "reqcall: path 0 1\n");
}

TEST_F(UnattendedRequesters, ARequesterAdapterIsStillAsked) {
    // The adapter shows system requesters (and answers the first button);
    // the file and path requesters stay the player's.
    fs::copy_file(CX_TEST_REQSHOW_CXP, dir_.Path("Plugins/reqshow.cxp"));
    const cxe2e::RunResult r = Run();
    EXPECT_FALSE(r.timedOut) << "a requester waited";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "reqshow: title [Reqcall system] window none kind 36 body [Proceed?]\n"
              "reqcall: system 0 1\n"
              "reqcall: file 0 0 0 0\n"
              "reqcall: file 1 0 0 0\n"
              "reqcall: path 0 1\n");
}

}  // namespace
