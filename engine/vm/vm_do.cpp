// The state, the call machinery, raising and protected calls, debug hooks
// and metamethod lookup.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "errors/errors.h"
#include "engine/vm/lauxlib.h"
#include "engine/vm/vm_internal.h"
#include "platform/os_memory.h"

// A shared nil returned by luaT_gettmbyobj, so its callers never see nullptr.
const TObject luaO_nilobject = {{nullptr}, LUA_TNIL};

const char *const luaT_typenames[] = {"nil", "boolean", "userdata", "number", "string", "table",
                                      "function", "userdata", "thread", "proto", "upval"};

// The order must match the TMS enumeration: lua_open interns these into tmname by index, and
// lookups use the event as that index.
static const char *const tmnames[TM_N] = {
    "__index", "__newindex", "__gc", "__mode", "__eq", "__add", "__sub", "__mul",
    "__div", "__divint", "__mod", "__lsh", "__rsh", "__or", "__and", "__xor",
    "__pow", "__unm", "__not", "__lt", "__le", "__concat", "__call"};

// ---------------------------------------------------------------------------
// Metamethods

const TObject *luaT_gettm(Table *events, TMS event, TString *ename) {
    // For events 0 to 7 a miss sets the event's bit in flags, so callers can test the bit before
    // looking again; events from 8 on are looked up every time.
    const TObject *tm = luaH_getstr(events, ename);
    if (ttisnil(tm)) {
        // cache the absence of the first events (flags has 8 bits)
        if (event < 8) events->flags |= static_cast<uint8_t>(1u << event);
        return nullptr;
    }
    return tm;
}

const TObject *luaT_gettmbyobj(lua_State *L, const TObject *o, TMS event) {
    Table *mt;
    // Only tables and full userdata carry metatables here; any other type gets the shared nil.
    switch (ttype(o)) {
    case LUA_TTABLE: mt = hvalue(o)->metatable; break;
    case LUA_TUSERDATA: mt = uvalue(o)->metatable; break;
    default: return &luaO_nilobject;
    }
    if (!mt) return &luaO_nilobject;
    const TObject *tm = luaH_getstr(mt, G(L)->tmname[event]);
    return tm;
}

// ---------------------------------------------------------------------------
// Raising

static const char *sourceOf(const Proto *p) { return p->source ? p->source->str() : "?"; }

static const char *nearestSource(lua_State *L, const CallInfo *ci) {
    // Walks down from ci, skipping command frames, to the nearest Lua function; the base frame is
    // never examined, and "" results when none is found.
    for (; ci > L->base_ci; ci--)
        if (isLua(ci)) return sourceOf(ci_lfunc(ci)->p);
    return "";
}

static int currentline(const CallInfo *ci) {
    const Proto *p = ci_lfunc(ci)->p;
    // The saved pc, taken relative to the prototype's code, is mapped to its source line.
    return luaG_getline(p, pcRel(ci->savedpc, p));
}

static const char *commandName(const CallInfo *ci) {
    // "----" stands for a non-function, a Lua function, or a command without a name.
    if (!ttisfunction(ci->func)) return "----";
    Closure *cl = clvalue(ci->func);
    if (!cl->isC) return "----";
    const char *n = static_cast<CClosure *>(cl)->name;
    return n ? n : "----";
}

void luaD_throw(lua_State *L, int code) {
    // nprotected counts the guards that enclose this point; with none, abort follows even if the
    // panic function returns. It receives the code pushed on the stack.
    if (L->nprotected == 0) {
        // No protected call to return to: the host's panic function, then
        // the end of the process (as an unhandled error must not go on).
        if (G(L)->panic) {
            lua_pushnumber(L, code);
            G(L)->panic(L);
        }
        fprintf(stderr, "Unprotected script error %d\n", code);
        abort();
    }
    // Caught by catchErrors or by the guarded command path in luaD_precall.
    throw LuaError{code};
}

void luaG_errorposition_raise(lua_State *L, int code, int line, const char *command) {
    SetErrorPosition(line, nearestSource(L, L->ci), command);
    luaD_throw(L, code);
}

extern "C" void luaG_runerror(lua_State *L, int code) {
    // For example, runerror(L, 2) records the detail "2" and raises ERR_INTERNAL1.
    if (code < 1000) {
        // not an error code: protected callers must never see 0 or a count
        char buf[32];
        snprintf(buf, sizeof buf, "%d", code);
        SetErrorDetail(buf);
        code = ERR_INTERNAL1;
    }
    CallInfo *ci = L->ci;
    // A Lua frame reports its current line and source; a command frame reports line -1, the
    // nearest Lua source and its name; the base frame reports nothing.
    if (ci > L->base_ci && isLua(ci))
        SetErrorPosition(currentline(ci), sourceOf(ci_lfunc(ci)->p), "----");
    else if (ci > L->base_ci)
        SetErrorPosition(-1, nearestSource(L, ci), commandName(ci));
    else
        SetErrorPosition(-1, "", "----");
    luaD_throw(L, code);
}

// ---------------------------------------------------------------------------
// Stack

void luaD_growstack(lua_State *L, int n) {
    // The stack never moves: running out of it is a script stack overflow.
    (void)n;
    // The stack is fixed at LUAI_MAXSTACK slots from lua_open, so this always raises.
    luaG_runerror(L, ERR_STACK);
}

// An always-zero word that gateword points at whenever no gate is open.
const volatile unsigned int luaD_shutgate = 0;

void luaD_settrap(lua_State *L) {
    int t = 0;
    const bool gatedline = (L->hookmask & LUA_MASKLINE) && G(L)->hookgate;
    // Bit 4 means a count hook, 1 an ungated line hook, and 2 the stop flag. A count hook takes
    // precedence: with both count and line masks, only 4 is set. A gated line hook alone gives 0.
    if (L->hookmask & LUA_MASKCOUNT)
        t = 4;
    else if ((L->hookmask & LUA_MASKLINE) && !gatedline)
        t = 1;
    if (G(L)->stop.load(std::memory_order_relaxed)) t |= 2;
    // A gated line hook leaves the plain interpreter running; its open gate
    // is a trap reason of its own.
    L->gateword = gatedline ? G(L)->hookgate : &luaD_shutgate;
    L->trap.store(t, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Hooks

void luaD_callhook(lua_State *L, int event, int line) {
    lua_Hook hook = L->hook;
    if (!hook || !L->allowhook) return;
    // Both tops are kept as offsets and restored after the hook, so whatever the hook pushes is
    // discarded.
    ptrdiff_t top = L->top - L->stack;
    ptrdiff_t ci_top = L->ci->top - L->stack;
    lua_Debug ar;
    memset(&ar, 0, sizeof ar);
    ar.event = event;
    ar.currentline = line;
    // ar.i_ci records the frame level, for lua_getinfo to find the frame again.
    ar.i_ci = ci_level(L, L->ci);
    luaD_checkstack(L, LUA_MINSTACK);
    StkId want = L->top + LUA_MINSTACK;
    if (L->ci->top < want) {
        // Slots above every frame of the chain are stale (they may name
        // freed objects): cleared before the widened frame shows them to a
        // collection inside the hook.
        StkId live = L->top;
        // The highest top among live Lua frames bounds what is still in use; only the slots from
        // there up to want are cleared.
        for (CallInfo *ci = L->base_ci; ci <= L->ci; ci++)
            if (isLua(ci) && ci->top > live) live = ci->top;
        for (StkId o = live; o < want; o++) setnilvalue(o);
        L->ci->top = want;
    }
    // This blocks hooks from running recursively while the hook itself runs.
    L->allowhook = 0;
    int code = 0;
    int stop = (*hook)(L, &ar, &code);
    L->allowhook = 1;
    L->ci->top = L->stack + ci_top;
    L->top = L->stack + top;
    // A code returned by the hook is raised as an error at the current frame; a nonzero return or
    // a set abort flag raises ERR_USERABORT.
    if (code != 0) luaG_runerror(L, code);
    const volatile unsigned int *abortflag = G(L)->abortflag;
    if (stop || (abortflag && __atomic_load_n(abortflag, __ATOMIC_RELAXED))) luaG_runerror(L, ERR_USERABORT);
}

// A line event: the same as luaD_callhook, without clearing a fresh record.
void luaD_linehook(lua_State *L, int line) {
    lua_Hook hook = L->hook;
    // Also returns early whenever luaD_linegateclosed reports the gate closed.
    if (__builtin_expect(!hook || !L->allowhook, 0) || luaD_linegateclosed(L)) return;
    StkId top = L->top;
    // values the hook pushes lie above the top, where the collector sees them
    if (__builtin_expect(L->stack_last - top <= LUA_MINSTACK, 0)) luaD_growstack(L, LUA_MINSTACK);
    // The record is reused, so fields other than the three set here keep whatever an earlier hook
    // left.
    lua_Debug &ar = L->hookar;
    ar.event = LUA_HOOKLINE;
    ar.currentline = line;
    ar.i_ci = ci_level(L, L->ci);
    L->allowhook = 0;
    int code = 0;
    int stop = (*hook)(L, &ar, &code);
    L->allowhook = 1;
    // Only top is restored; ci->top is not widened on this path.
    L->top = top;
    // Other threads set the flag (a plug-in's RequestQuit): an atomic load.
    const volatile unsigned int *abortflag = G(L)->abortflag;
    if (__builtin_expect(code != 0 || stop != 0 || (abortflag && __atomic_load_n(abortflag, __ATOMIC_RELAXED)), 0)) {
        // A code from the hook takes precedence over an abort.
        if (code != 0) luaG_runerror(L, code);
        luaG_runerror(L, ERR_USERABORT);
    }
}

// ---------------------------------------------------------------------------
// Calls

static StkId tryfuncTM(lua_State *L, StkId func) {
    const TObject *tm = luaT_gettmbyobj(L, func, TM_CALL);
    // An object with no __call function is reported as ERR_FUNCDECLA with the detail "?".
    if (!ttisfunction(tm)) {
        SetErrorDetail("?");
        luaG_runerror(L, ERR_FUNCDECLA);
    }
    // open a hole below the arguments for the metamethod
    if (L->top >= L->stack_last) luaD_growstack(L, 1);
    // Everything from func up moves one slot so the metamethod can take func's place: "obj a b"
    // becomes "tm obj a b", and the object becomes the first argument.
    for (StkId p = L->top; p > func; p--) setobj(p, p - 1);
    L->top++;
    setobj(func, tm);
    return func;
}

static void adjust_varargs(lua_State *L, int nfixargs, StkId base) {
    int actual = static_cast<int>(L->top - base);
    // Missing fixed parameters are padded with nil.
    if (actual < nfixargs) {
        for (; actual < nfixargs; ++actual) setnilvalue(L->top++);
    }
    actual -= nfixargs;
    // For example, one fixed parameter called with x y z: y and z move into a table {y, z, n = 2},
    // leaving x and the table above base.
    Table *htab = luaH_new(L, actual, 1);
    for (int i = 0; i < actual; i++) setobj(&htab->array[i], L->top - actual + i);
    TObject nname;
    setsvalue(&nname, luaS_new(L, "n"));
    setnvalue(luaH_set(L, htab, &nname), actual);
    L->top -= actual;
    sethvalue(L->top, htab);
    L->top++;
}

// Results are copied down onto the called function's slot. wanted 2 with 3 results copies two;
// wanted 3 with 1 result copies one and adds two nils; top ends just past the last.
void luaD_poscall(lua_State *L, int wanted, StkId firstResult) {
    CallInfo *ci = L->ci;
    StkId res = ci->func;
    L->ci = ci - 1;
    L->base = L->ci->base;
    if (wanted == LUA_MULTRET) {
        while (firstResult < L->top) setobj(res++, firstResult++);
        L->top = res;
    } else {
        int i = wanted;
        while (i != 0 && firstResult < L->top) {
            setobj(res++, firstResult++);
            i--;
        }
        while (i-- > 0) setnilvalue(res++);
        L->top = res;
    }
}

namespace {

// What a protected region restores when it unwinds.
struct Saved {
    // The frame is kept as an offset from base_ci, so restore can rebuild the pointer.
    ptrdiff_t ci;
    int nCcalls;
    uint8_t allowhook;
    int ngosub;
};

inline Saved save(lua_State *L) {
    return Saved{L->ci - L->base_ci, L->nCcalls, L->allowhook, G(L)->ngosub};
}

// Runs f, turning a raised error into its code and exhausted memory into
// ERR_MEM; *positioned tells a raised error (which carries where it
// happened) from a failed allocation.
template <class F>
int catchErrors(F f, bool *positioned) {
    try {
        f();
    } catch (const LuaError &e) {
        *positioned = true;
        return e.code;
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    }
    return 0;
}

inline void restore(lua_State *L, const Saved &s, StkId top) {
    // Upvalues at or above top are closed before the frame chain is rewound; ngosub is only ever
    // lowered here, never raised.
    luaF_close(L, top);
    L->ci = L->base_ci + s.ci;
    L->base = L->ci->base;
    L->top = top;
    L->nCcalls = s.nCcalls;
    L->allowhook = s.allowhook;
    if (G(L)->ngosub > s.ngosub) G(L)->ngosub = s.ngosub;
}

LUA_NORETURN void raiseCommandError(lua_State *L, int code, const char *name) {
    // A match means the error came out of a nested protected call that already recorded its
    // position (lua_pcall sets nestederror), so it is rethrown as is.
    if (G(L)->nestederror == code) {
        // Passed on from a nested script call: keep where it happened.
        G(L)->nestederror = 0;
        luaD_throw(L, code);
    }
    CallInfo *ci = L->ci;
    if (ci > L->base_ci && isLua(ci))
        SetErrorPosition(currentline(ci), sourceOf(ci_lfunc(ci)->p), name ? name : "----");
    else
        SetErrorPosition(-1, nearestSource(L, ci), name ? name : "----");
    luaD_throw(L, code);
}

} // namespace

// Returns 1 when a Lua frame was pushed and the caller must run it; 0 when a command ran and its
// results are in place.
int luaD_precall(lua_State *L, StkId func, int nresults, int capture, int *status) {
    if (!ttisfunction(func)) func = tryfuncTM(L, func);
    if (L->ci + 1 >= L->end_ci) luaG_runerror(L, ERR_STACK);
    Closure *cl = clvalue(func);
    if (!cl->isC) {
        Proto *p = static_cast<LClosure *>(cl)->p;
        StkId base = func + 1;
        // Besides maxstacksize, 2 more slots must fit above base.
        if (L->stack_last - base <= p->maxstacksize + 2) luaG_runerror(L, ERR_STACK);
        if (p->is_vararg) {
            adjust_varargs(L, p->numparams, base);
        } else if (L->top > base + p->numparams) {
            L->top = base + p->numparams;
        }
        CallInfo *ci = luaD_pushluaframe(L, func, base, p, nresults);
        if (L->hookmask & LUA_MASKCALL) {
            ci->savedpc++; // so that the hook sees the first line
            luaD_callhook(L, LUA_HOOKCALL, -1);
            ci->savedpc--;
        }
        return 1;
    }
    // A command.
    CClosure *cc = static_cast<CClosure *>(cl);
    // A command frame gets LUA_MINSTACK slots above its arguments.
    if (L->stack_last - L->top <= LUA_MINSTACK + 1) luaG_runerror(L, ERR_STACK);
    CallInfo *ci = ++L->ci;
    ci->func = func;
    L->base = ci->base = func + 1;
    ci->top = L->top + LUA_MINSTACK;
    ci->savedpc = nullptr;
    ci->hookpc = nullptr;
    // INT_MIN marks a frame with no line reported yet.
    ci->hookline = INT_MIN;
    ci->nresults = nresults;
    ci->tailcalls = 0;
    ci->flags = capture ? CIST_CAPTURE : 0;
    if (L->hookmask & LUA_MASKCALL) luaD_callhook(L, LUA_HOOKCALL, -1);
    // This is cleared before the command runs, so only an error from a protected call inside this
    // command can match in raiseCommandError.
    G(L)->nestederror = 0;
    int n;
    // Without a status pointer, or with neither capture nor a dispatcher, errors pass straight
    // through the command.
    bool guarded = status && (capture || G(L)->errdispatch);
    if (!guarded) {
        n = cc->f(L);
    } else {
        Saved s = save(L);
        L->nprotected++;
        try {
            n = cc->f(L);
            L->nprotected--;
        } catch (const LuaError &e) {
            L->nprotected--;
            // A user abort is rethrown, never captured or dispatched.
            if (e.code == ERR_USERABORT) luaD_throw(L, e.code);
            // Whatever the command pushed is dropped, and the error code continues as n into the
            // handling below.
            restore(L, s, func + 1);
            n = e.code;
        } catch (const std::bad_alloc &) {
            L->nprotected--;
            restore(L, s, func + 1);
            n = ERR_MEM;
        }
    }
    if (L->hookmask & LUA_MASKRET) luaD_callhook(L, LUA_HOOKRET, -1);
    if (status) *status = 0;
    // Returns 0 to 999 count results; -1 and -2 are gosub requests; any other value below 1000 is
    // a broken return; 1000 and up is an error code.
    if (n >= 0 && n <= 999) {
        if (n > L->top - ci->base) {
            // more results claimed than pushed: a broken command
            char buf[32];
            snprintf(buf, sizeof buf, "%d", n);
            SetErrorDetail(buf);
            n = ERR_INTERNAL1;
        } else {
            StkId first = L->top - n;
            if (capture) {
                // the code 0 goes before the results
                for (StkId p = L->top; p > first; p--) setobj(p, p - 1);
                setnvalue(first, 0);
                L->top++;
            }
            luaD_poscall(L, nresults, first);
            return 0;
        }
    } else if (n == -1 || n == -2) {
        // A gosub request discards the results, so the caller gets only nil padding.
        L->top = ci->base;
        if (status) *status = n; // a gosub request for the interpreter
        luaD_poscall(L, nresults, L->top);
        return 0;
    } else if (n < 1000) {
        char buf[32];
        snprintf(buf, sizeof buf, "%d", n);
        SetErrorDetail(buf);
        n = ERR_INTERNAL1;
    }
    // An error code.
    L->top = ci->base;
    const char *name = cc->name;
    // With capture, the error code becomes the only result instead of being raised.
    if (capture && n != ERR_USERABORT) {
        setnvalue(L->top, n);
        L->top++;
        luaD_poscall(L, nresults, L->top - 1);
        return 0;
    }
    luaD_poscall(L, nresults, L->top); // the frame goes; no results
    if (status && G(L)->errdispatch && n != ERR_USERABORT) {
        // res is the first of this call's nil-padded results; the handler starts at res or at the
        // caller's ci->top, whichever is higher.
        StkId res = L->top - (nresults == LUA_MULTRET ? 0 : nresults);
        StkId savedtop = L->top;
        L->top = res; // the handler runs above the caller's live values
        if (L->ci->top > L->top) L->top = L->ci->top;
        int r = G(L)->errdispatch(L, n, G(L)->errdispatch_ud);
        L->top = savedtop;
        // A handler returning 0 absorbs the error, and the call ends with nil results; any other
        // value replaces the code raised.
        if (r == 0) return 0;
        n = r;
    }
    raiseCommandError(L, n, name);
}

void luaD_call(lua_State *L, StkId func, int nResults) {
    // nCcalls is decremented only on a normal return; after an error, restore resets it from the
    // saved count.
    if (++L->nCcalls >= LUAI_MAXCCALLS) {
        SetErrorDetail(nullptr);
        luaG_runerror(L, ERR_STACK);
    }
    if (luaD_precall(L, func, nResults, 0, nullptr)) {
        L->ci->flags |= CIST_FRESH;
        luaV_execute(L);
    }
    L->nCcalls--;
}

// ---------------------------------------------------------------------------
// Protected calls

extern "C" int lua_pcall(lua_State *L, int nargs, int nresults, int errfunc) {
    // Returns the code, rather than raising it, when the frame holds fewer than nargs + 1 values.
    if (nargs < 0 || L->top - L->base < nargs + 1) return ERR_MISSINGPARAMTR;
    StkId func = L->top - (nargs + 1);
    TObject ef;
    setnilvalue(&ef);
    if (errfunc != 0) {
        // A positive index counts from base and a negative one from top; a pseudo-index or a slot
        // outside the frame leaves no handler.
        StkId o = errfunc > 0 ? L->base + (errfunc - 1) : (errfunc > LUA_REGISTRYINDEX ? L->top + errfunc : nullptr);
        if (o && o >= L->base && o < L->top) ef = *o;
    }
    Saved s = save(L);
    L->nprotected++;
    bool positioned = false;
    int code = catchErrors([&] { luaD_call(L, func, nresults); }, &positioned);
    if (code != 0) {
        // The handler runs before restore, with the failing frames still in place and the code as
        // its one argument. A numeric result of at least 1000 replaces the code; errors inside the
        // handler are swallowed and nCcalls reset.
        if (ttisfunction(&ef) && L->stack_last - L->top > LUA_MINSTACK + 4) {
            // the handler sees the failing frames; it may replace the code
            L->allowhook = s.allowhook;
            int inner = L->nCcalls;
            setobj(L->top, &ef);
            setnvalue(L->top + 1, code);
            L->top += 2;
            try {
                luaD_call(L, L->top - 2, 1);
                if (ttisnumber(L->top - 1) && nvalue(L->top - 1) >= 1000) code = static_cast<int>(nvalue(L->top - 1));
            } catch (...) {
                L->nCcalls = inner;
            }
        }
        // The function and its arguments are removed, so a failed call leaves no values.
        restore(L, s, func);
        // Set after the error function, whose commands begin afresh.
        G(L)->nestederror = positioned ? code : 0;
    }
    L->nprotected--;
    return code;
}

extern "C" int lua_runprotected(lua_State *L, void (*f)(lua_State *L, void *ud), void *ud) {
    // The stack top at entry is where a failure rewinds to.
    StkId top = L->top;
    Saved s = save(L);
    L->nprotected++;
    bool positioned = false;
    int code = catchErrors([&] { f(L, ud); }, &positioned);
    if (code != 0) {
        restore(L, s, top);
        G(L)->nestederror = positioned ? code : 0;
    }
    L->nprotected--;
    return code;
}

extern "C" void lua_call(lua_State *L, int nargs, int nresults) {
    // Unlike lua_pcall, a short stack raises here.
    if (nargs < 0 || L->top - L->base < nargs + 1) luaG_runerror(L, ERR_MISSINGPARAMTR);
    StkId func = L->top - (nargs + 1);
    luaD_call(L, func, nresults);
}

// ---------------------------------------------------------------------------
// State

extern "C" lua_State *lua_open(void) {
    // What a collection frees stays for the next cycle rather than going
    // back to the system in between; here, so that every state runs on the
    // heap the player's runs on.
    OsKeepFreedMemory();
    global_State *g = new (std::nothrow) global_State; // not value-initialised: see gosub
    lua_State *L = new (std::nothrow) lua_State();
    // stack_last is LUAI_MAXSTACK, leaving the LUAI_EXTRASTACK slots above it as slack.
    TObject *stack = static_cast<TObject *>(calloc(LUAI_MAXSTACK + LUAI_EXTRASTACK, sizeof(TObject)));
    CallInfo *cis = static_cast<CallInfo *>(calloc(LUAI_MAXCALLS, sizeof(CallInfo)));
    // Any failed allocation frees all four; deleting or freeing a null pointer does nothing.
    if (!g || !L || !stack || !cis) {
        delete g;
        delete L;
        free(stack);
        free(cis);
        return nullptr;
    }
    L->l_G = g;
    L->stack = stack;
    L->stack_last = stack + LUAI_MAXSTACK;
    L->top = stack;
    L->base_ci = cis;
    L->end_ci = cis + LUAI_MAXCALLS - 1;
    L->ci = cis;
    // The base frame holds a nil as its function in slot 0, with its base just above.
    L->ci->func = L->top;
    setnilvalue(L->top++);
    L->base = L->ci->base = L->top;
    L->ci->top = L->top + LUA_MINSTACK;
    L->ci->flags = 0;
    L->allowhook = 1;
    L->gateword = &luaD_shutgate;
    L->nprotected = 1; // creation runs under the guard below
    setnilvalue(&g->registry);
    setnilvalue(&L->l_gt);
    g->GCthreshold = SIZE_MAX; // no collection while the state is built
    try {
        luaS_resize(L, 64);
        sethvalue(&L->l_gt, luaH_new(L, 0, 4));
        sethvalue(&g->registry, luaH_new(L, 0, 2));
        for (int i = 0; i < TM_N; i++) {
            g->tmname[i] = luaS_new(L, tmnames[i]);
            g->tmname[i]->reserved = 1;
            g->tmname[i]->marked |= 2; // fixed
        }
        // the generic for of a table needs the global "next"
        lua_pushstring(L, "next");
        lua_pushcfunction(L, [](lua_State *S) -> int {
            luaL_checktable(S, 1);
            // A missing key is padded with nil, so the first call starts the traversal; the end of
            // the table returns a single nil.
            lua_settop(S, 2);
            if (lua_next(S, 1)) return 2;
            lua_pushnil(S);
            return 1;
        });
        lua_settable(L, LUA_GLOBALSINDEX);
    } catch (...) {
        // lua_close raises nprotected itself, so it is reset first.
        L->nprotected = 0;
        lua_close(L);
        return nullptr;
    }
    L->nprotected = 0;
    // The first collection is set at four times the memory used to build the state, and never
    // below 256 KiB.
    g->GCthreshold = 4 * g->nblocks;
    if (g->GCthreshold < 256 * 1024) g->GCthreshold = 256 * 1024;
    return L;
}

extern "C" void lua_close(lua_State *L) {
    if (!L) return;
    global_State *g = G(L);
    // With the state back at the base frame and hooks and traps cleared, the __gc metamethods run
    // without hooks, and errors they raise are ignored.
    luaF_close(L, L->stack);
    L->ci = L->base_ci;
    L->base = L->top = L->ci->base;
    L->nCcalls = 0;
    L->hook = nullptr;
    L->hookmask = 0;
    luaD_settrap(L);
    L->nprotected++;
    try {
        // The string table exists only if luaS_resize succeeded in lua_open.
        if (g->strt.hash) luaC_callallgcTM(L);
    } catch (...) {
    }
    L->nprotected--;
    luaC_freeall(L);
    free(L->stack);
    free(L->base_ci);
    delete L;
    delete g;
}

extern "C" lua_CFunction lua_atpanic(lua_State *L, lua_CFunction panicf) {
    lua_CFunction old = G(L)->panic;
    G(L)->panic = panicf;
    return old;
}

// ---------------------------------------------------------------------------
// Call machinery settings

extern "C" void lua_setjumpoffset(lua_State *L, int offset) { G(L)->jumpoffset = offset; }
extern "C" int lua_getcallinstr(lua_State *L) {
    const global_State *g = G(L);
    // The offset of callpc within callcode, minus one; 0 when callpc is null.
    return g->callpc ? static_cast<int>(g->callpc - g->callcode) - 1 : 0;
}
extern "C" void lua_seterrordispatch(lua_State *L, lua_ErrorDispatch f, void *ud) {
    G(L)->errdispatch = f;
    G(L)->errdispatch_ud = ud;
}
extern "C" void lua_setstopflag(lua_State *L, int on) {
    G(L)->stop.store(on ? 1 : 0, std::memory_order_relaxed);
    // The trap is recomputed at once so the interpreter sees the change.
    luaD_settrap(L);
}
extern "C" int lua_getstopflag(lua_State *L) { return G(L)->stop.load(std::memory_order_relaxed); }
extern "C" void lua_setabortflag(lua_State *L, const volatile unsigned int *flag) { G(L)->abortflag = flag; }
extern "C" void lua_sethookgate(lua_State *L, const volatile unsigned int *gate) {
    G(L)->hookgate = gate;
    luaD_settrap(L);
}
extern "C" int lua_getgosubdepth(lua_State *L) { return G(L)->ngosub; }

// ---------------------------------------------------------------------------
// Debug interface

extern "C" int lua_sethook(lua_State *L, lua_Hook func, int mask, int count) {
    // A null hook or a zero mask turns every hook off.
    if (func == nullptr || mask == 0) {
        mask = 0;
        func = nullptr;
    }
    // A gate belongs to the hook it was set for: another hook runs ungated.
    if (func != L->hook) G(L)->hookgate = nullptr;
    L->hook = func;
    L->basehookcount = count;
    L->hookcount = count;
    L->hookmask = static_cast<uint8_t>(mask);
    // frames that start being traced now must not see a stale position
    for (CallInfo *ci = L->base_ci; ci <= L->ci; ci++) {
        ci->hookpc = nullptr;
        ci->hookline = INT_MIN;
    }
    luaD_settrap(L);
    return 1;
}

extern "C" lua_Hook lua_gethook(lua_State *L) { return L->hook; }
extern "C" int lua_gethookmask(lua_State *L) { return L->hookmask; }
extern "C" int lua_gethookcount(lua_State *L) { return L->basehookcount; }

extern "C" int lua_getstack(lua_State *L, int level, lua_Debug *ar) {
    CallInfo *ci = L->ci;
    // Level 0 is the current frame. A level beyond the chain, or one landing on the base frame,
    // returns 0.
    for (; level > 0 && ci > L->base_ci; ci--) level--;
    if (level != 0 || ci <= L->base_ci) return 0;
    ar->i_ci = ci_level(L, ci);
    return 1;
}

extern "C" int lua_getinfo(lua_State *L, const char *what, lua_Debug *ar) {
    const TObject *f = nullptr;
    CallInfo *ci = nullptr;
    // With '>', the function is read from the top of the stack and not popped.
    if (*what == '>') {
        if (L->top <= L->base) return 0;
        f = L->top - 1;
        what++;
    } else if (ar->i_ci > 0 && ar->i_ci <= ci_level(L, L->ci)) {
        ci = L->base_ci + ar->i_ci;
        f = ci->func;
    }
    if (!f || !ttisfunction(f)) return 0;
    Closure *cl = clvalue(f);
    int status = 1;
    for (; *what; what++) {
        switch (*what) {
        case 'S':
            if (cl->isC) {
                ar->source = "=[C]";
                ar->linedefined = -1;
                ar->what = "C";
            } else {
                Proto *p = static_cast<LClosure *>(cl)->p;
                ar->source = sourceOf(p);
                ar->linedefined = p->lineDefined;
                // A lineDefined of 0 marks the main chunk.
                ar->what = p->lineDefined == 0 ? "main" : "Lua";
            }
            // short_src is the source cut to LUA_IDSIZE bytes.
            snprintf(ar->short_src, LUA_IDSIZE, "%s", ar->source);
            break;
        case 'l':
            // Only a frame can report a current line; a function taken with '>' gets -1.
            ar->currentline = (ci && isLua(ci)) ? currentline(ci) : -1;
            break;
        case 'u': ar->nups = cl->nupvalues; break;
        case 'n':
            ar->name = cl->isC ? static_cast<CClosure *>(cl)->name : nullptr;
            ar->namewhat = ar->name ? "global" : "";
            break;
        case 'f':
            // With no room to push, 0 is returned and any remaining options are skipped.
            if (L->top >= L->stack_last) return 0;
            setobj(L->top, f);
            L->top++;
            break;
        // An unknown option makes the result 0, but the options after it are still filled in.
        default: status = 0;
        }
    }
    return status;
}
