// What a module costs while it plays and the script waits, for the whole
// player process: the player runs an applet that plays a module and waits
// for its last row (WaitSongPosition, WaitPatternPosition), its sound going
// to alsa-lib's file PCM over the null device, paced by the wall clock as a
// sound card would be. Reported from the child's resource usage: CPU
// (user + system) against the wall time, context switches (each a wake-up
// of one of its threads, or a preemption under load), and the same for a
// player that starts and ends at once (the start-up share). The recording
// is checked against an offline render of the module: equal frame for
// frame, and no run of zeros inside the music.
//
// The peer is libxmp playing the same module into the same kind of file
// PCM, in a process of its own measured the same way: a plain player's
// loop, one tick rendered (xmp_play_frame) and written at a time with
// blocking writes, on a device of the same buffer and period as the
// player's. The null device never blocks, so the peer's writes block as a
// sound card's would: the device plays a period at a time by the wall
// clock, and a write that finds no room sleeps until the next period has
// played. Also for context, once: aplay writing the recording to the same
// file PCM, unpaced (the cost of moving the bytes alone); and each run a
// process that does nothing but sleep and wake once a period for as long
// (the floor any player waking as often pays on this machine: on a
// virtual machine a wake-up from idle costs far more than the work done).
//   playback_bench [--patterns N] [--runs N] [--peer-period-ms N] [--player PATH ...]
// (7.68 s of music a pattern, default 8; runs alternate the players and
// the peer, default 1, and end with min / median / max of each; several
// --player run in turn, to compare builds: default the build's own player).
#include <alsa/asoundlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xmp.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/sound/protracker.h"
#include "tests/shell/e2e/player_runner.h"
#include "tools/sound-writer/sound_writer.h"

namespace {

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Usage {
    double wall = 0, cpu = 0, user = 0, sys = 0;
    long voluntary = 0, involuntary = 0;
    int status = -1;
};

// Runs a program with the given arguments, its output thrown away, and
// takes its resource usage when it ends.
Usage Run(const std::vector<std::string> &args) {
    Usage u;
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    fflush(stdout);
    const double t0 = Now();
    const pid_t pid = fork();
    if (pid < 0) return u;
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        unsetenv("DISPLAY");
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage r{};
    if (wait4(pid, &status, 0, &r) != pid) return u;
    u.wall = Now() - t0;
    u.user = r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6;
    u.sys = r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
    u.cpu = u.user + u.sys;
    u.voluntary = r.ru_nvcsw;
    u.involuntary = r.ru_nivcsw;
    u.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return u;
}

void Report(const char *what, const Usage &u) {
    printf("  %-30s wall %7.2f s  cpu %6.3f s (user %.3f, sys %.3f) = %6.3f %% of a core\n", what, u.wall, u.cpu,
           u.user, u.sys, u.wall > 0 ? 100 * u.cpu / u.wall : 0.0);
    printf("  %-30s context switches %ld voluntary + %ld involuntary = %.1f a second\n", "", u.voluntary,
           u.involuntary, u.wall > 0 ? (u.voluntary + u.involuntary) / u.wall : 0.0);
}

std::vector<unsigned char> ReadAll(const std::string &path) {
    std::vector<unsigned char> b;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        unsigned char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
        fclose(f);
    }
    return b;
}

void WriteText(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "w");
    if (!f) {
        perror(path.c_str());
        exit(1);
    }
    fputs(text.c_str(), f);
    fclose(f);
}

// The applet: plays the module and waits for its last row, then stops it.
std::string Applet(const std::string &module, int lastPosition) {
    return R"(
.source "=playback.cxs"
.line 1
        GETGLOBAL 0 "openmusic"
        LOADK 1 #1
        LOADK 2 ")" + module + R"("
        CALL 0 3 1
.line 2
        GETGLOBAL 0 "playmusic"
        LOADK 1 #1
        CALL 0 2 1
.line 3
        GETGLOBAL 0 "waitsongposition"
        LOADK 1 #)" + std::to_string(lastPosition) + R"(
        CALL 0 2 1
.line 4
        GETGLOBAL 0 "waitpatternposition"
        LOADK 1 #63
        CALL 0 2 1
.line 5
        GETGLOBAL 0 "stopmusic"
        LOADK 1 #1
        CALL 0 2 1
        RETURN 0 1
)";
}


// ---- the peer, in a process of its own ----

constexpr unsigned kRate = 48000;
constexpr unsigned kBufferUs = 100000;

void SleepUntil(double when) {
    timespec ts;
    ts.tv_sec = time_t(when);
    ts.tv_nsec = long((when - double(ts.tv_sec)) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// A PCM whose writes block as a sound card's: it plays whole periods by the
// wall clock from its first write, and a write waits for room.
struct CardPcm {
    snd_pcm_t *pcm = nullptr;
    snd_pcm_uframes_t buffer = 0, period = 0;
    bool anchored = false;
    double anchor = 0;
    uint64_t written = 0;

    uint64_t Played(double now) const {
        if (!anchored) return 0;
        const uint64_t periods = uint64_t((now - anchor) * kRate / double(period));
        return std::min<uint64_t>(written, periods * period);
    }
    bool Write(const int16_t *frames, uint64_t n) {
        while (n > 0) {
            const double now = Now();
            const uint64_t queued = written - Played(now);
            if (queued >= buffer) {
                // Asleep until the card has played the next period.
                const uint64_t periods = uint64_t((now - anchor) * kRate / double(period)) + 1;
                SleepUntil(anchor + double(periods * period) / kRate);
                continue;
            }
            const uint64_t take = std::min<uint64_t>(n, buffer - queued);
            const snd_pcm_sframes_t w = snd_pcm_writei(pcm, frames, take);
            if (w <= 0) return false;
            if (!anchored) anchored = true, anchor = now;
            written += uint64_t(w);
            frames += 2 * w;
            n -= uint64_t(w);
        }
        return true;
    }
};

int XmpPeer(const char *module, const char *device, unsigned periodUs, double seconds) {
    CardPcm card;
    if (snd_pcm_open(&card.pcm, device, SND_PCM_STREAM_PLAYBACK, 0) < 0) return 2;
    snd_pcm_hw_params_t *hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = kRate, bufferUs = kBufferUs;
    if (snd_pcm_hw_params_any(card.pcm, hw) < 0 ||
        snd_pcm_hw_params_set_access(card.pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(card.pcm, hw, SND_PCM_FORMAT_S16_LE) < 0 ||
        snd_pcm_hw_params_set_channels(card.pcm, hw, 2) < 0 ||
        snd_pcm_hw_params_set_rate_near(card.pcm, hw, &rate, nullptr) < 0 ||
        snd_pcm_hw_params_set_buffer_time_near(card.pcm, hw, &bufferUs, nullptr) < 0 ||
        snd_pcm_hw_params_set_period_time_near(card.pcm, hw, &periodUs, nullptr) < 0 ||
        snd_pcm_hw_params(card.pcm, hw) < 0 || snd_pcm_hw_params_get_buffer_size(hw, &card.buffer) < 0 ||
        snd_pcm_hw_params_get_period_size(hw, &card.period, nullptr) < 0 || card.period == 0 || rate != kRate)
        return 3;
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module(ctx, const_cast<char *>(module)) != 0) return 4;
    xmp_set_player(ctx, XMP_PLAYER_MODE, XMP_MODE_PROTRACKER);
    if (xmp_start_player(ctx, int(kRate), 0) != 0) return 5;
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
    const uint64_t total = uint64_t(seconds * kRate);
    xmp_frame_info info;
    while (card.written < total) {
        if (xmp_play_frame(ctx) != 0) break;
        xmp_get_frame_info(ctx, &info);
        const uint64_t n = std::min<uint64_t>(uint64_t(info.buffer_size) / 4, total - card.written);
        if (!card.Write(static_cast<const int16_t *>(info.buffer), n)) return 6;
    }
    // The card plays out what it holds.
    if (card.anchored) SleepUntil(card.anchor + double(card.written) / kRate);
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    snd_pcm_close(card.pcm);
    return 0;
}

// Sleeps and wakes once a period by the clock, and does nothing else.
int Waker(unsigned periodUs, double seconds) {
    const double start = Now();
    for (uint64_t k = 1; double(k) * periodUs / 1e6 <= seconds; k++) SleepUntil(start + double(k) * periodUs / 1e6);
    return 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void Summary(const char *what, const std::vector<double> &v) {
    if (v.empty()) return;
    printf("  %-44s %.3f / %.3f / %.3f %% of a core (min / median / max of %zu)\n", what,
           *std::min_element(v.begin(), v.end()), Median(v), *std::max_element(v.begin(), v.end()), v.size());
}

std::string LoadAverage() {
    std::string s;
    if (FILE *f = fopen("/proc/loadavg", "r")) {
        char line[128] = {};
        if (fgets(line, sizeof line, f)) s = line;
        fclose(f);
    }
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// Compares the recording with the module rendered offline.
void CheckRecording(const std::string &rec, const cxsound::Bytes &bytes) {
    const std::vector<unsigned char> wav = ReadAll(rec);
    if (wav.size() < 48) {
        fprintf(stderr, "no recording\n");
        exit(1);
    }
    const size_t frames = (wav.size() - 44) / 4;
    std::vector<int16_t> heard(frames * 2);
    memcpy(heard.data(), wav.data() + 44, frames * 4);
    std::vector<unsigned char> copy(bytes.begin(), bytes.end());
    std::vector<char> state(InitModulePlayer(nullptr, copy.data(), uint32_t(copy.size()), 48000));
    auto *m = reinterpret_cast<cxModulePlayer *>(state.data());
    InitModulePlayer(m, copy.data(), uint32_t(copy.size()), 48000);
    std::vector<int16_t> offline(frames * 2);
    RenderModuleBlock(m, offline.data(), uint32_t(frames));
    size_t firstDiff = frames;
    for (size_t f = 0; f < frames && firstDiff == frames; f++)
        if (heard[2 * f] != offline[2 * f] || heard[2 * f + 1] != offline[2 * f + 1]) firstDiff = f;
    size_t first = 0, last = 0, run = 0, longest = 0;
    bool any = false;
    for (size_t f = 0; f < frames; f++) {
        if (heard[2 * f] || heard[2 * f + 1]) {
            if (!any) first = f;
            any = true;
            last = f;
        }
    }
    for (size_t f = first; any && f <= last; f++) {
        run = (heard[2 * f] || heard[2 * f + 1]) ? 0 : run + 1;
        if (run > longest) longest = run;
    }
    printf("  recording: %zu frames (%.2f s); %s the offline render%s; longest run of zeros inside: %zu frames\n",
           frames, frames / 48000.0, firstDiff == frames ? "equal to" : "differs from",
           firstDiff == frames ? "" : (" at frame " + std::to_string(firstDiff)).c_str(), longest);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 6 && !strcmp(argv[1], "--xmp-peer"))
        return XmpPeer(argv[2], argv[3], unsigned(atoi(argv[4])), atof(argv[5]));
    if (argc == 4 && !strcmp(argv[1], "--waker")) return Waker(unsigned(atoi(argv[2])), atof(argv[3]));
    int patterns = 8, runs = 1, peerPeriodMs = 50;
    std::vector<std::string> players;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--patterns") && i + 1 < argc) patterns = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--runs") && i + 1 < argc) runs = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--peer-period-ms") && i + 1 < argc) peerPeriodMs = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--player") && i + 1 < argc) players.push_back(argv[++i]);
    }
    if (players.empty()) players.push_back(cxe2e::PlayerPath());
    if (patterns < 1 || patterns > 64) patterns = 8;
    if (runs < 1 || runs > 99) runs = 1;
    if (peerPeriodMs < 1 || peerPeriodMs > 100) peerPeriodMs = 50;
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
    char tmpl[] = "/tmp/cxplayback.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const std::string conf = dir + "/asound.conf", rec = dir + "/player.wav", peerRec = dir + "/aplay.wav",
                      xmpRec = dir + "/xmp.wav";
    // The configuration stands alone, as the tests' does.
    WriteText(conf, "pcm.cxbench { type file; slave { pcm { type null } } file \"" + rec +
                        "\"; format wav; truncate true }\n"
                        "pcm.cxpeer { type file; slave { pcm { type null } } file \"" +
                        peerRec + "\"; format wav; truncate true }\n"
                        "pcm.cxxmp { type file; slave { pcm { type null } } file \"" +
                        xmpRec + "\"; format wav; truncate true }\n");
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);

    const std::string module = dir + "/song.mod";
    const cxsound::Bytes bytes = cxsound::MakeModule(cxsound::DemoModule(patterns));
    if (!cxsound::WriteFile(module, bytes)) return 1;
    const std::string applet = dir + "/playback.cxa", empty = dir + "/empty.cxa";
    cxe2e::WriteApplet(applet, Applet(module, patterns - 1));
    cxe2e::WriteApplet(empty, ".source \"=empty.cxs\"\n.line 1\n        RETURN 0 1\n");
    const double seconds = patterns * 7.68;
    printf("playback: a %d-pattern module (%.1f s) played to its last row into the file PCM, %d run(s)\n", patterns,
           seconds, runs);
    printf("load average at the start: %s\n", LoadAverage().c_str());
    struct Figures {
        std::vector<double> whole, music;
    };
    std::vector<Figures> figures(players.size() + 1);
    std::vector<double> floor;
    const std::string period = std::to_string(peerPeriodMs * 1000);
    for (int r = 0; r < runs; r++) {
        printf("run %d\n", r + 1);
        for (size_t k = 0; k < players.size(); k++) {
            const std::string &player = players[k];
            printf("%s\n", player.c_str());
            const Usage start = Run({player, empty, "-AUDIODEVICE", "cxbench", "-QUIET"});
            unlink(rec.c_str());
            const Usage play = Run({player, applet, "-AUDIODEVICE", "cxbench", "-QUIET"});
            if (play.status != 0 || start.status != 0) {
                fprintf(stderr, "the player failed (%d, %d)\n", play.status, start.status);
                return 1;
            }
            Report("player, start and end", start);
            Report("player, module to its end", play);
            const double music = play.cpu - start.cpu, musicWall = play.wall - start.wall;
            printf("  %-30s %.3f s of cpu over %.2f s = %.3f %% of a core\n", "less the start-up", music, musicWall,
                   musicWall > 0 ? 100 * music / musicWall : 0.0);
            figures[k].whole.push_back(100 * play.cpu / play.wall);
            figures[k].music.push_back(musicWall > 0 ? 100 * music / musicWall : 0.0);
            CheckRecording(rec, bytes);
            if (r == 0) {
                const Usage peer = Run({"/usr/bin/aplay", "-q", "-D", "cxpeer", rec});
                if (peer.status == 0) Report("aplay of the recording", peer);
                else printf("  aplay did not run (%d)\n", peer.status);
            }
        }
        printf("peer: libxmp, ticks written with blocking writes, period %d ms\n", peerPeriodMs);
        const Usage start = Run({self, "--xmp-peer", module, "cxxmp", period, "0"});
        const Usage play = Run({self, "--xmp-peer", module, "cxxmp", period, std::to_string(seconds)});
        if (play.status != 0 || start.status != 0) {
            fprintf(stderr, "the peer failed (%d, %d)\n", play.status, start.status);
            return 1;
        }
        Report("peer, start and end", start);
        Report("peer, module to its end", play);
        const double music = play.cpu - start.cpu, musicWall = play.wall - start.wall;
        printf("  %-30s %.3f s of cpu over %.2f s = %.3f %% of a core\n", "less the start-up", music, musicWall,
               musicWall > 0 ? 100 * music / musicWall : 0.0);
        figures.back().whole.push_back(100 * play.cpu / play.wall);
        figures.back().music.push_back(musicWall > 0 ? 100 * music / musicWall : 0.0);
        printf("floor: a process that only wakes once every %d ms\n", peerPeriodMs);
        const Usage idle = Run({self, "--waker", period, std::to_string(seconds)});
        Report("waker", idle);
        floor.push_back(idle.wall > 0 ? 100 * idle.cpu / idle.wall : 0.0);
    }
    printf("load average at the end: %s\n", LoadAverage().c_str());
    printf("summary\n");
    for (size_t k = 0; k <= players.size(); k++) {
        const std::string name = k < players.size() ? players[k] : std::string("peer: libxmp");
        printf("%s\n", name.c_str());
        Summary("whole process", figures[k].whole);
        Summary("less the start-up", figures[k].music);
    }
    printf("floor: waking every %d ms\n", peerPeriodMs);
    Summary("whole process", floor);
    for (size_t k = 0; k < players.size() && runs > 0; k++) {
        // Each run's player beside the peer of the same run.
        std::vector<double> ratios;
        for (size_t r = 0; r < figures[k].whole.size(); r++)
            ratios.push_back(figures.back().whole[r] > 0 ? figures[k].whole[r] / figures.back().whole[r] : 0.0);
        std::sort(ratios.begin(), ratios.end());
        printf("  %s beside the peer (whole process, run by run): %.2f / %.2fx / %.2f (min / median / max)\n",
               players[k].c_str(), ratios.front(), Median(ratios), ratios.back());
    }
    if (!getenv("CX_BENCH_KEEP")) {
        for (const std::string &f : {conf, rec, peerRec, xmpRec, module, applet, empty}) unlink(f.c_str());
        rmdir(dir.c_str());
    } else {
        printf("  files kept in %s\n", dir.c_str());
    }
    return 0;
}
