// The text layer's installer.
#include "text/text_hooks.h"

#include "text/vector/vector_font_cache.h"

// Installs the vector engines' font-key resolver; RemoveTextHooks takes it away again.
extern "C" void InstallTextHooks(void) { InstallVectorFontResolver(); }

extern "C" void RemoveTextHooks(void) { RemoveVectorFontResolver(); }
