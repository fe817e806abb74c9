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

void NoSelection(lua_State *, cxDisplay *) {}

void NothingToPurge(lua_State *) {}

// The display's own plain picture is opaque.
void NoShape(const cxDisplay *, const cxBitmap **mask, const cxBitmap **alpha) {
    *mask = nullptr;
    *alpha = nullptr;
}

const cxDisplayPictureHooks kBuiltIn = {
    MakeOwnDisplayPicture, FreeOwnDisplayPicture, NoBGPics, ResizeOwnDisplayPicture, PresentWholeDisplay,
    NoSelection, NoShape, NothingToPurge,
};
// Made on first use, as the libraries above may ask for their share while
// their own globals are made.
OwnedHooks<cxDisplayPictureHooks> &Owned() {
    static OwnedHooks<cxDisplayPictureHooks> hooks(kBuiltIn);
    return hooks;
}

}  // namespace

extern "C" void SetDisplayPictureHooksForTests(const cxDisplayPictureHooks *hooks) { Owned().SetBase(hooks); }

extern "C" void SetDisplayPictureHooksOf(cxHookOwner owner, const cxDisplayPictureHooks *hooks) {
    Owned().Set(owner, hooks);
}

extern "C" const cxDisplayPictureHooks *GetDisplayPictureHooks(void) { return &Owned().All(); }

extern "C" const cxDisplayPictureHooks *GetDisplayPictureHooksBelow(cxHookOwner owner) {
    return &Owned().Below(owner);
}
