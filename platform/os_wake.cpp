#include "platform/os_wake.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "errors/error_codes.h"
#include "platform/os_linegate.h"
#include "platform/os_time.h"

namespace {
std::atomic<int> g_readEnd{-1};
std::atomic<int> g_writeEnd{-1};
std::atomic<cxForceEventLoopHook> g_hook{nullptr};
// Calls of the hook under way on any thread: a hook taken away is waited
// for, since the plug-in behind it may be unloaded next.
std::atomic<int> g_hookCalls{0};
// Written by the main thread; the line-hook pulse thread reads copies.
std::mutex g_watchedLock;
std::vector<int> g_watched;
int g_eventsPending = 0;
// Messages written (or being written) and not read yet: a pump turn with
// none waiting makes no system call.
std::atomic<long> g_unread{0};
cxOsWaitSource g_waitSource = nullptr;  // main thread only

// What the main thread's wait watches: the pipe, the watched descriptors
// and the wait source's. false when the source has something ready already.
bool CollectWaitDescriptors(std::vector<pollfd> &fds) {
    fds.push_back({g_readEnd.load(), POLLIN, 0});
    {
        std::lock_guard<std::mutex> hold(g_watchedLock);
        for (int fd : g_watched) fds.push_back({fd, POLLIN, 0});
    }
    if (g_waitSource) {
        static std::vector<cxOsWaitItem> items(64);
        int n = g_waitSource(items.data(), int(items.size()));
        if (n > int(items.size())) {
            items.resize(size_t(n));
            n = g_waitSource(items.data(), int(items.size()));
        }
        if (n < 0) return false;
        for (int i = 0; i < n && i < int(items.size()); i++) fds.push_back({items[i].fd, items[i].events, 0});
    }
    return true;
}

bool SetNonBlocking(int fd) {
    const int fl = fcntl(fd, F_GETFL);
    return fl != -1 && fcntl(fd, F_SETFL, fl | O_NONBLOCK) != -1;
}
}  // namespace

extern "C" int OsCreateWakePipe(int *readEnd, int *writeEnd) {
    if (g_readEnd.load() < 0) {
        int fds[2];
        if (pipe(fds) != 0) return 0;
        if (!SetNonBlocking(fds[0]) || !SetNonBlocking(fds[1])) {
            close(fds[0]);
            close(fds[1]);
            return 0;
        }
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        fcntl(fds[1], F_SETFD, FD_CLOEXEC);
        g_readEnd.store(fds[0]);
        g_writeEnd.store(fds[1]);
    }
    if (readEnd) *readEnd = g_readEnd.load();
    if (writeEnd) *writeEnd = g_writeEnd.load();
    return 1;
}

extern "C" void OsCloseWakePipe(void) {
    const int r = g_readEnd.exchange(-1), w = g_writeEnd.exchange(-1);
    g_unread = 0;
    if (r >= 0) close(r);
    if (w >= 0) close(w);
}

extern "C" int OsInitDisplaySystem(lua_State *) { return OsCreateWakePipe(nullptr, nullptr) ? 0 : ERR_PIPE; }

extern "C" long OsPostWakeMessage(uint32_t type, uintptr_t argument) {
    // A script that never waits sees the wake-up through its line hook.
    OsOpenLineHookGate(CX_GATE_WAKE);
    const int fd = g_writeEnd.load();
    if (fd < 0) return -1;
    cxOsWakeMessage msg{type, 0, uint64_t(argument)};
    // Counted before the write: a reader that sees the pipe readable finds
    // the count there too (a read before the bytes land only fails).
    g_unread.fetch_add(1);
    const long n = long(write(fd, &msg, sizeof msg));
    if (n != long(sizeof msg)) g_unread.fetch_sub(1);
    return n;
}

extern "C" int OsReadWakeMessage(cxOsWakeMessage *out) {
    const int fd = g_readEnd.load();
    if (fd < 0 || g_unread.load() <= 0) return 0;
    // Writes are whole 16-byte messages, so the pipe never holds a part of one.
    const ssize_t n = read(fd, out, sizeof *out);
    if (n != ssize_t(sizeof *out)) return 0;
    g_unread.fetch_sub(1);
    return 1;
}

extern "C" void OsSetForceEventLoopHook(cxForceEventLoopHook hook) {
    g_hook.store(hook);
    while (g_hookCalls.load() > 0) std::this_thread::yield();
}

extern "C" void OsWaitForceEventLoopCalls(void) {
    while (g_hookCalls.load() > 0) std::this_thread::yield();
}

extern "C" int OsCallForceEventLoopHook(void) {
    g_hookCalls.fetch_add(1);
    const cxForceEventLoopHook hook = g_hook.load();
    const int r = hook ? hook() : 0;
    g_hookCalls.fetch_sub(1);
    return r;
}

extern "C" int OsWakeMainThreadFor(uint32_t type) {
    const int r = OsCallForceEventLoopHook();
    if (r) {
        // Woken without a message: the line hook must still look.
        OsOpenLineHookGate(CX_GATE_WAKE);
        return r;
    }
    OsPostWakeMessage(type, 0);
    return 0;
}

extern "C" int OsWakeMainThread(void) { return OsWakeMainThreadFor(CX_WAKE_PLAIN); }

extern "C" void OsWatchDescriptor(int fd) {
    std::lock_guard<std::mutex> hold(g_watchedLock);
    if (fd >= 0 && std::find(g_watched.begin(), g_watched.end(), fd) == g_watched.end()) g_watched.push_back(fd);
}

extern "C" void OsUnwatchDescriptor(int fd) {
    std::lock_guard<std::mutex> hold(g_watchedLock);
    g_watched.erase(std::remove(g_watched.begin(), g_watched.end(), fd), g_watched.end());
}

extern "C" int OsCopyWatchedDescriptors(int *out, int max) {
    std::lock_guard<std::mutex> hold(g_watchedLock);
    const int n = int(g_watched.size());
    for (int i = 0; i < n && i < max; i++) out[i] = g_watched[i];
    return n;
}

extern "C" void OsSetWaitSource(cxOsWaitSource source) { g_waitSource = source; }

extern "C" int OsGetWaitDescriptors(cxOsWaitItem *out, int max) {
    if (!OsCreateWakePipe(nullptr, nullptr)) return 0;
    std::vector<pollfd> fds;
    if (!CollectWaitDescriptors(fds)) return -1;
    for (int i = 0; i < int(fds.size()) && i < max; i++) out[i] = {fds[size_t(i)].fd, fds[size_t(i)].events};
    return int(fds.size());
}

extern "C" void OsSetEventsPending(int pending) {
    g_eventsPending = pending;
    if (pending) OsOpenLineHookGate(CX_GATE_WAKE);
}
extern "C" int OsGetEventsPending(void) { return g_eventsPending; }

extern "C" int OsWaitEvents(lua_State *L) { return OsWaitEventsUntil(L, 0); }

extern "C" int OsWaitEventsUntil(lua_State *, int64_t deadline) {
    if (g_eventsPending) {
        // X events are still queued inside Xlib, where no descriptor shows them.
        g_eventsPending = 0;
        return 0;
    }
    if (!OsCreateWakePipe(nullptr, nullptr)) return 0;
    // poll() rather than select(): a descriptor number above FD_SETSIZE must
    // not write past an fd_set.
    std::vector<pollfd> fds;
    if (!CollectWaitDescriptors(fds)) return 0;  // ready already
    OsParkLineHookPulse(1);
    for (;;) {
        int timeout = -1;
        if (deadline > 0) {
            cxOsTimeVal now;
            OsGetMonotonicTime(&now);
            const int64_t left = deadline - (int64_t(now.seconds) * 1000000 + now.microseconds);
            if (left <= 0) break;
            // Rounded up: a wait that ends early would only come back at once.
            timeout = left >= int64_t(INT32_MAX) * 1000 ? INT32_MAX : int((left + 999) / 1000);
        }
        if (poll(fds.data(), nfds_t(fds.size()), timeout) >= 0 || errno != EINTR) break;
    }
    OsParkLineHookPulse(0);
    return 0;
}
