// The manager with real plug-ins: scanning and skip lists, library
// registration and calls through the virtual machine, class tables, saver
// constants, requiring by version, the start-up stage driven by options,
// the choice of loaders and adapters, and the information dump.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/applet.h"
#include "shell/options.h"
#include "graphics/images/image_handle.h"
#include "shell/plugins/plugin_startup.h"
#include "images/formats/image_saver.h"
#include "media/sound/sound_library.h"
#include "shell/shell_hooks.h"
#include "tests/shell/plugins/plugin_test_support.h"
#include "tests/streams/whole_file_check.h"

namespace {

using cxtest::CxpPath;
namespace fs = std::filesystem;

// Copies one prebuilt plug-in of a test case into dir under the same file name; overwrite_existing
// lets a test copy into a folder that already holds that name without copy_file throwing.
void CopyPlugin(const std::string &testCase, const std::string &file, const std::string &dir) {
    fs::copy_file(CxpPath(testCase, file), dir + "/" + file, fs::copy_options::overwrite_existing);
}

// Walks the manager's entry list from GetPluginList in list order and names each entry with "+"
// when it has an opened handle and "-" when it is only listed, so one vector comparison checks
// both which entries exist and which were opened.
std::vector<std::string> EntryNames() {
    std::vector<std::string> names;
    for (cxPluginEntry *e = GetPluginList(); e; e = e->next) names.push_back(std::string(e->name) + (e->handle ? "+" : "-"));
    return names;
}

struct Manager : cxtest::PluginFixture {
    // Opens one plug-in through FindOrOpenPlugin with flags 0. A failing code is recorded with the
    // error detail but does not stop the test, and the entry pointer is returned as left by the
    // call, starting from null, so callers assert on it before use.
    cxPluginEntry *Open(const std::string &testCase, const std::string &file) {
        cxPluginEntry *e = nullptr;
        EXPECT_EQ(FindOrOpenPlugin(CxpPath(testCase, file).c_str(), 0, &e), 0) << GetErrorDetail();
        return e;
    }
    // Calls table.name (or the global name) protected; returns the code.
    int Call(const char *table, const char *name, std::initializer_list<const char *> strings = {},
             std::initializer_list<double> numbers = {}, int results = 1) {
        // All strings are pushed before all numbers, so a command taking a number after a string
        // cannot be called this way. The argument count is the sum of both lists, and the return
        // is the protected call's status, which the tests compare with the manager's error codes.
        PushCommand(table, name);
        for (const char *s : strings) lua_pushstring(L, s);
        for (double n : numbers) lua_pushnumber(L, n);
        return lua_pcall(L, static_cast<int>(strings.size() + numbers.size()), results, 0);
    }
};

// The folder mixes a good plug-in, one whose name starts with an underscore, one that fails its
// check, a folder and a bare file carrying the extension, and a file with another extension.
TEST_F(Manager, ScanOpensPluginsListsUnderscoreFilesAndGoesOnAfterFailures) {
    cxtest::TempDir dir;
    CopyPlugin("good", "probe.cxp", dir.path());
    CopyPlugin("lazy", "_lazy.cxp", dir.path());
    CopyPlugin("mismatch", "foo.cxp", dir.path());
    mkdir(dir.Path("dir.cxp").c_str(), 0700);
    cxtest::WriteText(dir.Path(".cxp"), "");
    cxtest::WriteText(dir.Path("readme.txt"), "");

    int count = 0;
    // Passing a count pointer only counts: 3 is probe, _lazy and foo, so the .cxp folder, the file
    // named only ".cxp" and readme.txt are not counted.
    ASSERT_EQ(ScanPluginDir(dir.path().c_str(), nullptr, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(GetPluginList(), nullptr) << "counting opens nothing";

    ASSERT_EQ(ScanPluginDir(dir.path().c_str(), nullptr, nullptr), 0);
    // The underscore is dropped from the listed name and that plug-in stays unopened. The
    // mismatching plug-in ran its init but is absent from the list, so a failed plug-in is dropped
    // and the scan still returns 0.
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"lazy.cxp-", "probe.cxp+"}));
    EXPECT_EQ(log.Count("init:lazy"), 0);
    EXPECT_EQ(log.Count("init:bar"), 1) << "the mismatching plug-in was tried";

    // Scanning again adds nothing.
    ASSERT_EQ(ScanPluginDir(dir.path().c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"lazy.cxp-", "probe.cxp+"}));

    // Requiring the listed plug-in at version 0.0 opens it.
    EXPECT_EQ(LoadRequiredPlugin(L, "lazy", 0, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"lazy.cxp+", "probe.cxp+"}));
    EXPECT_EQ(log.Count("initlibrary:lazy"), 1) << "its library was registered";
}

TEST_F(Manager, SkipListsListWithoutOpening) {
    cxtest::TempDir dir;
    CopyPlugin("good", "probe.cxp", dir.path());
    CopyPlugin("libtest", "libtest.cxp", dir.path());
    CopyPlugin("mismatch", "foo.cxp", dir.path());

    // A skip list is a run of NUL-terminated words closed by an empty word; the literal's explicit
    // "\0" plus its own terminator give that closing empty word. The word "*" lists every plug-in
    // without opening any.
    const char everything[] = "*\0";
    ASSERT_EQ(ScanPluginDir(dir.path().c_str(), everything, nullptr), 0);
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"foo.cxp-", "libtest.cxp-", "probe.cxp-"}));
    EXPECT_TRUE(log.Lines().empty()) << "no plug-in was opened";
    // Emptying the list here lets the second scan start from nothing rather than find entries that
    // are already listed.
    FreePlugins();

    // "PROBE" skips probe.cxp, so words match without regard to case and with or without the
    // extension. foo.cxp is named by neither word, so it is opened, fails its check (init:bar) and
    // is left out.
    const char some[] = "PROBE\0libtest.cxp\0";
    ASSERT_EQ(ScanPluginDir(dir.path().c_str(), some, nullptr), 0);
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"libtest.cxp-", "probe.cxp-"}));
    EXPECT_EQ(log.Count("init:bar"), 1);
}

TEST_F(Manager, ScanPluginsUsesThePluginsFolderBesideTheProgram) {
    cxtest::TempDir dir;
    fs::create_directory(dir.Path("Plugins"));
    CopyPlugin("good", "probe.cxp", dir.Path("Plugins"));
    CopyPlugin("libtest", "libtest.cxp", dir.path());
    const std::string program = dir.Path("player");

    int count = 0;
    // By default ScanPlugins looks in the Plugins folder beside the program, where only probe.cxp
    // lies.
    ASSERT_EQ(ScanPlugins(program.c_str(), nullptr, &count), 0);
    EXPECT_EQ(count, 1);
    // With this switch the program's own folder is scanned; the Plugins folder inside it is not
    // counted, so count is again 1. The switch is global and is reset at once so later tests see
    // the default.
    SetPluginsBesideProgram(1);
    count = 0;
    ASSERT_EQ(ScanPlugins(program.c_str(), nullptr, &count), 0);
    SetPluginsBesideProgram(0);
    EXPECT_EQ(count, 1) << "only libtest.cxp lies beside the program";

    count = 0;
    // A program path with no folder part gives no folder to scan: the call still returns 0 and
    // counts nothing.
    EXPECT_EQ(ScanPlugins("player", nullptr, &count), 0) << "no folder part: nothing to scan";
    EXPECT_EQ(count, 0);
}

// A command table with a null function would crash when the command is
// called: the whole table is refused, naming the plug-in and the command.
TEST_F(Manager, ACommandWithoutAFunctionRefusesTheTable) {
    cxPluginEntry *e = Open("nullcmd", "libtest.cxp");
    ASSERT_NE(e, nullptr);
    // The error detail must name both the plug-in and the broken command so the failure can be
    // traced.
    EXPECT_EQ(RegisterPluginFormats(L, e), ERR_PLUGINSYMBOL);
    const std::string detail = GetErrorDetail();
    EXPECT_NE(detail.find("libtest"), std::string::npos) << detail;
    EXPECT_NE(detail.find("Broken"), std::string::npos) << detail;
    // A null table looks the name up as a global; nil shows that none of the table's commands were
    // registered before the refusal.
    PushCommand(nullptr, "libtest");
    EXPECT_TRUE(lua_isnil(L, -1)) << "nothing of the table is registered";
    lua_pop(L, 1);
}

TEST_F(Manager, LibraryCommandsAndConstantsAreCalledThroughTheVM) {
    cxPluginEntry *e = Open("libtest", "libtest.cxp");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(RegisterPluginFormats(L, e), 0);
    EXPECT_EQ(log.Count("initlibrary:libtest"), 1);
    // Initialising the library sets this field to 1 on the plug-in.
    EXPECT_EQ(e->handle->plugin->initialised, 1u);

    ASSERT_EQ(Call("libtest", "add", {}, {2, 3}), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 5);
    ASSERT_EQ(Call("libtest", "join", {"ab", "c", "de"}), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "abcde");
    ASSERT_EQ(Call("libtest", "up"), 0);
    // The string comes from an upvalue stored with the command when the table was registered.
    EXPECT_STREQ(lua_tostring(L, -1), "up:libtest") << "the upvalue PushUpvalues pushed";
    ASSERT_EQ(Call("libtest", "crc", {"hello"}), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 0x3610a686) << "zlib through the API table";
    ASSERT_EQ(Call(nullptr, "libtestglobal"), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "global");
    // Clearing the stack here makes the later depth check measure only what the failing calls
    // leave.
    lua_settop(L, 0);

    // Errors raised through the API unwind the plug-in's C frames.
    EXPECT_EQ(Call("libtest", "need", {"not a number"}), ERR_NUMEXPECTED);
    EXPECT_EQ(log.Count("need-returned:"), 0);
    // The plug-in raises the number it is given and the status is checked against the manager's
    // code. Raising directly and returning a nonzero code from a command both end the call with an
    // error.
    EXPECT_EQ(Call("libtest", "raise", {}, {1494}), ERR_REQUIREPLUGIN);
    EXPECT_EQ(Call("libtest", "fail", {}, {1521}), ERR_PLUGINSYMBOL) << "a returned code raises too";
    // None of the failed calls leaves a value on the stack.
    EXPECT_EQ(lua_gettop(L), 0);

    double n = 0;
    std::string text;
    // Constant reads a registered constant either as a number or as text, through whichever out
    // pointer is given.
    EXPECT_TRUE(Constant("libtest_answer", &n));
    EXPECT_EQ(n, 42);
    EXPECT_TRUE(Constant("libtest_name", nullptr, &text));
    EXPECT_EQ(text, "deep");
    EXPECT_TRUE(Constant("libtest_two", &n));
    EXPECT_EQ(n, 2);

    std::vector<std::string> libraries;
    // The registered libraries are walked in list order: the plug-in's "libtest" library, then
    // "plugin".
    for (const cxCommandLibrary *lib = GetCommandLibraries(); lib; lib = lib->next) libraries.push_back(lib->name);
    EXPECT_EQ(libraries, (std::vector<std::string>{"libtest", "plugin"}));

    // Registering again does nothing.
    ASSERT_EQ(RegisterPluginFormats(L, e), 0);
    EXPECT_EQ(log.Count("initlibrary:libtest"), 1);

    // ClosePlugins frees the library and runs the plug-in's close hook. The later FreePlugins must
    // not run close a second time, which the repeated count checks.
    ClosePlugins(L);
    EXPECT_EQ(log.Count("freelibrary:libtest"), 1);
    EXPECT_EQ(log.Count("close:libtest"), 1);
    FreeCommandLibraries();
    FreePlugins();
    EXPECT_EQ(log.Count("close:libtest"), 1) << "ClosePlugin runs once";
}

TEST_F(Manager, ClassTableIsReachedThroughItsRegistryName) {
    cxPluginEntry *e = Open("classy", "classy.cxp");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(RegisterPluginFormats(L, e), 0);

    // A class table is stored in the registry under the plug-in's file name, a dot and the class
    // name.
    luaL_getmetatable(L, "classy.cxp.Counter");
    ASSERT_TRUE(lua_istable(L, -1));
    const int cls = lua_gettop(L);
    lua_pushstring(L, "__index");
    lua_rawget(L, cls);
    // Because __index is the class table itself, objects whose metatable is this table find its
    // methods through ordinary indexing.
    EXPECT_TRUE(lua_rawequal(L, -1, cls)) << "__index refers to the table itself";
    lua_pop(L, 1);

    lua_pushstring(L, "new");
    lua_rawget(L, cls);
    // "new" takes no arguments and leaves the new object, which stays at index obj for the calls
    // below.
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    const int obj = lua_gettop(L);
    for (int i = 0; i < 2; i++) {
        lua_pushstring(L, "inc");
        lua_rawget(L, cls);
        lua_pushvalue(L, obj);
        ASSERT_EQ(lua_pcall(L, 1, 0, 0), 0);
    }
    // A method found through the object's metatable.
    ASSERT_TRUE(lua_getmetatable(L, obj));
    lua_pushstring(L, "__index");
    lua_rawget(L, -2);
    lua_pushstring(L, "get");
    lua_gettable(L, -2);
    lua_pushvalue(L, obj);
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 2);

    // Classes get no global table; only the registry entry reaches them. The class's constant is
    // still registered, though its value is not checked.
    PushCommand(nullptr, "counter");
    EXPECT_TRUE(lua_isnil(L, -1)) << "no global table for a class";
    double n = -1;
    EXPECT_TRUE(Constant("classy_start", &n));
}

TEST_F(Manager, OverlongClassNameIsAnInternalLimit) {
    cxPluginEntry *e = Open("longclass", "longclass.cxp");
    ASSERT_NE(e, nullptr);
    // A class name too long for the registry key makes registration fail with ERR_INTERNAL, and
    // the stack is left empty.
    EXPECT_EQ(RegisterPluginFormats(L, e), ERR_INTERNAL);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(Manager, SaverFormatsBecomeConstants) {
    cxPluginEntry *e = Open("savetest", "savetest.cxp");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(RegisterPluginFormats(L, e), 0);
    double n = 0;
    // Each saver format becomes a constant named after its format, image formats with the imgfmt_
    // prefix and sample formats with smpfmt_; its value is the format number.
    EXPECT_TRUE(Constant("imgfmt_foo", &n));
    EXPECT_EQ(n, 100);
    EXPECT_TRUE(Constant("imgfmt_bar", &n));
    EXPECT_EQ(n, 101);
    EXPECT_TRUE(Constant("smpfmt_raw", &n));
    EXPECT_EQ(n, 7);
    cxPlugin *p = e->handle->plugin;
    ASSERT_NE(p->imageFormats, nullptr);
    EXPECT_EQ(p->imageFormats[0].format, 100);
    EXPECT_STREQ(p->imageFormats[1].name, "Bar");
    // Each format array ends with an entry whose name is null; a plug-in with no animation formats
    // leaves that array null.
    EXPECT_EQ(p->imageFormats[2].name, nullptr) << "a zero entry ends the array";
    ASSERT_NE(p->sampleFormats, nullptr);
    EXPECT_EQ(p->sampleFormats[0].format, 7);
    EXPECT_EQ(p->animFormats, nullptr);
}

// Image and sample savers of a plug-in write a partial file beside the one
// they replace, which takes its name only after they succeed: a saver that
// fails half-way leaves the old file as it was.
TEST_F(Manager, SaverPluginsKeepTheOldFileWhenTheyFail) {
    cxPluginEntry *e = Open("savetest", "savetest.cxp");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(RegisterPluginFormats(L, e), 0);
    // The savers run with the shell hooks installed; they are removed at the end of the test.
    InstallShellHooks();
    // 16 KB of pixels and 20 KB of sound.
    std::vector<uint32_t> argb(64 * 64);
    // Multiplying the index by the constant, with 32-bit wrap-around, gives pixels that differ
    // from their neighbours, so a partly written file cannot match by chance.
    for (size_t i = 0; i < argb.size(); i++) argb[i] = uint32_t(i * 2654435761u);
    std::vector<uint8_t> sound(20000, 0x55);
    // One channel of 8-bit samples is one byte per frame, so frames equals bytes: 20000. Format 7
    // is the plug-in's sample format checked above.
    cxSampleRequest request{};
    request.data = sound.data();
    request.bytes = uint32_t(sound.size());
    request.frames = request.bytes;
    request.channels = 1;
    request.bits = 8;
    request.pitch = 8000;
    request.format = 7;
    // Each entry gives a label, a target file name, the code expected when the writer fails, and
    // the writer to run on a path.
    cxtest::CheckWholeFileWriters({
        {"image saver", "pic.foo", ERR_SAVEIMAGE,
         [&](const std::string &path) { return SaveImage(101, argb.data(), 64, 64, path.c_str(), 1, 90, 256, 0); }},
        {"sample saver", "snd.raw", ERR_SAVESAMPLE,
         [&](const std::string &path) { return SavePluginSample(7, path.c_str(), &request); }},
    });
    // What the saver wrote is what the file holds.
    cxtest::TempDir dir;
    // Format 100 writes the pixels as raw bytes, so the file equals the ARGB memory: 64 × 64 × 4 =
    // 16384 bytes.
    ASSERT_EQ(SaveImage(100, argb.data(), 64, 64, dir.Path("p.foo").c_str(), 1, 90, 256, 0), 0);
    EXPECT_EQ(cxtest::ReadBytes(dir.Path("p.foo")),
              cxtest::Bytes(reinterpret_cast<const uint8_t *>(argb.data()),
                            reinterpret_cast<const uint8_t *>(argb.data() + argb.size())));
    // A saver that answers success but wrote nothing has failed: the old
    // file stays.
    EXPECT_EQ(SaveImage(100, argb.data(), 64, 64, dir.Path("p.foo").c_str(), 1, 0, 256, 0), ERR_SAVEIMAGE);
    EXPECT_EQ(cxtest::ReadBytes(dir.Path("p.foo")).size(), argb.size() * 4);
    // Format numbers no plug-in saves give the unknown-format codes, and the listing below shows
    // that no file, whole or partial, was left by any of the failing or refused calls.
    EXPECT_EQ(SaveImage(102, argb.data(), 64, 64, dir.Path("q.foo").c_str(), 1, 90, 256, 0), ERR_UNKNOWNIMGOUT);
    EXPECT_EQ(SavePluginSample(8, dir.Path("q.raw").c_str(), &request), ERR_UNKNOWNSMPOUT);
    EXPECT_EQ(cxtest::FolderEntries(dir.path()), std::vector<std::string>{"p.foo"});
    RemoveShellHooks();
}

TEST_F(Manager, RequireChecksVersionAndCallsTheHookOnce) {
    cxPluginEntry *e = Open("reqtest", "reqtest.cxp");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(RegisterPluginFormats(L, e), 0);
    // The library of this plug-in is registered only when it is required, not when the plug-in is
    // registered.
    PushCommand(nullptr, "reqtest");
    EXPECT_TRUE(lua_isnil(L, -1)) << "the library waits until it is required";
    lua_pop(L, 1);

    // Versions 1.8, and 1.9 later, pass while 1.10 fails, so the revision is compared as a whole
    // number, with 10 above 9. The detail adds ".cxp" to the name, and adds "major.revision"
    // unless both are 0.
    struct {
        const char *name;
        int version, revision;
        int code;
        const char *detail;
    } cases[] = {
        {"reqtest", 2, 0, ERR_REQUIREPLUGIN, "reqtest.cxp 2.0"},
        {"reqtest.cxp", 1, 10, ERR_REQUIREPLUGIN, "reqtest.cxp 1.10"},
        {"nothere", 0, 0, ERR_REQUIREPLUGIN, "nothere.cxp"},
        {"nothere.cxp", 3, 1, ERR_REQUIREPLUGIN, "nothere.cxp 3.1"},
        {"reqtest", 1, 8, 0, nullptr},
    };
    for (const auto &c : cases) {
        // Clearing the detail first keeps one case from being compared with the detail left by the
        // case before it.
        SetErrorDetail("");
        EXPECT_EQ(LoadRequiredPlugin(L, c.name, c.version, c.revision, 0, nullptr, 0), c.code) << c.name;
        if (c.detail) {
            EXPECT_STREQ(GetErrorDetail(), c.detail);
        }
    }
    char message[256];
    SetErrorDetail("reqtest.cxp 2.0");
    // The error text is built from the detail set just before it.
    EXPECT_STREQ(GetErrorText(ERR_REQUIREPLUGIN, message, sizeof message), "This program requires reqtest.cxp 2.0!");
    EXPECT_EQ(log.Count("require:1.8 flags 0"), 0) << "no hook without the flag";

    int result = 0;
    const int flags = CX_REQUIRE_CALLHOOK | CX_REQUIRE_LIBRARIES | CX_REQUIRE_EXTRA;
    // The name is matched without regard to case. With these flags the hook runs, the library is
    // registered, the extra pointer is handed through (logged as its text) and the plug-in sets
    // the result word to 77.
    ASSERT_EQ(LoadRequiredPlugin(L, "REQTEST", 1, 9, flags, &result, reinterpret_cast<intptr_t>("tagtext")), 0);
    EXPECT_EQ(result, 77) << "tag 1 carries the caller's result word";
    EXPECT_EQ(log.Count("require:1.9 flags 0 extra tagtext"), 1);
    EXPECT_EQ(e->required, 1u);
    EXPECT_EQ(e->handle->plugin->required, 1u);
    ASSERT_EQ(Call("reqtest", "hello"), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "required hello");

    // A second require with the hook flag succeeds without calling the hook again; the loop counts
    // log lines that begin with "require:".
    ASSERT_EQ(LoadRequiredPlugin(L, "reqtest", 1, 0, flags, &result, 0), 0);
    int hooks = 0;
    for (const std::string &line : log.Lines()) hooks += line.rfind("require:", 0) == 0;
    EXPECT_EQ(hooks, 1) << "RequirePlugin runs once";
}

TEST_F(Manager, InitPluginsFollowsTheStartupOptions) {
    cxtest::TempDir dir;
    fs::create_directory(dir.Path("Plugins"));
    for (auto [testCase, file] : {std::pair{"good", "probe.cxp"}, std::pair{"libtest", "libtest.cxp"},
                                  std::pair{"reqtest", "reqtest.cxp"}, std::pair{"lazy", "_lazy.cxp"}})
        CopyPlugin(testCase, file, dir.Path("Plugins"));

    cxStartupOptions opts;
    InitStartupOptions(&opts);
    // Probe is skipped, reqtest and lazy are required with the given tag text, and -QUIET sets the
    // manager's quiet state checked below.
    const char *argv[] = {"player", "-SKIPPLUGINS", "probe", "-REQUIREPLUGINS", "reqtest|lazy",
                          "-requiretags", "hello tags", "-QUIET"};
    ASSERT_EQ(ParseArguments(&opts, 8, const_cast<char **>(argv)), 0);
    // The program path decides where the Plugins folder is searched, so it must point into the
    // temporary folder.
    snprintf(opts.programPath, sizeof opts.programPath, "%s", dir.Path("player").c_str());

    int count = 0;
    ASSERT_EQ(CountPlugins(&opts, &count), 0);
    // Counting still finds all four plug-ins; the skip list only changes what InitPlugins opens.
    EXPECT_EQ(count, 4);
    ASSERT_EQ(InitPlugins(L, &opts), 0) << GetErrorDetail();
    // The skipped plug-in is listed but not opened, and the underscore plug-in is opened because
    // it is required.
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"lazy.cxp+", "libtest.cxp+", "probe.cxp-", "reqtest.cxp+"}));
    // Requiring at start-up calls the hook with version 0.0 and the -requiretags text as its extra
    // value.
    EXPECT_EQ(log.Count("require:0.0 flags 0 extra hello tags"), 1);
    EXPECT_EQ(IsPluginQuiet(), 1);
    // When InitPlugins returns, the start-up stage during which adapters may register has ended.
    EXPECT_EQ(IsPluginStartupPhase(), 0) << "adapters may register only during the stage";
    ASSERT_EQ(Call("reqtest", "hello"), 0);
    ASSERT_EQ(Call("libtest", "add", {}, {1, 1}), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 2);
    FreeStartupOptions(&opts);
}

TEST_F(Manager, RequiringAnUnknownPluginAtStartupFails) {
    cxtest::TempDir dir;
    cxStartupOptions opts;
    InitStartupOptions(&opts);
    const char *argv[] = {"player", "-REQUIREPLUGINS", "ghost"};
    ASSERT_EQ(ParseArguments(&opts, 3, const_cast<char **>(argv)), 0);
    snprintf(opts.programPath, sizeof opts.programPath, "%s", dir.Path("player").c_str());
    // Without a Plugins folder nothing is found, so requiring "ghost" fails and the detail names
    // the file it looked for.
    EXPECT_EQ(InitPlugins(L, &opts), ERR_REQUIREPLUGIN);
    EXPECT_STREQ(GetErrorDetail(), "ghost.cxp");
    FreeStartupOptions(&opts);
}

TEST_F(Manager, UncallableLibraryRegistersNothing) {
    cxPluginEntry *e = Open("uncallable", "uncallable.cxp");
    ASSERT_NE(e, nullptr);
    // Registration succeeds, but the library is neither initialised nor given its global command.
    ASSERT_EQ(RegisterPluginFormats(L, e), 0);
    PushCommand(nullptr, "probehello");
    EXPECT_TRUE(lua_isnil(L, -1));
    EXPECT_EQ(log.Count("initlibrary:uncallable"), 0);
}

TEST_F(Manager, DumpListsEveryOpenedPlugin) {
    Open("libtest", "libtest.cxp");
    Open("good", "probe.cxp");
    // The dump is a buffer freed with free(); argument 0 gives plain lines and 1 gives help lines.
    char *plain = DumpPluginInfo(L, 0);
    char *help = DumpPluginInfo(L, 1);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(help, nullptr);
    const std::string head =
        "1.0\n0x00020002\nLibrary test\nlibtest\nTest author\nCommands and constants for the tests\n"
        "Public domain\nhttps://example.invalid/libtest\n2024-02-03\nlibtest.guide\n"
        "libtest.Add\nlibtest.Join\n";
    // Libtest was opened first and leads the plain dump, one field per line, followed by its table
    // commands.
    EXPECT_EQ(std::string(plain).substr(0, head.size()), head);
    // The constants and the global command appear together in this order.
    EXPECT_NE(std::string(plain).find("LIBTEST_ANSWER\nLIBTEST_NAME\nLibTestGlobal\nLIBTEST_TWO\n"),
              std::string::npos);
    EXPECT_NE(std::string(plain).find("1.0\n0x00000004\nProbe probe\nprobe\n"), std::string::npos);
    // Help lines hold the name, the signature and the description, separated by tabs.
    EXPECT_NE(std::string(help).find("libtest.Add\tAdd(a, b)\tsum of two numbers\n"), std::string::npos);
    EXPECT_NE(std::string(help).find("LibTestGlobal\tLibTestGlobal()\ta global command\n"), std::string::npos);
    free(plain);
    free(help);
}

TEST_F(Manager, PluginListForTheApiFollowsLoadOrder) {
    // With nothing opened the API list has no first node.
    EXPECT_EQ(GetPluginApi()->plugins->GetFirstPlugin(), nullptr);
    Open("libtest", "libtest.cxp");
    Open("good", "probe.cxp");
    const cxApiPluginList *list = GetPluginApi()->plugins;
    cxPluginNode *n = list->GetFirstPlugin();
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(list->GetNodePlugin(n)->moduleName, "libtest");
    // Each node answers with its plug-in, its capabilities and the path it was opened from;
    // libtest reports the library and extensions capabilities.
    EXPECT_EQ(list->GetNodeCapabilities(n), CX_CAP_LIBRARY | CX_CAP_EXTENSIONS);
    EXPECT_EQ(std::string(list->GetNodePath(n)), CxpPath("libtest", "libtest.cxp"));
    n = list->GetNextPlugin(n);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(list->GetNodePlugin(n)->moduleName, "probe");
    EXPECT_EQ(list->GetNextPlugin(n), nullptr);
}

TEST(LoaderLists, MatchAndNamedFollowTheWordRules) {
    struct {
        const char *list;
        const char *name;
        int allowPlugin;
        int match;
        int named;
    } cases[] = {
        {nullptr, "inbuilt", 0, 1, 0},
        {"", "foo", 1, 1, 0},
        {"default", "foo", 0, 1, 0},
        {"DEFAULT", "native", 0, 1, 0},
        {"inbuilt|foo", "inbuilt", 0, 1, 1},
        {"inbuilt|foo", "foo", 0, 1, 1},
        {"inbuilt|foo", "FOO", 0, 1, 1},
        {"inbuilt|foo", "fo", 0, 0, 0},
        {"inbuilt|foobar", "foo", 0, 0, 0},  // only begins with the name
        {"inbuilt|foo", "native", 0, 0, 0},
        {"xinbuilt|foo", "inbuilt", 0, 0, 0},
        {"plugin", "foo", 1, 1, 0},
        {"plugin", "foo", 0, 0, 0},
        {"plugin", "inbuilt", 1, 0, 0},  // the keyword selects plug-ins only
        {"native|plugin", "native", 1, 1, 1},
        {"foo|", "foo", 0, 1, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MatchLoaderList(c.list, c.name, c.allowPlugin), c.match)
            << (c.list ? c.list : "null") << " / " << c.name;
        EXPECT_EQ(IsLoaderNamed(c.list, c.name), c.named) << (c.list ? c.list : "null") << " / " << c.name;
    }
}

TEST_F(Manager, LoaderNamesAndNamedAdapters) {
    // Loader 0 is named "inbuilt" and 1 "native"; a plug-in pointer given as a loader id names
    // that plug-in.
    EXPECT_STREQ(GetLoaderName(0), "inbuilt");
    EXPECT_STREQ(GetLoaderName(1), "native");
    cxPluginEntry *e = Open("fileadapter", "fsadapter.cxp");
    ASSERT_NE(e, nullptr);
    cxPlugin *p = e->handle->plugin;
    EXPECT_STREQ(GetLoaderName(reinterpret_cast<uintptr_t>(p)), "fsadapter");
    // A file adapter plug-in stays off its capability list until a loader list names it.
    EXPECT_EQ(GetCapabilityList(CX_CAP_FILEADAPTER), nullptr) << "adapters serve only where named";

    // Neither "default" nor the "plugin" keyword names an adapter, so neither adds it.
    EXPECT_EQ(AddNamedAdapters("default", CX_CAP_FILEADAPTER), 0);
    EXPECT_EQ(AddNamedAdapters("plugin|inbuilt|other", CX_CAP_FILEADAPTER), 0);
    EXPECT_EQ(GetCapabilityList(CX_CAP_FILEADAPTER), nullptr);

    // While the plug-in is disabled, naming it adds nothing; once enabled, naming it again in
    // either case adds it once.
    SetPluginDisabled(p, 1);
    EXPECT_EQ(AddNamedAdapters("inbuilt|FSADAPTER", CX_CAP_FILEADAPTER), 0);
    EXPECT_EQ(GetCapabilityList(CX_CAP_FILEADAPTER), nullptr) << "a disabled plug-in is left out";
    SetPluginDisabled(p, 0);
    EXPECT_EQ(AddNamedAdapters("inbuilt|FSADAPTER", CX_CAP_FILEADAPTER), 0);
    EXPECT_EQ(AddNamedAdapters("fsadapter", CX_CAP_FILEADAPTER), 0);
    cxPluginNode *n = GetCapabilityList(CX_CAP_FILEADAPTER);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->plugin, p);
    EXPECT_EQ(n->next, nullptr) << "added once";
    // Being added by name marks the plug-in as serving that capability only when named, while its
    // onlyWhenNamed field stays 0.
    EXPECT_EQ(IsServingOnlyWhenNamed(p, CX_CAP_FILEADAPTER), 1) << "appended by being named";
    EXPECT_EQ(p->onlyWhenNamed, 0u) << "its other lists are not concerned";
    // Naming a plug-in for a capability it does not have adds nothing and returns 0; adding that
    // entry directly is wrong usage.
    EXPECT_EQ(AddNamedAdapters("fsadapter", CX_CAP_DISPLAYADAPTER), 0) << "no such capability: nothing to add";
    EXPECT_EQ(AddCapabilityEntry(p, CX_CAP_DISPLAYADAPTER), ERR_WRONGUSAGE);

    // Removing the plug-in's hooks takes it off the adapter list again.
    RemovePluginHooks(p);
    EXPECT_EQ(GetCapabilityList(CX_CAP_FILEADAPTER), nullptr);
}

TEST_F(Manager, TimerAdapterRegistersOnlyDuringStartup) {
    cxPluginEntry *timer = Open("timer", "timer.cxp");
    cxPluginEntry *probe = Open("good", "probe.cxp");
    ASSERT_TRUE(timer && probe);
    cxPlugin *p = timer->handle->plugin;
    // Outside the start-up stage the timer adapter cannot be set, and during the stage a plug-in
    // without the timer role gets ERR_WRONGUSAGE.
    EXPECT_EQ(RegisterTimerAdapter(p, 1), ERR_SETADAPTER);
    SetPluginStartupPhase(1);
    EXPECT_EQ(RegisterTimerAdapter(probe->handle->plugin, 0), ERR_WRONGUSAGE);
    EXPECT_EQ(RegisterTimerAdapter(p, 1), 0);
    EXPECT_EQ(GetTimerAdapter(), p);
    EXPECT_EQ(p->timerFlags, 1u);
    // Once installed, the adapter refuses a second registration, even from the same plug-in.
    EXPECT_EQ(RegisterTimerAdapter(p, 0), ERR_SETADAPTER) << "the installed adapter is exclusive";

    cxApplet *applet = NewApplet();
    applet->versionMajor = 5;
    SetPluginApplet(applet);
    // With an applet of major version 5, the API refuses the registration with ERR_OLDAPPLET, and
    // its version check for 6.0 answers 0.
    EXPECT_EQ(GetPluginApi()->system->RegisterTimerAdapter(p, 0), ERR_OLDAPPLET);
    EXPECT_EQ(GetPluginApi()->system->CheckAppletVersion(6, 0), 0);
    SetPluginApplet(nullptr);
    FreeApplet(applet);

    // Freeing the plug-ins also clears the installed timer adapter.
    FreePlugins();
    EXPECT_EQ(GetTimerAdapter(), nullptr);
}

TEST(ImageHandles, ReferenceCountsAndFreeRoutines) {
    cxImageHandle *image = AllocImageHandle(3, 2);
    ASSERT_NE(image, nullptr);
    int w = 0, h = 0;
    GetImageHandleSize(image, &w, &h);
    // Width and height in one number: 3 × 10 + 2 = 32.
    EXPECT_EQ(w * 10 + h, 32);
    image->pixels[5] = 0xFF00FF00u;
    EXPECT_EQ(GetImageHandlePixels(image)[5], 0xFF00FF00u);
    // When overridePixels is set, the pixel getter returns it instead of the handle's own pixels.
    image->overridePixels = static_cast<uint32_t *>(calloc(6, 4));
    EXPECT_EQ(GetImageHandlePixels(image), image->overridePixels);
    // A retain and a release balance, leaving the count at 1; the next release drops the last
    // reference.
    RetainImageHandle(image);
    ReleaseImageHandle(image);
    EXPECT_EQ(image->refCount, 1);
    ReleaseImageHandle(image);

    static int freed = 0;
    uint32_t pixels[4] = {};
    // The wrapped handle keeps the caller's pixels and calls the free routine with its data
    // pointer on the last release, adding 1 to freed.
    cxImageHandle *wrapped = WrapImageHandle(&freed, pixels, [](void *data) { ++*static_cast<int *>(data); }, 0, 2, 2, 0);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(GetImageHandlePixels(wrapped), pixels);
    ReleaseImageHandle(wrapped);
    EXPECT_EQ(freed, 1);
    // With the no-free argument set to 1, the last release leaves the data alone, so freed stays
    // 1.
    cxImageHandle *kept = WrapImageHandle(&freed, pixels, [](void *data) { ++*static_cast<int *>(data); }, 1, 2, 2, 0);
    ReleaseImageHandle(kept);
    EXPECT_EQ(freed, 1) << "no-free keeps the data";

    // A zero width is refused, and so is 65536 × 65536, whose 4294967296 pixels are one more than
    // a 32-bit count holds.
    EXPECT_EQ(AllocImageHandle(0, 5), nullptr);
    EXPECT_EQ(AllocImageHandle(1 << 16, 1 << 16), nullptr);
}

}  // namespace
