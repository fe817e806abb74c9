// What the opened plug-ins offer, as every subsystem sees it: the lists of
// plug-ins by capability (loaders and adapters), the display, requester
// and timer adapters, the rules that choose a loader or adapter from a
// "loader" or "adapter" option, and calling a plug-in's entry points. The
// shell's plug-in manager fills it; subsystems only read it.
#pragma once

#include <stdint.h>

#include "include/calyxtone/cxplugin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- capability lists ---- */

/* The list of image loaders (0x4), anim loaders (0x8), sound loaders (0x10),
   video decoders (0x40), file (0x4000), directory (0x8000) or network
   adapters (0x40000); null for any other bit. */
cxPluginNode *GetCapabilityList(uint32_t capability);
/* 0, 1000, or 1055 for a bit without a list. Adding twice is harmless. A
   plug-in added this way serves every call of the capability. */
int AddCapabilityEntry(cxPlugin *plugin, uint32_t capability);
/* The same for a plug-in a "loader" or "adapter" option named: appended, it
   serves only the calls that name it (on this list alone); already on the
   list, it keeps serving as before. */
int AddNamedCapabilityEntry(cxPlugin *plugin, uint32_t capability);
/* 1 when the plug-in serves the capability only where a call names it: it
   joined the list by being named, or its serve-only-when-named word is
   set. */
int IsServingOnlyWhenNamed(const cxPlugin *plugin, uint32_t capability);
/* 1 when a call with this loader or adapter list may ask the plug-in of
   the capability's list: enabled, selected by the list (the word "plugin"
   selects every plug-in), and named by it when it serves only when named. */
int IsPluginSelected(const cxPlugin *plugin, uint32_t capability, const char *list);
int RemoveCapabilityEntry(cxPlugin *plugin, uint32_t capability);
int HasCapabilityEntry(const cxPlugin *plugin, uint32_t capability);
/* Out of every capability list and adapter slot; its hooks go too. */
void RemovePluginHooks(cxPlugin *plugin);
/* Empties every list and forgets the adapters (once every plug-in is closed). */
void ForgetCapabilityLists(void);

/* ---- choice of loaders and adapters ---- */

int MatchLoaderList(const char *list, const char *name, int allowPluginKeyword);
int IsLoaderNamed(const char *list, const char *name);
/* 0 "inbuilt", 1 "native", any other value is a cxPlugin record: its module
   name. */
const char *GetLoaderName(uintptr_t loader);
/* 1 for an absent list, "" or "default" (no restriction). */
int IsDefaultLoaderList(const char *list);
/* 1 for the words "native", "inbuilt" and "plugin". */
int IsLoaderKeyword(const char *name);

/* Adds the plug-ins a "|"-list names to a capability's list; those it
   appends serve only calls that name them (AddNamedCapabilityEntry). The plug-in manager (shell) knows the open
   plug-ins and installs the function; without it nothing is added. 0 or
   1000. */
typedef int (*cxNamedAdapterHook)(const char *list, uint32_t capability);
void SetNamedAdapterHook(cxNamedAdapterHook hook);
int AddNamedAdapterList(const char *list, uint32_t capability);

/* ---- adapters ---- */

/* The applet record the adapter registration checks versions against (null:
   treat the applet as version 8.0). */
struct cxApplet;
void SetPluginApplet(const struct cxApplet *applet);
const struct cxApplet *GetPluginApplet(void);
/* While set, adapters may be registered. */
void SetPluginStartupPhase(int on);
int IsPluginStartupPhase(void);
int RegisterDisplayAdapter(cxPlugin *plugin, uint32_t flags, const cxTagItem *tags);
int RegisterRequesterAdapter(cxPlugin *plugin, uint32_t flags);
int RegisterTimerAdapter(cxPlugin *plugin, uint32_t flags);
/* The audio adapter (capability 0x10000): flag 1 keeps later adapters
   out; tag 1 sets its buffer frames (default 2048), tag 2 its channel
   count (default the player's, SetDefaultAudioChannels). With flag 2 an
   adapter already registered changes only its buffer frames. 1566 for an
   applet older than 6.0, 1055 without the capability or for a channel
   count below 1, 1518 outside the start-up or beside an exclusive one. */
int RegisterAudioAdapter(cxPlugin *plugin, uint32_t flags, const cxTagItem *tags);
cxPlugin *GetAudioAdapter(uint32_t *bufferFrames, uint32_t *channels);
void SetDefaultAudioChannels(uint32_t channels);
cxPlugin *GetDisplayAdapter(void);
/* Told the display or the requester adapter (capability
   CX_CAP_DISPLAYADAPTER or CX_CAP_REQUESTERADAPTER; null: none) each time
   it changes: when one registers in the start-up phase and when its
   plug-in's hooks are removed. The display layer chooses its output and
   requester drivers there (its installer sets the hook). */
typedef void (*cxDisplayAdapterHook)(uint32_t capability, cxPlugin *adapter);
void SetDisplayAdapterHook(cxDisplayAdapterHook hook);
cxPlugin *GetRequesterAdapter(void);
cxPlugin *GetTimerAdapter(void);

/* ---- calling entry points ---- */

/* Stands in for an entry point of a plug-in whose calling-convention word
   is 2: such functions cannot be called on this platform. Does nothing and
   answers 0. */
intptr_t OsCallPluginStub(cxPluginFunc entry, ...);

#ifdef __cplusplus
}

#include <type_traits>
#include <utility>

// Calls an entry point of a plug-in record: through OsCallPluginStub (which
// answers 0) when the plug-in cannot be called, and also answers 0 for an
// empty slot.
template <class R, class... P, class... A>
R CallPluginEntry(const cxPlugin *plugin, R (*entry)(P...), A &&...args) {
    if (!entry || !plugin || plugin->callingConvention == CX_CALLCONV_UNCALLABLE) {
        OsCallPluginStub(reinterpret_cast<cxPluginFunc>(entry));
        if constexpr (std::is_void_v<R>)
            return;
        else
            return R{};
    }
    return entry(std::forward<A>(args)...);
}

// Offers a call to the plug-ins of a capability's list that its loader or
// adapter list lets serve (IsPluginSelected), in list order, after the
// plug-ins the list names were appended (AddNamedAdapterList). visit(plugin)
// answers true when the plug-in took the call, which ends the walk. 0, or
// 1000 when a named plug-in could not be appended.
template <class Visit>
int ForEachSelectedPlugin(const char *list, uint32_t capability, Visit &&visit) {
    if (int err = AddNamedAdapterList(list, capability)) return err;
    for (cxPluginNode *n = GetCapabilityList(capability); n; n = n->next)
        if (IsPluginSelected(n->plugin, capability, list) && visit(n->plugin)) return 0;
    return 0;
}
#endif
