/*
 * Serializes an applet in memory. The setters record the info strings or raw opcodes, the packed
 * flag and whether to write the end mark. Each Add call encodes its arguments big-endian into a
 * payload and appends it to an ordered section list. Build then emits the 2,048-byte info block
 * (zlib-packed, with its own length patched in, when packed), then each section, then an optional
 * zero-sized END record. Write saves Build's result to a file, replacing any old contents.
 */
#include "tools/applet-writer/applet_writer.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace cxtools {
namespace {

constexpr size_t kInfoBlock = 2048;

// Appends the low n bytes of v, most significant first, and drops any higher bytes; e.g. Put(out,
// 0x0102, 2) appends 01 02.
void Put(Bytes &out, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; i--) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// The length prefix has only 2 bytes, so longer strings are refused instead of being cut short.
void PutStr16(Bytes &out, const std::string &s) {
    if (s.size() > 0xFFFF) throw std::length_error("string too long for the applet format");
    Put(out, s.size(), 2);
    out.insert(out.end(), s.begin(), s.end());
}

// Overwrites bytes that already exist, so out must hold at least at + 4 bytes.
void PatchBE32(Bytes &out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) out[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

}  // namespace

// The vector starts zero-filled, which leaves bytes 4..7 zero. It is sized to compressBound so
// compress2 always has room, then shrunk to the length compress2 reports back in bound.
Bytes PackCxpk(const char magic[4], const Bytes &data) {
    uLongf bound = compressBound(static_cast<uLong>(data.size()));
    Bytes out(8 + bound);
    memcpy(out.data(), magic, 4);
    if (compress2(out.data() + 8, &bound, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib failed");
    out.resize(8 + bound);
    return out;
}

// at() throws std::out_of_range for any slot outside 0..5.
void AppletWriter::SetInfo(int slot, const std::string &text) { info_.at(static_cast<size_t>(slot)) = text; }

// From now on InfoBlock ignores the strings given to SetInfo.
void AppletWriter::SetRawInfo(const Bytes &opcodes) {
    rawInfo_ = true;
    infoOps_ = opcodes;
}

void AppletWriter::AddSection(const std::string &tag, const Bytes &payload, bool pack) {
    if (tag.size() != 4) throw std::invalid_argument("section tags have 4 characters");
    sections_.push_back({tag, payload, pack});
}

void AppletWriter::AddVersion(int major, int minor) {
    Bytes p;
    Put(p, static_cast<uint32_t>(major), 2);
    Put(p, static_cast<uint32_t>(minor), 2);
    AddSection("VERS", p);
}

void AppletWriter::AddIdentifier(const std::string &id) { AddSection("IDNT", Bytes(id.begin(), id.end())); }

void AppletWriter::AddItem(const DeclaredItem &item, bool pack) {
    Bytes p;
    Put(p, item.type, 4);
    Put(p, static_cast<uint32_t>(item.id), 4);
    PutStr16(p, item.name);
    Put(p, item.tags.size(), 2);
    for (const TagValue &t : item.tags) {
        PutStr16(p, t.key);
        Put(p, static_cast<uint32_t>(t.kind), 1);
        // Kind 1 stores the double's raw 8-byte bit pattern. Any other kind stores a 4-byte length
        // followed by the text bytes.
        if (t.kind == 1) {
            uint64_t bits;
            memcpy(&bits, &t.number, sizeof bits);
            Put(p, bits, 8);
        } else {
            Put(p, t.text.size(), 4);
            p.insert(p.end(), t.text.begin(), t.text.end());
        }
    }
    AddSection("ITEM", p, pack);
}

void AppletWriter::AddFile(const std::string &name, const Bytes &data) {
    Bytes p;
    PutStr16(p, name);
    p.insert(p.end(), data.begin(), data.end());
    AddSection("FILE", p);
}

void AppletWriter::AddFont(const std::string &name, const Bytes &data) {
    Bytes p;
    PutStr16(p, name);
    p.insert(p.end(), data.begin(), data.end());
    AddSection("FONT", p);
}

void AppletWriter::AddLabel(const std::string &name, int32_t position) {
    Bytes p;
    PutStr16(p, name);
    Put(p, static_cast<uint32_t>(position), 4);
    AddSection("LABL", p);
}

void AppletWriter::AddInclude(const std::string &file, uint32_t firstLine, uint32_t lineCount, uint32_t ownFirstLine) {
    Bytes p;
    PutStr16(p, file);
    Put(p, firstLine, 4);
    Put(p, lineCount, 4);
    Put(p, ownFirstLine, 4);
    AddSection("INCL", p);
}

void AppletWriter::AddRequiredPlugin(const std::string &name, uint32_t version, uint32_t revision, bool pack) {
    Bytes p;
    PutStr16(p, name);
    Put(p, version, 4);
    Put(p, revision, 4);
    AddSection("PLUG", p, pack);
}

void AppletWriter::AddMainChunk(const Bytes &chunk, bool pack) { AddSection("CODE", chunk, pack); }

Bytes AppletWriter::InfoBlock() const {
    Bytes b(kInfoBlock, 0);
    b[0] = 'C';
    b[1] = 'X';
    b[2] = packed_ ? 'Z' : 'A';
    b[3] = 0;
    Bytes ops;
    if (rawInfo_) {
        ops = infoOps_;
    } else {
        // Slot i is written with opcodes[i]. Each non-empty string becomes opcode, text and a NUL;
        // e.g. slot 0 "ab" gives 11 'a' 'b' 0. Empty slots are skipped.
        static const unsigned char opcodes[6] = {11, 12, 13, 14, 15, 34};
        for (size_t i = 0; i < info_.size(); i++) {
            if (info_[i].empty()) continue;
            ops.push_back(opcodes[i]);
            ops.insert(ops.end(), info_[i].begin(), info_[i].end());
            ops.push_back(0);
        }
    }
    // The opcodes must fit in the 2,044 bytes after the 4-byte header.
    if (ops.size() > kInfoBlock - 4) throw std::length_error("info block overflow");
    std::copy(ops.begin(), ops.end(), b.begin() + 4);
    return b;
}

Bytes AppletWriter::Build() const {
    Bytes out;
    Bytes info = InfoBlock();
    if (packed_) {
        out = PackCxpk("CXZ", info);
        // The packed item's length sits in the bytes the unpacker skips.
        PatchBE32(out, 4, static_cast<uint32_t>(out.size()));
    } else {
        out = info;
    }
    for (const Section &s : sections_) {
        // Each record is the tag, a 4-byte pack flag, the stored size and the unpacked size,
        // followed by the data. The sizes differ only when packed.
        Bytes stored = s.pack ? PackCxpk("CXPK", s.payload) : s.payload;
        out.insert(out.end(), s.tag.begin(), s.tag.end());
        Put(out, s.pack ? 1 : 0, 4);
        Put(out, stored.size(), 4);
        Put(out, s.payload.size(), 4);
        out.insert(out.end(), stored.begin(), stored.end());
    }
    // The end record has the same 16-byte layout as a section header, with flag and both sizes
    // zero.
    if (end_) {
        const char end[] = "END ";
        out.insert(out.end(), end, end + 4);
        Put(out, 0, 4);
        Put(out, 0, 4);
        Put(out, 0, 4);
    }
    return out;
}

bool AppletWriter::Write(const std::string &path) const {
    Bytes data = Build();
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    // The stream's state reports a failure to open the file as well as a failed write.
    return static_cast<bool>(f);
}

}  // namespace cxtools
