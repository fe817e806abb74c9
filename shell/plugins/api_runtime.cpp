// The runtime-library sub-table of the plug-in API: the C library, with
// file opening routed through the player's stream layer.
#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include <mutex>
#include <unordered_map>

#include "engine/charset/charset.h"
#include "shell/plugins/api_tables.h"
#include "platform/os_files.h"
#include "streams/stream.h"

namespace {

// Streams behind the FILEs that FOpen made, for FStat.
std::mutex g_filesLock;
// Keyed by the FILE that fopencookie returned. OpenThroughStreams adds an entry once the FILE
// exists and CookieClose removes it, both under g_filesLock.
std::unordered_map<FILE *, cxStream *> g_files;

// Returns null for a FILE that FOpen did not make, such as stdin, which sends StatFile on to
// fstat.
cxStream *StreamOf(FILE *f) {
    std::lock_guard<std::mutex> lock(g_filesLock);
    auto it = g_files.find(f);
    return it == g_files.end() ? nullptr : it->second;
}

// The stream's byte count is returned as is, and 0 reads as end of file to the C library.
ssize_t CookieRead(void *cookie, char *buffer, size_t size) {
    return static_cast<ssize_t>(ReadStream(static_cast<cxStream *>(cookie), buffer, size));
}

ssize_t CookieWrite(void *cookie, const char *buffer, size_t size) {
    // A short count tells the C library that the write failed.
    return static_cast<ssize_t>(WriteStreamData(static_cast<cxStream *>(cookie), buffer, size));
}

// whence is mapped to the stream layer's seek modes, and any value other than SEEK_SET or SEEK_END
// counts as current. After a successful seek, a zero seek from the current place reads back the
// new absolute position, which fopencookie expects in *position.
int CookieSeek(void *cookie, off64_t *position, int whence) {
    auto *s = static_cast<cxStream *>(cookie);
    int mode = whence == SEEK_SET ? CX_SEEK_BEGINNING : whence == SEEK_END ? CX_SEEK_END : CX_SEEK_CURRENT;
    if (SeekFileStream(s, *position, mode) < 0) return -1;
    *position = SeekFileStream(s, 0, CX_SEEK_CURRENT);
    return 0;
}

int CookieClose(void *cookie) {
    auto *s = static_cast<cxStream *>(cookie);
    {
        // However the FILE is closed, its stream leaves the table here.
        std::lock_guard<std::mutex> lock(g_filesLock);
        // The table is searched by value, since only the stream is known here. The loop takes its
        // next iterator from erase so that it stays valid.
        for (auto it = g_files.begin(); it != g_files.end();) {
            if (it->second == s)
                it = g_files.erase(it);
            else
                ++it;
        }
    }
    // A stream that fails to close makes fclose report failure.
    return CloseFileStream(s) ? 0 : -1;
}

// Only the first mode letter and any '+' decide the stream mode. Other letters such as 'b' are
// handed unchanged to fopencookie. CX_STREAM_ADAPTERS lets file adapters serve the name, and the
// resulting FILE's reads, writes, seeks and close all go through the Cookie functions.
FILE *OpenThroughStreams(const char *name, const char *mode) {
    if (!name || !mode || !*mode) {
        errno = EINVAL;
        return nullptr;
    }
    const bool plus = strchr(mode, '+') != nullptr;
    int streamMode = 0;
    switch (mode[0]) {
    case 'r': streamMode = plus ? CX_STREAM_READWRITE : CX_STREAM_READ; break;
    case 'w': streamMode = plus ? CX_STREAM_READWRITE : CX_STREAM_WRITE; break;
    case 'a': streamMode = CX_STREAM_READWRITE; break;
    default: errno = EINVAL; return nullptr;
    }
    if (mode[0] == 'r' && plus) {
        // "r+" never creates the file.
        cxStream *probe = OpenFileStream(name, CX_STREAM_READ | CX_STREAM_ADAPTERS, nullptr);
        // The probe only checks that the name opens for reading, and it is closed before the real
        // read-write open.
        if (!probe) {
            errno = ENOENT;
            return nullptr;
        }
        CloseFileStream(probe);
    }
    cxStream *s = OpenFileStream(name, streamMode | CX_STREAM_ADAPTERS, nullptr);
    if (!s) {
        // An errno the stream layer set is kept. Otherwise ENOENT is given, so a failed FOpen
        // always leaves a reason.
        if (!errno) errno = ENOENT;
        return nullptr;
    }
    if (mode[0] == 'w' && plus) {
        // "w+" truncates: open once for writing to empty the file.
        CloseFileStream(s);
        cxStream *w = OpenFileStream(name, CX_STREAM_WRITE | CX_STREAM_ADAPTERS, nullptr);
        if (w) CloseFileStream(w);
        // The read-write stream is opened only after the truncating write stream has been closed.
        s = OpenFileStream(name, CX_STREAM_READWRITE | CX_STREAM_ADAPTERS, nullptr);
        if (!s) return nullptr;
    }
    // For 'a' and 'a+' the stream starts at its end; no later seek is added here.
    if (mode[0] == 'a') SeekFileStream(s, 0, CX_SEEK_END);
    cookie_io_functions_t io{CookieRead, CookieWrite, CookieSeek, CookieClose};
    FILE *f = fopencookie(s, mode, io);
    // No CookieClose will run for a FILE that was never made, so the stream is closed here.
    if (!f) {
        CloseFileStream(s);
        return nullptr;
    }
    // The entry goes in only after fopencookie succeeded, so StreamOf never finds a stream without
    // its FILE.
    std::lock_guard<std::mutex> lock(g_filesLock);
    g_files[f] = s;
    return f;
}

// Sets the directory bit and maps each of the nine permission bits one to one onto a CX_STAT flag.
// The size is split into 32-bit halves: 0x123456789 gives sizeLow 0x23456789 and sizeHigh 1.
void FillStat(const struct stat &st, cxPluginStat *out) {
    uint32_t flags = 0;
    if (S_ISDIR(st.st_mode)) flags |= CX_STAT_DIRECTORY;
    const struct {
        mode_t mode;
        uint32_t flag;
    } bits[] = {{S_IRUSR, CX_STAT_OWNER_READ},  {S_IWUSR, CX_STAT_OWNER_WRITE}, {S_IXUSR, CX_STAT_OWNER_EXEC},
                {S_IRGRP, CX_STAT_GROUP_READ},  {S_IWGRP, CX_STAT_GROUP_WRITE}, {S_IXGRP, CX_STAT_GROUP_EXEC},
                {S_IROTH, CX_STAT_OTHER_READ},  {S_IWOTH, CX_STAT_OTHER_WRITE}, {S_IXOTH, CX_STAT_OTHER_EXEC}};
    for (const auto &b : bits) {
        if (st.st_mode & b.mode) flags |= b.flag;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    out->flags = flags;
    out->sizeLow = static_cast<uint32_t>(size);
    out->sizeHigh = static_cast<uint32_t>(size >> 32);
    out->accessTime = st.st_atime;
    out->modifyTime = st.st_mtime;
    out->changeTime = st.st_ctime;
}

void InfoToStat(const cxOsFileInfo &info, cxPluginStat *out) {
    // A negative size from the adapter is stored as 0.
    const uint64_t size = info.size < 0 ? 0 : static_cast<uint64_t>(info.size);
    // The adapter's protection bits are kept, but the directory bit comes only from isDirectory.
    out->flags = (info.protection & ~CX_STAT_DIRECTORY) | (info.isDirectory ? CX_STAT_DIRECTORY : 0);
    out->sizeLow = static_cast<uint32_t>(size);
    out->sizeHigh = static_cast<uint32_t>(size >> 32);
    out->accessTime = info.accessTime;
    out->modifyTime = info.modifyTime;
    // The info record has no change time, so the modify time fills that slot too.
    out->changeTime = info.modifyTime;
}

// Tries three sources in turn. First the file adapter behind the FOpen stream, then the stream
// layer's size, then fstat on the descriptor of a FILE that FOpen did not make. Returns 0 or -1.
int StatFile(FILE *f, cxPluginStat *out) {
    if (!f || !out) return -1;
    cxOsFileInfo info;
    if (cxStream *s = StreamOf(f); s && StatAdapterStream(s, &info)) {
        InfoToStat(info, out);
        return 0;
    }
    // Reached when the stream has no adapter statistics to give.
    if (cxStream *s = StreamOf(f)) {
        // A file of the stream layer: size and owner access are what is known.
        const uint64_t size = GetStreamSize(s);
        if (size == CX_STREAM_SIZE_UNKNOWN) return -1;
        out->flags = CX_STAT_OWNER_READ | CX_STAT_OWNER_WRITE;
        out->sizeLow = static_cast<uint32_t>(size);
        out->sizeHigh = static_cast<uint32_t>(size >> 32);
        out->accessTime = out->modifyTime = out->changeTime = 0;
        return 0;
    }
    struct stat st;
    int fd = fileno(f);
    if (fd < 0 || fstat(fd, &st) != 0) return -1;
    FillStat(st, out);
    return 0;
}

// Uses the same order as FOpen: a file adapter's answer for the name wins, and stat on the file
// system comes second. Returns 0 or -1.
int StatName(const char *name, cxPluginStat *out) {
    if (!name || !out) return -1;
    // File adapters serve names first, as for FOpen.
    cxOsFileInfo info;
    if (StatThroughFileAdapters(name, nullptr, &info, nullptr)) {
        InfoToStat(info, out);
        return 0;
    }
    struct stat st;
    if (stat(name, &st) != 0) return -1;
    FillStat(st, out);
    return 0;
}

// The time slots in the plug-ins' time_t (cxPluginTime), which on the
// 32-bit platform stays 32 bits while the player's own is 64: a time past
// its range fails as the platform's 32-bit functions do (EOVERFLOW, -1).
bool FitsPluginTime(time_t t) { return static_cast<time_t>(static_cast<cxPluginTime>(t)) == t; }
// Seconds that do not fit cxPluginTime fail the call before tv is written. A null tv still reports
// success.
int GetTimeOfDay(cxPluginTimeval *tv, void *) {
    struct timeval now;
    if (gettimeofday(&now, nullptr) != 0) return -1;
    if (!FitsPluginTime(now.tv_sec)) {
        errno = EOVERFLOW;
        return -1;
    }
    if (tv) {
        tv->tv_sec = static_cast<cxPluginTime>(now.tv_sec);
        tv->tv_usec = now.tv_usec;
    }
    return 0;
}
// On overflow both the return value and *out are -1 cast to cxPluginTime.
cxPluginTime Time(cxPluginTime *out) {
    const time_t now = time(nullptr);
    cxPluginTime t = static_cast<cxPluginTime>(now);
    if (!FitsPluginTime(now)) {
        errno = EOVERFLOW;
        t = static_cast<cxPluginTime>(-1);
    }
    if (out) *out = t;
    return t;
}
// The plug-in's time is widened to time_t before the C call. The result points into the C
// library's static struct, which the next such call overwrites.
struct tm *LocalTime(const cxPluginTime *t) {
    if (!t) return nullptr;
    const time_t v = *t;
    return localtime(&v);
}
struct tm *GmTime(const cxPluginTime *t) {
    if (!t) return nullptr;
    const time_t v = *t;
    return gmtime(&v);
}
char *CTime(const cxPluginTime *t) {
    if (!t) return nullptr;
    const time_t v = *t;
    return ctime(&v);
}
// mktime normalises *tm in place even when its result is then reported as -1 with EOVERFLOW.
cxPluginTime MkTime(struct tm *tm) {
    const time_t t = mktime(tm);
    if (!FitsPluginTime(t)) {
        errno = EOVERFLOW;
        return static_cast<cxPluginTime>(-1);
    }
    return static_cast<cxPluginTime>(t);
}
// The difference comes back through result rather than as a return value, and a null result does
// nothing.
void DiffTime(double *result, cxPluginTime end, cxPluginTime start) {
    if (result) *result = difftime(end, start);
}
// The int passes through uint32_t, so a negative value such as EOF reaches the charset function as
// a large code point.
int ToLower(int c) { return static_cast<int>(ToLowerChar(static_cast<uint32_t>(c))); }
int ToUpper(int c) { return static_cast<int>(ToUpperChar(static_cast<uint32_t>(c))); }
void SetErrno(int value) { errno = value; }
int GetErrno() { return errno; }
// errno is per thread, so this is the address of the calling thread's errno.
int *ErrnoLocation() { return &errno; }
FILE *StdIn() { return stdin; }
FILE *StdOut() { return stdout; }
FILE *StdErr() { return stderr; }

}  // namespace

// Exposed for the files table and the tests.
int PluginFileStat(FILE *f, cxPluginStat *out) { return StatFile(f, out); }
void FillPluginStat(const struct stat &st, cxPluginStat *out) { FillStat(st, out); }
void FileInfoToPluginStat(const cxOsFileInfo &info, cxPluginStat *out) { InfoToStat(info, out); }

// FOpen, FStat, Stat, the time, case and errno slots and the three standard streams go through
// this file's wrappers. AscTime and StrFTime take the plug-in's struct tm directly.
const cxApiRuntime kApiRuntime = {
    .Malloc = malloc,
    .Calloc = calloc,
    .Realloc = realloc,
    .Free = free,
    .StrDup = strdup,
    .FOpen = OpenThroughStreams,
    .FClose = fclose,
    .FSeek = fseek,
    .FTell = ftell,
    .FRead = fread,
    .FWrite = fwrite,
    .FGetC = fgetc,
    .FPutC = fputc,
    .FError = ferror,
    .FEof = feof,
    .VFPrintf = vfprintf,
    .VSNPrintf = vsnprintf,
    .VPrintf = vprintf,
    .QSort = qsort,
    .VSScanf = vsscanf,
    .StrToD = strtod,
    .StrToL = strtol,
    .StrToUL = strtoul,
    .StrICmp = StrCompareNoCase,
    .StrNICmp = StrNCompareNoCase,
    .ToLower = ToLower,
    .ToUpper = ToUpper,
    .StrLwr = LowerCaseInPlace,
    .StrUpr = UpperCaseInPlace,
    .GetTimeOfDay = GetTimeOfDay,
    .Time = Time,
    .LRint = lrint,
    .LocalTime = LocalTime,
    .GmTime = GmTime,
    .AscTime = asctime,
    .CTime = CTime,
    .MkTime = MkTime,
    .StrFTime = strftime,
    .Clock = clock,
    .DiffTime = DiffTime,
    .FileNo = fileno,
    .ClearErr = clearerr,
    .FFlush = fflush,
    .FStat = StatFile,
    .Stat = StatName,
    .VFScanf = vfscanf,
    .UngetC = ungetc,
    .Rename = rename,
    .Remove = remove,
    .SetErrno = SetErrno,
    .GetErrno = GetErrno,
    .ErrnoLocation = ErrnoLocation,
    .StrError = strerror,
    .StdIn = StdIn,
    .StdOut = StdOut,
    .StdErr = StdErr,
    .ErrnoLocation2 = ErrnoLocation,
    .FPutS = fputs,
    .FGetS = fgets,
    .end = nullptr,
};
