// The "anim" script library: its commands in their order, its constants,
// the hooks through which lower layers reach anims, declared anims and the
// clean-up at exit.
#include "media/anim/anim_library.h"

#include <strings.h>

#include <cstdio>

#include "engine/runtime/runtime.h"
#include "errors/errors.h"
#include "layers/core/anim_hooks.h"
#include "media/anim/anim_internal.h"
#include "media/anim/anim_play.h"
#include "media/anim/anim_save.h"
#include "streams/applet_record.h"
#include "streams/chunk_names.h"

namespace {

// The state OpenAnimLibrary was given, which FreeAnimObjects later uses. It stays null if the
// library was never opened.
lua_State *g_state = nullptr;

// The anim commands, null-terminated, registered both as globals and under the "anim" command
// library.
const luaL_reg kCommands[] = {
    {"PlayAnim", CmdPlayAnim},
    {"FreeAnim", CmdFreeAnim},
    {"ScaleAnim", CmdScaleAnim},
    {"PlayAnimDisk", CmdPlayAnimDisk},
    {"LoadAnimFrame", CmdLoadAnimFrame},
    {"LoadAnim", CmdLoadAnim},
    {"IsAnim", CmdIsAnim},
    {"CreateAnim", CmdCreateAnim},
    {"CopyAnim", CmdCopyAnim},
    {"GetAnimFrame", CmdGetAnimFrame},
    {"DisplayAnimFrame", CmdDisplayAnimFrame},
    {"ModifyAnimFrames", CmdModifyAnimFrames},
    {"SelectAnim", CmdSelectAnim},
    {"SaveAnim", CmdSaveAnim},
    {"BeginAnimStream", CmdBeginAnimStream},
    {"WriteAnimFrame", CmdWriteAnimFrame},
    {"FinishAnimStream", CmdFinishAnimStream},
    {"SetAnimFrameDelay", CmdSetAnimFrameDelay},
    {nullptr, nullptr},
};

// The constants: values for deinterlacing and the animation file formats, then the speed values.
const luaL_Const kConstants[] = {
    {"DEINTERLACE_DEFAULT", nullptr, CX_DEINTERLACE_DEFAULT},
    {"DEINTERLACE_DOUBLE", nullptr, CX_DEINTERLACE_DOUBLE},
    {"ANMFMT_GIF", nullptr, 0},
    {"ANMFMT_MJPEG", nullptr, 1},
    // The speeds anims share with moves and transition effects.
    {"NORMALSPEED", nullptr, -1},
    {"FASTSPEED", nullptr, -2},
    {"SLOWSPEED", nullptr, -3},
    {"DEFAULTSPEED", nullptr, -4},
    {nullptr, nullptr, 0},
};

// LoadSprite's road into the shared loader.
int LoadFrames(lua_State *L, int kind, cxObjectID *id, const char *file, int optionsIndex) {
    // Each call starts from default options and then reads the options at optionsIndex. The kind
    // comes from the caller, and no anim is handed back.
    cxAnimLoadOptions o;
    InitAnimLoadOptions(&o);
    ReadAnimLoadOptions(L, optionsIndex, &o);
    return LoadAnimCore(L, kind, id, file, &o, nullptr);
}

}  // namespace

extern "C" int OpenAnimLibrary(lua_State *L) {
    // The state is stored before anything else, so FreeAnimObjects has it even if a later step
    // fails.
    g_state = L;
    luaL_openlib(L, nullptr, kCommands, 0);
    if (int err = AddCommandLibrary(kCommands, "anim")) return err;
    luaL_openconstants(L, kConstants, 0);
    GetAnimList();
    GetAnimStreamList();
    return 0;
}

extern "C" void InstallAnimHooks(void) {
    // Gives lower layers the frame builder, the sprite loader and the frame-as-target lookup; the
    // layer hooks are installed right after.
    const cxAnimHooks hooks{BuildFrames, LoadFrames, AnimFrameTarget};
    SetAnimHooks(&hooks);
    InstallAnimLayerHooks();
}

extern "C" void RemoveAnimHooks(void) {
    // Removes the hooks in the reverse order of installing them: layer hooks first, then anim
    // hooks.
    SetLayerAnimHooks(nullptr);
    SetAnimHooks(nullptr);
}

extern "C" void FreeAnimObjects(void) {
    // Anims are freed first, then the anim streams.
    FreeAllAnims(g_state);
    FreeAllAnimStreams();
}

extern "C" int PreloadAnimItem(lua_State *L, const cxPreprocItem *item) {
    cxAnimLoadOptions o;
    InitAnimLoadOptions(&o);
    // Keys match case-insensitively, and unknown keys are skipped. A later duplicate tag
    // overwrites an earlier one.
    for (const cxPreprocTag *t = item->tags; t; t = t->next) {
        if (!t->key) continue;
        // A tag that is not a number gives 0 to numeric keys. String keys need string text, and
        // text longer than its buffer is cut short by snprintf.
        const int32_t n = t->kind == CX_TAG_NUMBER ? int32_t(t->number) : 0;
        const bool text = t->kind == CX_TAG_STRING && t->text;
        if (strcasecmp(t->key, "transparency") == 0) o.transparentColour = n;
        else if (strcasecmp(t->key, "loadalpha") == 0) o.loadAlpha = n != 0;
        else if (strcasecmp(t->key, "loadtransparency") == 0) o.loadTransparency = n != 0;
        else if (strcasecmp(t->key, "x") == 0) o.x = n;
        else if (strcasecmp(t->key, "y") == 0) o.y = n;
        else if (strcasecmp(t->key, "width") == 0) o.width = n;
        else if (strcasecmp(t->key, "height") == 0) o.height = n;
        else if (strcasecmp(t->key, "fpr") == 0) o.framesPerRow = n;
        else if (strcasecmp(t->key, "frames") == 0) o.frames = n;
        else if (strcasecmp(t->key, "fromdisk") == 0) o.fromDisk = n != 0;
        else if (strcasecmp(t->key, "skiploopframes") == 0) o.skipLoopFrames = n != 0;
        else if (strcasecmp(t->key, "deinterlace") == 0) o.deinterlace = n;
        else if (strcasecmp(t->key, "loader") == 0 && text) snprintf(o.loaders, sizeof o.loaders, "%s", t->text);
        else if (strcasecmp(t->key, "adapter") == 0 && text) snprintf(o.adapters, sizeof o.adapters, "%s", t->text);
        else if (strcasecmp(t->key, "cache") == 0 && text) snprintf(o.cache, sizeof o.cache, "%s", t->text);
        else if (strcasecmp(t->key, "cachedload") == 0 && text)
            snprintf(o.cachedLoad, sizeof o.cachedLoad, "%s", t->text);
    }
    // Loading alpha turns alpha caching off.
    if (o.loadAlpha) o.cacheAlpha = 0;
    // A file linked into the applet is read from there.
    char window[1024];
    // A missing name resolves as an empty string. The resolved name may be written into window.
    const char *file = ResolveLinkedFileName(GetRunningApplet(), item->name ? item->name : "", 0, nullptr, window,
                                             sizeof window);
    // The declared item's number becomes the anim's ID, with a null pointer part.
    cxObjectID id{item->id, nullptr};
    return LoadAnimCore(L, CX_LOAD_ANIM, &id, file, &o, nullptr);
}
