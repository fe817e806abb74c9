// The BGPic a display shows, changed in place by the display library, in
// the real player: a display resized with ChangeDisplaySize or
// SetDisplayAttributes renders its BGPic at the new size, and a layer that
// shows a part of that BGPic keeps the picture it showed. The screen is
// grabbed by the script itself (GrabDesktop into a BMP file) and read back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "images/formats/image_loader.h"
#include "images/formats/loaded_image.h"
#include "tests/shell/e2e/applet_calls.h"
#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/e2e/private_x_server.h"
#include "tests/shell/test_files.h"

namespace {

constexpr int kW = 100, kH = 80;
constexpr uint32_t kBack = 0x203040, kBlue = 0x0000FF, kYellow = 0xFFFF00;

using cxe2e::Arg;
using cxe2e::Call;
using cxe2e::Num;

// Display 1 at the screen's corner, kW x kH, showing BGPic 2: its left
// half blue, its right half yellow. Layers on, layer 1 showing the
// 20 x 20 part at (0, 0) of BGPic 2 at (10, 10).
std::string ShownWithAPartLayer() {
    std::string s = "        GETGLOBAL 0 \"createdisplay\"\n        LOADK 1 #1\n        NEWTABLE 2 0 0\n";
    for (const auto &[key, value] : std::vector<std::pair<std::string, std::string>>{
             {"width", Num(kW)}, {"height", Num(kH)}, {"title", "\"Resized\""}, {"fillstyle", "#1"},
             {"color", Num(kBack)}, {"x", "#0"}, {"y", "#0"}})
        s += "        SETTABLE 2 \"" + key + "\" " + value + "\n";
    s += "        CALL 0 3 1\n" + Call("opendisplay", {1});
    // Made from a brush: no fill to render again, the picture is scaled.
    s += Call("createbrush", {3, kW, kH, long(kBlue)}) + Call("setfillstyle", {1}) + Call("selectbrush", {3}) +
         Call("box", {kW / 2, 0, kW / 2, kH, long(kYellow)}) + Call("endselect") + Call("brushtobgpic", {3, 2});
    s += Call("displaybgpic", {2}) + Call("enablelayers");
    return s + Call("displaybgpicpart", {2, 0, 0, 20, 20, 10, 10});
}

// What the screen shows at (0, 0), width x height, into a BMP file.
std::string Grab(const char *file, int width, int height) {
    return Call("grabdesktop", {99, {{"x", "#0"}, {"y", "#0"}, {"width", Num(width)}, {"height", Num(height)}}}) +
           Call("savebrush", {99, file}) + Call("freebrush", {99});
}

class ResizedBGPicLayers : public ::testing::Test {
protected:
    cxtest::TempDir dir_;

    cxe2e::RunResult Run(const std::string &body) {
        cxe2e::PrivateXServer server;
        if (server.display().empty()) return {};
        const std::string source = ".source \"=resized.cxs\"\n" + body + "        RETURN 0 1\n";
        cxe2e::WriteApplet(dir_.Path("resized.cxa"), source);
        const std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
        setenv("DISPLAY", server.display().c_str(), 1);
        cxe2e::RunOptions options;
        options.withDisplay = true;
        options.workingDir = dir_.path();
        cxe2e::RunResult r = cxe2e::RunPlayer({dir_.Path("resized.cxa"), "-QUIET"}, options);
        if (saved.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", saved.c_str(), 1);
        return r;
    }

    // The pixels of a grab, 0x00RRGGBB; empty when it cannot be read or
    // has another size.
    std::vector<uint32_t> Read(const char *file, int width, int height) {
        std::vector<uint32_t> out;
        cxLoadedImage *img = nullptr;
        int w = 0, h = 0, alpha = 0, native = 0, format = 0;
        if (LoadImageInbuilt(dir_.Path(file).c_str(), "inbuilt", nullptr, nullptr, -1, 0, &img, nullptr, nullptr, &w,
                             &h, &alpha, &native, &format) != 0)
            return out;
        if (w == width && h == height) {
            const uint32_t *px = GetLoadedImagePixels(img);
            for (int i = 0; i < w * h; ++i) out.push_back(px[i] & 0xFFFFFF);
        }
        FreeLoadedImage(img);
        return out;
    }
};

#define SKIP_WITHOUT_SERVER(r)                                  \
    if ((r).status == -1 && !(r).timedOut && (r).out.empty()) \
    GTEST_SKIP() << "no Xvfb"

// The display is halved by each way of resizing it; layer 1 then takes
// the part at x 30 of BGPic 2 again. BGPic 2 on show is half as wide now
// (yellow from x 25), while the layer keeps the picture it showed, blue
// up to x 50.
TEST_F(ResizedBGPicLayers, ALayerShowingAPartOfTheResizedBGPicKeepsTheOriginal) {
    const struct {
        const char *how;
        std::string resize;
    } cases[] = {
        {"ChangeDisplaySize", Call("changedisplaysize", {kW / 2, kH / 2})},
        {"SetDisplayAttributes", Call("setdisplayattributes", {{{"width", Num(kW / 2)}, {"height", Num(kH / 2)}}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        std::string s = ShownWithAPartLayer() + c.resize;
        s += Call("setlayerstyle", {1, {{"partx", "#30"}}});
        s += Grab("resized.bmp", kW / 2, kH / 2);
        const cxe2e::RunResult r = Run(s);
        SKIP_WITHOUT_SERVER(r);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::vector<uint32_t> px = Read("resized.bmp", kW / 2, kH / 2);
        ASSERT_EQ(px.size(), size_t(kW / 2 * kH / 2));
        auto at = [&](int x, int y) { return px[size_t(y * (kW / 2) + x)]; };
        EXPECT_EQ(at(5, 35), kBlue) << "BGPic 2 at the new size";
        EXPECT_EQ(at(45, 35), kYellow) << "BGPic 2 at the new size";
        EXPECT_EQ(at(15, 15), kBlue) << "the layer's part, from x 30 of the original";
        EXPECT_EQ(at(28, 28), kBlue) << "the layer's part, from x 30 of the original";
    }
}

}  // namespace
