// A video in the real player under X: a CDXL clip declared by the applet
// (opened before the display is), played on the display at a position,
// and the window read back while it plays.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"
#include "tools/cdxl-writer/cdxl_writer.h"

// Last: X11's macros would clash with the headers above.
#include "tests/shell/e2e/window_grab.h"

namespace {

constexpr int kW = 96, kH = 64;
const char *kTitle = "Video e2e";

bool WriteClip(const std::string &path, uint32_t colour, int frames) {
    cxtool::CdxlClip c;
    c.width = 32;
    c.height = 24;
    for (int i = 0; i < frames; ++i) c.frames.emplace_back(size_t(c.width) * c.height, colour);
    return cxtool::WriteCdxl(path, c);
}

const char *kApplet = R"(
.source "=video.cxs"
.line 1
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #96
        SETTABLE 2 "height" #64
        SETTABLE 2 "title" "Video e2e"
        SETTABLE 2 "x" #0
        SETTABLE 2 "y" #0
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "createbgpic"
        LOADK 1 #2
        LOADK 2 #96
        LOADK 3 #64
        LOADK 4 #0
        CALL 0 5 1
        GETGLOBAL 0 "displaybgpic"
        LOADK 1 #2
        CALL 0 2 1
.line 2
        GETGLOBAL 0 "playvideo"
        LOADK 1 #1
        LOADK 2 #40
        LOADK 3 #20
        CALL 0 4 1
.line 3
        GETGLOBAL 0 "openvideo"
        LOADK 1 #2
        LOADK 2 "ready.cdxl"
        CALL 0 3 1
wait:   GETGLOBAL 0 "waitevent"
        CALL 0 1 1
        JMP wait
        RETURN 0 1
)";

TEST(VideoE2E, ADeclaredClipPlaysOnTheWindow) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    const uint32_t colour = 0x3070C0;
    ASSERT_TRUE(WriteClip(dir.Path("clip.cdxl"), colour, 250));
    ASSERT_TRUE(WriteClip(dir.Path("ready.cdxl"), 0xFFFFFF, 2));
    cxtools::DeclaredItem declared;
    declared.type = 50;  // a video
    declared.id = 1;
    declared.name = "clip.cdxl";
    cxe2e::WriteApplet(dir.Path("play.cxa"), kApplet, {declared});

    std::vector<uint32_t> shown;
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.workingDir = dir.path();
    options.waitFor = "Loading video ready.cdxl...done";
    options.onOutput = [&](pid_t pid) {
        // Until the clip's pictures are on the window.
        shown = cxe2e::GrabWindowShowing(kTitle, kW, kH, {{55, 30, cxtool::CdxlCubeColour(colour)}});
        kill(pid, SIGTERM);
    };
    const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("play.cxa"), "-FORCEFLUSH"}, options);
    // The declared clip was opened before anything of the script ran.
    const size_t declaredAt = r.out.find("Loading video clip.cdxl...done");
    ASSERT_NE(declaredAt, std::string::npos) << r.out << r.err;
    EXPECT_LT(declaredAt, r.out.find("Loading video ready.cdxl"));
    ASSERT_EQ(shown.size(), size_t(kW * kH)) << r.out << r.err;
    auto at = [&](int x, int y) { return shown[size_t(y) * kW + x]; };
    const uint32_t want = cxtool::CdxlCubeColour(colour);
    EXPECT_EQ(at(10, 10), 0u);  // the BGPic
    for (auto [x, y] : {std::pair{40, 20}, {71, 43}, {55, 30}}) EXPECT_EQ(at(x, y), want) << x << "," << y;
    EXPECT_EQ(at(72, 30), 0u);  // right of the picture
    EXPECT_EQ(at(55, 44), 0u);  // below it
}

}  // namespace
