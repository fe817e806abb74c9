// The player binary from the command line to the exit status, without an X
// display: applet checks, the run of the main chunk, the error report's
// console form, the options and the configuration file, the start-up
// requests and the end of a run by the user.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"
#include "tools/cxasm/asm_text.h"

namespace {

using cxe2e::RunPlayer;
using cxe2e::RunResult;
using cxe2e::ShowString;
using cxe2e::WriteApplet;

// Smallest runnable applet: the main chunk returns at once, so runs that only test the command
// line or the configuration file end with status 0 and print nothing of their own.
const char kReturns[] = R"(
.source "=returns.cxs"
        RETURN 0 1
)";

// Peek without arguments: "Not enough arguments!" at line 7.
const char kFailsAtLine7[] = R"(
.source "=fail.cxs"
.line 7
        GETGLOBAL 0 "peek"
        CALL 0 1 1
        RETURN 0 1
)";

// Reads the whole file in binary mode; if the file cannot be opened the iterators meet at once and
// the result is empty. The extra parentheses around the first iterator keep the line from parsing
// as a function declaration.
std::string Text(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Each test gets a fresh temporary folder, so fixed names such as "a.cxa" or "out.cxa" never meet
// files left by another test.
class PlayerE2E : public ::testing::Test {
protected:
    cxtest::TempDir dir_;
    std::string Path(const std::string &name) const { return dir_.Path(name); }
    // Assembles the source into an applet file in the temporary folder and returns its full path,
    // ready to be the player's first argument. Items are written as declared objects beside the
    // code.
    std::string Applet(const std::string &name, const std::string &source,
                       const std::vector<cxtools::DeclaredItem> &items = {}) {
        WriteApplet(Path(name), source, items);
        return Path(name);
    }
};

// ---- the applet file ----

struct BadFile {
    // One row of the table below; the name is both the file created in the temporary folder and
    // the SCOPED_TRACE label.
    const char *name;
    cxtest::Bytes bytes; // empty with missing: the file is not made
    bool missing;
    const char *message; // "%s" stands for the path
};

TEST_F(PlayerE2E, AppletsThatCannotRunFailWithTheirMessage) {
    // The first three bytes match the real magic and the fourth stays zero, as in header.cxa, so
    // the expected report is the read failure, not "no Calyxtone applet".
    cxtest::Bytes infoOnly(2048, 0);
    infoOnly[0] = 'C', infoOnly[1] = 'X', infoOnly[2] = 'A';
    // Nothing is added to this writer, so Build yields an applet file without any main chunk, and
    // the player stops with "Script is empty!".
    cxtools::AppletWriter noCode;
    // The "three" and "notzero" rows show that a file shorter than the header and a non-zero byte
    // after the magic get the same report as a wrong magic.
    const std::vector<BadFile> cases = {
        {"missing.cxa", {}, true, "File %s does not exist!"},
        {"three.cxa", {'C', 'X', 'A'}, false, "%s is no Calyxtone applet!"},
        {"wrong.cxa", {'C', 'X', 'B', 0, 1, 2, 3, 4}, false, "%s is no Calyxtone applet!"},
        {"notzero.cxa", {'C', 'X', 'A', 1, 1, 2, 3, 4}, false, "%s is no Calyxtone applet!"},
        {"text.cxa", {'-', '-', ' ', 'h', 'i', '\n'}, false, "%s is no Calyxtone applet!"},
        // A header alone: the info block that must follow it is missing.
        {"header.cxa", {'C', 'X', 'A', 0}, false, "Cannot read file header.cxa !"},
        // An info block without any section, not even the end mark.
        {"infoonly.cxa", infoOnly, false, "Cannot read file infoonly.cxa !"},
        {"nocode.cxa", noCode.Build(), false, "Script is empty!"},
    };
    for (const BadFile &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.name);
        // For the "missing" row nothing is written, so the path does not exist in the fresh
        // folder.
        if (!c.missing) cxtest::WriteBytes(path, c.bytes);
        std::string message = c.message;
        // Only the first "%s" is replaced. The header and infoonly rows have none and are compared
        // as written, so those reports name the file by its base name, not its full path.
        if (size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, path);
        // -QUIET drops the banner, so the output holds nothing but the report and can be compared
        // in full.
        RunResult r = RunPlayer({path, "-QUIET"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Error: " + message + "\n");
    }
    // A folder is no applet; a path longer than the limit says so.
    std::filesystem::create_directory(Path("folder.cxa"));
    RunResult r = RunPlayer({Path("folder.cxa"), "-QUIET"});
    EXPECT_EQ(r.out, "Error: " + Path("folder.cxa") + " is no Calyxtone applet!\n");
    // No file of this name exists, yet the report is about the name's length, not a missing file.
    r = RunPlayer({std::string(1100, 'a'), "-QUIET"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error: Specified name is too long!\n");
}

TEST_F(PlayerE2E, CompilingIsRefusedAfterTheAppletWasRead) {
    // Shows "RAN" if the chunk runs; the exact output expected below proves it never runs when
    // -compile is refused.
    const std::string applet = Applet("a.cxa", std::string(".source \"=c.cxs\"\n        LOADK 0 \"RAN\"\n") +
                                                   ShowString(0) + "        RETURN 0 1\n");
    RunResult r = RunPlayer({applet, "-QUIET", "-compile"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error: Compilation is not possible with CalyxtonePlayer!\n");
    // The applet is checked first: a broken one reports its own fault.
    cxtest::WriteBytes(Path("b.cxa"), {'C', 'X', 'A', 0});
    // The option comes before -QUIET here and in upper case; the fault of the applet is still
    // reported instead of the refusal.
    r = RunPlayer({Path("b.cxa"), "-COMPILE", "-QUIET"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Cannot read file b.cxa !"), std::string::npos) << r.out;
}

// ---- the run ----

TEST_F(PlayerE2E, AChunkThatReturnsEndsTheRunSuccessfully) {
    const std::string applet = Applet("returns.cxa", kReturns);
    // Option names are matched regardless of letter case; each spelling must give a silent,
    // successful run.
    for (const char *quiet : {"-QUIET", "-quiet", "-QuIeT"}) {
        SCOPED_TRACE(quiet);
        RunResult r = RunPlayer({applet, quiet});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
    RunResult r = RunPlayer({applet});
    EXPECT_EQ(r.status, 0);
    // rfind with start 0 tests only whether the output begins with the banner.
    EXPECT_EQ(r.out.rfind("CalyxtonePlayer 8.0 [Linux]", 0), 0u) << r.out;
    // A path with blanks given as one argument stays one path.
    r = RunPlayer({Applet("with blank.cxa", kReturns), "-QUIET"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(PlayerE2E, CxappletMakesRunnableAppletsWithItsOptions) {
    cxtest::WriteText(Path("hello.cxs"), std::string(".source \"=hello.cxs\"\n        LOADK 0 \"HI THERE\"\n") +
                                             ShowString(0) + "        RETURN 0 1\n");
    cxtest::WriteText(Path("data.txt"), "linked bytes");
    cxe2e::RunOptions tool;
    // RunPlayer also runs the other tools: options.program replaces the player binary.
    tool.program = CX_TEST_CXAPPLET;
    // The warning expected below shows "--item 61,4,a.wav" declares kind 61, id 4, name "a.wav";
    // --tag and --tag-string then belong to that item.
    RunResult made = RunPlayer({Path("hello.cxs"), "-o", Path("hello.cxa"), "--packed", "--pack-code", "--info",
                                "1=Hello", "--version", "9.1", "--identifier", "demo.hello", "--item", "61,4,a.wav",
                                "--tag", "width=10", "--tag-string", "code=007", "--file",
                                "data.txt=" + Path("data.txt")},
                               tool);
    ASSERT_EQ(made.status, 0) << made.err;
    RunResult r = RunPlayer({Path("hello.cxa"), "-QUIET"});
    EXPECT_EQ(r.status, 0) << r.out;
    // The preload warning comes before anything the chunk shows, and both go to standard output.
    EXPECT_EQ(r.out,
              "*** WARNING Object 4 (\"a.wav\") of kind 61 was not preloaded: no loader for this kind ***\n"
              "00000000: 48 49 20 54 48 45 52 45                         HI THERE\n");

    // A --tag with no --item before it is refused with exit status 2 and a message on standard
    // error.
    made = RunPlayer({Path("hello.cxs"), "-o", Path("bad.cxa"), "--tag", "x=1"}, tool);
    EXPECT_EQ(made.status, 2);
    EXPECT_NE(made.err.find("--tag must follow an --item"), std::string::npos) << made.err;
}

// The tools refuse bad input with a message and a non-zero exit instead of
// aborting or writing a file that cannot work.
TEST_F(PlayerE2E, ToolsRefuseBadInputWithAMessage) {
    const std::string applet = Applet("returns.cxa", kReturns);
    cxtest::WriteText(Path("src.cxs"), kReturns);
    std::filesystem::create_directory(Path("folder"));
    cxtest::WriteText(Path("text.cxa"), "not an applet");
    std::filesystem::copy_file(CX_TEST_LIBTEST_CXP, Path("libtest.cxp"));
    std::filesystem::create_directory(Path("upper"));
    // The same plug-in under an upper-case name in another folder: cxlink compares names without
    // regard to case, so this too is "given twice".
    std::filesystem::copy_file(CX_TEST_LIBTEST_CXP, Path("upper/LIBTEST.cxp"));
    struct Case {
        const char *what;
        const char *tool;
        std::vector<std::string> args;
        const char *message;
    };
    // The player binary is cxlink's first input in every cxlink row.
    const std::string player = cxe2e::PlayerPath();
    const Case cases[] = {
        {"cxapplet source folder", CX_TEST_CXAPPLET, {Path("folder"), "-o", Path("out.cxa")}, "cannot read"},
        {"cxapplet output folder", CX_TEST_CXAPPLET, {Path("src.cxs"), "-o", Path("folder")}, "cannot write"},
        // Numbers past their field were cut to it, differently on 32 and
        // 64 bits (a long's width): the same command wrote other applets.
        {"cxapplet item id past 32 bits", CX_TEST_CXAPPLET,
         {Path("src.cxs"), "-o", Path("out.cxa"), "--item", "21,4294967296"}, "out of range"},
        {"cxapplet version past 16 bits", CX_TEST_CXAPPLET,
         {Path("src.cxs"), "-o", Path("out.cxa"), "--version", "65536.0"}, "out of range"},
        {"cxapplet negative include line", CX_TEST_CXAPPLET,
         {Path("src.cxs"), "-o", Path("out.cxa"), "--include", "a.cxs,1,-1,1"}, "out of range"},
        {"cxlink player folder", CX_TEST_CXLINK, {Path("folder"), applet, Path("out")}, "cannot read"},
        {"cxlink applet folder", CX_TEST_CXLINK, {player, Path("folder"), Path("out")}, "cannot read"},
        {"cxlink plug-in folder", CX_TEST_CXLINK, {player, applet, Path("out"), Path("folder")}, "cannot read"},
        {"cxlink no applet", CX_TEST_CXLINK, {player, Path("text.cxa"), Path("out")}, "is no applet"},
        {"cxlink plug-in twice", CX_TEST_CXLINK, {player, applet, Path("out"), Path("libtest.cxp"), Path("libtest.cxp")},
         "given twice"},
        {"cxlink names differing in case", CX_TEST_CXLINK,
         {player, applet, Path("out"), Path("libtest.cxp"), Path("upper/LIBTEST.cxp")}, "given twice"},
    };
    // Every row must fail with a non-zero status and its message on standard error.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cxe2e::RunOptions options;
        options.program = c.tool;
        RunResult r = RunPlayer(c.args, options);
        // A zero signal means the tool exited on its own, not through an abort or a crash.
        EXPECT_EQ(r.signal, 0);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // cxapplet rows would write out.cxa and cxlink rows out; neither may exist after a
        // refusal.
        EXPECT_FALSE(std::filesystem::exists(Path("out.cxa")));
        EXPECT_FALSE(std::filesystem::exists(Path("out")));
    }
}

TEST_F(PlayerE2E, AFailingCommandIsReportedWithFileAndLine) {
    // A fault while the chunk runs is reported as "file:line: text", without the "Error: " prefix
    // that faults before the run carry.
    RunResult r = RunPlayer({Applet("fail.cxa", kFailsAtLine7), "-QUIET"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "fail.cxs:7: Not enough arguments!\n");
}

// Without -QUIET a failed load leaves its progress line unfinished: the
// report starts on a line of its own.
TEST_F(PlayerE2E, TheReportFollowsAnUnfinishedProgressLineOnItsOwnLine) {
    // Asks loadbrush for brush 1 from "missing.png", a file that does not exist in the player's
    // working folder.
    RunResult r = RunPlayer({Applet("load.cxa", R"(
.source "=load.cxs"
.line 4
        GETGLOBAL 0 "loadbrush"
        LOADK 1 #1
        LOADK 2 "missing.png"
        CALL 0 3 1
        RETURN 0 1
)")});
    EXPECT_EQ(r.status, 1);
    // The newline right after the progress text is what keeps the report off the progress line.
    EXPECT_NE(r.out.find("Loading brush missing.png...\nload.cxs:4: "), std::string::npos) << r.out;
}

TEST_F(PlayerE2E, AnErrorInAnIncludedFileNamesThatFilesLine) {
    // Lines 5..14 of the compiled source came from lib.cxs, from its line 100.
    std::vector<uint8_t> chunk = cxasm::assembleText(kFailsAtLine7);
    cxtools::AppletWriter writer;
    writer.AddInclude("lib.cxs", 5, 10, 100);
    writer.AddMainChunk(cxtools::Bytes(chunk.begin(), chunk.end()));
    writer.Write(Path("inc.cxa"));
    RunResult r = RunPlayer({Path("inc.cxa"), "-QUIET"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "lib.cxs:102: Not enough arguments!\n");
}

TEST_F(PlayerE2E, AScriptErrorCallReportsItsOwnText) {
    // The text given to error becomes the report's text, still prefixed with the file and line of
    // the call.
    RunResult r = RunPlayer({Applet("err.cxa", R"(
.source "=err.cxs"
.line 3
        GETGLOBAL 0 "error"
        LOADK 1 "custom failure"
        CALL 0 2 1
        RETURN 0 1
)"),
                             "-QUIET"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "err.cxs:3: custom failure\n");
}

TEST_F(PlayerE2E, AStringCommandsResultIsPrinted) {
    // CALL 0 2 2 keeps one result in register 0, which ShowString then dumps.
    const std::string source = std::string(R"(
.source "=upper.cxs"
        GETGLOBAL 0 "upperstr"
        LOADK 1 "hello"
        CALL 0 2 2
)") + ShowString(0) + "        RETURN 0 1\n";
    RunResult r = RunPlayer({Applet("upper.cxa", source), "-QUIET"});
    EXPECT_EQ(r.status, 0);
    // The dump line gives the offset, the bytes in hex padded to a fixed width, then the text.
    EXPECT_EQ(r.out, "00000000: 48 45 4c 4c 4f                                  HELLO\n");
}

TEST_F(PlayerE2E, UnknownOptionsReachTheScriptThroughClargs) {
    // Shows clargs.foo, then clargs.level.
    const std::string source = std::string(R"(
.source "=clargs.cxs"
        GETGLOBAL 0 "clargs"
        GETTABLE 0 0 "foo"
)") + ShowString(0) + R"(
        GETGLOBAL 0 "clargs"
        GETTABLE 0 0 "Level"
)" + ShowString(0) + "        RETURN 0 1\n";
    const std::string applet = Applet("clargs.cxa", source);
    // -QUIET between the two unknown options must not break either pair; each unknown option takes
    // the next token as its value.
    RunResult r = RunPlayer({applet, "-foo", "bar", "-QUIET", "-Level", "3"});
    EXPECT_EQ(r.status, 0);
    // The dump pads its hex column, so a value is matched with the blank before it and the line
    // end after it.
    EXPECT_NE(r.out.find(" bar\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" 3\n"), std::string::npos) << r.out;
}

TEST_F(PlayerE2E, MalformedCommandLinesFailWith1060) {
    const std::string applet = Applet("returns.cxa", kReturns);
    // The report's second line says which token is wrong.
    const struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{applet, "-QUIET", "-WINWIDTH"}, "-WINWIDTH: a value must follow (<width>)"},  // a value option given last
        {{applet, "-QUIET", "-winwidth"}, "-WINWIDTH: a value must follow (<width>)"},  // in any case
        // A stray token after the applet.
        {{applet, "second.cxa", "-QUIET"},
         "second.cxa: the applet is named already (" + applet + "); options begin with \"-\""},
        {{applet, "-QUIET", "-VOCABCOMMANDS"}, "-VOCABCOMMANDS: a file name must follow"},  // a request that needs a file
    };
    for (const auto &c : cases) {
        // The last argument is the faulty token in every row, so it identifies the case.
        SCOPED_TRACE(c.args.back());
        RunResult r = RunPlayer(c.args);
        EXPECT_EQ(r.status, 1);
        // The report is two lines: the general error, then the token and what is wrong with it.
        EXPECT_EQ(r.out, "Error: Wrong arguments specified!\n" + c.named + "\n");
    }
}

// Without an applet a console user also learns how to name one.
TEST_F(PlayerE2E, NoAppletPrintsAUsageLineBesideTheError) {
    // The usage text appears both with no arguments and with -QUIET alone; -QUIET does not hide
    // it.
    for (const std::vector<std::string> &args : {std::vector<std::string>{}, std::vector<std::string>{"-QUIET"}}) {
        RunResult r = RunPlayer(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("Usage: player <applet> [options]"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("-HELP"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Error: Wrong arguments specified!\n"), std::string::npos) << r.out;
    }
}

TEST_F(PlayerE2E, HelpListsTheGroupsInOrderAndEndsNormally) {
    RunResult r = RunPlayer({"-HELP"});
    EXPECT_EQ(r.status, 0);
    const char *groups[] = {
        "Arguments controlling the window style:",   "Arguments controlling full screen mode:",
        "Arguments controlling backfill style:",      "Arguments controlling the scaling engine:",
        "Arguments controlling the audio driver:",    "Arguments controlling plugins:",
        "Arguments controlling debugger settings:",   "Miscellaneous arguments:",
    };
    // Each search starts where the previous heading was found, so a missing heading or one out of
    // order fails the assertion.
    size_t at = 0;
    for (const char *g : groups) {
        size_t found = r.out.find(g, at);
        ASSERT_NE(found, std::string::npos) << g;
        at = found;
    }
    EXPECT_NE(r.out.find("-QUIET"), std::string::npos);
    // -HELP is a normal end: no error text at all.
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
}

// ---- the configuration file beside the executable ----

class ConfigFile : public PlayerE2E {
protected:
    // A private copy of the player in the temporary folder; its configuration file, named after
    // the copy, is then the test's own and nothing beside the real binary is touched.
    std::string copy_;
    void SetUp() override {
        copy_ = Path("cxplay");
        std::filesystem::copy_file(cxe2e::PlayerPath(), copy_);
        // Gives the owner read, write and execute on the copy, so it can be started whatever
        // permissions the copy kept.
        std::filesystem::permissions(copy_, std::filesystem::perms::owner_all);
    }
    // Writes cxplay.ini beside the copy, then runs the copy.
    RunResult Run(const std::string &ini, const std::vector<std::string> &args) {
        cxtest::WriteText(Path("cxplay.ini"), ini);
        cxe2e::RunOptions options;
        options.program = copy_;
        return RunPlayer(args, options);
    }
};

TEST_F(ConfigFile, IsReadWithCommentsSkipped) {
    const std::string applet = Applet("returns.cxa", kReturns);
    // A comment, a section line, blanks around the pair, a CRLF ending and an empty line must all
    // be accepted.
    RunResult r = Run("# the player's settings\n[Options]\n  QUIET = true\r\n\n", {applet});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");  // no banner: QUIET came from the file
}

TEST_F(ConfigFile, ABadLineFailsWith1363) {
    const std::string applet = Applet("returns.cxa", kReturns);
    // A key without "=", an empty key after a comment line, and a key starting with a digit.
    for (const char *ini : {"QUIET\n", "# fine\n=true\n", "9LIVES=1\n"}) {
        SCOPED_TRACE(ini);
        RunResult r = Run(ini, {applet, "-QUIET"});
        EXPECT_EQ(r.status, 1);
        // The file and the line of the fault.
        const int line = std::string(ini).find('#') == 0 ? 2 : 1;
        // canonical works here because the file exists; the report gives its resolved full path.
        EXPECT_EQ(r.out, std::filesystem::canonical(Path("cxplay.ini")).string() + ":" + std::to_string(line) +
                             ": Syntax error in configuration file!\n");
    }
}

// A configuration "file" that is a folder is reported, not a crash.
TEST_F(ConfigFile, AFolderInItsPlaceIsReportedByName) {
    const std::string applet = Applet("returns.cxa", kReturns);
    // A folder takes the configuration file's name beside the copy; -QUIET on the command line
    // does not avoid reading it.
    std::filesystem::create_directory(Path("cxplay.ini"));
    cxe2e::RunOptions options;
    options.program = copy_;
    RunResult r = RunPlayer({applet, "-QUIET"}, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    // Unlike the syntax report, this one names the file by its base name.
    EXPECT_EQ(r.out, "Error: Cannot read file cxplay.ini !\n");
}

// ---- the end of a run by the user ----

TEST_F(PlayerE2E, UserAbortEndsTheRunSilentlyWithSuccess) {
    // Shows "LOOPING", then loops for ever; SIGINT ends the run as "User
    // abort!" (1003), which is a normal end.
    const std::string source = std::string(".source \"=loop.cxs\"\n        LOADK 0 \"LOOPING\"\n") + ShowString(0) +
                               ".line 9\nagain:  JMP again\n        RETURN 0 1\n";
    cxe2e::RunOptions options;
    // Once "LOOPING" appears in the output, onOutput sends SIGINT to the looping player.
    options.waitFor = "LOOPING";
    options.onOutput = [](pid_t pid) { kill(pid, SIGINT); };
    // Bounds the run if the signal never arrives; timedOut then shows the wait failed.
    options.timeoutSeconds = 30;
    RunResult r = RunPlayer({Applet("loop.cxa", source), "-QUIET", "-FORCEFLUSH"}, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    // SIGINT must end the run with status 0, without the signal killing the process and without
    // any report.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("User abort"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
}

// ---- start-up requests ----

TEST_F(PlayerE2E, VocabularyIsExportedWithoutAnApplet) {
    const std::string commands = Path("commands.txt"), constants = Path("constants.txt"), preproc = Path("pre.txt");
    // Three exports with option names in mixed case and no applet; the run writes the files and
    // ends.
    RunResult r = RunPlayer({"-QUIET", "-VOCABCOMMANDS", commands, "-vocabconstants", constants, "-VocabPreproc", preproc});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    const std::string c = Text(commands);
    // Each line is "library<TAB>command"; the file must begin with the string library's LowerStr.
    EXPECT_EQ(c.rfind("string\tLowerStr\n", 0), 0u) << c.substr(0, 80);
    EXPECT_NE(c.find("\nmemblock\tDumpMem\n"), std::string::npos);
    EXPECT_NE(c.find("\nsystem\tRaiseOnError\n"), std::string::npos);
    // Selecting a BGPic for drawing, and ending any selection, belong to
    // the bgpic library with its other twelve commands.
    std::vector<std::string> bgpic;
    // Collects every command after "\nbgpic\t": the 7 skipped characters are that prefix, and ++at
    // moves past the match so the next find goes further.
    for (size_t at = 0; (at = c.find("\nbgpic\t", at)) != std::string::npos; ++at)
        bgpic.push_back(c.substr(at + 7, c.find('\n', at + 1) - at - 7));
    EXPECT_EQ(bgpic.size(), 14u);
    EXPECT_NE(std::find(bgpic.begin(), bgpic.end(), "SelectBGPic"), bgpic.end());
    EXPECT_NE(std::find(bgpic.begin(), bgpic.end(), "EndSelect"), bgpic.end());
    // The first "\tSelectBGPic\n" must sit 6 characters past "\nbgpic", so no earlier library
    // lists the same command.
    EXPECT_EQ(c.find("\tSelectBGPic\n"), c.find("\nbgpic\tSelectBGPic\n") + 6);
    EXPECT_EQ(c.find("\tEndSelect\n"), c.find("\nbgpic\tEndSelect\n") + 6);
    const std::string k = Text(constants);
    // The constants file holds one name per line.
    EXPECT_NE(k.find("\nERR_MEM\n"), std::string::npos);
    EXPECT_NE(k.find("\nENCODING_UTF8\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(preproc));

    // The folder does not exist, so the export cannot open its file and the run fails with the
    // path in the report.
    r = RunPlayer({"-QUIET", "-VOCABCOMMANDS", Path("no/such/folder/x.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error: Cannot write to file " + Path("no/such/folder/x.txt") + " !\n");
}

// Every constant the documentation gives a value is registered with it:
// the vocabulary export names it, and Eval, which reads the same table that
// plug-ins ask, answers its value.
TEST_F(PlayerE2E, DocumentedConstantsAreRegisteredWithTheirValues) {
    std::map<std::string, double> documented;
    std::istringstream rows(Text(CX_DOCUMENTED_CONSTANTS));
    for (std::string line; std::getline(rows, line);) {
        // The documented list allows blank lines and "#" comments; every other line is "name
        // value".
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        std::string name;
        double value;
        ASSERT_TRUE(row >> name >> value) << line;
        documented[name] = value;
    }
    // A lower bound, so an empty or cut-short list cannot pass with nothing checked.
    ASSERT_GE(documented.size(), 29u);

    const std::string names = Path("constants.txt");
    ASSERT_EQ(RunPlayer({"-QUIET", "-VOCABCONSTANTS", names}).status, 0);
    std::istringstream listed(Text(names));
    std::set<std::string> registered;
    for (std::string line; std::getline(listed, line);) registered.insert(line);
    std::string missing;
    // Register 0 collects the output text, starting empty; each registered constant adds one line
    // to it.
    std::string source = ".source \"=constants.cxs\"\n        LOADK 0 \"\"\n";
    for (const auto &[name, value] : documented) {
        // Unregistered names are gathered in missing and left out of the applet, so eval is asked
        // only about registered ones.
        if (!registered.count(name)) {
            missing += " " + name;
            continue;
        }
        // The name and a blank go to register 1, eval("#name") to register 2 and a newline to
        // register 3; CONCAT 0 0 3 joins registers 0 to 3 into register 0, making one "name value"
        // line.
        source += "        LOADK 1 \"" + name + " \"\n"
                  "        GETGLOBAL 2 \"eval\"\n"
                  "        LOADK 3 \"#" + name + "\"\n"
                  "        CALL 2 2 2\n"
                  "        LOADK 3 \"\\n\"\n"
                  "        CONCAT 0 0 3\n";
    }
    EXPECT_EQ(missing, "") << "not registered";
    // stringtofile writes the collected text to values.txt, which is read back below.
    source += "        GETGLOBAL 1 \"stringtofile\"\n"
              "        MOVE 2 0\n"
              "        LOADK 3 \"" + Path("values.txt") + "\"\n"
              "        CALL 1 3 1\n"
              "        RETURN 0 1\n";
    RunResult r = RunPlayer({Applet("constants.cxa", source), "-QUIET"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::istringstream values(Text(Path("values.txt")));
    size_t checked = 0;
    for (std::string line; std::getline(values, line); checked++) {
        std::istringstream row(line);
        std::string name;
        double value;
        ASSERT_TRUE(row >> name >> value) << line;
        // The value eval gave must equal the documented one exactly.
        EXPECT_EQ(value, documented[name]) << name;
    }
    // Each name in missing brings one leading blank, so the checked lines plus the missing names
    // must cover every documented constant; a line lost from values.txt breaks the count.
    EXPECT_EQ(checked + std::count(missing.begin(), missing.end(), ' '), documented.size());
}

TEST_F(PlayerE2E, PluginListingEndsTheRun) {
    // The listing needs no applet and must end the run with status 0.
    RunResult r = RunPlayer({"-QUIET", "-PLUGININFO"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
}

// ---- declared objects ----

TEST_F(PlayerE2E, DeclaredObjectsWithoutALoaderAreSkippedWithAWarning) {
    // Kinds from 61 up are plug-ins' own: nothing preloads them here.
    cxtools::DeclaredItem brush;
    // Kind 61 with id 1 and the name "title.wav", declared alongside the chunk.
    brush.type = 61;
    brush.id = 1;
    brush.name = "title.wav";
    const std::string source = std::string(".source \"=decl.cxs\"\n        LOADK 0 \"RAN\"\n") + ShowString(0) +
                               "        RETURN 0 1\n";
    RunResult r = RunPlayer({Applet("decl.cxa", source, {brush}), "-QUIET"});
    EXPECT_EQ(r.status, 0);
    const std::string brushWarning =
        "*** WARNING Object 1 (\"title.wav\") of kind 61 was not preloaded: no loader for this kind ***\n";
    // The warning must open the output: preloading runs before the chunk shows "RAN".
    ASSERT_EQ(r.out.rfind(brushWarning, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("RAN"), std::string::npos);
}

}  // namespace
