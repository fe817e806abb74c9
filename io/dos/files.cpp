// File objects: opening, closing, finding, positions and the two switches.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/charset/charset.h"
#include "io/dos/dos_internal.h"

namespace cxdos {

namespace {

// Every open file record is linked into this list; FindFileObject searches it, and FreeFile
// unlinks a record before freeing it.
cxObjectList g_files = {CX_OBJ_FILE, ERR_FINDFILE, nullptr, nullptr};
// One pair of switches for the whole library, shared by every open file; CloseAllFiles resets
// them.
Switches g_switches;

// false when data of the file was lost (CloseFileStream).
bool FreeFile(lua_State *L, cxFile *f) {
    // The record is unlinked before its stream closes. The result is true only when
    // CloseFileStream returned non-zero. Afterward f points to freed memory.
    RemoveObject(&g_files, &f->header);
    const bool closed = CloseFileStream(f->stream) != 0;
    FreeObjectDataList(L, f->header.data);
    free(f);
    return closed;
}

}  // namespace

Switches &GetSwitches() { return g_switches; }
cxObjectList *FileList() { return &g_files; }

int CurrentEncoding() { return GetUtf8Mode() ? 1 : 0; }

// Only an absent argument gets the default; an explicit nil goes to luaL_checkint, which raises a
// Lua error.
int OptInt(lua_State *L, int index, int def) {
    if (lua_isnone(L, index)) return def;
    return luaL_checkint(L, index);
}

int FindFileArg(lua_State *L, int index, cxFile **out) {
    cxObjectID id;
    GetObjectIDArg(&id, L, index);
    return FindFileObject(id, out);
}

int CheckReadable(const cxFile *f) {
    if (f->streamMode == CX_STREAM_WRITE) return ERR_WRITEONLY;
    // A read of a file open for both first writes what waits in the buffer:
    // when that fails, the read reports it.
    return f->streamMode == CX_STREAM_READWRITE ? WritePendingData(f->stream) : 0;
}
// Both write-only and read-write files pass.
int CheckWritable(const cxFile *f) { return f->streamMode == CX_STREAM_READ ? ERR_READONLY : 0; }

size_t ReadBytes(cxStream *s, void *buffer, size_t n) {
    // Switch 1 takes the unbuffered calls and 0 the buffered ones, for every file at once.
    return g_switches.ioMode ? ReadStream(s, buffer, n) : ReadStreamData(s, buffer, n);
}

size_t WriteBytes(cxStream *s, const void *buffer, size_t n) {
    // A zero-length write never reaches the stream; callers compare the result with n, so 0 counts
    // as success.
    if (n == 0) return 0;
    return g_switches.ioMode ? WriteStreamData(s, buffer, n) : WriteStream(s, buffer, n);
}

// Frees the head of the list until the list is empty. Close failures are ignored here.
void CloseAllFiles(lua_State *L) {
    while (g_files.first) FreeFile(L, reinterpret_cast<cxFile *>(g_files.first));
    g_switches = Switches{};
}

int CmdOpenFile(lua_State *L) {
    CheckArgCount(L, 2, 4, 0, 0);
    cxOptionalNumber id;
    GetOptionalNumberArg(&id, L, 1);
    const int mode = OptInt(L, 3, MODE_READ);
    char adapters[257] = "";
    if (!lua_isnoneornil(L, 4)) {
        luaL_checktable(L, 4);
        GetTableString(L, 4, "adapter", adapters, sizeof adapters, nullptr);
    }
    // Only read mode goes through GetFileNameArg; write and read-write modes take the name as a
    // plain string.
    const char *name = mode == MODE_READ ? GetFileNameArg(L, 2, 0, nullptr) : luaL_checkstring(L, 2);
    // The empty name and the mode are checked before the old file under that number is closed, so
    // these errors leave it open.
    if (!*name) return ERR_WRONGUSAGE;
    int streamMode;
    switch (mode) {
    case MODE_READ: streamMode = CX_STREAM_READ; break;
    case MODE_WRITE: streamMode = CX_STREAM_WRITE; break;
    case MODE_READWRITE: streamMode = CX_STREAM_READWRITE; break;
    default: return ERR_WRONGUSAGE;
    }
    // A number in use closes its file first, even when the new open fails.
    if (!id.wasNil) {
        if (cxObjectHeader *old = LookupObject(&g_files, cxObjectID{id.value, nullptr}))
            FreeFile(L, reinterpret_cast<cxFile *>(old));
    }
    PrintStatusMessage(GetMessageText(CX_MSG_OPENING_FILE), name, 1);
    cxStream *s = OpenFileStream(name, streamMode | CX_STREAM_ADAPTERS, adapters);
    if (!s) {
        SetErrorDetail(name);
        // A failed read-write open reports ERR_WRITEFILE.
        return mode == MODE_READ ? ERR_READFILE : ERR_WRITEFILE;
    }
    PrintDoneMessage();
    // calloc zeroes the record, so any field not set below starts at zero.
    auto *f = static_cast<cxFile *>(calloc(1, sizeof(cxFile)));
    if (!f) {
        CloseFileStream(s);
        return ERR_MEM;
    }
    InitObjectHeader(&f->header, CX_OBJ_FILE, id.value, id.wasNil);
    f->scriptMode = static_cast<uint32_t>(mode);
    f->streamMode = static_cast<uint32_t>(streamMode);
    f->stream = s;
    AddObject(&g_files, &f->header);
    // Without a number, the assigned ID is pushed back to the script; with one, the script already
    // knows it and nothing is returned.
    if (id.wasNil) return PushObjectID(L, GetObjectID(&f->header));
    return 0;
}

int CmdCloseFile(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxFile *f;
    if (int err = FindFileArg(L, 1, &f)) return err;
    // Data that could not be written, now or by any earlier command, is
    // reported, not silently dropped.
    return FreeFile(L, f) ? 0 : ERR_WRITE;
}

int CmdSeek(lua_State *L) {
    CheckArgCount(L, 2, 3, 0, 0);
    cxFile *f;
    if (int err = FindFileArg(L, 1, &f)) return err;
    double pos = luaL_checknumber(L, 2);
    int mode = OptInt(L, 3, CX_SEEK_BEGINNING);
    // NaN and magnitudes above 9e18 are refused before the conversion to int64, which could not
    // hold them.
    if (std::isnan(pos) || std::fabs(pos) > 9.0e18) return ERR_SEEKFILE;
    int64_t offset = static_cast<int64_t>(pos);
    // Seek(f, EOF) with the default mode means the end of the file: offset 0 from the end.
    if (mode == CX_SEEK_BEGINNING && offset == -1) {
        offset = 0;
        mode = CX_SEEK_END;
    }
    if (mode != CX_SEEK_BEGINNING && mode != CX_SEEK_CURRENT && mode != CX_SEEK_END) return ERR_SEEKFILE;
    // Waiting buffered data is written out first, so the write lands at the old position; a
    // failure there is reported instead of the seek.
    if (int err = WritePendingData(f->stream)) return err;
    if (SeekFileStream(f->stream, offset, mode) < 0) return ERR_SEEKFILE;
    return 0;
}

int CmdFilePos(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxFile *f;
    if (int err = FindFileArg(L, 1, &f)) return err;
    if (int err = WritePendingData(f->stream)) return err;
    lua_pushnumber(L, static_cast<double>(SeekFileStream(f->stream, 0, CX_SEEK_CURRENT)));
    return 1;
}

int CmdFileLength(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxFile *f;
    if (int err = FindFileArg(L, 1, &f)) return err;
    if (int err = WritePendingData(f->stream)) return err;
    uint64_t size = GetStreamSize(f->stream);
    // A stream of unknown size gives -1.
    lua_pushnumber(L, size == CX_STREAM_SIZE_UNKNOWN ? -1.0 : static_cast<double>(size));
    return 1;
}

int CmdEof(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxFile *f;
    if (int err = FindFileArg(L, 1, &f)) return err;
    if (int err = WritePendingData(f->stream)) return err;
    lua_pushnumber(L, IsStreamEof(f->stream) ? 1 : 0);
    return 1;
}

int CmdFlushFile(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxFile *f;
    if (int err = FindFileArg(L, 1, &f)) return err;
    // FlushStream's result is the command's result.
    return FlushStream(f->stream);
}

int CmdSetIOMode(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    int mode = luaL_checkint(L, 1);
    if (mode != 0 && mode != 1) return ERR_WRONGUSAGE;
    g_switches.ioMode = static_cast<uint32_t>(mode);
    return 0;
}

int CmdUseCarriageReturn(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    // false, nil, 0 and the string "0" (which lua_isnumber accepts) turn it off; any other value
    // turns it on. CmdWriteLine reads it to choose "\r\n" or "\n".
    g_switches.carriageReturn = lua_toboolean(L, 1) && !(lua_isnumber(L, 1) && lua_tonumber(L, 1) == 0) ? 1 : 0;
    return 0;
}

}  // namespace cxdos

// FindFileArg and the memory-block library both resolve IDs here. out is set only when the lookup
// succeeds.
extern "C" int FindFileObject(cxObjectID id, cxFile **out) {
    cxObjectHeader *h = nullptr;
    if (int err = FindObject(cxdos::FileList(), id, &h)) return err;
    *out = reinterpret_cast<cxFile *>(h);
    return 0;
}
