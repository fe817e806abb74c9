// Sprites and moves through their commands, beside their peers in the same
// run, on a 1024x768 BGPic with layers off and no window (the layers
// library's repaint composites, nothing is presented):
//
//   DisplaySprite1px   a 64x64 sprite with a mask moved by one pixel
//                      (DisplaySprite: lookup, checks, the node, and the
//                      repaint of what the move changed, done before it
//                      returns) beside a bare SafeBlt of the union box
//                      from the picture, which keeps the sprite on top as
//                      SafeBlt does (the repaint's own work)
//   Sprites200         200 sprites of 64x64 each moved by a pixel a frame
//                      (200 DisplaySprite, each repainting what it
//                      changed) beside pygame's RenderUpdates moving 200
//                      sprites of 64x64 headless over the same size
//                      (sprites_pygame.py, best frame)
//   MoveBrushStep      one step of a direct MoveBrush of a 64x64 brush with
//                      a mask (a move of 900 steps, per step) beside
//                      SafeBlt of the old box from the background and of
//                      the brush at the new box; the heap allocations per
//                      step (a move of 900 steps against one of 450)
//
// Pairs alternate their calls and keep the fastest time of each; ratio is
// the first over the second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "display/blit/safe_blt.h"
#include "display/display_record.h"
#include "display/picture.h"
#include "engine/runtime/runtime.h"
#include "engine/vm/lua.h"
#include "graphics/blit/blit.h"
#include "graphics/blit/mask_alpha_rect.h"
#include "images/bgpics/bgpic.h"
#include "images/bgpics/bgpic_library.h"
#include "images/brushes/brush.h"
#include "images/brushes/brush_library.h"
#include "images/sprites/sprite.h"
#include "images/sprites/sprite_library.h"
#include "layers/library/layers_library.h"
#include "layers/moves/move_library.h"
#include "images/images_hooks.h"
#include "layers/layers_hooks.h"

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

constexpr int kW = 1024, kH = 768;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Scene {
    lua_State *L = lua_open();
    cxDisplay *d = nullptr;
    std::mt19937 rng{7};
    int width, height;

    explicit Scene(int w = kW, int h = kH) : width(w), height(h) {
        InitDisplayRecords();
        SetSafeBltHooksForTests(nullptr);
        SetSafeBltRefreshForTests(0);
        InstallImagesHooks();  // as the player's start-up
        InstallLayersHooks();
        OpenBrushLibrary(L);
        OpenBGPicLibrary(L);
        OpenSpriteLibrary(L);
        OpenMoveObjectLibrary(L);
        OpenLayersLibrary(L);
        d = NewDisplayRecord();
        d->os.width = width;
        d->os.height = height;
        d->fillStyle = 1;
        GetDisplayPictureHooks()->makeOwnPicture(L, d);
        d->targetKind = CX_OBJECT_DISPLAY;
        LinkDisplay(d);
        SetCurrentDisplayRecord(d);
        for (int i = 0; i < 200; ++i)
            FillRect(d->picture, int(rng() % unsigned(width)), int(rng() % unsigned(height)), int(rng() % 300 + 1),
                     int(rng() % 300 + 1),
                     uint32_t(rng() & 0xFFFFFF));
    }
    ~Scene() {
        FreeAllSprites(L);
        SetCurrentDisplayRecord(nullptr);
        UnlinkDisplay(d);
        FreeBitmap(d->backBitmap[0]);
        GetDisplayPictureHooks()->freeOwnPicture(L, d);
        free(d);
        FreeLayerLibraryState(L);
        FreeAllBrushes(L);
        FreeAllBGPics(L);
        SetDisplayPictureHooksForTests(nullptr);
        SetSafeBltHooksForTests(nullptr);
        SetSafeBltRefreshForTests(1);
        FreeDisplayRecords();
        lua_close(L);
    }
    // A bitmap of noise with a round mask.
    void Image(int w, int h, cxBitmap **bm, cxBitmap **mask) {
        *bm = AllocBitmap(w, h, 0, 0);
        for (int y = 0; y < h; y += 4) FillRect(*bm, 0, y, w, 4, uint32_t(rng() & 0xFFFFFF));
        *mask = AllocMask(*bm, w, h, 1, nullptr, 0);
        for (int y = 0; y < h; ++y) {
            const int half = int(w / 2.0 * std::sqrt(1.0 - std::pow((y + 0.5 - h / 2.0) / (h / 2.0), 2)));
            FillMaskRect(*mask, w / 2 - half, y, 2 * half, 1, CX_MASKVISIBLE);
        }
    }
    void Sprite(int id) {
        cxBitmap *bm = nullptr, *mask = nullptr;
        Image(64, 64, &bm, &mask);
        cxObjectID oid{id, nullptr};
        AddSpriteRecord(&oid, 1, 64, 64, &bm, &mask, nullptr, nullptr, -1, nullptr);
    }
    template <class... A>
    int Cmd(const char *name, A... args) {
        lua_settop(L, 0);
        lua_pushstring(L, name);
        lua_gettable(L, LUA_GLOBALSINDEX);
        (lua_pushnumber(L, double(args)), ...);
        return lua_pcall(L, int(sizeof...(A)), 0, 0);
    }
};

void BM_DisplaySprite1px(benchmark::State &st) {
    Scene sc;
    sc.Sprite(1);
    sc.Cmd("displaysprite", 1, 300, 300);
    double best = 1e30, bestRef = 1e30;
    int x = 300;
    for (auto _ : st) {
        auto t0 = Clock::now();
        const int from = x;
        x = x == 300 ? 301 : 300;
        if (sc.Cmd("displaysprite", 1, x, 300)) st.SkipWithError("DisplaySprite failed");
        auto t1 = Clock::now();
        SafeBlt(sc.L, sc.d->picture, std::min(from, x), 300, nullptr, std::min(from, x), 300, 65, 64, kW, kH, kW, kH, 0,
                nullptr, nullptr, nullptr);
        auto t2 = Clock::now();
        best = std::min(best, Seconds(t0, t1));
        bestRef = std::min(bestRef, Seconds(t1, t2));
    }
    st.counters["displaysprite_us"] = best * 1e6;
    st.counters["safeblt_us"] = bestRef * 1e6;
    st.counters["ratio"] = best / bestRef;
}

void PygameRenderUpdates(int sprites, int size, int frames, double *best, double *median, int width = kW,
                         int height = kH) {
    *best = *median = -1;
    const std::string cmd = std::string("/usr/bin/python3 ") + CX_SPRITES_PEER + " " + std::to_string(width) + " " +
                            std::to_string(height) + " " + std::to_string(sprites) + " " + std::to_string(size) + " " +
                            std::to_string(frames) + " 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return;
    if (fscanf(p, "%lf %lf", best, median) != 2) *best = *median = -1;
    pclose(p);
}

void BM_Sprites200(benchmark::State &st) {
    Scene sc;
    std::vector<int> xs, ys;
    for (int i = 1; i <= 200; ++i) {
        sc.Sprite(i);
        xs.push_back(int(sc.rng() % (kW - 66)));
        ys.push_back(int(sc.rng() % (kH - 64)));
        sc.Cmd("displaysprite", i, xs.back(), ys.back());
    }
    double best = 1e30;
    int step = 1;
    for (auto _ : st) {
        auto t0 = Clock::now();
        for (int i = 1; i <= 200; ++i) {
            xs[size_t(i - 1)] += step;
            sc.Cmd("displaysprite", i, xs[size_t(i - 1)], ys[size_t(i - 1)]);
        }
        best = std::min(best, Seconds(t0, Clock::now()));
        step = -step;
    }
    double peerBest = 0, peerMedian = 0;
    PygameRenderUpdates(200, 64, 200, &peerBest, &peerMedian);
    st.counters["frame_us"] = best * 1e6;
    st.counters["pygame_us"] = peerBest;
    st.counters["pygame_median_us"] = peerMedian;
    st.counters["ratio_pygame"] = peerBest > 0 ? best * 1e6 / peerBest : -1;
}

void BM_MoveBrushStep(benchmark::State &st) {
    Scene sc;
    cxBitmap *bm = nullptr, *mask = nullptr;
    sc.Image(64, 64, &bm, &mask);
    cxObjectID oid{1, nullptr};
    cxBrush *b = nullptr;
    AddBrushRecord(&oid, CX_BRUSH_BITMAP, 64, 64, 64, 0, nullptr, bm, -1, mask, nullptr, nullptr, &b);
    cxBitmap *back = AllocBitmap(kW, kH, 0, 0);
    BltBitmap(sc.d->picture, 0, 0, back, 0, 0, kW, kH);
    constexpr int kSteps = 900;
    double best = 1e30, bestRef = 1e30;
    double perStep = 0;
    for (auto _ : st) {
        // Along a slope of 900 pixels, a pixel a step.
        const long a0 = g_allocs.load();
        auto t0 = Clock::now();
        sc.Cmd("movebrush", 1, 0, 0, kSteps, kSteps / 3, 1);
        auto t1 = Clock::now();
        const long a1 = g_allocs.load();
        sc.Cmd("movebrush", 1, 0, 0, kSteps / 2, kSteps / 6, 1);
        const long a2 = g_allocs.load();
        perStep = std::max(perStep, double((a1 - a0) - (a2 - a1)) / (kSteps / 2));
        auto t2 = Clock::now();
        int x = 0, y = 0;
        for (int i = 1; i <= kSteps; ++i) {
            const int nx = i, ny = i / 3;
            SafeBlt(sc.L, back, x, y, nullptr, x, y, 64, 64, kW, kH, kW, kH, CX_SAFEBLT_FIRSTBACK, nullptr, nullptr,
                    nullptr);
            SafeBlt(sc.L, bm, 0, 0, nullptr, nx, ny, 64, 64, 64, 64, kW, kH, CX_SAFEBLT_FIRSTBACK, mask, nullptr,
                    nullptr);
            x = nx, y = ny;
        }
        auto t3 = Clock::now();
        best = std::min(best, Seconds(t0, t1) / (kSteps + 1));
        bestRef = std::min(bestRef, Seconds(t2, t3) / kSteps);
    }
    st.counters["step_us"] = best * 1e6;
    st.counters["safeblt_pair_us"] = bestRef * 1e6;
    st.counters["ratio"] = best / bestRef;
    st.counters["allocs_per_step"] = perStep;
    FreeBitmap(back);
}


// The floor of a move's repaint among many sprites: the same boxes copied
// from the same kinds of memory with nothing worked out (the background's
// box, then every sprite meeting it over its whole overlap, masks
// ignored), beside the player doing the move through its command.
struct BareCopy {
    int width, height;
    std::vector<uint32_t> dst, bg;
    std::vector<std::vector<uint32_t>> sprites;
    std::vector<std::vector<int>> meeting;  // per sprite, the others its box meets
    BareCopy(int w, int h, const std::vector<int> &xs, const std::vector<int> &ys)
        : width(w), height(h), dst(size_t(w) * size_t(h), 1), bg(size_t(w) * size_t(h), 2),
          sprites(xs.size(), std::vector<uint32_t>(64 * 64, 3)), meeting(xs.size()) {
        for (size_t i = 0; i < xs.size(); ++i)
            for (size_t j = 0; j < xs.size(); ++j)
                if (j != i && std::abs(xs[i] - xs[j]) < 65 && std::abs(ys[i] - ys[j]) < 64) meeting[i].push_back(int(j));
    }
    void Draw(const std::vector<int> &xs, const std::vector<int> &ys, size_t j, int x, int y) {
        const int x0 = std::max(x, xs[j]), x1 = std::min(x + 65, xs[j] + 64);
        const int y0 = std::max(y, ys[j]), y1 = std::min(y + 64, ys[j] + 64);
        for (int r = y0; r < y1 && x0 < x1; ++r)
            std::memcpy(&dst[size_t(r) * size_t(width) + size_t(x0)], &sprites[j][size_t(r - ys[j]) * 64 + size_t(x0 - xs[j])],
                        size_t(x1 - x0) * 4);
    }
    // The move of sprite i from (x, y) by step: its union box repainted.
    void Move(const std::vector<int> &xs, const std::vector<int> &ys, size_t i, int x, int y) {
        for (int r = 0; r < 64; ++r)
            std::memcpy(&dst[size_t(y + r) * size_t(width) + size_t(x)], &bg[size_t(y + r) * size_t(width) + size_t(x)], 65 * 4);
        for (int j : meeting[i]) Draw(xs, ys, size_t(j), x, y);
        Draw(xs, ys, i, x, y);
    }
};

// Among st.range(0) sprites on a 1920x1080 BGPic without a window: the
// player's time a move (DisplaySprite, each repainting its box), the bare
// copy's, and pygame's headless RenderUpdates (median frame / sprites).
void BM_ManySprites1080(benchmark::State &st) {
    constexpr int kBigW = 1920, kBigH = 1080;
    const int count = int(st.range(0));
    Scene sc(kBigW, kBigH);
    std::vector<int> xs, ys;
    for (int i = 1; i <= count; ++i) {
        sc.Sprite(i);
        xs.push_back(int(sc.rng() % (kBigW - 66)));
        ys.push_back(int(sc.rng() % (kBigH - 64)));
        sc.Cmd("displaysprite", i, xs.back(), ys.back());
    }
    BareCopy bare(kBigW, kBigH, xs, ys);
    std::vector<int> bxs = xs;  // the bare copy's own positions
    std::vector<double> player, floor;
    int step = 1;
    for (auto _ : st) {
        // A frame of each, by turns.
        auto t0 = Clock::now();
        for (int i = 1; i <= count; ++i) {
            xs[size_t(i - 1)] += step;
            sc.Cmd("displaysprite", i, xs[size_t(i - 1)], ys[size_t(i - 1)]);
        }
        auto t1 = Clock::now();
        for (size_t i = 0; i < size_t(count); ++i) {
            const int from = bxs[i];
            bxs[i] += step;
            bare.Move(bxs, ys, i, std::min(from, bxs[i]), ys[i]);
        }
        auto t2 = Clock::now();
        player.push_back(Seconds(t0, t1));
        floor.push_back(Seconds(t1, t2));
        step = -step;
    }
    std::sort(player.begin(), player.end());
    std::sort(floor.begin(), floor.end());
    double peerBest = 0, peerMedian = 0;
    PygameRenderUpdates(count, 64, 60, &peerBest, &peerMedian, kBigW, kBigH);
    const double move = player[player.size() / 2] * 1e6 / count;
    st.counters["move_us"] = move;
    st.counters["bare_copy_us"] = floor[floor.size() / 2] * 1e6 / count;
    st.counters["pygame_move_us"] = peerMedian / count;
    st.counters["ratio_bare"] = move / (floor[floor.size() / 2] * 1e6 / count);
    st.counters["ratio_pygame"] = peerMedian > 0 ? move / (peerMedian / count) : -1;
}

BENCHMARK(BM_DisplaySprite1px)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_Sprites200)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_MoveBrushStep)->Unit(benchmark::kMillisecond)->Iterations(8);
// Each repetition a fresh scene and a pygame process; min / median / max.
BENCHMARK(BM_ManySprites1080)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60)
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); });

}  // namespace

BENCHMARK_MAIN();
