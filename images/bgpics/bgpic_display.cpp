#include "images/bgpics/bgpic_display.h"

#include <cstring>
#include <initializer_list>

#include "display/attributes.h"
#include "display/backend.h"
#include "display/blit/safe_blt.h"
#include "display/display_record.h"
#include "display/double_buffer.h"
#include "display/draw/display_output.h"
#include "display/draw/draw_output.h"
#include "display/options.h"
#include "display/picture.h"
#include "display/present.h"
#include "display/window_size.h"
#include "errors/error_codes.h"
#include "errors/errors.h"
#include "engine/runtime/runtime.h"
#include "graphics/blit/blit.h"
#include "graphics/effects/geometry_drivers.h"
#include "images/bgpics/bgpic_fill.h"
#include "images/brushes/brush.h"
#include "images/core/layer_use.h"
#include "images/sprites/sprite.h"

namespace {

cxBGPic *BGPicOf(const cxDisplay *d) { return static_cast<cxBGPic *>(d->bgpic); }

// May bitmap take a copy of width x height of source in place of a new
// one (DuplicateBitmap's)? Its own colour bitmap of that size and format.
bool FitsCopyOf(const cxBitmap *bitmap, const cxBitmap *source, int32_t width, int32_t height) {
    return bitmap && source && bitmap != source && bitmap->kind == CX_BITMAP_COLOUR && !bitmap->foreign &&
           !source->foreign && bitmap->width == width && bitmap->height == height &&
           QueryBitmapAttribute(bitmap, CX_BMATTR_FORMAT) == QueryBitmapAttribute(source, CX_BMATTR_FORMAT);
}

// A copy of width x height of source, into spare when it fits (spare is
// taken either way: used, or freed).
cxBitmap *CopyInto(cxBitmap *&spare, const cxBitmap *source, int32_t width, int32_t height) {
    cxBitmap *b = spare;
    spare = nullptr;
    if (FitsCopyOf(b, source, width, height) && BltBitmap(source, 0, 0, b, 0, 0, width, height) == 0) return b;
    FreeBitmap(b);
    return DuplicateBitmap(source, width, height);
}

// The display's picture buffer made anew.
void SetPicture(cxDisplay *d, cxBGPic *b) {
    d->bgpic = b;
    d->picture = b->displayBuffer;
    d->pictureWidth = b->currentWidth;
    d->pictureHeight = b->currentHeight;
    d->clipX = d->clipY = 0;
    d->clipWidth = d->pictureWidth;
    d->clipHeight = d->pictureHeight;
    ChangeDisplayBufferSize(d);
}

// The display's backfill as a fill style. The display keeps a vertical
// blend as its start and end colour in the first two words of its block.
cxFillStyle BackfillOf(const cxDisplay *d) {
    cxFillStyle f{};
    switch (d->fillStyle) {
    case CX_FILL_GRADIENT: {
        f.style = CX_FILL_GRADIENT;
        f.gradient.style = CX_GRADIENT_LINEAR;
        f.gradient.centerX = f.gradient.centerY = f.gradient.balance = 0.5;
        memcpy(&f.gradient.startColour, d->gradient, 4);
        memcpy(&f.gradient.endColour, d->gradient + 4, 4);
        break;
    }
    case CX_FILL_TEXTURE:
        f.style = CX_FILL_TEXTURE;
        f.textureBrush = d->textureBrush;
        f.textureX = d->textureX;
        f.textureY = d->textureY;
        break;
    default:
        f.style = CX_FILL_COLOUR;
        f.colour = d->fillColor & 0xFFFFFF;
        break;
    }
    f.pristine = 1;
    return f;
}

// A display's own picture, which only that display shows, keeps its pixels
// in the display's buffer alone: its sets are that buffer (a plain fill is
// not held twice), and Cls makes the fill again.
bool KeepsPixelsInBuffer(const cxBGPic *b) { return b->displayBuffer && b->current.bitmap == b->displayBuffer; }

// The buffer of the BGPic a display shows, offered to the BGPic that
// replaces it there: what the window shows lives in it (in shared memory,
// attached by the X server, its pages in place), so the new picture costs
// no new one. ShowBGPic and ShowBGPicTransition offer it for the length of
// the change; FindShownBGPic takes it as it is, and the change made, the
// new BGPic owns it and the old one lets go (Settle). A change that fails
// leaves it with the old BGPic, untouched.
struct BufferOffer {
    cxDisplay *display = nullptr;
    cxBGPic *from = nullptr, *to = nullptr;
    cxBitmap *buffer = nullptr;
    bool taken = false;
};
BufferOffer g_offer;
// While ShowBGPic changes the picture the old BGPic is still in use (its
// buffer goes on to the new one): freed BGPics are purged once the change
// is settled, not by the display library in the middle of it.
bool g_showing = false;

class OfferScope {
public:
    OfferScope(cxDisplay *d, cxBGPic *from, cxBGPic *to) {
        g_offer = BufferOffer{};
        g_showing = true;
        // Within one display's picture, at one size: no double buffer to
        // end into it, no scaling that could make the change fail after
        // the picture changed.
        if (!from || from == to || !from->displayBuffer || d->picture != from->displayBuffer) return;
        if (IsBGPicOnShow(to) || d->doubleBuffer1 || DoubleBufferParked(d) || IsDisplayWindowScaled(d)) return;
        if (!FitsCopyOf(from->displayBuffer, to->current.bitmap, to->currentWidth, to->currentHeight)) return;
        g_offer = BufferOffer{d, from, to, from->displayBuffer, false};
        active_ = true;
    }
    ~OfferScope() {
        g_offer = BufferOffer{};
        g_showing = false;
    }
    OfferScope(const OfferScope &) = delete;
    OfferScope &operator=(const OfferScope &) = delete;

    bool Active() const { return active_; }
    // After the change: true when the new BGPic now owns the buffer, which
    // still holds the old picture.
    bool Settle() {
        const BufferOffer o = g_offer;
        if (!active_ || !o.taken || o.display->bgpic != o.to || o.display->picture != o.buffer) return false;
        cxBitmap *had = o.to->displayBuffer;
        o.to->displayBuffer = o.buffer;
        if (had && had != o.buffer) ReleaseDisplayPicture(had);
        if (o.from && o.from->displayBuffer == o.buffer) o.from->displayBuffer = nullptr;
        g_offer = BufferOffer{};
        return true;
    }

private:
    bool active_ = false;
};

// BGPics no display shows give up buffers in shared memory: a display
// needs its front picture there, not one for each BGPic it ever showed.
void ReleaseOffShowBuffers() {
    for (cxBGPic *o = GetFirstBGPic(); o; o = reinterpret_cast<cxBGPic *>(o->header.next))
        if (o->displayBuffer && !KeepsPixelsInBuffer(o) && IsSharedDisplayPicture(o->displayBuffer) &&
            !IsBGPicOnShow(o)) {
            ReleaseDisplayPicture(o->displayBuffer);
            o->displayBuffer = nullptr;
        }
}

int MakeOwnPicture(lua_State *L, cxDisplay *d) {
    cxFillStyle fill = BackfillOf(d);
    const int32_t w = d->os.width, h = d->os.height;
    cxBitmap *buffer = AllocDisplayPicture(d, w, h, 0);
    if (!buffer) return ERR_BITMAP;
    if (int err = FillBitmapWithStyle(L, &fill, buffer, w, h)) {
        ReleaseDisplayPicture(buffer);
        FreeBitmap(fill.textureBitmap);
        return err;
    }
    cxBGPic *b = nullptr;
    if (MakeDisplayBGPic(buffer, w, h, &fill, &b) != 0) {
        ReleaseDisplayPicture(buffer);
        FreeBitmap(fill.textureBitmap);
        return ERR_BITMAP;
    }
    b->displayBuffer = buffer;
    SetPicture(d, b);
    d->ownsBGPic = 1;
    return 0;
}

void FreeOwnPicture(lua_State *L, cxDisplay *d) {
    cxBGPic *b = BGPicOf(d);
    if (!b) {
        FreeOwnDisplayPicture(L, d);  // made before these hooks were installed
        return;
    }
    if (g_offer.taken && g_offer.from == b) {
        // Its buffer goes on to the BGPic that replaces it.
        for (cxBitmapSet *set : {&b->current, &b->scaled, &b->base})
            if (set->bitmap == g_offer.buffer) set->bitmap = nullptr;
        if (b->displayBuffer == g_offer.buffer) b->displayBuffer = nullptr;
        g_offer.from = nullptr;
    }
    if (b->ownedByDisplay) DestroyBGPic(L, b);
    d->bgpic = nullptr;
    d->picture = nullptr;
    d->ownsBGPic = 0;
}

int FindShownBGPic(lua_State *L, cxObjectID id, cxBGPic **out, cxBitmap **bitmap, int32_t *width, int32_t *height) {
    cxBGPic *b = nullptr;
    if (int err = FindBGPic(L, id, &b, 0)) return err;
    if (int err = RealizeBGPic(L, b)) return err;
    if (!b->current.bitmap) return ERR_BITMAP;
    const BufferOffer &o = g_offer;
    if (o.to == b && !o.taken && o.from && BGPicOf(o.display) == o.from && o.display->picture == o.buffer &&
        !IsBGPicOnShow(b)) {
        // Taken as it is: the new picture goes in once the change is made.
        g_offer.taken = true;
        *out = b;
        *bitmap = o.buffer;
        *width = b->currentWidth;
        *height = b->currentHeight;
        return 0;
    }
    // A BGPic another display shows keeps its buffer (the display library
    // refuses it next); otherwise it goes on show as it is now.
    if (!IsBGPicOnShow(b) || !b->displayBuffer) {
        // The buffer it had is drawn into again when it fits: a fresh one
        // of a full-screen picture costs more than the copy.
        cxBitmap *buffer = b->displayBuffer;
        if (!FitsCopyOf(buffer, b->current.bitmap, b->currentWidth, b->currentHeight) ||
            BltBitmap(b->current.bitmap, 0, 0, buffer, 0, 0, b->currentWidth, b->currentHeight) != 0) {
            buffer = DuplicateDisplayPicture(nullptr, b->current.bitmap, b->currentWidth, b->currentHeight);
            if (!buffer) return ERR_BITMAP;
            ReleaseDisplayPicture(b->displayBuffer);
            b->displayBuffer = buffer;
        }
    }
    *out = b;
    *bitmap = b->displayBuffer;
    *width = b->currentWidth;
    *height = b->currentHeight;
    return 0;
}

// What was drawn scaled into a new buffer of width x height, where the
// display's window takes it without a copy when it can; null when out of
// memory.
cxBitmap *ScaledBuffer(cxDisplay *d, cxBGPic *b, int32_t width, int32_t height, int smooth, int *err) {
    cxBitmap *buffer = nullptr, *unusedMask = nullptr, *unusedAlpha = nullptr;
    *err = ScaleBitmapFx(b->displayBuffer, nullptr, nullptr, 0, 0, b->currentWidth, b->currentHeight, width, height,
                         smooth, &buffer, &unusedMask, &unusedAlpha);
    FreeMask(unusedMask);
    FreeAlphaChannel(unusedAlpha);
    if (*err) return nullptr;
    if (WantsSharedDisplayPicture(d))
        if (cxBitmap *shown = DuplicateDisplayPicture(d, buffer, width, height)) {
            FreeBitmap(buffer);
            buffer = shown;
        }
    return buffer;
}

// A display's own picture kept in its buffer: the scaled buffer is its
// pixels too (the fill Cls makes comes at any size).
int ResizeBufferPicture(cxDisplay *d, cxBGPic *b, int32_t width, int32_t height, int smooth) {
    int err = 0;
    cxBitmap *buffer = ScaledBuffer(d, b, width, height, smooth, &err);
    if (!buffer) return err;
    ReleaseDisplayPicture(b->displayBuffer);
    b->base = b->scaled = b->current = cxBitmapSet{buffer, nullptr, nullptr};
    b->baseWidth = b->scaledWidth = b->currentWidth = width;
    b->baseHeight = b->scaledHeight = b->currentHeight = height;
    b->displayBuffer = buffer;
    SetPicture(d, b);
    return 0;
}

// A new size of the display's picture: what was drawn is scaled along, and
// the picture that Cls brings back is rendered at the new size.
int ResizePicture(lua_State *L, cxDisplay *d, int32_t width, int32_t height, int smooth) {
    cxBGPic *b = BGPicOf(d);
    if (!b) return ResizeOwnDisplayPicture(L, d, width, height, smooth);
    // The picture changes in place: layers showing a part of it keep the
    // one they showed.
    if (int err = CopyBGPicForLayers(L, b)) return err;
    if (KeepsPixelsInBuffer(b)) return ResizeBufferPicture(d, b, width, height, smooth);
    cxBitmapSet made;
    if (int err = RenderBGPicAtSize(L, b, width, height, smooth, &made)) return err;
    int err = 0;
    cxBitmap *buffer = ScaledBuffer(d, b, width, height, smooth, &err);
    if (!buffer) {
        FreeBitmap(made.bitmap);
        FreeMask(made.mask);
        FreeAlphaChannel(made.alpha);
        return err;
    }
    auto isShared = [&](const cxBitmap *p) {
        return p == b->base.bitmap || p == b->scaled.bitmap || p == b->base.mask || p == b->scaled.mask ||
               p == b->base.alpha || p == b->scaled.alpha;
    };
    if (!isShared(b->current.bitmap)) FreeBitmap(b->current.bitmap);
    if (!isShared(b->current.mask)) FreeMask(b->current.mask);
    if (!isShared(b->current.alpha)) FreeAlphaChannel(b->current.alpha);
    if (b->ownedByDisplay) {
        // The display's own picture has one set only.
        FreeBitmapSets(b);
        b->base = b->scaled = made;
        b->baseWidth = b->scaledWidth = width;
        b->baseHeight = b->scaledHeight = height;
    }
    b->current = made;
    b->currentWidth = width;
    b->currentHeight = height;
    ReleaseDisplayPicture(b->displayBuffer);
    b->displayBuffer = buffer;
    SetPicture(d, b);
    return 0;
}

// A BGPic with a mask or an alpha channel shapes the window showing it.
void PictureShape(const cxDisplay *d, const cxBitmap **mask, const cxBitmap **alpha) {
    const cxBGPic *b = BGPicOf(d);
    *mask = b ? b->current.mask : nullptr;
    *alpha = b ? b->current.alpha : nullptr;
}

void PurgeFreedPictures(lua_State *L) {
    if (!g_showing) PurgePendingBGPics(L);
}

int BGPicSize(cxBGPic *b, int32_t *width, int32_t *height) {
    *width = b->currentWidth;
    *height = b->currentHeight;
    return 0;
}

int ClearToBackground(lua_State *L, const cxDrawOutput *out) {
    return ClearDisplayToBGPic(L, static_cast<cxDisplay *>(out->display));
}

}  // namespace

extern "C" void InstallBGPicDisplayHooks(void) {
    cxDisplayPictureHooks picture{};
    picture.makeOwnPicture = MakeOwnPicture;
    picture.freeOwnPicture = FreeOwnPicture;
    picture.findBGPic = FindShownBGPic;
    picture.resizePicture = ResizePicture;
    picture.pictureShape = PictureShape;
    picture.purgeFreedPictures = PurgeFreedPictures;
    SetDisplayPictureHooksOf(CX_HOOKS_BGPICS, &picture);

    cxSafeBltHooks blit{};
    blit.bgpicSize = BGPicSize;
    SetSafeBltHooksOf(CX_HOOKS_BGPICS, &blit);

    cxDrawOutputHooks draw{};
    draw.clearToBackground = ClearToBackground;
    SetDrawOutputHooksOf(CX_HOOKS_BGPICS, &draw);
}

extern "C" void RemoveBGPicDisplayHooks(void) {
    SetDisplayPictureHooksOf(CX_HOOKS_BGPICS, nullptr);
    SetSafeBltHooksOf(CX_HOOKS_BGPICS, nullptr);
    SetDrawOutputHooksOf(CX_HOOKS_BGPICS, nullptr);
}

extern "C" int ClearDisplayToBGPic(lua_State *L, cxDisplay *d) {
    cxBGPic *b = BGPicOf(d);
    if (b && KeepsPixelsInBuffer(b))
        FillBitmapWithStyle(L, &b->fill, b->displayBuffer, b->currentWidth, b->currentHeight);
    else if (b && b->displayBuffer && b->current.bitmap)
        BltBitmap(b->current.bitmap, 0, 0, b->displayBuffer, 0, 0, b->currentWidth, b->currentHeight);
    return RefreshWholeDisplay(L, d, 0);
}

namespace {

// Makes the BGPic the current display's picture; noRefresh leaves the
// window as it is.
int ApplyBGPic(lua_State *L, cxDisplay *d, cxObjectID id, int32_t x, int32_t y, int noRefresh) {
    const cxDisplayAttributeEntry entry{1, x != 200000, y != 200000, id, x, y};
    const int top = lua_gettop(L);
    const int err = ApplyDisplayAttributeEntry(L, &entry, d, noRefresh);
    lua_settop(L, top);  // the display's working copy
    return err;
}

// What the display's window shows now: the composition of the layers when
// they are on, else the picture.
cxBitmap *ShownBitmap(lua_State *L, cxDisplay *d) {
    const cxSafeBltHooks *h = GetSafeBltHooks();
    if (d->layersOn == 1 && h->backBitmap)
        if (cxBitmap *c = h->backBitmap(d, 1)) return c;
    // Sprites are composited over the picture only where they are.
    if (d->bgpic && GetSpriteDrawList(d->bgpic)) return ComposeBGPicBitmap(L, d, d->bgpic);
    return d->picture;
}

}  // namespace

extern "C" int ShowBGPic(lua_State *L, cxObjectID id, int32_t x, int32_t y) {
    cxDisplay *d = GetCurrentDisplay();
    if (!d) {
        SetErrorNumber(0);
        return ERR_FINDDISPLAY;
    }
    cxBGPic *b = nullptr;
    if (int err = FindBGPic(L, id, &b, 0)) return err;
    if (IsRecordingVideo() && (b->current.mask || b->current.alpha)) return ERR_VIDRECTRANS;
    if (int err = RealizeBGPic(L, b)) return err;
    cxBGPic *old = BGPicOf(d);
    OfferScope offer(d, old, b);
    // With the old picture's buffer the window is refreshed once the new
    // picture is in it.
    if (int err = ApplyBGPic(L, d, id, x, y, offer.Active() ? 1 : 0)) return err;
    if (offer.Active()) {
        if (offer.Settle())
            BltBitmap(b->current.bitmap, 0, 0, b->displayBuffer, 0, 0, b->currentWidth, b->currentHeight);
        if (d->os.state != CX_DISPLAY_CLOSED) RefreshWholeDisplay(L, d, 0);
    }
    ReleaseOffShowBuffers();
    PurgePendingBGPics(L);
    // Showing the BGPic on show again brings its picture back.
    if (old == b) return ClearDisplayToBGPic(L, d);
    return 0;
}

extern "C" int ShowBGPicTransition(lua_State *L, cxObjectID id, int32_t x, int32_t y, cxBitmap **newPicture,
                                   cxBitmap **snapshot) {
    // The caller's bitmaps to draw into; whatever is not used goes.
    struct Spares {
        cxBitmap *made, *old;
        ~Spares() {
            FreeBitmap(made);
            FreeBitmap(old);
        }
    } spare{*newPicture, *snapshot};
    *newPicture = *snapshot = nullptr;
    cxDisplay *d = GetCurrentDisplay();
    if (!d) {
        SetErrorNumber(0);
        return ERR_FINDDISPLAY;
    }
    cxBGPic *b = nullptr;
    if (int err = FindBGPic(L, id, &b, 0)) return err;
    if (IsRecordingVideo() && (b->current.mask || b->current.alpha)) return ERR_VIDRECTRANS;
    if (int err = RealizeBGPic(L, b)) return err;
    // The picture on show, as the window shows it.
    cxBitmap *shown = ShownBitmap(L, d);
    if (!shown || d->pictureWidth < 1 || d->pictureHeight < 1) return ERR_BITMAP;
    cxBitmap *old = CopyInto(spare.old, shown, d->pictureWidth, d->pictureHeight);
    if (!old) return ERR_BITMAP;
    OfferScope offer(d, BGPicOf(d), b);
    if (int err = ApplyBGPic(L, d, id, x, y, 1)) {
        FreeBitmap(old);
        return err;
    }
    // The new BGPic may have taken the old picture's buffer as it was: when
    // the window showed just that buffer, it is the snapshot already and
    // goes back to the window from where it is.
    const bool passed = offer.Settle();
    ReleaseOffShowBuffers();
    PurgePendingBGPics(L);
    // The new picture as it will show (its layers included); the window
    // keeps showing the old one.
    const int32_t w = d->pictureWidth, h = d->pictureHeight;
    cxBitmap *made = nullptr;
    const cxSafeBltHooks *hooks = GetSafeBltHooks();
    const bool layers = d->layersOn == 1 && hooks->redrawLayersRect;
    const bool snapshotInBuffer = passed && shown == d->picture && !layers;
    if (passed && !snapshotInBuffer)
        BltBitmap(b->current.bitmap, 0, 0, d->picture, 0, 0, b->currentWidth, b->currentHeight);
    if (layers) {
        // Every pixel is drawn: a fitting bitmap needs no clearing.
        if (d->picture && FitsCopyOf(spare.made, d->picture, w, h)) {
            made = spare.made;
            spare.made = nullptr;
        } else {
            made = AllocBitmap(w, h, 0, 0);
        }
        if (made) hooks->redrawLayersRect(L, d, d->bgpic, made, 0, 0, w, h, 0, 1);
    } else if (snapshotInBuffer) {
        made = CopyInto(spare.made, b->current.bitmap, w, h);
    } else if (d->picture) {
        made = CopyInto(spare.made, d->picture, w, h);
    }
    if (!made) {
        FreeBitmap(old);
        return ERR_BITMAP;
    }
    if (snapshotInBuffer) {
        RefreshDisplayRegion(d->picture, 0, 0, d, 0, 0, w, h, 0);
        *newPicture = made;
        *snapshot = old;
        return 0;
    }
    if (old->width != w || old->height != h) {
        // The pictures differ in size: the old one is scaled to the new.
        cxBitmap *scaled = nullptr, *m = nullptr, *a = nullptr;
        const int err = ScaleBitmapFx(old, nullptr, nullptr, 0, 0, old->width, old->height, w, h, 0, &scaled, &m, &a);
        FreeBitmap(old);
        if (err) {
            FreeBitmap(made);
            return err;
        }
        old = scaled;
    }
    RefreshDisplayRegion(old, 0, 0, d, 0, 0, w, h, 0);
    *newPicture = made;
    *snapshot = old;
    return 0;
}

extern "C" int CreateColorBGPic(cxObjectID *id, int32_t width, int32_t height, uint32_t colour) {
    if (width < 1 || height < 1) return ERR_WRONGUSAGE;
    cxFillStyle fill{};
    fill.style = CX_FILL_COLOUR;
    fill.colour = colour & 0xFFFFFFu;
    fill.pristine = 1;
    cxBitmap *bm = AllocBitmap(width, height, 0, 0);
    if (!bm) return ERR_BITMAP;
    FillRect(bm, 0, 0, width, height, fill.colour);
    if (int err = AddBGPicRecord(id, 0, width, height, width, nullptr, bm, nullptr, -1, nullptr, nullptr, &fill,
                                 nullptr)) {
        FreeBitmap(bm);
        return err;
    }
    return 0;
}

extern "C" cxBitmap *ComposeBGPicBitmap(lua_State *L, cxDisplay *d, cxBGPic *b) {
    if (!d || !b) return nullptr;
    if (d->bgpic != b) return b->current.bitmap;
    const cxLayerHooks *hooks = GetLayerHooks();
    const bool layers = hooks->countLayers && hooks->countLayers(b) > 0;
    if (!layers && !GetSpriteDrawList(b)) return d->picture;
    return hooks->composeDisplay ? hooks->composeDisplay(L, d) : d->picture;
}
