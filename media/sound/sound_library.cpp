// The "sound" library: its table and constants, the audio control and
// channel commands, the settings listener, the attribute provider, the
// plug-in services and the clean-ups.
#include "media/sound/sound_library.h"

#include <cstdlib>
#include <cstring>

#include "display/events/event_sources.h"
#include "engine/plugins/plugin_registry.h"
#include "errors/errors.h"
#include "media/sound/audio_engine.h"
#include "media/sound/music_channels.h"
#include "media/sound/sample_channels.h"
#include "media/sound/sound_internal.h"
#include "media/sound/video_sound.h"
#include "platform/os_timers.h"
#include "window/x11/os_display.h"

namespace {

// Script channels count from 1, so 1 becomes index 0. The number is truncated toward zero.
int ChannelArg(lua_State *L, int index) { return int(luaL_checknumber(L, index)) - 1; }

int OpenAudioCmdImpl(lua_State *L) {
    // EnsureAudio's -1 (sound off, or a quiet failure) becomes 0, so the command does nothing. A
    // positive error code is passed back as the result.
    const int r = EnsureAudio(L);
    return r > 0 ? r : 0;
}

cxSample *SampleOfData(const cxSampleData *d) {
    // Walks the sample list and returns the first record that holds this data pointer, or null
    // when no record holds it.
    for (cxObjectHeader *h = SoundState().samples.first; h; h = h->next)
        if (reinterpret_cast<cxSample *>(h)->data == d) return reinterpret_cast<cxSample *>(h);
    return nullptr;
}

// Script names sharing one body: each has its own function, calling it.
int CmdLoadModule(lua_State *L) { return CmdOpenMusic(L); }
int CmdFreeModule(lua_State *L) { return CmdCloseMusic(L); }
int CmdPlayModule(lua_State *L) { return CmdPlayMusic(L); }
int CmdStopModule(lua_State *L) { return CmdStopMusic(L); }
int CmdPauseModule(lua_State *L) { return CmdPauseMusic(L); }
int CmdResumeModule(lua_State *L) { return CmdResumeMusic(L); }
int CmdIsModule(lua_State *L) { return CmdIsMusic(L); }

// The module names map onto the music bodies through the wrappers above. The null pair ends the
// table.
const luaL_reg kCommands[] = {
    {"FreeSample", CmdFreeSample},
    {"LoadSample", CmdLoadSample},
    {"IsSound", CmdIsSound},
    {"GetPatternPosition", CmdGetPatternPosition},
    {"GetSongPosition", CmdGetSongPosition},
    {"PlaySubsong", CmdPlaySubsong},
    {"WaitPatternPosition", CmdWaitPatternPosition},
    {"WaitSongPosition", CmdWaitSongPosition},
    {"WaitSampleEnd", CmdWaitSampleEnd},
    {"IsSamplePlaying", CmdIsSamplePlaying},
    {"SetVolume", CmdSetVolume},
    {"SetPitch", CmdSetPitch},
    {"SetPanning", CmdSetPanning},
    {"StopSample", CmdStopSample},
    {"PlaySample", CmdPlaySample},
    {"SetMasterVolume", CmdSetMasterVolume},
    {"IsSample", CmdIsSample},
    {"CreateSample", CmdCreateSample},
    {"OpenMusic", CmdOpenMusic},
    {"CloseMusic", CmdCloseMusic},
    {"PlayMusic", CmdPlayMusic},
    {"StopMusic", CmdStopMusic},
    {"PauseMusic", CmdPauseMusic},
    {"ResumeMusic", CmdResumeMusic},
    {"SeekMusic", CmdSeekMusic},
    {"SetMusicVolume", CmdSetMusicVolume},
    {"IsMusic", CmdIsMusic},
    {"IsMusicPlaying", CmdIsMusicPlaying},
    {"PlayModule", CmdPlayModule},
    {"StopModule", CmdStopModule},
    {"PauseModule", CmdPauseModule},
    {"ResumeModule", CmdResumeModule},
    {"LoadModule", CmdLoadModule},
    {"FreeModule", CmdFreeModule},
    {"IsModule", CmdIsModule},
    {"SaveSample", CmdSaveSample},
    {"GetSampleData", CmdGetSampleData},
    {"CreateMusic", CmdCreateMusic},
    {"FillMusicBuffer", CmdFillMusicBuffer},
    {"MixSample", CmdMixSample},
    {"CopySample", CmdCopySample},
    {"InsertSample", CmdInsertSample},
    {"FlushMusicBuffer", CmdFlushMusicBuffer},
    {"IsChannelPlaying", CmdIsChannelPlaying},
    {"HaveFreeChannel", CmdHaveFreeChannel},
    {"StopChannel", CmdStopChannel},
    {"GetChannels", CmdGetChannels},
    {"SetChannelVolume", CmdSetChannelVolume},
    {"OpenAudio", CmdOpenAudio},
    {"CloseAudio", CmdCloseAudio},
    {"ForceSound", CmdForceSound},
    {nullptr, nullptr},
};

// Script format numbers are 0 to 3, and ScriptFormatToCode and CodeToScriptFormat translate them
// to internal codes. The null entry ends the list.
const luaL_Const kConstants[] = {
    {"MONO16", nullptr, 1}, {"STEREO16", nullptr, 3}, {"MONO8", nullptr, 0},      {"STEREO8", nullptr, 2},
    {"SAMPLE", nullptr, 2}, {"MUSIC", nullptr, 33},   {"SMPFMT_WAVE", nullptr, 0}, {nullptr, nullptr, 0},
};

void PushLoaderName(lua_State *L, uintptr_t loader) { lua_pushstring(L, GetLoaderName(loader)); }

// Returns how many values were pushed, and 0 for a selector it does not know. Selectors 30 and 16
// push nothing while the engine is closed.
int PushSampleAttribute(lua_State *L, cxSample *s, int selector) {
    const cxSoundState &st = SoundState();
    switch (selector) {
    case 7: lua_pushnumber(L, CodeToScriptFormat(s->data->formatCode)); return 1;
    // The duration in milliseconds is frames*1000/pitch, worked in 64 bits: 44100 frames at pitch
    // 22050 give 2000. A pitch of 0 gives 0.
    case 8: lua_pushnumber(L, s->pitch ? double(uint64_t(s->data->frames) * 1000 / s->pitch) : 0); return 1;
    case 9: lua_pushnumber(L, s->pitch); return 1;
    case 24: lua_pushnumber(L, s->data->frames); return 1;
    case 30:
        if (!st.audioOpen) return 0;
        lua_pushnumber(L, IsSampleDataPlaying(s->data) ? 1 : 0);
        return 1;
    case 31: PushLoaderName(L, s->loader); return 1;
    case 16: {
        if (!st.audioOpen) return 0;
        uint32_t ms = 0, pass = 0;
        if (GetSamplePlayPosition(s->data, &ms, &pass)) {
            lua_pushnumber(L, ms);
            lua_pushnumber(L, pass);
        } else {
            // When there is no play position, both the position and the pass read as -1, so the
            // count of values stays 2.
            lua_pushnumber(L, -1);
            lua_pushnumber(L, -1);
        }
        return 2;
    }
    default: return 0;
    }
}

int PushMusicAttribute(lua_State *L, cxMusic *m, int selector) {
    // Every attribute except seekable, subsong and state is asked of the music's source through
    // its source kind.
    const int kind = int(m->sourceKind);
    const char *text = nullptr;
    switch (selector) {
    case 14: lua_pushnumber(L, double(GetMusicAttribute(CX_MATTR_DURATION, kind, m->source, nullptr))); return 1;
    case 15: lua_pushnumber(L, double(GetMusicAttribute(CX_MATTR_POSITION, kind, m->source, nullptr))); return 1;
    case 17:
        GetMusicAttribute(CX_MATTR_FORMATNAME, kind, m->source, &text);
        // A source with no format name pushes an empty string rather than nothing.
        lua_pushstring(L, text ? text : "");
        return 1;
    case 19: lua_pushnumber(L, double(GetMusicAttribute(CX_MATTR_BITRATE, kind, m->source, nullptr))); return 1;
    case 20: lua_pushnumber(L, double(GetMusicAttribute(CX_MATTR_RATE, kind, m->source, nullptr))); return 1;
    case 21:
        lua_pushnumber(L, CodeToScriptFormat(int(GetMusicAttribute(CX_MATTR_FORMAT, kind, m->source, nullptr))));
        return 1;
    case 25: lua_pushnumber(L, m->seekable ? 1 : 0); return 1;
    case 26: lua_pushnumber(L, m->subsongCount); return 1;
    case 27: lua_pushnumber(L, m->currentSubsong); return 1;
    case 28: lua_pushnumber(L, m->state == CX_MUSIC_PLAYING ? 1 : 0); return 1;
    case 29: lua_pushnumber(L, m->state == CX_MUSIC_PAUSED ? 1 : 0); return 1;
    case 32: PushLoaderName(L, m->loader); return 1;
    default: return 0;
    }
}

// Calls the command the same way a script would: id, file and an options table with loader and
// adapter, where null strings become "". Returns lua_pcall's status and discards the results.
int PreloadWith(lua_State *L, lua_CFunction command, int32_t id, const char *file, const char *loaders,
                const char *adapters) {
    lua_pushcfunction(L, command);
    lua_pushnumber(L, id);
    lua_pushstring(L, file ? file : "");
    lua_newtable(L);
    SetTableString(L, "loader", loaders ? loaders : "");
    SetTableString(L, "adapter", adapters ? adapters : "");
    return lua_pcall(L, 3, 0, 0);
}

}  // namespace

int CmdIsSound(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    const cxSoundState &st = SoundState();
    bool on = st.audioOpen;
    // Tries to open only when the engine is closed and NOSOUND is not set. A failure to open is
    // never raised; it just reads as 0.
    if (!on && !st.noSound) on = EnsureAudio(L) == 0 && SoundState().audioOpen;
    lua_pushnumber(L, on ? 1 : 0);
    return 1;
}

// Accepts any arguments, does nothing and returns no values.
int CmdSetMasterVolume(lua_State *) { return 0; }

int CmdOpenAudio(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    return OpenAudioCmdImpl(L);
}

int CmdCloseAudio(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    // Playback stops before the samples are freed, so no channel is left pulling freed data. Music
    // records are kept; only samples are freed.
    StopAllPlayback(L);
    FreeAllSamples(L);
    CloseAudioEngine();
    SoundState().audioOpen = false;
    return 0;
}

int CmdForceSound(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    // Any nonzero number turns forcing on.
    SoundState().forceSound = luaL_checknumber(L, 1) != 0;
    return 0;
}

int CmdGetChannels(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    // Under NOSOUND there are no channels. This command never opens the engine.
    if (SoundState().noSound) {
        lua_pushnumber(L, 0);
        return 1;
    }
    uint32_t count = GetAudioChannelCount();
    // Not open yet: the count it will open with.
    if (!count) count = GetChannelCountToOpen();
    lua_pushnumber(L, count);
    return 1;
}

int CmdHaveFreeChannel(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    if (SoundState().noSound) {
        lua_pushnumber(L, 0);
        return 1;
    }
    // Opens the engine if needed, raising only positive errors. If sound stays off, audioOpen is
    // false and free becomes -1.
    if (int r = EnsureAudio(L); r > 0) return r;
    const int free = SoundState().audioOpen ? GetFirstFreeChannel() : -1;
    // Pushes a 1-based channel number, where 0 means there is none: index 2 pushes 3, and -1
    // pushes 0.
    lua_pushnumber(L, free + 1);
    return 1;
}

int CmdIsChannelPlaying(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    // The argument is read before the audioOpen check, so a bad argument is still reported when
    // audio is closed.
    const int index = ChannelArg(L, 1);
    if (!SoundState().audioOpen) {
        lua_pushnumber(L, 0);
        return 1;
    }
    // Channels that have played out are released first, so one that just finished reads as free.
    ReleaseFinishedChannels();
    int kind = 0;
    cxObjectID id{0, nullptr};
    if (int err = GetChannelState(index, &kind, &id, 0)) return err;
    // Kind 7 reads as not playing and pushes a single value. Otherwise three values are pushed: 1,
    // the kind and the object's id.
    if (kind == 7) {
        lua_pushnumber(L, 0);
        return 1;
    }
    lua_pushnumber(L, 1);
    lua_pushnumber(L, kind);
    PushObjectID(L, id);
    return 3;
}

int CmdStopChannel(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    const int index = ChannelArg(L, 1);
    if (!SoundState().audioOpen) return 0;
    return StopChannelObject(L, index);
}

int CmdSetChannelVolume(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    const int index = ChannelArg(L, 1);
    const double v = GetNumberOrPercentArg(L, 2, 64, 0, nullptr);
    if (!SoundState().audioOpen) return 0;
    // The volume is clamped to 0..64 and truncated: 70 gives 64, -3 gives 0 and 31.9 gives 31.
    const uint32_t volume = v <= 0 ? 0 : (v >= 64 ? 64 : uint32_t(v));
    int kind = 0;
    // Asked with 1 as the last argument, and the channels are unlocked at the end, so every branch
    // below runs before UnlockAudioChannels.
    if (int err = GetChannelState(index, &kind, nullptr, 1)) return err;
    cxAudioChannel *ch = GetAudioChannel(index);
    if (kind == CX_OBJ_MUSIC) {
        if (cxMusic *m = MusicOfChannel(ch)) {
            // Stored on the record as well as on the source, so the music keeps the volume.
            m->volume = volume;
            SetSourceVolume(int(m->sourceKind), m->source, volume, index);
        }
    } else if (kind == CX_OBJ_VIDEO) {
        const cxVideoSoundHooks *h = GetVideoSoundHooks();
        if (h->setVideoVolume) h->setVideoVolume(ch->owner, volume);
        else ApplyChannelAttributes(index, -1, int32_t(volume), -1);
    } else if (kind == CX_OBJ_SAMPLE) {
        // The sample record's volume is updated only when some record still holds this channel's
        // data.
        if (cxSample *s = SampleOfData(ch->sample)) s->volume = volume;
        SetSampleChannelAttributes(ch->sample, -1, int32_t(volume), -1, index);
    }
    UnlockAudioChannels();
    return 0;
}

extern "C" int SoundSettingsListener(int selector, intptr_t value) {
    // Returns 1 for a selector it handles and 0 for any other. Selectors 12, 13, 18 and 23 attach
    // script event hooks by name.
    cxSoundState &st = SoundState();
    switch (selector) {
    case 2: st.noSound = value != 0; return 1;
    // A null device falls back to "default". The text is copied into the std::string.
    case 3: st.device = value ? reinterpret_cast<const char *>(value) : "default"; return 1;
    case 33: st.forceSound = value != 0; return 1;
    case 89: SetDefaultChannelCount(int32_t(value)); return 1;
    case 12: SetAudioEventHook("onsampleloop", int(value)); return 1;
    case 13: SetAudioEventHook("onsampleend", int(value)); return 1;
    case 18: SetAudioEventHook("onmusicend", int(value)); return 1;
    case 23: SetAudioEventHook("onvideoend", int(value)); return 1;
    default: return 0;
    }
}

extern "C" int PushSoundAttribute(lua_State *L, int kind, cxObjectID id, int selector) {
    // An unknown id or kind pushes nothing and returns 0.
    if (kind == CX_OBJ_SAMPLE) {
        cxSample *s = nullptr;
        if (FindSample(id, &s)) return 0;
        return PushSampleAttribute(L, s, selector);
    }
    if (kind == CX_OBJ_MUSIC) {
        cxMusic *m = nullptr;
        if (FindMusic(id, &m)) return 0;
        return PushMusicAttribute(L, m, selector);
    }
    return 0;
}

extern "C" int PreloadSample(lua_State *L, int32_t id, const char *file, const char *loaders, const char *adapters) {
    return PreloadWith(L, CmdLoadSample, id, file, loaders, adapters);
}

extern "C" int PreloadMusic(lua_State *L, int32_t id, const char *file, const char *loaders, const char *adapters) {
    return PreloadWith(L, CmdOpenMusic, id, file, loaders, adapters);
}

extern "C" int ApiReplaceSampleData(lua_State *L, const cxPluginObjectID *id, const void *data, int frames, int channels,
                                    int bits, int rate) {
    (void)L;
    // The checks come before any lookup, so bad arguments give ERR_WRONGUSAGE even for an id that
    // does not exist.
    if (!id || !data || frames < 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate < 256)
        return ERR_WRONGUSAGE;
    cxSample *s = nullptr;
    if (int err = FindSample(cxObjectID{id->number, id->pointer}, &s)) return err;
    if (IsSampleDataPlaying(s->data)) return ERR_MODIFYPSMP;
    // The byte count is worked in 64 bits: 1000 frames of 16-bit stereo give 4000.
    const uint64_t bytes = uint64_t(frames) * uint64_t(channels) * uint64_t(bits / 8);
    if (bytes > 0x7FFFFFFFu) return ERR_MEM;
    auto *copy = static_cast<unsigned char *>(malloc(size_t(bytes)));
    if (!copy) return ERR_MEM;
    // The caller's data is copied, so the caller keeps ownership of its own buffer.
    memcpy(copy, data, size_t(bytes));
    int code = bits == 16 ? (channels == 2 ? CX_SMP_STEREO16 : CX_SMP_MONO16) : (channels == 2 ? CX_SMP_STEREO8U : CX_SMP_MONO8U);
    if (bits == 8)
        for (uint64_t i = 0; i < bytes; i++) copy[i] = static_cast<unsigned char>(copy[i] + 128);
    ReplaceSampleData(s->data, copy, uint32_t(frames), code, bits == 16 ? CX_SND_SIGNED : 0);
    s->data->rate = uint32_t(rate);
    // Pitch is reset to the new rate, and the record's cached format code and byte count follow
    // the new data.
    s->pitch = uint32_t(rate);
    s->formatCode = code;
    s->bytes = uint32_t(bytes);
    return 0;
}

extern "C" void *ApiOpenSoundStream(const char *file, const char *loaders, cxSoundFormat *format) {
    cxSoundStream *s = nullptr;
    if (!file || OpenSoundFile(file, loaders, nullptr, 0, 0, &s, nullptr)) return nullptr;
    // Module streams and streams with an unknown format are closed and refused with null.
    if (s->type == CX_SST_MODULE || s->formatCode < 0) {
        CloseSoundStream(s);
        return nullptr;
    }
    if (format) {
        format->frames = s->length;
        format->channels = s->channels;
        format->bits = s->bits;
        format->rate = s->rate;
        // The internal stream flags are translated into the plug-in's CX_SOUND_ flags one by one.
        format->flags = ((s->flags & CX_SND_BIGENDIAN) ? CX_SOUND_BIGENDIAN : 0) |
                        ((s->flags & CX_SND_SIGNED) ? CX_SOUND_SIGNED : 0) | (s->seekable ? CX_SOUND_SEEKABLE : 0);
        format->subsongs = s->subsongCount;
        format->bitRate = uint32_t(GetMusicAttribute(CX_MATTR_BITRATE, CX_MUSIC_STREAM, s, nullptr));
    }
    return s;
}

extern "C" int ApiReadSoundStream(void *stream, void *buffer, int frames) {
    auto *s = static_cast<cxSoundStream *>(stream);
    if (!s) return -1;
    // A null buffer closes the stream instead of reading it. After that, the handle must not be
    // used again.
    if (!buffer) {
        CloseSoundStream(s);
        return 0;
    }
    if (frames <= 0) return 0;
    // Returns the number of frames decoded, which may be fewer than asked.
    return int(DecodeSoundStream(s, buffer, uint32_t(frames), nullptr));
}

extern "C" int OpenSoundLibrary(lua_State *L) {
    luaL_openlib(L, nullptr, kCommands, 0);
    // A failure here returns before the constants, object lists or locks are set up.
    if (int err = AddCommandLibrary(kCommands, "sound")) return err;
    luaL_openconstants(L, kConstants, 0);
    RegisterObjectList(&SoundState().samples);
    RegisterObjectList(&SoundState().music);
    return InitAudioLocks();
}

extern "C" void InstallSoundHooks(void) {
    OsSetChannelReleaseHook(ReleaseFinishedChannels);
    InstallMusicFillSource();
}

extern "C" void RemoveSoundHooks(void) {
    // Removes the hooks in the reverse order that InstallSoundHooks set them.
    SetMusicFillSource(nullptr, nullptr);
    OsSetChannelReleaseHook(nullptr);
}

extern "C" void StopAllPlayback(lua_State *L) {
    const cxVideoSoundHooks *h = GetVideoSoundHooks();
    // Videos are stopped even when the engine is closed.
    if (h->stopAllVideos) h->stopAllVideos(L);
    if (!IsAudioEngineOpen()) return;
    cxSoundState &st = SoundState();
    const bool in = st.inCallback;
    // The in-callback flag is cleared only while the channels stop and is then restored, so a
    // caller inside a callback keeps it.
    st.inCallback = false;
    StopAllChannels(L);
    st.inCallback = in;
}

extern "C" void FreeAllSoundObjects(lua_State *L) {
    cxSoundState &st = SoundState();
    // The flag is cleared for good here. Samples and music are then freed and the engine is
    // closed.
    st.inCallback = false;
    FreeAllSamples(L);
    FreeAllMusic(L);
    CloseAudioEngine();
    st.audioOpen = false;
    // A claimed tick interval is released only once, because the claim is cleared after it.
    if (st.tickClaimed) {
        OsReleaseTickInterval(L, 0);
        st.tickClaimed = false;
    }
}

extern "C" void ResetSoundLibrary(void) {
    cxSoundState &st = SoundState();
    // Returns every setting to its default without freeing anything. The list heads are simply
    // dropped and the channel count goes back to 8.
    st.audioOpen = st.forceSound = st.noSound = st.audioFailed = st.inCallback = st.tickClaimed = false;
    st.device = "default";
    st.playing = st.paused = nullptr;
    st.samples.first = st.music.first = nullptr;
    SetDefaultChannelCount(8);
}
