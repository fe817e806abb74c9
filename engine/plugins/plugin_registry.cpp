/*
 * Records which plug-ins serve each loader or adapter capability, and which single plug-in holds
 * each adapter role. Loader capabilities keep ordered linked lists of calloc'd entries, each
 * marked with whether the plug-in joined only because a call named it. IsPluginSelected combines
 * that mark with the "|"-separated loader lists read by MatchLoaderList and IsLoaderNamed.
 * Display, requester, timer and audio adapters are single slots filled by the Register functions,
 * which mostly succeed only during the startup phase and report display and requester changes to a
 * hook. RemovePluginHooks and ForgetCapabilityLists undo these registrations for one plug-in or
 * for all of them.
 */
#include "platform/os_bitmap.h"
#include "engine/plugins/plugin_registry.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string_view>

#include "engine/charset/charset.h"
#include "engine/plugins/plugin_hooks.h"
#include "errors/errors.h"
#include "streams/applet_record.h"

namespace {

// One singly linked list per capability bit, in the order the plug-ins joined; head is null while
// the list is empty.
struct CapabilityList {
    uint32_t bit;
    cxPluginNode *head;
};

// A list entry as the lists keep it: the public node first, then whether
// the plug-in joined this list only because a call named it (it then serves
// only calls that name it; its other lists are not concerned).
struct CapabilityEntry {
    cxPluginNode node;
    int namedOnly;
};
// EntryOf turns a node pointer back into its entry, and free(EntryOf(node)) releases the whole
// calloc block, which is only valid while the node is the first member.
static_assert(offsetof(CapabilityEntry, node) == 0, "entries are walked as nodes");

CapabilityEntry *EntryOf(cxPluginNode *node) { return reinterpret_cast<CapabilityEntry *>(node); }

// Only these seven bits have lists; for any other bit, such as the adapter capabilities, FindList
// gives null, the add and remove calls answer ERR_WRONGUSAGE, and GetCapabilityList answers null.
CapabilityList g_lists[] = {
    {CX_CAP_IMAGELOADER, nullptr}, {CX_CAP_ANIMLOADER, nullptr},  {CX_CAP_SOUNDLOADER, nullptr},
    {CX_CAP_VIDEO, nullptr},       {CX_CAP_FILEADAPTER, nullptr}, {CX_CAP_DIRADAPTER, nullptr},
    {CX_CAP_NETWORKADAPTER, nullptr},
};

// Read by other threads too: whoever wakes the main thread asks the
// display adapter to wake its loop.
std::atomic<cxPlugin *> g_displayAdapter{nullptr};
cxPlugin *g_requesterAdapter = nullptr;
cxPlugin *g_timerAdapter = nullptr;
cxPlugin *g_audioAdapter = nullptr;
uint32_t g_audioBufferFrames = 2048;
uint32_t g_audioChannels = 8;
// Channel count used when an audio adapter registers without tag 2; SetDefaultAudioChannels turns
// 0 into 8.
uint32_t g_defaultAudioChannels = 8;
// When set, every adapter registration first requires CheckAppletVersion(applet, 6, 0).
const cxApplet *g_applet = nullptr;
// Stored as 0 or 1; apart from an audio adapter updating itself, adapters register only while this
// is 1.
int g_startupPhase = 0;
// Told each time the display or requester slot is filled or cleared, with nullptr on clear.
cxDisplayAdapterHook g_displayAdapterHook = nullptr;

void TellDisplayAdapter(uint32_t capability, cxPlugin *adapter) {
    if (g_displayAdapterHook) g_displayAdapterHook(capability, adapter);
}

CapabilityList *FindList(uint32_t bit) {
    for (CapabilityList &list : g_lists) {
        if (list.bit == bit) return &list;
    }
    return nullptr;
}

// Case-insensitive, and the lengths must match, so the word "png" does not match the name "pngx";
// an empty word equals only an empty name.
bool WordEquals(std::string_view word, const char *name) {
    const size_t n = strlen(name);
    return word.size() == n && (n == 0 || StrNCompareNoCase(word.data(), name, n) == 0);
}


// Calls f(word) for each "|"-separated word; stops when f answers true.
template <class F>
bool AnyWord(const char *list, F f) {
    // The list "a||b" yields "a", "", "b"; a list without a bar yields itself once, since substr
    // up to npos takes the rest.
    std::string_view rest(list);
    for (;;) {
        size_t bar = rest.find('|');
        if (f(rest.substr(0, bar))) return true;
        if (bar == std::string_view::npos) return false;
        rest.remove_prefix(bar + 1);
    }
}


int CheckAdapterRegistration(cxPlugin *plugin, uint32_t capability) {
    // Checked before the plug-in, so an old applet gives ERR_OLDAPPLET even for a null plug-in.
    if (g_applet && !CheckAppletVersion(g_applet, 6, 0)) return ERR_OLDAPPLET;
    if (!plugin || !(plugin->capabilities & capability)) return ERR_WRONGUSAGE;
    return 0;
}

}  // namespace

extern "C" cxPluginNode *GetCapabilityList(uint32_t capability) {
    CapabilityList *list = FindList(capability);
    return list ? list->head : nullptr;
}

extern "C" int HasCapabilityEntry(const cxPlugin *plugin, uint32_t capability) {
    for (cxPluginNode *n = GetCapabilityList(capability); n; n = n->next) {
        if (n->plugin == plugin) return 1;
    }
    return 0;
}

namespace {

// Appends plugin to the list unless it is there. A plug-in that adds
// itself serves every call from then on; one a call named keeps serving as
// it did when it was there already.
int AddEntry(cxPlugin *plugin, uint32_t capability, bool named) {
    // The walk keeps a pointer to the link itself, so when the plug-in is absent tail ends on the
    // null link and the new entry is appended at the end, keeping the order.
    CapabilityList *list = FindList(capability);
    if (!list || !plugin) return ERR_WRONGUSAGE;
    cxPluginNode **tail = &list->head;
    for (; *tail; tail = &(*tail)->next) {
        if ((*tail)->plugin != plugin) continue;
        // A self-add clears the named-only mark of an existing entry; a named add never sets it on
        // an entry already there.
        if (!named) EntryOf(*tail)->namedOnly = 0;
        return 0;
    }
    // calloc leaves next null, so the new entry ends the list.
    auto *entry = static_cast<CapabilityEntry *>(calloc(1, sizeof(CapabilityEntry)));
    if (!entry) return ERR_MEM;
    entry->node.plugin = plugin;
    entry->namedOnly = named ? 1 : 0;
    *tail = &entry->node;
    return 0;
}

}  // namespace

extern "C" int AddCapabilityEntry(cxPlugin *plugin, uint32_t capability) { return AddEntry(plugin, capability, false); }

extern "C" int AddNamedCapabilityEntry(cxPlugin *plugin, uint32_t capability) {
    return AddEntry(plugin, capability, true);
}

extern "C" int IsServingOnlyWhenNamed(const cxPlugin *plugin, uint32_t capability) {
    if (!plugin) return 0;
    // The plug-in-wide flag overrides the list mark; a plug-in not in the list answers 0.
    if (plugin->onlyWhenNamed) return 1;
    for (cxPluginNode *n = GetCapabilityList(capability); n; n = n->next)
        if (n->plugin == plugin) return EntryOf(n)->namedOnly;
    return 0;
}

extern "C" int IsPluginSelected(const cxPlugin *plugin, uint32_t capability, const char *list) {
    if (!plugin || plugin->disabled) return 0;
    const char *name = GetLoaderName(reinterpret_cast<uintptr_t>(plugin));
    if (!MatchLoaderList(list, name, 1)) return 0;
    // With the list "plugin" and a named-only plug-in, MatchLoaderList succeeds through the
    // "plugin" word but IsLoaderNamed fails, so the answer is 0.
    return !IsServingOnlyWhenNamed(plugin, capability) || IsLoaderNamed(list, name);
}

extern "C" int RemoveCapabilityEntry(cxPlugin *plugin, uint32_t capability) {
    CapabilityList *list = FindList(capability);
    if (!list) return ERR_WRONGUSAGE;
    // Removes every entry of the plug-in, not just the first; a plug-in not in the list still
    // answers 0.
    for (cxPluginNode **p = &list->head; *p;) {
        if ((*p)->plugin == plugin) {
            cxPluginNode *gone = *p;
            *p = gone->next;
            free(EntryOf(gone));
        } else {
            p = &(*p)->next;
        }
    }
    return 0;
}

extern "C" void RemovePluginHooks(cxPlugin *plugin) {
    if (!plugin) return;
    // Clears the lists, the hooks and each adapter slot the plug-in holds; only display and
    // requester changes go to the hook.
    for (CapabilityList &list : g_lists) RemoveCapabilityEntry(plugin, list.bit);
    RemovePluginHookEntries(plugin);
    if (g_displayAdapter == plugin) {
        g_displayAdapter = nullptr;
        TellDisplayAdapter(CX_CAP_DISPLAYADAPTER, nullptr);
    }
    if (g_requesterAdapter == plugin) {
        g_requesterAdapter = nullptr;
        TellDisplayAdapter(CX_CAP_REQUESTERADAPTER, nullptr);
    }
    if (g_timerAdapter == plugin) g_timerAdapter = nullptr;
    if (g_audioAdapter == plugin) g_audioAdapter = nullptr;
}

extern "C" int IsDefaultLoaderList(const char *list) {
    // Null, empty, or "default" in any case all count as the default list.
    return !list || !*list || StrCompareNoCase(list, "default") == 0;
}

extern "C" int IsLoaderKeyword(const char *name) {
    return StrCompareNoCase(name, "native") == 0 || StrCompareNoCase(name, "inbuilt") == 0 ||
           StrCompareNoCase(name, "plugin") == 0;
}

extern "C" intptr_t OsCallPluginStub(cxPluginFunc entry, ...) {
    (void)entry;
    return 0;
}

// With the list "png|plugin" and allowPluginKeyword set, a module name that is not a keyword
// matches through the "plugin" word, while the name "native" matches only if "native" itself is
// listed.
extern "C" int MatchLoaderList(const char *list, const char *name, int allowPluginKeyword) {
    if (IsDefaultLoaderList(list)) return 1;
    if (!name) return 0;
    const bool keyword = IsLoaderKeyword(name);
    return AnyWord(list, [&](std::string_view word) {
        if (WordEquals(word, name)) return true;
        return !keyword && allowPluginKeyword && WordEquals(word, "plugin");
    });
}

extern "C" int IsLoaderNamed(const char *list, const char *name) {
    // Unlike MatchLoaderList, the default list names nobody, and the "plugin" word does not count.
    if (IsDefaultLoaderList(list) || !name) return 0;
    return AnyWord(list, [&](std::string_view word) { return WordEquals(word, name); });
}

extern "C" const char *GetLoaderName(uintptr_t loader) {
    // Handles 0 and 1 stand for the two keywords; any other value is read as a plug-in pointer,
    // and a null module name gives "".
    if (loader == 0) return "inbuilt";
    if (loader == 1) return "native";
    const cxPlugin *plugin = reinterpret_cast<const cxPlugin *>(loader);
    return plugin->moduleName ? plugin->moduleName : "";
}

extern "C" void SetPluginApplet(const cxApplet *applet) { g_applet = applet; }
extern "C" const cxApplet *GetPluginApplet(void) { return g_applet; }
extern "C" void SetPluginStartupPhase(int on) { g_startupPhase = on != 0; }
extern "C" int IsPluginStartupPhase(void) { return g_startupPhase; }

extern "C" int RegisterDisplayAdapter(cxPlugin *plugin, uint32_t flags, const cxTagItem *tags) {
    if (int err = CheckAdapterRegistration(plugin, CX_CAP_DISPLAYADAPTER)) return err;
    const cxPlugin *installed = g_displayAdapter.load();
    // Outside the startup phase, or when the installed adapter carries CX_DISPLAY_EXCLUSIVE,
    // registration is refused with nothing changed.
    if (!g_startupPhase || (installed && (installed->displayFlags & CX_DISPLAY_EXCLUSIVE))) return ERR_SETADAPTER;
    plugin->displayFlags = flags;
    // Default pixel format; tag 1 replaces it. The tags end at tag 0 or when tags is null.
    plugin->pixelFormat = 10;
    for (const cxTagItem *t = tags; t && t->tag; t++) {
        switch (t->tag) {
        case 1: plugin->pixelFormat = static_cast<uint32_t>(t->data); break;
        case 2: plugin->drawFlags = static_cast<uint32_t>(t->data); break;
        case 3: plugin->tag = static_cast<uint32_t>(t->data); break;
        default: break;
        }
    }
    // The adapter's bitmaps are the process's bitmaps.
    OsSetPixelFormat(plugin->pixelFormat);
    // Stored before the hook runs, so a hook that calls GetDisplayAdapter sees the new adapter.
    g_displayAdapter = plugin;
    TellDisplayAdapter(CX_CAP_DISPLAYADAPTER, plugin);
    return 0;
}

extern "C" int RegisterRequesterAdapter(cxPlugin *plugin, uint32_t flags) {
    if (int err = CheckAdapterRegistration(plugin, CX_CAP_REQUESTERADAPTER)) return err;
    // An installed requester adapter with bit 1 set in its flags refuses any replacement, itself
    // included.
    if (!g_startupPhase || (g_requesterAdapter && (g_requesterAdapter->requesterFlags & 1))) return ERR_SETADAPTER;
    plugin->requesterFlags = flags;
    g_requesterAdapter = plugin;
    TellDisplayAdapter(CX_CAP_REQUESTERADAPTER, plugin);
    return 0;
}

extern "C" int RegisterTimerAdapter(cxPlugin *plugin, uint32_t flags) {
    if (int err = CheckAdapterRegistration(plugin, CX_CAP_TIMERADAPTER)) return err;
    if (!g_startupPhase || (g_timerAdapter && (g_timerAdapter->timerFlags & 1))) return ERR_SETADAPTER;
    plugin->timerFlags = flags;
    g_timerAdapter = plugin;
    return 0;
}

extern "C" int RegisterAudioAdapter(cxPlugin *plugin, uint32_t flags, const cxTagItem *tags) {
    if (int err = CheckAdapterRegistration(plugin, CX_CAP_AUDIOADAPTER)) return err;
    // A registered adapter calling again with flags bit 2 works outside the startup phase too;
    // only a positive tag 1 changes anything, while flags and channels stay as they were.
    if ((flags & 2) && g_audioAdapter == plugin) {
        // Only the buffer size may change later.
        for (const cxTagItem *t = tags; t && t->tag; t++)
            if (t->tag == 1 && t->data > 0) g_audioBufferFrames = static_cast<uint32_t>(t->data);
        return 0;
    }
    if (!g_startupPhase || (g_audioAdapter && (g_audioAdapter->audioFlags & 1))) return ERR_SETADAPTER;
    // Frames start at 2048, not at the current value. For tags {1: 4096}, {2: 0} the answer is
    // ERR_WRONGUSAGE, and nothing is stored because every tag is checked before the globals
    // change.
    uint32_t frames = 2048, channels = g_defaultAudioChannels;
    for (const cxTagItem *t = tags; t && t->tag; t++) {
        if (t->tag == 1 && t->data > 0) frames = static_cast<uint32_t>(t->data);
        if (t->tag == 2) {
            if (t->data <= 0) return ERR_WRONGUSAGE;
            channels = static_cast<uint32_t>(t->data);
        }
    }
    if (channels == 0) return ERR_WRONGUSAGE;
    plugin->audioFlags = flags;
    g_audioAdapter = plugin;
    g_audioBufferFrames = frames;
    g_audioChannels = channels;
    return 0;
}

// Either out pointer may be null; the values are kept even while no adapter is set.
extern "C" cxPlugin *GetAudioAdapter(uint32_t *bufferFrames, uint32_t *channels) {
    if (bufferFrames) *bufferFrames = g_audioBufferFrames;
    if (channels) *channels = g_audioChannels;
    return g_audioAdapter;
}

extern "C" void SetDefaultAudioChannels(uint32_t channels) { g_defaultAudioChannels = channels ? channels : 8; }

extern "C" cxPlugin *GetDisplayAdapter(void) { return g_displayAdapter; }
extern "C" void SetDisplayAdapterHook(cxDisplayAdapterHook hook) { g_displayAdapterHook = hook; }
extern "C" cxPlugin *GetRequesterAdapter(void) { return g_requesterAdapter; }
extern "C" cxPlugin *GetTimerAdapter(void) { return g_timerAdapter; }

extern "C" void ForgetCapabilityLists(void) {
    for (CapabilityList &list : g_lists) {
        while (list.head) {
            cxPluginNode *next = list.head->next;
            free(EntryOf(list.head));
            list.head = next;
        }
    }
    // exchange reads and clears the slot in one atomic step, and the hook is told only when an
    // adapter was set.
    if (g_displayAdapter.exchange(nullptr)) TellDisplayAdapter(CX_CAP_DISPLAYADAPTER, nullptr);
    if (g_requesterAdapter) {
        g_requesterAdapter = nullptr;
        TellDisplayAdapter(CX_CAP_REQUESTERADAPTER, nullptr);
    }
    g_timerAdapter = g_audioAdapter = nullptr;
}

namespace {
cxNamedAdapterHook g_namedAdapterHook = nullptr;
}

extern "C" void SetNamedAdapterHook(cxNamedAdapterHook hook) { g_namedAdapterHook = hook; }

extern "C" int AddNamedAdapterList(const char *list, uint32_t capability) {
    // Answers 0 without a hook or for a default list; otherwise answers whatever the hook returns.
    if (!g_namedAdapterHook || IsDefaultLoaderList(list)) return 0;
    return g_namedAdapterHook(list, capability);
}
