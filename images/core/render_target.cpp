/*
 * Forwards questions about the selected render target to hooks that another library installs. With
 * no hooks, no object is selected, ending does nothing and preparing returns 0.
 * RefuseRedirectedOutput turns the current display's target kind into the error a command gets
 * while output is redirected.
 */
#include "images/core/render_target.h"

#include "errors/error_codes.h"

namespace {
cxRenderTargetHooks g_hooks{};
}  // namespace

extern "C" void SetRenderTargetHooks(const cxRenderTargetHooks *hooks) {
    // The hooks are copied, so the caller's struct need not outlive the call; null resets every
    // hook to none.
    g_hooks = hooks ? *hooks : cxRenderTargetHooks{};
}

extern "C" void *GetSelectedObject(uint32_t kind) {
    uint32_t k = 0;
    void *record = nullptr;
    // The record comes back only when the selected kind matches the one asked for; any other kind
    // gives null.
    if (!g_hooks.selectedObject || !g_hooks.selectedObject(&k, &record) || k != kind) return nullptr;
    return record;
}

extern "C" int GetSelectedKind(uint32_t *kind) {
    void *record = nullptr;
    return g_hooks.selectedObject && g_hooks.selectedObject(kind, &record);
}

extern "C" int IsSelectedObject(uint32_t kind, const void *record) {
    return record && GetSelectedObject(kind) == record;
}

extern "C" void EndRenderTarget(lua_State *L) {
    if (g_hooks.endRenderTarget) g_hooks.endRenderTarget(L);
}

extern "C" int PrepareDrawTarget(lua_State *L) { return g_hooks.prepareDrawTarget ? g_hooks.prepareDrawTarget(L) : 0; }

extern "C" int RefuseRedirectedOutput(const cxDisplay *d) {
    // No current display redirects nothing: the caller says what it lacks.
    if (!d) return 0;
    switch (d->targetKind) {
    case 1: return ERR_SELECTBG;  // a layers-mode SelectBGPic
    case 3: {
        // An active double buffer is reported before the selected object is looked at.
        if (d->doubleBuffer1) return ERR_ENDDOUBLEBUFFER;
        uint32_t kind = 0;
        return GetSelectedKind(&kind) && kind == 4 ? ERR_SELECTANIM : ERR_SELECTBRUSH;
    }
    case 28: return ERR_SELECTMASK;
    case 30: return ERR_SELECTALPHACHANNEL;
    default: return 0;
    }
}
