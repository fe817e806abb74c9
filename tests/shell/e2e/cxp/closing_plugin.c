/* A plug-in that holds the player to its word at the end of a run: nothing
   calls it once its ClosePlugin returned. Built from the public header
   alone, it is a file adapter (names "cls:..." with two lines of text), a
   directory adapter (the folder "cls:dir" with one entry), a timer adapter
   (timers that never fire) and a display adapter without windows.

   ClosePlugin prints how many files, folders and timers were still open
   ("closing: open files N folders N timers N"), frees them and poisons its
   state; every entry point called afterwards prints "closing: <entry>
   after ClosePlugin" on standard error and aborts the player. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <calyxtone/cxplugin.h>
#include <calyxtone/cxadapterdisplay.h>

#include "../../plugins/cxp/test_plugin.h"

static const cxPluginApi *api;
static int g_closed;

static void Alive(const char *entry) {
    if (!g_closed) return;
    char line[128];
    snprintf(line, sizeof line, "closing: %s after ClosePlugin\n", entry);
    if (write(2, line, strlen(line)) < 0) {
    }
    abort();
}

/* What the player holds open, each kind on a list of its own. */
typedef struct Record {
    struct Record *next;
    size_t pos;
} Record;
static Record *g_files, *g_folders, *g_timers;

static Record *Hold(Record **list) {
    Record *r = calloc(1, sizeof *r);
    if (!r) return 0;
    r->next = *list;
    *list = r;
    return r;
}

static int Drop(Record **list, void *record) {
    for (Record **p = list; *p; p = &(*p)->next)
        if (*p == record) {
            *p = ((Record *)record)->next;
            free(record);
            return 1;
        }
    return 0;
}

static int FreeAll(Record **list) {
    int n = 0;
    while (*list) {
        Record *next = (*list)->next;
        free(*list);
        *list = next;
        n++;
    }
    return n;
}

CX_PLUGIN_EXPORT int InitPlugin(cxPlugin *p, const cxPluginApi *a, const char *path) {
    (void)path;
    api = a;
    p->capabilities = CX_CAP_FILEADAPTER | CX_CAP_DIRADAPTER | CX_CAP_TIMERADAPTER | CX_CAP_DISPLAYADAPTER;
    p->version = 1;
    p->name = "Closing";
    p->moduleName = "closing";
    p->tag = CX_PLUGIN_RECORD_TAG;
    return a->system->AddCapabilityEntry(p, CX_CAP_FILEADAPTER) == 0 &&
           a->system->AddCapabilityEntry(p, CX_CAP_DIRADAPTER) == 0 && a->system->RegisterTimerAdapter(p, 0) == 0 &&
           a->system->RegisterDisplayAdapter(p, 0, 0) == 0;
}

CX_PLUGIN_EXPORT void ClosePlugin(void) {
    Alive("ClosePlugin");
    const int files = FreeAll(&g_files), folders = FreeAll(&g_folders), timers = FreeAll(&g_timers);
    char line[128];
    snprintf(line, sizeof line, "closing: open files %d folders %d timers %d\n", files, folders, timers);
    api->system->Print(line);
    g_closed = 1;
    g_files = g_folders = g_timers = (Record *)1;
}

/* ---- files ---- */

static const char kText[] = "first line\nsecond line\n";

CX_PLUGIN_EXPORT void *FOpen(const char *name, int mode, const cxTagItem *tags) {
    (void)tags;
    Alive("FOpen");
    if (mode != 1 || strncmp(name, "cls:", 4) != 0 || strcmp(name, "cls:dir") == 0) return 0;
    return Hold(&g_files);
}

CX_PLUGIN_EXPORT int FClose(void *file) {
    Alive("FClose");
    return Drop(&g_files, file) ? 0 : -1;
}

CX_PLUGIN_EXPORT int64_t FRead(void *file, void *buffer, int64_t length) {
    Alive("FRead");
    Record *f = file;
    size_t n = sizeof kText - 1 - f->pos;
    if (length < 0) return -1;
    if ((size_t)length < n) n = (size_t)length;
    memcpy(buffer, kText + f->pos, n);
    f->pos += n;
    return (int64_t)n;
}

CX_PLUGIN_EXPORT int FGetC(void *file) {
    unsigned char c;
    return FRead(file, &c, 1) == 1 ? c : -1;
}

CX_PLUGIN_EXPORT int64_t FWrite(void *file, const void *buffer, int64_t length) {
    (void)file, (void)buffer, (void)length;
    Alive("FWrite");
    return -1;
}

CX_PLUGIN_EXPORT int FPutC(void *file, int c) {
    (void)file, (void)c;
    Alive("FPutC");
    return -1;
}

CX_PLUGIN_EXPORT int64_t FSeek(void *file, int64_t position, int mode) {
    Alive("FSeek");
    Record *f = file;
    const int64_t base = mode == 0 ? (int64_t)f->pos : mode == 2 ? (int64_t)(sizeof kText - 1) : 0;
    if (base + position < 0 || base + position > (int64_t)(sizeof kText - 1)) return -1;
    const int64_t was = (int64_t)f->pos;
    f->pos = (size_t)(base + position);
    return was;
}

CX_PLUGIN_EXPORT int FFlush(void *file) {
    (void)file;
    Alive("FFlush");
    return 0;
}

CX_PLUGIN_EXPORT int FEof(void *file) {
    Alive("FEof");
    return ((Record *)file)->pos >= sizeof kText - 1;
}

static void FillStat(cxPluginStat *st, int folder) {
    st->flags = CX_STAT_OWNER_READ | (folder ? CX_STAT_DIRECTORY : 0);
    st->sizeLow = folder ? 0 : (uint32_t)(sizeof kText - 1);
    st->modifyTime = st->accessTime = st->changeTime = 1700000000;
}

CX_PLUGIN_EXPORT int FStat(void *file, cxPluginStat *stat, const cxTagItem *tags) {
    (void)file, (void)tags;
    Alive("FStat");
    FillStat(stat, 0);
    return 0;
}

CX_PLUGIN_EXPORT int Stat(const char *name, cxPluginStat *stat, const cxTagItem *tags) {
    (void)tags;
    Alive("Stat");
    if (strncmp(name, "cls:", 4) != 0) return -1;
    FillStat(stat, strcmp(name, "cls:dir") == 0);
    return 0;
}

/* ---- the folder ---- */

CX_PLUGIN_EXPORT void *OpenDir(const char *name, int mode, const cxTagItem *tags) {
    (void)mode, (void)tags;
    Alive("OpenDir");
    return strcmp(name, "cls:dir") == 0 ? Hold(&g_folders) : 0;
}

CX_PLUGIN_EXPORT void CloseDir(void *dir) {
    Alive("CloseDir");
    Drop(&g_folders, dir);
}

CX_PLUGIN_EXPORT int NextDirEntry(void *dir, cxPluginDirEntry *entry, const cxTagItem *tags) {
    (void)tags;
    Alive("NextDirEntry");
    Record *d = dir;
    if (d->pos++ > 0) return 0;
    FillStat(&entry->stat, 0);
    entry->name = "only.txt";
    return 1;
}

/* ---- timers: held, never fired ---- */

CX_PLUGIN_EXPORT void *RegisterTimer(lua_State *L, int milliseconds, int oneShot) {
    (void)L, (void)milliseconds, (void)oneShot;
    Alive("RegisterTimer");
    return Hold(&g_timers);
}

CX_PLUGIN_EXPORT void FreeTimer(void *timer) {
    Alive("FreeTimer");
    Drop(&g_timers, timer);
}

/* ---- the display adapter: no windows, no events of its own ---- */

CX_PLUGIN_EXPORT int HandleEvents(lua_State *L, uint32_t flags, const cxTagItem *tags) {
    (void)L, (void)flags, (void)tags;
    Alive("HandleEvents");
    return 0;
}

CX_PLUGIN_EXPORT int WaitEvents(lua_State *L, uint32_t flags, const cxTagItem *tags) {
    (void)L, (void)flags, (void)tags;
    Alive("WaitEvents");
    usleep(1000);
    return 0;
}

CX_PLUGIN_EXPORT int ForceEventLoopIteration(int reserved) {
    (void)reserved;
    Alive("ForceEventLoopIteration");
    return 1;
}

static int g_window;
TEST_PLUGIN_ONE_WINDOW(g_window, Alive)

#define NOTHING(name)                  \
    CX_PLUGIN_EXPORT int name(void) { \
        Alive(#name);                  \
        return 0;                      \
    }
TEST_PLUGIN_WINDOWLESS_SLOTS(NOTHING)
NOTHING(SetDisplayAttributes)
NOTHING(Cls)

/* The hooks with prototypes keep them. */
static const cxAdapterForceIteration kForceTyped __attribute__((unused)) = ForceEventLoopIteration;
