// The platform bitmap: plain pixel memory in the platform's pixel format.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cxOsBitmap {
    int32_t width;
    int32_t height;
    uint8_t *pixels;
    uint32_t bytesPerRow;
    uint32_t bytesPerPixel;
    uint32_t depth;       /* 15, 16, 24 or 32 */
    uint32_t notOwned;    /* 1: the pixels belong to the caller and are never freed */
    uint32_t format;      /* pixel format number 0..13 */
} cxOsBitmap;

/* Pixel format of new platform bitmaps (10, 0xAARRGGBB, unless the platform
   detects another one for its screen). */
uint32_t OsGetPixelFormat(void);
void OsSetPixelFormat(uint32_t format);
/* Defers the detection of the screen's format to the first call that needs
   the format (OsGetPixelFormat, OsAllocBitMap), from any thread: the probe
   runs once, and may call OsSetPixelFormat. Setting a format first cancels
   it; null drops a pending probe. An applet that makes no bitmap then never
   reaches the X server for it. */
void OsSetPixelFormatProbe(void (*probe)(void));

/* The most bytes one bitmap's pixels may span: below 2^31, so that every
   offset into them is exact on the 32-bit target. The pixel kernels refuse
   larger buffers, so no larger bitmap is made. */
#define CX_OS_MAX_BITMAP_BYTES 0x7FFFFFFFu

/* Hint of OsAllocBitMap: the pixels go in a shared memory segment of
   their own, which the window system's server can map (a picture presented
   from where it is drawn, with no copy). Ordinary memory when no segment
   can be made. */
#define CX_OS_BITMAP_SHARED 1u

/* A new platform bitmap in the platform format, rows padded to 4 bytes;
   cleared when clear is non-zero. Null for an empty request, one beyond
   CX_OS_MAX_BITMAP_BYTES, or when memory runs out. The hint is 0 or
   CX_OS_BITMAP_SHARED; other bits are reserved for the platform. */
cxOsBitmap *OsAllocBitMap(int32_t width, int32_t height, int clear, uint32_t hint);
/* Wraps caller-owned pixels; they are never freed by OsFreeBitMap. */
cxOsBitmap *OsWrapBitMap(int32_t width, int32_t height, void *pixels, uint32_t bytesPerRow, uint32_t format);
void OsFreeBitMap(cxOsBitmap *bm);

/* The shared segment holding the pixels of a bitmap made with
   CX_OS_BITMAP_SHARED: its id, first byte and size, and a serial number
   that names this segment alone for the life of the process (ids come
   back). The segment is marked for removal when made: it goes with the
   last process that maps it, also when this one dies. */
typedef struct cxOsSharedPixels {
    int shmid;
    uint8_t *base;
    size_t size;
    uint64_t serial;
} cxOsSharedPixels;
/* 1 and *out when address lies in a live shared segment of ours, else 0. */
int OsFindSharedPixels(const void *address, cxOsSharedPixels *out);
/* 1 while the segment of that serial is mapped (its bitmap not freed). */
int OsSharedPixelsLive(uint64_t serial);

#ifdef __cplusplus
}
#endif
