/*
 * Loads a plug-in from a shared object and later unloads it, so that nothing of the player calls
 * into it after its ClosePlugin returns. OpenPlugin takes a fixed order of steps: it makes the
 * path absolute and UTF-8, vets the file, calls dlopen, requires InitPlugin and ClosePlugin, runs
 * InitPlugin with the API table, then checks the module name against the file name and the API
 * version. After that it reads the extension words, resolves each capability's entry points, joins
 * the loader lists and finally checks the capability mask. An Opening guard undoes every step
 * already taken when any of them fails. CallClosePlugin and ClosePluginHandle retire and free a
 * handle that was handed out, and the link-map lookups give the key that timers and fonts are
 * filed under.
 */
#include "shell/plugins/plugin_loader.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "engine/charset/charset.h"
#include "display/events/plugin_timers.h"
#include "errors/errors.h"
#include "platform/os_wake.h"
#include "shell/plugins/api_fonts.h"
#include "shell/plugins/elf_check.h"
#include "shell/plugins/file_adapters.h"
#include "shell/plugins/plugin_internal.h"
#include "shell/plugins/plugin_manager.h"

namespace {

// FullPath refuses a path of this many bytes or more, so the longest path it accepts is 1023
// bytes.
constexpr size_t kFullPathMax = 1024;

// A plug-in may not claim one of these module names through its plain file name. The comparison
// ignores case, and NameMatchesFile lets them through only behind a leading underscore.
const char *const kReservedNames[] = {"default", "standard", "inbuilt", "calyxtone", "system", "native"};

// Gives the part after the last slash, or the whole string when there is no slash;
// "plugins/image.so" gives "image.so".
const char *FilePartOf(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// A null on either side never matches.
bool SameNoCase(const char *a, const char *b) { return a && b && StrCompareNoCase(a, b) == 0; }

// The path made absolute (resolved when the file exists); empty when it does
// not fit.
std::string FullPath(const char *path) {
    char resolved[PATH_MAX];
    std::string full;
    // realpath succeeds only for a path that exists, and gives it with links and dot parts
    // resolved. Otherwise a relative path is joined to the working directory as typed, and an
    // absolute one is kept.
    if (realpath(path, resolved)) {
        full = resolved;
    } else if (path[0] != '/') {
        char cwd[PATH_MAX];
        // If the working directory cannot be read, the relative path is kept exactly as given.
        if (getcwd(cwd, sizeof cwd)) full = std::string(cwd) + "/" + path;
        else full = path;
    } else {
        full = path;
    }
    // An empty result is the signal OpenPlugin tests for.
    if (full.size() >= kFullPathMax) full.clear();
    return full;
}

// The file part of the full path without its extension (the last four
// characters), or "" when the file part is too short to carry one.
std::string BaseName(const std::string &full) {
    // The last four characters are dropped whatever they are: "/p/foo.hwp" gives "foo". A file
    // part of four characters or fewer, such as "a.so", gives "" and never matches.
    std::string file = FilePartOf(full.c_str());
    if (file.size() <= 4) return std::string();
    return file.substr(0, file.size() - 4);
}

// Matches when the base equals the module name, ignoring case, and the name is not reserved. It
// also matches when the base is an underscore followed by the name, reserved or not. An empty base
// or a null name never matches.
bool NameMatchesFile(const std::string &base, const char *module) {
    if (!module || base.empty()) return false;
    if (base[0] == '_' && SameNoCase(base.c_str() + 1, module)) return true;
    return SameNoCase(base.c_str(), module) && !IsReservedPluginName(module);
}

// Nothing of the player calls a plug-in once its ClosePlugin returned: what
// the script left open through it (files, folders, timers) is closed first,
// and it leaves every list and adapter slot, the wake-up of a display
// adapter's loop included, before ClosePlugin runs.
void RetirePlugin(cxPlugin *plugin, void *library, bool callClose) {
    // Files and folders go first, while the plug-in is still whole, so their FClose and CloseDir
    // still reach it and their records become husks.
    CloseAdapterHandlesOf(plugin);
    if (library) {
        // Timers and fonts are filed under the library's link map, so without a library handle
        // this step is skipped.
        FreePluginTimersOf(PluginLibraryOfHandle(library));
        ClosePluginFontsOf(PluginLibraryOfHandle(library));
    }
    RemovePluginHooks(plugin);
    // A wake-up already under way on another thread may still be in the
    // display adapter's ForceEventLoopIteration.
    OsWaitForceEventLoopCalls();
    // callClose is false when InitPlugin never succeeded, and then ClosePlugin is not called.
    if (callClose) CallPluginEntry(plugin, plugin->ClosePlugin);
}

// Everything OpenPlugin holds until it hands the handle over.
struct Opening {
    cxPluginHandle *handle = nullptr;
    cxPlugin *plugin = nullptr;
    void *library = nullptr;
    // Set once InitPlugin has returned true; only then does the destructor let RetirePlugin call
    // ClosePlugin.
    bool initialised = false;

    // Runs on every early return of OpenPlugin. The library is unloaded only after the plug-in is
    // retired and its timers are freed, and calling free on a record that was never allocated does
    // nothing.
    ~Opening() {
        if (plugin) RetirePlugin(plugin, library, initialised);
        // Timers its InitPlugin started must not call into unmapped code.
        if (library) FreePluginTimersOf(PluginLibraryOfHandle(library));
        if (library) dlclose(library);
        free(plugin);
        free(handle);
    }

    // Called once OpenPlugin succeeds. The records now belong to the handle that was handed out,
    // so the destructor finds every pointer null and does nothing.
    void Release() {
        handle = nullptr;
        plugin = nullptr;
        library = nullptr;
    }
};

template <class F>
bool Resolve(void *library, const char *name, F &slot) {
    void *sym = dlsym(library, name);
    if (!sym) {
        SetErrorDetail(name);
        return false;
    }
    slot = reinterpret_cast<F>(sym);
    return true;
}

// Looks up the symbol named like the record's field and returns false from the enclosing function
// at the first one that is missing. It relies on locals named library and p.
#define CX_RESOLVE(field)                                          \
    do {                                                           \
        if (!Resolve(library, #field, p->field)) return false;     \
    } while (0)

// Resolves each capability's entry points, in the loader's order of groups.
bool ResolveEntryPoints(void *library, cxPlugin *p) {
    const uint32_t caps = p->capabilities;
    // Extension slot n holds the word that GetExtensions gave for capability bit n; slot 1 carries
    // the library capability's optional groups.
    const uint32_t libExt = p->extensions[1];
    if (caps & CX_CAP_VECTORGRAPHICS) {
        CX_RESOLVE(GetPathExtents);
        CX_RESOLVE(DrawPath);
        CX_RESOLVE(TranslatePath);
        CX_RESOLVE(GetCurrentPoint);
        CX_RESOLVE(CreateVectorFont);
        CX_RESOLVE(FreeVectorFont);
        CX_RESOLVE(OpenFont);
        CX_RESOLVE(CloseFont);
    }
    if (caps & CX_CAP_VIDEO) {
        CX_RESOLVE(OpenVideo);
        CX_RESOLVE(CloseVideo);
        CX_RESOLVE(NextPacket);
        CX_RESOLVE(FreePacket);
        CX_RESOLVE(DecodeVideoFrame);
        CX_RESOLVE(DecodeAudioFrame);
        CX_RESOLVE(SeekVideo);
        CX_RESOLVE(FlushAudio);
        CX_RESOLVE(FlushVideo);
        CX_RESOLVE(GetVideoFrames);
        CX_RESOLVE(GetVideoFormat);
    }
    if (caps & CX_CAP_LIBRARY) {
        CX_RESOLVE(GetBaseTable);
        CX_RESOLVE(GetCommands);
        CX_RESOLVE(GetConstants);
        CX_RESOLVE(InitLibrary);
        CX_RESOLVE(FreeLibrary);
        // Optional groups are looked up only when their extension bit is set, so a plug-in without
        // them need not export those symbols.
        if (libExt & CX_EXT_LIBRARY_MULTI) {
            CX_RESOLVE(GetLibraryCount);
            CX_RESOLVE(SetCurrentLibrary);
        }
        if (libExt & CX_EXT_LIBRARY_HELP) CX_RESOLVE(GetHelpStrings);
        if (libExt & CX_EXT_LIBRARY_UPVALUES) CX_RESOLVE(PushUpvalues);
    }
    if (caps & CX_CAP_SCRIPT) {
        CX_RESOLVE(GetScript);
        CX_RESOLVE(FreeScript);
    }
    if (caps & CX_CAP_IMAGELOADER) {
        CX_RESOLVE(IsImage);
        CX_RESOLVE(LoadImage);
        CX_RESOLVE(GetImage);
        CX_RESOLVE(FreeImage);
        CX_RESOLVE(TransformImage);
    }
    if (caps & CX_CAP_ANIMLOADER) {
        CX_RESOLVE(OpenAnim);
        CX_RESOLVE(LoadFrame);
        CX_RESOLVE(FreeFrame);
        CX_RESOLVE(GetFrameDelay);
        CX_RESOLVE(CloseAnim);
    }
    if (caps & CX_CAP_SOUNDLOADER) {
        CX_RESOLVE(OpenStream);
        CX_RESOLVE(CloseStream);
        CX_RESOLVE(SeekStream);
        CX_RESOLVE(StreamSamples);
        CX_RESOLVE(GetFormatName);
    }
    if (caps & CX_CAP_IMAGESAVER) {
        CX_RESOLVE(RegisterImageSaver);
        CX_RESOLVE(SaveImage);
    }
    if (caps & CX_CAP_ANIMSAVER) {
        CX_RESOLVE(RegisterAnimSaver);
        CX_RESOLVE(BeginAnimStream);
        CX_RESOLVE(WriteAnimFrame);
        CX_RESOLVE(FinishAnimStream);
    }
    if (caps & CX_CAP_SAMPLESAVER) {
        CX_RESOLVE(RegisterSampleSaver);
        CX_RESOLVE(SaveSample);
    }
    if (caps & CX_CAP_REQUIREHOOK) CX_RESOLVE(RequirePlugin);
    if (caps & CX_CAP_DISPLAYADAPTER) {
        CX_RESOLVE(HandleEvents);
        CX_RESOLVE(WaitEvents);
        CX_RESOLVE(ForceEventLoopIteration);
        CX_RESOLVE(Sleep);
        CX_RESOLVE(VWait);
        CX_RESOLVE(DetermineBorderSizes);
        CX_RESOLVE(OpenDisplay);
        CX_RESOLVE(CloseDisplay);
        CX_RESOLVE(ChangeBufferSize);
        CX_RESOLVE(ShowHideDisplay);
        CX_RESOLVE(SizeMoveDisplay);
        CX_RESOLVE(SetDisplayTitle);
        CX_RESOLVE(ActivateDisplay);
        CX_RESOLVE(SetDisplayAttributes);
        CX_RESOLVE(CreatePointer);
        CX_RESOLVE(FreePointer);
        CX_RESOLVE(SetPointer);
        CX_RESOLVE(ShowHidePointer);
        CX_RESOLVE(MovePointer);
        CX_RESOLVE(GetMousePos);
        CX_RESOLVE(GetQualifiers);
        CX_RESOLVE(BltBitMap);
        CX_RESOLVE(RectFill);
        CX_RESOLVE(WritePixel);
        CX_RESOLVE(Line);
        CX_RESOLVE(GetMonitorInfo);
        CX_RESOLVE(FreeMonitorInfo);
        CX_RESOLVE(GrabScreenPixels);
        CX_RESOLVE(FreeGrabScreenPixels);
        CX_RESOLVE(AdapterMainLoop);
        CX_RESOLVE(BeginDoubleBuffer);
        CX_RESOLVE(EndDoubleBuffer);
        CX_RESOLVE(Flip);
        CX_RESOLVE(Cls);
        CX_RESOLVE(AllocVideoBitMap);
        CX_RESOLVE(FreeVideoBitMap);
        CX_RESOLVE(ReadVideoPixels);
        CX_RESOLVE(FreeVideoPixels);
        CX_RESOLVE(DoVideoBitMapMethod);
        CX_RESOLVE(AllocBitMap);
        CX_RESOLVE(FreeBitMap);
        CX_RESOLVE(LockBitMap);
        CX_RESOLVE(UnLockBitMap);
        CX_RESOLVE(GetBitMapAttr);
    }
    if (caps & CX_CAP_TIMERADAPTER) {
        CX_RESOLVE(RegisterTimer);
        CX_RESOLVE(FreeTimer);
    }
    if (caps & CX_CAP_REQUESTERADAPTER) {
        CX_RESOLVE(SystemRequest);
        CX_RESOLVE(FileRequest);
        CX_RESOLVE(PathRequest);
        CX_RESOLVE(StringRequest);
        CX_RESOLVE(ListRequest);
        CX_RESOLVE(FontRequest);
        CX_RESOLVE(ColorRequest);
        CX_RESOLVE(FreeRequest);
    }
    if (caps & CX_CAP_FILEADAPTER) {
        CX_RESOLVE(FOpen);
        CX_RESOLVE(FClose);
        CX_RESOLVE(FRead);
        CX_RESOLVE(FGetC);
        CX_RESOLVE(FWrite);
        CX_RESOLVE(FPutC);
        CX_RESOLVE(FSeek);
        CX_RESOLVE(FFlush);
        CX_RESOLVE(FEof);
        CX_RESOLVE(FStat);
        CX_RESOLVE(Stat);
    }
    if (caps & CX_CAP_DIRADAPTER) {
        CX_RESOLVE(OpenDir);
        CX_RESOLVE(CloseDir);
        CX_RESOLVE(NextDirEntry);
        // The rewind entry is looked up only when extension slot 15 has the rewind bit. The
        // adapter layer checks the rewind bit and the pointer again before it calls.
        if (p->extensions[15] & CX_EXT_DIR_REWIND) CX_RESOLVE(RewindDir);
    }
    if (caps & CX_CAP_AUDIOADAPTER) {
        CX_RESOLVE(OpenAudio);
        CX_RESOLVE(CloseAudio);
        CX_RESOLVE(AllocAudioChannel);
        CX_RESOLVE(FreeAudioChannel);
        CX_RESOLVE(SetChannelAttributes);
    }
    if (caps & CX_CAP_NETWORKADAPTER) {
        CX_RESOLVE(OpenConnection);
        CX_RESOLVE(CloseConnection);
        CX_RESOLVE(GetConnectionInfo);
        CX_RESOLVE(ReceiveData);
        CX_RESOLVE(SendData);
    }
    return true;
}

#undef CX_RESOLVE

// A plug-in must set at least one capability bit inside this mask, or OpenPlugin refuses it with
// ERR_PLUGINTYPE.
constexpr uint32_t kKnownCapabilities = 0x7FFFFu;

// The loader kinds that join their capability list when opened.
constexpr struct {
    uint32_t bit;
    // number is the loader's extension slot. A loader whose word in that slot has
    // CX_EXT_LOADER_NAMEDONLY set stays off the list.
    int number;
} kListedLoaders[] = {{CX_CAP_IMAGELOADER, 2}, {CX_CAP_ANIMLOADER, 3}, {CX_CAP_SOUNDLOADER, 4}, {CX_CAP_VIDEO, 6}};

}  // namespace

// Returns 1 when name equals a reserved name, ignoring case; a null name gives 0.
extern "C" int IsReservedPluginName(const char *name) {
    for (const char *reserved : kReservedNames) {
        if (SameNoCase(name, reserved)) return 1;
    }
    return 0;
}

// Returns 0 and sets *out to the new handle, or returns an error code with *out null.
extern "C" int OpenPlugin(const char *path, uint32_t *capabilities, cxPluginHandle **out) {
    if (out) *out = nullptr;
    if (!path || !*path) {
        SetErrorDetail("");
        return ERR_LOADPLUGIN;
    }
    Opening o;
    o.handle = static_cast<cxPluginHandle *>(calloc(1, sizeof(cxPluginHandle)));
    // The handle is allocated first so that the guard frees it on every later failure.
    if (!o.handle) return ERR_MEM;

    const std::string full = FullPath(path);
    if (full.empty()) {
        SetErrorDetail(FilePartOf(path));
        return ERR_LOADPLUGIN;
    }
    // dlopen wants the name as the system spells it: UTF-8.
    std::unique_ptr<char, decltype(&free)> utf8(nullptr, free);
    if (!GetUtf8Mode()) {
        utf8.reset(Latin1ToUtf8Alloc(full.c_str()));
        // The converted copy is freed by its unique_ptr on every return.
        if (!utf8) return ERR_MEM;
    }
    const char *osName = utf8 ? utf8.get() : full.c_str();
    if (std::string why; !CheckSharedObjectFile(osName, &why)) {
        SetErrorDetail(why.c_str());
        return ERR_DLOPEN;
    }
    // dlerror is cleared first, so the message read after a failed dlopen belongs to that call.
    dlerror();
    // RTLD_LOCAL keeps the plug-in's symbols out of the global scope, so later objects do not bind
    // to them; RTLD_LAZY binds functions on their first call.
    o.library = dlopen(utf8 ? utf8.get() : full.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!o.library) {
        const char *why = dlerror();
        SetErrorDetail(why ? why : full.c_str());
        return ERR_DLOPEN;
    }

    o.plugin = static_cast<cxPlugin *>(calloc(1, sizeof(cxPlugin)));
    if (!o.plugin) return ERR_MEM;
    cxPlugin *p = o.plugin;
    const char *filePart = FilePartOf(full.c_str());
    // Both entry points must be present before any code of the plug-in runs.
    void *init = dlsym(o.library, "InitPlugin");
    void *close = dlsym(o.library, "ClosePlugin");
    if (!init || !close) {
        SetErrorDetail(filePart);
        return ERR_LOADPLUGIN;
    }
    p->InitPlugin = reinterpret_cast<cxInitPluginFunc>(init);
    p->ClosePlugin = reinterpret_cast<cxClosePluginFunc>(close);

    // These tell InitPlugin the player's version. The values left in the record after InitPlugin
    // returns are the ones compared below.
    p->apiVersion = CX_PLUGIN_API_VERSION;
    p->apiRevision = CX_PLUGIN_API_REVISION;
    // InitPlugin gets the record to fill, the API table and the full path. If it returns false,
    // the plug-in is refused and ClosePlugin is not called.
    if (!p->InitPlugin(p, GetPluginApi(), full.c_str())) {
        SetErrorDetail(filePart);
        return ERR_LOADPLUGIN;
    }
    o.initialised = true;

    // This check comes after InitPlugin because moduleName is filled in there. A mismatch now
    // retires the plug-in with ClosePlugin, since initialised is set.
    if (!NameMatchesFile(BaseName(full), p->moduleName)) {
        SetErrorDetail(filePart);
        return ERR_LOADPLUGIN;
    }

    // A plug-in newer than the player is refused. With the player at 8.0, a plug-in reporting 8.1
    // or 9.0 fails with detail "8.1" or "9.0", while 7.x and 8.0 pass.
    if (p->apiVersion > CX_PLUGIN_API_VERSION ||
        (p->apiVersion == CX_PLUGIN_API_VERSION && p->apiRevision > CX_PLUGIN_API_REVISION)) {
        char detail[32];
        snprintf(detail, sizeof detail, "%d.%d", p->apiVersion, p->apiRevision);
        SetErrorDetail(detail);
        return ERR_NEWCXPLUGIN;
    }

    if (p->capabilities & CX_CAP_EXTENSIONS) {
        if (!Resolve(o.library, "GetExtensions", p->GetExtensions)) return ERR_PLUGINSYMBOL;
        // Slots for bits the plug-in does not set stay 0 from calloc, and so does the slot of the
        // extensions bit itself.
        for (int n = 0; n < 32; n++) {
            const uint32_t bit = 1u << n;
            if (bit == CX_CAP_EXTENSIONS || !(p->capabilities & bit)) continue;
            p->extensions[n] = CallPluginEntry(p, p->GetExtensions, bit, 0u);
        }
    }

    if (!ResolveEntryPoints(o.library, p)) return ERR_PLUGINSYMBOL;

    // A failure here returns through the guard, and RetirePlugin takes the plug-in off any list it
    // has already joined.
    for (const auto &loader : kListedLoaders) {
        if (!(p->capabilities & loader.bit) || (p->extensions[loader.number] & CX_EXT_LOADER_NAMEDONLY)) continue;
        int err = AddCapabilityEntry(p, loader.bit);
        if (err == ERR_PLUGINARCH) SetErrorDetail("Linux");
        if (err) return err;
    }

    // This is checked only after the loader lists are joined; a refusal still retires the plug-in
    // through the guard.
    if (!(p->capabilities & kKnownCapabilities)) {
        char detail[16];
        snprintf(detail, sizeof detail, "%x", p->capabilities);
        SetErrorDetail(detail);
        return ERR_PLUGINTYPE;
    }

    o.handle->capabilities = p->capabilities;
    o.handle->plugin = p;
    o.handle->library = o.library;
    if (capabilities) *capabilities = p->capabilities;
    if (out) *out = o.handle;
    o.Release();
    return 0;
}

// closed makes any later call do nothing. The record and the library stay until ClosePluginHandle
// frees them.
extern "C" void CallClosePlugin(cxPluginHandle *handle) {
    if (!handle || !handle->plugin || handle->closed) return;
    handle->closed = 1;
    RetirePlugin(handle->plugin, handle->library, true);
}

// Retires the plug-in if that has not been done yet, then removes its hooks and frees the
// library's timers again before dlclose. Both records are freed, so the handle must not be used
// afterwards.
extern "C" void ClosePluginHandle(cxPluginHandle *handle) {
    if (!handle) return;
    CallClosePlugin(handle);
    if (handle->plugin) RemovePluginHooks(handle->plugin);
    if (handle->library) {
        FreePluginTimersOf(PluginLibraryOfHandle(handle->library));
        dlclose(handle->library);
    }
    free(handle->plugin);
    free(handle);
}

// Finds the link map of the loaded object that contains address, so a code or data pointer can be
// traced to its library. Returns null for a null address or one that lies outside every loaded
// object.
const void *PluginLibraryOf(const void *address) {
    Dl_info info;
    link_map *map = nullptr;
    if (!address || !dladdr1(address, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP)) return nullptr;
    return map;
}

// Gives the same key from a dlopen handle, so a key made from an address and one made from a
// handle compare equal for the same library.
const void *PluginLibraryOfHandle(void *library) {
    link_map *map = nullptr;
    if (!library || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
    return map;
}

// A null handle gives null.
extern "C" cxPlugin *GetPluginInfo(cxPluginHandle *handle) { return handle ? handle->plugin : nullptr; }
