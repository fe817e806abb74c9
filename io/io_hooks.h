// The io layer's callbacks into the layers below it, installed in one
// place: files and virtual files for streams, memory blocks and the
// preferences, and the network's sockets for the event wait and dispatcher.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void InstallIoHooks(void);
void RemoveIoHooks(void);

#ifdef __cplusplus
}
#endif
