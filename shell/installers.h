// Every layer's callbacks into the layers below it, installed from one
// ordered list for the whole run.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Runs each layer's installer, lowest layer first; once at start-up,
   before the script libraries open. */
void InstallLayerCallbacks(void);
/* Runs each layer's removal, highest first; after the virtual machine
   closed. Safe when nothing is installed. */
void RemoveLayerCallbacks(void);

#ifdef __cplusplus
}
#endif
