/*
 * Keeps one run-wide copy of the command-line display overrides and applies it at three points of
 * a display's life: when CreateDisplay has read the script's table, once the picture exists, and
 * when OpenDisplay reads a table. SetDisplayOverrides stores the copy and resets the first-display
 * tracking. The creation step decides through TakesOverrides whether a display gets the overrides,
 * and marks it with commandLine; the two later steps act only on displays so marked. An
 * out-of-range monitor or a bad scaled size ends the creation step part way, leaving what was
 * already applied.
 */
#include "display/overrides.h"

#include <algorithm>
#include <cstring>

#include "display/display_record.h"
#include "display/monitors.h"
#include "display/options.h"
#include "display/size.h"
#include "errors/error_codes.h"
#include "errors/errors.h"
#include "window/x11/x11_window_ops.h"

namespace {

// False makes every apply step a no-op.
bool g_set = false;
cxDisplayOverrides g_overrides{};
// The first display the run made, and its number (0: an automatic ID).
bool g_firstTaken = false;
int32_t g_firstNumber = 0;

// Backfill windows and resource-monitor displays never qualify. Without allDisplays, the first
// display to reach this claims the overrides and records its number, and a later display qualifies
// only with that same nonzero number; a first display with an automatic ID (0) stays the only one.
bool TakesOverrides(const cxDisplay *d, int32_t id) {
    if (!g_set || d->backfillWindow || d->resourceMonitor) return false;
    if (g_overrides.allDisplays) return true;
    if (!g_firstTaken) {
        g_firstTaken = true;
        g_firstNumber = id;
        return true;
    }
    return id != 0 && id == g_firstNumber;
}

// A negative value is a percentage of base: -50 of 640 gives 320. The 64-bit product avoids
// overflow, and the result is at least 1, so -1 of 50 gives 1 rather than 0.
int32_t Resolve(int32_t value, int32_t base) {
    if (value >= 0) return value;
    return std::max(int32_t(int64_t(base) * -int64_t(value) / 100), 1);
}

// The scaled window size; a side not given follows the display's
// proportions.
int ApplyScaleSize(cxDisplay *d, const cxDisplayOverrides &o) {
    int32_t sw = o.scaleWidth ? Resolve(o.scaleWidth, d->os.width) : 0;
    int32_t sh = o.scaleHeight ? Resolve(o.scaleHeight, d->os.height) : 0;
    if (!sw && !sh) return 0;
    // A missing side keeps the display's proportions: sh 240 on a 640x480 display gives sw
    // 240*640/480 = 320. max(...,1) keeps the divisor from being zero.
    if (!sw) sw = std::max(int32_t(int64_t(sh) * d->os.width / std::max(d->os.height, 1)), 1);
    if (!sh) sh = std::max(int32_t(int64_t(sw) * d->os.height / std::max(d->os.width, 1)), 1);
    if (!IsDisplaySizeOk(sw, sh)) {
        SetDisplaySizeDetail(sw, sh);
        return ERR_DISPLAYSIZE;
    }
    // An output size needs a scaling engine: the automatic one unless one
    // was chosen.
    if (!(d->os.flags & (CX_DISPLAY_SCALEMODE1 | CX_DISPLAY_SCALEMODE2))) d->os.flags |= CX_DISPLAY_SCALEMODE1;
    d->os.scaledWidth = sw;
    d->os.scaledHeight = sh;
    return 0;
}

// The option is 1-based and the record is 0-based. The position is reset to centred on the monitor
// only when the monitor actually changes, so a display already there keeps its x and y.
int ApplyMonitor(cxDisplay *d, int32_t monitor) {
    if (!monitor) return 0;
    if (monitor < 1 || monitor > CountMonitors()) {
        SetErrorNumber(monitor);
        return ERR_MONITORRANGE;
    }
    if (d->monitor != monitor - 1) {
        d->monitor = monitor - 1;
        d->os.x = d->os.y = CX_POS_CENTER;
        d->xOnMonitor = d->yOnMonitor = 1;
    }
    return 0;
}

void ApplyMode(cxDisplay *d, const cxDisplayOverrides &o) {
    if (o.mode) d->mode = o.mode;
    if (o.screenWidth) d->screenWidth = o.screenWidth;
    if (o.screenHeight) d->screenHeight = o.screenHeight;
    if (o.screenDepth) d->screenDepth = o.screenDepth;
}

}  // namespace

// Clearing the first-display tracking makes the next qualifying display the first one again.
extern "C" void SetDisplayOverrides(const cxDisplayOverrides *overrides) {
    g_set = overrides != nullptr;
    g_overrides = overrides ? *overrides : cxDisplayOverrides{};
    g_firstTaken = false;
    g_firstNumber = 0;
}

extern "C" const cxDisplayOverrides *GetDisplayOverrides(void) { return g_set ? &g_overrides : nullptr; }

extern "C" int ApplyDisplayOverridesAtCreation(cxDisplay *d, int32_t id, const cxDisplayOptionResult *r) {
    if (!TakesOverrides(d, id)) return 0;
    const cxDisplayOverrides &o = g_overrides;
    // commandLine marks the display for ApplyDisplayOverridesToPicture and
    // ApplyDisplayOverridesAtOpening.
    d->commandLine = 1;
    d->os.flags |= o.setFlags;
    ApplyMode(d, o);
    // A BGPic sets the size; the picture is resized once it is there.
    if (!r->bgpicGiven) {
        if (o.width > 0) d->os.width = o.width;
        if (o.height > 0) d->os.height = o.height;
    }
    if (int err = ApplyMonitor(d, o.monitor)) return err;
    // The two scale modes exclude each other: choosing one clears the other's bit. This runs
    // before ApplyScaleSize, so its default engine is used only when neither mode is set.
    if (o.scaleMode == 1) d->os.flags = (d->os.flags & ~uint32_t(CX_DISPLAY_SCALEMODE2)) | CX_DISPLAY_SCALEMODE1;
    if (o.scaleMode == 2) d->os.flags = (d->os.flags & ~uint32_t(CX_DISPLAY_SCALEMODE1)) | CX_DISPLAY_SCALEMODE2;
    if (int err = ApplyScaleSize(d, o)) return err;
    if (o.scaleFactor > 0) d->scaleFactor = o.scaleFactor;
    // A display that asks for the system's scale itself gets it once.
    if (o.systemScale && d->mode != CX_MODE_SYSTEMSCALE) {
        double system = 1.0;
        OsGetDisplayScale(&system);
        // The factor, possibly just replaced above, is multiplied: 2 with a system scale of 1.5
        // gives 3.
        d->scaleFactor *= system;
        d->systemScaled = 1;
    }
    // Runs after the scale-mode bits have changed, so the record follows the final flags.
    FollowDisplayScaleFlags(d);
    if (o.fullscreenHidePointer) d->fullscreenHidePointer = 1;
    if (o.backfill) memcpy(d->backfillOptions, &o.backfillOptions, sizeof o.backfillOptions);
    return 0;
}

// Only a display that took the overrides at creation is resized, and only when its current size
// differs from the one asked for.
extern "C" int ApplyDisplayOverridesToPicture(lua_State *L, cxDisplay *d) {
    if (!g_set || !d->commandLine) return 0;
    const int32_t w = g_overrides.width > 0 ? g_overrides.width : d->os.width;
    const int32_t h = g_overrides.height > 0 ? g_overrides.height : d->os.height;
    if (w == d->os.width && h == d->os.height) return 0;
    // The display's own size, not its scaled window's.
    const bool scaled = d->autoScale || d->layerScale;
    return ResizeDisplay(L, d, CX_POS_KEEP, CX_POS_KEEP, w, h, d->os.smooth, scaled ? d->os.scaledWidth : 0,
                         scaled ? d->os.scaledHeight : 0, CX_RESIZE_CLOSED | (scaled ? CX_RESIZE_PICTURE : 0));
}

// The table read at opening may have changed the mode or monitor, so both are written again; the
// size is left as it is.
extern "C" int ApplyDisplayOverridesAtOpening(cxDisplay *d) {
    if (!g_set || !d->commandLine) return 0;
    ApplyMode(d, g_overrides);
    return ApplyMonitor(d, g_overrides.monitor);
}
