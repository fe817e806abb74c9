/*
 * Opens the video command library in the Lua state and links video playback to the sound, display
 * and layer code through hooks. The sound hooks reach a video only through the player it owns:
 * they find it by walking the video list. RemoveVideoHooks clears in reverse the hooks that
 * InstallVideoHooks set. PreloadVideoItem opens a video ahead of use from a preprocessor item, and
 * the item's tags can replace the loader and adapter lists.
 */
#include "media/video/video_library.h"

#include <stdio.h>
#include <strings.h>

#include "display/video_hooks.h"
#include "engine/runtime/runtime.h"
#include "errors/errors.h"
#include "layers/core/video_hooks.h"
#include "media/sound/video_sound.h"
#include "media/video/video_display.h"
#include "media/video/video_internal.h"
#include "media/video/video_layers.h"
#include "streams/chunk_names.h"

namespace {

const luaL_Const kConstants[] = {
    {"VIDDRV_OS", nullptr, 0},
    {"VIDDRV_CALYXTONE", nullptr, 1},
    {"PLUGINCAPS_VIDEO", nullptr, 64},
    {"FILETYPE_VIDEO", nullptr, 3},
    {nullptr, nullptr, 0},
};

// A linear walk of the video list. It gives null when no video owns the player, and then each hook
// does nothing.
cxVideo *OwnerOf(void *player) {
    for (cxVideo *v = GetFirstVideo(); v; v = NextVideo(v))
        if (v->player == player) return v;
    return nullptr;
}

int StopForSound(lua_State *L, void *player) {
    cxVideo *v = OwnerOf(player);
    if (!v || !IsVideoActive(v)) return 0;
    return StopVideoPlayback(L, v, nullptr, 1, 0);
}

void StopAllForSound(lua_State *L) { StopDisplayVideos(L, nullptr); }

void VolumeForSound(void *player, uint32_t volume) {
    // Clamped to 64, so a request of 100 stores 64.
    if (cxVideo *v = OwnerOf(player)) v->volume = volume > 64 ? 64 : volume;
}

}  // namespace

extern "C" int OpenVideoLibrary(lua_State *L) {
    // If the mutex cannot be made, nothing is registered.
    if (int err = CreateVideoMutex()) return err;
    const luaL_reg *commands = GetVideoCommands();
    luaL_openlib(L, nullptr, commands, 0);
    if (int err = AddCommandLibrary(commands, "video")) return err;
    luaL_openconstants(L, kConstants, 0);
    GetVideoList();
    return 0;
}

extern "C" void InstallVideoHooks(void) {
    const cxVideoSoundHooks sound{StopForSound, StopAllForSound, VolumeForSound};
    SetVideoSoundHooks(&sound);
    InstallVideoDisplayHooks();
    InstallVideoLayerHooks();
}

extern "C" void RemoveVideoHooks(void) {
    SetLayerVideoHooks(nullptr);
    SetDisplayVideoHooks(nullptr);
    SetVideoSoundHooks(nullptr);
}

extern "C" void FreeAllVideos(lua_State *L) {
    FreeAllVideoRecords(L);
    FreeVideoMutex();
    // Sets the loader list that OpenVideo starts from to the empty string.
    SetDefaultVideoLoaders("");
}

extern "C" int PreloadVideoItem(lua_State *L, const cxPreprocItem *item) {
    char loader[256], adapter[256] = "";
    // The default goes in first so that a "loader" tag can replace it. When a key appears more
    // than once, the last tag wins, and text longer than 255 characters is cut.
    snprintf(loader, sizeof loader, "%s", GetDefaultVideoLoaders());
    for (const cxPreprocTag *t = item->tags; t; t = t->next) {
        // Tags without a key or text, or not of string kind, are skipped.
        if (!t->key || t->kind != CX_TAG_STRING || !t->text) continue;
        if (strcasecmp(t->key, "loader") == 0) snprintf(loader, sizeof loader, "%s", t->text);
        else if (strcasecmp(t->key, "adapter") == 0) snprintf(adapter, sizeof adapter, "%s", t->text);
    }
    char window[1024];
    // A null item name is resolved as the empty string.
    const char *file = ResolveLinkedFileName(GetRunningApplet(), item->name ? item->name : "", 0, nullptr, window,
                                             sizeof window);
    cxObjectID id{item->id, nullptr};
    // Opened with pendingFree 0 and no pointer wanted back.
    return OpenVideoObject(L, &id, file, loader, adapter, 0, nullptr);
}
