// The preferences file of the engine, written and read through the table
// codec that the dos library registers when it opens.
#include <cstdlib>

#include "engine/runtime/preferences.h"
#include "tests/io/dos/dos_fixture.h"
#include "tests/streams/whole_file_check.h"

namespace cxtest {
namespace {

// Points HOME at the fixture's folder for each test, so the preferences folder is created inside
// it, then puts HOME back the way it was.
class Preferences : public DosTest {
protected:
    // The HOME value seen at SetUp, kept only when hadHome is true.
    std::string oldHome;
    bool hadHome = false;

    void SetUp() override {
        DosTest::SetUp();
        // The comma expression records both that HOME existed and its value, before it is
        // overwritten.
        if (const char *h = getenv("HOME")) hadHome = true, oldHome = h;
        setenv("HOME", dir.c_str(), 1);
    }
    void TearDown() override {
        // When HOME was unset before the test, unsetting it again restores that state instead of
        // leaving the fixture's folder in place.
        if (hadHome) setenv("HOME", oldHome.c_str(), 1);
        else unsetenv("HOME");
        DosTest::TearDown();
    }
    // Pushes {volume = 48, [1] = "first"}, so both a string key and a number key go through the
    // codec.
    void PushSample() {
        lua_newtable(L);
        lua_pushstring(L, "volume");
        lua_pushnumber(L, 48);
        lua_settable(L, -3);
        lua_pushnumber(L, 1);
        lua_pushstring(L, "first");
        lua_settable(L, -3);
    }
};

TEST_F(Preferences, SaveAndLoadRoundTrip) {
    lua_settop(L, 0);
    PushSample();
    // Index -1 is the table PushSample just left on top; 0 means the file was written.
    ASSERT_EQ(SavePrefsFile(L, -1, "my.applet"), 0);
    // The file lives under HOME, which SetUp pointed at dir.
    const std::string bytes = Get(".calyxtone-data/preferences/my.applet");
    // At least the four-byte magic plus the table body's end byte: 4 + 1 = 5.
    ASSERT_GE(bytes.size(), 5u);
    EXPECT_EQ(bytes.substr(0, 4), "PRFS");
    EXPECT_EQ(bytes.back(), '\0');  // the table body's end byte
    // Nothing is left beside it.
    EXPECT_EQ(Shell("ls -A '" + dir + "/.calyxtone-data/preferences'"), "my.applet");

    // The stack is cleared so the loaded table is the only value on it.
    lua_settop(L, 0);
    ASSERT_EQ(LoadPrefsFile(L, "my.applet"), 0);
    ASSERT_EQ(lua_gettop(L), 1);
    ASSERT_TRUE(lua_istable(L, 1));
    // Field gives the string form of the value, so the number 48 reads as "48".
    EXPECT_EQ(Field(1, "volume"), "48");
    // The number key 1 is looked up the same way it was stored.
    lua_pushnumber(L, 1);
    lua_gettable(L, 1);
    EXPECT_EQ(Str(-1), "first");
}

TEST_F(Preferences, MissingForeignOrDamagedFilesGiveAnEmptyTable) {
    // Succeeds only when the load returns 0, leaves exactly one table and lua_next finds no first
    // key in it.
    auto loadsEmpty = [&](const char *id) {
        lua_settop(L, 0);
        if (LoadPrefsFile(L, id) != 0 || lua_gettop(L) != 1 || !lua_istable(L, 1)) return false;
        lua_pushnil(L);
        return lua_next(L, 1) == 0;
    };
    // No preferences folder exists yet, so the file is missing.
    EXPECT_TRUE(loadsEmpty("never.saved"));
    // The folder must exist before Put can place files in it.
    ASSERT_EQ(system(("mkdir -p '" + dir + "/.calyxtone-data/preferences'").c_str()), 0);
    // A file that starts with something other than the "PRFS" magic.
    Put(".calyxtone-data/preferences/foreign", "CXT0\0");
    EXPECT_TRUE(loadsEmpty("foreign"));
    // "PRFS", then a string item whose length field says 5 while only "ab" follows; the explicit
    // size 11 keeps the embedded zero bytes.
    Put(".calyxtone-data/preferences/cut", std::string("PRFS\x03\x00\x00\x00\x05" "ab", 11));
    EXPECT_TRUE(loadsEmpty("cut"));
    EXPECT_TRUE(loadsEmpty(nullptr));  // no running applet, no identifier
}

TEST_F(Preferences, UnusableIdentifiersAndAMissingCodecWriteNothing) {
    lua_settop(L, 0);
    PushSample();
    // Each identifier is turned down without an error: an empty one, a parent-folder reference and
    // one holding a separator.
    for (const char *id : {"", "..", "a/b"}) EXPECT_EQ(SavePrefsFile(L, 1, id), 0) << id;
    // Not even the preferences folder was created.
    EXPECT_EQ(Shell("ls -A '" + dir + "'"), "");
    // The hooks are copied by value so they can be put back after being cleared.
    const cxTableCodecHooks saved = *GetTableCodecHooks();
    SetTableCodecHooks(nullptr);
    EXPECT_EQ(SavePrefsFile(L, 1, "x"), 0);
    EXPECT_EQ(Shell("ls -A '" + dir + "'"), "");
    // Restores the codec so the fixture's later tests still have it.
    SetTableCodecHooks(&saved);
}

TEST_F(Preferences, AFailedWriteKeepsThePreviousFile) {
    lua_settop(L, 0);
    PushSample();
    ASSERT_EQ(SavePrefsFile(L, 1, "keep"), 0);
    const std::string good = Get(".calyxtone-data/preferences/keep");
    // A key the encoding refuses (a table) fails the write.
    lua_newtable(L);
    // The inner table is the key and 1 is its value; the sample stays at index 1, so this outer
    // table is at index 2.
    lua_newtable(L);
    lua_pushnumber(L, 1);
    lua_settable(L, -3);
    EXPECT_EQ(SavePrefsFile(L, 2, "keep"), ERR_WRONGUSAGE);
    // The earlier contents survive, and no other file is left beside them.
    EXPECT_EQ(Get(".calyxtone-data/preferences/keep"), good);
    EXPECT_EQ(Shell("ls -A '" + dir + "/.calyxtone-data/preferences'"), "keep");
}

// Preferences that cannot be written whole leave the file they were to
// replace as it was.
TEST_F(Preferences, AFailedSaveKeepsTheOldFile) {
    // Relative to HOME, the place SavePrefsFile writes to.
    const std::string file = ".calyxtone-data/preferences/big.applet";
    CheckWholeFileWriters({{"SavePrefsFile", file.c_str(), ERR_WRITE, [&](const std::string &path) {
                                // The checker passes the full target path; stripping the relative
                                // file and its slash leaves the folder to use as HOME. For
                                // "/x/.calyxtone-data/preferences/big.applet" that is "/x".
                                setenv("HOME", path.substr(0, path.size() - file.size() - 1).c_str(), 1);
                                lua_settop(L, 0);
                                lua_newtable(L);
                                lua_pushstring(L, "notes");
                                // A 20,000-byte value makes the encoded file large.
                                lua_pushstring(L, std::string(20000, 'n').c_str());
                                lua_settable(L, -3);
                                return SavePrefsFile(L, 1, "big.applet");
                            }}});
}

}  // namespace
}  // namespace cxtest
