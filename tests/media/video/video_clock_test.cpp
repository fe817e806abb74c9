// The timing of a video's pictures: the display time the server gives each
// against the master clock, and whether the refresh thread shows a due
// picture or drops it as late.
#include <gtest/gtest.h>

#include <cmath>

#include "media/video/video_clock.h"

namespace {

TEST(VideoClock, PicturesAreTimedByTheirPtsAndKeptInStepWithTheSound) {
    struct Case {
        const char *name;
        double clockOffset;  // master clock minus the pictures' clock
        double expectDelay;
    };
    for (const Case &c : {Case{"in step", 0.0, 0.04}, Case{"a little off", 0.03, 0.04},
                          Case{"behind the sound", 0.05, 0.0}, Case{"ahead of the sound", -0.05, 0.08},
                          Case{"a jump, not drift", 20.0, 0.04}}) {
        SCOPED_TRACE(c.name);
        cxVideoClock clock;
        clock.Start(100.0, 0);
        // The first picture is due when it is ready, the second a picture's
        // time later, corrected by the difference to the master clock.
        EXPECT_DOUBLE_EQ(clock.Schedule(0.0, true, 0.0, false, 100.5), 100.5);
        const double pictures = 0.0;  // drift + now: the pictures' clock at 100.0
        EXPECT_NEAR(clock.Schedule(0.04, true, pictures + c.clockOffset, false, 100.0), 100.5 + c.expectDelay, 1e-9);
    }
    // Without sound the pictures keep their own time.
    cxVideoClock clock;
    clock.Start(0, 0);
    clock.Schedule(1.0, false, 0, false, 10.0);
    EXPECT_NEAR(clock.Schedule(1.04, false, 0, false, 10.0), 10.04, 1e-9);
    // A pts that jumps keeps the last delay.
    EXPECT_NEAR(clock.Schedule(30.0, false, 0, false, 10.0), 10.08, 1e-9);
}

TEST(VideoClock, LatePicturesAreDroppedButOneASecondIsShown) {
    struct Case {
        const char *name;
        double now;           // the picture was due at 10.0
        int queued;
        double lastShown;     // when a picture was shown last
        bool drop;
    };
    for (const Case &c : {Case{"on time", 10.01, 2, 9.96, false},
                          Case{"the next is due too", 10.05, 2, 9.96, true},
                          Case{"alone and a little late", 10.2, 1, 9.96, false},
                          Case{"alone and very late", 10.6, 1, 9.96, true},
                          Case{"late, but none shown for a second", 10.05, 2, 8.9, false}}) {
        SCOPED_TRACE(c.name);
        cxVideoClock clock;
        clock.Start(0, 0);
        clock.videoClock.store(5.04);  // the next picture's pts
        clock.Shown(c.lastShown);
        EXPECT_EQ(clock.Drop(c.now, 10.0, 5.0, c.queued, 10.04), c.drop);
        EXPECT_DOUBLE_EQ(clock.currentPts.load(), 5.0);
        EXPECT_DOUBLE_EQ(clock.drift.load(), 5.0 - c.now);
    }
}

TEST(VideoClock, AResumeGoesOnFromThePausedPicture) {
    cxVideoClock clock;
    clock.Start(0, 0);
    clock.Schedule(2.0, false, 0, false, 50.0);  // due at 50.0
    clock.Drop(50.0, 50.0, 2.0, 1, 0);
    clock.Shown(50.0);
    // Paused at once for 3 s: the clock stood at 2.0 meanwhile.
    EXPECT_DOUBLE_EQ(clock.Master(false, 0, true, 53.0), 2.0);
    EXPECT_DOUBLE_EQ(clock.Resume(53.0), 3.0);
    EXPECT_DOUBLE_EQ(clock.Master(false, 0, false, 53.5), 2.5);
    EXPECT_NEAR(clock.Schedule(2.04, false, 0, false, 53.0), 53.04, 1e-9);
}

TEST(VideoClock, ScriptMillisecondsHoldWhateverTheDecoderSaid) {
    struct Case {
        double seconds;
        uint32_t ms;
    };
    for (const Case &c : {Case{1.5, 1500}, Case{0, 0}, Case{-3, 0}, Case{std::nan(""), 0},
                          Case{4294967.295, 4294967295u}, Case{1e300, 4294967295u}, Case{HUGE_VAL, 4294967295u}})
        EXPECT_EQ(ClockMilliseconds(c.seconds), c.ms) << c.seconds;
}

}  // namespace
