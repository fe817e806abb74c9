/*
 * Binds a video file to one decoder and checks everything it hands back before the player uses it.
 * The plug-ins the loader list selects are tried first, then the inbuilt CDXL reader if the list
 * names "inbuilt". The kind field in cxVideoDecoder picks the path in every later call: either
 * plug-in entries called with the handle, or the CDXL reader with its own pixel buffer. Callers
 * open, then repeatedly take a packet, decode it as video or audio by its type and free it, and
 * finally close, which zeroes the struct. Oversized frames and packets are refused, and times past
 * about 24 days become -1.
 */
#include "media/video/video_decoder.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>

#include "engine/plugins/plugin_registry.h"
#include "errors/errors.h"
#include "images/formats/image_limits.h"
#include "platform/os_memory.h"

namespace {

// A packet larger than this is a decoder fault, not a picture.
constexpr int32_t kMaxPacketBytes = 64 * 1024 * 1024;
// Announced pictures beyond this side are refused.
constexpr int32_t kMaxSide = 16384;
// Times past this (2^31 - 1 ms, some 24 days) are taken as unknown: the
// player's clocks run on from them and are told in 32-bit milliseconds.
constexpr double kMaxPts = 2147483.647;

// A time as the player can use it: -1 when unknown or out of range.
double SaneTime(double t) { return std::isfinite(t) && t <= kMaxPts ? t : -1.0; }

// Prefers the module name, then the plug-in name, and returns an empty string rather than null so
// callers can always print it.
const char *PluginName(const cxPlugin *p) { return p->moduleName ? p->moduleName : (p->name ? p->name : ""); }

// What a decoder announced, made safe to use: a refused format is false.
bool SaneFormat(cxVideoFormat *f) {
    // No picture larger than the picture readers accept.
    if (f->width > kMaxSide || f->height > kMaxSide || !IsImageSizeAllowed(f->width, f->height)) return false;
    // Sound outside mono or stereo, or sound with no positive rate, is dropped but the picture is
    // kept: 2 channels at rate 0 become 0 and 0.
    if (f->audioChannels < 0 || f->audioChannels > 2 || (f->audioChannels > 0 && f->audioRate <= 0)) {
        f->audioChannels = 0;
        f->audioRate = 0;
    }
    // Rates above 384000 also drop the sound.
    if (f->audioRate > 384000) f->audioChannels = 0, f->audioRate = 0;
    // A frame duration that is not finite, is at most 0 or is over 10 seconds falls back to 1/25 =
    // 0.04 s.
    if (!std::isfinite(f->frameDuration) || f->frameDuration <= 0.0 || f->frameDuration > 10.0)
        f->frameDuration = 1.0 / 25.0;
    // Only the picture size can refuse a format; the sound and timing fields are repaired in place
    // instead.
    return true;
}

// Each selected video plug-in gets a fresh format with an unknown stream size. The lambda returns
// true once a plug-in has taken the file, and false to let the next one try.
bool OpenWithPlugins(const char *file, const char *loaders, const char *adapters, cxVideoDecoder *d) {
    bool taken = false;
    ForEachSelectedPlugin(loaders, CX_CAP_VIDEO, [&](cxPlugin *p) {
        cxVideoFormat f{};
        f.streamSize = CX_VIDEO_SIZE_UNKNOWN;
        f.adapters = adapters ? adapters : "";
        void *h = CallPluginEntry(p, p->OpenVideo, file, &f);
        if (!h) return false;
        if (!SaneFormat(&f)) {
            // A handle whose format is refused is closed before the next plug-in is tried.
            CallPluginEntry(p, p->CloseVideo, h);
            return false;
        }
        d->plugin = p;
        d->handle = h;
        d->kind = CX_VIDEODECODER_PLUGIN;
        d->format = f;
        return taken = true;
    });
    return taken;
}

bool OpenInbuilt(const char *file, const char *adapters, cxVideoDecoder *d) {
    cxCdxlInfo info{};
    cxCdxlReader *r = OpenCdxlFile(file, adapters, &info);
    if (!r) return false;
    size_t bytes = 0;
    const bool fits = info.width > 0 && info.height > 0 &&
                      OsBlockBytes(uint64_t(info.width), uint64_t(info.height), &bytes) && OsBlockBytes(bytes, 4, &bytes);
    auto *px = fits ? static_cast<uint8_t *>(malloc(bytes)) : nullptr;
    if (!px) {
        CloseCdxlFile(r);
        return false;
    }
    d->cdxl = r;
    d->cdxlInfo = info;
    d->cdxlPixels = px;
    d->kind = CX_VIDEODECODER_INBUILT;
    cxVideoFormat &f = d->format;
    f = cxVideoFormat{};
    f.width = info.width;
    f.height = info.height;
    f.duration = info.durationMs;
    f.audioRate = info.audioRate;
    f.audioChannels = info.audioChannels;
    f.rgbOutput = 1;
    f.flags = info.seekable ? CX_VIDEO_SEEKABLE : 0;
    // A frame rate of 0 gives 0.04 s.
    f.frameDuration = info.frameRate > 0 ? 1.0 / info.frameRate : 0.04;
    f.streamSize = -1;
    // If this refuses the format, the reader and pixels already sit in d, and OpenVideoDecoder's
    // close frees them.
    return SaneFormat(&f);
}

}  // namespace

int OpenVideoDecoder(const char *file, const char *loaders, const char *adapters, cxVideoDecoder *d) {
    *d = cxVideoDecoder{};
    if (OpenWithPlugins(file, loaders, adapters, d)) return 0;
    if (MatchLoaderList(loaders, "inbuilt", 0) && OpenInbuilt(file, adapters, d)) return 0;
    // Releases whatever a refused inbuilt open left behind.
    CloseVideoDecoder(d);
    // The native player has nothing to offer on this platform.
    SetErrorDetail(file);
    return ERR_LOADVIDEO;
}

void CloseVideoDecoder(cxVideoDecoder *d) {
    // Only a plug-in decoder has a handle to close; the CDXL fields are null or freed
    // independently, so closing twice does nothing.
    if (d->kind == CX_VIDEODECODER_PLUGIN) CallPluginEntry(d->plugin, d->plugin->CloseVideo, d->handle);
    if (d->cdxl) CloseCdxlFile(d->cdxl);
    free(d->cdxlPixels);
    *d = cxVideoDecoder{};
}

int DecoderNextPacket(cxVideoDecoder *d, cxVideoPacket *packet) {
    *packet = cxVideoPacket{};
    if (d->kind == CX_VIDEODECODER_INBUILT) {
        cxCdxlPacket *p = nullptr;
        if (ReadCdxlPacket(d->cdxl, &p) != 0 || !p) return -1;
        packet->data = p;
        // Any CDXL packet that is not video counts as type 1, sized by its sound bytes.
        packet->type = p->type == CX_CDXL_VIDEO ? CX_VIDEO_PACKET_VIDEO : 1;
        packet->size = int32_t(p->type == CX_CDXL_VIDEO ? p->videoBytes : p->soundBytes);
        packet->pts = p->time;
        return 0;
    }
    if (CallPluginEntry(d->plugin, d->plugin->NextPacket, d->handle, packet) < 0) return -1;
    // A negative size or one above 64 MiB ends the stream.
    if (packet->size < 0 || packet->size > kMaxPacketBytes) {
        // Nothing sane can follow a packet like that: end the stream.
        DecoderFreePacket(d, packet);
        return -1;
    }
    // For example, a pts of 3000000 s becomes -1.
    packet->pts = SaneTime(packet->pts);
    return 0;
}

void DecoderFreePacket(cxVideoDecoder *d, cxVideoPacket *packet) {
    // Inbuilt packet data is the reader's packet and is released with free; data is nulled
    // afterwards either way.
    if (d->kind == CX_VIDEODECODER_INBUILT) free(packet->data);
    else if (d->kind == CX_VIDEODECODER_PLUGIN) CallPluginEntry(d->plugin, d->plugin->FreePacket, d->handle, packet);
    packet->data = nullptr;
}

int DecoderDecodeVideo(cxVideoDecoder *d, cxVideoPacket *packet, cxVideoFrame *frame) {
    *frame = cxVideoFrame{};
    if (d->kind == CX_VIDEODECODER_INBUILT) {
        auto *p = static_cast<cxCdxlPacket *>(packet->data);
        cxCdxlFrame f{};
        f.pixels = d->cdxlPixels;
        // Row length matches the width * height * 4 buffer sized at open.
        f.rowBytes = d->format.width * 4;
        if (!p || DecodeCdxlVideo(d->cdxl, p, &f) != 0) return -1;
        frame->planes[0] = d->cdxlPixels;
        frame->rowLengths[0] = f.rowBytes;
        frame->width = d->format.width;
        frame->height = d->format.height;
        frame->pts = frame->dts = p->time;
        frame->bytePosition = -1;
        return 0;
    }
    if (CallPluginEntry(d->plugin, d->plugin->DecodeVideoFrame, d->handle, packet, frame) != 0) return -1;
    // Unset sizes mean the announced size; larger ones would overrun our
    // buffers and are refused.
    if (frame->width == 0) frame->width = d->format.width;
    if (frame->height == 0) frame->height = d->format.height;
    if (frame->width < 1 || frame->height < 1 || frame->width > d->format.width || frame->height > d->format.height)
        return -1;
    if (!frame->planes[0]) return -1;
    // RGB rows need 4 bytes per pixel. Planar output needs a full-width first plane and second and
    // third planes at least half the width rounded up: width 641 needs 321.
    if (d->format.rgbOutput) {
        if (frame->rowLengths[0] < frame->width * 4) return -1;
    } else {
        if (!frame->planes[1] || !frame->planes[2] || frame->rowLengths[0] < frame->width ||
            frame->rowLengths[1] < (frame->width + 1) / 2 || frame->rowLengths[2] < (frame->width + 1) / 2)
            return -1;
    }
    frame->pts = SaneTime(frame->pts);
    frame->dts = SaneTime(frame->dts);
    // A repeat count outside 0 to 16 is ignored.
    if (frame->repeat < 0 || frame->repeat > 16) frame->repeat = 0;
    return 0;
}

int DecoderDecodeAudio(cxVideoDecoder *d, cxVideoPacket *packet, void *buffer, int32_t capacity, int *more) {
    *more = 0;
    if (d->kind == CX_VIDEODECODER_INBUILT) {
        auto *p = static_cast<cxCdxlPacket *>(packet->data);
        size_t bytes = 0;
        // Capacity is halved into 16-bit samples: 262144 bytes gives 131072.
        if (!p || DecodeCdxlAudio(d->cdxl, p, static_cast<int16_t *>(buffer), size_t(capacity) / 2, &bytes, more) != 0)
            return -2;
        // The reader hands a packet's whole sound at once.
        *more = 0;
        return int(bytes);
    }
    cxVideoFrame f{};
    f.buffer = buffer;
    f.size = capacity;
    int n = CallPluginEntry(d->plugin, d->plugin->DecodeAudioFrame, d->handle, packet, &f);
    // A count above capacity is turned into -2, the "no sound" result.
    if (n > capacity) n = -2;  // wrote past what it was given: do not trust it
    *more = f.more != 0;
    return n;
}

int DecoderSeek(cxVideoDecoder *d, int64_t position) {
    if (d->kind == CX_VIDEODECODER_INBUILT) return SeekCdxl(d->cdxl, position);
    return CallPluginEntry(d->plugin, d->plugin->SeekVideo, d->handle, position, 0);
}

void DecoderFlushAudio(cxVideoDecoder *d) {
    if (d->kind == CX_VIDEODECODER_INBUILT) FlushCdxlAudio(d->cdxl);
    else CallPluginEntry(d->plugin, d->plugin->FlushAudio, d->handle);
}

void DecoderFlushVideo(cxVideoDecoder *d) {
    if (d->kind == CX_VIDEODECODER_INBUILT) FlushCdxlVideo(d->cdxl);
    else CallPluginEntry(d->plugin, d->plugin->FlushVideo, d->handle);
}

int64_t DecoderFrameCount(cxVideoDecoder *d) {
    if (d->kind == CX_VIDEODECODER_INBUILT) return GetCdxlFrameCount(d->cdxl);
    return CallPluginEntry(d->plugin, d->plugin->GetVideoFrames, d->handle);
}

const char *DecoderName(cxVideoDecoder *d) {
    if (d->kind == CX_VIDEODECODER_INBUILT) return GetCdxlFormatName();
    const char *name = CallPluginEntry(d->plugin, d->plugin->GetVideoFormat, d->handle);
    // A null or empty format name falls back to the plug-in's name.
    return name && *name ? name : PluginName(d->plugin);
}
