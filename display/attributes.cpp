// Applying SetDisplayAttributes' option tables (attributes.h).
#include "display/attributes.h"

#include <cstring>

#include "display/backend.h"
#include "display/display_record.h"
#include "display/double_buffer.h"
#include "display/frame_hooks.h"
#include "display/listeners.h"
#include "display/monitors.h"
#include "display/open.h"
#include "display/options.h"
#include "display/picture_hooks.h"
#include "display/present.h"
#include "display/regions.h"
#include "display/size.h"
#include "display/video_hooks.h"
#include "display/window_shape.h"
#include "errors/error_codes.h"
#include "engine/runtime/table_fields.h"

namespace {

// SetDisplayAttributes' options: a table (at an index), or an entry.
struct AttributeSource {
    int table;
    const cxDisplayAttributeEntry *entry;
    int Parse(lua_State *L, cxDisplay *next, cxDisplayOptionResult *r) const {
        return entry ? ParseDisplayEntry(L, entry, next, r) : ParseDisplayOptions(L, table, next, 0, r);
    }
    bool NamesBGPic(lua_State *L) const {
        cxObjectID id{};
        return entry ? entry->bgpicGiven != 0 : GetTableObjectID(L, table, "bgpic", &id, nullptr) != 0;
    }
};

// The display's own fill, whole: a texture's brush or offset alone is
// another picture as much as another style or colour is.
bool FillChanged(const cxDisplay &a, const cxDisplay &b) {
    return a.fillStyle != b.fillStyle || a.fillColor != b.fillColor ||
           memcmp(a.gradient, b.gradient, sizeof a.gradient) != 0 || a.textureBrush.number != b.textureBrush.number ||
           a.textureBrush.pointer != b.textureBrush.pointer || a.textureX != b.textureX || a.textureY != b.textureY;
}

int ApplyAttributes(lua_State *L, const AttributeSource &source, cxDisplay *d, int noRefresh) {
    // A new BGPic ends a selection, with what was drawn kept in the
    // selected object; before the options are read, as reading the BGPic
    // may hand the picture's buffer over to it.
    if (d->targetKind != CX_OBJECT_DISPLAY && !d->doubleBuffer1 && source.NamesBGPic(L))
        GetDisplayPictureHooks()->endSelection(L, d);
    // The options are read into a copy held by the virtual machine: a
    // reader that raises leaves d untouched and the copy to the collector.
    auto *next = static_cast<cxDisplay *>(lua_newuserdata(L, sizeof(cxDisplay)));
    CopyDisplayRecord(next, d);
    cxDisplayOptionResult r{};
    if (int err = source.Parse(L, next, &r)) return err;
    // A new BGPic ends double buffering: what was drawn stays in the old
    // picture, and the window shows the new one instead of the back buffer.
    if (r.bgpicGiven && (d->doubleBuffer1 || DoubleBufferParked(d))) {
        if (int err = StopDoubleBuffer(L, d)) return err;
        CopyDisplayRecord(next, d);
        r = cxDisplayOptionResult{};
        if (int err = source.Parse(L, next, &r)) return err;
    }
    double factor = d->scaleFactor;
    if (!source.entry && GetTableDouble(L, source.table, "scalefactor", &factor, nullptr)) {
        if (!(factor > 0.0) || factor > 64.0) return ERR_WRONGUSAGE;
        r.scaleFactorGiven = 1;
    }
    if (r.scaleSizeGiven && !(next->os.flags & (CX_DISPLAY_SCALEMODE1 | CX_DISPLAY_SCALEMODE2))) {
        next->os.flags |= CX_DISPLAY_SCALEMODE1;
        next->autoScale = 1;
    }
    const int32_t newW = next->os.width, newH = next->os.height;
    if (!IsDisplaySizeOk(newW, newH)) {
        SetDisplaySizeDetail(newW, newH);
        return ERR_DISPLAYSIZE;
    }
    // Everything is read and checked: from here on the display changes.
    // Videos and asynchronous draws on the display draw over its picture
    // or its layers: a new BGPic ends them; the sprites shown on the old
    // picture go with it.
    if (r.bgpicGiven && next->bgpic != d->bgpic) {
        if (const cxDisplayVideoHooks *vh = GetDisplayVideoHooks(); vh->stopVideos) vh->stopVideos(L, d);
        if (const cxDisplayFrameHooks *fh = GetDisplayFrameHooks(); fh->newBGPic) fh->newBGPic(L, d);
    }
    cxDisplay old;
    CopyDisplayRecord(&old, d);
    const uint32_t styleBits = CX_DISPLAY_BORDERLESS | CX_DISPLAY_SIZEABLE | CX_DISPLAY_FIXED | CX_DISPLAY_NOHIDE |
                               CX_DISPLAY_USEQUARTZ | CX_DISPLAY_NOCLOSE | CX_DISPLAY_KEEPPROPORTIONS |
                               CX_DISPLAY_FITSCALE | CX_DISPLAY_KEEPSCREENON | CX_DISPLAY_HIDEFROMTASKBAR |
                               CX_DISPLAY_HIDEOPTIONSMENU | CX_DISPLAY_NOHARDWARESCALE | CX_DISPLAY_MAXIMIZED;
    const int32_t wantSW = r.scaleSizeGiven ? next->os.scaledWidth : 0;
    const int32_t wantSH = r.scaleSizeGiven ? next->os.scaledHeight : 0;
    // Size and picture stay the old ones until ResizeDisplay changes them.
    next->os.width = old.os.width;
    next->os.height = old.os.height;
    next->os.scaledWidth = old.os.scaledWidth;
    next->os.scaledHeight = old.os.scaledHeight;
    memcpy(next->scaleBorders, old.scaleBorders, sizeof old.scaleBorders);
    const int32_t wantX = next->os.x, wantY = next->os.y;
    next->os.x = old.os.x;
    next->os.y = old.os.y;
    AssignDisplayRecord(d, next);
    // A new picture may shape the window another way (or no more).
    const bool reshaped = r.bgpicGiven && WantedDisplayShape(d) != HeldDisplayShape(d);
    if (factor != old.scaleFactor) {
        d->scaleFactor = factor;
        d->scaling = factor != 1.0;
    }
    if (r.bgpicGiven && old.ownsBGPic) {
        cxDisplay tmp = old;
        GetDisplayPictureHooks()->freeOwnPicture(L, &tmp);
        d->ownsBGPic = 0;
    } else if (d->ownsBGPic && FillChanged(old, *d)) {
        cxDisplay tmp;
        CopyDisplayRecord(&tmp, d);
        tmp.os.width = d->pictureWidth;
        tmp.os.height = d->pictureHeight;
        if (GetDisplayPictureHooks()->makeOwnPicture(L, &tmp) == 0) {
            cxDisplay gone;
            CopyDisplayRecord(&gone, d);
            GetDisplayPictureHooks()->freeOwnPicture(L, &gone);
            // The new picture may come with a BGPic record of its own.
            d->picture = tmp.picture;
            d->bgpic = tmp.bgpic;
        }
    }
    const bool scaleOff = !(d->autoScale || d->layerScale);
    // A new BGPic has made the picture the new size already: the display
    // (and so its window) must follow the size it had, not the picture's.
    const bool resized = newW != d->pictureWidth || newH != d->pictureHeight || newW != old.os.width ||
                         newH != old.os.height;
    int err = 0;
    if (scaleOff) {
        d->os.scaledWidth = d->os.scaledHeight = 0;
        memset(d->scaleBorders, 0, sizeof d->scaleBorders);
        // A window that was scaled takes the display's own size again.
        if (resized || old.os.scaledWidth > 0 || old.os.scaledHeight > 0)
            err = ResizeDisplay(L, d, CX_POS_KEEP, CX_POS_KEEP, newW, newH, d->os.smooth, 0, 0, 0);
        else {
            d->os.width = newW;
            d->os.height = newH;
        }
    } else {
        int32_t sw = wantSW > 0 ? wantSW : old.os.scaledWidth > 0 ? old.os.scaledWidth : int32_t(newW * d->scaleFactor);
        int32_t sh = wantSH > 0 ? wantSH : old.os.scaledHeight > 0 ? old.os.scaledHeight : int32_t(newH * d->scaleFactor);
        if (r.scaleFactorGiven || factor != old.scaleFactor) {
            sw = int32_t(d->pictureWidth * d->scaleFactor);
            sh = int32_t(d->pictureHeight * d->scaleFactor);
        }
        if (resized)
            err = ResizeDisplay(L, d, CX_POS_KEEP, CX_POS_KEEP, newW, newH, d->os.smooth, sw, sh, CX_RESIZE_PICTURE);
        else
            err = ResizeDisplay(L, d, CX_POS_KEEP, CX_POS_KEEP, sw, sh, d->os.smooth, 0, 0, 0);
    }
    if (err) {
        AssignDisplayRecord(d, &old);
        return err;
    }
    const bool moved = wantX != old.os.x || wantY != old.os.y;
    if (moved) {
        d->os.x = wantX == CX_POS_KEEP ? d->os.x : wantX;
        d->os.y = wantY == CX_POS_KEEP ? d->os.y : wantY;
        if (wantX == CX_POS_KEEP_OR_CENTER) d->os.x = (newW == old.os.width) ? old.os.x : CX_POS_CENTER;
        if (wantY == CX_POS_KEEP_OR_CENTER) d->os.y = (newH == old.os.height) ? old.os.y : CX_POS_CENTER;
    }
    if (d->os.state != CX_DISPLAY_CLOSED) {
        const bool reopen = ((old.os.flags ^ d->os.flags) & styleBits) || reshaped ||
                            strcmp(old.os.xserver, d->os.xserver) != 0;
        if (reopen) {
            const uint32_t full = d->os.fullscreen;
            const int32_t oldLeft = d->os.borderLeft, oldTop = d->os.borderTop;
            // A switched mode stays for the window that opens again at once.
            CloseDisplayWindow(L, d, CX_CLOSE_REOPEN | CX_CLOSE_KEEPMODE);
            d->os.fullscreen = full;
            if (!moved) {
                d->xOnMonitor = d->yOnMonitor = 0;
                // The position is the frame's corner: a frame that comes,
                // goes or changes moves it, and the picture stays where it
                // was on the screen.
                if (!d->os.fullscreen && !d->fakeFullscreen) {
                    DetermineBorderSizes(d);
                    d->os.x += oldLeft - d->os.borderLeft;
                    d->os.y += oldTop - d->os.borderTop;
                }
            }
            if (int e = OpenDisplayWindow(L, d, 0, 1)) return e;
        } else {
            if (moved) {
                d->xOnMonitor = d->yOnMonitor = 1;
                ResolveDisplayPosition(d);
                MoveDisplayWindow(d);
            }
            // Regions the script dropped fall back to the defaults; new
            // ones are scaled and clamped to the window.
            if (r.regionsGiven) SetupDisplayRegions(d);
            if (strcmp(old.os.title, d->os.title) != 0) SetDisplayTitle(d);
            if (r.bgpicGiven && d->bgpic != old.bgpic) RebuildDisplayShape(d);
            // Videos draw into the window: a repaint draws them again.
            if (!noRefresh) {
                if (!UpdateDisplayVideoScale(L, d)) RefreshWholeDisplay(L, d, 0);
            } else if (moved) {
                UpdateDisplayVideoPlace(L, d);
            }
        }
    } else if (d->listeners && (d->os.width != old.os.width || d->os.height != old.os.height)) {
        int32_t size[2] = {d->os.width, d->os.height};
        NotifyDisplayListeners(d, 4, size);
    }
    // The picture buffers are the new BGPic's; the old one may have been
    // freed by the script while it was on show.
    if (r.bgpicGiven && d->bgpic != old.bgpic) {
        ChangeDisplayBufferSize(d);
        GetDisplayPictureHooks()->purgeFreedPictures(L);
    }
    return 0;
}

}  // namespace

extern "C" int ApplyDisplayAttributes(lua_State *L, int table, cxDisplay *d, int noRefresh) {
    return ApplyAttributes(L, {table, nullptr}, d, noRefresh);
}

extern "C" int ApplyDisplayAttributeEntry(lua_State *L, const cxDisplayAttributeEntry *entry, cxDisplay *d,
                                          int noRefresh) {
    return ApplyAttributes(L, {0, entry}, d, noRefresh);
}
