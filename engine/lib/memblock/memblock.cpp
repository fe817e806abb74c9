// The "memblock" library. Every bound check is made in 64 bits on values
// read from the script without wrapping, so no offset or length can pass a
// check by overflow.
#include "engine/lib/memblock/memblock.h"

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "errors/errors.h"
#include "engine/runtime/runtime.h"
#include "streams/chunk_names.h"

namespace {

// Every live block is linked into this list, which FreeMemBlocks empties.
cxObjectList g_blocks = {CX_OBJ_MEMORY, ERR_FINDMEMBLK, nullptr, nullptr};
cxFileObjectFinder g_fileFinder = nullptr;
cxVirtualBlockResolver g_virtualResolver = nullptr;

// The item size in bytes for each numeric type code. A zero entry marks a type that Peek, Poke and
// the table commands reject.
const int kItemSizes[13] = {0, 4, 0, 0, 0, 0, 2, 1, 0, 0, 0, 4, 8};

// A script number as a 64-bit integer, truncated toward zero; far-out
// values saturate well inside the range so that sums cannot overflow.
int64_t ToInt64(double v) {
    if (std::isnan(v)) return 0;
    // Values of 2^53 or more in size map to ±2^53, so the sum of an offset and a length stays far
    // inside int64; for example, 1e300 becomes 2^53. NaN becomes 0.
    const double limit = 9007199254740992.0; // 2^53
    if (v >= limit) return static_cast<int64_t>(limit);
    if (v <= -limit) return -static_cast<int64_t>(limit);
    return static_cast<int64_t>(v);
}

int64_t ArgInt64(lua_State *L, int index, int64_t def) {
    if (lua_isnone(L, index)) return def;
    return ToInt64(luaL_checknumber(L, index));
}

int ArgInt(lua_State *L, int index, int def) {
    if (lua_isnone(L, index)) return def;
    return luaL_checkint(L, index);
}

// A block of size 0 (from a pointer given with size 0) has no known bounds, and Fits accepts any
// range in it.
bool Sized(const cxMemBlock *b) { return b->size > 0; }

void ToOrder(unsigned char *p, int n, int byteOrder) {
    // the bytes are prepared most significant first; turn them as asked
    bool little = byteOrder == CX_LITTLEENDIAN || (byteOrder == CX_NATIVEENDIAN && std::endian::native == std::endian::little);
    // The bytes are reversed only for little-endian, or for native order on a little-endian
    // machine. For example, 0x1234 in two bytes becomes 34 12.
    if (little)
        for (int i = 0; i < n / 2; i++) std::swap(p[i], p[n - 1 - i]);
}

uint64_t Bits(const unsigned char *p, int n, int byteOrder) {
    unsigned char b[8];
    memcpy(b, p, static_cast<size_t>(n));
    // Reversal is its own inverse, so the bytes end up most significant first and are assembled
    // left to right.
    ToOrder(b, n, byteOrder); // the same turn reads them back
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v = (v << 8) | b[i];
    return v;
}

void PutBits(unsigned char *p, int n, uint64_t v, int byteOrder) {
    unsigned char b[8];
    // b is filled from its last byte with the lowest byte of v, which makes it big-endian before
    // ToOrder turns it.
    for (int i = n - 1; i >= 0; i--) {
        b[i] = static_cast<unsigned char>(v & 0xFF);
        v >>= 8;
    }
    ToOrder(b, n, byteOrder);
    memcpy(p, b, static_cast<size_t>(n));
}

// The machine's own order, or the other one.
int TableOrder(int endianSwitch) {
    bool little = std::endian::native == std::endian::little;
    // endianswitch picks the order opposite to the machine's own.
    if (endianSwitch) little = !little;
    return little ? CX_LITTLEENDIAN : CX_BIGENDIAN;
}

double LoadItem(const unsigned char *p, int type, int byteOrder, bool isSigned) {
    int n = kItemSizes[type];
    uint64_t bits = Bits(p, n, byteOrder);
    switch (type) {
    case CX_TYPE_FLOAT: return std::bit_cast<float>(static_cast<uint32_t>(bits));
    case CX_TYPE_DOUBLE: return std::bit_cast<double>(bits);
    // A signed read reinterprets the low bits in two's complement. For example, 0xFFFF read as a
    // short is -1 signed and 65535 unsigned.
    case CX_TYPE_LONG: return isSigned ? static_cast<double>(static_cast<int32_t>(bits)) : static_cast<double>(bits);
    case CX_TYPE_SHORT: return isSigned ? static_cast<double>(static_cast<int16_t>(bits)) : static_cast<double>(bits);
    // The default case covers the one-byte types.
    default: return isSigned ? static_cast<double>(static_cast<int8_t>(bits)) : static_cast<double>(bits);
    }
}

// Is there room for [offset, offset + length) in a block of known size?
bool Fits(const cxMemBlock *b, int64_t offset, int64_t length) {
    // Both operands are at most ±2^53 after ToInt64, so the sum cannot wrap.
    return !Sized(b) || offset + length <= static_cast<int64_t>(b->size);
}

// The virtual string file a block lies over; null for other blocks and
// once the file is gone.
cxVirtualBlock *VirtualSource(const cxMemBlock *b) {
    if (b->virtualRef < 0 || !g_virtualResolver) return nullptr;
    cxVirtualBlock *vb = g_virtualResolver(b->virtualRef);
    // The serial must match, because a reference whose file was undefined may later name a
    // different file.
    return vb && vb->serial == b->virtualSerial ? vb : nullptr;
}

int FindBlockArg(lua_State *L, int index, cxMemBlock **out) {
    cxObjectID id;
    GetObjectIDArg(&id, L, index);
    if (int err = FindMemBlock(id, out)) return err;
    cxMemBlock *b = *out;
    if (b->virtualRef >= 0) {
        // The file's bytes may have moved since the last command.
        cxVirtualBlock *vb = VirtualSource(b);
        if (!vb) return ERR_WRONGUSAGE;
        // The data pointer is refreshed from the file on each lookup. A block whose file is gone
        // fails with ERR_WRONGUSAGE.
        b->data = vb->data;
    }
    return 0;
}

void FreeBlock(lua_State *L, cxMemBlock *b) {
    // Lowers the count of blocks that keep the virtual file from being undefined.
    if (cxVirtualBlock *vb = VirtualSource(b)) vb->users--;
    RemoveObject(&g_blocks, &b->header);
    // Bytes from a pointer or from a virtual file's own storage belong to others and are not freed
    // here.
    if (!b->notOwned) free(b->data);
    FreeObjectDataList(L, b->header.data);
    free(b);
}

// Creates a block under the ID argument at index 1 (a number in use frees
// its block first) and pushes the automatic ID when Nil was given.
int NewBlock(lua_State *L, unsigned char *data, int32_t size, int notOwned, cxMemBlock **made = nullptr) {
    cxOptionalNumber id;
    GetOptionalNumberArg(&id, L, 1);
    cxMemBlock *b = static_cast<cxMemBlock *>(calloc(1, sizeof(cxMemBlock)));
    if (!b) {
        // On failure an owned buffer is freed here, so callers never have to free it themselves.
        if (!notOwned) free(data);
        return ERR_MEM;
    }
    if (!id.wasNil) {
        cxObjectID old{id.value, nullptr};
        // Reusing an ID that is already in use frees that block before the new one takes the ID.
        if (cxObjectHeader *h = LookupObject(&g_blocks, old)) FreeBlock(L, reinterpret_cast<cxMemBlock *>(h));
    }
    InitObjectHeader(&b->header, CX_OBJ_MEMORY, id.value, id.wasNil);
    b->size = size;
    b->data = data;
    b->notOwned = notOwned;
    b->virtualRef = -1;
    AddObject(&g_blocks, &b->header);
    if (made) *made = b;
    // An automatic ID is pushed for the script, and what PushObjectID returns becomes the
    // command's result.
    if (id.wasNil) return PushObjectID(L, GetObjectID(&b->header));
    return 0;
}

// ---- commands ----

int CmdAllocMem(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    int64_t size = ToInt64(luaL_checknumber(L, 2));
    // Sizes outside 1..INT32_MAX are reported as out of memory.
    if (size <= 0 || size > INT32_MAX) return ERR_MEM;
    unsigned char *data = static_cast<unsigned char *>(malloc(static_cast<size_t>(size)));
    if (!data) return ERR_MEM;
    return NewBlock(L, data, static_cast<int32_t>(size), 0);
}

int CmdAllocMemFromPointer(lua_State *L) {
    CheckArgCount(L, 3, 3, 0, 0);
    luaL_checktype(L, 2, LUA_TLIGHTUSERDATA);
    int64_t size = ToInt64(luaL_checknumber(L, 3));
    // Size 0 is allowed and makes an unbounded block.
    if (size < 0 || size > INT32_MAX) return ERR_WRONGUSAGE;
    return NewBlock(L, static_cast<unsigned char *>(lua_touserdata(L, 2)), static_cast<int32_t>(size), 1);
}

int CmdAllocMemFromVirtualFile(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    const char *name = luaL_checkstring(L, 2);
    cxChunkName cn;
    // The name must parse as a chunk name that refers to memory, and a resolver must be installed.
    if (!IsChunkName(name) || !ParseChunkName(name, &cn) || !cn.memory || !g_virtualResolver) return ERR_WRONGUSAGE;
    cxVirtualBlock *vb = g_virtualResolver(cn.reference);
    // An empty file would make a block of size 0, which has no bounds.
    if (!vb || !vb->data || vb->length == 0 || vb->length > INT32_MAX) return ERR_WRONGUSAGE;
    const auto size = static_cast<int32_t>(vb->length);
    // A file that does not own its bytes gets a private copy, and the block frees that copy
    // itself.
    if (!vb->owned) {
        // The script's own string, shared by every equal string of the
        // applet: the block gets a copy to change.
        auto *copy = static_cast<unsigned char *>(malloc(vb->length));
        if (!copy) return ERR_MEM;
        memcpy(copy, vb->data, vb->length);
        return NewBlock(L, copy, size, 0);
    }
    // The file's own bytes: the block follows them (FindBlockArg) and keeps
    // the file from being undefined while it exists.
    cxMemBlock *b = nullptr;
    const int r = NewBlock(L, vb->data, size, 1, &b);
    // b is only set once NewBlock has made the block; if allocation failed, the file gains no
    // user.
    if (b) {
        b->virtualRef = cn.reference;
        b->virtualSerial = vb->serial;
        vb->users++;
    }
    return r;
}

int CmdFreeMem(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxMemBlock *b;
    if (int err = FindBlockArg(L, 1, &b)) return err;
    FreeBlock(L, b);
    return 0;
}

int CmdPeek(lua_State *L) {
    CheckArgCount(L, 2, 4, 0, 0);
    cxMemBlock *b;
    if (int err = FindBlockArg(L, 1, &b)) return err;
    int64_t offset = ArgInt64(L, 2, 0);
    int type = ArgInt(L, 3, CX_TYPE_LONG);
    if (offset < 0) return ERR_MEMRANGE;
    if (type == CX_TYPE_STRING) {
        int64_t length = ArgInt64(L, 4, 0);
        if (length < 0) return ERR_WRONGUSAGE;
        const char *p = reinterpret_cast<const char *>(b->data) + offset;
        if (length > 0) {
            if (!Fits(b, offset, length)) return ERR_MEMRANGE;
            lua_pushlstring(L, p, static_cast<size_t>(length));
            return 1;
        }
        // With length 0 the text runs from offset to its first unprintable byte. The offset must
        // lie inside a sized block, and an offset equal to the size is rejected.
        if (Sized(b) && offset >= b->size) return ERR_MEMRANGE;
        int64_t n = 0;
        while (!Sized(b) || offset + n < b->size) {
            unsigned char c = static_cast<unsigned char>(p[n]);
            // Only printable ASCII, space, tab, newline and carriage return continue the text. For
            // example, the bytes "Hi" followed by a zero byte give "Hi".
            bool keep = (c < 128 && (isprint(c) || c == ' ')) || c == '\t' || c == '\n' || c == '\r';
            if (!keep) break;
            n++;
        }
        lua_pushlstring(L, p, static_cast<size_t>(n));
        return 1;
    }
    // Numbers are read big-endian unless the order argument says otherwise, and always unsigned.
    int order = ArgInt(L, 4, CX_BIGENDIAN);
    if (type < 1 || type > 12 || kItemSizes[type] == 0 || order < 0 || order > 2) return ERR_WRONGUSAGE;
    if (!Fits(b, offset, kItemSizes[type])) return ERR_MEMRANGE;
    lua_pushnumber(L, LoadItem(b->data + offset, type, order, false));
    return 1;
}

int CmdPoke(lua_State *L) {
    CheckArgCount(L, 3, 5, 0, 0);
    cxMemBlock *b;
    if (int err = FindBlockArg(L, 1, &b)) return err;
    int64_t offset = ArgInt64(L, 2, 0);
    int type = ArgInt(L, 4, CX_TYPE_LONG);
    int order = ArgInt(L, 5, CX_BIGENDIAN);
    if (offset < 0) return ERR_MEMRANGE;
    if (type == CX_TYPE_STRING) {
        size_t len = 0;
        const char *s = luaL_checklstring(L, 3, &len);
        // the string and its NUL must fit
        if (Sized(b) && offset + static_cast<int64_t>(len) >= b->size) return ERR_MEMRANGE;
        memcpy(b->data + offset, s, len);
        b->data[offset + static_cast<int64_t>(len)] = 0;
        return 0;
    }
    if (type < 1 || type > 12 || kItemSizes[type] == 0 || order < 0 || order > 2) return ERR_WRONGUSAGE;
    double value = luaL_checknumber(L, 3);
    if (!Fits(b, offset, kItemSizes[type])) return ERR_MEMRANGE;
    return StoreMemItem(b->data + offset, type, value, order);
}

int CmdFillMem(lua_State *L) {
    CheckArgCount(L, 3, 5, 0, 0);
    cxMemBlock *b;
    if (int err = FindBlockArg(L, 1, &b)) return err;
    uint32_t value = static_cast<uint32_t>(luaL_checkint(L, 2));
    int64_t count = ToInt64(luaL_checknumber(L, 3));
    int64_t offset = ArgInt64(L, 4, 0);
    int type = ArgInt(L, 5, CX_TYPE_BYTE);
    // A count below 1 is a no-op, checked before the offset is validated.
    if (count < 1) return 0;
    if (offset < 0 || !Fits(b, offset, count)) return ERR_MEMRANGE;
    unsigned char *p = b->data + offset;
    switch (type) {
    case CX_TYPE_BYTE: memset(p, static_cast<int>(value & 0xFF), static_cast<size_t>(count)); return 0;
    case CX_TYPE_SHORT:
        // count is a number of bytes, and both it and the offset must be multiples of the item
        // size.
        if (count % 2 || offset % 2) return ERR_WRONGUSAGE;
        // Words are always written big-endian, whatever the machine's order.
        for (int64_t i = 0; i < count; i += 2) PutBits(p + i, 2, value & 0xFFFF, CX_BIGENDIAN);
        return 0;
    case CX_TYPE_LONG:
        if (count % 4 || offset % 4) return ERR_WRONGUSAGE;
        for (int64_t i = 0; i < count; i += 4) PutBits(p + i, 4, value, CX_BIGENDIAN);
        return 0;
    default: return ERR_WRONGUSAGE;
    }
}

int CmdCopyMem(lua_State *L) {
    CheckArgCount(L, 3, 5, 0, 0);
    cxMemBlock *src, *dst;
    if (int err = FindBlockArg(L, 1, &src)) return err;
    if (int err = FindBlockArg(L, 2, &dst)) return err;
    int64_t length = ToInt64(luaL_checknumber(L, 3));
    int64_t srcOffset = ArgInt64(L, 4, 0);
    int64_t dstOffset = ArgInt64(L, 5, 0);
    // A non-positive length does nothing, even with bad offsets.
    if (length <= 0) return 0;
    if (srcOffset < 0 || dstOffset < 0) return ERR_MEMRANGE;
    // Copying within one block is refused.
    if (src == dst) return ERR_WRONGUSAGE;
    if (!Fits(src, srcOffset, length) || !Fits(dst, dstOffset, length)) return ERR_MEMRANGE;
    // two blocks may still share bytes (blocks made from pointers)
    memmove(dst->data + dstOffset, src->data + srcOffset, static_cast<size_t>(length));
    return 0;
}

// ReadMem and WriteMem: (file id, block id, length, offset).
int TransferMem(lua_State *L, bool reading) {
    CheckArgCount(L, 3, 4, 0, 0);
    cxObjectID fileId;
    GetObjectIDArg(&fileId, L, 1);
    cxMemBlock *b;
    if (int err = FindBlockArg(L, 2, &b)) return err;
    int64_t length = ToInt64(luaL_checknumber(L, 3));
    int64_t offset = ArgInt64(L, 4, 0);
    cxFileAccess file{};
    // Without a finder the error depends on whether the ID is a handle pointer or a number.
    int err = g_fileFinder ? g_fileFinder(fileId, &file) : (fileId.pointer ? ERR_FINDARRAY : ERR_FINDFILE);
    if (err) {
        // A numeric ID is recorded so that the error message can name it.
        if (!fileId.pointer) SetErrorNumber(fileId.number);
        return err;
    }
    if (offset < 0 || length < 0) return ERR_WRONGUSAGE;
    // openMode 2 refuses reading and openMode 1 refuses writing.
    if (reading && file.openMode == 2) return ERR_WRITEONLY;
    if (!reading && file.openMode == 1) return ERR_READONLY;
    if (!Fits(b, offset, length)) return ERR_MEMRANGE;
    // A zero length still goes through the range check above before returning.
    if (length == 0) return 0;
    size_t n = static_cast<size_t>(length);
    unsigned char *p = b->data + offset;
    if (reading) {
        size_t got = file.unbuffered ? ReadStream(file.stream, p, n) : ReadStreamData(file.stream, p, n);
        // A short read or write is an error.
        return got < n ? ERR_READ : 0;
    }
    size_t put = file.unbuffered ? WriteStreamData(file.stream, p, n) : WriteStream(file.stream, p, n);
    return put < n ? ERR_WRITE : 0;
}

int CmdReadMem(lua_State *L) { return TransferMem(L, true); }
int CmdWriteMem(lua_State *L) { return TransferMem(L, false); }

int CmdDumpMem(lua_State *L) {
    CheckArgCount(L, 1, 3, 0, 0);
    cxMemBlock *b;
    if (int err = FindBlockArg(L, 1, &b)) return err;
    int64_t length = ArgInt64(L, 2, 0);
    int64_t offset = ArgInt64(L, 3, 0);
    if (offset < 0) return ERR_WRONGUSAGE;
    if (length > 0) {
        if (!Fits(b, offset, length)) return ERR_MEMRANGE;
    } else {
        // Length 0 dumps from offset to the end, which needs a sized block; an offset equal to the
        // size gives an empty dump.
        if (!Sized(b)) return ERR_WRONGUSAGE;
        if (offset > b->size) return ERR_MEMRANGE;
        length = b->size - offset;
    }
    std::string out;
    char cell[16];
    for (int64_t row = 0; row < length; row += 16) {
        int64_t n = length - row < 16 ? length - row : 16;
        const unsigned char *p = b->data + offset + row;
        // Each row is the 8-digit hex offset, then up to 16 byte cells of three characters each,
        // padded for short rows so that the text column lines up, then printable characters or
        // dots.
        snprintf(cell, sizeof cell, "%.8x: ", static_cast<unsigned>(offset + row));
        out += cell;
        for (int64_t i = 0; i < n; i++) {
            snprintf(cell, sizeof cell, "%.2x ", p[i]);
            out += cell;
        }
        for (int64_t i = n; i < 16; i++) out += "   ";
        for (int64_t i = 0; i < n; i++) out += (p[i] < 128 && (isprint(p[i]) || p[i] == ' ')) ? static_cast<char>(p[i]) : '.';
        out += '\n';
    }
    PrintMessage("%s", out.c_str());
    return 0;
}

int CmdGetMemPointer(lua_State *L) {
    CheckArgCount(L, 1, 2, 0, 0);
    cxMemBlock *b;
    if (int err = FindBlockArg(L, 1, &b)) return err;
    int64_t offset = ArgInt64(L, 2, 0);
    // The pointer must address an existing byte of a sized block, so offset must be less than the
    // size.
    if (offset < 0 || (Sized(b) && offset >= b->size)) return ERR_WRONGUSAGE;
    lua_pushlightuserdata(L, b->data + offset);
    return 1;
}

int CmdGetMemString(lua_State *L) {
    CheckArgCount(L, 1, 3, 0, 0);
    cxMemBlock *b;
    if (int err = FindBlockArg(L, 1, &b)) return err;
    int64_t offset = ArgInt64(L, 2, 0);
    int64_t length = ArgInt64(L, 3, 0);
    if (offset < 0 || length < 0) return ERR_WRONGUSAGE;
    if (Sized(b)) {
        if (offset >= b->size || length > b->size - offset) return ERR_WRONGUSAGE;
        // A length of 0 takes the rest of the block. For example, size 10 at offset 4 gives 6
        // bytes; an unsized block needs an explicit length.
        if (length == 0) length = b->size - offset;
    } else if (length == 0) {
        return ERR_WRONGUSAGE;
    }
    lua_pushlstring(L, reinterpret_cast<const char *>(b->data + offset), static_cast<size_t>(length));
    return 1;
}

int CmdMemToTable(lua_State *L) {
    CheckArgCount(L, 2, 3, 0, 0);
    cxMemBlock *b;
    if (int err = FindBlockArg(L, 1, &b)) return err;
    int type = luaL_checkint(L, 2);
    int items = 0, offsetArg = 0, endianSwitch = 0, isSigned = 0;
    if (!lua_isnoneornil(L, 3)) {
        luaL_checktable(L, 3);
        GetTableInt(L, 3, "items", &items, nullptr);
        GetTableInt(L, 3, "offset", &offsetArg, nullptr);
        GetTableTruth(L, 3, "endianswitch", &endianSwitch, nullptr);
        GetTableTruth(L, 3, "signed", &isSigned, nullptr);
    }
    int64_t offset = offsetArg;
    if (offset < 0 || type < 1 || type > 12 || kItemSizes[type] == 0 || items < 0) return ERR_WRONGUSAGE;
    int size = kItemSizes[type];
    int64_t count = items;
    // With items 0 the whole block is read in whole items, rounded down. For example, a 10-byte
    // block of 4-byte items gives 2.
    if (count == 0) count = Sized(b) ? b->size / size : 0;
    if (count == 0) return ERR_WRONGUSAGE;
    // items is an int and the size is at most 8, so the product fits in 64 bits.
    if (!Fits(b, offset, count * size)) return ERR_MEMRANGE;
    // Table reads use native order, or the opposite order with endianswitch, not the big-endian
    // default of Peek.
    int order = TableOrder(endianSwitch);
    lua_createtable(L, static_cast<int>(count), 0);
    for (int64_t i = 0; i < count; i++) {
        lua_pushnumber(L, LoadItem(b->data + offset + i * size, type, order, isSigned != 0));
        // The table is filled from index 0, not 1.
        lua_rawseti(L, -2, static_cast<int>(i));
    }
    return 1;
}

int CmdTableToMem(lua_State *L) {
    CheckArgCount(L, 3, 4, 0, 0);
    luaL_checktable(L, 1);
    cxMemBlock *b;
    if (int err = FindBlockArg(L, 2, &b)) return err;
    int type = luaL_checkint(L, 3);
    int offsetArg = 0, endianSwitch = 0;
    if (!lua_isnoneornil(L, 4)) {
        luaL_checktable(L, 4);
        GetTableInt(L, 4, "offset", &offsetArg, nullptr);
        GetTableTruth(L, 4, "endianswitch", &endianSwitch, nullptr);
    }
    int64_t offset = offsetArg;
    if (offset < 0 || type < 1 || type > 12 || kItemSizes[type] == 0) return ERR_WRONGUSAGE;
    // without a size nothing bounds the writes
    if (!Sized(b) || offset > b->size) return ERR_MEMRANGE;
    int size = kItemSizes[type];
    int order = TableOrder(endianSwitch);
    // Reads t[0], t[1] and so on until the first nil.
    for (int64_t i = 0; i <= INT32_MAX; i++) {
        lua_rawgeti(L, 1, static_cast<int>(i));
        if (lua_isnil(L, -1)) break;
        // A non-number stops the command, and the items before it stay written.
        if (lua_type(L, -1) != LUA_TNUMBER) return ERR_NUMBEREXPECTED;
        double v = lua_tonumber(L, -1);
        lua_pop(L, 1);
        int64_t at = offset + i * size;
        // Each item is checked on its own, so items before the first one that overflows the block
        // are already stored.
        if (!Fits(b, at, size)) return ERR_MEMRANGE;
        StoreMemItem(b->data + at, type, v, order);
    }
    return 0;
}

const luaL_reg kCommands[] = {
    {"AllocMem", CmdAllocMem},
    {"AllocMemFromPointer", CmdAllocMemFromPointer},
    {"AllocMemFromVirtualFile", CmdAllocMemFromVirtualFile},
    {"FreeMem", CmdFreeMem},
    {"Peek", CmdPeek},
    {"Poke", CmdPoke},
    {"FillMem", CmdFillMem},
    {"CopyMem", CmdCopyMem},
    {"ReadMem", CmdReadMem},
    {"WriteMem", CmdWriteMem},
    {"DumpMem", CmdDumpMem},
    {"GetMemPointer", CmdGetMemPointer},
    {"GetMemString", CmdGetMemString},
    {"MemToTable", CmdMemToTable},
    {"TableToMem", CmdTableToMem},
    {nullptr, nullptr},
};

const luaL_Const kConstants[] = {
    {"BIGENDIAN", nullptr, CX_BIGENDIAN},
    {"NATIVEENDIAN", nullptr, CX_NATIVEENDIAN},
    {"LITTLEENDIAN", nullptr, CX_LITTLEENDIAN},
    {nullptr, nullptr, 0},
};

} // namespace

// Out-of-range type codes give 0, which StoreMemItem rejects.
extern "C" int GetItemSize(int type) { return type >= 1 && type <= 12 ? kItemSizes[type] : 0; }

extern "C" int StoreMemItem(unsigned char *dest, int type, double value, int byteOrder) {
    int n = GetItemSize(type);
    if (n == 0 || byteOrder < 0 || byteOrder > 2) return ERR_WRONGUSAGE;
    uint64_t bits;
    // Integer types go through luaL_numbertoint and are truncated to 32 bits before masking.
    if (type == CX_TYPE_FLOAT)
        bits = std::bit_cast<uint32_t>(static_cast<float>(value));
    else if (type == CX_TYPE_DOUBLE)
        bits = std::bit_cast<uint64_t>(value);
    else
        bits = static_cast<uint32_t>(luaL_numbertoint(value));
    // The value is masked to the item's width. For example, 300 stored as a byte gives 0x12C &
    // 0xFF = 44. Eight-byte items skip the mask, since a 64-bit shift would be undefined.
    if (n < 8) bits &= (uint64_t{1} << (8 * n)) - 1;
    PutBits(dest, n, bits, byteOrder);
    return 0;
}

extern "C" void SetFileObjectFinder(cxFileObjectFinder finder) { g_fileFinder = finder; }
extern "C" cxFileObjectFinder GetFileObjectFinder(void) { return g_fileFinder; }
extern "C" void SetMemBlockVirtualResolver(cxVirtualBlockResolver resolver) { g_virtualResolver = resolver; }
extern "C" cxObjectList *GetMemBlockList(void) { return &g_blocks; }

extern "C" int FindMemBlock(cxObjectID id, cxMemBlock **out) {
    cxObjectHeader *h = nullptr;
    // out is written even when the lookup fails, with whatever header the list lookup left.
    int err = FindObject(&g_blocks, id, &h);
    *out = reinterpret_cast<cxMemBlock *>(h);
    return err;
}

extern "C" void FreeMemBlocks(lua_State *L) {
    while (g_blocks.first) FreeBlock(L, reinterpret_cast<cxMemBlock *>(g_blocks.first));
}

extern "C" int OpenMemBlockLibrary(lua_State *L) {
    luaL_openlib(L, nullptr, kCommands, 0);
    // If registering the command library fails, the constants and the block list are not
    // registered.
    if (int err = AddCommandLibrary(kCommands, "memblock")) return err;
    luaL_openconstants(L, kConstants, 0);
    RegisterObjectList(&g_blocks);
    return 0;
}
