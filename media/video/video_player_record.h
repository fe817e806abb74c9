// The player record behind a video, shared by the player's files: the
// control calls (video_player.cpp), the thread bodies (video_threads.cpp),
// the timing (video_clock.cpp) and the picture handling
// (video_pictures.cpp).
#pragma once

#include <stdint.h>

#include <atomic>
#include <vector>

#include "display/display.h"
#include "engine/runtime/objects.h"
#include "engine/vm/lua.h"
#include "media/sound/video_sound.h"
#include "media/video/video_clock.h"
#include "media/video/video_decoder.h"
#include "media/video/video_gate.h"
#include "media/video/video_packet_queue.h"
#include "media/video/video_player.h"
#include "platform/os_threads.h"

// Demultiplexing stops at these queued amounts (packet weights).
constexpr int64_t kAudioQueueBytes = 81920;
constexpr int64_t kVideoQueueBytes = 1310720;
// How long a pause waits for the threads before it gives up (a decoder
// stuck in one picture); they stop at the gate when they come back.
constexpr uint32_t kPauseHandshakeMs = 2000;

// A picture waiting to be shown: ARGB at the player's size, rowLength
// pixels a row (the width and 64 more).
struct cxVideoSlot {
    uint32_t *pixels = nullptr;
    int32_t rowLength = 0;
    double time = 0, pts = 0;
};

struct cxVideoPlayer {
    cxVideoDecoder dec;
    int32_t srcWidth = 0, srcHeight = 0;
    uint32_t duration = 0;
    int channels = 0, rate = 0;
    bool soundOn = false;  // this run plays the sound
    bool seekable = false, rgb = false;

    // Set while the threads are stopped; while they run the position under
    // the draw mutex, the size and smoothing in a flush (every thread at
    // the gate) and under the gate's lock.
    cxDisplay *display = nullptr;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t displayWidth = 0, displayHeight = 0;
    int smooth = 0;
    void *layer = nullptr;
    cxObjectID id{};
    void *owner = nullptr;
    cxVideoEndedFunc ended = nullptr;
    lua_State *L = nullptr;

    cxVideoGate gate;
    // Under the gate's lock.
    cxPacketQueue audioQueue, videoQueue;
    bool endOfStream = false;
    cxVideoSlot slots[2];
    int count = 0, readIndex = 0, writeIndex = 0, lastShown = -1;
    bool presenting = false;  // the refresh thread is showing the read slot
    bool decoding = false;    // the video server holds a packet it took: a picture may come
    uint32_t seekEpoch = 0;   // counts seeks: a picture decoded before one goes
    // The last picture shown, laid out like a slot so that presenting can
    // swap it with the slot just shown instead of copying.
    uint32_t *lastPicture = nullptr;
    int32_t lastWidth = 0, lastHeight = 0, lastRowLength = 0;

    cxVideoClock clock;
    // Packets read since the last picture or sound decoded.
    std::atomic<uint32_t> idlePackets{0};

    // Drawing against position changes and suspension.
    cxOsMutex *drawMutex = nullptr;
    cxOsThread *demuxThread = nullptr, *serverThread = nullptr, *refreshThread = nullptr, *audioThread = nullptr;

    // Sound (the audio server's, but for the ring pointer and the counts).
    std::atomic<cxVideoSoundRing *> ring{nullptr};
    int channelIndex = -1;
    uint32_t bytesPerFrame = 4;
    uint32_t framesPerBuffer = 1024;
    uint8_t *audioBuffer = nullptr;  // decoded, not yet handed on
    int32_t audioBytes = 0, audioRead = 0;
    cxPacketNode *audioPacket = nullptr;
    int audioMore = 0;
    std::atomic<int32_t> audioPending{0};  // bytes left in audioBuffer, for the clock
    std::atomic<uint32_t> volume{64};

    std::atomic<bool> running{false}, paused{false}, hasEnded{false}, suspended{false};
    std::atomic<uint32_t> endPosition{0};

    uint32_t stopPosition = 0;
    int64_t startPosition = -1;
    bool decoderMoved = false;

    std::atomic<uint32_t> keptPictures{0};  // counts changes of lastPicture

    // A picture at the source size before smooth scaling (server thread).
    std::vector<uint32_t> smoothSource;

    // Frame access.
    uint32_t *frameBuffer = nullptr;
    int64_t frameCounter = 0;  // frames decoded since the rewind

    // Statistics.
    std::atomic<uint32_t> decoded{0}, shown{0}, dropped{0}, skipped{0};
    std::atomic<double> lastShownPts{-1};
};

double VideoNow();

// ---- video_threads.cpp ----
void VideoDemuxThread(void *arg);
void VideoServerThread(void *arg);
void VideoRefreshThread(void *arg);
void VideoAudioThread(void *arg);
double MasterClock(cxVideoPlayer *p);

// ---- video_pictures.cpp ----
void FreeSlots(cxVideoPlayer *p);
// New slots of width x height; the old ones stay when memory runs out.
bool AllocSlots(cxVideoPlayer *p, int32_t width, int32_t height);
// Resamples an ARGB picture; smooth is bilinear. False when the scaler
// refuses the sizes.
bool ScaleArgb(const uint32_t *src, int32_t srcRowLength, int32_t sw, int32_t sh, uint32_t *dst,
               int32_t dstRowLength, int32_t w, int32_t h, int smooth);
// Converts a decoded picture to width x height: nearest neighbour in one
// pass, or at the source size and then smoothly scaled.
void ConvertForPlayer(cxVideoPlayer *p, const cxVideoFrame *f, uint32_t *dst, int32_t rowLength, int32_t width,
                      int32_t height, int smooth);
// Hands a picture (ARGB, the player's size) to the layer's consumer or as a
// bitmap to the main thread. No window-system call: the refresh thread
// calls it.
void DrawPicture(cxVideoPlayer *p, const uint32_t *px, int32_t rowLength, double pts);
// Keeps a copy of the picture shown last (under the gate's lock while the
// threads run).
void KeepLast(cxVideoPlayer *p, const uint32_t *px, int32_t rowLength);
// Keeps the slot just shown: swapped with the kept picture when both have
// the slot's layout, else copied. Under the gate's lock.
void KeepShownSlot(cxVideoPlayer *p, cxVideoSlot &slot);
