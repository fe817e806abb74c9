/* A plug-in that keeps time for the player, built from the public header
   alone, in one of two forms:
     TIMING_TIMER    a timer adapter: its own thread times every timer the
                     player registers and fires it through the API table.
     TIMING_DISPLAY  a display adapter without windows whose wait sleeps on
                     its own event source (a pipe, for at most 1.5 s, or the
                     milliseconds of CX_DADP_WAIT_MS): only
                     ForceEventLoopIteration ends it early.
   Both carry a small library, named after the module, for the applet:
     stamp(tag)       prints "tag <ms>" (milliseconds since the plug-in
                      loaded) on standard output;
     postlater(ms)    a thread of the plug-in posts a function event after
                      ms; the function prints "posted <ms> ran <ms>";
     quitafter(ms)    a thread of the plug-in ends the run after ms. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <calyxtone/cxplugin.h>
#ifdef TIMING_DISPLAY
#include <calyxtone/cxadapterdisplay.h>
#endif

#include "../../plugins/cxp/test_plugin.h"

static const cxPluginApi *api;
static struct timespec g_start;

static long Ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long)(now.tv_sec - g_start.tv_sec) * 1000 + (now.tv_nsec - g_start.tv_nsec) / 1000000;
}

static void SleepMs(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

/* Set while the plug-in closes: its threads stop sleeping. */
static atomic_int g_closing;

/* Sleeps ms in short steps, or less when the plug-in closes. */
static void Nap(long ms) {
    const long until = Ms() + ms;
    while (!g_closing && Ms() < until) SleepMs(5);
}

static void Say(const char *fmt, long a, long b) {
    char line[128];
    snprintf(line, sizeof line, fmt, a, b);
    api->system->Print(line);
}

/* ---- threads of the library: each is joined before the plug-in goes ---- */

#define MAX_THREADS 8
static pthread_t g_threads[MAX_THREADS];
static int g_threadCount;

static void Start(void *(*body)(void *), long ms) {
    if (g_threadCount < MAX_THREADS && pthread_create(&g_threads[g_threadCount], 0, body, (void *)ms) == 0)
        g_threadCount++;
}

static long g_postedAt;

static int RunPosted(lua_State *L, void *argument) {
    (void)L, (void)argument;
    Say("posted %ld ran %ld\n", g_postedAt, Ms());
    return 0;
}

static void *PostLater(void *arg) {
    Nap((long)arg);
    if (g_closing) return 0;
    g_postedAt = Ms();
    const cxTagItem tags[] = {{1, (intptr_t)RunPosted}, {2, 0}, {0, 0}};
    api->system->PostSystemEventNoState(1, tags);
    return 0;
}

static void *QuitAfter(void *arg) {
    Nap((long)arg);
    if (g_closing) return 0;
    api->system->RequestQuit();
    return 0;
}

static int CmdStamp(lua_State *L) {
    const char *tag = api->vm->luaL_checklstring(L, 1, 0);
    char line[128];
    snprintf(line, sizeof line, "%s %ld\n", tag, Ms());
    api->system->Print(line);
    return 0;
}

static int CmdPostLater(lua_State *L) {
    Start(PostLater, (long)api->vm->luaL_checknumber(L, 1));
    return 0;
}

static int CmdQuitAfter(lua_State *L) {
    Start(QuitAfter, (long)api->vm->luaL_checknumber(L, 1));
    return 0;
}

static const cxPluginCommand kCommands[] = {
    {"stamp", CmdStamp}, {"postlater", CmdPostLater}, {"quitafter", CmdQuitAfter}, {0, 0}};

TEST_PLUGIN_LIBRARY(TIMING_MODULE, kCommands)

#ifdef TIMING_TIMER
/* ---- the timer adapter ---- */

typedef struct Timer {
    struct Timer *next;
    long period, due;
    int oneShot, fired;
} Timer;

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static Timer *g_timers;
static pthread_t g_ticker;
static int g_tickerRunning, g_stop;

/* Fires what is due, every millisecond. The lock is held while firing,
   so that no handle is fired after FreeTimer returned. */
static void *Ticker(void *arg) {
    (void)arg;
    pthread_mutex_lock(&g_lock);
    while (!g_stop) {
        const long now = Ms();
        for (Timer *t = g_timers; t; t = t->next) {
            if (t->fired || now < t->due) continue;
            api->system->FireAdapterTimer(t);
            if (t->oneShot)
                t->fired = 1;
            else
                t->due += t->period;
        }
        pthread_mutex_unlock(&g_lock);
        SleepMs(1);
        pthread_mutex_lock(&g_lock);
    }
    pthread_mutex_unlock(&g_lock);
    return 0;
}

CX_PLUGIN_EXPORT void *RegisterTimer(lua_State *L, int milliseconds, int oneShot) {
    (void)L;
    Timer *t = (Timer *)calloc(1, sizeof *t);
    if (!t) return 0;
    t->period = milliseconds;
    t->oneShot = oneShot;
    pthread_mutex_lock(&g_lock);
    t->due = Ms() + milliseconds;
    t->next = g_timers;
    g_timers = t;
    if (!g_tickerRunning) g_tickerRunning = pthread_create(&g_ticker, 0, Ticker, 0) == 0;
    pthread_mutex_unlock(&g_lock);
    return t;
}

CX_PLUGIN_EXPORT void FreeTimer(void *timer) {
    pthread_mutex_lock(&g_lock);
    for (Timer **p = &g_timers; *p; p = &(*p)->next)
        if (*p == timer) {
            *p = ((Timer *)timer)->next;
            free(timer);
            break;
        }
    pthread_mutex_unlock(&g_lock);
}

static void StopAdapter(void) {
    pthread_mutex_lock(&g_lock);
    g_stop = 1;
    pthread_mutex_unlock(&g_lock);
    if (g_tickerRunning) pthread_join(g_ticker, 0);
    while (g_timers) {
        Timer *next = g_timers->next;
        free(g_timers);
        g_timers = next;
    }
}
#define CAPABILITY CX_CAP_TIMERADAPTER
#endif

#ifdef TIMING_DISPLAY
/* ---- the display adapter: an event loop of its own, no windows ---- */

static int g_pipe[2] = {-1, -1};

static void Drain(void) {
    char buffer[64];
    while (read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
}

CX_PLUGIN_EXPORT int HandleEvents(lua_State *L, uint32_t flags, const cxTagItem *tags) {
    (void)L, (void)flags, (void)tags;
    Drain();
    return 0;
}

static long WaitLimitMs(void) {
    const char *v = getenv("CX_DADP_WAIT_MS");
    return v && atol(v) > 0 ? atol(v) : 1500;
}

/* Sleeps until its loop is asked to turn, or 1.5 s at the most. A signal
   does not end the sleep, as in many event loops. */
CX_PLUGIN_EXPORT int WaitEvents(lua_State *L, uint32_t flags, const cxTagItem *tags) {
    (void)L, (void)flags, (void)tags;
    const long limit = WaitLimitMs(), until = Ms() + limit;
    struct pollfd p = {g_pipe[0], POLLIN, 0};
    for (long left = limit; left > 0; left = until - Ms())
        if (poll(&p, 1, (int)left) >= 0 || errno != EINTR) break;
    return 0;
}

CX_PLUGIN_EXPORT int ForceEventLoopIteration(int reserved) {
    (void)reserved;
    const char byte = 1;
    return write(g_pipe[1], &byte, 1) == 1;
}

static int g_window;
TEST_PLUGIN_ONE_WINDOW(g_window, TEST_PLUGIN_NO_ENTRY)

/* The rest: nothing to do without windows. */
TEST_PLUGIN_WINDOWLESS_SLOTS(TEST_PLUGIN_NOTHING)
TEST_PLUGIN_NOTHING(SetDisplayAttributes)
TEST_PLUGIN_NOTHING(Cls)

/* The hooks with prototypes keep them. */
static const cxAdapterForceIteration kForceTyped __attribute__((unused)) = ForceEventLoopIteration;

static void StopAdapter(void) {
    close(g_pipe[0]);
    close(g_pipe[1]);
}
#define CAPABILITY CX_CAP_DISPLAYADAPTER
#endif

CX_PLUGIN_EXPORT int InitPlugin(cxPlugin *p, const cxPluginApi *a, const char *path) {
    (void)path;
    api = a;
    clock_gettime(CLOCK_MONOTONIC, &g_start);
    p->capabilities = CX_CAP_LIBRARY | CAPABILITY;
    p->version = 1;
    p->name = "Timing " TIMING_MODULE;
    p->moduleName = TIMING_MODULE;
    p->tag = CX_PLUGIN_RECORD_TAG;
#ifdef TIMING_TIMER
    return a->system->RegisterTimerAdapter(p, 0) == 0;
#else
    if (pipe(g_pipe) != 0) return 0;
    fcntl(g_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    return a->system->RegisterDisplayAdapter(p, 0, 0) == 0;
#endif
}

CX_PLUGIN_EXPORT void ClosePlugin(void) {
    g_closing = 1;
    for (int i = 0; i < g_threadCount; i++) pthread_join(g_threads[i], 0);
    g_threadCount = 0;
    StopAdapter();
}
