// The images layer's callbacks into the display below it, installed in one
// place: output redirection (drawing into brushes, BGPics and anims, and
// the double buffer's refusals), the display's picture from a BGPic, and
// the brushes that texture fills use.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void InstallImagesHooks(void);
/* Puts back what the display answers without images. */
void RemoveImagesHooks(void);

#ifdef __cplusplus
}
#endif
