// What a module costs while it plays and the script waits, for the whole
// player process: the player runs an applet that plays a module and waits
// for its last row (WaitSongPosition, WaitPatternPosition), its sound going
// to alsa-lib's file PCM over the null device, paced by the wall clock as a
// sound card would be. Reported from the child's resource usage: CPU
// (user + system) against the wall time, context switches (each a wake-up
// of one of its threads, or a preemption under load), and the same for a
// player that starts and ends at once (the start-up share). The recording
// is checked against an offline render of the module: equal frame for
// frame, and no run of zeros inside the music. The peer is aplay writing
// the same recording to the same file PCM (unpaced: the cost of moving the
// bytes alone).
//   playback_bench [--patterns N] [--player PATH ...]
// (7.68 s of music a pattern, default 8; several --player run in turn in
// the same run, to compare builds: default the build's own player).
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

}  // namespace

int main(int argc, char **argv) {
    int patterns = 8;
    std::vector<std::string> players;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--patterns") && i + 1 < argc) patterns = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--player") && i + 1 < argc) players.push_back(argv[++i]);
    }
    if (players.empty()) players.push_back(cxe2e::PlayerPath());
    if (patterns < 1 || patterns > 64) patterns = 8;
    char tmpl[] = "/tmp/cxplayback.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const std::string conf = dir + "/asound.conf", rec = dir + "/player.wav", peerRec = dir + "/aplay.wav";
    // The configuration stands alone, as the tests' does.
    WriteText(conf, "pcm.cxbench { type file; slave { pcm { type null } } file \"" + rec +
                        "\"; format wav; truncate true }\n"
                        "pcm.cxpeer { type file; slave { pcm { type null } } file \"" +
                        peerRec + "\"; format wav; truncate true }\n");
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);

    const std::string module = dir + "/song.mod";
    const cxsound::Bytes bytes = cxsound::MakeModule(cxsound::DemoModule(patterns));
    if (!cxsound::WriteFile(module, bytes)) return 1;
    const std::string applet = dir + "/playback.cxa", empty = dir + "/empty.cxa";
    cxe2e::WriteApplet(applet, Applet(module, patterns - 1));
    cxe2e::WriteApplet(empty, ".source \"=empty.cxs\"\n.line 1\n        RETURN 0 1\n");
    printf("playback: a %d-pattern module (%.1f s) played to its last row into the file PCM\n", patterns,
           patterns * 7.68);
    for (const std::string &player : players) {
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

        // The recording: 16-bit stereo after a 44-byte header.
        const std::vector<unsigned char> wav = ReadAll(rec);
        if (wav.size() < 48) {
            fprintf(stderr, "no recording\n");
            return 1;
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

        const Usage peer = Run({"/usr/bin/aplay", "-q", "-D", "cxpeer", rec});
        if (peer.status == 0) Report("peer: aplay of the recording", peer);
        else printf("  peer: aplay did not run (%d)\n", peer.status);
    }
    if (!getenv("CX_BENCH_KEEP")) {
        for (const std::string &f : {conf, rec, peerRec, module, applet, empty}) unlink(f.c_str());
        rmdir(dir.c_str());
    } else {
        printf("  files kept in %s\n", dir.c_str());
    }
    return 0;
}
