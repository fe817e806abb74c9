#include "window/x11/x11_pointer_watch.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os_threads.h"
#include "platform/os_wake.h"
#include "window/x11/os_display.h"
#include "window/x11/x11_connection.h"
#include "window/x11/x11_window.h"

namespace {

struct Watch {
    // Only passed on in the wake message: the thread never reads through
    // it, so the player may release the connection while a message is on
    // its way (the pump then finds no display of it).
    const cxOsXConnection *conn = nullptr;
    std::string server;  // the connection's server, "" for the default
    std::mutex lock;
    std::condition_variable changed;
    bool stop = false;               // under lock
    bool started = false;            // under lock: the first look was taken (or failed)
    std::atomic<bool> posted{false};  // a message waits for the pump
    std::atomic<bool> lost{false};    // the watch's own connection broke
    std::thread thread;
};

// Main thread only. Never destroyed: a process that ends without stopping
// the X11 back-end (exit() with a display active) must not meet a running
// thread's std::thread in a destructor, which would abort it.
std::vector<std::unique_ptr<Watch>> &g_watches = *new std::vector<std::unique_ptr<Watch>>;
bool g_on = true;
thread_local bool t_onWatch = false;

// Called by Xlib where it would end the process after an I/O error on the
// watch's own connection: the watch ends instead.
void ConnectionLost(Display *, void *data) { static_cast<Watch *>(data)->lost = true; }

void Run(Watch *w) {
    OsPrepareThread();
    pthread_setname_np(pthread_self(), "cx pointer");
    t_onWatch = true;
    // A connection of its own: Xlib's requests on the player's connections
    // stay on the main thread, and a slow round trip here holds up nothing
    // else.
    Display *dpy = XOpenDisplay(w->server.empty() ? nullptr : w->server.c_str());
    Window root = None, lastRoot = None;
    int lastX = 0, lastY = 0;
    auto look = [&](Window *at, int *x, int *y) {
        Window child = None;
        int wx = 0, wy = 0;
        unsigned mask = 0;
        // On another screen of the server the answer is False, but the
        // root and position it gives are the pointer's all the same.
        XQueryPointer(dpy, root, at, &child, x, y, &wx, &wy, &mask);
        return !w->lost;
    };
    if (dpy) {
        XSetIOErrorExitHandler(dpy, ConnectionLost, w);
        root = DefaultRootWindow(dpy);
        look(&lastRoot, &lastX, &lastY);
    }
    // The pointer may have moved while no watch ran (between the display's
    // last motion event and its becoming active): the first look is
    // reported, and the pump keeps it only where the display's position
    // differs.
    if (dpy && !w->lost && !w->posted.exchange(true))
        OsPostWakeMessage(CX_WAKE_POINTER, reinterpret_cast<uintptr_t>(w->conn));
    std::unique_lock<std::mutex> hold(w->lock);
    // The owner waits for the first look: a move after it is seen by the
    // next look.
    w->started = true;
    w->changed.notify_all();
    if (!dpy) return;
    while (!w->stop) {
        w->changed.wait_for(hold, std::chrono::milliseconds(CX_POINTER_WATCH_MS), [w] { return w->stop; });
        if (w->stop) break;
        hold.unlock();
        Window at = None;
        int x = 0, y = 0;
        if (!look(&at, &x, &y)) break;
        if ((at != lastRoot || x != lastX || y != lastY) && !w->posted.exchange(true)) {
            // While a message waits the position stays unseen: the next
            // look after the pump served it posts again.
            OsPostWakeMessage(CX_WAKE_POINTER, reinterpret_cast<uintptr_t>(w->conn));
            lastRoot = at, lastX = x, lastY = y;
        }
        hold.lock();
    }
    if (hold.owns_lock()) hold.unlock();
    XCloseDisplay(dpy);
}

void Stop(Watch &w) {
    {
        std::lock_guard<std::mutex> hold(w.lock);
        w.stop = true;
    }
    w.changed.notify_all();
    if (w.thread.joinable()) w.thread.join();
}

void Start(const cxOsXConnection *conn) {
    auto w = std::make_unique<Watch>();
    w->conn = conn;
    w->server = conn->name;
    try {
        w->thread = std::thread(Run, w.get());
    } catch (...) {
        return;  // without its thread the display hears its own window's motion only
    }
    {
        std::unique_lock<std::mutex> hold(w->lock);
        w->changed.wait(hold, [&w] { return w->started; });
    }
    g_watches.push_back(std::move(w));
}

extern "C" void OsSetPointerWatch(int on) {
    g_on = on != 0;
    OsUpdatePointerWatch();
}

extern "C" int OsGetPointerWatch(void) { return g_on; }

bool Open(const cxOsXConnection *c) {
    for (const cxOsXConnection *o = OsGetXConnections(); o; o = o->next)
        if (o == c) return !c->lost;
    return false;
}

}  // namespace

extern "C" void OsUpdatePointerWatch(void) {
    // Every pump turn asks: kept, so that a turn allocates nothing.
    static std::vector<const cxOsXConnection *> wanted;
    wanted.clear();
    if (g_on)
        for (cxOsDisplay *d = OsGetFirstWindowDisplay(); d; d = d->nextWithWindow) {
            const cxOsWindow *w = OsGetDisplayWindow(d);
            if (!w || !d->active || std::find(wanted.begin(), wanted.end(), w->conn) != wanted.end()) continue;
            if (Open(w->conn)) wanted.push_back(w->conn);
        }
    for (size_t i = 0; i < g_watches.size();) {
        if (std::find(wanted.begin(), wanted.end(), g_watches[i]->conn) != wanted.end()) {
            ++i;
            continue;
        }
        Stop(*g_watches[i]);
        g_watches.erase(g_watches.begin() + long(i));
    }
    for (const cxOsXConnection *c : wanted) {
        const bool running = std::any_of(g_watches.begin(), g_watches.end(),
                                         [c](const std::unique_ptr<Watch> &w) { return w->conn == c; });
        if (!running) Start(c);
    }
}

extern "C" void OsStopPointerWatch(void) {
    for (std::unique_ptr<Watch> &w : g_watches) Stop(*w);
    g_watches.clear();
}

extern "C" int OsPointerWatchCount(void) { return int(g_watches.size()); }

extern "C" void OsPointerWakeServed(void) {
    for (std::unique_ptr<Watch> &w : g_watches) w->posted = false;
}

extern "C" int OsOnPointerWatchThread(void) { return t_onWatch; }
