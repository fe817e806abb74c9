/* What the graphics test plug-in (gfxapi_plugin.c) answers: the inputs the
   test hands it and every answer of the graphics slots it called, for the
   test to hold against the player's own services. Plain C, shared by the
   plug-in and the test. */
#ifndef GFXAPI_REPORT_H
#define GFXAPI_REPORT_H

#include <stdint.h>

#define GFX_PICTURE_PIXELS 64
#define GFX_SIDE_W 8
#define GFX_SIDE_H 6

typedef struct GfxInput {
    const char *picture; /* an image file of at least GFX_PICTURE_PIXELS pixels */
    const char *missing; /* a file that does not exist */
    void *store;         /* a bare bitmap store for GetBitMapAttr */
    const char *vector;  /* a vector image of a loader plug-in, loaded at 8 x 4 */
} GfxInput;

typedef struct GfxReport {
    /* loaded images */
    int loadErr, loadW, loadH, sizeW, sizeH;
    uint32_t loadPixels[GFX_PICTURE_PIXELS];
    int loadMissingErr, loadNullErr;
    void *loadNullOut;
    int scaledErr, scaledW, scaledH;
    uint32_t scaledPixels[GFX_PICTURE_PIXELS]; /* the first row(s) of the double-size image */
    int scaledZeroErr;
    int vectorErr, vectorW, vectorH;
    uint32_t vectorPixel; /* the last pixel of the vector image loaded at 16 x 12 */
    int allocW, allocH, wrapFreed, wrapFreedAfterRetain;
    void *overridePixels;
    /* bitmaps */
    int attrW, attrH, attrNull;
    int fillErr, fillOutsideErr, fillNullErr, fillAlphaErr;
    int lineErr, lineFarErr;
    int polyErr, polyOnePointErr, polyNullErr;
    int writeErr, writeOutsideErr, writeNullErr;
    uint32_t readOutside, readNull;
    int blitErr, blitNullErr, blitAlphaErr, blitOutsideErr;
    uint32_t picture[GFX_SIDE_H][GFX_SIDE_W]; /* ReadPixel of every pixel after the drawing */
    int lockOk, lockNullOk, lockW, lockH, lockFormat, lockBytes;
    uint32_t lockedCorner; /* pixel (7, 0) read through the lock, ConvertFromPixel'd */
    uint32_t alphaRead, maskRead, maskCleared;
    int alphaLockFormat, maskLockFormat;
    int allocBadKind, allocBadSize;
    /* brushes and displays */
    int brushBitmaps;
    void *brushARGB;
    int brushCreateErr;
    void *display, *currentDisplay;
    /* pixel formats */
    uint32_t toPixel[16], fromPixel[16];
    int formatBytes[16], defaultFormat;
    int convertErr, convertBadFormat, convertOverlap, convertNull;
    uint16_t converted[2][3]; /* 2 x 2 ARGB to format 4 into rows of 6 bytes; the pad is left alone */
    /* scaling */
    int scaleErr, scaleBadErr;
    uint32_t scaled[4][4];
    int scaleAllocOk;
    uint32_t scaledAlloc[4][4];
    void *scaleAllocBad;
    /* icons */
    int iconsErr, iconsCount, iconErr, iconNullErr, appIconsErr, appIconsCount;
    void *iconsList, *iconPixels, *appIconsList;
} GfxReport;

/* The plug-in's exported entry: calls every graphics slot. */
typedef void (*GfxRunFunc)(const GfxInput *in, GfxReport *out);

#endif
