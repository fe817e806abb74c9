/*
 * Keeps the script's intervals and timeouts as records in two object lists and ties each one to a
 * timer. That timer is the timer adapter's when one is present, else a platform timer keyed by the
 * record's object ID. Add builds a record, holds registry references to the handler and user data,
 * and starts the timer, undoing all of it on failure; Destroy undoes the same. Adapter firings
 * arrive from any thread into g_fired under g_firedLock, BeginAdapterTimerCycle moves them to
 * g_cycle, and ServeAdapterTimer runs one handler per call on the main thread. Platform firings go
 * through TakeFiredTimer.
 */
#include "display/events/intervals.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "display/events/dispatcher.h"
#include "display/events/event_sources.h"
#include "display/events/event_posting.h"
#include "errors/error_codes.h"
#include "engine/plugins/plugin_registry.h"
#include "engine/runtime/args.h"
#include "engine/vm/lauxlib.h"
#include "platform/os_timers.h"
#include "platform/os_wake.h"

namespace {

// SetCommand takes the last record in a list as the newest, so records are expected to be appended
// in creation order.
cxObjectList g_intervals = {CX_OBJECT_INTERVAL, ERR_FINDINTERVAL, nullptr, nullptr};
cxObjectList g_timeouts = {CX_OBJECT_TIMEOUT, ERR_FINDTIMEOUT, nullptr, nullptr};

// Adapter timers fired and not served yet (any thread writes), and those
// the dispatcher's current cycle serves (main thread).
std::mutex g_firedLock;
// g_fired is read and written only under g_firedLock. g_cycle is touched only on the main thread
// and has no lock.
std::vector<void *> g_fired;
std::vector<void *> g_cycle;

// A handle whose record goes must not fire the adapter's next timer that
// happens to get the same handle.
void ForgetFired(void *handle) {
    // The handle is removed from both queues, so a firing posted before the free cannot serve a
    // later timer that gets the same handle.
    g_cycle.erase(std::remove(g_cycle.begin(), g_cycle.end(), handle), g_cycle.end());
    std::lock_guard<std::mutex> hold(g_firedLock);
    g_fired.erase(std::remove(g_fired.begin(), g_fired.end(), handle), g_fired.end());
}

bool IsInterval(const cxObjectList *list) { return list == &g_intervals; }

void Release(lua_State *L, int32_t &ref) {
    // -1 marks no reference. With a null state the field is still cleared, but nothing is
    // unreferenced.
    if (ref != -1 && L) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    ref = -1;
}

// Unlinks and frees a record: references, object data, timer. The
// dispatcher's walk of the platform list is moved past the timer first.
void Destroy(lua_State *L, cxObjectList *list, cxInterval *r) {
    // Unlinking first means lookups stop finding the record before its parts are freed.
    RemoveObject(list, &r->header);
    Release(L, r->function);
    Release(L, r->userData);
    FreeObjectDataList(L, r->header.data);
    r->header.data = nullptr;
    // The key is taken before the free; it names the platform timer to find and remove.
    const cxObjectID key = GetObjectID(&r->header);
    if (r->adapterTimer) {
        ForgetFired(r->adapterTimer);
        const cxPlugin *adapter = GetTimerAdapter();
        if (adapter) CallPluginEntry(adapter, adapter->FreeTimer, r->adapterTimer);
    } else {
        const int kind = IsInterval(list) ? CX_TIMER_INTERVAL : CX_TIMER_TIMEOUT;
        cxOsTimer *next = nullptr;
        if (cxOsTimer *t = OsFindTimer(kind, key.number, key.pointer, &next)) SkipDispatcherTimer(t, next);
        OsControlTimer(IsInterval(list) ? CX_TIMER_REMOVE_INTERVAL : CX_TIMER_REMOVE_TIMEOUT, key.number,
                       key.pointer, 0);
    }
    free(r);
}

int Add(lua_State *L, cxObjectList *list, cxObjectID id, uint32_t ms, int native) {
    // A period of 0 is refused.
    if (ms < 1) return ERR_WRONGUSAGE;
    // An ID of number 0 with a null pointer asks for an automatic ID. A given ID replaces any
    // record that already has it, so setting interval 5 twice leaves one record.
    const bool automatic = id.number == 0 && id.pointer == nullptr;
    if (!automatic)
        if (cxObjectHeader *old = LookupObject(list, id)) Destroy(L, list, reinterpret_cast<cxInterval *>(old));
    auto *r = static_cast<cxInterval *>(calloc(1, sizeof(cxInterval)));
    if (!r) return ERR_MEM;
    InitObjectHeader(&r->header, list->kind, id.number, automatic);
    // With -1 in place, Release on the failure path does nothing for fields that were never
    // filled.
    r->function = r->userData = -1;
    r->milliseconds = ms;
    // Native records hold no references. Script calls take the handler from argument 2 and the
    // optional user data from argument 4.
    if (!native) {
        lua_pushvalue(L, 2);
        r->function = luaL_ref(L, LUA_REGISTRYINDEX);
        if (lua_gettop(L) >= 4) {
            lua_pushvalue(L, 4);
            r->userData = luaL_ref(L, LUA_REGISTRYINDEX);
        }
    }
    AddObject(list, &r->header);
    const cxObjectID key = GetObjectID(&r->header);
    int err = 0;
    if (const cxPlugin *adapter = GetTimerAdapter()) {
        // The last argument is 0 for intervals and 1 for timeouts. A null handle means the adapter
        // could not make the timer.
        r->adapterTimer = CallPluginEntry(adapter, adapter->RegisterTimer, L, int(ms), IsInterval(list) ? 0 : 1);
        if (!r->adapterTimer) err = ERR_TIMER;
    } else {
        err = OsControlTimer(IsInterval(list) ? CX_TIMER_ADD_PERIODIC : CX_TIMER_ADD_ONESHOT, key.number,
                             key.pointer, ms);
    }
    // The failure path removes the record, its references and any platform timer before freeing
    // it, so nothing refers to the freed memory.
    if (err) {
        r->adapterTimer = nullptr;
        RemoveObject(list, &r->header);
        Release(L, r->function);
        Release(L, r->userData);
        // The platform list may hold the timer when only its thread failed.
        OsControlTimer(IsInterval(list) ? CX_TIMER_REMOVE_INTERVAL : CX_TIMER_REMOVE_TIMEOUT, key.number,
                       key.pointer, 0);
        free(r);
    }
    return err;
}

int Find(cxObjectList *list, cxObjectID id, cxInterval **out) {
    cxObjectHeader *h = nullptr;
    if (int err = FindObject(list, id, &h)) return err;
    *out = reinterpret_cast<cxInterval *>(h);
    return 0;
}

int Remove(lua_State *L, cxObjectList *list, cxObjectID id) {
    cxInterval *r = nullptr;
    if (int err = Find(list, id, &r)) return err;
    Destroy(L, list, r);
    return 0;
}

// The period argument: truncated; below one millisecond is refused (a
// zero period would make the timer thread spin).
int ReadPeriod(lua_State *L, int index, uint32_t *ms) {
    const double v = luaL_checknumber(L, index);
    // The negated test also refuses NaN. Example: 0.5 is refused, 1.9 becomes 1, and values at or
    // above the largest 32-bit value become 0xFFFFFFFF.
    if (!(v >= 1)) return ERR_WRONGUSAGE;
    *ms = v >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(v);
    return 0;
}

int SetCommand(lua_State *L, cxObjectList *list) {
    CheckArgCount(L, 3, 4, 0, 0);
    uint32_t ms = 0;
    if (int err = ReadPeriod(L, 3, &ms)) return err;
    // The period is checked before the handler's type, so a bad period is reported first.
    if (lua_type(L, 2) != LUA_TFUNCTION) return ERR_FUNCEXPECTED;
    cxOptionalNumber n;
    GetOptionalNumberArg(&n, L, 1);
    // A nil first argument selects an automatic ID.
    if (int err = Add(L, list, cxObjectID{n.wasNil ? 0 : n.value, nullptr}, ms, 0)) return err;
    // With a given ID nothing is returned; with an automatic one the new ID is pushed.
    if (!n.wasNil) return 0;
    // The newest record is the one just made.
    cxObjectHeader *h = list->first;
    while (h->next) h = h->next;
    PushObjectID(L, GetObjectID(h));
    return 1;
}

int ClearCommand(lua_State *L, cxObjectList *list) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxObjectID id;
    GetObjectIDArg(&id, L, 1);
    // An unknown ID returns the list's own not-found error.
    return Remove(L, list, id);
}

// Destroy unlinks the head each time, so the loop ends when the list is empty.
void FreeList(lua_State *L, cxObjectList *list) {
    while (list->first) Destroy(L, list, reinterpret_cast<cxInterval *>(list->first));
}

}  // namespace

extern "C" void InitIntervals(void) {
    RegisterObjectList(&g_intervals);
    RegisterObjectList(&g_timeouts);
}

extern "C" void FreeIntervals(lua_State *L) {
    FreeList(L, &g_intervals);
    FreeList(L, &g_timeouts);
    // The queues are emptied after the lists, since Destroy may still remove handles from them.
    g_cycle.clear();
    {
        std::lock_guard<std::mutex> hold(g_firedLock);
        g_fired.clear();
    }
    UnregisterObjectList(&g_intervals);
    UnregisterObjectList(&g_timeouts);
}

extern "C" int AddInterval(lua_State *L, cxObjectID id, uint32_t ms, int native) {
    return Add(L, &g_intervals, id, ms, native);
}
extern "C" int AddTimeout(lua_State *L, cxObjectID id, uint32_t ms, int native) {
    return Add(L, &g_timeouts, id, ms, native);
}
extern "C" int FindInterval(cxObjectID id, cxInterval **out) { return Find(&g_intervals, id, out); }
extern "C" int FindTimeout(cxObjectID id, cxTimeout **out) { return Find(&g_timeouts, id, out); }
extern "C" int RemoveInterval(lua_State *L, cxObjectID id) { return Remove(L, &g_intervals, id); }
extern "C" int RemoveTimeout(lua_State *L, cxObjectID id) { return Remove(L, &g_timeouts, id); }

// Records with adapter timers are served by ServeAdapterTimer, so platform firings for them return
// 0. A native interval (no handler) also returns 0. An interval keeps its references, while a
// timeout's references pass to the caller.
extern "C" int TakeFiredTimer(lua_State *L, int kind, cxObjectID key, int32_t *function, int32_t *userData) {
    if (kind == CX_TIMER_INTERVAL) {
        auto *r = reinterpret_cast<cxInterval *>(LookupObject(&g_intervals, key));
        if (!r || r->adapterTimer || r->function == -1) return 0;
        *function = r->function;
        *userData = r->userData;
        return 1;
    }
    auto *r = reinterpret_cast<cxTimeout *>(LookupObject(&g_timeouts, key));
    if (!r || r->adapterTimer) return 0;
    // The record goes before the call, so the handler may set a new
    // timeout with the same ID.
    RemoveObject(&g_timeouts, &r->header);
    FreeObjectDataList(L, r->header.data);
    *function = r->function;
    *userData = r->userData;
    free(r);
    // Without a handler, the user data is released here and 0 returned. Otherwise the caller
    // releases both with ReleaseFiredTimeout after the call.
    return *function != -1 ? 1 : (Release(L, *userData), 0);
}

extern "C" void ReleaseFiredTimeout(lua_State *L, int32_t function, int32_t userData) {
    Release(L, function);
    Release(L, userData);
}

extern "C" int PostAdapterTimerFiring(void *handle) {
    // A null handle and suspension both drop the firing.
    if (!handle || GetEventSuspension()) return 0;
    {
        std::lock_guard<std::mutex> hold(g_firedLock);
        // A handle already waiting is not queued again, so firings coalesce. Example: three
        // firings before the next cycle run the handler once.
        if (std::find(g_fired.begin(), g_fired.end(), handle) != g_fired.end()) return 0;
        // push_back may throw on allocation failure; ERR_MEM is returned then and the main thread
        // is not woken.
        try {
            g_fired.push_back(handle);
        } catch (...) {
            return ERR_MEM;
        }
    }
    // The wake happens after the lock is released.
    OsWakeMainThread();
    return 0;
}

extern "C" void BeginAdapterTimerCycle(void) {
    std::lock_guard<std::mutex> hold(g_firedLock);
    if (g_fired.empty()) return;
    // Handles fired while this cycle runs wait for the next one: a timer
    // faster than its handler cannot hold the dispatcher in one place.
    g_cycle.insert(g_cycle.end(), g_fired.begin(), g_fired.end());
    g_fired.clear();
}

extern "C" int ServeAdapterTimer(lua_State *L, cxEventMessage *msg) {
    msg->type = 0;
    // Each call serves at most one handler and then returns. Handles that match no record are
    // dropped and the next one is tried. A message type of 0 tells the caller nothing was served.
    while (!g_cycle.empty()) {
        void *handle = g_cycle.front();
        g_cycle.erase(g_cycle.begin());
        // Handles taken while events are suspended are discarded, not deferred.
        if (GetEventSuspension()) continue;
        for (cxObjectHeader *h = g_intervals.first; h; h = h->next) {
            auto *r = reinterpret_cast<cxInterval *>(h);
            if (r->adapterTimer != handle) continue;
            // An interval without a handler stops the search for this handle.
            if (r->function == -1) break;
            const cxHandlerSlot slot = {r->function, r->userData};
            return CallTimerHandler(L, msg, CX_MSG_INTERVAL, GetObjectID(h), &slot, 0, 1);
        }
        for (cxObjectHeader *h = g_timeouts.first; h; h = h->next) {
            auto *r = reinterpret_cast<cxTimeout *>(h);
            if (r->adapterTimer != handle) continue;
            // The record goes before the call, so the handler may set a new
            // timeout with the same ID.
            const cxObjectID id = GetObjectID(h);
            // The handle may also be waiting in g_fired or later in g_cycle. It is dropped there
            // before the adapter frees it, since a timeout fires only once.
            ForgetFired(handle);
            RemoveObject(&g_timeouts, h);
            FreeObjectDataList(L, h->data);
            if (const cxPlugin *adapter = GetTimerAdapter()) CallPluginEntry(adapter, adapter->FreeTimer, handle);
            const cxHandlerSlot slot = {r->function, r->userData};
            // The slot keeps copies of the references, so the record can be freed first.
            free(r);
            if (slot.function == -1) {
                // The function is -1 here, so only the user data is released.
                ReleaseFiredTimeout(L, slot.function, slot.userData);
                break;
            }
            const int err = CallTimerHandler(L, msg, CX_MSG_TIMEOUT, id, &slot, 0, 1);
            ReleaseFiredTimeout(L, slot.function, slot.userData);
            return err;
        }
    }
    return 0;
}

extern "C" int CmdSetInterval(lua_State *L) { return SetCommand(L, &g_intervals); }
extern "C" int CmdSetTimeout(lua_State *L) { return SetCommand(L, &g_timeouts); }
extern "C" int CmdClearInterval(lua_State *L) { return ClearCommand(L, &g_intervals); }
extern "C" int CmdClearTimeout(lua_State *L) { return ClearCommand(L, &g_timeouts); }

extern "C" int CmdChangeInterval(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    cxObjectID id;
    GetObjectIDArg(&id, L, 1);
    uint32_t ms = 0;
    if (int err = ReadPeriod(L, 2, &ms)) return err;
    cxInterval *r = nullptr;
    if (int err = FindInterval(id, &r)) return err;
    if (r->adapterTimer) {
        // The adapter times it alone: the platform list has no timer to
        // change, which would report a failure after a good swap.
        const cxPlugin *adapter = GetTimerAdapter();
        // The new timer is made before the old one is freed, so a failure leaves the old timer
        // running. The last argument 0 asks for a repeating timer.
        void *fresh = adapter ? CallPluginEntry(adapter, adapter->RegisterTimer, L, int(ms), 0) : nullptr;
        if (!fresh) return ERR_TIMER;
        ForgetFired(r->adapterTimer);
        CallPluginEntry(adapter, adapter->FreeTimer, r->adapterTimer);
        r->adapterTimer = fresh;
        r->milliseconds = ms;
        return 0;
    }
    const cxObjectID key = GetObjectID(&r->header);
    // The platform timer is found by the record's object ID. Its failure leaves the stored period
    // unchanged.
    if (int err = OsControlTimer(CX_TIMER_CHANGE_PERIOD, key.number, key.pointer, ms)) return err;
    r->milliseconds = ms;
    return 0;
}
