/* A requester adapter for system requesters only: it says on standard
   output what it was shown and answers as if OK was pressed. Built from
   the public header alone. */
#include <stdio.h>

#include <calyxtone/cxplugin.h>

#include "../../plugins/cxp/test_plugin.h"

static const cxPluginApi *api;

CX_PLUGIN_EXPORT int InitPlugin(cxPlugin *p, const cxPluginApi *a, const char *path) {
    (void)path;
    api = a;
    p->capabilities = CX_CAP_REQUESTERADAPTER;
    p->version = 1;
    p->name = "Requester shower";
    p->moduleName = "reqshow";
    return a->system->RegisterRequesterAdapter(p, CX_REQ_SYSTEM) == 0;
}

CX_PLUGIN_EXPORT void ClosePlugin(void) {}

CX_PLUGIN_EXPORT int SystemRequest(void *window, const char *title, const char *body, uint32_t kind, int *result,
                                   const cxTagItem *tags) {
    (void)tags;
    char line[2048];
    snprintf(line, sizeof line, "reqshow: title [%s] window %s kind %u body [%s]\n", title ? title : "(null)",
             window ? "set" : "none", (unsigned)kind, body ? body : "(null)");
    api->system->Print(line);
    *result = 1;
    return 0;
}

TEST_PLUGIN_SYSTEM_REQUESTS_ONLY

/* Each entry point has the prototype the header gives its slot. */
#define CHECK(type, fn) static const type fn##Typed __attribute__((unused)) = fn
CHECK(cxSystemRequestHook, SystemRequest);
CHECK(cxFileRequestHook, FileRequest);
CHECK(cxPathRequestHook, PathRequest);
CHECK(cxStringRequestHook, StringRequest);
CHECK(cxListRequestHook, ListRequest);
CHECK(cxFontRequestHook, FontRequest);
CHECK(cxColorRequestHook, ColorRequest);
CHECK(cxFreeRequestHook, FreeRequest);
