// The display adapter's hooks: their prototypes, records and window flags
// are the public interface's (calyxtone/cxadapterdisplay.h and
// cxadapterbitmap.h); every call goes through CallPluginEntry, so an
// adapter whose calling-convention word is 2 answers 0 everywhere.
#pragma once

#include <stdint.h>

#include "include/calyxtone/cxadapterbitmap.h"
#include "include/calyxtone/cxadapterdisplay.h"
#include "include/calyxtone/cxplugin.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cxDisplay;

/* The adapter display flags of a display's current state. */
uint32_t GetAdapterDisplayFlags(const struct cxDisplay *d);

#ifdef __cplusplus
}
#endif
