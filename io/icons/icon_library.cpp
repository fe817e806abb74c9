// The "icon" library: icon objects built from brushes and image files,
// loaded from and saved to icon files, and edited entry by entry.
#include <cstdlib>

#include "errors/errors.h"
#include "engine/runtime/runtime.h"
#include "io/icons/app_icons.h"
#include "io/icons/icons.h"

namespace {

cxObjectList g_icons = {CX_OBJ_ICON, ERR_FINDICON, nullptr, nullptr};

// Frees a list of entries under construction however the command leaves.
struct EntryListHolder {
    cxIconEntry *list = nullptr;
    ~EntryListHolder() { FreeIconEntries(list); }
    cxIconEntry *release() {
        cxIconEntry *l = list;
        list = nullptr;
        return l;
    }
};

// err comes from FindIconObject, and the icon may be null when err is nonzero. Callers read their
// other arguments before checking it, so argument errors come first.
cxIcon *IconArg(lua_State *L, int index, int *err) {
    cxObjectID id;
    GetObjectIDArg(&id, L, index);
    cxIcon *icon = nullptr;
    *err = FindIconObject(id, &icon);
    return icon;
}

// An explicit ID replaces the icon with that number. A nil (automatic) ID frees nothing.
void FreeIconById(lua_State *L, const cxOptionalNumber &id) {
    if (id.wasNil) return;
    if (cxObjectHeader *old = LookupObject(&g_icons, cxObjectID{id.value, nullptr}))
        FreeIconObject(L, reinterpret_cast<cxIcon *>(old));
}

// Appends a new icon holding the entries; pushes its ID when it is automatic.
int AddIcon(lua_State *L, const cxOptionalNumber &id, EntryListHolder &entries) {
    auto *icon = static_cast<cxIcon *>(calloc(1, sizeof(cxIcon)));
    if (!icon) return ERR_MEM;
    InitObjectHeader(&icon->header, CX_OBJ_ICON, id.value, id.wasNil);
    icon->entries = entries.release();
    AddObject(&g_icons, &icon->header);
    return id.wasNil ? PushObjectID(L, GetObjectID(&icon->header)) : 0;
}

int LoadIcon(lua_State *L, const cxOptionalNumber &id, const char *file, const char *loaders, const char *adapters) {
    // The old icon under this ID is freed before loading, so a failed load leaves no icon under
    // the ID.
    FreeIconById(L, id);
    PrintStatusMessage(GetMessageText(CX_MSG_LOADING_ICON), file, 1);
    const cxProgressLineEnd endLine;
    EntryListHolder entries;
    if (int err = LoadIconFile(file, loaders, adapters, &entries.list)) return err;
    int r = AddIcon(L, id, entries);
    // A result below 1000 is a success here (0, or the one pushed ID), so the done message is
    // printed only then.
    if (r < 1000) PrintDoneMessage();
    return r;
}

// The preloading kernel tag, passed to AddIconEntry.
int Deferred(lua_State *L) {
    int preloading = 0;
    GetKernelTags(L, CX_KTAG_PRELOADING, &preloading, CX_KTAG_END);
    return preloading;
}

int CmdCreateIcon(lua_State *L) {
    CheckArgCount(L, 2, 2, 8, 0);
    cxOptionalNumber id;
    GetOptionalNumberArg(&id, L, 1);
    luaL_checktable(L, 2);
    FreeIconById(L, id);
    EntryListHolder entries;
    // Entries are read from t[0] upward until the first nil. An element that is not a table gives
    // ERR_TABLEORNIL, and no entries at all gives ERR_WRONGUSAGE. An icon with the same explicit
    // ID is already freed before this loop runs.
    for (int i = 0;; i++) {
        lua_rawgeti(L, 2, i);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        if (!lua_istable(L, -1)) return ERR_TABLEORNIL;
        int position = 0;
        if (int err = AddIconEntry(L, lua_gettop(L), &entries.list, Deferred(L), &position)) return err;
        lua_pop(L, 1);
    }
    if (!entries.list) return ERR_WRONGUSAGE;
    return AddIcon(L, id, entries);
}

int CmdLoadIcon(lua_State *L) {
    CheckArgCount(L, 2, 3, 8, 0);
    cxOptionalNumber id;
    GetOptionalNumberArg(&id, L, 1);
    const char *file = GetFileNameArg(L, 2, 0, nullptr);
    // Both strings start empty, and the options table is optional.
    char loader[256] = "", adapter[256] = "";
    if (!lua_isnoneornil(L, 3)) {
        luaL_checktable(L, 3);
        GetTableString(L, 3, "loader", loader, sizeof loader, nullptr);
        GetTableString(L, 3, "adapter", adapter, sizeof adapter, nullptr);
    }
    return LoadIcon(L, id, file, loader, adapter);
}

int CmdSaveIcon(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    int err;
    cxIcon *icon = IconArg(L, 1, &err);
    const char *file = luaL_checklstring(L, 2, nullptr);
    if (err) return err;
    return SaveIconFile(icon->entries, file);
}

int CmdFreeIcon(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    int err;
    cxIcon *icon = IconArg(L, 1, &err);
    if (err) return err;
    FreeIconObject(L, icon);
    return 0;
}

int CmdAddIconImage(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    int err;
    cxIcon *icon = IconArg(L, 1, &err);
    luaL_checktable(L, 2);
    if (err) return err;
    int position = 0;
    if (int e = AddIconEntry(L, 2, &icon->entries, Deferred(L), &position)) return e;
    lua_pushnumber(L, position);
    return 1;
}

int CmdRemoveIconImage(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    int err;
    cxIcon *icon = IconArg(L, 1, &err);
    int position = luaL_checkint(L, 2);
    if (err) return err;
    const int count = CountIconEntries(icon->entries);
    // Positions start at 1. Removing the only entry is refused, so an icon keeps at least one
    // entry, as CreateIcon also requires.
    if (count == 0 || position < 1 || position > count) return ERR_ICONENTRY;
    if (count == 1) return ERR_WRONGUSAGE;
    cxIconEntry **at = &icon->entries;
    for (int i = 1; i < position; i++) at = &(*at)->next;
    cxIconEntry *gone = *at;
    *at = gone->next;
    FreeIconEntry(gone);
    return 0;
}

int CmdSetStandardIconImage(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    int err;
    cxIcon *icon = IconArg(L, 1, &err);
    int position = luaL_checkint(L, 2);
    if (err) return err;
    // Position 0 clears the standard mark on every entry; otherwise only that entry gets it.
    // Example: with 3 entries, position 2 gives marks 0, 1, 0.
    if (position != 0 && (position < 1 || position > CountIconEntries(icon->entries))) return ERR_ICONENTRY;
    int i = 1;
    for (cxIconEntry *e = icon->entries; e; e = e->next, i++) e->standard = i == position ? 1 : 0;
    return 0;
}

const luaL_reg kCommands[] = {
    {"CreateIcon", CmdCreateIcon},
    {"LoadIcon", CmdLoadIcon},
    {"SaveIcon", CmdSaveIcon},
    {"FreeIcon", CmdFreeIcon},
    {"AddIconImage", CmdAddIconImage},
    {"RemoveIconImage", CmdRemoveIconImage},
    {"SetStandardIconImage", CmdSetStandardIconImage},
    {nullptr, nullptr},
};

} // namespace

extern "C" cxObjectList *GetIconList(void) { return &g_icons; }

extern "C" int FindIconObject(cxObjectID id, cxIcon **out) {
    cxObjectHeader *h = nullptr;
    int err = FindObject(&g_icons, id, &h);
    *out = reinterpret_cast<cxIcon *>(h);
    return err;
}

// The icon leaves the list before its entries, attached data and memory are freed.
extern "C" void FreeIconObject(lua_State *L, cxIcon *icon) {
    RemoveObject(&g_icons, &icon->header);
    FreeIconEntries(icon->entries);
    FreeObjectDataList(L, icon->header.data);
    free(icon);
}

extern "C" int LoadIconObject(lua_State *L, int32_t number, const char *file, const char *loaders,
                              const char *adapters) {
    // An explicit number, never automatic, so no ID is pushed.
    return LoadIcon(L, cxOptionalNumber{number, 0}, file, loaders, adapters);
}

extern "C" void FreeIconObjects(lua_State *L) {
    while (g_icons.first) FreeIconObject(L, reinterpret_cast<cxIcon *>(g_icons.first));
    FreeAppIcons();
}

extern "C" int OpenIconLibrary(lua_State *L) {
    luaL_openlib(L, nullptr, kCommands, 0);
    if (int err = AddCommandLibrary(kCommands, "icon")) return err;
    // The object list is registered only after the command library is added without error.
    RegisterObjectList(&g_icons);
    return 0;
}
