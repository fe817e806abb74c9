// The video hooks' one copy: whatever the video library installed, or none.
#include "layers/core/video_hooks.h"

namespace {
cxLayerVideoHooks g_hooks{};
}  // namespace

extern "C" void SetLayerVideoHooks(const cxLayerVideoHooks *hooks) { g_hooks = hooks ? *hooks : cxLayerVideoHooks{}; }
extern "C" const cxLayerVideoHooks *GetLayerVideoHooks(void) { return &g_hooks; }
extern "C" int IsLayerVideoPlaying(const void *layer) { return g_hooks.isPlaying ? g_hooks.isPlaying(layer) : 0; }
