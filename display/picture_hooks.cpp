// The picture hooks of the displays (picture_hooks.h): the table and its
// built-in members.
#include "display/picture_hooks.h"

#include "display/owned_hooks.h"

#include "errors/error_codes.h"
#include "errors/errors.h"

namespace {

int NoBGPics(lua_State *, cxObjectID id, cxBGPic **, cxBitmap **, int32_t *, int32_t *) {
    SetErrorNumber(id.number);
    return ERR_FINDBGPIC;
}

void SelectNothing(lua_State *, cxDisplay *) {}

const cxDisplayPictureHooks kBuiltIn = {
    MakeOwnDisplayPicture, FreeOwnDisplayPicture, NoBGPics, ResizeOwnDisplayPicture, PresentWholeDisplay,
    SelectNothing,
};
OwnedHooks<cxDisplayPictureHooks> g_hooks(kBuiltIn);

}  // namespace

extern "C" void SetDisplayPictureHooks(const cxDisplayPictureHooks *hooks) { g_hooks.SetBase(hooks); }

extern "C" void SetDisplayPictureHooksOf(cxHookOwner owner, const cxDisplayPictureHooks *hooks) {
    g_hooks.Set(owner, hooks);
}

extern "C" const cxDisplayPictureHooks *GetDisplayPictureHooks(void) { return &g_hooks.All(); }

extern "C" const cxDisplayPictureHooks *GetDisplayPictureHooksBelow(cxHookOwner owner) {
    return &g_hooks.Below(owner);
}
