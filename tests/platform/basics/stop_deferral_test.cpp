// Stop signals while deferred: noted, not handled, until the outermost
// deferral ends; then each reaches the handler that was there before, as
// often as it came (up to twice: a second one is a user who insists), and
// that handler stays. A signal the process ignores stays ignored.
#include "platform/os_stop_deferral.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace {

volatile sig_atomic_t g_hangups = 0;
void CountHangup(int) { g_hangups = g_hangups + 1; }

TEST(StopDeferral, SignalsWaitForTheOutermostDeferralAndReachTheHandlerBefore) {
    struct sigaction counting = {}, saved;
    counting.sa_handler = CountHangup;
    sigemptyset(&counting.sa_mask);
    ASSERT_EQ(sigaction(SIGHUP, &counting, &saved), 0);
    g_hangups = 0;
    {
        cxOsStopsDeferred outer;
        {
            cxOsStopsDeferred inner;
            raise(SIGHUP);
            raise(SIGHUP);
            raise(SIGHUP);
            EXPECT_EQ(g_hangups, 0);
        }
        EXPECT_EQ(g_hangups, 0);
    }
    EXPECT_EQ(g_hangups, 2);
    struct sigaction now;
    ASSERT_EQ(sigaction(SIGHUP, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, CountHangup);
    raise(SIGHUP);
    EXPECT_EQ(g_hangups, 3);

    // Ignored before: ignored while deferred and after.
    signal(SIGHUP, SIG_IGN);
    {
        cxOsStopsDeferred deferred;
        raise(SIGHUP);
    }
    ASSERT_EQ(sigaction(SIGHUP, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    sigaction(SIGHUP, &saved, nullptr);
}

}  // namespace
