/* A plug-in whose thread wakes the player's main thread over and over
   (the system table's WakeMainThread) for the whole run, as a plug-in with
   work of its own on a thread does. Its ClosePlugin lets the thread make a
   few more wake-ups before it stops it: those reach the player after every
   plug-in loaded before this one has closed. Built from the public header
   alone. */
#include <pthread.h>
#include <stdatomic.h>
#include <time.h>

#include <calyxtone/cxplugin.h>

#include "../../plugins/cxp/test_plugin.h"

static const cxPluginApi *api;
static pthread_t g_thread;
static int g_running;
static atomic_int g_stop;
static atomic_long g_wakeups;

static void *Wake(void *arg) {
    (void)arg;
    while (!g_stop) {
        api->system->WakeMainThread();
        g_wakeups++;
        const struct timespec pause = {0, 200000};
        nanosleep(&pause, 0);
    }
    return 0;
}

CX_PLUGIN_EXPORT int InitPlugin(cxPlugin *p, const cxPluginApi *a, const char *path) {
    (void)path;
    api = a;
    p->capabilities = CX_CAP_LIBRARY;
    p->version = 1;
    p->name = "Waker";
    p->moduleName = "waker";
    g_running = pthread_create(&g_thread, 0, Wake, 0) == 0;
    return g_running;
}

CX_PLUGIN_EXPORT void ClosePlugin(void) {
    if (!g_running) return;
    const long seen = g_wakeups;
    while (g_wakeups < seen + 3) {
        const struct timespec pause = {0, 100000};
        nanosleep(&pause, 0);
    }
    g_stop = 1;
    pthread_join(g_thread, 0);
    g_running = 0;
}

static const cxPluginCommand commands[] = {{0, 0}};
TEST_PLUGIN_LIBRARY("waker", commands)
