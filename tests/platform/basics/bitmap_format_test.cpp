#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/os_bitmap.h"

namespace {

std::atomic<int> g_probes{0};
uint32_t g_probeFormat = 10;

void Probe() {
    ++g_probes;
    // what a probe of a 16-bit screen does; reading the format meanwhile
    // must not run the probe again
    EXPECT_EQ(OsGetPixelFormat(), 10u);
    OsSetPixelFormat(g_probeFormat);
}

class PixelFormatProbe : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = OsGetPixelFormat();
        OsSetPixelFormat(10);
        g_probes = 0;
        g_probeFormat = 10;
    }
    void TearDown() override {
        OsSetPixelFormatProbe(nullptr);
        OsSetPixelFormat(saved_);
    }
    uint32_t saved_ = 10;
};

// The screen's format is asked for by the first bitmap, once, and that
// bitmap is already made in it.
TEST_F(PixelFormatProbe, RunsOnceAtTheFirstNeed) {
    g_probeFormat = 5;
    OsSetPixelFormatProbe(Probe);
    EXPECT_EQ(g_probes, 0);
    cxOsBitmap *bm = OsAllocBitMap(3, 2, 1, 0);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(g_probes, 1);
    EXPECT_EQ(bm->format, 5u);
    EXPECT_EQ(bm->bytesPerPixel, 2u);
    EXPECT_EQ(bm->depth, 16u);
    EXPECT_EQ(bm->bytesPerRow, 8u);
    OsFreeBitMap(bm);
    EXPECT_EQ(OsGetPixelFormat(), 5u);
    EXPECT_EQ(g_probes, 1);
}

TEST_F(PixelFormatProbe, ReadingTheFormatRunsItToo) {
    g_probeFormat = 13;
    OsSetPixelFormatProbe(Probe);
    EXPECT_EQ(OsGetPixelFormat(), 13u);
    EXPECT_EQ(OsGetPixelFormat(), 13u);
    EXPECT_EQ(g_probes, 1);
}

// A format set outright (a display adapter's) wins over the screen's, as
// it did when the screen was asked at the library's start; so does
// dropping the probe.
TEST_F(PixelFormatProbe, AFormatSetFirstOrADroppedProbeCancelsIt) {
    g_probeFormat = 5;
    OsSetPixelFormatProbe(Probe);
    OsSetPixelFormat(12);
    EXPECT_EQ(OsGetPixelFormat(), 12u);
    OsSetPixelFormatProbe(Probe);
    OsSetPixelFormatProbe(nullptr);
    cxOsBitmap *bm = OsAllocBitMap(1, 1, 0, 0);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(bm->format, 12u);
    OsFreeBitMap(bm);
    EXPECT_EQ(g_probes, 0);
}

// Bitmaps may first be made on several threads at once: the probe runs
// once, and none of them sees the format before it.
TEST_F(PixelFormatProbe, ThreadsWaitForTheOneProbe) {
    g_probeFormat = 5;
    OsSetPixelFormatProbe(Probe);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            cxOsBitmap *bm = OsAllocBitMap(4, 4, 0, 0);
            if (!bm || bm->format != 5) ++wrong;
            OsFreeBitMap(bm);
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(g_probes, 1);
}

}  // namespace
