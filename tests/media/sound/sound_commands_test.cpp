// The sound library's commands: their errors and states, saving, mixing
// and splicing samples, the channel commands, the settings listener and
// the attribute provider.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>

#include "display/events/dispatcher.h"
#include "display/events/event_pump.h"
#include "display/events/event_sources.h"
#include "errors/errors.h"
#include "tests/media/sound/sound_fixture.h"
#include "tests/streams/whole_file_check.h"

namespace {

// Each test here starts from the SoundTest fixture, with its own temporary directory for the files
// it writes and reads.
class SoundCommands : public soundtest::SoundTest {
protected:
    cxtest::TempDir dir;

    // Values of GetSampleData.
    std::vector<int> Data(int id) {
        std::vector<int> out;
        // -99999 stands for a failed GetSampleData, so a comparison against any expected list
        // fails and shows it.
        if (Cmd("GetSampleData", {id}) != 0) return {-99999};
        const int frames = int(Num(2));
        // The table holds one value per index from 0 upward; reading stops at the first nil, so
        // the vector keeps the table's order.
        for (int i = 0;; i++) {
            lua_rawgeti(L, 1, i);
            if (lua_isnil(L, -1)) break;
            out.push_back(int(lua_tonumber(L, -1)));
            lua_pop(L, 1);
        }
        (void)frames;
        return out;
    }
    std::string WriteTone(const char *name, double seconds = 1.5) {
        const std::string file = dir.Path(name);
        // At 8000 Hz, mono, 16-bit: the default 1.5 s gives 12000 frames of a 440 Hz tone.
        cxsound::WriteFile(file, cxsound::Wave16(cxsound::Sine16(uint32_t(8000 * seconds), 440, 8000, 0.5, 1), 1, 8000));
        return file;
    }
};

TEST_F(SoundCommands, MusicStatesAndTheirErrors) {
    const std::string tone = WriteTone("tone.wav");
    const std::string song = dir.Path("song.mod");
    ASSERT_TRUE(cxsound::WriteFile(song, cxsound::MakeModule(cxsound::DemoModule(2))));
    // With "singlemusic" off, starting the module later does not stop music 1.
    LegacyControl("singlemusic", 0);
    ASSERT_EQ(Cmd("OpenMusic", {1, tone}), 0);
    ASSERT_EQ(Cmd("LoadModule", {2, song}), 0);
    // With no ID, StopMusic and ResumeMusic act on whatever plays or is paused, so with nothing in
    // either state they give ERR_WRONGUSAGE.
    EXPECT_EQ(Cmd("StopMusic"), ERR_WRONGUSAGE); // nothing plays
    EXPECT_EQ(Cmd("ResumeMusic"), ERR_WRONGUSAGE); // nothing paused
    EXPECT_EQ(Cmd("ResumeMusic", {1}), ERR_MUSNOTPAUSED);
    // The tone lasts 1500 ms, so the valid positions end before 1500, and negatives are refused
    // too.
    EXPECT_EQ(Cmd("SeekMusic", {1, 1500}), ERR_SEEKRANGE); // the duration itself
    EXPECT_EQ(Cmd("SeekMusic", {1, -1}), ERR_SEEKRANGE);
    EXPECT_EQ(Cmd("SeekMusic", {1, 0}), 0);
    // Seeking is refused for the module (ID 2) with its own code.
    EXPECT_EQ(Cmd("SeekMusic", {2, 0}), ERR_SEEKFORMAT);
    ASSERT_EQ(Cmd("PlayMusic", {1, T({{"times", 0}})}), 0);
    EXPECT_EQ(Cmd("PlayMusic", {1}), ERR_MUSPLAYING);
    EXPECT_EQ(Cmd("ResumeMusic", {1}), ERR_MUSNOTPAUSED);
    // Seeking a playing music succeeds, and IsMusicPlaying afterwards still says it plays.
    EXPECT_EQ(Cmd("SeekMusic", {1, 700}), 0); // playing: paused, moved, started again
    ASSERT_EQ(Cmd("IsMusicPlaying", {1}), 0);
    EXPECT_TRUE(Bool(1));
    ASSERT_EQ(Cmd("PauseMusic"), 0);
    // A paused music cannot be started with PlayMusic; ResumeMusic without an ID then picks it up.
    EXPECT_EQ(Cmd("PlayMusic", {1}), ERR_MUSPAUSED);
    ASSERT_EQ(Cmd("ResumeMusic"), 0);
    ASSERT_EQ(Cmd("StopMusic"), 0);
    ASSERT_EQ(Cmd("IsMusicPlaying", {1}), 0);
    EXPECT_FALSE(Bool(1));
    // With "singlemusic" (the default) a new music stops the one that plays.
    LegacyControl("singlemusic", 1);
    ASSERT_EQ(Cmd("PlayMusic", {1, 0}), 0);
    // Starting the module stops music 1, which IsMusicPlaying now reports as False.
    ASSERT_EQ(Cmd("PlayModule", {2}), 0);
    ASSERT_EQ(Cmd("IsMusicPlaying", {1}), 0);
    EXPECT_FALSE(Bool(1));
    // 50 ms lets the module's player start before its positions are read.
    usleep(50000);
    ASSERT_EQ(Cmd("GetSongPosition"), 0);
    EXPECT_EQ(Num(1), 0);
    ASSERT_EQ(Cmd("GetPatternPosition"), 0);
    EXPECT_GE(Num(1), 0);
    // On a module PlaySubsong moves to an order position.
    ASSERT_EQ(Cmd("PlaySubsong", {1}), 0);
    // WaitSongPosition blocks until the player reaches order position 1, so the next read is not
    // racing it.
    ASSERT_EQ(Cmd("WaitSongPosition", {1}), 0);
    ASSERT_EQ(Cmd("GetSongPosition"), 0);
    EXPECT_EQ(Num(1), 1);
    ASSERT_EQ(Cmd("IsModule", {song}), 0);
    EXPECT_TRUE(Bool(1));
    EXPECT_EQ(Str(2), "Protracker");
    // A missing file is not music: False, with "Unknown" as the type.
    ASSERT_EQ(Cmd("IsMusic", {dir.Path("missing.mod")}), 0);
    EXPECT_FALSE(Bool(1));
    EXPECT_EQ(Str(2), "Unknown");
    EXPECT_EQ(Cmd("CloseMusic", {9}), ERR_FINDMUSIC);
    // The failed lookup leaves the ID it looked for, 9, as the error number.
    EXPECT_EQ(GetErrorNumber(), 9);
    ASSERT_EQ(Cmd("FreeModule", {2}), 0);
    ASSERT_EQ(Cmd("GetSongPosition"), 0);
    // With the module freed, no module plays and the song position reads -1.
    EXPECT_EQ(Num(1), -1);
}

// A music ID that was never made is an error whether or not a sound
// command has opened the engine yet; a sample ID is one while the audio is
// open (no sample lives while it is not: see the table below).
TEST_F(SoundCommands, UnknownIdsAreErrors) {
    // One row per command: its arguments and the error that ID 9 must give once the audio is open.
    struct Row {
        const char *command;
        std::vector<Arg> args;
        int error;
    };
    const Row rows[] = {
        {"IsSamplePlaying", {9}, ERR_FINDSAMPLE},   {"StopSample", {9}, ERR_FINDSAMPLE},
        {"SetVolume", {9, 32}, ERR_FINDSAMPLE},     {"SetPitch", {9, 8000}, ERR_FINDSAMPLE},
        {"SetPanning", {9, 0}, ERR_FINDSAMPLE},     {"WaitSampleEnd", {9}, ERR_FINDSAMPLE},
    };
    auto unknown = [&](const char *command, const std::vector<Arg> &args, int error) {
        SCOPED_TRACE(command);
        // Cleared first, so the 9 checked afterwards comes from this call alone.
        SetErrorNumber(0);
        EXPECT_EQ(Call(command, [&] {
                      for (const Arg &a : args) Push(a);
                  }),
                  error);
        EXPECT_EQ(GetErrorNumber(), 9);
    };
    // Music lookups are checked both before the engine is opened and after OpenAudio; the sample
    // commands only after.
    ASSERT_FALSE(SoundState().audioOpen);
    unknown("IsMusicPlaying", {9}, ERR_FINDMUSIC);
    ASSERT_EQ(Cmd("OpenAudio"), 0);
    ASSERT_TRUE(SoundState().audioOpen);
    unknown("IsMusicPlaying", {9}, ERR_FINDMUSIC);
    for (const Row &row : rows) unknown(row.command, row.args, row.error);
}

// Every command of the library while the audio was never opened, while it
// is open and after CloseAudio: what it answers and whether it leaves the
// audio open. While it is open samples 1 and 3 and music 2 exist; CloseAudio
// frees the samples and keeps the music. A script that stops or asks after
// its samples once the audio is closed gets False or nothing, never an
// error.
TEST_F(SoundCommands, EveryCommandWithTheAudioNeverOpenedOpenAndClosed) {
    const std::string tone = WriteTone("tone.wav", 0.25);
    const std::string saved = dir.Path("saved.wav");
    // What a row expects in one state; error, number of results, first result and the audio's open
    // state afterwards.
    struct Outcome {
        int error = 0;
        int results = 0;
        double first = NAN;    // NAN: not looked at
        int open = -1;         // the audio open afterwards: 1, 0, or -1 as before
    };
    // err: that error and no results; none: success with no results; gives: success with results,
    // the first of them equal to first.
    auto err = [](int e, int open = -1) { return Outcome{e, 0, NAN, open}; };
    auto none = [](int open = -1) { return Outcome{0, 0, NAN, open}; };
    auto gives = [](double first, int results = 1, int open = -1) { return Outcome{0, results, first, open}; };
    // One result, the number 0: False.
    const Outcome no = gives(0);
    using Pusher = std::function<void()>;
    // The list is captured by value, so the pusher still holds its arguments when the table is
    // used long after this call.
    auto args = [this](std::vector<Arg> list) -> Pusher {
        return [this, list] {
            for (const Arg &a : list) Push(a);
        };
    };
    // One outcome per state: audio never opened, open, closed by CloseAudio.
    struct Row {
        const char *command;
        Pusher push;
        Outcome never, open, closed;
    };
    const Row rows[] = {
        {"FreeSample", args({1}), err(ERR_FINDSAMPLE), none(), err(ERR_FINDSAMPLE)},
        {"LoadSample", args({5, tone}), none(1), none(), none(1)},
        {"IsSound", args({}), gives(1, 1, 1), gives(1), gives(1, 1, 1)},
        {"GetPatternPosition", args({}), gives(-1), gives(-1), gives(-1)},
        {"GetSongPosition", args({}), gives(-1), gives(-1), gives(-1)},
        {"PlaySubsong", args({1}), err(ERR_WRONGUSAGE), err(ERR_WRONGUSAGE), err(ERR_WRONGUSAGE)},
        {"WaitPatternPosition", args({0}), none(), none(), none()},
        {"WaitSongPosition", args({0}), none(), none(), none()},
        {"WaitSampleEnd", args({1}), none(), none(), none()},
        {"IsSamplePlaying", args({1}), no, no, no},
        {"SetVolume", args({1, 32}), none(), none(), none()},
        {"SetPitch", args({1, 8000}), none(), none(), none()},
        {"SetPanning", args({1, 0}), none(), none(), none()},
        {"StopSample", args({1}), none(), none(), none()},
        {"PlaySample", args({1}), err(ERR_FINDSAMPLE, 1), none(), err(ERR_FINDSAMPLE, 1)},
        {"SetMasterVolume", args({50}), none(), none(), none()},
        {"IsSample", args({tone}), gives(1), gives(1), gives(1)},
        {"CreateSample",
         [this] {
             // Pushes ID 6, a table of four values at indices 0..3 and the rate 8000; creating it
             // opens the audio (none(1)) where it was not open.
             lua_pushnumber(L, 6);
             lua_newtable(L);
             for (int i = 0; i < 4; i++) {
                 lua_pushnumber(L, i);
                 lua_rawseti(L, -2, i);
             }
             lua_pushnumber(L, 8000);
         },
         none(1), none(), none(1)},
        {"OpenMusic", args({7, tone}), none(1), none(), none(1)},
        {"CloseMusic", args({2}), err(ERR_FINDMUSIC), none(), none()},
        {"PlayMusic", args({2}), err(ERR_FINDMUSIC), none(), none(1)},
        {"StopMusic", args({2}), err(ERR_FINDMUSIC), none(), none()},
        {"PauseMusic", args({2}), err(ERR_FINDMUSIC), none(), none()},
        {"ResumeMusic", args({2}), err(ERR_FINDMUSIC), err(ERR_MUSNOTPAUSED), err(ERR_MUSNOTPAUSED)},
        {"SeekMusic", args({2, 100}), err(ERR_FINDMUSIC), none(), none()},
        {"SetMusicVolume", args({2, 32}), err(ERR_FINDMUSIC), none(), none()},
        {"IsMusic", args({tone}), gives(1, 2), gives(1, 2), gives(1, 2)},
        {"IsMusicPlaying", args({2}), err(ERR_FINDMUSIC), no, no},
        {"PlayModule", args({2}), err(ERR_FINDMUSIC), none(), none(1)},
        {"StopModule", args({2}), err(ERR_FINDMUSIC), none(), none()},
        {"PauseModule", args({2}), err(ERR_FINDMUSIC), none(), none()},
        {"ResumeModule", args({2}), err(ERR_FINDMUSIC), err(ERR_MUSNOTPAUSED), err(ERR_MUSNOTPAUSED)},
        {"LoadModule", args({8, tone}), none(1), none(), none(1)},
        {"FreeModule", args({2}), err(ERR_FINDMUSIC), none(), none()},
        {"IsModule", args({tone}), gives(1, 2), gives(1, 2), gives(1, 2)},
        {"SaveSample", args({1, saved}), err(ERR_FINDSAMPLE), none(), err(ERR_FINDSAMPLE)},
        {"GetSampleData", args({1}), err(ERR_FINDSAMPLE), gives(NAN, 2), err(ERR_FINDSAMPLE)},
        {"CreateMusic", args({9, 8000, 0}), err(ERR_NOFMBHANDLER), err(ERR_NOFMBHANDLER), err(ERR_NOFMBHANDLER)},
        {"FillMusicBuffer", args({9, "mute", 10}), err(ERR_NOMUSICCB), err(ERR_NOMUSICCB), err(ERR_NOMUSICCB)},
        {"MixSample", args({10, 100, 8000, 0, 1, T({})}), err(ERR_FINDSAMPLE), none(), err(ERR_FINDSAMPLE)},
        {"CopySample", args({1, 11}), err(ERR_FINDSAMPLE), none(), err(ERR_FINDSAMPLE)},
        {"InsertSample", args({3, 1, 0}), err(ERR_FINDSAMPLE), none(), err(ERR_FINDSAMPLE)},
        {"FlushMusicBuffer", args({2}), err(ERR_FINDMUSIC), err(ERR_WRONGUSAGE), err(ERR_WRONGUSAGE)},
        {"IsChannelPlaying", args({0}), no, err(ERR_CHANNELRANGE), no},
        {"HaveFreeChannel", args({}), gives(1, 1, 1), gives(1), gives(1, 1, 1)},
        {"StopChannel", args({0}), none(), err(ERR_CHANNELRANGE), none()},
        {"GetChannels", args({}), gives(8), gives(8), gives(8)},
        {"SetChannelVolume", args({0, 32}), none(), err(ERR_CHANNELRANGE), none()},
        {"OpenAudio", args({}), none(1), none(), none(1)},
        {"CloseAudio", args({}), none(), none(0), none()},
        {"ForceSound", args({0}), none(), none(), none()},
    };
    // Every command of the library has its row.
    std::set<std::string> named;
    // A duplicate row would not grow the set, so the count checks that 51 different commands each
    // have a row.
    for (const Row &row : rows) named.insert(row.command);
    EXPECT_EQ(named.size(), 51u);
    const char *kStates[] = {"never opened", "open", "closed"};
    for (int state = 0; state < 3; state++) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.command) + ", audio " + kStates[state]);
            // Each row starts from a library that never opened the audio.
            StopAllPlayback(L);
            FreeAllSoundObjects(L);
            ResetSoundLibrary();
            // Names the output device again after the reset, with selector 3 as SoundState does.
            SoundSettingsListener(3, reinterpret_cast<intptr_t>("cxtest"));
            if (state > 0) {
                // Making a sample opens the audio, which is how the open and closed states get
                // there.
                ASSERT_EQ(MakeSample(1, std::vector<int>(800, 20), 8000, 0), 0);
                ASSERT_EQ(MakeSample(3, std::vector<int>(80, -20), 8000, 0), 0);
                ASSERT_EQ(Cmd("OpenMusic", {2, tone}), 0);
            }
            if (state == 2) {
                ASSERT_EQ(Cmd("CloseAudio"), 0);
            }
            const bool wasOpen = SoundState().audioOpen;
            // Confirms that the setup reached the state the row's column is for.
            ASSERT_EQ(wasOpen, state == 1);
            const Outcome &want = state == 0 ? row.never : state == 1 ? row.open : row.closed;
            SetErrorNumber(0);
            const int got = Call(row.command, row.push);
            EXPECT_EQ(got, want.error);
            // Results are looked at only after success; NAN in first skips the value check, as for
            // GetSampleData's table.
            if (got == 0) {
                EXPECT_EQ(lua_gettop(L), want.results);
                if (!std::isnan(want.first) && lua_gettop(L) >= 1) {
                    EXPECT_EQ(lua_type(L, 1), LUA_TNUMBER);
                    EXPECT_EQ(Num(1), want.first);
                }
            }
            // An open of -1 means the command must leave the audio as it found it.
            EXPECT_EQ(SoundState().audioOpen, want.open == -1 ? wasOpen : want.open == 1);
        }
    }
}

// What runs while WaitSampleEnd turns the pump may close the audio or free
// the sample it waits for: the sample plays no more and the wait ends.
TEST_F(SoundCommands, WaitSampleEndEndsWhenItsSampleGoes) {
    // Static because the hook is a lambda without captures (it is passed as a plain function), so
    // it can reach only statics.
    static const char *g_command = nullptr;
    // On each pump turn the hook runs the pending command once and clears it, so later turns of
    // the same wait do nothing.
    SetPumpTurnHookForTests([](lua_State *L) {
        if (!g_command) return;
        const char *command = g_command;
        g_command = nullptr;
        // Globals are looked up by their lower-case names.
        lua_pushstring(L, command);
        lua_gettable(L, LUA_GLOBALSINDEX);
        int args = 0;
        // FreeSample gets sample 1; CloseAudio takes no arguments.
        if (!strcmp(command, "freesample")) {
            lua_pushnumber(L, 1);
            args = 1;
        }
        EXPECT_EQ(lua_pcall(L, args, 0, 0), 0) << command;
    });
    for (const char *command : {"closeaudio", "freesample"}) {
        SCOPED_TRACE(command);
        ASSERT_EQ(MakeSample(1, std::vector<int>(800, 20), 8000, 0), 0);
        // Times 0 loops until stopped, so without the hook the wait would never end.
        ASSERT_EQ(Cmd("PlaySample", {1, 0}), 0);  // for ever
        g_command = command;
        EXPECT_EQ(Cmd("WaitSampleEnd", {1}), 0);
        // Null here shows the hook ran during the wait.
        EXPECT_EQ(g_command, nullptr);
        // After CloseAudio the closed audio answers False without an error; after FreeSample the
        // ID is gone and gives ERR_FINDSAMPLE.
        ASSERT_EQ(Cmd("IsSamplePlaying", {1}), strcmp(command, "freesample") ? 0 : ERR_FINDSAMPLE);
    }
    // Removes the hook so no later test turns the pump through it.
    SetPumpTurnHookForTests(nullptr);
}

TEST_F(SoundCommands, MusicCallbackRules) {
    // Until a fillmusicbuffer handler is installed, callback music cannot be made nor filled.
    EXPECT_EQ(Cmd("CreateMusic", {1, 8000, 0}), ERR_NOFMBHANDLER);
    EXPECT_EQ(Cmd("FillMusicBuffer", {1, "mute", 100}), ERR_NOMUSICCB);
    // Statics, because the handler is a lambda without captures converted to a lua_CFunction.
    static int result = -1, closeId = 1;
    static bool tryClose = false;
    tryClose = false;
    lua_CFunction handler = [](lua_State *L) -> int {
        if (!tryClose) return 0;
        // Inside the callback: closing the playing callback music is refused.
        lua_pushstring(L, "closemusic");
        lua_gettable(L, LUA_GLOBALSINDEX);
        lua_pushnumber(L, closeId);
        result = lua_pcall(L, 1, 0, 0);
        return 0;
    };
    // The table maps the event name "fillmusicbuffer" to the handler.
    ASSERT_EQ(Call("InstallEventHandler",
                   [&] {
                       lua_newtable(L);
                       lua_pushstring(L, "fillmusicbuffer");
                       lua_pushcfunction(L, handler);
                       lua_settable(L, -3);
                   }),
              0);
    // The format argument 7 is refused, 100 Hz is too low, and 2e7 gets the out-of-range error
    // rather than the low-frequency one.
    EXPECT_EQ(Cmd("CreateMusic", {1, 8000, 7}), ERR_WRONGUSAGE);
    EXPECT_EQ(Cmd("CreateMusic", {1, 100, 0}), ERR_LOWFREQ);
    EXPECT_EQ(Cmd("CreateMusic", {1, 2e7, 0}), ERR_OUTOFRANGE); // too high, not "too low"
    ASSERT_EQ(Cmd("CreateMusic", {1, 8000, 0}), 0);
    ASSERT_EQ(Cmd("PlayMusic", {1}), 0);
    tryClose = true;
    cxEventMessage msg{};
    // Calls the handler directly for music 1; its CloseMusic on that playing music is refused.
    ASSERT_EQ(CallFillMusicBufferHandler(L, &msg, cxObjectID{1, nullptr}, 100, 0, 1), 0);
    EXPECT_EQ(result, ERR_NOCALLBACK);
    // Nor may a music be freed under its own handler.
    closeId = 2;
    result = -1;
    // Making music 2 calls the handler once, and its attempt to close music 2 from inside is
    // refused in the same way.
    ASSERT_EQ(Cmd("CreateMusic", {2, 8000, 0}), 0);
    EXPECT_EQ(result, ERR_NOCALLBACK);
    tryClose = false;
    ASSERT_EQ(Cmd("CloseMusic", {2}), 0);
    // Music 2 was closed, so flushing it finds nothing.
    EXPECT_EQ(Cmd("FlushMusicBuffer", {2}), ERR_FINDMUSIC);
    ASSERT_EQ(Cmd("FlushMusicBuffer", {1}), 0);
    ASSERT_EQ(Cmd("StopMusic", {1}), 0);
    // Flushing is refused once the music no longer plays.
    EXPECT_EQ(Cmd("FlushMusicBuffer", {1}), ERR_WRONGUSAGE); // not playing
}

// A callback music that runs short asks its handler from the dispatcher's
// first phase: "samples" is what fills the next second.
TEST_F(SoundCommands, TheDispatcherAsksForMoreBlocks) {
    // Static for the handler, a lambda without captures; cleared so each run starts empty.
    static std::vector<std::pair<double, std::string>> asked;
    asked.clear();
    // Records the handler table's "samples" and "action" fields, in the order they were asked.
    lua_CFunction handler = [](lua_State *L) -> int {
        lua_pushstring(L, "samples");
        lua_gettable(L, 1);
        lua_pushstring(L, "action");
        lua_gettable(L, 1);
        asked.push_back({lua_tonumber(L, -2), lua_tostring(L, -1)});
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
    ASSERT_EQ(Cmd("CreateMusic", {1, 8000, 1}), 0);
    ASSERT_EQ(asked.size(), 1u);
    // Format 1 at 8000 Hz: when made it asks for two seconds, 2 × 8000 = 16000.
    EXPECT_EQ(asked[0].first, 16000); // two seconds when it is made
    ASSERT_EQ(Cmd("PlayMusic", {1}), 0);
    // CheckEvent runs the dispatcher, whose first phase asks the playing music for one more
    // second, 8000 samples.
    ASSERT_EQ(Cmd("CheckEvent"), 0);
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked.back().first, 8000); // nothing queued: a whole second
    EXPECT_EQ(asked.back().second, "FillMusicBuffer");
    ASSERT_EQ(Cmd("StopMusic", {1}), 0);
    const size_t before = asked.size();
    ASSERT_EQ(Cmd("CheckEvent"), 0);
    // After StopMusic a further dispatch adds no request.
    EXPECT_EQ(asked.size(), before); // a stopped music asks nothing
}

TEST_F(SoundCommands, SavedWavesReadBackInPython) {
    // Without python3 the check is skipped rather than failed.
    if (!soundtest::HaveProgram("python3")) GTEST_SKIP();
    // Format 3 is 16-bit stereo, so six values make three frames; format 0 is 8-bit mono, three
    // frames.
    ASSERT_EQ(MakeSample(1, {-32768, -1, 0, 1, 32767, 1000}, 22050, 3), 0); // 16-bit stereo
    ASSERT_EQ(MakeSample(2, {-128, 0, 127}, 8000, 0), 0);                     // 8-bit mono
    const std::string a = dir.Path("a.wav"), b = dir.Path("b.wav"), out = dir.Path("out.txt");
    ASSERT_EQ(Cmd("SaveSample", {1, a}), 0);
    // An explicit 0 writes the same WAVE type as the default; 5 further down is refused as an
    // unknown output type.
    ASSERT_EQ(Cmd("SaveSample", {2, b, 0}), 0);
    // Python's wave module prints channels, sample width, rate, frame count and the first frames
    // in hex.
    ASSERT_EQ(soundtest::Run("python3 -c \"import wave,sys\nfor n in sys.argv[1:]:\n w=wave.open(n)\n "
                             "print(w.getnchannels(),w.getsampwidth(),w.getframerate(),w.getnframes(),"
                             "w.readframes(99).hex())\" " +
                             a + " " + b + " > " + out),
              0);
    const cxtest::Bytes text = cxtest::ReadBytes(out);
    // 16-bit values are little-endian signed (-32768 is 0080, 1000 is e803); 8-bit values are
    // stored unsigned, so -128, 0, 127 become 00, 80, ff.
    EXPECT_EQ(std::string(text.begin(), text.end()), "2 2 22050 3 0080ffff00000100ff7fe803\n1 1 8000 3 0080ff\n");
    // A 3-byte sample: RIFF size 40, data size 3, one zero pad byte.
    const cxtest::Bytes raw = cxtest::ReadBytes(b);
    // A 44-byte header, 3 data bytes and 1 pad byte make 48; the RIFF size is 48 - 8 = 40 and the
    // data size sits at byte 40.
    ASSERT_EQ(raw.size(), 48u);
    EXPECT_EQ(raw[4], 40);
    EXPECT_EQ(raw[40], 3);
    EXPECT_EQ(raw[47], 0);
    EXPECT_EQ(Cmd("SaveSample", {1, dir.Path("x.snd"), 5}), ERR_UNKNOWNSMPOUT);
    // A path in a directory that does not exist fails with ERR_WRITEFILE.
    EXPECT_EQ(Cmd("SaveSample", {1, dir.Path("no/such/dir.wav")}), ERR_WRITEFILE);
}

// A WAVE file that cannot be written whole leaves the file it was to
// replace as it was. 40 KB of data: the write fails before the close (where
// the file is written in place, the close fails).
TEST_F(SoundCommands, AFailedSaveKeepsTheOldFile) {
    std::vector<int> values(20000);
    // i * 37 % 65536 - 32768 stays within -32768..32767; 20000 16-bit mono frames make 40000 bytes
    // of data.
    for (size_t i = 0; i < values.size(); i++) values[i] = int(i * 37 % 65536) - 32768;
    ASSERT_EQ(MakeSample(1, values, 22050, 1), 0);  // 16-bit mono
    // A failed write must give ERR_WRITE, and a failed close, where the file is written in place,
    // ERR_CLOSEFILE.
    cxtest::CheckWholeFileWriters(
        {{"SaveSample", "s.wav", ERR_WRITE, [&](const std::string &path) { return Cmd("SaveSample", {1, path}); },
          ERR_CLOSEFILE}});
}

TEST_F(SoundCommands, MixSampleTable) {
    ASSERT_EQ(MakeSample(1, {1000, 2000, 3000, 4000}, 8000, 1), 0); // 16-bit mono
    ASSERT_EQ(MakeSample(2, {100, -100}, 8000, 0), 0);                 // 8-bit mono
    // After the target ID: frame count, rate, format, then pairs of source ID and option table.
    struct {
        const char *what;
        std::vector<Arg> args; // after the id
        std::vector<int> want;
        int err;
    } cases[] = {
        {"one source, looping", {6, 8000, 1, 1, T({})}, {1000, 2000, 3000, 4000, 1000, 2000}, 0},
        {"no loop", {6, 8000, 1, 1, T({{"loop", 0}})}, {1000, 2000, 3000, 4000, 0, 0}, 0},
        {"offset and length", {5, 8000, 1, 1, T({{"offset", 2}, {"length", 2}})}, {3000, 4000, 0, 0, 0}, 0},
        {"threshold", {4, 8000, 1, 1, T({{"threshold", 2}})}, {0, 0, 1000, 2000}, 0},
        {"double pitch", {4, 8000, 1, 1, T({{"pitch", 16000}})}, {1000, 3000, 1000, 3000}, 0},
        {"scale", {2, 8000, 1, 1, T({{"scale", 0.5}})}, {500, 1000}, 0},
        {"two sources", {2, 8000, 1, 1, T({}), 2, T({})}, {1000 + 25600, 2000 - 25600}, 0},
        {"to stereo 8-bit", {2, 8000, 2, 2, T({})}, {100, 100, -100, -100}, 0},
        {"clipped", {1, 8000, 1, 1, T({{"scale", 40.0}})}, {32767}, 0},
        {"low pitch", {2, 100, 1, 1, T({})}, {}, ERR_LOWFREQ},
        {"bad format", {2, 8000, 9, 1, T({})}, {}, ERR_WRONGUSAGE},
        {"half a pair", {2, 8000, 1, 1, T({}), 1}, {}, ERR_WRONGUSAGE},
        {"negative offset", {2, 8000, 1, 1, T({{"offset", -1}})}, {}, ERR_SMPRANGE},
        {"source pitch below 1", {2, 8000, 1, 1, T({{"pitch", 0.5}})}, {}, ERR_WRONGUSAGE},
    };
    // Every case mixes into ID 9 again, and Data reads back only what it holds after the mix.
    for (const auto &c : cases) {
        const int err = Call("MixSample", [&] {
            lua_pushnumber(L, 9);
            for (const Arg &a : c.args) Push(a);
        });
        ASSERT_EQ(err, c.err) << c.what;
        if (!err) {
            // "two sources": the 8-bit 100 widens to 25600 and adds to 1000, giving 26600; "to
            // stereo 8-bit" narrows back, so 100 appears on both channels.
            EXPECT_EQ(Data(9), c.want) << c.what;
        }
    }
}

// Sources of different lengths, offsets, thresholds, steps and scales
// over several thousand frames, beside a frame-by-frame reference: the
// sums go source after source, saturating at each step.
TEST_F(SoundCommands, MixSampleMatchesAReferenceOverManyFrames) {
    // One source of the mix: offset, threshold and length are in frames (length -1 for no limit),
    // pitch in Hz against the 8000 Hz samples.
    struct Src {
        int id;
        size_t size;
        double offset, threshold, length, scale, pitch;
        bool loop;
    } srcs[] = {
        {1, 5000, 7, 0, -1, 1.0, 8000, true},
        {2, 3001, 0, 4000, -1, 1.0, 8000, false},
        {3, 9000, 0, 100, 6000, 0.7, 12000, true},
        {1, 5000, 0, 8190, -1, 300.0, 8000, true},  // saturates the sums
        {2, 3001, 1000, 0, -1, -300.0, 8000, true},
    };
    // A linear congruential generator; seed >> 16 is 0..65535, so the values cover -32768..32767.
    uint32_t seed = 7;
    std::vector<std::vector<int>> values(4);
    for (const Src &s : srcs) {
        // IDs 1 and 2 appear twice; their data is made once and reused by both rows.
        if (!values[size_t(s.id)].empty()) continue;
        for (size_t i = 0; i < s.size; i++) {
            seed = seed * 1664525u + 1013904223u;
            values[size_t(s.id)].push_back(int(seed >> 16) - 32768);
        }
        ASSERT_EQ(MakeSample(s.id, values[size_t(s.id)], 8000, 1), 0);
    }
    const int frames = 10000;
    std::vector<int64_t> acc(frames, 0);
    for (const Src &s : srcs) {
        const std::vector<int> &v = values[size_t(s.id)];
        // The threshold is the first output frame the source writes to.
        const int64_t first = int64_t(s.threshold);
        for (int64_t i = first; i < frames; i++) {
            const int64_t k = i - first;
            if (s.length >= 0 && k >= int64_t(s.length)) break;
            // The source advances pitch / 8000 frames per output frame: at 12000 Hz, 1.5, so
            // output frame 4 reads source frame 6.
            double pos = s.offset + double(k) * (s.pitch / 8000);
            // Past the end a non-looping source stops; a looping one wraps by fmod.
            if (pos >= double(v.size())) {
                if (!s.loop) break;
                pos = std::fmod(pos, double(v.size()));
            }
            // Each value is widened by 256 and scaled; the sum saturates at ±0x7FFFFFFF after each
            // source, not only at the end.
            const int64_t sum = acc[size_t(i)] + int64_t(double(v[size_t(pos)] * 256) * s.scale);
            acc[size_t(i)] = std::clamp<int64_t>(sum, -0x7FFFFFFF, 0x7FFFFFFF);
        }
    }
    std::vector<int> want;
    for (int64_t a : acc) {
        // Clamped to 24 bits, then (c + c) >> 9 equals c >> 8: 256000 gives 1000, and -256001
        // gives -1001 since the shift rounds down.
        const int32_t c = int32_t(std::clamp<int64_t>(a, -8388608, 8388607));
        want.push_back((c + c) >> 9);
    }
    const int err = Call("MixSample", [&] {
        lua_pushnumber(L, 9);
        lua_pushnumber(L, frames);
        lua_pushnumber(L, 8000);
        lua_pushnumber(L, 1);
        // Every source pushes its ID and a full options table, even where a field holds its
        // default.
        for (const Src &s : srcs) {
            lua_pushnumber(L, s.id);
            Push(T({{"offset", s.offset},
                    {"threshold", s.threshold},
                    {"length", s.length},
                    {"scale", s.scale},
                    {"pitch", s.pitch},
                    {"loop", s.loop ? 1 : 0}}));
        }
    });
    ASSERT_EQ(err, 0);
    EXPECT_EQ(Data(9), want);
}

TEST_F(SoundCommands, InsertSampleTable) {
    // Pushed after source ID 2 and target ID 1: the position, then the count and options where
    // given.
    struct {
        const char *what;
        std::vector<Arg> args; // position, count, options
        std::vector<int> want;
        int err;
    } cases[] = {
        {"at the start", {0}, {-5, -6, 1, 2, 3}, 0},
        {"in the middle", {1}, {1, -5, -6, 2, 3}, 0},
        {"past the end", {99}, {1, 2, 3, -5, -6}, 0},
        {"a negative position", {-4}, {-5, -6, 1, 2, 3}, 0},
        {"count 1", {1, 1}, {1, -5, 2, 3}, 0},
        {"count beyond the source", {1, 9}, {1, -5, -6, 2, 3}, 0},
        {"count with looping", {3, 2, T({{"offset", 1}})}, {1, 2, 3, -6, -5}, 0},
        {"without loop", {3, 2, T({{"offset", 1}, {"loop", 0}})}, {1, 2, 3, -6, 0}, 0},
        {"a range past the source", {0, 1, T({{"end", 3}})}, {}, ERR_SMPRANGE},
    };
    for (const auto &c : cases) {
        // Both samples are made again for each case, since every insert changes sample 1.
        ASSERT_EQ(MakeSample(1, {1, 2, 3}, 8000, 0), 0);
        ASSERT_EQ(MakeSample(2, {-5, -6}, 8000, 0), 0);
        // Sample 2 ({-5, -6}) is inserted into sample 1 ({1, 2, 3}).
        const int err = Call("InsertSample", [&] {
            lua_pushnumber(L, 2);
            lua_pushnumber(L, 1);
            for (const Arg &a : c.args) Push(a);
        });
        ASSERT_EQ(err, c.err) << c.what;
        if (!err) {
            EXPECT_EQ(Data(1), c.want) << c.what;
        }
    }
    // 8-bit into 16-bit widens by 256.
    ASSERT_EQ(MakeSample(3, {1000, 2000}, 8000, 1), 0);
    ASSERT_EQ(MakeSample(2, {-5, 7}, 8000, 0), 0);
    ASSERT_EQ(Cmd("InsertSample", {2, 3, 1}), 0);
    // Each 8-bit value is multiplied by 256 (-5 gives -1280, 7 gives 1792) and inserted at
    // position 1 of sample 3.
    EXPECT_EQ(Data(3), (std::vector<int>{1000, -1280, 1792, 2000}));
    // A sample cannot be inserted into itself.
    EXPECT_EQ(Cmd("InsertSample", {3, 3, 0}), ERR_WRONGUSAGE);
}

TEST_F(SoundCommands, CreateSampleSources) {
    // 200 lies outside the 8-bit range of format 0.
    EXPECT_EQ(MakeSample(1, {1, 200}, 8000, 0), ERR_SMPRANGE);
    // Format 2 takes values in pairs, so three values are refused.
    EXPECT_EQ(MakeSample(1, {1, 2, 3}, 8000, 2), ERR_WRONGUSAGE); // stereo needs pairs
    EXPECT_EQ(MakeSample(1, {1}, 255, 0), ERR_LOWFREQ);
    ASSERT_EQ(MakeSample(1, {-128, 5}, 8000, 0), 0);
    EXPECT_EQ(Data(1), (std::vector<int>{-128, 5}));
    // From a memory block, within its size.
    ASSERT_EQ(Call("AllocMem", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushnumber(L, 4);
              }),
              0);
    // The frames read back below show the four bytes stored as 01 02 03 04.
    ASSERT_EQ(Cmd("Poke", {1, 0, 0x01020304, 1}), 0);
    // Format 1 is 16-bit mono, two bytes a frame, so two frames fill the 4-byte block.
    auto memory = [&](int frames, int offset, int swap) {
        return Call("CreateSample", [&] {
            lua_pushnumber(L, 2);
            Push(T({{"source", "memory"}, {"id", 1}, {"offset", offset}, {"swap", swap}}));
            lua_pushnumber(L, 8000);
            lua_pushnumber(L, 1);
            lua_pushnumber(L, frames);
        });
    };
    ASSERT_EQ(memory(2, 0, 0), 0);
    // Read little-endian: bytes 01 02 give 0x0201, bytes 03 04 give 0x0403.
    EXPECT_EQ(Data(2), (std::vector<int>{0x0201, 0x0403}));
    // From offset 2 with swap set, bytes 03 04 are read high byte first: 0x0304.
    ASSERT_EQ(memory(1, 2, 1), 0);
    EXPECT_EQ(Data(2), (std::vector<int>{0x0304}));
    // Three frames need 6 bytes of a 4-byte block; zero or negative counts are refused as usage
    // errors.
    EXPECT_EQ(memory(3, 0, 0), ERR_SMPRANGE);
    EXPECT_EQ(memory(0, 0, 0), ERR_WRONGUSAGE);
    EXPECT_EQ(memory(-1, 0, 0), ERR_WRONGUSAGE);
}

TEST_F(SoundCommands, SampleCommandsAndTheirErrors) {
    ASSERT_EQ(MakeSample(1, std::vector<int>(400, 50), 8000, 0), 0);
    EXPECT_EQ(Cmd("PlaySample", {1, T({{"time", 0}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Cmd("PlaySample", {1, 1, 1, 1, 1, 1, 1, 1, 1}), ERR_TOOMANYARGS);
    // The error number keeps the ID that was not found.
    EXPECT_EQ(Cmd("PlaySample", {5}), ERR_FINDSAMPLE);
    EXPECT_EQ(GetErrorNumber(), 5);
    EXPECT_EQ(Cmd("PlaySample", {1, T({{"pitch", 200}})}), ERR_LOWFREQ);
    EXPECT_EQ(Cmd("SetPitch", {1, 100}), ERR_LOWFREQ);
    cxSample *s = nullptr;
    ASSERT_EQ(FindSample(cxObjectID{1, nullptr}, &s), 0);
    // Panning is clamped into 0..255: -90000 becomes 0, and 300 becomes 255.
    ASSERT_EQ(Cmd("SetPanning", {1, -90000}), 0); // LEFT
    EXPECT_EQ(s->panning, 0u);
    ASSERT_EQ(Cmd("SetPanning", {1, 300}), 0);
    EXPECT_EQ(s->panning, 255u);
    ASSERT_EQ(Cmd("SetVolume", {1, "50%"}), 0);
    // "50%" is taken as half of 64: 32.
    EXPECT_EQ(s->volume, 32u);
    // Times 0 loops until stopped.
    ASSERT_EQ(Cmd("PlaySample", {1, 0}), 0);
    // 100 ms lets the looping play start before it is asked about.
    usleep(100000);
    ASSERT_EQ(Cmd("IsSamplePlaying", {1}), 0);
    EXPECT_TRUE(Bool(1));
    ASSERT_EQ(Cmd("StopSample", {1}), 0);
    ASSERT_EQ(Cmd("IsSamplePlaying", {1}), 0);
    EXPECT_FALSE(Bool(1));
    // Copies carry the data; the same number twice is wrong.
    EXPECT_EQ(Cmd("CopySample", {1, 1}), ERR_WRONGUSAGE);
    ASSERT_EQ(Cmd("CopySample", {1, nullptr}), 0);
    ASSERT_EQ(lua_type(L, 1), LUA_TLIGHTUSERDATA);
    ASSERT_EQ(Cmd("SetMasterVolume", {1, "x", 3}), 0);
    ASSERT_EQ(Cmd("FreeSample", {1}), 0);
    // The second free finds nothing.
    EXPECT_EQ(Cmd("FreeSample", {1}), ERR_FINDSAMPLE);
}

// Frame counts whose bytes pass 2 GiB are out of memory before anything is
// allocated: in a 32-bit size_t, 2^30 + 1 frames of 16-bit stereo are 4
// bytes, which the command would then write far past.
TEST_F(SoundCommands, ByteCountsPastTwoGiBAreOutOfMemory) {
    // 2^30 + 1 frames × 4 bytes (16-bit stereo) are 2^32 + 4 bytes, which a 32-bit size_t holds as
    // 4.
    const double wraps = double((1u << 30) + 1);
    // Four values, 0, 100, 200 and 300, plus the "source" and "id" keys, then rate 8000, format 3
    // and the frame count.
    auto create = [&](const char *source, double frames) {
        return Call("CreateSample", [&] {
            lua_pushnumber(L, 1);
            lua_newtable(L);
            for (int i = 0; i < 4; i++) {
                lua_pushnumber(L, i * 100);
                lua_rawseti(L, -2, i);
            }
            lua_pushstring(L, "source");
            lua_pushstring(L, source);
            lua_settable(L, -3);
            lua_pushstring(L, "id");
            lua_pushnumber(L, 1);
            lua_settable(L, -3);
            lua_pushnumber(L, 8000);
            lua_pushnumber(L, 3); // STEREO16
            lua_pushnumber(L, frames);
        });
    };
    EXPECT_EQ(create("pcm", wraps), ERR_MEM);
    EXPECT_EQ(create("memory", wraps), ERR_MEM);
    // Three stereo frames need six values and the table has four.
    EXPECT_EQ(create("pcm", 3), ERR_SMPRANGE); // six values wanted, four there
    ASSERT_EQ(create("pcm", 2), 0);
    EXPECT_EQ(Data(1), (std::vector<int>{0, 100, 200, 300}));
    // MixSample makes the same check on its frame count.
    EXPECT_EQ(Cmd("MixSample", {9, wraps, 8000, 3, 1, T({})}), ERR_MEM);

    // A callback music of 16-bit stereo asks its handler once when made.
    static std::vector<int> results;
    static double count = 0;
    results.clear();
    lua_CFunction handler = [](lua_State *L) -> int {
        // Fills music 5 three times, once per buffer type, each time with an empty "data" table
        // and sample ID 1.
        for (const char *type : {"mute", "pcm", "sample"}) {
            lua_pushstring(L, "fillmusicbuffer");
            lua_gettable(L, LUA_GLOBALSINDEX);
            lua_pushnumber(L, 5);
            lua_pushstring(L, type);
            lua_pushnumber(L, count);
            lua_newtable(L);
            lua_pushstring(L, "data");
            lua_newtable(L);
            lua_settable(L, -3);
            lua_pushstring(L, "id");
            lua_pushnumber(L, 1);
            lua_settable(L, -3);
            results.push_back(lua_pcall(L, 4, 0, 0));
        }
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
    // 2^30 frames × 4 bytes make 2^32 bytes, past the limit for each of the three types.
    count = double(1u << 30);
    ASSERT_EQ(Cmd("CreateMusic", {5, 8000, 3}), 0);
    EXPECT_EQ(results, (std::vector<int>{ERR_MEM, ERR_MEM, ERR_MEM}));
    // Within the limit the blocks are queued as before.
    results.clear();
    count = 2;
    ASSERT_EQ(Cmd("CreateMusic", {5, 8000, 3}), 0);
    // With 2 frames, "mute" and "sample" (sample 1 has two stereo frames) are queued; "pcm" with
    // an empty data table gives ERR_NUMCALLBACK.
    EXPECT_EQ(results, (std::vector<int>{0, ERR_NUMCALLBACK, 0}));
}

// A pitch above what a channel takes is too high, and says so: stored, it
// came back as a negative pitch that PlaySample called too low.
TEST_F(SoundCommands, PitchesTooHighSaySo) {
    ASSERT_EQ(MakeSample(1, {1, 2, 3, 4}, 8000, 0), 0);
    // 2^31, one above the largest int32_t; every command that takes a pitch refuses it.
    const double high = 2147483648.0;
    EXPECT_EQ(Cmd("SetPitch", {1, high}), ERR_OUTOFRANGE);
    EXPECT_EQ(Cmd("SetPitch", {1, 3e9}), ERR_OUTOFRANGE);
    EXPECT_EQ(Cmd("PlaySample", {1, T({{"pitch", high}})}), ERR_OUTOFRANGE);
    EXPECT_EQ(Cmd("MixSample", {9, 4, high, 1, 1, T({})}), ERR_OUTOFRANGE);
    EXPECT_EQ(Call("CreateSample", [&] {
                  lua_pushnumber(L, 2);
                  lua_newtable(L);
                  lua_pushnumber(L, 1);
                  lua_rawseti(L, -2, 0);
                  lua_pushnumber(L, high);
              }),
              ERR_OUTOFRANGE);
    // The highest one is taken as it is.
    ASSERT_EQ(Cmd("SetPitch", {1, high - 1}), 0);
    cxSample *s = nullptr;
    ASSERT_EQ(FindSample(cxObjectID{1, nullptr}, &s), 0);
    // 2^31 - 1 is stored as it is.
    EXPECT_EQ(s->pitch, 2147483647u);
}

// A load that fails ends its progress line, so that the next output (or
// the error report) starts a line of its own; an empty WAVE holds no sound.
TEST_F(SoundCommands, FailedLoadsEndTheirProgressLine) {
    const std::string empty = dir.Path("empty.wav");
    cxsound::WriteFile(empty, cxsound::MakeWave({}, 8, 1, 8000));
    // Captures stdout, so the checked text shows each progress line closed by a newline before
    // "next".
    testing::internal::CaptureStdout();
    const int sample = Cmd("LoadSample", {1, dir.Path("missing.wav")});
    PrintMessage("next\n");
    const int music = Cmd("OpenMusic", {1, dir.Path("missing.wav")});
    PrintMessage("next\n");
    const int none = Cmd("LoadSample", {1, empty});
    PrintMessage("next\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Loading sample missing.wav...\nnext\nLoading music missing.wav...\nnext\n"
              "Loading sample empty.wav...\nnext\n");
    EXPECT_EQ(sample, ERR_READFILE);
    EXPECT_EQ(music, ERR_READFILE);
    // The empty WAVE is read but holds no sound: ERR_EMPTYOBJ, and IsSample then says False.
    EXPECT_EQ(none, ERR_EMPTYOBJ);
    ASSERT_EQ(Cmd("IsSample", {empty}), 0);
    EXPECT_FALSE(Bool(1));
}

TEST_F(SoundCommands, ChannelCommands) {
    // Before the audio opens, channel 0 answers False; once it is open, channels run 1..8 and 0
    // and 9 are refused.
    ASSERT_EQ(Cmd("IsChannelPlaying", {0}), 0); // audio not open yet
    EXPECT_FALSE(Bool(1));
    ASSERT_EQ(Cmd("GetChannels"), 0);
    EXPECT_EQ(Num(1), 8);
    ASSERT_EQ(MakeSample(1, std::vector<int>(8000, 9), 8000, 0), 0);
    EXPECT_EQ(Cmd("IsChannelPlaying", {0}), ERR_CHANNELRANGE);
    EXPECT_EQ(Cmd("IsChannelPlaying", {9}), ERR_CHANNELRANGE);
    // Every channel but 3 gets a looping play, so HaveFreeChannel must name 3.
    for (int c = 1; c <= 8; c++)
        if (c != 3) {
            ASSERT_EQ(Cmd("PlaySample", {1, T({{"channel", c}, {"times", 0}})}), 0);
        }
    ASSERT_EQ(Cmd("HaveFreeChannel"), 0);
    EXPECT_EQ(Num(1), 3);
    ASSERT_EQ(Cmd("PlaySample", {1, 0}), 0);
    ASSERT_EQ(Cmd("HaveFreeChannel"), 0);
    // With all eight busy it answers 0, and a play without a given channel gets ERR_NOCHANNEL.
    EXPECT_EQ(Num(1), 0);
    EXPECT_EQ(Cmd("PlaySample", {1}), ERR_NOCHANNEL);
    ASSERT_EQ(Cmd("IsChannelPlaying", {3}), 0);
    // A busy channel answers True, the object kind and the object's ID.
    ASSERT_EQ(lua_gettop(L), 3);
    EXPECT_TRUE(Bool(1));
    EXPECT_EQ(Num(2), CX_OBJ_SAMPLE);
    EXPECT_EQ(Num(3), 1);
    ASSERT_EQ(Cmd("SetChannelVolume", {3, 16}), 0);
    // Channel 3 as scripts number it is index 2 here.
    EXPECT_EQ(GetAudioChannel(2)->volume, 16u);
    // A given busy channel is taken over.
    ASSERT_EQ(Cmd("PlaySample", {1, T({{"channel", 3}})}), 0);
    ASSERT_EQ(Cmd("StopChannel", {3}), 0);
    ASSERT_EQ(Cmd("IsChannelPlaying", {3}), 0);
    EXPECT_FALSE(Bool(1));
    // CloseAudio frees every sample.
    ASSERT_EQ(Cmd("CloseAudio"), 0);
    EXPECT_EQ(Cmd("PlaySample", {1}), ERR_FINDSAMPLE);
    ASSERT_EQ(Cmd("IsSound"), 0);
    // IsSound opens the audio again, and it answers True.
    EXPECT_TRUE(Bool(1)); // opened again on demand
}

TEST_F(SoundCommands, WithoutSound) {
    // NOSOUND: nothing loads, not even an automatic ID comes back.
    SoundSettingsListener(2, 1);
    ASSERT_EQ(Cmd("LoadSample", {nullptr, WriteTone("t.wav")}), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    ASSERT_EQ(Cmd("GetChannels"), 0);
    EXPECT_EQ(Num(1), 0);
    ASSERT_EQ(Cmd("IsSound"), 0);
    EXPECT_FALSE(Bool(1));
    // Sound is turned back on before the next part.
    SoundSettingsListener(2, 0);

    // Without libasound the commands succeed quietly, unless sound is forced.
    static const char *const none[] = {"libcx-no-such-asound.so", nullptr};
    OsSetAlsaLibraryNames(none);
    ASSERT_EQ(Cmd("LoadSample", {1, WriteTone("t.wav")}), 0);
    ASSERT_EQ(Cmd("PlaySample", {1}), 0);
    ASSERT_EQ(Cmd("IsSound"), 0);
    EXPECT_FALSE(Bool(1));
    // What a script asks of the objects it could not load answers False or
    // nothing, rather than "could not find".
    ASSERT_EQ(Cmd("OpenMusic", {1, WriteTone("m.wav")}), 0);
    ASSERT_EQ(Cmd("PlayMusic", {1}), 0);
    ASSERT_EQ(Cmd("IsMusicPlaying", {1}), 0);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_FALSE(Bool(1));
    ASSERT_EQ(Cmd("IsSamplePlaying", {1}), 0);
    EXPECT_FALSE(Bool(1));
    // GetSampleData and CopySample on the object not loaded succeed and push nothing.
    ASSERT_EQ(Cmd("GetSampleData", {1}), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    ASSERT_EQ(Cmd("CopySample", {1, nullptr}), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    // Reset and reopened so ForceSound applies to a fresh library; forced, the missing library is
    // an error.
    ResetSoundLibrary();
    OpenSoundLibrary(L);
    ASSERT_EQ(Cmd("ForceSound", {1}), 0);
    EXPECT_EQ(Cmd("LoadSample", {1, WriteTone("t.wav")}), ERR_OPENAUDIO);
    EXPECT_EQ(Cmd("OpenAudio"), ERR_OPENAUDIO);
    // Null goes back to the default library names.
    OsSetAlsaLibraryNames(nullptr);

    // A device that does not open is the same road.
    ResetSoundLibrary();
    OpenSoundLibrary(L);
    SoundSettingsListener(3, reinterpret_cast<intptr_t>("cx_no_such_device"));
    // A device that fails to open leaves the commands quiet: OpenAudio succeeds, IsSound is False.
    ASSERT_EQ(Cmd("OpenAudio"), 0);
    ASSERT_EQ(Cmd("IsSound"), 0);
    EXPECT_FALSE(Bool(1));
    ASSERT_EQ(Cmd("ForceSound", {1}), 0);
    // The reset drops the forcing; selector 33 set to 1 then makes the failed open an error.
    ResetSoundLibrary();
    OpenSoundLibrary(L);
    SoundSettingsListener(3, reinterpret_cast<intptr_t>("cx_no_such_device"));
    SoundSettingsListener(33, 1);
    EXPECT_EQ(Cmd("OpenAudio"), ERR_OPENAUDIO);
}

TEST_F(SoundCommands, SettingsAndAttributes) {
    // The listener returns 1 for selectors 2, 33 and 18 and 0 for 5.
    EXPECT_EQ(SoundSettingsListener(2, 0), 1);
    EXPECT_EQ(SoundSettingsListener(33, 0), 1);
    EXPECT_EQ(SoundSettingsListener(18, 0), 1);
    EXPECT_EQ(SoundSettingsListener(5, 0), 0);
    // Selector 89 sets the channel count to 3.
    SoundSettingsListener(89, 3);
    ASSERT_EQ(Cmd("GetChannels"), 0);
    EXPECT_EQ(Num(1), 3);

    ASSERT_EQ(Cmd("LoadSample", {1, WriteTone("t.wav", 0.5)}), 0);
    const cxObjectID one{1, nullptr};
    struct {
        int selector;
        double want;
    } numbers[] = {{7, 1 /* MONO16 */}, {8, 500}, {9, 8000}, {24, 4000}, {30, 0 /* not playing */}};
    for (const auto &n : numbers) {
        lua_settop(L, 0);
        ASSERT_EQ(PushSoundAttribute(L, CX_OBJ_SAMPLE, one, n.selector), 1) << n.selector;
        EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER) << n.selector;
        EXPECT_EQ(lua_tonumber(L, -1), n.want) << n.selector;
    }
    lua_settop(L, 0);
    // Selector 31 gives a string; selector 16 pushes two values, the first -1.
    ASSERT_EQ(PushSoundAttribute(L, CX_OBJ_SAMPLE, one, 31), 1);
    EXPECT_EQ(Str(1), "inbuilt");
    lua_settop(L, 0);
    ASSERT_EQ(PushSoundAttribute(L, CX_OBJ_SAMPLE, one, 16), 2);
    EXPECT_EQ(Num(1), -1);
    // A selector of music and an unknown ID (7) push nothing.
    EXPECT_EQ(PushSoundAttribute(L, CX_OBJ_SAMPLE, one, 14), 0);
    EXPECT_EQ(PushSoundAttribute(L, CX_OBJ_SAMPLE, cxObjectID{7, nullptr}, 9), 0);

    ASSERT_EQ(Cmd("OpenMusic", {2, WriteTone("m.wav", 2)}), 0);
    const cxObjectID two{2, nullptr};
    struct {
        int selector;
        double want;
    } music[] = {{14, 2000}, {15, 0}, {19, 128}, {20, 8000}, {21, 1}, {25, 1 /* can seek */}, {26, 1}, {27, 1},
                 {28, 0 /* playing */}, {29, 0 /* paused */}};
    for (const auto &n : music) {
        lua_settop(L, 0);
        ASSERT_EQ(PushSoundAttribute(L, CX_OBJ_MUSIC, two, n.selector), 1) << n.selector;
        EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER) << n.selector;
        EXPECT_EQ(lua_tonumber(L, -1), n.want) << n.selector;
    }
    lua_settop(L, 0);
    ASSERT_EQ(PushSoundAttribute(L, CX_OBJ_MUSIC, two, 17), 1);
    // The music's type reads "RIFF WAVE".
    EXPECT_EQ(Str(1), "RIFF WAVE");
    // The yes-or-no attributes while playing and paused: True is the
    // number 1.
    auto attribute = [&](int kind, cxObjectID id, int selector) {
        lua_settop(L, 0);
        EXPECT_EQ(PushSoundAttribute(L, kind, id, selector), 1) << selector;
        return Bool(1);
    };
    ASSERT_EQ(Cmd("PlaySample", {1, 0}), 0);
    EXPECT_TRUE(attribute(CX_OBJ_SAMPLE, one, 30));
    ASSERT_EQ(Cmd("PlayMusic", {2, 0}), 0);
    EXPECT_TRUE(attribute(CX_OBJ_MUSIC, two, 28));
    EXPECT_FALSE(attribute(CX_OBJ_MUSIC, two, 29));
    // After PauseMusic, 28 (playing) turns False and 29 (paused) True.
    ASSERT_EQ(Cmd("PauseMusic", {2}), 0);
    EXPECT_FALSE(attribute(CX_OBJ_MUSIC, two, 28));
    EXPECT_TRUE(attribute(CX_OBJ_MUSIC, two, 29));
}

}  // namespace
