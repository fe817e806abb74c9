// The test loader plug-in (cxp/loaders_plugin.c) opened by the plug-in
// manager and asked through the player's own functions where no script
// command shows the answer: the name of a video's format.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "media/video/video_player.h"
#include "shell/plugins/plugin_manager.h"
#include "shell/shell_hooks.h"
#include "tests/shell/test_files.h"

namespace {

TEST(LoaderPluginApi, AVideoIsNamedByItsDecoder) {
    cxtest::TempDir dir;
    setenv("CX_LOADERS_LOG", dir.Path("calls.log").c_str(), 1);
    cxtest::WriteText(dir.Path("clip.vid"), "CXVD test data");
    SetPluginQuiet(1);
    InstallShellHooks();
    cxPluginEntry *e = nullptr;
    ASSERT_EQ(FindOrOpenPlugin(CX_TEST_MEDIALD_CXP, 0, &e), 0);

    cxVideoPlayer *p = nullptr;
    int32_t w = 0, h = 0;
    uint32_t duration = 0;
    int seekable = 0;
    uintptr_t loader = 0;
    ASSERT_EQ(OpenVideoPlayer(dir.Path("clip.vid").c_str(), "", "", &p, &w, &h, &duration, &seekable, &loader), 0);
    EXPECT_EQ(loader, reinterpret_cast<uintptr_t>(e->handle->plugin));
    EXPECT_STREQ(GetVideoDecoderName(p), "Test Video");
    EXPECT_EQ(GetVideoFrameCount(p), 25);
    CloseVideoPlayer(p);

    std::ifstream log(dir.Path("calls.log"));
    std::stringstream s;
    s << log.rdbuf();
    EXPECT_NE(s.str().find("mediald GetVideoFormat"), std::string::npos) << s.str();

    RemoveShellHooks();
    FreePlugins();
    unsetenv("CX_LOADERS_LOG");
}

}  // namespace
