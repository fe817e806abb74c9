// Control+V in InKeyStr pastes the clipboard that another X client owns:
// text offered as UTF-8, as Latin-1 only, in increments, and an owner that
// never answers (the line goes on without the paste).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"

namespace {

bool Has(const std::string &out, const std::string &text) { return out.find(text) != std::string::npos; }

// The owner program, running until the test ends it.
class ClipboardOwner {
public:
    ClipboardOwner(const std::string &mode, const std::string &text) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execl(CX_CLIPBOARD_OWNER, CX_CLIPBOARD_OWNER, mode.c_str(), text.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // It says so once it owns the clipboard (or ends).
        std::string said;
        char c;
        while (said.find('\n') == std::string::npos && read(fds[0], &c, 1) == 1) said.push_back(c);
        close(fds[0]);
        owning_ = said == "OWNING\n";
    }
    ~ClipboardOwner() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool owning() const { return owning_; }

private:
    pid_t pid_ = -1;
    bool owning_ = false;
};

// Opens a display, says "ready", reads a line with the filter and maximum
// length and shows whether it equals `expected` ("same" or "other").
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
        JMP show
same:   LOADK 21 "same"
show:
)" + cxe2e::ShowString(21) + "        RETURN 0 1\n";
}

// Types `before`, Control+V, `after` and Return into the player's window.
cxe2e::RunResult Paste(const std::string &source, const std::string &before, const std::string &after) {
    cxtest::TempDir dir;
    cxe2e::WriteApplet(dir.Path("paste.cxa"), source);
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.timeoutSeconds = 90;
    options.waitFor = "ready";
    options.onOutput = [&](pid_t) {
        const std::string x = CX_XDOTOOL;
        const std::string win = "$(" + x + " search --sync --name '^TextPaste$' | head -1)";
        const std::string cmd = "w=" + win + "; " + x + " mousemove --window $w 20 20; " + x +
                                " windowfocus --sync $w; sleep 0.3; " + x + " type --delay 30 '" + before + "'; " +
                                x + " key ctrl+v; " + x + " type --delay 30 '" + after + "'; " + x + " key Return";
        (void)system(cmd.c_str());
    };
    return cxe2e::RunPlayer({dir.Path("paste.cxa"), "-QUIET", "-FORCEFLUSH"}, options);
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
