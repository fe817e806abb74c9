// The mouse waits and the While commands: each turn tests the condition on
// the current display, waits for the back-end and pumps.
#include "display/events/event_waits.h"

#include "display/display_record.h"
#include "display/events/event_pump.h"
#include "display/events/input_commands.h"
#include "display/events/key_names.h"
#include "display/events/legacy_events.h"
#include "errors/error_codes.h"
#include "engine/events/event_queue.h"
#include "engine/runtime/args.h"
#include "engine/vm/lauxlib.h"

namespace {

// One waiting turn. Sets *end when the wait must stop: with a code to
// return, or 0 when the run is being ended (the VM raises it at its hook).
int Turn(lua_State *L, bool *end) {
    *end = false;
    if (int err = WaitForEvent(L, 1, 0, nullptr)) return err;
    int code = 0;
    if (ProcessEvents(L, CX_PUMP_WAITING, 0, &code)) {
        *end = true;
        return code;
    }
    return 0;
}

// What a wait watches on the current display: a mouse button, or a key (or
// any key) of the key-code or the raw table.
struct Input {
    bool key;
    int button;
    uint32_t code;
    int any, raw;
};

bool IsDown(cxDisplay *d, const Input &in) {
    return in.key ? IsDisplayKeyDown(d, in.code, in.any, in.raw) != 0 : d->os.mouseButtons[in.button] != 0;
}

// Presses counted so far (any change of the count is a press). The
// key-code table answers modifiers from the qualifiers, which the X11
// back-end moves with the raw keys of the same codes: both count then.
uint32_t Presses(const cxDisplay *d, const Input &in) {
    if (!in.key) return d->os.mousePresses[in.button];
    if (in.any) return d->os.anyKeyPresses[in.raw ? 1 : 0];
    if (in.code >= CX_KEY_STATE_COUNT) return 0;
    const uint8_t *count = d->os.keyPresses;
    if (in.raw) return count[CX_KEY_STATE_COUNT + in.code];
    if (ModifierQualifierMask(in.code)) return count[in.code] + (uint32_t(count[CX_KEY_STATE_COUNT + in.code]) << 8);
    return count[in.code];
}

// Turns while the input's down state equals `down` and, when `since` is
// given, no press was counted since that count: a press released within one
// turn ends a wait for the press too. false when the wait ended early (*err
// then holds the result).
bool TurnWhile(lua_State *L, const Input &in, bool down, const uint32_t *since, int *err) {
    for (;;) {
        // Re-read each turn: a handler may have closed or freed the display.
        cxDisplay *d = GetCurrentDisplay();
        if (!d) {
            *err = 0;
            return false;
        }
        if (IsDown(d, in) != down) return true;
        if (since && Presses(d, in) != *since) return true;
        bool end = false;
        *err = Turn(L, &end);
        if (*err || end) return false;
    }
}

// Waits for a press (or one already held) and its release, then drops what
// is queued, so that the click reaches no handler.
int WaitPressAndRelease(lua_State *L, const Input &in) {
    const cxDisplay *d = GetCurrentDisplay();
    if (!d) return 0;
    const uint32_t before = Presses(d, in);
    int err = 0;
    if (!TurnWhile(L, in, false, &before, &err)) return err;
    if (!TurnWhile(L, in, true, nullptr, &err)) return err;
    DropEvents(L, CX_EVENT_DROP_ALL, 1);
    return 0;
}

int WaitButton(lua_State *L, int button) {
    CheckArgCount(L, 0, 0, 0, 0);
    // A button already held counts: only its release is awaited then.
    return WaitPressAndRelease(L, Input{false, button, 0, 0, 0});
}

int WhileButton(lua_State *L, int button) {
    CheckArgCount(L, 0, 0, 0, 0);
    int err = 0;
    TurnWhile(L, Input{false, button, 0, 0, 0}, true, nullptr, &err);
    return err;
}

}  // namespace

extern "C" int CmdWaitKeyDown(lua_State *L) {
    CheckArgCount(L, 1, 2, 0, 0);
    uint32_t code = 0;
    int any = 0;
    if (int err = ReadKeyArg(L, 1, &code, &any)) return err;
    const int raw = lua_gettop(L) >= 2 && luaL_checknumber(L, 2) != 0;
    const Input in{true, 0, code, any, raw};
    int err = 0;
    // A key already down does not count: it must be released first.
    if (!TurnWhile(L, in, true, nullptr, &err)) return err;
    return WaitPressAndRelease(L, in);
}

extern "C" int CmdWhileKeyDown(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    // Before any legacy key-down fired the code is 0, which is never down.
    int err = 0;
    if (const uint32_t code = GetLegacyKeyCode()) TurnWhile(L, Input{true, 0, code, 0, 0}, true, nullptr, &err);
    return err;
}

extern "C" int CmdWaitLeftMouse(lua_State *L) { return WaitButton(L, 0); }
extern "C" int CmdWaitRightMouse(lua_State *L) { return WaitButton(L, 1); }
extern "C" int CmdWaitMidMouse(lua_State *L) { return WaitButton(L, 2); }
extern "C" int CmdWhileMouseDown(lua_State *L) { return WhileButton(L, 0); }
extern "C" int CmdWhileRightMouseDown(lua_State *L) { return WhileButton(L, 1); }
