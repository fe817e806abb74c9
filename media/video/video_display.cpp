#include "media/video/video_display.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "display/present.h"
#include "display/video_hooks.h"
#include "display/window_size.h"
#include "media/video/video_internal.h"
#include "platform/os_memory.h"

namespace {

bool OnDisplay(const cxVideo *v, const cxDisplay *d) {
    return IsVideoActive(v) && !v->isLayer && (!d || v->display == d);
}

}  // namespace

void ComputeVideoGeometry(cxVideo *v, cxDisplay *d) {
    // Script positions and sizes are display coordinates; a video draws
    // into the window itself, so on a scaled window they are multiplied by
    // its scale factors (truncated, and kept to what an i32 holds).
    const bool scaled = IsDisplayWindowScaled(d);
    const double sx = scaled ? d->scaleX : 1.0, sy = scaled ? d->scaleY : 1.0;
    auto scale = [](int32_t value, double factor) {
        return int32_t(std::clamp(std::trunc(value * factor), double(INT32_MIN), double(INT32_MAX)));
    };
    v->displayX = scale(v->x, sx);
    v->displayY = scale(v->y, sy);
    v->displayWidth = std::max(scale(v->width, sx), 1);
    v->displayHeight = std::max(scale(v->height, sy), 1);
}

int ApplyDisplayVideoGeometry(cxVideo *v) {
    ComputeVideoGeometry(v, v->display);
    const int err = SetVideoPlayerGeometry(v->player, v->displayX, v->displayY, v->displayWidth, v->displayHeight,
                                           VideoSmoothOn(v, v->display));
    MoveVideoSpriteNode(v);
    return err;
}

int VideoSmoothOn(const cxVideo *v, const cxDisplay *d) {
    // A scaled window scales its videos as it scales everything else.
    return !v->isLayer && IsDisplayWindowScaled(d) ? int(d->os.smooth != 0) : int(v->smooth != 0);
}

void UpdateDisplayVideos(lua_State *L, cxDisplay *d, uint32_t flags) {
    bool any = false, changed = false;
    for (cxVideo *v = GetFirstVideo(); v; v = NextVideo(v)) {
        if (!OnDisplay(v, d)) continue;
        const int32_t was[] = {v->displayX, v->displayY, v->displayWidth, v->displayHeight,
                               VideoSmoothOn(v, d)};
        ApplyDisplayVideoGeometry(v);
        const int32_t now[] = {v->displayX, v->displayY, v->displayWidth, v->displayHeight,
                               VideoSmoothOn(v, d)};
        changed = changed || memcmp(was, now, sizeof was) != 0;
        any = true;
    }
    // A window that only moved shows what it showed: nothing to draw again
    // (a repaint would only make a playing video flicker).
    if (!any || ((flags & CX_VIDEO_UPDATE_MOVED) && !changed)) return;
    // Pictures queued at the old geometry go out first, for the repaint
    // to cover: shown after it they would stay where the video was.
    ProcessPendingRefreshes(L);
    RefreshWholeDisplay(L, d, 0);
    RedrawDisplayVideos(d);
}

void StopDisplayVideos(lua_State *L, cxDisplay *d) {
    for (cxVideo *v = GetFirstVideo(); v; v = NextVideo(v)) {
        if (!IsVideoActive(v)) continue;
        // Layer videos of the display go too: their pictures reach it.
        if (d && v->display != d) continue;
        StopVideoPlayback(L, v, nullptr, 0, 0);
    }
}

void SuspendDisplayVideos(lua_State *, cxDisplay *d) {
    for (cxVideo *v = GetFirstVideo(); v; v = NextVideo(v)) {
        if (!OnDisplay(v, d) || VideoState(v) == CX_VIDEO_SUSPENDED) continue;
        v->previousState = VideoState(v);
        SetVideoState(v, CX_VIDEO_SUSPENDED);
        SetVideoPlayerSuspended(v->player, 1);
    }
}

void ResumeDisplayVideos(lua_State *, cxDisplay *d) {
    for (cxVideo *v = GetFirstVideo(); v; v = NextVideo(v)) {
        if (v->display != d || VideoState(v) != CX_VIDEO_SUSPENDED) continue;
        SetVideoState(v, v->previousState);
        SetVideoPlayerSuspended(v->player, 0);
        RedrawVideoPlayer(v->player);
    }
}

int IsVideoOnDisplay(cxDisplay *d, int countLayers) {
    for (cxVideo *v = GetFirstVideo(); v; v = NextVideo(v)) {
        if (OnDisplay(v, d)) return 1;
        if (countLayers && v->isLayer && IsVideoActive(v) && v->display == d) return 1;
    }
    return 0;
}

int IsPointOnVideo(cxDisplay *d, int32_t x, int32_t y) {
    for (cxVideo *v = GetFirstVideo(); v; v = NextVideo(v))
        if (OnDisplay(v, d) && x >= v->displayX && y >= v->displayY && x < int64_t(v->displayX) + v->displayWidth &&
            y < int64_t(v->displayY) + v->displayHeight)
            return 1;
    return 0;
}

uint8_t *BuildVideoAreaMask(cxDisplay *d, int32_t *bytesPerRow) {
    if (!IsVideoOnDisplay(d, 0)) return nullptr;
    int32_t w = 0, h = 0;  // what the window shows: videos draw there
    GetDisplayOutputSize(d, &w, &h);
    if (w < 1 || h < 1) return nullptr;
    const int32_t bpr = int32_t((int64_t(w) + 7) / 8);
    size_t bytes = 0;
    if (!OsBlockBytes(uint64_t(bpr), uint64_t(h), &bytes)) return nullptr;
    auto *mask = static_cast<uint8_t *>(calloc(bytes, 1));
    if (!mask) return nullptr;
    for (cxVideo *v = GetFirstVideo(); v; v = NextVideo(v)) {
        if (!OnDisplay(v, d)) continue;
        const int32_t x0 = std::max(v->displayX, 0), y0 = std::max(v->displayY, 0);
        const int32_t x1 = int32_t(std::min<int64_t>(int64_t(v->displayX) + v->displayWidth, w));
        const int32_t y1 = int32_t(std::min<int64_t>(int64_t(v->displayY) + v->displayHeight, h));
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) mask[size_t(y) * bpr + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    *bytesPerRow = bpr;
    return mask;
}

void RedrawDisplayVideos(cxDisplay *d) {
    for (cxVideo *v = GetFirstVideo(); v; v = NextVideo(v)) {
        const uint32_t s = VideoState(v);
        if (OnDisplay(v, d) && (s == CX_VIDEO_PAUSED || s == CX_VIDEO_ENDED)) RedrawVideoPlayer(v->player);
    }
}

void InstallVideoDisplayHooks(void) {
    const cxDisplayVideoHooks h{StopDisplayVideos, SuspendDisplayVideos, ResumeDisplayVideos, UpdateDisplayVideos,
                                [](cxDisplay *d) { return IsVideoOnDisplay(d, 0); }, BuildVideoAreaMask};
    SetDisplayVideoHooks(&h);
}
