/* A plug-in that asks the player for requesters through the API table
   (system, file in both modes, path) and says on standard output what each
   answered. Built from the public header alone. */
#include <stdio.h>

#include <calyxtone/cxplugin.h>

#include "../../plugins/cxp/test_plugin.h"

static const cxPluginApi *api;

CX_PLUGIN_EXPORT int InitPlugin(cxPlugin *p, const cxPluginApi *a, const char *path) {
    (void)path;
    api = a;
    p->capabilities = CX_CAP_LIBRARY;
    p->version = 1;
    p->name = "Requester caller";
    p->moduleName = "reqcall";
    return 1;
}

CX_PLUGIN_EXPORT void ClosePlugin(void) {}

static void Say(const char *format, int a, int b, int c, int d) {
    char line[256];
    snprintf(line, sizeof line, format, a, b, c, d);
    api->system->Print(line);
}

/* reqcall.ask() */
static int Ask(lua_State *L) {
    int result = -9;
    int err = api->requesters->SystemRequest(L, 0, "Reqcall system", "Proceed?", "Yes|No", 0, 0, &result);
    Say("reqcall: system %d %d\n", err, result, 0, 0);
    for (int mode = 0; mode <= 1; mode++) {
        cxPluginFileRequest r = {0, 0, -1, -1};
        err = api->requesters->FileRequest(L, 0, "Reqcall file", "#?.txt", "/tmp", "", 0, mode, &r);
        Say("reqcall: file %d %d %d %d\n", mode, err, r.count, r.success);
        api->system->FreeMem(r.path);
        api->system->FreeMem(r.files);
    }
    char *out = (char *)&result;
    err = api->requesters->PathRequest(L, 0, "Reqcall path", "/tmp", 0, &out);
    Say("reqcall: path %d %d\n", err, out == 0, 0, 0);
    api->system->FreeMem(out);
    return 0;
}

static const cxPluginCommand commands[] = {{"Ask", Ask}, {0, 0}};
TEST_PLUGIN_LIBRARY("reqcall", commands)
