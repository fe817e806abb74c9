// The media layer's callbacks into the layers below it, installed in one
// place: anim frames for the images and layers, videos shown by displays
// and layers and stopped by the sound engine, and the sound engine's turn
// in the event pump and dispatcher.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void InstallMediaHooks(void);
/* Puts back what the layers below answer without media. */
void RemoveMediaHooks(void);

#ifdef __cplusplus
}
#endif
