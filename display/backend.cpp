/*
 * Forwards each window operation to the output driver that DisplayDriver() returns, adding only
 * small local work around the call. Sizing uses the scaled size when one is set, and while a
 * display is closed the pointer position and qualifiers come from the record instead of the
 * driver. Direct drawing packs its arguments into a cxRectFillRecord that goes first to the driver
 * and then to the display listeners. One hook set by SetButtonStateResetHook is the only state
 * kept here, and ResetDisplayInputState reads it.
 */
#include "display/backend.h"

#include <cstdlib>
#include <cstring>

#include "display/display_record.h"
#include "display/driver.h"
#include "display/listeners.h"
#include "errors/error_codes.h"
#include "engine/plugins/plugin_registry.h"

namespace {

// DisplayDriver() is dereferenced on every call, so a driver must be installed before any wrapper
// here runs.
const cxDisplayDriver &Driver() { return *DisplayDriver(); }

// Stays null until SetButtonStateResetHook sets it; ResetDisplayInputState skips it while it is
// null.
void (*g_resetButtons)(cxDisplay *) = nullptr;

}  // namespace

extern "C" int HasDisplayAdapter(void) { return GetDisplayAdapter() ? 1 : 0; }

extern "C" int ForceEventLoopIteration(void) { return Driver().forceIteration(); }

extern "C" void DetermineBorderSizes(cxDisplay *d) { Driver().determineBorders(d); }
extern "C" void ShowDisplayPointer(cxDisplay *d, int show) { Driver().showPointer(d, show); }
extern "C" void MoveDisplayPointer(cxDisplay *d, int32_t x, int32_t y) { Driver().movePointer(d, x, y); }
extern "C" void SetDisplayTitle(cxDisplay *d) { Driver().setTitle(d); }
extern "C" void ShowHideDisplayWindow(cxDisplay *d, int hide) { Driver().showHide(d, hide); }
extern "C" void MoveDisplayWindow(cxDisplay *d) { Driver().move(d); }

extern "C" void SizeMoveDisplayWindow(cxDisplay *d) {
    // A scaled size of zero or less means no scaling: scaledWidth 0 with width 640 sends 640 to
    // the driver.
    const int32_t width = d->os.scaledWidth > 0 ? d->os.scaledWidth : d->os.width;
    const int32_t height = d->os.scaledHeight > 0 ? d->os.scaledHeight : d->os.height;
    Driver().sizeMove(d, width, height);
}

extern "C" void ChangeDisplayBufferSize(cxDisplay *d) {
    Driver().changeBufferSize(d, d->pictureWidth, d->pictureHeight);
}

extern "C" void ActivateDisplayWindow(cxDisplay *d, int front) { Driver().activate(d, front); }

extern "C" void GetDisplayMousePos(cxDisplay *d, int32_t *x, int32_t *y) {
    *x = d->os.mouseX;
    *y = d->os.mouseY;
    // The stored position is the answer for a closed display; for an open one the driver may
    // overwrite both values.
    if (d->os.state != CX_DISPLAY_CLOSED) Driver().mousePos(d, x, y);
}

extern "C" uint32_t GetDisplayQualifiers(cxDisplay *d) {
    if (d->os.state == CX_DISPLAY_CLOSED) return d->os.qualifiers;
    return Driver().qualifiers(d);
}

namespace {
// The listeners hear of every direct drawing (messages 1 fill, 2 line,
// 3 pixel), whether the window took it or not.
void DrawOnWindow(cxDisplay *d, int op, cxRectFillRecord draw) {
    Driver().drawOnWindow(d, op, &draw);
    NotifyDisplayListeners(d, op, &draw);
}
}  // namespace

extern "C" void FillDisplayWindowRect(cxDisplay *d, int32_t x, int32_t y, int32_t width, int32_t height,
                                      uint32_t colour, uint32_t) {
    DrawOnWindow(d, CX_WINDOW_FILL, {x, y, width, height, colour, 0});
}

extern "C" void WriteDisplayWindowPixel(cxDisplay *d, int32_t x, int32_t y, uint32_t colour) {
    DrawOnWindow(d, CX_WINDOW_PIXEL, {x, y, 1, 1, colour, 0});
}

extern "C" void DrawDisplayWindowLine(cxDisplay *d, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    // The line's end point travels in the record's width and height slots.
    DrawOnWindow(d, CX_WINDOW_LINE, {x1, y1, x2, y2, colour, 0});
}

extern "C" int ClearDisplayWindow(cxDisplay *d, uint32_t colour) { return Driver().clearWindow(d, colour); }

extern "C" int EnableDisplayFileDrop(lua_State *L, cxDisplay *d, int on) { return Driver().enableFileDrop(L, d, on); }

extern "C" void SetDisplayCloseHandled(cxDisplay *d, int on) { Driver().setCloseHandled(d, on); }

extern "C" int GrabScreenToBitmap(cxDisplay *d, int32_t x, int32_t y, int32_t width, int32_t height, cxBitmap **out) {
    *out = nullptr;
    return Driver().grabScreen(d, x, y, width, height, out);
}

extern "C" int BackendOpenWindow(cxDisplay *d) { return Driver().openWindow(d); }
extern "C" void BackendCloseWindow(cxDisplay *d) { Driver().closeWindow(d); }

extern "C" void ResetDisplayInputState(cxDisplay *d) {
    // The record's key and button arrays are zeroed first, then the driver clears its own state,
    // then the hook, if any, clears the BGPic buttons.
    memset(d->os.keyStates, 0, sizeof d->os.keyStates);
    memset(d->os.mouseButtons, 0, sizeof d->os.mouseButtons);
    Driver().resetInput(d);
    if (g_resetButtons) g_resetButtons(d);
}

extern "C" void SetButtonStateResetHook(void (*reset)(cxDisplay *d)) { g_resetButtons = reset; }
