/* A display adapter without windows, built from the public headers alone,
   that records what the player asks of its pointer and buffer hooks, one
   line each:
     create <width> <height> <hot x> <hot y> <first word> <last word> -> <pointer>
     free <pointer>
     set <same window> <flags> <pointer>      (0: none)
     show <same window> <show>
     buffer <same window> <width> <height>
   Pointers are numbered from 1. The player sees the lines on standard
   output; a test that loads the plug-in itself reads them with
   PointerAdapterLog, and PointerAdapterRefuse(1) makes CreatePointer fail. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <calyxtone/cxadapterdisplay.h>
#include <calyxtone/cxplugin.h>

#include "../../../shell/plugins/cxp/test_plugin.h"

static const cxPluginApi *api;
static int g_window;
static char g_log[16384];
static int g_refuse, g_made;

typedef struct Pointer {
    int number;
} Pointer;

static void Record(const char *line) {
    if (strlen(g_log) + strlen(line) + 2 < sizeof g_log) {
        strcat(g_log, line);
        strcat(g_log, "\n");
    }
    if (api) {
        api->system->Print(line);
        api->system->Print("\n");
    }
}

CX_PLUGIN_EXPORT const char *PointerAdapterLog(void) { return g_log; }
CX_PLUGIN_EXPORT void PointerAdapterClear(void) { g_log[0] = 0; }
CX_PLUGIN_EXPORT void PointerAdapterRefuse(int on) { g_refuse = on; }

/* ---- the hooks it records ---- */

CX_PLUGIN_EXPORT void *CreatePointer(const uint32_t *argb, int32_t width, int32_t height, int32_t hotX,
                                     int32_t hotY) {
    Pointer *p = g_refuse ? NULL : (Pointer *)malloc(sizeof(Pointer));
    if (p) p->number = ++g_made;
    char line[160];
    snprintf(line, sizeof line, "create %d %d %d %d %08x %08x -> %d", (int)width, (int)height, (int)hotX, (int)hotY,
             (unsigned)argb[0], (unsigned)argb[(size_t)width * (size_t)height - 1], p ? p->number : 0);
    Record(line);
    return p;
}

CX_PLUGIN_EXPORT int FreePointer(void *pointer) {
    char line[64];
    snprintf(line, sizeof line, "free %d", pointer ? ((Pointer *)pointer)->number : 0);
    Record(line);
    free(pointer);
    return 0;
}

CX_PLUGIN_EXPORT int SetPointer(void *window, uint32_t flags, void *pointer) {
    char line[64];
    snprintf(line, sizeof line, "set %d %u %d", window == &g_window, (unsigned)flags,
             pointer ? ((Pointer *)pointer)->number : 0);
    Record(line);
    return 0;
}

CX_PLUGIN_EXPORT int ShowHidePointer(void *window, int show) {
    char line[64];
    snprintf(line, sizeof line, "show %d %d", window == &g_window, show);
    Record(line);
    return 0;
}

CX_PLUGIN_EXPORT int ChangeBufferSize(void *window, int32_t width, int32_t height) {
    char line[64];
    snprintf(line, sizeof line, "buffer %d %d %d", window == &g_window, (int)width, (int)height);
    Record(line);
    return 0;
}

/* The prototypes the player casts the slots to. */
static const cxAdapterCreatePointer kCreate __attribute__((unused)) = CreatePointer;
static const cxAdapterFreePointer kFree __attribute__((unused)) = FreePointer;
static const cxAdapterSetPointer kSet __attribute__((unused)) = SetPointer;
static const cxAdapterShowHidePointer kShow __attribute__((unused)) = ShowHidePointer;
static const cxAdapterChangeBufferSize kBuffer __attribute__((unused)) = ChangeBufferSize;

/* ---- the rest, without windows ---- */

CX_PLUGIN_EXPORT int HandleEvents(lua_State *L, uint32_t flags, const cxTagItem *tags) {
    (void)L, (void)flags, (void)tags;
    return 0;
}

CX_PLUGIN_EXPORT int WaitEvents(lua_State *L, uint32_t flags, const cxTagItem *tags) {
    (void)L, (void)flags, (void)tags;
    return 0;
}

TEST_PLUGIN_ONE_WINDOW(g_window, TEST_PLUGIN_NO_ENTRY)

CX_PLUGIN_EXPORT int Cls(void *window, uint32_t colour, int reserved) {
    (void)window, (void)colour, (void)reserved;
    return 0;
}

CX_PLUGIN_EXPORT int SetDisplayAttributes(void *window, const cxTagItem *tags) {
    (void)window, (void)tags;
    return 0;
}

TEST_PLUGIN_NOTHING(ForceEventLoopIteration)
TEST_PLUGIN_NOTHING(Sleep)
TEST_PLUGIN_NOTHING(VWait)
TEST_PLUGIN_NOTHING(DetermineBorderSizes)
TEST_PLUGIN_NOTHING(CloseDisplay)
TEST_PLUGIN_NOTHING(ShowHideDisplay)
TEST_PLUGIN_NOTHING(SizeMoveDisplay)
TEST_PLUGIN_NOTHING(SetDisplayTitle)
TEST_PLUGIN_NOTHING(ActivateDisplay)
TEST_PLUGIN_NOTHING(MovePointer)
TEST_PLUGIN_NOTHING(GetMousePos)
TEST_PLUGIN_NOTHING(GetQualifiers)
TEST_PLUGIN_NOTHING(BltBitMap)
TEST_PLUGIN_NOTHING(RectFill)
TEST_PLUGIN_NOTHING(WritePixel)
TEST_PLUGIN_NOTHING(Line)
TEST_PLUGIN_NOTHING(GetMonitorInfo)
TEST_PLUGIN_NOTHING(FreeMonitorInfo)
TEST_PLUGIN_NOTHING(GrabScreenPixels)
TEST_PLUGIN_NOTHING(FreeGrabScreenPixels)
TEST_PLUGIN_NOTHING(BeginDoubleBuffer)
TEST_PLUGIN_NOTHING(EndDoubleBuffer)
TEST_PLUGIN_NOTHING(Flip)
TEST_PLUGIN_NOTHING(AllocVideoBitMap)
TEST_PLUGIN_NOTHING(FreeVideoBitMap)
TEST_PLUGIN_NOTHING(ReadVideoPixels)
TEST_PLUGIN_NOTHING(FreeVideoPixels)
TEST_PLUGIN_NOTHING(DoVideoBitMapMethod)
TEST_PLUGIN_NOTHING(AllocBitMap)
TEST_PLUGIN_NOTHING(FreeBitMap)
TEST_PLUGIN_NOTHING(LockBitMap)
TEST_PLUGIN_NOTHING(UnLockBitMap)
TEST_PLUGIN_NOTHING(GetBitMapAttr)

CX_PLUGIN_EXPORT int InitPlugin(cxPlugin *p, const cxPluginApi *a, const char *path) {
    (void)path;
    api = a;
    p->capabilities = CX_CAP_DISPLAYADAPTER;
    p->version = 1;
    p->name = "Pointer adapter";
    p->moduleName = "pointeradp";
    p->tag = CX_PLUGIN_RECORD_TAG;
    return a->system->RegisterDisplayAdapter(p, 0, 0) == 0;
}

CX_PLUGIN_EXPORT void ClosePlugin(void) {}
