// The timing of a playing video's pictures: the master clock (the sound's,
// or the pictures' own without sound), the display time the server gives
// each picture, frame skipping, and whether the refresh thread shows a due
// picture or drops it as late. Times are seconds of the monotonic clock.
#pragma once

#include <atomic>
#include <cstdint>

struct cxVideoClock {
    double frameDuration = 0.04;

    // The server's (under the gate's lock): the time the next picture is
    // due, the last pts and the delay between the last two.
    static constexpr double kNoPts = -10000.0;  // no picture timed yet
    double frameTimer = 0, lastPts = kNoPts, lastDelay = 0;
    double skipAccumulator = 0;
    // The refresh thread's: when it last showed a picture.
    double lastPresentation = 0;

    // Read across threads.
    std::atomic<double> videoClock{0};  // predicted pts of the next picture
    std::atomic<double> audioClock{0};  // pts of the sound at the end of what was decoded
    std::atomic<double> currentPts{0};  // of the picture shown last
    std::atomic<double> drift{0};       // currentPts minus the time it was shown
    std::atomic<double> skipFactor{1.0};

    // A new run from position (seconds).
    void Start(double now, double position);
    // After a seek: the next picture is timed from now.
    void Restart(double now);

    // The master clock: with sound the audio clock less the sound decoded
    // but not yet handed on (heldSeconds); without, the picture clock.
    double Master(bool sound, double heldSeconds, bool paused, double now) const;

    // The pts a decoded picture is shown at (its own, its dts, or the
    // predicted one), and the prediction for the next.
    double PictureTime(double pts, double dts, int repeat);
    // Frame skipping before the costly conversion: true drops the picture.
    bool Skip();
    // Both slots were full while no picture was being shown: skip less.
    void Unhurried();
    // The display time of a picture: the delay since the last, kept in
    // step with the master clock (shown at once when behind it, twice the
    // delay when ahead).
    double Schedule(double pts, bool sound, double master, bool paused, double now);

    // A due picture: the refresh thread shows it or drops it as late.
    // queued: pictures waiting (1 or 2); nextTime: the second one's display
    // time. Updates the current pts and drift.
    bool Drop(double now, double time, double pts, int queued, double nextTime);
    void Shown(double now) { lastPresentation = now; }

    // The pause ends: the picture clock goes on from the paused picture;
    // answers how long it stood, by which queued pictures move too.
    double Resume(double now);
};

// Seconds as whole milliseconds for the script: a decoder's times can be
// anything, and a double past 32 bits has no integer conversion.
inline uint32_t ClockMilliseconds(double seconds) {
    const double ms = seconds * 1000.0;
    if (!(ms > 0)) return 0;  // NaN too
    return ms >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(ms);
}
