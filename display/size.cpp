/*
 * Validates, resizes and scales displays. ResizeDisplay checks the sizes, then either resizes the
 * picture through the picture hooks or only fits the scaled window. It then refits the double
 * buffer, places the window or recomputes its geometry, and for an open window resizes it,
 * rebuilds its shape and regions, and repaints. FitScaledSize writes the scaled size and the
 * letterbox bars in scaleBorders, which ApplyWindowGeometry turns into window size and picture
 * origin. FitScaleToMonitor runs the same fit against the monitor.
 */
#include "display/size.h"

#include <algorithm>
#include <cstring>

#include "display/backend.h"
#include "display/display_record.h"
#include "display/double_buffer.h"
#include "display/driver.h"
#include "display/monitors.h"
#include "display/picture_hooks.h"
#include "display/present.h"
#include "display/regions.h"
#include "display/video_hooks.h"
#include "display/window_shape.h"
#include "errors/error_codes.h"
#include "window/x11/x11_window_ops.h"

namespace {

// CX_POS_KEEP leaves a coordinate as it is, while CX_POS_KEEP_OR_CENTER centres it only when the
// size changed. The geometry is applied and the position marked as on the monitor before
// ResolveDisplayPosition runs.
void Place(cxDisplay *d, int32_t x, int32_t y, bool sizeChanged) {
    auto one = [&](int32_t v, int32_t &field) {
        if (v == CX_POS_KEEP) return;
        if (v == CX_POS_KEEP_OR_CENTER) {
            if (sizeChanged) field = CX_POS_CENTER;
            return;
        }
        field = v;
    };
    one(x, d->os.x);
    one(y, d->os.y);
    ApplyWindowGeometry(d);
    const int32_t sx = d->os.x, sy = d->os.y;
    d->xOnMonitor = d->yOnMonitor = 1;
    ResolveDisplayPosition(d);
    (void)sx;
    (void)sy;
}

}  // namespace

extern "C" int IsDisplaySizeOk(int32_t w, int32_t h) {
    return w >= 1 && h >= 1 && w <= CX_DISPLAY_MAX_SIDE && h <= CX_DISPLAY_MAX_SIDE;
}

extern "C" void ScaleDisplayCoords(const cxDisplay *d, int32_t *x, int32_t *y, int doX, int doY) {
    // Only scaling displays are affected, and only positive coordinates that are not the keep
    // markers. The result is truncated: 101 at factor 1.5 gives 151.
    if (!d->scaling) return;
    auto scale = [&](int32_t *c) {
        if (*c > 0 && *c != CX_POS_KEEP && *c != CX_POS_KEEP_OR_CENTER) *c = int32_t(*c * d->scaleFactor);
    };
    if (doX) scale(x);
    if (doY) scale(y);
}

extern "C" void FitScaledSize(cxDisplay *d, int32_t width, int32_t height) {
    // Bars are reset first, so a fit that does not keep proportions leaves none.
    memset(d->scaleBorders, 0, sizeof d->scaleBorders);
    d->os.scaledWidth = width;
    d->os.scaledHeight = height;
    const int32_t pw = d->pictureWidth > 0 ? d->pictureWidth : d->os.width;
    const int32_t ph = d->pictureHeight > 0 ? d->pictureHeight : d->os.height;
    // A shaped window takes the picture's shape at the window's size, bars
    // and all: it is scaled to the size asked.
    if (!(d->os.flags & CX_DISPLAY_KEEPPROPORTIONS) || WantedDisplayShape(d) != CX_SHAPE_NONE || pw < 1 || ph < 1)
        return;
    // 64-bit products avoid overflow. A 320x200 picture fitted to 640x480 gives fitH 400, so rest
    // is 80 with 40 bars above and 40 below. Fitted to 800x400 instead, fitH is 500, so the else
    // branch computes fitW 640, rest 160 and 80 on each side.
    const int32_t fitH = int32_t(int64_t(ph) * width / pw);
    if (fitH <= height) {
        const int32_t rest = height - fitH;
        d->os.scaledHeight = std::max(fitH, 1);
        d->scaleBorders[1] = rest / 2;
        // An odd rest puts the extra pixel at the bottom (or right).
        d->scaleBorders[3] = rest - rest / 2;
    } else {
        const int32_t fitW = int32_t(int64_t(pw) * height / ph);
        const int32_t rest = width - fitW;
        d->os.scaledWidth = std::max(fitW, 1);
        d->scaleBorders[0] = rest / 2;
        d->scaleBorders[2] = rest - rest / 2;
    }
}

extern "C" void ApplyWindowGeometry(cxDisplay *d) {
    const int32_t *b = d->scaleBorders;
    // A full screen that covers its monitor sets its own.
    if ((d->os.fullscreen || d->fakeFullscreen) && (DisplayDriver()->rules & CX_DRIVER_COVERING_WINDOWS)) return;
    // For example, scaled 640x400 with bars of 40 top and bottom gives a 640x480 window with
    // origin (0, 40).
    if (d->os.scaledWidth > 0 && (b[0] | b[1] | b[2] | b[3])) {
        d->os.windowWidth = d->os.scaledWidth + b[0] + b[2];
        d->os.windowHeight = d->os.scaledHeight + b[1] + b[3];
        d->os.originX = b[0];
        d->os.originY = b[1];
    } else {
        d->os.windowWidth = d->os.windowHeight = 0;
        d->os.originX = d->os.originY = 0;
    }
}

extern "C" int ResizeDisplay(lua_State *L, cxDisplay *d, int32_t x, int32_t y, int32_t width, int32_t height,
                             uint32_t smooth, int32_t scaledWidth, int32_t scaledHeight, uint32_t flags) {
    // A scaled height of 0 is checked as 1, so only the scaled width is tested. A rejected size is
    // recorded through SetDisplaySizeDetail.
    if (!IsDisplaySizeOk(width, height) ||
        (scaledWidth && !IsDisplaySizeOk(scaledWidth, scaledHeight ? scaledHeight : 1))) {
        SetDisplaySizeDetail(width, height);
        return ERR_DISPLAYSIZE;
    }
    const bool scaled = d->autoScale || d->layerScale;
    const int32_t oldW = d->os.width, oldH = d->os.height;
    if (flags & CX_RESIZE_PICTURE) {
        if (width != d->pictureWidth || height != d->pictureHeight)
            if (int err = GetDisplayPictureHooks()->resizePicture(L, d, width, height, int(smooth))) return err;
        d->os.width = width;
        d->os.height = height;
        // A width of 320 with scaleFactor 2.0 gives 640. The window is refit only when the display
        // scales or the scaled size differs from the picture size.
        const int32_t sw = scaledWidth > 0 ? scaledWidth : int32_t(width * d->scaleFactor);
        const int32_t sh = scaledHeight > 0 ? scaledHeight : int32_t(height * d->scaleFactor);
        if (scaled || sw != width || sh != height) FitScaledSize(d, sw, sh);
    } else if (scaled) {
        // Scaled without the picture flag: only the window fits the new size, and the picture and
        // os.width stay as they are.
        FitScaledSize(d, width, height);
    } else {
        if (width != d->pictureWidth || height != d->pictureHeight)
            if (int err = GetDisplayPictureHooks()->resizePicture(L, d, width, height, int(smooth))) return err;
        d->os.width = width;
        d->os.height = height;
    }
    // The text cursor is reset only when the unscaled size changed.
    if (oldW != d->os.width || oldH != d->os.height) ResetTextCursor(d);
    // A double-buffered display draws and presents at the new size too.
    if (int err = FitDoubleBufferToDisplay(d)) return err;
    if (flags & CX_RESIZE_PLACE)
        Place(d, x, y, oldW != d->os.width || oldH != d->os.height);
    else
        ApplyWindowGeometry(d);
    // A closed display keeps the new geometry without touching a window.
    if ((flags & CX_RESIZE_CLOSED) || d->os.state == CX_DISPLAY_CLOSED) return 0;
    if (!DisplayDriver()->checkWindowSize(d)) {
        SetDisplaySizeDetail(width, height);
        return ERR_DISPLAYSIZE;
    }
    // The window is sized before the shape and regions are rebuilt, since SetupDisplayRegions
    // reads the new scaled size. A whole repaint happens only when no video update already
    // repainted.
    SizeMoveDisplayWindow(d);
    // The shape follows the window's new size.
    RebuildDisplayShape(d);
    SetupDisplayRegions(d);
    if (!UpdateDisplayVideoScale(L, d)) RefreshWholeDisplay(L, d, 0);
    return 0;
}

extern "C" int UpdateDisplayVideoScale(lua_State *L, cxDisplay *d) {
    // Whatever the scale mode, with an adapter or without: a video's
    // pictures are made at the window's scale, and a scale switched off
    // takes them back to the script's size.
    const cxDisplayVideoHooks *vh = GetDisplayVideoHooks();
    // Returns 0 when there is no hook or no video, so the caller does the repaint itself.
    if (!vh->updateVideos || !vh->hasVideos || !vh->hasVideos(d)) return 0;
    vh->updateVideos(L, d, 0);
    return 1;
}

extern "C" void UpdateDisplayVideoPlace(lua_State *L, cxDisplay *d) {
    if (const cxDisplayVideoHooks *vh = GetDisplayVideoHooks(); vh->updateVideos)
        vh->updateVideos(L, d, CX_VIDEO_UPDATE_MOVED);
}

extern "C" void FitScaleToMonitor(cxDisplay *d) {
    // Only scaled displays with fitscale set are affected, and a failed monitor query leaves
    // everything unchanged.
    if (!(d->autoScale || d->layerScale) || !(d->os.flags & CX_DISPLAY_FITSCALE)) return;
    int32_t mx, my, mw, mh;
    if (GetDisplayMonitorInfo(d, &mx, &my, &mw, &mh) != 0) return;
    // Border sizes are needed before the frame is subtracted, and each side is floored at 1.
    DetermineBorderSizes(d);
    FitScaledSize(d, std::max(mw - d->os.borderWidth, 1), std::max(mh - d->os.borderHeight, 1));
    // The window and its frame fill the monitor: they go on it, wherever
    // the script placed the display.
    d->os.x = d->os.y = 0;
    d->xOnMonitor = d->yOnMonitor = 1;
}
