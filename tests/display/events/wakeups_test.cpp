// A wait never sleeps while work is due, whoever read the wake-up that
// announced it: the line hook's pump turns read the wake-up pipe while the
// script works, so a wait cannot count on finding the message still there.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "display/events/event_notices.h"
#include "display/events/event_pump.h"
#include "platform/os_linegate.h"
#include "platform/os_wake.h"
#include "tests/display/events/event_fixture.h"

namespace {

using namespace std::chrono_literals;

// fire: due = 1. fireonce: the same for interval 1, which it clears.
// work(n): n turns of a loop whose back jump is a new line for the hook.
// pause(i): due = 0; work(arm(i)); While Not due WaitEvent() Wend.
const char *const kPauses = R"(
.function fire
.params 1
        LOADK 1 #1
        SETGLOBAL 1 "due"
        RETURN 0 1
.end
.function fireonce
.params 1
        GETGLOBAL 1 "clearinterval"
        LOADK 2 #1
        CALL 1 2 1
        LOADK 1 #1
        SETGLOBAL 1 "due"
        RETURN 0 1
.end
.function work
.params 1
        LOADK 1 #0
        MOVE 2 0
        LOADK 3 #1
        LOADK 4 #0
        JMP check
body:   ADD 4 4 #1
check:  FORLOOP 1 body
        RETURN 0 1
.end
.function pause
.params 1
        LOADK 1 #0
        SETGLOBAL 1 "due"
        GETGLOBAL 1 "arm"
        MOVE 2 0
        CALL 1 2 2
        GETGLOBAL 2 "work"
        MOVE 3 1
        CALL 2 2 1
wait:   GETGLOBAL 1 "due"
        EQ 1 1 #1
        JMP done
        GETGLOBAL 1 "waitevent"
        CALL 1 1 1
        JMP wait
done:   RETURN 0 1
.end
        CLOSURE 0 fire
        SETGLOBAL 0 "fire"
        CLOSURE 0 fireonce
        SETGLOBAL 0 "fireonce"
        CLOSURE 0 work
        SETGLOBAL 0 "work"
        CLOSURE 0 pause
        SETGLOBAL 0 "pause"
        RETURN 0 1
)";

// Counts stalls: when `progress` has not moved for a long time (far beyond
// any pause, even on a loaded machine), a wait is taken to be asleep for
// good; the watchdog notes it and keeps waking the main thread so that the
// test can end and report instead of hanging.
class Watchdog {
public:
    explicit Watchdog(const std::atomic<int> &progress) : progress_(progress), thread_([this] { Run(); }) {}
    ~Watchdog() {
        done_ = true;
        thread_.join();
    }
    bool Stalled() const { return stalled_; }

private:
    void Run() {
        constexpr auto kLimit = 15s;
        int last = progress_.load();
        auto since = std::chrono::steady_clock::now();
        while (!done_) {
            std::this_thread::sleep_for(50ms);
            if (stalled_) {
                OsWakeMainThread();
                continue;
            }
            if (progress_.load() != last) {
                last = progress_.load();
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since > kLimit) {
                stalled_ = true;
            }
        }
    }
    const std::atomic<int> &progress_;
    std::atomic<bool> done_{false}, stalled_{false};
    std::thread thread_;
};

class Wakeups : public cxtest::Events {
protected:
    void SetUp() override {
        Events::SetUp();
        ASSERT_EQ(RunAsm(kPauses), 0);
        // The pipe exists from the player's start-up on: a timer's wake-up
        // posted before it exists would be lost.
        ASSERT_TRUE(OsCreateWakePipe(nullptr, nullptr));
        // Nothing left over in the pipe from earlier tests of the process.
        int code = 0;
        ProcessEvents(L, CX_PUMP_WAITING, 0, &code);
    }
    int SetTimer(const char *command, double id, double ms, const char *fn = "h") {
        return Call(command, [&] {
            lua_pushnumber(L, id);
            lua_pushstring(L, fn);
            lua_gettable(L, LUA_GLOBALSINDEX);
            lua_pushnumber(L, ms);
        });
    }
    // What the line hook does while the script works: a pump turn.
    void LineHookTurn() {
        int code = 0;
        EXPECT_EQ(ProcessEvents(L, CX_PUMP_LINEHOOK, 0, &code), 0);
    }

    // The handler served last was a queued event's: the dispatcher's cycle
    // stands past its timer phase. A timer set then fires, and a line-hook
    // turn reads its wake-up before the script looks: the look must still
    // find it. (Nothing else posts here, so the wake-up waited for is the
    // timer's.)
    void ServedAfterTheLineHookReadItsWakeUp(const char *command, const char *action) {
        ASSERT_EQ(Install({"onmousedown"}), 0);
        ASSERT_EQ(PostEvent(d, 1, 0, 0, 1, nullptr), 1);
        ASSERT_EQ(Call("WaitEvent"), 0);
        ASSERT_EQ(Field(1, "action"), "OnMouseDown");
        ASSERT_EQ(SetTimer(command, 2, 5), 0);
        ASSERT_EQ(WaitForEvent(L, 0, 0, nullptr), 0);  // the timer thread's wake-up
        LineHookTurn();
        EXPECT_EQ(CheckAction(), action);
        EXPECT_EQ(Field(1, "id"), "2");
    }
};

TEST_F(Wakeups, ATimeoutWhoseWakeUpTheLineHookReadIsServedByTheNextLook) {
    ServedAfterTheLineHookReadItsWakeUp("SetTimeout", "Timeout");
}

TEST_F(Wakeups, AnIntervalWhoseWakeUpTheLineHookReadIsServedByTheNextLook) {
    ServedAfterTheLineHookReadItsWakeUp("SetInterval", "Interval");
}

// Script code that a plug-in runs from inside the dispatcher's look (an
// internal function event) turns the pump through the line hook: the
// timeout it set fires meanwhile and that turn reads the wake-up, after the
// look passed the timers. WaitEvent must look again rather than sleep.
int SetTimeoutAndTakeItsWakeUp(lua_State *L, void *) {
    lua_pushstring(L, "settimeout");
    lua_gettable(L, LUA_GLOBALSINDEX);
    lua_pushnumber(L, 3);
    lua_pushstring(L, "h");
    lua_gettable(L, LUA_GLOBALSINDEX);
    lua_pushnumber(L, 1);
    lua_call(L, 3, 0);
    WaitForEvent(L, 0, 0, nullptr);
    int code = 0;
    ProcessEvents(L, CX_PUMP_LINEHOOK, 0, &code);
    return 0;
}

TEST_F(Wakeups, AWakeUpReadByAPumpTurnInsideTheLookDoesNotPutTheWaitToSleep) {
    auto *f = static_cast<cxEventFunction *>(malloc(sizeof(cxEventFunction)));
    f->function = SetTimeoutAndTakeItsWakeUp;
    f->argument = nullptr;
    ASSERT_EQ(PostEvent(nullptr, 24, 0, 0, 0, f), 1);
    std::atomic<int> progress{0};
    int err = -1;
    {
        Watchdog watchdog(progress);
        err = Call("WaitEvent");
        EXPECT_FALSE(watchdog.Stalled()) << "WaitEvent slept with the timeout fired";
    }
    ASSERT_EQ(err, 0);
    EXPECT_EQ(Field(1, "action"), "Timeout");
    EXPECT_EQ(Field(1, "id"), "3");
}

// The slideshow's loop, a thousand times, the real line hook enabled and
// disabled by turns (every amount of work meets both): SetTimeout(1,
// fire, 5), SetInterval(1, fireonce, 5) (its
// handler clears it), or what another thread posts 5 ms after asking (a
// queued mouse press and a sound notice by turns: the notices come before
// the queue in the dispatcher's cycle), then 0 to 12.5 ms of script work in
// quarter steps (either side of the 5 ms, without making the soak minutes
// long on a busy machine), then
// While Not due WaitEvent() Wend. Every wait must end. (An interval fires
// on until served, so a wait that missed it ends at its next period: the
// interval test above shows the miss itself.)
enum class Source { Timeout, Interval, Posted };

class WakeupSoak : public Wakeups, public ::testing::WithParamInterface<Source> {
protected:
    static inline WakeupSoak *self = nullptr;
    double itersPerMs = 1;
    std::atomic<int> progress{0};
    std::mutex lock;
    std::condition_variable asked;
    int requests = 0;
    bool quit = false;

    void SetUp() override {
        Wakeups::SetUp();
        if (HasFatalFailure()) return;
        self = this;
        lua_register(L, "arm", Arm);
        lua_sethook(L, EventLineHook, LUA_MASKLINE, 0);
        lua_sethookgate(L, OsLineHookGate());
        ASSERT_EQ(OsStartLineHookPulse(CX_LINEHOOK_INTERVAL_MS), 0);
        ASSERT_EQ(Install({"onmousedown", "onsampleend"}, "fire"), 0);
        // How many turns of work make a millisecond on this machine, now:
        // only the spread of the pauses depends on it, not the verdict.
        double best = 1e9;
        constexpr int kProbe = 200000;
        for (int i = 0; i < 3; i++) {
            const auto start = std::chrono::steady_clock::now();
            ASSERT_EQ(Call("work", [&] { lua_pushnumber(L, kProbe); }), 0);
            best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        itersPerMs = std::max(1.0, kProbe / std::max(best, 0.001));
    }
    void TearDown() override {
        OsStopLineHookPulse();
        lua_sethookgate(L, nullptr);
        lua_sethook(L, nullptr, 0, 0);
        SetKernelTags(L, CX_KTAG_LINEHOOKOFF, 0, CX_KTAG_END);
        self = nullptr;
        Wakeups::TearDown();
    }

    // arm(i): starts what ends pause i and answers its amount of work.
    static int Arm(lua_State *L) {
        const int i = int(lua_tonumber(L, 1));
        switch (GetParam()) {
        case Source::Timeout:
        case Source::Interval: {
            const bool timeout = GetParam() == Source::Timeout;
            lua_pushstring(L, timeout ? "settimeout" : "setinterval");
            lua_gettable(L, LUA_GLOBALSINDEX);
            lua_pushnumber(L, 1);
            lua_pushstring(L, timeout ? "fire" : "fireonce");
            lua_gettable(L, LUA_GLOBALSINDEX);
            lua_pushnumber(L, 5);
            lua_call(L, 3, 0);
            break;
        }
        case Source::Posted: {
            std::lock_guard<std::mutex> hold(self->lock);
            self->requests++;
            self->asked.notify_one();
            break;
        }
        }
        lua_pushnumber(L, double(i % 51) * 0.25 * self->itersPerMs);
        return 1;
    }
    // 5 ms after each request: a left-button press on the display, or the
    // end of a sample.
    void Poster() {
        std::unique_lock<std::mutex> hold(lock);
        for (int n = 0;; n++) {
            asked.wait(hold, [&] { return requests > 0 || quit; });
            if (quit) return;
            requests--;
            hold.unlock();
            std::this_thread::sleep_for(5ms);
            if (n % 2) {
                cxEventNotice notice{};
                notice.kind = CX_NOTICE_SAMPLEEND;
                notice.id = {1, nullptr};
                notice.userData = -1;
                EXPECT_EQ(PostEventNotice(&notice), 0);
            } else {
                EXPECT_EQ(PostEvent(d, 1, 0, 0, 1, nullptr), 1);
                OsWakeMainThread();
            }
            hold.lock();
        }
    }
};

TEST_P(WakeupSoak, EveryWaitEnds) {
    std::thread poster;
    if (GetParam() == Source::Posted) poster = std::thread([this] { Poster(); });
    int stalledAt = -1, err = 0;
    {
        Watchdog watchdog(progress);
        for (int i = 0; i < 1000 && !err; i++) {
            // On for two pauses, off for two (as DisableLineHook): the posted
            // kinds alternate too, and each meets the hook both ways.
            SetKernelTags(L, CX_KTAG_LINEHOOKOFF, (i / 2) % 2, CX_KTAG_END);
            err = Call("pause", [&] { lua_pushnumber(L, i); });
            if (watchdog.Stalled()) {
                stalledAt = i;
                break;
            }
            progress++;
        }
    }
    if (poster.joinable()) {
        {
            std::lock_guard<std::mutex> hold(lock);
            quit = true;
        }
        asked.notify_one();
        poster.join();
    }
    EXPECT_EQ(err, 0);
    EXPECT_EQ(stalledAt, -1) << "a wait slept with its work due, pause " << stalledAt;
    EXPECT_EQ(progress.load(), 1000);
}

std::string SoakName(const ::testing::TestParamInfo<Source> &info) {
    static const char *const names[] = {"Timeout", "Interval", "Posted"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Sources, WakeupSoak,
                         ::testing::Values(Source::Timeout, Source::Interval, Source::Posted), SoakName);

}  // namespace
