// The io layer's installer: the dos and network libraries, each its own
// members.
#include "io/io_hooks.h"

#include "io/dos/dos.h"
#include "io/net/net_objects.h"

extern "C" void InstallIoHooks(void) {
    InstallDosHooks();
    InstallNetworkHooks();
}

extern "C" void RemoveIoHooks(void) {
    RemoveNetworkHooks();
    RemoveDosHooks();
}
