// An anim file open for reading, as anim records see it. The readers live
// in media/ (they reach the AVI decoder there), above the records: every
// reader handle begins with the table of its reader's functions, so that a
// record reads, frees and closes through the handle it holds, and a copy
// opens the same file again the same way.
#pragma once

#include <stdint.h>

#include "include/calyxtone/cxplugin.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cxAnimReader cxAnimReader;

typedef struct cxAnimReaderOps {
    /* OpenAnimFile (media/anim/anim_reader.h). */
    int (*open)(const char *file, const char *loaders, const char *adapters, int deinterlace, int transparency,
                cxAnimReader **reader, int *width, int *height, int *frames, int *hasAlpha, cxPlugin **loader);
    /* ReadAnimReaderFrame, FreeAnimReaderFrame, GetAnimReaderDelay,
       CloseAnimReader. */
    uint32_t *(*readFrame)(cxAnimReader *reader, int frame, int alphaWanted, int *hasTransparency);
    void (*freeFrame)(cxAnimReader *reader, uint32_t *pixels);
    int (*frameDelay)(cxAnimReader *reader, int frame);
    void (*close)(cxAnimReader *reader);
} cxAnimReaderOps;

/* What every reader handle begins with. */
typedef struct cxAnimReaderHead {
    const cxAnimReaderOps *ops;
} cxAnimReaderHead;

/* The handle's functions; null for a null handle. */
static inline const cxAnimReaderOps *GetAnimReaderOps(const cxAnimReader *reader) {
    return reader ? ((const cxAnimReaderHead *)reader)->ops : 0;
}

#ifdef __cplusplus
}
#endif
