// The "display" library's commands.
#include "display/commands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/backend.h"
#include "display/display_record.h"
#include "display/driver.h"
#include "display/menus.h"
#include "display/monitors.h"
#include "display/open.h"
#include "display/options.h"
#include "display/overrides.h"
#include "display/placement.h"
#include "display/picture.h"
#include "display/present.h"
#include "display/attributes.h"
#include "display/size.h"
#include "display/video_hooks.h"
#include "errors/error_codes.h"
#include "errors/errors.h"
#include "engine/runtime/args.h"
#include "engine/runtime/table_fields.h"
#include "graphics/bitmap/bitmap.h"
#include "window/x11/x11_window.h"
#include "window/x11/x11_window_ops.h"

namespace {

// Reads the object ID argument at the given stack index and looks it up; callers return the
// nonzero result as their own error and use out only after a 0.
int FindArgDisplay(lua_State *L, int index, cxDisplay **out) {
    cxObjectID id;
    GetObjectIDArg(&id, L, index);
    return FindDisplay(id, out);
}

// Null while no display is current, so every command that works on the current display checks for
// null first.
cxDisplay *Current() { return GetCurrentDisplay(); }

// The window form of a full-screen scale: a borderless, fixed window of
// the monitor's size (placed at its origin when it opens), the picture
// scaled to it, or without the scale engine the display itself grown to
// it. The picture exists when the display is opened again.
int TakeFullscreenScaleForm(cxDisplay *d, bool hasPicture) {
    // The monitor is read before any flag changes, so a failure leaves the display as it was.
    int32_t mx, my, mw, mh;
    if (int err = GetDisplayMonitorInfo(d, &mx, &my, &mw, &mh)) return err;
    d->os.flags |= CX_DISPLAY_BORDERLESS | CX_DISPLAY_FIXED;
    d->os.flags &= ~uint32_t(CX_DISPLAY_SIZEABLE);
    // Without the scale engine the monitor size goes into restoreWidth and restoreHeight. With it,
    // auto-scale mode 1 is switched on and the picture is fitted to the monitor, or, before a
    // picture exists, only the scaled size is stored; FinishNewDisplay then fits it once the
    // picture is made, because autoScale is already 1.
    if (d->os.flags & CX_DISPLAY_NOSCALEENGINE) {
        d->restoreWidth = mw;
        d->restoreHeight = mh;
    } else {
        d->os.flags |= CX_DISPLAY_SCALEMODE1;
        d->autoScale = 1;
        if (hasPicture) {
            FitScaledSize(d, mw, mh);
        } else {
            d->os.scaledWidth = mw;
            d->os.scaledHeight = mh;
        }
    }
    // From here the mode reads windowed, and only fullscreenScale records that the window came
    // from a full-screen scale.
    d->fullscreenScale = 1;
    d->mode = CX_MODE_WINDOWED;
    return 0;
}

// The steps of CreateDisplay after the options were read into the scratch
// record: scale state, the picture, the window record, the mutex.
int FinishNewDisplay(lua_State *L, cxDisplay *d, const cxDisplayOptionResult &r) {
    // Any nonzero return leaves d partly built; CmdCreateDisplay then frees its resources and the
    // record. System scale multiplies the script's factor by the OS factor: 1.5 and 2.0 give 3.0,
    // and the display is then treated as a window.
    if (d->mode == CX_MODE_SYSTEMSCALE) {
        double system = 1.0;
        OsGetDisplayScale(&system);
        d->scaleFactor *= system;
        d->systemScaled = 1;
        d->mode = CX_MODE_WINDOWED;
    }
    if (d->scaleFactor != 1.0) {
        d->scaling = 1;
        // The scaled size is truncated: width 640 at factor 1.5 gives 960, and 333 at 1.5 gives
        // 499.
        d->os.scaledWidth = int32_t(d->scaleFactor * d->os.width);
        d->os.scaledHeight = int32_t(d->scaleFactor * d->os.height);
        if (d->os.scaledWidth < 1 || d->os.scaledHeight < 1 || d->os.scaledWidth > CX_DISPLAY_MAX_SIDE ||
            d->os.scaledHeight > CX_DISPLAY_MAX_SIDE) {
            // The out-of-range size is recorded alongside ERR_DISPLAYSIZE.
            SetDisplaySizeDetail(d->os.scaledWidth, d->os.scaledHeight);
            return ERR_DISPLAYSIZE;
        }
        // Without layer scaling, the factor is carried out by auto-scale mode 1.
        if (!d->layerScale) {
            d->autoScale = 1;
            d->os.flags |= CX_DISPLAY_SCALEMODE1;
        }
        ScaleDisplayCoords(d, &d->os.x, &d->os.y, 1, 1);
    }
    // A negative restore size is a percentage of the declared size: -50 with width 800 gives 400.
    // The product is taken in 64 bits.
    if (d->restoreWidth < 0) d->restoreWidth = int32_t(int64_t(d->os.width) * -d->restoreWidth / 100);
    if (d->restoreHeight < 0) d->restoreHeight = int32_t(int64_t(d->os.height) * -d->restoreHeight / 100);
    // The placed size stays 0 unless a stored placement supplies one; it is applied after the
    // picture exists.
    int32_t placedWidth = 0, placedHeight = 0;
    RestoreDisplayPlacement(L, d, &placedWidth, &placedHeight);
    // A desktop display takes the monitor's size, and a BGPic given for it is refused. The monitor
    // is read first, so a monitor error wins over ERR_DISPLAYDESKTOP.
    if (d->desktop) {
        int32_t mx, my, mw, mh;
        if (int err = GetDisplayMonitorInfo(d, &mx, &my, &mw, &mh)) return err;
        if (r.bgpicGiven) return ERR_DISPLAYDESKTOP;
        d->os.width = mw;
        d->os.height = mh;
    }
    if (d->backfillWindow || d->resourceMonitor) d->os.flags |= CX_DISPLAY_HIDEFROMTASKBAR;
    // No picture exists yet, so only the scaled size is stored here; it is fitted further down.
    if (d->mode == CX_MODE_FULLSCREENSCALE)
        if (int err = TakeFullscreenScaleForm(d, false)) return err;
    d->layersOn = (d->layerScale || (d->os.flags & CX_DISPLAY_LAYERS)) ? 1 : 0;
    // Without either scale the scaled size and the borders are cleared, so no stale values from
    // the options remain.
    if (!d->autoScale && !d->layerScale) {
        d->os.scaledWidth = d->os.scaledHeight = 0;
        memset(d->scaleBorders, 0, sizeof d->scaleBorders);
    } else if (d->os.scaledWidth <= 0 || d->os.scaledHeight <= 0) {
        // A scale mode without a scaled size shows the picture at its size.
        d->os.scaledWidth = d->os.width;
        d->os.scaledHeight = d->os.height;
    }
    // The clip rectangle below is taken from the picture's size, so it must follow this step.
    if (!r.bgpicGiven) {
        if (int err = GetDisplayPictureHooks()->makeOwnPicture(L, d)) return err;
    }
    d->clipX = d->clipY = 0;
    d->clipWidth = d->pictureWidth;
    d->clipHeight = d->pictureHeight;
    if (d->autoScale || d->layerScale) FitScaledSize(d, d->os.scaledWidth, d->os.scaledHeight);
    // The size the window was left at, now that the picture exists; when
    // that fails the declared size stays.
    if (placedWidth > 0 && (placedWidth != d->os.width || placedHeight != d->os.height))
        ResizeDisplay(L, d, CX_POS_KEEP, CX_POS_KEEP, placedWidth, placedHeight, d->os.smooth, 0, 0,
                      CX_RESIZE_CLOSED);
    ResetTextCursor(d);
    OsGetFontResolution(&d->fontResX, &d->fontResY);
    // The window record and the refresh mutex are made last; a null mutex gives ERR_SEMAPHORE.
    if (int err = DisplayDriver()->allocWindowRecord(d)) return err;
    d->refreshMutex = OsCreateMutex();
    if (!d->refreshMutex) return ERR_SEMAPHORE;
    // The script's placement is copied with one extra byte, its terminator, while placementLength
    // counts only the bytes before it.
    if (r.placement) {
        free(d->placement);  // the script's own wins over a stored one
        d->placement = static_cast<uint8_t *>(malloc(r.placementLength + 1));
        if (!d->placement) return ERR_MEM;
        memcpy(d->placement, r.placement, r.placementLength + 1);
        d->placementLength = uint32_t(r.placementLength);
    }
    return 0;
}

// Makes a display current; activates it unless told not to. A selection
// of the display that stops being current ends here: drawing after the
// switch goes to the display, whichever becomes current again.
void MakeCurrent(lua_State *L, cxDisplay *d, int activate) {
    // Selecting the display that is already current does nothing, not even activation. The old
    // display's selection ends before the switch, and only a shown window is activated.
    cxDisplay *old = Current();
    if (d == old) return;
    if (old) GetDisplayPictureHooks()->endSelection(L, old);
    if (activate && d->os.state == CX_DISPLAY_SHOWN) ActivateDisplayWindow(d, 1);
    SetCurrentDisplayRecord(d);
}

// Commands that change windows refuse to run while a video is being recorded.
int CheckNotRecording() { return IsRecordingVideo() ? ERR_WRONGCMDRECVIDEO : 0; }

}  // namespace

extern "C" int CmdCreateDisplay(lua_State *L) {
    // One or two arguments: an optional number for the display and an optional table of options.
    CheckArgCount(L, 1, 2, 0, 0);
    if (IsRecordingVideo()) return ERR_VIDRECMULTI;
    cxOptionalNumber id;
    GetOptionalNumberArg(&id, L, 1);
    const bool hasTable = lua_gettop(L) >= 2 && lua_istable(L, 2);
    // A second argument must be a table or nil; anything else gives ERR_TABLEORNIL.
    if (lua_gettop(L) >= 2 && !hasTable && !lua_isnil(L, 2)) return ERR_TABLEORNIL;
    // Read everything into a scratch record the virtual machine owns: a
    // reader that raises leaves nothing behind.
    cxDisplay *defaults = NewDisplayRecord();
    if (!defaults) return ERR_MEM;
    auto *scratch = static_cast<cxDisplay *>(lua_newuserdata(L, sizeof(cxDisplay)));
    *scratch = *defaults;
    free(defaults);
    // The scratch record owns nothing; only the heap record made below names itself as owner.
    scratch->os.owner = nullptr;
    cxDisplayOptionResult r{};
    if (hasTable) {
        // The general options are read first, then the creation-only ones, then the mode; later
        // readers see what earlier ones wrote.
        if (int err = ParseDisplayOptions(L, 2, scratch, 1, &r)) return err;
        if (int err = ParseCreateOnlyOptions(L, 2, scratch, &r)) return err;
        if (int err = ParseDisplayModeOptions(L, 2, scratch)) return err;
    }
    // An automatic ID is passed as 0 to the overrides.
    if (int err = ApplyDisplayOverridesAtCreation(scratch, id.wasNil ? 0 : id.value, &r)) return err;
    // A display of that number that may not be freed (the current one, or
    // one something still runs on) stops the command: two displays of one
    // number would leave the new one out of every lookup.
    if (!id.wasNil)
        if (int err = FreeDisplayCore(L, cxObjectID{id.value, nullptr}, 0)) return err;
    // The lasting record lives on the heap, outside the virtual machine, and is filled from the
    // finished scratch.
    auto *d = static_cast<cxDisplay *>(malloc(sizeof(cxDisplay)));
    if (!d) return ERR_MEM;
    *d = *scratch;
    d->os.owner = d;
    // The ID first: a remembered placement is found by it.
    InitObjectHeader(&d->header, CX_OBJECT_DISPLAY, id.value, id.wasNil);
    // Picture overrides run only after the display is complete. On any failure the record is freed
    // before LinkDisplay, so no lookup ever finds it.
    int err = FinishNewDisplay(L, d, r);
    if (!err) err = ApplyDisplayOverridesToPicture(L, d);
    if (err) {
        FreeDisplayResources(L, d, 0);
        free(d);
        return err;
    }
    LinkDisplay(d);
    // With an automatic ID the new ID is pushed as the result; with a number given, nothing is
    // returned.
    return id.wasNil ? PushObjectID(L, GetObjectID(&d->header)) : 0;
}

extern "C" int CmdFreeDisplay(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    if (int err = CheckNotRecording()) return err;
    cxObjectID id;
    GetObjectIDArg(&id, L, 1);
    // The 1 here is where CmdCreateDisplay passes 0 when it clears a number for reuse.
    return FreeDisplayCore(L, id, 1);
}

extern "C" int CmdOpenDisplay(lua_State *L) {
    CheckArgCount(L, 1, 2, 0, 0);
    if (int err = CheckNotRecording()) return err;
    cxDisplay *d = nullptr;
    if (int err = FindArgDisplay(L, 1, &d)) return err;
    // Only a closed display can be opened; any other state gives ERR_WRONGUSAGE.
    if (d->os.state != CX_DISPLAY_CLOSED) return ERR_WRONGUSAGE;
    int noSelect = 0;
    if (lua_gettop(L) >= 2 && lua_istable(L, 2)) {
        // Options are applied to a copy held by the virtual machine. Every error before
        // AssignDisplayRecord returns with d unchanged.
        auto *next = static_cast<cxDisplay *>(lua_newuserdata(L, sizeof(cxDisplay)));
        CopyDisplayRecord(next, d);
        GetTableTruth(L, 2, "noselect", &noSelect, nullptr);
        char server[256];
        if (GetTableString(L, 2, "xserver", server, sizeof server, nullptr)) {
            // An X server name needs applet version 6 or later; older applets get ERR_OLDAPPLET.
            if (!AppletIsAtLeast6()) return ERR_OLDAPPLET;
            memcpy(next->os.xserver, server, sizeof server);
        }
        int monitorGiven = 0;
        const int32_t oldMonitor = next->monitor;
        if (int err = ParseMonitorOption(L, 2, next, &monitorGiven)) return err;
        // A move to another monitor centres the window on it, unless x or y below set a position.
        if (monitorGiven && next->monitor != oldMonitor) {
            next->os.x = next->os.y = CX_POS_CENTER;
            next->xOnMonitor = next->yOnMonitor = 1;
        }
        if (int err = ParseDisplayModeOptions(L, 2, next)) return err;
        int v = 0;
        if (GetTableInt(L, 2, "x", &v, nullptr)) {
            next->os.x = v;
            next->xOnMonitor = 1;
        }
        if (GetTableInt(L, 2, "y", &v, nullptr)) {
            next->os.y = v;
            next->yOnMonitor = 1;
        }
        if (int err = ApplyDisplayOverridesAtOpening(next)) return err;
        // The edited copy names d as owner before it is assigned, since d keeps its place in the
        // display list.
        next->os.owner = d;
        AssignDisplayRecord(d, next);
    } else if (lua_gettop(L) >= 2 && !lua_isnil(L, 2)) {
        // A non-table second argument is read as the noselect flag.
        noSelect = int(lua_tonumber(L, 2)) != 0;
    }
    if (d->mode == CX_MODE_FULLSCREENSCALE)
        if (int err = TakeFullscreenScaleForm(d, true)) return err;
    FitScaleToMonitor(d);
    if (int err = RealizeDisplay(L, d, 0)) return err;
    // An opened display becomes current without being activated.
    if (!noSelect) MakeCurrent(L, d, 0);
    return 0;
}

extern "C" int CmdCloseDisplay(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    if (int err = CheckNotRecording()) return err;
    cxDisplay *d = nullptr;
    if (int err = FindArgDisplay(L, 1, &d)) return err;
    if (d->os.state == CX_DISPLAY_CLOSED) return ERR_WRONGUSAGE;
    // The script stops its videos first: they draw into the window.
    if (const cxDisplayVideoHooks *vh = GetDisplayVideoHooks(); vh->hasVideos && vh->hasVideos(d))
        return ERR_VIDATTACHED;
    // Closing is refused while the display uses doubleBuffer2 or the current display uses
    // doubleBuffer3.
    if (d->doubleBuffer2 || (Current() && Current()->doubleBuffer3)) return ERR_HWDBFREEDISP;
    return CloseDisplayWindow(L, d, CX_CLOSE_FREEBACKFILL);
}

extern "C" int CmdSelectDisplay(lua_State *L) {
    CheckArgCount(L, 1, 2, 0, 0);
    if (int err = CheckNotRecording()) return err;
    cxDisplay *d = nullptr;
    if (int err = FindArgDisplay(L, 1, &d)) return err;
    // A nonzero second argument selects the display without activating its window.
    const int noActivate = lua_gettop(L) >= 2 ? int(lua_tonumber(L, 2)) : 0;
    MakeCurrent(L, d, !noActivate);
    return 0;
}

extern "C" int CmdActivateDisplay(lua_State *L) {
    CheckArgCount(L, 1, 2, 0, 0);
    cxDisplay *d = nullptr;
    if (int err = FindArgDisplay(L, 1, &d)) return err;
    if (d->os.state == CX_DISPLAY_CLOSED) return ERR_CLOSEDDISPLAY;
    const int flag = lua_gettop(L) >= 2 ? int(lua_tonumber(L, 2)) : 0;
    // The default flag 0 activates with 1; any nonzero flag passes 0.
    ActivateDisplayWindow(d, flag == 0);
    return 0;
}

extern "C" int CmdShowDisplay(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    if (int err = CheckNotRecording()) return err;
    cxDisplay *d = Current();
    // Only a minimised current display can be shown; the whole window is redrawn after it
    // reappears.
    if (!d || d->os.state != CX_DISPLAY_MINIMISED) return ERR_WRONGUSAGE;
    ShowHideDisplayWindow(d, 0);
    d->os.state = CX_DISPLAY_SHOWN;
    d->os.flags &= ~uint32_t(CX_DISPLAY_HIDDEN);
    RefreshWholeDisplay(L, d, 0);
    return 0;
}

extern "C" int CmdHideDisplay(lua_State *L) {
    CheckArgCount(L, 0, 1, 0, 0);
    if (int err = CheckNotRecording()) return err;
    cxDisplay *d = Current();
    // Only a shown current display can be hidden; it is then marked minimised.
    if (!d || d->os.state != CX_DISPLAY_SHOWN) return ERR_WRONGUSAGE;
    ShowHideDisplayWindow(d, 1);
    d->os.state = CX_DISPLAY_MINIMISED;
    return 0;
}

extern "C" int CmdMoveDisplay(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    cxDisplay *d = Current();
    if (!d) return ERR_WRONGUSAGE;
    int32_t x = int32_t(lua_tonumber(L, 1)), y = int32_t(lua_tonumber(L, 2));
    // Coordinates go through the display's scale conversion before they are stored.
    ScaleDisplayCoords(d, &x, &y, 1, 1);
    d->os.x = x;
    d->os.y = y;
    // The saved placement is dropped, and the position now counts as relative to the monitor.
    d->hasSaved = 0;
    d->xOnMonitor = d->yOnMonitor = 1;
    // A closed display only stores the position; an open one is moved and its videos follow.
    if (d->os.state != CX_DISPLAY_CLOSED) {
        ResolveDisplayPosition(d);
        MoveDisplayWindow(d);
        UpdateDisplayVideoPlace(L, d);
    }
    return 0;
}

extern "C" int CmdSetTitle(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxDisplay *d = Current();
    // The title argument is checked before the display, so a bad argument is reported even without
    // a display.
    const char *title = GetStringArgChecked(L, 1, nullptr, 0, nullptr);
    if (!d) return ERR_WRONGUSAGE;
    CopyDisplayTitle(d->os.title, title);
    // The title is stored while closed and reaches the window only when open.
    if (d->os.state != CX_DISPLAY_CLOSED) SetDisplayTitle(d);
    return 0;
}

extern "C" int CmdSetDisplayAttributes(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    if (!lua_istable(L, 1)) return ERR_TABLEORNIL;
    cxDisplay *d = Current();
    if (!d) return ERR_WRONGUSAGE;
    return ApplyDisplayAttributes(L, 1, d, 0);
}

extern "C" int CmdChangeDisplaySize(lua_State *L) {
    CheckArgCount(L, 2, 3, 0, 0);
    cxDisplay *d = Current();
    if (!d) return ERR_WRONGUSAGE;
    const int32_t pw = d->pictureWidth, ph = d->pictureHeight;
    double w = 0, h = 0;
    // Each side is either the monitor marker or a number or percentage of the picture's current
    // side.
    if (lua_type(L, 1) == LUA_TNUMBER && lua_tonumber(L, 1) == CX_SIZE_MONITOR) w = CX_SIZE_MONITOR;
    else w = GetNumberOrPercentArg(L, 1, pw, 1, nullptr);
    if (lua_type(L, 2) == LUA_TNUMBER && lua_tonumber(L, 2) == CX_SIZE_MONITOR) h = CX_SIZE_MONITOR;
    else h = GetNumberOrPercentArg(L, 2, ph, 1, nullptr);
    int32_t x = CX_POS_KEEP, y = CX_POS_KEEP;
    uint32_t smooth = d->os.smooth;
    if (lua_gettop(L) >= 3) {
        if (lua_istable(L, 3)) {
            int s = 0;
            // A table third argument can set smoothing and a position; any other third argument is
            // the smoothing flag.
            if (GetTableTruth(L, 3, "smooth", &s, nullptr)) smooth = s ? 1 : 0;
            GetTableInt(L, 3, "x", &x, nullptr);
            GetTableInt(L, 3, "y", &y, nullptr);
        } else {
            smooth = lua_tonumber(L, 3) != 0;
        }
    }
    // Non-finite sizes are refused before they are converted to integers.
    if (!std::isfinite(w) || !std::isfinite(h)) return ERR_WRONGUSAGE;
    int32_t width = int32_t(w), height = int32_t(h);
    if (width == CX_SIZE_MONITOR || height == CX_SIZE_MONITOR) {
        int32_t mx, my, mw, mh;
        if (int err = GetDisplayMonitorInfo(d, &mx, &my, &mw, &mh)) return err;
        if (width == CX_SIZE_MONITOR) width = mw;
        if (height == CX_SIZE_MONITOR) height = mh;
    }
    if (width == CX_SIZE_KEEPASPECT && height == CX_SIZE_KEEPASPECT) return ERR_WRONGUSAGE;
    // Monitor sizes are resolved first, so a kept aspect can pair with them. For a 800x600 picture
    // and height 300, width becomes 300*800/600 = 400.
    if (width == CX_SIZE_KEEPASPECT && ph > 0) width = int32_t(int64_t(height) * pw / ph);
    if (height == CX_SIZE_KEEPASPECT && pw > 0) height = int32_t(int64_t(width) * ph / pw);
    if (x == CX_POS_KEEP_OR_CENTER) x = CX_POS_CENTER;
    if (y == CX_POS_KEEP_OR_CENTER) y = CX_POS_CENTER;
    ScaleDisplayCoords(d, &x, &y, 1, 1);
    // A scaled display resizes its picture, and also its placement when a position was given; an
    // unscaled one changes its placement.
    uint32_t flags = d->scaling ? CX_RESIZE_PICTURE : CX_RESIZE_PLACE;
    if (d->scaling && (x != CX_POS_KEEP || y != CX_POS_KEEP)) flags |= CX_RESIZE_PLACE;
    if (d->os.state == CX_DISPLAY_CLOSED) flags |= CX_RESIZE_CLOSED;
    if (int err = ResizeDisplay(L, d, x, y, width, height, smooth, 0, 0, flags)) return err;
    // The saved placement is dropped only after a successful resize.
    d->hasSaved = 0;
    return 0;
}

extern "C" int CmdChangeDisplayMode(lua_State *L) {
    CheckArgCount(L, 1, 4, 0, 0);
    if (int err = CheckNotRecording()) return err;
    cxDisplay *d = Current();
    if (!d) return ERR_WRONGUSAGE;
    uint32_t mode = 0;
    // The mode may be a keyword string or a number.
    if (lua_type(L, 1) == LUA_TSTRING) mode = FindDisplayModeKeyword(lua_tostring(L, 1));
    else mode = uint32_t(lua_tonumber(L, 1));
    // Asked to be a window, a display that is one already, open or closed,
    // is left as it is; a closed one's window is the mode it opens in.
    const bool windowed = d->os.state == CX_DISPLAY_CLOSED ? d->mode == CX_MODE_WINDOWED
                                                           : !d->os.fullscreen && !d->fakeFullscreen;
    // A request for a window on a display that is already windowed succeeds with no change, even
    // when it is closed.
    if (mode == CX_MODE_WINDOWED && windowed) return 0;
    // Other changes need an open display, and only windowed and full screen are accepted.
    if (d->os.state == CX_DISPLAY_CLOSED) return ERR_CLOSEDDISPLAY;
    if (mode != CX_MODE_WINDOWED && mode != CX_MODE_FULLSCREEN) return ERR_WRONGUSAGE;
    // The script's arguments, counted before the record below joins them.
    const int args = lua_gettop(L);
    auto *next = static_cast<cxDisplay *>(lua_newuserdata(L, sizeof(cxDisplay)));
    CopyDisplayRecord(next, d);
    int32_t width = d->os.width, height = d->os.height;
    // Width and height default to the window's size; nil keeps that side.
    if (args >= 2 && !lua_isnil(L, 2)) width = int32_t(lua_tonumber(L, 2));
    if (args >= 3 && !lua_isnil(L, 3)) height = int32_t(lua_tonumber(L, 3));
    if (args >= 4 && lua_istable(L, 4)) {
        int given = 0;
        const int32_t before = next->monitor;
        if (int err = ParseMonitorOption(L, 4, next, &given)) return err;
        // Leaving a full screen for another monitor stores the old monitor plus one, so 0 means
        // none stored.
        if (given && before != next->monitor && d->os.fullscreen) next->previousMonitor = before + 1;
        if (int err = ParseDisplayModeOptions(L, 4, next)) return err;
        // Mode options in the table may not change the mode; only the first argument decides.
        next->mode = d->mode;
    }
    if (mode == CX_MODE_FULLSCREEN) {
        if (width == CX_SIZE_MONITOR || height == CX_SIZE_MONITOR) {
            int32_t mx, my, mw, mh;
            if (int err = GetDisplayMonitorInfo(next, &mx, &my, &mw, &mh)) return err;
            if (width == CX_SIZE_MONITOR) width = mw;
            if (height == CX_SIZE_MONITOR) height = mh;
        }
        // A full screen may not be smaller than the window: an 800x600 display asking for 640x480
        // gets ERR_WRONGUSAGE.
        if (width < 1 || height < 1 || width < d->os.width || height < d->os.height) return ERR_WRONGUSAGE;
        next->screenWidth = width;
        next->screenHeight = height;
    } else if (next->previousMonitor > 0) {
        next->monitor = next->previousMonitor - 1;
        next->previousMonitor = 0;
    }
    next->mode = mode;
    cxDisplay old;
    CopyDisplayRecord(&old, d);
    AssignDisplayRecord(d, next);
    // If the switch fails, the old record comes back, marked closed but with the new window and
    // adapter handles, and is realized again in its old mode. The first error is returned whatever
    // that second attempt gives.
    if (int err = RealizeDisplay(L, d, CX_REALIZE_SWITCH)) {
        // The window could not be made in the new mode: back to the old one.
        cxDisplay failed;
        CopyDisplayRecord(&failed, d);
        AssignDisplayRecord(d, &old);
        d->os.state = CX_DISPLAY_CLOSED;
        d->os.handle = failed.os.handle;
        d->adapterHandle = failed.adapterHandle;
        RealizeDisplay(L, d, 0);
        return err;
    }
    return 0;
}

extern "C" int CmdGetDisplayModes(lua_State *L) {
    CheckArgCount(L, 0, 1, 0, 0);
    // Monitors are numbered from 1 for the script, with 1 as the default; the probe record uses
    // 0-based numbers.
    int monitor = lua_gettop(L) >= 1 ? int(lua_tonumber(L, 1)) : 1;
    if (monitor < 1 || monitor > CountMonitors()) {
        SetErrorNumber(monitor);
        return ERR_MONITORRANGE;
    }
    cxDisplay probe{};
    // The probe starts zeroed and takes only the current display's X server name.
    if (Current()) memcpy(probe.os.xserver, Current()->os.xserver, sizeof probe.os.xserver);
    probe.monitor = monitor - 1;
    cxDisplayModeEntry *modes = nullptr;
    int count = 0;
    if (int err = GetDisplayModeList(&probe, &modes, &count)) return err;
    lua_newtable(L);
    for (int i = 0; i < count; ++i) {
        lua_newtable(L);
        SetTableNumber(L, "width", modes[i].width);
        SetTableNumber(L, "height", modes[i].height);
        // Entries are stored from index 0, one table of width and height for each mode.
        lua_rawseti(L, -2, i);
    }
    free(modes);
    return 1;
}

extern "C" int CmdGetMonitors(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    // A null list gives ERR_MEM; otherwise each monitor is stored from index 0, and the list is
    // freed after.
    cxOsMonitor *list = GetMonitorList(Current());
    if (!list) return ERR_MEM;
    lua_newtable(L);
    int i = 0;
    for (cxOsMonitor *m = list; m; m = m->next, ++i) {
        lua_newtable(L);
        SetTableNumber(L, "x", m->x);
        SetTableNumber(L, "y", m->y);
        SetTableNumber(L, "width", m->width);
        SetTableNumber(L, "height", m->height);
        lua_rawseti(L, -2, i);
    }
    OsFreeMonitorList(list);
    return 1;
}

// Returns ERR_UNSUPPORTEDFEAT whatever the arguments.
extern "C" int UnsupportedScreenCommand(lua_State *) { return ERR_UNSUPPORTEDFEAT; }
