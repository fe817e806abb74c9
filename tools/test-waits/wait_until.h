// Waiting in tests for something to happen (a frame shown, a thread's
// call, a window gone), never for a fixed time: on a machine shared with
// builds a thread or a process may wait seconds for its turn, so a test
// that looks once after a few hundred milliseconds fails there though the
// code is right. The watchdog is generous: only a fault makes a test wait
// it out.
#pragma once

#include <chrono>
#include <thread>

namespace cxtest {

inline constexpr std::chrono::seconds kWatchdog{30};

// Calls step() until it answers true, and answers true; false when the
// watchdog passed first. step() makes one turn of the waiting itself (a
// turn of the event pump, a read), so it can also gather what it sees.
template <class Step>
bool WaitUntil(Step step, std::chrono::steady_clock::duration watchdog = kWatchdog) {
    const auto until = std::chrono::steady_clock::now() + watchdog;
    for (;;) {
        // One more step after the watchdog: what came during the last one counts.
        const bool late = std::chrono::steady_clock::now() >= until;
        if (step()) return true;
        if (late) return false;
    }
}

// Asks done() every few milliseconds until it answers true (true), or the
// watchdog passed first (false).
template <class Done>
bool PollUntil(Done done, std::chrono::steady_clock::duration watchdog = kWatchdog,
               std::chrono::steady_clock::duration every = std::chrono::milliseconds(5)) {
    return WaitUntil(
        [&] {
            if (done()) return true;
            std::this_thread::sleep_for(every);
            return false;
        },
        watchdog);
}

}  // namespace cxtest
