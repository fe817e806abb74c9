// A display without a window for the media fuzz targets, as the command
// tests make it (the brush tests' display: its picture from the BGPic
// library, SafeBlt drawing into it and presenting nothing), with the
// anim, layers and video libraries on the state of the sound library.
// Made once per process.
#pragma once

#include "display/blit/safe_blt.h"
#include "display/display_record.h"
#include "display/draw/draw_library.h"
#include "display/picture.h"
#include "graphics/blit/mask_alpha_rect.h"
#include "images/bgpics/bgpic.h"
#include "images/bgpics/bgpic_library.h"
#include "images/brushes/brush.h"
#include "images/brushes/brush_library.h"
#include "images/editing/brush_commands.h"
#include "images/output/output_redirect.h"
#include "layers/library/layers_library.h"
#include "media/anim/anim_library.h"
#include "media/video/video_library.h"
#include "platform/os_threads.h"
#include "tests/media/fuzz/media_fuzz_support.h"

namespace cxfuzz {

inline cxDisplay *&FuzzDisplay() {
    static cxDisplay *d = nullptr;
    return d;
}

// The state with every media library on an off-screen display of 64 x 48;
// layers on when asked (the first call decides).
inline lua_State *DisplayState(bool layers) {
    static lua_State *L = [layers] {
        lua_State *s = SoundState();
        SetSafeBltHooksForTests(nullptr);
        SetSafeBltRefreshForTests(0);
        if (InitDisplayRecords() != 0 || OpenBrushLibrary(s) != 0 || OpenBGPicLibrary(s) != 0) abort();
        cxDisplay *d = NewDisplayRecord();
        if (!d) abort();
        d->os.width = 64;
        d->os.height = 48;
        d->fillStyle = 1;
        d->fillColor = 0x000080;
        if (GetDisplayPictureHooks()->makeOwnPicture(s, d) != 0) abort();
        d->targetKind = CX_OBJECT_DISPLAY;
        LinkDisplay(d);
        SetCurrentDisplayRecord(d);
        d->refreshMutex = OsCreateMutex();
        d->os.state = CX_DISPLAY_SHOWN;  // videos play on shown displays
        if (OpenDrawLibrary(s) != 0) abort();
        static const luaL_reg select[] = {{"SelectBGPic", CmdSelectBGPic}, {"EndSelect", CmdEndSelect}, {nullptr, nullptr}};
        luaL_openlib(s, nullptr, select, 0);
        luaL_openlib(s, nullptr, GetBrushEditingCommands(), 0);
        if (OpenLayersLibrary(s) != 0 || OpenAnimLibrary(s) != 0 || OpenVideoLibrary(s) != 0) abort();
        d->layersOn = layers ? 1 : 0;
        FuzzDisplay() = d;
        return s;
    }();
    return L;
}

}  // namespace cxfuzz
