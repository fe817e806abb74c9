// The four threads of a playing video: the demultiplexer reads packets into
// the queues, the video server decodes pictures into the two slots and
// times them, the refresh thread shows each at its time, and the audio
// server feeds the decoded sound to the audio engine. Every wait of theirs
// is a wait on the player's gate, so a pause, flush, seek or stop reaches
// them at once; each stops at the gate only where it holds nothing that
// the controller may change.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "media/sound/audio_engine.h"
#include "media/sound/sound_internal.h"
#include "media/video/video_player_record.h"
#include "platform/os_time.h"

double VideoNow() {
    cxOsTimeVal t;
    OsGetMonotonicTime(&t);
    return double(t.seconds) + double(t.microseconds) / 1e6;
}

namespace {

// Keeps cxVideoPlayer's own fields out of the thread bodies' signatures.
cxVideoPlayer *PlayerOf(void *arg, cxOsThread **thread) {
    *thread = OsGetThreadHandle(arg);
    return static_cast<cxVideoPlayer *>(OsGetThreadUserData(*thread));
}

void FreeNode(cxVideoPlayer *p, cxPacketNode *n) { FreePacketNodes(&p->dec, n); }

// The stream has ended for the demultiplexer: waiting readers learn that
// nothing more comes.
void MarkStreamEnd(cxVideoPlayer *p) {
    p->endOfStream = true;
    p->audioQueue.finished = true;
    p->videoQueue.finished = true;
    p->gate.Notify();
}

void MarkEnded(cxVideoPlayer *p) {
    if (p->hasEnded.exchange(true)) return;
    p->endPosition.store(ClockMilliseconds(MasterClock(p)));
    if (p->ended) p->ended(p->owner);
    if (GetAudioEventHook(CX_AEV_VIDEOEND)) QueueAudioEvent(CX_AEV_VIDEOEND, p->id, 0, 0, 0, 1);
}

}  // namespace

double MasterClock(cxVideoPlayer *p) {
    double held = 0;
    if (p->soundOn) {
        const double bps = double(p->channels) * p->rate * 2;
        double bytes = p->audioPending.load(std::memory_order_acquire);
        if (cxVideoSoundRing *r = p->ring.load(std::memory_order_acquire)) bytes += GetVideoRingFill(r);
        held = bytes / bps;
    }
    return p->clock.Master(p->soundOn, held, p->paused.load(std::memory_order_acquire), VideoNow());
}

// ---- demultiplexer ----
void VideoDemuxThread(void *arg) {
    cxOsThread *t;
    cxVideoPlayer *p = PlayerOf(arg, &t);
    OsPrepareThread();
    OsSignalThreadStarted(t);
    cxVideoGate &gate = p->gate;
    auto room = [p] {
        return !p->endOfStream && p->audioQueue.bytes <= kAudioQueueBytes && p->videoQueue.bytes <= kVideoQueueBytes;
    };
    cxVideoGate::Lock lock = gate.Hold();
    while (gate.Pass(lock, kGateDemux)) {
        if (!room()) {
            gate.Wait(lock, room);
            continue;
        }
        lock.unlock();
        auto *n = static_cast<cxPacketNode *>(calloc(1, sizeof(cxPacketNode)));
        const bool end = n && DecoderNextPacket(&p->dec, &n->packet) < 0;
        const bool unheard = n && !end && n->packet.type != CX_VIDEO_PACKET_VIDEO && !p->soundOn;
        if (unheard) DecoderFreePacket(&p->dec, &n->packet);  // sound nobody plays goes at once
        if (end || unheard) {
            free(n);
            n = nullptr;
        }
        lock.lock();
        if (end) {
            MarkStreamEnd(p);
            continue;
        }
        if (!n && !unheard) {
            // Out of memory: try again a little later.
            gate.Wait(lock, [] { return false; }, 0.01);
            continue;
        }
        if (n && n->packet.type == CX_VIDEO_PACKET_VIDEO) p->videoQueue.Put(n);
        else if (n) p->audioQueue.Put(n);
        gate.Notify();
        if (p->idlePackets.fetch_add(1) + 1 >= kMaxPacketsWithoutProgress) MarkStreamEnd(p);
    }
    lock.unlock();
    OsWaitThreadEnd(t);
}

// ---- video server ----
void VideoServerThread(void *arg) {
    cxOsThread *t;
    cxVideoPlayer *p = PlayerOf(arg, &t);
    OsPrepareThread();
    OsSignalThreadStarted(t);
    cxVideoGate &gate = p->gate;
    cxVideoClock &clock = p->clock;
    cxVideoGate::Lock lock = gate.Hold();
    while (gate.Pass(lock, kGateServer)) {
        cxPacketNode *n = p->videoQueue.Take();
        if (!n) {
            gate.Wait(lock, [p] { return !p->videoQueue.Empty(); });
            continue;
        }
        gate.Notify();  // room for the demultiplexer
        const uint32_t epoch = p->seekEpoch;
        // Until its picture is queued or given up, the stream has not
        // ended, whatever the queues say.
        p->decoding = true;
        lock.unlock();
        cxVideoFrame f{};
        bool keep = DecoderDecodeVideo(&p->dec, &n->packet, &f) == 0;
        double pts = 0;
        if (keep) {
            p->idlePackets.store(0);
            p->decoded.fetch_add(1);
            // Frame skipping, before the costly conversion.
            if (clock.Skip()) {
                p->skipped.fetch_add(1);
                keep = false;
            } else {
                pts = clock.PictureTime(f.pts, f.dts, f.repeat);
            }
        }
        if (!keep) {
            FreeNode(p, n);
            lock.lock();
            p->decoding = false;
            gate.Notify();
            continue;
        }
        // A free slot. A pause, flush or seek meanwhile: stop at the gate
        // with the picture; a seek makes it stale.
        lock.lock();
        if (p->count == 2 && !p->presenting) clock.Unhurried();
        bool quit = false, stale = false;
        for (;;) {
            if (!gate.Running()) {
                quit = !gate.Pass(lock, kGateServer);
                stale = p->seekEpoch != epoch;
                if (quit || stale) break;
                continue;
            }
            if (p->count < 2) break;
            gate.Wait(lock, [p] { return p->count < 2; });
        }
        if (quit || stale) {
            lock.unlock();
            FreeNode(p, n);
            lock.lock();
            p->decoding = false;
            gate.Notify();
            if (quit) break;
            continue;
        }
        // The write slot is ours until it is queued: a flush waits for us.
        cxVideoSlot &s = p->slots[p->writeIndex];
        uint32_t *pixels = s.pixels;
        const int32_t rowLength = s.rowLength, width = p->width, height = p->height;
        const int smooth = p->smooth;
        lock.unlock();
        ConvertForPlayer(p, &f, pixels, rowLength, width, height, smooth);
        FreeNode(p, n);
        const double master = p->soundOn ? MasterClock(p) : 0;
        const double now = VideoNow();
        lock.lock();
        s.time = clock.Schedule(pts, p->soundOn, master, p->paused.load(), now);
        s.pts = pts;
        p->writeIndex = (p->writeIndex + 1) % 2;
        p->count++;
        p->decoding = false;
        gate.Notify();
    }
    lock.unlock();
    OsWaitThreadEnd(t);
}

// ---- refresh ----
void VideoRefreshThread(void *arg) {
    cxOsThread *t;
    cxVideoPlayer *p = PlayerOf(arg, &t);
    OsPrepareThread();
    OsSignalThreadStarted(t);
    cxVideoGate &gate = p->gate;
    auto ending = [p] {
        return p->endOfStream && p->videoQueue.Empty() && !p->decoding && p->audioQueue.Empty() &&
               !p->hasEnded.load();
    };
    cxVideoGate::Lock lock = gate.Hold();
    while (gate.Pass(lock, kGateRefresh)) {
        if (p->count == 0) {
            if (ending()) {
                lock.unlock();
                MarkEnded(p);
                lock.lock();
            } else {
                gate.Wait(lock, [&] { return p->count > 0 || ending(); });
            }
            continue;
        }
        const int queued = p->count;
        const cxVideoSlot slot = p->slots[p->readIndex];
        const cxVideoSlot next = p->slots[(p->readIndex + 1) % 2];
        const double now = VideoNow();
        if (now < slot.time) {
            gate.Wait(lock, [] { return false; }, slot.time - now);
            continue;
        }
        // The stream's last picture is shown however late: it is what stays
        // in the window once the video has ended.
        const bool last = queued == 1 && p->endOfStream && p->videoQueue.Empty() && !p->decoding;
        p->presenting = true;
        lock.unlock();
        const bool drop = p->clock.Drop(now, slot.time, slot.pts, queued, next.time) && !last;
        if (drop) {
            p->dropped.fetch_add(1);
        } else {
            p->clock.Shown(now);
            DrawPicture(p, slot.pixels, slot.rowLength, slot.pts);
            p->shown.fetch_add(1);
            p->lastShownPts.store(slot.pts);
        }
        lock.lock();
        if (!drop) {
            KeepShownSlot(p, p->slots[p->readIndex]);
            p->lastShown = p->readIndex;
        }
        p->readIndex = (p->readIndex + 1) % 2;
        p->count--;
        p->presenting = false;
        gate.Notify();
    }
    lock.unlock();
    OsWaitThreadEnd(t);
}

// ---- audio ----
namespace {

// How long the sound reader waits for a packet before it answers with what
// it has: the ring holds more than this.
constexpr double kSoundPacketWait = 0.02;

// Fills dst with up to frames frames: decoded sound, or silence while
// paused. Frames given (fewer when the packets are late or at the end of
// the sound: the ring waits rather than take silence into the stream), or
// -1 when the decoder reports the end.
int32_t ReadAudio(void *player, void *dst, uint32_t frames) {
    auto *p = static_cast<cxVideoPlayer *>(player);
    auto *out = static_cast<uint8_t *>(dst);
    const int32_t want = int32_t(frames * p->bytesPerFrame);
    int32_t done = 0;
    const double bps = double(p->channels) * p->rate * 2;
    cxVideoGate &gate = p->gate;
    while (done < want) {
        if (p->audioRead < p->audioBytes) {
            const int32_t n = std::min(want - done, p->audioBytes - p->audioRead);
            memcpy(out + done, p->audioBuffer + p->audioRead, size_t(n));
            p->audioRead += n;
            done += n;
            p->audioPending.store(p->audioBytes - p->audioRead, std::memory_order_release);
            continue;
        }
        if (p->paused.load(std::memory_order_acquire)) {
            memset(out + done, 0, size_t(want - done));
            return int32_t(frames);
        }
        if (!p->audioPacket || !p->audioMore) {
            FreeNode(p, p->audioPacket);
            p->audioPacket = nullptr;
            cxPacketNode *n;
            {
                cxVideoGate::Lock lock = gate.Hold();
                gate.Wait(lock, [p] { return !p->audioQueue.Empty() || p->audioQueue.finished; },
                          kSoundPacketWait);
                n = p->audioQueue.Take();
                if (n) gate.Notify();  // room for the demultiplexer; the end may be near
            }
            if (!n) break;
            if (n->flush) {
                free(n);
                DecoderFlushAudio(&p->dec);
                continue;
            }
            if (n->packet.pts >= 0) p->clock.audioClock.store(n->packet.pts, std::memory_order_release);
            p->audioPacket = n;
            p->audioMore = 1;
        }
        int more = 0;
        const int got =
            DecoderDecodeAudio(&p->dec, &p->audioPacket->packet, p->audioBuffer, kVideoAudioBufferBytes, &more);
        // Nothing written ends the packet, whatever "more" says.
        p->audioMore = got > 0 && more;
        if (got > 0) {
            p->idlePackets.store(0);
            p->audioBytes = got;
            p->audioRead = 0;
            p->audioPending.store(got, std::memory_order_release);
            p->clock.audioClock.store(p->clock.audioClock.load() + got / bps, std::memory_order_release);
        } else if (got == -1) {
            return done ? int32_t(done / p->bytesPerFrame) : -1;
        }
    }
    return int32_t(done / p->bytesPerFrame);
}

}  // namespace

void VideoAudioThread(void *arg) {
    cxOsThread *t;
    cxVideoPlayer *p = PlayerOf(arg, &t);
    OsPrepareThread();
    cxVideoSoundRing *r = CreateVideoSoundRing(p->channelIndex, p->framesPerBuffer, ReadAudio, p);
    p->ring.store(r, std::memory_order_release);
    OsSignalThreadStarted(t);
    bool released = false;
    while (r && !OsCheckThreadQuit(t)) {
        // Frame counts and error codes share the answer; after an error the
        // ring is released and the calls idle, so only the end counts here.
        if (FeedVideoSound(t, r) < 0) break;
        // No sound comes any more (a sound shorter than what the output
        // takes first starts it all the same), or not for now.
        bool drained = p->audioPending.load() == 0 && !(p->audioPacket && p->audioMore);
        if (drained) {
            cxVideoGate::Lock lock = p->gate.Hold();
            drained = p->endOfStream && p->audioQueue.Empty();
        }
        SetVideoSoundEnding(r, drained);
        // The channel goes once the last of the sound has been heard.
        if (!released && drained && p->hasEnded.load() && IsVideoSoundPlayedOut(r)) {
            ReleaseVideoSoundChannel(r);
            released = true;
        }
    }
    p->ring.store(nullptr, std::memory_order_release);
    if (r) FreeVideoSoundRing(r);
    OsWaitThreadEnd(t);
}
