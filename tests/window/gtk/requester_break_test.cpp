// A stop signal's break ends the platform's requesters, which wait where
// the event pump does not turn: the terminal prompt on standard input that
// nobody answers, and GTK's dialog. A break noted before the requester
// comes ends it at once; one noted while it waits ends it then. A
// requester that kept waiting is caught by the watchdog (SIGALRM ends the
// test program).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os_break.h"
#include "window/gtk/os_requesters.h"

namespace {

constexpr unsigned kWatchdogSeconds = 60;

// Each kind of requester, titled title, answering whether it counted as
// cancelled.
struct Kind {
    const char *name;
    std::function<bool(const char *title)> cancelled;
};

const std::vector<Kind> &Kinds() {
    static const std::vector<Kind> kinds = {
        {"system",
         [](const char *title) {
             int result = -1;
             return OsSystemRequest(title, "Go on?", "Yes|No|Cancel", 0, &result) == 0 && result == 0;
         }},
        {"list",
         [](const char *title) {
             int index = -2;
             return OsListRequest(title, "Pick", {"a", "b"}, 0, 0, &index) == 0 && index == -1;
         }},
        {"string",
         [](const char *title) {
             std::string answer;
             int found = -1;
             return OsStringRequest(title, "Name?", "x", 0, &answer, &found) == 0 && found == 0;
         }},
    };
    return kinds;
}

class TerminalPromptBreak : public ::testing::Test {
protected:
    void SetUp() override {
        OsSetGtkDisabled(1);
        ASSERT_EQ(OsOpenBreakNotice(), 0);
        OsForgetBreakForTests();
        // Standard input stays open and empty: nobody answers.
        ASSERT_EQ(pipe(input_), 0);
        savedIn_ = dup(STDIN_FILENO);
        dup2(input_[0], STDIN_FILENO);
        alarm(kWatchdogSeconds);
    }
    void TearDown() override {
        alarm(0);
        dup2(savedIn_, STDIN_FILENO);
        close(savedIn_);
        close(input_[0]);
        close(input_[1]);
        OsForgetBreakForTests();
        OsSetGtkDisabled(0);
    }
    int input_[2] = {-1, -1};
    int savedIn_ = -1;
};

TEST_F(TerminalPromptBreak, ABreakNotedBeforeEndsThePromptAtOnce) {
    OsNoteBreak();
    for (const Kind &k : Kinds()) EXPECT_TRUE(k.cancelled("Break test")) << k.name;
}

TEST_F(TerminalPromptBreak, ABreakWhileThePromptWaitsEndsIt) {
    for (const Kind &k : Kinds()) {
        OsForgetBreakForTests();
        // The prompt's text goes to a pipe: once it is there the prompt
        // reads its answer, and the break comes.
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        fflush(stdout);
        const int savedOut = dup(STDOUT_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(out[1]);
        std::thread breaker([fd = out[0]] {
            std::string seen;
            char c;
            while (seen.find("> ") == std::string::npos && seen.find("Choice: ") == std::string::npos &&
                   read(fd, &c, 1) == 1)
                seen.push_back(c);
            OsNoteBreak();
            while (read(fd, &c, 1) == 1) {
            }
        });
        const bool cancelled = k.cancelled("Break test");
        fflush(stdout);
        dup2(savedOut, STDOUT_FILENO);
        close(savedOut);
        breaker.join();
        close(out[0]);
        EXPECT_TRUE(cancelled) << k.name;
    }
}

TEST_F(TerminalPromptBreak, AnswersAreReadAsBefore) {
    // Typed ahead for two prompts at once: each takes its own line.
    const char typed[] = "2\r\nsecond\n";
    ASSERT_EQ(write(input_[1], typed, sizeof typed - 1), ssize_t(sizeof typed - 1));
    int result = -1;
    ASSERT_EQ(OsSystemRequest("T", "Go on?", "Yes|No|Cancel", 0, &result), 0);
    EXPECT_EQ(result, 2);
    std::string answer;
    int found = 0;
    ASSERT_EQ(OsStringRequest("T", "Name?", "first", 0, &answer, &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(answer, "second");
}

TEST(GtkDialogBreak, ABreakEndsTheDialog) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    if (system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
    if (!OsHasGtkRequesters()) GTEST_SKIP() << "no GTK 2";
    ASSERT_EQ(OsOpenBreakNotice(), 0);
    alarm(kWatchdogSeconds);
    for (const Kind &k : Kinds()) {
        OsForgetBreakForTests();
        // The break comes once the dialog (titled for this kind alone) is
        // on the screen.
        const std::string title = std::string("Break test ") + k.name;
        std::thread breaker([title] {
            const std::string find = "xdotool search --sync --name '^" + title + "$' >/dev/null 2>&1";
            if (system(find.c_str()) == 0) OsNoteBreak();
        });
        EXPECT_TRUE(k.cancelled(title.c_str())) << k.name;
        breaker.join();
    }
    // Noted before: no dialog waits at all.
    for (const Kind &k : Kinds()) EXPECT_TRUE(k.cancelled("Break test")) << k.name;
    alarm(0);
    OsForgetBreakForTests();
}

}  // namespace
