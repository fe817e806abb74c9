/*
 * Script commands that read the current display's input state (pointer position, mouse buttons,
 * keys) and the joysticks, switch the quit triggers, set the event age limit and drop queued
 * events, plus commands this platform refuses (on-screen keyboard, message ports). Most commands
 * check their argument count first, take the current display and return ERR_WRONGUSAGE when there
 * is none, then push their answer as a number. ReadKeyArg and IsDisplayKeyDown are shared with the
 * key waits. A key name becomes a code or the "any" flag. The down test reads the display's
 * key-state bytes, or the qualifiers for modifier keys.
 */
#include "display/events/input_commands.h"

#include <cstring>
#include <strings.h>

#include "display/backend.h"
#include "display/display_record.h"
#include "display/events/key_names.h"
#include "errors/errors.h"
#include "errors/error_codes.h"
#include "engine/events/event_queue.h"
#include "engine/runtime/args.h"
#include "engine/vm/lauxlib.h"
#include "platform/os_joystick.h"
#include "window/x11/x11_window.h"

namespace {

// The pointer in picture pixels: the window position less the bars of a
// proportion-keeping scale, divided by the scale factor.
int MouseAxis(lua_State *L, bool vertical) {
    CheckArgCount(L, 0, 0, 0, 0);
    cxDisplay *d = GetCurrentDisplay();
    if (!d) return ERR_WRONGUSAGE;
    int32_t x = 0, y = 0;
    GetDisplayMousePos(d, &x, &y);
    const double offset = vertical ? d->scaleBorders[1] : d->scaleBorders[0];
    const double factor = vertical ? d->scaleY : d->scaleX;
    // A factor of zero or below counts as 1. Example: window x 250, left bar 50, scaleX 2 gives
    // (250 - 50) / 2 = 100.
    const double v = ((vertical ? y : x) - offset) / (factor > 0 ? factor : 1.0);
    // Example: 99.7 gives 99 and -0.5 gives 0.
    lua_pushnumber(L, double(int32_t(v))); // toward zero
    return 1;
}

int Button(lua_State *L, int button) {
    CheckArgCount(L, 0, 0, 0, 0);
    cxDisplay *d = GetCurrentDisplay();
    if (!d) return ERR_WRONGUSAGE;
    // The button index is 0, 1 or 2 for left, right and middle, as the Cmd wrappers below pass it.
    // The pushed value is 1 or 0.
    lua_pushnumber(L, d->os.mouseButtons[button] != 0);
    return 1;
}

int QuitSwitch(lua_State *L, int attr) {
    CheckArgCount(L, 1, 1, 0, 0);
    // Any nonzero number turns the switch on. The attribute numbers 8, 9 and 10 come from the Cmd
    // wrappers below.
    OsSetDisplayAttr(nullptr, attr, luaL_checknumber(L, 1) != 0);
    return 0;
}

}  // namespace

extern "C" int CmdMouseX(lua_State *L) { return MouseAxis(L, false); }
extern "C" int CmdMouseY(lua_State *L) { return MouseAxis(L, true); }
extern "C" int CmdIsLeftMouse(lua_State *L) { return Button(L, 0); }
extern "C" int CmdIsRightMouse(lua_State *L) { return Button(L, 1); }
extern "C" int CmdIsMidMouse(lua_State *L) { return Button(L, 2); }
extern "C" int CmdCtrlCQuit(lua_State *L) { return QuitSwitch(L, 8); }
extern "C" int CmdLeftMouseQuit(lua_State *L) { return QuitSwitch(L, 9); }
extern "C" int CmdEscapeQuit(lua_State *L) { return QuitSwitch(L, 10); }

extern "C" int CmdSetEventTimeout(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    const double ms = luaL_checknumber(L, 1);
    // A negative period would wrap to an age limit of weeks.
    if (ms < 0) return ERR_WRONGUSAGE;
    // Periods at or above the largest 32-bit value switch the limit off instead of overflowing the
    // conversion. Fractions truncate, so 12.9 gives 12.
    SetEventAgeLimit(ms >= 4294967295.0 ? CX_EVENT_AGE_OFF : uint32_t(ms));
    return 0;
}

extern "C" int CmdFreeEventCache(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    DropEvents(L, CX_EVENT_DROP_ALL, 1);
    return 0;
}

extern "C" int ReadKeyArg(lua_State *L, int index, uint32_t *code, int *any) {
    const char *name = GetStringArgChecked(L, index, nullptr, 0, nullptr);
    *any = 0;
    *code = 0;
    // Both outputs are cleared first, so a refused name leaves code and any at 0. "any" matches in
    // any case, for example "ANY".
    if (!strcasecmp(name, "any")) {
        *any = 1;
        return 0;
    }
    *code = LookupKeyCode(name);
    // A lookup result of 0 means the name is unknown.
    return *code ? 0 : ERR_WRONGUSAGE;
}

extern "C" int IsDisplayKeyDown(cxDisplay *d, uint32_t code, int any, int raw) {
    // The raw-key table directly follows the key-code table in keyStates, each CX_KEY_STATE_COUNT
    // bytes long.
    const uint8_t *table = d->os.keyStates + (raw ? CX_KEY_STATE_COUNT : 0);
    // The any-key test scans only the chosen table, so raw and key-code presses are not mixed.
    if (any) {
        for (int i = 0; i < CX_KEY_STATE_COUNT; i++)
            if (table[i]) return 1;
        return 0;
    }
    // Modifiers in the key-code table answer from the qualifiers. Every bit of the mask must be
    // set, not just one.
    if (!raw)
        if (const uint32_t mask = ModifierQualifierMask(code))
            return (GetDisplayQualifiers(d) & mask) == mask;
    // Codes past the table read as not down, rather than indexing beyond it.
    return code < CX_KEY_STATE_COUNT && table[code] != 0;
}

extern "C" int CmdIsKeyDown(lua_State *L) {
    CheckArgCount(L, 1, 2, 0, 0);
    uint32_t code = 0;
    int any = 0;
    if (int err = ReadKeyArg(L, 1, &code, &any)) return err;
    // A nonzero second argument selects the raw-key table. When it is omitted, the key-code table
    // is used.
    const int raw = lua_gettop(L) >= 2 && luaL_checknumber(L, 2) != 0;
    cxDisplay *d = GetCurrentDisplay();
    if (!d) return ERR_WRONGUSAGE;
    lua_pushnumber(L, IsDisplayKeyDown(d, code, any, raw) ? 1 : 0);
    return 1;
}

extern "C" int CmdResetKeyStates(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    // Having no display is not an error for this command.
    if (cxDisplay *d = GetCurrentDisplay()) ResetDisplayInputState(d);
    return 0;
}

extern "C" int CmdCountJoysticks(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    int count = 0;
    if (int err = OsOpenJoysticks(&count)) return err;
    lua_pushnumber(L, count);
    return 1;
}

extern "C" int CmdJoyDir(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    const int port = int(luaL_checknumber(L, 1));
    // Only the direction is asked for; the fire pointer is null.
    int dir = CX_JOY_NODIR;
    if (int err = OsGetJoystickState(port, &dir, nullptr)) return err;
    lua_pushnumber(L, dir);
    return 1;
}

extern "C" int CmdJoyFire(lua_State *L) {
    CheckArgCount(L, 1, 2, 0, 0);
    const int port = int(luaL_checknumber(L, 1));
    const double button = lua_gettop(L) >= 2 ? luaL_checknumber(L, 2) : 1;
    // The button number ranges from 0 to 32 and defaults to 1.
    if (button > 32 || button < 0) return ERR_WRONGUSAGE;
    int fire = 0;
    if (int err = OsGetJoystickState(port, nullptr, &fire)) return err;
    const int b = int(button);
    // Button 0 returns the whole fire mask; button n returns bit n-1. Example: fire 5 (binary 101)
    // gives 1 for button 3 and 0 for button 2.
    lua_pushnumber(L, b == 0 ? double(uint32_t(fire)) : double((uint32_t(fire) >> (b - 1)) & 1));
    return 1;
}

extern "C" int CmdShowKeyboard(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    return ERR_UNSUPPORTEDFEAT;
}

extern "C" int CmdHideKeyboard(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    return ERR_UNSUPPORTEDFEAT;
}

extern "C" int CmdCreatePort(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    size_t bytes = 0;
    GetStringArgChecked(L, 1, nullptr, 0, &bytes);
    // A name over 127 bytes is refused as a usage error before the port error.
    if (bytes > 127) return ERR_WRONGUSAGE;
    // This platform has no message ports.
    return ERR_CREATEPORT;
}

extern "C" int CmdSendMessage(lua_State *L) {
    CheckArgCount(L, 2, 0, 0, 0);
    const char *port = GetStringArgChecked(L, 1, nullptr, 0, nullptr);
    size_t bytes = 0;
    const char *command = GetStringArgChecked(L, 2, nullptr, 0, &bytes);
    // The command must be non-empty and must not contain a space.
    if (!bytes || memchr(command, ' ', bytes)) return ERR_WRONGUSAGE;
    // The arguments are read as the message would carry them, so their
    // types are checked even though no port can take the message here.
    for (int i = 3; i <= lua_gettop(L); i++) GetStringArgChecked(L, i, nullptr, 0, nullptr);
    // The port name becomes the error detail of the not-found error.
    SetErrorDetail(port);
    return ERR_FINDPORT;
}

extern "C" void OpenEventConstants(lua_State *L) {
    // Values repeat across groups (6 is both MOVEWINDOW and JOYLEFT), so a number alone does not
    // tell which name it was. The null-named entry ends the table.
    static const luaL_Const constants[] = {
        {"MOVEWINDOW", nullptr, 6},        {"SIZEWINDOW", nullptr, 7},
        {"INACTIVEWINDOW", nullptr, 8},    {"ACTIVEWINDOW", nullptr, 9},
        {"CLOSEWINDOW", nullptr, 10},      {"ONBUTTONCLICKALL", nullptr, 11},
        {"ONBUTTONRIGHTCLICKALL", nullptr, 12}, {"ONBUTTONOVERALL", nullptr, 13},
        {"ONKEYDOWNALL", nullptr, 14},     {"JOYUP", nullptr, 0},
        {"JOYUPRIGHT", nullptr, 1},        {"JOYRIGHT", nullptr, 2},
        {"JOYDOWNRIGHT", nullptr, 3},      {"JOYDOWN", nullptr, 4},
        {"JOYDOWNLEFT", nullptr, 5},       {"JOYLEFT", nullptr, 6},
        {"JOYUPLEFT", nullptr, 7},         {"JOYNODIR", nullptr, 8},
        {"ONBUTTONCLICK", nullptr, 2},     {"ONBUTTONOVER", nullptr, 1},
        {"ONKEYDOWN", nullptr, 3},         {"ONBUTTONRIGHTCLICK", nullptr, 5},
        {"SIMPLEBUTTON", nullptr, 0},      {"LAYERBUTTON", nullptr, 1},
        {"MODLSHIFT", nullptr, 1},         {"MODRSHIFT", nullptr, 2},
        {"MODLALT", nullptr, 4},           {"MODRALT", nullptr, 8},
        {"MODLCONTROL", nullptr, 16},      {"MODRCONTROL", nullptr, 32},
        {"MODLCOMMAND", nullptr, 64},      {"MODRCOMMAND", nullptr, 128},
        {nullptr, nullptr, 0},
    };
    luaL_openconstants(L, constants, 0);
}
