// The shell's own callbacks in the layers below it: where an error report
// points, how a chunk is named, how fast displays present, which adapters
// a plug-in's name brings, the opened plug-ins that vector engines,
// anim, image and sample savers are found among, and the file and directory
// adapters streams and path locks ask.
#include "shell/shell_hooks.h"

#include <stdio.h>

#include <memory>

#include "display/frame_limiter.h"
#include "display/present.h"
#include "engine/plugins/plugin_registry.h"
#include "engine/runtime/kernel.h"
#include "errors/errors.h"
#include "graphics/vector/vector_engine.h"
#include "images/formats/image_saver.h"
#include "media/anim/anim_save.h"
#include "media/sound/sound_library.h"
#include "shell/plugins/file_adapters.h"
#include "shell/plugins/plugin_manager.h"
#include "shell/vector_engines.h"
#include "streams/applet_record.h"
#include "streams/chunk_names.h"
#include "streams/whole_file.h"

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

// The first enabled plug-in with the saver capability that registered
// format in its list (formats), or null.
cxPlugin *FindSaver(uint32_t capability, cxSaverFormat *cxPlugin::*formats, int format) {
    for (cxPluginNode *n = GetOpenedPluginNodes(); n; n = n->next) {
        cxPlugin *p = n->plugin;
        if (!p || p->disabled || !(p->capabilities & capability) || !(p->*formats)) continue;
        for (const cxSaverFormat *f = p->*formats; f->name || f->format; f++)
            if (f->format == format) return p;
    }
    return nullptr;
}

// A saver plug-in writes by name: it is given a partial file beside the
// one it is to replace (or in the temporary folder), which takes the name
// only once the saver reports success and left something there. save
// answers non-zero on success.
template <class Save>
int SaveByName(const char *file, int failure, Save save) {
    cxWholeFilePath path;
    if (!path.Begin(file) || !save(path.Path())) return failure;
    return path.Commit() ? 0 : failure;
}

int SaveSampleThroughPlugin(int format, const char *file, cxSampleRequest *request) {
    cxPlugin *p = FindSaver(CX_CAP_SAMPLESAVER, &cxPlugin::sampleFormats, format);
    if (!p) return ERR_UNKNOWNSMPOUT;
    return SaveByName(file, ERR_SAVESAMPLE, [&](const char *path) {
        return CallPluginEntry(p, p->SaveSample, path, request, static_cast<const cxTagItem *>(nullptr));
    });
}

int SaveImageThroughPlugin(int format, const uint32_t *argb, int width, int height, const char *file, int hasAlpha,
                           int quality, int colours, int dither) {
    cxPlugin *p = FindSaver(CX_CAP_IMAGESAVER, &cxPlugin::imageFormats, format);
    if (!p) return ERR_UNKNOWNIMGOUT;
    const cxTagItem tags[] = {{CX_SAVETAG_QUALITY, quality},
                              {CX_SAVETAG_COLORS, colours},
                              {CX_SAVETAG_DITHER, dither ? 1 : 0},
                              {CX_SAVETAG_ALPHA, hasAlpha ? 1 : 0},
                              {0, 0}};
    return SaveByName(file, ERR_SAVEIMAGE, [&](const char *path) {
        return CallPluginEntry(p, p->SaveImage, format, argb, width, height, path,
                               static_cast<const cxTagItem *>(tags));
    });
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
    SetPluginImageSaver(SaveImageThroughPlugin);
    SetStreamAdapterHooks(GetPluginFileAdapterHooks());
    SetDirAdapterHooks(GetPluginDirAdapterHooks());
}

extern "C" void RemoveShellHooks(void) {
    SetErrorLineMapper(nullptr);
    SetChunkNameResolver(nullptr);
    SetFrameLimiter(nullptr);
    SetNamedAdapterHook(nullptr);
    SetVectorPluginFinder(nullptr);
    SetAnimSaverPlugins(nullptr);
    SetPluginSampleSaver(nullptr);
    SetPluginImageSaver(nullptr);
    SetStreamAdapterHooks(nullptr);
    SetDirAdapterHooks(nullptr);
}
