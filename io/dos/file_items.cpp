// Item reads and writes: bytes, characters, 16- and 32-bit integers and
// floating-point numbers, big-endian unless the byte-order argument is set.
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/charset/charset.h"
#include "io/dos/dos_internal.h"

namespace cxdos {

namespace {

// Reads n bytes into an item in the order the script asked for (stored
// most significant byte first in out).
int ReadItem(cxFile *f, unsigned char *out, int n, int order) {
    // CheckReadable comes first, so in read-write mode any buffered write is written out before
    // bytes are taken. A short read at the end of the data gives ERR_READ.
    if (int err = CheckReadable(f)) return err;
    if (ReadBytes(f->stream, out, static_cast<size_t>(n)) != static_cast<size_t>(n)) return ERR_READ;
    // A non-zero order reverses the bytes read. For example, file bytes 01 02 with order 1 become
    // 02 01, which BigEndianValue reads as 0x0201 = 513.
    if (order && n > 1) {
        for (int i = 0; i < n / 2; i++) std::swap(out[i], out[n - 1 - i]);
    }
    return 0;
}

// The reversal is done in place, so the caller's buffer is changed. A read-only file is refused
// before anything is swapped.
int WriteItem(cxFile *f, unsigned char *item, int n, int order) {
    if (int err = CheckWritable(f)) return err;
    if (order && n > 1) {
        for (int i = 0; i < n / 2; i++) std::swap(item[i], item[n - 1 - i]);
    }
    return WriteBytes(f->stream, item, static_cast<size_t>(n)) == static_cast<size_t>(n) ? 0 : ERR_WRITE;
}

// Builds the value from the first byte up. For example, {0x12, 0x34} gives (0x12 << 8) | 0x34 =
// 0x1234 = 4660.
uint64_t BigEndianValue(const unsigned char *b, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v = (v << 8) | b[i];
    return v;
}

// Fills the array from the last byte back, keeping the low n bytes of v. For example, n = 2 and v
// = 0x1234 gives b[0] = 0x12 and b[1] = 0x34; higher bits are dropped.
void PutBigEndian(unsigned char *b, int n, uint64_t v) {
    for (int i = n - 1; i >= 0; i--) {
        b[i] = static_cast<unsigned char>(v);
        v >>= 8;
    }
}

// A script number as the 32-bit integer a write stores (wrapping, as a
// conversion to a signed 32-bit integer of a larger value does).
uint32_t ToInt32Bits(double v) {
    // NaN, infinities and magnitudes of about 9.2e18 or more (outside int64) give 0. Other values
    // are truncated toward zero, then keep their low 32 bits: 3.9 gives 3, -1 gives 0xFFFFFFFF,
    // and 4294967297 gives 1.
    if (std::isnan(v) || std::isinf(v)) return 0;
    double t = std::trunc(v);
    if (std::fabs(t) < 9.2e18) return static_cast<uint32_t>(static_cast<int64_t>(t));
    return 0;
}

}  // namespace

int CmdReadByte(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxFile *f;
    if (int err = FindFileArg(L, 1, &f)) return err;
    unsigned char b;
    if (int err = ReadItem(f, &b, 1, 0)) return err;
    lua_pushnumber(L, b);
    return 1;
}

// The optional second argument picks the encoding and defaults to the current UTF-8 mode.
int CmdReadChr(lua_State *L) {
    CheckArgCount(L, 1, 2, 0, 0);
    cxFile *f;
    if (int err = FindFileArg(L, 1, &f)) return err;
    const int encoding = OptInt(L, 2, CurrentEncoding());
    unsigned char b[4];
    if (int err = ReadItem(f, b, 1, 0)) return err;
    if (encoding == 0) {
        lua_pushnumber(L, b[0]);
        return 1;
    }
    // The lead byte sets the length: 110xxxxx means 2 bytes, 1110xxxx means 3 and 11110xxx means
    // 4. Any other byte counts as 1, and a stray continuation byte is then refused by
    // ValidateUtf8. For example, C3 A9 decodes to 0xE9 = 233.
    int n = 1;
    if ((b[0] & 0xE0) == 0xC0) n = 2;
    else if ((b[0] & 0xF0) == 0xE0) n = 3;
    else if ((b[0] & 0xF8) == 0xF0) n = 4;
    if (n > 1 && ReadBytes(f->stream, b + 1, static_cast<size_t>(n - 1)) != static_cast<size_t>(n - 1)) return ERR_READ;
    if (!ValidateUtf8(reinterpret_cast<const char *>(b), static_cast<size_t>(n), nullptr)) return ERR_INVALIDUTF8;
    uint32_t cp = 0;
    Utf8DecodeChar(reinterpret_cast<const char *>(b), reinterpret_cast<const char *>(b) + n, &cp);
    lua_pushnumber(L, cp);
    return 1;
}

int CmdReadShort(lua_State *L) {
    CheckArgCount(L, 1, 2, 0, 0);
    cxFile *f;
    if (int err = FindFileArg(L, 1, &f)) return err;
    unsigned char b[2];
    if (int err = ReadItem(f, b, 2, OptInt(L, 2, 0))) return err;
    // The result is unsigned, 0 to 65535; no sign is applied.
    lua_pushnumber(L, static_cast<double>(BigEndianValue(b, 2)));
    return 1;
}

int CmdReadInt(lua_State *L) {
    CheckArgCount(L, 1, 2, 0, 0);
    cxFile *f;
    if (int err = FindFileArg(L, 1, &f)) return err;
    unsigned char b[4];
    if (int err = ReadItem(f, b, 4, OptInt(L, 2, 0))) return err;
    // The cast to int32_t gives the sign, so bytes FF FF FF FF read as -1.
    lua_pushnumber(L, static_cast<double>(static_cast<int32_t>(BigEndianValue(b, 4))));
    return 1;
}

int CmdReadFloat(lua_State *L) {
    CheckArgCount(L, 1, 3, 0, 0);
    cxFile *f;
    if (int err = FindFileArg(L, 1, &f)) return err;
    // The size is 4 or 8 bytes, with 8 as the default; the byte-order flag is the third argument.
    const int size = OptInt(L, 2, 8);
    if (size != 4 && size != 8) return ERR_WRONGUSAGE;
    unsigned char b[8];
    if (int err = ReadItem(f, b, size, OptInt(L, 3, 0))) return err;
    uint64_t bits = BigEndianValue(b, size);
    // The bits are reinterpreted, not converted; a 4-byte float is then widened to double.
    lua_pushnumber(L, size == 4 ? static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(bits)))
                                : std::bit_cast<double>(bits));
    return 1;
}

int CmdWriteByte(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    cxFile *f;
    if (int err = FindFileArg(L, 1, &f)) return err;
    // Only the low 8 bits are kept: 256 writes 0 and -1 writes 255.
    unsigned char b = static_cast<unsigned char>(ToInt32Bits(luaL_checknumber(L, 2)));
    return WriteItem(f, &b, 1, 0);
}

int CmdWriteChr(lua_State *L) {
    CheckArgCount(L, 2, 3, 0, 0);
    cxFile *f;
    if (int err = FindFileArg(L, 1, &f)) return err;
    const uint32_t value = ToInt32Bits(luaL_checknumber(L, 2));
    const int encoding = OptInt(L, 3, CurrentEncoding());
    // In ISO-8859-1 only the low byte is written, so 0x100 writes 0.
    if (encoding == 0) {
        unsigned char b = static_cast<unsigned char>(value);
        return WriteItem(f, &b, 1, 0);
    }
    char utf8[8];
    // Zero, and any value Utf8EncodeChar cannot encode, give ERR_WRONGUSAGE. That check comes
    // before CheckWritable, so a read-only file reports it first.
    int n = value == 0 ? 0 : Utf8EncodeChar(utf8, value);
    if (n == 0) return ERR_WRONGUSAGE;
    if (int err = CheckWritable(f)) return err;
    return WriteBytes(f->stream, utf8, static_cast<size_t>(n)) == static_cast<size_t>(n) ? 0 : ERR_WRITE;
}

int CmdWriteShort(lua_State *L) {
    CheckArgCount(L, 2, 3, 0, 0);
    cxFile *f;
    if (int err = FindFileArg(L, 1, &f)) return err;
    unsigned char b[2];
    // The value is masked to 16 bits: 70000 writes 70000 - 65536 = 4464, and -1 writes FF FF.
    PutBigEndian(b, 2, ToInt32Bits(luaL_checknumber(L, 2)) & 0xFFFF);
    return WriteItem(f, b, 2, OptInt(L, 3, 0));
}

int CmdWriteInt(lua_State *L) {
    CheckArgCount(L, 2, 3, 0, 0);
    cxFile *f;
    if (int err = FindFileArg(L, 1, &f)) return err;
    unsigned char b[4];
    PutBigEndian(b, 4, ToInt32Bits(luaL_checknumber(L, 2)));
    return WriteItem(f, b, 4, OptInt(L, 3, 0));
}

int CmdWriteFloat(lua_State *L) {
    CheckArgCount(L, 2, 4, 0, 0);
    cxFile *f;
    if (int err = FindFileArg(L, 1, &f)) return err;
    const double value = luaL_checknumber(L, 2);
    const int size = OptInt(L, 3, 8);
    if (size != 4 && size != 8) return ERR_WRONGUSAGE;
    unsigned char b[8];
    // A 4-byte write first rounds the value to float precision, then stores its bit pattern.
    if (size == 4) PutBigEndian(b, 4, std::bit_cast<uint32_t>(static_cast<float>(value)));
    else PutBigEndian(b, 8, std::bit_cast<uint64_t>(value));
    return WriteItem(f, b, size, OptInt(L, 4, 0));
}

}  // namespace cxdos
