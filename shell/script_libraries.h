// The one list of the player's script libraries beyond the engine's own:
// each library's name, its opener and the kinds of declared objects it
// preloads. A new library is one row in shell/script_libraries.cpp (and
// its name in the engine's order of opening, engine/runtime/libraries.cpp).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Installs every row's opener with the engine and registers its preload
   kinds. Once at start-up, before the libraries open. 0, or the first
   error: 1055 (ERR_WRONGUSAGE) for a name the engine's order does not
   know, 1000. */
int InstallScriptLibraries(void);

#ifdef __cplusplus
}
#endif
