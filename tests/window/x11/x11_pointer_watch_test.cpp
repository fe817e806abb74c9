// The pointer watch: a thread of its own runs while a display is active and
// wakes the pump when the pointer moves, also where no motion event reaches
// the window; none runs without an active display or when it is turned off.
// gtest comes before the X headers, whose macros clash with its names.
#include "x11_test_support.h"

#include <X11/extensions/XTest.h>

#include "platform/os_time.h"
#include "platform/os_wake.h"
#include "window/x11/x11_connection.h"
#include "window/x11/x11_pointer_watch.h"
#include "window/x11/x11_pump.h"

namespace {

class PointerWatch : public X11Display {
protected:
    void TearDown() override {
        OsSetPointerWatch(1);
        X11Display::TearDown();
    }
    // Moves the pointer to a point of the root window (outside the
    // display's window when it lies beyond it).
    void MoveTo(int rx, int ry) {
        XTestFakeMotionEvent(tdpy, DefaultScreen(tdpy), rx, ry, CurrentTime);
        XSync(tdpy, False);
    }
    // The window's top-left corner on the root window.
    void Origin(int *x, int *y) {
        Window child;
        XTranslateCoordinates(tdpy, Win(), DefaultRootWindow(tdpy), 0, 0, x, y, &child);
    }
    // Pointer messages read from the pipe within ms milliseconds, without
    // pumping (so without serving them).
    int PointerMessagesWithin(int ms) {
        int n = 0;
        cxOsTimeVal start, now;
        OsGetMonotonicTime(&start);
        for (;;) {
            cxOsWakeMessage msg;
            while (OsReadWakeMessage(&msg)) n += msg.type == CX_WAKE_POINTER;
            OsGetMonotonicTime(&now);
            OsSubTime(&now, &start);
            if (OsTimeToMs(&now) >= uint32_t(ms)) return n;
            OsDelayMs(5);
        }
    }
    void Drain() {
        cxOsWakeMessage msg;
        while (OsReadWakeMessage(&msg)) {
        }
    }
};

TEST_F(PointerWatch, AnActiveDisplayHearsThePointerOutsideItsWindow) {
    Open();
    ASSERT_EQ(display.active, 1u);
    EXPECT_EQ(OsPointerWatchCount(), 1);
    int ox, oy;
    Origin(&ox, &oy);
    // Right of and below the window: no motion event reaches it there.
    for (const auto &at : {std::pair{ox + 400, oy + 300}, std::pair{ox + 450, oy + 320}}) {
        display.pointerMoved = 0;
        MoveTo(at.first, at.second);
        PumpUntil([&](const std::vector<TestEvent> &) {
            return display.pointerMoved && display.mouseX == at.first - ox && display.mouseY == at.second - oy;
        });
        EXPECT_EQ(display.pointerMoved, 1u);
        EXPECT_EQ(display.mouseX, at.first - ox);
        EXPECT_EQ(display.mouseY, at.second - oy);
    }
}

TEST_F(PointerWatch, RunsOnlyWhileADisplayIsActive) {
    Open();
    ASSERT_EQ(OsPointerWatchCount(), 1);
    XSetInputFocus(tdpy, None, RevertToNone, CurrentTime);
    XSync(tdpy, False);
    PumpUntil([this](const std::vector<TestEvent> &) { return display.active == 0; });
    ASSERT_EQ(display.active, 0u);
    EXPECT_EQ(OsPointerWatchCount(), 0);
    // Nobody is woken by the pointer now.
    Drain();
    int ox, oy;
    Origin(&ox, &oy);
    for (int i = 0; i < 5; ++i) {
        MoveTo(ox + 400 + 10 * i, oy + 300);
        EXPECT_EQ(PointerMessagesWithin(60), 0) << i;
    }
    // Active again, it watches again; the window's close ends the watch.
    Focus();
    EXPECT_EQ(OsPointerWatchCount(), 1);
    OsFreeWindowRecord(&display);
    EXPECT_EQ(OsPointerWatchCount(), 0);
}

// NOMOUSEHOOK: the active display hears its own window's motion only.
TEST_F(PointerWatch, TurnedOffNoDisplayHearsThePointerOutside) {
    Open();
    ASSERT_EQ(OsPointerWatchCount(), 1);
    OsSetPointerWatch(0);
    EXPECT_EQ(OsPointerWatchCount(), 0);
    PumpFor(50);
    EXPECT_EQ(OsPointerWatchCount(), 0);  // a pump turn starts none
    int ox, oy;
    Origin(&ox, &oy);
    display.pointerMoved = 0;
    MoveTo(ox + 400, oy + 300);
    PumpFor(300);
    EXPECT_EQ(display.pointerMoved, 0u);
    // Inside the window the motion event still tells.
    MoveInside(20, 30);
    PumpUntil([this](const std::vector<TestEvent> &) { return display.pointerMoved != 0; });
    EXPECT_EQ(display.mouseX, 20);
    OsSetPointerWatch(1);
    EXPECT_EQ(OsPointerWatchCount(), 1);
}

// A main thread that does not pump finds one message waiting, however often
// the pointer moved; once the pump served it the next move posts again.
TEST_F(PointerWatch, OneMessageWaitsAtATime) {
    Open();
    int ox, oy;
    Origin(&ox, &oy);
    // The watch's first look is reported once: served here as the pump
    // would.
    Drain();
    OsPointerWakeServed();
    MoveTo(ox + 400, oy + 300);
    int first = 0;
    cxtest::PollUntil([&] { return (first += PointerMessagesWithin(5)) > 0; });
    ASSERT_EQ(first, 1);
    for (int i = 1; i <= 5; ++i) {
        MoveTo(ox + 400 + 10 * i, oy + 300);
        EXPECT_EQ(PointerMessagesWithin(60), 0) << i;
    }
    OsPointerWakeServed();
    int next = 0;
    cxtest::PollUntil([&] { return (next += PointerMessagesWithin(5)) > 0; });
    EXPECT_EQ(next, 1);
}

}  // namespace
