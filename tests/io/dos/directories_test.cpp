// Directory objects, listings into tables, the iterator and monitors.
#include <set>
#include <string>

#include "platform/os_files.h"
#include "tests/io/dos/dos_fixture.h"

namespace cxtest {
namespace {

// Each test starts from a folder holding the files one.txt (1 byte) and two.txt (2 bytes) and the
// folder sub, so a full listing has three entries: two files and one folder.
class Directories : public DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        Put("one.txt", "1");
        Put("two.txt", "22");
        ASSERT_EQ(Do("MakeDirectory", {Path("sub")}), 0);
    }
    // Names returned by NextDirectoryEntry until it returns nothing.
    std::multiset<std::string> Walk(int id) {
        std::multiset<std::string> names;
        // The walk ends when NextDirectoryEntry returns nothing or nil, and each call must still
        // return 0, including the one at the end.
        for (;;) {
            EXPECT_EQ(Do("NextDirectoryEntry", {id}), 0);
            if (lua_gettop(L) == 0 || lua_isnil(L, 1)) break;
            names.insert(Field(1, "name"));
        }
        return names;
    }
};

TEST_F(Directories, WalkRewindCountAndRecursion) {
    ASSERT_EQ(Do("OpenDirectory", {1, dir}), 0);
    EXPECT_EQ(Walk(1), (std::multiset<std::string>{"one.txt", "sub", "two.txt"}));
    // After the end, the object keeps returning nothing until it is rewound.
    EXPECT_TRUE(Walk(1).empty());  // still at the end
    ASSERT_EQ(Do("RewindDirectory", {1}), 0);
    EXPECT_EQ(Walk(1).size(), 3u);

    ASSERT_EQ(Do("RewindDirectory", {1}), 0);
    // One entry is taken first, so that the counts below are made in the middle of a walk.
    ASSERT_EQ(Do("NextDirectoryEntry", {1}), 0);  // in the middle of a walk
    // The second argument picks what is counted: 0 gives the two files, 1 gives the one folder,
    // and 2 gives all three entries.
    for (auto [what, n] : {std::pair{0, 2}, {1, 1}, {2, 3}}) {
        ASSERT_EQ(Do("CountDirectoryEntries", {1, what}), 0);
        EXPECT_EQ(Num(1), n) << what;
    }
    // A full three come back, including the entry taken before counting, so counting puts the walk
    // back at the start.
    EXPECT_EQ(Walk(1).size(), 3u);  // counting restarted the walk

    ASSERT_EQ(Call("OpenDirectory",
                   [&] {
                       lua_pushnumber(L, 2);
                       lua_pushstring(L, dir.c_str());
                       lua_newtable(L);
                       // With an option table whose recursive field is 0, the walk yields only the
                       // two files and leaves out sub.
                       SetTableNumber(L, "recursive", 0);
                   }),
              0);
    EXPECT_EQ(Walk(2), (std::multiset<std::string>{"one.txt", "two.txt"}));
}

TEST_F(Directories, EntriesCarryAttributes) {
    ASSERT_EQ(Do("OpenDirectory", {1, dir}), 0);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(Do("NextDirectoryEntry", {1}), 0);
        const std::string name = Field(1, "name");
        if (name == "two.txt") {
            // Fields come back as strings: type is "0" for a file and "1" for a folder, and a
            // folder has no size field at all.
            EXPECT_EQ(Field(1, "type"), "0");
            EXPECT_EQ(Field(1, "size"), "2");
        } else if (name == "sub") {
            EXPECT_EQ(Field(1, "type"), "1");
            EXPECT_EQ(Field(1, "size"), "<nil>");
        }
        // Every entry, file or folder, carries a time string of 20 characters.
        EXPECT_EQ(Field(1, "time").size(), 20u);
    }
    ASSERT_EQ(Do("GetDirectoryEntry", {1, "one.txt"}), 0);
    // A found entry comes back as its full path under the opened folder.
    EXPECT_EQ(Str(1), Path("one.txt"));
    EXPECT_EQ(Do("GetDirectoryEntry", {1, "none"}), ERR_READFILE);
    // As in virtual folders, names are looked up without regard to case and
    // with "\\" read as "/": the entry's own name comes back.
    mkdir(Path("sub/Docs").c_str(), 0755);
    Put("sub/Docs/Guide.TXT", "g");
    Put("Mixed.Case", "m");
    const std::pair<const char *, std::string> names[] = {
        {"ONE.TXT", Path("one.txt")},
        {"mixed.case", Path("Mixed.Case")},
        {"SUB\\docs\\guide.txt", Path("sub/Docs/Guide.TXT")},
        {"sub/DOCS/", Path("sub/Docs")},
    };
    for (const auto &[asked, found] : names) {
        ASSERT_EQ(Do("GetDirectoryEntry", {1, asked}), 0) << asked;
        EXPECT_EQ(Str(1), found) << asked;
    }
    EXPECT_EQ(Do("GetDirectoryEntry", {1, "sub\\none.txt"}), ERR_READFILE);
    // The error detail keeps the name as it was asked, with its backslash unchanged.
    EXPECT_EQ(Detail(), "sub\\none.txt");
}

TEST_F(Directories, Errors) {
    // A missing folder fails with ERR_LOCK2 and its path as the detail; a plain file fails with
    // ERR_NOTADIR; an unknown object number fails with ERR_FINDDIR.
    EXPECT_EQ(Do("OpenDirectory", {1, Path("missing")}), ERR_LOCK2);
    EXPECT_EQ(Detail(), Path("missing"));
    EXPECT_EQ(Do("OpenDirectory", {1, Path("one.txt")}), ERR_NOTADIR);
    EXPECT_EQ(Do("CloseDirectory", {7}), ERR_FINDDIR);
    EXPECT_EQ(Do("NextDirectoryEntry", {7}), ERR_FINDDIR);
    // No folder watching here: the object is not kept.
    EXPECT_EQ(Do("MonitorDirectory", {3, dir}), ERR_MONITORDIR);
    EXPECT_EQ(Do("CloseDirectory", {3}), ERR_FINDDIR);
}

TEST_F(Directories, ReadDirectoryTablesHoldNamesFromZero) {
    lua_settop(L, 0);
    lua_newtable(L);
    lua_newtable(L);
    // The two empty tables sit in stack slots 1 and 2: slot 1 receives file names and slot 2
    // folder names.
    const int files = lua_gettop(L) - 1, folders = lua_gettop(L);
    lua_pushstring(L, "readdirectory");
    lua_gettable(L, LUA_GLOBALSINDEX);
    lua_pushstring(L, dir.c_str());
    lua_pushvalue(L, files);
    lua_pushvalue(L, folders);
    // It takes the path and both tables and returns two numbers, the file count and then the
    // folder count.
    ASSERT_EQ(lua_pcall(L, 3, 2, 0), 0);
    EXPECT_EQ(Num(-2), 2);  // files
    EXPECT_EQ(Num(-1), 1);  // folders
    // Names are stored from index 0, not Lua's usual 1; index 2 must read as an empty string, so
    // nothing lies past the second file.
    const char *want[] = {"one.txt", "two.txt", ""};
    for (int i = 0; i < 3; i++) {
        lua_rawgeti(L, files, i);
        EXPECT_EQ(Str(-1), want[i]);
        lua_pop(L, 1);
    }
    lua_rawgeti(L, folders, 0);
    EXPECT_EQ(Str(-1), "sub");
    lua_pop(L, 1);
    // Numbers in place of the two tables fail with ERR_TABEXPECTED even though the path is
    // missing.
    EXPECT_EQ(Do("ReadDirectory", {Path("missing"), 0, 0}), ERR_TABEXPECTED);
}

// for name, attrs in DirectoryItems(path) do n = n + 1 (stop early at stopat)
const char *kItemsLoop = R"(
        LOADK 0 #0
        GETGLOBAL 1 "directoryitems"
        GETGLOBAL 2 "path"
        CALL 1 2 2
        JMP check
body:   ADD 0 0 #1
        GETGLOBAL 5 "stopat"
        EQ 0 0 5
        JMP check
        JMP done
check:  TFORLOOP 1 1
        JMP body
done:   RETURN 0 2
)";

TEST_F(Directories, ItemsIteratorReleasesItsScan) {
    const int before = OsCountOpenDescriptors();
    SetGlobal("path", dir);
    SetGlobal("stopat", -1);
    // Since stopat is -1 it never equals the counter, so the loop runs out after all three items
    // and the scan is released.
    ASSERT_EQ(RunAsm(kItemsLoop), 0);
    EXPECT_EQ(Num(1), 3);
    EXPECT_EQ(OsCountOpenDescriptors(), before);
    SetGlobal("stopat", 1);
    ASSERT_EQ(RunAsm(kItemsLoop), 0);
    // Stopping after the first item leaves the unfinished scan holding one descriptor until it is
    // collected.
    EXPECT_EQ(OsCountOpenDescriptors(), before + 1);
    // Clearing the stack drops the last references to the iterator, so the full collection can
    // finalize it and close the descriptor.
    lua_settop(L, 0);
    FullCollect();
    EXPECT_EQ(OsCountOpenDescriptors(), before);
    EXPECT_EQ(Do("DirectoryItems", {Path("missing")}), ERR_LOCK2);
}

TEST_F(Directories, VirtualFoldersFromAnEntryTree) {
    // top: a.txt (window 5..7 of the applet file), folder "Pics" with b.png
    cxVirtualEntry b{nullptr, nullptr, const_cast<char *>("b.png"), 0, 10, 4};
    cxVirtualEntry pics{nullptr, &b, const_cast<char *>("Pics"), 1, 0, 0};
    cxVirtualEntry a{&pics, nullptr, const_cast<char *>("a.txt"), 0, 5, 3};
    // Registration is required: the last test shows that a tree which is not registered is
    // refused.
    RegisterVirtualFolder(&a);  // as the applet loader does
    ASSERT_EQ(Call("OpenDirectory",
                   [&] {
                       lua_pushnumber(L, 4);
                       lua_pushstring(L, "applet");
                       lua_newtable(L);
                       lua_pushstring(L, "__direntries");
                       lua_pushlightuserdata(L, &a);
                       lua_settable(L, -3);
                   }),
              0);
    EXPECT_EQ(Walk(4), (std::multiset<std::string>{"a.txt", "Pics"}));
    ASSERT_EQ(Do("GetDirectoryEntry", {4, "pics"}), 0);  // case-blind
    const std::string sub = Str(1);
    // A subfolder is named ":::" followed by the open object's number (4), a comma and the
    // folder's name, and that name can be opened again.
    EXPECT_EQ(sub, ":::4,Pics");
    ASSERT_EQ(Do("OpenDirectory", {5, sub}), 0);
    ASSERT_EQ(Do("NextDirectoryEntry", {5}), 0);
    EXPECT_EQ(Field(1, "name"), "b.png");
    EXPECT_EQ(Field(1, "size"), "4");
    EXPECT_EQ(Field(1, "flags"), "15");
    ASSERT_EQ(Do("GetDirectoryEntry", {5, "B.PNG"}), 0);
    // A file in a virtual folder resolves to a chunk path built from its start (10), its length
    // (4) and its path in the tree, followed by "?".
    EXPECT_EQ(Str(1).rfind(":::chunk10:4*Pics/b.png?", 0), 0u) << Str(1);
    // Object 9 is not open, so its subfolder cannot be found.
    EXPECT_EQ(Do("OpenDirectory", {6, ":::9,Pics"}), ERR_FINDDIR);
    // A number past 32 bits names no folder: not 4 (its low 32 bits on a
    // 64-bit host), nor the largest number (a long saturated on 32 bits).
    for (const char *beyond : {":::4294967300,Pics", ":::2147483648,Pics", ":::99999999999999999999999,Pics"}) {
        // Each of these numbers overflows 32 bits (the second is one past the largest signed
        // value), so each is rejected with the text as given kept as the detail.
        EXPECT_EQ(Do("OpenDirectory", {6, beyond}), ERR_NOTADIR) << beyond;
        EXPECT_STREQ(GetErrorDetail(), beyond);
    }
    ASSERT_EQ(Do("CloseDirectory", {5}), 0);
    // Closing the objects does not free the tree; it stays registered until ForgetVirtualFolder.
    ASSERT_EQ(Do("CloseDirectory", {4}), 0);  // the tree stays with its owner
    ForgetVirtualFolder(&a);
}

// Only entry trees that the applet loader made are listed: any other light
// userdata (an automatic object ID, say) is refused with 1055.
TEST_F(Directories, EntryTreesMustComeFromTheAppletLoader) {
    Put("f.txt", "x");
    ASSERT_EQ(Do("OpenFile", {nullptr, Path("f.txt")}), 0);
    ASSERT_EQ(lua_type(L, 1), LUA_TLIGHTUSERDATA);
    // Opening a file with no ID returns an automatic light userdata ID, which is then offered as
    // if it were an entry tree.
    void *objectId = lua_touserdata(L, 1);
    cxVirtualEntry forgotten{nullptr, nullptr, const_cast<char *>("gone.txt"), 0, 1, 1};
    RegisterVirtualFolder(&forgotten);
    ForgetVirtualFolder(&forgotten);
    // The file's automatic ID and a tree that was registered and then forgotten are both refused
    // with ERR_WRONGUSAGE.
    for (void *bogus : {objectId, static_cast<void *>(&forgotten)}) {
        EXPECT_EQ(Call("OpenDirectory",
                       [&] {
                           lua_pushnumber(L, 1);
                           lua_pushstring(L, "applet");
                           lua_newtable(L);
                           lua_pushstring(L, "__direntries");
                           lua_pushlightuserdata(L, bogus);
                           lua_settable(L, -3);
                       }),
                  ERR_WRONGUSAGE);
    }
    // The refused opens left no object 1 behind.
    EXPECT_EQ(Do("NextDirectoryEntry", {1}), ERR_FINDDIR);
    // A tree taken back lists nothing more in the objects still open on it.
    RegisterVirtualFolder(&forgotten);
    ASSERT_EQ(Call("OpenDirectory",
                   [&] {
                       lua_pushnumber(L, 2);
                       lua_pushstring(L, "applet");
                       lua_newtable(L);
                       lua_pushstring(L, "__direntries");
                       lua_pushlightuserdata(L, &forgotten);
                       lua_settable(L, -3);
                   }),
              0);
    // Forgetting the tree while object 2 is still open on it makes the next call succeed but
    // return nothing.
    ForgetVirtualFolder(&forgotten);
    ASSERT_EQ(Do("NextDirectoryEntry", {2}), 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
}  // namespace cxtest
