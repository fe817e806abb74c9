// The display driver of a display adapter plug-in: every operation is the
// adapter's hook, called through CallPluginEntry. Monitors, modes and
// screen grabs an adapter does not offer (its display flags) come from the
// X11 back-end, as they always did.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "display/adapter.h"
#include "display/display_record.h"
#include "display/driver.h"
#include "display/plugin_entries.h"
#include "display/present.h"
#include "errors/error_codes.h"
#include "engine/plugins/plugin_hooks.h"
#include "engine/plugins/plugin_registry.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/pixels/pixel_format.h"

namespace {

// Read from other threads too (the wake-up hook).
std::atomic<cxPlugin *> g_adapter{nullptr};

// The adapter's hook in that slot, as type F; a plug-in gone between the
// choice and the call (only ever seen by another thread) answers 0.
template <class F, class... A>
auto Call(cxPluginFunc cxPlugin::*slot, A &&...args) {
    // The acquire load pairs with the release store in SetDriverAdapter, so a plug-in record seen
    // here is seen filled in; the slot is read only through a non-null pointer, and with no
    // adapter a null F goes to CallPluginEntry.
    const cxPlugin *a = g_adapter.load(std::memory_order_acquire);
    return CallPluginEntry(a, a ? reinterpret_cast<F>(a->*slot) : F{}, std::forward<A>(args)...);
}

// These flags choose between the adapter and the X11 back-end for screen grabs, monitors and
// modes, and gate WaitFrame, Sleep and drawing on closed displays; with no adapter they are 0, so
// all of these fall back or do nothing.
uint32_t DisplayFlags() {
    const cxPlugin *a = g_adapter.load(std::memory_order_acquire);
    return a ? a->displayFlags : 0;
}

// The adapter's drawing flags, or 0 when no adapter is set.
uint32_t DrawFlags() {
    const cxPlugin *a = g_adapter.load(std::memory_order_acquire);
    return a ? a->drawFlags : 0;
}

// The adapter draws on a window while it is open, or on a closed display's
// window it still keeps when it says so.
bool DrawsOnWindow(const cxDisplay *d) {
    // A closed display whose adapter sets CX_DISPLAY_DRAWONWINDOWS and still holds a handle draws;
    // a closed display without a handle does not, whatever the flags.
    return d->os.state != CX_DISPLAY_CLOSED || ((DisplayFlags() & CX_DISPLAY_DRAWONWINDOWS) && d->adapterHandle);
}

// No window record is kept: the adapter's window lives behind adapterHandle.
int NoWindowRecord(cxDisplay *) { return 0; }
void KeepsNoWindowRecord(cxDisplay *) {}
// Sits in the slot where the X11 table asks whether displays can open, so an adapter is always
// taken to be able to open them.
int Always() { return 1; }
void NoPixelFormatProbe() {}
int AnySize(cxDisplay *) { return 1; }

int OpenWindow(cxDisplay *d) {
    const bool full = d->os.fullscreen != 0;
    uint32_t flagA = 0, flagB = 0;
    // At most 13 entries are written (twelve tags and the terminator), so 16 slots are enough.
    cxTagItem tags[16];
    int n = 0;
    auto tag = [&](uintptr_t t, intptr_t v) { tags[n++] = cxTagItem{t, v}; };
    tag(1, d->pictureWidth);
    tag(2, d->pictureHeight);
    // The adapter writes flagA and flagB through these addresses during the call; they reach the
    // display only when a handle comes back.
    tag(3, reinterpret_cast<intptr_t>(&flagA));
    tag(4, reinterpret_cast<intptr_t>(&flagB));
    tag(5, reinterpret_cast<intptr_t>(GetPluginEntriesState()));
    tag(6, d->monitor);
    if (full) {
        tag(7, d->screenWidth);
        tag(8, d->screenHeight);
        tag(9, d->screenDepth);
    }
    // Scaled sizes of 0 or less are left out, so the adapter sees no such tag.
    if (d->os.scaledWidth > 0) tag(10, d->os.scaledWidth);
    if (d->os.scaledHeight > 0) tag(11, d->os.scaledHeight);
    tag(12, d->os.smooth);
    tag(0, 0);
    void *handle = Call<cxAdapterOpenDisplay>(&cxPlugin::OpenDisplay, static_cast<const char *>(d->os.title), d->os.x,
                                              d->os.y, d->os.width, d->os.height, GetAdapterDisplayFlags(d),
                                              static_cast<const cxTagItem *>(tags));
    // On failure the display keeps no handle and its earlier flags.
    if (!handle) return ERR_WINDOW;
    d->adapterHandle = handle;
    d->adapterFlagA = flagA;
    d->adapterFlagB = flagB;
    return 0;
}

// The handle is cleared even when there was none, so the hooks that test adapterHandle (pointer,
// buffer size, frame wait, close handling, drawing) treat the display as windowless afterwards.
void CloseWindow(cxDisplay *d) {
    if (d->adapterHandle) Call<cxAdapterCloseDisplay>(&cxPlugin::CloseDisplay, d->adapterHandle);
    d->adapterHandle = nullptr;
}

void DetermineBorders(cxDisplay *d) {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    // The four sizes start at 0, so an adapter that writes nothing, or no adapter at all, gives no
    // borders.
    Call<cxAdapterDetermineBorderSizes>(&cxPlugin::DetermineBorderSizes, GetAdapterDisplayFlags(d), &left, &right,
                                        &top, &bottom);
    d->os.borderLeft = left;
    d->os.borderTop = top;
    // Widths are sums of opposite sides: left 4, right 4, top 30 and bottom 4 give borderWidth 8
    // and borderHeight 34.
    d->os.borderWidth = left + right;
    d->os.borderHeight = top + bottom;
}

void ShowPointer(cxDisplay *d, int show) { Call<cxAdapterShowHidePointer>(&cxPlugin::ShowHidePointer, d->adapterHandle, show); }

void MovePointer(cxDisplay *d, int32_t x, int32_t y) {
    Call<cxAdapterMovePointer>(&cxPlugin::MovePointer, d->adapterHandle, x, y);
}

void *CreatePointer(const uint32_t *argb, int32_t width, int32_t height, int32_t hotX, int32_t hotY) {
    return Call<cxAdapterCreatePointer>(&cxPlugin::CreatePointer, argb, width, height, hotX, hotY);
}

void FreePointer(void *pointer) { Call<cxAdapterFreePointer>(&cxPlugin::FreePointer, pointer); }

// A display without a window has nothing to show it on.
void SetPointer(cxDisplay *d, void *pointer, uint32_t flags) {
    if (d->adapterHandle) Call<cxAdapterSetPointer>(&cxPlugin::SetPointer, d->adapterHandle, flags, pointer);
}

void SetTitle(cxDisplay *d) {
    Call<cxAdapterSetDisplayTitle>(&cxPlugin::SetDisplayTitle, d->adapterHandle, static_cast<const char *>(d->os.title));
}

void ShowHide(cxDisplay *d, int hide) {
    // The adapter's hook takes a show value, so hide is inverted: hide 1 passes 0.
    Call<cxAdapterShowHideDisplay>(&cxPlugin::ShowHideDisplay, d->adapterHandle, hide ? 0 : 1, 0);
}

// A size of 0 keeps the window's size.
void Move(cxDisplay *d) {
    Call<cxAdapterSizeMoveDisplay>(&cxPlugin::SizeMoveDisplay, d->adapterHandle, d->os.x, d->os.y, 0, 0, 0, 0);
}

void SizeMove(cxDisplay *d, int32_t width, int32_t height) {
    Call<cxAdapterSizeMoveDisplay>(&cxPlugin::SizeMoveDisplay, d->adapterHandle, d->os.x, d->os.y, width, height, 0,
                                   0);
}

// An adapter that keeps buffers of its own for a window sizes them anew;
// one not opened yet hears the size when it opens.
void ChangeBufferSize(cxDisplay *d, int32_t width, int32_t height) {
    if (d->adapterHandle)
        Call<cxAdapterChangeBufferSize>(&cxPlugin::ChangeBufferSize, d->adapterHandle, width, height);
}

void Activate(cxDisplay *d, int front) {
    // Any nonzero front becomes 1, so the adapter only ever sees 0 or 1.
    Call<cxAdapterActivateDisplay>(&cxPlugin::ActivateDisplay, d->adapterHandle, front != 0 ? 1 : 0);
}

void NoMaximize(cxDisplay *) {}

void MousePos(cxDisplay *d, int32_t *x, int32_t *y) {
    Call<cxAdapterGetMousePos>(&cxPlugin::GetMousePos, d->adapterHandle, x, y);
}

// Asked of the adapter on each call, not read from the display's stored qualifiers.
uint32_t Qualifiers(cxDisplay *d) { return Call<cxAdapterGetQualifiers>(&cxPlugin::GetQualifiers, d->adapterHandle); }

void NoInputState(cxDisplay *) {}

void *Handle(const cxDisplay *d) { return d->adapterHandle; }

void DrawOnWindow(cxDisplay *d, int op, const cxRectFillRecord *r) {
    if (!DrawsOnWindow(d)) return;
    // Any op other than fill or line goes to WritePixel; all three hooks share one type and take
    // the same record.
    cxPluginFunc cxPlugin::*slot = op == CX_WINDOW_FILL   ? &cxPlugin::RectFill
                                   : op == CX_WINDOW_LINE ? &cxPlugin::Line
                                                          : &cxPlugin::WritePixel;
    Call<cxAdapterDrawOp>(slot, d->adapterHandle, r);
}

int ClearWindow(cxDisplay *d, uint32_t colour) { return Call<cxAdapterCls>(&cxPlugin::Cls, d->adapterHandle, colour, 0); }

// Kind 0 frees a monitor list and kind 1 a mode list, matching what GetMonitorInfo was asked for.
void FreeMonitorInfo(int kind, void *info) { Call<cxAdapterFreeMonitorInfo>(&cxPlugin::FreeMonitorInfo, kind, info); }

// The adapter's 0xAARRGGBB words, in the process's pixel format.
cxBitmap *BitmapOfPixels(const uint32_t *argb, int32_t width, int32_t height) {
    cxBitmap *bm = AllocBitmap(width, height, 0, 0);
    if (!bm) return nullptr;
    auto *store = static_cast<cxOsBitmap *>(bm->store);
    for (int32_t row = 0; row < height; ++row)
        for (int32_t col = 0; col < width; ++col) {
            // Indexing in size_t keeps row * width from overflowing int32_t; row 2, col 3 at width
            // 640 reads word 1283.
            const uint32_t pixel = ColorToPixel(argb[size_t(row) * size_t(width) + size_t(col)], store->format, 1);
            uint8_t *p = store->pixels + size_t(row) * store->bytesPerRow + size_t(col) * store->bytesPerPixel;
            // Two-byte formats store the low 16 bits of the pixel; any other size gets 4 bytes.
            // memcpy writes without needing the row to be aligned.
            if (store->bytesPerPixel == 2) {
                const uint16_t v = uint16_t(pixel);
                memcpy(p, &v, 2);
            } else {
                memcpy(p, &pixel, 4);
            }
        }
    return bm;
}

int GrabScreen(cxDisplay *d, int32_t x, int32_t y, int32_t width, int32_t height, cxBitmap **out) {
    // Without CX_DISPLAY_GRABSCREEN the X11 back-end grabs; a null display passes a null handle to
    // the adapter.
    if (!(DisplayFlags() & CX_DISPLAY_GRABSCREEN)) return kX11DisplayDriver.grabScreen(d, x, y, width, height, out);
    uint32_t *argb = Call<cxAdapterGrabScreenPixels>(&cxPlugin::GrabScreenPixels, d ? d->adapterHandle : nullptr, x, y,
                                                     width, height);
    if (!argb) return ERR_GRABSCREEN;
    cxBitmap *bm = BitmapOfPixels(argb, width, height);
    // The adapter's own hook frees its pixels whether or not the conversion worked, and out is set
    // only on success.
    Call<cxAdapterFreeGrabScreenPixels>(&cxPlugin::FreeGrabScreenPixels, argb);
    if (!bm) return ERR_GRABSCREEN;
    *out = bm;
    return 0;
}

cxOsMonitor *ListMonitors(const cxDisplay *d) {
    if (!(DisplayFlags() & CX_DISPLAY_MONITORS)) return kX11DisplayDriver.listMonitors(d);
    void *info = nullptr;
    Call<cxAdapterGetMonitorInfo>(&cxPlugin::GetMonitorInfo, 0, d ? d->monitor : 0, &info);
    if (!info) return nullptr;
    // tail always points at the last next field, so nodes keep the adapter's order; calloc leaves
    // each node's next null.
    cxOsMonitor *head = nullptr, **tail = &head;
    // The adapter's list ends with a zero width or height; a list that
    // runs on is cut at a sane count.
    const auto *m = static_cast<const cxAdapterMonitor *>(info);
    for (int i = 0; i < 64 && m[i].width && m[i].height; ++i) {
        auto *node = static_cast<cxOsMonitor *>(calloc(1, sizeof(cxOsMonitor)));
        // When an allocation fails, the monitors linked so far are returned.
        if (!node) break;
        node->x = m[i].x;
        node->y = m[i].y;
        node->width = m[i].width;
        node->height = m[i].height;
        *tail = node;
        tail = &node->next;
    }
    FreeMonitorInfo(0, info);
    return head;
}

int ListModes(const cxDisplay *d, cxDisplayModeEntry **entries, int *count) {
    if (!(DisplayFlags() & CX_DISPLAY_MONITORS)) return kX11DisplayDriver.listModes(d, entries, count);
    void *info = nullptr;
    Call<cxAdapterGetMonitorInfo>(&cxPlugin::GetMonitorInfo, 1, d ? d->monitor : 0, &info);
    const auto *m = static_cast<const cxAdapterMode *>(info);
    int n = 0;
    while (m && n < 4096 && m[n].width && m[n].height) ++n;
    if (n == 0) {
        if (info) FreeMonitorInfo(1, info);
        return ERR_NODISPMODES;
    }
    auto *out = static_cast<cxDisplayModeEntry *>(calloc(size_t(n), sizeof(cxDisplayModeEntry)));
    if (out)
        for (int i = 0; i < n; ++i) out[i] = {m[i].width, m[i].height, m[i].depth, 0, 0};
    // The adapter's list is freed before any return, and entries and count are written only on
    // success.
    FreeMonitorInfo(1, info);
    if (!out) return ERR_MEM;
    *entries = out;
    *count = n;
    return 0;
}

// The adapter switches modes itself: it gets the full screen's size as it
// opens the display.
int NoModeSwitch(cxDisplay *, int32_t, int32_t, int32_t) { return 0; }
// Nothing is switched by NoModeSwitch, so nothing needs restoring.
void NoModeRestore(cxDisplay *) {}

// The adapter presents by itself: its pictures gain nothing from shared
// memory.
int NoSharedPictures(const cxDisplay *) { return 0; }

// The adapter shows no video mask: videos draw through it.
void Present(cxDisplay *d, cxBitmap *src, const cxBltRecord *blt, uint32_t refreshFlags, const uint8_t *, int32_t) {
    if (!DrawsOnWindow(d)) return;
    uint32_t bits = 0;
    // Refresh and source bits become the adapter's blit bits: a scaled-buffer refresh sets
    // CX_BLT_SCALEBUFFER and a foreign source sets CX_BLT_FOREIGNSOURCE.
    if (refreshFlags & CX_REFRESH_SCALEBUFFER) bits |= CX_BLT_SCALEBUFFER;
    if (src->foreign) bits |= CX_BLT_FOREIGNSOURCE;
    // The adapter gets its own copy of the record, so the caller's record stays unchanged whatever
    // the hook writes.
    cxBltRecord record = *blt;
    Call<cxBltBitMapHook>(&cxPlugin::BltBitMap, src->store, d->adapterHandle, &record, bits);
}

void NoDirectPresent(cxDisplay *, cxBitmap *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void NoHeldPresents(cxDisplay *, int) {}

int WaitFrame(cxDisplay *d) {
    // Answers 1 only when the adapter waited; without the flag or a window the caller gets 0.
    if (!(DisplayFlags() & CX_DISPLAY_VWAIT) || !d->adapterHandle) return 0;
    Call<cxAdapterVWait>(&cxPlugin::VWait, d->adapterHandle);
    return 1;
}

int BeginDoubleBuffer(cxDisplay *d) {
    return Call<cxAdapterDoubleBuffer>(&cxPlugin::BeginDoubleBuffer, d->adapterHandle);
}

int EndDoubleBuffer(cxDisplay *d) { return Call<cxAdapterDoubleBuffer>(&cxPlugin::EndDoubleBuffer, d->adapterHandle); }

int Flip(cxDisplay *d, int sync) {
    // Three words go to the adapter: 1 first, then sync as 0 or 1, then 0.
    int32_t message[3] = {1, sync ? 1 : 0, 0};
    return Call<cxAdapterFlip>(&cxPlugin::Flip, d->adapterHandle, static_cast<const int32_t *>(message));
}

int ForceIteration() { return Call<cxAdapterForceIteration>(&cxPlugin::ForceEventLoopIteration, 0); }

int Sleep(int milliseconds, int *result) {
    // Without CX_DISPLAY_SLEEP, 0 comes back and result is left untouched.
    if (!(DisplayFlags() & CX_DISPLAY_SLEEP)) return 0;
    *result = Call<cxAdapterSleep>(&cxPlugin::Sleep, milliseconds);
    return 1;
}

// The plug-ins' drop-target hooks hear of it, with the window's handle.
int EnableFileDrop(lua_State *L, cxDisplay *d, int on) {
    return CallPluginHooks(L, CX_PLUGINHOOK_DROPTARGET, reinterpret_cast<uintptr_t>(d->adapterHandle), on ? 1 : 0);
}

void SetCloseHandled(cxDisplay *d, int on) {
    // A closed or windowless display sends nothing.
    if (d->os.state == CX_DISPLAY_CLOSED || !d->adapterHandle) return;
    const cxTagItem tags[] = {{CX_ATTRTAG_CLOSEHANDLED, on ? 1 : 0}, {0, 0}};
    const cxPlugin *a = g_adapter.load(std::memory_order_acquire);
    if (a) CallPluginEntry(a, a->SetDisplayAttributes, d->adapterHandle, tags);
}

// Whole windows: an adapter is told of no shape.
void NoShape(cxDisplay *) {}

}  // namespace

// The release store pairs with the acquire loads in Call and the flag readers; storing null
// detaches the adapter, so hooks answer 0 and the flag-gated operations go to X11.
extern "C" void SetDriverAdapter(cxPlugin *adapter) { g_adapter.store(adapter, std::memory_order_release); }

// Entries follow cxDisplayDriver in the same order as kX11DisplayDriver; the third entry sets none
// of the capability bits the X11 table sets.
extern "C" const cxDisplayDriver kAdapterDisplayDriver = {
    DisplayFlags,
    DrawFlags,
    0,
    3,
    NoWindowRecord,
    KeepsNoWindowRecord,
    Always,
    NoPixelFormatProbe,
    AnySize,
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
    ChangeBufferSize,
    Activate,
    NoMaximize,
    MousePos,
    Qualifiers,
    NoInputState,
    Handle,
    NoShape,
    DrawOnWindow,
    ClearWindow,
    GrabScreen,
    ListMonitors,
    ListModes,
    NoModeSwitch,
    NoModeRestore,
    NoSharedPictures,
    Present,
    NoDirectPresent,
    NoHeldPresents,
    WaitFrame,
    BeginDoubleBuffer,
    EndDoubleBuffer,
    Flip,
    ForceIteration,
    Sleep,
    EnableFileDrop,
    SetCloseHandled,
};

// Turns the display's flags and state into the adapter's bit set for OpenWindow and
// DetermineBorders; a sizeable full-screen display gives CX_ADAPTER_SIZEABLE |
// CX_ADAPTER_FULLSCREEN.
extern "C" uint32_t GetAdapterDisplayFlags(const cxDisplay *d) {
    const uint32_t f = d->os.flags;
    uint32_t out = 0;
    // A shaped window (its picture has a mask or an alpha channel) has no frame.
    if ((f & CX_DISPLAY_BORDERLESS) || d->shapeMask || d->shapeAlpha) out |= CX_ADAPTER_BORDERLESS;
    if (f & CX_DISPLAY_SIZEABLE) out |= CX_ADAPTER_SIZEABLE;
    if (f & CX_DISPLAY_FIXED) out |= CX_ADAPTER_FIXED;
    if (f & CX_DISPLAY_NOHIDE) out |= CX_ADAPTER_NOHIDE;
    if (f & CX_DISPLAY_NOCLOSE) out |= CX_ADAPTER_NOCLOSE;
    if (d->autoScale) out |= CX_ADAPTER_AUTOSCALE;
    if (d->layerScale) out |= CX_ADAPTER_LAYERSCALE;
    if (d->layersOn) out |= CX_ADAPTER_LAYERS;
    if (d->doubleBuffer1) out |= CX_ADAPTER_DBUFFER1;
    if (d->doubleBuffer2) out |= CX_ADAPTER_DBUFFER2;
    if (d->os.fullscreen) out |= CX_ADAPTER_FULLSCREEN;
    if (f & CX_DISPLAY_DISABLEBLANKER) out |= CX_ADAPTER_DISABLEBLANKER;
    if (f & CX_DISPLAY_ALWAYSONTOP) out |= CX_ADAPTER_ALWAYSONTOP;
    return out;
}
