// The shell's own callbacks in the layers below it: where an error report
// points, how a chunk is named, how fast displays present, which adapters
// a plug-in's name brings, and the opened plug-ins that vector engines,
// anim savers and sample savers are found among.
#include "shell/shell_hooks.h"

#include <stdio.h>

#include <memory>

#include "display/frame_limiter.h"
#include "display/present.h"
#include "engine/plugins/plugin_registry.h"
#include "engine/runtime/kernel.h"
#include "errors/errors.h"
#include "graphics/vector/vector_engine.h"
#include "media/anim/anim_save.h"
#include "media/sound/sound_library.h"
#include "shell/plugins/plugin_manager.h"
#include "shell/vector_engines.h"
#include "streams/applet_record.h"
#include "streams/chunk_names.h"

namespace {

// Reports name the file the author wrote: a line of an included file is
// mapped through the applet's include list, and the marks that chunk
// source names carry ("=name", "@path") are dropped.
void MapErrorLine(lua_State *, const char **source, int *line) {
    const cxApplet *applet = GetRunningApplet();
    const char *file = nullptr;
    int own = 0;
    if (applet && *line > 0 && MapIncludeLine(applet, *line, &file, &own) && file) {
        *source = file;
        *line = own;
        return;
    }
    if (*source && (**source == '=' || **source == '@')) ++*source;
}

int ResolveChunkDisplayName(const char *chunkName, char *out, size_t size) {
    auto name = std::make_unique<cxChunkName>();
    if (!ParseChunkName(chunkName, name.get()) || !name->display[0] || size == 0) return 0;
    snprintf(out, size, "%s", name->display);
    return 1;
}

// A sample format that a sample-saver plug-in registered.
int SaveSampleThroughPlugin(int format, const char *file, cxSampleRequest *request) {
    for (cxPluginNode *n = GetOpenedPluginNodes(); n; n = n->next) {
        cxPlugin *p = n->plugin;
        if (!p || p->disabled || !(p->capabilities & CX_CAP_SAMPLESAVER) || !p->sampleFormats) continue;
        for (const cxSaverFormat *f = p->sampleFormats; f->name || f->format; f++) {
            if (f->format != format) continue;
            return CallPluginEntry(p, p->SaveSample, file, request, static_cast<const cxTagItem *>(nullptr))
                       ? 0 : ERR_SAVESAMPLE;
        }
    }
    return ERR_UNKNOWNSMPOUT;
}

}  // namespace

extern "C" void InstallShellHooks(void) {
    SetErrorLineMapper(MapErrorLine);
    SetChunkNameResolver(ResolveChunkDisplayName);
    SetFrameLimiter(LimitFrameRate);
    SetNamedAdapterHook(AddNamedAdapters);
    InstallVectorPluginFinder();
    SetAnimSaverPlugins(GetOpenedPluginNodes);
    SetPluginSampleSaver(SaveSampleThroughPlugin);
}

extern "C" void RemoveShellHooks(void) {
    SetErrorLineMapper(nullptr);
    SetChunkNameResolver(nullptr);
    SetFrameLimiter(nullptr);
    SetNamedAdapterHook(nullptr);
    SetVectorPluginFinder(nullptr);
    SetAnimSaverPlugins(nullptr);
    SetPluginSampleSaver(nullptr);
}
