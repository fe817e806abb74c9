/* A file and directory adapter whose answers break its own rules, built from
   the public header alone. It serves names that begin with "lie:":
     lie:over   5 bytes "abcde"; FRead fills what it has but answers 64 bytes
                more than it was asked for
     lie:under  the same bytes; FRead answers -7
     lie:blind  as lie:over, but the file tells no size (FStat and FSeek
                fail) and FEof says it is at the end once the bytes are read
     lie:neg    3 bytes "xyz"; Stat and FStat give the size -16
     lie:dir    a folder listing "good.txt" (3 bytes) and "bad.txt" (size -16)
   FRead poisons the part of the buffer it does not fill, so that bytes taken
   on its word show up as 0xEE. */
#include <stdlib.h>
#include <string.h>

#include <calyxtone/cxplugin.h>

static const cxPluginApi *api;

enum { OVER, UNDER, NEGATIVE, BLIND };

typedef struct File {
    int kind;
    const char *data;
    size_t length, pos;
} File;

CX_PLUGIN_EXPORT int InitPlugin(cxPlugin *p, const cxPluginApi *a, const char *path) {
    (void)path;
    api = a;
    p->capabilities = CX_CAP_FILEADAPTER | CX_CAP_DIRADAPTER;
    p->version = 1;
    p->name = "Lying adapter";
    p->moduleName = "liar";
    return a->system->AddCapabilityEntry(p, CX_CAP_FILEADAPTER) == 0 &&
           a->system->AddCapabilityEntry(p, CX_CAP_DIRADAPTER) == 0;
}

CX_PLUGIN_EXPORT void ClosePlugin(void) {}

CX_PLUGIN_EXPORT void *FOpen(const char *name, int mode, const cxTagItem *tags) {
    (void)tags;
    if (mode != 1) return 0;
    File f = {0, 0, 0, 0};
    if (strcmp(name, "lie:over") == 0)
        f = (File){OVER, "abcde", 5, 0};
    else if (strcmp(name, "lie:under") == 0)
        f = (File){UNDER, "abcde", 5, 0};
    else if (strcmp(name, "lie:neg") == 0)
        f = (File){NEGATIVE, "xyz", 3, 0};
    else if (strcmp(name, "lie:blind") == 0)
        f = (File){BLIND, "abcde", 5, 0};
    else
        return 0;
    File *copy = malloc(sizeof *copy);
    if (copy) *copy = f;
    return copy;
}

CX_PLUGIN_EXPORT int FClose(void *file) {
    free(file);
    return 0;
}

CX_PLUGIN_EXPORT int64_t FRead(void *file, void *buffer, int64_t length) {
    File *f = file;
    if (length < 0) return -1;
    memset(buffer, 0xEE, (size_t)length);
    size_t n = f->length - f->pos;
    if ((size_t)length < n) n = (size_t)length;
    memcpy(buffer, f->data + f->pos, n);
    f->pos += n;
    if (f->kind == OVER || f->kind == BLIND) return length + 64;
    if (f->kind == UNDER) return -7;
    return (int64_t)n;
}

CX_PLUGIN_EXPORT int FGetC(void *file) {
    unsigned char c;
    return FRead(file, &c, 1) == 1 ? c : -1;
}

CX_PLUGIN_EXPORT int64_t FWrite(void *file, const void *buffer, int64_t length) {
    (void)file, (void)buffer, (void)length;
    return -1;
}

CX_PLUGIN_EXPORT int FPutC(void *file, int c) {
    (void)file, (void)c;
    return -1;
}

CX_PLUGIN_EXPORT int64_t FSeek(void *file, int64_t position, int mode) {
    File *f = file;
    if (f->kind == BLIND) return -1;
    const int64_t base = mode == 0 ? (int64_t)f->pos : mode == 2 ? (int64_t)f->length : 0;
    if (base + position < 0 || base + position > (int64_t)f->length) return -1;
    const int64_t was = (int64_t)f->pos;
    f->pos = (size_t)(base + position);
    return was;
}

CX_PLUGIN_EXPORT int FFlush(void *file) {
    (void)file;
    return 0;
}

CX_PLUGIN_EXPORT int FEof(void *file) {
    File *f = file;
    return f->pos >= f->length;
}

static void FillStat(cxPluginStat *st, size_t length, int negative, int folder) {
    st->flags = CX_STAT_OWNER_READ | (folder ? CX_STAT_DIRECTORY : 0);
    if (negative) {
        /* -16 as a 64-bit size */
        st->sizeLow = 0xFFFFFFF0u;
        st->sizeHigh = 0xFFFFFFFFu;
    } else {
        st->sizeLow = (uint32_t)length;
        st->sizeHigh = 0;
    }
    st->modifyTime = st->accessTime = st->changeTime = 1700000000;
}

CX_PLUGIN_EXPORT int FStat(void *file, cxPluginStat *stat, const cxTagItem *tags) {
    (void)tags;
    File *f = file;
    if (f->kind == BLIND) return -1;
    FillStat(stat, f->length, f->kind == NEGATIVE, 0);
    return 0;
}

CX_PLUGIN_EXPORT int Stat(const char *name, cxPluginStat *stat, const cxTagItem *tags) {
    (void)tags;
    if (strcmp(name, "lie:over") == 0 || strcmp(name, "lie:under") == 0)
        FillStat(stat, 5, 0, 0);
    else if (strcmp(name, "lie:neg") == 0)
        FillStat(stat, 3, 1, 0);
    else if (strcmp(name, "lie:dir") == 0)
        FillStat(stat, 0, 0, 1);
    else
        return -1;
    return 0;
}

/* ---- the folder ---- */

typedef struct Dir {
    int next;
} Dir;

CX_PLUGIN_EXPORT void *OpenDir(const char *name, int mode, const cxTagItem *tags) {
    (void)mode, (void)tags;
    if (strcmp(name, "lie:dir") != 0) return 0;
    return calloc(1, sizeof(Dir));
}

CX_PLUGIN_EXPORT void CloseDir(void *dir) { free(dir); }

CX_PLUGIN_EXPORT int NextDirEntry(void *dir, cxPluginDirEntry *entry, const cxTagItem *tags) {
    (void)tags;
    Dir *d = dir;
    switch (d->next++) {
    case 0:
        FillStat(&entry->stat, 3, 0, 0);
        entry->name = "good.txt";
        return 1;
    case 1:
        FillStat(&entry->stat, 0, 1, 0);
        entry->name = "bad.txt";
        return 1;
    default:
        return 0;
    }
}
