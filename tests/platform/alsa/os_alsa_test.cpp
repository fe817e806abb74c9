// The ALSA driver's mixer on alsa-lib's file PCM over the null device: how
// much it pulls at a time, and how far ahead of the clock it writes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/alsa/os_alsa.h"
#include "platform/os_time.h"
#include "tests/shell/test_files.h"

namespace {

double Seconds() {
    cxOsTimeVal t;
    OsGetMonotonicTime(&t);
    return t.seconds + t.microseconds / 1e6;
}

// The device "cxalsa", made once per process (alsa-lib reads its
// configuration once); the recordings go to a scratch folder, removed
// when the process exits.
const std::string &Folder() {
    static const std::string folder = [] {
        const std::string dir = cxtest::ProcessTempDir("cxalsa");
        const std::string conf = dir + "/asound.conf";
        FILE *f = fopen(conf.c_str(), "w");
        if (!f) abort();
        fprintf(f, "pcm.cxalsa { type file; slave { pcm { type null } } file \"%s/out.wav\"; format wav }\n",
                dir.c_str());
        fclose(f);
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
        return dir;
    }();
    return folder;
}

// A source of silence that notes each pull: frames asked and when.
struct Pulls {
    std::vector<int32_t> frames;
    std::vector<double> at;
    std::atomic<int64_t> total{0};
};

int32_t Pull(void *user, void *buffer, int32_t frames, int *ended) {
    auto *p = static_cast<Pulls *>(user);
    memset(buffer, 0, size_t(frames) * 4);
    p->frames.push_back(frames);
    p->at.push_back(Seconds());
    p->total += frames;
    *ended = 0;
    return frames;
}

class AlsaMixer : public ::testing::Test {
protected:
    void SetUp() override {
        Folder();
        if (!OsLoadAlsa()) GTEST_SKIP() << "no libasound";
        OsSetAlsaRealtime(0);
        ASSERT_EQ(StartAlsaMixerThread("cxalsa"), 0);
    }
    void TearDown() override {
        OsStopAlsaMixer();
        OsSetAlsaPacing(1);
        OsFreeAlsaLock();
        unlink((Folder() + "/out.wav").c_str());
    }
};

// Each wake-up of the mixer costs far more than the frames it moves, so it
// moves half a buffer at a time: after the first pull, which fills the
// buffer, no pull asks for less than 50 ms of sound. And it never runs
// more than the buffer (100 ms, what a volume change may wait to be heard)
// ahead of the clock, however late it wakes.
TEST_F(AlsaMixer, PullsHalfABufferAtATimeAndStaysWithinOneBufferOfTheClock) {
    constexpr double kPace = 4;
    constexpr int32_t kRate = 48000, kBuffer = kRate / 10, kHalf = kBuffer / 2;
    OsSetAlsaPacing(kPace);
    const cxOsAlsaFormat format{16, 4, 2, CX_ALSA_SIGNED};
    cxOsAlsaPcm *pcm = nullptr;
    ASSERT_EQ(OsOpenAlsaPcm(&format, kRate, &pcm), 0);
    EXPECT_LE(OsGetAlsaPcmStartFrames(pcm), uint32_t(kBuffer));
    Pulls pulls;
    const double start = Seconds();
    OsStartAlsaPcm(pcm, Pull, nullptr, &pulls);
    // Two seconds of sound, half a second at the pace.
    while (pulls.total.load() < 2 * kRate && Seconds() - start < 30) usleep(5000);
    OsCloseAlsaPcm(pcm);  // no pull after this
    ASSERT_GE(pulls.total.load(), 2 * kRate);

    ASSERT_FALSE(pulls.frames.empty());
    EXPECT_LE(pulls.frames[0], kBuffer);
    int64_t written = 0;
    for (size_t i = 0; i < pulls.frames.size(); i++) {
        if (i > 0) {
            EXPECT_GE(pulls.frames[i], kHalf) << "pull " << i;
        }
        written += pulls.frames[i];
        const double heard = (pulls.at[i] - start) * kPace * kRate;
        EXPECT_LE(double(written), heard + kBuffer + 1) << "pull " << i << " runs ahead of the clock";
    }
    // About 40 pulls for the two seconds, not 80. (Pulls after those came
    // while this thread, busy elsewhere, was late to stop the sound.)
    size_t twoSeconds = 0;
    for (int64_t sum = 0; twoSeconds < pulls.frames.size() && sum < 2 * kRate; twoSeconds++)
        sum += pulls.frames[twoSeconds];
    EXPECT_LE(twoSeconds, size_t(1 + 2 * kRate / kHalf));
}

}  // namespace
