// WriteTable, ReadTable, WriteFunction and ReadFunction: tables and
// functions in open files, binary ("CXT0", "CXF0") or as Base64 text
// ("CXT1", "CXF1"). Each item is composed in memory and written in one
// piece, so a refused table leaves nothing behind in the file.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/runtime/base64.h"
#include "io/dos/dos_internal.h"
#include "io/dos/table_codec.h"

namespace cxdos {

namespace {

// The four magics are compared as exactly four bytes; the terminating zero of each array is never
// written to a file. The forms ending in "0" are binary, those ending in "1" are Base64 text.
constexpr char kTableBinary[] = "CXT0";
constexpr char kTableText[] = "CXT1";
constexpr char kFunctionBinary[] = "CXF0";
constexpr char kFunctionText[] = "CXF1";

// Each item reaches the file in a single WriteBytes call, and a short count becomes ERR_WRITE.
int WriteAll(cxFile *f, const std::string &bytes) {
    return WriteBytes(f->stream, bytes.data(), bytes.size()) == bytes.size() ? 0 : ERR_WRITE;
}

// magic, "%.8x" of the text's length, then the Base64 text of payload.
int ComposeText(const char *magic, const std::string &payload, bool lineBreaks, std::string &out) {
    // Example: a 3-byte payload gives 4 Base64 characters, so the item is the magic, then
    // "00000004", then those 4 characters. The carriage-return switch picks CR LF or plain line
    // breaks.
    const std::string text = EncodeBase64Text(payload, lineBreaks, GetSwitches().carriageReturn != 0);
    // The length field has eight hexadecimal digits, so the text cannot be longer than a u32 can
    // count.
    if (text.size() > UINT32_MAX) return ERR_WRONGUSAGE;
    char length[9];
    // "%.8x" zero-pads to eight digits. The buffer keeps a ninth byte for snprintf's terminator,
    // but only eight bytes are appended.
    snprintf(length, sizeof length, "%.8x", static_cast<unsigned>(text.size()));
    out = magic;
    out.append(length, 8);
    out += text;
    return 0;
}

// The Base64 text after a text-form magic, decoded.
int ReadTextPayload(ItemSource &src, std::string &decoded, int badLength) {
    unsigned char hex[8];
    if (!src.Read(hex, 8)) return ERR_READ;
    uint32_t n;
    // badLength lets the table and function readers report a malformed length with their own code,
    // while a short read stays ERR_READ.
    if (!ParseHexLength(hex, &n)) return badLength;
    std::string text;
    if (!src.ReadInto(text, n)) return ERR_READ;
    return DecodeBase64(text.data(), text.size(), decoded);
}

int ReadTableAt(lua_State *L, ItemSource &src) {
    char magic[4];
    if (!src.Read(magic, 4)) return ERR_READ;
    if (memcmp(magic, kTableBinary, 4) == 0) return DecodeTableBody(L, src, false);
    // Any other magic is refused, and its four bytes are already consumed.
    if (memcmp(magic, kTableText, 4) != 0) return ERR_READTABLE;
    std::string decoded;
    if (int err = ReadTextPayload(src, decoded, ERR_READTABLE)) return err;
    // Each wrapping shrinks the payload, so this ends.
    ItemSource inner(reinterpret_cast<const unsigned char *>(decoded.data()), decoded.size());
    // The text payload of a table is a whole binary item with its own "CXT0", so the recursion
    // finds that magic and decodes the body. The inner source borrows decoded, which outlives the
    // call.
    return ReadTableAt(L, inner);
}

}  // namespace

int CmdWriteTable(lua_State *L) {
    CheckArgCount(L, 2, 4, 0, 0);
    luaL_checktable(L, 2);
    cxFile *f;
    if (int err = FindFileArg(L, 1, &f)) return err;
    if (int err = CheckWritable(f)) return err;
    // A nonzero third argument selects the text form. The fourth argument turns line breaks off
    // when it is nonzero; when it is 0 or omitted they stay on.
    const bool text = OptInt(L, 3, 0) != 0;
    const bool lineBreaks = OptInt(L, 4, 0) == 0;
    std::string binary = kTableBinary;
    // The binary item is built first, magic included, and the text form wraps all of it. An
    // encoding error returns before anything is written.
    if (int err = EncodeTableBody(L, 2, binary)) return err;
    if (!text) return WriteAll(f, binary);
    std::string out;
    if (int err = ComposeText(kTableText, binary, lineBreaks, out)) return err;
    return WriteAll(f, out);
}

int CmdReadTable(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxFile *f;
    if (int err = FindFileArg(L, 1, &f)) return err;
    if (int err = CheckReadable(f)) return err;
    ItemSource src(f->stream);
    if (int err = ReadTableAt(L, src)) return err;
    // One result, the table that DecodeTableBody left on the stack.
    return 1;
}

int CmdWriteFunction(lua_State *L) {
    CheckArgCount(L, 2, 4, 0, 0);
    luaL_checkfunction(L, 2);
    cxFile *f;
    if (int err = FindFileArg(L, 1, &f)) return err;
    if (int err = CheckWritable(f)) return err;
    const bool text = OptInt(L, 3, 0) != 0;
    const bool lineBreaks = OptInt(L, 4, 0) == 0;
    std::string chunk;
    if (int err = DumpFunction(L, 2, chunk)) return err;
    if (chunk.size() > UINT32_MAX) return ERR_WRONGUSAGE;
    std::string out;
    // A function's text payload is the bare chunk, with no "CXF0" and no length, unlike a table's.
    // ReadFunction therefore loads the decoded bytes directly.
    if (text) {
        if (int err = ComposeText(kFunctionText, chunk, lineBreaks, out)) return err;
    } else {
        out = kFunctionBinary;
        AppendU32(out, static_cast<uint32_t>(chunk.size()));
        out += chunk;
    }
    return WriteAll(f, out);
}

int CmdReadFunction(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxFile *f;
    if (int err = FindFileArg(L, 1, &f)) return err;
    if (int err = CheckReadable(f)) return err;
    ItemSource src(f->stream);
    char magic[4];
    if (!src.Read(magic, 4)) return ERR_READ;
    if (memcmp(magic, kFunctionBinary, 4) == 0) {
        if (int err = ReadBinaryFunctionRecord(L, src)) return err;
        return 1;
    }
    if (memcmp(magic, kFunctionText, 4) != 0) return ERR_READFUNC;
    std::string chunk;
    // The decoded payload is the chunk itself.
    if (int err = ReadTextPayload(src, chunk, ERR_READFUNC)) return err;
    if (int err = LoadFunction(L, chunk)) return err;
    return 1;
}

}  // namespace cxdos
