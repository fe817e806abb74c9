#include "display/library.h"

#include <cstdlib>

#include "display/backend.h"
#include "display/commands.h"
#include "display/display_record.h"
#include "display/driver.h"
#include "display/initial_displays.h"
#include "display/menus.h"
#include "display/open.h"
#include "display/picture_memory.h"
#include "display/present.h"
#include "engine/runtime/runtime.h"
#include "engine/vm/lauxlib.h"
#include "graphics/geometry/geometry.h"
#include "platform/os_bitmap.h"
#include "window/x11/x11_window_ops.h"

namespace {

// Script names sharing one body: each has its own function, calling it.
int CmdGetPubScreens(lua_State *L) { return UnsupportedScreenCommand(L); }
int CmdShowScreen(lua_State *L) { return UnsupportedScreenCommand(L); }
int CmdHideScreen(lua_State *L) { return UnsupportedScreenCommand(L); }
int CmdSetScreenTitle(lua_State *L) { return UnsupportedScreenCommand(L); }
int CmdGetFrontScreen(lua_State *L) { return UnsupportedScreenCommand(L); }
int CmdSetSubtitle(lua_State *L) { return UnsupportedScreenCommand(L); }

const luaL_reg kCommands[] = {
    {"ChangeDisplaySize", CmdChangeDisplaySize},
    {"SetTitle", CmdSetTitle},
    {"MoveDisplay", CmdMoveDisplay},
    {"HideDisplay", CmdHideDisplay},
    {"ShowDisplay", CmdShowDisplay},
    {"SetDisplayAttributes", CmdSetDisplayAttributes},
    {"CreateDisplay", CmdCreateDisplay},
    {"FreeDisplay", CmdFreeDisplay},
    {"OpenDisplay", CmdOpenDisplay},
    {"CloseDisplay", CmdCloseDisplay},
    {"SelectDisplay", CmdSelectDisplay},
    {"ActivateDisplay", CmdActivateDisplay},
    {"ChangeDisplayMode", CmdChangeDisplayMode},
    {"GetDisplayModes", CmdGetDisplayModes},
    {"GetMonitors", CmdGetMonitors},
    {"CreateMenu", CmdCreateMenu},
    {"FreeMenu", CmdFreeMenu},
    {"SelectMenuItem", CmdSelectMenuItem},
    {"DeselectMenuItem", CmdDeselectMenuItem},
    {"IsMenuItemSelected", CmdIsMenuItemSelected},
    {"DisableMenuItem", CmdDisableMenuItem},
    {"EnableMenuItem", CmdEnableMenuItem},
    {"IsMenuItemDisabled", CmdIsMenuItemDisabled},
    {"GetPubScreens", CmdGetPubScreens},
    {"ShowScreen", CmdShowScreen},
    {"HideScreen", CmdHideScreen},
    {"SetScreenTitle", CmdSetScreenTitle},
    {"GetFrontScreen", CmdGetFrontScreen},
    {"SetSubtitle", CmdSetSubtitle},
    {nullptr, nullptr},
};

// The screen's pixel format, asked of the X server at the first bitmap: an
// applet that opens no display and makes no bitmap never connects.
void DetectScreenFormat() { DisplayDriver()->detectPixelFormat(); }

}  // namespace

extern "C" int OpenDisplayLibrary(lua_State *L) {
    if (int err = InitDisplayRecords()) return err;
    // Pictures are made in the screen's own layout, so presenting copies.
    OsSetPixelFormatProbe(DetectScreenFormat);
    luaL_openlib(L, nullptr, kCommands, 0);
    if (int err = AddCommandLibrary(kCommands, "display")) return err;
    // The special coordinates and #KEEPASPRAT: every library that places or
    // sizes something takes them, from the display's own position on.
    static const luaL_Const constants[] = {
        {"DISPSTATE_OPEN", nullptr, 1},
        {"CENTER", nullptr, CX_SPECIAL_CENTER},
        {"LEFT", nullptr, CX_SPECIAL_LEFT},
        {"RIGHT", nullptr, CX_SPECIAL_RIGHT},
        {"TOP", nullptr, CX_SPECIAL_TOP},
        {"BOTTOM", nullptr, CX_SPECIAL_BOTTOM},
        {"LEFTOUT", nullptr, CX_SPECIAL_LEFTOUT},
        {"RIGHTOUT", nullptr, CX_SPECIAL_RIGHTOUT},
        {"TOPOUT", nullptr, CX_SPECIAL_TOPOUT},
        {"BOTTOMOUT", nullptr, CX_SPECIAL_BOTTOMOUT},
        {"KEEPASPRAT", nullptr, CX_KEEPASPRAT},
        {nullptr, nullptr, 0},
    };
    luaL_openconstants(L, constants, 0);
    RegisterObjectList(GetMenuObjectList());
    return 0;
}

extern "C" void CleanupDisplays(lua_State *L) {
    DropInitialDesktopGrabs();
    // Closing calls X11 and the adapter: the list mutex is held only while
    // the list itself changes.
    SetCurrentDisplayRecord(nullptr);
    for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d))
        if (d->os.state != CX_DISPLAY_CLOSED && !d->backfillWindow) CloseDisplayWindow(L, d, CX_CLOSE_FREEBACKFILL);
    SetCurrentDisplayRecord(nullptr);
    while (cxDisplay *d = GetFirstDisplay()) {
        UnlinkDisplay(d);
        CloseDisplayWindow(L, d, 0);
        FreeDisplayResources(L, d, 1);
        free(d);
    }
    FreeAllMenus(L);
    UnregisterObjectList(GetMenuObjectList());
    FreeScaleBuffer();
    FreeSpareDisplayPictures();
    FreeDisplayRecords();
    OsSetPixelFormatProbe(nullptr);
}
