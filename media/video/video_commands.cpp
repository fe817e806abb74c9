// The "video" library's commands and their table.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "display/display_record.h"
#include "display/present.h"
#include "engine/runtime/kernel.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/table_fields.h"
#include "errors/errors.h"
#include "graphics/geometry/geometry.h"
#include "images/bgpics/bgpic.h"
#include "images/brushes/brush.h"
#include "images/core/argb_bitmaps.h"
#include "images/core/new_id.h"
#include "images/core/render_target.h"
#include "media/video/video_display.h"
#include "media/video/video_internal.h"
#include "media/video/video_layers.h"

namespace {

// Converts a Lua number to int32 by truncating toward zero, with NaN and infinities giving 0 and
// values out of range clamping to INT32_MIN or INT32_MAX; for example -2.7 gives -2 and 3e10 gives
// INT32_MAX.
int32_t Int(lua_State *L, int index) {
    const double v = luaL_checknumber(L, index);
    if (!std::isfinite(v)) return 0;
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int32_t(std::trunc(v));
}

// Like Int but for 64 bits: NaN and infinities give -1 and values clamp to ±1e15 before
// truncation, so callers that test for negative numbers also refuse non-finite input.
int64_t Int64(lua_State *L, int index) {
    const double v = luaL_checknumber(L, index);
    if (!std::isfinite(v)) return -1;
    return v < -1e15 ? int64_t(-1e15) : v > 1e15 ? int64_t(1e15) : int64_t(std::trunc(v));
}

// Finds the video whose object id is at the stack index, with flags passed to FindVideo; the error
// goes to *err and callers must check it before they use the returned pointer.
cxVideo *Arg(lua_State *L, int index, uint32_t flags, int *err) {
    cxObjectID id{};
    GetObjectIDArg(&id, L, index);
    cxVideo *v = nullptr;
    *err = FindVideo(L, id, &v, flags);
    return v;
}

// A null display does nothing and answers 0. The display's videos are redrawn even when the
// whole-display refresh fails, and that refresh's error is what is returned.
int RepaintDisplay(lua_State *L, cxDisplay *d) {
    if (!d) return 0;
    const int err = RefreshWholeDisplay(L, d, 0);
    RedrawDisplayVideos(d);
    return err;
}

}  // namespace

// With no video, only the layer is played, and a call with neither is wrong usage. With a video,
// the checks below run in a fixed order: display, then recording, then the ended state, then the
// layer path, then the state.
int BeginVideoPlayback(lua_State *L, cxVideo *v, void *layer, int channel, int useLayer, int optionsIndex) {
    if (!v) {
        if (!layer) return ERR_WRONGUSAGE;
        return PlayVideoLayer(L, layer);
    }
    cxDisplay *d = GetCurrentDisplay();
    if (!d) return ERR_WRONGUSAGE;
    // Without layers, a closed display with no listeners cannot show the video, and the uselayer
    // option is refused.
    if (!d->layersOn) {
        if (d->os.state == CX_DISPLAY_CLOSED && !d->listeners) return ERR_WRONGUSAGE;
        // Pictures go straight to the window, which a see-through
        // background would show through.
        if ((d->bgpic && d->bgpic->transparentColour != CX_NO_TRANSPARENT_COLOUR) || d->shapeMask || d->shapeAlpha)
            return ERR_VIDEOTRANS;
        if (useLayer) return ERR_NOLAYERS;
    }
    if (IsRecordingVideo()) return ERR_WRONGCMDRECVIDEO;
    // An ended video is stopped first, so the state checks below see it as stopped and it plays
    // again from the start.
    if (VideoState(v) == CX_VIDEO_ENDED) StopVideoPlayback(L, v, nullptr, 0, 0);
    // A busy video plays in a layer as a second copy of itself.
    if (useLayer) return PlayVideoInLayer(L, v, channel, optionsIndex);
    const uint32_t s = VideoState(v);
    if (s == CX_VIDEO_PLAYING || s == CX_VIDEO_SUSPENDED) return ERR_VIDPLAYING;
    if (s == CX_VIDEO_PAUSED) return ERR_VIDPAUSED;
    // A video that layers already show cannot also play straight on the display.
    if (VideoShownByLayers(v) > 0) return ERR_DBVIDEOLAYER;
    // The geometry and sprite node are set up before the start, and the node is detached again
    // when the start fails, so a refused start leaves the video unattached.
    ComputeVideoGeometry(v, d);
    if (int err = AttachVideoSpriteNode(v, d)) return err;
    v->display = d;
    v->isLayer = 0;
    if (int err = StartVideoOnDisplay(L, v, channel, nullptr)) {
        DetachVideoSpriteNode(v);
        return err;
    }
    return 0;
}

// The loader list starts as the default video loaders and the adapter as empty. An options table
// in the third argument can override either, and both are cut to 255 characters.
extern "C" int CmdOpenVideo(lua_State *L) {
    CheckArgCount(L, 2, 3, 0, 0);
    NewID n = ReadNewID(L, 1);
    const char *file = GetFileNameArg(L, 2, 0, nullptr);
    char loader[256], adapter[256] = "";
    snprintf(loader, sizeof loader, "%s", GetDefaultVideoLoaders());
    if (lua_gettop(L) >= 3 && lua_istable(L, 3)) {
        GetTableString(L, 3, "loader", loader, sizeof loader, nullptr);
        GetTableString(L, 3, "adapter", adapter, sizeof adapter, nullptr);
    }
    if (int err = OpenVideoObject(L, &n.id, file, loader, adapter, 0, nullptr)) return err;
    return NewIDResult(L, n);
}

extern "C" int CmdCloseVideo(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxObjectID id{};
    GetObjectIDArg(&id, L, 1);
    return CloseVideoObject(L, id);
}

// Accepts (id), (id, options), (id, x, y) or (id, x, y, options). The options table is looked for
// in the second argument only when there are exactly two arguments.
extern "C" int CmdPlayVideo(lua_State *L) {
    CheckArgCount(L, 1, 4, 0, 0);
    int err = 0;
    cxVideo *v = Arg(L, 1, 0, &err);
    if (err) return err;
    cxDisplay *d = GetCurrentDisplay();
    if (int e = RefuseRedirectedOutput(d)) return e;
    const int top = lua_gettop(L);
    int table = 0;
    if (top >= 4 && lua_istable(L, 4)) table = 4;
    else if (top == 2 && lua_istable(L, 2)) table = 2;
    int useLayer = 0, channel = 0;
    if (table) {
        GetTableInt(L, table, "uselayer", &useLayer, nullptr);
        GetTableInt(L, table, "channel", &channel, nullptr);
        // A channel of 0 becomes -1 after the "channel - 1" below, and channel 1 becomes index 0.
        if (channel < 0) return ERR_CHANNELRANGE;  // 0 is any
        // The uselayer option needs applet version 6.0 or later.
        if (useLayer && !AppletVersionAtLeast(6, 0)) return ERR_OLDAPPLET;
    }
    // The position is taken when there are three or more arguments and the second is not a table.
    // It is resolved against the current display's picture size, and the old position is saved so
    // a refused play can put it back.
    const bool hasPosition = top >= 3 && !lua_istable(L, 2);
    const int32_t oldX = v->x, oldY = v->y;
    if (hasPosition && d) {
        v->x = ResolveSpecialX(Int(L, 2), v->width, d->pictureWidth, 0);
        v->y = ResolveSpecialY(Int(L, 3), v->height, d->pictureHeight, 0);
    }
    const int err2 = BeginVideoPlayback(L, v, nullptr, channel - 1, useLayer, table);
    if (err2) {  // a refused play (already playing, paused ...) moves nothing
        v->x = oldX;
        v->y = oldY;
    }
    return err2;
}

extern "C" int CmdStopVideo(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    int err = 0;
    cxVideo *v = Arg(L, 1, 0, &err);
    if (err) return err;
    return StopVideoPlayback(L, v, nullptr, 1, 0);
}

extern "C" int CmdPauseVideo(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    int err = 0;
    cxVideo *v = Arg(L, 1, 0, &err);
    if (err) return err;
    return PauseVideoPlayback(L, v, nullptr);
}

extern "C" int CmdResumeVideo(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    int err = 0;
    cxVideo *v = Arg(L, 1, 0, &err);
    if (err) return err;
    return ResumeVideoPlayback(L, v, nullptr);
}

// The position goes through Int64, so NaN becomes -1 and huge values become 1e15.
// SeekVideoPlayback is left to judge the range.
extern "C" int CmdSeekVideo(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    int err = 0;
    cxVideo *v = Arg(L, 1, 0, &err);
    if (err) return err;
    return SeekVideoPlayback(L, v, nullptr, Int64(L, 2));
}

// Opens a player only to test the file, and closes it again. Unlike OpenVideo, loader and adapter
// stay empty unless given. A failure clears the error detail and answers 0 instead of raising an
// error.
extern "C" int CmdIsVideo(lua_State *L) {
    CheckArgCount(L, 1, 2, 0, 0);
    const char *file = GetFileNameArg(L, 1, 0, nullptr);
    char loader[256] = "", adapter[256] = "";
    if (lua_gettop(L) >= 2 && lua_istable(L, 2)) {
        GetTableString(L, 2, "loader", loader, sizeof loader, nullptr);
        GetTableString(L, 2, "adapter", adapter, sizeof adapter, nullptr);
    }
    cxVideoPlayer *p = nullptr;
    const int err = OpenVideoPlayer(file, loader, adapter, &p, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (err) SetErrorDetail(nullptr);
    CloseVideoPlayer(p);
    lua_pushnumber(L, err ? 0 : 1);
    return 1;
}

// Each side is a number or a percentage of the source side. Non-finite values, or values outside
// int32, become 0 and are then refused by the check against sizes below 1. An unchanged size and
// smoothing returns at once.
extern "C" int CmdSetVideoSize(lua_State *L) {
    CheckArgCount(L, 3, 4, 0, 0);
    int err = 0;
    cxVideo *v = Arg(L, 1, CX_VIDEO_WRITE, &err);
    if (err) return err;
    if (v->isLayer) return ERR_VIDLAYERFUNC;
    auto side = [&](int index, int32_t base) {
        const double d = GetNumberOrPercentArg(L, index, base, 1, nullptr);
        return std::isfinite(d) && d >= INT32_MIN && d <= INT32_MAX ? int32_t(d) : 0;
    };
    int32_t w = side(2, v->sourceWidth), h = side(3, v->sourceHeight);
    const uint32_t smooth = lua_gettop(L) >= 4 ? Int(L, 4) != 0 : 0;
    if (int e = ApplyKeepAspectRatio(v->sourceWidth, v->sourceHeight, &w, &h)) return e;
    if (w < 1 || h < 1) return ERR_BADDIMENSIONS;
    if (w == v->width && h == v->height && smooth == v->smooth) return 0;
    const int32_t oldW = v->width, oldH = v->height;
    const uint32_t oldSmooth = v->smooth;
    v->width = w, v->height = h, v->smooth = smooth;
    if (IsVideoActive(v) && !v->isLayer) {
        // When the playing video cannot take the new geometry, the old size is restored and its
        // geometry and sprite node are recomputed before the error is returned.
        if (int e = ApplyDisplayVideoGeometry(v)) {
            // It plays on at the size it had.
            v->width = oldW, v->height = oldH, v->smooth = oldSmooth;
            ComputeVideoGeometry(v, v->display);
            MoveVideoSpriteNode(v);
            return e;
        }
        return RepaintDisplay(L, v->display);
    }
    // A video that is not playing only has its geometry recomputed, here without a display.
    ComputeVideoGeometry(v, nullptr);
    return 0;
}

extern "C" int CmdSetVideoPosition(lua_State *L) {
    CheckArgCount(L, 3, 3, 0, 0);
    int err = 0;
    cxVideo *v = Arg(L, 1, CX_VIDEO_WRITE, &err);
    if (err) return err;
    if (v->isLayer) return ERR_VIDLAYERFUNC;
    // Special coordinates are resolved against the video's own display, or else the current one.
    // With neither, the room is 0.
    cxDisplay *d = v->display ? v->display : GetCurrentDisplay();
    const int32_t room = d ? d->pictureWidth : 0, roomY = d ? d->pictureHeight : 0;
    v->x = ResolveSpecialX(Int(L, 2), v->width, room, 0);
    v->y = ResolveSpecialY(Int(L, 3), v->height, roomY, 0);
    if (IsVideoActive(v)) {
        if (int e = ApplyDisplayVideoGeometry(v)) return e;
        return RepaintDisplay(L, v->display);
    }
    ComputeVideoGeometry(v, d);
    return 0;
}

extern "C" int CmdSetVideoVolume(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    int err = 0;
    cxVideo *v = Arg(L, 1, 0, &err);
    if (err) return err;
    // The volume is a number or a percentage taken of 64. It is clamped to -1..65 before
    // conversion, so an out-of-range value stays out of range for SetVideoPlaybackVolume to
    // refuse, and a non-finite value becomes 0.
    const double vol = GetNumberOrPercentArg(L, 2, 64, 1, nullptr);
    return SetVideoPlaybackVolume(L, v, nullptr, std::isfinite(vol) ? int32_t(std::clamp(vol, -1.0, 65.0)) : 0);
}

// Mode 0 counts frames from 1 and passes frame - 1; mode 1 needs a seekable video and a position
// from 0 to below its duration. The video must be stopped and not shown by layers.
extern "C" int CmdGetVideoFrame(lua_State *L) {
    CheckArgCount(L, 3, 5, 0, 0);
    NewID n = ReadNewID(L, 1);
    const int64_t frame = Int64(L, 2);
    int err = 0;
    cxVideo *v = Arg(L, 3, 0, &err);
    if (err) return err;
    const int mode = lua_gettop(L) >= 4 ? Int(L, 4) : 0;
    const int32_t accuracy = lua_gettop(L) >= 5 ? Int(L, 5) : kDefaultFrameAccuracy;
    if (VideoState(v) != CX_VIDEO_STOPPED) return ERR_FGRABVIDSTATE;
    if (VideoShownByLayers(v) > 0) return ERR_WRONGUSAGE;
    if (mode == 0) {
        if (frame < 1) return ERR_VIDEOFRAME;
    } else if (mode == 1) {
        if (!v->seekable) return ERR_SEEKFORMAT;
        if (frame < 0 || frame >= int64_t(v->duration)) return ERR_SEEKRANGE;
    } else {
        return ERR_WRONGUSAGE;
    }
    // A script-chosen id first frees any brush already under it, and the bitmap is freed again if
    // the brush record cannot be added.
    if (!n.automatic) {
        if (int e = FreeBrushByID(L, n.id, 0)) return e;
    }
    const uint32_t *px = nullptr;
    int32_t w = 0, h = 0;
    if (int e = GetVideoFrameAt(v->player, mode == 0 ? frame - 1 : frame, mode, &px, &w, &h, accuracy)) return e;
    cxBitmap *b = nullptr;
    if (int e = MakeBitmapFromARGB(px, -1, w, h, w, &b, nullptr)) return e;
    if (int e = AddBrushRecord(&n.id, CX_BRUSH_BITMAP, w, h, w, 0, nullptr, b, -1, nullptr, nullptr, nullptr,
                               nullptr)) {
        FreeBitmap(b);
        return e;
    }
    return NewIDResult(L, n);
}

extern "C" int CmdIsVideoPlaying(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    int err = 0;
    cxVideo *v = Arg(L, 1, 0, &err);
    if (err) return err;
    lua_pushnumber(L, VideoState(v) == CX_VIDEO_PLAYING ? 1 : 0);
    return 1;
}

// Always refuses, as an unsupported feature.
extern "C" int CmdForceVideoMode(lua_State *) { return ERR_UNSUPPORTEDFEAT; }

// Driver 0 selects the native loader and 1 the built-in and plug-in loaders. Any other value
// leaves the default unchanged and still succeeds.
extern "C" int CmdForceVideoDriver(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    const int32_t driver = Int(L, 1);
    if (driver == 0) SetDefaultVideoLoaders("native");
    else if (driver == 1) SetDefaultVideoLoaders("inbuilt|plugin");
    return 0;
}

extern "C" int CmdDumpVideo(lua_State *L) {
    CheckArgCount(L, 1, 5, 0, 0);
    int err = 0;
    cxVideo *v = Arg(L, 1, 0, &err);
    if (err) return err;
    const int top = lua_gettop(L);
    int32_t x = top >= 2 ? Int(L, 2) : 0, y = top >= 3 ? Int(L, 3) : 0;
    const char *base = top >= 4 && !lua_isnil(L, 4) ? luaL_checkstring(L, 4) : nullptr;
    const int32_t format = top >= 5 ? Int(L, 5) : 0;
    // The unsigned cast makes a negative format huge, so -1 is refused along with anything above
    // 4. That keeps the index into kExtensions within its five entries.
    if (VideoState(v) != CX_VIDEO_STOPPED || uint32_t(format) > 4) return ERR_WRONGUSAGE;
    static const char *const kExtensions[] = {"bmp", "png", "jpg", "gif", "iff"};
    cxDisplay *d = GetCurrentDisplay();
    if (!d) return ERR_WRONGUSAGE;
    x = ResolveSpecialX(x, v->sourceWidth, d->pictureWidth, 0);
    y = ResolveSpecialY(y, v->sourceHeight, d->pictureHeight, 0);
    return ExportVideoFrames(L, v->player, d, x, y, base, format, kExtensions[format]);
}

extern "C" int CmdDisplayVideoFrame(lua_State *L) {
    CheckArgCount(L, 4, 5, 0, 0);
    int err = 0;
    cxVideo *v = Arg(L, 1, 0, &err);
    if (err) return err;
    const int64_t ms = Int64(L, 2);
    const int32_t x = Int(L, 3), y = Int(L, 4);
    cxDisplay *d = GetCurrentDisplay();
    if (int e = RefuseRedirectedOutput(d)) return e;
    if (!d || !d->layersOn) return ERR_NOLAYERS;
    // Position 0 works on any video; every other position needs a seekable video and must lie from
    // 0 to duration - 1. For example, a duration of 5000 allows 0..4999.
    if (ms != 0 && !v->seekable) return ERR_SEEKFORMAT;
    if (ms < 0 || (ms != 0 && ms > int64_t(v->duration) - 1)) return ERR_SEEKRANGE;
    return DisplayVideoFrameLayer(L, v, ms, x, y, lua_gettop(L) >= 5 ? 5 : 0);
}

namespace {

// The command table, ended by a null entry.
const luaL_reg kCommands[] = {
    {"OpenVideo", CmdOpenVideo},
    {"CloseVideo", CmdCloseVideo},
    {"PlayVideo", CmdPlayVideo},
    {"StopVideo", CmdStopVideo},
    {"PauseVideo", CmdPauseVideo},
    {"ResumeVideo", CmdResumeVideo},
    {"SeekVideo", CmdSeekVideo},
    {"IsVideo", CmdIsVideo},
    {"SetVideoSize", CmdSetVideoSize},
    {"SetVideoPosition", CmdSetVideoPosition},
    {"SetVideoVolume", CmdSetVideoVolume},
    {"GetVideoFrame", CmdGetVideoFrame},
    {"IsVideoPlaying", CmdIsVideoPlaying},
    {"ForceVideoMode", CmdForceVideoMode},
    {"ForceVideoDriver", CmdForceVideoDriver},
    {"DumpVideo", CmdDumpVideo},
    {"DisplayVideoFrame", CmdDisplayVideoFrame},
    {nullptr, nullptr},
};

}  // namespace

// Hands out the command table for the library's registration; the table is static and lives for
// the whole program.
extern "C" const luaL_reg *GetVideoCommands(void) { return kCommands; }
