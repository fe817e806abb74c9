/*
 * Tests the startup option parser: its option table, command-line tokens, configuration text and
 * files, the help listing, the appended-data marker and the compile check. The Options fixture
 * keeps one cxStartupOptions, which tests empty with FreeStartupOptions followed by
 * InitStartupOptions before reusing it. Parse hands ParseArguments a program name plus the given
 * tokens, while ParseAll passes argv unchanged to ParseCommandLine, which also reads the
 * configuration file found from argv[0] and writes its banner or help to out. Failures are checked
 * through the error module's text, detail, number and position.
 */
#include "shell/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "tests/shell/test_files.h"

namespace {

using cxtest::TempDir;

class Options : public ::testing::Test {
protected:
    void SetUp() override { InitStartupOptions(&opts_); }
    void TearDown() override { FreeStartupOptions(&opts_); }

    int Parse(std::vector<std::string> args) {
        args.insert(args.begin(), "player");
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        return ParseArguments(&opts_, static_cast<int>(argv.size()), argv.data());
    }
    // Nothing is prepended, so args[0] must be the program path; the configuration file is found
    // from it.
    int ParseAll(std::vector<std::string> args, FILE *out) {
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        return ParseCommandLine(&opts_, static_cast<int>(argv.size()), argv.data(), out);
    }
    std::vector<std::pair<std::string, std::string>> Unknown() const {
        std::vector<std::pair<std::string, std::string>> v;
        // unknown is a singly linked list in command-line order; walking next copies each name and
        // value.
        for (const cxUnknownOption *u = opts_.unknown; u; u = u->next) v.emplace_back(u->name, u->value);
        return v;
    }

    cxStartupOptions opts_;
};

// The table has 65 distinct ids and names, each id in 1..CX_OPTION_SLOTS-1, and a valueTemplate
// exactly when the option takes a value. The ids are not table positions: audiodevice is 66,
// SoftTimer 71, FORCESOUND 111. FindOption matches names without case.
TEST(OptionTable, SixtyFiveOptionsInEightGroups) {
    size_t count = 0;
    const cxOptionDef *table = GetOptionTable(&count);
    ASSERT_EQ(count, 65u);
    std::set<int> ids;
    std::set<std::string> names;
    int group = 0;
    for (size_t i = 0; i < count; i++) {
        EXPECT_GT(table[i].id, 0);
        EXPECT_LT(table[i].id, CX_OPTION_SLOTS);
        ids.insert(table[i].id);
        names.insert(table[i].name);
        EXPECT_EQ(table[i].takesValue != 0, table[i].valueTemplate != nullptr) << table[i].name;
        // group holds the previous entry's group, starting at 0, so a group that recurs after
        // another one fails.
        EXPECT_GE(table[i].group, group) << table[i].name;  // groups never go back
        group = table[i].group;
    }
    EXPECT_EQ(ids.size(), 65u);
    EXPECT_EQ(names.size(), 65u);
    EXPECT_EQ(GetOptionGroupCount(), 8);
    EXPECT_EQ(FindOption("audiodevice")->id, 66);
    EXPECT_EQ(FindOption("SoftTimer")->id, 71);
    EXPECT_EQ(FindOption("FORCESOUND")->id, 111);
    EXPECT_EQ(FindOption("nosuchoption"), nullptr);
}

// Defaults can be read before any parse, but a default does not count as set.
TEST_F(Options, DefaultsBeforeParsing) {
    EXPECT_STREQ(GetOptionValue(&opts_, CX_OPT_AUDIODEVICE), "default");
    EXPECT_STREQ(GetOptionValue(&opts_, CX_OPT_TEMPDIR), "/tmp");
    EXPECT_FALSE(IsOptionSet(&opts_, CX_OPT_AUDIODEVICE));
    EXPECT_STREQ(opts_.appletExtension, ".cxa");
    EXPECT_EQ(opts_.encoding, CX_ENCODING_UTF8);
    EXPECT_EQ(opts_.displayX, -100000);
    EXPECT_EQ(opts_.displayWidth, -1);
    EXPECT_EQ(opts_.displayScale, 1.0);
}

TEST_F(Options, NamesMatchWithoutCase) {
    // A token that is not an option becomes the applet path, and options may still follow it;
    // "hw:1" passes through unchanged.
    ASSERT_EQ(Parse({"-quiet", "-NoSound", "-winwidth", "640", "demo.cxa", "-Audiodevice", "hw:1"}), 0);
    EXPECT_TRUE(IsOptionSet(&opts_, CX_OPT_QUIET));
    EXPECT_TRUE(IsOptionSet(&opts_, CX_OPT_NOSOUND));
    EXPECT_FALSE(IsOptionSet(&opts_, CX_OPT_WINDOW));
    EXPECT_STREQ(GetOptionValue(&opts_, CX_OPT_WINWIDTH), "640");
    EXPECT_STREQ(GetOptionValue(&opts_, CX_OPT_AUDIODEVICE), "hw:1");
    EXPECT_STREQ(opts_.appletPath, "demo.cxa");
}

TEST_F(Options, UnknownOptionsGoToTheScriptInOrder) {
    // Unknown options keep their order: "-level" takes "-3" as its value, the known -WINDOW is
    // still parsed as an option, and a trailing "-last" gets "".
    ASSERT_EQ(Parse({"demo.cxa", "-foo", "bar", "-level", "-3", "-WINDOW", "-last"}), 0);
    auto u = Unknown();
    ASSERT_EQ(u.size(), 3u);
    EXPECT_EQ(u[0], std::make_pair(std::string("foo"), std::string("bar")));
    EXPECT_EQ(u[1], std::make_pair(std::string("level"), std::string("-3")));
    EXPECT_EQ(u[2], std::make_pair(std::string("last"), std::string("")));
    EXPECT_TRUE(IsOptionSet(&opts_, CX_OPT_WINDOW));
}

TEST_F(Options, MalformedCommandLinesFailWithArgs) {
    // The report says which token is wrong.
    const struct {
        std::vector<std::string> args;
        // Each expected text follows "Wrong arguments specified!\n" in the report; a second applet
        // is refused with the first one named, and keyword values are checked during parsing.
        const char *named;
    } bad[] = {
        {{"-WINWIDTH"}, "-WINWIDTH: a value must follow (<width>)"},  // value option given last
        {{"demo.cxa", "-scrdepth"}, "-SCRDEPTH: a value must follow"},
        {{"demo.cxa", "stray.cxa"}, "stray.cxa: the applet is named already (demo.cxa)"},
        {{"-"}, "-: a dash without an option name"},
        {{""}, "\"\": an empty argument"},
        {{"-BACKFILL", "plaid"}, "-BACKFILL plaid: not one of color"},
        {{"-ENCODING", "latin9"}, "-ENCODING latin9: not one of utf8"},
    };
    for (const auto &b : bad) {
        FreeStartupOptions(&opts_);
        InitStartupOptions(&opts_);
        SetErrorDetail("");
        EXPECT_EQ(Parse(b.args), ERR_ARGS) << b.named;
        char text[2048];
        GetErrorText(ERR_ARGS, text, sizeof text);
        EXPECT_NE(std::string(text).find(std::string("Wrong arguments specified!\n") + b.named), std::string::npos)
            << text;
    }
}

TEST_F(Options, TempDirIsCheckedAtStart) {
    TempDir dir;
    cxtest::WriteText(dir.Path("file"), "x");
    const struct {
        std::string path;
        const char *why;
    } bad[] = {
        {dir.Path("absent"), "No such file or directory"},
        {dir.Path("file"), "Not a directory"},
    };
    for (const auto &b : bad) {
        FreeStartupOptions(&opts_);
        InitStartupOptions(&opts_);
        // The path is only stored by Parse; CheckTempDirOption is what reports a missing path or a
        // plain file, giving the system's reason text.
        ASSERT_EQ(Parse({"-TEMPDIR", b.path}), 0);
        EXPECT_EQ(CheckTempDirOption(&opts_), ERR_ARGS) << b.path;
        char text[2048];
        GetErrorText(ERR_ARGS, text, sizeof text);
        EXPECT_NE(std::string(text).find("-TEMPDIR " + b.path + ": " + b.why), std::string::npos) << text;
    }
    // A folder, named from the root even when given relative to the folder
    // the player starts in; empty: the system's own.
    FreeStartupOptions(&opts_);
    InitStartupOptions(&opts_);
    // Entering dir makes "." mean dir; the check rewrites the value to the canonical absolute
    // path, which is compared after the old folder is back.
    const std::string before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ASSERT_EQ(Parse({"-TEMPDIR", "."}), 0);
    EXPECT_EQ(CheckTempDirOption(&opts_), 0);
    std::filesystem::current_path(before);
    EXPECT_EQ(std::string(GetOptionValue(&opts_, CX_OPT_TEMPDIR)), std::filesystem::canonical(dir.path()).string());
    FreeStartupOptions(&opts_);
    InitStartupOptions(&opts_);
    // An empty value and an absent -TEMPDIR both pass the check.
    ASSERT_EQ(Parse({"-TEMPDIR", ""}), 0);
    EXPECT_EQ(CheckTempDirOption(&opts_), 0);
    FreeStartupOptions(&opts_);
    InitStartupOptions(&opts_);
    EXPECT_EQ(CheckTempDirOption(&opts_), 0);
}

// A path longer than the applet path buffer says so, not "wrong arguments".
TEST_F(Options, OverlongAppletPathIsNamedTooLong) {
    // Exactly CX_STARTUP_PATH_MAX characters fit; one more gives ERR_NAMETOOLONG rather than
    // ERR_ARGS.
    EXPECT_EQ(Parse({std::string(CX_STARTUP_PATH_MAX + 1, 'a')}), ERR_NAMETOOLONG);
    FreeStartupOptions(&opts_);
    InitStartupOptions(&opts_);
    EXPECT_EQ(Parse({std::string(CX_STARTUP_PATH_MAX, 'a')}), 0);
}

TEST_F(Options, ArgumentsStayWholeTokens) {
    // Spaces and quotes inside a token are kept, and the 10000-character value shows values are
    // not cut to the applet path limit.
    std::string path = "my dir/\"quoted\" applet.cxa";
    std::string longValue(10000, 'v');
    ASSERT_EQ(Parse({path, "-SETCONSTANTS", longValue, "-REQUIREPLUGINS", "a b \"c"}), 0);
    EXPECT_EQ(opts_.appletPath, path);
    EXPECT_EQ(GetOptionValue(&opts_, CX_OPT_SETCONSTANTS), longValue);
    EXPECT_STREQ(GetOptionValue(&opts_, CX_OPT_REQUIREPLUGINS), "a b \"c");
}

TEST_F(Options, KeywordValues) {
    // The last -BACKFILL wins: backfillMode holds the keyword matched without case, while the
    // stored value keeps the text as given, "Picture".
    ASSERT_EQ(Parse({"-BACKFILL", "gradient", "-ENCODING", "ISO8859_1", "-backfill", "Picture"}), 0);
    EXPECT_EQ(opts_.backfillMode, CX_BACKFILL_PICTURE);
    EXPECT_STREQ(GetOptionValue(&opts_, CX_OPT_BACKFILL), "Picture");
    EXPECT_EQ(opts_.encoding, CX_ENCODING_ISO8859_1);
}

TEST(ConfigPath, ExtensionIsReplaced) {
    // Only the last dot of the file name starts an extension: a dot in a folder name is ignored, a
    // leading dot is part of the name, and "player.x.y" loses only ".y". A name with no extension
    // gets ".ini" appended.
    const std::pair<const char *, const char *> cases[] = {
        {"/opt/cx/player", "/opt/cx/player.ini"},
        {"/opt/cx/player.bin", "/opt/cx/player.ini"},
        {"/opt/c.x/player", "/opt/c.x/player.ini"},
        {"/opt/cx/.player", "/opt/cx/.player.ini"},
        {"player.x.y", "player.x.ini"},
    };
    for (const auto &c : cases) {
        char out[256];
        ASSERT_TRUE(MakeConfigPath(c.first, out, sizeof out));
        EXPECT_STREQ(out, c.second);
    }
    // Eight bytes cannot hold "/opt/cx/player.ini", so the call returns false.
    char small[8];
    EXPECT_FALSE(MakeConfigPath("/opt/cx/player", small, sizeof small));
}

TEST_F(Options, ConfigTextSyntax) {
    // Comments, section headers, blank or whitespace-only lines and CRLF endings are skipped;
    // names ignore case and may have spaces around "="; trailing spaces are trimmed; quotes keep
    // "#" as text; unknown names are dropped, so unknown stays null; an empty value is allowed.
    const std::string good =
        "# comment\n"
        "[Section]\n"
        "\r\n"
        "  \t\n"
        "quiet = true\n"
        "NOSOUND=false\n"
        "borderless=1\n"
        "Sizeable = YES\n"
        "FIXED=no\n"
        "NOHIDE=0\n"
        "WinWidth=800   \r\n"
        "AUDIODEVICE = \"plug:dmix # not a comment\"  \n"
        "UnknownName=whatever\n"
        "TEMPDIR=\n";
    ASSERT_EQ(ReadConfigText(&opts_, good.data(), good.size()), 0);
    EXPECT_TRUE(IsOptionSet(&opts_, CX_OPT_QUIET));
    EXPECT_FALSE(IsOptionSet(&opts_, CX_OPT_NOSOUND));
    EXPECT_TRUE(IsOptionSet(&opts_, CX_OPT_BORDERLESS));
    EXPECT_TRUE(IsOptionSet(&opts_, CX_OPT_SIZEABLE));
    EXPECT_FALSE(IsOptionSet(&opts_, CX_OPT_FIXED));
    EXPECT_FALSE(IsOptionSet(&opts_, CX_OPT_NOHIDE));
    EXPECT_STREQ(GetOptionValue(&opts_, CX_OPT_WINWIDTH), "800");
    EXPECT_STREQ(GetOptionValue(&opts_, CX_OPT_AUDIODEVICE), "plug:dmix # not a comment");
    EXPECT_STREQ(GetOptionValue(&opts_, CX_OPT_TEMPDIR), "");
    EXPECT_EQ(opts_.unknown, nullptr);

    const std::pair<std::string, int> bad[] = {
        {"QUIET\n", 1},
        {"# ok\nQUIET true\n", 2},
        {"1QUIET=true", 1},
        {"QU-IET=true", 1},
        {"=true", 1},
        {"AUDIODEVICE=\"open", 1},
        {"AUDIODEVICE=\"a\" b", 1},
        {std::string(64, 'A') + "=1", 1},
        {"ok=1\n\nBACKFILL=plaid\n", 3},
        // A flag that is neither on nor off would be left off silently.
        {"BORDERLESS=on please\n", 1},
        {"\nQUIET=2\n", 2},
    };
    for (const auto &b : bad) {
        FreeStartupOptions(&opts_);
        InitStartupOptions(&opts_);
        EXPECT_EQ(ReadConfigText(&opts_, b.first.data(), b.first.size()), ERR_INISYNTAX) << b.first;
        EXPECT_EQ(GetErrorNumber(), b.second) << b.first;
    }
    FreeStartupOptions(&opts_);
    InitStartupOptions(&opts_);
    // A 63-character name is still accepted, so 64 is the first length refused.
    std::string longest = std::string(63, 'A') + "=1";
    EXPECT_EQ(ReadConfigText(&opts_, longest.data(), longest.size()), 0);
}

// The file beside a copy of a real executable, found from argv[0].
TEST_F(Options, ConfigFileBesideTheExecutable) {
    TempDir dir;
    // A copy named .bin in a folder the test controls gives ParseAll an argv[0] whose
    // configuration is cxplayer.ini beside it.
    std::string player = dir.Path("cxplayer.bin");
    // By its path: an emulator running the test does not let it read itself
    // through /proc/self/exe (it does tell the path).
    std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe"), player);
    cxtest::WriteText(dir.Path("cxplayer.ini"),
                      "[Calyxtone]\n# defaults for this machine\nQUIET=TRUE\nWINWIDTH=800\nTEMPDIR=\"/var/tmp\"\n");
    FILE *out = tmpfile();
    ASSERT_EQ(ParseAll({player, "demo.cxa", "-WINWIDTH", "1024"}, out), 0);
    // programPath is stored in canonical form; the file supplies QUIET and TEMPDIR, and its
    // WINWIDTH is replaced from the command line.
    EXPECT_EQ(opts_.programPath, std::filesystem::canonical(player).string());
    EXPECT_TRUE(IsOptionSet(&opts_, CX_OPT_QUIET));
    EXPECT_STREQ(GetOptionValue(&opts_, CX_OPT_WINWIDTH), "1024");  // the command line wins
    EXPECT_STREQ(GetOptionValue(&opts_, CX_OPT_TEMPDIR), "/var/tmp");
    // ftell 0 means nothing was written to out.
    EXPECT_EQ(ftell(out), 0);  // QUIET: no banner
    fclose(out);

    FreeStartupOptions(&opts_);
    InitStartupOptions(&opts_);
    cxtest::WriteText(dir.Path("cxplayer.ini"), "# fine\nQUIET=true\nWINDOW\n");
    ResetErrorPosition();
    EXPECT_EQ(ParseAll({player, "demo.cxa"}, nullptr), ERR_INISYNTAX);
    // The report names the file and the line.
    EXPECT_EQ(GetErrorPosition()->line, 3);
    // The source is the canonical path of the file that was read.
    EXPECT_EQ(std::string(GetErrorPosition()->source), std::filesystem::canonical(dir.Path("cxplayer.ini")).string());
    ResetErrorPosition();
}

// A configuration file that cannot be read is reported by name, never a
// crash; a missing one is no configuration.
TEST_F(Options, UnreadableConfigFileIsReportedByName) {
    TempDir dir;
    // A folder named player.ini cannot be read as a file, which gives ERR_READFILE with the path
    // as its detail; a missing file, or a file under a missing folder, gives 0.
    std::filesystem::create_directory(dir.Path("player.ini"));
    SetErrorDetail("");
    EXPECT_EQ(ReadConfigFile(&opts_, dir.Path("player.ini").c_str()), ERR_READFILE);
    EXPECT_EQ(std::string(GetErrorDetail()), dir.Path("player.ini"));
    EXPECT_EQ(ReadConfigFile(&opts_, dir.Path("absent.ini").c_str()), 0);
    EXPECT_EQ(ReadConfigFile(&opts_, dir.Path("absent/below.ini").c_str()), 0);
}

std::string ReadAll(FILE *f) {
    std::string s;
    // Rewinds first because out was just written and its position is at the end.
    rewind(f);
    int c;
    while ((c = fgetc(f)) != EOF) s += static_cast<char>(c);
    return s;
}

TEST_F(Options, HelpListsTheGroupsInOrderAndEndsTheRun) {
    FILE *out = tmpfile();
    // programPath points at a path where nothing exists.
    strcpy(opts_.programPath, "/nonexistent/player");
    // -help writes the listing and then ends the run with ERR_USERABORT.
    EXPECT_EQ(ParseAll({"player", "-help"}, out), ERR_USERABORT);
    std::string text = ReadAll(out);
    fclose(out);
    size_t banner = text.find("CalyxtonePlayer 8.0 [Linux]");
    ASSERT_NE(banner, std::string::npos);
    const char *headings[] = {"Arguments controlling the window style:", "Arguments controlling full screen mode:",
                              "Arguments controlling backfill style:", "Arguments controlling the scaling engine:",
                              "Arguments controlling the audio driver:", "Arguments controlling plugins:",
                              "Arguments controlling debugger settings:", "Miscellaneous arguments:"};
    size_t last = banner;
    // Each heading must appear after the banner and after the heading before it, in group order.
    for (const char *h : headings) {
        size_t at = text.find(h);
        ASSERT_NE(at, std::string::npos) << h;
        EXPECT_GT(at, last) << h;
        last = at;
    }
    // Within a group, options follow table order; -BACKFILL shows its template and its keywords,
    // and -SOFTTIMER sits under Miscellaneous.
    EXPECT_LT(text.find("-WINDOW "), text.find("-FULLSCREEN "));
    EXPECT_NE(text.find("-BACKFILL <mode>"), std::string::npos);
    EXPECT_NE(text.find("(color, gradient, texture, picture)"), std::string::npos);
    EXPECT_NE(text.find("-SOFTTIMER"), std::string::npos);
    EXPECT_GT(text.find("-SOFTTIMER"), text.find("Miscellaneous arguments:"));
}

TEST_F(Options, NotLinkedUnlessTheMarkerIsPatched) {
    // An unpatched executable has no appended data, so linked stays false.
    EXPECT_EQ(GetAppendedDataOffset(), CX_APPENDED_NONE);
    strcpy(opts_.programPath, "/nonexistent/player");
    FILE *out = tmpfile();
    ASSERT_EQ(ParseAll({"player", "-quiet"}, out), 0);
    fclose(out);
    EXPECT_FALSE(opts_.linked);

    // The marker is in the executable exactly once, so the tool that appends
    // data can patch it.
    cxtest::Bytes image = cxtest::ReadBytes("/proc/self/exe");
    size_t at = 0;
    ASSERT_TRUE(FindAppendedMarker(image.data(), image.size(), &at));
    EXPECT_EQ(DecodeAppendedMarker(image.data() + at + 32), CX_APPENDED_NONE);
    size_t again = 0;
    // A search starting one byte past the first hit finds nothing, so the marker occurs only once.
    EXPECT_FALSE(FindAppendedMarker(image.data() + at + 1, image.size() - at - 1, &again));
    // The decoding reads big-endian: 00 12 34 56 gives 0x123456.
    const unsigned char patched[4] = {0x00, 0x12, 0x34, 0x56};
    EXPECT_EQ(DecodeAppendedMarker(patched), 0x123456u);
}

TEST_F(Options, CompilationIsRefused) {
    EXPECT_EQ(CheckCompileRequest(&opts_), 0);
    // The default, compile 0, passes; setting compile gives ERR_PLAYERCOMP.
    opts_.compile = 1;
    EXPECT_EQ(CheckCompileRequest(&opts_), ERR_PLAYERCOMP);
}

}  // namespace
