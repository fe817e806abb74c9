// The sub-tables of the plug-in API that serve the player's own services:
// system, files, audio, the plug-in list, digests, Unicode and locale
// (graphics, requesters and fonts have files of their own).
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <new>
#include <string>
#include <vector>

#include "display/events/event_posting.h"
#include "display/events/event_types.h"
#include "display/events/intervals.h"
#include "display/display_record.h"
#include "display/plugin_entries.h"
#include "display/requesters.h"
#include "display/events/plugin_timers.h"
#include "engine/runtime/base64.h"
#include "engine/runtime/md5.h"
#include "engine/charset/charset.h"
#include "engine/charset/collate.h"
#include "engine/lib/system/system_lib.h"
#include "engine/runtime/object_kinds.h"
#include "engine/runtime/objects.h"
#include "errors/errors.h"
#include "shell/applet.h"
#include "streams/chunk_names.h"
#include "io/icons/icon_images.h"
#include "engine/plugins/plugin_hooks.h"
#include "engine/plugins/plugin_registry.h"
#include "media/sound/sound_library.h"
#include "shell/options.h"
#include "shell/plugins/api_tables.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/images/image_handle.h"
#include "images/brushes/brush.h"
#include "images/brushes/brush_creation.h"
#include "shell/plugins/plugin_internal.h"
#include "shell/plugins/plugin_manager.h"
#include "streams/path_lock.h"
#include "streams/stream.h"
#include "streams/whole_file.h"

// Defined in the runtime table's file and used here for ExaminePath and ExamineLock.
void FillPluginStat(const struct stat &st, cxPluginStat *out);
void FileInfoToPluginStat(const cxOsFileInfo &info, cxPluginStat *out);

namespace {

// The text must fit with its NUL. With size 5, "abcd" is copied but "abcde" fails with
// ERR_INTERNAL, and nothing is written on failure.
int CopyOut(const std::string &text, char *out, size_t size) {
    if (!out || size == 0 || text.size() >= size) return ERR_INTERNAL;
    memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}

// ---- system ----

int ApiCheckAppletVersion(int major, int minor) {
    // Without an applet, versions up to 8.0 are accepted: 7.9 and 8.0 give 1, while 8.1 and 9.0
    // give 0.
    const cxApplet *applet = GetPluginApplet();
    if (applet) return CheckAppletVersion(applet, major, minor);
    return major < 8 || (major == 8 && minor <= 0);
}

// Walks the tag list up to tag 0 and fills each known tag's data in place. Tags 1 to 6 index
// applet->info, 7 to 10 give path, identifier and the two version numbers. Unknown tags are left
// untouched and not counted in the returned total. Without an applet or tags, 0 is returned.
int ApiGetAppletInfo(cxTagItem *tags) {
    const cxApplet *applet = GetPluginApplet();
    if (!applet || !tags) return 0;
    int filled = 0;
    for (cxTagItem *t = tags; t->tag; t++) {
        if (t->tag >= 1 && t->tag <= 6)
            t->data = reinterpret_cast<intptr_t>(applet->info[t->tag - 1]);
        else if (t->tag == 7)
            t->data = reinterpret_cast<intptr_t>(applet->path);
        else if (t->tag == 8)
            t->data = reinterpret_cast<intptr_t>(applet->identifier);
        else if (t->tag == 9)
            t->data = applet->versionMajor;
        else if (t->tag == 10)
            t->data = applet->versionMinor;
        else
            continue;
        // Reached only for a tag that was filled, since unknown tags continue past this count.
        filled++;
    }
    return filled;
}

// Wall-clock time, so it can jump when the system clock is set.
void GetTime(cxPluginTimeVal *now) {
    if (!now) return;
    timeval tv;
    gettimeofday(&tv, nullptr);
    now->seconds = tv.tv_sec;
    now->microseconds = tv.tv_usec;
}

// Moves whole seconds out of microseconds and makes a negative remainder positive by borrowing one
// second. For {1, -300000}: the remainder stays -300000, becomes 700000, and seconds drops to 0.
// For {0, 2500000}: the result is {2, 500000}.
void Normalise(cxPluginTimeVal *t) {
    t->seconds += t->microseconds / 1000000;
    t->microseconds %= 1000000;
    if (t->microseconds < 0) {
        t->microseconds += 1000000;
        t->seconds--;
    }
}

// a becomes a minus b, normalised, and a null argument leaves a unchanged.
void SubTime(cxPluginTimeVal *a, const cxPluginTimeVal *b) {
    if (!a || !b) return;
    a->seconds -= b->seconds;
    a->microseconds -= b->microseconds;
    Normalise(a);
}

void AddTime(cxPluginTimeVal *a, const cxPluginTimeVal *b) {
    if (!a || !b) return;
    a->seconds += b->seconds;
    a->microseconds += b->microseconds;
    Normalise(a);
}

// Seconds decide first and microseconds only on a tie, so both values should already be normalised
// for the order to hold.
int CmpTime(const cxPluginTimeVal *a, const cxPluginTimeVal *b) {
    if (a->seconds != b->seconds) return a->seconds < b->seconds ? -1 : 1;
    if (a->microseconds != b->microseconds) return a->microseconds < b->microseconds ? -1 : 1;
    return 0;
}

void Delay(int milliseconds) {
    if (milliseconds <= 0) return;
    // 1500 ms becomes {1, 500000000}. When a signal interrupts the sleep, nanosleep writes the
    // time still left into rest, so the loop sleeps only the remainder.
    timespec rest{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

// A negative seconds value means now. The text has the form DD-Mon-YYYY HH:MM:SS in local time.
// The returned length excludes the NUL and is clamped to size - 1 when snprintf truncated.
size_t GetDateString(char *out, size_t size, int64_t seconds) {
    if (!out || size == 0) return 0;
    time_t t = seconds < 0 ? time(nullptr) : static_cast<time_t>(seconds);
    tm local;
    // A 32-bit time_t cannot hold dates past 2038: no text rather than a wrong one.
    if ((seconds >= 0 && t != seconds) || !localtime_r(&t, &local)) {
        out[0] = 0;
        return 0;
    }
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int n = snprintf(out, size, "%02d-%s-%04d %02d:%02d:%02d", local.tm_mday, kMonths[local.tm_mon],
                     local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    // snprintf returns the length it wanted, which can exceed the buffer, hence the clamp.
    return n < 0 ? 0 : (static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1);
}

// A zero size gives null rather than a unique pointer. The block is released through the FreeMem
// slot, which is free.
void *AllocMem(size_t size, int clear) {
    if (size == 0) return nullptr;
    return clear ? calloc(1, size) : malloc(size);
}

// A recursive mutex lets the same thread lock it again without blocking, so each LockMutex needs
// its own UnlockMutex. Null is returned when allocation or initialisation fails.
void *CreateMutex() {
    auto *m = new (std::nothrow) pthread_mutex_t;
    if (!m) return nullptr;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int err = pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    if (err) {
        delete m;
        return nullptr;
    }
    return m;
}

// The mutex must be unlocked before this, since it is destroyed and deleted at once.
void FreeMutex(void *mutex) {
    if (!mutex) return;
    auto *m = static_cast<pthread_mutex_t *>(mutex);
    pthread_mutex_destroy(m);
    delete m;
}

void LockMutex(void *mutex) {
    if (mutex) pthread_mutex_lock(static_cast<pthread_mutex_t *>(mutex));
}

void UnlockMutex(void *mutex) {
    if (mutex) pthread_mutex_unlock(static_cast<pthread_mutex_t *>(mutex));
}

// Flushed each time, so plug-in output keeps its place among the player's other stdout text.
void Print(const char *text) {
    if (!text) return;
    fputs(text, stdout);
    fflush(stdout);
}

void *AddTimer(lua_State *, int milliseconds, int oneShot, cxPluginTimerFunc callback, void *userData) {
    // The timer belongs to the library its callback lives in, so that the
    // library's unloading can end it (FreePluginTimersOf).
    return AddPluginTimer(milliseconds, oneShot, callback, userData, PluginLibraryOf(reinterpret_cast<void *>(callback)));
}
// Takes the handle AddTimer returned.
void FreeTimer(void *timer) { FreePluginTimer(timer); }
// A failing code goes to the script's handler as a failing command's does;
// the handler's leftovers (a failure's message) stay off the plug-in's stack.
int CallErrorHandler(lua_State *L, int code) {
    // Codes of 0 or below are returned unchanged without calling the handler. Otherwise the
    // handler's result is returned and the stack is cut back to its height before the call.
    if (!L || code <= 0) return code;
    const int top = lua_gettop(L);
    const int result = DispatchScriptError(L, code, nullptr);
    lua_settop(L, top);
    return result;
}
// Nonzero when the script has an error handler, so a plug-in can tell whether a failing code will
// be dispatched.
int GetRaiseOnError(lua_State *L) { return L ? HasScriptErrorHandler(L) : 0; }

// snprintf cuts each text to fit and always ends it with a NUL. Either buffer may be null or of
// zero size to skip it.
int ApiGetErrorPosition(int *line, char *source, size_t sourceSize, char *command, size_t commandSize) {
    const cxErrorPosition *pos = GetErrorPosition();
    if (line) *line = pos->line;
    if (source && sourceSize) snprintf(source, sourceSize, "%s", pos->source);
    if (command && commandSize) snprintf(command, commandSize, "%s", pos->command);
    return 0;
}

// An unset or empty HOME falls back to "/".
std::string HomeFolder() {
    const char *home = getenv("HOME");
    return home && *home ? home : "/";
}

// An empty or unset temp-dir option falls back to "/tmp".
std::string TempFolder() {
    const char *temp = PluginStartupOption(CX_OPT_TEMPDIR);
    return temp && *temp ? temp : "/tmp";
}

// which chooses the folder: 0 is home, 1 is temp, 2 is the program's folder, 3 is the data folder
// under home, and 4 is the current directory. Any other value gives ERR_ARGS, and the result goes
// through CopyOut.
int GetSystemFolder(int which, char *out, size_t size) {
    std::string folder;
    switch (which) {
    case 0: folder = HomeFolder(); break;
    case 1: folder = TempFolder(); break;
    case 2: {
        std::string program = PluginProgramPath();
        if (program.empty()) {
            char self[PATH_MAX];
            // readlink writes no NUL, so exactly n bytes are taken. One byte of room is kept back,
            // so a full-length answer is not taken for a cut one.
            ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
            if (n > 0) program.assign(self, static_cast<size_t>(n));
        }
        size_t slash = program.rfind('/');
        // "/opt/x/bin" gives "/opt/x", "/bin" gives "/", and a name with no slash, or an empty
        // one, gives ".".
        folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : program.substr(0, slash));
        break;
    }
    case 3: folder = HomeFolder() + "/.calyxtone-data"; break;
    case 4: {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return ERR_INTERNAL;
        folder = cwd;
        break;
    }
    default: return ERR_ARGS;
    }
    return CopyOut(folder, out, size);
}

// getrandom may return fewer bytes than asked, so the loop advances by what arrived until length
// is used up. An interrupted call is retried, and any other failure or a zero return gives
// ERR_INTERNAL.
int GetRandomBytes(void *out, size_t length) {
    auto *p = static_cast<unsigned char *>(out);
    while (length > 0) {
        ssize_t n = getrandom(p, length, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return ERR_INTERNAL;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

// *out is cleared first, so it is null after any failure. It is set to the object's header only
// when the lookup succeeded.
int ApiFindObject(int kind, const cxPluginObjectID *id, void **out) {
    if (out) *out = nullptr;
    if (!id || !out) return ERR_WRONGUSAGE;
    cxObjectHeader *header = nullptr;
    const int err = FindObjectByKind(kind, cxObjectID{id->number, id->pointer}, &header);
    if (!err) *out = header;
    return err;
}

// Quiet when the startup option is set or the plug-in layer says so.
int IsQuiet() {
    bool set = false;
    PluginStartupOption(CX_OPT_QUIET, &set);
    return set || IsPluginQuiet();
}

// Null for an unknown name and for a known option that was not given at startup, so a null answer
// never means an empty value.
const char *GetStartupOption(const char *name) {
    const cxOptionDef *def = FindOption(name);
    bool set = false;
    const char *value = def ? PluginStartupOption(def->id, &set) : nullptr;
    return set ? value : nullptr;
}

void DisablePlugin(cxPlugin *plugin, int disabled) { SetPluginDisabled(plugin, disabled); }

// ---- displays, named by window handle or display record ----

// The window handle of what a plug-in names a display by: a window handle
// stays; a display record gives its window's (null while it is not open).
void *WindowHandleOf(void *display) {
    // The display list stays locked while the pointer is checked and the record's handle is read.
    // A pointer that is already a window handle, or that is neither a handle nor a listed record,
    // comes back unchanged.
    if (!display) return nullptr;
    LockDisplayList();
    void *handle = display;
    if (!FindDisplayByHandle(display) && IsListedDisplay(display))
        handle = GetDisplayHandle(static_cast<cxDisplay *>(display));
    UnlockDisplayList();
    return handle;
}

int ApiPostMenuSelection(void *display, const cxTagItem *tags, uint32_t selected) {
    return PostMenuSelectionByHandle(WindowHandleOf(display), tags, selected);
}

int ApiRefreshDisplayByHandle(void *display) { return RefreshDisplayByHandle(WindowHandleOf(display)); }

// Codes 3 to 13 name their display by tag word 0.
template <class Post>
int PostNamingDisplay(int code, const cxTagItem *tags, Post post) {
    // Outside the codes that name a display, or with an empty tag list, the tags go on as the
    // plug-in gave them.
    if (code < CX_SYSEV_MOUSE || code > CX_SYSEV_WHEEL || !tags || !tags[0].tag) return post(tags);
    void *given = reinterpret_cast<void *>(tags[0].data);
    void *handle = WindowHandleOf(given);
    // Already a window handle, or not a listed record, so nothing needs replacing.
    if (handle == given) return post(tags);
    // The plug-in's tags are const and its own, so a copy carries the handle in tag 0's data. The
    // rest is copied as is, and the end tag is added back.
    try {
        std::vector<cxTagItem> copy;
        for (const cxTagItem *t = tags; t->tag; ++t) copy.push_back(*t);
        copy.push_back(cxTagItem{0, 0});
        copy[0].data = reinterpret_cast<intptr_t>(handle);
        return post(copy.data());
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    }
}

int ApiPostSystemEvent(lua_State *L, int code, const cxTagItem *tags) {
    return PostNamingDisplay(code, tags, [&](const cxTagItem *t) { return PostSystemEvent(L, code, t); });
}

int ApiPostSystemEventNoState(int code, const cxTagItem *tags) {
    return PostNamingDisplay(code, tags, [&](const cxTagItem *t) { return PostSystemEventNoState(code, t); });
}

// Whether size bytes at address can take an answer: not null, aligned for
// its type, and writable memory. The kernel reads and writes the bytes
// back through a pipe, so a pointer into no memory, or into read-only
// memory, fails with EFAULT instead of faulting here.
bool CanTakeAnswer(intptr_t address, size_t size, size_t align) {
    // With a pipe, the bytes are written out of the address and read back into it, so a good
    // address ends with its contents unchanged. A bad one makes write or read fail with EFAULT.
    if (address == 0 || uintptr_t(address) % align != 0) return false;
    auto *p = reinterpret_cast<void *>(address);
    int fds[2];
    // Without a pipe, only the null page is ruled out, and alignment was already checked.
    if (pipe2(fds, O_CLOEXEC) != 0) return uintptr_t(address) >= 4096;  // the null page at least
    const bool ok = write(fds[1], p, size) == ssize_t(size) && read(fds[0], p, size) == ssize_t(size);
    close(fds[0]);
    close(fds[1]);
    return ok;
}

// The tags whose data is a pointer to their answer: its size and alignment.
bool AnswerShape(uintptr_t tag, size_t *size, size_t *align) {
    switch (tag) {
    case CX_DISPLAYATTR_WIDTH:
    case CX_DISPLAYATTR_HEIGHT:
    case CX_DISPLAYATTR_PICTUREWIDTH:
    case CX_DISPLAYATTR_PICTUREHEIGHT:
    case CX_DISPLAYATTR_ADAPTERFLAGS:
    case CX_DISPLAYATTR_SCALEDWIDTH:
    case CX_DISPLAYATTR_SCALEDHEIGHT:
    case CX_DISPLAYATTR_SMOOTH:
    case CX_DISPLAYATTR_DROPHANDLER: *size = sizeof(int32_t), *align = alignof(int32_t); return true;
    case CX_DISPLAYATTR_SCALEFACTOR: *size = sizeof(double), *align = alignof(double); return true;
    default: return false;
    }
}

// Each tag's data is where its answer goes: one that cannot take it (a
// preset value read as an address, most often) fails the call before
// anything is written.
int ApiGetDisplayAttrTags(void *first, cxTagItem *tags) {
    // A nonzero listener tag keeps first as it was given. Without it, first is turned into a
    // window handle as elsewhere in this table.
    bool listener = false;
    for (const cxTagItem *t = tags; t && t->tag; ++t) {
        size_t size = 0, align = 1;
        // Every pointing tag is checked before any is answered, so a bad one leaves the answers of
        // the others unwritten.
        if (t->tag == CX_DISPLAYATTR_LISTENER) listener = listener || t->data != 0;
        else if (AnswerShape(t->tag, &size, &align) && !CanTakeAnswer(t->data, size, align))
            return CX_DISPLAYATTR_WRONGUSE;
    }
    return GetDisplayAttrTags(listener ? first : WindowHandleOf(first), tags);
}

// The hooks are function pointers, as many words as a pointer is wide.
int ApiRegisterEventType(const char *name, uint32_t kind, const void *hooks, uint32_t foreign) {
    // The words are read as many 32-bit words as a pointer is wide, so on a 64-bit platform each
    // hook takes two.
    return RegisterEventType(name, kind, static_cast<const uint32_t *>(hooks), foreign);
}

// ---- files ----

int DeleteFile(const char *name) {
    // A null name takes the failure path too, with a null detail.
    if (name && remove(name) == 0) return 0;
    SetErrorDetail(name);
    return ERR_DELETEFILE;
}

int MakeDirectory(const char *name) {
    // 0777 is narrowed by the process umask.
    if (name && mkdir(name, 0777) == 0) return 0;
    SetErrorDetail(name);
    return ERR_CREATEDIR;
}

int RenameFile(const char *from, const char *to) {
    if (from && to && rename(from, to) == 0) return 0;
    SetErrorDetail(from);
    return ERR_RENAME;
}

// Returns 1 or 0 rather than an error code, and out may be null to only test that the path exists.
int ExaminePath(const char *name, cxPluginStat *out) {
    cxOsFileInfo info;
    if (!name || !::ExaminePath(name, &info, 1)) return 0;
    if (out) FileInfoToPluginStat(info, out);
    return 1;
}

// A lock handed to a plug-in: the stream layer's lock and, once the plug-in
// reads entries, the walk through them.
struct PluginLock {
    // Owned by this record and released by UnlockPath.
    cxLock *lock;
    // Null until the first NextLockEntry call starts the walk.
    cxLockScan *scan;
    // Set once the lock turned out not to be a folder, so later NextLockEntry calls return 0
    // without checking again.
    bool notFolder;
};

void *LockPath(const char *name, int mode, const char *adapters) {
    cxLock *lock = name ? ::LockPath(name, mode, adapters) : nullptr;
    if (!lock) return nullptr;
    auto *l = new (std::nothrow) PluginLock{lock, nullptr, false};
    // The stream layer's lock is released if its record cannot be made, so a null result holds
    // nothing.
    if (!l) ::UnlockPath(lock);
    return l;
}

// The walk is ended before its lock is released, and the record is freed last.
void UnlockPath(void *handle) {
    auto *l = static_cast<PluginLock *>(handle);
    if (!l) return;
    EndLockScan(l->scan);
    ::UnlockPath(l->lock);
    delete l;
}

int ExamineLock(void *handle, cxPluginStat *out) {
    auto *l = static_cast<PluginLock *>(handle);
    cxOsFileInfo info;
    if (!l || !out || ::ExamineLock(l->lock, &info) != 0) return ERR_EXAMINE;
    FileInfoToPluginStat(info, out);
    return 0;
}

int NextLockEntry(void *handle, char *name, size_t size, int *isFolder) {
    auto *l = static_cast<PluginLock *>(handle);
    // Returns 1 with the next entry's name, or 0 when there are no more entries, on bad arguments,
    // or when the lock is not a folder.
    if (!l || !name || size == 0 || l->notFolder) return 0;
    // The first call starts the walk, and CheckLockIsDirectory stores it in l->scan.
    if (!l->scan && CheckLockIsDirectory(l->lock, &l->scan) != 0) {
        l->notFolder = true;
        return 0;
    }
    const char *entry = nullptr;
    uint32_t folder = 0;
    // A name that does not fit is passed over rather than cut.
    while (::NextLockEntry(l->lock, l->scan, &entry, &folder, nullptr)) {
        // A name of size bytes or more has no room for its NUL, so it is passed over.
        if (strlen(entry) >= size) continue;
        memcpy(name, entry, strlen(entry) + 1);
        if (isFolder) *isFolder = folder ? 1 : 0;
        return 1;
    }
    return 0;
}

// Returns 1 when the path fit in out, else 0.
int GetLockPath(void *handle, char *out, size_t size) {
    auto *l = static_cast<PluginLock *>(handle);
    if (!l || !out || size == 0) return 0;
    char path[CX_OS_PATH_MAX + 1];
    ::GetLockPath(l->lock, path, sizeof path);
    return CopyOut(path, out, size) == 0 ? 1 : 0;
}

int GetCurrentDir(char *out, size_t size) {
    // getcwd fails when out is too small, and that also gives ERR_INTERNAL.
    if (!out || size == 0 || !getcwd(out, size)) return ERR_INTERNAL;
    return 0;
}

// mkstemp replaces the XXXXXX and creates the file empty. Only its name is handed back, and the
// descriptor is closed.
int MakeTempFile(char *out, size_t size) {
    std::string name = TempFolder() + "/cxtmp-XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) {
        SetErrorDetail(name.c_str());
        return ERR_WRITEFILE;
    }
    close(fd);
    // A name that does not fit out is removed again, so a failed call leaves no file behind.
    if (int err = CopyOut(name, out, size)) {
        unlink(name.c_str());
        return err;
    }
    return 0;
}

// A '/' goes between the parts unless folder is empty or already ends in '/' or ':'. "a" and "b"
// give "a/b" and need size 4, "dev:" and "x" give "dev:x", and "" and "x" give "x". Returns 0 and
// leaves folder unchanged when size is too small.
int AddPart(char *folder, const char *name, size_t size) {
    if (!folder || !name) return 0;
    const size_t have = strlen(folder);
    const bool separator = have > 0 && folder[have - 1] != '/' && folder[have - 1] != ':';
    const size_t need = have + (separator ? 1 : 0) + strlen(name) + 1;
    if (need > size) return 0;
    if (separator) folder[have] = '/';
    memcpy(folder + have + (separator ? 1 : 0), name, strlen(name) + 1);
    return 1;
}

// Returns a pointer into path after its last '/', '\\' or ':'. "a/b:c\\d" gives "d", and a path
// ending in a separator gives the empty string at its end.
const char *FilePart(const char *path) {
    if (!path) return nullptr;
    const char *part = path;
    for (const char *p = path; *p; p++) {
        if (*p == '/' || *p == '\\' || *p == ':') part = p + 1;
    }
    return part;
}

// Without an applet the name itself is returned.
const char *ResolveLinkedFile(const char *name, char *out, size_t size) {
    const cxApplet *applet = GetPluginApplet();
    if (!applet || !name) return name;
    return ResolveLinkedFileName(applet, name, 0, nullptr, out, size);
}

// Reads in 16 KiB blocks until a block comes back short. The copy gets one extra NUL, so text can
// be used as a C string, and the length leaves it out. With a null data pointer the copy is freed
// but the length is still reported.
int ReadWholeFile(const char *name, const char *adapters, void **data, size_t *length) {
    if (data) *data = nullptr;
    if (length) *length = 0;
    cxStream *s = name ? OpenFileStream(name, CX_STREAM_READ | CX_STREAM_ADAPTERS, adapters) : nullptr;
    if (!s) {
        SetErrorDetail(name);
        return ERR_READFILE;
    }
    std::vector<unsigned char> bytes;
    unsigned char block[16384];
    int err = 0;
    try {
        for (;;) {
            size_t n = ReadStreamData(s, block, sizeof block);
            bytes.insert(bytes.end(), block, block + n);
            // A short block ends the loop; whether the file really ended is checked after.
            if (n < sizeof block) break;
        }
    } catch (const std::bad_alloc &) {
        err = ERR_MEM;
    }
    // A read that ended before the file did failed (a file adapter's
    // read answering more than was asked, among others).
    if (!err && !IsStreamEof(s)) {
        SetErrorDetail(name);
        err = ERR_READ;
    }
    CloseFileStream(s);
    if (err) return err;
    // The extra byte also gives an empty file a non-null buffer.
    auto *copy = static_cast<unsigned char *>(malloc(bytes.size() + 1));
    if (!copy) return ERR_MEM;
    if (!bytes.empty()) memcpy(copy, bytes.data(), bytes.size());
    copy[bytes.size()] = 0;
    if (data) *data = copy;
    else free(copy);
    if (length) *length = bytes.size();
    return 0;
}

int CopyFile(const char *from, const char *to, const char *adapters) {
    cxStream *in = from ? OpenFileStream(from, CX_STREAM_READ | CX_STREAM_ADAPTERS, adapters) : nullptr;
    if (!in) {
        SetErrorDetail(from);
        return ERR_READFILE;
    }
    // The copy replaces the file only once it is whole. Adapters serve the
    // source only: the copy is a file of the file system.
    cxWholeFileStream out = to ? OpenWholeFile(to) : nullptr;
    if (!out) {
        CloseFileStream(in);
        SetErrorDetail(to);
        return ERR_WRITEFILE;
    }
    unsigned char block[16384];
    int err = 0;
    for (;;) {
        size_t n = ReadStreamData(in, block, sizeof block);
        // A short write stops the copy at once, with ERR_WRITE.
        if (n && WriteStream(out.get(), block, n) != n) {
            err = ERR_WRITE;
            break;
        }
        if (n < sizeof block) break;
    }
    // A source that could not be read to its end is no whole copy either.
    if (!err && !IsStreamEof(in)) err = ERR_READ;
    CloseFileStream(in);
    // Commit runs only when the copy is whole, and any failure before it leaves the target as it
    // was.
    if (!err && !CommitWholeFile(out)) err = ERR_WRITE;
    return err;
}

// Returns 1 when the stream has an adapter name that fits out, else 0.
int GetAdapterName(cxStream *s, char *out, size_t size) {
    const char *name = GetStreamAdapterName(s);
    return name && CopyOut(name, out, size) == 0 ? 1 : 0;
}

// ---- plug-in list ----

cxPluginNode *GetNextPlugin(cxPluginNode *node) { return node ? node->next : nullptr; }
cxPlugin *GetNodePlugin(cxPluginNode *node) { return node ? node->plugin : nullptr; }
// 0 for a null node or a node without a plug-in.
uint32_t GetNodeCapabilities(cxPluginNode *node) { return node && node->plugin ? node->plugin->capabilities : 0; }
const char *GetNodePath(cxPluginNode *node) {
    cxPluginEntry *e = node ? FindPluginEntry(node->plugin) : nullptr;
    return e ? e->path : nullptr;
}

// ---- digests and Base64 ----

// Results are malloc'd for the plug-in, which frees them through the API.
char *Base64Encode(const void *data, size_t length, size_t *outLength) {
    if (outLength) *outLength = 0;
    if (!data && length) return nullptr;
    try {
        const std::string text = EncodeBase64(data, length);
        char *out = static_cast<char *>(malloc(text.size() + 1));
        if (!out) return nullptr;
        memcpy(out, text.c_str(), text.size() + 1);
        if (outLength) *outLength = text.size();
        return out;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Null on a null text, on text DecodeBase64 rejects, or when out of memory, with outLength 0 in
// each case.
void *Base64Decode(const char *text, size_t length, size_t *outLength) {
    if (outLength) *outLength = 0;
    if (!text) return nullptr;
    try {
        std::string bytes;
        if (DecodeBase64(text, length, bytes) != 0) return nullptr;
        void *out = malloc(bytes.size() + 1);
        if (!out) return nullptr;
        memcpy(out, bytes.data(), bytes.size());
        if (outLength) *outLength = bytes.size();
        return out;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// zlib's crc32 continues from crc, so a running value can be passed back in across blocks. An
// empty or null block returns 0xFFFFFFFF rather than crc.
uint32_t Crc32(uint32_t crc, const void *data, int length) {
    if (length <= 0 || !data) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(crc32(crc, static_cast<const Bytef *>(data), static_cast<uInt>(length)));
}

// out takes 32 lowercase hex digits and a NUL, which the last snprintf writes. Null data is
// accepted only with length 0.
int Md5(const void *data, size_t length, char out[33]) {
    if (!out || (!data && length)) return ERR_ARGS;
    cxMD5Context context;
    uint8_t digest[16];
    MD5Init(&context);
    MD5Update(&context, data, length);
    MD5Final(&context, digest);
    for (int i = 0; i < 16; i++) snprintf(out + 2 * i, 3, "%02x", digest[i]);
    return 0;
}

// ---- Unicode ----

int Utf8Length(const char *s) {
    // Returns -1 for null, for an invalid sequence, or when the count does not fit an int.
    if (!s) return -1;
    int invalid = 0;
    size_t n = Utf8StrLenChecked(s, &invalid);
    if (invalid || n > INT_MAX) return -1;
    return static_cast<int>(n);
}

int NCompareNoCase(const char *a, const char *b, size_t chars) {
    // The count is clamped to PTRDIFF_MAX. Each string is cut after that many characters or at its
    // NUL, whichever comes first, and the two ranges are compared without case.
    const ptrdiff_t n = chars > PTRDIFF_MAX ? PTRDIFF_MAX : static_cast<ptrdiff_t>(chars);
    return Utf8CompareRangesNoCase(a, b, a + Utf8CharToByteOffset(a, n), b + Utf8CharToByteOffset(b, n));
}

// A null string gives 0.
int Validate(const char *s, size_t length) { return s ? ValidateUtf8(s, length, nullptr) : 0; }

// The offsets stop at the string's NUL, whatever count is asked for.
size_t CharToByteOffset(const char *s, ptrdiff_t chars) { return s ? Utf8CharToByteOffset(s, chars) : 0; }

// strnlen stops at the NUL or at bytes, whichever comes first, so the count never reads past
// either. A count below 1 gives 0.
size_t ByteToCharOffset(const char *s, ptrdiff_t bytes) {
    if (!s || bytes < 1) return 0;
    return Utf8ByteToCharOffset(s, ptrdiff_t(strnlen(s, size_t(bytes))));
}

// index is read and moved past the character by Utf8NextChar, and a null argument gives 0 with
// index untouched.
uint32_t NextChar(const char *s, size_t *index) { return s && index ? Utf8NextChar(s, index) : 0; }

// ---- audio ----

// Without a format record the plug-in could not read the stream it got.
void *OpenSoundStream(const char *file, const char *loaders, cxSoundFormat *format) {
    // A null format gives null before any file is opened.
    return format ? ApiOpenSoundStream(file, loaders, format) : nullptr;
}

// ---- locale ----

// "de_DE.UTF-8" -> {"de", "DE"}; the C and POSIX locales read as English.
void LocaleParts(std::string &language, std::string &country) {
    // LC_ALL wins, then LC_MESSAGES, then LANG, and the first set and non-empty one is used. With
    // none set the value is empty and reads as "en".
    const char *names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string value;
    for (const char *name : names) {
        const char *v = getenv(name);
        if (v && *v) {
            value = v;
            break;
        }
    }
    // Codeset and modifier go first: "de_DE.UTF-8" and "de_DE@euro" both leave "de_DE".
    size_t cut = value.find_first_of(".@");
    if (cut != std::string::npos) value.resize(cut);
    size_t bar = value.find('_');
    language = value.substr(0, bar);
    country = bar == std::string::npos ? "" : value.substr(bar + 1);
    if (language.empty() || language == "C" || language == "POSIX") {
        language = "en";
        country = "";
    }
}

// The thread_local string keeps the returned pointer valid until the same thread calls again.
const char *GetLanguage() {
    thread_local std::string language, country;
    LocaleParts(language, country);
    return language.c_str();
}

const char *GetCountry() {
    thread_local std::string language, country;
    LocaleParts(language, country);
    return country.c_str();
}

// tm_gmtoff is seconds east of UTC, and 0 is returned when localtime_r fails.
long GetTimeZoneOffset() {
    time_t now = time(nullptr);
    tm local;
    return localtime_r(&now, &local) ? local.tm_gmtoff : 0;
}

}  // namespace

// The slots are filled by name, so their order here need not follow the struct's.
const cxApiSystem kApiSystem = {
    .CheckAppletVersion = ApiCheckAppletVersion,
    .GetAppletInfo = ApiGetAppletInfo,
    .RegisterErrorCode = RegisterErrorCode,
    .SetErrorDetail = SetErrorDetail,
    .SetErrorNumber = SetErrorNumber,
    .GetErrorText = GetErrorText,
    .GetTime = GetTime,
    .SubTime = SubTime,
    .AddTime = AddTime,
    .CmpTime = CmpTime,
    .Delay = Delay,
    .GetDateString = GetDateString,
    .AllocMem = AllocMem,
    .FreeMem = free,
    .PostSystemEvent = ApiPostSystemEvent,
    .PostSystemEventNoState = ApiPostSystemEventNoState,
    .RegisterEventType = ApiRegisterEventType,
    .FindEventType = FindEventType,
    .PostRegisteredEvent = PostRegisteredEvent,
    .WakeMainThread = WakeMainThread,
    .RequestQuit = RequestQuit,
    .PostMenuSelection = ApiPostMenuSelection,
    .AddDisplayListener = PluginAddDisplayListener,
    .RemoveDisplayListener = PluginRemoveDisplayListener,
    .PostListenerEvent = PostListenerEvent,
    .RegisterDisplayAdapter = RegisterDisplayAdapter,
    .RegisterRequesterAdapter = RegisterRequesterAdapter,
    .RegisterTimerAdapter = RegisterTimerAdapter,
    .RegisterAudioAdapter = RegisterAudioAdapter,
    .RefreshDisplayByHandle = ApiRefreshDisplayByHandle,
    .ResizeDisplayForListener = ResizeDisplayForListener,
    .GetDisplayAttrTags = ApiGetDisplayAttrTags,
    .AddPluginHook = AddPluginHook,
    .CreateMutex = CreateMutex,
    .FreeMutex = FreeMutex,
    .LockMutex = LockMutex,
    .UnlockMutex = UnlockMutex,
    .DisablePlugin = DisablePlugin,
    .RemovePluginHooks = RemovePluginHooks,
    .Print = Print,
    .AddTimer = AddTimer,
    .FreeTimer = FreeTimer,
    .AddCapabilityEntry = AddCapabilityEntry,
    .RemoveCapabilityEntry = RemoveCapabilityEntry,
    .HasCapabilityEntry = HasCapabilityEntry,
    .CallErrorHandler = CallErrorHandler,
    .GetRaiseOnError = GetRaiseOnError,
    .GetErrorPosition = ApiGetErrorPosition,
    .GetSystemFolder = GetSystemFolder,
    .GetRandomBytes = GetRandomBytes,
    .CompareStrings = CompareStrings,
    .FindObject = ApiFindObject,
    .RegisterObjectKind = RegisterObjectKind,
    .GetUtf8Mode = GetUtf8Mode,
    .IsQuiet = IsQuiet,
    .GetStartupOption = GetStartupOption,
    .IsPluginStartupPhase = IsPluginStartupPhase,
    .FireAdapterTimer = PostAdapterTimerFiring,
};

// The stream slots are the stream layer's own functions, and the file slots are this file's
// wrappers with error details.
const cxApiFiles kApiFiles = {
    .OpenFileStream = OpenFileStream,
    .CloseFileStream = CloseFileStream,
    .SeekFileStream = SeekFileStream,
    .ReadStreamData = ReadStreamData,
    .WriteStream = WriteStream,
    .ReadStreamByte = ReadStreamByte,
    .WriteStreamByte = WriteStreamByte,
    .IsStreamEof = IsStreamEof,
    .GetStreamSize = GetStreamSize,
    .FlushStream = FlushStream,
    .GetStreamAdapterFlags = GetStreamAdapterFlags,
    .ReadStream = ReadStream,
    .WriteStreamData = WriteStreamData,
    .ReadBE32 = ReadBE32,
    .ReadLE32 = ReadLE32,
    .WriteBE32 = WriteBE32,
    .WriteLE32 = WriteLE32,
    .DeleteFile = DeleteFile,
    .MakeDirectory = MakeDirectory,
    .RenameFile = RenameFile,
    .ExaminePath = ExaminePath,
    .LockPath = LockPath,
    .UnlockPath = UnlockPath,
    .ExamineLock = ExamineLock,
    .NextLockEntry = NextLockEntry,
    .GetLockPath = GetLockPath,
    .GetCurrentDir = GetCurrentDir,
    .MakeTempFile = MakeTempFile,
    .AddPart = AddPart,
    .FilePart = FilePart,
    .MakeChunkName = MakeChunkName,
    .IsChunkName = IsChunkName,
    .ResolveLinkedFile = ResolveLinkedFile,
    .ReadWholeFile = ReadWholeFile,
    .CopyFile = CopyFile,
    .GetAdapterName = GetAdapterName,
};

const cxApiAudio kApiAudio = {
    .ReplaceSampleData = ApiReplaceSampleData,
    .OpenSoundStream = OpenSoundStream,
    .ReadSoundStream = ApiReadSoundStream,
};

// GetFirstPlugin returns the list's first node, and GetNextPlugin gives null after the last one.
const cxApiPluginList kApiPluginList = {
    .GetFirstPlugin = GetOpenedPluginNodes,
    .GetNextPlugin = GetNextPlugin,
    .GetNodePlugin = GetNodePlugin,
    .GetNodeCapabilities = GetNodeCapabilities,
    .GetNodePath = GetNodePath,
};

const cxApiDigest kApiDigest = {
    .Base64Encode = Base64Encode,
    .Base64Decode = Base64Decode,
    .Crc32 = Crc32,
    .Md5 = Md5,
};

// Case mapping and the character classes go straight to the charset functions. Validate and the
// offset slots go through the null-checking wrappers above.
const cxApiUnicode kApiUnicode = {
    .Utf8Length = Utf8Length,
    .CompareNoCase = Utf8CompareNoCase,
    .NCompareNoCase = NCompareNoCase,
    .ToLower = UnicodeToLower,
    .ToUpper = UnicodeToUpper,
    .IsAlNum = IsUnicodeAlNum,
    .IsAlpha = IsUnicodeAlpha,
    .IsCntrl = IsUnicodeCntrl,
    .IsDigit = IsUnicodeDigit,
    .IsGraph = IsUnicodeGraph,
    .IsLower = IsUnicodeLower,
    .IsPrint = IsUnicodePrint,
    .IsPunct = IsUnicodePunct,
    .IsSpace = IsUnicodeSpace,
    .IsXDigit = IsUnicodeXDigit,
    .IsUpper = IsUnicodeUpper,
    .Validate = Validate,
    .CharToByteOffset = CharToByteOffset,
    .ByteToCharOffset = ByteToCharOffset,
    .NextChar = NextChar,
    .EncodeChar = Utf8EncodeChar,
};

const cxApiLocale kApiLocale = {
    .GetLanguage = GetLanguage,
    .GetCountry = GetCountry,
    .GetTimeZoneOffset = GetTimeZoneOffset,
};
