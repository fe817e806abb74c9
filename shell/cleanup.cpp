// The end of every run: the clean-up in its fixed order and the error
// report.
#include <stdio.h>
#include <stdlib.h>

#include <new>
#include <type_traits>

#include "display/overrides.h"
#include "engine/runtime/console.h"
#include "engine/charset/collate.h"
#include "errors/errors.h"
#include "engine/lib/memblock/memblock.h"
#include "engine/runtime/runtime.h"
#include "layers/transitions/transitionfx_library.h"
#include "platform/os_files.h"
#include "platform/os_timers.h"
#include "shell/catalog.h"
#include "shell/installers.h"
#include "shell/later_subsystems.h"
#include "shell/platform_start.h"
#include "shell/player_main.h"
#include "shell/plugins/api_fonts.h"
#include "shell/plugins/plugin_manager.h"
#include "shell/plugins/plugin_package.h"

namespace {

bool g_exiting = false;
int g_exitStatus = CX_EXIT_SUCCESS;

// The report is composed before anything is cleaned up, so that a
// clean-up that sets an error detail of its own cannot change the text of
// the error being reported. It keeps its texts in room of its own: the run
// may be ending because memory ran out, and the source name (an include
// file's name lives in the applet record) must outlive the record.
struct PendingReport {
    bool active = false;
    char message[2048] = {};
    char source[CX_ERROR_DETAIL_MAX + 1] = {};
    bool hasSource = false;
    int line = 0;
    cxErrorPosition position{};
};

void ComposeReport(PendingReport &r, lua_State *L, int code) {
    r.position = *GetErrorPosition();
    const char *source = nullptr;
    GetErrorInfo(L, code, r.message, sizeof r.message, &source, &r.line);
    if (source) {
        r.hasSource = true;
        snprintf(r.source, sizeof r.source, "%s", source);
    }
}

// The report always reaches standard output: in the requester's form when
// the player reaches an X server, else in the console form "file:line:
// message" or "Error: message". It is then shown in a requester where one
// can be (the display layer's hook decides), so that nothing depends on a
// dialog being seen.
void ShowReport(PendingReport &r, lua_State *L) {
    // A load that failed left its progress line open: the report starts
    // a line of its own.
    EndProgressLine();
    SetErrorPosition(r.position.line, r.position.source, r.position.command);
    if (OsIsXAvailable()) {
        char body[CX_REPORT_BODY_MAX + 1];
        BuildErrorReport(L, r.message, 0, body, sizeof body);
        printf("%s\n", body);
    } else {
        PrintConsoleError(r.hasSource ? r.source : nullptr, r.line, r.message);
    }
    fflush(stdout);
    if (GetErrorRequester()) ShowErrorReport(L, r.message, 0, 0);
}

using CleanupStep = void (*)(lua_State *L);

// Runs one step of the clean-up protected: a script error raised in it, or
// memory running out, ends that step only. Without a state nothing can
// raise but the allocator.
template <class Step>
void RunProtected(lua_State *L, Step &&step) {
    using Callable = std::remove_reference_t<Step>;
    if (L) {
        lua_runprotected(L, [](lua_State *, void *ud) { (*static_cast<Callable *>(ud))(); }, &step);
        return;
    }
    try {
        step();
    } catch (const std::bad_alloc &) {
    }
}

// In their fixed order.
const CleanupStep kLibraryCleanups[] = {
    [](lua_State *L) { StopAllPlayback(L); },
    [](lua_State *L) { CleanupDisplays(L); },
    [](lua_State *L) { FreeNetworkObjects(L); },
    [](lua_State *L) { FreeGraphicsLibrary(L); },
    [](lua_State *L) { FreeDrawLibraryBuffers(L); },
    [](lua_State *L) { FreeIconObjects(L); },
    [](lua_State *L) { FreeAllBrushes(L); },
    [](lua_State *L) { FreeAllBGPics(L); },
    [](lua_State *L) { FreeAllVideos(L); },
    [](lua_State *L) { FreeAllPaths(L); },
    [](lua_State *L) { FreeAllSprites(L); },
    [](lua_State *L) { FreeSerialPorts(L); },
    [](lua_State *L) { FreeSystemLibrary(L); },
    // The fonts plug-ins left open, while the font engines that own their
    // faces still run.
    [](lua_State *) { CloseAllPluginFonts(); },
    [](lua_State *L) { FreeTextLibrary(L); },
    [](lua_State *) { FreeAnimObjects(); },
    [](lua_State *L) { FreeTransitionLibraryState(L); },
    [](lua_State *L) { FreeLayerLibraryState(L); },
    [](lua_State *L) { FreeDosObjects(L); },
    [](lua_State *L) { FreeMemBlocks(L); },
    [](lua_State *L) { CleanupEvents(L); },
    [](lua_State *L) { FreeAllSoundObjects(L); },
};

// Each library's clean-up runs protected: a script error raised in one
// (memory exhausted, most often: the run may be ending for that) ends that
// step only, never the process, and the rest of the clean-up still runs.
void CleanupLibraries(lua_State *L) {
    for (const CleanupStep &step : kLibraryCleanups) RunProtected(L, [&] { step(L); });
}

}  // namespace

extern "C" int IsPlayerExiting(void) { return g_exiting; }
extern "C" int GetPlayerExitStatus(void) { return g_exitStatus; }

extern "C" void ResetPlayerState(void) {
    g_exiting = false;
    g_exitStatus = CX_EXIT_SUCCESS;
}

extern "C" int CleanupAndExit(int code, lua_State *L, cxStartupOptions *opts, cxApplet *applet) {
    // Composed as the other clean-up steps run, protected: the line mapper
    // and a translated message are other layers' code, and the run may be
    // ending for want of memory. A failure part of the way still leaves a
    // report of what was composed (the message comes first).
    PendingReport report;
    report.active = code > 0 && code != ERR_USERABORT;
    if (report.active) RunProtected(L, [&] { ComposeReport(report, L, code); });

    // 1. Callbacks of other subsystems see from now on that the run ends.
    g_exiting = true;
    OsForgetBreakState();

    // 2. Kernel settings for the clean-up, and the platform's preparation.
    SetKernelTags(L, CX_KTAG_PRELOADING, 0, CX_KTAG_QUIET, IsOptionSet(opts, CX_OPT_QUIET), CX_KTAG_END);
    OsPrepareShutdown();
    OsEndConsoleOutput();

    // 3. The libraries, in their fixed order. No line hook may pump events
    // into libraries that are half cleaned up.
    if (L) {
        lua_sethook(L, nullptr, 0, 0);
        CleanupLibraries(L);
    }

    // 4. The command-line record's lists and strings, and what the start-up
    // handed on of them.
    SetClargsRecord(nullptr);
    SetDisplayOverrides(nullptr);
    OsSetTempDirectory(nullptr);
    OsSetTimerResolution(1);
    if (opts) FreeStartupOptions(opts);

    // 5. The error report; never for a normal end.
    if (report.active) RunProtected(L, [&] { ShowReport(report, L); });

    // 6. The kernel's lists and the registered error codes.
    FreeKernel();
    FreeCommandLibraries();
    FreeCustomErrors();

    // 7. The applet record.
    SetRunningApplet(nullptr);
    SetPluginApplet(nullptr);
    FreeApplet(applet);

    // 9. Every initialised plug-in's ClosePlugin, while the virtual machine
    // is still open.
    if (L) ClosePlugins(L);

    // 10. The virtual machine, then the plug-in manager's lists (which
    // unloads the plug-ins).
    if (L) {
        ReleaseScriptChunk(L);
        lua_close(L);
    }
    // Nothing runs scripts or frees objects any more: the layers' callbacks go.
    RemoveLayerCallbacks();
    FreePlugins();

    // 11. The temporary plug-in folder of linked mode.
    RemoveAppendedPlugins();

    // 12. Shared mutexes, tables, the start-up record, the player's catalog
    // and the audio engine's lists.
    FreeSharedMutexes();
    FreeScalerTables();
    free(opts);
    ClosePlayerCatalog();
    FreeAudioEngine();

    // 13. Temporary files, the collation tables.
    DeleteTemporaryFiles();
    FreeCollationTables();

    // 14. The platform.
    OsShutdownPlatform();
    fflush(stdout);

    g_exitStatus = (code == 0 || code == ERR_USERABORT) ? CX_EXIT_SUCCESS : CX_EXIT_FAILURE;
    return g_exitStatus;
}
