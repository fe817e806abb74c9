// Handlers installed by the script, the dispatcher's order and one handler
// per call, and the WaitEvent/CheckEvent/CheckEvents commands.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "display/events/dispatcher.h"
#include "display/events/event_library.h"
#include "display/events/event_sources.h"
#include "errors/error_codes.h"
#include "engine/events/event_queue.h"
#include "engine/runtime/kernel.h"
#include "platform/os_wake.h"
#include "tests/display/events/event_fixture.h"

namespace {

using cxtest::Events;
using cxtest::g_udp;
using cxtest::g_connect;
using cxtest::g_data;
using cxtest::g_close;

// CheckEvent serves one event and returns a table holding action, triggered, nresults and the
// event's id, plus a results table when the handler returned values.
TEST_F(Events, CheckEventReturnsTheHandlersResults) {
    ASSERT_EQ(Install({"onmousedown"}), 0);
    ASSERT_EQ(PostEvent(d, 1, 10, 20, 1, nullptr), 1);
    ASSERT_EQ(Call("CheckEvent"), 0);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(Field(1, "action"), "OnMouseDown");
    EXPECT_EQ(Field(1, "triggered"), "1");
    EXPECT_EQ(Field(1, "nresults"), "2");
    EXPECT_EQ(Field(1, "id"), "1");
    lua_pushstring(L, "results");
    lua_gettable(L, 1);
    ASSERT_TRUE(lua_istable(L, 2));
    // results is indexed from 0: the handler's first return value, "a", is at 0 and its second, 7,
    // is at 1, which gives nresults 2.
    lua_pushnumber(L, 0);
    lua_gettable(L, 2);
    EXPECT_STREQ(lua_tostring(L, -1), "a");
    lua_pushnumber(L, 1);
    lua_gettable(L, 2);
    EXPECT_EQ(lua_tonumber(L, -1), 7);
    // Last reads the table the handler itself received, which also carries a timestamp.
    EXPECT_EQ(Last("action"), "OnMouseDown");
    EXPECT_EQ(Last("id"), "1");
    EXPECT_NE(Last("timestamp"), "<nil>");
    EXPECT_EQ(Last("x"), "<nil>"); // plain display messages carry no position
}

// With nothing queued a table is still returned, with triggered 0, an empty action and no results
// field.
TEST_F(Events, CheckEventWithNothingQueued) {
    ASSERT_EQ(Call("CheckEvent"), 0);
    EXPECT_EQ(Field(1, "triggered"), "0");
    EXPECT_EQ(Field(1, "action"), "");
    EXPECT_EQ(Field(1, "nresults"), "0");
    EXPECT_EQ(Field(1, "results"), "<nil>");
}

TEST_F(Events, OneHandlerPerCallInTheDispatchersOrder) {
    ASSERT_EQ(Install({"onmousedown", "onmouseup", "onkeydown", "onmousemove", "onconnect", "onreceivedata",
                       "onreceiveudpdata", "ondisconnect", "sizewindow"}),
              0);
    PostEvent(d, 1, 1, 2, 1, nullptr);
    PostEvent(d, 7, 0, 0, 0, nullptr); // closewindow: not installed, consumed silently
    PostEvent(d, 3, 1, 0, 'q', nullptr);
    PostEvent(d, 5, 300, 200, 0, nullptr);
    PostEvent(d, 1, 1, 2, 0, nullptr);
    // A set pointerMoved flag with a position stands for a mouse move. The move is served before
    // anything queued and the flag is cleared once served.
    d->os.pointerMoved = 1;
    d->os.mouseX = 33;
    d->os.mouseY = 44;
    // These fixture flags supply the network events. The order below puts all four between the
    // move and the queue, with UDP data first.
    g_udp = g_connect = g_data = g_close = 1;
    const char *order[] = {"OnMouseMove", "OnReceiveUDPData", "OnConnect", "OnReceiveData", "OnDisconnect",
                           "OnMouseDown", "OnKeyDown", "SizeWindow", "OnMouseUp", ""};
    for (const char *want : order) {
        // calls must grow by exactly one per CheckAction, and by none once the empty action shows
        // nothing is left. The closewindow event in between adds no call.
        const int before = calls;
        EXPECT_EQ(CheckAction(), want);
        EXPECT_EQ(calls - before, *want ? 1 : 0) << want;
        if (!strcmp(want, "OnMouseMove")) {
            EXPECT_EQ(Last("x"), "33");
            EXPECT_EQ(Last("y"), "44");
            EXPECT_EQ(d->os.pointerMoved, 0u);
        }
        if (!strcmp(want, "OnConnect")) {
            // The values 5, 6 and 41 come from the fixture's network source, not from anything
            // posted here.
            EXPECT_EQ(Last("serverid"), "5");
            EXPECT_EQ(Last("clientid"), "6");
        }
        if (!strcmp(want, "OnReceiveUDPData")) {
            EXPECT_EQ(Last("id"), "41");
        }
        if (!strcmp(want, "OnKeyDown")) {
            EXPECT_EQ(Last("key"), "q");
        }
        if (!strcmp(want, "SizeWindow")) {
            // For type 5, the posted x and y, 300 and 200, become width and height.
            EXPECT_EQ(Last("width"), "300");
            EXPECT_EQ(Last("height"), "200");
        }
    }
}

TEST_F(Events, CheckEventsServesEverythingQueued) {
    // Five presses and one wheel-up (type 11) make 6 calls. The right-button press is consumed
    // with no call, so the queue ends empty and CheckEvents leaves nothing on the stack.
    ASSERT_EQ(Install({"onmousedown", "onwheelup"}), 0);
    for (int i = 0; i < 5; i++) PostEvent(d, 1, 0, 0, 1, nullptr);
    PostEvent(d, 11, 0, 0, 0, nullptr);
    PostEvent(d, 2, 0, 0, 1, nullptr); // right button: no handler
    ASSERT_EQ(Call("CheckEvents"), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(calls, 6);
    EXPECT_EQ(Last("action"), "OnWheelUp");
    EXPECT_EQ(Queued(), 0u);
}

TEST_F(Events, InstallEventHandlerTable) {
    // Not a table, and a field that is neither a function nor a number.
    EXPECT_EQ(Call("InstallEventHandler", [&] { lua_pushnumber(L, 1); }), ERR_TABEXPECTED);
    // bad 0 gives a string and bad 1 a table as the handler value, and both fail before anything
    // is installed.
    for (int bad = 0; bad < 2; bad++) {
        EXPECT_EQ(Call("InstallEventHandler",
                       [&] {
                           lua_newtable(L);
                           lua_pushstring(L, "onmousemove");
                           if (bad) lua_newtable(L); else lua_pushstring(L, "x");
                           lua_settable(L, -3);
                       }),
                  ERR_FUNCEXPECTED);
    }
    // User data travels with the handler; a number removes it; nil keeps.
    ASSERT_EQ(Call("InstallEventHandler",
                   [&] {
                       lua_newtable(L);
                       lua_pushstring(L, "onmousedown");
                       lua_pushstring(L, "h");
                       lua_gettable(L, LUA_GLOBALSINDEX);
                       lua_settable(L, -3);
                       // The second argument, "ud", stays with the handler and reaches it as the
                       // userdata field.
                       lua_pushstring(L, "ud");
                   }),
              0);
    PostEvent(d, 1, 0, 0, 1, nullptr);
    EXPECT_EQ(CheckAction(), "OnMouseDown");
    EXPECT_EQ(Last("userdata"), "ud");
    // An empty table changes nothing: the installed handler and its user data stay.
    ASSERT_EQ(Install({}), 0);
    PostEvent(d, 1, 0, 0, 1, nullptr);
    EXPECT_EQ(CheckAction(), "OnMouseDown");
    ASSERT_EQ(Call("InstallEventHandler",
                   [&] {
                       lua_newtable(L);
                       lua_pushstring(L, "OnMouseDown"); // names are lower case
                       lua_pushnumber(L, 0);
                       lua_settable(L, -3);
                       lua_pushstring(L, "onmousedown");
                       lua_pushnumber(L, 0);
                       // Only the lower-case key counts. A 0 there unreferences both the handler
                       // and its user data, leaving each slot at -1.
                       lua_settable(L, -3);
                   }),
              0);
    PostEvent(d, 1, 0, 0, 1, nullptr);
    EXPECT_EQ(CheckAction(), "");
    EXPECT_EQ(d->handlers[CX_SLOT_ONMOUSEDOWN].function, -1);
    EXPECT_EQ(d->handlers[CX_SLOT_ONMOUSEDOWN].userData, -1);
}

TEST_F(Events, WaitEventInsideAHandlerIsWrongUsage) {
    // The handler installed here calls WaitEvent, so CheckEvent fails with ERR_WRONGUSAGE while
    // serving the press.
    ASSERT_EQ(Install({"onmousedown"}, "w"), 0);
    PostEvent(d, 1, 0, 0, 1, nullptr);
    PostEvent(d, 1, 0, 0, 0, nullptr);
    EXPECT_EQ(Call("CheckEvent"), ERR_WRONGUSAGE);
    int nesting = -1;
    // After the failure the callback nesting count is back to 0, so later dispatches are not
    // treated as nested.
    GetKernelTags(L, CX_KTAG_CALLBACKNESTING, &nesting, CX_KTAG_END);
    EXPECT_EQ(nesting, 0);
    // The failing handler's event is gone; the cycle goes on with the next.
    ASSERT_EQ(Install({"onmouseup"}), 0);
    EXPECT_EQ(CheckAction(), "OnMouseUp");
}

TEST_F(Events, HandlerThatClearsTheQueueOrRemovesItself) {
    ASSERT_EQ(Install({"onmousedown"}), 0);
    // The probe body empties the queue and drops its own registry reference, setting the slot to
    // -1 so no later event reaches it.
    cxtest::ProbeBody() = [this](lua_State *Ls) {
        calls++;
        DropEvents(Ls, CX_EVENT_DROP_ALL, 1);
        luaL_unref(Ls, LUA_REGISTRYINDEX, d->handlers[CX_SLOT_ONMOUSEDOWN].function);
        d->handlers[CX_SLOT_ONMOUSEDOWN].function = -1;
        return 0;
    };
    for (int i = 0; i < 3; i++) PostEvent(d, 1, 0, 0, 1, nullptr);
    // Three presses are queued but only one call happens, because CheckEvents stops once the queue
    // is empty.
    ASSERT_EQ(Call("CheckEvents"), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Queued(), 0u);
}

TEST_F(Events, EndOfRunAndEventsOfFreedDisplays) {
    ASSERT_EQ(Install({"onmousedown"}), 0);
    ASSERT_EQ(Create(2), 0);
    cxDisplay *other = Display(2);
    // Display 2's press is queued first but runs no handler after FreeDisplay. The type 23 event,
    // posted with no display, then ends the check with ERR_USERABORT.
    PostEvent(other, 1, 0, 0, 1, nullptr);
    ASSERT_EQ(Cmd("FreeDisplay", {2}), 0);
    PostEvent(nullptr, 23, 0, 0, 0, nullptr);
    PostEvent(d, 1, 0, 0, 1, nullptr);
    EXPECT_EQ(Call("CheckEvent"), ERR_USERABORT);
    EXPECT_EQ(calls, 0);
    // The press on d, posted behind the abort event, is still queued and is served by the next
    // check.
    EXPECT_EQ(CheckAction(), "OnMouseDown");
}

// Atomic because the poster thread writes it while the test thread reads it.
std::atomic<int> g_posted;
int PostFromAnotherThread(lua_State *, void *arg) {
    // Would never finish if the dispatcher still held the queue mutex.
    std::thread t([arg] { g_posted = PostEvent(static_cast<cxDisplay *>(arg), 1, 0, 0, 1, nullptr); });
    t.join();
    return 0;
}

TEST_F(Events, InternalFunctionRunsWithTheQueueReleased) {
    ASSERT_EQ(Install({"onmousedown"}), 0);
    // The cxEventFunction is malloc'd and handed to PostEvent as the type 24 payload, and the test
    // does not free it.
    auto *f = static_cast<cxEventFunction *>(malloc(sizeof(cxEventFunction)));
    f->function = PostFromAnotherThread;
    f->argument = d;
    g_posted = 0;
    ASSERT_EQ(PostEvent(nullptr, 24, 0, 0, 0, f), 1);
    // Running the function calls no handler, and the same check goes on to the press the other
    // thread posted. g_posted of 1 shows that post succeeded.
    EXPECT_EQ(CheckAction(), "OnMouseDown");
    EXPECT_EQ(g_posted.load(), 1);
}

TEST_F(Events, WaitEventBlocksUntilAnotherThreadPosts) {
    ASSERT_EQ(Install({"onmouseup"}), 0);
    std::thread poster([this] {
        // The delay lets WaitEvent block first, and OsWakeMainThread then rouses it to find the
        // posted release.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PostEvent(d, 1, 0, 0, 0, nullptr);
        OsWakeMainThread();
    });
    const int err = Call("WaitEvent");
    poster.join();
    ASSERT_EQ(err, 0);
    EXPECT_EQ(Field(1, "action"), "OnMouseUp");
    EXPECT_EQ(calls, 1);
}

// KeyEventText writes UTF-8 for character codes. Codes 272 to 276 give text with raw 0 and a name
// with raw 1. A surrogate or a code past 0x10FFFF gives an empty string.
TEST(KeyText, NamesCharactersAndNonCharacters) {
    struct Case {
        uint32_t code;
        int raw;
        const char *text;
    } cases[] = {
        {'a', 0, "a"},          {0xE9, 0, "\xC3\xA9"}, {0x20AC, 1, "\xE2\x82\xAC"}, {0x1F600, 0, "\xF0\x9F\x98\x80"},
        {272, 0, "        "},   {272, 1, "TAB"},       {273, 0, "\n"},              {274, 1, "RETURN"},
        {276, 0, " "},          {276, 1, "SPACE"},     {275, 0, "ESC"},             {0xD800, 0, ""},
        {0x110000, 0, ""},      {0xFFFFFFFF, 1, ""},
    };
    for (const Case &c : cases) {
        char out[32];
        // Filling with x makes a missing terminator show up in the comparison.
        memset(out, 'x', sizeof out);
        KeyEventText(c.code, c.raw, out);
        EXPECT_STREQ(out, c.text) << c.code;
    }
}

}  // namespace

namespace {

TEST_F(Events, InputStateAndQueueSettings) {
    d->os.mouseButtons[0] = 1;
    // mouseButtons[2] holds 5, yet IsMidMouse answers 1, so any nonzero state reads as pressed.
    d->os.mouseButtons[2] = 5;
    struct Case {
        const char *command;
        double want;
    } cases[] = {{"IsLeftMouse", 1}, {"IsRightMouse", 0}, {"IsMidMouse", 1}};
    for (const Case &c : cases) {
        ASSERT_EQ(Call(c.command), 0) << c.command;
        EXPECT_EQ(lua_tonumber(L, 1), c.want) << c.command;
    }
    // 2500.7 is truncated to 2500, and a negative value is rejected, leaving the limit as it was.
    EXPECT_EQ(Call("SetEventTimeout", [&] { lua_pushnumber(L, 2500.7); }), 0);
    EXPECT_EQ(GetEventAgeLimit(), 2500u);
    EXPECT_EQ(Call("SetEventTimeout", [&] { lua_pushnumber(L, -1); }), ERR_WRONGUSAGE);
    EXPECT_EQ(GetEventAgeLimit(), 2500u);
    // FreeEventCache then removes both queued events.
    SetEventAgeLimit(60000);
    PostEvent(d, 1, 0, 0, 1, nullptr);
    PostEvent(d, 3, 1, 0, 'x', nullptr);
    ASSERT_EQ(Call("FreeEventCache"), 0);
    EXPECT_EQ(Queued(), 0u);
    // Without a current display there is nothing to read.
    SetCurrentDisplayRecord(nullptr);
    EXPECT_EQ(Call("MouseX"), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("IsLeftMouse"), ERR_WRONGUSAGE);
}

}  // namespace

namespace {

// A network handler keeps the shared tick claimed: WaitEvent then wakes by
// itself and finds the connection the network layer reports late.
TEST_F(Events, NetworkHandlerWakesTheWaitThroughTheTick) {
    ASSERT_EQ(Install({"onreceivedata"}), 0);
    std::atomic<bool> ready{false};
    // Static because the callback is a captureless lambda that must convert to a plain function
    // pointer. exchange(false) makes it report the connection only once.
    static std::atomic<bool> *s_ready;
    s_ready = &ready;
    static const cxNetEventSource late = {nullptr, nullptr,
                                          [](cxObjectID *id) {
                                              if (!s_ready->exchange(false)) return 0;
                                              *id = {9, nullptr};
                                              return 1;
                                          },
                                          nullptr};
    SetNetEventSource(&late);
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ready = true; // no event posted, no wake-up: only the tick finds it
    });
    // WaitEvent returns only after the tick polls the late source, which reports connection 9.
    const int err = Call("WaitEvent");
    t.join();
    ASSERT_EQ(err, 0);
    EXPECT_EQ(Field(1, "action"), "OnReceiveData");
    EXPECT_EQ(Field(1, "id"), "9");
    // Removing the handler gives the tick back; installing twice claims once.
    ASSERT_EQ(Call("InstallEventHandler",
                   [&] {
                       // A number for onreceivedata removes the handler.
                       lua_newtable(L);
                       lua_pushstring(L, "onreceivedata");
                       lua_pushnumber(L, 0);
                       lua_settable(L, -3);
                   }),
              0);
}

// An error inside a handler is reported where it happened, with the
// command that failed there, not at the WaitEvent that ran the handler.
TEST_F(Events, AnErrorInAHandlerKeepsItsOwnLineAndCommand) {
    struct Case {
        const char *name;
        const char *arm; // code at line 2 that makes "bad" run
        bool postMouse;
    };
    // The interval and timeout cases need no posted event, because their timers run bad on their
    // own.
    const Case cases[] = {
        {"installed handler", R"(
        GETGLOBAL 0 "installeventhandler"
        NEWTABLE 1 0 0
        GETGLOBAL 2 "bad"
        SETTABLE 1 "onmousedown" 2
        CALL 0 2 1
)", true},
        {"interval", R"(
        GETGLOBAL 0 "setinterval"
        LOADK 1 #3
        GETGLOBAL 2 "bad"
        LOADK 3 #5
        CALL 0 4 1
)", false},
        {"timeout", R"(
        GETGLOBAL 0 "settimeout"
        LOADK 1 #3
        GETGLOBAL 2 "bad"
        LOADK 3 #5
        CALL 0 4 1
)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string chunk = std::string(R"(
.source "=handlers.cxs"
.function bad
.params 1
.line 20
        GETGLOBAL 1 "peek"
        CALL 1 1 1
        RETURN 0 1
.end
.line 1
        CLOSURE 0 bad
        SETGLOBAL 0 "bad"
.line 2
)") + c.arm + R"(
.line 4
        GETGLOBAL 0 "waitevent"
        CALL 0 1 1
        RETURN 0 1
)";
        if (c.postMouse) PostEvent(d, 1, 0, 0, 1, nullptr);
        EXPECT_EQ(RunAsm(chunk), ERR_MISSINGPARAMTR);
        EXPECT_EQ(GetErrorPosition()->line, 20);
        EXPECT_STREQ(GetErrorPosition()->command, "Peek");
        EXPECT_STREQ(GetErrorPosition()->source, "=handlers.cxs");
        // CleanupEvents clears one case's handler or timer before the next case runs.
        CleanupEvents(L);
    }
    // The same error raised afterwards by a command itself is reported
    // at that command.
    ASSERT_EQ(RunAsm(R"(
.source "=own.cxs"
.line 9
        GETGLOBAL 0 "waitevent"
        LOADK 1 "not a number"
        CALL 0 2 1
        RETURN 0 1
)"),
              ERR_TOOMANYARGS);
    EXPECT_EQ(GetErrorPosition()->line, 9);
    EXPECT_STREQ(GetErrorPosition()->command, "WaitEvent");
    ASSERT_EQ(RunAsm(".source \"=own.cxs\"\n.line 11\n GETGLOBAL 0 \"peek\"\n CALL 0 1 1\n RETURN 0 1\n"),
              ERR_MISSINGPARAMTR);
    EXPECT_EQ(GetErrorPosition()->line, 11);
}

}  // namespace

namespace {

// A malloc'd copy of bytes with NULs inside, as the queue's payloads are.
void *Payload(const char *bytes, size_t size) {
    // Copies the bytes whole, NULs included, so callers passing sizeof keep the final terminator.
    void *p = malloc(size);
    memcpy(p, bytes, size);
    return p;
}

}  // namespace

// Drops, menu selections and application messages carry their payload
// into the handler's table; the queue frees it afterwards.
TEST_F(Events, PayloadEventsFillTheirTables) {
    ASSERT_EQ(Install({"ondropfile", "onmenuselect", "onapplicationmessage"}), 0);
    // The names are NUL-separated. With the array's own terminating NUL the list ends in an empty
    // name, which gives numdropfiles 2.
    static const char names[] = "/a b\0/\xC3\xBC\0";
    // Type 14 is a drop, and its x and y, 5 and 6, reach the handler as the drop position.
    ASSERT_EQ(PostEvent(d, 14, 5, 6, 0, Payload(names, sizeof names)), 1);
    EXPECT_EQ(CheckAction(), "OnDropFile");
    EXPECT_EQ(Last("numdropfiles"), "2");
    EXPECT_EQ(Last("x"), "5");
    EXPECT_EQ(Last("y"), "6");
    EXPECT_EQ(Last("id"), "1");
    lua_settop(L, 0);

    // Type 26 is a menu selection. The 5 bytes include the NUL after "Open", and the posted x, 1,
    // becomes selected.
    ASSERT_EQ(PostEvent(d, 26, 1, 0, 0, Payload("Open", 5)), 1);
    EXPECT_EQ(CheckAction(), "OnMenuSelect");
    EXPECT_EQ(Last("item"), "Open");
    EXPECT_EQ(Last("selected"), "1");
    EXPECT_EQ(Last("id"), "1");
    lua_settop(L, 0);

    static const char message[] = "hello\0me";
    // Type 25 is an application message: the text before the inner NUL becomes message and the
    // text after it becomes sender.
    ASSERT_EQ(PostEvent(d, 25, 0, 0, 0, Payload(message, sizeof message)), 1);
    EXPECT_EQ(CheckAction(), "OnApplicationMessage");
    EXPECT_EQ(Last("message"), "hello");
    EXPECT_EQ(Last("sender"), "me");
}
