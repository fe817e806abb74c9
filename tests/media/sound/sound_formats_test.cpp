// Sound streams: recognising files, parsing 8SVX, 16SV and WAVE, decoding
// them (against sox), seeking, custom streams and the stream attributes.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/plugins/plugin_registry.h"
#include "errors/errors.h"
#include "media/sound/sound_stream.h"
#include "tests/media/sound/sound_test_support.h"

namespace {

using cxsound::Bytes;
using soundtest::DecodeAll;
using soundtest::MemoryFile;

struct Opened {
    cxSoundStream *s = nullptr;
    int err = 0;
    // The streaming flag defaults to 0; the tests that check positions and attributes, and those
    // that check recognition, pass 1. The destructor calls CloseSoundStream even when the open
    // failed and s is still null.
    explicit Opened(const std::string &name, int streaming = 0) { err = OpenSoundFile(name.c_str(), "", "", 0, streaming, &s, nullptr); }
    ~Opened() { CloseSoundStream(s); }
};

// A module with one sample of 64 bytes of value 10, one pattern and an order of just that pattern;
// recognition expects it as CX_SST_MODULE named "Protracker", and LoadSampleData refuses it as a
// sample.
Bytes ModuleBytes() {
    cxsound::ModuleLayout m;
    m.samples.push_back({"s", std::vector<int8_t>(64, 10), 0, 64, 0, 2});
    m.patterns.resize(1);
    m.order = {0};
    return cxsound::MakeModule(m);
}

// b is taken by value, so a case built with it changes one header byte of a copy and leaves the
// shared source, such as mono8, intact.
Bytes WithByte(Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
}

// Builds a RIFF WAVE from raw chunks (id + payload each).
Bytes Riff(const std::vector<std::pair<std::string, Bytes>> &chunks) {
    // The RIFF size field stays zero; the case at the highest rate still expects such a file to
    // open, so recognition here goes by the chunks that follow.
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto &[id, data] : chunks) {
        b.insert(b.end(), id.begin(), id.end());
        const uint32_t n = uint32_t(data.size());
        // Chunk sizes are little-endian, low byte first: a payload of 5 bytes gives 05 00 00 00.
        for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(n >> s));
        b.insert(b.end(), data.begin(), data.end());
        // An odd payload gets a zero pad byte that its size does not count, so Bytes(9) is written
        // as the size 9, nine bytes and then a 0.
        if (n & 1) b.push_back(0);
    }
    return b;
}

// Only the format tag, channel count, rate and bits per sample are set; bytes 8 to 13 stay zero. A
// size of 20 leaves four extra zero bytes, which gives the "fmt of 20" case its fmt chunk of the
// wrong length.
Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t size = 16) {
    Bytes f(size, 0);
    f[0] = uint8_t(tag), f[1] = uint8_t(tag >> 8);
    f[2] = uint8_t(channels), f[3] = uint8_t(channels >> 8);
    for (int i = 0; i < 4; i++) f[4 + i] = uint8_t(rate >> (8 * i));
    f[14] = uint8_t(bits), f[15] = uint8_t(bits >> 8);
    return f;
}

// Every case is written to the same name, "sound.x", so the extension gives no hint and only the
// content decides the format.
TEST(SoundFormats, RecognitionByContent) {
    const Bytes mono8 = cxsound::Make8SVX({1, 2, 3, 4}, 8000, false);
    const Bytes stereo16 = cxsound::Make16SV({1, -1, 2, -2}, 11025, true);
    const Bytes wave = cxsound::Wave16({5, -5, 6, -6}, 2, 22050);
    Bytes shortMk(1083, 0);
    memcpy(shortMk.data() + 1076, "M.K.", 4); // no module: too short for the mark at 1080
    // A case with err 0 must open with exactly the listed type, channels, bits, flags and format
    // name; any other err must leave no stream behind.
    struct Case {
        const char *what;
        Bytes bytes;
        int err;
        uint32_t type, channels, bits, flags;
        const char *name;
    } cases[] = {
        {"8SVX", mono8, 0, CX_SST_8SVX, 1, 8, 0, "IFF 8SVX"},
        {"16SV stereo", stereo16, 0, CX_SST_16SV, 2, 16, 3, "IFF 16SV"},
        {"WAVE", wave, 0, CX_SST_WAVE, 2, 16, 2, "RIFF WAVE"},
        {"module", ModuleBytes(), 0, CX_SST_MODULE, 2, 16, 2, "Protracker"},
        {"short with the mark", shortMk, ERR_OPENSOUND2, 0, 0, 0, 0, nullptr},
        {"text", Bytes(2000, 'x'), ERR_OPENSOUND2, 0, 0, 0, 0, nullptr},
        {"compressed 8SVX", WithByte(mono8, 35, 1), ERR_OPENSOUND2, 0, 0, 0, 0, nullptr},
        {"voice header of 19", WithByte(mono8, 19, 19), ERR_OPENSOUND2, 0, 0, 0, 0, nullptr},
        {"float WAVE", Riff({{"fmt ", Fmt(3, 1, 8000, 32)}, {"data", Bytes(8)}}), ERR_OPENSOUND2, 0, 0, 0, 0, nullptr},
        {"24-bit WAVE", Riff({{"fmt ", Fmt(1, 1, 8000, 24)}, {"data", Bytes(9)}}), ERR_OPENSOUND2, 0, 0, 0, 0, nullptr},
        {"fmt of 20", Riff({{"fmt ", Fmt(1, 1, 8000, 8, 20)}, {"data", Bytes(9)}}), ERR_OPENSOUND2, 0, 0, 0, 0, nullptr},
        {"data before fmt", Riff({{"data", Bytes(9)}, {"fmt ", Fmt(1, 1, 8000, 8)}}), ERR_OPENSOUND2, 0, 0, 0, 0, nullptr},
        {"no BODY", Bytes(mono8.begin(), mono8.begin() + 44), ERR_OPENSOUND2, 0, 0, 0, 0, nullptr},
        // Rates: none at all, or one that would have music reserve
        // gigabytes for its two one-second halves.
        {"8SVX of rate 0", cxsound::Make8SVX({1, 2}, 0, false), ERR_OPENSOUND2, 0, 0, 0, 0, nullptr},
        {"16SV of rate 0", cxsound::Make16SV({1, 2}, 0, false), ERR_OPENSOUND2, 0, 0, 0, 0, nullptr},
        {"WAVE of rate 0", Riff({{"fmt ", Fmt(1, 1, 0, 8)}, {"data", Bytes(8)}}), ERR_OPENSOUND2, 0, 0, 0, 0, nullptr},
        {"WAVE of rate 2^32-1", Riff({{"fmt ", Fmt(1, 2, 0xFFFFFFFFu, 16)}, {"data", Bytes(1000)}}), ERR_OPENSOUND2,
         0, 0, 0, 0, nullptr},
        {"WAVE above the highest rate", Riff({{"fmt ", Fmt(1, 1, CX_SND_MAX_RATE + 1, 8)}, {"data", Bytes(8)}}),
         ERR_OPENSOUND2, 0, 0, 0, 0, nullptr},
        {"WAVE at the highest rate", Riff({{"fmt ", Fmt(1, 1, CX_SND_MAX_RATE, 8)}, {"data", Bytes(8)}}), 0,
         CX_SST_WAVE, 1, 8, 0, "RIFF WAVE"},
    };
    cxtest::TempDir dir;
    for (const Case &c : cases) {
        const std::string path = dir.Path("sound.x");
        cxtest::WriteBytes(path, c.bytes);
        // Clearing the detail first means the check below sees the path set by this case's
        // failure, not one left over from an earlier case.
        SetErrorDetail("");
        Opened o(path, 1);
        ASSERT_EQ(o.err, c.err) << c.what;
        if (c.err) {
            EXPECT_EQ(o.s, nullptr) << c.what;
            EXPECT_EQ(GetErrorDetail(), path) << c.what; // the message names the file
            continue;
        }
        EXPECT_EQ(o.s->type, c.type) << c.what;
        EXPECT_EQ(o.s->channels, c.channels) << c.what;
        EXPECT_EQ(o.s->bits, c.bits) << c.what;
        EXPECT_EQ(o.s->flags, c.flags) << c.what;
        EXPECT_STREQ(GetStreamFormatName(o.s), c.name) << c.what;
    }
    // A file that does not exist fails with ERR_READFILE, not the content error ERR_OPENSOUND2,
    // and the detail still names the path.
    SetErrorDetail("");
    Opened missing(dir.Path("missing.wav"));
    EXPECT_EQ(missing.err, ERR_READFILE);
    EXPECT_EQ(GetErrorDetail(), dir.Path("missing.wav"));
}

// Debian's games carry an XM module named ".mod": no "M.K." mark, so no
// module, whatever its name says.
TEST(SoundFormats, AnXmNamedModIsNoModule) {
    const std::string xm = "/usr/share/games/tecnoballz/musics/area1-game2.mod";
    // A read that returns nothing counts as the package being absent.
    if (cxtest::ReadBytes(xm).empty()) GTEST_SKIP() << "tecnoballz-data is not installed";
    SetErrorDetail("");
    Opened o(xm, 1);
    EXPECT_EQ(o.err, ERR_OPENSOUND2);
    EXPECT_EQ(GetErrorDetail(), xm);
    const char *name = nullptr;
    // Probing does not fail on this file: it answers 0 and names the format "Unknown".
    EXPECT_EQ(ProbeMusicFormat(xm.c_str(), "", "", &name), 0);
    EXPECT_STREQ(name, "Unknown");
}

// Each row gives bits, channels and flags, then the expected code and bytes per frame. The frame
// size is bits/8 times channels, so 16-bit stereo gives 4. Flags of 2 move 8-bit sounds to codes 2
// and 3, while 16-bit with flags 3 stays at code 4. 24-bit has no code, -1, and no frame size, 0.
TEST(SoundFormats, FormatCodesAndFrameSizes) {
    struct {
        uint32_t bits, channels, flags;
        int code;
        uint32_t bytes;
    } rows[] = {{8, 1, 0, 0, 1}, {8, 2, 0, 1, 2}, {8, 1, 2, 2, 1}, {8, 2, 2, 3, 2},
                {16, 1, 0, 4, 2}, {16, 2, 0, 5, 4}, {16, 1, 3, 4, 2}, {24, 1, 2, -1, 0}};
    for (const auto &r : rows) {
        EXPECT_EQ(GetSampleFormatCode(r.bits, r.channels, r.flags), r.code) << r.bits << "/" << r.channels;
        EXPECT_EQ(GetBytesPerFrame(r.code), r.bytes);
    }
    // Code 6 lies past the known codes and also yields 0.
    EXPECT_EQ(GetBytesPerFrame(6), 0u);
}

// What the built-in decoders deliver equals sox's raw output of the file.
TEST(SoundFormats, DecodingMatchesSox) {
    if (!soundtest::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
    cxtest::TempDir dir;
    struct {
        const char *file, *make, *raw;
    } cases[] = {
        {"m.8svx", "-r 11025 -c 1 -b 8", "-e unsigned-integer -b 8"},
        {"s.8svx", "-r 11025 -c 2 -b 8", "-e unsigned-integer -b 8"},
        {"u8.wav", "-r 8000 -c 1 -b 8 -e unsigned-integer", "-e unsigned-integer -b 8"},
        {"s16.wav", "-r 22050 -c 2 -b 16 -e signed-integer", "-e signed-integer -b 16 -L"},
    };
    for (const auto &c : cases) {
        const std::string file = dir.Path(c.file), raw = dir.Path("out.raw");
        // sox makes 0.37 s of two mixed sines at the row's rate, channels and size; its messages
        // are discarded.
        ASSERT_EQ(soundtest::Run("sox -n " + std::string(c.make) + " " + file +
                                 " synth 0.37 sine 300 sine 770 2>/dev/null"),
                  0)
            << c.file;
        // The same file is converted to headerless raw in the layout the decoder delivers:
        // unsigned 8-bit for 8SVX and 8-bit WAVE, and signed little-endian 16-bit for the 16-bit
        // WAVE.
        ASSERT_EQ(soundtest::Run("sox " + file + " -t raw " + c.raw + " " + raw), 0);
        Opened o(file);
        ASSERT_EQ(o.err, 0) << c.file;
        const std::vector<uint8_t> got = DecodeAll(o.s);
        const cxtest::Bytes want = cxtest::ReadBytes(raw);
        // The sizes are compared first so that std::equal cannot read past the end of want.
        ASSERT_EQ(got.size(), want.size()) << c.file;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << c.file;
    }
}

TEST(SoundFormats, IffBodiesAreDeinterleavedAndShifted) {
    // left 0 1 2, right -1 -2 -3
    MemoryFile f(cxsound::Make8SVX({0, -1, 1, -2, 2, -3}, 8000, true));
    Opened o(f.name);
    ASSERT_EQ(o.err, 0);
    EXPECT_EQ(o.s->length, 3u);
    // The output is interleaved left, right, with 128 added to each signed byte: 0 becomes 128, -1
    // becomes 127 and 1 becomes 129.
    EXPECT_EQ(DecodeAll(o.s), (std::vector<uint8_t>{128, 127, 129, 126, 130, 125}));

    MemoryFile g(cxsound::Make16SV({0x0102, 0x0304, 0x0506, 0x0708}, 8000, true));
    Opened p(g.name);
    ASSERT_EQ(p.err, 0);
    // 0x0102 comes out as the bytes 1, 2.
    EXPECT_EQ(DecodeAll(p.s), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8})); // words kept big-endian
}

TEST(SoundFormats, ChunkSizesComeFromTheFileSafely) {
    // An odd chunk before the data is followed by its pad byte.
    const Bytes pcm = {10, 20, 30, 40};
    // A LIST chunk of 5 bytes, odd, comes before the data, so the parser must step over its pad
    // byte to find the PCM.
    MemoryFile odd(cxsound::MakeWave(pcm, 8, 1, 8000, "LIST", {1, 2, 3, 4, 5}));
    Opened a(odd.name);
    ASSERT_EQ(a.err, 0);
    EXPECT_EQ(DecodeAll(a.s), std::vector<uint8_t>(pcm.begin(), pcm.end()));

    Bytes iff = cxsound::Make8SVX({1, 2, 3, 4}, 8000, false);
    // An odd annotation between the header and the body.
    const Bytes anno = {'A', 'N', 'N', 'O', 0, 0, 0, 3, 'a', 'b', 'c', 0};
    // Offset 40 is where the existing comment places the gap between the header and the body. IFF
    // sizes are big-endian, so 0 0 0 3 is three bytes, followed by one pad byte.
    iff.insert(iff.begin() + 40, anno.begin(), anno.end());
    MemoryFile annotated(iff);
    Opened b(annotated.name);
    ASSERT_EQ(b.err, 0);
    // The samples 1 to 4 come out shifted by 128.
    EXPECT_EQ(DecodeAll(b.s), (std::vector<uint8_t>{129, 130, 131, 132}));

    // A body that claims more than the file holds gives what is there.
    Bytes cut = cxsound::Make8SVX(std::vector<int8_t>(100, 5), 8000, false);
    // Cutting 60 bytes from the end leaves 40 of the 100 body bytes declared, and the stream
    // length follows what is there.
    cut.resize(cut.size() - 60);
    MemoryFile shortBody(cut);
    Opened c(shortBody.name);
    ASSERT_EQ(c.err, 0);
    EXPECT_EQ(c.s->length, 40u);
    EXPECT_EQ(DecodeAll(c.s).size(), 40u);

    // A chunk of 2^32-1 bytes before the body ends the parse.
    Bytes huge = cxsound::Make8SVX({1, 2}, 8000, false);
    // A JUNK chunk of 0xFFFFFFFF bytes: its size plus its 8-byte header wraps a 32-bit offset, and
    // the open must fail with ERR_OPENSOUND2 rather than go on parsing.
    const Bytes big = {'J', 'U', 'N', 'K', 0xFF, 0xFF, 0xFF, 0xFF};
    huge.insert(huge.begin() + 40, big.begin(), big.end());
    MemoryFile junk(huge);
    // The temporary Opened closes its stream at the end of this statement.
    EXPECT_EQ(Opened(junk.name).err, ERR_OPENSOUND2);
}

TEST(SoundFormats, SixChannelWaveOpensAsMonoOfItsFirstChannel) {
    Bytes pcm;
    for (int f = 0; f < 3; f++)
        for (int c = 0; c < 6; c++) {
            // Frame f, channel c holds f*100+c, so channel 0 reads 0, 100, 200.
            const int16_t v = int16_t(f * 100 + c);
            pcm.push_back(uint8_t(v));
            pcm.push_back(uint8_t(v >> 8));
        }
    MemoryFile w(cxsound::MakeWave(pcm, 16, 6, 8000));
    Opened o(w.name);
    ASSERT_EQ(o.err, 0);
    EXPECT_EQ(o.s->channels, 1u);
    // The frame stride stays 6 channels × 2 bytes = 12, while only the first channel is decoded,
    // as 16-bit mono.
    EXPECT_EQ(o.s->bytesPerFrame, 12u);
    EXPECT_EQ(o.s->length, 3u);
    EXPECT_EQ(o.s->formatCode, CX_SMP_MONO16);
    EXPECT_EQ(DecodeAll(o.s), (std::vector<uint8_t>{0, 0, 100, 0, 200, 0}));
}

TEST(SoundFormats, SeekingAndPositions) {
    // 88200 values over 2 channels make 44100 frames, one second at 44100 Hz.
    MemoryFile w(cxsound::Wave16(std::vector<int16_t>(44100 * 2, 1), 2, 44100));
    Opened o(w.name, 1);
    ASSERT_EQ(o.err, 0);
    SeekSoundStream(o.s, 22050);
    EXPECT_EQ(o.s->position, 22050u);
    // 22050 frames at 44100 Hz are 500 ms.
    EXPECT_EQ(GetStreamPositionMs(o.s), 500u);
    // Past the end: the place stays, the time follows the request.
    SeekSoundStream(o.s, 44100 * 3);
    EXPECT_EQ(o.s->position, 22050u);
    EXPECT_EQ(GetStreamPositionMs(o.s), 3000u);
    // A looping music tells its place in the current pass.
    SeekSoundStream(o.s, 0);
    // Setting the start time 2.5 s back puts the clock position at 2500 ms, which taken modulo the
    // 1000 ms duration gives 500 ms; the bound of 600 leaves room for time passing during the
    // test.
    o.s->playStartUs.store(int64_t(soundtest::NowUs()) - 2500000);
    const uint32_t at = GetStreamPositionMs(o.s);
    EXPECT_GE(at, 500u);
    EXPECT_LT(at, 600u);
    EXPECT_EQ(GetMusicAttribute(CX_MATTR_DURATION, CX_MUSIC_STREAM, o.s, nullptr), 1000);
    EXPECT_EQ(GetMusicAttribute(CX_MATTR_BITRATE, CX_MUSIC_STREAM, o.s, nullptr), 1384);
    EXPECT_EQ(GetMusicAttribute(CX_MATTR_RATE, CX_MUSIC_STREAM, o.s, nullptr), 44100);

    // No data: no duration to take the place modulo.
    MemoryFile empty(cxsound::Wave16({}, 1, 8000));
    Opened e(empty.name, 1);
    ASSERT_EQ(e.err, 0);
    // With a duration of 0 no modulo is taken, so the position is the full 1.5 s or more.
    e.s->playStartUs.store(int64_t(soundtest::NowUs()) - 1500000);
    EXPECT_GE(GetStreamPositionMs(e.s), 1500u);
    EXPECT_EQ(GetMusicAttribute(CX_MATTR_DURATION, CX_MUSIC_STREAM, e.s, nullptr), 0);
}

TEST(SoundFormats, CustomStreamsDeliverTheirBlocksThenSilence) {
    int kind = 0;
    cxSoundStream *s = nullptr;
    // The stream reports itself as a music stream through kind.
    ASSERT_EQ(CreateCustomStream(nullptr, 8000, CX_SMP_MONO8S, &kind, &s), 0);
    EXPECT_EQ(kind, CX_MUSIC_STREAM);
    std::vector<uint8_t> out(6, 0);
    int ended = 0;
    EXPECT_EQ(DecodeSoundStream(s, out.data(), 6, &ended), 6u);
    // With nothing queued, a request is still filled in full, with 128 in every byte, and the
    // stream does not end.
    EXPECT_EQ(out, std::vector<uint8_t>(6, 128));
    EXPECT_EQ(ended, 0);
    // Blocks are allocated with malloc and are never freed by the test once queued.
    auto block = [](std::initializer_list<uint8_t> v) {
        auto *p = static_cast<uint8_t *>(malloc(v.size()));
        std::copy(v.begin(), v.end(), p);
        return p;
    };
    ASSERT_EQ(QueueCustomBlock(s, block({1, 2, 3}), 3), 0);
    ASSERT_EQ(QueueCustomBlock(s, block({4, 5}), 2), 0);
    // Three frames plus two frames make 5 frames waiting.
    EXPECT_EQ(GetUnconsumedFrames(s), 5u);
    EXPECT_EQ(DecodeSoundStream(s, out.data(), 4, &ended), 4u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    // A null block of length 0 marks the end of the stream.
    ASSERT_EQ(QueueCustomBlock(s, nullptr, 0), 0); // the end
    // Four frames are asked for and only one is left, so 1 comes back and ended is set.
    EXPECT_EQ(DecodeSoundStream(s, out.data(), 4, &ended), 1u);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(ended, 1);
    CloseSoundStream(s);

    ASSERT_EQ(CreateCustomStream(nullptr, 8000, CX_SMP_STEREO16, &kind, &s), 0);
    // The buffer is filled with 7 first, so the zeros show what decoding wrote: 2 frames of 4
    // bytes each of 16-bit stereo silence.
    std::vector<uint8_t> wide(8, 7);
    EXPECT_EQ(DecodeSoundStream(s, wide.data(), 2, &ended), 2u);
    EXPECT_EQ(wide, std::vector<uint8_t>(8, 0));
    EXPECT_STREQ(GetStreamFormatName(s), "Custom stream");
    // A custom stream has no duration and reports -1.
    EXPECT_EQ(GetMusicAttribute(CX_MATTR_DURATION, CX_MUSIC_STREAM, s, nullptr), -1);
    CloseSoundStream(s);
}

TEST(SoundFormats, SamplesLoadWholeAndModulesDoNot) {
    MemoryFile mod(ModuleBytes());
    cxSampleData *d = nullptr;
    EXPECT_EQ(LoadSampleData(mod.name, "", "", &d, nullptr, nullptr, nullptr, nullptr), ERR_STREAMASSAMPLE);
    EXPECT_EQ(IsSampleFile(mod.name, "", ""), 0);
    MemoryFile w(cxsound::MakeWave({1, 2, 3}, 8, 1, 8000));
    uint32_t bytes = 0, rate = 0;
    int32_t code = -1;
    // Three bytes of 8-bit mono give 3 bytes at 8000 Hz as unsigned mono.
    ASSERT_EQ(LoadSampleData(w.name, "", "", &d, &bytes, &rate, &code, nullptr), 0);
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(rate, 8000u);
    EXPECT_EQ(code, CX_SMP_MONO8U);
    FreeSampleData(d);
    // A loader list without "inbuilt" leaves the built-in formats out.
    EXPECT_EQ(LoadSampleData(w.name, "someplugin", "", &d, nullptr, nullptr, nullptr, nullptr), ERR_OPENSOUND2);

    // No sound at all: an empty data chunk, or less than one frame.
    for (const Bytes &empty : {Riff({{"fmt ", Fmt(1, 1, 8000, 8)}, {"data", Bytes()}}),
                               Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", Bytes(1)}})}) {
        // Neither case holds a single frame: the data chunk is empty, or holds one byte where a
        // 16-bit frame needs two. Loading fails with ERR_EMPTYOBJ.
        MemoryFile e(empty);
        EXPECT_EQ(LoadSampleData(e.name, "", "", &d, nullptr, nullptr, nullptr, nullptr), ERR_EMPTYOBJ);
        EXPECT_EQ(IsSampleFile(e.name, "", ""), 0) << "IsSample says what LoadSample does";
    }

    auto *pcm = static_cast<uint8_t *>(malloc(4));
    pcm[0] = 0, pcm[1] = 0x80, pcm[2] = 0x7F, pcm[3] = 0xFF; // signed 8-bit stereo
    int32_t wrapped = -1;
    // Four bytes of stereo are 2 frames. Flipping the top bit turns signed into unsigned: 0
    // becomes 128, 0x80 becomes 0, 0x7F becomes 255 and 0xFF becomes 127.
    ASSERT_EQ(WrapSampleData(pcm, 2, 8000, CX_SMP_STEREO8S, &d, &wrapped), 0);
    EXPECT_EQ(wrapped, CX_SMP_STEREO8U);
    EXPECT_EQ(d->buffer[0], 128);
    EXPECT_EQ(d->buffer[1], 0);
    EXPECT_EQ(d->buffer[2], 255);
    EXPECT_EQ(d->buffer[3], 127);
    FreeSampleData(d);
}

// A sound-loader plug-in whose format record says what the test asks: it
// delivers at most 16 frames of zeros, whatever it was asked for.
cxSoundFormat g_fakeFormat{};
// Open and close counts let each case check that every stream opened was closed.
int g_fakeOpen = 0, g_fakeClosed = 0;
// The case's format replaces the caller's record, but the caller's adapters pointer is put back;
// the address of g_fakeFormat serves as the stream handle.
void *FakeOpenStream(const char *, cxSoundFormat *f) {
    ++g_fakeOpen;
    const char *adapters = f->adapters;
    *f = g_fakeFormat;
    f->adapters = adapters;
    return &g_fakeFormat;
}
void FakeCloseStream(void *) { ++g_fakeClosed; }
int FakeStreamSamples(void *, cxStreamRequest *r) {
    // At most 16 frames are delivered per request, zeroed at 4 bytes a frame.
    const int32_t n = r->frames < 16 ? r->frames : 16;
    memset(r->buffer, 0, size_t(n) * 4);
    r->delivered = n;
    return 0;
}

// What a plug-in reports is checked as a file's header is: rates, sample
// sizes and a frame count whose bytes would wrap a 32-bit size.
TEST(SoundFormats, PluginFormatsAreCheckedLikeFiles) {
    cxPlugin p{};
    p.name = p.moduleName = "fakesound";
    p.capabilities = CX_CAP_SOUNDLOADER;
    p.OpenStream = FakeOpenStream;
    p.CloseStream = FakeCloseStream;
    p.StreamSamples = FakeStreamSamples;
    // The plug-in stays registered for all the cases and is removed after the loop.
    ASSERT_EQ(AddCapabilityEntry(&p, CX_CAP_SOUNDLOADER), 0);
    struct Case {
        const char *what;
        cxSoundFormat f;
        int load;  // LoadSampleData's answer
    } cases[] = {
        {"16 frames", {16, 2, 16, 8000, 0, 0, 0, nullptr, 0}, 0},
        {"2^30 + 1 frames of 16-bit stereo", {(1u << 30) + 1, 2, 16, 8000, 0, 0, 0, nullptr, 0}, ERR_MEM},
        {"2^31 frames of 8-bit mono", {1u << 31, 1, 8, 8000, 0, 0, 0, nullptr, 0}, ERR_MEM},
        {"no frames", {0, 1, 8, 8000, 0, 0, 0, nullptr, 0}, ERR_EMPTYOBJ},
        {"24-bit", {16, 1, 24, 8000, 0, 0, 0, nullptr, 0}, ERR_8OR16BITONLY},
        {"rate 0", {16, 1, 8, 0, 0, 0, 0, nullptr, 0}, ERR_OPENSOUND2},
        {"rate 2^32-1", {16, 2, 16, 0xFFFFFFFFu, 0, 0, 0, nullptr, 0}, ERR_OPENSOUND2},
    };
    // A file no built-in format takes, once the plug-in's stream is refused.
    MemoryFile text(Bytes(2000, 'x'));
    // (2^30+1) frames × 4 bytes is 0x100000004, which wraps to 4 in 32 bits; 2^31 frames × 1 byte
    // is 2^31. Both are expected to fail with ERR_MEM.
    for (const Case &c : cases) {
        g_fakeFormat = c.f;
        g_fakeOpen = g_fakeClosed = 0;
        cxSampleData *d = nullptr;
        // The file of 'x' bytes is taken by no built-in format, so the plug-in's stream decides
        // the answer.
        EXPECT_EQ(LoadSampleData(text.name, "", "", &d, nullptr, nullptr, nullptr, nullptr), c.load) << c.what;
        if (d) {
            // Only the 16-frame case loads, and its sample keeps the 16 frames delivered.
            EXPECT_EQ(d->frames, 16u) << c.what;
        }
        FreeSampleData(d);
        // IsSampleFile must agree with LoadSampleData on every case.
        EXPECT_EQ(IsSampleFile(text.name, "", ""), c.load == 0) << c.what;
        EXPECT_EQ(g_fakeClosed, g_fakeOpen) << c.what << ": every stream opened is closed";
    }
    RemoveCapabilityEntry(&p, CX_CAP_SOUNDLOADER);
}

}  // namespace
