// The display's hook records filled by the images and layers libraries
// hold the same members whatever order the libraries open in, and each
// library's removal takes away only its own members.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "display/blit/safe_blt.h"
#include "display/draw/draw_output.h"
#include "display/picture_hooks.h"
#include "images/bgpics/bgpic_library.h"
#include "images/brushes/brush_library.h"
#include "images/output/output_redirect.h"
#include "layers/library/layers_library.h"
#include "tests/engine/runtime/vm_fixture.h"

namespace cxtest {
namespace {

struct Installed {
    cxSafeBltHooks blit;
    cxDisplayPictureHooks picture;
    cxDrawOutputHooks draw;
    bool operator==(const Installed &o) const {
        return !std::memcmp(&blit, &o.blit, sizeof blit) && !std::memcmp(&picture, &o.picture, sizeof picture) &&
               !std::memcmp(&draw, &o.draw, sizeof draw);
    }
};

Installed Now() { return {*GetSafeBltHooks(), *GetDisplayPictureHooks(), *GetDrawOutputHooks()}; }

class InstalledHooks : public VmTest {
  protected:
    void TearDown() override {
        Remove();
        VmTest::TearDown();
    }
    void Remove() {
        FreeLayerLibraryState(L);
        RemoveOutputRedirection();
        SetSafeBltHooks(nullptr);
        SetDisplayPictureHooks(nullptr);
        SetDrawOutputHooks(nullptr);
    }
    // Opens the libraries in the order given on a fresh state; what they
    // installed.
    Installed OpenIn(const std::vector<std::function<int(lua_State *)>> &order) {
        Remove();
        VmTest::TearDown();
        VmTest::SetUp();
        for (const auto &open : order) EXPECT_EQ(open(L), 0);
        return Now();
    }
};

const std::function<int(lua_State *)> kOutput = [](lua_State *) {
    InstallOutputRedirection();
    return 0;
};

TEST_F(InstalledHooks, TheLibraryOrderDoesNotChangeWhatIsInstalled) {
    const Installed player = OpenIn({kOutput, OpenBrushLibrary, OpenBGPicLibrary, OpenLayersLibrary});
    // The layers' members answer first: they differ from the BGPic's.
    const Installed images = OpenIn({kOutput, OpenBrushLibrary, OpenBGPicLibrary});
    EXPECT_NE(player.draw.clearToBackground, images.draw.clearToBackground);
    EXPECT_NE(player.picture.refreshWholeDisplay, images.picture.refreshWholeDisplay);
    EXPECT_EQ(player.picture.findBGPic, images.picture.findBGPic);
    EXPECT_EQ(player.blit.bgpicSize, images.blit.bgpicSize);
    EXPECT_NE(player.blit.redrawLayersRect, nullptr);

    EXPECT_TRUE(OpenIn({OpenLayersLibrary, OpenBGPicLibrary, OpenBrushLibrary, kOutput}) == player);
    EXPECT_TRUE(OpenIn({OpenBGPicLibrary, OpenLayersLibrary, kOutput, OpenBrushLibrary}) == player);
    // Closing the layers leaves what the images libraries installed.
    FreeLayerLibraryState(L);
    EXPECT_TRUE(Now() == images);
}

}  // namespace
}  // namespace cxtest
