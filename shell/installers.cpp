// The one list of the layers' installers, in layer order. Each layer
// registers its own callbacks with the layers below it and nothing else, so
// what is installed never depends on which script library opens first; the
// callbacks stay for the whole run and answer "nothing there" while their
// library is closed.
#include "shell/installers.h"

#include <iterator>

#include "display/display_hooks.h"
#include "images/images_hooks.h"
#include "io/io_hooks.h"
#include "layers/layers_hooks.h"
#include "media/media_hooks.h"
#include "text/text_hooks.h"
#include "shell/shell_hooks.h"

namespace {

struct Installer {
    const char *layer;
    void (*install)(void);
    void (*remove)(void);
};

const Installer kInstallers[] = {
    {"display", InstallDisplayHooks, RemoveDisplayHooks},
    {"images", InstallImagesHooks, RemoveImagesHooks},
    {"text", InstallTextHooks, RemoveTextHooks},
    {"layers", InstallLayersHooks, RemoveLayersHooks},
    {"media", InstallMediaHooks, RemoveMediaHooks},
    {"io", InstallIoHooks, RemoveIoHooks},
    {"shell", InstallShellHooks, RemoveShellHooks},
};

}  // namespace

extern "C" void InstallLayerCallbacks(void) {
    for (const Installer &i : kInstallers) i.install();
}

extern "C" void RemoveLayerCallbacks(void) {
    for (auto i = std::rbegin(kInstallers); i != std::rend(kInstallers); ++i) i->remove();
}
