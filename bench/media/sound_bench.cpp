// The sound library's work beside its peers, in one run on the same data:
//   module     60 s of a busy module at 48 kHz: the replayer, libxmp and
//              libopenmpt (both with nearest-neighbour resampling); the
//              replayer's allocations while it renders
//   channels   8 channels of 16-bit stereo for 60 s into alsa-lib's file
//              PCM (not paced), beside aplay writing the same data to it
//   mix        MixSample of 10 sources of 10 M frames, beside sox -m
//   decode     100 MB files of formats the decoder converts (8SVX mono and
//              stereo, 6-channel WAVE) beside sox making the same bytes
//   sound_bench [module|channels|mix|decode ...] [--seconds N] [--megabytes N]
// Times are the best of three, except decode's (CPU time, the median of
// five); CPU times come from getrusage and wait4.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmp.h>

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "display/events/event_library.h"
#include "engine/runtime/runtime.h"
#include "media/sound/protracker.h"
#include "media/sound/sound_library.h"
#include "media/sound/sound_stream.h"
#include "platform/alsa/os_alsa.h"
#include "tools/sound-writer/sound_writer.h"
#include "media/media_hooks.h"

// Allocation counting: while counting is on, every malloc of the process
// is counted.
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace
extern "C" void *malloc(size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations++;
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t m) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations++;
    return __libc_calloc(n, m);
}
extern "C" void *realloc(void *p, size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations++;
    return __libc_realloc(p, n);
}

namespace {

double Seconds(const std::function<void()> &f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Best(const std::function<void()> &f) {
    double best = 1e30;
    for (int i = 0; i < 3; i++) best = std::min(best, Seconds(f));
    return best;
}

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Shell(const std::string &cmd) {
    if (system(cmd.c_str()) != 0) {
        fprintf(stderr, "failed: %s\n", cmd.c_str());
        exit(1);
    }
}

std::string g_dir;

void Row(const char *what, double seconds, const char *peer, double peerSeconds) {
    printf("  %-34s %9.3f s   %-26s %9.3f s   ratio %.2f\n", what, seconds, peer, peerSeconds, seconds / peerSeconds);
}

// ---- module ----

void Module(int seconds) {
    const cxsound::Bytes bytes = cxsound::MakeModule(cxsound::DemoModule(16));
    const uint32_t frames = uint32_t(48000 * seconds);
    std::vector<int16_t> out(4800 * 2);
    long allocations = 0;
    const double ours = Best([&] {
        std::vector<unsigned char> copy(bytes.begin(), bytes.end());
        std::vector<char> state(InitModulePlayer(nullptr, copy.data(), uint32_t(copy.size()), 48000));
        auto *m = reinterpret_cast<cxModulePlayer *>(state.data());
        InitModulePlayer(m, copy.data(), uint32_t(copy.size()), 48000);
        g_allocations = 0;
        g_counting = true;
        for (uint32_t done = 0; done < frames; done += 4800) RenderModuleBlock(m, out.data(), 4800);
        g_counting = false;
        allocations = g_allocations;
    });
    const double xmp = Best([&] {
        xmp_context ctx = xmp_create_context();
        xmp_load_module_from_memory(ctx, const_cast<uint8_t *>(bytes.data()), long(bytes.size()));
        xmp_set_player(ctx, XMP_PLAYER_MODE, XMP_MODE_PROTRACKER);
        xmp_start_player(ctx, 48000, 0);
        xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
        for (uint32_t done = 0; done < frames; done += 4800) xmp_play_buffer(ctx, out.data(), 4800 * 4, 0);
        xmp_end_player(ctx);
        xmp_release_module(ctx);
        xmp_free_context(ctx);
    });
    const double mpt = Best([&] {
        openmpt::module mod(bytes);
        mod.set_repeat_count(-1);
        mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
        for (uint32_t done = 0; done < frames; done += 4800) mod.read_interleaved_stereo(48000, 4800, out.data());
    });
    printf("module: %d s of a busy four-channel module at 48 kHz\n", seconds);
    Row("replayer", ours, "libxmp", xmp);
    Row("replayer", ours, "libopenmpt", mpt);
    printf("  real time: replayer %.0fx, libxmp %.0fx, libopenmpt %.0fx; allocations while rendering: %ld\n",
           seconds / ours, seconds / xmp, seconds / mpt, allocations);
}

// ---- channels into the file PCM ----

lua_State *OpenVm() {
    lua_State *L = lua_open();
    InstallMediaHooks();  // as the player's start-up
    OpenScriptLibraries(L);
    OpenEventLibrary(L);
    OpenSoundLibrary(L);
    return L;
}

int Call(lua_State *L, const char *name, const std::function<void()> &push) {
    lua_settop(L, 0);
    lua_pushstring(L, name);
    lua_gettable(L, LUA_GLOBALSINDEX);
    push();
    return lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
}

void Channels(int seconds) {
    const std::string conf = g_dir + "/asound.conf";
    FILE *f = fopen(conf.c_str(), "w");
    fprintf(f,
            "pcm.cxbench { type file; slave { pcm { type null } } file \"%s/ch-%%r-%%c-%%b.wav\"; format wav;"
            " truncate false }\npcm.null { type null }\n",
            g_dir.c_str());
    fclose(f);
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    const std::string wav = g_dir + "/tone.wav";
    cxsound::WriteFile(wav, cxsound::Wave16(cxsound::Sine16(44100 * seconds, 440, 44100, 0.5, 2), 2, 44100));

    lua_State *L = OpenVm();
    SoundSettingsListener(3, reinterpret_cast<intptr_t>("cxbench"));
    OsSetAlsaRealtime(0);
    OsSetAlsaPacing(0);
    if (Call(L, "loadsample", [&] {
            lua_pushnumber(L, 1);
            lua_pushstring(L, wav.c_str());
        }))
        exit(1);
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const double wall = Seconds([&] {
        for (int c = 1; c <= 8; c++)
            Call(L, "playsample", [&] {
                lua_pushnumber(L, 1);
                lua_newtable(L);
                lua_pushstring(L, "channel");
                lua_pushnumber(L, c);
                lua_settable(L, -3);
            });
        Call(L, "waitsampleend", [&] { lua_pushnumber(L, 1); });
    });
    const double ours = CpuSeconds(RUSAGE_SELF) - cpu0;
    StopAllPlayback(L);
    FreeAllSoundObjects(L);
    lua_close(L);
    auto written = [&] {
        FILE *p = popen(("cat " + g_dir + "/ch-* | wc -c").c_str(), "r");
        unsigned long long n = 0;
        if (p && fscanf(p, "%llu", &n) != 1) n = 0;
        if (p) pclose(p);
        return n;
    };
    const unsigned long long oursBytes = written();
    Shell("rm -f " + g_dir + "/ch-*");
    const double child0 = CpuSeconds(RUSAGE_CHILDREN);
    const double aplayWall = Seconds([&] {
        for (int c = 0; c < 8; c++) Shell("ALSA_CONFIG_PATH=" + conf + " aplay -q -D cxbench " + wav);
    });
    const double aplay = CpuSeconds(RUSAGE_CHILDREN) - child0;
    const unsigned long long aplayBytes = written();
    Shell("rm -f " + g_dir + "/ch-*");
    printf("channels: 8 channels of 16-bit stereo, %d s each, into the file PCM (CPU time; wall %.2f s and %.2f s;"
           " %llu and %llu bytes written)\n",
           seconds, wall, aplayWall, oursBytes, aplayBytes);
    Row("engine and mixer", ours, "aplay, 8 times", aplay);
}

// ---- MixSample ----

void Mix(uint32_t frames) {
    lua_State *L = OpenVm();
    SoundSettingsListener(3, reinterpret_cast<intptr_t>("null"));
    std::string files;
    for (int s = 1; s <= 10; s++) {
        const std::string name = g_dir + "/mix" + std::to_string(s) + ".wav";
        cxsound::WriteFile(name, cxsound::Wave16(cxsound::Sine16(frames, 100.0 * s, 44100, 0.09, 1), 1, 44100));
        files += " " + name;
        Call(L, "loadsample", [&] {
            lua_pushnumber(L, s);
            lua_pushstring(L, name.c_str());
        });
    }
    const double ours = Best([&] {
        const int err = Call(L, "mixsample", [&] {
            lua_pushnumber(L, 20);
            lua_pushnumber(L, frames);
            lua_pushnumber(L, 44100);
            lua_pushnumber(L, 1);
            for (int s = 1; s <= 10; s++) {
                lua_pushnumber(L, s);
                lua_newtable(L);
            }
        });
        if (err) fprintf(stderr, "MixSample: %d\n", err), exit(1);
    });
    const double sox = Best([&] { Shell("sox -m" + files + " -t raw -b 16 -e signed-integer /dev/null"); });
    printf("mix: 10 sources of %u frames (16-bit mono)\n", frames);
    Row("MixSample", ours, "sox -m", sox);
    FreeAllSoundObjects(L);
    lua_close(L);
    Shell("rm -f " + g_dir + "/mix*.wav");
}

// ---- decoding ----

// The CPU time (user + system) of one run of a program, from wait4: that
// process alone, no shell.
double ProcessCpu(const std::vector<std::string> &argv, const std::string &out) {
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!out.empty()) {
            if (!freopen(out.c_str(), "w", stdout)) _exit(127);
        }
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage u{};
    if (pid < 0 || wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "failed: %s\n", argv[0].c_str());
        exit(1);
    }
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Bytes that sound like nothing in particular, made fast.
cxsound::Bytes Noise(size_t n, uint32_t seed) {
    cxsound::Bytes b(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        b[i] = uint8_t(seed >> 24);
    }
    return b;
}

struct DecodeCase {
    const char *name;
    std::function<cxsound::Bytes(size_t bytes)> make;  // a file of about that many bytes
    std::vector<std::string> peer;                       // sox's arguments after the input
};

// One pass of the decoder over the file into 64 K-frame blocks; the bytes
// delivered go to out when it is given.
uint64_t DecodeFile(const std::string &name, FILE *out) {
    static std::vector<uint8_t> block(65536 * 8);
    cxSoundStream *s = nullptr;
    if (OpenSoundFile(name.c_str(), "", "", 0, 0, &s, nullptr)) {
        fprintf(stderr, "not opened: %s\n", name.c_str());
        exit(1);
    }
    int ended = 0;
    uint64_t decoded = 0;
    while (!ended) {
        const uint32_t n = DecodeSoundStream(s, block.data(), 65536, &ended);
        if (!n) break;
        if (out) fwrite(block.data(), 1, size_t(n) * s->transferUnit, out);
        decoded += uint64_t(n) * s->transferUnit;
    }
    CloseSoundStream(s);
    return decoded;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each case is a format the decoder has to convert into what the mixer
// takes (interleaved frames, 8-bit unsigned; of more than two channels
// the first); sox is
// asked for the same bytes, checked on a small file first. Both are timed
// the same way: the CPU time of one pass over the file from the page cache
// (ours on this thread, sox as a whole process), the median of five,
// alternating.
void Decode(int megabytes) {
    const std::vector<DecodeCase> cases = {
        {"8SVX mono, signed to unsigned",
         [](size_t n) {
             const cxsound::Bytes b = Noise(n, 1);
             return cxsound::Make8SVX(std::vector<int8_t>(b.begin(), b.end()), 22050, false);
         },
         {"-t", "raw", "-e", "unsigned-integer", "-b", "8"}},
        {"8SVX stereo, planes to frames",
         [](size_t n) {
             const cxsound::Bytes b = Noise(n & ~size_t(1), 2);
             return cxsound::Make8SVX(std::vector<int8_t>(b.begin(), b.end()), 22050, true);
         },
         {"-t", "raw", "-e", "unsigned-integer", "-b", "8"}},
        {"WAVE 16-bit, 6 ch. to the first",
         [](size_t n) { return cxsound::MakeWave(Noise(n / 12 * 12, 3), 16, 6, 44100); },
         {"-t", "raw", "-e", "signed-integer", "-b", "16", "-", "remix", "1"}},
    };
    printf("decode: %d MB files into the mixer's layout; CPU time of one pass, median of 5\n", megabytes);
    for (const DecodeCase &c : cases) {
        const std::string file = g_dir + "/decode", ours = g_dir + "/ours.raw", theirs = g_dir + "/sox.raw";
        auto peer = [&](const std::string &out) {
            std::vector<std::string> argv = {"sox", "-V1", file};
            argv.insert(argv.end(), c.peer.begin(), c.peer.end());
            // The output goes where the remix (if any) follows it.
            auto dash = std::find(argv.begin(), argv.end(), "-");
            if (dash == argv.end()) argv.push_back("-"), dash = argv.end() - 1;
            return ProcessCpu(argv, out);
        };
        // The same bytes out of both, on a small file.
        cxsound::WriteFile(file, c.make(1 << 20));
        FILE *f = fopen(ours.c_str(), "wb");
        DecodeFile(file, f);
        fclose(f);
        peer(theirs);
        const bool same = system(("cmp -s " + ours + " " + theirs).c_str()) == 0;
        cxsound::WriteFile(file, c.make(size_t(megabytes) * 1000000));
        uint64_t bytes = 0;
        std::vector<double> a, b;
        for (int i = 0; i < 5; i++) {
            const double t0 = CpuSeconds(RUSAGE_THREAD);
            bytes = DecodeFile(file, nullptr);
            a.push_back(CpuSeconds(RUSAGE_THREAD) - t0);
            b.push_back(peer("/dev/null"));
        }
        char what[96];
        snprintf(what, sizeof what, "%s", c.name);
        Row(what, Median(a), "sox, the same bytes", Median(b));
        printf("  %llu bytes out; sox's bytes %s\n", (unsigned long long)bytes, same ? "the same" : "DIFFER");
        Shell("rm -f " + file + " " + ours + " " + theirs);
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> parts;
    int seconds = 60, megabytes = 100;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--megabytes") && i + 1 < argc) megabytes = atoi(argv[++i]);
        else parts.push_back(argv[i]);
    }
    if (parts.empty()) parts = {"module", "channels", "mix", "decode"};
    char tmpl[] = "/tmp/cxsoundbench.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    g_dir = tmpl;
    for (const std::string &p : parts) {
        if (p == "module") Module(seconds);
        else if (p == "channels") Channels(seconds);
        else if (p == "mix") Mix(10000000);
        else if (p == "decode") Decode(megabytes);
    }
    Shell("rm -rf " + g_dir);
    return 0;
}
