// The one gate a playing video's threads pass: the commands on the main
// thread set its state (run, pause, flush, seek, quit); the demultiplexer,
// the video server and the refresh thread stop at the gate whenever it is
// not "run" and acknowledge each change by recording the generation they
// saw. The controller waits on the same condition until every thread has,
// so that while it works (a seek, new picture slots) no thread is inside
// the data it changes. The gate's mutex is also the lock of what the
// threads hand each other (packet queues, picture slots): every wait of
// theirs is a wait on the gate, so that a change of state reaches them at
// once.
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

enum class cxGateState : uint8_t { Run, Pause, Flush, Seek, Quit };

// The threads that stop at the gate. The audio server does not: it plays
// silence while paused and reads the seek's flush marker from its queue.
enum cxGateThread { kGateDemux, kGateServer, kGateRefresh, kGateThreads };

class cxVideoGate {
  public:
    using Lock = std::unique_lock<std::mutex>;

    Lock Hold() { return Lock(mutex_); }
    cxGateState State() const { return state_.load(std::memory_order_acquire); }
    bool Running() const { return State() == cxGateState::Run; }
    // Something the waiters look at changed (under the lock).
    void Notify() { condition_.notify_all(); }

    // ---- thread side (lock held) ----
    // Returns at once in "run"; otherwise acknowledges and waits until the
    // state is "run" again, acknowledging every change meanwhile. False at
    // "quit".
    bool Pass(Lock &lock, cxGateThread who);
    // Waits until ready() holds, the state leaves "run", or seconds pass
    // (negative: no limit). True when the gate runs and ready() holds.
    template <class Ready>
    bool Wait(Lock &lock, Ready ready, double seconds = -1) {
        auto done = [&] { return !Running() || ready(); };
        if (seconds < 0) condition_.wait(lock, done);
        else condition_.wait_for(lock, std::chrono::duration<double>(seconds), done);
        return Running() && ready();
    }

    // ---- controller side (lock held) ----
    // Starts a run in "run" or "pause" (the threads stop at the gate as
    // they start), every acknowledgement forgotten.
    void Open(Lock &lock, cxGateState state);
    // Moves to the state and wakes every thread. For a state other than
    // "run" and "quit" it waits until each thread has acknowledged it, at
    // most limitMs (UINT32_MAX: no limit); true when all did.
    bool Change(Lock &lock, cxGateState state, uint32_t limitMs = UINT32_MAX);

  private:
    bool AllAcknowledged() const;

    std::mutex mutex_;
    std::condition_variable condition_;
    std::atomic<cxGateState> state_{cxGateState::Quit};
    uint32_t generation_ = 0;
    uint32_t seen_[kGateThreads] = {};
};

// A stretch in which every thread stands at the gate in the given state
// (flush, seek); at its end the gate returns to the state it had (run or
// pause). The lock is free inside: the audio server still takes packets.
class cxGateStop {
  public:
    cxGateStop(cxVideoGate &gate, cxGateState state);
    ~cxGateStop();
    cxGateStop(const cxGateStop &) = delete;
    cxGateStop &operator=(const cxGateStop &) = delete;

  private:
    cxVideoGate &gate_;
    cxGateState previous_;
};
