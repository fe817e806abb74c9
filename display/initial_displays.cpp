#include "display/initial_displays.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "display/backend.h"
#include "display/display_record.h"
#include "display/driver.h"
#include "display/monitors.h"
#include "display/size.h"
#include "display/open.h"
#include "display/picture.h"
#include "display/present.h"
#include "errors/error_codes.h"
#include "engine/runtime/console.h"
#include "engine/runtime/kernel.h"
#include "errors/errors.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/blit/blit.h"
#include "streams/applet_record.h"
#include "window/x11/x11_window_ops.h"

namespace {

// The "Preparing display" line is open until FinishInitialDisplays.
bool g_preparing = false;

// What the screen showed under each desktop-mode display before any
// window of the player was there, until FinishInitialDisplays puts it into
// the display's picture.
std::vector<std::pair<cxDisplay *, cxBitmap *>> g_desktopGrabs;

void DropDesktopGrabs() {
    for (auto &[d, bm] : g_desktopGrabs) FreeBitmap(bm);
    g_desktopGrabs.clear();
}

bool OpensAtStart(const cxDisplay *d) {
    return d->os.state == CX_DISPLAY_CLOSED && !(d->os.flags & CX_DISPLAY_HIDDEN) && !d->backfillWindow;
}

// The screen under every desktop-mode display about to open, taken before
// the first window maps (a backfill window, another display's): the grab
// must show the desktop, not the player. A display covers its monitor from
// the monitor's origin. A screen that cannot be read leaves the display
// with its own picture.
void GrabDesktops() {
    DropDesktopGrabs();
    if (!(DisplayDriver()->rules & CX_DRIVER_DESKTOP)) return;
    for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d)) {
        if (!d->desktop || !OpensAtStart(d)) continue;
        int32_t mx, my, mw, mh;
        if (GetDisplayMonitorInfo(d, &mx, &my, &mw, &mh) != 0) continue;
        const int32_t w = std::min(d->os.width, mw), h = std::min(d->os.height, mh);
        cxBitmap *bm = nullptr;
        if (w < 1 || h < 1 || GrabScreenToBitmap(d, mx, my, w, h, &bm) != 0 || !bm) continue;
        try {
            g_desktopGrabs.emplace_back(d, bm);
        } catch (...) {
            FreeBitmap(bm);
        }
    }
}

// The grabbed screens go into the pictures of their displays, where
// drawing goes, and are shown.
void ShowDesktopGrabs(lua_State *L) {
    for (auto &[d, bm] : g_desktopGrabs) {
        bool linked = false;
        for (cxDisplay *o = GetFirstDisplay(); o && !linked; o = GetNextDisplay(o)) linked = o == d;
        if (!linked || !d->picture) continue;
        const int32_t w = std::min(bm->width, d->pictureWidth), h = std::min(bm->height, d->pictureHeight);
        if (w < 1 || h < 1) continue;
        BltBitmap(bm, 0, 0, d->picture, 0, 0, w, h);
        if (d->os.state != CX_DISPLAY_CLOSED) RefreshWholeDisplay(L, d, 0);
    }
    DropDesktopGrabs();
}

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
    GrabDesktops();
    bool first = true;
    for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d)) {
        if (!OpensAtStart(d)) continue;
        if (int err = RealizeDisplay(L, d, first ? CX_REALIZE_FIRST : 0)) {
            DropDesktopGrabs();
            return err;
        }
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
    if (!g_preparing) {
        DropDesktopGrabs();
        return;
    }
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
    ShowDesktopGrabs(L);
}

extern "C" void DropInitialDesktopGrabs(void) { DropDesktopGrabs(); }
