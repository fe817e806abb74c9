/*
 * Paces display frames to the monitor's refresh rate on the monotonic clock. PaceFrame decides
 * from a display's lastFrame whether to sleep and which time to record, and LimitFrameRate,
 * GetDisplayFrameDue and TakeDueDisplayFrame apply it by sleeping, reporting or taking a frame.
 * LimitFrameRate and TakeDueDisplayFrame both advance lastFrame.
 */
#include "display/frame_limiter.h"

#include "display/display_record.h"
#include "platform/os_time.h"
#include "window/x11/x11_monitors.h"

namespace {

int64_t Micros(const cxOsTimeVal &t) { return int64_t(t.seconds) * 1000000 + t.microseconds; }

cxOsTimeVal TimeVal(int64_t us) {
    return cxOsTimeVal{uint32_t(us / 1000000), uint32_t(us % 1000000)};
}

// The rates of the last displays asked for, kept a while: asking the
// server costs round trips, and monitors seldom change their mode. The
// event pump asks for every display with frames of its own on each wait.
struct Rate {
    const cxDisplay *display = nullptr;
    int64_t askedAt = 0;
    double hz = 0;
};
constexpr int kRates = 4;
Rate g_rates[kRates];
int g_nextRate = 0;

constexpr int64_t kAskAgainUs = 5000000;

// Finds d's cached slot or takes the next one round robin, evicting its occupant; a fresh slot has
// askedAt 0 and is always asked, and a cached rate is asked again after five seconds.
double RefreshRate(const cxDisplay *d, int64_t now) {
    Rate *r = nullptr;
    for (Rate &e : g_rates)
        if (e.display == d) r = &e;
    if (!r) {
        r = &g_rates[g_nextRate];
        g_nextRate = (g_nextRate + 1) % kRates;
        *r = Rate{};
    }
    if (now - r->askedAt > kAskAgainUs || r->askedAt == 0) {
        const double hz = OsGetDisplayRefreshRate(&d->os);
        // Rates outside what monitors run at are not believed.
        r->hz = hz >= 20 && hz <= 500 ? hz : CX_DEFAULT_REFRESH_HZ;
        r->display = d;
        r->askedAt = now;
    }
    return r->hz;
}

int64_t Now() {
    cxOsTimeVal t;
    OsGetMonotonicTime(&t);
    return Micros(t);
}

// Rounded to whole microseconds: 60 Hz gives 16666.67 + 0.5, truncated to 16667.
int64_t Interval(const cxDisplay *d, int64_t now) { return int64_t(1e6 / RefreshRate(d, now) + 0.5); }

}  // namespace

extern "C" void PaceFrame(int64_t last, int64_t now, int64_t interval, int64_t *sleepUntil, int64_t *frame) {
    *sleepUntil = 0;
    const int64_t due = last + interval;
    // No previous frame, a clock that went backwards, or more than a whole interval late: resync
    // to now rather than catch up. With last 1,000,000 and interval 16,667, now 1,040,000 is past
    // 1,033,334 and records 1,040,000; now 1,020,000 records 1,016,667, keeping the cadence; now
    // 1,010,000 sleeps until 1,016,667.
    if (last <= 0 || now >= due + interval || now < last) {
        *frame = now;
    } else if (now >= due) {
        *frame = due;
    } else {
        *sleepUntil = due;
        *frame = due;
    }
}

extern "C" void LimitFrameRate(lua_State *, cxDisplay *d, int) {
    if (!d) return;
    const int64_t now = Now();
    const int64_t interval = Interval(d, now);
    int64_t sleepUntil = 0, frame = 0;
    PaceFrame(Micros(d->lastFrame), now, interval, &sleepUntil, &frame);
    if (sleepUntil > 0) {
        const cxOsTimeVal deadline = TimeVal(sleepUntil);
        OsSleepUntil(&deadline);
    }
    d->lastFrame = TimeVal(frame);
}

extern "C" int64_t GetDisplayFrameDue(const cxDisplay *d) {
    const int64_t now = Now();
    int64_t sleepUntil = 0, frame = 0;
    PaceFrame(Micros(d->lastFrame), now, Interval(d, now), &sleepUntil, &frame);
    return sleepUntil > 0 ? sleepUntil : now;
}

extern "C" int TakeDueDisplayFrame(cxDisplay *d) {
    const int64_t now = Now();
    int64_t sleepUntil = 0, frame = 0;
    PaceFrame(Micros(d->lastFrame), now, Interval(d, now), &sleepUntil, &frame);
    if (sleepUntil > 0) return 0;
    d->lastFrame = TimeVal(frame);
    return 1;
}
