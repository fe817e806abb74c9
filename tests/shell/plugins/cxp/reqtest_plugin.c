/* Version 1.9 with a require hook and a library deferred until the plug-in
   is required. The hook records what it was given. */
#include <stdio.h>

#include "include/calyxtone/cxplugin.h"
#include "tests/shell/plugins/cxp/probe_log.h"
#include "tests/shell/plugins/cxp/test_plugin.h"

/* Set in InitPlugin and used by Hello. */
static const cxPluginApi *api;

/* Version 1 and revision 9 make the "1.9" of the plug-in. */
CX_PLUGIN_EXPORT int InitPlugin(cxPlugin *p, const cxPluginApi *a, const char *path) {
    (void)path;
    api = a;
    p->capabilities = CX_CAP_LIBRARY | CX_CAP_REQUIREHOOK | CX_CAP_EXTENSIONS;
    p->version = 1;
    p->revision = 9;
    p->name = "Require test";
    p->moduleName = "reqtest";
    return 1;
}

CX_PLUGIN_EXPORT void ClosePlugin(void) {}

/* Only the library capability asks to be deferred, and every other capability gets no extension
   flags. */
CX_PLUGIN_EXPORT uint32_t GetExtensions(uint32_t capability, uint32_t reserved) {
    (void)reserved;
    return capability == CX_CAP_LIBRARY ? CX_EXT_LIBRARY_DEFER : 0;
}

/* Logs "version.revision flags N". Tag 1's data is taken as a pointer to an int, and 77 is written
   through it. Tag 2's string is appended, so 1, 9, 0 and tag 2 "x" give "1.9 flags 0 extra x". */
CX_PLUGIN_EXPORT int RequirePlugin(lua_State *L, int version, int revision, uint32_t flags, const cxTagItem *tags) {
    (void)L;
    char line[256];
    int n = snprintf(line, sizeof line, "%d.%d flags %u", version, revision, (unsigned)flags);
    for (const cxTagItem *t = tags; t && t->tag; t++) {
        if (t->tag == 1) *(int *)t->data = 77;
        if (t->tag == 2) n += snprintf(line + n, sizeof line - (size_t)n, " extra %s", (const char *)t->data);
    }
    ProbeLog("require", line);
    return 0;
}

static int Hello(lua_State *L) {
    api->vm->lua_pushstring(L, "required hello");
    return 1;
}
/* Exposed as reqtest.Hello once the deferred library is loaded. */
static const cxPluginCommand commands[] = {{"Hello", Hello}, {0, 0}};
TEST_PLUGIN_LIBRARY("reqtest", commands)
