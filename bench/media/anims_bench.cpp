// Anims beside the bare libraries, in the same run on the same data; each
// pair alternates the two calls (and which goes first) and keeps the
// fastest time of each, which load on the machine does not reach, and the
// median of the ratios of the pairs, each timed back to back:
//   - frames of a 1280x720 Motion JPEG AVI read in order beside
//     tjDecompress2 of the same JPEG frames (rate = bare time / ours), the
//     decoder alone on one frame (into a new picture, and into a frame
//     buffer), and frames in random order (reported);
//   - a 500-frame GIF anim opened and read in order beside giflib's
//     DGifSlurp with the frames composed through their palettes;
//   - 1280x720 frames written to an AVI at quality 90 beside tjCompress2 of
//     the same pixels;
//   - one step of a direct PlayAnim of a 640x480 frame beside DisplayBrush
//     of a brush with the same bitmap, with the heap allocations per step.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "display/blit/safe_blt.h"
#include "display/display_record.h"
#include "engine/runtime/runtime.h"
#include "images/anims/anim.h"
#include "images/brushes/brush.h"
#include "images/core/display_core.h"
#include "images/formats/gif_codec.h"
#include "images/formats/jpeg_codec.h"
#include "media/anim/anim_library.h"
#include "media/anim/anim_play.h"
#include "media/anim/anim_reader.h"
#include "media/avi/avi_reader.h"
#include "media/avi/avi_writer.h"
#include "media/media_hooks.h"

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);

namespace {
std::atomic<long> g_allocs{0};
}

extern "C" void *malloc(size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t c, size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(c, n);
}
extern "C" void *realloc(void *p, size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

namespace {

using Clock = std::chrono::steady_clock;

std::string TempPath(const char *name) { return std::string("/tmp/cxbench-anims-") + std::to_string(getpid()) + name; }

// A picture with detail JPEG has to work for: gradients, rings, text-like
// stripes, moving with the frame number.
std::vector<uint32_t> Picture(int w, int h, int frame) {
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double r = std::hypot(x - w / 2.0 - frame * 3, y - h / 2.0);
            const uint32_t red = uint32_t((x * 255) / w), green = uint32_t(128 + 127 * std::sin(r / 9.0));
            const uint32_t blue = ((x / 3 + y / 7 + frame) & 7) < 3 ? 230u : uint32_t((y * 255) / h);
            px[size_t(y) * w + x] = 0xFF000000u | red << 16 | green << 8 | blue;
        }
    return px;
}

template <class A, class B>
void Pair(benchmark::State &st, const char *refName, const char *ourName, A &&reference, B &&ours,
          bool rate = false) {
    double bestRef = 1e30, bestOurs = 1e30, lastRef = 0, lastOurs = 0;
    long allocs = 0, turn = 0;
    // The ratio of each pair, timed back to back: the load of the machine
    // changes less within a pair than between the best of each.
    std::vector<double> pairs;
    auto timeRef = [&] {
        const auto t0 = Clock::now();
        reference();
        benchmark::ClobberMemory();
        lastRef = std::chrono::duration<double>(Clock::now() - t0).count();
        bestRef = std::min(bestRef, lastRef);
    };
    auto timeOurs = [&] {
        const long a0 = g_allocs.load();
        const auto t0 = Clock::now();
        if (!ours()) st.SkipWithError("the player's call failed");
        benchmark::ClobberMemory();
        lastOurs = std::chrono::duration<double>(Clock::now() - t0).count();
        bestOurs = std::min(bestOurs, lastOurs);
        allocs += g_allocs.load() - a0;
    };
    // Which call goes first alternates: the second of a pair finds the
    // caches as the first left them.
    for (auto _ : st) {
        if (turn++ & 1) timeOurs(), timeRef();
        else timeRef(), timeOurs();
        pairs.push_back(lastRef / lastOurs);
    }
    st.counters[refName] = bestRef * 1e6;
    st.counters[ourName] = bestOurs * 1e6;
    std::sort(pairs.begin(), pairs.end());
    const double medianPair = pairs.empty() ? 0 : pairs[pairs.size() / 2];
    if (rate) {
        st.counters["rate_of_bare"] = bestRef / bestOurs;
        st.counters["rate_median_pair"] = medianPair;
    } else {
        st.counters["overhead_%"] = (bestOurs / bestRef - 1.0) * 100.0;
        st.counters["overhead_median_pair_%"] = (1.0 / medianPair - 1.0) * 100.0;
    }
    st.counters["allocs"] = double(allocs) / double(st.iterations());
}

// ---- Motion JPEG reading ----

constexpr int kAviW = 1280, kAviH = 720, kAviFrames = 24;

struct MjpegFile {
    std::string path = TempPath("-read.avi");
    std::vector<std::vector<uint8_t>> jpegs;  // the frames as stored
    MjpegFile() {
        cxAviWriter *w = nullptr;
        BeginAviWriter(path.c_str(), 25, 0, kAviW, kAviH, 90, 0, 0, "", "", &w);
        for (int f = 0; f < kAviFrames; ++f) {
            const std::vector<uint32_t> px = Picture(kAviW, kAviH, f);
            WriteAviFrameARGB(w, px.data(), kAviW);
        }
        FinishAviWriter(w);
        FILE *fp = fopen(path.c_str(), "rb");
        std::vector<uint8_t> b;
        if (fp) {
            fseek(fp, 0, SEEK_END);
            b.resize(size_t(ftell(fp)));
            fseek(fp, 0, SEEK_SET);
            if (fread(b.data(), 1, b.size(), fp) != b.size()) b.clear();
            fclose(fp);
        }
        for (size_t at = 40000; at + 8 < b.size(); ++at)
            if (memcmp(&b[at], "01dc", 4) == 0) {
                const uint32_t n = b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | uint32_t(b[at + 7]) << 24;
                if (at + 8 + n > b.size() || b[at + 8] != 0xFF) continue;
                jpegs.emplace_back(b.begin() + long(at) + 8, b.begin() + long(at) + 8 + n);
                at += 8 + n - 1;
            }
    }
    ~MjpegFile() { unlink(path.c_str()); }
};

void BM_MjpegFramesInOrderVsTurboJpeg(benchmark::State &st) {
    MjpegFile file;
    if (file.jpegs.size() != size_t(kAviFrames)) {
        st.SkipWithError("fixture");
        return;
    }
    int w = 0, h = 0, frames = 0;
    cxAviReader *r = OpenAviReader(OpenFileStream(file.path.c_str(), CX_STREAM_READ, nullptr), &w, &h, &frames);
    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> out(size_t(kAviW) * kAviH * 4);
    int k = 0;
    Pair(
        st, "tjDecompress2_us", "ReadAviFrame_us",
        [&] {
            const auto &j = file.jpegs[size_t(k)];
            tjDecompress2(tj, j.data(), (unsigned long)j.size(), out.data(), kAviW, 0, kAviH, TJPF_BGRX, 0);
        },
        [&] {
            uint32_t *px = ReadAviFrame(r, k);
            k = (k + 1) % kAviFrames;
            ReleaseAviFrame(r, px);  // as an anim does
            return px != nullptr;
        },
        true);
    tjDestroy(tj);
    CloseAviReader(r);
}

void BM_ReadJpegImageVsTurboJpeg(benchmark::State &st) {
    MjpegFile file;
    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> out(size_t(kAviW) * kAviH * 4);
    std::vector<uint8_t> j = file.jpegs[3];
    memcpy(&j[6], "JFIF", 4);
    Pair(
        st, "tjDecompress2_us", "ReadJpegImage_us",
        [&] { tjDecompress2(tj, j.data(), (unsigned long)j.size(), out.data(), kAviW, 0, kAviH, TJPF_BGRX, 0); },
        [&] {
            int w = 0, h = 0;
            uint32_t *px = nullptr;
            ReadJpegImage(j.data(), j.size(), 0, 0, &w, &h, &px);
            free(px);
            return px != nullptr;
        },
        true);
    tjDestroy(tj);
}
BENCHMARK(BM_ReadJpegImageVsTurboJpeg)->Unit(benchmark::kMillisecond)->Iterations(240);

// The decoder alone into a frame buffer, as a frame of an AVI is decoded,
// without the file read. Both write into buffers that start the given
// number of bytes past a page: on a vector boundary (0), x86 libjpeg-turbo
// streams the rows past the cache; 16 bytes past it, as a large malloc'd
// block starts, it writes them through the cache.
void BM_ReadJpegImageIntoVsTurboJpeg(benchmark::State &st) {
    MjpegFile file;
    tjhandle tj = tjInitDecompress();
    const size_t bytes = size_t(kAviW) * kAviH * 4, offset = size_t(st.range(0));
    auto *outBlock = static_cast<uint8_t *>(aligned_alloc(4096, bytes + 4096));
    auto *frameBlock = static_cast<uint8_t *>(aligned_alloc(4096, bytes + 4096));
    uint8_t *out = outBlock + offset;
    auto *frame = reinterpret_cast<uint32_t *>(frameBlock + offset);
    std::vector<uint8_t> j = file.jpegs[3];
    memcpy(&j[6], "JFIF", 4);
    Pair(
        st, "tjDecompress2_us", "ReadJpegImageInto_us",
        [&] { tjDecompress2(tj, j.data(), (unsigned long)j.size(), out, kAviW, 0, kAviH, TJPF_BGRX, 0); },
        [&] { return ReadJpegImageInto(j.data(), j.size(), frame, kAviW, kAviH) == 0; }, true);
    free(outBlock);
    free(frameBlock);
    tjDestroy(tj);
}
BENCHMARK(BM_ReadJpegImageIntoVsTurboJpeg)->Arg(0)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(240);

void BM_MjpegFramesAtRandom(benchmark::State &st) {
    MjpegFile file;
    int w = 0, h = 0, frames = 0;
    cxAviReader *r = OpenAviReader(OpenFileStream(file.path.c_str(), CX_STREAM_READ, nullptr), &w, &h, &frames);
    std::mt19937 rng{5};
    double best = 1e30;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        uint32_t *px = ReadAviFrame(r, int(rng() % uint32_t(frames)));
        ReleaseAviFrame(r, px);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    st.counters["ReadAviFrame_random_us"] = best * 1e6;
    CloseAviReader(r);
}

// ---- GIF anims ----

constexpr int kGifW = 160, kGifH = 120, kGifFrames = 500;

std::string MakeGif() {
    const std::string path = TempPath("-anim.gif");
    cxGifWriter *g = nullptr;
    CreateGIFFile(path.c_str(), kGifW, kGifH, &g);
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t((i * 7) & 255);
    std::vector<uint8_t> px(size_t(kGifW) * kGifH);
    for (int f = 0; f < kGifFrames; ++f) {
        for (int y = 0; y < kGifH; ++y)
            for (int x = 0; x < kGifW; ++x)
                px[size_t(y) * kGifW + x] = uint8_t((x + y) / 2 + (std::abs(x - f % kGifW) < 12 ? 128 : 0));
        uint32_t pal[256];
        memcpy(pal, palette, sizeof pal);
        WriteGIFFile(g, px.data(), kGifW, kGifH, 40, pal, 255, -1, 1, 1);
    }
    FinishGIFFile(g);
    return path;
}

// giflib's whole-file read, each frame composed onto an ARGB canvas through
// its palette (the work a reader must do to hand out frames).
bool GiflibFrames(const std::string &path, std::vector<uint32_t> &canvas) {
    int err = 0;
    GifFileType *gif = DGifOpenFileName(path.c_str(), &err);
    if (!gif || DGifSlurp(gif) != GIF_OK) return false;
    canvas.assign(size_t(gif->SWidth) * gif->SHeight, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage &im = gif->SavedImages[i];
        const ColorMapObject *map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = -1;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        for (int y = 0; y < im.ImageDesc.Height; ++y)
            for (int x = 0; x < im.ImageDesc.Width; ++x) {
                const int c = im.RasterBits[y * im.ImageDesc.Width + x];
                if (c == gcb.TransparentColor || !map || c >= map->ColorCount) continue;
                const GifColorType &e = map->Colors[c];
                canvas[size_t(y + im.ImageDesc.Top) * gif->SWidth + x + im.ImageDesc.Left] =
                    0xFF000000u | uint32_t(e.Red) << 16 | uint32_t(e.Green) << 8 | e.Blue;
            }
    }
    DGifCloseFile(gif, &err);
    return true;
}

void BM_GifAnimInOrderVsGiflib(benchmark::State &st) {
    const std::string path = MakeGif();
    std::vector<uint32_t> canvas;
    Pair(
        st, "giflib_us", "anim_reader_us", [&] { GiflibFrames(path, canvas); },
        [&] {
            cxAnimReader *r = nullptr;
            int w = 0, h = 0, frames = 0;
            if (OpenAnimFile(path.c_str(), "", "", 0, 0, &r, &w, &h, &frames, nullptr, nullptr)) return false;
            bool ok = frames == kGifFrames;
            for (int f = 0; ok && f < frames; ++f) {
                uint32_t *px = ReadAnimReaderFrame(r, f, 0, nullptr);
                ok = px != nullptr;
                FreeAnimReaderFrame(r, px);
            }
            CloseAnimReader(r);
            return ok;
        });
    unlink(path.c_str());
}

// ---- AVI writing ----

void BM_AviWriteVsTurboJpeg(benchmark::State &st) {
    const std::string path = TempPath("-write.avi");
    const std::vector<uint32_t> px = Picture(kAviW, kAviH, 3);
    cxAviWriter *w = nullptr;
    BeginAviWriter(path.c_str(), 25, 0, kAviW, kAviH, 90, 0, 0, "", "", &w);
    tjhandle tj = tjInitCompress();
    const unsigned long capacity = tjBufSize(kAviW, kAviH, TJSAMP_420);
    unsigned char *buf = tjAlloc(int(capacity));
    Pair(
        st, "tjCompress2_us", "WriteAviFrame_us",
        [&] {
            unsigned long size = capacity;
            tjCompress2(tj, reinterpret_cast<const unsigned char *>(px.data()), kAviW, 0, kAviH, TJPF_BGRX, &buf, &size,
                        TJSAMP_420, 90, TJFLAG_NOREALLOC);
        },
        [&] { return WriteAviFrameARGB(w, px.data(), kAviW) == 0; });
    st.counters["frames"] = double(GetAviWriterFrames(w));
    FinishAviWriter(w);
    tjFree(buf);
    tjDestroy(tj);
    unlink(path.c_str());
}

// ---- direct playback ----

constexpr int kPlayW = 640, kPlayH = 480;

void BM_PlayAnimStepVsDisplayBrush(benchmark::State &st) {
    lua_State *L = lua_open();
    auto *d = static_cast<cxDisplay *>(calloc(1, sizeof(cxDisplay)));
    InitDisplayRecords();
    d->targetKind = CX_OUTPUT_DISPLAY;
    d->picture = AllocBitmap(kPlayW, kPlayH, CX_ALLOC_CLEAR, 0);
    d->pictureWidth = kPlayW;
    d->pictureHeight = kPlayH;
    SetCurrentDisplayRecord(d);
    SetSafeBltHooksForTests(nullptr);
    SetSafeBltRefreshForTests(0);
    InstallMediaHooks();  // as the player's start-up
    OpenAnimLibrary(L);
    // One bitmap shown by both: as the brush and as the anim's frame (two
    // copies differ in speed by where they lie in memory).
    const std::vector<uint32_t> px = Picture(kPlayW, kPlayH, 0);
    cxBitmap *bm = AllocBitmap(kPlayW, kPlayH, 0, 0);
    cxOsBitmapLock l;
    LockBitmap(bm, 0, &l);
    for (int y = 0; y < kPlayH; ++y)
        memcpy(l.pixels + size_t(y) * l.rowLength * l.bytesPerPixel, &px[size_t(y) * kPlayW], kPlayW * 4);
    UnlockBitmap(&l);
    cxObjectID brushId{1, nullptr}, animId{1, nullptr};
    AddBrushRecord(&brushId, CX_BRUSH_BITMAP, kPlayW, kPlayH, kPlayW, 0, nullptr, bm, -1, nullptr, nullptr, nullptr,
                   nullptr);
    auto **frames = static_cast<cxBitmap **>(calloc(1, sizeof(cxBitmap *)));
    frames[0] = bm;  // the same bitmap: the brush's, lent to the anim
    AddAnimRecord(&animId, kPlayW, kPlayH, nullptr, frames, static_cast<cxBitmap **>(calloc(1, sizeof(void *))),
                  static_cast<cxBitmap **>(calloc(1, sizeof(void *))), 1, -1, 0, 0, 0, nullptr);
    cxAnimPlayback *p = nullptr;
    StartAnimPlayback(L, animId, 0, 0, -2, 0, 0, 0, &p);
    Pair(
        st, "DisplayBrush_us", "PlayAnim_step_us", [&] { DisplayBrushByID(L, brushId, 0, 0, 0); },
        [&] {
            int done = 0;
            return p && AnimPlaybackStep(p, &done) == 0;
        });
    FreeAnimPlayback(p);
    GetFirstAnim()->bitmaps[0] = nullptr;  // the brush's to free
    FreeAnimObjects();
    FreeAllBrushes(L);
    SetCurrentDisplayRecord(nullptr);
    SetSafeBltHooksForTests(nullptr);
    SetSafeBltRefreshForTests(1);
    FreeBitmap(d->picture);
    free(d);
    lua_close(L);
}

BENCHMARK(BM_MjpegFramesInOrderVsTurboJpeg)->Unit(benchmark::kMillisecond)->Iterations(240);
BENCHMARK(BM_MjpegFramesAtRandom)->Unit(benchmark::kMillisecond)->Iterations(48);
BENCHMARK(BM_GifAnimInOrderVsGiflib)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AviWriteVsTurboJpeg)->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK(BM_PlayAnimStepVsDisplayBrush)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
