#include "display/initial_displays.h"

#include "display/backend.h"
#include "display/display_record.h"
#include "display/driver.h"
#include "display/monitors.h"
#include "display/size.h"
#include "display/open.h"
#include "display/picture.h"
#include "errors/error_codes.h"
#include "engine/runtime/console.h"
#include "engine/runtime/kernel.h"
#include "errors/errors.h"
#include "streams/applet_record.h"
#include "window/x11/x11_window_ops.h"

namespace {

// The "Preparing display" line is open until FinishInitialDisplays.
bool g_preparing = false;

int CreateDeclared(lua_State *L, const cxPreprocItem *item) {
    lua_settop(L, 0);
    lua_pushstring(L, "createdisplay");
    lua_gettable(L, LUA_GLOBALSINDEX);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, 0);
        return 0;
    }
    lua_pushnumber(L, item->id);
    lua_newtable(L);
    if (item->name && *item->name) {
        lua_pushstring(L, "title");
        lua_pushstring(L, item->name);
        lua_settable(L, -3);
    }
    for (const cxPreprocTag *t = item->tags; t; t = t->next) {
        if (!t->key || (t->kind != CX_TAG_NUMBER && t->kind != CX_TAG_STRING)) continue;
        lua_pushstring(L, t->key);
        if (t->kind == CX_TAG_STRING)
            lua_pushstring(L, t->text ? t->text : "");
        else
            lua_pushnumber(L, t->number);
        lua_settable(L, -3);
    }
    const int err = lua_pcall(L, 2, 0, 0);
    lua_settop(L, 0);
    return err;
}

}  // namespace

extern "C" int OpenInitialDisplays(lua_State *L, const cxApplet *applet, const cxStartupOptions *) {
    if (applet)
        for (const cxPreprocItem *item = applet->items; item; item = item->next)
            if (item->type == CX_OBJECT_DISPLAY)
                if (int err = CreateDeclared(L, item)) return err;
    if (!GetFirstDisplay()) return 0;
    if (!DisplayDriver()->canOpenDisplays()) return ERR_USERABORT;
    PrintStatusMessage(GetMessageText(CX_MSG_PREPARING_DISPLAY), nullptr, 1);
    g_preparing = true;
    for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d)) FitScaleToMonitor(d);
    bool first = true;
    for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d)) {
        if (d->os.state != CX_DISPLAY_CLOSED || (d->os.flags & CX_DISPLAY_HIDDEN) || d->backfillWindow) continue;
        if (int err = RealizeDisplay(L, d, first ? CX_REALIZE_FIRST : 0)) return err;
        first = false;
    }
    cxDisplay *current = nullptr;
    for (cxDisplay *d = GetFirstDisplay(); d && !current; d = GetNextDisplay(d))
        if ((d->os.flags & (CX_DISPLAY_ACTIVE | CX_DISPLAY_HIDDEN)) == CX_DISPLAY_ACTIVE) current = d;
    if (current && current->os.state == CX_DISPLAY_SHOWN) ActivateDisplayWindow(current, 1);
    if (!current) current = GetFirstDisplay();
    SetCurrentDisplayRecord(current);
    return 0;
}

extern "C" void FinishInitialDisplays(lua_State *L) {
    if (!g_preparing) return;
    g_preparing = false;
    PrintDoneMessage();
    int quiet = 0;
    GetKernelTags(L, CX_KTAG_QUIET, &quiet, CX_KTAG_END);
    if (!quiet) {
        const char *action = GetMessageText(CX_MSG_AND_ACTION);
        PrintMessage("%s\n", action ? action : "And Action!");
    }
    // The start-up's loading is over: the run's own loads print no lines.
    SetKernelTags(L, CX_KTAG_QUIET, 1, CX_KTAG_END);
}
