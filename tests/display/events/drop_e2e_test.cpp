// Files dropped on a display in the real player, with a second X client as
// the drag source (XDND): the script's OnDropFile handler gets the names,
// blanks and non-ASCII letters decoded, their count and the position, from
// a list in one piece or in increments, with files of other hosts left
// out; a window whose script has no drop handler is no drop target and
// refuses a drop to the source; a source that names another property of the
// window as its answer gets a refusal, and the property stays.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/e2e/private_x_server.h"
#include "tests/shell/test_files.h"

// Last: X11's macros (None, Status, ...) would clash with the headers above.
#include "tests/display/events/xdnd_source.h"
#include "tests/shell/e2e/window_grab.h"

namespace {

constexpr const char *kTitle = "Drop e2e";

// Opens the display, installs (and, with remove, takes out again) an
// OnDropFile handler that writes what it got (three names) to drop.txt and
// lets the run end,
// then says READY and waits.
std::string Applet(bool remove) {
    std::string s = R"(
.source "=drop.cxs"
.function line
.params 1
        GETGLOBAL 1 "writeline"
        LOADK 2 #1
        MOVE 3 0
        CALL 1 3 1
        RETURN 0 1
.end
.function ondrop
.params 1
        GETGLOBAL 1 "openfile"
        LOADK 2 #1
        LOADK 3 "drop.txt"
        LOADK 4 #1006
        CALL 1 4 1
        GETGLOBAL 1 "line"
        GETTABLE 2 0 "action"
        CALL 1 2 1
        GETGLOBAL 1 "line"
        GETTABLE 2 0 "numdropfiles"
        CALL 1 2 1
        GETGLOBAL 1 "line"
        GETTABLE 2 0 "x"
        CALL 1 2 1
        GETGLOBAL 1 "line"
        GETTABLE 2 0 "y"
        CALL 1 2 1
        GETTABLE 1 0 "dropfiles"
        GETGLOBAL 2 "line"
        GETTABLE 3 1 #0
        CALL 2 2 1
        GETGLOBAL 2 "line"
        GETTABLE 3 1 #1
        CALL 2 2 1
        GETGLOBAL 2 "line"
        GETTABLE 3 1 #2
        CALL 2 2 1
        GETGLOBAL 1 "closefile"
        LOADK 2 #1
        CALL 1 2 1
        LOADBOOL 1 0 0
        SETGLOBAL 1 "waiting"
        RETURN 0 1
.end
        CLOSURE 0 line
        SETGLOBAL 0 "line"
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #200
        SETTABLE 2 "height" #150
        SETTABLE 2 "title" "Drop e2e"
        SETTABLE 2 "x" #0
        SETTABLE 2 "y" #0
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "installeventhandler"
        NEWTABLE 1 0 0
        CLOSURE 2 ondrop
        SETTABLE 1 "ondropfile" 2
        CALL 0 2 1
)";
    if (remove)
        s += R"(
        GETGLOBAL 0 "installeventhandler"
        NEWTABLE 1 0 0
        SETTABLE 1 "ondropfile" #0
        CALL 0 2 1
)";
    s += "        LOADBOOL 0 1 0\n        SETGLOBAL 0 \"waiting\"\n";
    s += "        LOADK 0 \"READY\"\n" + cxe2e::ShowString(0) + R"(
wait:   GETGLOBAL 0 "waitevent"
        CALL 0 1 1
        GETGLOBAL 0 "waiting"
        TEST 0 0 1
        JMP wait
        RETURN 0 1
)";
    return s;
}

class DropE2E : public ::testing::Test {
protected:
    // Drags the list onto the player's window at (30, 40); the window is
    // closed afterwards, in case the run did not end by itself. `manner`
    // sets how the source hands the list over; `after` looks at the
    // player's window once the drop is answered, while the player runs;
    // a drop that the handler never gets leaves the run to the close.
    cxtest::DropAnswer Run(bool remove, const std::string &list, bool dropDespiteRefusal, std::string *written,
                           const std::function<void(cxtest::XdndSource &)> &manner = nullptr,
                           const std::function<void(Display *, Window)> &after = nullptr,
                           bool handled = true) {
        cxe2e::PrivateXServer server("640x480x24");
        EXPECT_FALSE(server.display().empty()) << "Xvfb did not start";
        cxtest::DropAnswer answer;
        if (server.display().empty()) return answer;
        cxtest::TempDir dir;
        cxe2e::WriteApplet(dir.Path("drop.cxa"), Applet(remove));
        setenv("DISPLAY", server.display().c_str(), 1);
        // The player's window may go while the search for it reads its
        // name: the client takes such an error for "gone".
        const cxe2e::XClient client(server.display().c_str());
        Display *dpy = client.get();
        EXPECT_NE(dpy, nullptr);
        if (!dpy) return answer;
        cxe2e::RunOptions options;
        options.withDisplay = true;
        options.workingDir = dir.path();
        options.waitFor = "READY";
        options.onOutput = [&](pid_t) {
            const Window w = cxe2e::WaitForWindow(dpy, kTitle);
            if (!w) {
                ADD_FAILURE() << "no window";
                return;
            }
            cxtest::XdndSource source(dpy);
            if (manner) manner(source);
            answer = source.Drag(w, 30, 40, list, dropDespiteRefusal, cxtest::kWatchdog);
            if (after) after(dpy, w);
            // The handler ends the run; without it the close does.
            cxtest::PollUntil([&] { return !cxe2e::FindWindowByTitle(dpy, DefaultRootWindow(dpy), kTitle); },
                              remove || !handled ? std::chrono::seconds(0) : cxtest::kWatchdog);
            if (const Window again = cxe2e::FindWindowByTitle(dpy, DefaultRootWindow(dpy), kTitle))
                cxe2e::CloseWindow(dpy, again);
        };
        const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("drop.cxa"), "-QUIET", "-FORCEFLUSH"}, options);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::ifstream in(dir.Path("drop.txt"), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        *written = ss.str();
        return answer;
    }
};

TEST_F(DropE2E, TheHandlerGetsTheDecodedNamesTheirCountAndThePosition) {
    const std::string list =
        "file:///tmp/two%20words.txt\r\nfile:///tmp/%C3%BCber%20%C3%A9t%C3%A9.txt\r\nfile:///tmp/plain\r\n";
    std::string written;
    const cxtest::DropAnswer a = Run(false, list, false, &written);
    EXPECT_TRUE(a.aware) << "a window with a drop handler is a drop target";
    EXPECT_TRUE(a.accepted);
    EXPECT_TRUE(a.asked);
    EXPECT_TRUE(a.finished);
    EXPECT_TRUE(a.success);
    EXPECT_EQ(written,
              "OnDropFile\n3\n30\n40\n/tmp/two words.txt\n/tmp/\xC3\xBC" "ber \xC3\xA9t\xC3\xA9.txt\n/tmp/plain\n");
}

TEST_F(DropE2E, WithoutAHandlerTheWindowIsNoTargetAndADropIsRefused) {
    // The handler was installed and taken out again before the drag.
    std::string written;
    const cxtest::DropAnswer a = Run(true, "file:///tmp/x\r\n", true, &written);
    EXPECT_FALSE(a.aware);
    EXPECT_TRUE(a.status);
    EXPECT_FALSE(a.accepted);
    EXPECT_FALSE(a.asked) << "the list is not read";
    EXPECT_TRUE(a.finished);
    EXPECT_FALSE(a.success) << "the source is told the drop failed";
    EXPECT_EQ(written, "");
}

}  // namespace

namespace {

// A property of a window as another client reads it: its type and bytes
// (type None when the window has no such property).
struct Property {
    Atom type = None;
    std::string bytes;
};

Property ReadProperty(Display *dpy, Window w, const char *name) {
    Property p;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1024, False, AnyPropertyType, &p.type, &format,
                           &count, &after, &data) == Success &&
        data)
        p.bytes.assign(reinterpret_cast<const char *>(data), count * size_t(format / 8));
    if (data) XFree(data);
    return p;
}

}  // namespace

// A source that names another property of the player's window as the one
// it wrote the list into: the player reads only its own drop property, so
// the named one (the title, the protocols, the drop target's mark) is
// neither read into a drop nor deleted, and the drop is refused.
TEST_F(DropE2E, AnAnswerNamingAnotherPropertyIsRefusedAndLeavesItAlone) {
    for (const char *name : {"WM_NAME", "WM_PROTOCOLS", "XdndAware"}) {
        SCOPED_TRACE(name);
        Property before, after;
        std::string written;
        const cxtest::DropAnswer a = Run(
            false, "file:///tmp/x\r\n", false, &written,
            [&](cxtest::XdndSource &source) { source.HandOver(cxtest::XdndSource::Manner::kOtherProperty, 0, name); },
            [&](Display *dpy, Window w) { after = ReadProperty(dpy, w, name); }, false);
        EXPECT_TRUE(a.accepted);
        EXPECT_TRUE(a.asked);
        EXPECT_TRUE(a.finished);
        EXPECT_FALSE(a.success) << "the source is told the drop failed";
        EXPECT_EQ(written, "") << "the handler ran";
        EXPECT_NE(after.type, Atom(None)) << "the window lost " << name;
        if (std::string(name) == "WM_NAME") {
            EXPECT_EQ(after.bytes, kTitle);
        }
    }
}

// A list in increments (INCR, as GTK sends a long one) reaches the handler as
// the same list in one piece does.
TEST_F(DropE2E, AListInIncrementsReachesTheHandler) {
    const std::string list =
        "file:///tmp/two%20words.txt\r\nfile:///tmp/%C3%BCber%20%C3%A9t%C3%A9.txt\r\nfile:///tmp/plain\r\n";
    std::string written;
    const cxtest::DropAnswer a = Run(false, list, false, &written, [](cxtest::XdndSource &source) {
        source.HandOver(cxtest::XdndSource::Manner::kIncrements, 16);
    });
    EXPECT_TRUE(a.accepted);
    EXPECT_TRUE(a.asked);
    EXPECT_TRUE(a.finished);
    EXPECT_TRUE(a.success);
    EXPECT_EQ(written,
              "OnDropFile\n3\n30\n40\n/tmp/two words.txt\n/tmp/\xC3\xBC" "ber \xC3\xA9t\xC3\xA9.txt\n/tmp/plain\n");
}

// "file://localhost/p" is the file "/p" of this machine, as "file:///p" is; a
// file of another host is not in the list the handler gets.
TEST_F(DropE2E, FileUrisOfAnotherHostAreLeftOut) {
    const std::string list = "file://localhost/tmp/one\r\nfile://otherhost/tmp/far\r\nfile:///tmp/two\r\n"
                             "file://LOCALHOST/tmp/three\r\n";
    std::string written;
    const cxtest::DropAnswer a = Run(false, list, false, &written);
    EXPECT_TRUE(a.success);
    EXPECT_EQ(written, "OnDropFile\n3\n30\n40\n/tmp/one\n/tmp/two\n/tmp/three\n");
}
