// Control+V in InKeyStr pastes the clipboard that another X client owns:
// text offered as UTF-8, as Latin-1 only, in increments, and an owner that
// never answers (the line goes on without the paste). Hostile owners, whose
// increments never end, hold the paste no longer than its bounds and grow
// the player's memory no more than the bytes it keeps; a stop signal ends a
// paste at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <string>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"
#include "tools/clipboard-owner/owner_process.h"
#include "tools/test-waits/wait_until.h"

namespace {

bool Has(const std::string &out, const std::string &text) { return out.find(text) != std::string::npos; }

// The owner program, running until the test ends it.
class ClipboardOwner : public cxtest::ClipboardOwnerProcess {
public:
    ClipboardOwner(const std::string &mode, const std::string &text)
        : ClipboardOwnerProcess(CX_TEST_EMULATOR, CX_CLIPBOARD_OWNER, mode, text) {}
};

// Opens a display, says "ready", reads a line with the filter and maximum
// length and shows whether it equals `expected` ("same", or "other" and
// the line).
std::string Applet(int filter, int maxLength, const std::string &expected) {
    return R"(
.source "=paste.cxs"
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #320
        SETTABLE 2 "height" #100
        SETTABLE 2 "title" "TextPaste"
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
        LOADK 21 "ready"
)" + cxe2e::ShowString(21) +
           "        GETGLOBAL 0 \"inkeystr\"\n        LOADK 1 #" + std::to_string(filter) + "\n        LOADK 2 #" +
           std::to_string(maxLength) + R"(
        CALL 0 3 2
        EQ 1 0 ")" + expected + R"("
        JMP same
        LOADK 21 "other"
)" + cxe2e::ShowString(21) + R"(
        MOVE 21 0
        JMP show
same:   LOADK 21 "same"
show:
)" + cxe2e::ShowString(21) + "        RETURN 0 1\n";
}

// The xdotool command that types `before`, Control+V, `after` and (with
// enter) Return into the player's window.
std::string TypeCommand(const std::string &before, const std::string &after, bool enter) {
    const std::string x = CX_XDOTOOL;
    const std::string win = "$(" + x + " search --sync --name '^TextPaste$' | head -1)";
    std::string cmd = "w=" + win + "; " + x + " mousemove --window $w 20 20; " + x +
                      " windowfocus --sync $w; sleep 0.3; " + x + " type --delay 30 '" + before + "'; " + x +
                      " key ctrl+v";
    if (!after.empty()) cmd += "; " + x + " type --delay 30 '" + after + "'";
    if (enter) cmd += "; " + x + " key Return";
    return cmd;
}

// Types `before`, Control+V, `after` and Return into the player's window.
cxe2e::RunResult Paste(const std::string &source, const std::string &before, const std::string &after) {
    cxtest::TempDir dir;
    cxe2e::WriteApplet(dir.Path("paste.cxa"), source);
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.timeoutSeconds = 90;
    options.waitFor = "ready";
    options.onOutput = [&](pid_t) { (void)system(TypeCommand(before, after, true).c_str()); };
    return cxe2e::RunPlayer({dir.Path("paste.cxa"), "-QUIET", "-FORCEFLUSH"}, options);
}

// The peak of a process's resident memory in KiB (VmHWM), 0 once it ended.
long PeakKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "VmHWM:") == 0) return atol(line.c_str() + 6);
    return 0;
}

struct Case {
    const char *name;
    const char *mode;
    std::string clip;       // what the owner holds ("@N:ab": N times a, then b)
    int filter, maxLength;  // InKeyStr's arguments
    const char *before, *after;
    std::string line;       // what InKeyStr returns
};

TEST(TextPaste, ControlVInsertsTheClipboardThroughTheFilter) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    const Case cases[] = {
        {"UTF-8", "utf8", "h\xC3\xA9llo w\xC3\xB6rld", 0, 0, "a", "b", "ah\xC3\xA9llo w\xC3\xB6rldb"},
        {"Latin-1 only", "latin1", "h\xC3\xA9llo", 0, 0, "a", "b", "ah\xC3\xA9llob"},
        // the filter and the maximum length apply to pasted characters too
        {"numbers of a mixed text", "utf8", "1a2 b3", 3, 0, "9", "8", "91238"},
        {"up to the maximum", "utf8", "hello world", 0, 4, "a", "b", "ahel"},
        // 40,000 bytes in ten increments: only the digits at the end pass
        {"in increments", "incr", "@40000:x4321", 3, 0, "1", "2", "143212"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardOwner owner(c.mode, c.clip);
        ASSERT_TRUE(owner.owning());
        const cxe2e::RunResult r = Paste(Applet(c.filter, c.maxLength, c.line), c.before, c.after);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(Has(r.out, "same")) << r.out << r.err;
        EXPECT_FALSE(Has(r.out, "other")) << r.out;
    }
}

TEST(TextPaste, AnOwnerThatNeverAnswersPastesNothing) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ClipboardOwner owner("silent", "never");
    ASSERT_TRUE(owner.owning());
    const cxe2e::RunResult r = Paste(Applet(0, 0, "ab"), "a", "b");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "same")) << r.out << r.err;
}

}  // namespace

namespace {

// Owners whose increments never end: 64 KiB pieces for ever (the byte bound
// ends the read, and the owner is asked for no more), pieces deleted again
// at once (nothing comes: the silence ends it), one byte at a time for ever,
// as fast as they are taken (the time bound ends it). Each paste ends, the line goes on, and the
// player's memory grows by less than a few times the 16 MiB it may keep.
TEST(TextPaste, AnOwnerWhoseIncrementsNeverEndCannotHoldThePaste) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    constexpr long long kByteBound = 16ll << 20, kPiece = 64 << 10;
    constexpr long kGrowthKiB = 160 << 10;
    const struct {
        const char *mode;
        const char *line;  // "1", the digits pasted, "2" (filter 3, at most 6 characters)
    } cases[] = {
        {"endless", "101234"},
        {"vanishing", "12"},
        {"drip", "12"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        ClipboardOwner owner(c.mode, "0123456789");
        ASSERT_TRUE(owner.owning());
        cxtest::TempDir dir;
        cxe2e::WriteApplet(dir.Path("paste.cxa"), Applet(3, 6, c.line));
        long before = 0, peak = 0;
        bool ended = false;
        cxe2e::RunOptions options;
        options.withDisplay = true;
        options.timeoutSeconds = 150;
        options.waitFor = "ready";
        options.onOutput = [&](pid_t pid) {
            before = PeakKiB(pid);
            (void)system(TypeCommand("1", "2", true).c_str());
            // The paste must end within its 30 s bound, far within this.
            ended = cxtest::PollUntil(
                [&] {
                    const long now = PeakKiB(pid);
                    peak = std::max(peak, now);
                    return now == 0;
                },
                std::chrono::seconds(120), std::chrono::milliseconds(20));
        };
        const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("paste.cxa"), "-QUIET", "-FORCEFLUSH"}, options);
        const long long sent = owner.Stop();
        EXPECT_TRUE(ended) << "the paste never ended";
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(Has(r.out, "same")) << r.out << r.err;
        EXPECT_LT(peak - before, kGrowthKiB) << before << " KiB at the start, " << peak << " KiB at the peak";
        // Reading stops at the bound: the owner is asked for no more.
        EXPECT_GE(sent, 0);
        if (std::string(c.mode) == "endless") {
            EXPECT_LE(sent, kByteBound + kPiece);
        }
    }
}

// SIGTERM while the paste waits, on an owner that never answers (the read
// would give up after 5 s of silence) and on one that sends a byte at a
// time for ever (the read would end after 30 s): the run ends at once as a
// user abort, well within half of either bound, and the line is not
// finished.
TEST(TextPaste, AStopSignalEndsThePasteAtOnce) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    const struct {
        const char *mode;
        std::chrono::milliseconds within;
    } cases[] = {{"silent", std::chrono::milliseconds(2500)}, {"drip", std::chrono::seconds(15)}};
    for (const auto &c : cases) {
        const char *mode = c.mode;
        SCOPED_TRACE(mode);
        ClipboardOwner owner(mode, "0123456789");
        ASSERT_TRUE(owner.owning());
        cxtest::TempDir dir;
        cxe2e::WriteApplet(dir.Path("paste.cxa"), Applet(0, 0, "ab"));
        bool asked = false;
        std::chrono::steady_clock::time_point stopped;
        cxe2e::RunOptions options;
        options.withDisplay = true;
        options.timeoutSeconds = 90;
        options.waitFor = "ready";
        options.onOutput = [&](pid_t pid) {
            // The line would end right after the paste: "b" and Return are
            // queued behind Control+V.
            (void)system(TypeCommand("a", "b", true).c_str());
            asked = owner.WaitFor("ASKED", cxtest::kWatchdog);
            stopped = std::chrono::steady_clock::now();
            kill(pid, SIGTERM);
        };
        const cxe2e::RunResult r = cxe2e::RunPlayer({dir.Path("paste.cxa"), "-QUIET", "-FORCEFLUSH"}, options);
        const auto took = std::chrono::steady_clock::now() - stopped;
        EXPECT_TRUE(asked) << "the player never asked for the clipboard";
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_FALSE(Has(r.out, "Error")) << r.out;
        EXPECT_FALSE(Has(r.out, "same") || Has(r.out, "other")) << "the line went on after the stop: " << r.out;
        EXPECT_LT(took, c.within);
    }
}

}  // namespace
