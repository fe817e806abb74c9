// Videos through a display adapter. The adapter presents each picture as
// it comes, but a repaint of the display (a sprite moving, a drawing
// command) composes the BGPic and its on-screen list and would cover the
// video until its next picture, or for good while it is paused. So a video
// playing on an adapter's display is an entry of that list, above every
// sprite, that draws the picture shown last.
#include <stdlib.h>

#include <vector>

#include "display/driver.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/blit/blit.h"
#include "images/bgpics/bgpic.h"
#include "images/core/argb_bitmaps.h"
#include "images/sprites/sprite.h"
#include "media/video/video_display.h"
#include "media/video/video_internal.h"

namespace {

// Remakes the video's frame bitmap at the entry's size when the player has
// shown a newer picture (or the size changed). False when there is none.
bool RefreshFrameBitmap(cxVideo *v, const cxSpriteDrawNode *n) {
    const uint32_t count = GetVideoPlayerPictureCount(v->player);
    cxBitmap *bm = v->frameBitmap;
    if (bm && bm->width == n->width && bm->height == n->height && v->framePicture == count) return true;
    std::vector<uint32_t> pixels;
    size_t pixelCount = 0;
    if (!VideoPicturePixels(n->width, n->height, &pixelCount)) return bm != nullptr;
    try {
        pixels.resize(pixelCount);
    } catch (...) {
        return bm != nullptr;  // no room: the older picture stays
    }
    if (!CopyVideoPlayerPicture(v->player, pixels.data(), n->width, n->width, n->height)) return false;
    cxBitmap *made = nullptr;
    if (MakeBitmapFromARGB(pixels.data(), -1, n->width, n->height, n->width, &made, nullptr) != 0)
        return bm != nullptr;
    FreeBitmap(bm);
    v->frameBitmap = made;
    v->framePicture = count;
    return true;
}

void DrawVideoEntry(lua_State *, cxSpriteDrawNode *n, cxBitmap *dst, int32_t x, int32_t y, int32_t w, int32_t h) {
    auto *v = static_cast<cxVideo *>(n->owner);
    if (!dst || !IsVideoActive(v) || !RefreshFrameBitmap(v, n)) return;
    BltBitmap(v->frameBitmap, x - n->x, y - n->y, dst, x, y, w, h);
}

// Every BGPic an entry may lie on: the displays' own and the script's.
// Entries are looked up on them each time rather than kept: a BGPic freed
// meanwhile takes its entries with it.
template <typename F>
void ForEachBGPic(F &&f) {
    for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d))
        if (d->bgpic) f(d->bgpic);
    for (cxBGPic *b = GetFirstBGPic(); b; b = reinterpret_cast<cxBGPic *>(b->header.next)) f(b);
}

}  // namespace

int AttachVideoSpriteNode(cxVideo *v, cxDisplay *d) {
    DetachVideoSpriteNode(v);
    if ((DisplayDriver()->rules & CX_DRIVER_VIDEO_OVER_WINDOW) || !d || !d->bgpic) return 0;
    cxSpriteDrawNode *n = nullptr;
    if (int err = AddSpriteDrawNode(d->bgpic, GetObjectID(&v->header), v->x, v->y, v->width, v->height, v, &n))
        return err;
    n->drawOwner = DrawVideoEntry;
    v->spriteNode = n;
    return 0;
}

void MoveVideoSpriteNode(cxVideo *v) {
    ForEachBGPic([&](cxBGPic *b) {
        for (cxSpriteDrawNode *n = GetSpriteDrawList(b); n; n = n->next)
            if (n->owner == v) n->x = v->x, n->y = v->y, n->width = v->width, n->height = v->height;
    });
}

void DetachVideoSpriteNode(cxVideo *v) {
    ForEachBGPic([&](cxBGPic *b) { RemoveOwnerDrawNodes(b, v); });
    v->spriteNode = nullptr;
    FreeBitmap(v->frameBitmap);
    v->frameBitmap = nullptr;
}
