/*
 * Provides double buffering for a display. StartDoubleBuffer checks the output target and the
 * display's state. It then either hands buffering to the driver (hardware) or allocates a back
 * bitmap of the picture's size plus a front copy that the window is presented from.
 * QueueDoubleBufferRect collects changed rectangles. FlipDoubleBuffer merges and clips them,
 * copies either those boxes or everything from back to front (scaling when the front holds the
 * scaled picture), and presents. The mode words doubleBuffer1/2/3 on the record mean buffering on,
 * hardware and video back bitmap, while the lazily allocated cxDoubleBuffer holds the buffers, the
 * dirty list and the parked state.
 */
#include "display/double_buffer.h"

#include <algorithm>
#include <cstdlib>

#include "display/display_record.h"
#include "display/driver.h"
#include "display/picture_memory.h"
#include "display/present.h"
#include "display/video_hooks.h"
#include "errors/errors.h"
#include "engine/runtime/args.h"
#include "engine/vm/lauxlib.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/blit/blit.h"
#include "graphics/kernels/kernel_guard.h"
#include "graphics/scale/scaler.h"

namespace {

// Hooks set from outside; all-zero when none are set, so each use checks its member first.
cxDoubleBufferHooks g_hooks{};

// A box costs its pixels plus a fixed share for the blit and the window
// request it needs (on an X server about what 8,000 pixels of one big
// request cost; bench/display/double_buffer measures it); past the whole
// picture's cost one copy of everything is cheaper.
constexpr int64_t kBoxOverheadPixels = 8192;

// Software buffering: buffering is on but not handed to the driver.
bool Software(const cxDisplay *d) { return d->doubleBuffer1 && !d->doubleBuffer2; }

// Scale mode 1 counts only while the window has a nonzero scaled inner size.
bool AutoScaled(const cxDisplay *d) { return d->autoScale && d->os.scaledWidth > 0 && d->os.scaledHeight > 0; }

// The front copy holds the window's scaled picture.
bool ScaledFront(const cxDisplay *d) {
    return AutoScaled(d) && (DisplayDriver()->rules & CX_DRIVER_SCALED_FRONT);
}

// Allocated zeroed on first use; a failed allocation returns null, which StartDoubleBuffer reports
// as ERR_MEM.
cxDoubleBuffer *State(cxDisplay *d) {
    if (!d->doubleBufferState) d->doubleBufferState = static_cast<cxDoubleBuffer *>(calloc(1, sizeof(cxDoubleBuffer)));
    return d->doubleBufferState;
}

// Leaves the dirty list alone; callers free it separately where needed.
void FreeBuffers(cxDoubleBuffer *s) {
    FreeBitmap(s->front);
    FreeBitmap(s->back);
    s->front = s->back = nullptr;
}

void ClearModeWords(cxDisplay *d) {
    d->doubleBuffer1 = d->doubleBuffer2 = d->doubleBuffer3 = 0;
    d->targetKind = CX_OBJECT_DISPLAY;
    d->outputMask = d->outputAlpha = nullptr;
}

int32_t Width(const cxBitmap *b) { return b ? b->width : 0; }
int32_t Height(const cxBitmap *b) { return b ? b->height : 0; }

// Scales the back buffer into the front copy (auto-scaled displays).
void ScaleBackToFront(cxDisplay *d, cxDoubleBuffer *s) {
    // Scales only when both locks succeed and the pixel formats match; otherwise the front copy is
    // left as it was. The source is limited to the buffered size s->width × s->height, even if the
    // bitmap is larger.
    cxOsBitmapLock src{}, dst{};
    if (LockBitmap(s->back, CX_LOCK_SOURCE, &src) && LockBitmap(s->front, 0, &dst) &&
        src.pixelFormat == dst.pixelFormat) {
        cxScaleJob job{};
        job.srcPixels = src.pixels;
        job.dstPixels = dst.pixels;
        job.srcWidth = std::min(s->width, src.width);
        job.srcHeight = std::min(s->height, src.height);
        job.dstWidth = dst.width;
        job.dstHeight = dst.height;
        job.srcRowLength = int32_t(src.rowLength);
        job.dstRowLength = int32_t(dst.rowLength);
        job.smooth = int32_t(d->os.smooth);
        job.pixelFormat = src.pixelFormat;
        job.bytesPerPixel = int32_t(src.bytesPerPixel);
        RunScaleJob(&job);
    }
    UnlockBitmap(&dst);
    UnlockBitmap(&src);
}

// Clips the merged boxes to the buffer; emptied ones are marked merged.
// The summed cost of what is left, for the choice against a whole copy.
int64_t ClipBoxes(cxDirtyRects &r, int32_t width, int32_t height) {
    // Example: with a 40-pixel-wide buffer, a box from x -10 to 50 over 10 rows becomes 0..39 and
    // costs 40×10 + 8192. A box lying wholly outside is marked merged and costs nothing, so later
    // loops skip it.
    int64_t cost = 0;
    for (uint32_t i = 0; i < r.count; i++) {
        cxDirtyBox &b = r.boxes[i];
        if (b.x1 == CX_DIRTY_MERGED) continue;
        b.x1 = std::max(b.x1, 0);
        b.y1 = std::max(b.y1, 0);
        b.x2 = std::min(b.x2, width - 1);
        b.y2 = std::min(b.y2, height - 1);
        if (b.x2 < b.x1 || b.y2 < b.y1) {
            b.x1 = CX_DIRTY_MERGED;
            continue;
        }
        cost += int64_t(b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1) + kBoxOverheadPixels;
    }
    return cost;
}

// Empty rectangles are skipped, so callers may pass zero-width or zero-height strips.
void Present(cxDisplay *d, cxBitmap *src, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w > 0 && h > 0) RefreshDisplayRectCore(src, x, y, d, x, y, w, h, 0, 0, 0, nullptr, nullptr, nullptr);
}

}  // namespace

// A null argument resets every hook to none.
extern "C" void SetDoubleBufferHooks(const cxDoubleBufferHooks *hooks) { g_hooks = hooks ? *hooks : cxDoubleBufferHooks{}; }

extern "C" cxDoubleBuffer *GetDisplayDoubleBuffer(const cxDisplay *d) { return d ? d->doubleBufferState : nullptr; }

// Only software buffering has a back bitmap here; hardware buffering or no buffering gives null.
extern "C" cxBitmap *GetDoubleBufferBitmap(const cxDisplay *d) {
    if (!d || !Software(d) || !d->doubleBufferState) return nullptr;
    return d->doubleBufferState->back;
}

// Empty rectangles are ignored. The 64-bit sums keep x + width from overflowing. Example: on a
// 640×480 buffer, (0,0,640,480) covers everything and sets count to capacity, the same full state
// FitDoubleBufferToDisplay uses to force a whole copy.
extern "C" void QueueDoubleBufferRect(cxDisplay *d, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!d || !Software(d) || !d->doubleBufferState) return;
    cxDoubleBuffer *s = d->doubleBufferState;
    if (width < 1 || height < 1) return;
    // The whole picture changed: no box can save anything.
    if (x <= 0 && y <= 0 && int64_t(x) + width >= s->width && int64_t(y) + height >= s->height) {
        s->dirty.count = s->dirty.capacity;
        return;
    }
    AddDirtyRect(&s->dirty, x, y, width, height, 0);
}

extern "C" int BeginDisplayDoubleBuffer(cxDisplay *d) { return DisplayDriver()->beginDoubleBuffer(d); }

extern "C" int EndDisplayDoubleBuffer(cxDisplay *d) { return DisplayDriver()->endDoubleBuffer(d); }

// The output target is checked first, then layers, the hook's state check, a shaped window and
// attached videos. Any refusal returns before buffers are touched, so a refused start leaves the
// display as it was.
extern "C" int StartDoubleBuffer(lua_State *L, cxDisplay *d, int hardware) {
    // What the display draws into decides first.
    switch (d->targetKind) {
    case 1: return ERR_SELECTBG;
    case CX_OUTPUT_IMAGE:
        if (d->doubleBuffer1) return ERR_ENDDOUBLEBUFFER;
        if (g_hooks.refuse)
            if (int err = g_hooks.refuse(L, d, CX_DBCHECK_SELECTION)) return err;
        return ERR_SELECTBRUSH;
    case 28: return ERR_SELECTMASK;
    case 30: return ERR_SELECTALPHACHANNEL;
    default: break;
    }
    if (d->layersOn) return ERR_LAYERSOFF;
    if (g_hooks.refuse)
        if (int err = g_hooks.refuse(L, d, CX_DBCHECK_STATE)) return err;
    if (d->shapeMask || d->shapeAlpha) return ERR_DBTRANSWIN;
    // A video draws straight into the window, past the back buffer.
    if (const cxDisplayVideoHooks *vh = GetDisplayVideoHooks(); vh->hasVideos && vh->hasVideos(d))
        return ERR_VIDATTACHED;

    const uint32_t driverFlags = DisplayDriver()->displayFlags();
    // Hardware buffering is used only when asked for and the driver's flags offer it; otherwise
    // the software path runs even if hardware was requested.
    const bool useHardware = hardware && (driverFlags & CX_DISPLAY_HWDOUBLEBUFFER);
    if (useHardware) {
        if (d->listeners) return ERR_SATELLITE;
        if (d->os.state == CX_DISPLAY_CLOSED) return ERR_CLOSEDDISPLAY;
        // The driver starts before any buffer work, and a later dirty-list failure ends it again.
        if (int err = BeginDisplayDoubleBuffer(d)) return err;
    }

    cxDoubleBuffer *s = State(d);
    if (!s) return ERR_MEM;
    // Buffers and dirty list from an earlier start are released first, so a restart does not leak
    // them.
    FreeBuffers(s);
    FreeDirtyRects(&s->dirty);
    const int32_t w = d->pictureWidth, h = d->pictureHeight;
    bool video = false;
    if (!useHardware) {
        const bool scaledFront = ScaledFront(d);
        // The back buffer always has the picture's size; the front has the window's scaled size
        // when the driver wants the scaled picture in front.
        const int32_t fw = scaledFront ? d->os.scaledWidth : w, fh = scaledFront ? d->os.scaledHeight : h;
        // A video back bitmap is tried only for a hardware request the driver cannot fulfil but
        // whose flags allow video bitmaps, and never while a video is being recorded.
        video = hardware && (driverFlags & CX_DISPLAY_VIDEOBITMAPS) && !IsRecordingVideo();
        // The front copy is what the window shows (shared memory where the
        // window takes it as it is).
        s->front = AllocDisplayPicture(d, fw, fh, CX_ALLOC_CLEAR);
        s->back = AllocBitmap(w, h, CX_ALLOC_CLEAR | (video ? CX_ALLOC_VIDEO : 0u), 0);
        // The video flag stays only if the allocator really returned a foreign bitmap.
        if (s->back && video) video = s->back->foreign != 0;
        if (!s->front || !s->back) {
            FreeBuffers(s);
            return ERR_BITMAP;
        }
        // A video bitmap need not come cleared.
        if (video) FillRect(s->back, 0, 0, w, h, 0);
    }
    if (int err = InitDirtyRects(&s->dirty, CX_DIRTY_CAPACITY)) {
        FreeBuffers(s);
        if (useHardware) EndDisplayDoubleBuffer(d);
        return err;
    }
    s->width = w;
    s->height = h;
    s->forceWhole = 0;
    s->parked = 0;
    // The mode words change only after every allocation succeeded; output then goes to
    // CX_OUTPUT_IMAGE without mask or alpha.
    d->doubleBuffer1 = 1;
    d->doubleBuffer2 = useHardware ? 1 : 0;
    d->doubleBuffer3 = video ? 1 : 0;
    d->targetKind = CX_OUTPUT_IMAGE;
    d->outputMask = d->outputAlpha = nullptr;
    return 0;
}

extern "C" int FlipDoubleBuffer(lua_State *L, cxDisplay *d, int sync) {
    if (!d->doubleBuffer1 || !d->doubleBufferState) return ERR_NODOUBLEBUFFER;
    cxDoubleBuffer *s = d->doubleBufferState;
    // Hardware buffering flips through the driver; none of the software bookkeeping below applies.
    if (d->doubleBuffer2) return DisplayDriver()->flip(d, sync);
    const bool scaledFront = ScaledFront(d);
    bool whole = false;
    if (scaledFront) {
        ScaleBackToFront(d, s);
        whole = true;
    } else {
        // The copy size is the smallest of the recorded size and both bitmaps, so a buffer that
        // has not yet been resized is never overrun.
        const int32_t w = std::min({s->width, Width(s->back), Width(s->front)});
        const int32_t h = std::min({s->height, Height(s->back), Height(s->front)});
        whole = DirtyRectsFull(&s->dirty) != 0;
        if (!whole) {
            MergeDirtyRects(&s->dirty);
            // Example: a 640×480 buffer has 307,200 pixels. Forty tiny boxes already cost 40×8192
            // = 327,680, so one whole copy wins.
            whole = ClipBoxes(s->dirty, w, h) >= int64_t(w) * h;
        }
        if (whole) {
            BltBitmap(s->back, 0, 0, s->front, 0, 0, w, h);
        } else {
            for (uint32_t i = 0; i < s->dirty.count; i++) {
                const cxDirtyBox &b = s->dirty.boxes[i];
                if (b.x1 == CX_DIRTY_MERGED) continue;
                BltBitmap(s->back, b.x1, b.y1, s->front, b.x1, b.y1, b.x2 - b.x1 + 1, b.y2 - b.y1 + 1);
            }
        }
    }
    // Waiting for the frame happens after the copy and before presenting.
    if (sync) WaitDisplayFrame(L, d, 0);
    PresentBackBuffer(d, whole ? 1 : 0, 0);
    // The boxes are cleared only after PresentBackBuffer, which still reads them.
    s->dirty.count = 0;
    return 0;
}

extern "C" void PresentBackBuffer(cxDisplay *d, int whole, uint32_t) {
    cxDoubleBuffer *s = d->doubleBufferState;
    if (!s || !Software(d) || !s->front) return;
    const bool scaled = AutoScaled(d);
    // Boxes are presented one by one only when the whole picture was not asked for, no forced
    // whole present is pending, the list is not full and the display is not auto-scaled.
    if (!whole && !s->forceWhole && !DirtyRectsFull(&s->dirty) && !scaled) {
        for (uint32_t i = 0; i < s->dirty.count; i++) {
            const cxDirtyBox &b = s->dirty.boxes[i];
            if (b.x1 == CX_DIRTY_MERGED) continue;
            Present(d, s->front, b.x1, b.y1, b.x2 - b.x1 + 1, b.y2 - b.y1 + 1);
        }
        return;
    }
    // A forced whole present is consumed here, by the first present that shows everything.
    s->forceWhole = 0;
    // The front copy holds the unscaled picture, so the back buffer is handed over with the scaled
    // target size and the present path scales it.
    if (scaled && !ScaledFront(d)) {
        // The driver scales the back buffer itself.
        RefreshDisplayRectCore(s->back, 0, 0, d, 0, 0, std::min(s->width, Width(s->back)),
                               std::min(s->height, Height(s->back)), d->os.scaledWidth, d->os.scaledHeight, 0,
                               nullptr, nullptr, nullptr);
        return;
    }
    if (scaled) {
        Present(d, s->front, 0, 0, std::min(d->os.scaledWidth, Width(s->front)),
                std::min(d->os.scaledHeight, Height(s->front)));
        return;
    }
    // Example: a picture grown to 800×600 while the buffer is 640×480 presents 640×480 from the
    // front, then a 160×600 strip at x 640 and a 640×120 strip at y 480 from the picture.
    const int32_t w = std::min({s->width, d->pictureWidth, Width(s->front)});
    const int32_t h = std::min({s->height, d->pictureHeight, Height(s->front)});
    Present(d, s->front, 0, 0, w, h);
    // The picture grew since buffering began: its strips beyond the buffer.
    if (d->picture) {
        Present(d, d->picture, w, 0, d->pictureWidth - w, d->pictureHeight);
        Present(d, d->picture, 0, h, w, d->pictureHeight - h);
    }
}

// The new front copy is allocated before the old one is freed, so a failure keeps the old buffer.
// It starts cleared, so the next present must cover everything.
extern "C" int ReallocDisplayBuffer(cxDisplay *d, int32_t width, int32_t height) {
    cxDoubleBuffer *s = d->doubleBufferState;
    // Only software buffering keeps buffers here (also while a selection
    // has parked it).
    if (!s || !s->back) return 0;
    cxBitmap *front = AllocDisplayPicture(d, width, height, CX_ALLOC_CLEAR);
    if (!front) return ERR_MEM;
    FreeBitmap(s->front);
    s->front = front;
    s->forceWhole = 1;
    return 0;
}

extern "C" int FitDoubleBufferToDisplay(cxDisplay *d) {
    cxDoubleBuffer *s = d->doubleBufferState;
    // Returns 0 without change when there are no software buffers or the picture has no size.
    if (!s || !s->back || !s->front) return 0;
    const int32_t w = d->pictureWidth, h = d->pictureHeight;
    if (w < 1 || h < 1) return 0;
    bool changed = false;
    if (w != s->width || h != s->height || w != s->back->width || h != s->back->height) {
        // The picture took a new size: so does the back buffer. What the
        // window showed beyond the old buffer came from the picture, so the
        // new one starts as the picture with the old buffer over it.
        const bool video = s->back->foreign != 0;
        cxBitmap *back = AllocBitmap(w, h, CX_ALLOC_CLEAR | (video ? CX_ALLOC_VIDEO : 0u), 0);
        if (!back) return ERR_MEM;
        // The picture goes in first and the old buffer over it, clipped to both sizes.
        if (d->picture) BltBitmap(d->picture, 0, 0, back, 0, 0, std::min(w, Width(d->picture)),
                                  std::min(h, Height(d->picture)));
        BltBitmap(s->back, 0, 0, back, 0, 0, std::min({w, s->width, Width(s->back)}),
                  std::min({h, s->height, Height(s->back)}));
        FreeBitmap(s->back);
        s->back = back;
        s->width = w;
        s->height = h;
        changed = true;
    }
    const bool scaledFront = ScaledFront(d);
    const int32_t fw = scaledFront ? d->os.scaledWidth : w, fh = scaledFront ? d->os.scaledHeight : h;
    // The front is checked against the picture's size, or the scaled window size when the front
    // holds the scaled picture.
    if (fw != Width(s->front) || fh != Height(s->front)) {
        if (int err = ReallocDisplayBuffer(d, fw, fh)) return err;
        changed = true;
    }
    if (!changed) return 0;
    // The new front copy shows what the last Flip showed, at the new size;
    // the next Flip copies everything.
    if (scaledFront) ScaleBackToFront(d, s);
    else BltBitmap(s->back, 0, 0, s->front, 0, 0, std::min(w, Width(s->front)), std::min(h, Height(s->front)));
    // Marking the list full makes the next Flip copy everything instead of stale boxes.
    s->dirty.count = s->dirty.capacity;
    s->forceWhole = 1;
    return 0;
}

extern "C" int StopDoubleBuffer(lua_State *L, cxDisplay *d) {
    // A selection that parked buffering is ended first; if that fails, buffering stays as it is.
    if (d->doubleBufferState && d->doubleBufferState->parked && g_hooks.endParkedSelection)
        if (int err = g_hooks.endParkedSelection(L, d)) return err;
    if (!d->doubleBuffer1 || !d->doubleBufferState) return ERR_NODOUBLEBUFFER;
    cxDoubleBuffer *s = d->doubleBufferState;
    // Hardware buffering is ended by the driver; a failure there returns before anything is freed.
    if (d->doubleBuffer2) {
        if (int err = EndDisplayDoubleBuffer(d)) return err;
    } else if (d->picture && s->back) {
        // What was drawn stays the display's picture.
        BltBitmap(s->back, 0, 0, d->picture, 0, 0, std::min({s->width, d->pictureWidth, Width(s->back)}),
                  std::min({s->height, d->pictureHeight, Height(s->back)}));
    }
    // The state record itself is kept for a later start; only FreeDisplayDoubleBuffer frees it.
    FreeBuffers(s);
    FreeDirtyRects(&s->dirty);
    s->parked = 0;
    ClearModeWords(d);
    return 0;
}

extern "C" void ParkDoubleBuffer(cxDisplay *d) {
    cxDoubleBuffer *s = d->doubleBufferState;
    if (!s || !d->doubleBuffer1) return;
    // parked is 1 for software and 2 for hardware buffering, and the video flag is kept beside it.
    // Buffers stay allocated and targetKind is left to the caller.
    s->parked = 1 + (d->doubleBuffer2 ? 1 : 0);
    s->parkedVideo = d->doubleBuffer3;
    d->doubleBuffer1 = d->doubleBuffer2 = d->doubleBuffer3 = 0;
}

// Returns 1 when buffering was restored and 0 when nothing was parked. The buffers are reused as
// they are, and output returns to CX_OUTPUT_IMAGE.
extern "C" int UnparkDoubleBuffer(cxDisplay *d) {
    cxDoubleBuffer *s = d->doubleBufferState;
    if (!s || !s->parked) return 0;
    d->doubleBuffer1 = 1;
    d->doubleBuffer2 = s->parked == 2 ? 1 : 0;
    d->doubleBuffer3 = s->parkedVideo;
    s->parked = 0;
    d->targetKind = CX_OUTPUT_IMAGE;
    d->outputMask = d->outputAlpha = nullptr;
    return 1;
}

extern "C" int DoubleBufferParked(const cxDisplay *d) {
    return d && d->doubleBufferState && d->doubleBufferState->parked ? 1 : 0;
}

// Frees the state and its buffers but leaves the mode words untouched.
extern "C" void FreeDisplayDoubleBuffer(cxDisplay *d) {
    cxDoubleBuffer *s = d->doubleBufferState;
    if (!s) return;
    FreeBuffers(s);
    FreeDirtyRects(&s->dirty);
    free(s);
    d->doubleBufferState = nullptr;
}

namespace {

// Clears the error number and returns ERR_FINDDISPLAY when no display is current.
int CurrentDisplay(cxDisplay **out) {
    *out = GetCurrentDisplay();
    if (*out) return 0;
    SetErrorNumber(0);
    return ERR_FINDDISPLAY;
}

}  // namespace

extern "C" int CmdBeginDoubleBuffer(lua_State *L) {
    CheckArgCount(L, 0, 1, 0, 0);
    // The optional argument defaults to 0, which means software buffering.
    const int hardware = luaL_optint(L, 1, 0);
    cxDisplay *d = nullptr;
    if (int err = CurrentDisplay(&d)) return err;
    return StartDoubleBuffer(L, d, hardware);
}

extern "C" int CmdFlip(lua_State *L) {
    CheckArgCount(L, 0, 1, 0, 0);
    // The optional argument defaults to 0, so Flip does not wait for a frame.
    const int sync = luaL_optint(L, 1, 0);
    cxDisplay *d = nullptr;
    if (int err = CurrentDisplay(&d)) return err;
    return FlipDoubleBuffer(L, d, sync);
}

extern "C" int CmdEndDoubleBuffer(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    cxDisplay *d = nullptr;
    if (int err = CurrentDisplay(&d)) return err;
    return StopDoubleBuffer(L, d);
}
