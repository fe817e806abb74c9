/*
 * Implements the acknowledgement protocol behind the gate. Each change of state raises
 * generation_. A thread in Pass copies the generation it saw into its slot of seen_ and notifies.
 * Change then waits on the same condition until every slot equals generation_. Open marks every
 * slot one behind, and cxGateStop switches the state when it is built and switches it back when it
 * is destroyed, taking the lock each time.
 */
#include "media/video/video_gate.h"

bool cxVideoGate::Pass(Lock &lock, cxGateThread who) {
    for (;;) {
        const cxGateState s = State();
        if (s == cxGateState::Run) return true;
        // A thread acknowledges each generation once. The notify lets Change re-check
        // AllAcknowledged.
        if (seen_[who] != generation_) {
            seen_[who] = generation_;
            condition_.notify_all();  // the controller waits for this
        }
        if (s == cxGateState::Quit) return false;
        // Waits for a new generation rather than a new state, so a move such as pause to seek is
        // still acknowledged when the loop comes round again.
        const uint32_t seen = generation_;
        condition_.wait(lock, [&] { return generation_ != seen; });
    }
}

void cxVideoGate::Open(Lock &, cxGateState state) {
    ++generation_;
    // With generation 5, every slot becomes 4, so AllAcknowledged stays false until each thread
    // has passed the gate.
    for (uint32_t &s : seen_) s = generation_ - 1;
    state_.store(state, std::memory_order_release);
    condition_.notify_all();
}

bool cxVideoGate::AllAcknowledged() const {
    for (uint32_t s : seen_)
        if (s != generation_) return false;
    return true;
}

bool cxVideoGate::Change(Lock &lock, cxGateState state, uint32_t limitMs) {
    ++generation_;
    state_.store(state, std::memory_order_release);
    condition_.notify_all();
    // Pass returns at "run" without recording anything, so waiting here for "run" would never end.
    if (state == cxGateState::Run || state == cxGateState::Quit) return true;
    const uint32_t generation = generation_;
    // Another controller call cannot come between (commands come from the
    // main thread only), so the generation stays ours while we wait.
    auto done = [&] { return generation_ != generation || AllAcknowledged(); };
    if (limitMs == UINT32_MAX) condition_.wait(lock, done);
    else condition_.wait_for(lock, std::chrono::milliseconds(limitMs), done);
    // Checked again because a timeout or a newer generation also ends the wait; either gives false
    // unless every thread has acknowledged.
    return AllAcknowledged();
}

// previous_ is read before the lock is taken.
cxGateStop::cxGateStop(cxVideoGate &gate, cxGateState state) : gate_(gate), previous_(gate.State()) {
    cxVideoGate::Lock lock = gate_.Hold();
    gate_.Change(lock, state);
}

cxGateStop::~cxGateStop() {
    cxVideoGate::Lock lock = gate_.Hold();
    gate_.Change(lock, previous_);
}
