// Sprites and moves in the real player: a declared GIF sprite (loaded
// before the display opens) moved with MoveSprite, a brush moved under it
// asynchronously and another synchronously, read back from the window; a
// sprite's changes grabbed from the screen as soon as each command
// returns; and a run that leaves sprites on screen and moves running ends
// cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "images/formats/gif_codec.h"
#include "images/formats/image_loader.h"
#include "images/formats/loaded_image.h"
#include "tests/shell/e2e/private_x_server.h"
#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"

// Last: X11's macros (None, Status, ...) would clash with the headers above.
#include "tests/shell/e2e/window_grab.h"

namespace {

constexpr int kW = 100, kH = 80;
constexpr uint32_t kBack = 0x203040, kFrame0 = 0xFF0000, kFrame1 = 0x00FF00, kYellow = 0xFFFF00;

// A GIF of two 12x12 frames, red then green, with the top-left pixel in
// the clear colour (magenta).
void WriteSpriteGif(const std::string &path) {
    cxGifWriter *g = nullptr;
    ASSERT_EQ(CreateGIFFile(path.c_str(), 12, 12, &g), 0);
    for (uint32_t colour : {kFrame0, kFrame1}) {
        std::vector<uint8_t> px(144, 0);
        px[0] = 1;
        uint32_t palette[256] = {colour, 0xFF00FF};
        ASSERT_EQ(WriteGIFFile(g, px.data(), 12, 12, 10, palette, 2, -1, 0, 0), 0);
    }
    ASSERT_EQ(FinishGIFFile(g), 0);
}

const std::string kOpen = R"(
.source "=sprites.cxs"
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #100
        SETTABLE 2 "height" #80
        SETTABLE 2 "title" "Sprites e2e"
        SETTABLE 2 "fillstyle" #1
        SETTABLE 2 "color" #2109504
        SETTABLE 2 "x" #0
        SETTABLE 2 "y" #0
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "createbrush"
        LOADK 1 #1
        LOADK 2 #20
        LOADK 3 #10
        LOADK 4 #16776960
        CALL 0 5 1
        GETGLOBAL 0 "movebrush"
        LOADK 1 #1
        LOADK 2 #0
        LOADK 3 #50
        LOADK 4 #60
        LOADK 5 #50
        NEWTABLE 6 0 0
        SETTABLE 6 "speed" #2
        SETTABLE 6 "async" #1
        CALL 0 7 1
        GETGLOBAL 0 "movesprite"
        LOADK 1 #1
        LOADK 2 #0
        LOADK 3 #10
        LOADK 4 #70
        LOADK 5 #10
        LOADK 6 #3
        LOADK 7 #-2
        LOADK 8 #1
        CALL 0 9 1
        GETGLOBAL 0 "movebrush"
        LOADK 1 #1
        LOADK 2 #70
        LOADK 3 #20
        LOADK 4 #10
        LOADK 5 #20
        LOADK 6 #5
        CALL 0 7 1
)";

cxtools::DeclaredItem DeclaredSprite() {
    cxtools::DeclaredItem item;
    item.type = 32;
    item.id = 1;
    item.name = "sprite.gif";
    item.tags = {{"transparency", 1, double(0xFF00FF), ""}};
    return item;
}

TEST(SpritesE2E, MovedSpritesAndBrushesAsTheWindowShowsThem) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    WriteSpriteGif(dir.Path("sprite.gif"));
    const std::string source = kOpen + "        LOADK 21 \"ready\"\n" + cxe2e::ShowString(21) + R"(
wait:   GETGLOBAL 0 "waitevent"
        CALL 0 1 1
        JMP wait
        RETURN 0 1
)";
    cxe2e::WriteApplet(dir.Path("show.cxa"), source, {DeclaredSprite()});
    std::vector<uint32_t> shown;
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.workingDir = dir.path();
    options.waitFor = "ready";
    options.onOutput = [&](pid_t pid) {
        // Until the brush moved last is at its end.
        shown = cxe2e::GrabWindowShowing("Sprites e2e", kW, kH, {{12, 22, kYellow}, {75, 22, kBack}});
        kill(pid, SIGTERM);
    };
    cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("show.cxa"), "-FORCEFLUSH"}, options);
    ASSERT_NE(r.out.find("Loading sprite sprite.gif...done"), std::string::npos) << r.out;
    ASSERT_EQ(shown.size(), size_t(kW * kH)) << r.out << r.err;
    auto at = [&](int x, int y) { return shown[y * kW + x]; };
    // The sprite bounced back to (70, 10), a new frame each step: red or
    // green, with its clear pixel.
    EXPECT_TRUE(at(75, 15) == kFrame0 || at(75, 15) == kFrame1) << std::hex << at(75, 15);
    EXPECT_EQ(at(70, 10), kBack);
    EXPECT_EQ(at(5, 15), kBack);  // where it started
    // The brush ended at (10, 20) and nowhere else; the asynchronous one
    // moved on while the others did.
    EXPECT_EQ(at(12, 22), kYellow);
    EXPECT_EQ(at(75, 22), kBack);
    EXPECT_NE(at(2, 52), kYellow);
}

// A call of a command with constant arguments (cxasm constants: #n or
// "text").
std::string Call(const std::string &name, const std::vector<std::string> &args) {
    std::string s = "        GETGLOBAL 0 \"" + name + "\"\n";
    for (size_t i = 0; i < args.size(); ++i) s += "        LOADK " + std::to_string(i + 1) + " " + args[i] + "\n";
    return s + "        CALL 0 " + std::to_string(args.size() + 1) + " 1\n";
}

// GrabDesktop of the display's place on the screen into a brush, saved as
// a BMP file.
std::string GrabTo(int brush, const std::string &file) {
    return "        GETGLOBAL 0 \"grabdesktop\"\n        LOADK 1 #" + std::to_string(brush) +
           "\n        NEWTABLE 2 0 0\n        SETTABLE 2 \"x\" #0\n        SETTABLE 2 \"y\" #0\n"
           "        SETTABLE 2 \"width\" #100\n        SETTABLE 2 \"height\" #80\n        CALL 0 3 1\n" +
           Call("savebrush", {"#" + std::to_string(brush), "\"" + file + "\""});
}

// What the window should show: the background with the sprite's frame
// (its top-left pixel clear) at each place given.
std::vector<uint32_t> Expected(const std::vector<std::array<int, 3>> &sprites) {
    std::vector<uint32_t> px(size_t(kW * kH), kBack);
    for (const auto &[x0, y0, frame] : sprites)
        for (int y = y0; y < y0 + 12; ++y)
            for (int x = x0; x < x0 + 12; ++x)
                if (x != x0 || y != y0) px[size_t(y * kW + x)] = frame == 1 ? kFrame0 : kFrame1;
    return px;
}

// Each change of a shown sprite is on the screen when its command returns:
// GrabDesktop right after a move, a new frame, a move then RemoveSprite,
// and a move then FreeSprite, with nothing in between that waits, reads
// back what the window showed at that moment.
TEST(SpritesE2E, EachChangeIsOnTheScreenWhenItsCommandReturns) {
    cxe2e::PrivateXServer server;
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    cxtest::TempDir dir;
    WriteSpriteGif(dir.Path("sprite.gif"));
    std::string source = R"(
.source "=grabs.cxs"
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #100
        SETTABLE 2 "height" #80
        SETTABLE 2 "title" "Sprite grabs"
        SETTABLE 2 "fillstyle" #1
        SETTABLE 2 "color" #2109504
        SETTABLE 2 "x" #0
        SETTABLE 2 "y" #0
        CALL 0 3 1
)";
    source += Call("opendisplay", {"#1"});
    source += Call("displaysprite", {"#1", "#10", "#10"});
    source += GrabTo(10, "shown.bmp");
    source += Call("displaysprite", {"#1", "#30", "#20", "#1"});
    source += GrabTo(11, "moved.bmp");
    source += Call("displaysprite", {"#1", "#30", "#20", "#2"});
    source += GrabTo(12, "frame.bmp");
    source += Call("displaysprite", {"#1", "#60", "#40", "#2"});
    source += Call("removesprite", {"#1"});
    source += GrabTo(13, "removed.bmp");
    source += Call("displaysprite", {"#1", "#5", "#50", "#1"});
    source += Call("displaysprite", {"#1", "#50", "#55", "#1"});
    source += Call("displaysprite", {"#1", "#52", "#56", "#2"});
    source += Call("freesprite", {"#1"});
    source += GrabTo(14, "freed.bmp");
    source += "        RETURN 0 1\n";
    cxe2e::WriteApplet(dir.Path("grabs.cxa"), source, {DeclaredSprite()});
    const std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("DISPLAY", server.display().c_str(), 1);
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.workingDir = dir.path();
    const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("grabs.cxa")}, options);
    if (saved.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    struct Grab {
        const char *file;
        std::vector<uint32_t> want;
    };
    const Grab grabs[] = {
        {"shown.bmp", Expected({{10, 10, 1}})},
        {"moved.bmp", Expected({{30, 20, 1}})},
        {"frame.bmp", Expected({{30, 20, 2}})},
        {"removed.bmp", Expected({})},
        {"freed.bmp", Expected({})},
    };
    for (const Grab &g : grabs) {
        SCOPED_TRACE(g.file);
        cxLoadedImage *img = nullptr;
        int w = 0, h = 0, alpha = 0, native = 0, format = 0;
        ASSERT_EQ(LoadImageInbuilt(dir.Path(g.file).c_str(), "inbuilt", nullptr, nullptr, -1, 0, &img, nullptr,
                                   nullptr, &w, &h, &alpha, &native, &format),
                  0);
        ASSERT_EQ(w, kW);
        ASSERT_EQ(h, kH);
        const uint32_t *px = GetLoadedImagePixels(img);
        int wrong = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if ((px[y * kW + x] & 0xFFFFFF) != g.want[size_t(y * kW + x)] && !wrong++) firstX = x, firstY = y;
        EXPECT_EQ(wrong, 0) << "first at " << firstX << "," << firstY << ": " << std::hex
                            << (firstX >= 0 ? px[firstY * kW + firstX] & 0xFFFFFF : 0) << " instead of "
                            << (firstX >= 0 ? g.want[size_t(firstY * kW + firstX)] : 0);
        FreeLoadedImage(img);
    }
}

TEST(SpritesE2E, ARunEndingWithSpritesAndMovesAliveEndsCleanly) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    WriteSpriteGif(dir.Path("sprite.gif"));
    // A link of the sprite and a copy stay on screen; the asynchronous move
    // is still running when the script ends.
    const std::string source = kOpen + R"(
        GETGLOBAL 0 "copysprite"
        LOADK 1 #1
        LOADK 2 #2
        CALL 0 3 1
        GETGLOBAL 0 "createsprite"
        LOADK 1 #3
        LOADK 2 #32
        LOADK 3 #1
        LOADK 4 #2
        CALL 0 5 1
        GETGLOBAL 0 "displaysprite"
        LOADK 1 #3
        LOADK 2 #40
        LOADK 3 #40
        CALL 0 4 1
        GETGLOBAL 0 "movebrush"
        LOADK 1 #1
        LOADK 2 #0
        LOADK 3 #60
        LOADK 4 #90
        LOADK 5 #60
        NEWTABLE 6 0 0
        SETTABLE 6 "speed" #1
        SETTABLE 6 "async" #1
        CALL 0 7 1
        RETURN 0 1
)";
    cxe2e::WriteApplet(dir.Path("end.cxa"), source, {DeclaredSprite()});
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.workingDir = dir.path();
    const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("end.cxa")}, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
