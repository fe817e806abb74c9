// The music commands of the "sound" library: music streamed from files,
// Protracker modules (the same commands under their second names) and
// music a script feeds itself from its "FillMusicBuffer" handler.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/events/dispatcher.h"
#include "display/events/event_pump.h"
#include "display/events/event_sources.h"
#include "engine/plugins/plugin_registry.h"
#include "errors/errors.h"
#include "media/sound/audio_engine.h"
#include "media/sound/music_channels.h"
#include "media/sound/protracker.h"
#include "media/sound/sound_internal.h"
#include "platform/os_memory.h"
#include "platform/os_time.h"
#include "platform/os_timers.h"
#include "platform/os_wake.h"

namespace {

// Declared ahead because kMusicOwner and StartWith use them before their definitions further down
// in this anonymous namespace.
void OnMusicChannelEnded(void *owner);
int RequestMusicFill(lua_State *L, void *owner, uint32_t frames);

// Reads the object ID argument at index and looks it up; callers must test *err before using the
// result, which is only what FindMusic left in m.
cxMusic *MusicArg(lua_State *L, int index, int *err) {
    cxObjectID id;
    GetObjectIDArg(&id, L, index);
    cxMusic *m = nullptr;
    *err = FindMusic(id, &m);
    return m;
}

// The music an optional first argument names, or the one that plays (or
// is paused, for ResumeMusic).
cxMusic *MusicOrCurrent(lua_State *L, cxMusic *current, int *err) {
    *err = 0;
    // A nil first argument counts as absent, so StopMusic(nil) acts on the current music just like
    // StopMusic().
    if (lua_gettop(L) >= 1 && !lua_isnil(L, 1)) return MusicArg(L, 1, err);
    // No argument and no current music is a usage error, and the null current is returned.
    if (!current) *err = ERR_WRONGUSAGE;
    return current;
}

// Only callback musics in the playing state count, and except is skipped so a music can ask
// whether it is the last one that needs the tick.
bool AnyOtherCallbackMusicPlays(const cxMusic *except) {
    for (cxObjectHeader *h = SoundState().music.first; h; h = h->next) {
        auto *m = reinterpret_cast<cxMusic *>(h);
        if (m != except && m->callback && m->state == CX_MUSIC_PLAYING) return true;
    }
    return false;
}

void ReleaseTickIfIdle(const cxMusic *m) {
    cxSoundState &st = SoundState();
    // The tick interval is shared by all callback musics, so it is released only when m is one of
    // them, the tick is held, and no other callback music plays.
    if (m->callback && st.tickClaimed && !AnyOtherCallbackMusicPlays(m)) {
        OsReleaseTickInterval(nullptr, 0);
        st.tickClaimed = false;
    }
}

// On entry the music chosen by FindMusicToFill (askedMusic) becomes callbackMusic, which
// CmdCloseMusic refuses to close; on exit both pointers are cleared.
void SetMusicInCallback(int on) {
    cxSoundState &st = SoundState();
    st.inCallback = on != 0;
    st.callbackMusic = on ? st.askedMusic : nullptr;
    if (!on) st.askedMusic = nullptr;
}

// Calls the handler for m; m stays alive meanwhile.
int AskHandler(lua_State *L, cxMusic *m, uint32_t frames) {
    cxSoundState &st = SoundState();
    // askedMusic names m only for the length of the handler call, and it is cleared even when the
    // handler fails; the error is passed back unchanged.
    st.askedMusic = m;
    const int err = CallFillMusicBufferHandler(L, nullptr, GetObjectID(&m->header), frames, 0, 1);
    st.askedMusic = nullptr;
    return err;
}

// A negative duration, whether unknown or failed, becomes 0, and with 0 CmdSeekMusic rejects every
// position.
uint32_t MusicDuration(cxMusic *m) {
    const int64_t d = GetMusicAttribute(CX_MATTR_DURATION, int(m->sourceKind), m->source, nullptr);
    return d < 0 ? 0 : uint32_t(d);
}

// The owner of a music's channel: a channel taken over or stopped stops
// its music as StopMusic does; one that played out leaves it stopped.
int StopMusicOfChannel(lua_State *L, int index) {
    // A channel owned by a listed music is stopped through StopMusicObject, so that music's state
    // resets too; a channel with an unlisted owner is only freed.
    if (cxMusic *m = MusicOfChannel(GetAudioChannel(index))) return StopMusicObject(L, m, 0);
    FreeChannel(index);
    return 0;
}

// Pairs StopMusicOfChannel with OnMusicChannelEnded; StartWith registers both for the music's
// channel, with the music record as the owner pointer.
const cxChannelOwner kMusicOwner = {StopMusicOfChannel, OnMusicChannelEnded};

// The channel is 1-based and 0 means any free channel: channel 3 asks for index 2, channel 0 for
// -1. times, volume and channel are recorded only after the channel starts, so a failed start
// leaves the record unchanged.
int StartWith(lua_State *L, cxMusic *m, uint32_t times, uint32_t volume, uint32_t channel) {
    // No music may start from inside a fill handler.
    if (SoundState().inCallback) return ERR_NOCALLBACK;
    // A music outlives CloseAudio: playing it opens the audio again, and a
    // device that is gone now is as quiet as one that never was.
    if (int r = EnsureAudio(L)) return r < 0 ? 0 : r;
    if (m->sourceKind == CX_MUSIC_STREAM) {
        // A callback music asks its handler for the first two seconds.
        auto *s = static_cast<cxSoundStream *>(m->source);
        // OnMusicChannelEnded sets firstFillPending again, so each fresh start of a custom stream
        // drops stale blocks and asks for a new lead-in; with the flag clear, the queued data is
        // kept.
        if (s->type == CX_SST_CUSTOM && s->firstFillPending) {
            s->firstFillPending = 0;
            ClearCustomBlocks(s);
            // 2 * rate frames is two seconds of audio: at 22050 Hz the handler is asked for 44100
            // frames.
            if (int err = RequestMusicFill(L, m, 2 * s->rate)) return err;
        }
    }
    const int index = channel ? int(channel) - 1 : -1;
    // m->pass carries the pass that a pause recorded, and it is 1 after a stop.
    if (int err = StartMusicChannel(L, int(m->sourceKind), m->source, GetObjectID(&m->header), times, m->pass, volume,
                                    index, m, &kMusicOwner))
        return err;
    cxSoundState &st = SoundState();
    // A start always clears paused, so ResumeMusic without an argument no longer finds an earlier
    // paused music.
    st.paused = nullptr;
    st.playing = m;
    m->times = times;
    m->volume = volume;
    m->channel = channel;
    // The first callback music to play claims the tick. If the claim fails, tickClaimed stays
    // false and the next start tries again.
    if (m->callback && !st.tickClaimed && !AnyOtherCallbackMusicPlays(m)) {
        if (OsAcquireTickInterval(L, 0) == 0) st.tickClaimed = true;
    }
    m->state = CX_MUSIC_PLAYING;
    return 0;
}

// If the argument is nil or absent, the caller's defaults stand. A table may set volume, times and
// channel, and a plain number sets times only.
int ReadTimesOptions(lua_State *L, int index, uint32_t *times, uint32_t *volume, uint32_t *channel) {
    if (lua_gettop(L) < index || lua_isnil(L, index)) return 0;
    if (lua_type(L, index) == LUA_TTABLE) {
        double v = 0;
        // volume takes a number or a percent of 64 and is clamped to 0..64, so 80 becomes 64 and
        // -3 becomes 0; NaN is rejected before clamping.
        if (GetTableNumberOrPercent(L, index, "volume", 64, 0, &v, nullptr, nullptr)) {
            if (std::isnan(v)) return ERR_WRONGUSAGE;
            *volume = v <= 0 ? 0 : (v >= 64 ? 64 : uint32_t(v));
        }
        int t = 0;
        if (GetTableInt(L, index, "times", &t, nullptr)) {
            // Negative times is a usage error.
            if (t < 0) return ERR_WRONGUSAGE;
            *times = uint32_t(t);
        }
        int c = 0;
        if (GetTableInt(L, index, "channel", &c, nullptr)) {
            // Negative channel is a range error; channel 0 means any free channel.
            if (c < 0) return ERR_CHANNELRANGE;
            *channel = uint32_t(c);
        }
        return 0;
    }
    const double t = luaL_checknumber(L, index);
    // !(t >= 0) also rejects NaN; values beyond 32 bits saturate at 0xFFFFFFFF instead of
    // wrapping.
    if (!(t >= 0)) return ERR_WRONGUSAGE;
    *times = t > 4294967295.0 ? 0xFFFFFFFFu : uint32_t(t);
    return 0;
}

// 8-bit frames are unsigned with 128 as silence, wider ones signed with 0. A request of zero bytes
// still allocates one byte. data is not freed here; it goes to QueueCustomBlock.
int QueueSilence(cxMusic *m, uint32_t frames) {
    auto *s = static_cast<cxSoundStream *>(m->source);
    size_t bytes = 0;
    // OsBlockBytes fails when frames times bytesPerFrame does not fit in a size.
    if (!OsBlockBytes(frames, s->bytesPerFrame, &bytes)) return ERR_MEM;
    auto *data = static_cast<unsigned char *>(malloc(bytes ? bytes : 1));
    if (!data) return ERR_MEM;
    memset(data, s->bits == 8 ? 128 : 0, bytes);
    return QueueCustomBlock(s, data, frames);
}

}  // namespace

int FindMusic(cxObjectID id, cxMusic **out) {
    cxObjectHeader *h = nullptr;
    // h starts null, so *out is null unless FindObject set it.
    int err = FindObject(&SoundState().music, id, &h);
    *out = reinterpret_cast<cxMusic *>(h);
    return err;
}

// A music that is still playing or paused is stopped first. inCallback is cleared for that call so
// StopMusicObject does not refuse with ERR_NOCALLBACK, then restored.
void FreeMusicRecord(lua_State *L, cxMusic *m) {
    if (m->state != CX_MUSIC_STOPPED) {
        const bool in = SoundState().inCallback;
        SoundState().inCallback = false;
        StopMusicObject(L, m, 0);
        SoundState().inCallback = in;
    }
    cxSoundState &st = SoundState();
    // Clears any remaining reference, so playing and paused never point at the freed record.
    if (st.playing == m) st.playing = nullptr;
    if (st.paused == m) st.paused = nullptr;
    // The record is unlinked before its source is freed, so list walkers such as MusicOfChannel no
    // longer reach it.
    RemoveObject(&st.music, &m->header);
    FreeMusicSource(int(m->sourceKind), m->source);
    FreeObjectDataList(L, m->header.data);
    free(m->fileName);
    free(m);
}

// Each FreeMusicRecord unlinks the head, so the loop ends once the list is empty.
void FreeAllMusic(lua_State *L) {
    while (cxObjectHeader *h = SoundState().music.first) FreeMusicRecord(L, reinterpret_cast<cxMusic *>(h));
}

int StopMusicObject(lua_State *L, cxMusic *m, int pause) {
    (void)L;
    cxSoundState &st = SoundState();
    if (st.inCallback) return ERR_NOCALLBACK;
    // Only on the pause of a playing music are the pass and position that StopMusicSource fills
    // kept.
    uint32_t pass = 1, position = 0;
    StopMusicSource(int(m->sourceKind), m->source, pause, &pass, &position);
    const bool wasPlaying = m->state == CX_MUSIC_PLAYING;
    // Pausing a music that is not playing changes nothing except that it stops being current.
    if (pause) {
        if (wasPlaying) {
            m->pass = pass;
            m->position = position;
            m->state = CX_MUSIC_PAUSED;
            st.paused = m;
        }
        if (st.playing == m) st.playing = nullptr;
    } else {
        m->position = 0;
        m->channel = 0;
        m->pass = 1;
        m->state = CX_MUSIC_STOPPED;
        if (st.playing == m) st.playing = nullptr;
        if (st.paused == m) st.paused = nullptr;
    }
    // Only a music that was playing can have held the tick.
    if (wasPlaying) ReleaseTickIfIdle(m);
    return 0;
}

// Reuses the times, volume and channel of the last StartWith.
int StartMusicObject(lua_State *L, cxMusic *m) { return StartWith(L, m, m->times, m->volume, m->channel); }

// The channel's owner pointer is compared with each list entry, so an owner that is not listed
// gives null.
cxMusic *MusicOfChannel(const cxAudioChannel *ch) {
    for (cxObjectHeader *h = SoundState().music.first; h; h = h->next)
        if (h == ch->owner) return reinterpret_cast<cxMusic *>(h);
    return nullptr;
}

namespace {

// A music whose channel played out on its own.
void OnMusicChannelEnded(void *owner) {
    cxSoundState &st = SoundState();
    // The owner is matched against the list, not cast directly, so an unlisted owner is ignored.
    for (cxObjectHeader *h = st.music.first; h; h = h->next) {
        auto *m = reinterpret_cast<cxMusic *>(h);
        if (m != owner) continue;
        const bool wasPlaying = m->state == CX_MUSIC_PLAYING;
        // Resets like a full stop without calling StopMusicSource, because the channel has already
        // finished; paused is left as it is.
        m->state = CX_MUSIC_STOPPED;
        m->pass = 1;
        m->position = 0;
        m->channel = 0;
        if (st.playing == m) st.playing = nullptr;
        if (m->sourceKind == CX_MUSIC_STREAM) {
            auto *s = static_cast<cxSoundStream *>(m->source);
            // A custom stream drops what is still queued and re-arms firstFillPending, so the next
            // StartWith asks the handler for a fresh two seconds.
            if (s->type == CX_SST_CUSTOM) {
                ClearCustomBlocks(s);
                s->firstFillPending = 1;
            }
        }
        if (wasPlaying) ReleaseTickIfIdle(m);
        return;
    }
}

int RequestMusicFill(lua_State *L, void *owner, uint32_t frames) {
    auto *m = static_cast<cxMusic *>(owner);
    // Only callback musics are asked; for any other owner, or none, 0 is returned without a call.
    if (!m || !m->callback) return 0;
    // A missing handler slot, or one whose function is -1, gives ERR_NOFMBHANDLER.
    if (!GetGlobalHandler(CX_GSLOT_FILLMUSICBUFFER) || GetGlobalHandler(CX_GSLOT_FILLMUSICBUFFER)->function == -1)
        return ERR_NOFMBHANDLER;
    return AskHandler(L, m, frames);
}

}  // namespace

// Picks the first playing callback music holding less than one second (rate frames) unconsumed and
// returns the shortfall. At rate 44100 with 30000 queued it returns 14100; 0 means none needs
// filling. askedMusic is set so SetMusicInCallback can name the chosen music.
uint32_t FindMusicToFill(cxObjectID *id, uint32_t *position) {
    for (cxObjectHeader *h = SoundState().music.first; h; h = h->next) {
        auto *m = reinterpret_cast<cxMusic *>(h);
        if (!m->callback || m->state != CX_MUSIC_PLAYING) continue;
        auto *s = static_cast<cxSoundStream *>(m->source);
        const uint32_t queued = GetUnconsumedFrames(s);
        if (queued >= s->rate) continue;
        *id = GetObjectID(&m->header);
        *position = s->queuedFrames.load();
        SoundState().askedMusic = m;
        return s->rate - queued;
    }
    return 0;
}

void InstallMusicFillSource(void) { SetMusicFillSource(FindMusicToFill, SetMusicInCallback); }

// ---- commands ----

int CmdOpenMusic(lua_State *L) {
    // The arguments are an ID (nil for automatic), a file, and an optional table of loader and
    // adapter names.
    CheckArgCount(L, 2, 3, 0, 0);
    cxOptionalNumber id;
    GetOptionalNumberArg(&id, L, 1);
    const char *file = GetFileNameArg(L, 2, 0, nullptr);
    char loaders[256] = "", adapters[256] = "";
    if (lua_gettop(L) >= 3 && !lua_isnil(L, 3)) {
        luaL_checktable(L, 3);
        GetTableString(L, 3, "loader", loaders, sizeof loaders, nullptr);
        GetTableString(L, 3, "adapter", adapters, sizeof adapters, nullptr);
    }
    // Arguments are checked before the sound-off test, so a bad call fails even with sound off.
    if (SoundOff()) return 0;
    // An explicit ID replaces any music already under it, and the old one is freed before the
    // open, so it is gone even if the open fails.
    if (!id.wasNil) {
        if (cxObjectHeader *old = LookupObject(&SoundState().music, cxObjectID{id.value, nullptr}))
            FreeMusicRecord(L, reinterpret_cast<cxMusic *>(old));
    }
    if (int r = EnsureAudio(L)) return r < 0 ? 0 : r;
    PrintStatusMessage("Loading music %s", file, 1);
    int kind = 0;
    void *source = nullptr;
    uint32_t seekable = 0, subsongs = 1;
    uintptr_t loader = 0;
    // A failed open ends its progress line: what follows starts a line.
    if (int err = OpenMusicSource(file, loaders, adapters, 0, &kind, &source, &seekable, &subsongs, &loader)) {
        EndProgressLine();
        return err;
    }
    auto *m = static_cast<cxMusic *>(calloc(1, sizeof(cxMusic)));
    char *name = strdup(file);
    // free(nullptr) does nothing, so whichever allocation succeeded is released, and so is the
    // opened source.
    if (!m || !name) {
        free(m);
        free(name);
        FreeMusicSource(kind, source);
        EndProgressLine();
        return ERR_MEM;
    }
    InitObjectHeader(&m->header, CX_OBJ_MUSIC, id.value, id.wasNil);
    m->fileName = name;
    m->source = source;
    m->sourceKind = uint32_t(kind);
    m->volume = 64;
    m->times = 1;
    m->pass = 1;
    m->seekable = seekable;
    // A reported subsong count of 0 counts as 1, and subsongs are numbered from 1.
    m->subsongCount = subsongs ? subsongs : 1;
    m->currentSubsong = 1;
    // The loader and adapters are kept so CmdPlaySubsong can reopen the file the same way.
    m->loader = loader;
    snprintf(m->adapters, sizeof m->adapters, "%s", adapters);
    AddObject(&SoundState().music, &m->header);
    PrintDoneMessage();
    // Only an automatic ID is pushed to the script.
    return id.wasNil ? PushObjectID(L, GetObjectID(&m->header)) : 0;
}

int CmdCloseMusic(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    if (SoundOff()) return 0;
    int err = 0;
    cxMusic *m = MusicArg(L, 1, &err);
    if (err) return err;
    const cxSoundState &st = SoundState();
    // Inside a fill handler, neither the music being filled nor any playing callback music may be
    // closed.
    if (st.inCallback && (m == st.callbackMusic || (m->callback && m->state == CX_MUSIC_PLAYING))) return ERR_NOCALLBACK;
    // The stop happens here so that its error reaches the script before anything is freed.
    if (m->state != CX_MUSIC_STOPPED)
        if (int e = StopMusicObject(L, m, 0)) return e;
    FreeMusicRecord(L, m);
    return 0;
}

int CmdPlayMusic(lua_State *L) {
    CheckArgCount(L, 1, 2, 0, 0);
    if (SoundOff()) return 0;
    int err = 0;
    cxMusic *m = MusicArg(L, 1, &err);
    if (err) return err;
    cxSoundState &st = SoundState();
    // In single-music mode (the legacy setting, or applets before 6.0) the current music is
    // stopped first; if that is m itself, it restarts instead of giving ERR_MUSPLAYING.
    if ((LegacyControl("singlemusic", -1) == 1 || !AppletVersionAtLeast(6, 0)) && st.playing && !st.inCallback)
        if (int e = StopMusicObject(L, st.playing, 0)) return e;
    if (m->state == CX_MUSIC_PLAYING) return ERR_MUSPLAYING;
    if (m->state == CX_MUSIC_PAUSED) return ERR_MUSPAUSED;
    // times defaults to 1 on every call, while volume defaults to the music's own.
    uint32_t times = 1, volume = m->volume, channel = 0;
    if (int e = ReadTimesOptions(L, 2, &times, &volume, &channel)) return e;
    // Checked after parsing, so argument errors are reported first.
    if (st.inCallback) return ERR_NOCALLBACK;
    return StartWith(L, m, times, volume, channel);
}

int CmdStopMusic(lua_State *L) {
    CheckArgCount(L, 0, 1, 0, 0);
    if (SoundOff()) return 0;
    int err = 0;
    // Without an argument this is the playing music; stopping a music that is already stopped
    // succeeds and only resets it.
    cxMusic *m = MusicOrCurrent(L, SoundState().playing, &err);
    if (err) return err;
    return StopMusicObject(L, m, 0);
}

int CmdPauseMusic(lua_State *L) {
    CheckArgCount(L, 0, 1, 0, 0);
    if (SoundOff()) return 0;
    int err = 0;
    cxMusic *m = MusicOrCurrent(L, SoundState().playing, &err);
    if (err) return err;
    return StopMusicObject(L, m, 1);
}

int CmdResumeMusic(lua_State *L) {
    CheckArgCount(L, 0, 1, 0, 0);
    if (SoundOff()) return 0;
    int err = 0;
    // Without an argument this is the last paused music.
    cxMusic *m = MusicOrCurrent(L, SoundState().paused, &err);
    if (err) return err;
    if (m->state != CX_MUSIC_PAUSED) return ERR_MUSNOTPAUSED;
    return StartMusicObject(L, m);
}

int CmdSeekMusic(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    if (SoundOff()) return 0;
    int err = 0;
    cxMusic *m = MusicArg(L, 1, &err);
    if (err) return err;
    const double ms = luaL_checknumber(L, 2);
    // Only seekable streams can seek; a module never can.
    if (!m->seekable || m->sourceKind != CX_MUSIC_STREAM) return ERR_SEEKFORMAT;
    // ms must lie in 0..duration-1, so a 180000 ms stream takes 0..179999.
    if (ms < 0 || ms >= double(MusicDuration(m))) return ERR_SEEKRANGE;
    auto *s = static_cast<cxSoundStream *>(m->source);
    const bool playing = m->state == CX_MUSIC_PLAYING;
    // A playing music is paused around the seek and restarted from the new spot; a paused or
    // stopped one only gets the new position.
    if (playing)
        if (int e = StopMusicObject(L, m, 1)) return e;
    SeekStreamMs(s, uint32_t(ms));
    m->position = s->position;
    if (playing) return StartMusicObject(L, m);
    return 0;
}

int CmdSetMusicVolume(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    if (SoundOff()) return 0;
    int err = 0;
    cxMusic *m = MusicArg(L, 1, &err);
    if (err) return err;
    // Clamped to 0..64 as in ReadTimesOptions; the value is kept for later starts and also sent to
    // the source's current channel.
    const double v = GetNumberOrPercentArg(L, 2, 64, 0, nullptr);
    if (std::isnan(v)) return ERR_WRONGUSAGE;
    m->volume = v <= 0 ? 0 : (v >= 64 ? 64 : uint32_t(v));
    SetSourceVolume(int(m->sourceKind), m->source, m->volume, -1);
    return 0;
}

int CmdIsMusic(lua_State *L) {
    CheckArgCount(L, 1, 2, 0, 0);
    const char *file = GetFileNameArg(L, 1, 0, nullptr);
    char loaders[256] = "", adapters[256] = "";
    if (lua_gettop(L) >= 2 && !lua_isnil(L, 2)) {
        luaL_checktable(L, 2);
        GetTableString(L, 2, "loader", loaders, sizeof loaders, nullptr);
        GetTableString(L, 2, "adapter", adapters, sizeof adapters, nullptr);
    }
    const char *name = "Unknown";
    // Works with sound off. name stays "Unknown" unless the probe sets it.
    const int ok = ProbeMusicFormat(file, loaders, adapters, &name);
    lua_pushnumber(L, ok ? 1 : 0);
    lua_pushstring(L, name);
    return 2;
}

int CmdIsMusicPlaying(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    // With sound off OpenMusic made nothing and said nothing: no music
    // plays. Otherwise an ID is known or not whether or not the engine has
    // been opened yet.
    if (SoundOff()) {
        lua_pushnumber(L, 0);
        return 1;
    }
    int err = 0;
    cxMusic *m = MusicArg(L, 1, &err);
    if (err) return err;
    // Finished channels are released before the state is read, and only while audio is open.
    if (SoundState().audioOpen) ReleaseFinishedChannels();
    lua_pushnumber(L, m->state == CX_MUSIC_PLAYING ? 1 : 0);
    return 1;
}

int CmdPlaySubsong(lua_State *L) {
    CheckArgCount(L, 1, 3, 0, 0);
    if (SoundOff()) return 0;
    // The subsong comes first; the music is the optional second argument, or else the current one.
    const int n = int(luaL_checknumber(L, 1));
    cxMusic *m = nullptr;
    int err = 0;
    if (lua_gettop(L) >= 2) m = MusicArg(L, 2, &err);
    else if (!(m = SoundState().playing)) err = ERR_WRONGUSAGE;
    if (err) return err;
    // A module gets n through QueryModulePosition, with first argument 0 and no range check; the
    // state handling at the end still runs.
    if (m->sourceKind == CX_MUSIC_MODULE) {
        QueryModulePosition(0, static_cast<cxModulePlayer *>(m->source), 0, n);
    } else {
        // Subsongs count from 1: with 3 subsongs, n may be 1..3.
        if (n < 1 || uint32_t(n) > m->subsongCount) return ERR_WRONGUSAGE;
        // Asking for the current subsong restarts it: it is stopped, then started by the stopped
        // case below.
        if (uint32_t(n) == m->currentSubsong) {
            if (int e = StopMusicObject(L, m, 0)) return e;
        } else {
            if (m->state != CX_MUSIC_STOPPED)
                if (int e = StopMusicObject(L, m, 0)) return e;
            // The same loader, asked for the other subsong.
            const char *loader = GetLoaderName(m->loader);
            int kind = 0;
            void *source = nullptr;
            uint32_t seekable = 0, subsongs = 1;
            uintptr_t used = 0;
            // n - 1 is passed because n counts from 1. On failure the old source is kept, but the
            // music stays stopped.
            if (int e = OpenMusicSource(m->fileName, loader, m->adapters, n - 1, &kind, &source, &seekable, &subsongs, &used))
                return e;
            FreeMusicSource(int(m->sourceKind), m->source);
            m->source = source;
            m->sourceKind = uint32_t(kind);
            m->seekable = seekable;
            m->subsongCount = subsongs ? subsongs : 1;
            m->currentSubsong = uint32_t(n);
            m->pass = 1;
            m->position = 0;
        }
    }
    // A stopped music plays once on any channel at its volume; a paused module resumes; a playing
    // module goes on.
    if (m->state == CX_MUSIC_STOPPED) return StartWith(L, m, 1, m->volume, 0);
    if (m->state == CX_MUSIC_PAUSED) return StartMusicObject(L, m);
    return 0;
}

namespace {

cxModulePlayer *PlayingModule() {
    cxMusic *m = SoundState().playing;
    // Only the current music counts, and only when it is a module that is playing.
    if (!m || m->sourceKind != CX_MUSIC_MODULE || m->state != CX_MUSIC_PLAYING) return nullptr;
    return static_cast<cxModulePlayer *>(m->source);
}

int PlayingModuleQuery(int query) {
    cxModulePlayer *m = PlayingModule();
    // Gives -1 when no module plays; the commands below use query 2 for the song position and 1
    // for the pattern position.
    return m ? QueryModulePosition(1, m, query, 0) : -1;
}

// Waits until the module that plays reads a row at the position, turning
// the pump between looks. The replay wakes this thread when it reads that
// row (one that it passes between two looks counts as well), so nothing
// polls: the wait sleeps until then, until input or a wake-up, or until the
// pump's own next deadline (a display's frame).
int WaitModule(lua_State *L, int query) {
    CheckArgCount(L, 1, 1, 0, 0);
    const int want = int(luaL_checknumber(L, 1));
    // Nothing to wait for without a module that plays.
    const int at = PlayingModuleQuery(query);
    // A position the module is at already returns at once, without waiting for it to come round
    // again.
    if (at < 0 || at == want) return 0;
    // The replay's wake-up goes through the pipe, which must be there
    // before it looks.
    OsCreateWakePipe(nullptr, nullptr);
    int result = 0;
    for (;;) {
        // The watch is armed again each round on whichever module plays now, since the pump may
        // have changed it.
        WatchModulePosition(PlayingModule(), query, want);
        int code = 0;
        if (ProcessEvents(L, CX_PUMP_WAITING, 0, &code)) {
            // A nonzero pump result ends the wait with the pump's code, or ERR_USERABORT if it
            // gave none.
            result = code ? code : ERR_USERABORT;
            break;
        }
        cxModulePlayer *m = PlayingModule();
        // The loop ends when no module plays, the position equals want, or the replay recorded
        // passing it between two looks.
        if (!m || QueryModulePosition(1, m, query, 0) == want || ModulePositionReached(m, query, want)) break;
        if (int err = WaitForEvent(L, CX_PUMP_WAITING, 0, nullptr)) {
            result = err;
            break;
        }
    }
    // The watch is cleared on every exit, on whichever module plays then.
    WatchModulePosition(PlayingModule(), 0, 0);
    return result;
}

}  // namespace

int CmdGetSongPosition(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    lua_pushnumber(L, PlayingModuleQuery(2));
    return 1;
}

int CmdGetPatternPosition(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    lua_pushnumber(L, PlayingModuleQuery(1));
    return 1;
}

int CmdWaitSongPosition(lua_State *L) { return WaitModule(L, 2); }
int CmdWaitPatternPosition(lua_State *L) { return WaitModule(L, 1); }

int CmdCreateMusic(lua_State *L) {
    // The arguments are an ID (nil for automatic), the frame rate, and a script format number.
    CheckArgCount(L, 3, 3, 0, 0);
    cxOptionalNumber id;
    GetOptionalNumberArg(&id, L, 1);
    const double pitch = luaL_checknumber(L, 2);
    const int format = int(luaL_checknumber(L, 3));
    cxSoundState &st = SoundState();
    if (st.inCallback) return ERR_NOCALLBACK;
    // The music can be fed only through a FillMusicBuffer handler, so one must be installed.
    if (GetGlobalHandler(CX_GSLOT_FILLMUSICBUFFER)->function == -1) return ERR_NOFMBHANDLER;
    const int code = ScriptFormatToCode(format);
    if (code < 0) return ERR_WRONGUSAGE;
    // The rate must be at least 256 Hz, and the negated test also rejects NaN; above 1e7 is out of
    // range.
    if (!(pitch >= 256)) return ERR_LOWFREQ;
    if (pitch > 1e7) return ERR_OUTOFRANGE;
    // All checks come before the sound-off test.
    if (SoundOff()) return 0;
    if (!id.wasNil) {
        if (cxObjectHeader *old = LookupObject(&st.music, cxObjectID{id.value, nullptr}))
            FreeMusicRecord(L, reinterpret_cast<cxMusic *>(old));
    }
    if (int r = EnsureAudio(L)) return r < 0 ? 0 : r;
    auto *m = static_cast<cxMusic *>(calloc(1, sizeof(cxMusic)));
    if (!m) return ERR_MEM;
    int kind = 0;
    cxSoundStream *s = nullptr;
    if (int err = CreateCustomStream(m, uint32_t(pitch), code, &kind, &s)) {
        free(m);
        return err;
    }
    InitObjectHeader(&m->header, CX_OBJ_MUSIC, id.value, id.wasNil);
    m->source = s;
    m->sourceKind = uint32_t(kind);
    m->volume = 64;
    m->times = 1;
    m->pass = 1;
    m->subsongCount = 1;
    m->currentSubsong = 1;
    // Only callback musics take the tick, are picked by FindMusicToFill and accept
    // FillMusicBuffer.
    m->callback = 1;
    AddObject(&st.music, &m->header);
    // The ID is read before the handler runs and pushed afterwards.
    const cxObjectID made = GetObjectID(&m->header);
    // The handler is asked for two seconds up front, so 88200 frames at 44100 Hz.
    if (int err = AskHandler(L, m, 2 * uint32_t(pitch))) return err;
    return id.wasNil ? PushObjectID(L, made) : 0;
}

int CmdFillMusicBuffer(lua_State *L) {
    CheckArgCount(L, 3, 4, 0, 0);
    // Valid only while a fill handler runs.
    if (!SoundState().inCallback) return ERR_NOMUSICCB;
    int err = 0;
    cxMusic *m = MusicArg(L, 1, &err);
    if (err) return err;
    if (!m->callback) return ERR_WRONGUSAGE;
    const char *type = luaL_checklstring(L, 2, nullptr);
    const double countArg = luaL_checknumber(L, 3);
    // count must be 0..0x7FFFFFFF.
    if (!(countArg >= 0 && countArg <= 0x7FFFFFFF)) return ERR_WRONGUSAGE;  // NaN too
    uint32_t count = uint32_t(countArg);
    auto *s = static_cast<cxSoundStream *>(m->source);
    const uint32_t bpf = s->bytesPerFrame;
    // The type is compared without case; "end" queues a block with no data and no frames.
    if (!StrCompareNoCase(type, "end")) return QueueCustomBlock(s, nullptr, 0);
    if (!StrCompareNoCase(type, "mute")) return QueueSilence(m, count);
    const int data = lua_gettop(L) >= 4 ? 4 : 0;
    if (!StrCompareNoCase(type, "pcm")) {
        if (!data || lua_type(L, data) != LUA_TTABLE) return ERR_WRONGUSAGE;
        lua_pushstring(L, "data");
        lua_gettable(L, data);
        if (lua_type(L, -1) != LUA_TTABLE) return ERR_WRONGUSAGE;
        // values is the data array's stack index, which stays fixed while entries are pushed and
        // popped.
        const int values = lua_gettop(L);
        size_t bytes = 0;
        // One byte over the size, so a count of 0 still allocates.
        if (!OsBlockBytes(count, bpf, &bytes)) return ERR_MEM;
        auto *block = static_cast<unsigned char *>(malloc(bytes + 1));
        if (!block) return ERR_MEM;
        const bool is16 = s->bits == 16;
        uint32_t stored = 0;
        bool bad = false;
        for (; stored < count && !bad; stored++) {
            for (uint32_t c = 0; c < s->channels; c++) {
                // Samples are read interleaved from entry stored * channels + c, so in stereo
                // frame 2, channel 1 reads entry 5.
                lua_rawgeti(L, values, int(stored * s->channels + c));
                // A non-number entry, including nil past the end of the array, fails the whole
                // call with ERR_NUMCALLBACK.
                if (lua_type(L, -1) != LUA_TNUMBER) {
                    lua_pop(L, 1);
                    bad = true;
                    break;
                }
                double v = lua_tonumber(L, -1);
                lua_pop(L, 1);
                // Values beyond the format's range are clamped.
                unsigned char *p = block + size_t(stored) * bpf;
                if (is16) {
                    // Clamped to -32768..32767 and stored low byte first, so -2 becomes bytes FE
                    // FF.
                    const int32_t x = v < -32768 ? -32768 : (v > 32767 ? 32767 : int32_t(v));
                    const uint16_t u = uint16_t(int16_t(x));
                    p[c * 2] = uint8_t(u);
                    p[c * 2 + 1] = uint8_t(u >> 8);
                } else {
                    // Clamped to -128..127 and offset to unsigned: -128 gives 0, 0 gives 128, 127
                    // gives 255.
                    const int32_t x = v < -128 ? -128 : (v > 127 ? 127 : int32_t(v));
                    p[c] = uint8_t(x + 128);
                }
            }
        }
        if (bad) {
            free(block);
            return ERR_NUMCALLBACK;
        }
        // A count of 0 queues one frame of silence instead of a block with no frames.
        if (stored == 0) {
            free(block);
            return QueueSilence(m, 1);
        }
        return QueueCustomBlock(s, block, stored);
    }
    if (!StrCompareNoCase(type, "sample")) {
        if (!data || lua_type(L, data) != LUA_TTABLE) return ERR_WRONGUSAGE;
        cxObjectID sid{0, nullptr};
        // The table's id field names the sample to convert.
        if (!GetTableObjectID(L, data, "id", &sid, nullptr)) return ERR_WRONGUSAGE;
        cxSample *smp = nullptr;
        if (int e = FindSample(sid, &smp)) return e;
        size_t bytes = 0;
        if (!OsBlockBytes(count, bpf, &bytes)) return ERR_MEM;
        auto *block = static_cast<unsigned char *>(malloc(bytes + 1));
        if (!block) return ERR_MEM;
        // Converts count frames to the stream's format code and flags; the block is freed on
        // failure.
        if (int e = ConvertSampleFrames(L, data, smp->data, block, count, s->formatCode, s->flags)) {
            free(block);
            return e;
        }
        int freeIt = 0;
        GetTableTruth(L, data, "free", &freeIt, nullptr);
        // With free set, the sample record is freed once its frames have been converted.
        if (freeIt) FreeSampleRecord(L, smp);
        return QueueCustomBlock(s, block, count);
    }
    // Any other type is a usage error.
    return ERR_WRONGUSAGE;
}

int CmdFlushMusicBuffer(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    if (SoundOff()) return 0;
    int err = 0;
    cxMusic *m = MusicArg(L, 1, &err);
    if (err) return err;
    // Only a playing callback music can be flushed.
    if (!m->callback || m->state != CX_MUSIC_PLAYING) return ERR_WRONGUSAGE;
    // Saved before the stop, because a full stop zeroes the channel; the restart then uses the
    // same channel, volume and times.
    const uint32_t volume = m->volume, channel = m->channel, times = m->times;
    if (int e = StopMusicObject(L, m, 0)) return e;
    return StartWith(L, m, times, volume, channel);
}
