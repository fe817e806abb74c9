#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>

#include <vector>

#include "platform/os_bitmap.h"
#include "platform/os_memory.h"
#include "platform/os_time.h"

// Under AddressSanitizer an impossible request must come back as null, as
// it does from the C library, instead of aborting the test.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

TEST(OsAllocMem, ZeroSizeGivesNullAndClearZeroes) {
    EXPECT_EQ(OsAllocMem(0, 0), nullptr);
    EXPECT_EQ(OsAllocMem(0, 1), nullptr);
    auto *p = static_cast<unsigned char *>(OsAllocMem(4096, 1));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0);
    free(p);
}

TEST(OsAllocMem, HugeRequestGivesNull) {
    // Nearly the whole address space: more than any process gets, on 32 as
    // on 64 bits (half of a 32-bit one may well be free).
    EXPECT_EQ(OsAllocMem(SIZE_MAX - 16, 0), nullptr);
    EXPECT_EQ(OsAllocMem(SIZE_MAX - 4096, 1), nullptr);
}

// Byte counts from script or file values: anything past 2^31 - 1 is
// refused before it can wrap in a 32-bit size_t.
TEST(OsBlockBytes, RefusesProductsPastTwoGiB) {
    struct Case {
        uint64_t count, size;
        int ok;
        size_t bytes;
    } cases[] = {
        {0, 4, 1, 0},
        {7, 0, 1, 0},
        {1000, 4, 1, 4000},
        {0x7FFFFFFF, 1, 1, 0x7FFFFFFF},
        {0x80000000u, 1, 0, 0},
        {(1u << 30) + 1, 4, 0, 0},           // 4 bytes once wrapped in 32 bits
        {(1u << 29) - 1, 4, 1, 0x7FFFFFFC},
        {1u << 29, 4, 0, 0},
        {UINT64_MAX, 2, 0, 0},
        {3, UINT64_MAX / 2, 0, 0},
    };
    for (const Case &c : cases) {
        size_t bytes = 12345;
        EXPECT_EQ(OsBlockBytes(c.count, c.size, &bytes), c.ok) << c.count << " x " << c.size;
        EXPECT_EQ(bytes, c.bytes) << c.count << " x " << c.size;
    }
    // Three factors, checked one at a time.
    size_t n = 0;
    EXPECT_EQ(OsBlockBytes(16384, 16384, &n) && OsBlockBytes(n, 4, &n), 1);
    EXPECT_EQ(n, size_t(1) << 30);
    EXPECT_EQ(OsBlockBytes(16384, 16384, &n) && OsBlockBytes(n, 8, &n), 0);
}

// The advice leaves a block's contents and the bytes around it alone, for
// blocks of any alignment and size (less than a page included).
TEST(OsAdviseDenseBlock, KeepsTheBlockAndItsNeighbours) {
    const size_t size = size_t(8) << 20;
    auto *p = static_cast<unsigned char *>(malloc(size));
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < size; i += 4093) p[i] = static_cast<unsigned char>(i);
    const struct { size_t from, len; } cases[] = {{0, size}, {1, size - 1}, {4097, 100}, {100, 5000}, {7, 0}};
    for (const auto &c : cases) OsAdviseDenseBlock(p + c.from, c.len);
    for (size_t i = 0; i < size; i += 4093) ASSERT_EQ(p[i], static_cast<unsigned char>(i)) << i;
    free(p);
}

#if defined(__linux__)
// A large block is a mapping of its own: the advice must leave it one
// region, or growing it would copy every page instead of moving them.
TEST(OsAdviseDenseBlock, LeavesALargeBlockOneMapping) {
    const size_t size = size_t(8) << 20;
    auto *p = static_cast<unsigned char *>(malloc(size));
    ASSERT_NE(p, nullptr);
    OsAdviseDenseBlock(p, size);
    const uintptr_t first = reinterpret_cast<uintptr_t>(p), last = first + size - 1;
    FILE *maps = fopen("/proc/self/maps", "r");
    ASSERT_NE(maps, nullptr);
    bool whole = false, found = false;
    unsigned long lo, hi;
    char line[512];
    while (fgets(line, sizeof line, maps)) {
        if (sscanf(line, "%lx-%lx", &lo, &hi) != 2 || first < lo || first >= hi) continue;
        found = true;
        whole = last < hi;
    }
    fclose(maps);
    free(p);
    ASSERT_TRUE(found);
    EXPECT_TRUE(whole) << "the block's mapping was split";
}
#endif

namespace {

long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

} // namespace

// 24 MB made of blocks of one size, written, freed together (as a
// collection frees) and made again: the second round finds its pages still
// there, for small blocks, for blocks the C library would map one by one,
// and for blocks as large as images.
TEST(OsKeepFreedMemory, ABatchOfFreedBlocksIsReusedWithoutFaults) {
    if (!OsKeepFreedMemory()) GTEST_SKIP() << "the C library's heap is not tunable here";
    EXPECT_EQ(OsKeepFreedMemory(), 1); // once set, it stays
    const size_t total = size_t(24) << 20;
    for (size_t size : {size_t(16) << 10, size_t(256) << 10, size_t(4) << 20}) {
        std::vector<char *> blocks(total / size);
        auto round = [&] {
            for (char *&b : blocks) {
                b = static_cast<char *>(malloc(size));
                ASSERT_NE(b, nullptr);
                for (size_t i = 0; i < size; i += 4096) b[i] = 1;
            }
            for (char *b : blocks) free(b);
        };
        round();
        const long before = minorFaults();
        round();
        // some for the heap's own moves; the whole round is 6,144 pages
        EXPECT_LT(minorFaults() - before, 200) << size;
    }
}

TEST(OsTime, Arithmetic) {
    struct Case {
        cxOsTimeVal a, b, sum, diff;
        int cmp;
    } cases[] = {
        {{5, 200}, {3, 100}, {8, 300}, {2, 100}, 1},
        {{5, 100}, {3, 999999}, {9, 99}, {1, 101}, 1},
        {{3, 5}, {3, 5}, {6, 10}, {0, 0}, 0},
        {{3, 5}, {3, 6}, {6, 11}, {0, 0}, -1},  // a negative difference clamps to zero
        {{1, 999999}, {0, 1}, {2, 0}, {1, 999998}, 1},
    };
    for (const auto &c : cases) {
        cxOsTimeVal s = c.a, d = c.a;
        OsAddTime(&s, &c.b);
        OsSubTime(&d, &c.b);
        EXPECT_EQ(s.seconds, c.sum.seconds);
        EXPECT_EQ(s.microseconds, c.sum.microseconds);
        EXPECT_EQ(d.seconds, c.diff.seconds);
        EXPECT_EQ(d.microseconds, c.diff.microseconds);
        EXPECT_EQ(OsCmpTime(&c.a, &c.b), c.cmp);
        EXPECT_EQ(OsCmpTime(&c.b, &c.a), -c.cmp);
    }
    cxOsTimeVal t{60, 1999};
    EXPECT_EQ(OsTimeToMs(&t), 60001u);
}

TEST(OsTime, ClocksAdvanceAndDelaySleeps) {
    cxOsTimeVal m0, m1, w;
    OsGetMonotonicTime(&m0);
    OsGetSysTime(&w);
    EXPECT_GT(w.seconds, 1600000000u);
    EXPECT_LT(w.microseconds, 1000000u);
    EXPECT_NEAR(OsGetTimeSeconds(), double(w.seconds), 5.0);
    OsDelayMs(20);
    OsGetMonotonicTime(&m1);
    OsSubTime(&m1, &m0);
    EXPECT_GE(OsTimeToMs(&m1), 19u);
}

// A bitmap asked for in shared memory: pixels of a segment of its own,
// found by any address inside them, zeroed, and gone from the system when
// the bitmap is freed (the segment was marked for removal when made).
TEST(OsBitMap, SharedPixelsLiveExactlyAsLongAsTheirBitmap) {
    const int probe = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    if (probe < 0) GTEST_SKIP() << "no System V shared memory here";
    shmctl(probe, IPC_RMID, nullptr);
    cxOsBitmap *bm = OsAllocBitMap(30, 7, 0, CX_OS_BITMAP_SHARED);
    ASSERT_NE(bm, nullptr);
    cxOsSharedPixels px{};
    ASSERT_EQ(OsFindSharedPixels(bm->pixels, &px), 1);
    EXPECT_EQ(px.base, bm->pixels);
    EXPECT_EQ(px.size, size_t(bm->bytesPerRow) * 7);
    const size_t last = px.size - 1;
    EXPECT_EQ(OsFindSharedPixels(bm->pixels + last, nullptr), 1);
    EXPECT_EQ(OsFindSharedPixels(bm->pixels + px.size, nullptr), 0);
    for (size_t i = 0; i < px.size; ++i) ASSERT_EQ(bm->pixels[i], 0) << i;
    EXPECT_EQ(OsSharedPixelsLive(px.serial), 1);
    shmid_ds info{};
    ASSERT_EQ(shmctl(px.shmid, IPC_STAT, &info), 0);
    EXPECT_TRUE(info.shm_perm.mode & SHM_DEST);  // marked for removal already
    // Ordinary bitmaps are not found.
    cxOsBitmap *plain = OsAllocBitMap(30, 7, 0, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(OsFindSharedPixels(plain->pixels, nullptr), 0);
    OsFreeBitMap(plain);

    cxOsBitmap *next = OsAllocBitMap(30, 7, 1, CX_OS_BITMAP_SHARED);
    cxOsSharedPixels other{};
    ASSERT_EQ(OsFindSharedPixels(next->pixels, &other), 1);
    EXPECT_NE(other.serial, px.serial);
    OsFreeBitMap(bm);
    EXPECT_EQ(OsSharedPixelsLive(px.serial), 0);
    EXPECT_EQ(OsSharedPixelsLive(other.serial), 1);
    EXPECT_NE(shmctl(px.shmid, IPC_STAT, &info), 0);  // gone from the system
    OsFreeBitMap(next);
    EXPECT_NE(shmctl(other.shmid, IPC_STAT, &info), 0);
}
