// The auxiliary library: argument readers, references, metatables, buffers
// and the registration of commands and constants.
#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "errors/errors.h"
#include "engine/vm/lauxlib.h"
#include "engine/vm/vm_internal.h"

namespace {

// A name lower-cased as tolower does it, kept on the stack unless it is
// long: some 2,000 command and constant names are registered at every
// start.
class LowerName {
public:
    // The lower-cased copy is not NUL-terminated, so it is always read through data() together
    // with size(). A name of up to 63 characters is copied into small_; one of 64 or more is
    // copied into big_, sized to fit.
    explicit LowerName(const char *s) : size_(strlen(s)) {
        char *d = small_;
        if (size_ >= sizeof small_) {
            big_.resize(size_);
            d = big_.data();
        }
#if defined(__GLIBC__)
        // tolower's own table for the current locale, read once per name
        const int32_t *lower = *__ctype_tolower_loc();
        // Each byte is cast to unsigned char before indexing, so a byte above 127 reads entries
        // 128 to 255 of the table rather than a negative index.
        for (size_t i = 0; i < size_; i++) d[i] = static_cast<char>(lower[static_cast<unsigned char>(s[i])]);
#else
        for (size_t i = 0; i < size_; i++) d[i] = static_cast<char>(tolower(static_cast<unsigned char>(s[i])));
#endif
        data_ = d;
    }
    // data_ may point into this object's own small_, so a copy would keep pointing at the
    // original's buffer.
    LowerName(const LowerName &) = delete;
    LowerName &operator=(const LowerName &) = delete;
    const char *data() const { return data_; }
    size_t size() const { return size_; }
    // The explicit length is needed because the buffer has no terminator.
    void push(lua_State *L) const { lua_pushlstring(L, data_, size_); }

private:
    char small_[64];
    std::string big_;
    const char *data_;
    size_t size_;
};

// t[name] = v, raw: what lua_settable does on a table without a metatable,
// without the stack traffic. Makes no collection.
void setName(lua_State *L, Table *t, const LowerName &name, const TObject *v) {
    // The key string is interned inside the BulkAllocScope. luaH_set returns the value slot for
    // the key, so a name that is already present has its value replaced.
    TObject key;
    {
        BulkAllocScope bulk(L);
        setsvalue(&key, luaS_newlstr(L, name.data(), name.size()));
    }
    setobj(luaH_set(L, t, &key), v);
}

// The argument number is recorded first, so the raised error can report which argument was wrong.
LUA_NORETURN void argError(lua_State *L, int narg, int code) {
    SetErrorNumber(narg);
    luaG_runerror(L, code);
}

// Pushes the registry table of that name, creating it on first use.
void registryTable(lua_State *L, const char *name) {
    // Raw access bypasses any metamethods of the registry. Either way exactly one value, the
    // table, is left on top: on creation, rawset pops the key and the copy and leaves the new
    // table.
    lua_pushstring(L, name);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, name);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
}

// Light and full userdata share one code; any other tag (nil, boolean, thread) falls to
// ERR_WRONGDTYPE.
int typeCode(int t) {
    switch (t) {
    case LUA_TNUMBER: return ERR_NUMEXPECTED;
    case LUA_TSTRING: return ERR_STREXPECTED;
    case LUA_TTABLE: return ERR_TABEXPECTED;
    case LUA_TFUNCTION: return ERR_FUNCEXPECTED;
    case LUA_TUSERDATA:
    case LUA_TLIGHTUSERDATA: return ERR_UDEXPECTED;
    default: return ERR_WRONGDTYPE;
    }
}

// The head of a singly linked list that AddCommandLibrary appends to and FreeCommandLibraries
// empties.
cxCommandLibrary *g_libraries = nullptr;

} // namespace

// ---- registration ----

extern "C" void luaL_openlib(lua_State *L, const char *libname, const luaL_reg *l, int nup) {
    // The library table is found in the globals under the lower-cased name through lua_gettable,
    // so metamethods of the global table apply; it is created only when the lookup gives nil.
    if (libname) {
        LowerName lname(libname);
        lname.push(L);
        lua_gettable(L, LUA_GLOBALSINDEX);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lname.push(L);
            lua_pushvalue(L, -2);
            lua_settable(L, LUA_GLOBALSINDEX);
        }
        // This moves the table below the upvalues: "up1 .. upN table" becomes "table up1 .. upN".
        lua_insert(L, -(nup + 1));
    }
    // the library table stays below the upvalues (and on the stack after)
    int tindex = libname ? lua_gettop(L) - nup : LUA_GLOBALSINDEX;
    for (; l && l->name; l++) {
        LowerName name(l->name);
        // the closure first: making it may collect, setting it does not
        for (int i = 0; i < nup; i++) lua_pushvalue(L, -nup);
        {
            // commands live as long as the state, mostly
            BulkAllocScope bulk(L);
            // pushcclosure consumes the nup copies just pushed, leaving only the closure above the
            // originals.
            lua_pushcclosure(L, l->func, nup);
        }
        // The closure keeps the pointer to the spelling as registered, not the lower-cased one;
        // commandName and lua_getinfo report it.
        static_cast<CClosure *>(clvalue(L->top - 1))->name = l->name;
        // This turns the absolute index into its stack slot; without a libname the target is the
        // global table.
        const TObject *target = libname ? L->base + (tindex - 1) : gt(L);
        // The raw fast path is taken only for a plain table; otherwise lua_settable runs, which
        // honours __newindex.
        if (ttistable(target) && !hvalue(target)->metatable) {
            setName(L, hvalue(target), name, L->top - 1);
            lua_pop(L, 1);
        } else {
            // The key is pushed and swapped below the closure so the stack reads key, value for
            // lua_settable.
            name.push(L);
            lua_insert(L, -2);
            lua_settable(L, tindex);
        }
    }
    // Only the original upvalues are popped; the library table stays on the stack for the caller.
    lua_pop(L, nup);
}

// Constants go into the registry table "constants", keyed by lower-cased name, not into the
// globals; flag has no effect.
extern "C" void luaL_openconstants(lua_State *L, const luaL_Const *l, int flag) {
    (void)flag;
    registryTable(L, "constants");
    Table *t = hvalue(L->top - 1);
    for (; l && l->name; l++) {
        LowerName name(l->name);
        TObject v;
        // A non-null str makes a string constant; otherwise the number is used.
        if (l->str) {
            BulkAllocScope bulk(L);
            setsvalue(&v, luaS_new(L, l->str));
        } else {
            setnvalue(&v, l->num);
        }
        setName(L, t, name, &v);
    }
    lua_pop(L, 1);
    // setName never collects, so one check after the whole batch covers every string made in the
    // loop.
    luaC_checkGC(L);
}

extern "C" void luaL_reservenames(lua_State *L, int globals, int constants) {
    if (globals > 0) luaH_reserve(L, hvalue(gt(L)), globals);
    if (constants > 0) {
        registryTable(L, "constants");
        luaH_reserve(L, hvalue(L->top - 1), constants);
        lua_pop(L, 1);
    }
    // the interned names as well: the string table doubles past one per slot
    stringtable *tb = &G(L)->strt;
    // The sum is taken in 64 bits so large counts cannot overflow int. For example, nuse 300 with
    // 1500 globals and 500 constants needs 2300, so a size of 512 doubles to 1024, 2048 and then
    // 4096.
    const int64_t need = int64_t{tb->nuse} + (globals > 0 ? globals : 0) + (constants > 0 ? constants : 0);
    int size = tb->size;
    while (size < need && size <= (1 << 29)) size *= 2;
    // The string table is only ever grown here, never shrunk.
    if (size > tb->size) luaS_resize(L, size);
}

// Returns -1 both when the label is absent and when its value is not a number; both pushed values
// are popped.
extern "C" int luaL_getlabel(lua_State *L, const char *name) {
    registryTable(L, "labels");
    LowerName(name).push(L);
    lua_rawget(L, -2);
    int pos = lua_type(L, -1) == LUA_TNUMBER ? static_cast<int>(lua_tonumber(L, -1)) : -1;
    lua_pop(L, 2);
    return pos;
}

// An existing label of the same lower-cased name is overwritten.
extern "C" void luaL_setlabel(lua_State *L, const char *name, int position) {
    registryTable(L, "labels");
    LowerName(name).push(L);
    lua_pushnumber(L, position);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

extern "C" int AddCommandLibrary(const luaL_reg *commands, const char *name) {
    // The node holds the caller's commands and name pointers, so both must outlive the list.
    cxCommandLibrary *lib = new (std::nothrow) cxCommandLibrary{nullptr, commands, name};
    if (!lib) return ERR_MEM;
    // Appending at the tail keeps libraries in registration order.
    cxCommandLibrary **p = &g_libraries;
    while (*p) p = &(*p)->next;
    *p = lib;
    return 0;
}

extern "C" const cxCommandLibrary *GetCommandLibraries(void) { return g_libraries; }

// Only the nodes are deleted, never the command arrays or names; the list ends empty.
extern "C" void FreeCommandLibraries(void) {
    while (g_libraries) {
        cxCommandLibrary *n = g_libraries->next;
        delete g_libraries;
        g_libraries = n;
    }
}

// ---- metatables ----

extern "C" int luaL_getmetafield(lua_State *L, int obj, const char *event) {
    // On success the field replaces the metatable on top; on failure the stack is left as it was.
    if (!lua_getmetatable(L, obj)) return 0;
    lua_pushstring(L, event);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        return 0;
    }
    lua_remove(L, -2);
    return 1;
}

extern "C" int luaL_callmeta(lua_State *L, int obj, const char *event) {
    // A relative index is made absolute first, because the pushes below would shift it (top 5 and
    // obj -1 give 5); pseudo-indices are left alone.
    if (obj < 0 && obj > LUA_REGISTRYINDEX) obj = lua_gettop(L) + obj + 1;
    if (!luaL_getmetafield(L, obj, event)) return 0;
    lua_pushvalue(L, obj);
    lua_call(L, 1, 1);
    return 1;
}

// Any non-nil value already under tname counts as taken: it is left on the stack and 0 is
// returned.
extern "C" int luaL_newmetatable(lua_State *L, const char *tname) {
    lua_pushstring(L, tname);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_isnil(L, -1)) return 0;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushstring(L, tname);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 1;
}

extern "C" void luaL_getmetatable(lua_State *L, const char *tname) {
    lua_pushstring(L, tname);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

extern "C" void *luaL_checkudata(lua_State *L, int ud, const char *tname) {
    // Light userdata fail the type test, so only full userdata can match.
    if (lua_type(L, ud) != LUA_TUSERDATA || !lua_getmetatable(L, ud)) argError(L, ud, ERR_UDEXPECTED);
    luaL_getmetatable(L, tname);
    int same = lua_rawequal(L, -1, -2);
    // Both metatables are popped before a possible error, so a mismatch leaves the stack as it
    // was.
    lua_pop(L, 2);
    if (!same) argError(L, ud, ERR_UDEXPECTED);
    return lua_touserdata(L, ud);
}

extern "C" void *luaL_getregpointer(lua_State *L, const char *key) {
    lua_pushstring(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    // nullptr is returned both for an unset key and for a value that is not light userdata.
    void *p = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 1);
    return p;
}

extern "C" void luaL_setregpointer(lua_State *L, const char *key, void *p) {
    lua_pushstring(L, key);
    // A null pointer clears the entry instead of storing it.
    if (p)
        lua_pushlightuserdata(L, p);
    else
        lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// ---- argument readers ----

extern "C" const char *luaL_checklstring(lua_State *L, int narg, size_t *len) {
    const char *s = lua_tostring(L, narg);
    if (!s) argError(L, narg, ERR_STREXPECTED);
    // The length is read only after lua_tostring has succeeded.
    if (len) *len = lua_strlen(L, narg);
    return s;
}

extern "C" const char *luaL_optlstring(lua_State *L, int narg, const char *def, size_t *len) {
    // Only an absent argument takes the default; an explicit nil goes on to luaL_checklstring and
    // raises. def may be null, giving length 0.
    if (lua_type(L, narg) == LUA_TNONE) {
        if (len) *len = def ? strlen(def) : 0;
        return def;
    }
    return luaL_checklstring(L, narg, len);
}

extern "C" lua_Number luaL_checknumber(lua_State *L, int narg) {
    // An argument that is a number already (nearly every call of a
    // command) needs no look for a conversion.
    if (narg > 0) {
        // Only positive indices take this path: argument n sits at base + n - 1, and the check
        // against top tells whether it was passed. Negative and pseudo-indices use the general
        // path.
        const TObject *o = L->base + (narg - 1);
        if (o < L->top && ttisnumber(o)) return nvalue(o);
    }
    if (!lua_isnumber(L, narg)) argError(L, narg, ERR_NUMEXPECTED);
    return lua_tonumber(L, narg);
}

extern "C" lua_Number luaL_optnumber(lua_State *L, int narg, lua_Number def) {
    if (lua_type(L, narg) == LUA_TNONE) return def;
    return luaL_checknumber(L, narg);
}

// Every integer reader in this file converts through here.
extern "C" int luaL_numbertoint(lua_Number n) { return static_cast<int>(luaV_touint32(n)); }

extern "C" int luaL_checkint(lua_State *L, int narg) { return luaL_numbertoint(luaL_checknumber(L, narg)); }

extern "C" int luaL_optint(lua_State *L, int narg, int def) {
    if (lua_type(L, narg) == LUA_TNONE) return def;
    return luaL_checkint(L, narg);
}

extern "C" void luaL_checktable(lua_State *L, int narg) {
    if (lua_type(L, narg) != LUA_TTABLE) argError(L, narg, ERR_TABEXPECTED);
}

extern "C" void luaL_checkfunction(lua_State *L, int narg) {
    if (lua_type(L, narg) != LUA_TFUNCTION) argError(L, narg, ERR_FUNCEXPECTED);
}

extern "C" void luaL_checktype(lua_State *L, int narg, int t) {
    if (lua_type(L, narg) != t) argError(L, narg, typeCode(t));
}

// Only absence fails; a nil that was passed counts as an argument.
extern "C" void luaL_checkany(lua_State *L, int narg) {
    if (lua_type(L, narg) == LUA_TNONE) argError(L, narg, ERR_MISSINGPARAMTR);
}

extern "C" void luaL_checkstack(lua_State *L, int space) {
    if (!lua_checkstack(L, space)) luaG_runerror(L, ERR_STACK);
}

extern "C" lua_Number luaL_checkfieldnumber(lua_State *L, int idx, const char *field) {
    if (!lua_isnumber(L, idx)) {
        // The field name goes into the error detail, so the message names the table field rather
        // than an argument number.
        SetErrorDetail(field);
        luaG_runerror(L, ERR_NUMTABLEARG);
    }
    return lua_tonumber(L, idx);
}

extern "C" int luaL_checkfieldint(lua_State *L, int idx, const char *field) {
    return luaL_numbertoint(luaL_checkfieldnumber(L, idx, field));
}

extern "C" lua_Number luaL_tocallbacknumber(lua_State *L, int idx, int *error) {
    // This never raises, and the type test is strict: a numeric string fails here where
    // luaL_checknumber would accept it. On failure it returns 0 with the code in *error.
    if (lua_type(L, idx) != LUA_TNUMBER) {
        if (error) *error = ERR_NUMCALLBACK;
        return 0;
    }
    if (error) *error = 0;
    return lua_tonumber(L, idx);
}

// The match is exact and case-sensitive, and the first match wins; null inputs or no match give
// -1.
extern "C" int luaL_findstring(const char *name, const char *const list[]) {
    if (!name || !list) return -1;
    for (int i = 0; list[i]; i++)
        if (strcmp(list[i], name) == 0) return i;
    return -1;
}

// ---- references ----
// Free slots are chained from t[0]; t[-1] holds the highest slot handed out.

extern "C" int luaL_ref(lua_State *L, int t) {
    if (t < 0 && t > LUA_REGISTRYINDEX) t = lua_gettop(L) + t + 1;
    // A nil takes no slot: it is popped and LUA_REFNIL returned.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return LUA_REFNIL;
    }
    lua_rawgeti(L, t, 0);
    // An unset t[0] reads as 0, which means no free slot.
    int ref = static_cast<int>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    if (ref > 0) {
        // t[ref] holds the next free slot; moving it into t[0] unlinks ref. The value being stored
        // stays below on the stack.
        lua_rawgeti(L, t, ref);
        lua_rawseti(L, t, 0);
    } else {
        lua_rawgeti(L, t, -1);
        // On a fresh table t[-1] is nil, so the first reference handed out is 1.
        ref = static_cast<int>(lua_tonumber(L, -1)) + 1;
        lua_pop(L, 1);
        lua_pushnumber(L, ref);
        lua_rawseti(L, t, -1);
    }
    // Storing the value pops it and overwrites the slot's old free-list link.
    lua_rawseti(L, t, ref);
    return ref;
}

extern "C" void luaL_unref(lua_State *L, int t, int ref) {
    // LUA_REFNIL and other non-positive refs never held a slot.
    if (ref <= 0) return;
    if (t < 0 && t > LUA_REGISTRYINDEX) t = lua_gettop(L) + t + 1;
    // The old head is linked behind ref, which becomes the new head. With head 3, unref 5 sets
    // t[5] = 3 and t[0] = 5, so the next luaL_ref returns 5 and restores head 3.
    lua_rawgeti(L, t, 0);
    lua_rawseti(L, t, ref);
    lua_pushnumber(L, ref);
    lua_rawseti(L, t, 0);
}

// ---- string buffers ----

#define bufflen(B) static_cast<size_t>((B)->p - (B)->buffer)
#define bufffree(B) (static_cast<size_t>(LUAL_BUFFERSIZE) - bufflen(B))
// Once this many pieces are on the stack, adjuststack merges without regard to their sizes.
#define LIMIT (LUA_MINSTACK / 2)

// Returns 0 and pushes nothing when the buffer is empty; otherwise its contents become one more
// stack piece.
static int emptybuffer(luaL_Buffer *B) {
    size_t l = bufflen(B);
    if (l == 0) return 0;
    lua_pushlstring(B->L, B->buffer, l);
    B->p = B->buffer;
    B->lvl++;
    return 1;
}

// Keeps the pieces on the stack few: merges the top ones while the piece
// below is not larger than what sits above it.
static void adjuststack(luaL_Buffer *B) {
    if (B->lvl <= 1) return;
    lua_State *L = B->L;
    int toget = 1;
    size_t toplen = lua_strlen(L, -1);
    do {
        size_t l = lua_strlen(L, -(toget + 1));
        // For example, pieces of lengths 10, 20 and 50 (top): 50 > 20 merges, then 70 > 10 merges,
        // so all 3 are concatenated and lvl becomes 1.
        if (B->lvl - toget + 1 >= LIMIT || toplen > l) {
            toplen += l;
            toget++;
        } else {
            break;
        }
    } while (toget < B->lvl);
    lua_concat(L, toget);
    // toget pieces became one.
    B->lvl = B->lvl - toget + 1;
}

extern "C" char *luaL_prepbuffer(luaL_Buffer *B) {
    // The returned buffer always has the full LUAL_BUFFERSIZE free.
    if (emptybuffer(B)) adjuststack(B);
    return B->buffer;
}

extern "C" void luaL_addlstring(luaL_Buffer *B, const char *s, size_t l) {
    while (l > 0) {
        size_t room = bufffree(B);
        // A full buffer is flushed to the stack before copying goes on; a length of 0 copies
        // nothing.
        if (room == 0) {
            luaL_prepbuffer(B);
            room = bufffree(B);
        }
        size_t n = l < room ? l : room;
        memcpy(B->p, s, n);
        B->p += n;
        s += n;
        l -= n;
    }
}

extern "C" void luaL_addstring(luaL_Buffer *B, const char *s) { luaL_addlstring(B, s, strlen(s)); }

extern "C" void luaL_pushresult(luaL_Buffer *B) {
    emptybuffer(B);
    // This concatenates every piece, leaving one string, counted as lvl 1.
    lua_concat(B->L, B->lvl);
    B->lvl = 1;
}

extern "C" void luaL_addvalue(luaL_Buffer *B) {
    lua_State *L = B->L;
    size_t vl = lua_strlen(L, -1);
    // A value that fits is copied into the buffer and popped.
    if (vl <= bufffree(B)) {
        memcpy(B->p, lua_tostring(L, -1), vl);
        B->p += vl;
        lua_pop(L, 1);
    } else {
        // A flush pushes a piece above the value, and the insert puts it back below the value so
        // the order of text is kept; the value then counts as a piece of its own.
        if (emptybuffer(B)) lua_insert(L, -2);
        B->lvl++;
        adjuststack(B);
    }
}

extern "C" void luaL_buffinit(lua_State *L, luaL_Buffer *B) {
    // Between this and luaL_pushresult the buffer owns the stack slots above the current top, so
    // callers must leave them alone.
    B->L = L;
    B->p = B->buffer;
    B->lvl = 0;
}
