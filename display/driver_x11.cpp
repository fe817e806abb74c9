// The built-in display driver: the X11 back-end (window/x11). It draws and
// presents only on its own colour bitmaps, keeps a full screen as a window
// covering its monitor (switched to the mode that best holds it where the
// server can), and has no hardware double buffer or event loop
// of its own.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "display/display_record.h"
#include "display/driver.h"
#include "window/x11/x11_cursors.h"
#include "window/x11/x11_drop_target.h"
#include "display/monitors.h"
#include "display/present.h"
#include "display/window_size.h"
#include "errors/error_codes.h"
#include "graphics/bitmap/bitmap.h"
#include "window/x11/x11_mode_switch.h"
#include "window/x11/x11_monitors.h"
#include "window/x11/x11_present.h"
#include "window/x11/x11_shape.h"
#include "window/x11/x11_shm.h"
#include "window/x11/x11_window.h"
#include "window/x11/x11_window_ops.h"

namespace {

uint32_t NoFlags() { return 0; }

int AllocWindowRecord(cxDisplay *d) { return OsAllocWindowRecord(&d->os); }
// A switched mode never outlives the window record it was made for.
void FreeWindowRecord(cxDisplay *d) {
    OsRestoreDisplayMode(&d->os);
    OsFreeWindowRecord(&d->os);
}

void DetectPixelFormat() {
    if (OsCanOpenDisplays()) OsDetectPixelFormat();
}

int CheckWindowSize(cxDisplay *d) { return OsCheckDisplaySize(&d->os); }
int OpenWindow(cxDisplay *d) { return OsOpenDisplay(&d->os); }
void CloseWindow(cxDisplay *d) { OsCloseDisplay(&d->os); }
void DetermineBorders(cxDisplay *d) { OsDetermineBorderSizes(&d->os); }
void ShowPointer(cxDisplay *d, int show) { OsShowHidePointer(&d->os, show); }
void MovePointer(cxDisplay *d, int32_t x, int32_t y) { OsMovePointer(&d->os, x, y); }
void *CreatePointer(const uint32_t *argb, int32_t width, int32_t height, int32_t hotX, int32_t hotY) {
    return OsCreatePointer(argb, width, height, hotX, hotY);
}
void FreePointer(void *pointer) { OsFreePointer(static_cast<cxOsPointer *>(pointer)); }
void SetPointer(cxDisplay *d, void *pointer, uint32_t) { OsSetPointer(&d->os, static_cast<cxOsPointer *>(pointer)); }
void SetTitle(cxDisplay *d) { OsSetDisplayTitle(&d->os); }
void ShowHide(cxDisplay *d, int hide) { OsShowHideDisplay(&d->os, hide); }
void Move(cxDisplay *d) { OsMoveDisplay(&d->os); }
void SizeMove(cxDisplay *d, int32_t, int32_t) { OsSizeMoveDisplay(&d->os); }
// The window takes the picture from the display's own buffers.
void NoBuffers(cxDisplay *, int32_t, int32_t) {}
// Raised and focused alike: X11 has no front-only activation.
void Activate(cxDisplay *d, int) { OsActivateDisplay(&d->os, 1); }

// The monitor's rectangle less the window's frame.
void Maximize(cxDisplay *d) {
    int32_t mx, my, mw, mh;
    if (GetDisplayMonitorInfo(d, &mx, &my, &mw, &mh) == 0)
        OsMaximizeDisplay(&d->os, mx, my, mw - d->os.borderWidth, mh - d->os.borderHeight);
}

void MousePos(cxDisplay *d, int32_t *x, int32_t *y) {
    if (!OsGetMousePos(&d->os, x, y)) return;
    d->os.mouseX = *x;
    d->os.mouseY = *y;
}

uint32_t Qualifiers(cxDisplay *d) { return d->os.qualifiers; }

void ResetInput(cxDisplay *d) {
    if (cxOsWindow *w = OsGetDisplayWindow(&d->os)) memset(w->modifiers, 0, sizeof w->modifiers);
}

void *Handle(const cxDisplay *d) { return d->os.handle; }

// The display's bitmaps are plain memory here: their rows go to the window
// as they are.
void SetShape(cxDisplay *d) {
    const cxBitmap *shape = d->shapeAlpha ? d->shapeAlpha : d->shapeMask;
    cxOsBitmapLock lock{};
    if (!shape || !LockBitmap(shape, CX_LOCK_SOURCE, &lock) || !lock.pixels || !lock.plainMemory) {
        UnlockBitmap(&lock);
        OsSetDisplayShape(&d->os, CX_OS_SHAPE_NONE, nullptr, 0, 0, 0);
        return;
    }
    OsSetDisplayShape(&d->os, d->shapeAlpha ? CX_OS_SHAPE_ALPHA : CX_OS_SHAPE_MASK, lock.pixels, lock.rowLength,
                      shape->width, shape->height);
    UnlockBitmap(&lock);
}

// A hardware double buffer (never the built-in's) owns the window.
void DrawOnWindow(cxDisplay *d, int op, const cxRectFillRecord *r) {
    if (d->doubleBuffer2) return;
    const uint32_t argb = 0xFF000000u | r->colour;
    switch (op) {
    case CX_WINDOW_FILL: OsFillRect(&d->os, r->x, r->y, r->width, r->height, argb); break;
    case CX_WINDOW_LINE: OsDrawLine(&d->os, r->x, r->y, r->width, r->height, argb); break;
    case CX_WINDOW_PIXEL: OsWritePixel(&d->os, r->x, r->y, argb); break;
    default: break;
    }
}

// The X11 back-end has no clearing of its own: the picture is presented.
int ClearWindow(cxDisplay *, uint32_t) { return 0; }

int GrabScreen(cxDisplay *d, int32_t x, int32_t y, int32_t width, int32_t height, cxBitmap **out) {
    cxOsBitmap *os = OsGrabScreenPixels(d ? &d->os : nullptr, x, y, width, height);
    if (!os) return ERR_GRABSCREEN;
    auto *bm = static_cast<cxBitmap *>(calloc(1, sizeof(cxBitmap)));
    if (!bm) {
        OsFreeBitMap(os);
        return ERR_GRABSCREEN;
    }
    bm->kind = CX_BITMAP_COLOUR;
    bm->store = os;
    bm->width = width;
    bm->height = height;
    *out = bm;
    return 0;
}

cxOsMonitor *ListMonitors(const cxDisplay *d) { return OsListDisplayMonitors(d ? d->os.xserver : nullptr); }

int ListModes(const cxDisplay *d, cxDisplayModeEntry **entries, int *count) {
    const char *server = d ? d->os.xserver : nullptr;
    const int monitor = d ? d->monitor : 0;
    int n = OsGetMonitorModes(server, monitor, nullptr, 0);
    if (n <= 0) return ERR_NODISPMODES;
    auto *out = static_cast<cxDisplayModeEntry *>(calloc(size_t(n), sizeof(cxDisplayModeEntry)));
    if (!out) return ERR_MEM;
    n = std::min(n, OsGetMonitorModes(server, monitor, reinterpret_cast<cxOsDisplayMode *>(out), n));
    if (n <= 0) {
        free(out);
        return ERR_NODISPMODES;
    }
    *entries = out;
    *count = n;
    return 0;
}

int SwitchMode(cxDisplay *d, int32_t width, int32_t height, int32_t depth) {
    return OsSwitchDisplayMode(&d->os, d->monitor, width, height, depth);
}
void RestoreMode(cxDisplay *d) { OsRestoreDisplayMode(&d->os); }

int SharedPictures(const cxDisplay *d) { return OsSharedPicturesWanted(d ? &d->os : nullptr); }

void Blit(cxDisplay *d, cxBitmap *src, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY, int32_t width,
          int32_t height) {
    if (!src || src->kind != CX_BITMAP_COLOUR || src->foreign) return;
    OsBltBitMap(static_cast<cxOsBitmap *>(src->store), srcX, srcY, &d->os, dstX, dstY, width, height, 0);
}

bool MaskBit(const uint8_t *mask, int32_t bpr, int32_t w, int32_t h, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    return mask[size_t(y) * size_t(bpr) + size_t(x / 8)] & (0x80 >> (x % 8));
}

// Presents the rectangle except where the mask is set: rows with the same
// runs of clear bits go out together, so a few rectangular videos cost a
// few blits.
void PresentAroundMask(cxDisplay *d, cxBitmap *src, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY,
                       int32_t width, int32_t height, const uint8_t *mask, int32_t bpr) {
    int32_t mw = 0, mh = 0;  // the mask covers what the window shows
    GetDisplayOutputSize(d, &mw, &mh);
    std::vector<std::pair<int32_t, int32_t>> band, row;  // runs as (start, length) from dstX
    int32_t bandTop = 0;
    auto flush = [&](int32_t bottom) {
        for (const auto &r : band)
            Blit(d, src, srcX + r.first, srcY + bandTop, dstX + r.first, dstY + bandTop, r.second, bottom - bandTop);
    };
    for (int32_t y = 0; y < height; ++y) {
        row.clear();
        for (int32_t x = 0; x < width;) {
            if (MaskBit(mask, bpr, mw, mh, dstX + x, dstY + y)) {
                ++x;
                continue;
            }
            const int32_t start = x;
            while (x < width && !MaskBit(mask, bpr, mw, mh, dstX + x, dstY + y)) ++x;
            row.emplace_back(start, x - start);
        }
        if (y == 0 || row != band) {
            if (y > 0) flush(y);
            band.swap(row);
            bandTop = y;
        }
    }
    if (height > 0) flush(height);
}

// Only the rectangle: the window shows no mask, alpha or transform, and the
// picture comes scaled already.
void Present(cxDisplay *d, cxBitmap *src, const cxBltRecord *b, uint32_t, const uint8_t *videoMask, int32_t bpr) {
    if (d->os.state != CX_DISPLAY_CLOSED && d->doubleBuffer2) return;
    if (videoMask)
        PresentAroundMask(d, src, b->srcX, b->srcY, b->dstX, b->dstY, b->width, b->height, videoMask, bpr);
    else
        Blit(d, src, b->srcX, b->srcY, b->dstX, b->dstY, b->width, b->height);
}

void HoldPresents(cxDisplay *d, int hold) { OsHoldPresentFlush(&d->os, hold); }

// The frame's presents went out without waiting for the server: the next
// frame is drawn into pixels it has read. The wait overlaps the pause
// before the next frame, which the limiter paces.
int WaitFrame(cxDisplay *d) {
    OsWaitWindowPresents(&d->os);
    return 0;
}

int NoDoubleBuffer(cxDisplay *) { return 0; }
int NoFlip(cxDisplay *, int) { return 0; }
// The wake-up pipe wakes the player's own wait.
int NoForcedIteration() { return 0; }
int NoSleep(int, int *) { return 0; }

// A closed display's window is made a drop target as it opens.
int EnableFileDrop(lua_State *, cxDisplay *d, int on) {
    return d->os.state == CX_DISPLAY_CLOSED ? 0 : OsEnableFileDrop(&d->os, on);
}

// The pump asks the display's handlers when the window's close comes.
void NoCloseState(cxDisplay *, int) {}

}  // namespace

extern "C" const cxDisplayDriver kX11DisplayDriver = {
    NoFlags,
    NoFlags,
    CX_DRIVER_MENUS | CX_DRIVER_DESKTOP | CX_DRIVER_COVERING_WINDOWS | CX_DRIVER_SCALED_FRONT | CX_DRIVER_PACES_CLOSED |
        CX_DRIVER_VIDEO_OVER_WINDOW,
    2,
    AllocWindowRecord,
    FreeWindowRecord,
    OsCanOpenDisplays,
    DetectPixelFormat,
    CheckWindowSize,
    OpenWindow,
    CloseWindow,
    DetermineBorders,
    ShowPointer,
    MovePointer,
    CreatePointer,
    FreePointer,
    SetPointer,
    SetTitle,
    ShowHide,
    Move,
    SizeMove,
    NoBuffers,
    Activate,
    Maximize,
    MousePos,
    Qualifiers,
    ResetInput,
    Handle,
    SetShape,
    DrawOnWindow,
    ClearWindow,
    GrabScreen,
    ListMonitors,
    ListModes,
    SwitchMode,
    RestoreMode,
    SharedPictures,
    Present,
    Blit,
    HoldPresents,
    WaitFrame,
    NoDoubleBuffer,
    NoDoubleBuffer,
    NoFlip,
    NoForcedIteration,
    NoSleep,
    EnableFileDrop,
    NoCloseState,
};
