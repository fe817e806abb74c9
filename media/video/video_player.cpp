// The player's control calls, made by the video library on the main thread:
// open, start, stop, pause, resume, seek, geometry, and frame access on a
// stopped player. While the threads run, every change they must not see
// half done is made with them standing at the gate.
#include "media/video/video_player.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <vector>

#include "display/window_size.h"
#include "errors/errors.h"
#include "media/sound/audio_engine.h"
#include "media/sound/sound_internal.h"
#include "media/sound/video_sound.h"
#include "media/video/video_player_record.h"
#include "platform/os_threads.h"

namespace {

void Rewind(cxVideoPlayer *p) {
    DecoderSeek(&p->dec, 0);
    DecoderFlushVideo(&p->dec);
    DecoderFlushAudio(&p->dec);
    p->frameCounter = 0;
    p->decoderMoved = false;
}

void EndThread(cxOsThread *&t) {
    if (!t) return;
    OsEndThread(t);
    t = nullptr;
}

// Empties both packet queues; with sound a flush marker follows, so that
// the audio server flushes the decoder's sound where the old packets end.
void FlushQueues(cxVideoPlayer *p, bool marker) {
    cxPacketNode *m = marker ? static_cast<cxPacketNode *>(calloc(1, sizeof(cxPacketNode))) : nullptr;
    cxPacketNode *video, *audio;
    {
        cxVideoGate::Lock lock = p->gate.Hold();
        video = p->videoQueue.Detach();
        audio = p->audioQueue.Detach();
        if (m) {
            m->flush = true;
            p->audioQueue.Put(m);
        }
        p->gate.Notify();
    }
    FreePacketNodes(&p->dec, video);
    FreePacketNodes(&p->dec, audio);
}

// A seek while playing, with every thread at the gate. ended: the video
// ended before the threads stopped, and nothing was done.
int StartPlayer(lua_State *L, cxVideoPlayer *p, const cxVideoStart *s, bool paused);

int SeekWhilePlaying(cxVideoPlayer *p, uint32_t ms, bool *ended) {
    cxGateStop stop(p->gate, cxGateState::Seek);
    *ended = p->hasEnded.load();
    if (*ended) return 0;
    if (DecoderSeek(&p->dec, ms) != 0) return ERR_SEEKRANGE;  // playback goes on where it was
    DecoderFlushVideo(&p->dec);
    FlushQueues(p, p->soundOn);
    cxVideoGate::Lock lock = p->gate.Hold();
    p->endOfStream = false;
    p->count = p->readIndex = p->writeIndex = 0;
    p->lastShown = -1;
    ++p->seekEpoch;
    p->idlePackets.store(0);
    p->clock.Restart(VideoNow());
    return 0;
}

}  // namespace

int OpenVideoPlayer(const char *file, const char *loaders, const char *adapters, cxVideoPlayer **out, int32_t *width,
                    int32_t *height, uint32_t *duration, int *seekable, uintptr_t *loaderId) {
    *out = nullptr;
    auto *p = new (std::nothrow) cxVideoPlayer;
    if (!p) return ERR_MEM;
    if (int err = OpenVideoDecoder(file, loaders, adapters, &p->dec)) {
        delete p;
        return err;
    }
    const cxVideoFormat &f = p->dec.format;
    p->srcWidth = p->width = f.width;
    p->srcHeight = p->height = f.height;
    p->duration = f.duration;
    p->channels = f.audioChannels;
    p->rate = f.audioRate;
    p->seekable = (f.flags & CX_VIDEO_SEEKABLE) != 0;
    p->rgb = f.rgbOutput != 0;
    p->clock.frameDuration = f.frameDuration;
    p->drawMutex = OsCreateMutex();
    if (!p->drawMutex) {
        CloseVideoPlayer(p);
        return ERR_SEMAPHORE;
    }
    *out = p;
    if (width) *width = p->srcWidth;
    if (height) *height = p->srcHeight;
    if (duration) *duration = p->duration;
    if (seekable) *seekable = p->seekable;
    if (loaderId) *loaderId = p->dec.kind == CX_VIDEODECODER_PLUGIN ? reinterpret_cast<uintptr_t>(p->dec.plugin) : 0;
    return 0;
}

void CloseVideoPlayer(cxVideoPlayer *p) {
    if (!p) return;
    StopVideoPlayer(p, 1);
    CloseVideoDecoder(&p->dec);
    if (p->drawMutex) OsFreeMutex(p->drawMutex);
    free(p->lastPicture);
    free(p->frameBuffer);
    delete p;
}

int StartVideoPlayback(lua_State *L, cxVideoPlayer *p, const cxVideoStart *s) { return StartPlayer(L, p, s, false); }

namespace {

// paused: the threads start standing at the gate (a seek while paused
// starts the player again where nothing may move before the resume).
int StartPlayer(lua_State *L, cxVideoPlayer *p, const cxVideoStart *s, bool paused) {
    if (p->running.load()) StopVideoPlayer(p, 0);
    p->display = s->display;
    p->x = s->x;
    p->y = s->y;
    p->width = std::max(s->width, 1);
    p->height = std::max(s->height, 1);
    p->smooth = s->smooth;
    p->layer = s->layer;
    p->id = s->id;
    p->owner = s->owner;
    p->ended = s->ended;
    p->volume.store(std::min<uint32_t>(s->volume, 64));
    if (s->display) GetDisplayOutputSize(s->display, &p->displayWidth, &p->displayHeight);
    if (L) p->L = L;
    L = p->L;
    // Without a sound output (NOSOUND, or one that failed quietly) the
    // picture clock leads.
    p->soundOn = false;
    if (p->channels > 0) {
        const int r = EnsureAudio(L);
        if (r > 0) return r;
        p->soundOn = r == 0;
    }
    const double position = p->startPosition >= 0 ? p->startPosition / 1000.0 : 0;
    if (p->startPosition >= 0) {
        Rewind(p);
        if (DecoderSeek(&p->dec, p->startPosition) != 0) {
            p->startPosition = -1;
            return ERR_SEEKRANGE;
        }
        p->decoderMoved = true;
        p->startPosition = -1;
    } else if (p->decoderMoved) {
        Rewind(p);
    }
    p->decoderMoved = true;
    if (p->soundOn) {
        p->framesPerBuffer = GetVideoSoundBlockFrames();
        p->bytesPerFrame = p->channels == 2 ? 4 : 2;
        if (int err = OpenVideoSoundChannel(L, s->id, s->channel, uint32_t(p->channels), uint32_t(p->rate),
                                            p->volume.load(), p, &p->channelIndex))
            return err;
        if (!p->audioBuffer) p->audioBuffer = static_cast<uint8_t *>(malloc(kVideoAudioBufferBytes));
    }
    int err = p->soundOn && !p->audioBuffer ? ERR_MEM : 0;
    p->audioBytes = p->audioRead = 0;
    p->audioPending.store(0);
    p->audioMore = 0;
    p->paused.store(paused);
    p->hasEnded.store(false);
    p->idlePackets.store(0);
    {
        cxVideoGate::Lock lock = p->gate.Hold();
        p->audioQueue.finished = p->videoQueue.finished = false;
        p->endOfStream = false;
        p->count = p->readIndex = p->writeIndex = 0;
        p->lastShown = -1;
        p->presenting = false;
        p->clock.Start(VideoNow(), position);
        if (!err && !AllocSlots(p, p->width, p->height)) err = ERR_MEM;
        if (!err) p->gate.Open(lock, paused ? cxGateState::Pause : cxGateState::Run);
    }
    if (!err) {
        p->running.store(true);
        p->demuxThread = OsCreateThread("Calyxtone video decoder", VideoDemuxThread, p, 0, 200000, 0);
        p->serverThread =
            p->demuxThread ? OsCreateThread("Calyxtone video server", VideoServerThread, p, 0, 200000, 0) : nullptr;
        if (p->serverThread && p->soundOn)
            p->audioThread = OsCreateThread("Calyxtone audio server", VideoAudioThread, p, 0, 200000, 100);
        if (p->serverThread && (!p->soundOn || p->audioThread))
            p->refreshThread = OsCreateThread("Calyxtone video refresh", VideoRefreshThread, p, 0, 65536, 0);
        if (!p->refreshThread) err = ERR_THREAD;
    }
    if (err) {
        StopVideoPlayer(p, 0);
        return err;
    }
    return 0;
}

}  // namespace

void StopVideoPlayer(cxVideoPlayer *p, int clearLayer) {
    if (!p) return;
    if (p->running.load()) p->stopPosition = GetVideoPlaybackTime(p);
    {
        cxVideoGate::Lock lock = p->gate.Hold();
        p->gate.Change(lock, cxGateState::Quit);
    }
    // Refresh first, so that nothing is drawn while the rest goes.
    EndThread(p->refreshThread);
    EndThread(p->demuxThread);
    EndThread(p->serverThread);
    EndThread(p->audioThread);
    p->running.store(false);
    p->paused.store(false);
    if (p->audioPacket) {
        FreePacketNodes(&p->dec, p->audioPacket);
        p->audioPacket = nullptr;
    }
    free(p->audioBuffer);
    p->audioBuffer = nullptr;
    cxPacketNode *video, *audio;
    {
        cxVideoGate::Lock lock = p->gate.Hold();
        FreeSlots(p);
        video = p->videoQueue.Detach();
        audio = p->audioQueue.Detach();
    }
    FreePacketNodes(&p->dec, video);
    FreePacketNodes(&p->dec, audio);
    if (clearLayer) p->layer = nullptr;
    p->display = nullptr;
}

void PauseVideoPlayer(cxVideoPlayer *p) {
    if (!p->running.load() || p->paused.load()) return;
    cxVideoGate::Lock lock = p->gate.Hold();
    p->paused.store(true, std::memory_order_release);
    // Every thread stops at the gate from any of its waits, so a video at
    // its end or a starved decoder cannot hold this up; the time-out is for
    // a decoder stuck in one picture.
    p->gate.Change(lock, cxGateState::Pause, kPauseHandshakeMs);
}

void ResumeVideoPlayer(cxVideoPlayer *p) {
    if (!p->running.load() || !p->paused.load()) return;
    cxVideoGate::Lock lock = p->gate.Hold();
    // The pictures queued before the pause were timed for then: as late
    // now as the pause was long, they would be dropped.
    const double pausedFor = p->clock.Resume(VideoNow());
    for (int i = 0; i < p->count; ++i) p->slots[(p->readIndex + i) % 2].time += pausedFor;
    p->paused.store(false, std::memory_order_release);
    p->gate.Change(lock, cxGateState::Run);
}

int SeekVideoPlayer(cxVideoPlayer *p, uint32_t ms) {
    if (!p->running.load()) {
        p->startPosition = ms;
        p->stopPosition = ms;
        return 0;
    }
    if (!p->paused.load() && !p->hasEnded.load()) {
        bool ended = false;
        const int err = SeekWhilePlaying(p, ms, &ended);
        if (!ended) return err;
    }
    // Paused or ended: the threads idle or have nothing left, so stop them,
    // seek, show the picture there and start again paused.
    const bool wasPaused = p->paused.load();
    cxVideoStart s{p->id, p->display, p->x, p->y, p->width, p->height, p->volume.load(), p->smooth, p->channelIndex,
                   p->layer, p->owner, p->ended};
    StopVideoPlayer(p, 0);
    p->startPosition = ms;
    // Draw the picture at the target before playing on.
    Rewind(p);
    if (DecoderSeek(&p->dec, ms) != 0) return ERR_SEEKRANGE;
    p->decoderMoved = true;
    cxVideoPacket pk;
    for (uint32_t idle = 0; idle < kMaxPacketsWithoutProgress && DecoderNextPacket(&p->dec, &pk) == 0; ++idle) {
        cxVideoFrame f{};
        const bool picture = pk.type == CX_VIDEO_PACKET_VIDEO && DecoderDecodeVideo(&p->dec, &pk, &f) == 0;
        if (picture) {
            if (auto *px = AllocVideoPicture(std::max(s.width, 1), std::max(s.height, 1))) {
                p->display = s.display;
                p->layer = s.layer;
                p->width = s.width, p->height = s.height;
                ConvertForPlayer(p, &f, px, s.width, s.width, s.height, s.smooth);
                DrawPicture(p, px, s.width, f.pts);
                KeepLast(p, px, s.width);
                free(px);
            }
        }
        DecoderFreePacket(&p->dec, &pk);
        if (picture) break;
    }
    return StartPlayer(nullptr, p, &s, wasPaused);
}

void SetVideoPlayerVolume(cxVideoPlayer *p, uint32_t volume) {
    p->volume.store(std::min<uint32_t>(volume, 64));
    if (p->running.load() && p->soundOn && p->channelIndex >= 0) SetVideoSoundVolume(p->channelIndex, volume);
}

int SetVideoPlayerGeometry(cxVideoPlayer *p, int32_t x, int32_t y, int32_t width, int32_t height, int smooth) {
    width = std::max(width, 1), height = std::max(height, 1);
    const bool resize = width != p->width || height != p->height;
    if (!p->running.load() || !resize) {
        // Pictures already made keep their size; the next ones follow.
        cxVideoGate::Lock lock = p->gate.Hold();
        OsLockMutex(p->drawMutex);
        p->x = x, p->y = y;
        p->smooth = smooth;
        if (!p->running.load()) p->width = width, p->height = height;
        if (p->display) GetDisplayOutputSize(p->display, &p->displayWidth, &p->displayHeight);
        OsUnlockMutex(p->drawMutex);
        return 0;
    }
    // A new size while running: with every thread at the gate (no picture
    // half made or half shown) the queued pictures go and the slots are
    // made anew at the new size. Playback goes on from where it is, sound
    // and all.
    cxGateStop stop(p->gate, cxGateState::Flush);
    cxVideoGate::Lock lock = p->gate.Hold();
    OsLockMutex(p->drawMutex);
    const bool made = AllocSlots(p, width, height);
    if (made) {
        p->x = x, p->y = y;
        p->width = width, p->height = height;
        p->smooth = smooth;
        p->count = p->readIndex = p->writeIndex = 0;
        p->lastShown = -1;
    }
    if (p->display) GetDisplayOutputSize(p->display, &p->displayWidth, &p->displayHeight);
    OsUnlockMutex(p->drawMutex);
    if (!made) return ERR_MEM;  // the queued pictures and the old slots stay
    // Paused or ended, nothing new comes: the picture shown last is scaled
    // to the new size, for the repaint that follows.
    if ((p->paused.load() || p->hasEnded.load()) && p->lastPicture && p->lastWidth > 0 &&
        (p->lastWidth != p->width || p->lastHeight != p->height)) {
        cxVideoSlot &s = p->slots[0];
        if (s.pixels && ScaleArgb(p->lastPicture, p->lastRowLength, p->lastWidth, p->lastHeight, s.pixels, s.rowLength,
                                  p->width, p->height, p->smooth)) {
            KeepLast(p, s.pixels, s.rowLength);
        }
    }
    return 0;
}

void SetVideoPlayerSuspended(cxVideoPlayer *p, int suspended) {
    OsLockMutex(p->drawMutex);
    p->suspended.store(suspended != 0);
    OsUnlockMutex(p->drawMutex);
}

void SetVideoPlayerLayer(cxVideoPlayer *p, void *layer) {
    OsLockMutex(p->drawMutex);
    p->layer = layer;
    OsUnlockMutex(p->drawMutex);
}

void *GetVideoPlayerLayer(const cxVideoPlayer *p) { return p->layer; }
int IsVideoPlayerRunning(const cxVideoPlayer *p) { return p->running.load(); }
int HasVideoPlayerEnded(const cxVideoPlayer *p) { return p->hasEnded.load(); }

void RedrawVideoPlayer(cxVideoPlayer *p) {
    if (!p->running.load() || !(p->paused.load() || p->hasEnded.load())) return;
    std::vector<uint32_t> copy;
    int32_t rowLength;
    {
        // A copy: drawing calls out, and the refresh thread may swap the
        // kept picture once a resume lets it go on.
        cxVideoGate::Lock lock = p->gate.Hold();
        if (!p->lastPicture || p->lastWidth != p->width || p->lastHeight != p->height) return;
        rowLength = p->lastRowLength;
        try {
            copy.assign(p->lastPicture, p->lastPicture + size_t(p->lastHeight) * size_t(rowLength));
        } catch (const std::exception &) {
            return;  // no room for the copy: the next repaint tries again
        }
    }
    DrawPicture(p, copy.data(), rowLength, p->clock.currentPts.load());
}

uint32_t GetVideoPlayerPictureCount(const cxVideoPlayer *p) {
    return p->keptPictures.load(std::memory_order_acquire);
}

int CopyVideoPlayerPicture(cxVideoPlayer *p, uint32_t *dst, int32_t rowLength, int32_t width, int32_t height) {
    // Under the gate's lock: the refresh thread swaps the kept picture.
    cxVideoGate::Lock lock = p->gate.Hold();
    bool ok = p->lastPicture && p->lastWidth > 0 && p->lastHeight > 0 && width > 0 && height > 0;
    if (ok && p->lastWidth == width && p->lastHeight == height) {
        for (int32_t y = 0; y < height; ++y)
            memcpy(dst + size_t(y) * rowLength, p->lastPicture + size_t(y) * p->lastRowLength, size_t(width) * 4);
    } else if (ok) {
        ok = ScaleArgb(p->lastPicture, p->lastRowLength, p->lastWidth, p->lastHeight, dst, rowLength, width, height,
                       p->smooth);
    }
    return ok;
}

uint32_t GetVideoPlaybackTime(cxVideoPlayer *p) {
    if (!p->running.load()) return p->stopPosition;
    if (p->hasEnded.load()) return p->endPosition.load();
    return ClockMilliseconds(MasterClock(p));
}

int GetVideoFrameAt(cxVideoPlayer *p, int64_t position, int mode, const uint32_t **pixels, int32_t *width,
                    int32_t *height, int32_t accuracy) {
    *pixels = nullptr;
    const int32_t w = p->srcWidth, h = p->srcHeight;
    if (!p->frameBuffer) {
        p->frameBuffer = AllocVideoPicture(w, h);
        if (!p->frameBuffer) return ERR_MEM;
    }
    double target = -1;
    int64_t untimedTarget = 0;  // by time: pictures without one to pass first
    if (mode == 0) {
        if (p->frameCounter > 0 && p->frameCounter - 1 == position && !p->decoderMoved) {
            *pixels = p->frameBuffer, *width = w, *height = h;
            return 0;
        }
        if (p->decoderMoved || position < p->frameCounter) Rewind(p);
    } else {
        Rewind(p);
        if (DecoderSeek(&p->dec, position) != 0) {
            p->decoderMoved = true;
            return ERR_SEEKRANGE;
        }
        target = position / 1000.0 - p->clock.frameDuration / 2;
        // The stream's start is where a rewind lands exactly.
        untimedTarget = position == 0 ? 0 : std::max<int32_t>(accuracy, 0);
    }
    p->decoderMoved = false;
    cxVideoPacket pk;
    bool have = false;
    int64_t sinceSeek = 0;
    // A decoder that gives no picture for long makes no progress: as at
    // the end.
    for (uint32_t idle = 0; idle < kMaxPacketsWithoutProgress && DecoderNextPacket(&p->dec, &pk) == 0; ++idle) {
        cxVideoFrame f{};
        bool picture = false;
        if (pk.type == CX_VIDEO_PACKET_VIDEO && DecoderDecodeVideo(&p->dec, &pk, &f) == 0) {
            ConvertVideoPicture(&f, p->rgb, p->frameBuffer, w, w, h);
            ++p->frameCounter;
            have = true;
            idle = 0;
            if (mode == 0) {
                picture = p->frameCounter - 1 == position;
            } else {
                const double t = f.pts >= 0 ? f.pts : f.dts;
                picture = t >= 0 ? t >= target : sinceSeek >= untimedTarget;
                ++sinceSeek;
            }
        }
        DecoderFreePacket(&p->dec, &pk);
        if (picture) {
            // After a seek the counter no longer counts from the start.
            if (mode == 1) p->decoderMoved = true;
            *pixels = p->frameBuffer, *width = w, *height = h;
            return 0;
        }
    }
    // Past the end: by number an error; by time the last picture.
    p->decoderMoved = true;
    if (mode == 1 && have) {
        *pixels = p->frameBuffer, *width = w, *height = h;
        return 0;
    }
    return mode == 0 ? ERR_VIDEOFRAME : ERR_SEEKRANGE;
}

cxVideoDecoder *GetVideoPlayerDecoder(cxVideoPlayer *p) { return &p->dec; }

void RewindVideoPlayer(cxVideoPlayer *p) {
    if (p->decoderMoved || p->frameCounter) Rewind(p);
    p->decoderMoved = true;
}

const char *GetVideoDecoderName(cxVideoPlayer *p) { return DecoderName(&p->dec); }
int64_t GetVideoFrameCount(cxVideoPlayer *p) { return DecoderFrameCount(&p->dec); }

void GetVideoPlayerStats(cxVideoPlayer *p, cxVideoStats *out) {
    out->decoded = p->decoded.load();
    out->shown = p->shown.load();
    out->dropped = p->dropped.load();
    out->skipped = p->skipped.load();
    out->lastShownPts = p->lastShownPts.load();
    out->masterClock = MasterClock(p);
    out->lastShownFrame =
        out->lastShownPts >= 0 ? int32_t(std::lround(out->lastShownPts / p->clock.frameDuration)) : -1;
}
