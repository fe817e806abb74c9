// Real input through the X server: clicks injected with XTest reach the
// mouse waits and the script's handlers.
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "display/events/event_library.h"
#include "display/events/event_pump.h"
#include "engine/events/event_queue.h"
#include "platform/os_wake.h"
#include "tests/display/displays/display_fixture.h"

namespace {

const char *const kScript = R"(
.function h
.params 1
        SETGLOBAL 0 "lastmsg"
        RETURN 0 1
.end
        CLOSURE 0 h
        SETGLOBAL 0 "h"
        RETURN 0 1
)";

// Fixture with a real window: display 1 is opened at 200×150 and selected, and a second
// connection, tdpy, to the same server moves the pointer and injects input through XTest, so the
// player sees it as input from the server.
class EventsX11 : public cxtest::DisplayTest {
protected:
    cxDisplay *d = nullptr;
    ::Display *tdpy = nullptr;

    void SetUp() override {
        // The opener is set before the base SetUp and taken out in TearDown after CleanupEvents,
        // so the "event" library is registered for the whole test.
        SetScriptLibraryOpener("event", OpenEventLibrary);
        cxtest::DisplayTest::SetUp();
        // Everything below needs a real window, so without a server the test is skipped, not
        // failed.
        if (!HaveX()) GTEST_SKIP() << "no X server";
        ASSERT_EQ(InitKernel(), 0);
        // At 200×150, each position used below, (40, 30), (60, 50), (50, 40) and (20, 20), lies
        // inside the window.
        ASSERT_EQ(Create(1, {{"width", 200.0}, {"height", 150.0}}), 0);
        ASSERT_EQ(Cmd("OpenDisplay", {1}), 0);
        ASSERT_EQ(Cmd("SelectDisplay", {1}), 0);
        d = Display(1);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(RunAsm(kScript), 0);
        // XOpenDisplay(nullptr) connects to the server named by DISPLAY, the one the player's
        // window lives on.
        tdpy = XOpenDisplay(nullptr);
        ASSERT_NE(tdpy, nullptr);
    }
    void TearDown() override {
        if (tdpy) XCloseDisplay(tdpy);
        CleanupEvents(L);
        SetScriptLibraryOpener("event", nullptr);
        FreeEventQueue(L);
        cxtest::DisplayTest::TearDown();
    }
    // From another thread after a pause: pointer into the window, click.
    std::thread ClickLater(int x, int y) {
        // The window handle is read on the calling thread before the thread starts, so the thread
        // never reads d.
        const Window win = OsGetDisplayWindow(&d->os)->window;
        return std::thread([this, win, x, y] {
            // The pause gives the main thread time to enter its wait before any input is sent.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // With win as the destination, the pointer goes to (x, y) in the window's coordinates;
            // each XSync pushes the request to the server before the next pause.
            XWarpPointer(tdpy, None, win, 0, 0, 0, 0, x, y);
            XSync(tdpy, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Button 1 is pressed, then released 50 ms later: a left click at the warped position.
            XTestFakeButtonEvent(tdpy, 1, True, 0);
            XSync(tdpy, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            XTestFakeButtonEvent(tdpy, 1, False, 0);
            XSync(tdpy, False);
        });
    }
};

TEST_F(EventsX11, WaitEventReturnsAfterAClick) {
    ASSERT_EQ(Call("InstallEventHandler",
                   [&] {
                       lua_newtable(L);
                       lua_pushstring(L, "onmousedown");
                       lua_pushstring(L, "h");
                       lua_gettable(L, LUA_GLOBALSINDEX);
                       lua_settable(L, -3);
                   }),
              0);
    std::thread t = ClickLater(40, 30);
    // Call blocks the main thread until the click ends the wait; the helper is joined only
    // afterwards.
    const int err = Call("WaitEvent");
    t.join();
    ASSERT_EQ(err, 0);
    lua_pushstring(L, "action");
    lua_gettable(L, 1);
    EXPECT_STREQ(lua_tostring(L, -1), "OnMouseDown");
    // MouseX and MouseY leave their result at stack index 1 and must give the warped position.
    ASSERT_EQ(Call("MouseX"), 0);
    EXPECT_EQ(lua_tonumber(L, 1), 40);
    ASSERT_EQ(Call("MouseY"), 0);
    EXPECT_EQ(lua_tonumber(L, 1), 30);
}

TEST_F(EventsX11, WaitLeftMouseSwallowsTheClick) {
    ASSERT_EQ(Call("InstallEventHandler",
                   [&] {
                       lua_newtable(L);
                       lua_pushstring(L, "onmouseup");
                       lua_pushstring(L, "h");
                       lua_gettable(L, LUA_GLOBALSINDEX);
                       lua_settable(L, -3);
                   }),
              0);
    std::thread t = ClickLater(60, 50);
    const int err = Call("WaitLeftMouse");
    t.join();
    ASSERT_EQ(err, 0);
    // mouseButtons[0] is the left button, and it is up again: the wait took the release as well as
    // the press.
    EXPECT_EQ(d->os.mouseButtons[0], 0u);
    // The release that ended the wait reaches no handler.
    ASSERT_EQ(Call("CheckEvent"), 0);
    // CheckEvent's "triggered" is 0 because no OnMouseUp handler ran for that release.
    lua_pushstring(L, "triggered");
    lua_gettable(L, 1);
    EXPECT_EQ(lua_tonumber(L, -1), 0);
}

// Keys typed through the server: another key does not end the wait, the
// named key's press and release do, and the queue is empty afterwards.
TEST_F(EventsX11, WaitKeyDownWaitsForTheNamedKey) {
    const Window win = OsGetDisplayWindow(&d->os)->window;
    const KeyCode j = XKeysymToKeycode(tdpy, XK_j), k = XKeysymToKeycode(tdpy, XK_k);
    // typedK is set just before k's press, so a wait that ended on j alone leaves afterK false.
    std::atomic<bool> typedK{false};
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        XWarpPointer(tdpy, None, win, 0, 0, 0, 0, 20, 20);
        // Focus goes to the window so the key events are delivered to it.
        XSetInputFocus(tdpy, win, RevertToPointerRoot, CurrentTime);
        XSync(tdpy, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (KeyCode code : {j, k}) {
            if (code == k) typedK = true;
            XTestFakeKeyEvent(tdpy, code, True, 0);
            XSync(tdpy, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            XTestFakeKeyEvent(tdpy, code, False, 0);
            XSync(tdpy, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const int err = Call("WaitKeyDown", [&] { lua_pushstring(L, "k"); });
    // Read before the join, while typing may still go on: it records whether k had started when
    // the wait returned.
    const bool afterK = typedK.load();
    t.join();
    ASSERT_EQ(err, 0);
    EXPECT_TRUE(afterK) << "j alone ended the wait";
    EXPECT_EQ(d->os.keyStates['k'], 0);
    cxEventInfo info{};
    EXPECT_EQ(FetchEvent(L, 0, &info, 0), 0u);
}

// Clicks and taps whose press and release reach the player in one pump
// turn: the wait's first turn sends them itself, through the test's own
// connection and synchronously, before it reads input. Each must end its
// wait; one that is missed is ended after a long while by a slow click of
// a watchdog and counted.
std::atomic<bool> g_tapOnNextTurn{false};
std::function<void()> g_tap;

// Pointer and focus are set once, before all cases.
TEST_F(EventsX11, WaitsTakeAPressAndReleaseReadInOneTurn) {
    const Window win = OsGetDisplayWindow(&d->os)->window;
    XWarpPointer(tdpy, None, win, 0, 0, 0, 0, 50, 40);
    XSetInputFocus(tdpy, win, RevertToPointerRoot, CurrentTime);
    XSync(tdpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const KeyCode k = XKeysymToKeycode(tdpy, XK_k);
    struct Case {
        const char *command;
        unsigned button; // 0: the key k
    } cases[] = {{"WaitLeftMouse", 1}, {"WaitRightMouse", 3}, {"WaitMidMouse", 2}, {"WaitKeyDown", 0}};
    // The hook runs on every pump turn; exchange(false) makes g_tap run only on the first turn
    // after the flag is set.
    SetPumpTurnHookForTests([](lua_State *) {
        if (g_tapOnNextTurn.exchange(false)) g_tap();
    });
    for (const Case &c : cases) {
        auto press = [&](bool down) {
            if (c.button)
                XTestFakeButtonEvent(tdpy, c.button, down, 0);
            else
                XTestFakeKeyEvent(tdpy, k, down, 0);
        };
        // Press and release go out before a single XSync, so both reach the player together.
        g_tap = [&] {
            press(true);
            press(false);
            XSync(tdpy, False);
        };
        int missed = 0;
        for (int i = 0; i < 5; i++) {
            std::atomic<bool> ended{false}, rescued{false};
            std::thread watchdog([&] {
                // The watchdog waits up to 100 × 50 ms, 5 s, for the wait to end. It then clicks
                // slowly on a connection of its own.
                for (int t = 0; t < 100 && !ended; t++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (ended) return;
                rescued = true;
                ::Display *own = XOpenDisplay(nullptr);
                for (bool down : {true, false}) {
                    if (c.button)
                        XTestFakeButtonEvent(own, c.button, down, 0);
                    else
                        XTestFakeKeyEvent(own, k, down, 0);
                    XSync(own, False);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                XCloseDisplay(own);
            });
            // The flag is set before the wake, so the turn that the wake brings sends the tap.
            g_tapOnNextTurn = true;
            OsWakeMainThread();  // the first turn comes at once
            const int err = Call(c.command, [&] {
                if (!c.button) lua_pushstring(L, "k");
            });
            // Set once the command returns, which stops the watchdog's loop.
            ended = true;
            watchdog.join();
            EXPECT_EQ(err, 0) << c.command;
            if (rescued) missed++;
        }
        EXPECT_EQ(missed, 0) << c.command << ": quick presses missed of 5";
    }
    SetPumpTurnHookForTests(nullptr);
}

}  // namespace
