// The "dos" library: its commands, constants, object lists and clean-up.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "engine/lib/memblock/memblock.h"
#include "engine/runtime/preferences.h"
#include "io/dos/dos_internal.h"

namespace cxdos {

namespace {

// Each row pairs a script name with its command. The closing null row ends the table for both
// luaL_openlib and AddCommandLibrary, so it must stay last. A new command needs a declaration in
// dos_internal.h and a row here.
const luaL_reg kCommands[] = {
    {"OpenFile", CmdOpenFile},
    {"CloseFile", CmdCloseFile},
    {"ReadChr", CmdReadChr},
    {"ReadByte", CmdReadByte},
    {"ReadShort", CmdReadShort},
    {"ReadInt", CmdReadInt},
    {"ReadFloat", CmdReadFloat},
    {"ReadLine", CmdReadLine},
    {"ReadString", CmdReadString},
    {"ReadBytes", CmdReadBytes},
    {"WriteChr", CmdWriteChr},
    {"WriteByte", CmdWriteByte},
    {"WriteShort", CmdWriteShort},
    {"WriteInt", CmdWriteInt},
    {"WriteFloat", CmdWriteFloat},
    {"WriteLine", CmdWriteLine},
    {"WriteString", CmdWriteString},
    {"WriteBytes", CmdWriteBytes},
    {"Seek", CmdSeek},
    {"FilePos", CmdFilePos},
    {"FileLength", CmdFileLength},
    {"Eof", CmdEof},
    {"FlushFile", CmdFlushFile},
    {"SetIOMode", CmdSetIOMode},
    {"UseCarriageReturn", CmdUseCarriageReturn},
    {"FileToString", CmdFileToString},
    {"StringToFile", CmdStringToFile},
    {"FileLines", CmdFileLines},
    {"ApplyPatch", CmdApplyPatch},
    {"Exists", CmdExists},
    {"FileSize", CmdFileSize},
    {"IsDirectory", CmdIsDirectory},
    {"MakeDirectory", CmdMakeDirectory},
    {"Rename", CmdRename},
    {"GetFileAttributes", CmdGetFileAttributes},
    {"FileAttributes", CmdFileAttributes},
    {"SetFileAttributes", CmdSetFileAttributes},
    {"PathPart", CmdPathPart},
    {"FilePart", CmdFilePart},
    {"FullPath", CmdFullPath},
    {"MatchPattern", CmdMatchPattern},
    {"GetVolumeName", CmdGetVolumeName},
    {"GetVolumeInfo", CmdGetVolumeInfo},
    {"HaveVolume", CmdHaveVolume},
    {"GetAsset", CmdGetAsset},
    {"OpenDirectory", CmdOpenDirectory},
    {"CloseDirectory", CmdCloseDirectory},
    {"NextDirectoryEntry", CmdNextDirectoryEntry},
    {"GetDirectoryEntry", CmdGetDirectoryEntry},
    {"RewindDirectory", CmdRewindDirectory},
    {"CountDirectoryEntries", CmdCountDirectoryEntries},
    {"ReadDirectory", CmdReadDirectory},
    {"DirectoryItems", CmdDirectoryItems},
    {"MonitorDirectory", CmdMonitorDirectory},
    {"DefineVirtualFile", CmdDefineVirtualFile},
    {"DefineVirtualFileFromString", CmdDefineVirtualFileFromString},
    {"UndefineVirtualStringFile", CmdUndefineVirtualStringFile},
    {"CompressFile", CmdCompressFile},
    {"DecompressFile", CmdDecompressFile},
    {"MD5", CmdMD5},
    {"CRC32", CmdCRC32},
    {"WriteTable", CmdWriteTable},
    {"ReadTable", CmdReadTable},
    {"WriteFunction", CmdWriteFunction},
    {"ReadFunction", CmdReadFunction},
    {"Execute", CmdExecute},
    {"Run", CmdRun},
    {"GetEnv", CmdGetEnv},
    {"SetEnv", CmdSetEnv},
    {"UnsetEnv", CmdUnsetEnv},
    {"ChangeDirectory", CmdChangeDirectory},
    {"GetCurrentDirectory", CmdGetCurrentDirectory},
    {"GetTempFileName", CmdGetTempFileName},
    {"CopyFile", CmdCopyFile},
    {"MoveFile", CmdMoveFile},
    {"DeleteFile", CmdDeleteFile},
    {nullptr, nullptr},
};

// The MODE_ values must match the enum in dos_internal.h, because CmdOpenFile compares the
// script's number against that enum. IO_BUFFERED and IO_UNBUFFERED are the only values
// CmdSetIOMode accepts. EOF is -1, which CmdSeek turns into a seek to the end when no mode is
// given.
const luaL_Const kConstants[] = {
    {"FREESPACE", nullptr, 1},
    {"USEDSPACE", nullptr, 0},
    {"EOF", nullptr, -1},
    {"MODE_READWRITE", nullptr, 1004},
    {"MODE_WRITE", nullptr, 1006},
    {"MODE_READ", nullptr, 1005},
    {"COPYFILE_STATUS", nullptr, 0},
    {"COPYFILE_OVERWRITE", nullptr, 1},
    {"COPYFILE_UNPROTECT", nullptr, 2},
    {"MOVEFILE_UNPROTECT", nullptr, 0},
    {"MOVEFILE_COPY", nullptr, 1},
    {"MOVEFILE_DELETE", nullptr, 2},
    {"DELETEFILE_STATUS", nullptr, 0},
    {"DELETEFILE_UNPROTECT", nullptr, 1},
    {"IO_BUFFERED", nullptr, 0},
    {"IO_UNBUFFERED", nullptr, 1},
    {"FILEATTR_NORMAL", nullptr, 65536},
    {"FILEATTR_READ_USR", nullptr, 1},
    {"FILEATTR_WRITE_USR", nullptr, 2},
    {"FILEATTR_DELETE_USR", nullptr, 4},
    {"FILEATTR_EXECUTE_USR", nullptr, 8},
    {"FILEATTR_READ_GRP", nullptr, 512},
    {"FILEATTR_WRITE_GRP", nullptr, 1024},
    {"FILEATTR_EXECUTE_GRP", nullptr, 2048},
    {"FILEATTR_READ_OTH", nullptr, 4096},
    {"FILEATTR_WRITE_OTH", nullptr, 8192},
    {"FILEATTR_EXECUTE_OTH", nullptr, 16384},
    {"FILEATTR_PURE", nullptr, 16},
    {"FILEATTR_ARCHIVE", nullptr, 32},
    {"FILEATTR_SCRIPT", nullptr, 64},
    {"FILEATTR_HIDDEN", nullptr, 128},
    {"FILEATTR_SYSTEM", nullptr, 256},
    {"FILEATTR_READONLY", nullptr, 32768},
    {"DOSTYPE_FILE", nullptr, 0},
    {"DOSTYPE_DIRECTORY", nullptr, 1},
    {"SEEK_BEGINNING", nullptr, 1},
    {"SEEK_CURRENT", nullptr, 0},
    {"SEEK_END", nullptr, 2},
    {"COUNTFILES", nullptr, 0},
    {"COUNTDIRECTORIES", nullptr, 1},
    {"COUNTBOTH", nullptr, 2},
    {nullptr, nullptr, 0},
};

// The memory-block library reads and writes files through this.
int FindForMemBlock(cxObjectID id, cxFileAccess *out) {
    // Any error from FindFileObject, such as an ID that names no open file, is passed back
    // unchanged, and out is left untouched.
    cxFile *f;
    if (int err = FindFileObject(id, &f)) return err;
    // The memory-block library gets the file's stream mode (read, write or both), so it can refuse
    // a direction the file was not opened for.
    out->openMode = static_cast<int>(f->streamMode);
    out->stream = f->stream;
    // The I/O switch is read at each lookup, so a later SetIOMode also changes how the
    // memory-block library moves data.
    out->unbuffered = static_cast<int>(GetSwitches().ioMode);
    return 0;
}

}  // namespace

}  // namespace cxdos

// Registers the library: the file and directory metatables first, then the commands into the table
// on top of the stack, then the constants, and last the two object lists.
extern "C" int OpenDosLibrary(lua_State *L) {
    using namespace cxdos;
    RegisterFileMetatable(L);
    RegisterDirMetatable(L);
    luaL_openlib(L, nullptr, kCommands, 0);
    // When this fails, the commands are already set in Lua, but the constants and object lists
    // stay unregistered.
    if (int err = AddCommandLibrary(kCommands, "dos")) return err;
    luaL_openconstants(L, kConstants, 0);
    RegisterObjectList(FileList());
    RegisterObjectList(DirectoryList());
    return 0;
}

// The hooks are separate from OpenDosLibrary, so they are set and removed on their own schedule,
// not per Lua state.
extern "C" void InstallDosHooks(void) {
    using namespace cxdos;
    InstallVirtualFileResolver();
    SetFileObjectFinder(FindForMemBlock);
    // The engine keeps the preferences file in the table files' encoding.
    const cxTableCodecHooks codec{SerializeTable, DeserializeTable};
    SetTableCodecHooks(&codec);
}

// Takes the hooks down in the reverse order of InstallDosHooks.
extern "C" void RemoveDosHooks(void) {
    using namespace cxdos;
    SetTableCodecHooks(nullptr);
    SetFileObjectFinder(nullptr);
    RemoveVirtualFileResolver();
}

// Files are closed first. CloseAllFiles also puts both switches back to buffered I/O with no
// carriage returns.
extern "C" void FreeDosObjects(lua_State *L) {
    using namespace cxdos;
    CloseAllFiles(L);
    FreeAllDirectories(L);
    FreeAllVirtualStringFiles(L);
    FreeAllPrograms(L);
}
