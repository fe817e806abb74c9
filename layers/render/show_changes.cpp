/*
 * Routes changed boxes to the current display's output. With the display as output the region is
 * redrawn at once; with the BGPic it shows as output the boxes go into the display's own dirty
 * array for its next frame; otherwise they are dropped. A change set is collected into the
 * library's array between BeginLayerChanges and EndLayerChanges, which converts inclusive corners
 * into widths and heights. MarkRectDirty does the same for a single box.
 */
#include "layers/render/show_changes.h"

#include "display/display_record.h"
#include "layers/core/layer_list.h"
#include "layers/render/compositor.h"

namespace {

constexpr uint32_t kOutDisplay = 21, kOutLayers = 1;

// Clamps a 64-bit size to the int32 range.
int32_t Sat(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// The display's output is the BGPic it shows: its boxes wait for its frame.
bool OutputIsShownBGPic(cxDisplay *d) { return d->targetKind == kOutLayers && GetDisplayLayerBGPic(d) == d->bgpic; }

}  // namespace

extern "C" cxDirtyRects *BeginLayerChanges(void) {
    cxDirtyRects *r = GetLayerDirtyRects();
    r->count = 0;
    return r;
}

extern "C" void EndLayerChanges(lua_State *L, cxDirtyRects *r) {
    cxDisplay *d = GetCurrentDisplay();
    if (d && r->count) {
        if (d->targetKind == kOutDisplay) {
            FlushDirtyRects(L, r);
        } else if (OutputIsShownBGPic(d)) {
            // A full array becomes one box covering every coordinate.
            if (DirtyRectsFull(r)) {
                QueueDirtyRect(0, 0, INT32_MAX, INT32_MAX);
            } else {
                cxDirtyRects *shown = GetDisplayDirtyRects(d);
                for (uint32_t i = 0; i < r->count; ++i) {
                    const cxDirtyBox &b = r->boxes[i];
                    // Merged entries are skipped; corners are inclusive, so x1 10 and x2 19 give a
                    // width of 10.
                    if (b.x1 != CX_DIRTY_MERGED)
                        QueueDirtyBox(shown, b.x1, b.y1, Sat(int64_t(b.x2) - b.x1 + 1), Sat(int64_t(b.y2) - b.y1 + 1));
                }
            }
        }
    }
    // The array is emptied even when nothing was shown.
    r->count = 0;
}

extern "C" void MarkRectDirty(lua_State *L, int32_t x, int32_t y, int32_t w, int32_t h) {
    cxDisplay *d = GetCurrentDisplay();
    // Without a display, or for a box without area, nothing happens.
    if (!d || w <= 0 || h <= 0) return;
    if (d->targetKind == kOutDisplay) {
        RedrawDisplayRectOf(L, d, x, y, w, h);
    } else if (OutputIsShownBGPic(d)) {
        QueueDirtyBox(GetDisplayDirtyRects(d), x, y, w, h);
    }
}

extern "C" int IsLayerDrawn(const cxLayer *l) {
    return !l->hidden && !l->suppressed && l->type != CX_LAYER_NOOBJECT;
}

// Hidden, suppressed and placeholder layers add no box.
extern "C" void QueueLayerBox(lua_State *L, cxDirtyRects *r, cxLayer *l) {
    if (IsLayerDrawn(l)) QueueLayerDirtyRect(L, r, l, l->display);
}
