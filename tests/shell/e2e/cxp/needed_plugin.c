/* A plug-in that applets require: version 1.5, a require hook that says
   what it was asked for on standard output, and one command. Built from
   the public header alone. */
#include <stdio.h>

#include <calyxtone/cxplugin.h>

#include "../../plugins/cxp/test_plugin.h"

static const cxPluginApi *api;

CX_PLUGIN_EXPORT int InitPlugin(cxPlugin *p, const cxPluginApi *a, const char *path) {
    (void)path;
    api = a;
    p->capabilities = CX_CAP_REQUIREHOOK | CX_CAP_LIBRARY;
    p->version = 1;
    p->revision = 5;
    p->name = "Needed";
    p->moduleName = "needed";
    return 1;
}

CX_PLUGIN_EXPORT void ClosePlugin(void) {}

CX_PLUGIN_EXPORT int RequirePlugin(lua_State *L, int version, int revision, uint32_t flags, const cxTagItem *tags) {
    (void)L;
    (void)flags;
    char line[256];
    int n = snprintf(line, sizeof line, "needed: required %d.%d", version, revision);
    for (const cxTagItem *t = tags; t && t->tag; t++)
        if (t->tag == 2 && n > 0 && (size_t)n < sizeof line)
            n += snprintf(line + n, sizeof line - (size_t)n, " tags %s", (const char *)t->data);
    if (n > 0 && (size_t)n < sizeof line - 1) snprintf(line + n, sizeof line - (size_t)n, "\n");
    api->system->Print(line);
    return 0;
}

/* needed.hello() prints a line: the script ran with the plug-in there. */
static int Hello(lua_State *L) {
    (void)L;
    api->system->Print("needed: hello\n");
    return 0;
}
static const cxPluginCommand commands[] = {{"Hello", Hello}, {0, 0}};
TEST_PLUGIN_LIBRARY("needed", commands)
