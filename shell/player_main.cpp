// The start-up stages of the player in their fixed order.
#include "shell/player_main.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/display_hooks.h"
#include "display/events/event_sources.h"
#include "display/frame_limiter.h"
#include "display/events/event_pump.h"
#include "display/initial_displays.h"
#include "display/own_requesters.h"
#include "display/events/legacy_events.h"
#include "display/placement.h"
#include "display/plugin_entries.h"
#include "display/present.h"
#include "engine/charset/charset.h"
#include "errors/errors.h"
#include "engine/events/event_queue.h"
#include "engine/runtime/integer_text.h"
#include "engine/runtime/runtime.h"
#include "images/bgpics/bgpic_library.h"
#include "images/brushes/brush_creation.h"
#include "images/brushes/brush_library.h"
#include "images/editing/brush_commands.h"
#include "images/output/output_redirect.h"
#include "images/sprites/sprite.h"
#include "platform/os_files.h"
#include "platform/os_linegate.h"
#include "platform/os_replace.h"
#include "platform/os_timers.h"
#include "media/sound/sound_library.h"
#include "shell/chunk_reader.h"
#include "shell/command_constants.h"
#include "shell/display_overrides.h"
#include "shell/installers.h"
#include "shell/later_subsystems.h"
#include "shell/platform_start.h"
#include "text/library/font_cache.h"
#include "shell/plugins/plugin_loader.h"
#include "shell/plugins/plugin_manager.h"
#include "shell/plugins/plugin_package.h"
#include "shell/plugins/plugin_startup.h"
#include "shell/preload.h"
#include "shell/script_libraries.h"
#include "shell/startup_requests.h"
#include "shell/vocabulary.h"
#include "shell/vector_engines.h"
#include "images/anims/anim.h"
#include "media/anim/anim_save.h"

namespace {

char g_programPath[CX_STARTUP_PATH_MAX + 1];
int g_mainRef = LUA_NOREF;
int g_adapterRunResult = 0;

// ---- stages in a protected call ----

// Stages that touch the virtual machine run inside a protected call, so that
// an error raised inside them (a plug-in's library, a loader) ends the run
// through the clean-up instead of the panic handler.
int StageTrampoline(lua_State *L) {
    auto *stage = static_cast<std::function<int()> *>(lua_touserdata(L, lua_upvalueindex(1)));
    return (*stage)();
}

int RunProtected(lua_State *L, std::function<int()> stage) {
    lua_pushlightuserdata(L, &stage);
    lua_pushcclosure(L, StageTrampoline, 1);
    return lua_pcall(L, 0, 0, 0);
}

// ---- the rest of the command line: the virtual machine's share ----

void SetGlobalString(lua_State *L, const char *name, const char *value) {
    lua_pushstring(L, name);
    lua_pushstring(L, value);
    lua_settable(L, LUA_GLOBALSINDEX);
}

// "clargs": the dashed options the option table does not know, by name as
// given (without the dash), each with the token that followed it ("" when
// none did).
void PushClargs(lua_State *L, const cxStartupOptions *opts) {
    lua_pushstring(L, "clargs");
    lua_newtable(L);
    for (const cxUnknownOption *o = opts->unknown; o; o = o->next) {
        lua_pushstring(L, o->name);
        lua_pushstring(L, o->value);
        lua_settable(L, -3);
    }
    lua_settable(L, LUA_GLOBALSINDEX);
}

// NUMCHANNELS: a whole number up to 1024, 0 when not given. 0 keeps the
// default of 8 channels; a negative count is the sound library's to refuse
// when the audio opens (it fails to open then, as without a device).
int ReadChannelCount(const cxStartupOptions *opts, int32_t *count) {
    *count = 0;
    if (!IsOptionSet(opts, CX_OPT_NUMCHANNELS)) return 0;
    if (ReadInt32(GetOptionValue(opts, CX_OPT_NUMCHANNELS), INT32_MIN, 1024, count)) return 0;
    return RefuseOptionValue(opts, CX_OPT_NUMCHANNELS, "not a whole number up to 1024");
}

// SETCONSTANTS: a bad entry is refused as every bad option value is, naming
// the option and its value.
int DefineConstantsOption(lua_State *L, const cxStartupOptions *opts) {
    const char *list = IsOptionSet(opts, CX_OPT_SETCONSTANTS) ? GetOptionValue(opts, CX_OPT_SETCONSTANTS) : nullptr;
    if (!list) return 0;
    const int err = RunProtected(L, [&] { return DefineCommandLineConstants(L, list); });
    if (err != ERR_ARGS) return err;
    const char *why = GetErrorReason(ERR_ARGS);
    const std::string reason = why ? why : "not NAME or NAME=VALUE entries separated by commas";
    return RefuseOptionValue(opts, CX_OPT_SETCONSTANTS, reason.c_str());
}

// NOSOUND, FORCESOUND, NUMCHANNELS and AUDIODEVICE reach the sound library.
void FeedSoundSettings(const cxStartupOptions *opts) {
    SoundSettingsListener(2, IsOptionSet(opts, CX_OPT_NOSOUND));
    SoundSettingsListener(33, IsOptionSet(opts, CX_OPT_FORCESOUND));
    const char *device = GetOptionValue(opts, CX_OPT_AUDIODEVICE);
    SoundSettingsListener(3, reinterpret_cast<intptr_t>(device && *device ? device : "default"));
    int32_t channels = 0;
    if (ReadChannelCount(opts, &channels) == 0 && channels) SoundSettingsListener(89, channels);
}

int OpenLibrariesAndGlobals(lua_State *L, const cxStartupOptions *opts) {
    AddBrushCommandTable(GetBrushEditingCommands());
    FeedSoundSettings(opts);
    if (int err = OpenScriptLibraries(L)) return err;
    SetGlobalString(L, "applet", opts->appletPath);
    PushClargs(L, opts);
    lua_pushstring(L, "inclevels");
    lua_newtable(L);
    lua_settable(L, LUA_GLOBALSINDEX);
    return 0;
}

// A copy over a file where it is that an earlier run left unfinished (it
// was killed during a save), as the start-up finished it or not.
void ReportInterruptedCopy(const char *target, int outcome, int error, const char *kept, void *) {
    const char *earlier = "which an earlier run had ended half-way through";
    switch (outcome) {
    case CX_INTERRUPTED_FINISHED:
        fprintf(stderr, "Finished writing \"%s\", %s.\n", target, earlier);
        break;
    case CX_INTERRUPTED_FAILED:
        fprintf(stderr, "Could not finish writing \"%s\", %s (%s); its new data stays in \"%s\".\n", target, earlier,
                strerror(error), kept ? kept : "");
        break;
    case CX_INTERRUPTED_DROPPED:
        fprintf(stderr, "Did not finish writing \"%s\", %s: it was removed or replaced since.\n", target, earlier);
        break;
    default:
        fprintf(stderr, "Could not finish writing \"%s\", %s: its new data is gone.\n", target, earlier);
        break;
    }
}

// Settings that follow the command line, the platform, the libraries and
// the script globals (the command-line stage's share that needs the
// virtual machine).
int StartRuntime(lua_State *L, cxStartupOptions *opts, cxApplet *applet) {
    SetKernelTags(L, CX_KTAG_QUIET, IsOptionSet(opts, CX_OPT_QUIET), CX_KTAG_FORCEFLUSH,
                  IsOptionSet(opts, CX_OPT_FORCEFLUSH), CX_KTAG_END);
    SetUtf8Mode(opts->encoding == CX_ENCODING_UTF8);
    SetDisplayPlacementRestore(!IsOptionSet(opts, CX_OPT_OVERRIDEPLACEMENT));
    cxDisplayOverrides overrides;
    int anyDisplayOption = 0;
    if (int err = MakeDisplayOverrides(opts, &overrides, &anyDisplayOption)) return err;
    SetDisplayOverrides(anyDisplayOption ? &overrides : nullptr);
    if (int err = CheckTempDirOption(opts)) return err;
    int32_t channels = 0;
    if (int err = ReadChannelCount(opts, &channels)) return err;
    OsSetTempDirectory(IsOptionSet(opts, CX_OPT_TEMPDIR) ? GetOptionValue(opts, CX_OPT_TEMPDIR) : nullptr);
    OsFinishInterruptedReplacements(ReportInterruptedCopy, nullptr);
    OsSetTimerResolution(IsOptionSet(opts, CX_OPT_SOFTTIMER) ? CX_SOFT_TIMER_MS : 1);
    SetRunningApplet(applet);
    SetClargsRecord(opts);
    SetPluginApplet(applet);
    InstallLayerCallbacks();
    if (int err = InitKernel()) return err;
    if (int err = InstallScriptLibraries()) return err;
    SetPluginEntriesState(L);
    if (int err = OsStartPlatform(opts)) return err;
    return RunProtected(L, [&] { return OpenLibrariesAndGlobals(L, opts); });
}

// The applet's labels: positions in the main chunk that gosubs and legacy
// event labels jump to. A label named after a window event or an ALL
// switch is an event of its own; it is added once the displays are open,
// so that a CLOSEWINDOW label keeps the window's close from ending the run.
int RegisterAppletLabels(lua_State *L, const cxApplet *applet) {
    for (const cxAppletLabel *label = applet->labels; label; label = label->next) {
        if (!label->name) continue;
        luaL_setlabel(L, label->name, label->position);
        if (int err = AddLegacyEventByName(L, label->name)) return err;
    }
    return 0;
}

int RunExports(lua_State *L, const cxStartupRequests &requests) {
    if (!requests.vocabCommands.empty()) {
        if (int err = ExportCommandNames(requests.vocabCommands.c_str())) return err;
    }
    if (!requests.vocabConstants.empty()) {
        if (int err = RunProtected(L, [&] { return ExportConstantNames(L, requests.vocabConstants.c_str()); }))
            return err;
    }
    if (!requests.vocabPreproc.empty()) {
        if (int err = ExportPreprocessorNames(requests.vocabPreproc.c_str())) return err;
    }
    return 0;
}

int ListPlugins(lua_State *L, const cxStartupOptions *opts) {
    if (int err = RunProtected(L, [&] { return InitPlugins(L, opts); })) return err;
    char *text = DumpPluginInfo(L, 0);
    if (!text) return ERR_MEM;
    fputs(text, stdout);
    free(text);
    return 0;
}

// The applet is opened again later (linked files, its chunk) while the
// player works in the applet's folder: it is named from the root.
void MakeAppletPathAbsolute(cxStartupOptions *opts) {
    if (opts->appletPath[0] == '/') return;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return;
    const std::string full = std::string(cwd) + "/" + opts->appletPath;
    if (full.size() <= CX_STARTUP_PATH_MAX) memcpy(opts->appletPath, full.c_str(), full.size() + 1);
}

// Unless NOCHDIR, the script works in its own folder (the program's, when
// linked): its files are found beside it. A folder that cannot be entered
// leaves the one the player started in.
void EnterAppletFolder(const cxStartupOptions *opts) {
    if (IsOptionSet(opts, CX_OPT_NOCHDIR)) return;
    std::string folder = opts->linked ? opts->programPath : opts->appletPath;
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return;
    folder.resize(slash ? slash : 1);
    if (chdir(folder.c_str()) != 0) return;
}

// The applet: appended to the program (linked mode, behind the plug-in
// package) or the file the command line names.
int ReadApplet(lua_State *L, cxStartupOptions *opts, cxApplet *applet) {
    uint64_t base = 0;
    const char *file = opts->appletPath;
    if (opts->linked) {
        if (int err = ExtractLinkedPlugins(opts, &base)) return err;
        file = opts->programPath;
    } else {
        if (!opts->appletPath[0]) {
            // Started without an applet: someone at a desktop is asked for
            // one (cancelling ends the run as a user abort); where no dialog
            // may show, the usage line says how to name one.
            if (!PlayerDialogsAllowed()) {
                printf("Usage: player <applet> [options]   (-HELP lists the options)\n");
                return ERR_ARGS;
            }
            if (int err = RequestAppletFile(opts->appletPath, sizeof opts->appletPath)) return err;
            if (int err = RunProtected(L, [&] {
                    SetGlobalString(L, "applet", opts->appletPath);
                    return 0;
                }))
                return err;
        }
        MakeAppletPathAbsolute(opts);
    }
    if (int err = ReadAppletHeader(applet, file, base, opts->skipInfoBlock)) return err;
    if (int err = OsApplyAppInfo(applet, opts)) return err;
    if (!opts->linked) {
        int count = 0;
        if (int err = CountPlugins(opts, &count)) return err;
    }
    return 0;
}

const char *ReadBlock(lua_State *, void *ud, size_t *size) { return ReadChunkBlock(ud, size); }

int RunChunkCallback(lua_State *L) {
    g_adapterRunResult = 0;
    if (g_mainRef == LUA_NOREF) return g_adapterRunResult = ERR_EMPTYSCRIPT;
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_mainRef);
    g_adapterRunResult = lua_pcall(L, 0, 0, 0);
    return g_adapterRunResult;
}

int RunSequence(lua_State *L, cxStartupOptions *opts, cxApplet *applet, int argc, char **argv) {
    auto end = [&](int code) { return CleanupAndExit(code, L, opts, applet); };

    cxStartupRequests requests;
    std::vector<char *> args;
    if (int err = ExtractStartupRequests(argc, argv, &requests, &args)) return end(err);
    opts->compile = requests.compile;
    if (int err = ParseCommandLine(opts, static_cast<int>(args.size()) - 1, args.data(), stdout)) return end(err);
    if (int err = StartRuntime(L, opts, applet)) return end(err);

    if (requests.WantsExport() || requests.pluginInfo) {
        if (int err = RunExports(L, requests)) return end(err);
        if (requests.pluginInfo) return end(ListPlugins(L, opts));
        return end(0);
    }

    if (int err = ReadApplet(L, opts, applet)) return end(err);
    EnterAppletFolder(opts);
    if (int err = RunProtected(L, [&] { return InitPlugins(L, opts); })) return end(err);
    if (int err = DefineConstantsOption(L, opts)) return end(err);
    if (int err = LoadApplet(applet)) return end(err);
    if (int err = RunProtected(L, [&] { return RequireAppletPlugins(L, applet, opts); })) return end(err);
    if (int err = LoadScriptChunk(L, applet)) return end(err);
    if (int err = LoadAppletIcon(applet, opts)) return end(err);
    if (int err = CheckCompileRequest(opts)) return end(err);

    // Scripts that never wait still let events in through the line hook; the
    // virtual machine ends the run with 1003 when the user-abort flag is set
    // after a hook.
    lua_setabortflag(L, GetUserAbortFlagAddress());
    lua_sethook(L, EventLineHook, LUA_MASKLINE, 0);
    // The hook is called only when the gate opens: each pump interval, or at
    // once for a wake-up. Lines in between cost the interpreter one load.
    lua_sethookgate(L, OsLineHookGate());
    OsStartLineHookPulse(CX_LINEHOOK_INTERVAL_MS);

    if (int err = RunProtected(L, [&] { return PreloadObjects(L, applet, opts); })) return end(err);
    if (int err = RunProtected(L, [&] { return OpenInitialDisplays(L, applet, opts); })) return end(err);
    // Declared brushes, BGPics, anims, sprites and colour fonts get their
    // bitmaps once displays exist, brushes first: the others may be made
    // from them.
    if (int err = RunProtected(L, [&] { return RealizePendingBrushes(L); })) return end(err);
    if (int err = RunProtected(L, [&] { return RealizePendingBGPics(L); })) return end(err);
    if (int err = RunProtected(L, [&] { return RealizePendingAnims(L); })) return end(err);
    if (int err = RunProtected(L, [&] { return RealizePendingSprites(L); })) return end(err);
    if (int err = RealizeFontBitmaps()) return end(err);
    FinishInitialDisplays(L);
    if (int err = RunProtected(L, [&] { return RegisterAppletLabels(L, applet); })) return end(err);

    SetKernelTags(L, CX_KTAG_RUNSTARTED, 1, CX_KTAG_END);
    ResetErrorPosition();
    const int result = OsRunMainLoop(L, RunMainChunk);
    return end(result == ERR_USERABORT ? 0 : result);
}

void PrintNoMemory() {
    const char *text = GetMessageText(CX_MSG_NOT_ENOUGH_MEMORY);
    printf("%s\n", text ? text : "Not enough memory.");
    fflush(stdout);
}

}  // namespace

extern "C" void SetPlayerArguments(int argc, char **argv) {
    g_programPath[0] = 0;
    // The running executable first: argv[0] may be a bare name found
    // through PATH, which realpath would resolve against the current folder.
    char resolved[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", resolved, PATH_MAX);
    if (n > 0) {
        resolved[n] = 0;
    } else if (!(argc > 0 && argv && argv[0] && realpath(argv[0], resolved))) {
        return;
    }
    if (strlen(resolved) <= CX_STARTUP_PATH_MAX) strcpy(g_programPath, resolved);
}

extern "C" const char *GetPlayerProgramPath(void) { return g_programPath; }

extern "C" int PlayerMain(int argc, char **argv) {
    auto *opts = static_cast<cxStartupOptions *>(calloc(1, sizeof(cxStartupOptions)));
    cxApplet *applet = NewApplet();
    if (!opts || !applet) {
        PrintNoMemory();
        free(opts);
        FreeApplet(applet);
        return CX_EXIT_FAILURE;
    }
    InitStartupOptions(opts);
    memcpy(opts->programPath, g_programPath, sizeof g_programPath);

    lua_State *L = lua_open();
    if (!L) {
        PrintNoMemory();
        FreeStartupOptions(opts);
        free(opts);
        FreeApplet(applet);
        return CX_EXIT_FAILURE;
    }
    OsInstallBreakHandler(L, GetUserAbortFlagAddress());
    ResetErrorPosition();
    return RunSequence(L, opts, applet, argc, argv);
}

extern "C" int LoadScriptChunk(lua_State *L, const cxApplet *applet) {
    ReleaseScriptChunk(L);
    cxChunkReader *reader = nullptr;
    if (int err = OpenMainChunkReader(applet, &reader)) return err;
    // A chunk whose main function has no source name is named after the
    // applet file.
    const char *slash = strrchr(applet->path, '/');
    std::string name = std::string("=") + (slash ? slash + 1 : applet->path);
    int err = lua_load(L, ReadBlock, reader, name.c_str());
    const int readErr = GetChunkReaderError(reader);
    CloseChunkReader(reader);
    if (readErr) {
        // The loader only saw a cut chunk: the read failure is the cause.
        if (!err) lua_pop(L, 1);
        return readErr;
    }
    if (err) return err;
    g_mainRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

extern "C" void ReleaseScriptChunk(lua_State *L) {
    // The free list may need a new slot in the registry, and memory may be
    // exhausted (the run ending for that): the reference then stays until
    // the state closes.
    if (L && g_mainRef != LUA_NOREF)
        lua_runprotected(L, [](lua_State *S, void *ref) { luaL_unref(S, LUA_REGISTRYINDEX, *static_cast<int *>(ref)); },
                         &g_mainRef);
    g_mainRef = LUA_NOREF;
}

extern "C" int RunMainChunk(lua_State *L) {
    cxPlugin *adapter = GetDisplayAdapter();
    // An adapter that cannot be called here would never run the chunk.
    if (adapter && adapter->AdapterMainLoop && adapter->callingConvention != CX_CALLCONV_UNCALLABLE) {
        g_adapterRunResult = 0;
        const int r = adapter->AdapterMainLoop(L, RunChunkCallback, L);
        return r ? r : g_adapterRunResult;
    }
    if (g_mainRef == LUA_NOREF) return ERR_EMPTYSCRIPT;
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_mainRef);
    return lua_pcall(L, 0, 0, 0);
}
