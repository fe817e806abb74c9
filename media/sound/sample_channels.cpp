// Samples on channels: the sample's pull, its passes and play time, and
// the queries and attributes of the channels that play a sample.
#include "media/sound/sample_channels.h"

#include <cstring>

#include "errors/errors.h"
#include "media/sound/shared_fields.h"
#include "platform/os_time.h"

namespace {

// Splits a microsecond count into whole seconds and the rest: 2500000 gives {2, 500000}.
cxPluginTimeVal TimeIn(uint64_t us) {
    return cxPluginTimeVal{int64_t(us / 1000000), int64_t(us % 1000000)};
}
// The inverse of TimeIn, used to measure play time from the stored start.
uint64_t Micro(const cxPluginTimeVal &t) { return uint64_t(t.seconds) * 1000000 + uint64_t(t.microseconds); }

// A sample's frames at its pace: loops, the last pass of a play time, and
// the events of both.
int32_t PullSample(cxAudioChannel *ch, unsigned char *out, int32_t frames, int *ended) {
    // Returns the frames written, which is fewer than asked only when the end is reached; *ended
    // is then set.
    const cxSampleData *s = ch->sample;
    const uint32_t bpf = s->bytesPerFrame, total = s->frames;
    const cxObjectID id{ch->id.number, ch->id.pointer};
    int32_t done = 0;
    // Once a channel has finished, each later pull writes nothing and reports the end again.
    if (LoadShared(ch->finished)) {
        *ended = 1;
        return 0;
    }
    // The first fill starts the clock and tells of the first pass, before
    // any later pass or the end that the same fill may reach.
    if (LoadShared(ch->firstFill)) {
        ch->startTime = TimeIn(NowMicroseconds());
        if (GetAudioEventHook(CX_AEV_SAMPLELOOP)) QueueAudioEvent(CX_AEV_SAMPLELOOP, id, ch->passMs, LoadShared(ch->pass), 0, 1);
        StoreShared(ch->firstFill, 0u);
    }
    while (done < frames) {
        const uint32_t pass = LoadShared(ch->pass);
        // Passes count from 1. With times 0 no pass is ever the last, so the sample loops until it
        // is stopped; with times 3, pass 3 is the last.
        const bool last = ch->times != 0 && pass >= ch->times;
        // The last pass stops at the play time's leftover frames, and never past the sample's end.
        const uint32_t limit = last ? (ch->lastPassFrames < total ? ch->lastPassFrames : total) : total;
        if (ch->samplePosition >= limit) {
            // An empty sample ends at once instead of looping without moving forward.
            if (last || total == 0) {
                if (GetAudioEventHook(CX_AEV_SAMPLEEND))
                    QueueAudioEvent(CX_AEV_SAMPLEEND, id, ch->passMs, pass, ch->lastPassMs, 1);
                ch->endTime = TimeIn(NowMicroseconds() + 1000000);
                StoreShared(ch->finished, 1u);
                SoundOutput().sampleGaveLast(ch);
                *ended = 1;
                break;
            }
            // A pass has wrapped: back to frame 0 under the next pass number, and the loop checks
            // again whether that pass is the last.
            ch->samplePosition = 0;
            StoreShared(ch->pass, pass + 1);
            if (GetAudioEventHook(CX_AEV_SAMPLELOOP)) QueueAudioEvent(CX_AEV_SAMPLELOOP, id, ch->passMs, pass + 1, 0, 1);
            continue;
        }
        // Takes what is left of this pass or of the request, whichever is less: with limit 1000,
        // position 900 and 300 frames still wanted, 100 are copied.
        uint32_t n = limit - ch->samplePosition;
        if (n > uint32_t(frames - done)) n = uint32_t(frames - done);
        memcpy(out + size_t(done) * bpf, s->buffer + size_t(ch->samplePosition) * bpf, size_t(n) * bpf);
        ch->samplePosition += n;
        done += int32_t(n);
    }
    return done;
}

const cxChannelSource kSampleSource = {PullSample, nullptr};

// Matches channels that are prepared or playing with this very sample data; no other kind of
// channel matches.
bool SamePointer(const cxAudioChannel *ch, const cxSampleData *s) {
    const uint32_t k = LoadShared(ch->kind);
    return (k == CX_AUDIOCHANNEL_PREPARED || k == CX_AUDIOCHANNEL_SAMPLE) && ch->sample == s;
}

// A sample still sounds until the output says it has played out.
bool Sounding(const cxAudioChannel *ch) { return SoundOutput().stillSounds(ch) != 0; }

}  // namespace

int PlaySampleOnChannel(lua_State *L, cxSampleData *sample, cxObjectID id, int code, uint32_t pitch, uint32_t volume,
                        uint32_t panning, int32_t time, uint32_t times, int index, int *claimed) {
    // Zero pitch is refused before passMs divides by it.
    if (pitch == 0) return ERR_LOWFREQ;
    cxAudioChannel *ch = nullptr;
    // ClaimChannel may rewrite index (a request of -1 becomes the channel it found), and that is
    // what *claimed reports.
    if (int err = ClaimChannel(L, CX_AUDIOCHANNEL_PREPARED, id, &kSampleSource, nullptr, &index, &ch)) return err;
    // Every field of the channel is set under the lock, before the output prepares and starts it.
    LockAudioChannels();
    ch->sample = sample;
    ch->volume = volume > 64 ? 64 : volume;
    ch->panning = panning;
    ch->format = code;
    ch->rate = pitch;
    // Pass starts at 1, and firstFill is raised so that the first pull stamps the start time and
    // sends the first loop event.
    StoreShared(ch->pass, 1u);
    StoreShared(ch->firstFill, 1u);
    // One pass at the playing pitch, in whole milliseconds (64-bit, so
    // that long samples and high pitches neither wrap nor truncate to 0).
    const uint64_t frames = sample->frames;
    // 44100 frames at pitch 22050 give 2000 ms a pass.
    ch->passMs = uint32_t(frames * 1000 / pitch);
    // A negative time plays times whole passes, with times 0 meaning no end.
    if (time < 0) {
        ch->lastPassFrames = sample->frames;
        ch->times = times;
        ch->lastPassMs = ch->passMs;
    } else {
        // A play time: whole passes, then what is left of the time.
        const uint64_t total = (uint64_t(time) * pitch + 999) / 1000;
        const uint64_t passes = frames ? (total + frames - 1) / frames : 1;
        // Time 0 gives zero passes here, which is raised to one.
        ch->times = uint32_t(passes ? passes : 1);
        ch->lastPassFrames = uint32_t(total - (ch->times - 1) * frames);
        const uint64_t before = uint64_t(ch->times - 1) * ch->passMs;
        ch->lastPassMs = uint32_t(uint64_t(time) > before ? uint64_t(time) - before : 0);
    }
    const cxSoundDriver &out = SoundOutput();
    int err = out.prepare(ch);
    if (!err) err = out.start(ch, out.sampleStartKind);
    if (!err) ApplyChannelAttributes(index, -1, -1, int32_t(panning));
    // A failed prepare or start clears the channel while the lock is still held, and *claimed is
    // left as it was.
    if (err) ClearChannel(ch);
    UnlockAudioChannels();
    if (!err && claimed) *claimed = index;
    return err;
}

// Each channel moves from PREPARED to SAMPLE by an atomic compare-exchange, so a channel of any
// other kind is left alone; no lock is taken.
void StartPreparedChannels(void) {
    for (uint32_t i = 0; i < GetAudioChannelCount(); i++) {
        cxAudioChannel *ch = GetAudioChannel(int(i));
        uint32_t expected = CX_AUDIOCHANNEL_PREPARED;
        std::atomic_ref<uint32_t>(ch->kind).compare_exchange_strong(expected, CX_AUDIOCHANNEL_SAMPLE);
    }
}

void StopSampleChannels(const cxSampleData *sample, int index) {
    // Nothing happens while the engine is closed; the lock holds the channel table still while
    // channels are freed.
    if (!IsAudioEngineOpen()) return;
    LockAudioChannels();
    if (index >= 0) {
        FreeChannel(index);
    } else {
        for (uint32_t i = 0; i < GetAudioChannelCount(); i++)
            if (SamePointer(GetAudioChannel(int(i)), sample)) FreeChannel(int(i));
    }
    UnlockAudioChannels();
}

int IsSampleDataPlaying(const cxSampleData *sample) {
    if (!IsAudioEngineOpen()) return 0;
    // Finished channels are released before the search.
    ReleaseFinishedChannels();
    LockAudioChannels();
    int playing = 0;
    for (uint32_t i = 0; i < GetAudioChannelCount() && !playing; i++) {
        const cxAudioChannel *ch = GetAudioChannel(int(i));
        if (SamePointer(ch, sample) && Sounding(ch)) playing = 1;
    }
    UnlockAudioChannels();
    return playing;
}

int GetSamplePlayPosition(const cxSampleData *sample, uint32_t *ms, uint32_t *pass) {
    if (!IsAudioEngineOpen()) return 0;
    LockAudioChannels();
    int found = 0;
    for (uint32_t i = 0; i < GetAudioChannelCount() && !found; i++) {
        const cxAudioChannel *ch = GetAudioChannel(int(i));
        if (!SamePointer(ch, sample) || !Sounding(ch)) continue;
        // The channel counts passes from 1, so one less is the number of passes completed.
        found = 1;
        uint64_t elapsed = 0;
        // Before the first fill the clock has not started, so 0 ms is reported; a clock reading
        // that falls before the start also gives 0.
        if (!LoadShared(ch->firstFill)) {
            const uint64_t now = NowMicroseconds(), start = Micro(ch->startTime);
            elapsed = now > start ? (now - start) / 1000 : 0;
        }
        *ms = uint32_t(elapsed);
        *pass = LoadShared(ch->pass) - 1;
    }
    UnlockAudioChannels();
    return found;
}

void SetSampleChannelAttributes(const cxSampleData *sample, int32_t pitch, int32_t volume, int32_t panning, int index) {
    if (!IsAudioEngineOpen()) return;
    LockAudioChannels();
    // With index -1 only the first matching channel changes, prepared or playing; when none
    // matches, nothing changes.
    if (index < 0) {
        for (uint32_t i = 0; i < GetAudioChannelCount(); i++) {
            if (SamePointer(GetAudioChannel(int(i)), sample)) {
                index = int(i);
                break;
            }
        }
    }
    if (index >= 0) ApplyChannelAttributes(index, pitch, volume, panning);
    UnlockAudioChannels();
}
