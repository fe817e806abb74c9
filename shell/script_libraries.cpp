// The script libraries the shell brings: name, opener, preload kinds.
#include "shell/script_libraries.h"

#include <stdio.h>
#include <strings.h>

#include "display/draw/draw_library.h"
#include "display/events/event_library.h"
#include "display/library.h"
#include "engine/runtime/libraries.h"
#include "engine/runtime/objects.h"
#include "images/bgpics/bgpic_library.h"
#include "images/brushes/brush_creation.h"
#include "images/brushes/brush_library.h"
#include "images/sprites/sprite_library.h"
#include "io/arexx/arexx_library.h"
#include "io/dos/dos.h"
#include "io/icons/icons.h"
#include "io/net/net_objects.h"
#include "io/serial/serial_ports.h"
#include "layers/library/layers_library.h"
#include "layers/moves/move_library.h"
#include "layers/transitions/transitionfx_library.h"
#include "media/anim/anim_library.h"
#include "media/sound/sound_library.h"
#include "media/video/video_library.h"
#include "shell/preload.h"
#include "streams/chunk_names.h"
#include "text/library/text_library.h"
#include "text/vector/vector_library.h"

namespace {

// Declared objects whose loader takes only the item.
template <int (*Load)(lua_State *, const cxPreprocItem *)>
int PreloadItem(lua_State *L, const cxPreprocItem *item, const cxApplet *, const cxStartupOptions *) {
    return Load(L, item);
}

// Declared samples and music load like LoadSample and OpenMusic.
template <int (*Load)(lua_State *, int32_t, const char *, const char *, const char *)>
int PreloadSound(lua_State *L, const cxPreprocItem *item, const cxApplet *applet, const cxStartupOptions *) {
    char chunk[512], loaders[256] = "", adapters[256] = "";
    for (const cxPreprocTag *t = item->tags; t; t = t->next) {
        if (!t->key || t->kind != CX_TAG_STRING || !t->text) continue;
        if (!strcasecmp(t->key, "loader")) snprintf(loaders, sizeof loaders, "%s", t->text);
        if (!strcasecmp(t->key, "adapter")) snprintf(adapters, sizeof adapters, "%s", t->text);
    }
    return Load(L, item->id, ResolveLinkedFileName(applet, item->name ? item->name : "", 0, nullptr, chunk, sizeof chunk),
                loaders, adapters);
}

// The applet's own icon (item 17) is read by LoadAppletIcon before the
// preloader runs; declared icons load like LoadIcon.
constexpr uint32_t kAppletIconKind = 17;
int PreloadAppletIcon(lua_State *, const cxPreprocItem *, const cxApplet *, const cxStartupOptions *) { return 0; }
int PreloadIcon(lua_State *L, const cxPreprocItem *item, const cxApplet *applet, const cxStartupOptions *) {
    char chunk[512];
    return LoadIconObject(L, item->id, ResolveLinkedFileName(applet, item->name, 0, nullptr, chunk, sizeof chunk),
                          "", "");
}

struct PreloadRow {
    uint32_t kind;
    const char *command;  // the preprocessor command that declares such objects
    cxPreloadFunc load;
};

struct LibraryRow {
    const char *name;  // as in the engine's order of opening
    cxLibraryOpen open;
    PreloadRow preloads[2];  // unused entries have kind 0
};

// The libraries open in the engine's fixed order whatever the rows' order.
// The rows follow that order, but for the icon library first and anim before
// sound: preload kinds register in row order, and the vocabulary export
// lists the preprocessor commands in the order they registered.
const LibraryRow kLibraries[] = {
    {"icon", OpenIconLibrary, {{kAppletIconKind, "APPICON", PreloadAppletIcon}, {CX_OBJ_ICON, "ICON", PreloadIcon}}},
    {"draw", OpenDrawLibrary, {}},
    {"vectorgraphics", OpenVectorGraphicsLibrary, {}},
    {"display", OpenDisplayLibrary, {}},
    {"event", OpenEventLibrary, {}},
    {"brush", OpenBrushLibrary, {{CX_OBJ_BRUSH, "BRUSH", PreloadItem<PreloadBrushItem>}}},
    {"bgpic", OpenBGPicLibrary, {{CX_OBJ_BGPIC, "BGPIC", PreloadItem<PreloadBGPicItem>}}},
    {"sprite", OpenSpriteLibrary, {{CX_OBJ_SPRITE, "SPRITE", PreloadItem<PreloadSpriteItem>}}},
    {"moveobject", OpenMoveObjectLibrary, {}},
    {"text", OpenTextLibrary, {}},
    {"layers", OpenLayersLibrary, {}},
    {"transitionfx", OpenTransitionLibrary, {}},
    {"anim", OpenAnimLibrary, {{CX_OBJ_ANIM, "ANIM", PreloadItem<PreloadAnimItem>}}},
    {"sound", OpenSoundLibrary,
     {{CX_OBJ_SAMPLE, "SAMPLE", PreloadSound<PreloadSample>}, {CX_OBJ_MUSIC, "MUSIC", PreloadSound<PreloadMusic>}}},
    {"video", OpenVideoLibrary, {{CX_OBJ_VIDEO, "VIDEO", PreloadItem<PreloadVideoItem>}}},
    {"dos", OpenDosLibrary, {}},
    {"network", OpenNetworkLibrary, {}},
    {"serial", OpenSerialLibrary, {}},
    {"arexx", OpenARexxLibrary, {}},
};

}  // namespace

extern "C" int InstallScriptLibraries(void) {
    for (const LibraryRow &lib : kLibraries) {
        if (int err = SetScriptLibraryOpener(lib.name, lib.open)) return err;
        for (const PreloadRow &p : lib.preloads) {
            if (!p.kind) continue;
            if (int err = RegisterPreloadKind(p.kind, p.command, p.load)) return err;
        }
    }
    return 0;
}
