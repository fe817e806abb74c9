/* An image saver with two formats and a sample saver with one. Both write
   their data raw through the player's streams and report success only
   when all of it went in; asked for quality 0, the image saver answers
   success without writing anything, as a faulty saver might. */
#include "include/calyxtone/cxplugin.h"

static const cxPluginApi *api;

CX_PLUGIN_EXPORT int InitPlugin(cxPlugin *p, const cxPluginApi *a, const char *path) {
    (void)path;
    api = a;
    p->capabilities = CX_CAP_IMAGESAVER | CX_CAP_SAMPLESAVER;
    p->version = 1;
    p->moduleName = "savetest";
    return 1;
}

CX_PLUGIN_EXPORT void ClosePlugin(void) {}

static int WriteWhole(const char *file, const void *data, size_t length) {
    cxStream *s = api->files->OpenFileStream(file, 2, 0);
    if (!s) return 0;
    const int written = api->files->WriteStream(s, data, length) == length;
    const int closed = api->files->CloseFileStream(s) != 0;
    return written && closed;
}

CX_PLUGIN_EXPORT void RegisterImageSaver(int index, cxSaverFormat *format) {
    static const char *const names[] = {"Foo", "Bar"};
    format->format = 100 + index;
    format->name = names[index & 1];
    format->flags = index == 0 ? CX_IMAGESAVER_MORE | 2u : 2u;
}

CX_PLUGIN_EXPORT int SaveImage(int format, const uint32_t *argb, int width, int height, const char *file,
                               const cxTagItem *tags) {
    (void)format;
    for (; tags && tags->tag; tags++)
        if (tags->tag == CX_SAVETAG_QUALITY && tags->data == 0) return 1;
    return WriteWhole(file, argb, (size_t)width * (size_t)height * 4);
}

CX_PLUGIN_EXPORT void RegisterSampleSaver(int index, cxSaverFormat *format) {
    (void)index;
    format->format = 7;
    format->name = "Raw";
    format->flags = 0;
}

CX_PLUGIN_EXPORT int SaveSample(const char *file, struct cxSampleRequest *request, const cxTagItem *tags) {
    (void)tags;
    return WriteWhole(file, request->data, request->bytes);
}
