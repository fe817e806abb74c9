// When the player may show dialogs of its own: the unattended mark's values
// and GTK's presence.
#include <cstdlib>
#include <string>

#include "display/own_requesters.h"
#include "window/gtk/os_requesters.h"
#include "tests/display/displays/display_fixture.h"

namespace {

class OwnDialogs : public cxtest::DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        if (const char *v = getenv(CX_UNATTENDED_VARIABLE)) saved_ = v, hadValue_ = true;
    }
    void TearDown() override {
        if (hadValue_)
            setenv(CX_UNATTENDED_VARIABLE, saved_.c_str(), 1);
        else
            unsetenv(CX_UNATTENDED_VARIABLE);
        OsSetGtkDisabled(0);
        DisplayTest::TearDown();
    }
    std::string saved_;
    bool hadValue_ = false;
};

TEST_F(OwnDialogs, TheUnattendedMarkAndGtkDecide) {
    if (!OsHasGtkRequesters()) GTEST_SKIP() << "no GTK 2 or no X server";
    struct Case {
        const char *value;  // null: not set
        int allowed;
    } cases[] = {{nullptr, 1}, {"", 1}, {"0", 1}, {"1", 0}, {"yes", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv(CX_UNATTENDED_VARIABLE, c.value, 1);
        else
            unsetenv(CX_UNATTENDED_VARIABLE);
        EXPECT_EQ(PlayerDialogsAllowed(), c.allowed);
    }
    // Without GTK's dialogs nothing is shown, whatever the mark says.
    unsetenv(CX_UNATTENDED_VARIABLE);
    OsSetGtkDisabled(1);
    EXPECT_EQ(PlayerDialogsAllowed(), 0);
}

}  // namespace
