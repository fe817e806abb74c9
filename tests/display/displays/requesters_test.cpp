// The platform requesters: a GTK dialog under the test's X server answered
// with a key press, and the terminal prompts that stand in without GTK,
// driven through the "ask" display mode.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "display/own_requesters.h"
#include "display/requesters.h"
#include "errors/error_codes.h"
#include "window/gtk/os_requesters.h"
#include "tests/display/displays/display_fixture.h"
#include "tools/test-waits/wait_until.h"

namespace {

using cxtest::DisplayTest;

// The test answers the requesters: the run is not marked unattended while
// it lives (an unattended run answers every one as cancelled).
class Attended {
public:
    Attended() {
        if (const char *v = getenv(CX_UNATTENDED_VARIABLE)) saved_ = v, had_ = true;
        unsetenv(CX_UNATTENDED_VARIABLE);
    }
    ~Attended() {
        if (had_)
            setenv(CX_UNATTENDED_VARIABLE, saved_.c_str(), 1);
        else
            unsetenv(CX_UNATTENDED_VARIABLE);
    }
    Attended(const Attended &) = delete;
    Attended &operator=(const Attended &) = delete;

private:
    std::string saved_;
    bool had_ = false;
};

class TerminalPrompts : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        OsSetGtkDisabled(1);
        saved_ = dup(fileno(stdin));
    }
    void TearDown() override {
        fflush(stdin);
        dup2(saved_, fileno(stdin));
        close(saved_);
        clearerr(stdin);
        OsSetGtkDisabled(0);
        DisplayTest::TearDown();
    }
    // The answers typed at the prompts.
    void Answer(const char *text) {
        char path[] = "/tmp/cx_answers_XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text, strlen(text)), ssize_t(strlen(text)));
        close(fd);
        ASSERT_NE(freopen(path, "r", stdin), nullptr);
        unlink(path);
    }
    int saved_ = -1;
    std::unique_ptr<Attended> attended_ = std::make_unique<Attended>();
};

TEST_F(TerminalPrompts, AskModeTakesTheTypedChoice) {
    Answer("2\n");
    ASSERT_EQ(Create(1, {{"mode", "ask"}}), 0);
    // Windowed: the display opens (or fails for want of an X server, but not
    // with the user's abort).
    const int err = Cmd("OpenDisplay", {1});
    EXPECT_NE(err, ERR_USERABORT);
    EXPECT_EQ(Display(1)->mode, 1u);
}

TEST_F(TerminalPrompts, AskModeCancelledEndsTheRun) {
    Answer("4\n");
    ASSERT_EQ(Create(1, {{"mode", "ask"}}), 0);
    EXPECT_EQ(Cmd("OpenDisplay", {1}), ERR_USERABORT);
    Answer("");  // no answer at all counts as cancelled
    EXPECT_EQ(Cmd("OpenDisplay", {1}), ERR_USERABORT);
    EXPECT_EQ(Display(1)->os.state, 0u);
}

TEST_F(TerminalPrompts, TextAndListPrompts) {
    Answer("\nsecond\n3\n");
    char *text = nullptr;
    ASSERT_EQ(RunStringRequester(L, nullptr, "T", "Name?", "first", 0, 0, &text), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "first");  // an empty line takes the default
    free(text);
    ASSERT_EQ(RunStringRequester(L, nullptr, "T", "Name?", "first", 0, 0, &text), 0);
    EXPECT_STREQ(text, "second");
    free(text);
    int index = -2;
    ASSERT_EQ(RunListRequester(L, nullptr, "T", "Pick", "a\0b\0c\0", 0, 0, &index), 0);
    EXPECT_EQ(index, 2);
    ASSERT_EQ(RunListRequester(L, nullptr, "T", "Pick", "a\0b\0c\0", 0, 0, &index), 0);
    EXPECT_EQ(index, -1);  // the end of the input: cancelled
}

TEST_F(TerminalPrompts, ColourPromptTakesSixHexDigits) {
    // Past 24 bits is no colour: not its low bits (black on a 64-bit host)
    // nor white (a long saturated on 32 bits).
    Answer("100000000\nFF8000\nred\n");
    int32_t colour = 0;
    ASSERT_EQ(RunColorRequester(L, nullptr, "T", 0x102030, &colour), 0);
    EXPECT_EQ(colour, -1);
    ASSERT_EQ(RunColorRequester(L, nullptr, "T", 0x102030, &colour), 0);
    EXPECT_EQ(colour, 0xFF8000);
    ASSERT_EQ(RunColorRequester(L, nullptr, "T", 0x102030, &colour), 0);
    EXPECT_EQ(colour, -1);
}

class GtkRequesters : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        if (system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
        if (!OsHasGtkRequesters()) GTEST_SKIP() << "no GTK 2";
    }
    Attended attended_;
};

TEST_F(GtkRequesters, SystemRequesterAnsweredWithReturn) {
    // Return goes to the dialog until it is gone: a single key press is lost
    // when another client takes the focus between the focus and the key.
    std::atomic<bool> answered{false};
    std::thread answerer([&] {
        cxtest::PollUntil(
            [&] {
                if (answered) return true;
                // Nothing yet while the dialog is not on the screen; the time
                // limit keeps a focus that never comes from holding the loop.
                (void)!system("timeout 10 xdotool search --onlyvisible --name 'Calyxtone smoke' "
                              "windowfocus --sync key Return >/dev/null 2>&1");
                return answered.load();
            },
            cxtest::kWatchdog, std::chrono::milliseconds(200));
    });
    int choice = -1;
    const int err = RunSystemRequester(L, nullptr, "Calyxtone smoke", "Proceed?", "Yes|No", 2, 0, &choice);
    answered = true;
    answerer.join();
    ASSERT_EQ(err, 0);
    EXPECT_EQ(choice, 1);
}

// A run nobody watches: every requester answers as cancelled at once, and
// the answers waiting on the terminal stay unread; GTK's dialogs would not
// show either (PlayerDialogsAllowed is 0 there, and the wrappers never ask).
class UnattendedRequesters : public TerminalPrompts {
protected:
    void SetUp() override {
        TerminalPrompts::SetUp();
        setenv(CX_UNATTENDED_VARIABLE, "1", 1);
    }
};

TEST_F(UnattendedRequesters, EachAnswersAsCancelledAtOnce) {
    Answer("1\n/data/one.txt\n/data\ntext\n2\nSans|12\nFF8000\n");
    int choice = -2;
    ASSERT_EQ(RunSystemRequester(L, nullptr, "T", "Proceed?", "Yes|No", 2, 0, &choice), 0);
    EXPECT_EQ(choice, 0);
    cxFileRequestResult file;
    for (int mode : {0, 1}) {
        ASSERT_EQ(RunFileRequester(L, nullptr, "T", "#?.txt", "/data", "", 0, mode, &file), 0);
        EXPECT_EQ(file.success, 0);
        EXPECT_EQ(file.count, 0);
        EXPECT_EQ(file.files, nullptr);
        FreeFileRequestResult(&file);
    }
    char *text = reinterpret_cast<char *>(1);
    ASSERT_EQ(RunPathRequester(L, nullptr, "T", "/data", 0, &text), 0);
    EXPECT_EQ(text, nullptr);
    text = reinterpret_cast<char *>(1);
    ASSERT_EQ(RunStringRequester(L, nullptr, "T", "Name?", "first", 0, 0, &text), 0);
    EXPECT_EQ(text, nullptr);
    int index = 7;
    ASSERT_EQ(RunListRequester(L, nullptr, "T", "Pick", "a\0b\0c\0", 0, 0, &index), 0);
    EXPECT_EQ(index, -1);
    cxFontRequestResult font;
    ASSERT_EQ(RunFontRequester(L, nullptr, "T", "Sans", 0, &font), 0);
    EXPECT_STREQ(font.name, "");
    int32_t colour = 0;
    ASSERT_EQ(RunColorRequester(L, nullptr, "T", 0x102030, &colour), 0);
    EXPECT_EQ(colour, -1);
    // The display's "ask" mode asks too: cancelled, the run ends.
    ASSERT_EQ(Create(1, {{"mode", "ask"}}), 0);
    EXPECT_EQ(Cmd("OpenDisplay", {1}), ERR_USERABORT);
    // Not one answer was read.
    char line[64] = "";
    ASSERT_NE(fgets(line, sizeof line, stdin), nullptr);
    EXPECT_STREQ(line, "1\n");
}

}  // namespace
