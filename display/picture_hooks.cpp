// The picture hooks of the displays (picture_hooks.h): the table and its
// built-in members.
#include "display/picture_hooks.h"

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
cxDisplayPictureHooks g_hooks = kBuiltIn;

}  // namespace

extern "C" void SetDisplayPictureHooks(const cxDisplayPictureHooks *hooks) {
    g_hooks = kBuiltIn;
    if (!hooks) return;
    if (hooks->makeOwnPicture) g_hooks.makeOwnPicture = hooks->makeOwnPicture;
    if (hooks->freeOwnPicture) g_hooks.freeOwnPicture = hooks->freeOwnPicture;
    if (hooks->findBGPic) g_hooks.findBGPic = hooks->findBGPic;
    if (hooks->resizePicture) g_hooks.resizePicture = hooks->resizePicture;
    if (hooks->refreshWholeDisplay) g_hooks.refreshWholeDisplay = hooks->refreshWholeDisplay;
    if (hooks->selectDrawTarget) g_hooks.selectDrawTarget = hooks->selectDrawTarget;
}

extern "C" const cxDisplayPictureHooks *GetDisplayPictureHooks(void) { return &g_hooks; }
