/* A file and directory adapter serving a small tree held in memory under
   names that begin with "adp:": "adp:hello", the folder "adp:dir" (a.txt,
   b.txt and the folder sub) and every file of the folder FILEADP_SEED
   names, read in at start. Files written through it stay in the tree.
   Each call is logged to the file FILEADP_LOG. A small library lets
   scripts reach the plug-in API's file roads: fileadp.apiread(name),
   fileadp.fopenread(name), fileadp.statsize(name), fileadp.say(text).
   Built with FILEADP_NO_REWIND (module "diradp"), it cannot rewind a
   listing and says that its files cannot seek. Built from the public header alone. */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <calyxtone/cxplugin.h>

#ifdef FILEADP_NO_REWIND
/* MODULE is both the module name and the base table the library's commands appear under, and
   ApiRead passes it to OpenFileStream as well. */
#define MODULE "diradp"
#else
#define MODULE "fileadp"
#endif

static const cxPluginApi *api;

/* One file or folder of the tree, keyed by its path below "adp:" with "/" between levels. The tree
   is a singly linked list, newest first, because Add pushes at the head; nodes are only removed in
   ClosePlugin. */
typedef struct Node {
    char *path; /* without "adp:" */
    int folder;
    unsigned char *data;
    size_t length;
    struct Node *next;
} Node;
static Node *tree;

/* Opens, appends to and closes the log on every call, so nothing is held open between calls;
   without FILEADP_LOG, or when the open fails, nothing is written. */
static void Log(const char *what, const char *detail, long value) {
    const char *file = getenv("FILEADP_LOG");
    if (!file) return;
    FILE *f = fopen(file, "a");
    if (!f) return;
    fprintf(f, "%s %s %ld\n", what, detail ? detail : "-", value);
    fclose(f);
}

/* Linear scan from the head, so when a path occurs twice the later Add wins: a seeded file named
   "hello" shadows the built-in one. */
static Node *Find(const char *path) {
    for (Node *n = tree; n; n = n->next)
        if (strcmp(n->path, path) == 0) return n;
    return 0;
}

/* At least one byte is allocated, so even an empty file or a folder has a data pointer that FWrite
   can realloc and FRead can copy from. */
static Node *Add(const char *path, int folder, const void *data, size_t length) {
    Node *n = calloc(1, sizeof *n);
    n->path = strdup(path);
    n->folder = folder;
    n->data = malloc(length ? length : 1);
    if (length) memcpy(n->data, data, length);
    n->length = length;
    n->next = tree;
    tree = n;
    return n;
}

/* The path inside the tree, or null for a name the adapter does not serve. */
static const char *Inner(const char *name) { return name && strncmp(name, "adp:", 4) == 0 ? name + 4 : 0; }

/* The built-in nodes are added first, then every top-level entry of the seed folder under its own
   name; names starting with "." (including "." and "..") are skipped, as is anything fopen
   refuses. */
static void Seed(void) {
    Add("hello", 0, "Hello from the adapter\n", 23);
    Add("dir", 1, 0, 0);
    Add("dir/a.txt", 0, "A", 1);
    Add("dir/b.txt", 0, "BB", 2);
    Add("dir/sub", 1, 0, 0);
    const char *seed = getenv("FILEADP_SEED");
    DIR *d = seed ? opendir(seed) : 0;
    if (!d) return;
    struct dirent *e;
    while ((e = readdir(d)) != 0) {
        if (e->d_name[0] == '.') continue;
        char path[4096];
        snprintf(path, sizeof path, "%s/%s", seed, e->d_name);
        FILE *f = fopen(path, "rb");
        if (!f) continue;
        unsigned char *buffer = 0;
        size_t length = 0, cap = 0, got;
        unsigned char block[4096];
        /* The buffer grows to twice what is needed: after a first 4096-byte block cap is 8192, the
           second block fits, and the third needs 12288, so cap becomes 24576. An empty file leaves
           buffer null and length 0, and Add copies nothing. */
        while ((got = fread(block, 1, sizeof block, f)) > 0) {
            if (length + got > cap) buffer = realloc(buffer, cap = (length + got) * 2);
            memcpy(buffer + length, block, got);
            length += got;
        }
        fclose(f);
        Add(e->d_name, 0, buffer, length);
        free(buffer);
    }
    closedir(d);
}

/* Declared ahead so that GetExtensions, defined first, can forward to it. */
static uint32_t ExtensionsOf(uint32_t capability, uint32_t reserved);

CX_PLUGIN_EXPORT int InitPlugin(cxPlugin *p, const cxPluginApi *a, const char *path) {
    (void)path;
    api = a;
    p->capabilities = CX_CAP_FILEADAPTER | CX_CAP_DIRADAPTER | CX_CAP_LIBRARY | CX_CAP_EXTENSIONS;
    p->version = 1;
    p->name = "In-memory files";
    p->moduleName = MODULE;
#ifdef FILEADP_NO_REWIND
    p->fileFlags = 2;
#endif
    /* Seed fills the tree before the capabilities are registered. The && chain stops at the first
       failure, so a refused file entry skips the directory entry and InitPlugin returns 0. */
    Seed();
    return a->system->AddCapabilityEntry(p, CX_CAP_FILEADAPTER) == 0 &&
           a->system->AddCapabilityEntry(p, CX_CAP_DIRADAPTER) == 0;
}

/* Frees every node with its path and data, leaving tree null. */
CX_PLUGIN_EXPORT void ClosePlugin(void) {
    while (tree) {
        Node *n = tree;
        tree = n->next;
        free(n->path);
        free(n->data);
        free(n);
    }
}

CX_PLUGIN_EXPORT uint32_t GetExtensions(uint32_t capability, uint32_t reserved) {
    return ExtensionsOf(capability, reserved);
}

static uint32_t ExtensionsOf(uint32_t capability, uint32_t reserved) {
    (void)reserved;
#ifdef FILEADP_NO_REWIND
    (void)capability;
    return 0;
#else
    /* Only the directory capability reports rewinding, matching RewindDir, which exists only in
       this build. */
    return capability == CX_CAP_DIRADAPTER ? CX_EXT_DIR_REWIND : 0;
#endif
}

/* ---- files ---- */

typedef struct File {
    /* Several handles may share one node, so a write through one is seen by reads through another. */
    Node *node;
    /* Can lie past node->length after FSeek; FRead and FWrite both allow for this. */
    size_t pos;
    /* Mode 1 only reads, mode 2 only writes and truncates, and any other mode does both. */
    int mode;
} File;

/* Names outside "adp:" and folders give null. A missing name is created empty unless the mode is
   1, and mode 2 sets an existing file's length to 0 while keeping its buffer. */
CX_PLUGIN_EXPORT void *FOpen(const char *name, int mode, const cxTagItem *tags) {
    (void)tags;
    Log("FOpen", name, mode);
    const char *inner = Inner(name);
    if (!inner) return 0;
    Node *n = Find(inner);
    if (n && n->folder) return 0;
    if (!n) {
        if (mode == 1) return 0;
        n = Add(inner, 0, 0, 0);
    }
    if (mode == 2) n->length = 0;
    File *f = calloc(1, sizeof *f);
    f->node = n;
    f->mode = mode;
    return f;
}

CX_PLUGIN_EXPORT int FClose(void *file) {
    Log("FClose", ((File *)file)->node->path, 0);
    free(file);
    return 0;
}

CX_PLUGIN_EXPORT int64_t FRead(void *file, void *buffer, int64_t length) {
    File *f = file;
    if (length < 0 || f->mode == 2) return -1;
    /* Guarded because pos may exceed length: with length 2 and pos 5, left is 0 and the read
       returns 0. */
    size_t left = f->pos < f->node->length ? f->node->length - f->pos : 0;
    size_t n = (size_t)length < left ? (size_t)length : left;
    memcpy(buffer, f->node->data + f->pos, n);
    f->pos += n;
    return (int64_t)n;
}

CX_PLUGIN_EXPORT int FGetC(void *file) {
    unsigned char c;
    return FRead(file, &c, 1) == 1 ? c : -1;
}

CX_PLUGIN_EXPORT int64_t FWrite(void *file, const void *buffer, int64_t length) {
    File *f = file;
    if (length < 0 || f->mode == 1) return -1;
    /* Writing past the end extends the node and zeroes the gap: length 2, pos 5, writing 3 bytes
       gives end 8, bytes 2 to 4 zeroed, bytes 5 to 7 written, length 8. */
    size_t end = f->pos + (size_t)length;
    if (end > f->node->length) {
        f->node->data = realloc(f->node->data, end);
        if (f->pos > f->node->length) memset(f->node->data + f->node->length, 0, f->pos - f->node->length);
        f->node->length = end;
    }
    memcpy(f->node->data + f->pos, buffer, (size_t)length);
    f->pos = end;
    return length;
}

CX_PLUGIN_EXPORT int FPutC(void *file, int c) {
    unsigned char b = (unsigned char)c;
    return FWrite(file, &b, 1) == 1 ? c : -1;
}

CX_PLUGIN_EXPORT int64_t FSeek(void *file, int64_t position, int mode) {
    File *f = file;
    /* Mode 0 is relative to the current position, mode 2 to the end, and any other mode is
       absolute. Only a negative target is refused; going past the end is allowed. The old position
       is returned: length 23, mode 2, position -3 moves to 20. */
    int64_t base = mode == 0 ? (int64_t)f->pos : mode == 2 ? (int64_t)f->node->length : 0;
    if (base + position < 0) return -1;
    int64_t was = (int64_t)f->pos;
    f->pos = (size_t)(base + position);
    return was;
}

CX_PLUGIN_EXPORT int FFlush(void *file) {
    (void)file;
    return 0;
}

CX_PLUGIN_EXPORT int FEof(void *file) {
    File *f = file;
    return f->pos >= f->node->length;
}

/* Only the low size word is filled, and the three times are fixed. */
static void FillStat(const Node *n, cxPluginStat *stat) {
    stat->flags = CX_STAT_OWNER_READ | CX_STAT_OWNER_WRITE | (n->folder ? CX_STAT_DIRECTORY : 0);
    stat->sizeLow = (uint32_t)n->length;
    stat->sizeHigh = 0;
    stat->modifyTime = stat->accessTime = stat->changeTime = 1700000000;
}

CX_PLUGIN_EXPORT int FStat(void *file, cxPluginStat *stat, const cxTagItem *tags) {
    (void)tags;
    FillStat(((File *)file)->node, stat);
    return 0;
}

CX_PLUGIN_EXPORT int Stat(const char *name, cxPluginStat *stat, const cxTagItem *tags) {
    (void)tags;
    Log("Stat", name, 0);
    const char *inner = Inner(name);
    Node *n = inner ? Find(inner) : 0;
    if (!n) return -1;
    FillStat(n, stat);
    return 0;
}

/* ---- folders ---- */

typedef struct Dir {
    char *path;
    /* A cursor into the whole tree list; every node is tested against path, not just children. */
    Node *next; /* the next node to look at */
} Dir;

CX_PLUGIN_EXPORT void *OpenDir(const char *name, int mode, const cxTagItem *tags) {
    (void)tags;
    Log("OpenDir", name, mode);
    const char *inner = Inner(name);
    Node *n = inner ? Find(inner) : 0;
    if (!n || !n->folder) return 0;
    Dir *d = calloc(1, sizeof *d);
    d->path = strdup(inner);
    /* The listing starts at the head at open time, so nodes added later, in front of it, are
       missed until RewindDir. */
    d->next = tree;
    return d;
}

CX_PLUGIN_EXPORT void CloseDir(void *dir) {
    Dir *d = dir;
    Log("CloseDir", d->path, 0);
    free(d->path);
    free(d);
}

/* With path "dir" (len 3), "dir/sub" is returned, "dir/sub/x" is skipped for its further "/", and
   "dirx" is skipped because path[3] is not "/". The entry name points into the node's own path. */
CX_PLUGIN_EXPORT int NextDirEntry(void *dir, cxPluginDirEntry *entry, const cxTagItem *tags) {
    (void)tags;
    Dir *d = dir;
    size_t len = strlen(d->path);
    while (d->next) {
        Node *n = d->next;
        d->next = n->next;
        /* A direct child: "<path>/<name>" without a further "/". */
        if (strncmp(n->path, d->path, len) != 0 || n->path[len] != '/' || strchr(n->path + len + 1, '/')) continue;
        FillStat(n, &entry->stat);
        entry->name = n->path + len + 1;
        return 1;
    }
    return 0;
}

#ifndef FILEADP_NO_REWIND
CX_PLUGIN_EXPORT int RewindDir(void *dir) {
    Dir *d = dir;
    Log("RewindDir", d->path, 0);
    /* Restarts at the current head, so files added since the open are now listed. */
    d->next = tree;
    return 0;
}
#endif

/* ---- the library: the plug-in API's file roads ---- */

static int ApiRead(lua_State *L) {
    const char *name = api->vm->luaL_checklstring(L, 1, 0);
    cxStream *s = api->files->OpenFileStream(name, 1 | 0x100, MODULE);
    if (!s) {
        api->vm->lua_pushnil(L);
        return 1;
    }
    char buffer[4096];
    /* Only one read of at most 4096 bytes; the data and the name of the adapter that served the
       stream are returned. */
    size_t n = api->files->ReadStreamData(s, buffer, sizeof buffer);
    char adapter[64] = "";
    api->files->GetAdapterName(s, adapter, sizeof adapter);
    api->files->CloseFileStream(s);
    api->vm->lua_pushlstring(L, buffer, n);
    api->vm->lua_pushlstring(L, adapter, strlen(adapter));
    return 2;
}

static int FOpenRead(lua_State *L) {
    const char *name = api->vm->luaL_checklstring(L, 1, 0);
    FILE *f = api->runtime->FOpen(name, "rb");
    if (!f) {
        api->vm->lua_pushnil(L);
        return 1;
    }
    char buffer[4096];
    size_t n = api->runtime->FRead(buffer, 1, sizeof buffer, f);
    cxPluginStat st;
    memset(&st, 0, sizeof st);
    /* The second result is the stat size, or -1 when FStat fails. */
    int statted = api->runtime->FStat(f, &st);
    api->runtime->FClose(f);
    api->vm->lua_pushlstring(L, buffer, n);
    api->vm->lua_pushnumber(L, statted == 0 ? (lua_Number)st.sizeLow : -1);
    return 2;
}

static int StatSize(lua_State *L) {
    const char *name = api->vm->luaL_checklstring(L, 1, 0);
    cxPluginStat st;
    memset(&st, 0, sizeof st);
    api->vm->lua_pushnumber(L, api->runtime->Stat(name, &st) == 0 ? (lua_Number)st.sizeLow : -1);
    return 1;
}

static int Say(lua_State *L) {
    size_t n;
    const char *text = api->vm->luaL_checklstring(L, 1, &n);
    char line[4200];
    /* Text is cut at 4096 bytes; line leaves room for that, the newline and the NUL. %.*s also
       stops at an embedded NUL. */
    snprintf(line, sizeof line, "%.*s\n", (int)(n < 4096 ? n : 4096), text);
    api->system->Print(line);
    return 0;
}

static const cxPluginCommand commands[] = {
    {"ApiRead", ApiRead}, {"FOpenRead", FOpenRead}, {"StatSize", StatSize}, {"Say", Say}, {0, 0}};
/* Holds only the terminator: the library defines no constants. */
static const cxPluginConstant constants[] = {{0, 0, 0}};

CX_PLUGIN_EXPORT const char *GetBaseTable(void) { return MODULE; }
CX_PLUGIN_EXPORT const cxPluginCommand *GetCommands(void) { return commands; }
CX_PLUGIN_EXPORT const cxPluginConstant *GetConstants(void) { return constants; }
CX_PLUGIN_EXPORT int InitLibrary(lua_State *L) {
    (void)L;
    return 0;
}
CX_PLUGIN_EXPORT void FreeLibrary(lua_State *L) { (void)L; }
