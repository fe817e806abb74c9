/*
 * Checks the X11 back-end's pure helpers with no X server: keysym translation, modifier keys and
 * their qualifier bits, decoding a dropped text/uri-list into NUL-separated paths, a borderless
 * window's edge hit test and sizing rectangle, and loading library functions at run time. Each
 * test feeds fixed input and compares against literal expected values, so the tables here are the
 * contract for those functions.
 */
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "window/x11/x11_input.h"
#include "window/x11/x11_window.h"

// Each case gives the keysym and its unshifted keysym; key follows the keysym and raw the
// unshifted one, so XK_exclam over XK_1 yields '!' and '1', and XK_A over XK_a yields 'A' and 'A'.
TEST(X11Keys, TranslationTable) {
    struct Case {
        KeySym sym, unshifted;
        int key, raw;
    } cases[] = {
        {XK_Escape, XK_Escape, 275, 275},   {XK_BackSpace, XK_BackSpace, 271, 271},
        {XK_Tab, XK_Tab, 272, 272},         {XK_Return, XK_Return, 274, 274},
        {XK_KP_Enter, XK_KP_Enter, 273, 273}, {XK_Delete, XK_Delete, 277, 277},
        {XK_Up, XK_Up, 256, 256},           {XK_Left, XK_Left, 259, 259},
        {XK_Help, XK_Help, 260, 260},       {XK_Insert, XK_Insert, 280, 280},
        {XK_Page_Up, XK_Page_Up, 283, 283}, {XK_Page_Down, XK_Page_Down, 284, 284},
        {XK_Print, XK_Print, 285, 285},     {XK_Pause, XK_Pause, 286, 286},
        {XK_Home, XK_Home, 281, 281},       {XK_End, XK_End, 282, 282},
        {XK_F1, XK_F1, 261, 261},           {XK_F10, XK_F10, 270, 270},
        {XK_F11, XK_F11, 278, 278},         {XK_F12, XK_F12, 279, 279},
        {XK_F13, XK_F13, 287, 287},         {XK_F16, XK_F16, 290, 290},
        {XK_space, XK_space, 276, 276},     {XK_KP_0, XK_KP_Insert, '0', 291},
        {XK_KP_9, XK_KP_Prior, '9', 300},   {XK_KP_Multiply, XK_KP_Multiply, '*', 301},
        {XK_KP_Add, XK_KP_Add, '+', 302},   {XK_KP_Subtract, XK_KP_Subtract, '-', 303},
        {XK_KP_Separator, XK_KP_Separator, ',', 304}, {XK_KP_Divide, XK_KP_Divide, '/', 305},
        {XK_a, XK_a, 'a', 'A'},             {XK_A, XK_a, 'A', 'A'},
        {XK_1, XK_1, '1', '1'},             {XK_exclam, XK_1, '!', '1'},
    };
    for (const auto &c : cases) {
        int key = -1, raw = -1;
        EXPECT_TRUE(OsTranslateKey(c.sym, c.unshifted, &key, &raw)) << c.sym;
        EXPECT_EQ(key, c.key) << "keysym " << std::hex << c.sym;
        EXPECT_EQ(raw, c.raw) << "keysym " << std::hex << c.sym;
    }
    int key, raw;
    // A keysym with no entry makes OsTranslateKey return false.
    EXPECT_FALSE(OsTranslateKey(XK_Mode_switch, XK_Mode_switch, &key, &raw));
}

// Each modifier keysym maps to a modifier index and a raw code; XK_ISO_Level3_Shift shares
// XK_Alt_R's row, 309 and CX_MOD_RALT.
TEST(X11Keys, ModifiersAndQualifiers) {
    struct Case {
        KeySym sym;
        int raw, index;
        uint32_t bit;
    } cases[] = {
        {XK_Shift_L, 306, CX_MOD_LSHIFT, 0x10000},    {XK_Shift_R, 307, CX_MOD_RSHIFT, 0x20000},
        {XK_Alt_L, 308, CX_MOD_LALT, 0x40000},        {XK_Alt_R, 309, CX_MOD_RALT, 0x80000},
        {XK_ISO_Level3_Shift, 309, CX_MOD_RALT, 0x80000}, {XK_Super_L, 310, CX_MOD_LSUPER, 0x100000},
        {XK_Super_R, 311, CX_MOD_RSUPER, 0x200000},   {XK_Control_L, 312, CX_MOD_LCONTROL, 0x400000},
        {XK_Control_R, 313, CX_MOD_RCONTROL, 0x800000},
    };
    for (const auto &c : cases) {
        int raw = 0;
        ASSERT_EQ(OsModifierOfKeySym(c.sym, &raw), c.index);
        EXPECT_EQ(raw, c.raw);
        // Only the one index is set, so the expected qualifiers are that key's bit plus
        // 0x80000000, which every case expects.
        uint8_t mods[CX_MOD_COUNT] = {};
        mods[c.index] = 1;
        EXPECT_EQ(OsQualifiersOf(mods), 0x80000000u | c.bit);
    }
    int raw;
    // A key that is no modifier gives -1.
    EXPECT_EQ(OsModifierOfKeySym(XK_a, &raw), -1);
}

namespace {
// Decodes text as a dropped list and splits the result into names; a null result gives an empty
// vector.
std::vector<std::string> Names(const std::string &text, int utf8) {
    std::vector<std::string> out;
    size_t size = 0;
    char *list = OsDecodeUriList(text.data(), text.size(), utf8, &size);
    if (!list) return out;
    // The walk stops at the first empty string, so the list's closing double NUL ends it.
    for (const char *p = list; *p; p += strlen(p) + 1) out.emplace_back(p);
    // size counts the terminators: the last two bytes must both be NUL.
    EXPECT_EQ(list[size - 1], '\0');
    EXPECT_EQ(list[size - 2], '\0');
    free(list);
    return out;
}
}  // namespace

TEST(X11Drop, UriListDecoding) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Names("file:///tmp/a%20b.png\r\nfile:///home/x/c.txt\r\n", 1), (V{"/tmp/a b.png", "/home/x/c.txt"}));
    // A "%" without two hex digits after it stays as it is.
    EXPECT_EQ(Names("file:///x/100%\nfile:///y/50%zz\nfile:///z/%4", 1), (V{"/x/100%", "/y/50%zz", "/z/%4"}));
    // Comment lines starting with '#' and empty lines are dropped; a plain path is kept as given.
    EXPECT_EQ(Names("# comment\r\n\r\n/plain/path", 1), (V{"/plain/path"}));
    // UTF-8 mode keeps the bytes; ISO-8859-1 mode converts them.
    EXPECT_EQ(Names("file:///t/%C3%A9.txt", 1), (V{"/t/\xC3\xA9.txt"}));
    // In ISO-8859-1 mode the two UTF-8 bytes C3 A9 become the single byte E9, while the three-byte
    // euro sign has no such byte and becomes one '?'.
    EXPECT_EQ(Names("file:///t/%C3%A9%E2%82%AC", 0), (V{"/t/\xE9?"}));
    EXPECT_TRUE(Names("", 1).empty());
    EXPECT_TRUE(Names("\r\n#x\n", 1).empty());
    // A NUL byte in the data ends its name, as an escaped one does: it
    // neither splits a name in two nor ends the list before the others.
    static const char kRaw[] = "file:///a/b\0junk\r\nfile:///c\r\n\0\nfile:///d%00x\n";
    // Built with an explicit length so the embedded NULs stay; only the array's own final NUL is
    // dropped.
    const std::string raw(kRaw, sizeof kRaw - 1);
    EXPECT_EQ(Names(raw, 1), (V{"/a/b", "/c", "/d"}));
    // Nor does an overlong UTF-8 NUL once converted to ISO-8859-1.
    EXPECT_EQ(Names("file:///t/\xC0\x80x\nfile:///u/%C0%80y", 0), (V{"/t/??x", "/u/??y"}));
}

// A file URI's host: this machine's names give the absolute path, another
// host's files are left out (a relative "otherhost/p" would be a different
// file here).
TEST(X11Drop, FileUrisOfThisMachineOnly) {
    using V = std::vector<std::string>;
    char host[256] = "";
    // Passing one less than the buffer keeps the last byte zero, so host stays terminated even if
    // the name is truncated.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const std::string self = host;
    const struct {
        std::string list;
        V names;
    } cases[] = {
        {"file:///tmp/x", {"/tmp/x"}},
        {"file://localhost/tmp/x", {"/tmp/x"}},
        {"FILE://LocalHost/tmp/a%20b", {"/tmp/a b"}},
        {"file://" + self + "/tmp/mine", {"/tmp/mine"}},
        {"file://otherhost/p", {}},
        {"file://otherhost/p\r\nfile:///q\r\nfile://localhost.example/r\r\n", {"/q"}},
        // a host and no path names no file
        {"file://localhost\nfile://\n", {}},
        {std::string("file://localhost\0x/etc/y\n", 25), {}},
        // what is no file URI stays as it is
        {"/plain/path\nfile:/one/slash", {"/plain/path", "file:/one/slash"}},
    };
    // One case's string is 25 bytes long so its NUL right after "localhost" is kept; the name must
    // not resume after it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(Names(c.list, 1), c.names);
    }
}

TEST(X11Borderless, EdgesAndSizingRect) {
    // The point (100, 50) is inside the window yet classifies as right and bottom.
    EXPECT_EQ(OsClassifyEdge(2, 3, 200, 100), CX_EDGE_LEFT | CX_EDGE_TOP);
    EXPECT_EQ(OsClassifyEdge(195, 50, 200, 100), CX_EDGE_RIGHT);
    EXPECT_EQ(OsClassifyEdge(100, 95, 200, 100), CX_EDGE_BOTTOM);
    EXPECT_EQ(OsClassifyEdge(100, 50, 200, 100), CX_EDGE_RIGHT | CX_EDGE_BOTTOM);
    // x, y, width, height: the right edge is at 300 and the bottom at 200.
    const int start[4] = {100, 100, 200, 100};
    int r[4];
    // Moving the right and bottom edges by (30, -20) gives a width of 230 and a height of 80, with
    // the origin unchanged.
    OsSizingRect(start, CX_EDGE_RIGHT | CX_EDGE_BOTTOM, 30, -20, r);
    EXPECT_EQ(r[0], 100);
    EXPECT_EQ(r[1], 100);
    EXPECT_EQ(r[2], 230);
    EXPECT_EQ(r[3], 80);
    // Moving left and top by (50, 10) shifts the origin to (150, 110) and shrinks the size to 150
    // by 90, so the right and bottom edges stay put.
    OsSizingRect(start, CX_EDGE_LEFT | CX_EDGE_TOP, 50, 10, r);
    EXPECT_EQ(r[0], 150);
    EXPECT_EQ(r[1], 110);
    EXPECT_EQ(r[2], 150);
    EXPECT_EQ(r[3], 90);
    // Dragged past the fixed edge: at least one pixel, the fixed edge stays.
    OsSizingRect(start, CX_EDGE_LEFT, 500, 0, r);
    EXPECT_EQ(r[0] + r[2], 300);
    EXPECT_EQ(r[2], 1);
    OsSizingRect(start, CX_EDGE_BOTTOM, 0, -500, r);
    EXPECT_EQ(r[1], 100);
    EXPECT_EQ(r[3], 1);
}

#include "window/x11/runtime_libs.h"

TEST(RuntimeLibraries, MissingFunctionWarnsAndMissingLibraryGivesNull) {
    // absent starts non-null so the test proves a missing function is overwritten with null.
    void *present = nullptr, *absent = reinterpret_cast<void *>(1);
    const cxLibFunction fns[] = {{"XFixesQueryExtension", &present}, {"XFixesNoSuchFunction", &absent}};
    static const char *const names[] = {"libXfixes.so.3", nullptr};
    testing::internal::CaptureStdout();
    void *handle = OsLoadLibraryFunctions(names, fns, 2);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(present, nullptr);
    EXPECT_EQ(absent, nullptr);
    // The missing function is reported on stdout by its own name and the library's name; the found
    // one is still stored.
    EXPECT_EQ(out, "WARNING: Library function XFixesNoSuchFunction not found in libXfixes.so.3!\n");
    dlclose(handle);

    static const char *const missing[] = {"libcx-no-such-library.so.9", nullptr};
    // With no library loaded, each requested pointer is nulled, so present starts non-null; the
    // count of 1 reads only the first entry.
    present = reinterpret_cast<void *>(1);
    EXPECT_EQ(OsLoadLibraryFunctions(missing, fns, 1), nullptr);
    EXPECT_EQ(present, nullptr);
}
