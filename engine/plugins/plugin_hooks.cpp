/*
 * Keeps plug-in hooks in one process-wide vector, in the order they were added; AddPluginHook
 * appends, CallPluginHooks walks it for one kind, and RemovePluginHookEntries drops a plug-in's
 * entries, possibly while a walk is running.
 */
#include "engine/plugins/plugin_hooks.h"

#include <algorithm>
#include <new>
#include <vector>

#include "engine/plugins/plugin_registry.h"
#include "errors/error_codes.h"

namespace {

struct Hook {
    cxPlugin *plugin;
    uint32_t kind;
    cxPluginHookFunc function;
    void *userData;
};

std::vector<Hook> g_hooks;

}  // namespace

extern "C" int AddPluginHook(cxPlugin *plugin, uint32_t kind, cxPluginHookFunc hook, void *userData) {
    if (!plugin || !hook || (kind != CX_PLUGINHOOK_LINE && kind != CX_PLUGINHOOK_DROPTARGET)) return ERR_WRONGUSAGE;
    try {
        g_hooks.push_back({plugin, kind, hook, userData});
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    }
    return 0;
}

extern "C" int CallPluginHooks(lua_State *L, uint32_t kind, uintptr_t a, uintptr_t b) {
    int first = 0;
    // By index: a hook may add hooks or remove its plug-in's while it runs.
    for (size_t i = 0; i < g_hooks.size(); i++) {
        // Copied rather than referenced, because a hook that adds hooks can reallocate the vector;
        // the copy still identifies the called hook for the check below.
        const Hook h = g_hooks[i];
        if (h.kind != kind || h.plugin->disabled) continue;
        const int r = CallPluginEntry(h.plugin, h.function, L, kind, a, b, h.userData);
        // Answers 0, 5, 7 from line hooks end the walk at 5; other kinds call all three and return
        // 5.
        if (r && kind == CX_PLUGINHOOK_LINE) return r;
        if (r && !first) first = r;
        // Hooks removed by the call: the next one has moved to this index.
        if (i < g_hooks.size() && (g_hooks[i].function != h.function || g_hooks[i].plugin != h.plugin)) i--;
    }
    return first;
}

extern "C" void RemovePluginHookEntries(const cxPlugin *plugin) {
    g_hooks.erase(std::remove_if(g_hooks.begin(), g_hooks.end(), [&](const Hook &h) { return h.plugin == plugin; }),
                  g_hooks.end());
}
