/* Loaders and a saver as an author writes them, from the public header
   alone; every call is logged as a line to the file CX_LOADERS_LOG names.

   Built twice:
   - "mediald": image, anim and sound loaders, a video decoder and an image
     saver of the format "Dump". Its files begin with four letters: "CXVI"
     a vector image (drawn at any size: every pixel holds the size it was
     drawn at, 0xFFwwhh00 | ...), "CXAN" an anim, "CXSN" a sound, "CXVD" a
     video. "Dump" files hold the tags SaveImage got, then the pixels.
   - "imgnamed" (LOADERS_NAMED_ONLY): an image loader that serves only
     where a script names it, of files that begin with "CXNI". */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <calyxtone/cxplugin.h>

#ifdef LOADERS_NAMED_ONLY
#define MODULE "imgnamed"
#define IMAGE_MAGIC "CXNI"
#define CAPS (CX_CAP_IMAGELOADER | CX_CAP_EXTENSIONS)
#else
#define MODULE "mediald"
#define IMAGE_MAGIC "CXVI"
#define CAPS                                                                                              \
    (CX_CAP_IMAGELOADER | CX_CAP_ANIMLOADER | CX_CAP_SOUNDLOADER | CX_CAP_VIDEO | CX_CAP_IMAGESAVER | \
     CX_CAP_EXTENSIONS)
#endif

static void Log(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void Log(const char *format, ...) {
    const char *path = getenv("CX_LOADERS_LOG");
    if (!path) return;
    FILE *f = fopen(path, "a");
    if (!f) return;
    va_list ap;
    va_start(ap, format);
    fprintf(f, "%s ", MODULE);
    vfprintf(f, format, ap);
    fputc('\n', f);
    va_end(ap);
    fclose(f);
}

/* 1 when the file begins with the four letters. */
static int HasMagic(const char *file, const char *magic) {
    char head[4] = {0};
    FILE *f = fopen(file, "rb");
    if (!f) return 0;
    const size_t n = fread(head, 1, 4, f);
    fclose(f);
    return n == 4 && memcmp(head, magic, 4) == 0;
}

CX_PLUGIN_EXPORT int InitPlugin(cxPlugin *p, const cxPluginApi *a, const char *path) {
    (void)a;
    (void)path;
    p->capabilities = CAPS;
    p->version = 1;
    p->name = MODULE;
    p->moduleName = MODULE;
    return 1;
}

CX_PLUGIN_EXPORT void ClosePlugin(void) {}

CX_PLUGIN_EXPORT uint32_t GetExtensions(uint32_t capability, uint32_t reserved) {
    (void)reserved;
#ifdef LOADERS_NAMED_ONLY
    if (capability == CX_CAP_IMAGELOADER) return CX_EXT_LOADER_NAMEDONLY;
#else
    (void)capability;
#endif
    return 0;
}

/* ---- image loader: 8 x 4 when loaded, drawn again at any size ---- */

typedef struct Image {
    int width, height;
    uint32_t *pixels;
} Image;

static int Draw(Image *im, int width, int height) {
    uint32_t *px = malloc((size_t)width * (size_t)height * 4);
    if (!px) return 0;
    for (int i = 0; i < width * height; i++)
        px[i] = 0xFF000000u | ((uint32_t)(width & 0xFF) << 16) | ((uint32_t)(height & 0xFF) << 8);
    free(im->pixels);
    im->pixels = px;
    im->width = width;
    im->height = height;
    return 1;
}

CX_PLUGIN_EXPORT int IsImage(const char *file, cxImageInfo *info, const cxTagItem *tags) {
    (void)tags;
    if (!HasMagic(file, IMAGE_MAGIC)) return 0;
    info->width = 8;
    info->height = 4;
    info->depth = 32;
#ifndef LOADERS_NAMED_ONLY
    info->type = 1;
#endif
    Log("IsImage");
    return 1;
}

CX_PLUGIN_EXPORT void *LoadImage(const char *file, cxImageInfo *info, const cxTagItem *tags) {
    if (!IsImage(file, info, tags)) return NULL;
    Image *im = calloc(1, sizeof *im);
    if (!im || !Draw(im, 8, 4)) {
        free(im);
        return NULL;
    }
    Log("LoadImage");
    return im;
}

CX_PLUGIN_EXPORT uint32_t *GetImage(void *image, cxImageInfo *info) {
    Image *im = image;
    info->width = im->width;
    info->height = im->height;
    info->depth = 32;
#ifndef LOADERS_NAMED_ONLY
    info->type = 1;
#endif
    return im->pixels;
}

CX_PLUGIN_EXPORT void FreeImage(void *image) {
    Image *im = image;
    free(im->pixels);
    free(im);
}

CX_PLUGIN_EXPORT int TransformImage(void *image, int width, int height, const double *matrix) {
    Log("TransformImage %dx%d %g %g %g %g", width, height, matrix[0], matrix[1], matrix[2], matrix[3]);
    return Draw(image, width, height);
}

#ifndef LOADERS_NAMED_ONLY

/* ---- anim loader: 4 frames of 2 x 2 ---- */

static int anims;

CX_PLUGIN_EXPORT void *OpenAnim(const char *file, struct cxAnimInfo *info) {
    if (!HasMagic(file, "CXAN")) return NULL;
    info->width = 2;
    info->height = 2;
    info->frames = 4;
    Log("OpenAnim");
    return &anims;
}
CX_PLUGIN_EXPORT uint32_t *LoadFrame(void *anim, int frame, struct cxAnimFrameRequest *request) {
    (void)anim;
    (void)frame;
    (void)request;
    uint32_t *px = malloc(4 * 4);
    if (px)
        for (int i = 0; i < 4; i++) px[i] = 0xFF102030u;
    return px;
}
CX_PLUGIN_EXPORT void FreeFrame(uint32_t *pixels) { free(pixels); }
CX_PLUGIN_EXPORT int GetFrameDelay(void *anim, int frame) {
    (void)anim;
    (void)frame;
    return 2;
}
CX_PLUGIN_EXPORT void CloseAnim(void *anim) { (void)anim; }

/* ---- sound loader: a second of 8-bit silence ---- */

static int sounds;

CX_PLUGIN_EXPORT void *OpenStream(const char *file, struct cxSoundFormat *format) {
    if (!HasMagic(file, "CXSN")) return NULL;
    format->frames = 8000;
    format->channels = 1;
    format->bits = 8;
    format->rate = 8000;
    Log("OpenStream");
    return &sounds;
}
CX_PLUGIN_EXPORT void CloseStream(void *stream) { (void)stream; }
CX_PLUGIN_EXPORT int SeekStream(void *stream, int64_t frame) {
    (void)stream;
    (void)frame;
    return 0;
}
CX_PLUGIN_EXPORT int StreamSamples(void *stream, struct cxStreamRequest *request) {
    (void)stream;
    memset(request->buffer, 0x80, (size_t)request->frames);
    request->delivered = request->frames;
    request->ended = 0;
    return 0;
}
CX_PLUGIN_EXPORT const char *GetFormatName(void *stream) {
    (void)stream;
    return "Silence";
}

/* ---- video decoder: a 16 x 8 picture stream without packets ---- */

static int videos;

CX_PLUGIN_EXPORT void *OpenVideo(const char *file, struct cxVideoFormat *format) {
    if (!HasMagic(file, "CXVD")) return NULL;
    format->width = 16;
    format->height = 8;
    format->duration = 1000;
    format->rgbOutput = 1;
    format->frameDuration = 0.04;
    format->streamSize = -1;
    Log("OpenVideo");
    return &videos;
}
CX_PLUGIN_EXPORT void CloseVideo(void *video) { (void)video; }
CX_PLUGIN_EXPORT int NextPacket(void *video, struct cxVideoPacket *packet) {
    (void)video;
    (void)packet;
    return -1;
}
CX_PLUGIN_EXPORT void FreePacket(void *video, struct cxVideoPacket *packet) {
    (void)video;
    (void)packet;
}
CX_PLUGIN_EXPORT int DecodeVideoFrame(void *video, struct cxVideoPacket *packet, struct cxVideoFrame *frame) {
    (void)video;
    (void)packet;
    (void)frame;
    return 1;
}
CX_PLUGIN_EXPORT int DecodeAudioFrame(void *video, struct cxVideoPacket *packet, struct cxVideoFrame *frame) {
    (void)video;
    (void)packet;
    (void)frame;
    return 0;
}
CX_PLUGIN_EXPORT int SeekVideo(void *video, int64_t position, int flags) {
    (void)video;
    (void)position;
    (void)flags;
    return 0;
}
CX_PLUGIN_EXPORT void FlushAudio(void *video) { (void)video; }
CX_PLUGIN_EXPORT void FlushVideo(void *video) { (void)video; }
CX_PLUGIN_EXPORT int64_t GetVideoFrames(void *video) {
    (void)video;
    return 25;
}
CX_PLUGIN_EXPORT const char *GetVideoFormat(void *video) {
    (void)video;
    Log("GetVideoFormat");
    return "Test Video";
}

/* ---- image saver: format 100, "Dump" ---- */

CX_PLUGIN_EXPORT void RegisterImageSaver(int index, cxSaverFormat *format) {
    (void)index;
    format->format = 100;
    format->flags = 0;
    format->name = "Dump";
}

CX_PLUGIN_EXPORT int SaveImage(int format, const uint32_t *argb, int width, int height, const char *file,
                               const cxTagItem *tags) {
    FILE *f = fopen(file, "wb");
    if (!f) return 0;
    fprintf(f, "format %d size %dx%d", format, width, height);
    for (const cxTagItem *t = tags; t && t->tag; t++) fprintf(f, " tag%u=%ld", (unsigned)t->tag, (long)t->data);
    fprintf(f, "\n");
    const size_t n = (size_t)width * (size_t)height;
    const int ok = fwrite(argb, 4, n, f) == n;
    Log("SaveImage %d", format);
    return fclose(f) == 0 && ok;
}

#endif
