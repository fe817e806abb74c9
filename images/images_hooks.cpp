// The images layer's installer: each part registers its own members.
#include "images/images_hooks.h"

#include "images/bgpics/bgpic_display.h"
#include "images/brushes/brush_library.h"
#include "images/output/output_redirect.h"

extern "C" void InstallImagesHooks(void) {
    InstallOutputRedirection();
    InstallBGPicDisplayHooks();
    InstallBrushTextureFinder();
}

extern "C" void RemoveImagesHooks(void) {
    RemoveBrushTextureFinder();
    RemoveBGPicDisplayHooks();
    RemoveOutputRedirection();
}
