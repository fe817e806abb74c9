/* A plug-in that uses the API table as an author reads the header, built
   from the public headers alone, and says on standard output what each slot
   answered ("<word> <answers>" lines). Its library is named after its
   module. Built three ways:
     APIUSE_ADAPTERS  a display adapter without windows (every display is
                      one static int), a requester adapter for files and
                      message boxes, and a file adapter of "<module>:"
                      names: "good" reads "hello", "liar" answers each read
                      with one byte more than asked.
     APIUSE_NODISPLAY the requester and file adapters without the display
                      adapter (the player's own X11 windows then).
     (neither)        the library alone.
   The library:
     say(text)              prints the text;
     attrtags(case)         GetDisplayAttrTags, right and wrong (below);
     openfont(name, size, engine) -> handle (light userdata) or nil;
     closefont(handle)      CloseFont;
     fontsleftopen()        opens a font and keeps it, closing it again in
                            ClosePlugin;
     readwhole(name)        ReadWholeFile;
     filerequest(mode, list) FileRequest; the adapter answers a list only
                            when list is 1 and it was told that several
                            files are asked for;
     systemrequest()        SystemRequest on the current display;
     bitmapattrs(brush)     GetBitMapAttr of AllocBitMap's and the brush's
                            bitmaps;
     refusals(soundfile)    the slots that must refuse what they are given;
     loadopaque(file, brush) LoadImage's top bytes against GetBrushARGB's;
     postlistener(type, x, y, word2) PostListenerEvent on the first display;
     postmenu(item)         PostMenuSelection on the current display record;
     listen()               a listener on the current display, which says
                            "frame ..." for its first frame;
     objectkinds()          FindObject of every kind the header lists;
     eventtype()            registers "<module>event" (kind 1) and posts
                            one, whose handler gets the text "posted". */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <calyxtone/cxplugin.h>
#ifdef APIUSE_ADAPTERS
#include <calyxtone/cxadapterdisplay.h>
#endif

#include "../../plugins/cxp/test_plugin.h"

#ifndef APIUSE_MODULE
#define APIUSE_MODULE "apiuse"
#endif

static const cxPluginApi *api;
/* The one window of the display adapter build. */
static int g_window;

static void Say(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void Say(const char *format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    api->system->Print(line);
    api->system->Print("\n");
}

/* ---- GetDisplayAttrTags ---- */

static int Listen(void *listener, int message, void *record, void *userData);
static const int32_t kReadOnly = 7;

/* 0 right, by listener; 1 a preset value; 2 null data; 3 misaligned data;
   4 read-only memory; 5 a right tag before a wrong one (nothing written);
   6 by display record; 7 by window handle (the adapter's window). */
static int CmdAttrTags(lua_State *L) {
    const int which = api->vm->luaL_checkint(L, 1);
    void *display = api->graphics->GetCurrentDisplay();
    void *listener = api->system->AddDisplayListener(display, (cxPluginFunc)Listen, 0);
    int32_t width = -7, height = -7;
    double scale = -1;
    char bytes[16] = {0};
    cxTagItem tags[5] = {{CX_DISPLAYATTR_LISTENER, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    void *first = listener;
    switch (which) {
    case 0:
        tags[1] = (cxTagItem){CX_DISPLAYATTR_WIDTH, (intptr_t)&width};
        tags[2] = (cxTagItem){CX_DISPLAYATTR_HEIGHT, (intptr_t)&height};
        tags[3] = (cxTagItem){CX_DISPLAYATTR_SCALEFACTOR, (intptr_t)&scale};
        break;
    case 1: tags[1] = (cxTagItem){CX_DISPLAYATTR_WIDTH, 640}; break;
    case 2: tags[1] = (cxTagItem){CX_DISPLAYATTR_WIDTH, 0}; break;
    case 3: tags[1] = (cxTagItem){CX_DISPLAYATTR_WIDTH, (intptr_t)(bytes + 1)}; break;
    case 4: tags[1] = (cxTagItem){CX_DISPLAYATTR_WIDTH, (intptr_t)&kReadOnly}; break;
    case 5:
        tags[1] = (cxTagItem){CX_DISPLAYATTR_WIDTH, (intptr_t)&width};
        tags[2] = (cxTagItem){CX_DISPLAYATTR_HEIGHT, 480};
        break;
    case 6:
    case 7:
        first = which == 6 ? display : (void *)&g_window;
        tags[0] = (cxTagItem){CX_DISPLAYATTR_WIDTH, (intptr_t)&width};
        break;
    default: break;
    }
    const int answered = api->system->GetDisplayAttrTags(first, tags);
    Say("attr %d %d %d %d %g", which, answered, (int)width, (int)height, scale);
    api->system->RemoveDisplayListener(listener);
    return 0;
}

/* ---- fonts ---- */

static int CmdOpenFont(lua_State *L) {
    void *font = 0;
    const int err = api->fonts->OpenFont(api->vm->luaL_checklstring(L, 1, 0), api->vm->luaL_checkint(L, 2),
                                         api->vm->luaL_checkint(L, 3), 1, 0, 0, &font);
    Say("openfont %d", err);
    if (font) api->vm->lua_pushlightuserdata(L, font);
    else api->vm->lua_pushnil(L);
    return 1;
}

static int CmdCloseFont(lua_State *L) {
    api->fonts->CloseFont(api->vm->lua_touserdata(L, 1));
    Say("closefont");
    return 0;
}

static void *g_keptFont;

static int CmdFontsLeftOpen(lua_State *L) {
    (void)L;
    const int err = api->fonts->OpenFont("Bitstream Vera Sans", 20, 4, 1, 0, 0, &g_keptFont);
    Say("kept %d", err);
    return 0;
}

/* ---- files ---- */

static int CmdReadWhole(lua_State *L) {
    void *data = 0;
    size_t length = 99;
    const int err = api->files->ReadWholeFile(api->vm->luaL_checklstring(L, 1, 0), APIUSE_MODULE, &data, &length);
    Say("whole %d %d %s", err, (int)length, data ? (const char *)data : "(null)");
    api->system->FreeMem(data);
    return 0;
}

/* ---- requesters ---- */

static int g_answerList;

static int CmdFileRequest(lua_State *L) {
    const int mode = api->vm->luaL_checkint(L, 1);
    g_answerList = api->vm->luaL_checkint(L, 2);
    cxPluginFileRequest r;
    const int err = api->requesters->FileRequest(L, 0, "Pick", "", "/data", "", 0, mode, &r);
    char names[256] = "";
    for (const char *p = r.files; p && *p; p += strlen(p) + 1) {
        if (names[0]) strncat(names, "|", sizeof names - strlen(names) - 1);
        strncat(names, p, sizeof names - strlen(names) - 1);
    }
    Say("files %d %d %d %s %s", err, (int)r.count, (int)r.success, r.path ? r.path : "(null)", names);
    api->system->FreeMem(r.path);
    api->system->FreeMem(r.files);
    return 0;
}

static int CmdSystemRequest(lua_State *L) {
    int result = -1;
    const int err = api->requesters->SystemRequest(L, api->graphics->GetCurrentDisplay(), "Title", "Body",
                                                   "Yes|No", 1, 4711, &result);
    Say("systemrequest %d %d", err, result);
    return 0;
}

/* ---- graphics ---- */

static int CmdBitmapAttrs(lua_State *L) {
    const cxApiGraphics *g = api->graphics;
    void *made[3] = {g->AllocBitMap(0, 7, 5, 0), g->AllocBitMap(1, 3, 2, 0), g->AllocBitMap(2, 9, 4, 0)};
    for (int i = 0; i < 3; i++) {
        Say("bitmap %d %d %d", i, g->GetBitMapAttr(made[i], 0), g->GetBitMapAttr(made[i], 1));
        g->FreeBitMap(made[i]);
    }
    const cxPluginObjectID brush = {api->vm->luaL_checkint(L, 1), 0};
    void *b = 0, *m = 0, *a = 0;
    int w = 0, h = 0;
    if (g->GetBrushBitmaps(&brush, &b, &m, &a, &w, &h))
        Say("brush %d %d %d %d %d", w, h, g->GetBitMapAttr(b, 0), g->GetBitMapAttr(b, 1),
            a ? g->GetBitMapAttr(a, 0) : -1);
    return 0;
}

static void NoFree(void *data) { (void)data; }

static int CmdRefusals(lua_State *L) {
    const cxApiGraphics *g = api->graphics;
    static uint32_t pixels[4] = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
    const cxPluginObjectID brush = {77, 0};
    Say("wrapimage %d %d %d %d", g->WrapImage(pixels, 0, 2, 2, NoFree) != 0,
        g->WrapImage(pixels, pixels, 0, 2, NoFree) != 0, g->WrapImage(pixels, pixels, -2, -2, NoFree) != 0,
        g->WrapImage(pixels, pixels, 1 << 16, 1 << 16, NoFree) != 0);
    Say("createbrush %d %d %d", g->CreateBrushFromARGB(L, &brush, 0, 2, 2, 0),
        g->CreateBrushFromARGB(L, &brush, pixels, 0, 2, 0), g->CreateBrushFromARGB(L, &brush, pixels, -2, -2, 0));
    Say("bytetochar %d %d", (int)api->unicode->ByteToCharOffset("ab\0cd", 5),
        (int)api->unicode->ByteToCharOffset("\xc3\xa4" "b", 99));
    /* Sides whose product overflows even 64 bits. */
    uint32_t *scaled = g->ScalePixelsAlloc(pixels, 2, 2, 0x7FFFFFFF, 0x7FFFFFFF, 0);
    Say("scalealloc %d", scaled != 0);
    api->system->FreeMem(scaled);
    void *stream = api->audio->OpenSoundStream(api->vm->luaL_checklstring(L, 1, 0), 0, 0);
    Say("opensoundstream %d", stream != 0);
    if (stream) api->audio->ReadSoundStream(stream, 0, 0);
    return 0;
}

/* The top byte of every pixel of LoadImage, and GetBrushARGB's of the
   brush loaded from the same file. */
static int CmdLoadOpaque(lua_State *L) {
    const cxApiGraphics *g = api->graphics;
    cxImageHandle *image = 0;
    int w = 0, h = 0;
    const int err = g->LoadImage(L, api->vm->luaL_checklstring(L, 1, 0), 0, &image, &w, &h);
    unsigned lowest = 256, highest = 0;
    if (image) {
        const uint32_t *px = g->GetImagePixels(image);
        for (int i = 0; i < w * h; i++) {
            const unsigned a = px[i] >> 24;
            if (a < lowest) lowest = a;
            if (a > highest) highest = a;
        }
        g->FreeImage(image);
    }
    const cxPluginObjectID brush = {api->vm->luaL_checkint(L, 2), 0};
    int bw = 0, bh = 0;
    uint32_t *argb = g->GetBrushARGB(&brush, &bw, &bh);
    unsigned brushAlpha = argb ? argb[0] >> 24 : 999;
    free(argb);
    Say("loadimage %d %dx%d alpha %u-%u brush %u", err, w, h, lowest, highest, brushAlpha);
    return 0;
}

/* ---- display input and events ---- */

static int CmdPostListener(lua_State *L) {
    static const char names[] = "/data/one\0/data/two\0";
    const int type = api->vm->luaL_checkint(L, 1);
    intptr_t data[3] = {api->vm->luaL_checkint(L, 2), api->vm->luaL_checkint(L, 3), api->vm->luaL_checkint(L, 4)};
    if (type == CX_LISTENER_DROP) data[2] = (intptr_t)names;
    api->system->PostListenerEvent(0, type, data);
    return 0;
}

static int CmdPostMenu(lua_State *L) {
    const cxTagItem tags[] = {{2, (intptr_t)api->vm->luaL_checklstring(L, 1, 0)}, {0, 0}};
    Say("postmenu %d", api->system->PostMenuSelection(api->graphics->GetCurrentDisplay(), tags, 1));
    return 0;
}

static int g_frames;

static int Listen(void *listener, int message, void *record, void *userData) {
    (void)listener, (void)userData;
    if (message != 0 || g_frames++ > 0) return 0;
    const cxPluginListenerFrame *f = (const cxPluginListenerFrame *)record;
    Say("frame %d %dx%d rect %d,%d %dx%d", f->kind, f->width, f->height, f->dstX, f->dstY, f->rectWidth,
        f->rectHeight);
    return 0;
}

static int CmdListen(lua_State *L) {
    (void)L;
    Say("listen %d", api->system->AddDisplayListener(api->graphics->GetCurrentDisplay(), (cxPluginFunc)Listen, 0) != 0);
    return 0;
}

static int CmdObjectKinds(lua_State *L) {
    (void)L;
    static const int kinds[] = {
        CX_OBJKIND_BGPIC,      CX_OBJKIND_SAMPLE,    CX_OBJKIND_BRUSH,      CX_OBJKIND_ANIM,      CX_OBJKIND_TEXTOBJECT,
        CX_OBJKIND_DISPLAY,    CX_OBJKIND_SPRITE,    CX_OBJKIND_MUSIC,      CX_OBJKIND_CLIPREGION, CX_OBJKIND_MEMORY,
        CX_OBJKIND_INTERVAL,   CX_OBJKIND_TIMEOUT,   CX_OBJKIND_FONT,       CX_OBJKIND_FILE,      CX_OBJKIND_DIRECTORY,
        CX_OBJKIND_VECTORPATH, CX_OBJKIND_VIDEO,     CX_OBJKIND_ANIMSTREAM, CX_OBJKIND_CLIENT,    CX_OBJKIND_SERVER,
        CX_OBJKIND_UDPOBJECT,  CX_OBJKIND_MENU,      CX_OBJKIND_ICON,       CX_OBJKIND_SERIAL};
    const cxPluginObjectID missing = {99999, 0};
    int unknown = 0;
    for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; i++) {
        void *record = (void *)1;
        const int err = api->system->FindObject(kinds[i], &missing, &record);
        if (err == 0 || err == 1055 || record) {
            Say("objectkind %d %d", kinds[i], err);
            unknown++;
        }
    }
    const cxPluginObjectID one = {1, 0};
    void *record = 0;
    const int err = api->system->FindObject(CX_OBJKIND_DISPLAY, &one, &record);
    Say("objectkinds %d display %d %d", unknown, err, record == api->graphics->FindDisplay(&one));
    return 0;
}

static int g_eventType;

static int PushEvent(lua_State *L, uint32_t number, void *data, void *type) {
    (void)type;
    api->vm->lua_pushstring(L, (const char *)data);
    api->vm->lua_pushnumber(L, (double)number == g_eventType);
    return 2;
}

static void AfterEvent(lua_State *L, uint32_t number, void *data, void *type) {
    (void)L, (void)number, (void)data, (void)type;
    Say("after");
}

static void FreeEvent(lua_State *L, uint32_t number, void *data) {
    (void)L, (void)number;
    Say("free %s", (const char *)data);
    free(data);
}

static int CmdEventType(lua_State *L) {
    (void)L;
    if (!g_eventType) {
        static const cxEventTypeHooks hooks = {(cxPluginFunc)PushEvent, (cxPluginFunc)AfterEvent,
                                               (cxPluginFunc)FreeEvent};
        g_eventType = api->system->RegisterEventType(APIUSE_MODULE "event", 1, &hooks, 0);
        Say("eventtype %d", g_eventType >= 32);
        return 0;
    }
    int32_t ref = -7;
    cxTagItem tags[] = {{1, (intptr_t)&ref}, {0, 0}};
    Say("findeventtype %d %d", api->system->FindEventType(APIUSE_MODULE "EVENT", tags) == g_eventType, ref != -1);
    char *text = malloc(8);
    memcpy(text, "posted", 7);
    const cxTagItem post[] = {{1, (intptr_t)text}, {0, 0}};
    Say("postevent %d", api->system->PostSystemEvent(L, g_eventType, post));
    return 0;
}

static int CmdSay(lua_State *L) {
    Say("%s", api->vm->luaL_checklstring(L, 1, 0));
    return 0;
}

static const cxPluginCommand kCommands[] = {
    {"say", CmdSay},
    {"attrtags", CmdAttrTags},
    {"openfont", CmdOpenFont},
    {"closefont", CmdCloseFont},
    {"fontsleftopen", CmdFontsLeftOpen},
    {"readwhole", CmdReadWhole},
    {"filerequest", CmdFileRequest},
    {"systemrequest", CmdSystemRequest},
    {"bitmapattrs", CmdBitmapAttrs},
    {"refusals", CmdRefusals},
    {"loadopaque", CmdLoadOpaque},
    {"postlistener", CmdPostListener},
    {"postmenu", CmdPostMenu},
    {"listen", CmdListen},
    {"objectkinds", CmdObjectKinds},
    {"eventtype", CmdEventType},
    {0, 0},
};
TEST_PLUGIN_LIBRARY(APIUSE_MODULE, kCommands)

#if defined(APIUSE_ADAPTERS) || defined(APIUSE_NODISPLAY)
/* ---- the requester adapter: files and message boxes ---- */

/* One name as the adapter means it, with an earlier answer's names still
   behind its NUL, as in a buffer used again. */
static const char kOneName[] = "/data/one.txt\0/data/stale.txt\0";
static const char kTwoNames[] = "/data/a.txt\0/data/b.txt\0";

CX_PLUGIN_EXPORT const char *FileRequest(void *window, const char *title, const cxTagItem *tags) {
    (void)window, (void)title;
    int32_t *answersList = 0;
    for (const cxTagItem *t = tags; t->tag; t++)
        if (t->tag == CX_FILEREQ_TAG_MULTIPLE) answersList = (int32_t *)t->data;
    Say("asked %s", answersList ? "several" : "one");
    if (answersList && g_answerList) {
        *answersList = 1;
        return kTwoNames;
    }
    return kOneName;
}

/* The window handle it gets names the display to the system table. */
CX_PLUGIN_EXPORT int SystemRequest(void *window, const char *title, const char *body, uint32_t kind, int *result,
                                   const cxTagItem *tags) {
    int32_t width = 0;
    cxTagItem attrs[] = {{CX_DISPLAYATTR_WIDTH, (intptr_t)&width}, {0, 0}};
    const int answered = api->system->GetDisplayAttrTags(window, attrs);
    Say("request %s %s %u %ld window %d %d", title, body, (unsigned)kind, (long)tags[0].data, window != 0,
        answered == 1 ? (int)width : -1);
    *result = 2;
    return 0;
}

CX_PLUGIN_EXPORT const char *PathRequest(void *window, const char *title, const cxTagItem *tags) {
    (void)window, (void)title, (void)tags;
    return 0;
}
CX_PLUGIN_EXPORT const char *StringRequest(void *window, const char *title, const char *body, const cxTagItem *tags) {
    (void)window, (void)title, (void)body, (void)tags;
    return 0;
}
CX_PLUGIN_EXPORT int ListRequest(void *window, const char *title, const char *body, const char *entries,
                                 const cxTagItem *tags) {
    (void)window, (void)title, (void)body, (void)entries, (void)tags;
    return -1;
}
CX_PLUGIN_EXPORT const char *FontRequest(void *window, const char *title, uint32_t *style, const cxTagItem *tags) {
    (void)window, (void)title, (void)style, (void)tags;
    return 0;
}
CX_PLUGIN_EXPORT int32_t ColorRequest(void *window, const char *title, const cxTagItem *tags) {
    (void)window, (void)title, (void)tags;
    return -1;
}
CX_PLUGIN_EXPORT void FreeRequest(int kind, const void *data) { (void)kind, (void)data; }

/* ---- the file adapter ---- */

typedef struct File {
    int liar;
    size_t pos;
} File;

CX_PLUGIN_EXPORT void *FOpen(const char *name, int mode, const cxTagItem *tags) {
    (void)tags;
    const size_t n = strlen(APIUSE_MODULE ":");
    if (mode != 1 || strncmp(name, APIUSE_MODULE ":", n) != 0) return 0;
    if (strcmp(name + n, "good") != 0 && strcmp(name + n, "liar") != 0) return 0;
    File *f = calloc(1, sizeof *f);
    if (f) f->liar = strcmp(name + n, "liar") == 0;
    return f;
}

CX_PLUGIN_EXPORT int FClose(void *file) {
    free(file);
    return 0;
}

CX_PLUGIN_EXPORT int64_t FRead(void *file, void *buffer, int64_t length) {
    File *f = file;
    static const char text[] = "hello";
    size_t n = sizeof text - 1 - f->pos;
    if ((size_t)length < n) n = (size_t)length;
    memcpy(buffer, text + f->pos, n);
    f->pos += n;
    return f->liar ? length + 1 : (int64_t)n;
}

CX_PLUGIN_EXPORT int FGetC(void *file) {
    unsigned char c;
    return FRead(file, &c, 1) == 1 ? c : -1;
}
CX_PLUGIN_EXPORT int64_t FWrite(void *file, const void *buffer, int64_t length) {
    (void)file, (void)buffer, (void)length;
    return -1;
}
CX_PLUGIN_EXPORT int FPutC(void *file, int c) {
    (void)file, (void)c;
    return -1;
}
CX_PLUGIN_EXPORT int64_t FSeek(void *file, int64_t position, int mode) {
    File *f = file;
    if (mode != 1 || position < 0 || position > 5) return -1;
    const int64_t was = (int64_t)f->pos;
    f->pos = (size_t)position;
    return was;
}
CX_PLUGIN_EXPORT int FFlush(void *file) {
    (void)file;
    return 0;
}
CX_PLUGIN_EXPORT int FEof(void *file) { return ((File *)file)->pos >= 5; }
CX_PLUGIN_EXPORT int FStat(void *file, cxPluginStat *stat, const cxTagItem *tags) {
    (void)file, (void)tags;
    stat->flags = CX_STAT_OWNER_READ;
    stat->sizeLow = 5;
    return 0;
}
CX_PLUGIN_EXPORT int Stat(const char *name, cxPluginStat *stat, const cxTagItem *tags) {
    void *f = FOpen(name, 1, tags);
    if (!f) return -1;
    FClose(f);
    return FStat(0, stat, tags);
}
#endif

#ifdef APIUSE_ADAPTERS
/* ---- the display adapter: no windows, no events of its own ---- */

CX_PLUGIN_EXPORT int HandleEvents(lua_State *L, uint32_t flags, const cxTagItem *tags) {
    (void)L, (void)flags, (void)tags;
    return 0;
}
CX_PLUGIN_EXPORT int WaitEvents(lua_State *L, uint32_t flags, const cxTagItem *tags) {
    (void)L, (void)flags, (void)tags;
    return 0;
}
CX_PLUGIN_EXPORT int ForceEventLoopIteration(int reserved) {
    (void)reserved;
    return 1;
}
TEST_PLUGIN_ONE_WINDOW(g_window, TEST_PLUGIN_NO_ENTRY)
TEST_PLUGIN_WINDOWLESS_SLOTS(TEST_PLUGIN_NOTHING)
TEST_PLUGIN_NOTHING(SetDisplayAttributes)
TEST_PLUGIN_NOTHING(Cls)
#endif

CX_PLUGIN_EXPORT int InitPlugin(cxPlugin *p, const cxPluginApi *a, const char *path) {
    (void)path;
    api = a;
    p->capabilities = CX_CAP_LIBRARY;
    p->version = 1;
    p->name = "API use " APIUSE_MODULE;
    p->moduleName = APIUSE_MODULE;
    p->tag = CX_PLUGIN_RECORD_TAG;
#if defined(APIUSE_ADAPTERS) || defined(APIUSE_NODISPLAY)
    p->capabilities |= CX_CAP_REQUESTERADAPTER | CX_CAP_FILEADAPTER;
    if (a->system->RegisterRequesterAdapter(p, CX_REQ_FILE | CX_REQ_SYSTEM) != 0) return 0;
    if (a->system->AddCapabilityEntry(p, CX_CAP_FILEADAPTER) != 0) return 0;
#endif
#ifdef APIUSE_ADAPTERS
    p->capabilities |= CX_CAP_DISPLAYADAPTER;
    if (a->system->RegisterDisplayAdapter(p, 0, 0) != 0) return 0;
#endif
    return 1;
}

/* Closes the font it kept: the player closed it already, at the end of
   the run, so this close must do nothing. */
CX_PLUGIN_EXPORT void ClosePlugin(void) {
    if (g_keptFont) api->fonts->CloseFont(g_keptFont);
}
