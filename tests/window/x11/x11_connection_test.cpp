// The default X server: $DISPLAY, or the server named at start (the
// player's XSERVER option), which every connection that names none reaches.
#include <gtest/gtest.h>

// Xlib's macros after gtest's names.
#include "window/x11/x11_connection.h"

#include <cstdlib>
#include <string>

#include "tests/shell/e2e/private_x_server.h"

namespace {

class DefaultXServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char *d = getenv("DISPLAY")) saved_ = d, hadDisplay_ = true;
    }
    void TearDown() override {
        OsStopX11();
        if (hadDisplay_) setenv("DISPLAY", saved_.c_str(), 1);
        else unsetenv("DISPLAY");
    }
    std::string saved_;
    bool hadDisplay_ = false;
};

TEST_F(DefaultXServer, TheNamedServerStandsInForDisplay) {
    // The test connects again right after its last connection closed; a
    // server that resets then may drop the new client in its reset.
    cxe2e::PrivateXServer named("640x480x24", {"-noreset"}), other("640x480x24", {"-noreset"});
    if (named.display().empty() || other.display().empty()) GTEST_SKIP() << "no Xvfb";
    for (bool withDisplay : {false, true}) {
        SCOPED_TRACE(withDisplay ? "DISPLAY names another server" : "no DISPLAY");
        if (withDisplay) setenv("DISPLAY", other.display().c_str(), 1);
        else unsetenv("DISPLAY");
        OsPrepareX11(named.display().c_str());
        EXPECT_EQ(std::string(OsDefaultXServer()), named.display());
        for (const char *none : {static_cast<const char *>(nullptr), ""}) {
            cxOsXConnection *c = OsOpenXConnection(none);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(std::string(DisplayString(c->dpy)), named.display());
            // The same connection as the one that names the server.
            cxOsXConnection *same = OsOpenXConnection(named.display().c_str());
            EXPECT_EQ(same, c);
            OsReleaseXConnection(same);
            OsReleaseXConnection(c);
        }
        OsStopX11();
        EXPECT_EQ(std::string(OsDefaultXServer()), "");
    }
    // Without a name, $DISPLAY.
    setenv("DISPLAY", other.display().c_str(), 1);
    OsPrepareX11(nullptr);
    cxOsXConnection *c = OsOpenXConnection(nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::string(DisplayString(c->dpy)), other.display());
    OsReleaseXConnection(c);
}

}  // namespace
