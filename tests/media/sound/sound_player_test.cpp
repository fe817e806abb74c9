// The sound library inside the real player: declared samples load before
// the main chunk, the options NOSOUND, FORCESOUND, AUDIODEVICE and
// NUMCHANNELS reach the library, and a run plays through alsa-lib's file
// PCM.
#include <gtest/gtest.h>

#include "tests/media/sound/sound_fixture.h"
#include "tests/shell/e2e/player_runner.h"

namespace {

const char *kApplet = R"(
.source "=play.cxs"
.line 1
        GETGLOBAL 0 "playsample"
        LOADK 1 #3
        CALL 0 2 1
.line 2
        GETGLOBAL 0 "waitsampleend"
        LOADK 1 #3
        CALL 0 2 1
        RETURN 0 1
)";

class SoundPlayer : public ::testing::Test {
protected:
    cxtest::TempDir dir;
    std::string applet, wav;
    std::vector<int16_t> tone = cxsound::Sine16(2000, 500, 8000, 0.5, 1);
    void SetUp() override {
        soundtest::PcmFolder(); // ALSA_CONFIG_PATH for the player too
        soundtest::ClearPcmFiles();
        wav = dir.Path("tone.wav");
        ASSERT_TRUE(cxsound::WriteFile(wav, cxsound::Wave16(tone, 1, 8000)));
        applet = dir.Path("play.cxa");
        cxtools::DeclaredItem item;
        item.type = 2; // SAMPLE
        item.id = 3;
        item.name = wav;
        cxe2e::WriteApplet(applet, kApplet, {item});
    }
};

TEST_F(SoundPlayer, DeclaredSamplePlaysOnTheNamedDevice) {
    const cxe2e::RunResult r = cxe2e::RunPlayer({applet, "-AUDIODEVICE", "cxtest", "-QUIET"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<uint8_t> heard = soundtest::PcmData("ch-8000-1-16.wav");
    ASSERT_EQ(heard.size(), tone.size() * 2);
    EXPECT_EQ(memcmp(heard.data(), tone.data(), heard.size()), 0);
}

TEST_F(SoundPlayer, WithoutADeviceSoundIsSilentUnlessForced) {
    cxe2e::RunResult r = cxe2e::RunPlayer({applet, "-AUDIODEVICE", "cx_no_such_device", "-QUIET"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = cxe2e::RunPlayer({applet, "-AUDIODEVICE", "cx_no_such_device", "-FORCESOUND", "-QUIET"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Cannot open audio device!"), std::string::npos) << r.out << r.err;
    r = cxe2e::RunPlayer({applet, "-AUDIODEVICE", "cxtest", "-NOSOUND", "-QUIET"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(soundtest::PcmFiles().empty());
}

// NUMCHANNELS: 0 keeps the 8 channels, a negative count makes the audio
// fail to open when it opens (quietly, unless sound is forced), and what is
// not a whole number up to 1024 ends the run at start-up.
TEST_F(SoundPlayer, NUMCHANNELS) {
    const std::string counted = dir.Path("count.cxa");
    // The audio opens at line 2, after line 1 showed the count.
    cxe2e::WriteApplet(counted, R"(
.source "=count.cxs"
.line 1
        GETGLOBAL 0 "getchannels"
        CALL 0 1 2
        GETGLOBAL 1 "tostring"
        MOVE 2 0
        CALL 1 2 2
        LOADK 0 "CHANNELS="
        CONCAT 0 0 1
)" + cxe2e::ShowString(0) + R"(
.line 2
        GETGLOBAL 0 "loadsample"
        LOADK 1 #4
        LOADK 2 ")" + wav + R"("
        CALL 0 3 1
.line 3
        GETGLOBAL 0 "playsample"
        LOADK 1 #4
        CALL 0 2 1
        GETGLOBAL 0 "waitsampleend"
        LOADK 1 #4
        CALL 0 2 1
        RETURN 0 1
)");
    const struct {
        const char *count;
        bool force;
        int status;
        const char *shown;    // the line 1 shows, or null when the run ends before
        const char *message;  // in the report, or null
        bool heard;
    } rows[] = {
        {"0", false, 0, "CHANNELS=8", nullptr, true},
        {"3", false, 0, "CHANNELS=3", nullptr, true},
        {"1024", false, 0, "CHANNELS=1024", nullptr, true},
        {"-1", false, 0, "CHANNELS=", nullptr, false},
        {"-1", true, 1, "CHANNELS=", "Cannot open audio device!", false},
        {"-2147483648", true, 1, "CHANNELS=", "Cannot open audio device!", false},
        {"1025", false, 1, nullptr, "-NUMCHANNELS 1025: not a whole number up to 1024", false},
        {"abc", false, 1, nullptr, "-NUMCHANNELS abc: not a whole number up to 1024", false},
        {"-2147483649", false, 1, nullptr, "-NUMCHANNELS -2147483649: not a whole number up to 1024", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.count) + (row.force ? " forced" : ""));
        soundtest::ClearPcmFiles();
        std::vector<std::string> args = {counted, "-AUDIODEVICE", "cxtest", "-NUMCHANNELS", row.count, "-QUIET"};
        if (row.force) args.push_back("-FORCESOUND");
        const cxe2e::RunResult r = cxe2e::RunPlayer(args);
        EXPECT_EQ(r.status, row.status) << r.out << r.err;
        const size_t shown = r.out.find("CHANNELS=");
        if (row.shown) {
            EXPECT_NE(r.out.find(row.shown), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(shown, std::string::npos) << r.out;
        }
        if (row.message) {
            const size_t at = r.out.find(row.message);
            EXPECT_NE(at, std::string::npos) << r.out << r.err;
            // Refused when the audio opens: after the script has run a line.
            if (row.shown && at != std::string::npos) {
                EXPECT_LT(shown, at) << r.out;
                EXPECT_NE(r.out.find("count.cxs:2: "), std::string::npos) << r.out;
            }
        }
        EXPECT_EQ(!soundtest::PcmFiles().empty(), row.heard);
    }
}

}  // namespace
