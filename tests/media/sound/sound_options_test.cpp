// Option tables of the sample commands with values no script means: NaN,
// the infinities, numbers beyond any count, wrong types. The commands
// answer with an error or a result, and keep nothing they allocated.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "display/events/dispatcher.h"
#include "display/events/event_sources.h"
#include "errors/errors.h"
#include "tests/media/sound/sound_fixture.h"

namespace soundtest {
namespace {

class SoundOptions : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        std::vector<int> v(64);
        for (size_t i = 0; i < v.size(); ++i) v[i] = int(i * 3) - 96;
        ASSERT_EQ(MakeSample(1, v, 8000, 0), 0);
        ASSERT_EQ(MakeSample(2, v, 8000, 0), 0);
    }
};

// MixSample converted them to 64-bit counts and positions unchecked (the
// option-table fuzz target found -inf as "threshold"): NaN passed the range
// checks and mixed as if it were 0. Now NaN and the infinities are refused;
// huge finite values mix to what they mean.
TEST_F(SoundOptions, MixSampleRefusesValuesThatAreNoNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = HUGE_VAL;
    for (const char *key : {"pitch", "offset", "threshold", "length", "scale"})
        for (const double v : {nan, inf, -inf})
            EXPECT_EQ(Cmd("MixSample", {3, 100, 8000, 0, 1, T({{key, v}})}),
                      std::string(key) == "offset" && v < 0 ? ERR_SMPRANGE : ERR_WRONGUSAGE)
                << key << " " << v;
    for (const char *key : {"pitch", "offset", "threshold", "length", "scale"})
        for (const double v : {1e300, 9.3e18, -9.3e18, 4294967296.0}) {
            const int err = Cmd("MixSample", {3, 100, 8000, 0, 1, T({{key, v}, {"loop", 1}})});
            EXPECT_TRUE(err == 0 || err == ERR_WRONGUSAGE || err == ERR_SMPRANGE) << key << " " << v << ": " << err;
        }
}

// InsertSample made its new buffer before it read the options: an option
// of the wrong type raised the script error and the buffer was lost (the
// option-table fuzz target found it; the sanitizers' leak check shows it).
TEST_F(SoundOptions, InsertSampleKeepsNothingWhenAnOptionIsWrong) {
    for (const char *key : {"start", "end", "offset"})
        EXPECT_NE(Cmd("InsertSample", {1, 2, 0, 0, T({{key, "many"}})}), 0) << key;
    // Sample 2 is as it was.
    ASSERT_EQ(Cmd("GetSampleData", {2}), 0);
    EXPECT_EQ(lua_tonumber(L, 2), 64);
}

// Volumes, pannings and pass counts of NaN were converted to integers
// unchecked (the option-table fuzz target found "volume" in PlaySample's
// table): they are refused, in tables and as arguments.
TEST_F(SoundOptions, LevelsAndPassesOfNaNAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ASSERT_EQ(Cmd("SaveSample", {1, PcmFolder() + "/music.wav"}), 0);
    ASSERT_EQ(Cmd("OpenMusic", {1, PcmFolder() + "/music.wav"}), 0);
    EXPECT_EQ(Cmd("PlaySample", {1, T({{"volume", nan}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Cmd("PlaySample", {1, T({{"panning", nan}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Cmd("PlaySample", {1, nan}), ERR_WRONGUSAGE);
    EXPECT_EQ(Cmd("SetVolume", {1, nan}), ERR_WRONGUSAGE);
    EXPECT_EQ(Cmd("SetPanning", {1, nan}), ERR_WRONGUSAGE);
    EXPECT_EQ(Cmd("PlayMusic", {1, T({{"volume", nan}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Cmd("PlayMusic", {1, nan}), ERR_WRONGUSAGE);
    EXPECT_EQ(Cmd("SetMusicVolume", {1, nan}), ERR_WRONGUSAGE);
    // Numbers still play.
    EXPECT_EQ(Cmd("PlaySample", {1, T({{"volume", 20}, {"panning", 1e300}})}), 0);
    EXPECT_EQ(Cmd("SetMusicVolume", {1, -5}), 0);
}

// CreateSample's values and options: a value of NaN passed the range
// check and was converted unchecked (the option-table fuzz target found
// it); an option of the wrong type for a memory block raised its script
// error after the sample's buffer was made, which was then lost.
TEST_F(SoundOptions, CreateSampleRefusesNaNAndKeepsNothingOnAWrongOption) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const int format : {0, 1})
        EXPECT_EQ(Call("CreateSample", [&] {
                      lua_pushnumber(L, 3);
                      lua_newtable(L);
                      lua_pushnumber(L, nan);
                      lua_rawseti(L, -2, 0);
                      lua_pushnumber(L, 8000);
                      lua_pushnumber(L, format);
                  }),
                  ERR_SMPRANGE)
            << format;
    // Counts and positions of NaN, as arguments.
    EXPECT_EQ(Cmd("CreateSample", {3, T({{"source", "memory"}, {"id", 1}}), 8000, 0, nan}), ERR_WRONGUSAGE);
    EXPECT_EQ(Cmd("MixSample", {3, nan, 8000, 0, 1, T({})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Cmd("InsertSample", {1, 2, nan}), ERR_WRONGUSAGE);
    EXPECT_EQ(Cmd("InsertSample", {1, 2, 0, nan}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("AllocMem", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushnumber(L, 16);
              }),
              0);
    EXPECT_NE(Cmd("CreateSample", {3, T({{"source", "memory"}, {"id", 1}, {"offset", "far"}}), 8000, 0, 4}), 0);
}

// FillMusicBuffer's count of NaN passed its range check the same way.
TEST_F(SoundOptions, FillMusicBufferRefusesACountOfNaN) {
    static int result = -1;
    lua_CFunction handler = [](lua_State *L) -> int {
        lua_pushstring(L, "fillmusicbuffer");
        lua_gettable(L, LUA_GLOBALSINDEX);
        lua_pushnumber(L, 1);
        lua_pushstring(L, "mute");
        lua_pushnumber(L, std::numeric_limits<double>::quiet_NaN());
        result = lua_pcall(L, 3, 0, 0);
        return 0;
    };
    ASSERT_EQ(Call("InstallEventHandler",
                   [&] {
                       lua_newtable(L);
                       lua_pushstring(L, "fillmusicbuffer");
                       lua_pushcfunction(L, handler);
                       lua_settable(L, -3);
                   }),
              0);
    ASSERT_EQ(Cmd("CreateMusic", {1, 8000, 0}), 0);
    ASSERT_EQ(Cmd("PlayMusic", {1}), 0);
    cxEventMessage msg{};
    ASSERT_EQ(CallFillMusicBufferHandler(L, &msg, cxObjectID{1, nullptr}, 100, 0, 1), 0);
    EXPECT_EQ(result, ERR_WRONGUSAGE);
    ASSERT_EQ(Cmd("StopMusic", {1}), 0);
}

}  // namespace
}  // namespace soundtest
