// A display's own textured fill in the real player: SetDisplayAttributes
// that changes only the texture's brush, or only its offset, makes the
// picture again, read back from the window.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"

// Last: X11's macros would clash with the headers above.
#include "tests/shell/e2e/window_grab.h"

namespace {

constexpr int kW = 64, kH = 48;
const char *kTitle = "Fill e2e";

std::string Call(const std::string &name, const std::string &args, int count) {
    return "        GETGLOBAL 0 \"" + name + "\"\n" + args + "        CALL 0 " + std::to_string(count + 1) + " 1\n";
}

std::string Numbers(std::initializer_list<int> values) {
    std::string s;
    int reg = 1;
    for (int v : values) s += "        LOADK " + std::to_string(reg++) + " #" + std::to_string(v) + "\n";
    return s;
}

// SetDisplayAttributes({fillstyle = 3, texturebrush = brush, texturex = x}).
std::string Texture(int brush, int x) {
    return Call("setdisplayattributes",
                "        NEWTABLE 1 0 0\n        SETTABLE 1 \"fillstyle\" #3\n        SETTABLE 1 \"texturebrush\" #" +
                    std::to_string(brush) + "\n        SETTABLE 1 \"texturex\" #" + std::to_string(x) + "\n",
                1);
}

// A 1 x 1 black BMP: loading it prints the line the test waits for.
bool WriteTinyBmp(const std::string &path) {
    const unsigned char bmp[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                                   40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,  // 1 x 1, 24 bits
                                   0, 0, 0, 0, 4, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 0};  // one pixel, its row padded to 4 bytes
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bmp), sizeof bmp);
    return bool(out);
}

TEST(DisplayFillE2E, ATextureChangeAloneMakesThePictureAgain) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    struct Case {
        const char *what;
        std::string change;
        std::vector<cxe2e::Spot> want;
    } cases[] = {
        // Brush 1 is green on its left half, red on its right; brush 2 blue.
        {"another brush", Texture(2, 0), {{0, 0, 0x0000FF}, {5, 3, 0x0000FF}, {63, 47, 0x0000FF}}},
        {"another offset", Texture(1, 4), {{0, 0, 0xFF0000}, {4, 0, 0x00FF00}, {12, 9, 0x00FF00}}},
    };
    cxtest::TempDir dir;
    ASSERT_TRUE(WriteTinyBmp(dir.Path("ready.bmp")));
    for (const Case &c : cases) {
        std::string s = ".source \"=fill.cxs\"\n";
        s += Call("createdisplay",
                  "        LOADK 1 #1\n        NEWTABLE 2 0 0\n        SETTABLE 2 \"width\" #64\n"
                  "        SETTABLE 2 \"height\" #48\n        SETTABLE 2 \"x\" #0\n        SETTABLE 2 \"y\" #0\n"
                  "        SETTABLE 2 \"title\" \"Fill e2e\"\n",
                  2);
        s += Call("opendisplay", Numbers({1}), 1);
        s += Call("createbrush", Numbers({1, 8, 8, 0xFF0000}), 4);
        s += Call("createbrush", Numbers({2, 8, 8, 0x0000FF}), 4);
        s += Call("selectbrush", Numbers({1}), 1);
        s += Call("setfillstyle", Numbers({1}), 1);
        s += Call("box", Numbers({0, 0, 4, 8, 0x00FF00}), 5);
        s += Call("endselect", "", 0);
        s += Texture(1, 0);
        s += c.change;
        s += Call("loadbrush", "        LOADK 1 #3\n        LOADK 2 \"ready.bmp\"\n", 2);
        s += "wait:   GETGLOBAL 0 \"waitevent\"\n        CALL 0 1 1\n        JMP wait\n        RETURN 0 1\n";
        cxe2e::WriteApplet(dir.Path("fill.cxa"), s);
        std::vector<uint32_t> shown;
        cxe2e::RunOptions options;
        options.withDisplay = true;
        options.workingDir = dir.path();
        options.waitFor = "ready.bmp...done";
        options.onOutput = [&](pid_t pid) {
            shown = cxe2e::GrabWindowShowing(kTitle, kW, kH, c.want);
            kill(pid, SIGTERM);
        };
        const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("fill.cxa"), "-FORCEFLUSH"}, options);
        ASSERT_EQ(shown.size(), size_t(kW * kH)) << c.what << r.out << r.err;
        for (const cxe2e::Spot &p : c.want)
            EXPECT_EQ(shown[size_t(p.y) * kW + size_t(p.x)], p.rgb) << c.what << " at " << p.x << "," << p.y;
    }
}

}  // namespace
