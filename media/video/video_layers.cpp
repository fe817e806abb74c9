#include "media/video/video_layers.h"

#include <stdlib.h>
#include <string.h>

#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "display/display_record.h"
#include "display/present.h"
#include "errors/errors.h"
#include "images/bgpics/bgpic.h"
#include "images/core/argb_bitmaps.h"
#include "images/core/display_core.h"
#include "layers/core/layer.h"
#include "layers/core/layer_content.h"
#include "layers/core/layer_list.h"
#include "layers/render/layer_rerender.h"
#include "layers/ops/layer_frames.h"
#include "media/video/video_display.h"
#include "media/video/video_internal.h"

namespace {

// The newest picture of each player that plays into a layer: the refresh
// thread writes it, the main thread puts it into the layer.
struct BitmapFree {
    void operator()(cxBitmap *b) const { FreeBitmap(b); }
};
using BitmapPtr = std::unique_ptr<cxBitmap, BitmapFree>;

// The picture is made into a bitmap on the refresh thread, which the layer
// then takes over: one copy of each picture, none on the main thread.
struct LayerPicture {
    cxDisplay *display = nullptr;
    BitmapPtr bitmap;  // the newest picture not yet in the layer
    int32_t width = 0, height = 0;
    bool posted = false;
};
using PictureTable = std::unordered_map<cxVideoPlayer *, LayerPicture>;
std::mutex g_mutex;
// Entries go when their video stops or is freed. The table itself is never
// destroyed: nothing of it may be freed at exit after the bitmaps' own
// lists are gone.
PictureTable &g_pictures = *new PictureTable;

bool SameID(cxObjectID a, cxObjectID b) { return a.number == b.number && a.pointer == b.pointer; }

template <class F>
void ForEachListedLayer(F f) {
    auto walk = [&](const cxBGPic *b) {
        for (int32_t i = 1, n = b ? CountLayers(b) : 0; i <= n; ++i) f(GetLayerByPos(b, i));
    };
    for (cxBGPic *b = GetFirstBGPic(); b; b = reinterpret_cast<cxBGPic *>(b->header.next)) walk(b);
    for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d))
        if (d->ownsBGPic) walk(d->bgpic);
}

// The layers that show the video, and whether this one does.
int LayersShowing(const cxVideo *v, const void *which = nullptr, bool *found = nullptr) {
    const cxObjectID id = GetObjectID(&v->header);
    int n = 0;
    ForEachListedLayer([&](cxLayer *l) {
        if (l && l->type == CX_LAYER_VIDEO && SameID(l->source, id)) {
            ++n;
            if (found && l == which) *found = true;
        }
    });
    return n;
}

bool IsListed(const void *layer) {
    bool listed = false;
    ForEachListedLayer([&](cxLayer *l) { listed |= l == layer; });
    return listed;
}

cxVideo *OfLayer(lua_State *, void *layer) {
    if (!layer || !IsListed(layer)) return nullptr;
    const auto *l = static_cast<const cxLayer *>(layer);
    if (l->type != CX_LAYER_VIDEO) return nullptr;
    for (cxVideo *v = GetFirstVideo(); v; v = NextVideo(v))
        if (SameID(GetObjectID(&v->header), l->source)) return v;
    return nullptr;
}

// Refresh thread: keeps the picture and asks the main thread to show it.
void Sink(void *, cxVideoPlayer *player, const uint32_t *argb, int32_t width, int32_t height, int32_t rowLength) {
    cxDisplay *post = nullptr;
    cxBitmap *made = nullptr;
    if (MakeBitmapFromARGB(argb, -1, width, height, rowLength, &made, nullptr) != 0) return;
    BitmapPtr picture(made);  // the older one, unshown, goes when this scope ends
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_pictures.find(player);
        if (it == g_pictures.end()) return;
        LayerPicture &lp = it->second;
        std::swap(lp.bitmap, picture);
        lp.width = width, lp.height = height;
        if (!lp.posted) post = lp.display, lp.posted = true;
    }
    if (post && PostDisplayCall(post, ApplyVideoLayerPictures) != 0) {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_pictures.find(player);
        if (it != g_pictures.end()) it->second.posted = false;
    }
}

// Puts a picture into the layer that shows the video (the layer takes the
// bitmap) and redraws its box.
int ShowInLayer(lua_State *L, cxLayer *layer, BitmapPtr picture, int32_t w, int32_t h) {
    cxLayerImageContent *c = NewImageContent(picture.get(), nullptr, nullptr, w, h);
    if (!c) return ERR_MEM;
    picture.release();
    FreeLayerOwnContent(CX_LAYER_VIDEO, layer->content);
    layer->content = c;
    return RenderLayerImage(L, layer, CX_RENDER_PREVIOUSBOX);
}

// Main thread, after a wake-up: the newest pictures into their layers; a
// video whose layer went stops (and goes, when only layers kept it).
void ApplyPictures(lua_State *L, cxDisplay *) {
    for (cxVideo *v = GetFirstVideo(); v;) {
        cxVideo *next = NextVideo(v);
        if (v->isLayer && IsVideoActive(v)) {
            void *layer = GetVideoPlayerLayer(v->player);
            bool shows = false;
            if (layer) LayersShowing(v, layer, &shows);
            if (!shows) {
                StopVideoPlayback(L, v, nullptr, 0, 1);
                if (v->pendingFree && LayersShowing(v) == 0) FreeVideo(L, v);
            } else {
                BitmapPtr picture;
                int32_t w = 0, h = 0;
                {
                    std::lock_guard<std::mutex> lock(g_mutex);
                    auto it = g_pictures.find(v->player);
                    if (it != g_pictures.end()) {
                        it->second.posted = false;
                        picture = std::move(it->second.bitmap);
                        w = it->second.width, h = it->second.height;
                    }
                }
                if (picture) ShowInLayer(L, static_cast<cxLayer *>(layer), std::move(picture), w, h);
            }
        }
        v = next;
    }
}

// A picture of the video's size (the caller's still) as a VIDEO layer at (x, y) with the
// display options of the table; the new layer in *out.
// With ready layer options (InsertLayer) instead of an options table.
int AddVideoLayer(lua_State *L, cxVideo *v, cxBitmap *bitmap, int32_t x, int32_t y, int optionsIndex, cxLayer **out,
                  cxLayerOptions *ready = nullptr) {
    *out = nullptr;
    const cxObjectID id = GetObjectID(&v->header);
    cxDrawRequest r{};
    r.kind = CX_OBJ_VIDEO;
    r.id = id;
    r.bitmap = bitmap;
    r.objectWidth = v->sourceWidth, r.objectHeight = v->sourceHeight;
    r.x = x, r.y = y;
    r.optionsIndex = optionsIndex;
    r.flags = CX_DRAW_NOSHORTCUT;
    cxTransformOptions t;
    if (ready) {
        InitTransformOptions(&t);
        r.transform = &t;
        r.layerOptions = ready;
    }
    if (int err = DrawBitmapCore(L, &r)) return err;
    if (!(r.flags & CX_DRAW_LAYERADDED)) return ERR_NOLAYERS;
    const cxBGPic *bgpic = GetLayerOutputBGPic();
    for (int32_t i = CountLayers(bgpic); i >= 1; --i) {
        cxLayer *l = GetLayerByPos(bgpic, i);
        if (l->type == CX_LAYER_VIDEO && SameID(l->source, id)) {
            *out = l;
            return 0;
        }
    }
    return ERR_LAYERRANGE;
}

// The video itself, or a second copy when it is busy elsewhere.
int Usable(lua_State *L, cxVideo *v, cxVideo **out) {
    const uint32_t s = VideoState(v);
    if (s == CX_VIDEO_PLAYING || s == CX_VIDEO_PAUSED || LayersShowing(v) > 0) {
        cxObjectID id{0, reinterpret_cast<void *>(1)};
        return OpenVideoObject(L, &id, v->fileName, v->loader, v->adapter, 1, out);
    }
    *out = v;
    return 0;
}

int StartInLayer(lua_State *L, cxVideo *v, cxLayer *layer, int channel) {
    cxDisplay *d = GetCurrentDisplay();
    v->isLayer = 1;
    v->display = d;
    v->displayX = v->displayY = 0;
    v->displayWidth = v->sourceWidth;
    v->displayHeight = v->sourceHeight;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        LayerPicture &lp = g_pictures[v->player];
        lp.bitmap.reset();
        lp.width = lp.height = 0;
        lp.posted = false;
        lp.display = d;
    }
    if (int err = StartVideoOnDisplay(L, v, channel, layer)) {
        v->isLayer = 0;
        ForgetVideoLayerPicture(v->player);
        return err;
    }
    return 0;
}

int Control(lua_State *L, void *layer, int op, int32_t value) {
    switch (op) {
    case CX_LAYERVIDEO_PLAY: return PlayVideoLayer(L, layer);
    case CX_LAYERVIDEO_STOP: return StopVideoPlayback(L, nullptr, layer, 0, 0);
    case CX_LAYERVIDEO_PAUSE: return PauseVideoPlayback(L, nullptr, layer);
    case CX_LAYERVIDEO_RESUME: return ResumeVideoPlayback(L, nullptr, layer);
    case CX_LAYERVIDEO_SEEK: return SeekVideoPlayback(L, nullptr, layer, value);
    case CX_LAYERVIDEO_VOLUME: return SetVideoPlaybackVolume(L, nullptr, layer, value);
    default: return ERR_WRONGUSAGE;
    }
}

int IsPlaying(const void *layer) {
    cxVideo *v = OfLayer(nullptr, const_cast<void *>(layer));
    return v && VideoState(v) == CX_VIDEO_PLAYING ? 1 : 0;
}

}  // namespace

void ForgetVideoLayerPicture(cxVideoPlayer *p) {
    BitmapPtr unused;  // freed outside the lock
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_pictures.find(p);
    if (it == g_pictures.end()) return;
    unused = std::move(it->second.bitmap);
    g_pictures.erase(it);
}

size_t CountVideoLayerPicturesForTests(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_pictures.size();
}

int VideoShownByLayers(const cxVideo *v) { return LayersShowing(v); }

void RetargetVideoLayers(cxObjectID from, cxObjectID to) {
    ForEachListedLayer([&](cxLayer *l) {
        if (l && l->type == CX_LAYER_VIDEO && SameID(l->source, from)) l->source = to;
    });
}

int PlayVideoInLayer(lua_State *L, cxVideo *v, int channel, int optionsIndex) {
    // At the position PlayVideo was given (the video's own), or the table's;
    // read first, since a wrong one raises a script error.
    int32_t x = v->x, y = v->y;
    if (optionsIndex) {
        ReadPositionOptions(L, optionsIndex, &x, &y);
        if (x == CX_POSITION_ABSENT) x = v->x;
        if (y == CX_POSITION_ABSENT) y = v->y;
    }
    cxVideo *use = nullptr;
    if (int err = Usable(L, v, &use)) return err;
    cxBitmap *made = nullptr;
    std::vector<uint32_t> px;
    size_t pixels = 0;
    int err = VideoPicturePixels(use->sourceWidth, use->sourceHeight, &pixels) ? 0 : ERR_MEM;
    if (!err) {
        try {
            px.assign(pixels, 0xFF000000u);
        } catch (const std::exception &) {
            err = ERR_MEM;
        }
    }
    if (!err) err = MakeBitmapFromARGB(px.data(), -1, use->sourceWidth, use->sourceHeight, use->sourceWidth, &made,
                                       nullptr);
    if (err) {
        if (use != v) FreeVideo(L, use);
        return err;
    }
    // Freed however AddVideoLayer ends: it reads the table's layer options.
    const std::unique_ptr<cxBitmap, void (*)(cxBitmap *)> black(made, FreeBitmap);
    cxLayer *layer = nullptr;
    // The layer takes a copy of the picture.
    err = AddVideoLayer(L, use, black.get(), x, y, optionsIndex, &layer);
    if (err) {
        if (use != v) FreeVideo(L, use);
        return err;
    }
    return StartInLayer(L, use, layer, channel);
}

int PlayVideoLayer(lua_State *L, void *layer) {
    cxVideo *v = OfLayer(L, layer);
    if (!v) return ERR_WRONGUSAGE;
    if (VideoState(v) == CX_VIDEO_ENDED) StopVideoPlayback(L, v, nullptr, 0, 0);
    const uint32_t s = VideoState(v);
    if (s == CX_VIDEO_PLAYING || s == CX_VIDEO_SUSPENDED) return ERR_VIDPLAYING;
    if (s == CX_VIDEO_PAUSED) return ERR_VIDPAUSED;
    return StartInLayer(L, v, static_cast<cxLayer *>(layer), -1);
}

static int FrameLayer(lua_State *L, cxVideo *v, int64_t ms, int32_t x, int32_t y, int optionsIndex, cxLayerOptions *ready) {
    if (VideoState(v) == CX_VIDEO_ENDED) StopVideoPlayback(L, v, nullptr, 0, 0);
    cxVideo *use = nullptr;
    if (int err = Usable(L, v, &use)) return err;
    const uint32_t wasLayer = use->isLayer;
    use->isLayer = 1;
    const uint32_t *px = nullptr;
    int32_t w = 0, h = 0;
    int err = GetVideoFrameAt(use->player, ms, 1, &px, &w, &h, kDefaultFrameAccuracy);
    cxBitmap *b = nullptr;
    if (!err) err = MakeBitmapFromARGB(px, -1, w, h, w, &b, nullptr);
    cxLayer *layer = nullptr;
    if (!err) {
        err = AddVideoLayer(L, use, b, x, y, optionsIndex, &layer, ready);
        FreeBitmap(b);  // the layer has its own copy
    }
    if (err) {
        // No layer shows it: the script's video stays as it was.
        if (use != v) FreeVideo(L, use);
        else use->isLayer = wasLayer;
    }
    return err;
}

int DisplayVideoFrameLayer(lua_State *L, cxVideo *v, int64_t ms, int32_t x, int32_t y, int optionsIndex) {
    return FrameLayer(L, v, ms, x, y, optionsIndex, nullptr);
}

namespace {

// InsertLayer of a video: its first picture as a layer at the list
// position, which PlayLayer can then set playing.
int Insert(lua_State *L, cxObjectID id, int32_t x, int32_t y, int32_t position, int hidden) {
    cxVideo *v = nullptr;
    if (int err = FindVideo(L, id, &v, 0)) return err;
    cxLayerOptions lo;
    InitLayerOptions(&lo);
    lo.name[0] = 0;
    lo.insertPos = position;
    lo.hidden = hidden ? 1u : 0u;
    return FrameLayer(L, v, 0, x, y, 0, &lo);
}

}  // namespace

void InstallVideoLayerHooks(void) {
    SetVideoLayerSink(Sink);
    SetVideoOfLayerFunc(OfLayer);
    cxLayerVideoHooks h{};
    h.insert = Insert;
    h.control = Control;
    h.isPlaying = IsPlaying;
    h.purgePending = FreeDeferredVideos;
    SetLayerVideoHooks(&h);
}

// Main-thread consumer of the pictures the sink keeps.
void ApplyVideoLayerPictures(lua_State *L, cxDisplay *d) { ApplyPictures(L, d); }
