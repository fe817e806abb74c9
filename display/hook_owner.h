// The installers above the display that fill members of its hook records
// (cxSafeBltHooks, cxDisplayPictureHooks, cxDrawOutputHooks), lowest first.
// Each sets only its own members, so what is installed does not depend on
// the order the libraries open; where two set the same member, the display
// calls the higher one, which may ask the ones below it (the Get...Below
// getters beside each record).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef enum cxHookOwner {
    CX_HOOKS_OUTPUT,  /* images: drawing into a selected brush, mask or alpha channel */
    CX_HOOKS_BGPICS,  /* images: the BGPic a display shows */
    CX_HOOKS_BRUSHES, /* images: brushes (texture fills) */
    CX_HOOKS_LAYERS,  /* layers: layers and sprites over the picture */
    CX_HOOK_OWNERS
} cxHookOwner;

#ifdef __cplusplus
}
#endif
