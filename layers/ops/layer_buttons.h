// Layer buttons: the layers' side of MakeButton's LAYERBUTTON (finding the
// layer, the hit test on its box, clip region and pixels, whether it
// shows), installed in the buttons for the whole run by the layers'
// installer.
#pragma once

#include "engine/vm/lua.h"

#ifdef __cplusplus
extern "C" {
#endif

void InstallLayerButtonHooks(void);
void RemoveLayerButtonHooks(void);
/* The layers library's state, which the pixel-exact hit tests fetch layer
   images with: set when it opens, null when it closes (the callbacks then
   answer as if no layer were there). */
void SetLayerButtonState(lua_State *L);

#ifdef __cplusplus
}
#endif
