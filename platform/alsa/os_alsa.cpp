#include "platform/alsa/os_alsa.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "platform/os_threads.h"
#include "platform/os_time.h"

namespace {

// The functions of libasound the driver calls, looked up by name.
struct AlsaApi {
    void *handle = nullptr;
    decltype(&snd_pcm_open) pcm_open = nullptr;
    decltype(&snd_pcm_close) pcm_close = nullptr;
    decltype(&snd_pcm_hw_params_malloc) hw_params_malloc = nullptr;
    decltype(&snd_pcm_hw_params_free) hw_params_free = nullptr;
    decltype(&snd_pcm_hw_params_any) hw_params_any = nullptr;
    decltype(&snd_pcm_hw_params_set_access) hw_params_set_access = nullptr;
    decltype(&snd_pcm_hw_params_set_format) hw_params_set_format = nullptr;
    decltype(&snd_pcm_hw_params_set_channels) hw_params_set_channels = nullptr;
    decltype(&snd_pcm_hw_params_set_rate_near) hw_params_set_rate_near = nullptr;
    decltype(&snd_pcm_hw_params_set_buffer_time_near) hw_params_set_buffer_time_near = nullptr;
    decltype(&snd_pcm_hw_params_set_period_time_near) hw_params_set_period_time_near = nullptr;
    decltype(&snd_pcm_hw_params_get_period_size) hw_params_get_period_size = nullptr;
    decltype(&snd_pcm_hw_params) hw_params = nullptr;
    decltype(&snd_pcm_hw_params_get_buffer_size) hw_params_get_buffer_size = nullptr;
    decltype(&snd_pcm_prepare) pcm_prepare = nullptr;
    decltype(&snd_pcm_writei) pcm_writei = nullptr;
    decltype(&snd_pcm_avail_update) pcm_avail_update = nullptr;
    decltype(&snd_pcm_recover) pcm_recover = nullptr;
    decltype(&snd_pcm_delay) pcm_delay = nullptr;
    decltype(&snd_pcm_nonblock) pcm_nonblock = nullptr;
    decltype(&snd_pcm_poll_descriptors_count) pcm_poll_descriptors_count = nullptr;
    decltype(&snd_pcm_poll_descriptors) pcm_poll_descriptors = nullptr;
    decltype(&snd_pcm_poll_descriptors_revents) pcm_poll_descriptors_revents = nullptr;
};

AlsaApi g_alsa;
bool g_alsaTried = false;
const char *const kDefaultNames[] = {"libasound.so.2", "libasound.so", nullptr};
const char *const *g_libraryNames = kDefaultNames;

// The most frames one pull and one write move.
constexpr int32_t kChunkFrames = 16384;
// The buffer asked of the device bounds how late a change of the sound
// (a volume, a module's position) is heard: what was written before it
// still plays. Each wake-up of the mixer costs far more than the sound it
// writes (the sleep, the wake and the device's write, not the mixing), so
// it writes half a buffer at a time: 20 wake-ups a second for each PCM
// that plays, and half a buffer still queued when it wakes.
constexpr unsigned int kBufferMicroseconds = 100000;
constexpr unsigned int kPeriodMicroseconds = kBufferMicroseconds / 2;
// A source that gave less than asked, a PCM that failed or one that still
// holds frames at its end is looked at again after this long.
constexpr double kRetrySeconds = 0.005;
// A PCM whose poll descriptors say "ready" this many times in a row while
// it has no room for a period is timed by the clock instead (a sink such as
// the null device is always ready).
constexpr int kUselessPolls = 3;

}  // namespace

struct cxOsAlsaPcm {
    snd_pcm_t *pcm = nullptr;
    cxOsAlsaFormat format{};
    uint32_t rate = 0;
    uint32_t bufferFrames = 0;
    uint32_t periodFrames = 0;
    cxOsAlsaPull pull = nullptr;
    cxOsAlsaEnded ended = nullptr;
    void *user = nullptr;
    std::atomic<uint32_t> volume{64};
    bool attached = false;
    bool draining = false;
    bool endReported = false;
    bool anchored = false;
    double anchor = 0;     // monotonic seconds of the first write
    uint64_t written = 0;  // frames written since the anchor
    // A write the PCM took only in part: the rest goes first next time.
    int32_t pendingOffset = 0, pendingFrames = 0;
    unsigned char *scratch = nullptr;
    // The device's poll descriptors: the mixer sleeps on them while the
    // device has no room for a period.
    std::vector<pollfd> fds;
    bool fdsReady = false;  // they woke the last sleep
    int readyWithoutRoom = 0;
    bool pollUseless = false;
    cxOsAlsaPcm *next = nullptr;
};

namespace {

cxOsMutex *g_lock = nullptr;
// Wakes the mixer's sleep: a PCM to start, or the end of the thread.
int g_wakeFd = -1;
cxOsThread *g_mixer = nullptr;
cxOsAlsaPcm *g_pcms = nullptr;
std::string g_device = "default";
std::atomic<int> g_realtime{1};
// Callers waiting for the driver's mutex: the mixer lets them in between
// its rounds, even when it has no time to sleep.
std::atomic<int> g_waiting{0};
std::atomic<double> g_pacing{1.0};

double MonotonicSeconds() {
    cxOsTimeVal t;
    OsGetMonotonicTime(&t);
    return t.seconds + t.microseconds / 1e6;
}

void SilentAlsaError(const char *, int, const char *, int, const char *, ...) {}

bool LoadApi() {
    if (g_alsa.handle) return true;
    if (g_alsaTried) return false;
    g_alsaTried = true;
    void *handle = nullptr;
    const char *loaded = nullptr;
    for (const char *const *n = g_libraryNames; *n && !handle; ++n) {
        handle = dlopen(*n, RTLD_NOW | RTLD_LOCAL);
        loaded = *n;
    }
    if (!handle) return false;
    AlsaApi api;
    api.handle = handle;
    struct {
        const char *name;
        void **slot;
    } const fns[] = {
        {"snd_pcm_open", reinterpret_cast<void **>(&api.pcm_open)},
        {"snd_pcm_close", reinterpret_cast<void **>(&api.pcm_close)},
        {"snd_pcm_hw_params_malloc", reinterpret_cast<void **>(&api.hw_params_malloc)},
        {"snd_pcm_hw_params_free", reinterpret_cast<void **>(&api.hw_params_free)},
        {"snd_pcm_hw_params_any", reinterpret_cast<void **>(&api.hw_params_any)},
        {"snd_pcm_hw_params_set_access", reinterpret_cast<void **>(&api.hw_params_set_access)},
        {"snd_pcm_hw_params_set_format", reinterpret_cast<void **>(&api.hw_params_set_format)},
        {"snd_pcm_hw_params_set_channels", reinterpret_cast<void **>(&api.hw_params_set_channels)},
        {"snd_pcm_hw_params_set_rate_near", reinterpret_cast<void **>(&api.hw_params_set_rate_near)},
        {"snd_pcm_hw_params_set_buffer_time_near", reinterpret_cast<void **>(&api.hw_params_set_buffer_time_near)},
        {"snd_pcm_hw_params_set_period_time_near", reinterpret_cast<void **>(&api.hw_params_set_period_time_near)},
        {"snd_pcm_hw_params_get_period_size", reinterpret_cast<void **>(&api.hw_params_get_period_size)},
        {"snd_pcm_hw_params", reinterpret_cast<void **>(&api.hw_params)},
        {"snd_pcm_hw_params_get_buffer_size", reinterpret_cast<void **>(&api.hw_params_get_buffer_size)},
        {"snd_pcm_prepare", reinterpret_cast<void **>(&api.pcm_prepare)},
        {"snd_pcm_writei", reinterpret_cast<void **>(&api.pcm_writei)},
        {"snd_pcm_avail_update", reinterpret_cast<void **>(&api.pcm_avail_update)},
        {"snd_pcm_recover", reinterpret_cast<void **>(&api.pcm_recover)},
        {"snd_pcm_delay", reinterpret_cast<void **>(&api.pcm_delay)},
        {"snd_pcm_nonblock", reinterpret_cast<void **>(&api.pcm_nonblock)},
        {"snd_pcm_poll_descriptors_count", reinterpret_cast<void **>(&api.pcm_poll_descriptors_count)},
        {"snd_pcm_poll_descriptors", reinterpret_cast<void **>(&api.pcm_poll_descriptors)},
        {"snd_pcm_poll_descriptors_revents", reinterpret_cast<void **>(&api.pcm_poll_descriptors_revents)},
    };
    bool all = true;
    for (const auto &f : fns) {
        *f.slot = dlsym(handle, f.name);
        if (!*f.slot) {
            printf("WARNING: Library function %s not found in %s!\n", f.name, loaded);
            all = false;
        }
    }
    if (!all) {
        dlclose(handle);
        return false;
    }
    // libasound reports every failed open on standard error; the player
    // reports its own errors instead.
    using ErrorHandler = int (*)(snd_lib_error_handler_t);
    if (auto quiet = reinterpret_cast<ErrorHandler>(dlsym(handle, "snd_lib_error_set_handler"))) quiet(SilentAlsaError);
    g_alsa = api;
    return true;
}

snd_pcm_format_t PcmFormat(const cxOsAlsaFormat *f) {
    const bool big = f->flags & CX_ALSA_BIGENDIAN, sign = f->flags & CX_ALSA_SIGNED;
    if (f->bits == 8) return sign ? SND_PCM_FORMAT_S8 : SND_PCM_FORMAT_U8;
    if (f->bits == 16) {
        if (big) return sign ? SND_PCM_FORMAT_S16_BE : SND_PCM_FORMAT_U16_BE;
        return sign ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_U16_LE;
    }
    return SND_PCM_FORMAT_UNKNOWN;
}

// Scales the frames in place by volume / 64 around the format's silence.
void ScaleVolume(unsigned char *data, int32_t frames, const cxOsAlsaFormat &f, uint32_t volume) {
    if (volume >= 64) return;
    const size_t samples = size_t(frames) * f.channels;
    if (f.bits == 8) {
        const int bias = (f.flags & CX_ALSA_SIGNED) ? 0 : 128;
        for (size_t i = 0; i < samples; i++) {
            int v = (f.flags & CX_ALSA_SIGNED) ? int(int8_t(data[i])) : int(data[i]) - bias;
            data[i] = static_cast<unsigned char>(v * int(volume) / 64 + bias);
        }
        return;
    }
    const bool big = f.flags & CX_ALSA_BIGENDIAN;
    const int bias = (f.flags & CX_ALSA_SIGNED) ? 0 : 32768;
    for (size_t i = 0; i < samples; i++) {
        unsigned char *p = data + i * 2;
        int raw = big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
        int v = (f.flags & CX_ALSA_SIGNED) ? int(int16_t(raw)) : raw - bias;
        const unsigned out = static_cast<unsigned>(v * int(volume) / 64 + bias) & 0xFFFF;
        if (big) {
            p[0] = static_cast<unsigned char>(out >> 8);
            p[1] = static_cast<unsigned char>(out);
        } else {
            p[0] = static_cast<unsigned char>(out);
            p[1] = static_cast<unsigned char>(out >> 8);
        }
    }
}

// Writes what the PCM takes of the pending frames; false on a failure the
// PCM could not recover from in this round.
bool WritePending(cxOsAlsaPcm *p) {
    while (p->pendingFrames > 0) {
        snd_pcm_sframes_t w = g_alsa.pcm_writei(p->pcm, p->scratch + size_t(p->pendingOffset) * p->format.bytesPerFrame,
                                                snd_pcm_uframes_t(p->pendingFrames));
        if (w == -EAGAIN) return true;
        if (w < 0) {
            // An underrun: start over, and measure the pace from now.
            if (g_alsa.pcm_recover(p->pcm, int(w), 1) < 0) return false;
            p->anchored = false;
            continue;
        }
        if (!p->anchored) {
            p->anchored = true;
            p->anchor = MonotonicSeconds();
            p->written = 0;
        }
        p->written += uint64_t(w);
        p->pendingOffset += int32_t(w);
        p->pendingFrames -= int32_t(w);
        if (w == 0) return true;
    }
    return true;
}

// What one round of the mixer leaves to do: the moment it must look again
// (infinity: only a wake-up), and the descriptors of the devices it waits
// on.
struct Plan {
    double due = HUGE_VAL;
    std::vector<pollfd> fds;
    struct Polled {
        cxOsAlsaPcm *pcm;
        size_t first;
    };
    std::vector<Polled> polled;
    void At(double when) {
        if (when < due) due = when;
    }
};

void WaitForDevice(cxOsAlsaPcm *p, Plan &plan, double now, int64_t avail) {
    // The device plays at its rate: a period is free by then at the latest.
    const double need = double(int64_t(p->periodFrames) - (avail > 0 ? avail : 0)) / p->rate;
    if (p->pollUseless || p->fds.empty()) {
        plan.At(now + (need > 0.0005 ? need : 0.0005));
        return;
    }
    plan.polled.push_back({p, plan.fds.size()});
    plan.fds.insert(plan.fds.end(), p->fds.begin(), p->fds.end());
    // Its descriptors should say so first; the clock is only a backstop.
    plan.At(now + (need > 0 ? need * 1.5 : 0) + 0.002);
}

// One turn over one PCM: writes whole periods while it has room, and plans
// when to look at it again.
void ServePcm(cxOsAlsaPcm *p, double now, double pacing, Plan &plan) {
    const bool woken = p->fdsReady;
    p->fdsReady = false;
    if (!p->attached || p->endReported) return;
    // Frames per second of the clock the mixer paces by.
    const double clock = pacing > 0 ? pacing * p->rate : 0;
    if (p->pendingFrames > 0) {
        WritePending(p);
        if (p->pendingFrames > 0) {
            WaitForDevice(p, plan, now, 0);
            return;
        }
    }
    if (p->draining) {
        // Ended: report once the written frames have had their time, and
        // the device says it holds none, or one buffer's time later (a
        // sound server may count its own latency in the delay forever).
        const double heard = p->anchored ? (now - p->anchor) * clock : 0;
        bool played = pacing <= 0 || !p->anchored || heard >= double(p->written);
        snd_pcm_sframes_t delay = 0;
        if (played && pacing > 0 && heard < double(p->written + p->bufferFrames) &&
            g_alsa.pcm_delay(p->pcm, &delay) == 0 && delay > 0)
            played = false;
        if (played) {
            p->endReported = true;
            if (p->ended) p->ended(p->user);
        } else if (heard < double(p->written)) {
            plan.At(p->anchor + double(p->written) / clock);
        } else {
            plan.At(now + kRetrySeconds);
        }
        return;
    }
    snd_pcm_sframes_t avail = g_alsa.pcm_avail_update(p->pcm);
    if (avail < 0) {
        // An underrun: start over at once, and measure the pace from now.
        const bool recovered = g_alsa.pcm_recover(p->pcm, int(avail), 1) == 0;
        if (recovered) p->anchored = false;
        plan.At(recovered ? now : now + kRetrySeconds);
        return;
    }
    // The room the clock leaves: one buffer ahead of it, no more.
    int64_t paced = INT64_MAX;
    if (pacing > 0) {
        paced = p->anchored ? int64_t((now - p->anchor) * clock + double(p->bufferFrames) - double(p->written))
                            : int64_t(p->bufferFrames);
    }
    int64_t room = avail < paced ? int64_t(avail) : paced;
    if (room > kChunkFrames) room = kChunkFrames;
    // The first write fills the buffer; later ones move whole periods.
    const int64_t period = p->periodFrames;
    if (room < (p->anchored ? period : 1)) {
        if (pacing > 0 && paced <= avail) {
            // A little late rather than a frame early: one wake a period.
            plan.At(now + double(period - (paced > 0 ? paced : 0)) / clock + 0.0005);
        } else {
            // Descriptors that keep saying "ready" without room: the
            // device is timed by the clock from now on.
            if (woken && ++p->readyWithoutRoom >= kUselessPolls) p->pollUseless = true;
            WaitForDevice(p, plan, now, avail);
        }
        return;
    }
    if (woken) p->readyWithoutRoom = 0;
    const int64_t want = p->anchored ? room - room % period : room;
    int ended = 0;
    int32_t got = p->pull(p->user, p->scratch, int32_t(want), &ended);
    if (got < 0) got = 0;
    if (got > want) got = int32_t(want);
    if (got > 0) {
        ScaleVolume(p->scratch, got, p->format, p->volume.load(std::memory_order_relaxed));
        p->pendingOffset = 0;
        p->pendingFrames = got;
        WritePending(p);
    }
    if (ended) p->draining = true;
    // A source short of data (a music half not decoded yet, a video's sound
    // ring run dry) is asked again soon; otherwise the next round plans.
    plan.At(got < want && !ended ? now + kRetrySeconds : now);
}

void LockForCaller() {
    g_waiting.fetch_add(1);
    OsLockMutex(g_lock);
    g_waiting.fetch_sub(1);
}

void WakeMixer() {
    const uint64_t one = 1;
    if (g_wakeFd >= 0 && write(g_wakeFd, &one, sizeof one) < 0) {
        // The counter is full: a wake-up is pending already.
    }
}

bool Listed(const cxOsAlsaPcm *p) {
    for (const cxOsAlsaPcm *q = g_pcms; q; q = q->next)
        if (q == p) return true;
    return false;
}

void MixerThread(void *argument) {
    cxOsThread *self = OsGetThreadHandle(argument);
    OsPrepareThread();
    OsSignalThreadStarted(self);
    Plan plan;
    OsLockMutex(g_lock);
    while (!OsCheckThreadQuit(self)) {
        const double now = MonotonicSeconds();
        const double pacing = g_pacing.load(std::memory_order_relaxed);
        plan.due = HUGE_VAL;
        plan.fds.assign(1, pollfd{g_wakeFd, POLLIN, 0});
        plan.polled.clear();
        for (cxOsAlsaPcm *p = g_pcms; p; p = p->next) ServePcm(p, now, pacing, plan);
        const double wait = plan.due - MonotonicSeconds();
        if (wait <= 0) {
            // More to do at once: callers waiting for the mutex go first.
            if (g_waiting.load()) {
                OsUnlockMutex(g_lock);
                while (g_waiting.load()) sched_yield();
                OsLockMutex(g_lock);
            }
            continue;
        }
        // Sleep until the earliest PCM wants a period, a device says it has
        // room, or a caller wakes the mixer.
        OsUnlockMutex(g_lock);
        timespec until{};
        if (std::isfinite(wait)) {
            until.tv_sec = time_t(wait);
            until.tv_nsec = long((wait - double(until.tv_sec)) * 1e9);
        }
        const int r = ppoll(plan.fds.data(), nfds_t(plan.fds.size()), std::isfinite(wait) ? &until : nullptr, nullptr);
        if (r > 0 && (plan.fds[0].revents & POLLIN)) {
            uint64_t count;
            if (read(g_wakeFd, &count, sizeof count) < 0) {
                // Nothing to read: another wake-up took it.
            }
        }
        OsLockMutex(g_lock);
        // What the devices said; a PCM closed during the sleep is gone.
        for (size_t i = 0; r > 0 && i < plan.polled.size(); i++) {
            cxOsAlsaPcm *p = plan.polled[i].pcm;
            if (!Listed(p)) continue;
            unsigned short revents = 0;
            if (g_alsa.pcm_poll_descriptors_revents(p->pcm, &plan.fds[plan.polled[i].first],
                                                    unsigned(p->fds.size()), &revents) == 0 &&
                (revents & (POLLOUT | POLLERR)))
                p->fdsReady = true;
        }
    }
    OsUnlockMutex(g_lock);
    OsWaitThreadEnd(self);
}

}  // namespace

extern "C" int OsInitAlsaLock(void) {
    if (g_lock) return 0;
    g_lock = OsCreateMutex();
    g_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (!g_lock || g_wakeFd < 0) {
        OsFreeAlsaLock();
        return ERR_SEMAPHORE;
    }
    return 0;
}

extern "C" void OsFreeAlsaLock(void) {
    if (g_wakeFd >= 0) close(g_wakeFd);
    if (g_lock) OsFreeMutex(g_lock);
    g_wakeFd = -1;
    g_lock = nullptr;
}

extern "C" int OsLoadAlsa(void) { return LoadApi() ? 1 : 0; }

extern "C" void OsSetAlsaLibraryNames(const char *const *names) {
    if (g_mixer) return;
    if (g_alsa.handle) dlclose(g_alsa.handle);
    g_alsa = AlsaApi{};
    g_alsaTried = false;
    g_libraryNames = names ? names : kDefaultNames;
}

extern "C" void OsSetAlsaRealtime(int on) { g_realtime.store(on ? 1 : 0); }
extern "C" int OsGetAlsaThreadPriority(int wanted) { return g_realtime.load() ? wanted : 0; }
extern "C" void OsSetAlsaPacing(double factor) { g_pacing.store(factor < 0 ? 0 : factor); }

extern "C" int StartAlsaMixerThread(const char *device) {
    if (g_mixer) return 0;
    if (!LoadApi()) return ERR_OPENAUDIO;
    if (int err = OsInitAlsaLock()) return err;
    const std::string name = device && *device ? device : "default";
    // A device that does not open gives no sound at all: say so now.
    snd_pcm_t *probe = nullptr;
    if (g_alsa.pcm_open(&probe, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0 || !probe)
        return ERR_OPENAUDIO;
    g_alsa.pcm_close(probe);
    g_device = name;
    g_mixer = OsCreateThread("cx alsa mixer", MixerThread, nullptr, 0, 0, OsGetAlsaThreadPriority(25));
    return g_mixer ? 0 : ERR_THREAD;
}

extern "C" void OsStopAlsaMixer(void) {
    if (!g_mixer) return;
    LockForCaller();
    OsRequestThreadQuit(g_mixer);
    WakeMixer();
    OsUnlockMutex(g_lock);
    OsEndThread(g_mixer);
    g_mixer = nullptr;
}

extern "C" int OsConfigureAlsaPcm(void *pcmHandle, const cxOsAlsaFormat *format, uint32_t rate,
                                  uint32_t *bufferFrames, uint32_t *periodFrames) {
    auto *pcm = static_cast<snd_pcm_t *>(pcmHandle);
    if (!g_alsa.handle || !pcm || !format) return ERR_ALSAPCM;
    snd_pcm_hw_params_t *hw = nullptr;
    if (g_alsa.hw_params_malloc(&hw) < 0 || !hw) return ERR_MEM;
    int step = 0;
    unsigned int r = rate, bufferTime = kBufferMicroseconds, periodTime = kPeriodMicroseconds;
    snd_pcm_uframes_t frames = 0, period = 0;
    if (g_alsa.hw_params_any(pcm, hw) < 0) step = 1;
    else if (g_alsa.hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) step = 2;
    else if (PcmFormat(format) == SND_PCM_FORMAT_UNKNOWN || g_alsa.hw_params_set_format(pcm, hw, PcmFormat(format)) < 0)
        step = 3;
    else if (g_alsa.hw_params_set_channels(pcm, hw, format->channels) < 0) step = 4;
    else if (g_alsa.hw_params_set_rate_near(pcm, hw, &r, nullptr) < 0) step = 5;
    else if (g_alsa.hw_params_set_buffer_time_near(pcm, hw, &bufferTime, nullptr) < 0) step = 6;
    else {
        // A device that cannot take the period keeps its own.
        g_alsa.hw_params_set_period_time_near(pcm, hw, &periodTime, nullptr);
        if (g_alsa.hw_params(pcm, hw) < 0) step = 7;
        else if (g_alsa.hw_params_get_buffer_size(hw, &frames) < 0 || g_alsa.pcm_prepare(pcm) < 0) step = 8;
        else if (g_alsa.hw_params_get_period_size(hw, &period, nullptr) < 0) period = 0;
    }
    g_alsa.hw_params_free(hw);
    if (step) {
        SetErrorNumber(step);
        return ERR_ALSAPCM;
    }
    if (bufferFrames) *bufferFrames = uint32_t(frames);
    if (periodFrames) *periodFrames = uint32_t(period);
    return 0;
}

extern "C" int OsOpenAlsaPcm(const cxOsAlsaFormat *format, uint32_t rate, cxOsAlsaPcm **out) {
    *out = nullptr;
    if (!g_mixer || !g_alsa.handle) return ERR_OPENAUDIO;
    if (!format || format->bytesPerFrame == 0 || rate == 0) return ERR_ALSAPCM;
    auto *p = new (std::nothrow) cxOsAlsaPcm;
    if (!p) return ERR_MEM;
    p->format = *format;
    p->rate = rate;
    p->scratch = static_cast<unsigned char *>(malloc(size_t(kChunkFrames) * format->bytesPerFrame));
    if (!p->scratch) {
        delete p;
        return ERR_MEM;
    }
    if (g_alsa.pcm_open(&p->pcm, g_device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0 || !p->pcm) {
        free(p->scratch);
        delete p;
        return ERR_OPENAUDIO;
    }
    int err = OsConfigureAlsaPcm(p->pcm, format, rate, &p->bufferFrames, &p->periodFrames);
    if (!err && g_alsa.pcm_nonblock(p->pcm, 1) < 0) err = ERR_ALSAPCM;
    if (!err) {
        const int count = g_alsa.pcm_poll_descriptors_count(p->pcm);
        if (count > 0) {
            p->fds.resize(size_t(count));
            if (g_alsa.pcm_poll_descriptors(p->pcm, p->fds.data(), unsigned(count)) != count) p->fds.clear();
        }
    }
    if (err) {
        g_alsa.pcm_close(p->pcm);
        free(p->scratch);
        delete p;
        return err;
    }
    if (p->bufferFrames == 0) p->bufferFrames = rate / 10;
    // Whole periods of at most half the buffer (and one chunk), so that
    // the buffer holds at least half of its time while the mixer sleeps.
    if (p->periodFrames == 0 || p->periodFrames > p->bufferFrames / 2) p->periodFrames = p->bufferFrames / 2;
    if (p->periodFrames == 0) p->periodFrames = 1;
    if (p->periodFrames > uint32_t(kChunkFrames)) p->periodFrames = uint32_t(kChunkFrames);
    LockForCaller();
    p->next = g_pcms;
    g_pcms = p;
    OsUnlockMutex(g_lock);
    *out = p;
    return 0;
}

extern "C" uint32_t OsGetAlsaPcmStartFrames(const cxOsAlsaPcm *p) {
    if (!p) return 0;
    return p->bufferFrames < uint32_t(kChunkFrames) ? p->bufferFrames : uint32_t(kChunkFrames);
}

extern "C" void OsStartAlsaPcm(cxOsAlsaPcm *p, cxOsAlsaPull pull, cxOsAlsaEnded ended, void *user) {
    if (!p || !pull) return;
    LockForCaller();
    p->pull = pull;
    p->ended = ended;
    p->user = user;
    p->attached = true;
    WakeMixer();
    OsUnlockMutex(g_lock);
}

extern "C" void OsSetAlsaPcmVolume(cxOsAlsaPcm *p, uint32_t volume) {
    if (p) p->volume.store(volume > 64 ? 64 : volume, std::memory_order_relaxed);
}

extern "C" void OsCloseAlsaPcm(cxOsAlsaPcm *p) {
    if (!p) return;
    LockForCaller();
    for (cxOsAlsaPcm **q = &g_pcms; *q; q = &(*q)->next) {
        if (*q == p) {
            *q = p->next;
            break;
        }
    }
    OsUnlockMutex(g_lock);
    // Closing stops a sound card at once; a file PCM writes out what it holds.
    if (p->pcm) g_alsa.pcm_close(p->pcm);
    free(p->scratch);
    delete p;
}
