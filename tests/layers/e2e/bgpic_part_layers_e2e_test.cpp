// Layers that show a part of a BGPic in the real player, beside brush
// layers doing the same: drawing into the BGPic leaves the layer showing
// what it showed, and a BGPic the script frees (on show on a display or
// not) stays for the layer, which can still be changed. What the screen
// shows at each step is grabbed by the script itself (GrabDesktop into a
// BMP file) and read back here.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "images/formats/image_loader.h"
#include "images/formats/loaded_image.h"
#include "tests/shell/e2e/private_x_server.h"
#include "tests/shell/e2e/applet_calls.h"
#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"

namespace {

constexpr int kW = 100, kH = 80;
constexpr uint32_t kBack = 0x203040, kGreen = 0x00FF00, kRed = 0xFF0000, kBlue = 0x0000FF, kYellow = 0xFFFF00,
                   kGrey = 0x808080;

using cxe2e::Arg;
using cxe2e::Call;
using cxe2e::Num;

std::string OpenDisplay(int id, int x, int width, int height, std::vector<std::pair<std::string, std::string>> more = {}) {
    std::vector<std::pair<std::string, std::string>> t = {{"width", Num(width)},   {"height", Num(height)},
                                                          {"title", "\"Parts " + std::to_string(id) + "\""},
                                                          {"fillstyle", "#1"},      {"color", Num(kBack)},
                                                          {"x", Num(x)},            {"y", "#0"}};
    t.insert(t.end(), more.begin(), more.end());
    std::string s = "        GETGLOBAL 0 \"createdisplay\"\n        LOADK 1 " + Num(id) + "\n        NEWTABLE 2 0 0\n";
    for (const auto &[key, value] : t) s += "        SETTABLE 2 \"" + key + "\" " + value + "\n";
    s += "        CALL 0 3 1\n";
    return s + Call("opendisplay", {id});
}

// Display 1's picture as the screen shows it, into a BMP file.
std::string Grab(const char *file) {
    return Call("grabdesktop", {99, {{"x", "#0"}, {"y", "#0"}, {"width", Num(kW)}, {"height", Num(kH)}}}) +
           Call("savebrush", {99, file}) + Call("freebrush", {99});
}

// A BGPic (or brush), 40 x 20 unless given: its left half blue, its
// right half yellow.
std::string TwoHalves(const char *create, const char *select, int id, int width = 40, int height = 20) {
    return Call(create, {id, width, height, long(kBlue)}) + Call("setfillstyle", {1}) + Call(select, {id}) +
           Call("box", {width / 2, 0, width - width / 2, height, long(kYellow)}) + Call("endselect");
}

class BGPicPartLayers : public ::testing::Test {
protected:
    cxtest::TempDir dir_;

    // Runs the applet on an X server of the test's own; the player's
    // result.
    cxe2e::RunResult Run(const std::string &body) {
        cxe2e::PrivateXServer server;
        if (server.display().empty()) return {};
        const std::string source = ".source \"=parts.cxs\"\n" + body + "        RETURN 0 1\n";
        cxe2e::WriteApplet(dir_.Path("parts.cxa"), source);
        const std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
        setenv("DISPLAY", server.display().c_str(), 1);
        cxe2e::RunOptions options;
        options.withDisplay = true;
        options.workingDir = dir_.path();
        cxe2e::RunResult r = cxe2e::RunPlayer({dir_.Path("parts.cxa"), "-QUIET"}, options);
        if (saved.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", saved.c_str(), 1);
        return r;
    }

    // The pixels of a grab, 0x00RRGGBB; empty when it cannot be read.
    std::vector<uint32_t> Read(const char *file) {
        std::vector<uint32_t> out;
        cxLoadedImage *img = nullptr;
        int w = 0, h = 0, alpha = 0, native = 0, format = 0;
        if (LoadImageInbuilt(dir_.Path(file).c_str(), "inbuilt", nullptr, nullptr, -1, 0, &img, nullptr, nullptr, &w,
                             &h, &alpha, &native, &format) != 0)
            return out;
        if (w == kW && h == kH) {
            const uint32_t *px = GetLoadedImagePixels(img);
            for (int i = 0; i < kW * kH; ++i) out.push_back(px[i] & 0xFFFFFF);
        }
        FreeLoadedImage(img);
        return out;
    }
};

#define SKIP_WITHOUT_SERVER(r)                                  \
    if ((r).status == -1 && !(r).timedOut && (r).out.empty()) \
    GTEST_SKIP() << "no Xvfb"

// The same steps on a BGPic part layer (top row) and a brush layer
// (second column): the script draws red into the BGPic and the brush, and
// each layer takes its part again; both keep the green they showed, while
// new layers show the red the script's objects have now.
TEST_F(BGPicPartLayers, DrawingIntoTheBGPicLeavesItsLayersAsDrawingIntoABrushLeavesBrushLayers) {
    std::string s = OpenDisplay(1, 0, kW, kH) + Call("enablelayers");
    s += Call("createbgpic", {2, 50, 50, long(kGreen)}) + Call("createbrush", {1, 20, 20, long(kGreen)});
    s += Call("displaybgpicpart", {2, 0, 0, 20, 20, 10, 10});  // layer 1
    s += Call("displaybrush", {1, 40, 10});                    // layer 2
    s += Call("setfillstyle", {1});
    s += Call("selectbgpic", {2}) + Call("box", {0, 0, 50, 50, long(kRed)}) + Call("endselect");
    s += Call("selectbrush", {1}) + Call("box", {0, 0, 20, 20, long(kRed)}) + Call("endselect");
    s += Grab("drawn.bmp");
    s += Call("setlayerstyle", {1, {{"partx", "#0"}}, 2, {{"partx", "#0"}}});
    s += Call("displaybgpicpart", {2, 0, 0, 20, 20, 10, 40});
    s += Call("displaybrush", {1, 40, 40});
    s += Grab("taken.bmp");
    const cxe2e::RunResult r = Run(s);
    SKIP_WITHOUT_SERVER(r);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char *file : {"drawn.bmp", "taken.bmp"}) {
        SCOPED_TRACE(file);
        const std::vector<uint32_t> px = Read(file);
        ASSERT_EQ(px.size(), size_t(kW * kH));
        auto at = [&](int x, int y) { return px[size_t(y * kW + x)]; };
        EXPECT_EQ(at(5, 5), kBack);
        EXPECT_EQ(at(15, 15), kGreen) << "the BGPic part layer";
        EXPECT_EQ(at(45, 15), kGreen) << "the brush layer";
    }
    const std::vector<uint32_t> px = Read("taken.bmp");
    ASSERT_EQ(px.size(), size_t(kW * kH));
    EXPECT_EQ(px[45 * kW + 15], kRed) << "a new layer of the BGPic";
    EXPECT_EQ(px[45 * kW + 45], kRed) << "a new layer of the brush";
}

// The script frees the BGPic and the brush that layers show parts of; the
// layers then show their other halves, and the BGPic's number is free at
// once for a new one.
TEST_F(BGPicPartLayers, AFreedBGPicStaysForTheLayerThatShowsAPartOfIt) {
    std::string s = OpenDisplay(1, 0, kW, kH) + Call("enablelayers");
    s += TwoHalves("createbgpic", "selectbgpic", 3) + TwoHalves("createbrush", "selectbrush", 4);
    s += Call("displaybgpicpart", {3, 0, 0, 20, 20, 10, 10});    // layer 1
    s += Call("displaybrushpart", {4, 0, 0, 40, 10, 20, 20});    // layer 2
    s += Call("freebgpic", {3}) + Call("freebrush", {4});
    s += Call("setlayerstyle", {1, {{"partx", "#20"}}, 2, {{"partx", "#20"}}});
    s += Call("createbgpic", {3, 20, 20, long(kRed)});
    s += Call("displaybgpicpart", {3, 0, 0, 20, 20, 10, 40});  // layer 3
    s += Grab("freed.bmp");
    // Once no layer shows it, it goes; the layers library lives on.
    s += Call("removelayers") + Call("displaybgpicpart", {3, 0, 0, 20, 20, 70, 40});
    s += Grab("removed.bmp");
    const cxe2e::RunResult r = Run(s);
    SKIP_WITHOUT_SERVER(r);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<uint32_t> px = Read("freed.bmp");
    ASSERT_EQ(px.size(), size_t(kW * kH));
    EXPECT_EQ(px[15 * kW + 15], kYellow) << "the freed BGPic's other half";
    EXPECT_EQ(px[15 * kW + 45], kYellow) << "the freed brush's other half";
    EXPECT_EQ(px[45 * kW + 15], kRed) << "the new BGPic 3";
    px = Read("removed.bmp");
    ASSERT_EQ(px.size(), size_t(kW * kH));
    EXPECT_EQ(px[15 * kW + 15], kBack);
    EXPECT_EQ(px[45 * kW + 75], kRed);
}

// A BGPic on show: BGPic 4 is display 2's picture while a layer of display
// 1 shows a part of it, and display 1's own BGPic 5 has a layer showing a
// part of itself. Both are freed while on show; the layers can still be
// changed, also after display 2 shows another BGPic; display 1 then shows
// another BGPic too, and its old one goes with its layers.
TEST_F(BGPicPartLayers, ABGPicOnShowThatLayersShowPartsOf) {
    std::string s = OpenDisplay(1, 0, kW, kH);
    s += TwoHalves("createbgpic", "selectbgpic", 4) + TwoHalves("createbgpic", "selectbgpic", 5, kW, kH);
    s += Call("createbgpic", {7, 40, 20, long(kGrey)}) + Call("createbgpic", {8, kW, kH, long(kGrey)});
    s += Call("displaybgpic", {5}) + Call("enablelayers");
    s += OpenDisplay(2, 300, 40, 20, {{"bgpic", "#4"}});
    s += Call("selectdisplay", {1});
    s += Call("displaybgpicpart", {4, 0, 0, 20, 20, 10, 40});  // layer 1
    s += Call("displaybgpicpart", {5, 0, 0, 20, 20, 60, 40});  // layer 2
    s += Call("freebgpic", {4}) + Call("freebgpic", {5});
    s += Call("selectdisplay", {2}) + Call("displaybgpic", {7}) + Call("selectdisplay", {1});
    s += Call("setlayerstyle", {1, {{"partx", "#20"}}, 2, {{"partx", "#50"}}});
    s += Grab("shown.bmp");
    s += Call("displaybgpic", {8});
    s += Grab("next.bmp");
    const cxe2e::RunResult r = Run(s);
    SKIP_WITHOUT_SERVER(r);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<uint32_t> px = Read("shown.bmp");
    ASSERT_EQ(px.size(), size_t(kW * kH));
    EXPECT_EQ(px[5 * kW + 5], kBlue) << "BGPic 5 on show";
    EXPECT_EQ(px[45 * kW + 15], kYellow) << "the part of BGPic 4";
    EXPECT_EQ(px[45 * kW + 65], kYellow) << "the part of BGPic 5";
    px = Read("next.bmp");
    ASSERT_EQ(px.size(), size_t(kW * kH));
    EXPECT_EQ(px[45 * kW + 15], kGrey);
    EXPECT_EQ(px[45 * kW + 65], kGrey);
}

}  // namespace
