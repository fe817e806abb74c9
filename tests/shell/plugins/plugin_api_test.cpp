// The API table handed to plug-ins, called the way a plug-in calls it:
// the runtime library's files through the stream layer, the libraries the
// player carries, the player's own services, and the slots that wait for
// other subsystems.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <jpeglib.h>
#include <zlib.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "engine/vm/lauxlib.h"
#include "streams/memory_name.h"
#include "include/calyxtone/cxplugin.h"
#include "shell/plugins/plugin_loader.h"
#include "tests/shell/test_files.h"
#include "tests/streams/whole_file_check.h"

namespace {

// A shorthand, so each test reads the table the way a plug-in receives it.
const cxPluginApi *Api() { return GetPluginApi(); }

TEST(PluginApi, VersionAndTables) {
    const cxPluginApi *api = Api();
    // Version 8 revision 0, which is also what CheckAppletVersion accepts in SystemServices.
    EXPECT_EQ(api->version, 8);
    EXPECT_EQ(api->revision, 0);
    const void *tables[] = {api->runtime, api->system,       api->files, api->graphics, api->audio,  api->requesters,
                            api->fonts,   api->freetype,     api->vm,    api->builtinFonts, api->zlib, api->jpeg,
                            api->plugins, api->digest,       api->unicode, api->locale};
    // Every sub-table must be present, including those whose slots still wait for their subsystem.
    for (const void *t : tables) EXPECT_NE(t, nullptr);
    EXPECT_EQ(api->runtime->end, nullptr);
    // The library slots must point at the very functions the player links, so plug-ins and player
    // share one copy of the VM, FreeType, zlib and libjpeg.
    EXPECT_EQ(api->vm->luaG_runerror, &luaG_runerror);
    EXPECT_EQ(api->vm->lua_gettop, &lua_gettop);
    EXPECT_EQ(api->freetype->FT_MulFix, &FT_MulFix);
    EXPECT_EQ(api->zlib->crc32, &crc32);
    EXPECT_EQ(api->jpeg->jpeg_std_error, &jpeg_std_error);
    // Three built-in font slots: each has a null face and a zero size.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(api->builtinFonts->faces[i], nullptr) << "no faces until the text subsystem ships them";
        EXPECT_EQ(api->builtinFonts->sizes[i], 0u);
    }
}

TEST(PluginApi, RuntimeFilesGoThroughTheStreamLayer) {
    const cxApiRuntime *rt = Api()->runtime;
    static const char kData[] = "0123456789abcdef";
    char name[CX_MEMORY_NAME_MAX];
    // The memory block gets a file name so that FOpen reaches it through the stream layer. Such a
    // file has no descriptor, so FileNo answers -1.
    ASSERT_TRUE(MakeMemoryName(name, sizeof name, kData, 16));
    FILE *f = rt->FOpen(name, "rb");
    ASSERT_NE(f, nullptr) << "a memory block is a file of the stream layer";
    EXPECT_EQ(rt->FileNo(f), -1);
    char buf[8] = {};
    EXPECT_EQ(rt->FRead(buf, 1, 4, f), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    // Offset 10 of "0123456789abcdef" is 'a', and reading it moves the position on to 11.
    EXPECT_EQ(rt->FSeek(f, 10, SEEK_SET), 0);
    EXPECT_EQ(rt->FGetC(f), 'a');
    EXPECT_EQ(rt->FTell(f), 11);
    cxPluginStat st;
    // A pattern is written first, so the test can tell whether FStat wrote this word.
    st.reserved = 0xA5A5A5A5u;
    EXPECT_EQ(rt->FStat(f, &st), 0);
    EXPECT_EQ(st.sizeLow, 16u);
    EXPECT_EQ(st.reserved, 0xA5A5A5A5u) << "the first word is left alone";
    EXPECT_EQ(rt->FClose(f), 0);
    // The name is released only after the stream is closed.
    ReleaseMemoryName(kData, 16);

    cxtest::TempDir dir;
    const std::string path = dir.Path("rt.txt");
    // Neither "r" nor "r+" opens a file that does not exist.
    EXPECT_EQ(rt->FOpen(path.c_str(), "r"), nullptr);
    EXPECT_EQ(rt->FOpen(path.c_str(), "r+"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(path)) << "\"r+\" does not create";
    f = rt->FOpen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // FPutS answers 1 here on success.
    EXPECT_EQ(rt->FPutS("line one\n", f), 1);
    EXPECT_EQ(rt->FClose(f), 0);
    f = rt->FOpen(path.c_str(), "a");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(rt->FWrite("two\n", 1, 4, f), 4u);
    rt->FClose(f);
    f = rt->FOpen(path.c_str(), "r");
    char line[32];
    ASSERT_NE(rt->FGetS(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "line one\n");
    ASSERT_NE(rt->FGetS(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "two\n");
    rt->FClose(f);
    f = rt->FOpen(path.c_str(), "w+");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(rt->FStat(f, &st), 0);
    EXPECT_EQ(st.sizeLow, 0u) << "\"w+\" empties the file";
    rt->FClose(f);

    cxPluginStat ds{};
    EXPECT_EQ(rt->Stat(dir.path().c_str(), &ds), 0);
    EXPECT_TRUE(ds.flags & CX_STAT_DIRECTORY);
    EXPECT_TRUE(ds.flags & CX_STAT_OWNER_READ);
    // Mode 0640 must map to exactly these three flags, with no directory flag and no others.
    chmod(path.c_str(), 0640);
    EXPECT_EQ(rt->Stat(path.c_str(), &ds), 0);
    EXPECT_EQ(ds.flags, CX_STAT_OWNER_READ | CX_STAT_OWNER_WRITE | CX_STAT_GROUP_READ);
    EXPECT_EQ(rt->Stat(dir.Path("none").c_str(), &ds), -1);

    double diff = 0;
    // DiffTime stores 10 - 4 = 6 through its first argument instead of returning it.
    rt->DiffTime(&diff, 10, 4);
    EXPECT_EQ(diff, 6);
    // The time slots in the plug-ins' time_t.
    cxPluginTime now = 0;
    // Time both returns the time and stores it through the pointer.
    EXPECT_EQ(rt->Time(&now), now);
    EXPECT_GT(now, cxPluginTime{1700000000});
    cxPluginTimeval tv{};
    EXPECT_EQ(rt->GetTimeOfDay(&tv, nullptr), 0);
    // GetTimeOfDay must land within a minute after Time's reading.
    EXPECT_GE(tv.tv_sec, now);
    EXPECT_LT(tv.tv_sec, now + 60);
    const cxPluginTime day = 86400 * 365;
    // 86400 × 365 seconds is early in 1971 in UTC, so tm_year, which counts from 1900, is 71.
    struct tm *tm = rt->GmTime(&day);
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ(tm->tm_year, 71);
    tm = rt->LocalTime(&now);
    ASSERT_NE(tm, nullptr);
    // MkTime on LocalTime's fields must give back the same time.
    EXPECT_EQ(rt->MkTime(tm), now);
    EXPECT_NE(rt->CTime(&now), nullptr);
    rt->SetErrno(42);
    EXPECT_EQ(rt->GetErrno(), 42);
    // Both errno location slots must answer the same address.
    EXPECT_EQ(rt->ErrnoLocation(), rt->ErrnoLocation2());
    EXPECT_EQ(rt->StdOut(), stdout);
    EXPECT_EQ(rt->StrICmp("ABC", "abc"), 0);
}

TEST(PluginApi, CarriedLibrariesWork) {
    const cxPluginApi *api = Api();
    // zlib
    const std::string text(1000, 'z');
    // packedSize is passed in as the buffer's capacity and comes back as the packed length. 1000
    // copies of one byte fit well within 200.
    unsigned long packedSize = 200;
    std::vector<unsigned char> packed(packedSize);
    ASSERT_EQ(api->zlib->compress2(packed.data(), &packedSize, reinterpret_cast<const unsigned char *>(text.data()),
                                   text.size(), 9),
              Z_OK);
    std::vector<unsigned char> back(text.size());
    unsigned long backSize = back.size();
    ASSERT_EQ(api->zlib->uncompress(back.data(), &backSize, packed.data(), packedSize), Z_OK);
    EXPECT_EQ(std::string(back.begin(), back.end()), text);

    // libjpeg: an 8x8 grey square to memory and back
    jpeg_compress_struct c{};
    jpeg_error_mgr cerr{};
    c.err = api->jpeg->jpeg_std_error(&cerr);
    api->jpeg->jpeg_CreateCompress(&c, JPEG_LIB_VERSION, sizeof c);
    unsigned char *jpeg = nullptr;
    unsigned long jpegSize = 0;
    api->jpeg->jpeg_mem_dest(&c, &jpeg, &jpegSize);
    c.image_width = 8;
    c.image_height = 8;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    api->jpeg->jpeg_set_defaults(&c);
    api->jpeg->jpeg_set_quality(&c, 90, TRUE);
    api->jpeg->jpeg_start_compress(&c, TRUE);
    unsigned char row[8] = {128, 128, 128, 128, 128, 128, 128, 128};
    unsigned char *rows[1] = {row};
    for (int y = 0; y < 8; y++) api->jpeg->jpeg_write_scanlines(&c, rows, 1);
    api->jpeg->jpeg_finish_compress(&c);
    api->jpeg->jpeg_destroy_compress(&c);
    // jpegSize is filled in by the memory destination once compression finishes.
    ASSERT_GT(jpegSize, 0u);
    jpeg_decompress_struct d{};
    jpeg_error_mgr derr{};
    d.err = api->jpeg->jpeg_std_error(&derr);
    api->jpeg->jpeg_CreateDecompress(&d, JPEG_LIB_VERSION, sizeof d);
    api->jpeg->jpeg_mem_src(&d, jpeg, jpegSize);
    EXPECT_EQ(api->jpeg->jpeg_read_header(&d, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(d.image_width, 8u);
    api->jpeg->jpeg_destroy_decompress(&d);
    // The buffer made by jpeg_mem_dest is the caller's, and is released with free.
    free(jpeg);

    // FreeType
    FT_Library library = nullptr;
    ASSERT_EQ(api->freetype->FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    // Four bytes of junk are no font, so opening them must fail with a non-zero code.
    EXPECT_NE(api->freetype->FT_New_Memory_Face(library, reinterpret_cast<const unsigned char *>("junk"), 4, 0, &face),
              0);
    // FT_MulFix works in 16.16 fixed point, so 3.0 × 2.0 gives 6.0, which is 6 << 16.
    EXPECT_EQ(api->freetype->FT_MulFix(3 << 16, 2 << 16), 6 << 16);
    EXPECT_EQ(api->freetype->FT_Done_FreeType(library), 0);
}

TEST(PluginApi, SystemServices) {
    const cxApiSystem *sys = Api()->system;
    // A zero-size request gives null. With flag 1, the 16-byte block must read 0 at its last byte.
    EXPECT_EQ(sys->AllocMem(0, 1), nullptr);
    auto *p = static_cast<unsigned char *>(sys->AllocMem(16, 1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[15], 0);
    sys->FreeMem(p);

    // 900000 + 200000 µs carries into seconds, so 5.9 + 1.2 = 7.1. SubTime then restores 5.9.
    cxPluginTimeVal a{5, 900000}, b{1, 200000};
    sys->AddTime(&a, &b);
    EXPECT_EQ(a.seconds, 7);
    EXPECT_EQ(a.microseconds, 100000);
    sys->SubTime(&a, &b);
    EXPECT_EQ(a.seconds, 5);
    EXPECT_EQ(a.microseconds, 900000);
    EXPECT_EQ(sys->CmpTime(&a, &b), 1);
    EXPECT_EQ(sys->CmpTime(&b, &b), 0);
    char date[32];
    // The date string is 20 characters long for both times.
    EXPECT_EQ(sys->GetDateString(date, sizeof date, 0), 20u);
    // 21 January 2038, past a 32-bit time_t: the date, not a wrapped one.
    EXPECT_EQ(sys->GetDateString(date, sizeof date, 2147688000), 20u);

    void *m = sys->CreateMutex();
    ASSERT_NE(m, nullptr);
    sys->LockMutex(m);
    sys->LockMutex(m);  // recursive
    sys->UnlockMutex(m);
    sys->UnlockMutex(m);
    sys->FreeMutex(m);

    // The %s in the format is filled from the detail set next, giving "Plug-in failure here!".
    int code = sys->RegisterErrorCode("Plug-in failure %s!");
    EXPECT_GE(code, 1630);
    sys->SetErrorDetail("here");
    char text[64];
    EXPECT_STREQ(sys->GetErrorText(code, text, sizeof text), "Plug-in failure here!");
    FreeCustomErrors();

    char folder[1024];
    // Folder kind 3 lies under the user's data folder and kind 1 is /tmp. Kind 9 is unknown and
    // gives ERR_ARGS. A 1-byte buffer fits no path and gives ERR_INTERNAL.
    ASSERT_EQ(sys->GetSystemFolder(3, folder, sizeof folder), 0);
    EXPECT_NE(std::string(folder).find("/.calyxtone-data"), std::string::npos);
    EXPECT_EQ(sys->GetSystemFolder(1, folder, sizeof folder), 0);
    EXPECT_STREQ(folder, "/tmp");
    EXPECT_EQ(sys->GetSystemFolder(9, folder, sizeof folder), ERR_ARGS);
    EXPECT_EQ(sys->GetSystemFolder(0, folder, 1), ERR_INTERNAL);
    unsigned char random[64] = {};
    EXPECT_EQ(sys->GetRandomBytes(random, sizeof random), 0);
    EXPECT_EQ(sys->CheckAppletVersion(8, 0), 1);
    // A revision above the table's revision 0 is refused.
    EXPECT_EQ(sys->CheckAppletVersion(8, 1), 0);
    EXPECT_LT(sys->CompareStrings("a", "B", 0), 0);
    EXPECT_EQ(sys->GetStartupOption("QUIET"), nullptr);
}

TEST(PluginApi, SlotsWaitingForOtherSubsystemsAnswerClearly) {
    const cxPluginApi *api = Api();
    EXPECT_EQ(api->system->PostSystemEvent(nullptr, 1, nullptr), ERR_WRONGUSAGE) << "code 1 needs its function";
    EXPECT_EQ(api->system->RegisterEventType("x", 0, nullptr, 0), 0);
    EXPECT_EQ(api->system->FindEventType("x", nullptr), -1);
    EXPECT_EQ(api->system->RegisterAudioAdapter(nullptr, 0, nullptr), ERR_WRONGUSAGE);
    EXPECT_EQ(api->graphics->GetBrushARGB(nullptr, nullptr, nullptr), nullptr);
    // The numbers are checked as the graphics slots answer them now.
    EXPECT_EQ(api->graphics->GetDefaultPixelFormat(), 10);
    EXPECT_EQ(api->graphics->GetPixelFormatBytes(9), 3);
    EXPECT_EQ(api->audio->ReplaceSampleData(nullptr, nullptr, nullptr, 0, 0, 0, 0), ERR_WRONGUSAGE);
    // 33 bytes hold 32 hex digits plus the terminator. The "x" shows that Md5 overwrote the
    // buffer.
    char md5[33] = "x";
    ASSERT_EQ(api->digest->Md5("a", 1, md5), 0);
    // The well-known MD5 of "a".
    EXPECT_STREQ(md5, "0cc175b9c0f1b6a831c399e269772661");
}

TEST(PluginApi, IconServices) {
    const cxApiGraphics *g = Api()->graphics;
    // The out values are preset to non-null values, so the checks prove the failing calls reset
    // them.
    void *list = reinterpret_cast<void *>(1);
    int count = -1;
    const cxPluginObjectID missing{5, nullptr};
    EXPECT_EQ(g->GetIconImages(&missing, &list, &count), ERR_FINDICON);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
    uint32_t *argb = reinterpret_cast<uint32_t *>(1);
    EXPECT_EQ(g->GetIconImage(&missing, 16, 16, &argb), ERR_FINDICON);
    EXPECT_EQ(argb, nullptr);
    EXPECT_EQ(g->GetIconImage(nullptr, 16, 16, &argb), ERR_WRONGUSAGE);
    // no application icon was set up
    EXPECT_EQ(g->GetAppIconList(&list, &count), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
    // A null list must be accepted without harm.
    g->FreeIconImages(nullptr);
}

// A plug-in's copy replaces the file whole or keeps it, on every road.
TEST(PluginApi, CopyFileReplacesWholeOrKeepsTheOldFileOnEveryRoad) {
    const cxApiFiles *files = Api()->files;
    cxtest::TempDir dir;
    cxtest::WriteBytes(dir.Path("src.bin"), cxtest::Ramp(20000));
    // CopyFile is run through the shared whole-file writer checks with ERR_WRITE as its expected
    // failure code, copying the 20000-byte ramp written above.
    cxtest::CheckWholeFileWriters({{"CopyFile", "copy.bin", ERR_WRITE, [&](const std::string &path) {
                                        return files->CopyFile(dir.Path("src.bin").c_str(), path.c_str(), nullptr);
                                    }}});
}

TEST(PluginApi, FileServices) {
    const cxApiFiles *files = Api()->files;
    cxtest::TempDir dir;
    char folder[64] = "some/dir";
    // AddPart inserts the separator, and answers 1 when the result fits.
    EXPECT_EQ(files->AddPart(folder, "file.txt", sizeof folder), 1);
    EXPECT_STREQ(folder, "some/dir/file.txt");
    char small[10] = "abc/";
    // When the result would not fit, AddPart answers 0 and leaves the buffer unchanged.
    EXPECT_EQ(files->AddPart(small, "toolongname", sizeof small), 0);
    EXPECT_STREQ(small, "abc/");
    // '/', ':' and '\\' all count as separators, so only what follows the last one is kept.
    EXPECT_STREQ(files->FilePart("a/b:c\\d.txt"), "d.txt");

    cxtest::WriteText(dir.Path("src.bin"), "payload");
    ASSERT_EQ(files->CopyFile(dir.Path("src.bin").c_str(), dir.Path("copy.bin").c_str(), nullptr), 0);
    void *data = nullptr;
    size_t length = 0;
    ASSERT_EQ(files->ReadWholeFile(dir.Path("copy.bin").c_str(), nullptr, &data, &length), 0);
    EXPECT_EQ(std::string(static_cast<char *>(data), length), "payload");
    // The data from ReadWholeFile belongs to the caller, who releases it with free.
    free(data);
    EXPECT_EQ(files->ReadWholeFile(dir.Path("none").c_str(), nullptr, &data, &length), ERR_READFILE);
    EXPECT_EQ(files->DeleteFile(dir.Path("none").c_str()), ERR_DELETEFILE);
    EXPECT_EQ(files->MakeDirectory(dir.Path("sub").c_str()), 0);
    cxPluginStat st{};
    // ExaminePath answers 1 for a path that exists, not 0.
    EXPECT_EQ(files->ExaminePath(dir.Path("sub").c_str(), &st), 1);
    EXPECT_TRUE(st.flags & CX_STAT_DIRECTORY);
    EXPECT_EQ(files->RenameFile(dir.Path("copy.bin").c_str(), dir.Path("moved.bin").c_str()), 0);
    EXPECT_EQ(files->DeleteFile(dir.Path("moved.bin").c_str()), 0);
    char temp[256];
    ASSERT_EQ(files->MakeTempFile(temp, sizeof temp), 0);
    EXPECT_EQ(files->DeleteFile(temp), 0);
}

TEST(PluginApi, LocksExamineAndListAFolder) {
    const cxApiFiles *files = Api()->files;
    cxtest::TempDir dir;
    cxtest::WriteText(dir.Path("one.txt"), "1");
    cxtest::WriteText(dir.Path("two.txt"), "22");
    ASSERT_EQ(files->MakeDirectory(dir.Path("sub").c_str()), 0);
    // Locking a path that does not exist gives null.
    EXPECT_EQ(files->LockPath(dir.Path("missing").c_str(), 1, nullptr), nullptr);

    void *lock = files->LockPath(dir.path().c_str(), 1, nullptr);
    ASSERT_NE(lock, nullptr);
    cxPluginStat st{};
    ASSERT_EQ(files->ExamineLock(lock, &st), 0);
    EXPECT_TRUE(st.flags & CX_STAT_DIRECTORY);
    char path[1024];
    ASSERT_EQ(files->GetLockPath(lock, path, sizeof path), 1);
    // GetLockPath answers 1 when the path fits and 0 when it does not.
    EXPECT_EQ(files->GetLockPath(lock, path, 2), 0) << "a path that does not fit";
    std::set<std::string> seen;
    char name[256];
    int folder = -1;
    while (files->NextLockEntry(lock, name, sizeof name, &folder)) seen.insert(name + std::string(folder ? "/" : ""));
    EXPECT_EQ(seen, (std::set<std::string>{"one.txt", "two.txt", "sub/"}));
    // Once the entries run out, asking again still answers 0.
    EXPECT_EQ(files->NextLockEntry(lock, name, sizeof name, &folder), 0);
    files->UnlockPath(lock);

    // A file locks and examines, but has no entries.
    lock = files->LockPath(dir.Path("two.txt").c_str(), 1, nullptr);
    ASSERT_NE(lock, nullptr);
    ASSERT_EQ(files->ExamineLock(lock, &st), 0);
    EXPECT_EQ(st.sizeLow, 2u);
    EXPECT_FALSE(st.flags & CX_STAT_DIRECTORY);
    EXPECT_EQ(files->NextLockEntry(lock, name, sizeof name, &folder), 0);
    files->UnlockPath(lock);
    // Unlocking null must be harmless.
    files->UnlockPath(nullptr);
}

TEST(PluginApi, DigestsAndUnicode) {
    const cxApiDigest *dg = Api()->digest;
    size_t n = 0;
    char *b64 = dg->Base64Encode("hello", 5, &n);
    ASSERT_NE(b64, nullptr);
    EXPECT_STREQ(b64, "aGVsbG8=");
    EXPECT_EQ(n, 8u);
    // n serves as both input and output: the encoded length goes in and the decoded length comes
    // back.
    void *raw = dg->Base64Decode(b64, n, &n);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(std::string(static_cast<char *>(raw), n), "hello");
    free(raw);
    free(b64);
    // A bad character, a lone character, a trailing character and excess padding must each give
    // null.
    for (const char *bad : {"aGV*bG8=", "a", "aGVsbG8=x", "aG==="}) EXPECT_EQ(dg->Base64Decode(bad, strlen(bad), &n), nullptr) << bad;
    EXPECT_EQ(dg->Crc32(0, "hello", 5), 0x3610a686u);
    // An empty or negative length gives 0xFFFFFFFF rather than the CRC of no data.
    EXPECT_EQ(dg->Crc32(0, "hello", 0), 0xFFFFFFFFu);
    EXPECT_EQ(dg->Crc32(0, "hello", -3), 0xFFFFFFFFu);

    const cxApiUnicode *u = Api()->unicode;
    EXPECT_EQ(u->Utf8Length("a\xc3\xa9z"), 3);
    // A byte that starts no valid sequence makes the length -1.
    EXPECT_EQ(u->Utf8Length("a\xff"), -1);
    EXPECT_EQ(u->NCompareNoCase("\xc3\x84" "BCx", "\xc3\xa4" "bcy", 3), 0);
    // The first three characters agree without regard to case, but the fourth, x against y, does
    // not.
    EXPECT_NE(u->NCompareNoCase("\xc3\x84" "BCx", "\xc3\xa4" "bcy", 4), 0);
    EXPECT_EQ(u->ToUpper(0xE9), 0xC9u);
    EXPECT_TRUE(u->IsAlpha(0xE9));
    char enc[5];
    EXPECT_EQ(u->EncodeChar(enc, 0x20AC), 3);
    EXPECT_EQ(u->Validate("\xe2\x82\xac", 3), 1);
    // A sequence cut short is invalid.
    EXPECT_EQ(u->Validate("\xe2\x82", 2), 0);
}

TEST(PluginApi, LocaleFromTheEnvironment) {
    const char *saved[3];
    const char *names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string keep[3];
    // All three variables are saved and cleared so LANG alone decides. They are put back, or
    // removed again, at the end.
    for (int i = 0; i < 3; i++) {
        saved[i] = getenv(names[i]);
        if (saved[i]) keep[i] = saved[i];
        unsetenv(names[i]);
    }
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_STREQ(Api()->locale->GetLanguage(), "de");
    EXPECT_STREQ(Api()->locale->GetCountry(), "DE");
    setenv("LANG", "C", 1);
    // The "C" locale gives "en" and an empty country.
    EXPECT_STREQ(Api()->locale->GetLanguage(), "en");
    EXPECT_STREQ(Api()->locale->GetCountry(), "");
    for (int i = 0; i < 3; i++) {
        if (saved[i]) setenv(names[i], keep[i].c_str(), 1);
        else unsetenv(names[i]);
    }
}

// A bare VM state for each test, closed when the fixture is destroyed.
struct VmTable : ::testing::Test {
    lua_State *L = lua_open();
    ~VmTable() override { lua_close(L); }
};

TEST_F(VmTable, ObjectIdReadersTakeNumbersAndHandles) {
    // Static, because a lambda that captures nothing converts to a lua_CFunction, and so must find
    // its output here.
    static cxPluginObjectID seen[3];
    auto reader = [](lua_State *S) -> int {
        const cxApiVM *vm = GetPluginApi()->vm;
        vm->GetObjectIDArg(S, 1, &seen[0]);
        vm->GetObjectIDArg(S, 2, &seen[1]);
        vm->GetOptObjectIDArg(S, 3, &seen[2]);
        // Called last, so a crash here would show up even though the three readings above have
        // already passed.
        vm->GetObjectIDArg(S, 1, nullptr);  // a null out pointer is harmless
        return 0;
    };
    int anchor = 0;
    lua_pushcfunction(L, reader);
    lua_pushnumber(L, 17);
    lua_pushlightuserdata(L, &anchor);
    ASSERT_EQ(lua_pcall(L, 2, 0, 0), 0);
    EXPECT_EQ(seen[0].number, 17);
    EXPECT_EQ(seen[0].pointer, nullptr);
    // A light userdata fills only the pointer. The missing optional third argument leaves both
    // fields zero.
    EXPECT_EQ(seen[1].number, 0);
    EXPECT_EQ(seen[1].pointer, &anchor);
    EXPECT_EQ(seen[2].number, 0);
    EXPECT_EQ(seen[2].pointer, nullptr);

    lua_pushcfunction(L, reader);
    lua_pushstring(L, "brush");
    lua_pushnumber(L, 1);
    // A text where an object ID is expected fails with ERR_NUMEXPECTED, and the error number read
    // afterwards is 1.
    EXPECT_EQ(lua_pcall(L, 2, 0, 0), ERR_NUMEXPECTED);
    EXPECT_EQ(GetErrorNumber(), 1);
}

TEST_F(VmTable, BufferSlotsBuildStrings) {
    auto build = [](lua_State *S) -> int {
        const cxApiVM *vm = GetPluginApi()->vm;
        cxLuaBuffer b;
        vm->luaL_buffinit(S, &b);
        // 3000 × "abc" is 9000 bytes, and luaL_addvalue appends the "!" on top of the stack, so
        // the result is 9001 bytes with '!' at index 9000.
        for (int i = 0; i < 3000; i++) vm->luaL_addstring(&b, "abc");
        vm->lua_pushstring(S, "!");
        vm->luaL_addvalue(&b);
        vm->luaL_pushresult(&b);
        return 1;
    };
    lua_pushcfunction(L, build);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    EXPECT_EQ(lua_strlen(L, -1), 9001u);
    EXPECT_EQ(lua_tostring(L, -1)[9000], '!');
    auto fileName = [](lua_State *S) -> int {
        // A plain relative file name comes back from GetFileNameArg unchanged.
        GetPluginApi()->vm->lua_pushstring(S, GetPluginApi()->vm->GetFileNameArg(S, 1));
        return 1;
    };
    lua_pushcfunction(L, fileName);
    lua_pushstring(L, "pics/a.png");
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "pics/a.png");
}

}  // namespace
