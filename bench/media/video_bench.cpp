// Video beside its peers in the same run: the inbuilt CDXL decoder on a
// long clip of HAM8 frames of 320 x 256 beside ffmpeg's CDXL decoder (one
// thread) on the same file, both timed the same way (the CPU time of one
// whole pass, the file in the page cache; ffmpeg as a whole process, which
// over 1,000 frames its start-up hardly weighs in), and a 1280 x 720 YUV
// picture converted to 1920 x 1080 pixels beside libswscale doing the same
// (nearest neighbour, as the player scales).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "media/video/video_decoder.h"
#include "media/video/video_player.h"
#include "tools/cdxl-writer/cdxl_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 1000;

std::string Ham8Clip() {
    static const std::string path = [] {
        const std::string p = "/tmp/cxbench-video-" + std::to_string(getpid()) + "-ham8.cdxl";
        cxtool::CdxlClip c;
        c.width = 320;
        c.height = 256;
        c.ham8 = true;
        for (int f = 0; f < kFrames; ++f) {
            std::vector<uint32_t> px(size_t(c.width) * c.height);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    px[size_t(y) * c.width + x] = uint32_t((x + f) & 255) << 16 | uint32_t(y & 255) << 8 |
                                                  uint32_t(128 + 127 * std::sin((x + y + f) / 11.0));
            c.frames.push_back(px);
        }
        cxtool::WriteCdxl(p, c);
        return p;
    }();
    return path;
}

double Cpu(const rusage &u) {
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ThreadCpu() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return Cpu(u);
}

// The CPU time of one ffmpeg process decoding the file on one thread, from
// wait4 (its user + system time, as its -benchmark gives); 0 on failure.
// bgra: the pictures also converted to 32-bit pixels, as the player's are.
double FfmpegCpu(const std::string &file, bool bgra) {
    std::vector<const char *> argv = {"ffmpeg", "-v", "error", "-nostdin", "-threads", "1", "-i", file.c_str(), "-an"};
    if (bgra) argv.insert(argv.end(), {"-pix_fmt", "bgra"});
    argv.insert(argv.end(), {"-f", "null", "-", nullptr});
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], const_cast<char *const *>(argv.data()));
        _exit(127);
    }
    int status = 0;
    rusage u{};
    if (pid < 0 || wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    return Cpu(u);
}

// One pass of the inbuilt decoder over the file, each picture converted to
// ARGB as playback does; the CPU time of this thread, and the frames.
double OursCpu(const std::string &file, std::vector<uint32_t> &argb, int *frames) {
    const double t0 = ThreadCpu();
    cxVideoDecoder d;
    if (OpenVideoDecoder(file.c_str(), "inbuilt", "", &d) != 0) return 0;
    int n = 0;
    cxVideoPacket pk;
    while (DecoderNextPacket(&d, &pk) == 0) {
        cxVideoFrame f{};
        if (pk.type == CX_VIDEO_PACKET_VIDEO && DecoderDecodeVideo(&d, &pk, &f) == 0) {
            ConvertVideoPicture(&f, 1, argb.data(), 320, 320, 256);
            ++n;
        }
        DecoderFreePacket(&d, &pk);
    }
    benchmark::ClobberMemory();
    CloseVideoDecoder(&d);
    *frames = n;
    return ThreadCpu() - t0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each iteration is one pass of ours, then one of ffmpeg decoding alone and
// one of ffmpeg giving BGRA pictures; the medians are reported.
void BM_CdxlHam8VsFfmpeg(benchmark::State &st) {
    const std::string file = Ham8Clip();
    std::vector<uint32_t> argb(320 * 256);
    std::vector<double> ours, alone, bgra;
    int frames = 0;
    for (auto _ : st) {
        ours.push_back(OursCpu(file, argb, &frames));
        alone.push_back(FfmpegCpu(file, false));
        bgra.push_back(FfmpegCpu(file, true));
    }
    unlink(file.c_str());
    if (frames != kFrames || Median(ours) <= 0 || Median(alone) <= 0 || Median(bgra) <= 0) {
        st.SkipWithError("a pass failed");
        return;
    }
    st.counters["frames"] = frames;
    st.counters["ours_fps"] = frames / Median(ours);
    st.counters["ffmpeg_fps"] = frames / Median(alone);
    st.counters["ffmpeg_bgra_fps"] = frames / Median(bgra);
    st.counters["rate_of_peer"] = Median(alone) / Median(ours);
    st.counters["rate_of_bgra_peer"] = Median(bgra) / Median(ours);
}
BENCHMARK(BM_CdxlHam8VsFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Yuv720To1080VsSwscale(benchmark::State &st) {
    const int sw = 1280, sh = 720, dw = 1920, dh = 1080;
    std::vector<uint8_t> y(size_t(sw) * sh), u(size_t(sw / 2) * (sh / 2)), v(u.size());
    for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(i * 7 + i / sw);
    for (size_t i = 0; i < u.size(); ++i) u[i] = uint8_t(i * 3), v[i] = uint8_t(255 - i);
    std::vector<uint32_t> ours(size_t(dw) * dh), theirs(size_t(dw) * dh);
    cxVideoFrame f{};
    f.planes[0] = y.data(), f.planes[1] = u.data(), f.planes[2] = v.data();
    f.rowLengths[0] = sw, f.rowLengths[1] = f.rowLengths[2] = sw / 2;
    f.width = sw, f.height = sh;
    SwsContext *sws = sws_getContext(sw, sh, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr,
                                     nullptr);
    const uint8_t *src[3] = {y.data(), u.data(), v.data()};
    const int srcStride[3] = {sw, sw / 2, sw / 2};
    uint8_t *dst[1] = {reinterpret_cast<uint8_t *>(theirs.data())};
    const int dstStride[1] = {dw * 4};
    double bestOurs = 1e30, bestPeer = 1e30;
    for (auto _ : st) {
        auto t0 = Clock::now();
        ConvertVideoPicture(&f, 0, ours.data(), dw, dw, dh);
        benchmark::ClobberMemory();
        bestOurs = std::min(bestOurs, std::chrono::duration<double>(Clock::now() - t0).count());
        t0 = Clock::now();
        sws_scale(sws, src, srcStride, 0, sh, dst, dstStride);
        benchmark::ClobberMemory();
        bestPeer = std::min(bestPeer, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    sws_freeContext(sws);
    st.counters["ours_ms"] = bestOurs * 1e3;
    st.counters["swscale_ms"] = bestPeer * 1e3;
    st.counters["ratio"] = bestOurs / bestPeer;
}
BENCHMARK(BM_Yuv720To1080VsSwscale)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
