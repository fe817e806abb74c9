// The callbacks the layers library registers with the libraries below,
// shared between the files that hold them (one per side they serve) and
// the installer in layer_hooks.cpp, with the tables the installer found in
// place, which the output's callbacks hand over to where layers are off.
#pragma once

#include <type_traits>

#include "display/blit/safe_blt.h"
#include "display/draw/draw_output.h"
#include "display/picture.h"
#include "images/core/layer_use.h"
#include "layers/library/layer_hooks.h"
#include "layers/library/layers_library.h"
#include "text/library/render_text.h"
#include "text/vector/path_render.h"

namespace cx::layerhooks {

// What the owners below the layers answer, for the members that pass a
// call on.
struct Saved {
    bool installed = false;
    const cxSafeBltHooks &blit = *GetSafeBltHooksBelow(CX_HOOKS_LAYERS);
    const cxDisplayPictureHooks &picture = *GetDisplayPictureHooksBelow(CX_HOOKS_LAYERS);
    const cxDrawOutputHooks &draw = *GetDrawOutputHooksBelow(CX_HOOKS_LAYERS);
};
extern Saved g_saved;

// The callbacks stay installed for the whole run. While the library is
// closed (not opened yet, or cleaned up at exit) there are no layers and
// no compositor state: each answers what the caller does without it,
// `Closed` for a number (an error code where a missing layer is one).
template <auto Fn, int Closed = 0>
struct WhileOpen;
template <typename R, typename... A, R (*Fn)(A...), int Closed>
struct WhileOpen<Fn, Closed> {
    static R Call(A... a) {
        if (IsLayersLibraryOpen()) return Fn(a...);
        if constexpr (std::is_pointer_v<R>) return nullptr;
        else if constexpr (!std::is_void_v<R>) return R(Closed);
    }
};

// The display core and asynchronous draws (layer_display_core_hooks.cpp).
int AddBitmapLayer(lua_State *L, int kind, cxObjectID id, int32_t srcX, int32_t srcY, int32_t x, int32_t y,
                   int32_t w, int32_t h, const cxTransformOptions *t, const cxLayerOptions *lo, cxBitmap *bitmap,
                   cxBitmap *mask, cxBitmap *alpha, void *insertBefore, uint32_t, intptr_t value);
int ParseFiltersHook(lua_State *L, int table, cxLayerOptions *l);
int ApplyFiltersHook(lua_State *, const cxLayerOptions *l, cxBitmap *bitmap, cxBitmap *mask, cxBitmap *alpha,
                     int32_t w, int32_t h);
int CountLayersHook(const cxBGPic *b);
void FreeLayersHook(lua_State *L, cxBGPic *b);
cxBitmap *ComposeDisplay(lua_State *L, cxDisplay *d);
int StartAsyncDrawHook(lua_State *, const cxAsyncClient *client, void *user, void **handle);

// Text, text objects, shapes and paths (layer_drawing_hooks.cpp).
int AddTextLayer(lua_State *L, void *, const cxTextRecord *rec, cxTextImage *image, int32_t x, int32_t y, int mode,
                 const cxTextDrawOptions *opts);
int AddShapeLayer(lua_State *L, const cxDrawOutput *out, const cxShape *shape, const cxDrawStyle *style,
                  uint32_t colour);
int AddPathLayer(lua_State *L, const cxPathRender *render, int optionsIndex);

// The draw output, SafeBlt and the picture (layer_output_hooks.cpp).
void RedrawDisplayRectHook(lua_State *L, cxDisplay *d, int32_t x, int32_t y, int32_t w, int32_t h);
void Drawn(lua_State *L, const cxDrawOutput *out, const cxDrawRect *changed);
int ClearToBackground(lua_State *L, const cxDrawOutput *out);
void RedrawForSafeBlt(lua_State *L, cxDisplay *d, cxBGPic *b, cxBitmap *dst, int32_t x, int32_t y, int32_t w,
                      int32_t h, uint32_t, int part);
int SpriteOverlaps(cxBGPic *b, int32_t x, int32_t y, int32_t w, int32_t h);
cxBitmap *BackBitmap(cxDisplay *d, int which);
int RefreshWhole(lua_State *L, cxDisplay *d, uint32_t flags);

// Frames, ends, drawing targets and names (layer_frame_hooks.cpp).
void Frame(lua_State *L, cxDisplay *d);
void DisplayFreed(lua_State *L, cxDisplay *d);
void NewBGPic(lua_State *L, cxDisplay *d);
void SelectionEnded(lua_State *L, cxDisplay *d);
int PrepareLayerTarget(lua_State *L, int32_t position, int32_t frame, cxObjectID *brush);
int ResolveLayerName(lua_State *, const char *name, int *position);

}  // namespace cx::layerhooks
