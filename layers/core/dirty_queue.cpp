// The boxes waiting to be redrawn, as plain data: the layers library's own
// array (for commands that change several layers) and each display's
// array for its next frame. Queueing draws nothing; the compositor redraws
// the boxes when the display's frame comes (PresentDisplayDirtyRects) or a
// command flushes its array (FlushDirtyRects).
#include "layers/core/dirty_queue.h"

#include <vector>

#include "display/display_record.h"
#include "layers/core/layer_bounds.h"
#include "layers/core/layer_list.h"

namespace {

constexpr uint32_t kMaxBoxes = 4096;

cxDirtyRects g_library{};

struct DisplayBoxes {
    cxDisplay *display;
    cxDirtyRects rects;
};
std::vector<DisplayBoxes> g_displayBoxes;

}  // namespace

extern "C" void QueueDirtyBox(cxDirtyRects *r, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!r || w <= 0 || h <= 0) return;
    // A box that cannot be kept asks for everything: it never vanishes.
    const bool grow = r->capacity < kMaxBoxes;
    if (!AddDirtyRect(r, x, y, w, h, grow ? 1 : 0)) r->count = r->capacity;
}

extern "C" void QueueDirtyRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    cxDisplay *d = GetCurrentDisplay();
    cxDirtyRects *r = d ? GetDisplayDirtyRects(d) : nullptr;
    const cxBGPic *b = GetLayerOutputBGPic();
    if (!r || !b) return;
    if (x <= 0 && y <= 0 && int64_t(x) + w >= b->currentWidth && int64_t(y) + h >= b->currentHeight) {
        r->count = r->capacity;
        return;
    }
    AddDirtyRect(r, x, y, w, h, 0);
}

extern "C" void QueueLayerDirtyRect(lua_State *L, cxDirtyRects *r, cxLayer *layer, cxLayerState *s) {
    int32_t x, y, w, h;
    GetLayerBounds(L, layer, s, &x, &y, &w, &h);
    QueueDirtyBox(r, x, y, w, h);
}

extern "C" cxDirtyRects *GetLayerDirtyRects(void) { return &g_library; }

extern "C" cxDirtyRects *FindDisplayDirtyRects(const cxDisplay *d) {
    for (DisplayBoxes &b : g_displayBoxes)
        if (b.display == d) return &b.rects;
    return nullptr;
}

extern "C" cxDirtyRects *GetDisplayDirtyRects(cxDisplay *d) {
    if (cxDirtyRects *r = FindDisplayDirtyRects(d)) return r;
    DisplayBoxes made{d, {}};
    if (InitDirtyRects(&made.rects, CX_DIRTY_CAPACITY)) return nullptr;
    try {
        g_displayBoxes.push_back(made);
    } catch (...) {
        FreeDirtyRects(&made.rects);
        return nullptr;
    }
    return &g_displayBoxes.back().rects;
}

extern "C" void DropDisplayDirtyRects(cxDisplay *d) {
    for (size_t i = 0; i < g_displayBoxes.size(); ++i)
        if (g_displayBoxes[i].display == d) {
            FreeDirtyRects(&g_displayBoxes[i].rects);
            g_displayBoxes.erase(g_displayBoxes.begin() + long(i));
            return;
        }
}

extern "C" int InitDirtyQueues(void) { return InitDirtyRects(&g_library, CX_DIRTY_CAPACITY); }

extern "C" void FreeDirtyQueues(void) {
    for (DisplayBoxes &b : g_displayBoxes) FreeDirtyRects(&b.rects);
    g_displayBoxes.clear();
    FreeDirtyRects(&g_library);
}
