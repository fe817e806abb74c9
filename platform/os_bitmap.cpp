#include "platform/os_bitmap.h"
#include "platform/os_memory.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {
uint32_t g_format = 10;
constexpr uint64_t kDenseBitmapBytes = uint64_t(4) << 20;
// Works out the screen's format at the first need of it (see
// OsSetPixelFormatProbe); null once it ran or a format was set.
std::atomic<void (*)(void)> g_probe{nullptr};
std::mutex g_probeLock;
thread_local bool t_probing = false;

uint32_t CurrentFormat() {
    if (g_probe.load(std::memory_order_acquire) && !t_probing) {
        std::lock_guard<std::mutex> hold(g_probeLock);
        if (void (*probe)(void) = g_probe.load(std::memory_order_relaxed)) {
            t_probing = true;
            probe();
            t_probing = false;
            g_probe.store(nullptr, std::memory_order_release);
        }
    }
    return g_format;
}

// The live shared segments (few: the pictures of open displays).
std::mutex g_sharedLock;
std::vector<cxOsSharedPixels> g_shared;
std::atomic<size_t> g_sharedCount{0};
uint64_t g_nextSerial = 1;

// Pixels in a segment of their own, or null. The segment is marked for
// removal at once, so that nothing is left behind whatever happens to the
// process; Linux still lets the X server attach it by its id while we keep
// it mapped (a server that cannot gets no attach, and presents copy).
uint8_t *NewSharedPixels(size_t bytes) {
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void *at = shmat(id, nullptr, 0);
    shmctl(id, IPC_RMID, nullptr);
    if (at == reinterpret_cast<void *>(-1)) return nullptr;
    std::lock_guard<std::mutex> hold(g_sharedLock);
    g_shared.push_back(cxOsSharedPixels{id, static_cast<uint8_t *>(at), bytes, g_nextSerial++});
    g_sharedCount = g_shared.size();
    return static_cast<uint8_t *>(at);  // a new segment comes zeroed
}

// Unmaps the pixels when they are a shared segment's; false for others.
bool FreeSharedPixels(uint8_t *pixels) {
    if (g_sharedCount == 0) return false;
    {
        std::lock_guard<std::mutex> hold(g_sharedLock);
        auto it = std::find_if(g_shared.begin(), g_shared.end(),
                               [&](const cxOsSharedPixels &s) { return s.base == pixels; });
        if (it == g_shared.end()) return false;
        g_shared.erase(it);
        g_sharedCount = g_shared.size();
    }
    shmdt(pixels);
    return true;
}

uint32_t BytesPerPixelOf(uint32_t format) {
    if (format <= 7) return 2;
    if (format <= 9) return 3;
    if (format <= 13) return 4;
    return 0;
}
uint32_t DepthOf(uint32_t format) {
    if (format <= 3) return 15;
    if (format <= 7) return 16;
    if (format <= 9) return 24;
    return 32;
}
}  // namespace

extern "C" uint32_t OsGetPixelFormat(void) { return CurrentFormat(); }
extern "C" void OsSetPixelFormat(uint32_t format) {
    if (format > 13) return;
    // A format set outright (an adapter's) is not overridden by the probe.
    if (!t_probing) g_probe.store(nullptr, std::memory_order_release);
    g_format = format;
}
extern "C" void OsSetPixelFormatProbe(void (*probe)(void)) { g_probe.store(probe, std::memory_order_release); }

extern "C" cxOsBitmap *OsAllocBitMap(int32_t width, int32_t height, int clear, uint32_t hint) {
    if (width <= 0 || height <= 0) return nullptr;
    const uint32_t format = CurrentFormat();
    const uint32_t bpp = BytesPerPixelOf(format);
    // Sizes are checked in 64 bits so that a huge request fails instead of wrapping.
    const uint64_t row = (uint64_t(width) * bpp + 3) & ~uint64_t(3);
    const uint64_t total = row * uint64_t(height);
    if (total > CX_OS_MAX_BITMAP_BYTES) return nullptr;
    auto *bm = static_cast<cxOsBitmap *>(calloc(1, sizeof(cxOsBitmap)));
    if (!bm) return nullptr;
    if (hint & CX_OS_BITMAP_SHARED) bm->pixels = NewSharedPixels(size_t(total));
    if (!bm->pixels) {
        bm->pixels = static_cast<uint8_t *>(clear ? calloc(1, size_t(total)) : malloc(size_t(total)));
        // A full-screen picture is fresh memory each time it is made: in
        // large pages it costs a few faults instead of thousands.
        if (bm->pixels && total >= kDenseBitmapBytes) OsAdviseDenseBlock(bm->pixels, size_t(total));
    }
    if (!bm->pixels) {
        free(bm);
        return nullptr;
    }
    bm->width = width;
    bm->height = height;
    bm->bytesPerRow = uint32_t(row);
    bm->bytesPerPixel = bpp;
    bm->depth = DepthOf(format);
    bm->format = format;
    return bm;
}

extern "C" cxOsBitmap *OsWrapBitMap(int32_t width, int32_t height, void *pixels, uint32_t bytesPerRow,
                                    uint32_t format) {
    if (width <= 0 || height <= 0 || !pixels || format > 13) return nullptr;
    auto *bm = static_cast<cxOsBitmap *>(calloc(1, sizeof(cxOsBitmap)));
    if (!bm) return nullptr;
    bm->width = width;
    bm->height = height;
    bm->pixels = static_cast<uint8_t *>(pixels);
    bm->bytesPerRow = bytesPerRow;
    bm->bytesPerPixel = BytesPerPixelOf(format);
    bm->depth = DepthOf(format);
    bm->format = format;
    bm->notOwned = 1;
    return bm;
}

extern "C" void OsFreeBitMap(cxOsBitmap *bm) {
    if (!bm) return;
    if (!bm->notOwned && !FreeSharedPixels(bm->pixels)) free(bm->pixels);
    free(bm);
}

extern "C" int OsFindSharedPixels(const void *address, cxOsSharedPixels *out) {
    if (g_sharedCount == 0 || !address) return 0;
    const auto *p = static_cast<const uint8_t *>(address);
    std::lock_guard<std::mutex> hold(g_sharedLock);
    for (const cxOsSharedPixels &s : g_shared)
        if (p >= s.base && p < s.base + s.size) {
            if (out) *out = s;
            return 1;
        }
    return 0;
}

extern "C" int OsSharedPixelsLive(uint64_t serial) {
    if (g_sharedCount == 0) return 0;
    std::lock_guard<std::mutex> hold(g_sharedLock);
    for (const cxOsSharedPixels &s : g_shared)
        if (s.serial == serial) return 1;
    return 0;
}
