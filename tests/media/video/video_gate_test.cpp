// The gate of a video's threads: a change of state reaches a thread in any
// of its waits, the controller learns when every thread has stopped, a
// thread busy outside the gate holds that up, and a stop returns to the
// state it found.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "media/video/video_gate.h"

namespace {

using namespace std::chrono_literals;

// Three threads that count their turns and wait on the gate between them,
// as the player's threads do; thread 0 can be held outside the gate.
class Threads {
  public:
    explicit Threads(cxVideoGate &gate) : gate_(gate) {
        {
            cxVideoGate::Lock lock = gate_.Hold();
            gate_.Open(lock, cxGateState::Run);
        }
        for (int i = 0; i < kGateThreads; ++i) threads_.emplace_back([this, i] { Body(cxGateThread(i)); });
    }
    ~Threads() {
        {
            cxVideoGate::Lock lock = gate_.Hold();
            gate_.Change(lock, cxGateState::Quit);
        }
        for (std::thread &t : threads_) t.join();
    }
    int Turns() const { return turns_.load(); }
    // Thread 0 stays outside the gate once (held), until released: held
    // by the test, not for a time a loaded machine may not keep.
    std::atomic<bool> hold{false}, held{false}, release{false};

  private:
    void Body(cxGateThread who) {
        cxVideoGate::Lock lock = gate_.Hold();
        while (gate_.Pass(lock, who)) {
            ++turns_;
            if (who == 0 && hold.exchange(false)) {
                lock.unlock();
                held = true;
                while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                lock.lock();
                continue;
            }
            gate_.Wait(lock, [] { return false; });  // no limit: only a change wakes it
        }
    }
    cxVideoGate &gate_;
    std::vector<std::thread> threads_;
    std::atomic<int> turns_{0};
};

TEST(VideoGate, EveryThreadStopsAndGoesOnFromAnyWait) {
    cxVideoGate gate;
    Threads threads(gate);
    for (int round = 0; round < 20; ++round) {
        cxVideoGate::Lock lock = gate.Hold();
        ASSERT_TRUE(gate.Change(lock, cxGateState::Pause));
        const int turns = threads.Turns();
        lock.unlock();
        std::this_thread::sleep_for(2ms);
        EXPECT_EQ(threads.Turns(), turns);  // nobody moves while paused
        lock.lock();
        gate.Change(lock, cxGateState::Run);
        lock.unlock();
        // Each run wakes every thread from its wait (which has no time
        // limit): each takes a turn.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (threads.Turns() < turns + kGateThreads && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        ASSERT_GE(threads.Turns(), turns + kGateThreads);
    }
}

TEST(VideoGate, AThreadBusyOutsideTheGateHoldsTheAnswerUp) {
    cxVideoGate gate;
    Threads threads(gate);
    threads.hold = true;
    {
        cxVideoGate::Lock lock = gate.Hold();
        gate.Change(lock, cxGateState::Flush);  // wakes thread 0, which leaves the gate
        gate.Change(lock, cxGateState::Run);
    }
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!threads.held.load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(threads.held.load());
    cxVideoGate::Lock lock = gate.Hold();
    EXPECT_FALSE(gate.Change(lock, cxGateState::Pause, 20));
    threads.release = true;
    EXPECT_TRUE(gate.Change(lock, cxGateState::Pause));  // once it comes back
    gate.Change(lock, cxGateState::Run);
}

TEST(VideoGate, AStopReturnsToTheStateItFound) {
    cxVideoGate gate;
    Threads threads(gate);
    for (const cxGateState before : {cxGateState::Run, cxGateState::Pause}) {
        {
            cxVideoGate::Lock lock = gate.Hold();
            gate.Change(lock, before);
        }
        int turns;
        {
            cxGateStop stop(gate, cxGateState::Seek);
            EXPECT_EQ(gate.State(), cxGateState::Seek);
            turns = threads.Turns();
            std::this_thread::sleep_for(2ms);
            EXPECT_EQ(threads.Turns(), turns);  // every thread stands at the gate
        }
        EXPECT_EQ(gate.State(), before);
    }
    cxVideoGate::Lock lock = gate.Hold();
    gate.Change(lock, cxGateState::Run);
}

}  // namespace
