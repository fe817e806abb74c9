// The real player with a display adapter plug-in built from the public
// headers alone (cxp/pointer_adapter.c), which says on standard output
// what its buffer hook hears: each BGPic put on an open display, through
// DisplayBGPic or SetDisplayAttributes, tells it the picture's size; a
// closed display tells nothing, and opens with the size in its tags.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"

namespace fs = std::filesystem;

namespace {

std::string Call(const std::string &name, const std::string &args, int count) {
    return "        GETGLOBAL 0 \"" + name + "\"\n" + args + "        CALL 0 " + std::to_string(count + 1) + " 1\n";
}

std::string Numbers(std::initializer_list<int> values) {
    std::string s;
    int reg = 1;
    for (int v : values) s += "        LOADK " + std::to_string(reg++) + " #" + std::to_string(v) + "\n";
    return s;
}

TEST(AdapterBuffers, EachBGPicOnAnOpenDisplayTellsTheAdapterItsSize) {
    cxtest::TempDir dir;
    fs::copy_file(cxe2e::PlayerPath(), dir.Path("player"));
    fs::create_directory(dir.Path("Plugins"));
    fs::copy_file(CX_TEST_POINTERADP_CXP, dir.Path("Plugins/pointeradp.cxp"));
    std::string s = ".source \"=buffers.cxs\"\n";
    s += Call("createdisplay",
              "        LOADK 1 #1\n        NEWTABLE 2 0 0\n        SETTABLE 2 \"width\" #64\n"
              "        SETTABLE 2 \"height\" #48\n",
              2);
    s += Call("opendisplay", Numbers({1}), 1);
    s += Call("createbgpic", Numbers({2, 100, 80, 255}), 4);
    s += Call("createbgpic", Numbers({3, 64, 48, 65280}), 4);
    s += Call("displaybgpic", Numbers({2}), 1);
    s += Call("displaybgpic", Numbers({3}), 1);
    s += Call("setdisplayattributes", "        NEWTABLE 1 0 0\n        SETTABLE 1 \"bgpic\" #2\n", 1);
    s += Call("closedisplay", Numbers({1}), 1);
    s += Call("displaybgpic", Numbers({3}), 1);
    s += Call("opendisplay", Numbers({1}), 1);
    s += "        RETURN 0 1\n";
    cxe2e::WriteApplet(dir.Path("buffers.cxa"), s);
    cxe2e::RunOptions options;
    options.program = dir.Path("player");
    const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("buffers.cxa"), "-QUIET"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "buffer 1 100 80\nbuffer 1 64 48\nbuffer 1 100 80\n") << r.err;
}

}  // namespace
