// Sprites moving in a real window (under an X server, e.g.
// xvfb-run -a -s "-screen 0 1920x1200x24"), beside pygame in the same run:
//
//   SpritesWindow/N    a 1920x1080 display opened as a window, N sprites of
//                      64x64 (a ball: one colour through a round mask) over
//                      a picture of 200 random boxes; a frame moves every
//                      sprite by a pixel with DisplaySprite (each shows its
//                      box in the window before it returns) and ends with
//                      the display's frame wait, the limiter off (a
//                      script's VWait without the pause)
//   peer               pygame's RenderUpdates moving N balls of 64x64 with
//                      a colour key over the same picture, in a window of
//                      the same size through SDL's x11 driver (MIT-SHM,
//                      then XSync once a frame): sprites_pygame.py --window
//
// Counters: the median frame's wall and processor time per move, pygame's
// wall and processor time per move (its median frame), and the ratio of
// the wall times. Frames alternate the direction of the moves.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "display/blit/safe_blt.h"
#include "display/display_record.h"
#include "display/open.h"
#include "display/picture.h"
#include "display/present.h"
#include "engine/runtime/runtime.h"
#include "engine/vm/lua.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/blit/blit.h"
#include "graphics/blit/mask_alpha_rect.h"
#include "images/bgpics/bgpic.h"
#include "images/bgpics/bgpic_library.h"
#include "images/brushes/brush.h"
#include "images/brushes/brush_library.h"
#include "images/images_hooks.h"
#include "images/sprites/sprite.h"
#include "images/sprites/sprite_library.h"
#include "layers/layers_hooks.h"
#include "layers/library/layers_library.h"
#include "window/x11/x11_connection.h"
#include "window/x11/x11_window.h"
#include "window/x11/x11_window_ops.h"

namespace {

constexpr int kW = 1920, kH = 1080, kSize = 64;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Scene {
    lua_State *L = nullptr;
    cxDisplay *d = nullptr;
    std::mt19937 rng{11};

    bool Open() {
        if (!OsStartX11()) return false;
        OsDetectPixelFormat();
        L = lua_open();
        InitDisplayRecords();
        InstallImagesHooks();  // as the player's start-up
        InstallLayersHooks();
        OpenBrushLibrary(L);
        OpenBGPicLibrary(L);
        OpenSpriteLibrary(L);
        OpenLayersLibrary(L);
        d = NewDisplayRecord();
        d->os.width = kW;
        d->os.height = kH;
        d->os.x = d->os.y = 0;
        d->xOnMonitor = d->yOnMonitor = 0;
        d->fillStyle = 1;
        if (GetDisplayPictureHooks()->makeOwnPicture(L, d)) return false;
        d->targetKind = CX_OBJECT_DISPLAY;
        LinkDisplay(d);
        SetCurrentDisplayRecord(d);
        for (int i = 0; i < 200; ++i)
            FillRect(d->picture, int(rng() % kW), int(rng() % kH), int(rng() % 300 + 1), int(rng() % 300 + 1),
                     uint32_t(rng() & 0xFFFFFF));
        if (OsAllocWindowRecord(&d->os) || OpenDisplayWindow(L, d, 0, 0)) return false;
        return OsGetDisplayWindow(&d->os) != nullptr;
    }
    ~Scene() {
        if (!L) return;
        FreeAllSprites(L);
        SetCurrentDisplayRecord(nullptr);
        if (d) {
            UnlinkDisplay(d);
            CloseDisplayWindow(L, d, 0);
            FreeDisplayResources(L, d, 1);
            free(d);
        }
        FreeLayerLibraryState(L);
        FreeAllBrushes(L);
        FreeAllBGPics(L);
        FreeSpareDisplayPictures();
        SetDisplayPictureHooksForTests(nullptr);
        SetSafeBltHooksForTests(nullptr);
        FreeDisplayRecords();
        lua_close(L);
    }
    // A ball of one colour: the bitmap through a round mask.
    void Sprite(int id) {
        cxBitmap *bm = AllocBitmap(kSize, kSize, 0, 0);
        FillRect(bm, 0, 0, kSize, kSize, uint32_t(rng() & 0xFFFF) << 8 | 40);
        cxBitmap *mask = AllocMask(bm, kSize, kSize, 1, nullptr, 0);
        for (int y = 0; y < kSize; ++y) {
            const int half =
                int(kSize / 2.0 * std::sqrt(1.0 - std::pow((y + 0.5 - kSize / 2.0) / (kSize / 2.0), 2)));
            FillMaskRect(mask, kSize / 2 - half, y, 2 * half, 1, CX_MASKVISIBLE);
        }
        cxObjectID oid{id, nullptr};
        AddSpriteRecord(&oid, 1, kSize, kSize, &bm, &mask, nullptr, nullptr, -1, nullptr);
    }
    int Cmd(const char *name, double id, double x, double y) {
        lua_settop(L, 0);
        lua_pushstring(L, name);
        lua_gettable(L, LUA_GLOBALSINDEX);
        lua_pushnumber(L, id);
        lua_pushnumber(L, x);
        lua_pushnumber(L, y);
        return lua_pcall(L, 3, 0, 0);
    }
};

struct PeerFrames {
    double wall = -1, cpu = -1;  // microseconds, median frame
};

PeerFrames PygameWindow(int sprites, int frames) {
    PeerFrames out;
    const std::string cmd = std::string("/usr/bin/python3 ") + CX_SPRITES_PEER + " " + std::to_string(kW) + " " +
                            std::to_string(kH) + " " + std::to_string(sprites) + " " + std::to_string(kSize) + " " +
                            std::to_string(frames) + " --window 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    double best = 0;
    if (fscanf(p, "%lf %lf %lf", &best, &out.wall, &out.cpu) != 3) out = PeerFrames{};
    pclose(p);
    return out;
}

void BM_SpritesWindow(benchmark::State &st) {
    const int count = int(st.range(0));
    const int frames = count >= 1000 ? 60 : 200;
    Scene sc;
    if (!sc.Open()) return st.SkipWithError("no X server");
    std::vector<int> xs, ys;
    for (int i = 1; i <= count; ++i) {
        sc.Sprite(i);
        xs.push_back(int(sc.rng() % (kW - kSize - 2)));
        ys.push_back(int(sc.rng() % (kH - kSize)));
        sc.Cmd("displaysprite", i, xs.back(), ys.back());
    }
    WaitDisplayFrame(sc.L, sc.d, 0);
    std::vector<double> wall, cpu;
    int step = 1;
    for (auto _ : st) {
        for (int f = 0; f < frames + 5; ++f) {
            const auto t0 = Clock::now();
            const double c0 = CpuSeconds();
            for (int i = 1; i <= count; ++i) {
                xs[size_t(i - 1)] += step;
                if (sc.Cmd("displaysprite", i, xs[size_t(i - 1)], ys[size_t(i - 1)]))
                    return st.SkipWithError("DisplaySprite failed");
            }
            WaitDisplayFrame(sc.L, sc.d, 0);
            step = -step;
            if (f < 5) continue;  // the first frames fault the window's pages in
            wall.push_back(Seconds(t0, Clock::now()));
            cpu.push_back(CpuSeconds() - c0);
        }
    }
    const PeerFrames peer = PygameWindow(count, frames);
    const double move = Median(wall) * 1e6 / count;
    st.counters["move_us"] = move;
    st.counters["move_cpu_us"] = Median(cpu) * 1e6 / count;
    st.counters["pygame_move_us"] = peer.wall / count;
    st.counters["pygame_move_cpu_us"] = peer.cpu / count;
    st.counters["ratio_pygame"] = peer.wall > 0 ? move / (peer.wall / count) : -1;
}

double Min(const std::vector<double> &v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Each repetition a process of the peer beside it; min / median / max of
// the repetitions.
BENCHMARK(BM_SpritesWindow)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
