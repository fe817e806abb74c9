// The frames the event pump runs for displays that animate: its waits wake
// at their next frames and its turns run the frames due, each with its
// display current; an idle wait still sleeps until something happens; a
// frame that turns the pump starts no other.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "display/display_record.h"
#include "display/events/event_pump.h"
#include "display/events/pump_frames.h"
#include "display/frame_hooks.h"
#include "engine/events/event_queue.h"
#include "engine/plugins/plugin_registry.h"
#include "engine/runtime/kernel.h"
#include "platform/os_wake.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// What the frames saw: their display and the current one during the call.
std::vector<std::pair<cxDisplay *, cxDisplay *>> g_frames;
const cxDisplay *g_animating = nullptr;
bool g_turnInFrame = false;
int64_t g_dueInFrame = -1;

int Animates(const cxDisplay *d) { return d == g_animating; }
void Frame(lua_State *L, cxDisplay *d) {
    g_frames.emplace_back(d, GetCurrentDisplay());
    if (g_turnInFrame) {
        // A frame that turns the pump: nothing starts another frame, and
        // no wait would wake for one.
        g_dueInFrame = NextPumpFrameDue();
        int code = 0;
        ProcessEvents(L, CX_PUMP_WAITING, 0, &code);
    }
}

int g_adapterWaits = 0;
int QuietHandleEvents(lua_State *, uint32_t, const cxTagItem *) { return 0; }
int CountedWaitEvents(lua_State *, uint32_t, const cxTagItem *) {
    g_adapterWaits++;
    return 0;
}

class PumpFrames : public ::testing::Test {
  protected:
    cxDisplay &one_ = *NewDisplayRecord(), &two_ = *NewDisplayRecord();
    void SetUp() override {
        FreeKernel();
        ASSERT_EQ(InitKernel(), 0);
        ResetEventPump();
        ASSERT_TRUE(OsCreateWakePipe(nullptr, nullptr));
        cxOsWakeMessage m;
        while (OsReadWakeMessage(&m)) {
        }
        LinkDisplay(&one_);
        LinkDisplay(&two_);
        SetCurrentDisplayRecord(&one_);
        g_frames.clear();
        g_animating = nullptr;
        g_turnInFrame = false;
        g_dueInFrame = -1;
        const cxDisplayFrameHooks hooks{Frame, nullptr, Animates, nullptr};
        SetDisplayFrameHooks(&hooks);
    }
    void TearDown() override {
        SetDisplayFrameHooks(nullptr);
        SetCurrentDisplayRecord(nullptr);
        UnlinkDisplay(&two_);
        UnlinkDisplay(&one_);
        free(&one_);
        free(&two_);
        ResetEventPump();
        FreeKernel();
    }
    // One waiting turn as the waiting commands make it; a wake-up posted
    // after `rescue` seconds ends a wait that nothing else would end.
    double WaitTurn(double rescue = 3.0) {
        std::atomic<bool> done{false};
        std::thread guard([&] {
            const auto t0 = Clock::now();
            while (!done && SecondsSince(t0) < rescue) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!done) OsPostWakeMessage(CX_WAKE_PLAIN, 0);
        });
        const auto t0 = Clock::now();
        EXPECT_EQ(WaitForEvent(nullptr, CX_PUMP_WAITING, 0, nullptr), 0);
        const double waited = SecondsSince(t0);
        done = true;
        guard.join();
        cxOsWakeMessage m;
        while (OsReadWakeMessage(&m)) {
        }
        int code = 0;
        EXPECT_EQ(ProcessEvents(nullptr, CX_PUMP_WAITING, 0, &code), 0);
        return waited;
    }
};

TEST_F(PumpFrames, WaitsWakeForTheFramesOfADisplayThatAnimatesAndRunThemWithItCurrent) {
    g_animating = &two_;
    // Due at once: it never had a frame.
    EXPECT_LT(WaitTurn(), 1.0);
    ASSERT_EQ(g_frames.size(), 1u);
    EXPECT_EQ(g_frames[0].first, &two_);
    EXPECT_EQ(g_frames[0].second, &two_);  // current for its frame...
    EXPECT_EQ(GetCurrentDisplay(), &one_);  // ...and the script's one after it
    // A turn right after it is not due another frame.
    int code = 0;
    EXPECT_EQ(ProcessEvents(nullptr, CX_PUMP_WAITEVENT, 0, &code), 0);
    EXPECT_EQ(g_frames.size(), 1u);
    // Waiting on, one frame a refresh: neither none nor one a turn.
    const auto t0 = Clock::now();
    int turns = 0;
    while (SecondsSince(t0) < 0.5) {
        EXPECT_LT(WaitTurn(), 1.0);
        ++turns;
    }
    const size_t frames = g_frames.size() - 1;
    EXPECT_GE(frames, 5u);
    EXPECT_LE(frames, 250u);  // 500 Hz is the fastest monitor believed
    for (const auto &f : g_frames) EXPECT_EQ(f.first, &two_);
    // The line hook's turns run them too: a script that computes without
    // waiting sees its draws move on.
    g_frames.clear();
    const auto t1 = Clock::now();
    while (SecondsSince(t1) < 0.2) {
        RequestLineHookTurn();
        EXPECT_EQ(EventLineHook(nullptr, nullptr, &code), 0);
    }
    EXPECT_GE(g_frames.size(), 2u);
}

TEST_F(PumpFrames, WithoutADisplayThatAnimatesAWaitSleepsUntilItIsWoken) {
    EXPECT_EQ(NextPumpFrameDue(), 0);
    const double waited = WaitTurn(0.3);
    EXPECT_GE(waited, 0.25);
    EXPECT_TRUE(g_frames.empty());
    // Nor without the hooks of a library that animates.
    g_animating = &one_;
    SetDisplayFrameHooks(nullptr);
    EXPECT_EQ(NextPumpFrameDue(), 0);
    EXPECT_GE(WaitTurn(0.3), 0.25);
    EXPECT_TRUE(g_frames.empty());
}

TEST_F(PumpFrames, AFrameThatTurnsThePumpStartsNoOther) {
    g_animating = &one_;
    g_turnInFrame = true;
    EXPECT_LT(WaitTurn(), 1.0);
    ASSERT_EQ(g_frames.size(), 1u);
    EXPECT_EQ(g_dueInFrame, 0);
    EXPECT_FALSE(IsDisplayFrameHookRunning());
    // A display closed meanwhile is left alone; the current one stays.
    g_animating = &two_;
    UnlinkDisplay(&two_);
    g_frames.clear();
    EXPECT_EQ(NextPumpFrameDue(), 0);
    int code = 0;
    ProcessEvents(nullptr, CX_PUMP_WAITING, 0, &code);
    EXPECT_TRUE(g_frames.empty());
    EXPECT_EQ(GetCurrentDisplay(), &one_);
    LinkDisplay(&two_);
}

TEST_F(PumpFrames, AnAdaptersWaitGivesWayToTheFrame) {
    cxPlugin adapter{};
    adapter.capabilities = CX_CAP_DISPLAYADAPTER;
    adapter.HandleEvents = QuietHandleEvents;
    adapter.WaitEvents = CountedWaitEvents;
    SetPluginStartupPhase(1);
    ASSERT_EQ(RegisterDisplayAdapter(&adapter, 0, nullptr), 0);
    SetPluginStartupPhase(0);
    g_adapterWaits = 0;
    uint32_t out = 0;
    g_animating = &one_;
    EXPECT_EQ(WaitForEvent(nullptr, 1, 42, &out), 0);
    EXPECT_EQ(out, 42u);
    EXPECT_EQ(g_adapterWaits, 0);
    int code = 0;
    EXPECT_EQ(ProcessEvents(nullptr, CX_PUMP_WAITING, 0, &code), 0);
    EXPECT_EQ(g_frames.size(), 1u);
    // Without it, the adapter waits as before.
    g_animating = nullptr;
    EXPECT_EQ(WaitForEvent(nullptr, 1, 42, &out), 0);
    EXPECT_EQ(g_adapterWaits, 1);
    RemovePluginHooks(&adapter);
}

}  // namespace
