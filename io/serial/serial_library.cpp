// The "serial" library: opening and closing ports, moving bytes, and the
// seven line settings, each with a Set and a Get command.
#include <cstdlib>
#include <cstring>

#include "errors/errors.h"
#include "engine/runtime/runtime.h"
#include "io/serial/serial_ports.h"

namespace {

// Byte counts beyond this are read as this (one read never needs more).
constexpr double kMaxCount = 2147483647.0;

// Connects script commands to serial ports held in the runtime's serial object list.
// OpenSerialPort checks seven setting codes, then allocates and opens an OS port and lists it
// under a given or new id. Every other command finds its port through PortArg and then calls the
// Os* layer. Read and write return a byte count and a timed-out flag. The Set commands go through
// OsSetSerialSetting, while the Get commands return the codes kept in port->settings. The order of
// kOptionNames is the setting index, so the options-table key at position s fills code s.
const char *const kOptionNames[CX_SERIAL_SETTING_COUNT] = {"baudrate", "databits", "parity", "stopbits",
                                                           "flowcontrol", "dtr", "rts"};

// Finds the port for an object-id argument. When no port has that id, *err is nonzero and the
// result stays null, so callers must test err before using it.
cxSerialNode *PortArg(lua_State *L, int index, int *err) {
    cxObjectID id;
    GetObjectIDArg(&id, L, index);
    cxSerialNode *n = nullptr;
    *err = FindSerialPort(id, &n);
    return n;
}

// Milliseconds of an optional time-out argument; negative counts as none.
int TimeoutArg(lua_State *L, int index) {
    // An absent or nil time-out means none, as does zero, a negative value or NaN (the !(t > 0)
    // test). A large value is clamped and a fraction truncated: 3e9 becomes 2147483647 and 2.7
    // becomes 2.
    if (lua_isnoneornil(L, index)) return 0;
    lua_Number t = luaL_checknumber(L, index);
    if (!(t > 0)) return 0;
    return t > 2147483647.0 ? 2147483647 : static_cast<int>(t);
}

int CmdOpenSerialPort(lua_State *L) {
    CheckArgCount(L, 2, 3, 8, 0);
    cxOptionalNumber id;
    GetOptionalNumberArg(&id, L, 1);
    const char *device = luaL_checklstring(L, 2, nullptr);
    // The defaults match the constants below: baud code 3 and data code 3 (BAUD_9600, DATA_8), and
    // code 0 for parity, stop bits, flow, DTR and RTS (NONE, STOP_1, OFF).
    int codes[CX_SERIAL_SETTING_COUNT] = {3, 3, 0, 0, 0, 0, 0};
    if (!lua_isnoneornil(L, 3)) {
        luaL_checktable(L, 3);
        for (int s = 0; s < CX_SERIAL_SETTING_COUNT; s++) GetTableInt(L, 3, kOptionNames[s], &codes[s], nullptr);
    }
    // a code the driver cannot carry is the script's mistake, not the device's
    for (int s = 0; s < CX_SERIAL_SETTING_COUNT; s++)
        if (!OsIsSerialCodeValid(s, codes[s])) return ERR_WRONGUSAGE;
    // An explicit id replaces any port already listed under it, and the old port is freed before
    // the new one opens.
    if (!id.wasNil) {
        if (cxObjectHeader *old = LookupObject(GetSerialList(), cxObjectID{id.value, nullptr}))
            FreeSerialNode(L, reinterpret_cast<cxSerialNode *>(old));
    }
    cxOsSerialPort *port = OsAllocSerialPort();
    if (!port) return ERR_INITSERIAL;
    memcpy(port->settings, codes, sizeof codes);
    // If the device cannot be set or opened, the unlisted port is freed and the device name is
    // attached to the error.
    if (OsSetSerialDevice(port, device) != 0 || OsOpenSerialPort(port) != CX_SERIAL_OK) {
        OsFreeSerialPort(port);
        SetErrorDetail(device);
        return ERR_OPENSERIAL;
    }
    cxSerialNode *n = nullptr;
    if (int err = AddSerialNode(port, id.value, id.wasNil, &n)) return err;
    // With a nil id the script gets the new id back; with an explicit id nothing is pushed.
    return id.wasNil ? PushObjectID(L, GetObjectID(&n->header)) : 0;
}

int CmdCloseSerialPort(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    int err;
    cxSerialNode *n = PortArg(L, 1, &err);
    if (err) return err;
    FreeSerialNode(L, n);
    return 0;
}

int CmdWriteSerialData(lua_State *L) {
    CheckArgCount(L, 2, 3, 0, 0);
    int err;
    cxSerialNode *n = PortArg(L, 1, &err);
    size_t length = 0;
    const char *data = luaL_checklstring(L, 2, &length);
    int timeout = TimeoutArg(L, 3);
    // The missing-port error is returned only after all arguments have been checked.
    if (err) return err;
    if (length == 0) return ERR_WRONGUSAGE;
    size_t written = 0;
    int r = OsWriteSerial(n->port, data, length, timeout, &written);
    // A time-out is not an error. If 10 bytes are sent and 4 are written before the time-out, the
    // script gets 4 and the flag 1.
    if (r != CX_SERIAL_OK && r != CX_SERIAL_TIMEOUT) return ERR_SERIALIO;
    lua_pushnumber(L, static_cast<lua_Number>(written));
    lua_pushnumber(L, r == CX_SERIAL_TIMEOUT ? 1 : 0);
    return 2;
}

int CmdReadSerialData(lua_State *L) {
    CheckArgCount(L, 2, 3, 0, 0);
    int err;
    cxSerialNode *n = PortArg(L, 1, &err);
    lua_Number count = luaL_checknumber(L, 2);
    int timeout = TimeoutArg(L, 3);
    if (err) return err;
    if (!(count >= 1)) return ERR_WRONGUSAGE;
    // The count is clamped to kMaxCount and truncated, so 3.9 asks for 3 bytes.
    size_t want = static_cast<size_t>(count > kMaxCount ? kMaxCount : count);
    // what is waiting bounds a direct read, so a huge count costs nothing;
    // one byte is still asked for, so that a line that hung up is noticed
    if (timeout == 0) {
        size_t waiting = 0;
        if (OsSerialBytesWaiting(n->port, &waiting) != CX_SERIAL_OK) return ERR_SERIALIO;
        // For example, want 100 with 20 waiting reads 20, and want 100 with 0 waiting reads 1.
        if (waiting < want) want = waiting ? waiting : 1;
    }
    char *buffer = static_cast<char *>(malloc(want));
    if (!buffer) return ERR_MEM;
    size_t got = 0;
    // The buffer holds want bytes, and got may be fewer; only got bytes become the returned
    // string.
    int r = OsReadSerial(n->port, buffer, want, timeout, &got);
    if (r != CX_SERIAL_OK && r != CX_SERIAL_TIMEOUT) {
        free(buffer);
        return ERR_SERIALIO;
    }
    lua_pushlstring(L, buffer, got);
    free(buffer);
    lua_pushnumber(L, static_cast<lua_Number>(got));
    // The flag is only raised when a positive time-out was given, so a direct read never reports
    // one.
    lua_pushnumber(L, timeout > 0 && r == CX_SERIAL_TIMEOUT ? 1 : 0);
    return 3;
}

int CmdFlushSerialPort(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    int err;
    cxSerialNode *n = PortArg(L, 1, &err);
    if (err) return err;
    OsFlushSerial(n->port);
    return 0;
}

int CmdClearSerialQueue(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    int err;
    cxSerialNode *n = PortArg(L, 1, &err);
    if (err) return err;
    OsClearSerialInput(n->port);
    return 0;
}

int CmdPollSerialQueue(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    int err;
    cxSerialNode *n = PortArg(L, 1, &err);
    if (err) return err;
    size_t waiting = 0;
    if (OsSerialBytesWaiting(n->port, &waiting) != CX_SERIAL_OK) return ERR_SERIALIO;
    lua_pushnumber(L, static_cast<lua_Number>(waiting));
    return 1;
}

// Setting is the index into the settings, the same order as kOptionNames. A code that
// OsSetSerialSetting rejects is reported as ERR_WRONGUSAGE.
template <int Setting> int SetSetting(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    int err;
    cxSerialNode *n = PortArg(L, 1, &err);
    int code = luaL_checkint(L, 2);
    if (err) return err;
    return OsSetSerialSetting(n->port, Setting, code) == CX_SERIAL_OK ? 0 : ERR_WRONGUSAGE;
}

template <int Setting> int GetSetting(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    int err;
    cxSerialNode *n = PortArg(L, 1, &err);
    if (err) return err;
    // Returns the code kept in port->settings without querying the device.
    lua_pushnumber(L, n->port->settings[Setting]);
    return 1;
}

// One instance of the shared body per script name.
int CmdSetBaudRate(lua_State *L) { return SetSetting<CX_SERIAL_BAUD>(L); }
int CmdSetDataBits(lua_State *L) { return SetSetting<CX_SERIAL_DATABITS>(L); }
int CmdSetParity(lua_State *L) { return SetSetting<CX_SERIAL_PARITY>(L); }
int CmdSetStopBits(lua_State *L) { return SetSetting<CX_SERIAL_STOPBITS>(L); }
int CmdSetFlowControl(lua_State *L) { return SetSetting<CX_SERIAL_FLOW>(L); }
int CmdSetDTR(lua_State *L) { return SetSetting<CX_SERIAL_DTR>(L); }
int CmdSetRTS(lua_State *L) { return SetSetting<CX_SERIAL_RTS>(L); }
int CmdGetBaudRate(lua_State *L) { return GetSetting<CX_SERIAL_BAUD>(L); }
int CmdGetDataBits(lua_State *L) { return GetSetting<CX_SERIAL_DATABITS>(L); }
int CmdGetParity(lua_State *L) { return GetSetting<CX_SERIAL_PARITY>(L); }
int CmdGetStopBits(lua_State *L) { return GetSetting<CX_SERIAL_STOPBITS>(L); }
int CmdGetFlowControl(lua_State *L) { return GetSetting<CX_SERIAL_FLOW>(L); }
int CmdGetDTR(lua_State *L) { return GetSetting<CX_SERIAL_DTR>(L); }
int CmdGetRTS(lua_State *L) { return GetSetting<CX_SERIAL_RTS>(L); }

const luaL_reg kCommands[] = {
    {"OpenSerialPort", CmdOpenSerialPort},
    {"CloseSerialPort", CmdCloseSerialPort},
    {"WriteSerialData", CmdWriteSerialData},
    {"ReadSerialData", CmdReadSerialData},
    {"FlushSerialPort", CmdFlushSerialPort},
    {"ClearSerialQueue", CmdClearSerialQueue},
    {"PollSerialQueue", CmdPollSerialQueue},
    {"SetBaudRate", CmdSetBaudRate},
    {"SetDataBits", CmdSetDataBits},
    {"SetParity", CmdSetParity},
    {"SetStopBits", CmdSetStopBits},
    {"SetFlowControl", CmdSetFlowControl},
    {"SetDTR", CmdSetDTR},
    {"SetRTS", CmdSetRTS},
    {"GetBaudRate", CmdGetBaudRate},
    {"GetDataBits", CmdGetDataBits},
    {"GetParity", CmdGetParity},
    {"GetStopBits", CmdGetStopBits},
    {"GetFlowControl", CmdGetFlowControl},
    {"GetDTR", CmdGetDTR},
    {"GetRTS", CmdGetRTS},
    {nullptr, nullptr},
};

// The values are the codes of each setting, numbered from 0 within that setting, so BAUD_9600 and
// DATA_8 are both 3.
const luaL_Const kConstants[] = {
    {"BAUD_300", nullptr, 0},     {"BAUD_2400", nullptr, 1},   {"BAUD_4800", nullptr, 2},
    {"BAUD_9600", nullptr, 3},    {"BAUD_19200", nullptr, 4},  {"BAUD_38400", nullptr, 5},
    {"BAUD_57600", nullptr, 6},   {"BAUD_115200", nullptr, 7}, {"BAUD_460800", nullptr, 8},
    {"DATA_5", nullptr, 0},       {"DATA_6", nullptr, 1},      {"DATA_7", nullptr, 2},
    {"DATA_8", nullptr, 3},       {"PARITY_NONE", nullptr, 0}, {"PARITY_ODD", nullptr, 1},
    {"PARITY_EVEN", nullptr, 2},  {"STOP_1", nullptr, 0},      {"STOP_2", nullptr, 1},
    {"FLOW_OFF", nullptr, 0},     {"FLOW_HARDWARE", nullptr, 1}, {"FLOW_XON_XOFF", nullptr, 2},
    {"DTR_OFF", nullptr, 0},      {"DTR_ON", nullptr, 1},      {"RTS_OFF", nullptr, 0},
    {"RTS_ON", nullptr, 1},       {nullptr, nullptr, 0},
};

} // namespace

// Registers the commands, then the library name, then the constants and the serial object list. A
// failure in AddCommandLibrary returns its error before the constants or the list are registered.
extern "C" int OpenSerialLibrary(lua_State *L) {
    luaL_openlib(L, nullptr, kCommands, 0);
    if (int err = AddCommandLibrary(kCommands, "serial")) return err;
    luaL_openconstants(L, kConstants, 0);
    RegisterObjectList(GetSerialList());
    return 0;
}
