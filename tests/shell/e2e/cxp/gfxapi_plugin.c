/* A plug-in that calls every slot of the graphics sub-table of the API it
   was given and reports the answers (gfxapi_report.h). Built from the
   public header alone. */
#include <stdlib.h>
#include <string.h>

#include <calyxtone/cxplugin.h>

#include "gfxapi_report.h"

/* Set by InitPlugin and read by GfxApiRun and Scaling, so GfxApiRun must only run after InitPlugin
   has stored the API table. */
static const cxPluginApi *api;

CX_PLUGIN_EXPORT int InitPlugin(cxPlugin *p, const cxPluginApi *a, const char *path) {
    (void)path;
    api = a;
    p->capabilities = CX_CAP_REQUIREHOOK;
    p->version = 1;
    p->name = "Graphics API";
    p->moduleName = "gfxapi";
    return 1;
}

CX_PLUGIN_EXPORT void ClosePlugin(void) {}

CX_PLUGIN_EXPORT int RequirePlugin(lua_State *L, int version, int revision, uint32_t flags, const cxTagItem *tags) {
    (void)L, (void)version, (void)revision, (void)flags, (void)tags;
    return 0;
}

/* Counts calls of CountFree, the only release callback handed to WrapImage. It is never reset, so
   on a second run of GfxApiRun the recorded counts carry on from the first run. */
static int freed;
static void CountFree(void *data) {
    (void)data;
    freed++;
}

static void Images(const cxApiGraphics *g, const GfxInput *in, GfxReport *r) {
    cxImageHandle *image = 0;
    r->loadErr = g->LoadImage(0, in->picture, 0, &image, &r->loadW, &r->loadH);
    if (image) {
        g->GetImageSize(image, &r->sizeW, &r->sizeH);
        memcpy(r->loadPixels, g->GetImagePixels(image), sizeof r->loadPixels);
        g->FreeImage(image);
    }
    /* The out handle is preset to a non-null value so the report can show whether a failing
       LoadImage overwrote it. Only the null-name call's final handle is kept, in loadNullOut. */
    cxImageHandle *none = (cxImageHandle *)1;
    r->loadMissingErr = g->LoadImage(0, in->missing, 0, &none, 0, 0);
    none = (cxImageHandle *)1;
    r->loadNullErr = g->LoadImage(0, 0, 0, &none, 0, 0);
    r->loadNullOut = none;

    cxImageHandle *scaled = 0;
    /* Asks for twice the size that the first LoadImage wrote. If that call left loadW and loadH
       untouched, they are still 0 from GfxApiRun's memset, so this becomes a 0 x 0 request. */
    r->scaledErr = g->LoadScaledImage(0, in->picture, 0, 2 * r->loadW, 2 * r->loadH, 0, &scaled);
    if (scaled) {
        g->GetImageSize(scaled, &r->scaledW, &r->scaledH);
        memcpy(r->scaledPixels, g->GetImagePixels(scaled), sizeof r->scaledPixels);
        g->FreeImage(scaled);
    }
    /* A zero width with a positive height; only the error code is recorded. The next line clears
       scaled so the vector check below sees only what the vector load writes. */
    r->scaledZeroErr = g->LoadScaledImage(0, in->picture, 0, 0, 5, 0, &scaled);
    scaled = 0;
    r->vectorErr = g->LoadScaledImage(0, in->vector, 0, 16, 12, 0, &scaled);
    if (scaled) {
        g->GetImageSize(scaled, &r->vectorW, &r->vectorH);
        /* 16 * 12 - 1 = 191, the index of the bottom-right pixel of the 16 x 12 vector image. */
        r->vectorPixel = g->GetImagePixels(scaled)[16 * 12 - 1];
        g->FreeImage(scaled);
    }

    cxImageHandle *made = g->AllocImage(3, 2);
    if (made) {
        g->GetImageSize(made, &r->allocW, &r->allocH);
        g->FreeImage(made);
    }
    /* Static and zero-filled, so the wrapped storage outlives this function; it is passed both as
       the pixels and as the callback's data. */
    static uint32_t argb[4];
    void *wrapped = g->WrapImage(argb, argb, 2, 2, CountFree);
    if (wrapped) {
        r->overridePixels = g->GetOverridePixels((cxImageHandle *)wrapped);
        /* One retain and then two frees. freed is sampled after each free, so the two report
           fields show after which release the CountFree callback ran. */
        g->RetainImage((cxImageHandle *)wrapped);
        g->FreeImage((cxImageHandle *)wrapped);
        r->wrapFreedAfterRetain = freed;
        g->FreeImage((cxImageHandle *)wrapped);
        r->wrapFreed = freed;
    }
}

/* Offset is (y * rowLength + x) * bytesPerPixel, with rowLength counted in pixels. For example (7,
   0) at 4 bytes per pixel is byte 28. Any size other than 4 or 2 is read as three bytes, most
   significant first. */
static uint32_t LockedPixel(const cxPluginBitMapLock *l, int x, int y) {
    const uint8_t *p = l->pixels + ((size_t)y * l->rowLength + (size_t)x) * l->bytesPerPixel;
    if (l->bytesPerPixel == 4) return *(const uint32_t *)p;
    if (l->bytesPerPixel == 2) return *(const uint16_t *)p;
    return ((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) | p[2];
}

static void Bitmaps(const cxApiGraphics *g, const GfxInput *in, GfxReport *r) {
    r->attrW = g->GetBitMapAttr(in->store, 0);
    r->attrH = g->GetBitMapAttr(in->store, 1);
    r->attrNull = g->GetBitMapAttr(0, 0);

    void *bm = g->AllocBitMap(0, GFX_SIDE_W, GFX_SIDE_H, CX_BMALLOC_CLEAR);
    void *src = g->AllocBitMap(0, 4, 4, 0);
    void *alpha = g->AllocBitMap(1, 4, 4, CX_BMALLOC_CLEAR);
    void *mask = g->AllocBitMap(2, 4, 4, CX_BMALLOC_CLEAR);
    /* If any allocation fails, every later bitmap field stays 0 from GfxApiRun's memset. */
    if (!bm || !src || !alpha || !mask) return;

    r->fillErr = g->RectFill(bm, -2, -2, 5, 4, 0xFF0000);
    r->fillOutsideErr = g->RectFill(bm, 20, 1, 5, 5, 0x123456);
    r->fillNullErr = g->RectFill(0, 0, 0, 1, 1, 0);
    r->fillAlphaErr = g->RectFill(alpha, 0, 0, 1, 1, 0);
    r->lineErr = g->Line(bm, 0, 5, 7, 5, 0x00FF00);
    r->lineFarErr = g->Line(bm, -50, 3, 50, 3, 0xFFFF00);
    const double triangle[] = {4, 0, 7, 0, 7, 2};
    r->polyErr = g->FillPolygon(bm, triangle, 3, 0x00FFFF);
    r->polyOnePointErr = g->FillPolygon(bm, triangle, 1, 0x00FFFF);
    r->polyNullErr = g->FillPolygon(bm, 0, 3, 0x00FFFF);
    r->writeErr = g->WritePixel(bm, 7, 0, 0x0000FF);
    r->writeOutsideErr = g->WritePixel(bm, GFX_SIDE_W, 0, 0x0000FF);
    r->writeNullErr = g->WritePixel(0, 0, 0, 0);
    r->readOutside = g->ReadPixel(bm, -1, 0);
    r->readNull = g->ReadPixel(0, 0, 0);
    g->RectFill(src, 0, 0, 4, 4, 0xFF00FF);
    r->blitErr = g->BlitBitMap(src, -1, -1, bm, 6, 4, 4, 4, 0);
    r->blitNullErr = g->BlitBitMap(0, 0, 0, bm, 0, 0, 1, 1, 0);
    r->blitAlphaErr = g->BlitBitMap(alpha, 0, 0, bm, 0, 0, 1, 1, 0);
    r->blitOutsideErr = g->BlitBitMap(src, 0, 0, bm, -10, 0, 4, 4, 0);
    /* Snapshots all 8 x 6 pixels after every draw, including the failing ones, so stray writes
       from rejected calls show up here. */
    for (int y = 0; y < GFX_SIDE_H; y++)
        for (int x = 0; x < GFX_SIDE_W; x++) r->picture[y][x] = g->ReadPixel(bm, x, y);

    cxPluginBitMapLock lock;
    /* Zeroed so that fields a lock fails to fill read as 0. */
    memset(&lock, 0, sizeof lock);
    void *held = g->LockBitMap(bm, CX_BMLOCK_SOURCE, &lock);
    /* True only when LockBitMap hands back the address of the caller's lock structure itself. */
    r->lockOk = held == &lock;
    if (held) {
        r->lockW = lock.width, r->lockH = lock.height;
        r->lockFormat = (int)lock.pixelFormat, r->lockBytes = (int)lock.bytesPerPixel;
        /* (7, 0) is the pixel WritePixel set to 0x0000FF. The later blit targets rows from 4 on,
           so the value read through the lock can be checked against that write. */
        r->lockedCorner = g->ConvertFromPixel(LockedPixel(&lock, 7, 0), (int)lock.pixelFormat);
        g->UnLockBitMap(held);
    }
    /* The second null case runs only when the first returns 0. Either returning non-null sets the
       flag. */
    r->lockNullOk = g->LockBitMap(0, 0, &lock) != 0 || g->LockBitMap(bm, 0, 0) != 0;
    g->UnLockBitMap(0);

    g->WritePixel(alpha, 1, 1, 200);
    r->alphaRead = g->ReadPixel(alpha, 1, 1);
    g->WritePixel(mask, 2, 3, 1);
    r->maskRead = g->ReadPixel(mask, 2, 3);
    /* (3, 3) of the mask is never written, so this reads what CX_BMALLOC_CLEAR left there. */
    r->maskCleared = g->ReadPixel(mask, 3, 3);
    memset(&lock, 0, sizeof lock);
    if ((held = g->LockBitMap(alpha, 0, &lock)) != 0) {
        r->alphaLockFormat = (int)lock.pixelFormat;
        g->UnLockBitMap(held);
    }
    memset(&lock, 0, sizeof lock);
    if ((held = g->LockBitMap(mask, 0, &lock)) != 0) {
        r->maskLockFormat = (int)lock.pixelFormat;
        g->UnLockBitMap(held);
    }

    /* Bad kind 7, then zero width. FreeBitMap is called on whatever comes back, null included. */
    void *bad = g->AllocBitMap(7, 4, 4, 0);
    r->allocBadKind = bad != 0;
    g->FreeBitMap(bad);
    bad = g->AllocBitMap(0, 0, 4, 0);
    r->allocBadSize = bad != 0;
    g->FreeBitMap(bad);
    g->FreeBitMap(0);
    g->FreeBitMap(bm);
    g->FreeBitMap(src);
    g->FreeBitMap(alpha);
    g->FreeBitMap(mask);
}

static void Brushes(const cxApiGraphics *g, GfxReport *r) {
    const cxPluginObjectID missing = {4711, 0};
    void *b = 0, *m = 0, *a = 0;
    int w = 0, h = 0;
    r->brushBitmaps = g->GetBrushBitmaps(&missing, &b, &m, &a, &w, &h);
    r->brushARGB = g->GetBrushARGB(&missing, &w, &h);
    r->brushCreateErr = g->CreateBrushFromARGB(0, 0, 0, 2, 2, 0);
    r->display = g->FindDisplay(&missing);
    r->currentDisplay = g->GetCurrentDisplay();
}

static void Formats(const cxApiGraphics *g, GfxReport *r) {
    /* Covers formats 0 to 15; 16 is used below as the out-of-range format. */
    for (int f = 0; f < 16; f++) {
        r->toPixel[f] = g->ConvertToPixel(0x80336699u, f);
        r->fromPixel[f] = g->ConvertFromPixel(0x12345678u, f);
        r->formatBytes[f] = g->GetPixelFormatBytes(f);
    }
    r->defaultFormat = g->GetDefaultPixelFormat();
    const uint32_t argb[2][2] = {{0xFFFF0000u, 0xFF00FF00u}, {0xFF0000FFu, 0xFFFFFFFFu}};
    /* Prefilled with 0xAB so that any byte ConvertPixels skips, such as the row padding, stays
       visible. */
    memset(r->converted, 0xAB, sizeof r->converted);
    r->convertErr = g->ConvertPixels(argb, 10, 8, r->converted, 4, 6, 2, 2);
    uint16_t spare[8];
    r->convertBadFormat = g->ConvertPixels(argb, 10, 8, spare, 16, 4, 2, 2);
    /* A destination row length of 3 bytes is shorter than two 16-bit pixels, so the rows would
       overlap. */
    r->convertOverlap = g->ConvertPixels(argb, 10, 8, spare, 4, 3, 2, 2);
    r->convertNull = g->ConvertPixels(0, 10, 8, spare, 4, 4, 2, 2);
}

static void Scaling(const cxApiGraphics *g, GfxReport *r) {
    const uint32_t src[4] = {1, 2, 3, 4};
    r->scaleErr = g->ScalePixels(src, 2, 2, &r->scaled[0][0], 4, 4, 0);
    uint32_t one;
    r->scaleBadErr = g->ScalePixels(src, 2, 2, &one, 0, 1, 0);
    uint32_t *made = g->ScalePixelsAlloc(src, 2, 2, 4, 4, 0);
    r->scaleAllocOk = made != 0;
    if (made) {
        memcpy(r->scaledAlloc, made, sizeof r->scaledAlloc);
        /* Released through the host's FreeMem rather than free. */
        api->system->FreeMem(made);
    }
    r->scaleAllocBad = g->ScalePixelsAlloc(src, 2, 2, -3, 4, 0);
}

static void Icons(const cxApiGraphics *g, GfxReport *r) {
    const cxPluginObjectID missing = {4711, 0};
    uint32_t *argb = 0;
    r->iconsErr = g->GetIconImages(&missing, &r->iconsList, &r->iconsCount);
    r->iconErr = g->GetIconImage(&missing, 16, 16, &argb);
    /* Keeps the pointer from the first call; the null-ID call below reuses argb and does not
       change this field. */
    r->iconPixels = argb;
    r->iconNullErr = g->GetIconImage(0, 16, 16, &argb);
    r->appIconsErr = g->GetAppIconList(&r->appIconsList, &r->appIconsCount);
    g->FreeIconImages(r->appIconsList);
    g->FreeIconImages(0);
}

/* Zeroes the report first, then runs each group in a fixed order. Any field a group never reaches
   reads as 0. */
CX_PLUGIN_EXPORT void GfxApiRun(const GfxInput *in, GfxReport *out) {
    const cxApiGraphics *g = api->graphics;
    memset(out, 0, sizeof *out);
    Images(g, in, out);
    Bitmaps(g, in, out);
    Brushes(g, out);
    Formats(g, out);
    Scaling(g, out);
    Icons(g, out);
}
