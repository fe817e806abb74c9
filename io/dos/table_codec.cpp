// Table bodies and function records. Reading treats the bytes as hostile:
// every length is checked against the data that is really there before it
// grows a buffer, and nesting is bounded by the virtual machine's stack.
#include "io/dos/table_codec.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "errors/error_codes.h"
#include "engine/runtime/base64.h"
#include "io/dos/dos_internal.h"

namespace cxdos {

namespace {

// Each key and value starts with a tag byte, and TAG_END closes the current table, so a body is a
// run of key/value pairs followed by one TAG_END for each table.
enum Tag : unsigned char { TAG_END = 0, TAG_NUMBER = 2, TAG_STRING = 3, TAG_TABLE = 4, TAG_FUNCTION = 5 };

constexpr size_t kReadStep = 65536;

// Writes TAG_NUMBER and then the eight bytes of the double's bit pattern, most significant first,
// so the value round-trips exactly, NaN and infinities included.
void AppendNumber(std::string &out, double v) {
    out += static_cast<char>(TAG_NUMBER);
    uint64_t bits = std::bit_cast<uint64_t>(v);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((bits >> shift) & 0xFF);
}

// The layout is tag, four-byte big-endian length, then the raw bytes; embedded zero bytes are kept
// because the full length comes from lua_strlen.
int AppendString(lua_State *L, int index, std::string &out) {
    const size_t n = lua_strlen(L, index);
    if (n > UINT32_MAX) return ERR_WRONGUSAGE;
    out += static_cast<char>(TAG_STRING);
    AppendU32(out, static_cast<uint32_t>(n));
    out.append(lua_tostring(L, index), n);
    return 0;
}

// Writes no tag of its own, since callers add TAG_FUNCTION first; the record is a four-byte length
// followed by the lua_dump chunk.
int AppendFunctionRecord(lua_State *L, int index, std::string &out) {
    std::string chunk;
    if (int err = DumpFunction(L, index, chunk)) return err;
    if (chunk.size() > UINT32_MAX) return ERR_WRONGUSAGE;
    AppendU32(out, static_cast<uint32_t>(chunk.size()));
    out += chunk;
    return 0;
}

// The walks below keep their nesting on the virtual machine's stack (two
// slots a level: the key and the nested table), not in C recursion, so a
// table as deep as that stack allows is written and read back, and a
// deeper one ends in ERR_STACK on any thread's C stack.

int EncodeBody(lua_State *L, int index, std::string &out) {
    // A relative index is turned into an absolute one so that pushes during the walk do not shift
    // it; pseudo-indices at or below LUA_REGISTRYINDEX are left as they are.
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
    const int base = lua_gettop(L);
    std::vector<int> open;                    // stack index of each table being walked
    std::unordered_set<const void *> onPath;  // the same tables, to refuse cycles
    // enter records the nested table's index and pushes nil as the first key for lua_next; only a
    // table already on the current path counts as a cycle, so one table reached through two
    // separate branches is written twice.
    auto enter = [&](int table) -> int {
        if (!lua_checkstack(L, 3)) return ERR_STACK;
        if (!onPath.insert(lua_topointer(L, table)).second) {
            SetErrorReason(ERR_WRONGUSAGE, "The table holds itself (a cycle), which a table file cannot store.");
            return ERR_WRONGUSAGE;
        }
        open.push_back(table);
        lua_pushnil(L);
        return 0;
    };
    int err = enter(index);
    while (!err && !open.empty()) {
        const int table = open.back();
        // lua_next has already popped the key here; once the table's TAG_END is written, the
        // nested table value is popped, which leaves its key for the parent's next lua_next.
        if (!lua_next(L, table)) {
            out += static_cast<char>(TAG_END);
            onPath.erase(lua_topointer(L, table));
            open.pop_back();
            if (!open.empty()) lua_pop(L, 1);  // the nested table: its key is on top again
            continue;
        }
        const int key = lua_gettop(L) - 1, value = key + 1;
        const int valueType = lua_type(L, value);
        // Booleans, threads and nils are skipped by popping only the value, which leaves the key
        // for lua_next.
        if (valueType == LUA_TBOOLEAN || valueType == LUA_TTHREAD || valueType == LUA_TNIL) {
            lua_pop(L, 1);
            continue;
        }
        const int keyType = lua_type(L, key);
        // Keys other than numbers and strings stop the walk with ERR_WRONGUSAGE.
        if (keyType == LUA_TNUMBER) AppendNumber(out, lua_tonumber(L, key));
        else if (keyType == LUA_TSTRING) err = AppendString(L, key, out);
        else err = ERR_WRONGUSAGE;
        if (err) break;
        switch (valueType) {
        case LUA_TNUMBER: AppendNumber(out, lua_tonumber(L, value)); break;
        case LUA_TSTRING: err = AppendString(L, value, out); break;
        case LUA_TTABLE:
            out += static_cast<char>(TAG_TABLE);
            err = enter(value);
            // Skips the pop below, so the nested table stays on the stack at the index enter
            // recorded.
            continue;  // its entries next; the value stays as the table walked
        case LUA_TFUNCTION:
            out += static_cast<char>(TAG_FUNCTION);
            err = AppendFunctionRecord(L, value, out);
            break;
        // Any other value type, such as userdata, is written as the number 0.
        default: AppendNumber(out, 0); break;  // userdata: no meaning in a file
        }
        lua_pop(L, 1);
    }
    // Puts the stack back to its height on entry, after an error as well; out keeps whatever was
    // appended before the error.
    lua_settop(L, base);
    return err;
}

// Reads big-endian, matching AppendU32.
bool ReadU32(ItemSource &src, uint32_t *out) {
    unsigned char b[4];
    if (!src.Read(b, 4)) return false;
    *out = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    return true;
}

bool ReadDouble(ItemSource &src, double *out) {
    unsigned char b[8];
    if (!src.Read(b, 8)) return false;
    uint64_t bits = 0;
    for (unsigned char c : b) bits = (bits << 8) | c;
    *out = std::bit_cast<double>(bits);
    return true;
}

// ReadInto checks the length against the data that is really there, so a huge length over short
// data fails with ERR_READ instead of allocating it.
int PushString(lua_State *L, ItemSource &src) {
    uint32_t n;
    if (!ReadU32(src, &n)) return ERR_READ;
    std::string s;
    if (!src.ReadInto(s, n)) return ERR_READ;
    lua_pushlstring(L, s.data(), s.size());
    return 0;
}

// Each open table lies on the stack under the key it will be stored at in
// the table below it.
int DecodeBody(lua_State *L, ItemSource &src, bool pushed) {
    // Without pushed a new root table is made; with it, the table already on top of the stack
    // receives the entries.
    if (!lua_checkstack(L, 3)) return ERR_STACK;
    if (!pushed) lua_newtable(L);
    // open counts the tables not yet closed, the root included; the TAG_END that brings it to 0
    // ends the read with the root left on top.
    int open = 1;
    for (;;) {
        unsigned char tag;
        if (!src.Read(&tag, 1)) return ERR_READ;
        if (tag == TAG_END) {
            if (--open == 0) return 0;
            // The stack holds parent, key, then the finished table; rawset stores the table under
            // its key in the parent.
            lua_rawset(L, -3);  // the finished table into its parent
            continue;
        }
        if (tag == TAG_NUMBER) {
            double k;
            if (!ReadDouble(src, &k)) return ERR_READ;
            // A NaN key is rejected before it reaches lua_rawset.
            if (std::isnan(k)) return ERR_FILEFORMAT;  // no table can hold it
            lua_pushnumber(L, k);
        } else if (tag == TAG_STRING) {
            if (int err = PushString(L, src)) return err;
        } else {
            return ERR_FILEFORMAT;
        }
        if (!src.Read(&tag, 1)) return ERR_READ;
        int err = 0;
        switch (tag) {
        case TAG_NUMBER: {
            double v;
            if (!ReadDouble(src, &v)) err = ERR_READ;
            else lua_pushnumber(L, v);
            break;
        }
        case TAG_STRING: err = PushString(L, src); break;
        case TAG_TABLE:
            // The new table sits above its key until its own TAG_END stores it into the parent.
            if (!lua_checkstack(L, 3)) return ERR_STACK;
            lua_newtable(L);
            ++open;
            continue;
        case TAG_FUNCTION: err = ReadBinaryFunctionRecord(L, src); break;
        default: err = ERR_FILEFORMAT; break;
        }
        if (err) return err;
        // Stores the value under its key in the table just below them, using raw access so no
        // metamethods run.
        lua_rawset(L, -3);
    }
}

}  // namespace

// From memory, a request larger than what remains fails without moving. From a stream, n of 0
// succeeds without reading, and a short read fails.
bool ItemSource::Read(void *out, size_t n) {
    if (!stream_) {
        if (static_cast<size_t>(end_ - at_) < n) return false;
        memcpy(out, at_, n);
        at_ += n;
        return true;
    }
    return n == 0 || ReadBytes(stream_, out, n) == n;
}

bool ItemSource::ReadInto(std::string &out, size_t n) {
    if (!stream_) {
        if (static_cast<size_t>(end_ - at_) < n) return false;
        out.append(reinterpret_cast<const char *>(at_), n);
        at_ += n;
        return true;
    }
    // Grows out by at most kReadStep (64 KiB) at a time, so a claimed length far beyond the
    // stream's real data fails after one extra step rather than one huge allocation; on failure
    // the bytes already read stay in out.
    while (n > 0) {
        const size_t step = n < kReadStep ? n : kReadStep;
        const size_t old = out.size();
        out.resize(old + step);
        if (ReadBytes(stream_, out.data() + old, step) != step) return false;
        n -= step;
    }
    return true;
}

void AppendU32(std::string &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

int DumpFunction(lua_State *L, int index, std::string &chunk) {
    // Appends each piece lua_dump hands over to the chunk string; returning 0 lets the dump go on.
    auto writer = [](lua_State *, const void *p, size_t size, void *ud) -> int {
        static_cast<std::string *>(ud)->append(static_cast<const char *>(p), size);
        return 0;
    };
    return lua_dump(L, index, writer, &chunk);
}

int LoadFunction(lua_State *L, const std::string &chunk) {
    struct Once {
        const std::string *chunk;
        bool given;
    } once{&chunk, false};
    // Hands over the whole chunk on the first call and reports the end with size 0 on the next;
    // lua_load pushes the function or its error message.
    auto reader = [](lua_State *, void *ud, size_t *size) -> const char * {
        auto *o = static_cast<Once *>(ud);
        if (o->given) {
            *size = 0;
            return nullptr;
        }
        o->given = true;
        *size = o->chunk->size();
        return o->chunk->data();
    };
    return lua_load(L, reader, &once, nullptr);
}

int EncodeTableBody(lua_State *L, int index, std::string &out) { return EncodeBody(L, index, out); }

int DecodeTableBody(lua_State *L, ItemSource &src, bool pushed) {
    const int top = lua_gettop(L);
    const int err = DecodeBody(L, src, pushed);
    if (err) lua_settop(L, top);  // a half-read table is of no use
    return err;
}

int ReadBinaryFunctionRecord(lua_State *L, ItemSource &src) {
    uint32_t n;
    if (!ReadU32(src, &n)) return ERR_READ;
    std::string chunk;
    if (!src.ReadInto(chunk, n)) return ERR_READ;
    // Makes room for the value that lua_load pushes.
    if (!lua_checkstack(L, 1)) return ERR_STACK;
    return LoadFunction(L, chunk);
}

// Splits the Base64 text into lines of 72 characters, with a break only between lines: 150
// characters become lines of 72, 72 and 6.
std::string EncodeBase64Text(const std::string &data, bool lineBreaks, bool crlf) {
    std::string plain = EncodeBase64(data.data(), data.size());
    if (!lineBreaks) return plain;
    constexpr size_t kLine = 72;
    std::string out;
    // Reserves two extra bytes per full line, enough for "\r\n" breaks.
    out.reserve(plain.size() + plain.size() / kLine * 2);
    for (size_t i = 0; i < plain.size(); i += kLine) {
        if (i > 0) out += crlf ? "\r\n" : "\n";
        out.append(plain, i, kLine);
    }
    return out;
}

// Takes exactly eight hex digits in either case, most significant first: "0000001A" gives 26; any
// other character fails and leaves *out untouched.
bool ParseHexLength(const unsigned char text[8], uint32_t *out) {
    uint32_t v = 0;
    for (int i = 0; i < 8; i++) {
        const unsigned char c = text[i];
        uint32_t d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = (v << 4) | d;
    }
    *out = v;
    return true;
}

}  // namespace cxdos

// Encodes once, then serves up to three sinks: *size is increased by the body length, not set; the
// bytes are copied to *cursor, which the caller must have room behind and which is advanced; and
// they are written to the stream.
extern "C" int SerializeTable(lua_State *L, int index, cxStream *stream, unsigned char **cursor, size_t *size) {
    using namespace cxdos;
    std::string body;
    if (int err = EncodeTableBody(L, index, body)) return err;
    if (size) *size += body.size();
    if (cursor && *cursor) {
        memcpy(*cursor, body.data(), body.size());
        *cursor += body.size();
    }
    if (stream && WriteBytes(stream, body.data(), body.size()) != body.size()) return ERR_WRITE;
    return 0;
}

// Reads from the stream when one is given, else from the range [*cursor, end), moving *cursor past
// the bytes used even when decoding fails; a bad range returns ERR_WRONGUSAGE before the stack is
// touched.
extern "C" int DeserializeTable(lua_State *L, cxStream *stream, const unsigned char **cursor, const unsigned char *end,
                                int pushed) {
    using namespace cxdos;
    const int top = lua_gettop(L);
    int err;
    if (stream) {
        ItemSource src(stream);
        err = DecodeTableBody(L, src, pushed != 0);
    } else {
        if (!cursor || !*cursor || !end || end < *cursor) return ERR_WRONGUSAGE;
        ItemSource src(*cursor, static_cast<size_t>(end - *cursor));
        err = DecodeTableBody(L, src, pushed != 0);
        *cursor = src.Cursor();
    }
    // A half-read table is of no use to the caller.
    if (err) lua_settop(L, top);
    return err;
}
