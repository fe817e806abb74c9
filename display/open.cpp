#include "display/open.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/backend.h"
#include "display/backfill.h"
#include "display/driver.h"
#include "display/events/buttons.h"
#include "display/display_record.h"
#include "display/double_buffer.h"
#include "display/frame_hooks.h"
#include "display/video_hooks.h"
#include "display/monitors.h"
#include "display/options.h"
#include "display/size.h"
#include "display/picture_hooks.h"
#include "display/picture_memory.h"
#include "display/placement.h"
#include "display/present.h"
#include "display/regions.h"
#include "display/requesters.h"
#include "display/window_shape.h"
#include "errors/error_codes.h"
#include "errors/errors.h"
#include "engine/events/event_queue.h"
#include "engine/vm/lauxlib.h"
#include "graphics/bitmap/bitmap.h"
#include "platform/os_time.h"
#include "window/x11/x11_window.h"
#include "window/x11/x11_window_ops.h"

namespace {

bool OtherFullscreenOnMonitor(const cxDisplay *d) {
    for (cxDisplay *o = GetFirstDisplay(); o; o = GetNextDisplay(o))
        if (o != d && o->os.state != CX_DISPLAY_CLOSED && o->os.fullscreen && o->monitor == d->monitor) return true;
    return false;
}

int AskForMode(lua_State *L, cxDisplay *d) {
    int choice = 0;
    if (int err = RunSystemRequester(L, d, d->os.title, "Please select desired display mode!",
                                     "Full screen (best fit)|Windowed|Full screen (manual select)|Cancel", 0, 0,
                                     &choice))
        return err;
    switch (choice) {
    case 1: d->mode = CX_MODE_FULLSCREEN; return 0;
    case 2: d->mode = CX_MODE_WINDOWED; return 0;
    case 3: d->mode = CX_MODE_REQUESTER; return 0;
    default: return ERR_USERABORT;
    }
}

int AskForScreenSize(lua_State *L, cxDisplay *d) {
    cxDisplayModeEntry *modes = nullptr;
    int count = 0;
    if (int err = GetDisplayModeList(d, &modes, &count)) return err;
    // "%dx%d" entries, NUL-separated and ended by an empty entry.
    char *list = static_cast<char *>(calloc(size_t(count) * 64 + 1, 1));
    if (!list) {
        free(modes);
        return ERR_MEM;
    }
    char *p = list;
    int preselect = -1;
    for (int i = 0; i < count; ++i) {
        p += snprintf(p, 64, "%dx%d", int(modes[i].width), int(modes[i].height)) + 1;
        if (preselect < 0 && modes[i].width >= d->os.width && modes[i].height >= d->os.height) preselect = i;
    }
    int chosen = -1;
    int err = RunListRequester(L, d, d->os.title, "Please select desired display mode!", list,
                               preselect < 0 ? 0 : preselect, 0, &chosen);
    if (!err && (chosen < 0 || chosen >= count)) err = ERR_USERABORT;
    if (!err) {
        d->screenWidth = modes[chosen].width;
        d->screenHeight = modes[chosen].height;
        d->mode = CX_MODE_FULLSCREEN;
    }
    free(list);
    free(modes);
    return err;
}

// Back to a window: the position and style kept when the full screen
// began, or a centred window with a frame.
void LeaveFullscreenPlacement(cxDisplay *d) {
    if (d->hasSaved) {
        d->os.x = d->savedX;
        d->os.y = d->savedY;
        d->os.flags = d->savedFlags;
        d->hasSaved = 0;
    } else {
        d->os.x = d->os.y = CX_POS_CENTER;
        d->xOnMonitor = d->yOnMonitor = 1;
        d->os.flags &= ~uint32_t(CX_DISPLAY_BORDERLESS | CX_DISPLAY_FIXED);
    }
    d->os.windowWidth = d->os.windowHeight = 0;
    d->os.originX = d->os.originY = 0;
}

}  // namespace

extern "C" int RealizeDisplay(lua_State *L, cxDisplay *d, uint32_t how) {
    if (d->mode == CX_MODE_ASK)
        if (int err = AskForMode(L, d)) return err;
    if (d->mode == CX_MODE_REQUESTER)
        if (int err = AskForScreenSize(L, d)) return err;
    if (d->desktop) {
        if (!(DisplayDriver()->rules & CX_DRIVER_DESKTOP)) return ERR_DISPLAYADAPTERSUPPORT;
        if (d->autoScale || d->layerScale) return ERR_DDAUTOSCALE;
        d->os.flags |= (d->os.flags & CX_DISPLAY_DISABLEBLANKER) ? 0x140042d : 0x40042d;
        d->mode = CX_MODE_WINDOWED;
        if (!d->backfillWindowOf)
            if (int err = CreateBackfillWindow(L, d)) return err;
    }
    // A fake full screen covers the monitor as a borderless window without
    // taking the monitor from other displays.
    const bool wantFake = d->mode == CX_MODE_FAKEFULLSCREEN;
    const bool wantFull = d->mode == CX_MODE_FULLSCREEN;
    if (wantFull && (DisplayDriver()->rules & CX_DRIVER_COVERING_WINDOWS) && OtherFullscreenOnMonitor(d)) {
        SetErrorNumber(d->monitor + 1);
        return ERR_MONITORFULLSCREEN;
    }
    if ((how & CX_REALIZE_SWITCH) && d->os.state != CX_DISPLAY_CLOSED)
        CloseDisplayWindow(L, d, (how & CX_REALIZE_KEEPWINDOW) ? CX_CLOSE_REOPEN : CX_CLOSE_REOPEN | CX_CLOSE_KEEPMODE);
    const bool covering = d->os.fullscreen || d->fakeFullscreen;
    if ((wantFull || wantFake) && !covering) {
        d->savedX = d->os.x;
        d->savedY = d->os.y;
        d->savedFlags = d->os.flags;
        d->hasSaved = 1;
        if (wantFake || !(d->os.flags & 0x4000000)) {
            d->os.flags |= CX_DISPLAY_BORDERLESS | CX_DISPLAY_FIXED;
            d->os.flags &= ~uint32_t(CX_DISPLAY_SIZEABLE);
        }
        d->os.x = d->os.y = CX_POS_CENTER;
    } else if (!(wantFull || wantFake) && covering) {
        LeaveFullscreenPlacement(d);
    }
    d->fakeFullscreen = wantFake ? 1 : 0;
    d->os.fullscreen = wantFull ? 1 : 0;
    if (!wantFull && !wantFake && d->restoreWidth > 0 && d->restoreHeight > 0 &&
        (d->restoreWidth != d->os.width || d->restoreHeight != d->os.height)) {
        if (int err = ResizeDisplay(L, d, CX_POS_KEEP, CX_POS_KEEP, d->restoreWidth, d->restoreHeight, d->os.smooth, 0,
                                    0, CX_RESIZE_CLOSED)) {
            DisplayDriver()->restoreMode(d);  // closed keeping the mode, not opened again
            return err;
        }
        PostEvent(d, 5, uint32_t(d->os.width), uint32_t(d->os.height), 0, nullptr);
    }
    const int err = OpenDisplayWindow(L, d, (d->os.flags & CX_DISPLAY_ACTIVE) != 0, (how & CX_REALIZE_SWITCH) != 0);
    if (err) d->os.fullscreen = d->fakeFullscreen = 0;
    return err;
}

namespace {

int OpenWindow(lua_State *L, cxDisplay *d, int activate, int reopening) {
    (void)reopening;
    // A picture with a mask or an alpha channel shapes the window, which
    // is borderless then; the window is made for its shape.
    MakeDisplayShape(d);
    DetermineBorderSizes(d);
    SetupDisplayRegions(d);
    const cxDisplayDriver &driver = *DisplayDriver();
    const bool covering = d->os.fullscreen || d->fakeFullscreen;
    if (covering && (driver.rules & CX_DRIVER_COVERING_WINDOWS)) {
        // A borderless window covers the monitor and the picture sits in
        // its middle. A full screen first switches the monitor to the mode
        // that best holds its screen size (the display's own when none is
        // set), where the server has one; a fake full screen leaves the
        // monitor as it is.
        int32_t w = d->os.scaledWidth > 0 ? d->os.scaledWidth : d->os.width;
        int32_t h = d->os.scaledHeight > 0 ? d->os.scaledHeight : d->os.height;
        if (d->os.fullscreen)
            driver.switchMode(d, d->screenWidth > 0 ? d->screenWidth : w, d->screenHeight > 0 ? d->screenHeight : h,
                              d->screenDepth);
        else
            driver.restoreMode(d);
        int32_t mx, my, mw, mh;
        if (int err = GetDisplayMonitorInfo(d, &mx, &my, &mw, &mh)) return err;
        d->os.x = mx;
        d->os.y = my;
        d->os.windowWidth = mw;
        d->os.windowHeight = mh;
        d->os.originX = std::max((mw - w) / 2, 0);
        d->os.originY = std::max((mh - h) / 2, 0);
        d->xOnMonitor = d->yOnMonitor = 0;
        d->fullscreenMonitor = d->monitor;
    } else {
        // Back to a window: the mode it had, when a full screen switched it.
        driver.restoreMode(d);
        ApplyWindowGeometry(d);
        ResolveDisplayPosition(d);
        if (d->fullscreenScale && (driver.rules & CX_DRIVER_COVERING_WINDOWS)) {
            // Scaled to the monitor, the window covers it from its origin
            // wherever the script placed the display, and a window manager
            // is asked to leave it so.
            int32_t mx, my, mw, mh;
            if (int err = GetDisplayMonitorInfo(d, &mx, &my, &mw, &mh)) return err;
            d->os.x = mx;
            d->os.y = my;
        }
    }
    d->os.wmFullscreen = d->fullscreenScale && !covering && (driver.rules & CX_DRIVER_COVERING_WINDOWS) ? 1 : 0;
    if (!driver.checkWindowSize(d)) {
        SetDisplaySizeDetail(d->os.scaledWidth > 0 ? d->os.scaledWidth : d->os.width,
                             d->os.scaledHeight > 0 ? d->os.scaledHeight : d->os.height);
        return ERR_DISPLAYSIZE;
    }
    if (int err = BackendOpenWindow(d)) {
        FreeDisplayShape(d);
        return err;
    }
    d->os.state = (d->os.flags & CX_DISPLAY_HIDDEN) ? CX_DISPLAY_MINIMISED : CX_DISPLAY_SHOWN;
    d->activateOnOpen = activate ? 1 : 0;
    if (covering) {
        if (int err = ShowBackfillBackdrop(L, d)) {
            BackendCloseWindow(d);
            d->os.state = CX_DISPLAY_CLOSED;
            FreeDisplayShape(d);
            return err;
        }
    } else if (d->os.flags & CX_DISPLAY_MAXIMIZED) {
        driver.maximize(d);
    }
    if ((d->os.flags & CX_DISPLAY_HIDEPOINTER) || d->pointerHidden || (covering && d->fullscreenHidePointer))
        ShowDisplayPointer(d, 0);
    if (activate && d->os.state == CX_DISPLAY_SHOWN) ActivateDisplayWindow(d, 1);
    // Opening may have given a double-buffered display another scaled size;
    // on failure the old buffers stay, which present safely, only smaller.
    FitDoubleBufferToDisplay(d);
    RefreshWholeDisplay(L, d, 0x80);
    if (reopening && GetDisplayVideoHooks()->resumeVideos) GetDisplayVideoHooks()->resumeVideos(L, d);
    OsGetSysTime(&d->lastFrame);
    return 0;
}

}  // namespace

extern "C" int OpenDisplayWindow(lua_State *L, cxDisplay *d, int activate, int reopening) {
    const int err = OpenWindow(L, d, activate, reopening);
    // A failed open leaves no switched mode behind.
    if (err) DisplayDriver()->restoreMode(d);
    return err;
}

extern "C" int CloseDisplayWindow(lua_State *L, cxDisplay *d, uint32_t how) {
    if ((how & CX_CLOSE_FREEBACKFILL) && L) FreeBackfillWindow(L, d);
    if (d->os.state == CX_DISPLAY_CLOSED) return 0;
    // Videos draw from threads of their own: they wait out a re-opening and
    // stop before the window goes.
    const cxDisplayVideoHooks *vh = GetDisplayVideoHooks();
    if ((how & CX_CLOSE_REOPEN) && vh->suspendVideos) vh->suspendVideos(L, d);
    else if (!(how & CX_CLOSE_REOPEN) && vh->stopVideos) vh->stopVideos(L, d);
    // Closing to re-open in another mode is not leaving the window. A
    // placement that cannot be written is lost, never the close.
    if (!(how & CX_CLOSE_REOPEN)) SaveDisplayPlacement(L, d);
    BackendCloseWindow(d);
    // A window that opens again makes its shape anew.
    FreeDisplayShape(d);
    // The monitor gets its mode back, unless the display is closed to be
    // opened again at once in a mode that keeps it.
    if (!(how & CX_CLOSE_KEEPMODE)) DisplayDriver()->restoreMode(d);
    ResetDisplayInputState(d);
    d->os.state = CX_DISPLAY_CLOSED;
    if (!(how & CX_CLOSE_REOPEN)) {
        // Opened again, the display enters its mode afresh from the window
        // it was before.
        if (d->os.fullscreen || d->fakeFullscreen) LeaveFullscreenPlacement(d);
        d->os.fullscreen = 0;
        d->fakeFullscreen = 0;
    }
    return 0;
}

extern "C" void FreeDisplayResources(lua_State *L, cxDisplay *d, int) {
    if (const cxDisplayVideoHooks *v = GetDisplayVideoHooks(); v->stopVideos) v->stopVideos(L, d);
    if (const cxDisplayFrameHooks *h = GetDisplayFrameHooks(); h->freed) h->freed(L, d);
    if (d->ownsBGPic) GetDisplayPictureHooks()->freeOwnPicture(L, d);
    d->picture = nullptr;
    d->bgpic = nullptr;
    for (cxBitmap *&b : d->backBitmap) FreeBitmap(b), b = nullptr;
    for (cxBitmap *&b : d->extraBitmap) FreeBitmap(b), b = nullptr;
    FreeDisplayDoubleBuffer(d);
    FreeDisplayShape(d);
    free(d->placement);
    d->placement = nullptr;
    DisplayDriver()->freeWindowRecord(d);
    if (L)
        for (cxHandlerSlot &h : d->handlers) {
            if (h.function != -1) luaL_unref(L, LUA_REGISTRYINDEX, h.function);
            if (h.userData != -1) luaL_unref(L, LUA_REGISTRYINDEX, h.userData);
            h = {-1, -1};
        }
    FreeDisplayRefreshQueue(d);
    if (d->refreshMutex) OsFreeMutex(d->refreshMutex);
    d->refreshMutex = nullptr;
    FreeDisplayListeners(d);
    FreeObjectDataList(L, d->header.data);
    d->header.data = nullptr;
    FreeBGPicButtons(L, d);
}

extern "C" int FreeDisplayCore(lua_State *L, cxObjectID id, int reportNotFound) {
    cxDisplay *d = nullptr;
    if (int err = FindDisplay(id, &d)) return reportNotFound ? err : 0;
    if (d == GetCurrentDisplay()) return ERR_FREEADISPLAY;
    // What still runs on the display is the script's to end first.
    if (const cxDisplayFrameHooks *h = GetDisplayFrameHooks(); h->animates && h->animates(d)) return ERR_ADFFREEDISP;
    if (d->listeners) return ERR_SATFREEDISP;
    if (const cxDisplayVideoHooks *v = GetDisplayVideoHooks(); v->hasVideos && v->hasVideos(d)) return ERR_VIDATTACHED;
    if (d->backfillOf) d->backfillOf->backfillWindowOf = nullptr;
    CloseDisplayWindow(L, d, CX_CLOSE_FREEBACKFILL);
    UnlinkDisplay(d);
    FreeDisplayResources(L, d, 0);
    ForgetDisplayEvents(d);
    free(d);
    // Its pictures, kept for a next one, go with it.
    FreeSpareDisplayPictures();
    return 0;
}
