// The command line's window, full-screen, backfill and scaling options
// turned into the display overrides the display library applies where a
// display is made or opened (display/overrides.h).
#pragma once

#include "display/overrides.h"
#include "shell/options.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills *out from the options; *any is 1 when one of them was given. 0, or
   ERR_ARGS (1060, the option as error detail) for a value that is not a
   number, size, factor or colour where one is wanted. */
int MakeDisplayOverrides(const cxStartupOptions *opts, cxDisplayOverrides *out, int *any);

#ifdef __cplusplus
}
#endif
