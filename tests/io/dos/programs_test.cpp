// Programs (Execute, Run and the end notice), the environment, the current
// folder and temporary files.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "display/events/event_library.h"
#include "engine/events/event_queue.h"
#include "engine/runtime/kernel.h"
#include "io/dos/dos_internal.h"
#include "streams/applet_record.h"
#include "platform/os_process.h"
#include "tests/io/dos/dos_fixture.h"
#include "tools/test-waits/wait_until.h"

namespace cxtest {
namespace {

// h keeps the table it was called with in "lastmsg" and counts its calls.
const char *const kHandler = R"(
.function h
.params 1
        SETGLOBAL 0 "lastmsg"
        GETGLOBAL 1 "probe"
        CALL 1 1 1
        RETURN 0 1
.end
        CLOSURE 0 h
        SETGLOBAL 0 "h"
        RETURN 0 1
)";

// Loads the event library and the kernel, assembles the handler h and counts calls to the probe
// that h makes. This lets a test see whether, and how often, a RunFinished notice reached a script
// handler.
class Programs : public DosTest {
protected:
    // Raised by the probe body; h calls the probe once for each notice it handles.
    int calls = 0;
    // Set only by tests that need a running applet, and freed in TearDown.
    cxApplet *applet = nullptr;

    void SetUp() override {
        // Registered before the base SetUp runs, so the opener is already in place while SetUp
        // does its work.
        SetScriptLibraryOpener("event", OpenEventLibrary);
        DosTest::SetUp();
        ASSERT_EQ(InitKernel(), 0);
        ASSERT_EQ(RunAsm(kHandler), 0);
        // Replaces the probe's body so each call made by h is counted.
        ProbeBody() = [this](lua_State *) {
            calls++;
            return 0;
        };
    }
    void TearDown() override {
        // Events and DOS objects go first, before the queue they may refer to is freed.
        CleanupEvents(L);
        FreeDosObjects(L);
        FreeEventQueue(L);
        DeleteTemporaryFiles();
        // The running applet is cleared before the record is freed, so nothing is left pointing at
        // freed memory.
        SetRunningApplet(nullptr);
        if (applet) FreeApplet(applet);
        DosTest::TearDown();
    }
    // An executable shell script in the test folder.
    std::string Script(const std::string &name, const std::string &body) {
        // Mode 0755 makes the script runnable through its shebang line.
        Put(name, "#!/bin/sh\n" + body + "\n");
        chmod(Path(name).c_str(), 0755);
        return Path(name);
    }
    // Calls InstallEventHandler with a table that maps "runfinished" to the global h. When
    // userData is given it is pushed as a second argument, and later shows up as the "userdata"
    // field of the notice.
    void InstallRunFinished(const char *userData) {
        ASSERT_EQ(Call("InstallEventHandler",
                       [&] {
                           lua_newtable(L);
                           lua_pushstring(L, "runfinished");
                           lua_pushstring(L, "h");
                           lua_gettable(L, LUA_GLOBALSINDEX);
                           lua_settable(L, -3);
                           if (userData) lua_pushstring(L, userData);
                       }),
                  0);
    }
    // Dispatches until the handler ran (or the watchdog passed).
    bool DispatchUntilCalled(int wanted) {
        int err = 0;
        // Dispatches every 10 ms until CheckEvents fails or the count is reached; the watchdog
        // bounds the wait.
        cxtest::PollUntil([&] { return (err = Call("CheckEvents")) != 0 || calls >= wanted; }, cxtest::kWatchdog,
                          std::chrono::milliseconds(10));
        // True only when no dispatch failed and h ran at least the wanted number of times.
        return err == 0 && calls >= wanted;
    }
    // Reads a field of the table h last stored in "lastmsg"; it gives "<no table>" if h never ran.
    std::string MsgField(const char *key) {
        lua_settop(L, 0);
        lua_pushstring(L, "lastmsg");
        lua_gettable(L, LUA_GLOBALSINDEX);
        if (!lua_istable(L, 1)) return "<no table>";
        return Field(1, key);
    }
};

TEST_F(Programs, PlatformReportsTheExitStatusAndSplitsLikeAShell) {
    int status = -1;
    // The second string is split like a shell would split it, so sh receives -c and "exit 3" as
    // two words.
    ASSERT_EQ(OsRunCommand("/bin/sh", "-c 'exit 3'", 0, &status), 0);
    EXPECT_EQ(status, 3);
    ASSERT_EQ(OsRunCommand("/bin/sh", "-c \"kill -9 $$\"", 0, &status), 0);
    // A program killed by signal 9 is reported the way a shell reports it: 128 + 9 = 137.
    EXPECT_EQ(status, 128 + 9);

    // Single quotes keep text as it is, double quotes allow backslash escapes, a backslash outside
    // quotes escapes a space, and quoted parts next to each other join into one word ('it''s'
    // gives its).
    struct Case {
        const char *text;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"  a   b ", {"a", "b"}},
        {"-c 'exit 3'", {"-c", "exit 3"}},
        {"\"two words\" x\\ y", {"two words", "x y"}},
        {"\"say \\\"hi\\\"\" 'it''s'", {"say \"hi\"", "its"}},
    };
    for (const Case &c : cases) {
        int err = 0;
        char **w = OsSplitArguments(c.text, &err);
        ASSERT_NE(w, nullptr) << c.text;
        std::vector<std::string> got;
        // The returned array ends with a null pointer.
        for (char **p = w; *p; p++) got.emplace_back(*p);
        free(w);
        EXPECT_EQ(got, c.words) << c.text;
    }
    // In each of these a quote is never closed. In "x 'y\"z" the double quote sits inside single
    // quotes, so it does not close anything.
    for (const char *bad : {"'open", "a \"b", "x 'y\"z"}) {
        int err = 0;
        EXPECT_EQ(OsSplitArguments(bad, &err), nullptr) << bad;
        EXPECT_EQ(err, ERR_WRONGUSAGE) << bad;
    }
}

TEST_F(Programs, ExecuteWaitsForTheProgram) {
    // A failing exit status is the program's business, not an error.
    EXPECT_EQ(Do("Execute", {"/bin/sh -c 'exit 3'"}), 0);
    const std::string out = Path("done.txt");
    // The sleep means the file only exists when it is read if Execute waited for the program to
    // end.
    ASSERT_EQ(Do("Execute", {"/bin/sh -c 'sleep 0.2; echo finished > " + out + "'"}), 0);
    EXPECT_EQ(Get("done.txt"), "finished\n");
}

TEST_F(Programs, QuotedProgramNamesAndArguments) {
    // The script writes each argument it receives, in brackets, to args.txt next to itself; the
    // space in its name checks that a quoted program path works.
    Script("my prog.sh", "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"");
    // Extra spaces between the program and its arguments are dropped, and 'two three' stays one
    // argument.
    ASSERT_EQ(Do("Execute", {"\"" + Path("my prog.sh") + "\"   one 'two three'"}), 0);
    EXPECT_EQ(Get("args.txt"), "[one][two three]");
    // With no arguments the redirection still empties the file.
    ASSERT_EQ(Do("Execute", {"\"" + Path("my prog.sh") + "\""}), 0);
    EXPECT_EQ(Get("args.txt"), "");
}

TEST_F(Programs, CommandLineErrors) {
    struct Case {
        std::string line;
        int code;
        std::string detail;
    } cases[] = {
        {"", ERR_WRONGUSAGE, ""},
        {"\"/bin/echo unclosed", ERR_WRONGUSAGE, ""},
        {"/bin/echo 'unclosed", ERR_WRONGUSAGE, ""},
        {"\"\" x", ERR_WRONGUSAGE, ""},
        {Path("missing-program") + " a b", ERR_EXECUTE, Path("missing-program") + " (not found)"},
        {"no-such-program-anywhere", ERR_EXECUTE, "no-such-program-anywhere (not found)"},
    };
    // Written without setting the executable bit.
    Put("not-executable", "#!/bin/sh\n");
    cases[0].line = "";
    // Run reports the same errors as Execute, at the time of the call.
    for (const char *cmd : {"Execute", "Run"}) {
        for (const Case &c : cases) {
            // Clears any detail left from an earlier case so it cannot pass this case's check.
            SetErrorDetail(nullptr);
            EXPECT_EQ(Do(cmd, {c.line}), c.code) << cmd << " " << c.line;
            if (!c.detail.empty()) {
                EXPECT_EQ(Detail(), c.detail);
            }
        }
        // A file without the executable bit cannot be started through either function.
        EXPECT_EQ(Do(cmd, {Path("not-executable")}), ERR_EXECUTE) << cmd;
    }
    // The message says why: not found, not executable, a folder.
    chmod(Path("not-executable").c_str(), 0644);
    const std::pair<std::string, std::string> why[] = {
        {Path("missing-program"), Path("missing-program") + " (not found)"},
        {Path("not-executable"), Path("not-executable") + " (not executable)"},
        {dir, dir + " (a folder)"},
    };
    // GetErrorText builds the message for the last error from its detail text.
    for (const auto &[line, shown] : why) {
        ASSERT_EQ(Do("Execute", {line}), ERR_EXECUTE) << line;
        char text[2048];
        EXPECT_EQ(std::string(GetErrorText(ERR_EXECUTE, text, sizeof text)), "Error executing " + shown + "!");
    }
    // Failed starts leave no program being watched.
    EXPECT_EQ(cxdos::CountRunningPrograms(), 0);
}

TEST_F(Programs, RunReturnsAtOnceAndItsEndReachesTheHandler) {
    InstallRunFinished("handler data");
    const std::string gate = Path("gate");
    // The script polls every 20 ms, at most 500 times, until the gate file exists. This keeps it
    // running until the test lets it finish.
    const std::string prog = Script("waiter.sh", "i=0; while [ ! -e '" + gate + "' ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done");
    // Run takes the command line, a number (0 here) and user data that comes back as
    // "runuserdata".
    ASSERT_EQ(Call("Run",
                   [&] {
                       lua_pushstring(L, (prog + "  first \"second arg\"").c_str());
                       lua_pushnumber(L, 0);
                       lua_pushstring(L, "run data");
                   }),
              0);
    // Still running: nothing to serve.
    EXPECT_EQ(cxdos::CountRunningPrograms(), 1);
    // A dispatch while the program still runs must not call h.
    ASSERT_EQ(Call("CheckEvents"), 0);
    EXPECT_EQ(calls, 0);
    // Creating the gate lets the script exit.
    Put("gate", "");
    ASSERT_TRUE(DispatchUntilCalled(1));
    EXPECT_EQ(MsgField("action"), "RunFinished");
    EXPECT_EQ(MsgField("program"), prog);
    // The arguments keep their quotes as written, and the two spaces after the program name are
    // dropped.
    EXPECT_EQ(MsgField("args"), "first \"second arg\"");
    EXPECT_EQ(MsgField("runuserdata"), "run data");
    EXPECT_EQ(MsgField("userdata"), "handler data");
    EXPECT_NE(MsgField("timestamp"), "<nil>");
    // The record of the program is released once its end has been delivered.
    EXPECT_EQ(cxdos::CountRunningPrograms(), 0);
}

TEST_F(Programs, RunWithoutArgumentsOrUserData) {
    InstallRunFinished(nullptr);
    ASSERT_EQ(Do("Run", {"/bin/true"}), 0);
    ASSERT_TRUE(DispatchUntilCalled(1));
    EXPECT_EQ(MsgField("program"), "/bin/true");
    // Missing arguments give an empty string, while missing user data on either side gives nil.
    EXPECT_EQ(MsgField("args"), "");
    EXPECT_EQ(MsgField("runuserdata"), "<nil>");
    EXPECT_EQ(MsgField("userdata"), "<nil>");
}

TEST_F(Programs, EndsWithoutAHandlerFreeTheRecord) {
    ASSERT_EQ(Do("Run", {"/bin/true"}), 0);
    int err = 0;
    // With no handler installed, dispatching still collects the ended program and frees its record
    // without calling anything.
    cxtest::PollUntil([&] { return (err = Call("CheckEvents")) != 0 || cxdos::CountRunningPrograms() == 0; },
                      cxtest::kWatchdog, std::chrono::milliseconds(10));
    ASSERT_EQ(err, 0);
    EXPECT_EQ(cxdos::CountRunningPrograms(), 0);
    EXPECT_EQ(calls, 0);
}

TEST_F(Programs, CleanUpStopsWatchingProgramsStillRunning) {
    ASSERT_EQ(Call("Run", [&] {
                  lua_pushstring(L, "/bin/sleep 0.3");
                  lua_pushnumber(L, 0);
                  // A table is accepted as the run's user data.
                  lua_newtable(L);
              }),
              0);
    EXPECT_EQ(cxdos::CountRunningPrograms(), 1);
    // Freeing the DOS objects stops watching the program even though sleep has not ended yet.
    FreeDosObjects(L);
    EXPECT_EQ(cxdos::CountRunningPrograms(), 0);
}

TEST_F(Programs, LinkedProgramIsCopiedOutOncePerRun) {
    // An applet file whose linked "tool.sh" appends a line to a log.
    const std::string log = Path("log.txt");
    // The linked tool logs the path it was started as ($0) and its first argument.
    const std::string tool = "#!/bin/sh\necho \"$0 $1\" >> '" + log + "'\n";
    // The tool's bytes sit after the 8-byte "HEADER--" prefix of the applet file.
    Put("applet.cxa", "HEADER--" + tool + "--TAIL");
    applet = NewApplet();
    ASSERT_NE(applet, nullptr);
    // The applet path is a fixed-size buffer, and snprintf keeps the copy within it.
    snprintf(applet->path, sizeof applet->path, "%s", Path("applet.cxa").c_str());
    // calloc zeroes the fields the test does not set.
    auto *f = static_cast<cxLinkedFile *>(calloc(1, sizeof(cxLinkedFile)));
    f->name = strdup("tools/tool.sh");
    // The offset is 8, the length of "HEADER--".
    f->offset = 8;
    f->length = static_cast<uint32_t>(tool.size());
    applet->files = f;
    // With the applet running, "tools/tool.sh" is found among its linked files.
    SetRunningApplet(applet);

    ASSERT_EQ(Do("Execute", {"tools/tool.sh first"}), 0);
    ASSERT_EQ(Do("Execute", {"tools/tool.sh second"}), 0);
    std::istringstream lines(Get("log.txt"));
    std::string a, b;
    std::getline(lines, a);
    std::getline(lines, b);
    // Each log line is split at its first space into the executed path and the argument.
    const std::string exe1 = a.substr(0, a.find(' ')), exe2 = b.substr(0, b.find(' '));
    EXPECT_EQ(a.substr(a.find(' ') + 1), "first");
    EXPECT_EQ(b.substr(b.find(' ') + 1), "second");
    EXPECT_EQ(exe1, exe2);  // the same copy both times
    // The copy's name contains "calyxtone." and keeps the tool's ".sh" ending.
    EXPECT_NE(exe1.find("calyxtone."), std::string::npos);
    EXPECT_EQ(exe1.substr(exe1.size() - 3), ".sh");
    struct stat st;
    ASSERT_EQ(stat(exe1.c_str(), &st), 0);
    // Only the owner may read, write and run the copy.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    DeleteTemporaryFiles();
    // DeleteTemporaryFiles removes the copied tool as well.
    EXPECT_NE(stat(exe1.c_str(), &st), 0);
}

TEST_F(Programs, EnvironmentVariables) {
    unsetenv("CX_DOSRUN_TEST");
    // GetEnv returns the value and a flag. An unset variable gives "" and 0.
    ASSERT_EQ(Do("GetEnv", {"CX_DOSRUN_TEST"}), 0);
    EXPECT_EQ(Str(1), "");
    EXPECT_EQ(Num(2), 0);
    ASSERT_EQ(Do("SetEnv", {"CX_DOSRUN_TEST", "one"}), 0);
    ASSERT_EQ(Do("SetEnv", {"CX_DOSRUN_TEST", "two words"}), 0);
    ASSERT_EQ(Do("GetEnv", {"CX_DOSRUN_TEST"}), 0);
    EXPECT_EQ(Str(1), "two words");
    EXPECT_EQ(Num(2), 1);
    // Programs see it.
    ASSERT_EQ(Do("Execute", {"/bin/sh -c 'printf %s \"$CX_DOSRUN_TEST\" > " + Path("env.txt") + "'"}), 0);
    EXPECT_EQ(Get("env.txt"), "two words");
    ASSERT_EQ(Do("SetEnv", {"CX_DOSRUN_TEST", ""}), 0);
    ASSERT_EQ(Do("GetEnv", {"CX_DOSRUN_TEST"}), 0);
    EXPECT_EQ(Num(2), 1);  // set, though empty
    ASSERT_EQ(Do("UnsetEnv", {"CX_DOSRUN_TEST"}), 0);
    ASSERT_EQ(Do("GetEnv", {"CX_DOSRUN_TEST"}), 0);
    EXPECT_EQ(Num(2), 0);
    // Names that are empty or contain '=' are refused.
    EXPECT_EQ(Do("SetEnv", {"A=B", "x"}), ERR_SETENV);
    EXPECT_EQ(Do("SetEnv", {"", "x"}), ERR_SETENV);
    EXPECT_EQ(Do("UnsetEnv", {""}), ERR_UNSETENV);
}

TEST_F(Programs, CurrentFolder) {
    // The current folder belongs to the whole process, so it is saved here and restored at the
    // end.
    char *before = getcwd(nullptr, 0);
    ASSERT_EQ(Do("ChangeDirectory", {dir}), 0);
    ASSERT_EQ(Do("GetCurrentDirectory", {}), 0);
    char resolved[PATH_MAX];
    // The reported folder is compared with the resolved path, since dir may pass through symbolic
    // links.
    ASSERT_NE(realpath(dir.c_str(), resolved), nullptr);
    EXPECT_EQ(Str(1), resolved);
    // A failure is not reported and changes nothing.
    EXPECT_EQ(Do("ChangeDirectory", {Path("missing")}), 0);
    ASSERT_EQ(Do("GetCurrentDirectory", {}), 0);
    EXPECT_EQ(Str(1), resolved);
    // Restores the folder for the tests that follow.
    ASSERT_EQ(chdir(before), 0);
    free(before);
}

// Each call creates a new, empty file, and DeleteTemporaryFiles removes all of them.
TEST_F(Programs, TemporaryFilesAreNewAndGoneAfterTheRun) {
    ASSERT_EQ(Do("GetTempFileName", {}), 0);
    const std::string a = Str(1);
    ASSERT_EQ(Do("GetTempFileName", {}), 0);
    const std::string b = Str(1);
    EXPECT_NE(a, b);
    struct stat st;
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    ASSERT_EQ(stat(b.c_str(), &st), 0);
    DeleteTemporaryFiles();
    EXPECT_NE(stat(a.c_str(), &st), 0);
    EXPECT_NE(stat(b.c_str(), &st), 0);
}

}  // namespace
}  // namespace cxtest
