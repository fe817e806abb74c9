/*
 * Keeps the list of known plug-ins and drives them from discovery to clean-up. A scan sorts a
 * folder's ".cxp" files and either lists a file without opening it (a leading "_" or a skip-list
 * match) or opens it through OpenPlugin. RegisterPluginFormats then hands the plug-in's libraries
 * and saver formats to the virtual machine, and LoadRequiredPlugin opens listed plug-ins on
 * demand. Shared state is the entry list, the command tables whose addresses the kernel keeps, and
 * a cached node list marked stale by every open. ClosePlugins runs FreeLibrary and ClosePlugin
 * while the virtual machine exists; FreePlugins then frees everything and resets the state for a
 * new scan.
 */
#include "shell/plugins/plugin_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "display/events/plugin_timers.h"
#include "engine/runtime/kernel.h"
#include "engine/charset/charset.h"
#include "errors/errors.h"
#include "engine/vm/lauxlib.h"
#include "shell/plugins/plugin_internal.h"
#include "shell/plugins/plugin_package.h"

namespace {

// Head of a singly linked list of calloc'd entries, appended at the tail so the scan order is
// kept. An entry whose handle is null is only listed, not opened.
cxPluginEntry *g_entries = nullptr;
// When nonzero, PluginProgress prints nothing; failures are still printed by AnnounceResult and
// ScanPluginDir.
int g_quiet = 0;
// When set, ScanPlugins scans the program's own folder instead of its "Plugins" subfolder.
int g_besideProgram = 0;
// Makes LoadRequiredPlugin print its leading newline only before the first on-demand open;
// FreePlugins resets it.
bool g_announcedRequiredOpening = false;

// Copies of plug-in command tables in the virtual machine's layout; the
// kernel's library list points at them until the plug-ins are freed.
std::deque<std::vector<luaL_reg>> g_commandTables;
// Deques, because push_back on a deque keeps references to earlier elements valid, so the table
// pointers and name strings already given to AddCommandLibrary stay usable as more libraries
// arrive.
std::deque<std::string> g_libraryNames;

// The API's list of opened plug-ins, rebuilt when plug-ins open or close.
std::vector<cxPluginNode> g_nodes;
// Set by every open and close here; GetOpenedPluginNodes rebuilds g_nodes only while this is true.
bool g_nodesStale = true;

// Bounds the query loop of RegisterSaverFormats: a saver still setting its "more" flag at index
// 1024 yields ERR_INTERNAL.
constexpr int kMaxSaverFormats = 1024;
// The longest class name, without its trailing ':', that RegisterOneLibrary accepts for a registry
// table.
constexpr size_t kMaxClassName = 63;

// "/a/b/_x.cxp" gives "_x.cxp"; a path without a slash is returned whole.
const char *FilePartOf(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Case-insensitive, and at least one character must precede the extension: "A.CXP" passes, ".cxp"
// alone does not.
bool EndsWithCxp(const char *name) {
    size_t n = strlen(name);
    return n >= 5 && strcasecmp(name + n - 4, ".cxp") == 0;
}

// Drops one leading underscore and keeps the extension: "_foo.cxp" gives "foo.cxp", so entry names
// carry ".cxp".
std::string WithoutUnderscore(const char *name) { return std::string(name[0] == '_' ? name + 1 : name); }

// First entry whose name matches case-insensitively, or null.
cxPluginEntry *FindEntryByName(const char *name) {
    for (cxPluginEntry *e = g_entries; e; e = e->next) {
        if (SamePluginName(e->name, name)) return e;
    }
    return nullptr;
}

// Returns null when the name or path would not fit, with its terminator, in the entry's fixed
// arrays, or when allocation fails. calloc leaves the handle and all flags zero.
cxPluginEntry *AppendEntry(const std::string &name, const char *path) {
    if (name.size() >= CX_PLUGIN_NAME_MAX || strlen(path) >= CX_PLUGIN_PATH_MAX) return nullptr;
    auto *e = static_cast<cxPluginEntry *>(calloc(1, sizeof(cxPluginEntry)));
    if (!e) return nullptr;
    memcpy(e->name, name.c_str(), name.size() + 1);
    memcpy(e->path, path, strlen(path) + 1);
    cxPluginEntry **tail = &g_entries;
    while (*tail) tail = &(*tail)->next;
    *tail = e;
    return e;
}

// The progress line of the plug-in being opened: quiet runs print it only
// when the load fails, so that a later "Function ... not found!" has a cause.
char g_loadingLine[CX_PLUGIN_PATH_MAX + 64];

// The filled-in line is kept in g_loadingLine so that AnnounceResult can print it after a failure
// in a quiet run.
void AnnounceLoading(const char *name) {
    const char *text = GetMessageText(CX_MSG_LOADING_PLUGIN);
    FillMessagePlaceholders(text ? text : "Loading plugin %s", name, 0, g_loadingLine, sizeof g_loadingLine);
    PluginProgress("%s... ", g_loadingLine);
}

// A failure is always printed; in a quiet run the suppressed loading line is printed first, so
// "failed" has a name before it.
void AnnounceResult(int err) {
    if (err) {
        if (g_quiet) printf("%s... ", g_loadingLine);
        printf("failed\n");
        fflush(stdout);
    } else {
        const char *done = GetMessageText(CX_MSG_DONE);
        PluginProgress("%s\n", done ? done : "done");
    }
}

// Marks the node list stale whether or not the open succeeded.
int OpenAndAnnounce(const char *path, const char *name, uint32_t *caps, cxPluginHandle **handle) {
    AnnounceLoading(name);
    int err = OpenPlugin(path, caps, handle);
    AnnounceResult(err);
    g_nodesStale = true;
    return err;
}

// Whether the skip list names this file ("*" names every file).
bool SkipListNames(const char *skipList, const char *file) {
    // The skip list is a run of NUL-terminated names ended by an empty name. A name without ".cxp"
    // gets it appended, so "foo" matches "FOO.cxp" and "*" becomes "*.cxp", which matches every
    // file.
    if (!skipList) return false;
    for (const char *name = skipList; *name; name += strlen(name) + 1) {
        std::string want = name;
        if (!EndsWithCxp(want.c_str())) want += ".cxp";
        if (want == "*" || want == "*.cxp" || SamePluginName(want.c_str(), file)) return true;
    }
    return false;
}

// Each node holds its strings in the same allocation (see AddPluginHelpText), so one free per node
// is enough.
void FreeHelpTexts(cxPlugin *p) {
    while (p->helpTexts) {
        cxPluginHelpText *next = p->helpTexts->next;
        free(p->helpTexts);
        p->helpTexts = next;
    }
}

// The pointers are nulled, so a second call frees nothing twice.
void FreeSaverFormats(cxPlugin *p) {
    free(p->imageFormats);
    free(p->animFormats);
    free(p->sampleFormats);
    p->imageFormats = p->animFormats = p->sampleFormats = nullptr;
}

using RegisterSaverFn = void (*)(int, cxSaverFormat *);

// prefix starts each constant's name and more is the flag bit by which a saver says another format
// follows.
struct SaverKind {
    uint32_t capability;
    const char *prefix;
    uint32_t more;
};

// Asks the saver for its formats and registers one constant per format.
int RegisterSaverFormats(lua_State *L, cxPlugin *p, const SaverKind &kind, RegisterSaverFn fn,
                         cxSaverFormat **store) {
    // First pass: how many formats, and how long their names are.
    int count = 0;
    // Bytes for every prefixed name plus its terminator: prefix "imgfmt_" (7) and format "png" (3)
    // need 11.
    size_t nameBytes = 0;
    // Indices are asked in turn until a format lacks the "more" flag; a format with a null name
    // uses up its index but is not counted.
    for (int i = 0;; i++) {
        if (i == kMaxSaverFormats) return ERR_INTERNAL;
        cxSaverFormat f{};
        CallPluginEntry(p, fn, i, &f);
        if (f.name) {
            count++;
            nameBytes += strlen(kind.prefix) + strlen(f.name) + 1;
        }
        if (!(f.flags & kind.more)) break;
    }
    // One spare zeroed row ends both the format array and the constant list.
    auto *formats = static_cast<cxSaverFormat *>(calloc(static_cast<size_t>(count) + 1, sizeof(cxSaverFormat)));
    std::unique_ptr<luaL_Const[]> constants(new (std::nothrow) luaL_Const[static_cast<size_t>(count) + 1]());
    // One extra byte so that room in the second pass never reaches zero while names remain.
    std::unique_ptr<char[]> names(new (std::nothrow) char[nameBytes + 1]);
    // Only the calloc'd array needs an explicit free; the unique_ptrs release the others.
    if (!formats || !constants || !names) {
        free(formats);
        return ERR_MEM;
    }
    // Second pass: keep each format and make its constant.
    // The saver must answer as it did in the first pass; one that does not
    // cannot push the names past their buffer.
    int filled = 0;
    char *at = names.get();
    for (int i = 0; filled < count && i < kMaxSaverFormats; i++) {
        cxSaverFormat f{};
        CallPluginEntry(p, fn, i, &f);
        if (f.name) {
            // Bytes still free: with nameBytes 11 and nothing written yet, room is 12.
            const size_t room = nameBytes + 1 - static_cast<size_t>(at - names.get());
            const int len = snprintf(at, room, "%s%s", kind.prefix, f.name);
            // A longer name than in the first pass stops the loop here, and filled then falls
            // short of count.
            if (len < 0 || static_cast<size_t>(len) >= room) break;
            formats[filled] = f;
            // The constant's name points into the names buffer; its value is the saver's format
            // number.
            constants[filled] = luaL_Const{at, nullptr, static_cast<double>(f.format)};
            at += len + 1;
            filled++;
        }
        if (!(f.flags & kind.more)) break;
    }
    // Any mismatch between the passes registers nothing and reports ERR_INTERNAL.
    if (filled != count) {
        free(formats);
        return ERR_INTERNAL;
    }
    // Errors raised by the virtual machine while the constants are added come back as an error
    // code instead of unwinding.
    int err = PluginProtectedCall(L, [&](lua_State *S) {
        luaL_openconstants(S, constants.get(), 0);
        return 0;
    });
    if (err) {
        free(formats);
        return err;
    }
    // The previous format array is replaced only after success; a failure leaves it in place.
    free(*store);
    *store = formats;
    return 0;
}

// Registers one library (the plug-in's current one) with the virtual
// machine. Runs inside a protected call.
int RegisterOneLibrary(lua_State *L, cxPlugin *p, int withCommands) {
    // All three answers are for the plug-in's current library, chosen by the caller through
    // SetCurrentLibrary.
    const char *base = CallPluginEntry(p, p->GetBaseTable);
    const cxPluginCommand *commands = CallPluginEntry(p, p->GetCommands);
    const cxPluginConstant *constants = CallPluginEntry(p, p->GetConstants);

    // Commands are registered only when withCommands is set; constants always are.
    if (commands && withCommands) {
        // A null function would be called as one: refuse the whole table.
        for (const cxPluginCommand *c = commands; c->name; c++) {
            if (c->func) continue;
            const std::string what = std::string(p->moduleName ? p->moduleName : "?") + ".cxp: command \"" + c->name +
                                     "\" has no function";
            SetErrorDetail(what.c_str());
            return ERR_PLUGINSYMBOL;
        }
        // The stack top is noted so that whatever PushUpvalues pushes can be counted as upvalues
        // (a shrinking stack counts as none) and dropped afterwards.
        const int top = lua_gettop(L);
        if (p->PushUpvalues) CallPluginEntry(p, p->PushUpvalues, L);
        const int nup = std::max(0, lua_gettop(L) - top);

        // A null-terminated copy of the command table in the virtual machine's layout.
        std::vector<luaL_reg> regs;
        for (const cxPluginCommand *c = commands; c->name; c++) regs.push_back(luaL_reg{c->name, c->func});
        regs.push_back(luaL_reg{nullptr, nullptr});

        const size_t baseLen = base ? strlen(base) : 0;
        // A base such as "Sprite:" makes the registry table "<module>.cxp.Sprite"; any other base,
        // or none, becomes an ordinary library.
        if (base && baseLen > 0 && base[baseLen - 1] == ':') {
            // A class-like table in the registry: "<module>.cxp.<name>",
            // whose __index is the table itself.
            if (baseLen - 1 > kMaxClassName) {
                // A class name over 63 characters restores the stack and gives ERR_INTERNAL.
                lua_settop(L, top);
                return ERR_INTERNAL;
            }
            std::string registryName = std::string(p->moduleName) + ".cxp." + std::string(base, baseLen - 1);
            luaL_newmetatable(L, registryName.c_str());
            const int table = lua_gettop(L);
            lua_pushstring(L, "__index");
            lua_pushvalue(L, table);
            lua_rawset(L, table);
            for (const luaL_reg &r : regs) {
                if (!r.name) break;
                std::string lower = r.name;
                // ASCII only, as the virtual machine lowers command names.
                for (char &ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
                lua_pushstring(L, lower.c_str());
                // Each closure gets its own copies of the upvalues at top+1 through top+nup.
                for (int i = 1; i <= nup; i++) lua_pushvalue(L, top + i);
                lua_pushcclosure(L, r.func, nup);
                lua_rawset(L, table);
            }
        } else {
            // The copy moves into the deque so the pointer handed to the kernel outlives this
            // call; a library without a base is named "plugin".
            g_commandTables.push_back(std::move(regs));
            const luaL_reg *table = g_commandTables.back().data();
            g_libraryNames.emplace_back(base ? base : "plugin");
            luaL_openlib(L, base, table, nup);
            if (int err = AddCommandLibrary(table, g_libraryNames.back().c_str())) {
                lua_settop(L, top);
                return err;
            }
        }
        // Drops the upvalues and the class table, leaving the stack as it was on entry.
        lua_settop(L, top);
    }

    if (constants) {
        std::vector<luaL_Const> rows;
        // Each row carries the constant's name, its string and its number; the null row ends the
        // list.
        for (const cxPluginConstant *c = constants; c->name; c++) rows.push_back(luaL_Const{c->name, c->str, c->num});
        rows.push_back(luaL_Const{nullptr, nullptr, 0});
        luaL_openconstants(L, rows.data(), 0);
    }
    return 0;
}

// A null text still writes its newline, so every plug-in takes the same number of lines in the
// dump.
void AppendLine(std::string &out, const char *text) {
    if (text) out += text;
    out += '\n';
}

}  // namespace

// ---- shared helpers ----

int PluginProtectedCall(lua_State *L, const std::function<int(lua_State *)> &fn) {
    // Carries the callable and its result through a light userdata into the C function below.
    struct Context {
        const std::function<int(lua_State *)> *fn;
        int result;
    } ctx{&fn, 0};
    // The call's closure is made inside the protection: memory may be
    // exhausted (plug-ins are closed when a run ends for that too).
    const int err = lua_runprotected(L, [](lua_State *L, void *ud) {
        lua_pushcfunction(L, [](lua_State *S) -> int {
            // The light userdata arrives as argument 1 and is removed, so fn sees only what lies
            // below it.
            auto *c = static_cast<Context *>(lua_touserdata(S, 1));
            lua_remove(S, 1);
            c->result = (*c->fn)(S);
            return 0;
        });
        lua_pushlightuserdata(L, ud);
        lua_call(L, 1, 0);
    }, &ctx);
    // A virtual machine error takes precedence; otherwise fn's own return value is passed on.
    return err ? err : ctx.result;
}

// Flushes at once so the progress text appears before a slow load starts.
void PluginProgress(const char *format, ...) {
    if (g_quiet) return;
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    fflush(stdout);
}

// A null on either side never matches; otherwise the comparison ignores case.
bool SamePluginName(const char *a, const char *b) { return a && b && StrCompareNoCase(a, b) == 0; }

// "Foo.CXP" gives "Foo"; a null name gives an empty string.
std::string StripPluginExtension(const char *name) {
    std::string s = name ? name : "";
    if (s.size() >= 4 && strcasecmp(s.c_str() + s.size() - 4, ".cxp") == 0) s.resize(s.size() - 4);
    return s;
}

// ---- settings ----

extern "C" void SetPluginQuiet(int quiet) { g_quiet = quiet != 0; }
extern "C" int IsPluginQuiet(void) { return g_quiet; }
extern "C" void SetPluginsBesideProgram(int on) { g_besideProgram = on != 0; }

// ---- the list ----

extern "C" cxPluginEntry *GetPluginList(void) { return g_entries; }

// List-only entries have no handle and so never match; a null plugin finds nothing.
extern "C" cxPluginEntry *FindPluginEntry(const cxPlugin *plugin) {
    for (cxPluginEntry *e = g_entries; e; e = e->next) {
        if (plugin && GetPluginInfo(e->handle) == plugin) return e;
    }
    return nullptr;
}

// The nodes are linked inside g_nodes' own storage, so the returned pointers hold only until the
// next rebuild. Only opened entries appear, and the last node's next stays null.
extern "C" cxPluginNode *GetOpenedPluginNodes(void) {
    if (g_nodesStale) {
        g_nodes.clear();
        for (cxPluginEntry *e = g_entries; e; e = e->next) {
            if (e->handle) g_nodes.push_back(cxPluginNode{nullptr, e->handle->plugin});
        }
        for (size_t i = 0; i + 1 < g_nodes.size(); i++) g_nodes[i].next = &g_nodes[i + 1];
        g_nodesStale = false;
    }
    return g_nodes.empty() ? nullptr : g_nodes.data();
}

extern "C" void SetPluginDisabled(cxPlugin *plugin, int disabled) {
    if (plugin) plugin->disabled = disabled != 0;
}
extern "C" int IsPluginDisabled(const cxPlugin *plugin) { return plugin && plugin->disabled; }
extern "C" void SetPluginOnlyWhenNamed(cxPlugin *plugin, int on) {
    if (plugin) plugin->onlyWhenNamed = on != 0;
}
extern "C" int IsPluginOnlyWhenNamed(const cxPlugin *plugin) { return plugin && plugin->onlyWhenNamed; }

// The node and its strings come from one allocation: for name "a", no second and text "bc", 2 + 0
// + 3 bytes follow the node. Null name or text is stored as "".
extern "C" int AddPluginHelpText(cxPlugin *plugin, const char *name, const char *second, const char *text,
                                 uint32_t flags, intptr_t value) {
    if (!plugin) return ERR_WRONGUSAGE;
    const size_t n1 = strlen(name ? name : "") + 1;
    const size_t n2 = second ? strlen(second) + 1 : 0;
    const size_t n3 = strlen(text ? text : "") + 1;
    auto *node = static_cast<cxPluginHelpText *>(calloc(1, sizeof(cxPluginHelpText) + n1 + n2 + n3));
    if (!node) return ERR_MEM;
    char *at = reinterpret_cast<char *>(node + 1);
    memcpy(at, name ? name : "", n1);
    node->name = at;
    at += n1;
    if (second) {
        memcpy(at, second, n2);
        node->second = at;
        at += n2;
    }
    memcpy(at, text ? text : "", n3);
    node->text = at;
    node->owner = plugin;
    node->flags = flags;
    // value is kept only when bit 1 of flags is set; otherwise calloc leaves it zero.
    if (flags & 1) node->value = value;
    cxPluginHelpText **tail = &plugin->helpTexts;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
    return 0;
}

// ---- scanning and opening ----

extern "C" int FindOrOpenPlugin(const char *path, int openNow, cxPluginEntry **out) {
    if (out) *out = nullptr;
    if (!path) return ERR_LOADPLUGIN;
    // "/p/_x.cxp" gives "x.cxp", so a listed "_" file and a plain file of the same name share one
    // entry.
    const std::string name = WithoutUnderscore(FilePartOf(path));
    if (cxPluginEntry *e = FindEntryByName(name.c_str())) {
        if (out) *out = e;
        // ERR_USERABORT here means there is nothing to do: the plug-in is already open, or only a
        // lookup was asked for. ScanPluginDir does not report it.
        if (e->handle || !openNow) return ERR_USERABORT;
        // The given path is used when readable; otherwise the path stored when the entry was
        // listed.
        const char *use = access(path, R_OK) == 0 ? path : e->path;
        uint32_t caps = 0;
        int err = OpenAndAnnounce(use, e->name, &caps, &e->handle);
        if (err) return err;
        e->capabilities = caps;
        return 0;
    }
    // Sizes are checked before opening, so a later AppendEntry failure can only be a lack of
    // memory.
    if (name.size() >= CX_PLUGIN_NAME_MAX || strlen(path) >= CX_PLUGIN_PATH_MAX) {
        SetErrorDetail(FilePartOf(path));
        return ERR_LOADPLUGIN;
    }
    uint32_t caps = 0;
    cxPluginHandle *handle = nullptr;
    int err = OpenAndAnnounce(path, name.c_str(), &caps, &handle);
    if (err) return err;
    cxPluginEntry *e = AppendEntry(name, path);
    if (!e) {
        // Without an entry nothing would own the handle, so the plug-in is closed again.
        ClosePluginHandle(handle);
        g_nodesStale = true;
        return ERR_MEM;
    }
    e->capabilities = caps;
    e->handle = handle;
    if (out) *out = e;
    return 0;
}

// A missing or unreadable folder is not an error. With count given, .cxp files are only counted
// and nothing is opened.
extern "C" int ScanPluginDir(const char *folder, const char *skipList, int *count) {
    if (!folder) return 0;
    DIR *dir = opendir(folder);
    if (!dir) return 0;
    std::vector<std::string> files;
    while (dirent *d = readdir(dir)) {
        if (!EndsWithCxp(d->d_name)) continue;
        struct stat st;
        // fstatat follows links (flag 0): links to files are taken, and directories named "*.cxp"
        // are skipped.
        if (fstatat(dirfd(dir), d->d_name, &st, 0) != 0 || S_ISDIR(st.st_mode)) continue;
        files.emplace_back(d->d_name);
    }
    closedir(dir);
    // A stable order, whatever the folder's own order is.
    std::sort(files.begin(), files.end());

    for (const std::string &file : files) {
        if (count) {
            (*count)++;
            continue;
        }
        std::string path = std::string(folder) + "/" + file;
        // A path too long for an entry is skipped without a message.
        if (path.size() >= CX_PLUGIN_PATH_MAX) continue;
        // "_" files and skipped files are only listed, once each, for LoadRequiredPlugin to open
        // on demand.
        const bool listOnly = file[0] == '_' || SkipListNames(skipList, file.c_str());
        if (listOnly) {
            const std::string name = WithoutUnderscore(file.c_str());
            if (!FindEntryByName(name.c_str()) && !AppendEntry(name, path.c_str())) return ERR_MEM;
        } else {
            int err = FindOrOpenPlugin(path.c_str(), 0, nullptr);
            if (err && err != ERR_USERABORT) {
                char message[CX_ERROR_DETAIL_MAX + 256];
                GetErrorText(err, message, sizeof message);
                // A failure is reported even in a quiet run.
                printf("(Reason: %s)\n", message);
                fflush(stdout);
            }
        }
        // The user may end the run while a long scan goes on.
        if (GetUserAbortFlag()) return ERR_USERABORT;
    }
    return 0;
}

// When GetPluginTempDir gives a folder, only that folder is scanned.
extern "C" int ScanPlugins(const char *programPath, const char *skipList, int *count) {
    const char *temp = GetPluginTempDir();
    if (temp) {
        if (int err = ScanPluginDir(temp, skipList, count)) return err;
        return 0;  // a linked program brings its own plug-ins
    }
    if (!programPath) return 0;
    // "/usr/bin/prog" scans "/usr/bin/Plugins" ("/usr/bin" beside the program); "/prog" scans
    // "/Plugins"; a path without a slash scans nothing.
    const char *slash = strrchr(programPath, '/');
    if (!slash) return 0;
    std::string folder(programPath, static_cast<size_t>(slash - programPath));
    if (folder.empty()) folder = "/";
    if (!g_besideProgram) folder += folder == "/" ? "Plugins" : "/Plugins";
    return ScanPluginDir(folder.c_str(), skipList, count);
}

// ---- registration ----

extern "C" int RegisterPluginLibrary(lua_State *L, cxPluginHandle *handle, int withCommands, int callInit) {
    // Nothing happens without a virtual machine, a record or the library capability; a missing
    // GetLibraryCount means one library, and a count below one registers nothing.
    cxPlugin *p = GetPluginInfo(handle);
    if (!L || !p || !(p->capabilities & CX_CAP_LIBRARY)) return 0;
    const int libraries = p->GetLibraryCount ? CallPluginEntry(p, p->GetLibraryCount) : 1;
    if (libraries < 1) return 0;
    // All libraries and InitLibrary run in one protected call; the first failing library stops the
    // rest.
    return PluginProtectedCall(L, [&](lua_State *S) -> int {
        for (int i = 0; i < libraries; i++) {
            if (p->SetCurrentLibrary) CallPluginEntry(p, p->SetCurrentLibrary, i);
            if (int err = RegisterOneLibrary(S, p, withCommands)) return err;
        }
        if (!callInit) return 0;
        int result = CallPluginEntry(p, p->InitLibrary, S);
        // Set once InitLibrary returns, whatever its result, so ClosePlugins will later call
        // FreeLibrary.
        p->initialised = 1;
        return result;
    });
}

extern "C" int RegisterPluginFormats(lua_State *L, cxPluginEntry *entry) {
    // registered is set before any work, so a failed registration is not tried again.
    if (!entry || !entry->handle || entry->registered) return 0;
    cxPlugin *p = entry->handle->plugin;
    entry->registered = 1;
    // A plug-in with the deferral flag gets its libraries registered only when LoadRequiredPlugin
    // is called with CX_REQUIRE_LIBRARIES.
    if ((p->capabilities & CX_CAP_LIBRARY) && !(p->extensions[1] & CX_EXT_LIBRARY_DEFER)) {
        entry->librariesRegistered = 1;
        if (int err = RegisterPluginLibrary(L, entry->handle, 1, 1)) return err;
    }
    static const SaverKind kImage{CX_CAP_IMAGESAVER, "imgfmt_", CX_IMAGESAVER_MORE};
    static const SaverKind kAnim{CX_CAP_ANIMSAVER, "anmfmt_", CX_ANIMSAVER_MORE};
    static const SaverKind kSample{CX_CAP_SAMPLESAVER, "smpfmt_", CX_SAMPLESAVER_MORE};
    if (p->capabilities & CX_CAP_IMAGESAVER) {
        if (int err = RegisterSaverFormats(L, p, kImage, p->RegisterImageSaver, &p->imageFormats)) return err;
    }
    if (p->capabilities & CX_CAP_ANIMSAVER) {
        if (int err = RegisterSaverFormats(L, p, kAnim, p->RegisterAnimSaver, &p->animFormats)) return err;
    }
    if (p->capabilities & CX_CAP_SAMPLESAVER) {
        if (int err = RegisterSaverFormats(L, p, kSample, p->RegisterSampleSaver, &p->sampleFormats)) return err;
    }
    return 0;
}

// ---- requiring ----

extern "C" int LoadRequiredPlugin(lua_State *L, const char *name, int version, int revision, int flags, int *result,
                                  intptr_t extra) {
    // The wanted name has no extension; refuse reports "x.cxp", or "x.cxp 2.3" when a version was
    // asked for.
    const std::string wanted = StripPluginExtension(name);
    auto refuse = [&]() {
        char detail[CX_PLUGIN_NAME_MAX + 64];
        if (version == 0 && revision == 0)
            snprintf(detail, sizeof detail, "%s.cxp", wanted.c_str());
        else
            snprintf(detail, sizeof detail, "%s.cxp %d.%d", wanted.c_str(), version, revision);
        SetErrorDetail(detail);
        return ERR_REQUIREPLUGIN;
    };

    cxPluginEntry *found = nullptr;
    // Unopened entries whose file name matches are opened and registered on the way, but the match
    // itself is by the module name in the plug-in's record.
    for (cxPluginEntry *e = g_entries; e && !found; e = e->next) {
        if (!e->handle && SamePluginName(StripPluginExtension(e->name).c_str(), wanted.c_str())) {
            if (!g_announcedRequiredOpening) {
                PluginProgress("\n");
                g_announcedRequiredOpening = true;
            }
            uint32_t caps = 0;
            int err = OpenAndAnnounce(e->path, e->name, &caps, &e->handle);
            if (err) return err;
            e->capabilities = caps;
            if ((err = RegisterPluginFormats(L, e))) return err;
        }
        cxPlugin *p = GetPluginInfo(e->handle);
        if (p && SamePluginName(p->moduleName, wanted.c_str())) found = e;
    }
    if (!found) return refuse();

    cxPlugin *p = found->handle->plugin;
    // A plug-in at 2.1 satisfies a request for 2.0 or 1.9, but not one for 2.3.
    const bool newEnough = static_cast<int64_t>(p->version) > version ||
                           (static_cast<int64_t>(p->version) == version && static_cast<int64_t>(p->revision) >= revision);
    if (!newEnough) return refuse();

    // librariesRegistered ensures an entry's libraries are registered at most once.
    if ((flags & CX_REQUIRE_LIBRARIES) && (p->capabilities & CX_CAP_LIBRARY) && !found->librariesRegistered) {
        found->librariesRegistered = 1;
        if (int err = RegisterPluginLibrary(L, found->handle, 1, 1)) return err;
    }

    // The hook runs at most once per entry. Tag 1 carries the result pointer and tag 2 the extra
    // value; the zeroed array ends the list after them.
    if ((p->capabilities & CX_CAP_REQUIREHOOK) && !found->required && (flags & CX_REQUIRE_CALLHOOK)) {
        cxTagItem tags[3] = {};
        int n = 0;
        if (result) tags[n++] = cxTagItem{1, reinterpret_cast<intptr_t>(result)};
        if (flags & CX_REQUIRE_EXTRA) tags[n++] = cxTagItem{2, extra};
        found->required = 1;
        p->required = 1;
        int hook = 0;
        int err = PluginProtectedCall(L, [&](lua_State *S) {
            hook = CallPluginEntry(p, p->RequirePlugin, S, version, revision, 0u, static_cast<const cxTagItem *>(tags));
            return 0;
        });
        // A virtual machine error wins; otherwise the hook's own result is returned.
        return err ? err : hook;
    }
    return 0;
}

// ---- listing ----

extern "C" char *DumpPluginInfo(lua_State *L, int withHelp) {
    (void)L;
    // For each opened plug-in: a version line, the capabilities in hex, eight text lines, then for
    // library plug-ins one line per command and one per constant. The caller frees the text; null
    // means allocation failed.
    std::string out;
    char line[64];
    for (cxPluginEntry *e = g_entries; e; e = e->next) {
        cxPlugin *p = GetPluginInfo(e->handle);
        if (!p) continue;
        snprintf(line, sizeof line, "%d.%d\n", static_cast<int>(p->version), static_cast<int>(p->revision));
        out += line;
        snprintf(line, sizeof line, "0x%.8x\n", p->capabilities);
        out += line;
        AppendLine(out, p->name);
        AppendLine(out, p->moduleName);
        AppendLine(out, p->author);
        AppendLine(out, p->description);
        AppendLine(out, p->copyright);
        AppendLine(out, p->url);
        AppendLine(out, p->date);
        AppendLine(out, p->helpReference);
        if (!(p->capabilities & CX_CAP_LIBRARY)) continue;
        const int libraries = p->GetLibraryCount ? CallPluginEntry(p, p->GetLibraryCount) : 1;
        for (int i = 0; i < libraries; i++) {
            if (p->SetCurrentLibrary) CallPluginEntry(p, p->SetCurrentLibrary, i);
            const char *base = CallPluginEntry(p, p->GetBaseTable);
            const cxPluginCommand *commands = CallPluginEntry(p, p->GetCommands);
            const cxPluginConstant *constants = CallPluginEntry(p, p->GetConstants);
            // The help strings come in pairs, indexed 2*c and 2*c+1 for command c, and are written
            // as two tab-separated fields.
            const char *const *help = (withHelp && p->GetHelpStrings) ? CallPluginEntry(p, p->GetHelpStrings) : nullptr;
            std::string prefix;
            // "gfx" gives commands like "gfx.draw", while a class base "Sprite:" gives
            // "Sprite:draw".
            if (base && *base) {
                prefix = base;
                if (prefix.back() != ':') prefix += '.';
            }
            for (int c = 0; commands && commands[c].name; c++) {
                out += prefix + commands[c].name;
                if (help) {
                    for (int k = 0; k < 2; k++) {
                        out += '\t';
                        if (help[2 * c + k]) out += help[2 * c + k];
                    }
                }
                out += '\n';
            }
            for (int c = 0; constants && constants[c].name; c++) AppendLine(out, constants[c].name);
        }
    }
    char *text = static_cast<char *>(malloc(out.size() + 1));
    if (text) memcpy(text, out.c_str(), out.size() + 1);
    return text;
}

// ---- clean-up ----

extern "C" void ClosePlugins(lua_State *L) {
    // FreeLibrary runs only for initialised plug-ins and only when a virtual machine is given;
    // entries stay listed until FreePlugins.
    for (cxPluginEntry *e = g_entries; e; e = e->next) {
        cxPlugin *p = GetPluginInfo(e->handle);
        if (!p) continue;
        if (L && p->initialised && p->FreeLibrary) {
            PluginProtectedCall(L, [&](lua_State *S) {
                CallPluginEntry(p, p->FreeLibrary, S);
                return 0;
            });
            p->initialised = 0;
        }
        CallClosePlugin(e->handle);
    }
}

extern "C" void FreePlugins(void) {
    while (g_entries) {
        cxPluginEntry *e = g_entries;
        g_entries = e->next;
        // Help texts and saver arrays are freed before ClosePluginHandle frees the record holding
        // their pointers.
        if (cxPlugin *p = GetPluginInfo(e->handle)) {
            FreeHelpTexts(p);
            FreeSaverFormats(p);
        }
        ClosePluginHandle(e->handle);
        free(e);
    }
    // Timers whose callbacks lie in no plug-in's library end here.
    FreePluginTimersOf(nullptr);
    ForgetCapabilityLists();
    // Cleared only after every handle is closed, since the kernel's library list points into these
    // tables.
    g_commandTables.clear();
    g_libraryNames.clear();
    g_nodes.clear();
    g_nodesStale = true;
    g_announcedRequiredOpening = false;
    SetPluginStartupOptions(nullptr);
    SetPluginApplet(nullptr);
}

// list holds "|"-separated module names: "a||b" yields "a", an empty word that is skipped, and
// "b". Words over 255 characters and loader keywords are skipped too. Each name goes to the first
// enabled plug-in with that capability whose module name matches case-insensitively, and the first
// error returned stops the list.
extern "C" int AddNamedAdapters(const char *list, uint32_t capability) {
    if (IsDefaultLoaderList(list)) return 0;
    std::string_view rest(list);
    for (;;) {
        const size_t bar = rest.find('|');
        const std::string_view word = rest.substr(0, bar);
        if (!word.empty() && word.size() <= 255) {
            const std::string name(word);
            if (!IsLoaderKeyword(name.c_str())) {
                for (cxPluginEntry *e = GetPluginList(); e; e = e->next) {
                    cxPlugin *p = GetPluginInfo(e->handle);
                    if (!p || p->disabled || !(p->capabilities & capability)) continue;
                    if (!p->moduleName || StrCompareNoCase(p->moduleName, name.c_str()) != 0) continue;
                    // Only a plug-in this call brings in serves named calls
                    // alone: one already on the list goes on serving every call.
                    if (int err = AddNamedCapabilityEntry(p, capability)) return err;
                    break;
                }
            }
        }
        if (bar == std::string_view::npos) return 0;
        rest.remove_prefix(bar + 1);
    }
}
