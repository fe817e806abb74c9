/*
 * Runs the plug-in stages of start-up and keeps a copy of the start-up options for later queries.
 * ExtractLinkedPlugins and InitPlugins both record the options first. InitPlugins then scans,
 * registers every listed entry's formats, and requires the REQUIREPLUGINS names.
 * RequireAppletPlugins requires the applet's own list. Both hold a StartupPhase for their whole
 * run, so adapters can be registered until they return.
 */
#include "shell/plugins/plugin_startup.h"

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/plugins/plugin_internal.h"
#include "shell/plugins/plugin_manager.h"
#include "shell/plugins/plugin_package.h"

namespace {

// Owns its value text, so answers do not depend on the record's strings staying alive after
// start-up.
struct OptionCopy {
    bool set = false;
    bool hasValue = false;
    std::string value;
};
// Empty until options are recorded; until then PluginStartupOption answers null for every id.
std::vector<OptionCopy> g_options;
std::string g_programPath;

const char *OptionText(const cxStartupOptions *opts, int id) {
    return IsOptionSet(opts, id) ? GetOptionValue(opts, id) : nullptr;
}

bool IsSeparator(char c) { return c == '|' || c == ',' || c == ';' || c == ' ' || c == '\t'; }

}  // namespace

void SetPluginStartupOptions(const cxStartupOptions *opts) {
    g_options.clear();
    g_programPath.clear();
    if (!opts) return;
    g_options.resize(CX_OPTION_SLOTS);
    for (int id = 0; id < CX_OPTION_SLOTS; id++) {
        g_options[id].set = opts->slots[id].set != 0;
        if (opts->slots[id].value) {
            g_options[id].hasValue = true;
            g_options[id].value = opts->slots[id].value;
        }
    }
    g_programPath = opts->programPath;
}

// A set option without a value answers "1", and an unset one answers null. For example, QUIET
// given bare yields "1" with *set true. An id outside the copied slots yields null with *set
// false.
const char *PluginStartupOption(int id, bool *set) {
    if (set) *set = false;
    if (id < 0 || static_cast<size_t>(id) >= g_options.size()) return nullptr;
    const OptionCopy &o = g_options[static_cast<size_t>(id)];
    if (set) *set = o.set;
    if (o.hasValue) return o.value.c_str();
    return o.set ? "1" : nullptr;
}

const std::string &PluginProgramPath() { return g_programPath; }

namespace {

// While plug-ins are being initialised at start-up they may register
// adapters.
struct StartupPhase {
    // Pairing the phase with construction and destruction resets it on every return path,
    // including the early error returns.
    StartupPhase() { SetPluginStartupPhase(1); }
    ~StartupPhase() { SetPluginStartupPhase(0); }
    StartupPhase(const StartupPhase &) = delete;
    StartupPhase &operator=(const StartupPhase &) = delete;
};

// The start-up's requirement of one plug-in, by the option or by the
// applet: the hook runs and deferred libraries are registered; REQUIRETAGS
// reaches the hook as tag 2.
int RequireAtStartup(lua_State *L, const cxStartupOptions *opts, const char *name, int version, int revision) {
    const char *tags = OptionText(opts, CX_OPT_REQUIRETAGS);
    // With REQUIRETAGS given, flags is 1|2|4 = 7, otherwise 3.
    const int flags = CX_REQUIRE_CALLHOOK | CX_REQUIRE_LIBRARIES | (tags ? CX_REQUIRE_EXTRA : 0);
    return LoadRequiredPlugin(L, name, version, revision, flags, nullptr, reinterpret_cast<intptr_t>(tags));
}

}  // namespace

// For example, "a, b|c" becomes "a\0b\0c\0" followed by the closing empty name. A run of
// separators adds no empty name, which would otherwise end the list early.
extern "C" char *MakePluginNameList(const char *text) {
    if (!text) return nullptr;
    std::string list;
    for (const char *p = text; *p;) {
        while (*p && IsSeparator(*p)) p++;
        const char *start = p;
        while (*p && !IsSeparator(*p)) p++;
        if (p > start) {
            list.append(start, static_cast<size_t>(p - start));
            list += '\0';
        }
    }
    if (list.empty()) return nullptr;
    // The extra byte is the empty name that ends the list.
    char *out = static_cast<char *>(malloc(list.size() + 1));
    if (!out) return nullptr;
    memcpy(out, list.data(), list.size());
    out[list.size()] = 0;
    return out;
}

extern "C" int ExtractLinkedPlugins(const cxStartupOptions *opts, uint64_t *appletOffset) {
    SetPluginStartupOptions(opts);
    return ExtractAppendedPlugins(opts->programPath, opts->appendedOffset, GetOptionValue(opts, CX_OPT_TEMPDIR),
                                  appletOffset);
}

extern "C" int CountPlugins(const cxStartupOptions *opts, int *count) {
    int n = 0;
    int err = ScanPlugins(opts->programPath, nullptr, &n);
    if (count) *count = n;
    return err;
}

extern "C" int InitPlugins(lua_State *L, const cxStartupOptions *opts) {
    SetPluginStartupOptions(opts);
    SetPluginQuiet(IsOptionSet(opts, CX_OPT_QUIET));
    StartupPhase phase;

    // Freeing through unique_ptr releases the list on every early return.
    std::unique_ptr<char, decltype(&free)> skip(MakePluginNameList(OptionText(opts, CX_OPT_SKIPPLUGINS)), free);
    // A failed scan stops before any format is registered.
    if (int err = ScanPlugins(opts->programPath, skip.get(), nullptr)) return err;
    for (cxPluginEntry *e = GetPluginList(); e; e = e->next) {
        if (int err = RegisterPluginFormats(L, e)) return err;
    }

    std::unique_ptr<char, decltype(&free)> required(MakePluginNameList(OptionText(opts, CX_OPT_REQUIREPLUGINS)),
                                                    free);
    // Walks the NUL-ended names up to the empty one; with no option the list is null and nothing
    // is required. Version 0.0 accepts any version.
    for (const char *name = required.get(); name && *name; name += strlen(name) + 1) {
        if (int err = RequireAtStartup(L, opts, name, 0, 0)) return err;
    }
    return 0;
}

extern "C" int RequireAppletPlugins(lua_State *L, const cxApplet *applet, const cxStartupOptions *opts) {
    // An applet with no PLUG list returns before the phase is entered.
    if (!applet || !applet->plugins) return 0;
    // Nothing of the run has started yet: a plug-in opened now is still
    // initialised as those of the scan are, adapters included.
    StartupPhase phase;
    for (const cxRequiredPlugin *r = applet->plugins; r; r = r->next) {
        if (int err = RequireAtStartup(L, opts, r->name, r->version, r->revision)) return err;
    }
    return 0;
}
