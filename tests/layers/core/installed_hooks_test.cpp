// What the layers up to the layers layer install is the work of their
// installers alone: opening the script libraries, in whatever order, and
// cleaning them up leaves every hook record as the installers filled it,
// and removing the installers puts back what the layers below answer alone.
// The callbacks, installed for the whole run, answer as if no layers were
// there once the library is cleaned up.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/blit/safe_blt.h"
#include "display/draw/draw_library.h"
#include "display/draw/draw_output.h"
#include "display/frame_hooks.h"
#include "display/picture_hooks.h"
#include "images/bgpics/bgpic_library.h"
#include "images/brushes/brush_library.h"
#include "images/core/layer_use.h"
#include "images/sprites/sprite.h"
#include "images/sprites/sprite_library.h"
#include "layers/library/layers_library.h"
#include "layers/moves/move_library.h"
#include "layers/render/compositor.h"
#include "layers/render/effect_hooks.h"
#include "layers/transitions/transitionfx_library.h"
#include "tests/engine/runtime/vm_fixture.h"
#include "tests/layers/installed_hooks.h"
#include "tests/layers/layer_test_display.h"
#include "text/library/render_text.h"
#include "text/library/text_library.h"
#include "text/vector/vector_library.h"
#include "window/x11/os_display.h"

namespace cxtest {
namespace {

template <class T>
bool Same(const T &a, const T &b) {
    return !std::memcmp(&a, &b, sizeof a);
}

// Every record a getter shows, as the layers below would call it.
struct Installed {
    cxSafeBltHooks blit;
    cxDisplayPictureHooks picture;
    cxDrawOutputHooks draw;
    cxDisplayFrameHooks frames;
    cxOsDisplayHooks window;
    cxLayerHooks layers;
    cxTextLayerHooks text;
    cxLayerEffectHooks effects;
    bool operator==(const Installed &o) const {
        return Same(blit, o.blit) && Same(picture, o.picture) && Same(draw, o.draw) && Same(frames, o.frames) &&
               Same(window, o.window) && Same(layers, o.layers) && Same(text, o.text) &&
               Same(effects, o.effects);
    }
};

Installed Now() {
    return {*GetSafeBltHooks(),      *GetDisplayPictureHooks(), *GetDrawOutputHooks(), *GetDisplayFrameHooks(),
            *OsGetDisplayHooks(),    *GetLayerHooks(),          *GetTextLayerHooks(),  *GetLayerEffectHooks()};
}

using Opener = int (*)(lua_State *);

// The player's order (engine/runtime/libraries.cpp), reversed, and mixed.
const std::vector<Opener> kPlayerOrder = {OpenDrawLibrary,   OpenVectorGraphicsLibrary, OpenBrushLibrary,
                                          OpenBGPicLibrary,  OpenSpriteLibrary,         OpenMoveObjectLibrary,
                                          OpenTextLibrary,   OpenLayersLibrary,         OpenTransitionLibrary};
const std::vector<Opener> kReversed(kPlayerOrder.rbegin(), kPlayerOrder.rend());
const std::vector<Opener> kMixed = {OpenLayersLibrary, OpenBrushLibrary,      OpenTransitionLibrary,
                                    OpenTextLibrary,   OpenBGPicLibrary,      OpenDrawLibrary,
                                    OpenSpriteLibrary, OpenVectorGraphicsLibrary, OpenMoveObjectLibrary};

class InstalledHooks : public VmTest {
  protected:
    void TearDown() override {
        Close();
        VmTest::TearDown();
        RemoveHooksThroughLayers();
    }
    bool open = false;

    // The libraries' clean-up at exit, in the player's order.
    void Close() {
        if (!open) return;
        open = false;
        FreeAllBrushes(L);
        FreeAllBGPics(L);
        FreeAllPaths(L);
        FreeAllSprites(L);
        FreeTextLibrary(L);
        FreeTransitionLibraryState(L);
        FreeLayerLibraryState(L);
        FreeDrawLibraryBuffers(L);
    }
    // Opens the libraries in the order given on a fresh state.
    void OpenIn(const std::vector<Opener> &order) {
        Close();
        VmTest::TearDown();
        VmTest::SetUp();
        open = true;
        for (Opener opener : order) ASSERT_EQ(opener(L), 0);
    }
};

TEST_F(InstalledHooks, OnlyTheInstallersChangeWhatIsInstalled) {
    const Installed builtIn = Now();
    // The openers and closers install and remove nothing.
    OpenIn(kPlayerOrder);
    EXPECT_TRUE(Now() == builtIn);
    Close();
    EXPECT_TRUE(Now() == builtIn);

    InstallHooksThroughLayers();
    const Installed installed = Now();
    EXPECT_FALSE(Same(installed.layers, builtIn.layers));
    EXPECT_FALSE(Same(installed.picture, builtIn.picture));
    EXPECT_FALSE(Same(installed.window, builtIn.window));
    for (const auto *order : {&kPlayerOrder, &kReversed, &kMixed}) {
        OpenIn(*order);
        EXPECT_TRUE(Now() == installed);
        Close();
        EXPECT_TRUE(Now() == installed);
    }

    RemoveHooksThroughLayers();
    EXPECT_TRUE(Now() == builtIn);
}

using ClosedLayers = LayerDisplayTest;

TEST_F(ClosedLayers, TheCallbacksAnswerAsWithoutLayers) {
    ASSERT_NE(Brush(1, 8, 8, 0xFF0000), nullptr);
    ASSERT_EQ(Cmd("DisplayBrush", {1, 0, 0}), 0);
    ASSERT_EQ(Count(), 1);
    ASSERT_NE(GetLayerHooks()->composeDisplay(L, d), d->picture);
    // The clean-up at exit, with the display still open and layers on.
    FreeLayerLibraryState(L);
    EXPECT_EQ(GetLayerHooks()->composeDisplay(L, d), d->picture);
    EXPECT_EQ(GetSafeBltHooks()->backBitmap(d, 1), d->backBitmap[0]);
    EXPECT_EQ(GetLayerHooks()->countLayers(BGPic()), 0);
    // Drawing finds no layers to add to, and Cls no layers to free.
    EXPECT_EQ(Cmd("DisplayBrush", {1, 0, 0}), ERR_NOLAYERS);
    EXPECT_EQ(Call("Cls", [] {}), 0);
}

}  // namespace
}  // namespace cxtest
