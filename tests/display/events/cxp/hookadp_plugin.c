/* A display adapter without windows, built from the public headers alone,
   that says on standard output what the player asks of it and lets the
   applet drive the plug-in roads back into the player:
     Cls                  "cls <colour>", answering what clsanswer set;
     SetDisplayAttributes "attr <tag> <value>" for each tag;
     a drop-target hook   "droptarget <same window> <on>";
     a line hook          counted; answers what linehook set.
   Its library, "hookadp":
     say(text)            prints the text and a newline;
     clsanswer(code)      what Cls answers from now on;
     linehook(code)       what the line hook answers from now on (0: none);
     lineturns()          the pump turns the line hook made so far
                          (HandleEvents with flag 1);
     disable(on)          the plug-in hook control: disabled or not;
     postmenu(item, sel)  posts a menu selection on the window;
     postdrop(x, y)       posts two dropped files on the window. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <calyxtone/cxadapterdisplay.h>
#include <calyxtone/cxplugin.h>

#include "../../../shell/plugins/cxp/test_plugin.h"

static const cxPluginApi *api;
static cxPlugin *self;
static int g_window;
static int g_clsAnswer, g_lineAnswer, g_lineTurns;

static void Say(const char *text) {
    api->system->Print(text);
    api->system->Print("\n");
}

static void SayNumbers(const char *what, long a, long b) {
    char line[128];
    snprintf(line, sizeof line, "%s %ld %ld", what, a, b);
    Say(line);
}

/* ---- the plug-in hooks ---- */

static int LineHook(lua_State *L, uint32_t kind, uintptr_t a, uintptr_t b, void *userData) {
    (void)L, (void)kind, (void)a, (void)b, (void)userData;
    return g_lineAnswer;
}

static int DropTargetHook(lua_State *L, uint32_t kind, uintptr_t a, uintptr_t b, void *userData) {
    (void)L, (void)kind, (void)userData;
    SayNumbers("droptarget", (void *)a == &g_window, (long)b);
    return 0;
}

/* ---- the library ---- */

static int CmdSay(lua_State *L) {
    Say(api->vm->luaL_checklstring(L, 1, 0));
    return 0;
}

static int CmdClsAnswer(lua_State *L) {
    g_clsAnswer = api->vm->luaL_checkint(L, 1);
    return 0;
}

static int CmdLineHook(lua_State *L) {
    g_lineAnswer = api->vm->luaL_checkint(L, 1);
    return 0;
}

static int CmdLineTurns(lua_State *L) {
    api->vm->lua_pushnumber(L, g_lineTurns);
    return 1;
}

static int CmdDisable(lua_State *L) {
    api->system->DisablePlugin(self, api->vm->luaL_checkint(L, 1));
    return 0;
}

static int CmdPostMenu(lua_State *L) {
    const char *item = api->vm->luaL_checklstring(L, 1, 0);
    const cxTagItem tags[] = {{2, (intptr_t)item}, {0, 0}};
    const int err = api->system->PostMenuSelection(&g_window, tags, (uint32_t)api->vm->luaL_checkint(L, 2));
    if (err) SayNumbers("postmenu", err, 0);
    return 0;
}

/* The list is NUL-terminated names ended by an empty one, and the player
   frees it with free(). */
static int CmdPostDrop(lua_State *L) {
    static const char names[] = "/data/one file\0/data/zw\xC3\xB6lf\0";
    char *list = (char *)malloc(sizeof names);
    if (!list) return 0;
    memcpy(list, names, sizeof names);
    const cxTagItem tags[] = {{1, (intptr_t)&g_window},
                              {2, api->vm->luaL_checkint(L, 1)},
                              {3, api->vm->luaL_checkint(L, 2)},
                              {4, (intptr_t)list},
                              {0, 0}};
    const int err = api->system->PostSystemEvent(L, 11, tags);
    if (err) {
        free(list);
        SayNumbers("postdrop", err, 0);
    }
    return 0;
}

static const cxPluginCommand kCommands[] = {{"say", CmdSay},           {"clsanswer", CmdClsAnswer},
                                            {"linehook", CmdLineHook}, {"lineturns", CmdLineTurns},
                                            {"disable", CmdDisable},   {"postmenu", CmdPostMenu},
                                            {"postdrop", CmdPostDrop}, {0, 0}};

TEST_PLUGIN_LIBRARY("hookadp", kCommands)

/* ---- the display adapter ---- */

CX_PLUGIN_EXPORT int HandleEvents(lua_State *L, uint32_t flags, const cxTagItem *tags) {
    (void)L, (void)tags;
    if (flags & 1) g_lineTurns++;
    return 0;
}

CX_PLUGIN_EXPORT int WaitEvents(lua_State *L, uint32_t flags, const cxTagItem *tags) {
    (void)L, (void)flags, (void)tags;
    return 0;
}

TEST_PLUGIN_ONE_WINDOW(g_window, TEST_PLUGIN_NO_ENTRY)

CX_PLUGIN_EXPORT int Cls(void *window, uint32_t colour, int reserved) {
    (void)reserved;
    if (window == &g_window) SayNumbers("cls", (long)colour, g_clsAnswer);
    return g_clsAnswer;
}

CX_PLUGIN_EXPORT int SetDisplayAttributes(void *window, const cxTagItem *tags) {
    for (const cxTagItem *t = tags; t && t->tag && window == &g_window; t++)
        SayNumbers("attr", (long)t->tag, (long)t->data);
    return 0;
}

TEST_PLUGIN_NOTHING(ForceEventLoopIteration)
TEST_PLUGIN_WINDOWLESS_SLOTS(TEST_PLUGIN_NOTHING)

/* The hooks with prototypes keep them. */
static const cxAdapterCls kClsTyped __attribute__((unused)) = Cls;

CX_PLUGIN_EXPORT int InitPlugin(cxPlugin *p, const cxPluginApi *a, const char *path) {
    (void)path;
    api = a;
    self = p;
    p->capabilities = CX_CAP_LIBRARY | CX_CAP_DISPLAYADAPTER;
    p->version = 1;
    p->name = "Hook adapter";
    p->moduleName = "hookadp";
    p->tag = CX_PLUGIN_RECORD_TAG;
    if (a->system->AddPluginHook(p, CX_PLUGINHOOK_LINE, LineHook, 0) ||
        a->system->AddPluginHook(p, CX_PLUGINHOOK_DROPTARGET, DropTargetHook, 0))
        return 0;
    return a->system->RegisterDisplayAdapter(p, 0, 0) == 0;
}

CX_PLUGIN_EXPORT void ClosePlugin(void) {}
