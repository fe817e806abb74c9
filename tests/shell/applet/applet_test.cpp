/*
 * Checks reading of applet files built by AppletWriter. ReadAppletHeader checks the four-byte mark
 * and parses the info block into six info strings, starting at a base offset when the applet sits
 * inside a larger file. LoadApplet then reads the tagged sections that follow, each plain or
 * packed. The fixture writes each built file into a temporary folder, makes a fresh applet and
 * runs the two reads in that order. Tests cover round trips, error codes with their detail, string
 * bounds, truncation, random damage, include lines and version checks.
 */
#include "shell/applet.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

#include "errors/errors.h"
#include "streams/chunk_names.h"
#include "tests/shell/test_files.h"
#include "tools/applet-writer/applet_writer.h"

namespace {

using cxtest::Bytes;
using cxtest::TempDir;
using cxtools::AppletWriter;

// Lets unique_ptr release an applet through FreeApplet, so each reset in the fixture frees the
// previous applet.
struct AppletFree {
    void operator()(cxApplet *a) const { FreeApplet(a); }
};
using AppletPtr = std::unique_ptr<cxApplet, AppletFree>;

// Copies the string's characters, so a std::string built with an explicit length keeps any
// embedded NULs.
Bytes B(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Builds one applet with every kind of section. packed goes to the writer and also to the brush
// item, the codec plug-in and the main chunk; the other sections are added without it.
AppletWriter FullApplet(bool packed) {
    AppletWriter w;
    w.SetPacked(packed);
    w.SetInfo(0, "Demo");
    w.SetInfo(1, "$VER: demo 1.0");
    w.SetInfo(5, "Grüße");
    w.AddVersion(9, 2);
    w.AddIdentifier("com.example.demo");
    // Tag kinds 1, 2 and 3 come back as number, string and data, as ExpectFullApplet checks.
    cxtools::DeclaredItem display{21, 1, "Main window", {{"width", 1, 640, ""}, {"title", 2, 0, "Hello"}}};
    // The explicit length 3 keeps the NUL bytes in the data.
    cxtools::DeclaredItem brush{3, 7, "gfx/pic.png", {{"palette", 3, 0, std::string("\0\1\2", 3)}}};
    w.AddItem(display);
    w.AddItem(brush, packed);
    w.AddFile("gfx/pic.png", B("PNGDATA"));
    w.AddFont("Serif.ttf", B("FONT"));
    w.AddLabel("start", 12);
    w.AddInclude("lib.cxs", 10, 5, 1);
    w.AddRequiredPlugin("tools", 0, 0);
    w.AddRequiredPlugin("codec.cxp", 2, 7, packed);
    // The literal is split because a C right after \x1b would be read as part of the hex escape.
    // The chunk is 1 + 15 = 16 bytes.
    w.AddMainChunk(B("\x1b" "CXB chunk bytes"), packed);
    return w;
}

class Applet : public ::testing::Test {
protected:
    // Every call rewrites the same a.cxa and starts from a new applet, so no state carries over
    // between cases. base is where the applet starts within the file.
    int Read(const Bytes &file, uint64_t base = 0, int skipInfo = 0) {
        path_ = dir_.Path("a.cxa");
        cxtest::WriteBytes(path_, file);
        applet_.reset(NewApplet());
        return ReadAppletHeader(applet_.get(), path_.c_str(), base, skipInfo);
    }
    int ReadAll(const Bytes &file) {
        int err = Read(file);
        // Sections are read only after the header succeeded; a header error is returned as it is.
        return err ? err : LoadApplet(applet_.get());
    }
    TempDir dir_;
    std::string path_;
    AppletPtr applet_;
};

void ExpectFullApplet(const cxApplet *a) {
    EXPECT_STREQ(a->info[0], "Demo");
    EXPECT_STREQ(a->info[1], "$VER: demo 1.0");
    // An info slot that was never set reads back as an empty string, not null.
    EXPECT_STREQ(a->info[2], "");
    EXPECT_STREQ(a->info[5], "Grüße");
    EXPECT_EQ(a->versionMajor, 9);
    EXPECT_EQ(a->versionMinor, 2);
    EXPECT_STREQ(a->identifier, "com.example.demo");

    // Items come back in the order they were added: display first, then brush.
    const cxPreprocItem *display = a->items;
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->type, 21u);
    EXPECT_EQ(display->id, 1);
    EXPECT_STREQ(display->name, "Main window");
    ASSERT_NE(display->tags, nullptr);
    EXPECT_STREQ(display->tags->key, "width");
    EXPECT_EQ(display->tags->kind, CX_TAG_NUMBER);
    EXPECT_EQ(display->tags->number, 640);
    ASSERT_NE(display->tags->next, nullptr);
    EXPECT_EQ(display->tags->next->kind, CX_TAG_STRING);
    EXPECT_STREQ(display->tags->next->text, "Hello");
    const cxPreprocItem *brush = display->next;
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->type, 3u);
    EXPECT_EQ(brush->tags->kind, CX_TAG_DATA);
    EXPECT_EQ(brush->tags->size, 3u);
    // memcmp rather than a string compare, since the data holds NULs.
    EXPECT_EQ(memcmp(brush->tags->text, "\0\1\2", 3), 0);
    EXPECT_EQ(brush->next, nullptr);

    ASSERT_NE(a->files, nullptr);
    EXPECT_STREQ(a->files->name, "gfx/pic.png");
    EXPECT_EQ(a->files->length, 7u);
    ASSERT_NE(a->fonts, nullptr);
    EXPECT_STREQ(a->fonts->name, "Serif.ttf");
    ASSERT_NE(a->labels, nullptr);
    EXPECT_STREQ(a->labels->name, "start");
    EXPECT_EQ(a->labels->position, 12);
    // Plug-ins keep their order too, plain and packed alike.
    const cxRequiredPlugin *tools = a->plugins;
    ASSERT_NE(tools, nullptr);
    EXPECT_STREQ(tools->name, "tools");
    EXPECT_EQ(tools->version, 0);
    EXPECT_EQ(tools->revision, 0);
    ASSERT_NE(tools->next, nullptr);
    EXPECT_STREQ(tools->next->name, "codec.cxp");
    EXPECT_EQ(tools->next->version, 2);
    EXPECT_EQ(tools->next->revision, 7);
    EXPECT_EQ(tools->next->next, nullptr);
    EXPECT_TRUE(a->hasMainChunk);
}

TEST_F(Applet, PlainAppletRoundTrip) {
    ASSERT_EQ(ReadAll(FullApplet(false).Build()), 0);
    EXPECT_FALSE(applet_->packed);
    ExpectFullApplet(applet_.get());
    // A plain applet leaves the main chunk in the file. No data is loaded, only its length of 16
    // bytes.
    EXPECT_EQ(applet_->chunkData, nullptr);
    EXPECT_EQ(applet_->chunkLength, 16u);

    // A linked file opens as a window of the applet.
    char name[CX_STREAM_NAME_MAX];
    // The upper-case name still finds the linked file, so the lookup ignores case. The resolved
    // name opens a stream over that 7-byte part of the applet.
    const char *resolved = ResolveFileNameArg(applet_.get(), "GFX/PIC.PNG", name, sizeof name);
    cxStream *s = OpenFileStream(resolved, CX_STREAM_READ, nullptr);
    ASSERT_NE(s, nullptr);
    // Zeroed so that the 7 bytes read form a terminated string.
    char data[16] = {};
    EXPECT_EQ(ReadStreamData(s, data, sizeof data), 7u);
    EXPECT_STREQ(data, "PNGDATA");
    CloseFileStream(s);
}

TEST_F(Applet, PackedAppletRoundTrip) {
    ASSERT_EQ(ReadAll(FullApplet(true).Build()), 0);
    EXPECT_TRUE(applet_->packed);
    ExpectFullApplet(applet_.get());
    // When packed, the chunk is unpacked into memory, its 16 bytes exactly as written.
    ASSERT_NE(applet_->chunkData, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(applet_->chunkData), applet_->chunkSize),
              "\x1b" "CXB chunk bytes");
}

TEST_F(Applet, AppletInsideALargerFile) {
    // 5000 filler bytes precede the applet, which is then read with base 5000.
    Bytes file(5000, 0xCC);
    Bytes applet = FullApplet(false).Build();
    file.insert(file.end(), applet.begin(), applet.end());
    ASSERT_EQ(Read(file, 5000), 0);
    ASSERT_EQ(LoadApplet(applet_.get()), 0);
    ExpectFullApplet(applet_.get());
    char name[CX_STREAM_NAME_MAX];
    const char *resolved = ResolveFileNameArg(applet_.get(), "gfx/pic.png", name, sizeof name);
    cxChunkName parts;
    ASSERT_TRUE(ParseChunkName(resolved, &parts));
    // Offsets in a resolved name count from the start of the whole file: base 5000 plus the file
    // record's offset within the applet.
    EXPECT_EQ(parts.offset, 5000 + applet_->files->offset);
    // 'P' is the first byte of PNGDATA.
    EXPECT_EQ(file[parts.offset], 'P');
}

TEST_F(Applet, HeaderErrors) {
    Bytes good = FullApplet(false).Build();
    // The mark is CXA followed by 0, compared exactly, case included; anything shorter or
    // different is no applet. A cut info block is a read error. A CXZ mark carries a length after
    // it: 4 is shorter than its header, and 256 runs past the 8-byte file.
    const std::pair<Bytes, int> cases[] = {
        {Bytes{'C', 'X', 'A'}, ERR_NOAPPLET},  // shorter than the mark
        {Bytes{}, ERR_NOAPPLET},
        {Bytes{'C', 'X', 'A', 1, 0, 0}, ERR_NOAPPLET},
        {Bytes{'C', 'X', 'B', 0}, ERR_NOAPPLET},
        {Bytes{'X', 'C', 'A', 0}, ERR_NOAPPLET},
        {Bytes{'c', 'x', 'a', 0}, ERR_NOAPPLET},
        {Bytes(good.begin(), good.begin() + 1000), ERR_READFILE},  // info block cut
        {Bytes{'C', 'X', 'Z', 0, 0, 0}, ERR_READFILE},              // packed item length cut
        {Bytes{'C', 'X', 'Z', 0, 0, 0, 0, 4}, ERR_FILEFORMAT},  // item shorter than its header
        {Bytes{'C', 'X', 'Z', 0, 0, 0, 1, 0}, ERR_FILEFORMAT},  // item past the file
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Read(c.first), c.second) << c.first.size();
    }
    applet_.reset(NewApplet());
    std::string missing = dir_.Path("missing.cxa");
    // A missing file is reported as missing, with its path as the error detail.
    EXPECT_EQ(ReadAppletHeader(applet_.get(), missing.c_str(), 0, 0), ERR_FILEEXIST);
    EXPECT_EQ(GetErrorDetail(), missing);
    // For a bad mark, the detail also names the file that was read.
    EXPECT_EQ(Read(Bytes{'C', 'X', 'A', 9}), ERR_NOAPPLET);
    EXPECT_EQ(GetErrorDetail(), path_);
    // A cut file is named in the report.
    EXPECT_EQ(Read(Bytes(good.begin(), good.begin() + 1000)), ERR_READFILE);
    EXPECT_EQ(GetErrorDetail(), path_);
}

// A folder is no applet, and a file that is there but cannot be read says
// so: neither "does not exist".
TEST_F(Applet, FolderAndUnreadableFileAreNamedForWhatTheyAre) {
    applet_.reset(NewApplet());
    const std::string folder = dir_.Path("folder.cxa");
    std::filesystem::create_directory(folder);
    // A folder gives no applet rather than does-not-exist, and the folder is the detail.
    EXPECT_EQ(ReadAppletHeader(applet_.get(), folder.c_str(), 0, 0), ERR_NOAPPLET);
    EXPECT_EQ(GetErrorDetail(), folder);
    // Root bypasses permission bits, so the unreadable case cannot be made.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const std::string locked = dir_.Path("locked.cxa");
    cxtest::WriteBytes(locked, FullApplet(false).Build());
    // Mode 0 clears every permission: the file exists but cannot be opened for reading.
    chmod(locked.c_str(), 0);
    EXPECT_EQ(ReadAppletHeader(applet_.get(), locked.c_str(), 0, 0), ERR_READFILE);
    EXPECT_EQ(GetErrorDetail(), locked);
}

TEST_F(Applet, InfoBlockOpcodes) {
    struct Case {
        Bytes ops;
        std::array<const char *, 6> info;
    };
    // Opcodes 11 to 15 fill info[0] to info[4], and 34 fills info[5]. A first opcode below 10
    // leaves all slots empty, and 36 stops the parse. 35 1 converts later strings from ISO-8859-1
    // to UTF-8, and 35 0 stops the conversion. A later string for a slot replaces the earlier one.
    // A block of only 10 or 35 reads without error.
    const Case cases[] = {
        {{9, 11, 'a', 0}, {"", "", "", "", "", ""}},  // first opcode below 10
        {{11, 'a', 0, 36, 12, 'b', 0}, {"a", "", "", "", "", ""}},
        {{10, 11, 0, 29, 13, 'c', 0, 14, 'd', 0, 15, 'e', 0, 34, 'f', 0}, {"", "", "c", "d", "e", "f"}},
        {{12, 0xFF, 'x', 0}, {"", "$x", "", "", "", ""}},
        {{35, 1, 11, 0xE9, 't', 0xE9, 0, 35, 0, 13, 0xC3, 0xA9, 0}, {"\xC3\xA9t\xC3\xA9", "", "\xC3\xA9", "", "", ""}},
        {{35, 1, 12, 0xFF, 0xFF, 0}, {"", "$\xC3\xBF", "", "", "", ""}},
        {{11, 'o', 'l', 'd', 0, 11, 'n', 'e', 'w', 0}, {"new", "", "", "", "", ""}},
        {{10}, {"", "", "", "", "", ""}},
        {{35}, {"", "", "", "", "", ""}},
    };
    for (const Case &c : cases) {
        AppletWriter w;
        w.SetRawInfo(c.ops);
        ASSERT_EQ(Read(w.Build()), 0);
        for (int i = 0; i < 6; i++) EXPECT_STREQ(applet_->info[i], c.info[i]) << i;
    }
}

TEST_F(Applet, InfoStringsAreBounded) {
    // 254 ASCII bytes then a two-byte character: the character does not fit.
    Bytes ops = {11};
    // Slots hold at most 255 bytes. 254 'a' plus a two-byte character would make 256, so the
    // string stops before the character, and 'z' is lost with it.
    ops.insert(ops.end(), 254, 'a');
    ops.insert(ops.end(), {0xC3, 0xA9, 'z', 0});
    // A string without its NUL runs to the end of the block only.
    ops.push_back(34);
    // The block is 2048 bytes, 4 of them the mark. With 260 op bytes so far, 2048 − 4 − 260 = 1784
    // 'q' fill it to its last byte.
    ops.insert(ops.end(), 2048 - 4 - ops.size(), 'q');
    AppletWriter w;
    w.SetRawInfo(ops);
    ASSERT_EQ(Read(w.Build()), 0);
    EXPECT_EQ(std::string(applet_->info[0]), std::string(254, 'a'));
    // info[5] is cut at the 255-byte limit.
    EXPECT_EQ(strlen(applet_->info[5]), 255u);

    // Converted ISO-8859-1 doubles in length and is cut between characters.
    Bytes iso = {35, 1, 13};
    iso.insert(iso.end(), 300, 0xE4);
    iso.push_back(0);
    w.SetRawInfo(iso);
    ASSERT_EQ(Read(w.Build()), 0);
    // Each 0xE4 becomes two bytes: 127 of them give 254 bytes, and a 128th would make 256, so the
    // string stops at 254.
    EXPECT_EQ(strlen(applet_->info[2]), 254u);
    // Byte 252 is the lead byte of the last whole character, so no character is split.
    EXPECT_EQ(static_cast<unsigned char>(applet_->info[2][252]), 0xC3);

    // The parser never looks past the size it is given.
    cxApplet *a = NewApplet();
    const unsigned char block[6] = {'C', 'X', 'A', 0, 11, 'x'};
    // Six bytes: the 4-byte mark, opcode 11 and 'x' with no NUL after it; the string ends at the
    // given size.
    ParseAppletInfoBlock(a, block, sizeof block);
    EXPECT_STREQ(a->info[0], "x");
    FreeApplet(a);
}

// An empty plain identifier section is an empty identifier (its payload
// has no bytes, so no pointer either).
TEST_F(Applet, EmptyIdentifierSection) {
    AppletWriter w;
    w.AddSection("IDNT", Bytes{});
    ASSERT_EQ(ReadAll(w.Build()), 0);
    ASSERT_NE(applet_->identifier, nullptr);
    EXPECT_STREQ(applet_->identifier, "");
}

TEST_F(Applet, SectionErrors) {
    // Each built file gets a version section for 8.0 before the edit, so one more AddVersion is a
    // duplicate.
    auto build = [](auto edit) {
        AppletWriter w;
        w.AddVersion(8, 0);
        edit(w);
        return w.Build();
    };
    struct Case {
        const char *what;
        Bytes file;
        int error;
    };
    std::vector<Case> cases = {
        {"unknown tag", build([](AppletWriter &w) { w.AddSection("WHAT", B("x")); }), ERR_UNKNOWNSEC},
        {"no end mark", build([](AppletWriter &w) { w.SetEndMark(false); }), ERR_READFILE},
        {"packed file", build([](AppletWriter &w) { w.AddSection("FILE", B("\0\1xdata"), true); }), ERR_FILEFORMAT},
        {"two chunks", build([](AppletWriter &w) {
             w.AddMainChunk(B("a"));
             w.AddMainChunk(B("b"));
         }),
         ERR_FILEFORMAT},
        {"two versions", build([](AppletWriter &w) { w.AddVersion(1, 0); }), ERR_FILEFORMAT},
        {"short version", build([](AppletWriter &w) { w.AddSection("VERS", B("\0\1\0")); }), ERR_FILEFORMAT},
        {"identifier with NUL", build([](AppletWriter &w) { w.AddSection("IDNT", Bytes{'a', 0, 'b'}); }),
         ERR_FILEFORMAT},
        {"item cut", build([](AppletWriter &w) { w.AddSection("ITEM", Bytes{0, 0, 0, 3, 0, 0}); }), ERR_FILEFORMAT},
        {"item tag kind", build([](AppletWriter &w) {
             w.AddSection("ITEM", Bytes{0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 'k', 9});
         }),
         ERR_FILEFORMAT},
        {"item string past its end", build([](AppletWriter &w) {
             w.AddSection("ITEM", Bytes{0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 'k', 2, 0x7F, 0xFF, 0xFF, 0xFF});
         }),
         ERR_FILEFORMAT},
        {"item trailing bytes", build([](AppletWriter &w) {
             w.AddSection("ITEM", Bytes{0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0xEE});
         }),
         ERR_FILEFORMAT},
        {"file name past its end", build([](AppletWriter &w) { w.AddSection("FILE", Bytes{0, 9, 'a'}); }),
         ERR_FILEFORMAT},
        {"file without name", build([](AppletWriter &w) { w.AddSection("FONT", Bytes{0, 0, 'a'}); }),
         ERR_FILEFORMAT},
        {"label cut", build([](AppletWriter &w) { w.AddSection("LABL", Bytes{0, 1, 'x', 0}); }), ERR_FILEFORMAT},
        {"include cut", build([](AppletWriter &w) { w.AddSection("INCL", Bytes{0, 1, 'x', 0, 0, 0, 1}); }),
         ERR_FILEFORMAT},
        {"plug-in cut", build([](AppletWriter &w) {
             w.AddRequiredPlugin("fine", 1, 0);
             w.AddSection("PLUG", Bytes{0, 1, 'x', 0, 0, 0, 1, 0});
         }),
         ERR_FILEFORMAT},
        {"plug-in without name", build([](AppletWriter &w) { w.AddRequiredPlugin("", 1, 0); }), ERR_FILEFORMAT},
        // Read as an int it would be negative, and any version would do.
        {"plug-in version above int", build([](AppletWriter &w) { w.AddRequiredPlugin("x", 0x80000000u, 0); }),
         ERR_FILEFORMAT},
        {"plug-in revision above int", build([](AppletWriter &w) { w.AddRequiredPlugin("x", 1, 0xFFFFFFFFu); }),
         ERR_FILEFORMAT},
        {"end with payload", build([](AppletWriter &w) {
             w.SetEndMark(false);
             w.AddSection("END ", B("x"));
         }),
         ERR_FILEFORMAT},
    };
    // Offsets from 2048 fall in the header of the first section after the info block, the version
    // section; its payload starts at 2048 + 16.
    Bytes flags = build([](AppletWriter &) {});
    flags[2048 + 7] = 4;  // an unknown flag bit on the version section
    cases.push_back({"flags", flags, ERR_FILEFORMAT});
    Bytes length = build([](AppletWriter &) {});
    // 0x7F as the top byte of the length asks for far more than the file holds, which is a read
    // error rather than a format error.
    length[2048 + 8] = 0x7F;  // a length far past the file
    cases.push_back({"length", length, ERR_READFILE});
    Bytes sizes = build([](AppletWriter &) {});
    sizes[2048 + 15] = 5;  // a plain section whose two sizes differ
    cases.push_back({"sizes", sizes, ERR_FILEFORMAT});
    for (const Case &c : cases) {
        // Each case runs on a fresh applet, so the checks below see only what this failed load
        // left.
        EXPECT_EQ(ReadAll(c.file), c.error) << c.what;
        // A failed load leaves nothing half-read behind.
        EXPECT_EQ(applet_->items, nullptr) << c.what;
        EXPECT_EQ(applet_->plugins, nullptr) << c.what;
        EXPECT_EQ(applet_->hasMainChunk, 0) << c.what;
    }
    // For an unknown section, the error detail is its tag.
    EXPECT_EQ(ReadAll(build([](AppletWriter &w) { w.AddSection("WHAT", B("x")); })), ERR_UNKNOWNSEC);
    EXPECT_STREQ(GetErrorDetail(), "WHAT");
}

TEST_F(Applet, PackedSectionOfTheWrongSize) {
    AppletWriter w;
    // The label payload is 7 bytes before packing, and the header records that unpacked size.
    w.AddSection("LABL", B(std::string("\0\1x\0\0\0\1", 7)), true);
    Bytes file = w.Build();
    ASSERT_EQ(ReadAll(file), 0);
    ASSERT_NE(applet_->labels, nullptr);
    for (int delta : {-1, 1}) {
        Bytes bad = file;
        // Sizes of 6 and 8 both fail: the unpacked data must fill the declared size exactly.
        bad[2048 + 15] = static_cast<unsigned char>(7 + delta);  // the unpacked size
        EXPECT_EQ(ReadAll(bad), ERR_FILEFORMAT) << delta;
    }
    Bytes hostile = file;
    // 0xFF as the top byte of the unpacked size gives at least 0xFF000000 bytes.
    hostile[2048 + 12] = 0xFF;  // asks for 4 GiB
    EXPECT_EQ(ReadAll(hostile), ERR_FILEFORMAT);
    // A size below the reader's limit but far beyond what the packed bytes
    // can hold is refused as well, before memory is set aside for it.
    Bytes amplified = file;
    // A top byte of 0x0C gives 0x0C000000, which is 201,326,592 bytes.
    amplified[2048 + 12] = 0x0C;  // 200 MiB from a few bytes
    EXPECT_EQ(ReadAll(amplified), ERR_FILEFORMAT);
    Bytes corrupt = file;
    // The payload starts at 2048 + 16. Any error code is accepted, since the damage may surface in
    // unpacking or in parsing.
    corrupt[2048 + 16 + 10] ^= 0xFF;  // inside the zlib stream
    EXPECT_NE(ReadAll(corrupt), 0);
}

// Each prefix, from empty to one byte short, must fail in both layouts. The full file must then
// succeed, so the failures come from the cut alone.
TEST_F(Applet, EveryTruncationFailsCleanly) {
    for (bool packed : {false, true}) {
        Bytes good = FullApplet(packed).Build();
        for (size_t n = 0; n < good.size(); n++) {
            Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
            EXPECT_NE(ReadAll(cut), 0) << n;
        }
        EXPECT_EQ(ReadAll(good), 0);
    }
}

TEST_F(Applet, CorruptedBytesNeverCrash) {
    Bytes good = FullApplet(true).Build();
    // A fixed seed makes the same 400 damaged files on every run, so a failure repeats.
    uint32_t seed = 12345;
    for (int round = 0; round < 400; round++) {
        Bytes bad = good;
        // Three bytes per file are overwritten, at positions and with values taken from the
        // generator.
        for (int k = 0; k < 3; k++) {
            seed = seed * 1103515245 + 12345;
            size_t at = (seed >> 8) % bad.size();
            seed = seed * 1103515245 + 12345;
            bad[at] = static_cast<unsigned char>(seed >> 16);
        }
        ReadAll(bad);  // any result; ASan and the leak checker judge
    }
}

TEST_F(Applet, IncludeLinesAndVersions) {
    AppletWriter w;
    w.AddInclude("main.cxs", 1, 9, 1);
    w.AddInclude("lib.cxs", 10, 5, 1);
    w.AddInclude("main.cxs", 15, 100, 10);
    ASSERT_EQ(ReadAll(w.Build()), 0);
    const char *file;
    int line;
    // 12 − 10 + 1 = 3.
    EXPECT_TRUE(MapIncludeLine(applet_.get(), 12, &file, &line));
    EXPECT_STREQ(file, "lib.cxs");
    EXPECT_EQ(line, 3);
    EXPECT_TRUE(MapIncludeLine(applet_.get(), 15, &file, &line));
    EXPECT_STREQ(file, "main.cxs");
    EXPECT_EQ(line, 10);
    EXPECT_FALSE(MapIncludeLine(applet_.get(), 500, &file, &line));
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(line, 500);
    // Without a version section the applet counts as 8.0.
    EXPECT_TRUE(CheckAppletVersion(applet_.get(), 8, 0));
    // The check holds while the applet's version is at least the one asked for: 8.0 meets 8.0 and
    // 7.9, but not 8.1 or 9.0.
    EXPECT_TRUE(CheckAppletVersion(applet_.get(), 7, 9));
    EXPECT_FALSE(CheckAppletVersion(applet_.get(), 8, 1));
    EXPECT_FALSE(CheckAppletVersion(applet_.get(), 9, 0));
}

}  // namespace
