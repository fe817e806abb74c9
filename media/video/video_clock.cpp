#include "media/video/video_clock.h"

#include <algorithm>
#include <cmath>

namespace {

// Differences to the master clock beyond this are a jump (a seek, a clock
// that starts), not drift to correct.
constexpr double kMaxCorrection = 10.0;
// However late the pictures come, one a second is shown.
constexpr double kShowAtLeastEvery = 1.0;
// The one picture queued is dropped only when this much later than due.
constexpr double kLoneLateness = 0.5;

}  // namespace

void cxVideoClock::Start(double now, double position) {
    Restart(now);
    videoClock.store(0);
    audioClock.store(0);
    currentPts.store(position);
    drift.store(position - now);
    lastPresentation = now;
}

void cxVideoClock::Restart(double now) {
    lastPts = kNoPts;
    lastDelay = 0;
    frameTimer = now;
    skipFactor.store(1.0);
    skipAccumulator = 0;
}

double cxVideoClock::Master(bool sound, double heldSeconds, bool paused, double now) const {
    if (sound) return audioClock.load(std::memory_order_acquire) - heldSeconds;
    if (paused) return currentPts.load();
    return drift.load() + now;
}

double cxVideoClock::PictureTime(double pts, double dts, int repeat) {
    double t = pts >= 0 ? pts : (dts >= 0 ? dts : 0);
    if (t == 0) t = videoClock.load();
    videoClock.store(t + frameDuration + repeat * frameDuration * 0.5);
    return t;
}

bool cxVideoClock::Skip() {
    skipAccumulator += 1.0;
    const double factor = skipFactor.load();
    if (skipAccumulator < factor) return true;
    skipAccumulator -= std::max(factor, 1.0);
    return false;
}

void cxVideoClock::Unhurried() { skipFactor.store(std::max(skipFactor.load() * 0.95, 0.95)); }

double cxVideoClock::Schedule(double pts, bool sound, double master, bool paused, double now) {
    // The first picture of a run or after a seek is due when it is ready:
    // a slow start (threads, a decoder that opens late) makes none late.
    if (lastPts == kNoPts) frameTimer = now;
    double delay = pts - lastPts;
    if (delay > 0 && delay < 10.0) lastDelay = delay;
    else delay = lastDelay;
    lastPts = pts;
    if (sound) {
        const double diff = (paused ? currentPts.load() : drift.load() + now) - master;
        if (std::fabs(diff) < kMaxCorrection) {
            const double threshold = std::max(delay, 0.01);
            if (diff <= -threshold) delay = 0;
            else if (diff >= threshold) delay *= 2;
        }
    }
    frameTimer += delay;
    return frameTimer;
}

bool cxVideoClock::Drop(double now, double time, double pts, int queued, double nextTime) {
    currentPts.store(pts);
    drift.store(pts - now);
    // Late: the next picture is due already, or, alone, this one is
    // later than the next would be.
    const double bound = queued >= 2 ? nextTime : time + (videoClock.load() - pts);
    if (now <= bound) return false;
    skipFactor.store(skipFactor.load() * 1.05);
    const bool recent = now - lastPresentation < kShowAtLeastEvery;
    return recent && (queued >= 2 || now > bound + kLoneLateness);
}

double cxVideoClock::Resume(double now) {
    const double cur = currentPts.load();
    const double pausedFor = (now + drift.load()) - cur;
    frameTimer += pausedFor;
    drift.store(cur - now);
    return pausedFor;
}
