/*
 * Carries out the move of a brush, anim, text object, sprite, layer or bare picture along a
 * cxMovePath. RunObjectMove clears the record and calls Prepare, which finds the display and
 * object, resolves the end points, builds the path, saves the background for direct drawing and
 * takes the locks. The move then runs as a blocking loop, as an asynchronous draw, or as an effect
 * stepped through m->step and m->free. Each Step shows one position, and ReleaseState gives back
 * the locks and frees the state.
 */
#include "layers/moves/object_move.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "display/blit/safe_blt.h"
#include "display/display_record.h"
#include "display/events/event_pump.h"
#include "display/present.h"
#include "errors/error_codes.h"
#include "errors/errors.h"
#include "graphics/blit/blit.h"
#include "graphics/geometry/geometry.h"
#include "images/anims/anim.h"
#include "images/bgpics/bgpic.h"
#include "images/brushes/brush.h"
#include "images/brushes/brush_creation.h"
#include "images/core/render_target.h"
#include "images/sprites/sprite.h"
#include "layers/core/async_draw.h"
#include "layers/core/layer.h"
#include "layers/core/layer_list.h"
#include "layers/moves/move_path.h"
#include "layers/render/compositor.h"
#include "layers/render/layer_position.h"
#include "platform/os_time.h"
#include "text/library/text_objects.h"

// Owned through m->state: made with new in Prepare and deleted in ReleaseState. FindObject sets at
// most one of brush, anim, text, sprite and layer; when none is set, the record's own bitmap is
// drawn.
struct cxMoveState {
    cxMovePath path{};
    cxDisplay *display = nullptr;
    // The first Step shows the start point without advancing the path. Effect moves set this in
    // Prepare instead.
    bool started = false;   // the start point was shown
    bool finished = false;  // nothing (more) to do
    // Set only by TakeLocks, so a move that fails or ends before then leaves every lock count
    // alone when it is released.
    bool locked = false;    // the object's lock is taken
    // The object.
    cxBrush *brush = nullptr;
    cxAnim *anim = nullptr;
    int32_t animFrames = 0;
    cxTextObject *text = nullptr;
    cxSprite *sprite = nullptr;
    // Kept untyped, and only compared with list entries until IsLayerListed finds it still
    // present.
    void *layer = nullptr;
    int32_t width = 0, height = 0;
    // Frames of anims (0-based) and sprites (1-based).
    int32_t frame = 0;
    int32_t frameDelay = 0;  // ms, or CX_SPEED_DEFAULT for each frame's own
    int64_t nextFrame = 0;
    // Drawing without layers: the background as it was, and where the
    // object lies now.
    cxBitmap *save = nullptr;
    // Compared by address with the display's picture, to notice that another picture has replaced
    // it.
    const cxBitmap *savedFrom = nullptr;  // the picture the copy was taken of
    int32_t saveWidth = 0, saveHeight = 0;
    bool drawn = false;
    int32_t drawnX = 0, drawnY = 0, drawnW = 0, drawnH = 0;
};

namespace {

// Told of every position shown; set by SetMoveObserverForTests.
cxMoveObserver g_observer = nullptr;
void *g_observerUser = nullptr;

constexpr int32_t kSpriteDelay = 60;

// Frame times on the monotonic clock: a step of the wall clock (the time
// set by hand or by a time server) must not freeze or rush the frames.
int64_t NowMs() {
    cxOsTimeVal t;
    OsGetMonotonicTime(&t);
    // Seconds and microseconds become milliseconds: 2 s and 1500 us give 2001.
    return int64_t(t.seconds) * 1000 + t.microseconds / 1000;
}

// Edges that only touch do not count, and an empty rectangle never meets anything.
bool Meets(int64_t x1, int64_t y1, int64_t w1, int64_t h1, int64_t x2, int64_t y2, int64_t w2, int64_t h2) {
    return x1 < x2 + w2 && x2 < x1 + w1 && y1 < y2 + h2 && y2 < y1 + h1;
}

// The part of (x, y, w, h) inside (0, 0, aw, ah); false when none.
bool Clip(int32_t aw, int32_t ah, int32_t *x, int32_t *y, int32_t *w, int32_t *h, int32_t *dx = nullptr,
          int32_t *dy = nullptr) {
    // Computed in 64 bits so that x + w cannot overflow. With aw = 100 and x = -10, w = 30, the
    // result is x = 0, w = 20 and dx = 10, the columns cut from the left.
    const int64_t l = std::max<int64_t>(*x, 0), t = std::max<int64_t>(*y, 0);
    const int64_t r = std::min<int64_t>(int64_t(*x) + *w, aw), b = std::min<int64_t>(int64_t(*y) + *h, ah);
    if (r <= l || b <= t) return false;
    if (dx) *dx = int32_t(l - *x);
    if (dy) *dy = int32_t(t - *y);
    *x = int32_t(l), *y = int32_t(t), *w = int32_t(r - l), *h = int32_t(b - t);
    return true;
}

// These checks walk the live lists and compare addresses, so a pointer kept since set-up is
// followed only after it is found still listed.
bool DisplayListed(const cxDisplay *d) {
    for (cxDisplay *e = GetFirstDisplay(); e; e = GetNextDisplay(e))
        if (e == d) return true;
    return false;
}

bool BrushListed(const cxBrush *b) {
    for (cxBrush *e = GetFirstBrush(); e; e = reinterpret_cast<cxBrush *>(e->header.next))
        if (e == b) return true;
    return false;
}

bool AnimListed(const cxAnim *a) {
    for (cxAnim *e = GetFirstAnim(); e; e = reinterpret_cast<cxAnim *>(e->header.next))
        if (e == a) return true;
    return false;
}

bool TextListed(const cxTextObject *t) {
    for (cxObjectHeader *e = GetTextObjectList()->first; e; e = e->next)
        if (e == &t->header) return true;
    return false;
}

// A text object with its rendered image; ERR_BITMAP when it has none.
int FindShownText(lua_State *L, cxObjectID id, cxTextObject **out) {
    cxTextObject *t = nullptr;
    if (int err = FindTextObject(L, id, &t, 0)) return err;
    // A text object that has not been rendered has nothing to move.
    if (!t->bitmap) return ERR_BITMAP;
    *out = t;
    return 0;
}

bool SpriteListed(const cxSprite *s) {
    for (cxSprite *e = GetFirstSprite(); e; e = reinterpret_cast<cxSprite *>(e->header.next))
        if (e == s) return true;
    return false;
}

// Applies to the sprite and to each member of its null-terminated group. Releasing stops at zero
// instead of going negative.
void LockSprite(cxSprite *s, int delta) {
    auto one = [delta](cxSprite *e) {
        if (delta > 0) e->locked++;
        else if (e->locked > 0) e->locked--;
    };
    one(s);
    for (cxSprite **m = s->group; m && *m; ++m) one(*m);
}

// Named speeds become pixels per step. Any other value passes through, so Prepare refuses 0 and
// negative values.
int32_t MapSpeed(int32_t speed) {
    switch (speed) {
    case CX_SPEED_NORMAL: return 10;
    case CX_SPEED_FAST: return 15;
    case CX_SPEED_SLOW: return 5;
    default: return speed;
    }
}

// Converts an anim speed to milliseconds between frames. FAST gives 0, meaning a new frame every
// step, and numbers scale by 20, so 3 gives 60; negative values give 0 and large ones saturate.
int32_t MapAnimSpeed(int32_t speed) {
    switch (speed) {
    case CX_SPEED_FAST: return 0;
    case CX_SPEED_NORMAL: return 60;
    case CX_SPEED_SLOW: return 160;
    case CX_SPEED_DEFAULT: return CX_SPEED_DEFAULT;
    default: return speed < 0 ? 0 : (speed > INT32_MAX / 20 ? INT32_MAX : speed * 20);
    }
}

// With the default delay, anims use each frame's own delay, with negative delays counted as 0, and
// sprites use a fixed delay.
int32_t FrameDelay(const cxMoveState *st) {
    if (st->frameDelay != CX_SPEED_DEFAULT) return st->frameDelay;
    if (st->anim) return std::max(0, GetAnimFrameDelay(st->anim, st->frame));
    return kSpriteDelay;
}

// ---- drawing without layers ----

int GrabBackground(cxMoveState *st) {
    cxDisplay *d = st->display;
    if (!d->picture || d->pictureWidth < 1 || d->pictureHeight < 1) return ERR_BITMAP;
    if (!st->save || st->saveWidth != d->pictureWidth || st->saveHeight != d->pictureHeight) {
        FreeBitmap(st->save);
        st->save = AllocBitmap(d->pictureWidth, d->pictureHeight, 0, 0);
        if (!st->save) return ERR_BITMAP;
        st->saveWidth = d->pictureWidth, st->saveHeight = d->pictureHeight;
    }
    BltBitmap(d->picture, 0, 0, st->save, 0, 0, st->saveWidth, st->saveHeight);
    st->savedFrom = d->picture;
    st->drawn = false;
    return 0;
}

// What the window shows of a rectangle of the picture: through the
// compositor when layers or sprites lie over it, else the picture itself.
void Present(lua_State *L, cxDisplay *d, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!Clip(d->pictureWidth, d->pictureHeight, &x, &y, &w, &h)) return;
    // The compositor redraws the rectangle so that layers and sprites stay on top of it; otherwise
    // the picture itself is refreshed.
    if (d->layersOn || RectOverlapsSprites(d->bgpic, x, y, w, h)) {
        RedrawDisplayRectOf(L, d, x, y, w, h);
        return;
    }
    RefreshDisplayRegion(d->picture, x, y, d, x, y, w, h, 0);
}

// Only disk-based anim frames are owned; the destructor frees them once DrawDirect has drawn them.
struct Image {
    cxBitmap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int32_t width = 0, height = 0;
    int owned = 0;
    ~Image() {
        if (owned) FreeBitmap(bitmap), FreeMask(mask), FreeAlphaChannel(alpha);
    }
};

// Brushes without a bitmap yet are realized first. Text objects are looked up by ID again on each
// step, so one freed or unrendered meanwhile fails with an error instead of being read. Picture
// moves draw the record's bitmap, and a missing bitmap gives ERR_WRONGUSAGE.
int ObjectImage(const cxObjectMove *m, cxMoveState *st, Image *img) {
    img->width = st->width, img->height = st->height;
    if (st->brush) {
        if (!st->brush->bitmap) {
            if (int err = RealizeBrush(st->brush)) return err;
        }
        img->bitmap = st->brush->bitmap, img->mask = st->brush->mask, img->alpha = st->brush->alpha;
        img->width = st->brush->width, img->height = st->brush->height;
        return 0;
    }
    if (st->anim) {
        // A disk anim's frames are made for each step.
        img->owned = st->anim->diskBased != 0;
        return GetAnimFrameBitmaps(st->anim, st->frame, 0, 0, &img->bitmap, &img->mask, &img->alpha);
    }
    if (st->text) {
        cxTextObject *t = nullptr;
        if (int err = FindShownText(m->L, m->id, &t)) return err;
        img->bitmap = t->bitmap, img->mask = t->mask, img->alpha = t->alpha;
        img->width = t->width, img->height = t->height;
        return 0;
    }
    img->bitmap = m->bitmap, img->mask = m->mask, img->alpha = m->alpha;
    return img->bitmap ? 0 : ERR_WRONGUSAGE;
}

// Restores the old rectangle from the saved background before drawing at the new place, so the
// object leaves no trail. It then presents the union of both rectangles when they meet, and each
// one separately otherwise.
int DrawDirect(cxObjectMove *m, cxMoveState *st, int32_t x, int32_t y) {
    cxDisplay *d = st->display;
    // Another picture (resized, or another BGPic shown): what lay under the
    // object is gone with the old one.
    if (!st->save || st->savedFrom != d->picture || st->saveWidth != d->pictureWidth ||
        st->saveHeight != d->pictureHeight) {
        if (int err = GrabBackground(st)) return err;
    }
    Image img;
    if (int err = ObjectImage(m, st, &img)) return err;
    cxBitmap *pic = d->picture;
    const int32_t pw = d->pictureWidth, ph = d->pictureHeight;
    // Back what lay under it.
    int32_t ox = st->drawnX, oy = st->drawnY, ow = st->drawnW, oh = st->drawnH;
    const bool had = st->drawn;
    if (had) {
        int32_t cx = ox, cy = oy, cw = ow, ch = oh;
        // Only the part inside the picture is copied back.
        if (Clip(pw, ph, &cx, &cy, &cw, &ch)) BltBitmap(st->save, cx, cy, pic, cx, cy, cw, ch);
    }
    // The object at its new place.
    int32_t nx = x, ny = y, nw = std::min(img.width, img.bitmap->width), nh = std::min(img.height, img.bitmap->height);
    int32_t sx = 0, sy = 0;
    // sx and sy skip the columns and rows clipped off at the left and top: at x = -10 the blit
    // starts 10 pixels into the image.
    if (Clip(pw, ph, &nx, &ny, &nw, &nh, &sx, &sy)) {
        if (img.mask) BltBitmapMask(img.bitmap, sx, sy, pic, nx, ny, nw, nh, img.mask);
        else if (img.alpha) BltBitmapAlpha(img.bitmap, sx, sy, pic, nx, ny, nw, nh, img.alpha);
        else BltBitmap(img.bitmap, sx, sy, pic, nx, ny, nw, nh);
    }
    st->drawn = true;
    // The unclipped rectangle is kept; it is clipped again when restored.
    st->drawnX = x, st->drawnY = y, st->drawnW = img.width, st->drawnH = img.height;
    if (had && Meets(ox, oy, ow, oh, x, y, img.width, img.height)) {
        // An old rectangle (0,0,20,20) and a new one (5,0,20,20) give a single refresh of
        // (0,0,25,20).
        const int64_t l = std::min<int64_t>(ox, x), t = std::min<int64_t>(oy, y);
        const int64_t r = std::max<int64_t>(int64_t(ox) + ow, int64_t(x) + img.width);
        const int64_t b = std::max<int64_t>(int64_t(oy) + oh, int64_t(y) + img.height);
        Present(m->L, d, int32_t(l), int32_t(t), int32_t(r - l), int32_t(b - t));
    } else {
        if (had) Present(m->L, d, ox, oy, ow, oh);
        Present(m->L, d, x, y, img.width, img.height);
    }
    return 0;
}

// ---- layers ----

void MoveLayerTo(lua_State *L, void *layer, int32_t x, int32_t y) {
    UpdateLayerPosition(L, static_cast<cxLayer *>(layer), nullptr, x, y, 0, 0, nullptr);
}

// Asked about a layer that may have been freed: the lists are searched,
// the layer itself is not read.
bool IsLayerListed(const void *layer) {
    auto in = [layer](const cxBGPic *b) {
        for (cxLayer *l = LayerOfNode(b->layers.head); l; l = NextLayer(l))
            if (l == layer) return true;
        return false;
    };
    // Searches the layers of BGPics shown on displays and of every BGPic in the list.
    if (!layer) return false;
    for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d))
        if (d->bgpic && in(d->bgpic)) return true;
    for (cxBGPic *b = GetFirstBGPic(); b; b = reinterpret_cast<cxBGPic *>(b->header.next))
        if (in(b)) return true;
    return false;
}

// ---- the steps ----

bool IsLayerMove(const cxObjectMove *m) {
    // A picture moves through layers only when its flags include CX_MOVE_THROUGH_LAYERS.
    return m->kind == CX_MOVE_OBJECT_LAYER || (m->kind == CX_MOVE_OBJECT_PICTURE && (m->flags & CX_MOVE_THROUGH_LAYERS));
}

int ShowAt(cxObjectMove *m, cxMoveState *st, int32_t x, int32_t y) {
    // The observer hears of the position before it is shown, even when showing it then fails.
    if (g_observer) g_observer(g_observerUser, x, y);
    if (st->layer) {
        MoveLayerTo(m->L, st->layer, x, y);
        return 0;
    }
    if (st->sprite) return ShowSprite(m->L, m->id, x, y, st->frame);
    return DrawDirect(m, st, x, y);
}

void AdvanceFrame(cxMoveState *st) {
    const int32_t frames = st->anim ? st->animFrames : st->sprite ? st->sprite->frames : 0;
    // Objects with fewer than two frames never change frame.
    if (frames < 2) return;
    const int64_t now = NowMs();
    // A delay of 0 changes frame on every step; any other delay waits until nextFrame.
    if (st->frameDelay != 0 && now < st->nextFrame) return;
    if (st->anim) st->frame = (st->frame + 1) % frames;
    else st->frame = st->frame % frames + 1;
    st->nextFrame = now + FrameDelay(st);
}

// Sets *done on the step that shows the end point, so the end point is drawn before the move
// counts as finished.
int Step(cxObjectMove *m, int *done) {
    *done = 0;
    cxMoveState *st = m->state;
    if (st->finished) {
        *done = 1;
        return 0;
    }
    // A layer that went (an event handler, Cls) ends the move.
    if (st->layer && !IsLayerListed(st->layer)) {
        st->finished = true;
        *done = 1;
        return 0;
    }
    int32_t x = 0, y = 0;
    int last = 0;
    if (!st->started) {
        st->started = true;
        x = st->path.x1, y = st->path.y1;
    } else {
        // Every step after the first takes the next path position and then the next frame.
        last = NextMovePosition(&st->path, &x, &y);
        AdvanceFrame(st);
    }
    if (int err = ShowAt(m, st, x, y)) return err;
    if (last) {
        st->finished = true;
        *done = 1;
    }
    return 0;
}

// Each lock is given back only if the object is still listed and its count is positive. m->state
// is cleared, so a second call does nothing.
void ReleaseState(cxObjectMove *m) {
    cxMoveState *st = m->state;
    if (!st) return;
    if (st->locked) {
        if (st->brush && BrushListed(st->brush) && st->brush->locked > 0) st->brush->locked--;
        // (At exit the anim may have gone first.)
        if (st->anim && AnimListed(st->anim) && st->anim->lockCount > 0) st->anim->lockCount--;
        if (st->text && TextListed(st->text) && st->text->lock > 0) st->text->lock--;
        if (st->sprite && SpriteListed(st->sprite)) LockSprite(st->sprite, -1);
    }
    FreeBitmap(st->save);
    delete st;
    m->state = nullptr;
}

void FreeMove(cxObjectMove *m, int) {
    if (!m) return;
    ReleaseState(m);
    // An effect record's memory stays with the caller; only its state is released.
    if (!m->effect) free(m);
}

int EffectStep(cxObjectMove *m, int *done) {
    *done = 1;
    return m->state ? Step(m, done) : 0;
}

// ---- asynchronous moves ----

int AsyncFrame(lua_State *L, cxAsyncDraw *draw, int *done) {
    auto *m = static_cast<cxObjectMove *>(draw->userData);
    // The Lua state passed to this frame replaces the stored one, so Step and the drawing calls
    // use it.
    m->L = L;
    return Step(m, done);
}

void AsyncRelease(cxAsyncDraw *draw) { FreeMove(static_cast<cxObjectMove *>(draw->userData), 0); }

intptr_t AsyncControl(cxAsyncDraw *draw, int code, void *object) {
    auto *m = static_cast<cxObjectMove *>(draw->userData);
    cxMoveState *st = m->state;
    // Only layer moves answer. ANIMATES says whether object is this move's layer. LAYER_REPLACED
    // swaps the old layer in pair[0] for pair[1] and ends the move when pair[1] is null.
    if (!st || !st->layer) return 0;
    if (code == CX_ASYNC_ANIMATES) return object == st->layer;
    if (code == CX_ASYNC_LAYER_REPLACED) {
        // The layer was rebuilt: the move goes on with the new one, or ends.
        void **pair = static_cast<void **>(object);
        if (pair && pair[0] == st->layer) {
            st->layer = pair[1];
            if (!st->layer) st->finished = true;
        }
    }
    return 0;
}

// ---- set-up ----

int FindObject(cxObjectMove *m, cxMoveState *st, double *anchorX, double *anchorY) {
    lua_State *L = m->L;
    switch (m->kind) {
    case CX_MOVE_OBJECT_BRUSH: {
        cxBrush *b = nullptr;
        if (int err = FindBrush(L, m->id, &b, 0)) return err;
        st->brush = b;
        st->width = b->width, st->height = b->height;
        return 0;
    }
    case CX_MOVE_OBJECT_ANIM:
        if (int err = FindAnim(L, m->id, &st->anim, 0)) return err;
        st->width = st->anim->width, st->height = st->anim->height, st->animFrames = st->anim->frames;
        return 0;
    case CX_MOVE_OBJECT_TEXT:
        if (int err = FindShownText(L, m->id, &st->text)) return err;
        st->width = st->text->width, st->height = st->text->height;
        return 0;
    case CX_MOVE_OBJECT_SPRITE: {
        cxSprite *s = nullptr;
        if (int err = FindSprite(L, m->id, &s, 0)) return err;
        st->sprite = s;
        st->width = s->width, st->height = s->height;
        cxSpriteDrawNode *node = nullptr;
        // A sprite starts from the frame it shows on screen, or from frame 1 when it is not shown.
        st->frame = FindOnScreenSprite(m->id, &node, nullptr) == 0 ? node->frame : 1;
        return 0;
    }
    case CX_MOVE_OBJECT_LAYER:
    case CX_MOVE_OBJECT_PICTURE: {
        if (!IsLayerMove(m)) {
            // A picture drawn without layers needs a bitmap of positive size.
            if (!m->bitmap || m->width < 1 || m->height < 1) return ERR_WRONGUSAGE;
            st->width = m->width, st->height = m->height;
            return 0;
        }
        void *layer = m->kind == CX_MOVE_OBJECT_LAYER ? GetLayerByPos(GetLayerOutputBGPic(), m->layerPosition) : m->layer;
        if (!layer) return m->kind == CX_MOVE_OBJECT_LAYER ? ERR_LAYERRANGE : ERR_WRONGUSAGE;
        // The size special coordinates resolve against: the content's before the transform.
        const auto *l = static_cast<const cxLayer *>(layer);
        st->layer = layer;
        // A layer resolves against its base's source size, and a picture moved through layers
        // against the record's size.
        st->width = m->kind == CX_MOVE_OBJECT_LAYER ? l->base->srcWidth : m->width;
        st->height = m->kind == CX_MOVE_OBJECT_LAYER ? l->base->srcHeight : m->height;
        *anchorX = l->anchorX, *anchorY = l->anchorY;
        return 0;
    }
    default: return ERR_WRONGUSAGE;
    }
}

// The locks stay taken until ReleaseState gives them back.
void TakeLocks(cxMoveState *st) {
    st->locked = true;
    if (st->brush) st->brush->locked++;
    if (st->anim) st->anim->lockCount++;
    if (st->text) st->text->lock++;
    if (st->sprite) LockSprite(st->sprite, +1);
}

// Checks the display and what it allows before allocating, then builds the state. Once m->state is
// set, an error leaves it there for RunObjectMove to release.
int Prepare(cxObjectMove *m) {
    lua_State *L = m->L;
    cxDisplay *d = GetCurrentDisplay();
    if (!d) {
        SetErrorNumber(0);
        return ERR_FINDDISPLAY;
    }
    // Effect and asynchronous moves skip RefuseRedirectedOutput.
    if (!m->effect && !m->async) {
        if (int err = RefuseRedirectedOutput(d)) return err;
    }
    // Sprites move only when there are no layers, and layer moves only when layers are on.
    if (m->kind == CX_MOVE_OBJECT_SPRITE && (d->layersOn || (d->bgpic && CountLayers(d->bgpic) > 0)))
        return ERR_LAYERSOFF;
    if (m->kind == CX_MOVE_OBJECT_LAYER && !d->layersOn) return ERR_NOLAYERS;
    const int32_t speed = MapSpeed(m->speed);
    if (speed < 1) return ERR_WRONGUSAGE;

    auto *st = new (std::nothrow) cxMoveState;
    if (!st) return ERR_MEM;
    m->state = st;
    st->display = d;
    st->frameDelay = MapAnimSpeed(m->animSpeed);
    double ax = 0, ay = 0;
    if (int err = FindObject(m, st, &ax, &ay)) return err;
    int32_t x1 = ResolveSpecialX(m->x1, st->width, d->pictureWidth, ax);
    int32_t y1 = ResolveSpecialY(m->y1, st->height, d->pictureHeight, ay);
    const int32_t x2 = ResolveSpecialX(m->x2, st->width, d->pictureWidth, ax);
    const int32_t y2 = ResolveSpecialY(m->y2, st->height, d->pictureHeight, ay);
    // The points are compared as InitMovePath will bound them. When start and end agree, an effect
    // starts 10 less in x and y than the end so that it still travels. Any other move finishes
    // with nothing drawn and no lock taken.
    if (BoundMoveCoordinate(x1) == BoundMoveCoordinate(x2) && BoundMoveCoordinate(y1) == BoundMoveCoordinate(y2)) {
        if (m->effect) {
            x1 = x2 - 10, y1 = y2 - 10;
        } else {
            st->finished = true;
            return 0;
        }
    }
    InitMovePath(&st->path, x1, y1, x2, y2, m->fx, speed, d->pictureHeight);
    // Only direct drawing needs the background; layers and sprites are shown through MoveLayerTo
    // and ShowSprite.
    if (!IsLayerMove(m) && !st->sprite) {
        if (int err = GrabBackground(st)) return err;
    }
    TakeLocks(st);
    // The first frame change waits one full delay after set-up.
    st->nextFrame = NowMs() + FrameDelay(st);
    if (m->effect) {
        // The caller steps; a layer waits at the start point.
        if (st->layer) {
            MoveLayerTo(L, st->layer, st->path.x1, st->path.y1);
            if (g_observer) g_observer(g_observerUser, st->path.x1, st->path.y1);
        }
        // With started set, the caller's first step already advances the path.
        st->started = true;
    }
    return 0;
}

// Each pass pumps events and stops on an event error code, or quietly once the display has gone;
// otherwise it steps and waits for the display's next frame. m is freed in every case, so the
// caller must not use it afterwards.
int RunSync(cxObjectMove *m) {
    lua_State *L = m->L;
    cxMoveState *st = m->state;
    int err = 0;
    while (!st->finished) {
        int code = 0;
        if (ProcessEvents(L, CX_PUMP_WAITING, 0, &code)) {
            err = code;
            break;
        }
        // An event handler may have closed the display.
        if (!DisplayListed(st->display)) break;
        int done = 0;
        if ((err = Step(m, &done)) || done) break;
        WaitDisplayFrame(L, st->display, 0);
    }
    FreeMove(m, 0);
    return err;
}

}  // namespace

extern "C" void SetMoveObserverForTests(cxMoveObserver observer, void *user) {
    g_observer = observer;
    g_observerUser = user;
}

extern "C" int RunObjectMove(cxObjectMove *m) {
    if (!m) return ERR_WRONGUSAGE;
    // Cleared first, so that a failure in Prepare releases only what Prepare made.
    m->handle = nullptr;
    m->step = nullptr;
    m->free = nullptr;
    m->state = nullptr;
    // On failure the record is freed here, unless it is an effect, whose memory the caller keeps.
    if (int err = Prepare(m)) {
        ReleaseState(m);
        if (!m->effect) free(m);
        return err;
    }
    if (m->effect) {
        m->step = EffectStep;
        m->free = FreeMove;
        return 0;
    }
    // A synchronous move runs to its end before this returns.
    if (!m->async) return RunSync(m);
    cxAsyncDraw *draw = nullptr;
    // From here on, AsyncRelease frees the record when the draw ends; if creation fails, the
    // record is freed at once.
    if (int err = CreateAsyncDraw(0, AsyncFrame, nullptr, AsyncRelease, AsyncControl, m, &draw)) {
        FreeMove(m, 0);
        return err;
    }
    m->handle = draw;
    return 0;
}
