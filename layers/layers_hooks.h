// The layers layer's callbacks into the layers below it, installed in one
// place: what shows layers and sprites (the display core, collision, text,
// shapes and paths, the draw output, SafeBlt, the display's picture and
// frames), layer buttons, and transitions on layers.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void InstallLayersHooks(void);
/* Puts back what the layers below answer without layers. */
void RemoveLayersHooks(void);

#ifdef __cplusplus
}
#endif
