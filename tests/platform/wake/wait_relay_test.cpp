// The relay of a display adapter's wait: while the main thread sleeps in
// an adapter, a socket the wait source names, or a message written into
// the wake-up pipe without the hook, turns the adapter's loop once; a
// source with something ready already makes no wait at all; a watch that
// ended calls nothing.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <thread>

#include "platform/os_wait_relay.h"
#include "platform/os_wake.h"

namespace {

std::atomic<int> g_turns{0};
int Turn(void) {
    g_turns++;
    return 1;
}

int g_socket[2] = {-1, -1};
bool g_readyAlready = false;
int Source(cxOsWaitItem *items, int max) {
    if (g_readyAlready) return -1;
    if (max >= 1) items[0] = {g_socket[0], POLLIN};
    return 1;
}

// Waits up to 5 s (a loaded machine) for the relay's call.
bool TurnedWithin(int before) {
    for (int i = 0; i < 500 && g_turns.load() == before; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return g_turns.load() != before;
}

class WaitRelay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe(g_socket), 0);
        ASSERT_TRUE(OsCreateWakePipe(nullptr, nullptr));
        OsSetForceEventLoopHook(Turn);
        OsSetWaitSource(Source);
        g_turns = 0;
        g_readyAlready = false;
    }
    void TearDown() override {
        OsSetWaitSource(nullptr);
        OsSetForceEventLoopHook(nullptr);
        OsStopWaitRelay();
        close(g_socket[0]);
        close(g_socket[1]);
        cxOsWakeMessage m;
        while (OsReadWakeMessage(&m)) {
        }
    }
};

TEST_F(WaitRelay, ASocketOrAPipeMessageTurnsTheLoopOnce) {
    ASSERT_EQ(OsBeginWaitRelay(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(g_turns.load(), 0) << "nothing ready: the relay waits";
    ASSERT_EQ(write(g_socket[1], "x", 1), 1);
    EXPECT_TRUE(TurnedWithin(0));
    // One turn a watch, though the socket stays readable.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(g_turns.load(), 1);
    OsEndWaitRelay();
    char c;
    ASSERT_EQ(read(g_socket[0], &c, 1), 1);

    // A message only the pipe carries (as the break signal writes it); the
    // relay reads it, so the next watch does not end at once.
    ASSERT_EQ(OsBeginWaitRelay(), 1);
    ASSERT_EQ(OsPostWakeMessage(CX_WAKE_PLAIN, 0), long(sizeof(cxOsWakeMessage)));
    EXPECT_TRUE(TurnedWithin(1));
    OsEndWaitRelay();
    ASSERT_EQ(OsBeginWaitRelay(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(g_turns.load(), 2);
    OsEndWaitRelay();
}

TEST_F(WaitRelay, AnEndedWatchCallsNothingAndAReadySourceMakesNoWatch) {
    ASSERT_EQ(OsBeginWaitRelay(), 1);
    OsEndWaitRelay();
    ASSERT_EQ(write(g_socket[1], "x", 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(g_turns.load(), 0);

    g_readyAlready = true;
    EXPECT_EQ(OsBeginWaitRelay(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(g_turns.load(), 0);
}

// A process that never stops the relay (a test, a plug-in host) leaves
// with the relay's thread still waiting for the next watch: the exit must
// not wait for it.
TEST_F(WaitRelay, AProcessLeavesWithTheRelayWaiting) {
    EXPECT_EXIT(
        {
            alarm(10);  // a hang ends in SIGALRM, not in the test's time-out
            if (OsBeginWaitRelay() != 1) std::_Exit(3);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the relay watches
            OsEndWaitRelay();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // and waits for the next watch
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
