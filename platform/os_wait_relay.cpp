#include "platform/os_wait_relay.h"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/os_wake.h"

namespace {

// Never destroyed: at exit the relay's thread may still wait on them, and
// destroying a condition variable that a thread waits on never returns.
std::mutex &g_lock = *new std::mutex;
std::condition_variable &g_changed = *new std::condition_variable;
// Made once and kept: a process that never shuts the platform down (a
// test) leaves with the thread still waiting, which a std::thread object
// destroyed at exit would not allow.
std::thread *g_thread = nullptr;
bool g_quit = false;
bool g_watching = false;  // the main thread waits in the adapter
bool g_busy = false;      // the relay is inside a watch (its poll or the hook)
// The watch: [0] the relay's own control pipe, which ends a poll early.
std::vector<pollfd> g_fds;
int g_control[2] = {-1, -1};

void Drain(int fd) {
    char buffer[64];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

void Relay() {
    std::unique_lock<std::mutex> hold(g_lock);
    for (;;) {
        g_changed.wait(hold, [] { return g_quit || g_watching; });
        if (g_quit) return;
        std::vector<pollfd> fds = g_fds;
        g_busy = true;
        hold.unlock();
        while (poll(fds.data(), nfds_t(fds.size()), -1) < 0 && errno == EINTR) {
        }
        if (fds[0].revents == 0) {
            // With an adapter nobody else reads the pipe: its messages only
            // woke, and what they tell of (fired timers) lies elsewhere.
            cxOsWakeMessage message;
            if (fds.size() > 1 && fds[1].revents)
                while (OsReadWakeMessage(&message)) {
                }
            OsCallForceEventLoopHook();
        }
        hold.lock();
        // One turn a wait: the main thread's next wait starts a new watch.
        g_watching = false;
        g_busy = false;
        g_changed.notify_all();
    }
}

bool EnsureThread() {
    if (g_thread) return true;
    if (pipe(g_control) != 0) return false;
    fcntl(g_control[0], F_SETFL, O_NONBLOCK);
    fcntl(g_control[1], F_SETFL, O_NONBLOCK);
    fcntl(g_control[0], F_SETFD, FD_CLOEXEC);
    fcntl(g_control[1], F_SETFD, FD_CLOEXEC);
    g_quit = false;
    try {
        g_thread = new std::thread(Relay);
    } catch (...) {
        close(g_control[0]);
        close(g_control[1]);
        g_control[0] = g_control[1] = -1;
        return false;
    }
    return true;
}

}  // namespace

extern "C" int OsBeginWaitRelay(void) {
    static std::vector<cxOsWaitItem> items(16);
    int n = OsGetWaitDescriptors(items.data(), int(items.size()));
    if (n > int(items.size())) {
        items.resize(size_t(n));
        n = OsGetWaitDescriptors(items.data(), int(items.size()));
    }
    if (n < 0) return 0;
    std::lock_guard<std::mutex> hold(g_lock);
    // Without its thread the relay does nothing: the adapter's own sleep
    // still ends by itself.
    if (!EnsureThread()) return 1;
    g_fds.clear();
    g_fds.push_back({g_control[0], POLLIN, 0});
    for (int i = 0; i < n && i < int(items.size()); i++) g_fds.push_back({items[size_t(i)].fd, items[size_t(i)].events, 0});
    g_watching = true;
    g_changed.notify_all();
    return 1;
}

extern "C" void OsEndWaitRelay(void) {
    std::unique_lock<std::mutex> hold(g_lock);
    if (!g_thread) return;
    g_watching = false;
    if (g_busy) {
        const char byte = 1;
        (void)!write(g_control[1], &byte, 1);
        g_changed.wait(hold, [] { return !g_busy; });
    }
    // A byte the relay's poll did not take (it ended by another descriptor)
    // must not end the next watch.
    Drain(g_control[0]);
}

extern "C" void OsStopWaitRelay(void) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!g_thread) return;
        g_quit = true;
        g_watching = false;
        const char byte = 1;
        (void)!write(g_control[1], &byte, 1);
        g_changed.notify_all();
    }
    g_thread->join();
    std::lock_guard<std::mutex> hold(g_lock);
    delete g_thread;
    g_thread = nullptr;
    close(g_control[0]);
    close(g_control[1]);
    g_control[0] = g_control[1] = -1;
    g_busy = false;
}
