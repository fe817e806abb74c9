// Shared state and helpers of the dos library's files.
#pragma once

#include <string>

#include "errors/errors.h"
#include "engine/runtime/runtime.h"
#include "io/dos/dos.h"
#include "streams/path_lock.h"

namespace cxdos {

// Script modes of OpenFile.
enum { MODE_READWRITE = 1004, MODE_READ = 1005, MODE_WRITE = 1006 };

// The library's two switches.
struct Switches {
    uint32_t carriageReturn = 0;
    uint32_t ioMode = 0;  // 0 buffered, 1 unbuffered
};
Switches &GetSwitches();

cxObjectList *FileList();
cxObjectList *DirectoryList();

// The current encoding as an encoding argument: 1 UTF-8, 0 ISO-8859-1.
int CurrentEncoding();
// An optional integer argument.
int OptInt(lua_State *L, int index, int def);

// Finds the file named by the ID at index.
int FindFileArg(lua_State *L, int index, cxFile **out);
int CheckReadable(const cxFile *f);
int CheckWritable(const cxFile *f);

// Moves bytes through the buffered or unbuffered path as SetIOMode says.
size_t ReadBytes(cxStream *s, void *buffer, size_t n);
size_t WriteBytes(cxStream *s, const void *buffer, size_t n);

// Fills the attribute fields of the table on top of the stack.
void PushAttributeFields(lua_State *L, const cxOsFileInfo &info, bool withSize);
// "dd-Mon-yyyy hh:mm:ss" of a local time.
std::string FormatFileDate(int64_t seconds);

// Frees every record of a kind (clean-up).
void CloseAllFiles(lua_State *L);
void FreeAllDirectories(lua_State *L);
void FreeAllVirtualStringFiles(lua_State *L);
void InstallVirtualFileResolver();
void RemoveVirtualFileResolver();
// The "DIR*" and "FILE*" metatables.
void RegisterDirMetatable(lua_State *L);
void RegisterFileMetatable(lua_State *L);

// Commands, by the file that holds them.
// files.cpp
int CmdOpenFile(lua_State *L);
int CmdCloseFile(lua_State *L);
int CmdSeek(lua_State *L);
int CmdFilePos(lua_State *L);
int CmdFileLength(lua_State *L);
int CmdEof(lua_State *L);
int CmdFlushFile(lua_State *L);
int CmdSetIOMode(lua_State *L);
int CmdUseCarriageReturn(lua_State *L);
// file_items.cpp
int CmdReadByte(lua_State *L);
int CmdReadChr(lua_State *L);
int CmdReadShort(lua_State *L);
int CmdReadInt(lua_State *L);
int CmdReadFloat(lua_State *L);
int CmdWriteByte(lua_State *L);
int CmdWriteChr(lua_State *L);
int CmdWriteShort(lua_State *L);
int CmdWriteInt(lua_State *L);
int CmdWriteFloat(lua_State *L);
// file_text.cpp
int CmdReadLine(lua_State *L);
int CmdWriteLine(lua_State *L);
int CmdReadString(lua_State *L);
int CmdReadBytes(lua_State *L);
int CmdWriteString(lua_State *L);
int CmdWriteBytes(lua_State *L);
// whole_files.cpp
int CmdFileToString(lua_State *L);
int CmdStringToFile(lua_State *L);
int CmdFileLines(lua_State *L);
int CmdApplyPatch(lua_State *L);
// paths.cpp
int CmdExists(lua_State *L);
int CmdHaveVolume(lua_State *L);
int CmdIsDirectory(lua_State *L);
int CmdFileSize(lua_State *L);
int CmdMakeDirectory(lua_State *L);
int CmdRename(lua_State *L);
int CmdFilePart(lua_State *L);
int CmdPathPart(lua_State *L);
int CmdFullPath(lua_State *L);
int CmdMatchPattern(lua_State *L);
int CmdGetVolumeName(lua_State *L);
int CmdGetVolumeInfo(lua_State *L);
int CmdGetAsset(lua_State *L);
// attributes.cpp
int CmdGetFileAttributes(lua_State *L);
int CmdFileAttributes(lua_State *L);
int CmdSetFileAttributes(lua_State *L);
// directories.cpp
int CmdOpenDirectory(lua_State *L);
int CmdCloseDirectory(lua_State *L);
int CmdNextDirectoryEntry(lua_State *L);
int CmdGetDirectoryEntry(lua_State *L);
int CmdRewindDirectory(lua_State *L);
int CmdCountDirectoryEntries(lua_State *L);
int CmdReadDirectory(lua_State *L);
int CmdDirectoryItems(lua_State *L);
int CmdMonitorDirectory(lua_State *L);
// virtual_files.cpp
int CmdDefineVirtualFile(lua_State *L);
int CmdDefineVirtualFileFromString(lua_State *L);
int CmdUndefineVirtualStringFile(lua_State *L);
// packing.cpp
int CmdCompressFile(lua_State *L);
int CmdDecompressFile(lua_State *L);
// checksums.cpp
int CmdMD5(lua_State *L);
int CmdCRC32(lua_State *L);
// table_files.cpp
int CmdWriteTable(lua_State *L);
int CmdReadTable(lua_State *L);
int CmdWriteFunction(lua_State *L);
int CmdReadFunction(lua_State *L);
// programs.cpp
int CmdExecute(lua_State *L);
int CmdRun(lua_State *L);
// Stops every program thread and frees the records (clean-up).
void FreeAllPrograms(lua_State *L);
// Records of programs started by Run whose end was not served yet.
int CountRunningPrograms();
// environment.cpp
int CmdGetEnv(lua_State *L);
int CmdSetEnv(lua_State *L);
int CmdUnsetEnv(lua_State *L);
int CmdChangeDirectory(lua_State *L);
int CmdGetCurrentDirectory(lua_State *L);
// temp_files.cpp
int CmdGetTempFileName(lua_State *L);
// A new empty temporary file deleted at the end of the run; a linked file
// name gives it that name's extension and is remembered with it.
int CreateTempFileName(const char *linkedName, char *out, size_t size);
// The temporary file made for a linked file of that name, or null.
const char *FindExtractedFile(const char *linkedName);
// Deletes a temporary file and drops it from the list.
void ForgetTempFile(const char *path);
// copy_files.cpp, move_files.cpp, delete_files.cpp
int CmdCopyFile(lua_State *L);
int CmdMoveFile(lua_State *L);
int CmdDeleteFile(lua_State *L);

}  // namespace cxdos
