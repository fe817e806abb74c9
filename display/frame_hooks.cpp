/*
 * Holds the installed frame and video hook tables by value and counts frame hooks in progress, so
 * the pump can refuse to start a frame from inside one.
 */
#include "display/frame_hooks.h"

namespace {
cxDisplayFrameHooks g_hooks{};
int g_frameDepth = 0;
}  // namespace

extern "C" void SetDisplayFrameHooks(const cxDisplayFrameHooks *hooks) { g_hooks = hooks ? *hooks : cxDisplayFrameHooks{}; }
extern "C" const cxDisplayFrameHooks *GetDisplayFrameHooks(void) { return &g_hooks; }

extern "C" void RunDisplayFrameHook(lua_State *L, cxDisplay *d) {
    if (!g_hooks.frame) return;
    // (Script errors unwind as exceptions.)
    struct Depth {
        // The guard decrements on exit even when the hook unwinds by exception, keeping the
        // running flag right.
        Depth() { ++g_frameDepth; }
        ~Depth() { --g_frameDepth; }
    } depth;
    g_hooks.frame(L, d);
}

extern "C" int IsDisplayFrameHookRunning(void) { return g_frameDepth > 0; }

#include "display/video_hooks.h"

namespace {
cxDisplayVideoHooks g_videoHooks{};
}  // namespace

extern "C" void SetDisplayVideoHooks(const cxDisplayVideoHooks *hooks) {
    g_videoHooks = hooks ? *hooks : cxDisplayVideoHooks{};
}
extern "C" const cxDisplayVideoHooks *GetDisplayVideoHooks(void) { return &g_videoHooks; }
