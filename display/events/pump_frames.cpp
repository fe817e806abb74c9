/*
 * Runs animating displays' frames from the event pump. NextPumpFrameDue tells the pump when to
 * wake, and RunDuePumpFrames takes each due frame and calls the frame hook with that display
 * current. Both do nothing unless the animates and frame hooks are both installed, and nothing
 * while a frame hook runs.
 */
#include "display/events/pump_frames.h"

#include <vector>

#include "display/display_record.h"
#include "display/frame_hooks.h"
#include "display/frame_limiter.h"

namespace {

// A frame can free displays, so pointers are checked against the live list before use.
bool Listed(const cxDisplay *d) {
    for (cxDisplay *e = GetFirstDisplay(); e; e = GetNextDisplay(e))
        if (e == d) return true;
    return false;
}

// Makes a display current for one frame and puts the script's back after
// it, unless the frame chose another one itself.
class CurrentFor {
public:
    explicit CurrentFor(cxDisplay *d) : d_(d), saved_(GetCurrentDisplay()) { SetCurrentDisplayRecord(d); }
    // The saved display comes back only if the frame left d or nothing current, and only while it
    // is still listed; otherwise nothing is current.
    ~CurrentFor() {
        cxDisplay *now = GetCurrentDisplay();
        if (now == d_ || !now) SetCurrentDisplayRecord(saved_ && Listed(saved_) ? saved_ : nullptr);
    }
    CurrentFor(const CurrentFor &) = delete;
    CurrentFor &operator=(const CurrentFor &) = delete;

private:
    cxDisplay *d_, *saved_;
};

}  // namespace

extern "C" int64_t NextPumpFrameDue(void) {
    const cxDisplayFrameHooks *h = GetDisplayFrameHooks();
    if (!h->animates || !h->frame || IsDisplayFrameHookRunning()) return 0;
    int64_t due = 0;
    for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d)) {
        if (!h->animates(d)) continue;
        const int64_t at = GetDisplayFrameDue(d);
        // The earliest due time wins; a display already due reports now, so the pump does not
        // sleep.
        if (due == 0 || at < due) due = at;
    }
    return due;
}

extern "C" void RunDuePumpFrames(lua_State *L) {
    const cxDisplayFrameHooks *h = GetDisplayFrameHooks();
    if (!h->animates || !h->frame || IsDisplayFrameHookRunning()) return;
    // Which displays first: a frame may change the list.
    std::vector<cxDisplay *> due;
    for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d))
        if (h->animates(d) && TakeDueDisplayFrame(d)) due.push_back(d);
    for (cxDisplay *d : due) {
        if (!Listed(d)) continue;
        CurrentFor current(d);
        RunDisplayFrameHook(L, d);
    }
}
