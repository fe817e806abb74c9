#include "layers/ops/layer_buttons.h"

#include "display/display_record.h"
#include "display/events/buttons.h"
#include "errors/error_codes.h"
#include "layers/core/layer_bounds.h"
#include "layers/render/collision.h"
#include "layers/render/compositor.h"
#include "layers/render/show_changes.h"
#include "layers/core/layer_list.h"
#include "layers/ops/layer_args.h"

namespace {

lua_State *g_state = nullptr;

// Without the library's state (closed, or not open yet) there are no
// layers: each callback answers as if none were installed.
int Find(lua_State *L, cxDisplay *d, int index, void **out) {
    *out = nullptr;
    if (!g_state || !d->layersOn || !d->bgpic) return ERR_NOLAYERS;
    int32_t pos = 0;
    if (int err = FindLayer(L, index, d->bgpic, &pos)) return err;
    cxLayer *l = nullptr;
    if (int err = LayerAtPosition(d->bgpic, pos, &l)) return err;
    *out = l;
    return 0;
}

// The point on the layer's box (right and bottom edges excluded), inside
// its clip region and its shape, and with exact on a pixel its mask or
// alpha channel shows.
int Hit(void *layer, int32_t x, int32_t y, int exact) {
    auto *l = static_cast<cxLayer *>(layer);
    if (!g_state || l->type == CX_LAYER_NOOBJECT) return 0;
    cxCollisionObject o{};
    if (exact) {
        if (GetLayerCollisionObject(g_state, l, &o)) return 0;
    } else {
        const cxLayerState *s = l->display;
        GetLayerBox(l, s, &o.x, &o.y, &o.width, &o.height);
        if (s->clip) {
            int32_t shiftX = 0, shiftY = 0;
            if (!ClipRectToRegion(s->clip, &o.x, &o.y, &shiftX, &shiftY, &o.width, &o.height)) return 0;
            o.clip = s->clip;
        }
    }
    const cxCollisionObject point{x, y, 1, 1, nullptr, nullptr, 0, 0, nullptr};
    return TestMaskCollision(&o, &point);
}

int Hidden(const void *layer) { return g_state && !IsLayerDrawn(static_cast<const cxLayer *>(layer)) ? 1 : 0; }

void Bind(void *layer, cxBGPicButton *button) {
    if (g_state) static_cast<cxLayer *>(layer)->button = button;
}

// The layer as its button's messages tell it: its place in the list as it
// is when the message is made, its name, its box.
int Describe(const void *layer, cxLayerButtonPlace *where) {
    if (!g_state) return 0;
    const auto *l = static_cast<const cxLayer *>(layer);
    where->position = GetLayerListPos(l);
    where->name = l->name ? l->name : "";
    GetLayerBox(l, l->display, &where->x, &where->y, &where->width, &where->height);
    return 1;
}

}  // namespace

extern "C" void SetLayerButtonState(lua_State *L) { g_state = L; }

extern "C" void InstallLayerButtonHooks(void) {
    const cxLayerButtonHooks hooks{Find, Hit, Hidden, Bind, Describe};
    SetLayerButtonHooks(&hooks);
}

extern "C" void RemoveLayerButtonHooks(void) { SetLayerButtonHooks(nullptr); }
