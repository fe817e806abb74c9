// What a sound-loader plug-in tells of a stream, as samples and music take
// it: a plug-in of the test's own answers the format a case gives and
// counts what it is asked for.
#include <gtest/gtest.h>

#include "engine/plugins/plugin_registry.h"
#include "errors/errors.h"
#include "media/sound/sound_stream.h"

namespace {

cxSoundFormat g_format{};
int64_t g_largestRequest = 0;
int g_open = 0;

void *Open(const char *, cxSoundFormat *f) {
    const int32_t subsong = f->subsong;
    const char *adapters = f->adapters;
    *f = g_format;
    f->subsong = subsong;
    f->adapters = adapters;
    ++g_open;
    return &g_format;
}
void Close(void *) { --g_open; }
int Seek(void *, int64_t) { return 0; }
// Delivers nothing: the cases are about what the player asks and keeps.
int Samples(void *, cxStreamRequest *r) {
    if (r->frames > g_largestRequest) g_largestRequest = r->frames;
    r->delivered = 0;
    r->ended = 1;
    return 0;
}

cxPlugin *Plugin() {
    static cxPlugin p = [] {
        cxPlugin q{};
        q.capabilities = CX_CAP_SOUNDLOADER;
        q.name = q.moduleName = "answers";
        q.tag = CX_PLUGIN_RECORD_TAG;
        q.OpenStream = Open;
        q.CloseStream = Close;
        q.SeekStream = Seek;
        q.StreamSamples = Samples;
        return q;
    }();
    return &p;
}

class SoundLoaderAnswers : public ::testing::Test {
  protected:
    void SetUp() override {
        AddCapabilityEntry(Plugin(), CX_CAP_SOUNDLOADER);
        g_format = cxSoundFormat{};
        g_format.channels = 2;
        g_format.bits = 16;
        g_format.rate = 44100;
        g_format.flags = CX_SOUND_SIGNED;
        g_largestRequest = 0;
    }
    void TearDown() override {
        RemoveCapabilityEntry(Plugin(), CX_CAP_SOUNDLOADER);
        EXPECT_EQ(g_open, 0);
    }
};

// The fuzz target of sound loaders found it: LoadSampleData allocated
// frames x frame size as announced, up front, and asked the loader for
// that many frames in one request. 2^29 frames of
// 16-bit stereo are 2 GiB, which no sample holds (sample sizes are 32-bit
// and InsertSample stops at 0x7FFFFFFF bytes); 2^30 + 1 frames weigh
// 0x100000004 bytes, which size_t cuts to 4 on the 32-bit target, where the
// loader then writes 2^30 + 1 frames into 4 bytes. On x86-64 the fuzzer saw
// a 16 GiB allocation filled for 20 s (a time-out). Sound: refused with an
// error before the allocation, the loader never asked for samples.
TEST_F(SoundLoaderAnswers, AHugeFrameCountIsRefusedBeforeAllocating) {
    for (const uint32_t frames : {0x20000000u, 0x40000001u, 0xFFFFFFFFu}) {
        g_format.frames = frames;
        g_largestRequest = 0;
        cxSampleData *d = nullptr;
        uint32_t bytes = 0, rate = 0;
        int32_t code = 0;
        const int err = LoadSampleData("any", "answers", "", &d, &bytes, &rate, &code, nullptr);
        EXPECT_NE(err, 0) << frames;
        EXPECT_EQ(g_largestRequest, 0) << frames;
        FreeSampleData(d);
    }
}

// The fuzz target of sound loaders found it:
// a music's feeding buffer is two halves of rate frames each
// (StartStreamChannel: malloc(size_t(2) * rate * bytesPerFrame)), with the
// rate as the loader told it: 4294967295 Hz asked 32 GiB of the sanitizer's
// allocator on x86-64; on the 32-bit target 2^30 Hz of 16-bit stereo makes
// that product 2^33, which size_t cuts to 0, and the halves are then
// decoded into it. Sound: a rate the engine cannot play is refused when
// the stream opens.
TEST_F(SoundLoaderAnswers, ARateBeyondWhatPlaysIsRefusedAtOpen) {
    for (const uint32_t rate : {0x40000000u, 0xFFFFFFFFu}) {
        g_format.rate = rate;
        g_format.frames = 1000;
        int kind = 0;
        void *source = nullptr;
        const int err = OpenMusicSource("any", "answers", "", 0, &kind, &source, nullptr, nullptr, nullptr);
        EXPECT_NE(err, 0) << rate;
        FreeMusicSource(kind, source);
    }
}

}  // namespace
