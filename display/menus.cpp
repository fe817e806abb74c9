/*
 * Menu objects: CmdCreateMenu turns a nested script table into a linked tree of cxMenuItem nodes
 * through BuildMenuTree and BuildEntry, which call each other one level down, and keeps the tree
 * in a cxMenu on the g_menus object list. A tree has at most three levels: the strip, its menus
 * and their submenus. The item commands find a display by id, then an item of the menu attached to
 * it by item id, and set or read flags kept in the item itself. A menu attached to any display can
 * be neither freed nor replaced; FreeAllMenus empties the list at clean-up.
 */
#include "display/menus.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "display/display_record.h"
#include "display/driver.h"
#include "errors/error_codes.h"
#include "errors/errors.h"
#include "engine/plugins/plugin_registry.h"
#include "engine/runtime/args.h"
#include "engine/runtime/table_fields.h"

namespace {

cxObjectList g_menus = {CX_OBJECT_MENU, ERR_FINDMENU, nullptr, nullptr};

// X11 keeps no menu item states: the items hold them.
void KeepState(cxMenuItem *item, uint32_t set, uint32_t clear) { item->flags = (item->flags | set) & ~clear; }

// Null for a null string or a failed malloc. OptionalString passes only strings from lua_tostring
// of a string or number, so null there means out of memory.
char *CopyString(const char *s) {
    if (!s) return nullptr;
    const size_t n = strlen(s) + 1;
    auto *out = static_cast<char *>(malloc(n));
    if (out) memcpy(out, s, n);
    return out;
}

// Reads an optional string field; ERR_STRINGEXPECTED for another type.
int OptionalString(lua_State *L, int table, const char *key, char **out) {
    lua_pushstring(L, key);
    lua_gettable(L, table);
    const int t = lua_type(L, -1);
    int err = 0;
    if (t == LUA_TSTRING || t == LUA_TNUMBER) {
        *out = CopyString(lua_tostring(L, -1));
        if (!*out) err = ERR_MEM;
    } else if (t != LUA_TNIL) {
        err = ERR_STRINGEXPECTED;
    }
    lua_settop(L, -2);
    return err;
}

// Index 0 of the entry holds the label and index 1 an optional child table. A nil label is allowed
// only below the strip, where it makes a separator; strip entries need a non-empty string. For
// example, at depth 1 an entry with nothing at index 0 becomes a separator.
int BuildEntry(lua_State *L, int entry, int depth, cxMenuItem **out) {
    lua_rawgeti(L, entry, 0);
    const int labelType = lua_type(L, -1);
    const char *label = nullptr;
    size_t length = 0;
    if (labelType == LUA_TNIL && depth > 0) {
        // a separator
    } else if (labelType != LUA_TSTRING) {
        lua_settop(L, -2);
        return ERR_STRINGEXPECTED;
    } else {
        label = lua_tostring(L, -1);
        length = lua_strlen(L, -1);
        if (depth == 0 && length == 0) {
            lua_settop(L, -2);
            return ERR_WRONGUSAGE;
        }
    }
    // The label and its terminator share the item's allocation, so freeing the item frees the
    // label too.
    auto *item = static_cast<cxMenuItem *>(calloc(1, sizeof(cxMenuItem) + (label ? length + 1 : 0)));
    if (!item) {
        lua_settop(L, -2);
        return ERR_MEM;
    }
    if (label) {
        char *text = reinterpret_cast<char *>(item + 1);
        memcpy(text, label, length + 1);
        item->label = text;
    }
    lua_settop(L, -2);

    lua_rawgeti(L, entry, 1);
    const int childType = lua_type(L, -1);
    int err = 0;
    // An entry with a child table is a submenu heading: its flags, id and hotkey are not read. A
    // failed child build leaves children null, because BuildMenuTree clears *out first.
    if (childType == LUA_TTABLE) {
        // Entries at depth 2 cannot open a further level, which caps the tree at three levels.
        if (depth == 2)
            err = ERR_MENUCOMPLEXITY;
        else
            err = BuildMenuTree(L, lua_gettop(L), depth + 1, &item->children);
        lua_settop(L, -2);
    } else if (childType != LUA_TNIL) {
        lua_settop(L, -2);
        err = ERR_TABLEORNIL;
    } else {
        lua_settop(L, -2);
        // Read by hand: a reader that raises would lose the tree built so far.
        lua_pushstring(L, "flags");
        lua_gettable(L, entry);
        const int type = lua_type(L, -1);
        if (type == LUA_TNUMBER)
            item->flags = uint32_t(int32_t(lua_tonumber(L, -1)));
        else if (type != LUA_TNIL)
            err = ERR_NUMTABLEARG;
        lua_settop(L, -2);
        if (!err && (item->flags & CX_MENU_TOGGLE) && (item->flags & CX_MENU_RADIO)) err = ERR_RADIOTOGGLEMENU;
        if (!err) err = OptionalString(L, entry, "id", &item->id);
        if (!err) err = OptionalString(L, entry, "hotkey", &item->hotkey);
    }
    // FreeMenuTree takes the item with whatever children, id and hotkey were already stored in it.
    if (err) {
        FreeMenuTree(item);
        return err;
    }
    *out = item;
    return 0;
}

// The item-state commands' common checks; *item on success.
int ResolveItem(lua_State *L, cxDisplay **display, cxMenuItem **item, cxMenuItem **group) {
    // The checks run in a fixed order, and the first one that fails gives the error: driver
    // support for menus, a non-zero display id, an existing display, an attached menu, an open
    // window, then not fullscreen.
    CheckArgCount(L, 2, 2, 0, 0);
    if (!(DisplayDriver()->rules & CX_DRIVER_MENUS)) return ERR_DISPLAYADAPTERSUPPORT;
    cxObjectID id;
    GetObjectIDArg(&id, L, 1);
    const char *itemId = GetStringArgChecked(L, 2, nullptr, 0, nullptr);
    if (!id.pointer && id.number == 0) return ERR_NOCONTEXTMENU;
    cxDisplay *d = nullptr;
    if (int err = FindDisplay(id, &d)) return err;
    if (!d->menu) return ERR_NOMENU;
    if (d->os.state == CX_DISPLAY_CLOSED) return ERR_CLOSEDDISPLAY;
    if (d->os.fullscreen) return ERR_FULLSCREEN;
    // The whole tree is searched depth first, so when ids repeat, the first match in that order is
    // the one changed.
    cxMenuItem *found = FindMenuItem(d->menu->root, itemId, group);
    if (!found) {
        SetErrorDetail(itemId);
        return ERR_FINDMENUITEM;
    }
    *display = d;
    *item = found;
    return 0;
}

int SetItemState(lua_State *L, uint32_t set, uint32_t clear, bool needsToggle, bool refuseRadio) {
    cxDisplay *d = nullptr;
    cxMenuItem *item = nullptr, *group = nullptr;
    if (int err = ResolveItem(L, &d, &item, &group)) return err;
    const bool toggleOrRadio = item->flags & (CX_MENU_TOGGLE | CX_MENU_RADIO);
    if (needsToggle && !toggleOrRadio) return ERR_WRONGUSAGE;
    // Deselecting a radio item is refused: a run's selection moves only when another item of the
    // run is selected.
    if (refuseRadio && (item->flags & CX_MENU_RADIO)) return ERR_WRONGUSAGE;
    // The run starts at the group head and ends at the first non-radio sibling. For example, with
    // radio siblings A, B and C, selecting B clears A and C.
    if ((set & CX_MENU_SELECTED) && (item->flags & CX_MENU_RADIO)) {
        // One item of a radio run is selected at a time.
        for (cxMenuItem *i = group; i && (i->flags & CX_MENU_RADIO); i = i->next)
            if (i != item) KeepState(i, 0, CX_MENU_SELECTED);
    }
    KeepState(item, set, clear);
    return 0;
}

int QueryItemState(lua_State *L, uint32_t bit, bool needsToggle) {
    cxDisplay *d = nullptr;
    cxMenuItem *item = nullptr, *group = nullptr;
    if (int err = ResolveItem(L, &d, &item, &group)) return err;
    if (needsToggle && !(item->flags & (CX_MENU_TOGGLE | CX_MENU_RADIO))) return ERR_WRONGUSAGE;
    // Pushes 1 or 0 and returns one result.
    lua_pushnumber(L, (item->flags & bit) ? 1 : 0);
    return 1;
}

}  // namespace

// Reads integer keys from 0 up to the first nil, so a gap ends the list. A non-table element gives
// ERR_TABLEORNIL, and everything built so far is freed. The Lua stack is left as it was on entry.
extern "C" int BuildMenuTree(lua_State *L, int table, int depth, cxMenuItem **out) {
    *out = nullptr;
    cxMenuItem *head = nullptr, **tail = &head;
    for (int i = 0;; ++i) {
        lua_rawgeti(L, table, i);
        const int entry = lua_gettop(L);
        if (lua_isnil(L, entry)) {
            lua_settop(L, entry - 1);
            break;
        }
        int err = lua_istable(L, entry) ? BuildEntry(L, entry, depth, tail) : ERR_TABLEORNIL;
        lua_settop(L, entry - 1);
        if (err) {
            FreeMenuTree(head);
            return err;
        }
        // The tail moves to the new item's next field, which keeps the script's order.
        tail = &(*tail)->next;
    }
    *out = head;
    return 0;
}

extern "C" void FreeMenuTree(cxMenuItem *tree) {
    while (tree) {
        cxMenuItem *next = tree->next;
        FreeMenuTree(tree->children);
        free(tree->id);
        free(tree->hotkey);
        free(tree);
        tree = next;
    }
}

// runHead is the first item of the current unbroken run of radio siblings and is reset at any
// non-radio item. For siblings X, R1 (radio) and R2 (radio), a match on R2 gives R1 as the group
// head; a match on X gives null.
extern "C" cxMenuItem *FindMenuItem(cxMenuItem *tree, const char *id, cxMenuItem **groupHead) {
    cxMenuItem *runHead = nullptr;
    for (cxMenuItem *i = tree; i; i = i->next) {
        if (i->flags & CX_MENU_RADIO) {
            if (!runHead) runHead = i;
        } else {
            runHead = nullptr;
        }
        if (i->id && strcasecmp(i->id, id) == 0) {
            if (groupHead) *groupHead = runHead;
            return i;
        }
        if (cxMenuItem *found = FindMenuItem(i->children, id, groupHead)) return found;
    }
    return nullptr;
}

extern "C" int FindMenu(cxObjectID id, cxMenu **out) {
    cxObjectHeader *h = nullptr;
    if (int err = FindObject(&g_menus, id, &h)) return err;
    *out = reinterpret_cast<cxMenu *>(h);
    return 0;
}

extern "C" cxObjectList *GetMenuObjectList(void) { return &g_menus; }

namespace {
// The caller must first unlink the record from g_menus with RemoveObject.
void FreeMenuRecord(lua_State *L, cxMenu *m) {
    FreeMenuTree(m->root);
    FreeObjectDataList(L, m->header.data);
    free(m);
}
}  // namespace

extern "C" void FreeAllMenus(lua_State *L) {
    // RemoveObject unlinks the head each time, so the loop ends with the list empty.
    while (cxObjectHeader *h = g_menus.first) {
        RemoveObject(&g_menus, h);
        FreeMenuRecord(L, reinterpret_cast<cxMenu *>(h));
    }
}

// A nil id gives an automatic id, which is pushed as the one result. A given id returns no result
// and replaces a menu of that id, unless that menu is attached to a display. An empty top table
// gives ERR_EMPTYMENUTREE.
extern "C" int CmdCreateMenu(lua_State *L) {
    CheckArgCount(L, 2, 2, 6, 0);
    cxOptionalNumber id;
    GetOptionalNumberArg(&id, L, 1);
    if (!lua_istable(L, 2)) return ERR_TABLEORNIL;
    cxMenuItem *tree = nullptr;
    // The tree is built before any old menu is looked at, so a bad table leaves the existing menu
    // in place.
    if (int err = BuildMenuTree(L, 2, 0, &tree)) return err;
    if (!tree) return ERR_EMPTYMENUTREE;
    if (!id.wasNil) {
        cxObjectHeader *old = LookupObject(&g_menus, cxObjectID{id.value, nullptr});
        if (old) {
            for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d))
                if (d->menu == reinterpret_cast<cxMenu *>(old)) {
                    FreeMenuTree(tree);
                    return ERR_MENUATTACHED;
                }
            RemoveObject(&g_menus, old);
            FreeMenuRecord(L, reinterpret_cast<cxMenu *>(old));
        }
    }
    auto *m = static_cast<cxMenu *>(calloc(1, sizeof(cxMenu)));
    if (!m) {
        FreeMenuTree(tree);
        return ERR_MEM;
    }
    InitObjectHeader(&m->header, CX_OBJECT_MENU, id.value, id.wasNil);
    m->root = tree;
    AddObject(&g_menus, &m->header);
    return id.wasNil ? PushObjectID(L, GetObjectID(&m->header)) : 0;
}

extern "C" int CmdFreeMenu(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxObjectID id;
    GetObjectIDArg(&id, L, 1);
    cxMenu *m = nullptr;
    if (int err = FindMenu(id, &m)) return err;
    // A menu still attached to any display is refused, whether or not that display is open.
    for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d))
        if (d->menu == m) return ERR_MENUATTACHED;
    RemoveObject(&g_menus, &m->header);
    FreeMenuRecord(L, m);
    return 0;
}

// Select and deselect need a toggle or radio item; disable and enable work on any item.
extern "C" int CmdSelectMenuItem(lua_State *L) { return SetItemState(L, CX_MENU_SELECTED, 0, true, false); }
extern "C" int CmdDeselectMenuItem(lua_State *L) { return SetItemState(L, 0, CX_MENU_SELECTED, true, true); }
extern "C" int CmdIsMenuItemSelected(lua_State *L) { return QueryItemState(L, CX_MENU_SELECTED, true); }
extern "C" int CmdDisableMenuItem(lua_State *L) { return SetItemState(L, CX_MENU_DISABLED, 0, false, false); }
extern "C" int CmdEnableMenuItem(lua_State *L) { return SetItemState(L, 0, CX_MENU_DISABLED, false, false); }
extern "C" int CmdIsMenuItemDisabled(lua_State *L) { return QueryItemState(L, CX_MENU_DISABLED, false); }
