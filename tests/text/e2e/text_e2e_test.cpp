// Text in the real player: what Print, TextOut and text objects leave in
// the display (counted with ReadPixel by the applet itself), and InKeyStr
// with keys typed through the X server.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"

// Last: Xlib's macros.
#include "tests/shell/e2e/x_window.h"

namespace {

// count(x0, y0, x1, y1): lit pixels (not black) in the box, bounds included.
const char *kCount = R"(
.function count
.params 4
        LOADK 4 #0
        SUB 5 1 #1
        MOVE 6 3
        LOADK 7 #1
        JMP ycheck
ybody:
        SUB 8 0 #1
        MOVE 9 2
        LOADK 10 #1
        JMP xcheck
xbody:
        GETGLOBAL 11 "readpixel"
        MOVE 12 8
        MOVE 13 5
        CALL 11 3 2
        EQ 1 11 #0
        JMP xcheck
        ADD 4 4 #1
xcheck: FORLOOP 8 xbody
ycheck: FORLOOP 5 ybody
        RETURN 4 2
.end
)";

// Opens a 200 x 100 display titled title (registers 0-2).
std::string OpenDisplay(const char *title) {
    // Builds createdisplay(1, {width 200, height 100, title}) and then opendisplay(1). The title
    // is pasted between the quotes of a string constant as it stands, so it must not contain a
    // double quote. Registers 0 to 2 are overwritten, so callers keep nothing there.
    return std::string(R"(
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #200
        SETTABLE 2 "height" #100
        SETTABLE 2 "title" ")") + title + R"("
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
)";
}

// Counts the box into register 21 and shows "<tag>=<count>" (registers 20-30).
std::string ShowCount(const char *tag, int x0, int y0, int x1, int y1) {
    // Register 50 must already hold the count closure. RunApplet and the key tests load it with
    // CLOSURE 50 count. The call takes the four bounds from registers 22 to 25 and leaves one
    // result in 21.
    std::string s = "        MOVE 21 50\n";
    s += "        LOADK 22 #" + std::to_string(x0) + "\n        LOADK 23 #" + std::to_string(y0) + "\n";
    s += "        LOADK 24 #" + std::to_string(x1) + "\n        LOADK 25 #" + std::to_string(y1) + "\n";
    s += "        CALL 21 5 2\n";
    // The count moves to 22 before 21 gets the format, because formatstr takes the format first
    // and the value second. For example, tag "hi" and 14 lit pixels give "hi=14".
    s += "        MOVE 22 21\n        GETGLOBAL 20 \"formatstr\"\n        LOADK 21 \"" + std::string(tag) + "=%d\"\n";
    // formatstr returns in register 20, and the string is moved to 21, where ShowString reads it.
    s += "        CALL 20 3 2\n        MOVE 21 20\n";
    return s + cxe2e::ShowString(21);
}

// Wraps body into a whole applet. The main chunk loads count into register 50, runs body and
// returns, and the count function is defined after it. The applet is written to a fresh temporary
// folder and run with a display and -QUIET.
cxe2e::RunResult RunApplet(const std::string &body) {
    cxtest::TempDir dir;
    const std::string source = ".source \"=text.cxs\"\n        CLOSURE 50 count\n" + body + "        RETURN 0 1\n" + kCount;
    cxe2e::WriteApplet(dir.Path("t.cxa"), source);
    cxe2e::RunOptions options;
    options.withDisplay = true;
    return cxe2e::RunPlayer({dir.Path("t.cxa"), "-QUIET"}, options);
}

// Plain substring test on the player's output.
bool Has(const std::string &out, const std::string &text) { return out.find(text) != std::string::npos; }

TEST(TextPlayer, PrintWrapsAtTheRightMargin) {
    // Every test here needs an X server; without DISPLAY it is skipped instead of failed.
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    // Margins 0 to 63 leave a 64-pixel line. With 8-pixel characters, "aaaa bbbb" needs 72 pixels,
    // so "bbbb" moves down. "aaaa" fills x 0-31 of rows 0-7, nothing stands from x 40 on in those
    // rows, and "bbbb" fills x 0-31 of rows 8-15.
    const cxe2e::RunResult r = RunApplet(OpenDisplay("TextWrap") + R"(
        GETGLOBAL 0 "setmargins"
        LOADK 1 #0
        LOADK 2 #63
        CALL 0 3 1
        GETGLOBAL 0 "print"
        LOADK 1 "aaaa bbbb"
        CALL 0 2 1
)" + ShowCount("first", 0, 0, 31, 7) + ShowCount("beyond", 40, 0, 199, 7) + ShowCount("second", 0, 8, 31, 15));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(Has(r.out, "first=0")) << r.out;
    EXPECT_TRUE(Has(r.out, "beyond=0")) << r.out;
    EXPECT_FALSE(Has(r.out, "second=0")) << r.out;
}

TEST(TextPlayer, JustifiedLinesSpreadTheirWords) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    // Topaz: line 1 is 56 pixels, line 2 80: the 24 pixels go 12 and 12
    // to the gaps before "b" and "cc".
    const cxe2e::RunResult r = RunApplet(OpenDisplay("TextJustified") + R"(
        GETGLOBAL 0 "textout"
        LOADK 1 #0
        LOADK 2 #0
        LOADK 3 "aa b cc\naaaaaaaaaa"
        NEWTABLE 4 0 0
        SETTABLE 4 "align" #-110001
        CALL 0 5 1
)" + ShowCount("old", 24, 0, 35, 7) + ShowCount("b", 36, 0, 43, 7) + ShowCount("gap", 44, 0, 63, 7) +
                                   ShowCount("cc", 64, 0, 79, 7));
    // Unjustified, "b" would sit at x 24-31 and "cc" at 40-55. After the two 12-pixel widenings,
    // "b" sits at 36-43, the gap before "cc" spans 44-63 and "cc" sits at 64-79. So the old place
    // of "b" (24-35) and the widened gap stay dark. The second line lies in rows 8-15, outside
    // every box.
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "old=0")) << r.out;
    EXPECT_FALSE(Has(r.out, "b=0")) << r.out;
    EXPECT_TRUE(Has(r.out, "gap=0")) << r.out;
    EXPECT_FALSE(Has(r.out, "cc=0")) << r.out;
}

TEST(TextPlayer, ATurnedTextObjectStandsUpright) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    // Five 8-pixel characters turned 90 degrees make a column 8 wide and 40 high from (10,10), so
    // x 10-19, y 10-49 must be lit. Everything from x 30 on, where an unturned "Hello" would
    // reach, must stay dark, and so must every row from y 52 down.
    const cxe2e::RunResult r = RunApplet(OpenDisplay("TextTurned") + R"(
        GETGLOBAL 0 "createtextobject"
        LOADK 1 #1
        LOADK 2 "Hello"
        CALL 0 3 1
        GETGLOBAL 0 "rotatetextobject"
        LOADK 1 #1
        LOADK 2 #90
        CALL 0 3 1
        GETGLOBAL 0 "displaytextobject"
        LOADK 1 #1
        LOADK 2 #10
        LOADK 3 #10
        CALL 0 4 1
)" + ShowCount("column", 10, 10, 19, 49) + ShowCount("row", 30, 0, 199, 99) + ShowCount("below", 0, 52, 199, 99));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(Has(r.out, "column=0")) << r.out;
    EXPECT_TRUE(Has(r.out, "row=0")) << r.out;
    EXPECT_TRUE(Has(r.out, "below=0")) << r.out;
}

TEST(TextPlayer, PrintIntoASelectedBrush) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    // The brush's own cursor starts at its top-left; the display is not
    // drawn until the brush is shown.
    const cxe2e::RunResult r = RunApplet(OpenDisplay("TextBrush") + R"(
        GETGLOBAL 0 "createbrush"
        LOADK 1 #1
        LOADK 2 #64
        LOADK 3 #16
        CALL 0 4 1
        GETGLOBAL 0 "selectbrush"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "print"
        LOADK 1 "Hi"
        CALL 0 2 1
        GETGLOBAL 0 "endselect"
        CALL 0 1 1
)" + ShowCount("before", 0, 0, 199, 99) + R"(
        GETGLOBAL 0 "displaybrush"
        LOADK 1 #1
        LOADK 2 #100
        LOADK 3 #50
        CALL 0 4 1
)" + ShowCount("hi", 100, 50, 115, 57) + ShowCount("rest", 116, 50, 163, 65));
    // A player without the brush functions prints this message. The check comes before the status
    // assertion, so such a run counts as skipped and not failed.
    if (Has(r.out, "Function createbrush not found!")) GTEST_SKIP() << "the player has no brush library yet";
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // "before" covers the whole 200 x 100 display, counted after endselect and before
    // displaybrush.
    EXPECT_TRUE(Has(r.out, "before=0")) << r.out;
    // The 64 x 16 brush shown at (100,50) covers x 100-163, y 50-65. "Hi" at the brush's top-left
    // takes x 100-115, y 50-57. The rest of the brush, x 116-163, must be dark.
    EXPECT_FALSE(Has(r.out, "hi=0")) << r.out;
    EXPECT_TRUE(Has(r.out, "rest=0")) << r.out;
}

TEST(TextPlayer, BadTextGivesTheSystemsErrors) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    // The tags [b] and [/color] do not pair up, so Print must fail with the tag syntax error. The
    // run must then end with status 1.
    const cxe2e::RunResult r = RunApplet(OpenDisplay("TextBad") + R"(
.line 9
        GETGLOBAL 0 "print"
        LOADK 1 "[b]x[/color]"
        CALL 0 2 1
)");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, "Syntax error in text format tags!")) << r.out;
    EXPECT_TRUE(Has(r.out, "In function: Print")) << r.out;
}

#ifdef CX_XDOTOOL
TEST(TextPlayer, InKeyStrReadsTypedKeys) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    // Emits inkeystr(filter, max, hide) with all three as numbers and shows the result as
    // "<text>", so an empty answer still shows as "<>". Register 0 holds the result until it is
    // moved to 22 for formatstr.
    auto line = [](const char *filter, int max, int hide) {
        std::string s = "        GETGLOBAL 0 \"inkeystr\"\n        LOADK 1 #" + std::string(filter) + "\n";
        s += "        LOADK 2 #" + std::to_string(max) + "\n        LOADK 3 #" + std::to_string(hide) + "\n";
        s += "        CALL 0 4 2\n        GETGLOBAL 20 \"formatstr\"\n        LOADK 21 \"<%s>\"\n";
        s += "        MOVE 22 0\n        CALL 20 3 2\n        MOVE 21 20\n";
        return s + cxe2e::ShowString(21);
    };
    // The applet shows "ready" once its display is open; options.waitFor is set to this same text.
    const std::string ready = "        LOADK 21 \"ready\"\n" + cxe2e::ShowString(21);
    // There are four reads in this order: at most 5 characters, filter 3, hidden, then filter 4.
    // After them, the hidden row is counted, and so is a plain "***" printed at y 60 for
    // comparison.
    const std::string source = ".source \"=keys.cxs\"\n        CLOSURE 50 count\n" + OpenDisplay("TextKeys") + ready +
                               line("0", 5, 0) + line("3", 0, 0) + line("0", 0, 1) + line("4", 0, 0) +
                               ShowCount("stars", 0, 16, 23, 23) + ShowCount("after", 24, 16, 199, 23) +
                               "        GETGLOBAL 0 \"locate\"\n        LOADK 1 #0\n        LOADK 2 #60\n        CALL 0 3 1\n"
                               "        GETGLOBAL 0 \"print\"\n        LOADK 1 \"***\"\n        CALL 0 2 1\n" +
                               ShowCount("ref", 0, 60, 23, 67) + "        RETURN 0 1\n" + kCount;
    cxe2e::WriteApplet(dir.Path("keys.cxa"), source);
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.timeoutSeconds = 60;
    options.waitFor = "ready";
    // Finds the window by its exact title, moves the pointer into it and focuses it so typed keys
    // reach it. It then types one answer per read, each ended with Return.
    options.onOutput = [](pid_t) {
        const std::string x = CX_XDOTOOL;
        const std::string win = "$(" + x + " search --sync --name '^TextKeys$' | head -1)";
        const std::string cmd = "w=" + win + "; " + x + " mousemove --window $w 20 20; " + x +
                                " windowfocus --sync $w; sleep 0.3; " + x +
                                " type --delay 30 'abcdefg'; " + x + " key Return; " + x +
                                " type --delay 30 'a1b2 3'; " + x + " key Tab Return; " + x +
                                " type --delay 30 'xy'; " + x + " key BackSpace; " + x + " type 'z'; " + x +
                                " key Left; " + x + " type 'w'; " + x + " key Home Return; " + x +
                                " type --delay 30 'fFgG0'; " + x + " key Left Left Delete Return";
        (void)system(cmd.c_str());
    };
    const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("keys.cxa"), "-QUIET", "-FORCEFLUSH"}, options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "<abcde>")) << r.out;   // at most five
    // Of "a1b2 3", only 1, 2 and 3 are kept.
    EXPECT_TRUE(Has(r.out, "<123>")) << r.out;     // digits only; blank and tab refused
    // Typing "xy" and then BackSpace leaves "x", and "z" makes "xz". Left puts the cursor before
    // z, so "w" gives "xwz".
    EXPECT_TRUE(Has(r.out, "<xwz>")) << r.out;     // backspace, left, insert
    // Of "fFgG0", the read keeps f, F and 0. Two Lefts put the cursor before F, and Delete removes
    // it, leaving "f0".
    EXPECT_TRUE(Has(r.out, "<f0>")) << r.out;      // hexadecimal digits; delete at the cursor
    // The hidden line shows three characters on its row (the third) and
    // nothing after them.
    EXPECT_FALSE(Has(r.out, "stars=0")) << r.out;
    // Rows 16-23 are the third 8-pixel row, and three characters take x 0-23 of it.
    EXPECT_TRUE(Has(r.out, "after=0")) << r.out;
    // Stars, not the letters: as many lit pixels as "***" printed plainly.
    const size_t at = r.out.find("stars="), ref = r.out.find("ref=");
    ASSERT_NE(at, std::string::npos);
    ASSERT_NE(ref, std::string::npos);
    // The numbers after "stars=" (6 characters) and "ref=" (4 characters) are read with atoi and
    // must be equal.
    EXPECT_EQ(std::atoi(r.out.c_str() + at + 6), std::atoi(r.out.c_str() + ref + 4)) << r.out;
}

// A script turns its page on a key in an OnKeyDown handler, then asks for a
// name: the key the handler took is not the name's first character, while
// the keys typed after it (even before InKeyStr began) are the name.
TEST(TextPlayer, InKeyStrLeavesTheKeyAHandlerTookAlone) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    // Waits until the handler saw the page key, then reads a line.
    auto round = [](const char *pageKey, const char *label) {
        // pagekey is what onkey compares each key with. turned is cleared so the wait below ends
        // only on this round's key.
        std::string s = "        LOADK 0 \"" + std::string(pageKey) + "\"\n        SETGLOBAL 0 \"pagekey\"\n";
        s += "        LOADK 0 #0\n        SETGLOBAL 0 \"turned\"\n";
        // Each round needs its own label, since both rounds land in one chunk. The loop calls
        // waitevent until onkey has set turned to 1, and only then calls inkeystr with filter 0.
        s += std::string(label) + ":  GETGLOBAL 0 \"waitevent\"\n        CALL 0 1 1\n";
        s += "        GETGLOBAL 0 \"turned\"\n        EQ 0 0 #1\n        JMP " + std::string(label) + "\n";
        s += "        GETGLOBAL 0 \"inkeystr\"\n        LOADK 1 #0\n        CALL 0 2 2\n";
        s += "        GETGLOBAL 20 \"formatstr\"\n        LOADK 21 \"<%s>\"\n        MOVE 22 0\n";
        s += "        CALL 20 3 2\n        MOVE 21 20\n";
        return s + cxe2e::ShowString(21);
    };
    // onkey reads the key field of its event table. It sets the global turned to 1 only when the
    // key equals pagekey; any other key returns without a change.
    const std::string source = std::string(R"(
.source "=pages.cxs"
.function onkey
.params 1
        GETTABLE 1 0 "key"
        GETGLOBAL 2 "pagekey"
        EQ 1 1 2
        JMP turn
        RETURN 0 1
turn:   LOADK 2 #1
        SETGLOBAL 2 "turned"
        RETURN 0 1
.end
)") + OpenDisplay("TextPages") + R"(
        GETGLOBAL 0 "installeventhandler"
        NEWTABLE 1 0 0
        CLOSURE 2 onkey
        SETTABLE 1 "onkeydown" 2
        CALL 0 2 1
        LOADK 21 "ready"
)" + cxe2e::ShowString(21) + round(" ", "space") + round("n", "letter") + "        RETURN 0 1\n";
    cxe2e::WriteApplet(dir.Path("pages.cxa"), source);
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.timeoutSeconds = 60;
    options.waitFor = "ready";
    options.onOutput = [](pid_t) {
        const std::string x = CX_XDOTOOL;
        const std::string win = "$(" + x + " search --sync --name '^TextPages$' | head -1)";
        // The space turns the first page and "abc" answers it. Then n turns the second page, and
        // "xy" answers that one.
        const std::string cmd = "w=" + win + "; " + x + " mousemove --window $w 20 20; " + x +
                                " windowfocus --sync $w; sleep 0.3; " + x + " key space; " + x +
                                " type --delay 30 'abc'; " + x + " key Return; " + x + " key n; " + x +
                                " type --delay 30 'xy'; " + x + " key Return";
        (void)system(cmd.c_str());
    };
    const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("pages.cxa"), "-QUIET", "-FORCEFLUSH"}, options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "<abc>")) << r.out;  // not "< abc>"
    EXPECT_TRUE(Has(r.out, "<xy>")) << r.out;   // not "<nxy>"
}
// The window closed (no CloseWindow handler) while InKeyStr waits for the
// line: the run ends as a user abort, status 0, and the script never goes
// on with a line it was not given. Each round closes the window at another
// moment of the wait.
TEST(TextPlayer, InKeyStrEndsWithTheRunWhenTheWindowIsClosed) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    cxtest::TempDir dir;
    // Nothing is counted here, so the count closure is not loaded. If inkeystr came back without a
    // line, joining its result to "given: " would either raise a concatenation error or show
    // "given:", and the test rejects both.
    const std::string source = ".source \"=closed.cxs\"\n" + OpenDisplay("TextClosed") + R"(
        LOADK 21 "ready"
)" + cxe2e::ShowString(21) + R"(
        GETGLOBAL 0 "inkeystr"
        LOADK 1 #0
        CALL 0 2 2
        LOADK 21 "given: "
        MOVE 22 0
        CONCAT 21 21 22
)" + cxe2e::ShowString(21) + "        RETURN 0 1\n";
    cxe2e::WriteApplet(dir.Path("closed.cxa"), source);
    // The applet is written once and run six times. Round r waits r x 20 ms after the window
    // appears before closing it, so the close falls 0 to 100 ms into the wait.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        cxe2e::RunOptions options;
        options.withDisplay = true;
        options.timeoutSeconds = 60;
        options.waitFor = "ready";
        options.onOutput = [round](pid_t) {
            cxe2e::XClient x;
            // Without an X connection, nothing is closed in this round.
            if (!x.get()) return;
            const Window w = cxe2e::WaitForWindow(x.get(), "TextClosed");
            usleep(useconds_t(round) * 20000);
            if (w) cxe2e::CloseWindow(x.get(), w);
        };
        const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("closed.cxa"), "-QUIET", "-FORCEFLUSH"}, options);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_FALSE(Has(r.out + r.err, "concatenation")) << r.out << r.err;
        EXPECT_FALSE(Has(r.out, "given:")) << r.out;
    }
}
#endif

} // namespace
