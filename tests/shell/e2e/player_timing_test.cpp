// The player with plug-ins that keep time (tests/shell/e2e/cxp/timing_plugin.c,
// built from the public header alone): a timer adapter whose own thread
// fires the script's intervals and timeouts, and a display adapter whose
// wait sleeps on its own event source, which every wake-up of the main
// thread must end. The plug-in stamps the moments on standard output.
//
// Lateness is held against a bound, not against the period: a wake-up
// that is lost costs the adapter's whole sleep (1.5 s) or, for the timer
// adapter, the handler altogether, while a busy machine delays a wake-up
// by tens of milliseconds. 250 ms, a sixth of that sleep, keeps a loaded
// run passing and still catches the fault.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr long kLateBound = 250;

// stamp("start"); SetTimeout(1, once, timeout); SetInterval(2, tick,
// interval); postlater(post); quitafter(quit); then WaitEvent for ever:
// the plug-in's thread ends the run.
std::string TimingApplet(const std::string &module, int timeout, int interval, int post, int quit) {
    auto stamp = [&](const std::string &tag) {
        return "        GETGLOBAL 1 \"" + module + "\"\n        GETTABLE 1 1 \"stamp\"\n        LOADK 2 \"" + tag +
               "\"\n        CALL 1 2 1\n";
    };
    auto library = [&](const std::string &command, int ms) {
        return "        GETGLOBAL 0 \"" + module + "\"\n        GETTABLE 0 0 \"" + command + "\"\n        LOADK 1 #" +
               std::to_string(ms) + "\n        CALL 0 2 1\n";
    };
    auto timer = [&](const std::string &command, int id, const std::string &handler, int ms) {
        return "        GETGLOBAL 0 \"" + command + "\"\n        LOADK 1 #" + std::to_string(id) +
               "\n        GETGLOBAL 2 \"" + handler + "\"\n        LOADK 3 #" + std::to_string(ms) +
               "\n        CALL 0 4 1\n";
    };
    std::string s = ".source \"=timing.cxs\"\n.function tick\n.params 1\n" + stamp("tick") +
                    "        RETURN 0 1\n.end\n.function once\n.params 1\n" + stamp("timeout") +
                    "        RETURN 0 1\n.end\n"
                    "        CLOSURE 0 tick\n        SETGLOBAL 0 \"tick\"\n"
                    "        CLOSURE 0 once\n        SETGLOBAL 0 \"once\"\n";
    s += stamp("start");
    s += timer("settimeout", 1, "once", timeout);
    s += timer("setinterval", 2, "tick", interval);
    if (post > 0) s += library("postlater", post);
    s += library("quitafter", quit);
    s += "wait:   GETGLOBAL 0 \"waitevent\"\n        CALL 0 1 1\n        JMP wait\n        RETURN 0 1\n";
    return s;
}

struct Stamps {
    long start = -1;
    std::vector<long> ticks, timeouts;
    long posted = -1, ran = -1;
};

Stamps Read(const std::string &out) {
    Stamps s;
    std::istringstream in(out);
    std::string tag;
    while (in >> tag) {
        long ms = 0;
        in >> ms;
        if (tag == "start") s.start = ms;
        if (tag == "tick") s.ticks.push_back(ms);
        if (tag == "timeout") s.timeouts.push_back(ms);
        if (tag == "posted") {
            s.posted = ms;
            in >> tag >> s.ran;
        }
    }
    return s;
}

// The ticks within the first `span` ms after the start.
int TicksWithin(const Stamps &s, long span) {
    int n = 0;
    for (long t : s.ticks) n += t - s.start <= span;
    return n;
}

class TimingAdapters : public ::testing::Test {
protected:
    cxtest::TempDir dir_;

    cxe2e::RunResult Run(const char *pluginPath, const std::string &module, const std::string &applet) {
        fs::copy_file(cxe2e::PlayerPath(), dir_.Path("player"));
        fs::create_directory(dir_.Path("Plugins"));
        fs::copy_file(pluginPath, dir_.Path("Plugins/" + module + ".cxp"));
        cxe2e::WriteApplet(dir_.Path("timing.cxa"), applet);
        cxe2e::RunOptions options;
        options.program = dir_.Path("player");
        return cxe2e::RunPlayer({dir_.Path("timing.cxa"), "-QUIET"}, options);
    }
};

// A 50 ms interval and a 300 ms timeout timed by the adapter's own thread:
// the handlers run on the main thread at their times (24 ticks and one
// time-out in 1.2 s).
TEST_F(TimingAdapters, ATimerAdapterFiresTheScriptsHandlers) {
    const cxe2e::RunResult r = Run(CX_TEST_TADP_CXP, "tadp", TimingApplet("tadp", 300, 50, 0, 1200));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Stamps s = Read(r.out);
    ASSERT_GE(s.start, 0) << r.out;
    ASSERT_EQ(s.timeouts.size(), 1u) << r.out;
    const long late = s.timeouts[0] - s.start - 300;
    EXPECT_GE(late, 0) << r.out;
    EXPECT_LE(late, kLateBound) << r.out;
    // 24 due in the 1.2 s. A loaded machine delays some, and a late tick is
    // not made up: half of them at least shows the adapter's timer drives
    // the interval; more than 20% over would be ticks fired twice.
    const int ticks = TicksWithin(s, 1200);
    EXPECT_GE(ticks, 12) << r.out;
    EXPECT_LE(ticks, 29) << r.out;
    std::printf("timer adapter: time-out %ld ms late, %d ticks of 50 ms in 1.2 s\n", late, ticks);
}

// With a display adapter that sleeps on its own event source, a 100 ms
// timeout, a 200 ms interval and an event a plug-in thread posts after
// 500 ms are each served in time: every wake-up of the main thread turns
// the adapter's loop.
TEST_F(TimingAdapters, EveryWakeUpTurnsADisplayAdaptersLoop) {
    const cxe2e::RunResult r = Run(CX_TEST_DADP_CXP, "dadp", TimingApplet("dadp", 100, 200, 500, 3000));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Stamps s = Read(r.out);
    ASSERT_GE(s.start, 0) << r.out;
    ASSERT_EQ(s.timeouts.size(), 1u) << r.out;
    const long timeoutLate = s.timeouts[0] - s.start - 100;
    EXPECT_LE(timeoutLate, kLateBound) << r.out;
    // 15 due in the 3 s; as above, a loaded machine may delay some.
    const int ticks = TicksWithin(s, 3000);
    EXPECT_GE(ticks, 8) << r.out;
    EXPECT_LE(ticks, 18) << r.out;
    ASSERT_GE(s.posted, 0) << r.out;
    const long postLate = s.ran - s.posted;
    EXPECT_LE(postLate, kLateBound) << r.out;
    std::printf("display adapter: time-out %ld ms late, %d ticks of 200 ms in 3 s, posted event %ld ms late\n",
                timeoutLate, ticks, postLate);
}

// A wake-up that only reaches the player's pipe (here the break signal's)
// turns the display adapter's loop too: a relay thread watches the pipe
// while the adapter sleeps. The run ends soon after the signal, not when
// the adapter's sleep runs out (30 s here, far from a slow clean-up).
TEST_F(TimingAdapters, ABreakEndsADisplayAdaptersWait) {
    fs::copy_file(cxe2e::PlayerPath(), dir_.Path("player"));
    fs::create_directory(dir_.Path("Plugins"));
    fs::copy_file(CX_TEST_DADP_CXP, dir_.Path("Plugins/dadp.cxp"));
    // stamp("start"), then WaitEvent for ever (quitafter only ends a run
    // that missed the signal).
    cxe2e::WriteApplet(dir_.Path("wait.cxa"), R"(
.source "=wait.cxs"
        GETGLOBAL 0 "dadp"
        GETTABLE 0 0 "quitafter"
        LOADK 1 #50000
        CALL 0 2 1
        GETGLOBAL 0 "dadp"
        GETTABLE 0 0 "stamp"
        LOADK 1 "start"
        CALL 0 2 1
wait:   GETGLOBAL 0 "waitevent"
        CALL 0 1 1
        JMP wait
        RETURN 0 1
)");
    std::chrono::steady_clock::time_point sent;
    cxe2e::RunOptions options;
    options.program = dir_.Path("player");
    options.waitFor = "start ";
    options.onOutput = [&](pid_t pid) {
        // Well inside the adapter's first sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sent = std::chrono::steady_clock::now();
        kill(pid, SIGINT);
    };
    setenv("CX_DADP_WAIT_MS", "30000", 1);
    const cxe2e::RunResult r = cxe2e::RunPlayer({dir_.Path("wait.cxa"), "-QUIET"}, options);
    unsetenv("CX_DADP_WAIT_MS");
    const long late =
        long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The run's own clean-up is in this figure too, seconds under ASan on a
    // loaded machine; a wait the break did not reach ends only with the
    // adapter's sleep, almost 30 s after the signal.
    EXPECT_LE(late, 10000) << r.out;
    std::printf("display adapter: the run ended %ld ms after the break\n", late);
}

}  // namespace
