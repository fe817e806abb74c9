/*
 * Turns the script's event commands into work for the dispatcher and the display back-ends.
 * InstallEventHandler reads one table into the display's handler slots, the global slots and each
 * registered type's slot, then keeps the network tick, the window's file drop and close handling,
 * and the kernel's notice tags in step with the slots that changed. WaitEvent, CheckEvent and
 * CheckEvents go through WaitOrCheckEvent, which runs the dispatcher until a handler ran or
 * nothing is due, blocking only for WaitEvent. OpenEventLibrary resets the shared slots and
 * dispatcher before registering the commands, and CleanupEvents releases every reference and
 * queued event they hold.
 */
#include "display/events/event_library.h"

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>

#include "display/events/buttons.h"
#include "display/events/dispatcher.h"
#include "display/display_record.h"
#include "display/events/event_notices.h"
#include "display/events/event_posting.h"
#include "display/events/event_pump.h"
#include "display/events/event_types.h"
#include "display/events/intervals.h"
#include "display/events/plugin_timers.h"
#include "display/events/event_waits.h"
#include "display/events/input_commands.h"
#include "display/events/legacy_events.h"
#include "errors/error_codes.h"
#include "engine/events/event_queue.h"
#include "engine/runtime/args.h"
#include "engine/runtime/kernel.h"
#include "engine/runtime/runtime.h"
#include "display/backend.h"
#include "engine/vm/lauxlib.h"
#include "platform/os_timers.h"

namespace {

// Drops the registry reference and marks the slot empty with -1, so a second call on the same
// field does nothing.
void Release(lua_State *L, int32_t &ref) {
    if (ref != -1) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    ref = -1;
}

// One slot from the handler table at index 1: nil keeps it, a number
// removes it, a function replaces it.
int UpdateSlot(lua_State *L, cxHandlerSlot &slot, const char *name, bool withUserData) {
    // The lookup is by the lower-case name, so a field spelled with capitals is never seen.
    lua_pushstring(L, name);
    lua_gettable(L, 1);
    const int t = lua_type(L, -1);
    if (t == LUA_TNIL) {
        lua_pop(L, 1);
        return 0;
    }
    if (t == LUA_TNUMBER) {
        lua_pop(L, 1);
        Release(L, slot.function);
        Release(L, slot.userData);
        return 0;
    }
    if (t != LUA_TFUNCTION) {
        lua_pop(L, 1);
        return ERR_FUNCEXPECTED;
    }
    Release(L, slot.function);
    // luaL_ref pops the function it stores, so the field needs no pop on this path.
    slot.function = luaL_ref(L, LUA_REGISTRYINDEX);
    // Without a second argument the slot keeps whatever user data it had; with one, every function
    // installed by this call takes a reference to argument 2.
    if (withUserData) {
        Release(L, slot.userData);
        lua_pushvalue(L, 2);
        slot.userData = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    return 0;
}

// The network handlers are polled by the dispatcher: while one is
// installed, the shared tick wakes the main thread's wait.
bool AnyNetworkHandler() {
    // Only these four global slots count; any one of them holding a function keeps the tick
    // wanted.
    for (int i : {CX_GSLOT_ONCONNECT, CX_GSLOT_ONDISCONNECT, CX_GSLOT_ONRECEIVEDATA, CX_GSLOT_ONRECEIVEUDPDATA})
        if (GetGlobalHandler(i)->function != -1) return true;
    return false;
}

bool EventsBlocked() {
    int on = 0;
    GetKernelTags(nullptr, CX_KTAG_EVENTSBLOCKED, &on, CX_KTAG_END);
    return on != 0;
}

// CheckEvent and CheckEvents first let an adapter deliver its input.
int PumpForCheck(lua_State *L, bool *stopped) {
    *stopped = false;
    // With no adapter nothing is pumped, and the command goes on with stopped false.
    if (!HasDisplayAdapter()) return 0;
    int code = 0;
    // A nonzero return means the pump ended the command itself, and its code becomes the command's
    // result.
    if (ProcessEvents(L, CX_PUMP_CHECK, 0, &code)) {
        *stopped = true;
        return code;
    }
    return 0;
}

// luaL_openlib walks this array until the null entry, so that entry must stay last.
const luaL_reg kCommands[] = {
    {"InstallEventHandler", CmdInstallEventHandler},
    {"WaitEvent", CmdWaitEvent},
    {"CheckEvent", CmdCheckEvent},
    {"CheckEvents", CmdCheckEvents},
    {"BreakEventHandler", CmdBreakEventHandler},
    {"WaitLeftMouse", CmdWaitLeftMouse},
    {"WaitRightMouse", CmdWaitRightMouse},
    {"WaitMidMouse", CmdWaitMidMouse},
    {"WhileMouseDown", CmdWhileMouseDown},
    {"WhileRightMouseDown", CmdWhileRightMouseDown},
    {"MouseX", CmdMouseX},
    {"MouseY", CmdMouseY},
    {"IsLeftMouse", CmdIsLeftMouse},
    {"IsRightMouse", CmdIsRightMouse},
    {"IsMidMouse", CmdIsMidMouse},
    {"CtrlCQuit", CmdCtrlCQuit},
    {"LeftMouseQuit", CmdLeftMouseQuit},
    {"EscapeQuit", CmdEscapeQuit},
    {"SetEventTimeout", CmdSetEventTimeout},
    {"FreeEventCache", CmdFreeEventCache},
    {"SetInterval", CmdSetInterval},
    {"ClearInterval", CmdClearInterval},
    {"ChangeInterval", CmdChangeInterval},
    {"SetTimeout", CmdSetTimeout},
    {"ClearTimeout", CmdClearTimeout},
    {"WaitKeyDown", CmdWaitKeyDown},
    {"IsKeyDown", CmdIsKeyDown},
    {"ResetKeyStates", CmdResetKeyStates},
    {"CountJoysticks", CmdCountJoysticks},
    {"JoyDir", CmdJoyDir},
    {"JoyFire", CmdJoyFire},
    {"ShowKeyboard", CmdShowKeyboard},
    {"HideKeyboard", CmdHideKeyboard},
    {"CreatePort", CmdCreatePort},
    {"SendMessage", CmdSendMessage},
    {"MakeButton", CmdMakeButton},
    {"DeleteButton", CmdDeleteButton},
    {"EnableButton", CmdEnableButton},
    {"DisableButton", CmdDisableButton},
    {"DumpButtons", CmdDumpButtons},
    {"CreateButton", CmdCreateButton},
    {"ModifyButton", CmdModifyButton},
    {"RemoveButton", CmdRemoveButton},
    {"CreateKeyDown", CmdCreateKeyDown},
    {"ModifyKeyDown", CmdModifyKeyDown},
    {"RemoveKeyDown", CmdRemoveKeyDown},
    {"EnableEvent", CmdEnableEvent},
    {"DisableEvent", CmdDisableEvent},
    {"ClearEvents", CmdClearEvents},
    {"GetEventCode", CmdGetEventCode},
    {"BreakWhileMouseOn", CmdBreakWhileMouseOn},
    {"WhileMouseOn", CmdWhileMouseOn},
    {"WhileKeyDown", CmdWhileKeyDown},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int CmdInstallEventHandler(lua_State *L) {
    CheckArgCount(L, 1, 2, 0, 0);
    if (lua_type(L, 1) != LUA_TTABLE) return ERR_TABEXPECTED;
    // Any second argument counts, nil included, since only the stack height is tested.
    const bool withUserData = lua_gettop(L) >= 2;
    // These states are taken before any slot changes, so that the tick, drop and close updates
    // below fire only on a transition.
    const bool netBefore = AnyNetworkHandler();
    cxDisplay *d = GetCurrentDisplay();
    const bool dropBefore = d && d->handlers[CX_SLOT_ONDROPFILE].function != -1;
    const bool closeBefore = d && d->handlers[CX_SLOT_CLOSEWINDOW].function != -1;
    int err = 0;
    // With no current display its slots are skipped, but global and registered-type slots are
    // still updated.
    for (int i = 0; d && !err && i < CX_DISPLAY_HANDLER_SLOTS; i++)
        err = UpdateSlot(L, d->handlers[i], kDisplayHandlerNames[i], withUserData);
    for (int i = 0; !err && i < CX_GLOBAL_HANDLER_SLOTS; i++)
        err = UpdateSlot(L, *GetGlobalHandler(i), kGlobalHandlerNames[i], withUserData);
    // A registered type is matched by its name in lower case, so a type named "MyEvent" reads the
    // field "myevent".
    for (cxEventType *t = GetFirstEventType(); t && !err; t = t->next) {
        std::string lower(t->name);
        // The cast keeps tolower from getting a negative char, which it does not accept.
        for (char &c : lower) c = char(tolower(static_cast<unsigned char>(c)));
        err = UpdateSlot(L, t->slot, lower.c_str(), withUserData);
    }
    // Slots changed before a bad field stay changed: the tick follows them.
    const bool netAfter = AnyNetworkHandler();
    // Acquiring only on the off-to-on transition pairs each acquire with exactly one release, here
    // or in CleanupEvents. A tick failure returns at once, and then the drop and close updates are
    // skipped, while an earlier slot error takes precedence over the tick error.
    if (!netBefore && netAfter)
        if (int tickErr = OsAcquireTickInterval(L, 0)) return err ? err : tickErr;
    if (netBefore && !netAfter) OsReleaseTickInterval(L, 0);
    // The window follows the handlers that changed, a bad field or not:
    // a drop target only while a drop handler takes the files, and the
    // close left to the script while it handles it.
    if (d) {
        const bool dropAfter = d->handlers[CX_SLOT_ONDROPFILE].function != -1;
        if (dropAfter != dropBefore)
            if (int dropErr = EnableDisplayFileDrop(L, d, dropAfter); dropErr && !err) err = dropErr;
        const bool closeAfter = d->handlers[CX_SLOT_CLOSEWINDOW].function != -1;
        // Removing the close handler passes the display's current closeHandled value rather than
        // clearing it.
        if (closeAfter != closeBefore) SetDisplayCloseHandled(d, closeAfter || d->closeHandled);
    }
    // On a bad field the kernel tags are left as they were, even for slots that did change.
    if (err) return err;
    // The kernel decides from these whether sound and video notices are kept.
    SetKernelTags(L, CX_KTAG_ONSAMPLELOOP, GetGlobalHandler(CX_GSLOT_ONSAMPLELOOP)->function != -1,
                  CX_KTAG_ONSAMPLEEND, GetGlobalHandler(CX_GSLOT_ONSAMPLEEND)->function != -1,
                  CX_KTAG_ONMUSICEND, GetGlobalHandler(CX_GSLOT_ONMUSICEND)->function != -1,
                  CX_KTAG_ONVIDEOEND, GetGlobalHandler(CX_GSLOT_ONVIDEOEND)->function != -1, CX_KTAG_END);
    return 0;
}

// Returns 1 with a result table, 0 when checkOnly is set, -1 when the dispatcher chose a legacy
// label, or an error. A blocking wait is refused with ERR_WRONGUSAGE while a callback is running,
// unless the caller skips that test.
extern "C" int WaitOrCheckEvent(lua_State *L, int wait, int checkOnly, int skipNestingTest, int *done) {
    if (wait && !skipNestingTest) {
        int nesting = 0;
        GetKernelTags(L, CX_KTAG_CALLBACKNESTING, &nesting, CX_KTAG_END);
        if (nesting) return ERR_WRONGUSAGE;
    }
    const int base = lua_gettop(L);
    cxEventMessage msg{};
    uint32_t stop = 0;
    // This is taken before the first look, so a pump turn during that look prevents the wait from
    // blocking.
    uint32_t turns = GetPumpTurnCount();
    if (int err = DispatchUntilHandler(L, 0, &stop, &msg)) return err;
    while (wait && !msg.type) {
        // While the output is recorded to a video the wait only pumps. It
        // blocks only after a look that no pump turn interrupted: a turn
        // inside it may have read a wake-up whose work the look had passed.
        if (!IsRecordingVideo() && GetPumpTurnCount() == turns)
            if (int err = WaitForEvent(L, 0, 0, nullptr)) return err;
        int code = 0;
        // A nonzero return ends the wait with the pump's code, and nothing is left for the caller.
        if (ProcessEvents(L, CX_PUMP_WAITEVENT, 0, &code)) return code;
        turns = GetPumpTurnCount();
        // stop is cleared for each new look, because DispatchUntilHandler only ever sets it to 1.
        stop = 0;
        if (int err = DispatchUntilHandler(L, 0, &stop, &msg)) return err;
    }
    // A registered type that pushes its own arguments keeps no results: as
    // far as the caller sees, no handler ran.
    if (msg.type == CX_MSG_PLUGIN && msg.pluginType && msg.pluginType->kind == 1) msg.type = 0;
    // Dropping the handler's table and results leaves the stack as it was, and done tells
    // CheckEvents that a look ran no handler.
    if (checkOnly) {
        lua_settop(L, base);
        if (done && !msg.type) *done = 1;
        return 0;
    }
    // Stack from base: the handler's table copy, then its results.
    const int nresults = msg.type ? msg.nresults : 0;
    lua_newtable(L);
    const int result = lua_gettop(L);
    lua_pushstring(L, "action");
    lua_pushstring(L, msg.type ? msg.action : "");
    lua_settable(L, result);
    lua_pushstring(L, "id");
    // When no handler ran, the table still carries every field, with action "", a null ID and
    // triggered 0.
    PushObjectID(L, msg.type ? msg.id : cxObjectID{0, nullptr});
    lua_settable(L, result);
    lua_pushstring(L, "nresults");
    lua_pushnumber(L, nresults);
    lua_settable(L, result);
    lua_pushstring(L, "triggered");
    lua_pushnumber(L, msg.type ? 1 : 0);
    lua_settable(L, result);
    if (nresults > 0) {
        lua_pushstring(L, "results");
        lua_newtable(L);
        // Results are numbered from 0: with two results, results[0] comes from base+2 and
        // results[1] from base+3.
        for (int i = 0; i < nresults; i++) {
            lua_pushnumber(L, i);
            lua_pushvalue(L, base + 2 + i);
            lua_settable(L, -3);
        }
        lua_settable(L, result);
    }
    // With base 0 and two results, the table copy is at 1, the results at 2 and 3, and this table
    // at 4; it moves to 1 and the top drops to 1. When no handler ran, the table is already at
    // base+1.
    if (result != base + 1) lua_replace(L, base + 1);
    lua_settop(L, base + 1);
    return 1;
}

extern "C" int CmdWaitEvent(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    const cxLegacyCaller caller = GetLegacyCaller(L);
    const int r = WaitOrCheckEvent(L, 1, 0, 0, nullptr);
    // The caller is captured before the wait, so that a -1 from it can be turned into the jump to
    // the chosen label.
    return r == -1 ? JumpToLegacyLabel(L, &caller) : r;
}

extern "C" int CmdCheckEvent(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    bool stopped = false;
    if (int err = PumpForCheck(L, &stopped); stopped) return err;
    // With events blocked the command returns nothing at all, not even an empty result table.
    if (EventsBlocked()) return 0;
    const cxLegacyCaller caller = GetLegacyCaller(L);
    const int r = WaitOrCheckEvent(L, 0, 0, 0, nullptr);
    return r == -1 ? JumpToLegacyLabel(L, &caller) : r;
}

extern "C" int CmdCheckEvents(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    bool stopped = false;
    if (int err = PumpForCheck(L, &stopped); stopped) return err;
    if (EventsBlocked()) return 0;
    const cxLegacyCaller caller = GetLegacyCaller(L);
    int done = 0;
    // Each pass runs at most one handler and discards its results, and the loop ends once a look
    // runs none. A -1 jumps at once, leaving later handlers for another call.
    while (!done)
        if (int err = WaitOrCheckEvent(L, 0, 1, 0, &done)) return err == -1 ? JumpToLegacyLabel(L, &caller) : err;
    return 0;
}

extern "C" int CmdBreakEventHandler(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    // Only the cycle in progress is ended; queued events and installed handlers stay.
    ResetDispatcher();
    return 0;
}

extern "C" int OpenEventLibrary(lua_State *L) {
    // The slots and dispatcher are cleared before the commands become callable, and the state is
    // stored so that posts made without one can still use it.
    ResetGlobalHandlers();
    ResetDispatcher();
    SetPostingState(L);
    luaL_openlib(L, nullptr, kCommands, 0);
    if (int err = AddCommandLibrary(kCommands, "event")) return err;
    OpenEventConstants(L);
    InitIntervals();
    ResetLegacyEvents();
    return 0;
}

extern "C" void CleanupEvents(lua_State *L) {
    // This release balances the tick that InstallEventHandler acquired while a network handler was
    // installed.
    if (AnyNetworkHandler()) OsReleaseTickInterval(L, 0);
    for (int i = 0; i < CX_GLOBAL_HANDLER_SLOTS; i++) {
        cxHandlerSlot *s = GetGlobalHandler(i);
        Release(L, s->function);
        Release(L, s->userData);
    }
    FreeIntervals(L);
    FreePluginTimersOf(nullptr);
    FreeEventNotices(L);
    FreeAllButtons(L);
    ResetLegacyEvents();
    // Queued events of registered types are freed by their types' hooks,
    // which go with the types.
    DropEvents(L, CX_EVENT_DROP_ALL, 1);
    // The types go only after the queue is emptied, since dropping their events uses their hooks.
    FreeEventTypes(L);
    // From here, posts without a state see null, so a resize post fails with ERR_WRONGUSAGE.
    SetPostingState(nullptr);
    ResetDispatcher();
}
