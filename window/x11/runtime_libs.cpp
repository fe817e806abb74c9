/*
 * Loads the optional X extension libraries (libXfixes, the MIT-SHM part of libXext, libXss) with
 * dlopen and fills the global function tables that the X11 back-end calls through.
 * OsLoadLibraryFunctions tries each candidate file name in turn and resolves every listed name
 * into its slot. OsLoadRuntimeLibraries runs it for each library. OsFreeRuntimeLibraries closes
 * the handles and zeroes the tables, so a later load starts again from null.
 */
#include "window/x11/runtime_libs.h"

#include <cstdio>
#include <dlfcn.h>

cxXfixesApi g_cxXfixes = {};
cxXshmApi g_cxXshm = {};
cxXssApi g_cxXss = {};

extern "C" void *OsLoadLibraryFunctions(const char *const *fileNames, const cxLibFunction *functions, int count) {
    void *handle = nullptr;
    const char *loaded = nullptr;
    // Stops at the first name that opens; `loaded` then names that file and is used only in the
    // warning.
    for (const char *const *n = fileNames; *n && !handle; ++n) {
        // RTLD_NOW resolves the library's own symbols at open, so an unusable file fails here and
        // the next name is tried; RTLD_LOCAL keeps its symbols out of the global namespace.
        handle = dlopen(*n, RTLD_NOW | RTLD_LOCAL);
        loaded = *n;
    }
    // Cleared before the handle check, so a library that opens under no name leaves every slot
    // null rather than holding an old address.
    for (int i = 0; i < count; ++i) *functions[i].slot = nullptr;
    if (!handle) return nullptr;
    for (int i = 0; i < count; ++i) {
        *functions[i].slot = dlsym(handle, functions[i].name);
        // A missing function is reported and stays null; the other functions and the handle are
        // still kept.
        if (!*functions[i].slot) printf("WARNING: Library function %s not found in %s!\n", functions[i].name, loaded);
    }
    return handle;
}

extern "C" void OsLoadRuntimeLibraries(void) {
    // Only the libXfixes handle guards this: when libXfixes did not open, a later call opens all
    // three libraries again.
    if (g_cxXfixes.handle) return;
    static const char *const names[] = {"libXfixes.so.3", "libXfixes.so", nullptr};
    const cxLibFunction fns[] = {
        {"XFixesQueryExtension", reinterpret_cast<void **>(&g_cxXfixes.QueryExtension)},
        {"XFixesQueryVersion", reinterpret_cast<void **>(&g_cxXfixes.QueryVersion)},
        {"XFixesSelectSelectionInput", reinterpret_cast<void **>(&g_cxXfixes.SelectSelectionInput)},
        {"XFixesCreateRegion", reinterpret_cast<void **>(&g_cxXfixes.CreateRegion)},
        {"XFixesDestroyRegion", reinterpret_cast<void **>(&g_cxXfixes.DestroyRegion)},
        {"XFixesSetWindowShapeRegion", reinterpret_cast<void **>(&g_cxXfixes.SetWindowShapeRegion)},
    };
    g_cxXfixes.handle = OsLoadLibraryFunctions(names, fns, int(sizeof fns / sizeof fns[0]));

    static const char *const xext[] = {"libXext.so.6", "libXext.so", nullptr};
    const cxLibFunction shm[] = {
        {"XShmQueryExtension", reinterpret_cast<void **>(&g_cxXshm.QueryExtension)},
        {"XShmGetEventBase", reinterpret_cast<void **>(&g_cxXshm.GetEventBase)},
        {"XShmCreateImage", reinterpret_cast<void **>(&g_cxXshm.CreateImage)},
        {"XShmAttach", reinterpret_cast<void **>(&g_cxXshm.Attach)},
        {"XShmDetach", reinterpret_cast<void **>(&g_cxXshm.Detach)},
        {"XShmPutImage", reinterpret_cast<void **>(&g_cxXshm.PutImage)},
    };
    g_cxXshm.handle = OsLoadLibraryFunctions(xext, shm, int(sizeof shm / sizeof shm[0]));

    static const char *const xss[] = {"libXss.so.1", "libXss.so", nullptr};
    const cxLibFunction saver[] = {
        {"XScreenSaverQueryExtension", reinterpret_cast<void **>(&g_cxXss.QueryExtension)},
        {"XScreenSaverSuspend", reinterpret_cast<void **>(&g_cxXss.Suspend)},
    };
    g_cxXss.handle = OsLoadLibraryFunctions(xss, saver, int(sizeof saver / sizeof saver[0]));
}

// Each table is reset even without a handle, so its functions read as null and the guard above
// lets the next load run.
extern "C" void OsFreeRuntimeLibraries(void) {
    if (g_cxXfixes.handle) dlclose(g_cxXfixes.handle);
    g_cxXfixes = cxXfixesApi{};
    if (g_cxXshm.handle) dlclose(g_cxXshm.handle);
    g_cxXshm = cxXshmApi{};
    if (g_cxXss.handle) dlclose(g_cxXss.handle);
    g_cxXss = cxXssApi{};
}
