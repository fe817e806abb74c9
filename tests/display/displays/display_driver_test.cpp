// The display's output driver and the requesters follow the adapters in
// the plug-in registry: taken up when one registers after the display's
// installer ran (the player's plug-ins start after it) or before it, and
// given back when the plug-in's hooks go or the installer is removed.
#include <gtest/gtest.h>

#include "display/display_hooks.h"
#include "display/driver.h"
#include "display/requesters.h"
#include "engine/plugins/plugin_registry.h"

namespace {

int g_fileRequests = 0;

const char *FileRequest(void *, const char *, const cxTagItem *) {
    ++g_fileRequests;
    return nullptr;
}

class DriverChoice : public ::testing::Test {
  protected:
    cxPlugin display_{}, requester_{};
    void SetUp() override {
        g_fileRequests = 0;
        display_.capabilities = CX_CAP_DISPLAYADAPTER;
        requester_.capabilities = CX_CAP_REQUESTERADAPTER;
        requester_.FileRequest = reinterpret_cast<cxPluginFunc>(FileRequest);
    }
    void TearDown() override {
        RemoveDisplayHooks();
        RemovePluginHooks(&display_);
        RemovePluginHooks(&requester_);
    }
    void Register() {
        SetPluginStartupPhase(1);
        ASSERT_EQ(RegisterDisplayAdapter(&display_, 0, nullptr), 0);
        ASSERT_EQ(RegisterRequesterAdapter(&requester_, CX_REQ_FILE), 0);
        SetPluginStartupPhase(0);
    }
    int AskForAFile() {
        cxFileRequestResult r;
        EXPECT_EQ(RunFileRequester(nullptr, nullptr, "t", "", "", "", 0, 0, &r), 0);
        return g_fileRequests;
    }
};

TEST_F(DriverChoice, AdaptersRegisteredAfterTheInstallerServeUntilTheirPluginGoes) {
    InstallDisplayHooks();
    EXPECT_EQ(DisplayDriver(), &kX11DisplayDriver);
    Register();
    EXPECT_EQ(DisplayDriver(), &kAdapterDisplayDriver);
    EXPECT_EQ(AskForAFile(), 1);
    RemovePluginHooks(&display_);
    EXPECT_EQ(DisplayDriver(), &kX11DisplayDriver);
}

TEST_F(DriverChoice, AdaptersRegisteredBeforeTheInstallerAreTakenUpByIt) {
    Register();
    InstallDisplayHooks();
    EXPECT_EQ(DisplayDriver(), &kAdapterDisplayDriver);
    EXPECT_EQ(AskForAFile(), 1);
    RemoveDisplayHooks();
    EXPECT_EQ(DisplayDriver(), &kX11DisplayDriver);
}

TEST_F(DriverChoice, ForgettingTheRegistryGivesTheBuiltInDriverBack) {
    InstallDisplayHooks();
    Register();
    ForgetCapabilityLists();
    EXPECT_EQ(DisplayDriver(), &kX11DisplayDriver);
}

}  // namespace
