// The API table's system, requesters, fonts, plug-in list, digests, Unicode
// and locale slots called from a real plug-in (cxp/apicheck_plugin.c), each
// answer held against the player's own service.
#include <gtest/gtest.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <map>
#include <sstream>
#include <string>

#include "display/events/event_posting.h"
#include "display/events/event_types.h"
#include "display/plugin_entries.h"
#include "display/requesters.h"
#include "engine/charset/charset.h"
#include "engine/charset/collate.h"
#include "engine/lib/system/system_lib.h"
#include "engine/plugins/plugin_registry.h"
#include "engine/runtime/kernel.h"
#include "engine/runtime/libraries.h"
#include "engine/runtime/objects.h"
#include "errors/errors.h"
#include "media/sound/sound_library.h"
#include "tests/shell/plugins/plugin_test_support.h"
#include "text/fonts/font.h"
#include "window/gtk/os_requesters.h"

namespace {

using Report = std::map<std::string, std::string>;

// One argument of a command: a number, a text, Nil or a light userdata.
struct Arg {
    // Each constructor picks the kind from the C++ type of the value, and ints and doubles are
    // both stored as a number. A null text pointer becomes Nil rather than text, so a table entry
    // holding a null name still passes a value.
    enum Kind { kNumber, kText, kNil, kPointer } kind;
    double number = 0;
    const char *text = nullptr;
    void *pointer = nullptr;
    Arg(double n) : kind(kNumber), number(n) {}
    Arg(int n) : kind(kNumber), number(n) {}
    Arg(const char *s) : kind(s ? kText : kNil), text(s) {}
    Arg(std::nullptr_t) : kind(kNil) {}
    // Any non-char pointer goes over as light userdata, which is how object handles such as
    // &automatic reach the FindObject command.
    Arg(void *p) : kind(kPointer), pointer(p) {}
};

// Each test opens the apicheck plug-in, registers its formats and routes requesters to it, so the
// slots and the direct service calls act on the same plug-in. L is the fixture's state.
struct ApiSlots : cxtest::PluginFixture {
    cxPluginEntry *entry = nullptr;
    cxPlugin *plugin = nullptr;

    void SetUp() override {
        PluginFixture::SetUp();
        // A requester adapter registers only while plug-ins start.
        SetPluginStartupPhase(1);
        ASSERT_EQ(FindOrOpenPlugin(cxtest::CxpPath("apicheck", "apicheck.cxp").c_str(), 0, &entry), 0)
            << GetErrorDetail();
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(RegisterPluginFormats(L, entry), 0) << GetErrorDetail();
        // The startup phase is cleared once the formats are registered, so the
        // IsPluginStartupPhase slot is later compared with the service outside startup.
        SetPluginStartupPhase(0);
        // The service-side calls in the tests below take this handle, so they address the same
        // plug-in the commands run in.
        plugin = entry->handle->plugin;
        UseRequesterAdapter(plugin);
    }
    void TearDown() override {
        // The adapter is detached before the fixture tears down, so no later test keeps requesters
        // routed to a plug-in that is gone.
        UseRequesterAdapter(nullptr);
        PluginFixture::TearDown();
    }

    // Calls apicheck.name protected with the arguments; 0 or the code.
    int Call(const char *name, std::initializer_list<Arg> args = {}, int results = 1) {
        // Command names are kept in lower case.
        std::string lower(name);
        // tolower is given an unsigned char, because passing a negative char value to it is
        // undefined.
        for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        // lua_pcall calls the value that sits below the arguments, so PushCommand must leave the
        // command's function on the stack before the arguments are pushed.
        PushCommand("apicheck", lower.c_str());
        for (const Arg &a : args) {
            switch (a.kind) {
            case Arg::kNumber: lua_pushnumber(L, a.number); break;
            case Arg::kText: lua_pushstring(L, a.text); break;
            case Arg::kNil: lua_pushnil(L); break;
            case Arg::kPointer: lua_pushlightuserdata(L, a.pointer); break;
            }
        }
        // `results` fixes how many values are left on the stack: missing ones are filled with nil.
        // The caller pops them. On failure, the error code is returned instead.
        return lua_pcall(L, static_cast<int>(args.size()), results, 0);
    }
    // The "name=value" lines a command answered, as a map; the result is
    // popped.
    Report Lines() {
        Report report;
        // A non-text result reads as an empty text, which gives an empty report rather than a
        // crash.
        std::istringstream in(lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
        lua_pop(L, 1);
        for (std::string line; std::getline(in, line);) {
            const size_t eq = line.find('=');
            // Lines without '=' are skipped, and the value keeps everything after the first '=',
            // so "a=b=c" maps a to "b=c". A repeated key keeps its last value.
            if (eq != std::string::npos) report[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return report;
    }
    // Non-numbers read as 0, and fractions are cut toward zero by the cast.
    int Number(int index) { return static_cast<int>(lua_tonumber(L, index)); }
    // "(nil)" is the marker that the tests also use when a service answered with a null text.
    std::string Text(int index) { return lua_tostring(L, index) ? lua_tostring(L, index) : "(nil)"; }
};

std::string Str(int a) { return std::to_string(a); }
// The plug-in's format for several numbers: fields separated by single spaces, so Str(0, -5) gives
// "0 -5".
std::string Str(int a, int b) { return std::to_string(a) + " " + std::to_string(b); }

// Every service is asked before the command runs, with the arguments the plug-in passes, and each
// report line must equal that answer or a fixed value.
TEST_F(ApiSlots, SystemSlotsAnswerAsTheServices) {
    // Left uninitialised on purpose: only its address is used, as a handle that no open display
    // has.
    char bogus[64];
    // What the services answer to the arguments the plug-in passes.
    const int postEvent = PostSystemEvent(L, 1, nullptr);
    const int postEventNoState = PostSystemEventNoState(1, nullptr);
    const int postRegistered = PostRegisteredEvent(L, 9999, nullptr);
    const int displayAdapter = RegisterDisplayAdapter(plugin, 0, nullptr);
    const int requesterAdapter = RegisterRequesterAdapter(nullptr, 0);
    const int timerAdapter = RegisterTimerAdapter(plugin, 0);
    const int audioAdapter = RegisterAudioAdapter(plugin, 0, nullptr);
    // The service's answer for this bit is expected as the second field of the AddCapabilityEntry
    // line.
    const int badCapability = AddCapabilityEntry(plugin, 0x80000000u);

    // GetTime must fall between these two readings, which bracket the command's run.
    const time_t before = time(nullptr);
    // The command prints to stdout. The capture keeps that text out of the test log and lets the
    // text be checked below.
    testing::internal::CaptureStdout();
    ASSERT_EQ(Call("System"), 0) << GetErrorDetail();
    const std::string printed = testing::internal::GetCapturedStdout();
    const time_t after = time(nullptr);
    Report r = Lines();

    EXPECT_EQ(r["CheckAppletVersion"], "1 0");
    EXPECT_EQ(r["GetAppletInfo"], "0") << "no applet, no tags filled";
    // Registered codes are expected to start at 1630 or above.
    const int code = atoi(r["RegisterErrorCode"].c_str());
    EXPECT_GE(code, 1630);
    // The detail is set here before formatting the text, so the player's text for the code has the
    // same substitution as the plug-in's.
    SetErrorDetail("the slots");
    char text[128];
    EXPECT_EQ(r["GetErrorText"], GetErrorText(code, text, sizeof text));
    EXPECT_EQ(r["GetErrorText"], "Check of the slots failed!");
    EXPECT_EQ(GetErrorNumber(), 4321);
    // Registered error codes are freed so the following tests start without them.
    FreeCustomErrors();

    EXPECT_EQ(r["AddTime"], "7.100000");
    EXPECT_EQ(r["CmpTime"], "1 -1 0");
    EXPECT_EQ(r["SubTime"], "-6.100000");
    const long long now = atoll(r["GetTime"].c_str());
    EXPECT_GE(now, static_cast<long long>(before));
    EXPECT_LE(now, static_cast<long long>(after));
    // One year of seconds after the epoch, 31536000, formatted in local time. The leading "20 " is
    // the length the slot returned: "dd-Mon-yyyy hh:mm:ss" is 2+1+3+1+4+1+8 = 20 characters.
    time_t day = 86400 * 365;
    tm local;
    ASSERT_NE(localtime_r(&day, &local), nullptr);
    char date[32];
    strftime(date, sizeof date, "%d-%b-%Y %H:%M:%S", &local);
    EXPECT_EQ(r["GetDateString"], "20 " + std::string(date));
    EXPECT_EQ(r["AllocMem"], "1 1");

    EXPECT_EQ(r["PostSystemEvent"], Str(postEvent));
    EXPECT_EQ(r["PostSystemEventNoState"], Str(postEventNoState));
    EXPECT_EQ(r["RegisterEventType"], "0") << "kind 5 is refused";
    EXPECT_EQ(r["FindEventType"], Str(FindEventType("apicheck", nullptr)));
    EXPECT_EQ(r["PostRegisteredEvent"], Str(postRegistered));

    // No display is open: listeners are refused, the rest finds no display.
    EXPECT_EQ(r["AddDisplayListener"], "1 1");
    EXPECT_EQ(r["RefreshDisplayByHandle"], Str(RefreshDisplayByHandle(bogus)));
    // Both checks are needed: the slot must agree with the service, and the service must report
    // that no display was found.
    EXPECT_EQ(r["RefreshDisplayByHandle"], Str(ERR_FINDDISPLAY));
    EXPECT_EQ(r["ResizeDisplayForListener"], Str(ResizeDisplayForListener(bogus, 10, 10, nullptr)));
    EXPECT_EQ(r["GetDisplayAttrTags"], "-1 -7");

    EXPECT_EQ(r["RegisterDisplayAdapter"], Str(displayAdapter));
    EXPECT_EQ(r["RegisterRequesterAdapter"], Str(requesterAdapter));
    EXPECT_EQ(r["RegisterTimerAdapter"], Str(timerAdapter));
    EXPECT_EQ(r["RegisterAudioAdapter"], Str(audioAdapter));

    EXPECT_EQ(r["CreateMutex"], "1");
    // After the command, the plug-in counts as disabled, which is checked through the player
    // rather than through the report.
    EXPECT_EQ(IsPluginDisabled(plugin), 1);
    EXPECT_NE(printed.find("apicheck prints\n"), std::string::npos);
    EXPECT_EQ(r["AddTimer"], "1") << "a period below 1 ms is refused";
    // The first field is 0, from a request that succeeded; the second must match the service's
    // answer for the bit asked above.
    EXPECT_EQ(r["AddCapabilityEntry"], Str(0, badCapability));
    EXPECT_EQ(r["HasCapabilityEntry"], "1");
    EXPECT_EQ(r["RemoveCapabilityEntry"], "0 0");

    const cxErrorPosition *pos = GetErrorPosition();
    // Fields in order: the code, then the line, the source and the command of the player's current
    // error position.
    EXPECT_EQ(r["GetErrorPosition"], "0 " + Str(pos->line) + " " + pos->source + " " + pos->command);
    // Folder queries give 0 and "/tmp" for the first request, then ERR_ARGS for an unknown folder
    // kind, as in the direct system test.
    EXPECT_EQ(r["GetSystemFolder"], "0 /tmp " + Str(ERR_ARGS));
    EXPECT_EQ(r["GetRandomBytes"], "0");
    // Only the signs are compared, as 0/1 flags, since the exact values CompareStrings returns may
    // differ.
    EXPECT_EQ(r["CompareStrings"], Str(CompareStrings("a", "B", 0) < 0, CompareStrings("a", "A", 1) != 0));
    EXPECT_EQ(r["GetUtf8Mode"], Str(GetUtf8Mode()));
    EXPECT_EQ(r["IsQuiet"], "1");
    EXPECT_EQ(r["GetStartupOption"], "(null)");
    EXPECT_EQ(r["IsPluginStartupPhase"], Str(IsPluginStartupPhase()));
    EXPECT_EQ(r["FireAdapterTimer"], "0");

    ASSERT_EQ(Call("RemoveHooks"), 0);
    // RemoveHooks answers 0, and afterwards the plug-in no longer holds the requester adapter
    // capability.
    EXPECT_EQ(Number(-1), 0);
    lua_pop(L, 1);
    EXPECT_EQ(HasCapabilityEntry(plugin, CX_CAP_REQUESTERADAPTER), 0);
}

TEST_F(ApiSlots, QuitAsksTheRunToEnd) {
    // The Quit slot sets the user abort flag. The flag is checked, then cleared before RequestQuit
    // is called directly, so the service starts from the same state.
    ASSERT_EQ(Call("Quit"), 0);
    const int answer = Number(-1);
    lua_pop(L, 1);
    EXPECT_EQ(GetUserAbortFlag(), 1);
    SetUserAbortFlag(0);
    EXPECT_EQ(answer, RequestQuit());
    // Cleared again so the abort does not spill into later tests.
    SetUserAbortFlag(0);
}

// A plug-in's own kind of object: its list registered under the kind, its
// records found as the script's commands find them.
TEST_F(ApiSlots, ObjectKindsAndLookup) {
    // The kind number returned here is the base for the table below, and must lie in the plug-in
    // range.
    ASSERT_EQ(Call("RegisterKind", {"apicheck.thing"}), 0);
    const int kind = Number(-1);
    lua_pop(L, 1);
    EXPECT_GE(kind, CX_OBJ_FIRST_PLUGIN);
    const struct {
        Arg name;
        int expected;
    } kinds[] = {
        {"apicheck.thing", kind},  // the same name again
        {"APICHECK.Thing", kind},  // without regard to case
        {"apicheck.other", kind + 1},
        {"", 0},
        {nullptr, 0},
    };
    // In order: the same name gives the same kind, a name differing only in case gives the same
    // kind, a new name gives the next number, and an empty or nil name gives 0.
    for (const auto &k : kinds) {
        ASSERT_EQ(Call("RegisterKind", {k.name}), 0);
        EXPECT_EQ(Number(-1), k.expected) << (k.name.text ? k.name.text : "(nil)");
        lua_pop(L, 1);
    }

    cxObjectHeader numbered, automatic;
    // Per the cases below, the numbered record is found by its ID 5, and the automatic one by its
    // own address.
    InitObjectHeader(&numbered, kind, 5, 0);
    InitObjectHeader(&automatic, kind, 0, 1);
    // The second field is the code answered when an ID matches no record: a numbered lookup for 6
    // gives ERR_FINDBRUSH.
    cxObjectList list{kind, ERR_FINDBRUSH, nullptr, nullptr};
    AddObject(&list, &numbered);
    AddObject(&list, &automatic);
    // The list lives on this test's stack, so it must be unregistered before the test returns,
    // which is done below.
    RegisterObjectList(&list);
    char bogus[16];
    const struct {
        int kind;
        Arg id;
        int expected;
        const void *record;
    } cases[] = {
        {kind, 5, 0, &numbered},
        {kind, &automatic, 0, &automatic},
        {kind, 6, ERR_FINDBRUSH, nullptr},
        {kind, static_cast<void *>(bogus), ERR_FINDARRAY, nullptr},
        {kind + 1, 5, ERR_WRONGUSAGE, nullptr},  // registered, but no list
        {999, 5, ERR_WRONGUSAGE, nullptr},
    };
    // Each case asks the service directly and through the slot, with the same ID. Both codes must
    // agree, and the slot's record must be the expected address or null.
    for (const auto &c : cases) {
        cxObjectID id{0, nullptr};
        // The ID is built the way the plug-in receives it: a light userdata fills the pointer, a
        // number fills the number field.
        if (c.id.kind == Arg::kPointer) id.pointer = c.id.pointer;
        else id.number = static_cast<int32_t>(c.id.number);
        cxObjectHeader *found = nullptr;
        const int service = FindObjectByKind(c.kind, id, &found);
        ASSERT_EQ(Call("FindObject", {c.kind, c.id}, 2), 0);
        EXPECT_EQ(Number(-2), c.expected) << c.kind << " " << id.number;
        EXPECT_EQ(Number(-2), service);
        EXPECT_EQ(lua_touserdata(L, -1), c.record);
        lua_pop(L, 2);
    }
    ASSERT_EQ(Call("FindObjectBadly", {}, 3), 0);
    // The slot returns three results: the code without an ID, whether the record was nulled after
    // that failure, and the code without an out pointer.
    EXPECT_EQ(Number(-3), ERR_WRONGUSAGE) << "no ID";
    EXPECT_TRUE(lua_toboolean(L, -2)) << "the record is null after a failure";
    EXPECT_EQ(Number(-1), ERR_WRONGUSAGE) << "no out pointer";
    lua_pop(L, 3);
    // Taken out of the registry before the local list and records go out of scope.
    UnregisterObjectList(&list);
}

// Plain globals, because a lua_CFunction cannot capture state. The tests reset them before each
// check.
int g_handled = 0;
std::string g_message;

int RecordingHandler(lua_State *L) {
    // The handler receives the error code as its first argument and the message as its second.
    g_handled = static_cast<int>(lua_tonumber(L, 1));
    g_message = lua_tostring(L, 2) ? lua_tostring(L, 2) : "";
    return 0;
}

// luaG_runerror does not return, so this handler always fails with ERR_FINDBRUSH.
int FailingHandler(lua_State *L) { luaG_runerror(L, ERR_FINDBRUSH); }

TEST_F(ApiSlots, ErrorHandlerCallsReachTheScriptsHandler) {
    // The system library provides the raiseonerror global that setHandler calls.
    ASSERT_EQ(OpenSystemLibrary(L), 0);
    // Installs a C function as the script's error handler through raiseonerror, or clears the
    // handler when given null.
    auto setHandler = [&](lua_CFunction f) {
        lua_pushstring(L, "raiseonerror");
        lua_gettable(L, LUA_GLOBALSINDEX);
        if (f) lua_pushcfunction(L, f);
        else lua_pushnil(L);
        ASSERT_EQ(lua_pcall(L, 1, 0, 0), 0);
    };
    // The slot returns two results: the code that comes back, then a second value that is expected
    // to be 0 in every case here.
    auto call = [&](int code, int *result, int *left) {
        ASSERT_EQ(Call("CallErrorHandler", {code}, 2), 0);
        *result = Number(-2);
        *left = Number(-1);
        lua_pop(L, 2);
    };
    int result = -1, left = -1;

    // RaiseOnError reports whether a handler is installed: 0 before setHandler and after it is
    // cleared, 1 while one is set.
    ASSERT_EQ(Call("RaiseOnError"), 0);
    EXPECT_EQ(Number(-1), 0) << "no handler yet";
    lua_pop(L, 1);
    call(ERR_WRONGUSAGE, &result, &left);
    EXPECT_EQ(result, ERR_WRONGUSAGE) << "raised, for want of a handler";

    setHandler(RecordingHandler);
    ASSERT_EQ(Call("RaiseOnError"), 0);
    EXPECT_EQ(Number(-1), 1);
    lua_pop(L, 1);
    call(ERR_WRONGUSAGE, &result, &left);
    EXPECT_EQ(result, 0) << "handled";
    EXPECT_EQ(left, 0);
    EXPECT_EQ(g_handled, ERR_WRONGUSAGE);
    char text[256];
    EXPECT_EQ(g_message, GetErrorText(ERR_WRONGUSAGE, text, sizeof text));
    g_handled = 0;
    // The player's own dispatch reaches the same handler with the same code and answers 0, just as
    // the slot did.
    EXPECT_EQ(DispatchScriptError(L, ERR_WRONGUSAGE, nullptr), 0) << "as the service answers";
    EXPECT_EQ(g_handled, ERR_WRONGUSAGE);
    // ERR_USERABORT and 0 are handed back unchanged, and g_handled staying -1 shows the handler
    // never ran.
    for (int passedBy : {int(ERR_USERABORT), 0}) {
        g_handled = -1;
        call(passedBy, &result, &left);
        EXPECT_EQ(result, passedBy);
        EXPECT_EQ(g_handled, -1) << passedBy << " never reaches the handler";
    }

    // A handler that fails itself: its code comes back, and its message
    // stays off the plug-in's stack.
    setHandler(FailingHandler);
    call(ERR_WRONGUSAGE, &result, &left);
    // The failing handler's own code replaces the code that was passed in.
    EXPECT_EQ(result, ERR_FINDBRUSH);
    EXPECT_EQ(left, 0);

    // The handler is cleared so it does not outlive the test's library state.
    setHandler(nullptr);
    ASSERT_EQ(Call("RaiseOnError"), 0);
    EXPECT_EQ(Number(-1), 0);
    lua_pop(L, 1);
}

TEST_F(ApiSlots, SystemRequestersGoThroughTheAdapter) {
    // The slot returns the code, the choice and the text the adapter recorded in the form
    // "title|body|kind". The direct run afterwards goes through the same adapter, so both choices
    // must match.
    ASSERT_EQ(Call("SystemRequest", {"Title", "Body", "Yes|No", 1}, 3), 0);
    EXPECT_EQ(Number(-3), 0);
    int choice = -1;
    ASSERT_EQ(RunSystemRequester(L, nullptr, "Title", "Body", "Yes|No", 1, 0, &choice), 0);
    EXPECT_EQ(Number(-2), choice);
    EXPECT_EQ(Number(-2), 2) << "the adapter's answer";
    EXPECT_EQ(Text(-1), "Title|Body|" + std::to_string(SystemRequesterKind("Yes|No", 1)));
    lua_pop(L, 3);

    // The error report's requester: an OK box with the error icon.
    ASSERT_EQ(Call("ErrorRequester", {"Report", "It failed"}, 2), 0);
    // Both the slot and the direct call must give the same code, and the adapter must see an OK
    // box with the error icon.
    EXPECT_EQ(Number(-2), ShowErrorRequester(L, "Report", "It failed", 0));
    EXPECT_EQ(Text(-1), "Report|It failed|" + std::to_string(SystemRequesterKind("OK", CX_REQICON_ERROR)));
    lua_pop(L, 2);

    // Missing texts are empty ones, not a crash.
    ASSERT_EQ(Call("SystemRequest", {nullptr, nullptr, nullptr, 0}, 3), 0);
    // Null title, body and buttons reach the adapter as empty fields, so the recorded text begins
    // with "||".
    EXPECT_EQ(Number(-3), 0);
    EXPECT_EQ(Text(-1), "||" + std::to_string(SystemRequesterKind(nullptr, 0)));
    lua_pop(L, 3);
}

// File and path requesters on the terminal, as the player asks without GTK.
class TerminalApiSlots : public ApiSlots {
protected:
    // With GTK disabled, the requesters prompt on the terminal and read stdin. The original stdin
    // descriptor is kept so TearDown can restore it after Answer has reopened stdin.
    void SetUp() override {
        ApiSlots::SetUp();
        OsSetGtkDisabled(1);
        saved_ = dup(fileno(stdin));
        // The test answers the prompts: an unattended run would cancel them.
        if (const char *v = getenv("CX_UNATTENDED")) unattended_ = v;
        unsetenv("CX_UNATTENDED");
    }
    void TearDown() override {
        // The variable is only put back if it held a non-empty value.
        if (!unattended_.empty()) setenv("CX_UNATTENDED", unattended_.c_str(), 1);
        dup2(saved_, fileno(stdin));
        close(saved_);
        // Reading an answer file to its end leaves the end-of-file flag on stdin. Clearing it
        // keeps later reads from seeing an end at once.
        clearerr(stdin);
        OsSetGtkDisabled(0);
        ApiSlots::TearDown();
    }
    void Answer(const std::string &text) {
        // Writes the typed text to a temporary file and reopens stdin on it. The name is unlinked
        // at once, and the open stream still reads the data.
        char path[] = "/tmp/cx_answers_XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
        close(fd);
        ASSERT_NE(freopen(path, "r", stdin), nullptr);
        unlink(path);
    }
    int saved_ = -1;
    std::string unattended_;
};

TEST_F(TerminalApiSlots, FileAndPathRequestersAnswerAsTheServices) {
    const struct {
        const char *typed;
        int mode;
    } files[] = {{"/data/one.txt\n", 0}, {"/data/a.txt /data/b.txt\n", 1}, {"", 0}};
    for (const auto &f : files) {
        // Each round types its answer twice, because the direct service call consumes the first
        // copy and the slot needs its own.
        Answer(f.typed);
        testing::internal::CaptureStdout();
        cxFileRequestResult service;
        ASSERT_EQ(RunFileRequester(L, nullptr, "Pick", "*.txt", "/data", "", 0, f.mode, &service), 0);
        std::string names;
        // service.files holds NUL-terminated names ended by an empty one. They are joined with "|"
        // to match the slot's text, so "a\0b\0\0" becomes "a|b".
        for (const char *p = service.files; p && *p; p += strlen(p) + 1) names += (names.empty() ? "" : "|") + std::string(p);
        Answer(f.typed);
        const int rc = Call("FileRequest", {"Pick", "*.txt", "/data", nullptr, f.mode}, 5);
        // The prompts printed by both requesters are captured and thrown away.
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(Number(-5), 0);
        EXPECT_EQ(Text(-4), service.path ? service.path : "(null)") << f.typed;
        EXPECT_EQ(Text(-3), names);
        EXPECT_EQ(Number(-2), service.count);
        EXPECT_EQ(Number(-1), service.success);
        lua_pop(L, 5);
        // The result is freed only after every comparison has read its strings.
        FreeFileRequestResult(&service);
    }

    // A typed folder, and empty input, for which both sides are expected to answer the same way.
    for (const char *typed : {"/data/folder\n", ""}) {
        Answer(typed);
        testing::internal::CaptureStdout();
        char *service = nullptr;
        ASSERT_EQ(RunPathRequester(L, nullptr, "Where", "/data", 0, &service), 0);
        Answer(typed);
        const int rc = Call("PathRequest", {"Where", "/data"}, 2);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(Number(-2), 0);
        EXPECT_EQ(Text(-1), service ? service : "(nil)") << typed;
        lua_pop(L, 2);
        free(service);
    }
}

TEST_F(ApiSlots, RequestersRefuseWhatNoPluginShouldPass) {
    ASSERT_EQ(Call("RequestersBadly"), 0);
    Report r = Lines();
    // A display that is not open, and a missing out pointer.
    EXPECT_EQ(r["SystemRequest"], Str(ERR_FINDDISPLAY, 0) + " " + Str(ERR_WRONGUSAGE));
    EXPECT_EQ(r["FileRequest"], Str(ERR_FINDDISPLAY, ERR_WRONGUSAGE));
    EXPECT_EQ(r["PathRequest"], Str(ERR_FINDDISPLAY, 1) + " " + Str(ERR_WRONGUSAGE));
}

TEST_F(ApiSlots, FontsOpenThroughTheFontLayer) {
    const struct {
        const char *name;
        int size, engine;
    } fonts[] = {
        {"Bitstream Vera Sans", 16, CX_FONT_TRUETYPE},
        {"topaz", 8, CX_FONT_CHOOSE},  // the built-in font, never freed by closing it
        {"No Such Family", 20, CX_FONT_TRUETYPE},
        {"Bitstream Vera Sans", 16, 77},  // no such engine
    };
    // Each font is opened through the font layer first and closed at once. The slot must then give
    // the same code, and give a font exactly when that code is 0.
    for (const auto &f : fonts) {
        cxOsFont *font = nullptr;
        const int service = OpenPlatformFont(f.name, f.size, f.engine, 1, 0, 0, &font);
        if (font) OsCloseFont(font);
        ASSERT_EQ(Call("OpenFont", {f.name, f.size, f.engine}, 2), 0);
        EXPECT_EQ(Number(-2), service) << f.name;
        EXPECT_EQ(lua_toboolean(L, -1) != 0, service == 0) << f.name;
        lua_pop(L, 2);
    }
    // A nil family name is refused with ERR_WRONGUSAGE, and no font comes back.
    ASSERT_EQ(Call("OpenFont", {nullptr, 16, 0}, 2), 0);
    EXPECT_EQ(Number(-2), ERR_WRONGUSAGE);
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_pop(L, 2);
    ASSERT_EQ(Call("OpenFontBadly"), 0);
    EXPECT_EQ(Number(-1), ERR_WRONGUSAGE) << "no out pointer";
    lua_pop(L, 1);
    // The font engines started by these opens are shut down before the test ends.
    StopFontEngines();
}

TEST_F(ApiSlots, PluginListDigestsUnicodeAndLocale) {
    const char *savedLang = getenv("LANG");
    const std::string lang = savedLang ? savedLang : "";
    // LC_ALL and LC_MESSAGES take precedence over LANG, so both are cleared to let LANG alone
    // decide the language and country.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "de_AT.UTF-8", 1);
    ASSERT_EQ(Call("Others"), 0);
    Report r = Lines();
    // LANG is restored as soon as the command has answered, before any check below can stop the
    // test.
    if (savedLang) setenv("LANG", lang.c_str(), 1);
    else unsetenv("LANG");

    int count = 0;
    // Counts the player's list of open plug-ins, which must match the count the slot reported. The
    // second field, 1, is the slot's other answer for the first node.
    for (cxPluginNode *n = GetOpenedPluginNodes(); n; n = n->next) count++;
    EXPECT_EQ(r["GetFirstPlugin"], Str(count, 1));
    EXPECT_GE(count, 1);
    EXPECT_EQ(r["GetNextPlugin"], "1");
    EXPECT_EQ(r["GetNodePath"], cxtest::CxpPath("apicheck", "apicheck.cxp"));
    EXPECT_EQ(r["GetNodeCapabilities"], std::to_string(plugin->capabilities));

    // "hello" encodes to the 8 characters "aGVsbG8=".
    EXPECT_EQ(r["Base64Encode"], "aGVsbG8= 8");
    EXPECT_EQ(r["Base64Decode"], "hello 5");
    // The second field is what Crc32 gives for an empty or negative length, 0xFFFFFFFF, as the
    // direct digest test shows.
    EXPECT_EQ(r["Crc32"], std::to_string(crc32(0, reinterpret_cast<const Bytef *>("hello"), 5)) + " 4294967295");
    // The leading 0 is the slot's code, followed by the well-known MD5 of "hello".
    EXPECT_EQ(r["Md5"], "0 5d41402abc4b2a76b9719d911017c592");

    const char *word = "\xc3\x84rger";
    EXPECT_EQ(r["Utf8Length"], "5 -1");
    EXPECT_EQ(r["CompareNoCase"], Str(Utf8CompareNoCase(word, "\xc3\xa4RGER")));
    EXPECT_EQ(r["CompareNoCase"], "0");
    EXPECT_EQ(r["NCompareNoCase"], "0") << "the first two characters agree";
    EXPECT_EQ(r["ToLower"], Str(0xE4, 0xC4));
    EXPECT_EQ(r["IsClasses"], "11100111111");
    EXPECT_EQ(r["Validate"], "1 0");
    EXPECT_EQ(r["CharToByteOffset"], "3");
    EXPECT_EQ(r["ByteToCharOffset"], "2");
    EXPECT_EQ(r["NextChar"], "196 2");
    EXPECT_EQ(r["EncodeChar"], "3 e282ac");

    // The slot must give the same answer that the audio service gives when every argument is null
    // or zero.
    EXPECT_EQ(r["ReplaceSampleData"], Str(ApiReplaceSampleData(L, nullptr, nullptr, 0, 0, 0, 0)));
    EXPECT_EQ(r["OpenSoundStream"], "1") << "no such file";
    EXPECT_EQ(r["ReadSoundStream"], "-1") << "no stream";

    EXPECT_EQ(r["GetLanguage"], "de");
    EXPECT_EQ(r["GetCountry"], "AT");
    time_t now = time(nullptr);
    tm local;
    ASSERT_NE(localtime_r(&now, &local), nullptr);
    // tm_gmtoff is the local offset east of UTC in seconds, taken at the current time as the slot
    // takes it.
    EXPECT_EQ(r["GetTimeZoneOffset"], std::to_string(local.tm_gmtoff));
}

}  // namespace
