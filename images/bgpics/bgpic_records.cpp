// The BGPic list: records, lookup, copies and deferred freeing.
#include "images/bgpics/bgpic.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "display/events/buttons.h"
#include "display/display_record.h"
#include "display/picture_memory.h"
#include "errors/error_codes.h"
#include "errors/errors.h"
#include "images/brushes/brush.h"
#include "images/core/layer_use.h"
#include "images/core/render_target.h"
#include "images/sprites/sprite.h"

namespace {

// The list of every BGPic a script can name; lookups that miss report ERR_FINDBGPIC.
cxObjectList g_bgpics = {CX_OBJ_BGPIC, ERR_FINDBGPIC, nullptr, nullptr};

cxBGPic *Next(const cxBGPic *b) { return reinterpret_cast<cxBGPic *>(b->header.next); }

// Adapts CopyBGPicRecord to the callback form CopyOnWrite expects.
int CopyForLayers(lua_State *L, void *record, cxObjectID newId, void **copy) {
    cxBGPic *out = nullptr;
    const int err = CopyBGPicRecord(L, static_cast<cxBGPic *>(record), newId, &out);
    *copy = out;
    return err;
}

int32_t *UsesOf(void *record) { return &static_cast<cxBGPic *>(record)->layerUses; }

// base, scaled and current may share members. Only the members not found in a keep set are freed.
// After ResizeBGPic all three are one set: current and scaled free nothing, and base frees each
// member once.
void FreeSet(cxBitmapSet &s, const cxBitmapSet *keep1, const cxBitmapSet *keep2) {
    auto kept = [&](const void *p, const cxBitmapSet *k) {
        return k && (p == k->bitmap || p == k->mask || p == k->alpha);
    };
    if (s.bitmap && !kept(s.bitmap, keep1) && !kept(s.bitmap, keep2)) FreeBitmap(s.bitmap);
    if (s.mask && !kept(s.mask, keep1) && !kept(s.mask, keep2)) FreeMask(s.mask);
    if (s.alpha && !kept(s.alpha, keep1) && !kept(s.alpha, keep2)) FreeAlphaChannel(s.alpha);
    s = cxBitmapSet{};
}

bool SameSet(const cxBitmapSet &a, const cxBitmapSet &b) {
    return a.bitmap == b.bitmap && a.mask == b.mask && a.alpha == b.alpha;
}

// A whole copy of one set, or null members on failure (reported by the
// caller through ok).
cxBitmapSet CopySet(const cxBitmapSet &s, int32_t w, int32_t h, bool *ok) {
    cxBitmapSet c{};
    c.bitmap = s.bitmap ? DuplicateBitmap(s.bitmap, w, h) : nullptr;
    c.mask = s.mask ? DuplicateMask(s.mask, c.bitmap ? c.bitmap : s.bitmap, w, h) : nullptr;
    c.alpha = s.alpha ? DuplicateAlpha(s.alpha, w, h) : nullptr;
    *ok = (!s.bitmap || c.bitmap) && (!s.mask || c.mask) && (!s.alpha || c.alpha);
    return c;
}

bool SelectedIsThis(cxObjectID id) {
    auto *selected = static_cast<const cxBGPic *>(GetSelectedObject(CX_OBJ_BGPIC));
    return selected && ObjectHasID(&selected->header, id);
}

}  // namespace

extern "C" cxBGPic *GetFirstBGPic(void) { return reinterpret_cast<cxBGPic *>(g_bgpics.first); }

extern "C" cxObjectList *GetBGPicList(void) {
    RegisterObjectList(&g_bgpics);
    return &g_bgpics;
}

// Walks every display and compares its BGPic pointer.
extern "C" int IsBGPicOnShow(const cxBGPic *bgpic) {
    for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d))
        if (d->bgpic == bgpic) return 1;
    return 0;
}

// BGPics pending free are hidden unless CX_FIND_PENDING is set. A write lookup fails on a locked
// one. A miss gives ERR_FINDARRAY for a pointer ID; for a number ID it records that number and
// gives ERR_FINDBGPIC.
extern "C" int FindBGPic(lua_State *L, cxObjectID id, cxBGPic **out, uint32_t flags) {
    *out = nullptr;
    cxBGPic *found = nullptr;
    for (cxBGPic *b = GetFirstBGPic(); b; b = Next(b)) {
        if (!ObjectHasID(&b->header, id)) continue;
        if (b->pendingFree && !(flags & CX_FIND_PENDING)) continue;
        if ((flags & CX_FIND_WRITE) && b->locked) return ERR_LOCKEDOBJ;
        found = b;
        break;
    }
    if (!found) {
        if (id.pointer) return ERR_FINDARRAY;
        SetErrorNumber(id.number);
        return ERR_FINDBGPIC;
    }
    // Write access without NOCOPY first splits the record from the layers that use it.
    if ((flags & CX_FIND_WRITE) && !(flags & CX_FIND_NOCOPY))
        if (int err = CopyBGPicForLayers(L, found)) return err;
    *out = found;
    return 0;
}

extern "C" int CopyBGPicForLayers(lua_State *L, cxBGPic *b) {
    void *copy = nullptr;
    if (int err = CopyOnWrite(L, CX_OBJ_BGPICPART, GetObjectID(&b->header), &b->layerUses, CopyForLayers, b, &copy,
                              UsesOf))
        return err;
    // A copy made for the layers is marked pending free, so scripts cannot find it, and it is
    // destroyed once its last layer use drops and no display shows it.
    if (copy) static_cast<cxBGPic *>(copy)->pendingFree = 1;
    return 0;
}

namespace {

cxBGPic *NewRecord(uint32_t kind, int32_t width, int32_t height, int32_t rowLength, cxImageHandle *image,
                   cxBitmap *bitmap, uint32_t *palette, int32_t transparentColour, cxBitmap *mask, cxBitmap *alpha,
                   const cxFillStyle *fill) {
    // calloc zeroes every field not set below.
    auto *b = static_cast<cxBGPic *>(calloc(1, sizeof(cxBGPic)));
    if (!b) return nullptr;
    b->bgpicKind = kind;
    b->image = image;
    b->base = b->scaled = b->current = cxBitmapSet{bitmap, mask, alpha};
    b->baseWidth = b->scaledWidth = b->currentWidth = width;
    b->baseHeight = b->scaledHeight = b->currentHeight = height;
    b->imageRowLength = rowLength;
    b->palette = palette;
    b->transparentColour = transparentColour;
    // The fill is copied whole, texture bitmap pointer included, so that bitmap now belongs to the
    // record.
    if (fill) b->fill = *fill;
    return b;
}

}  // namespace

extern "C" int AddBGPicRecord(cxObjectID *id, uint32_t kind, int32_t width, int32_t height, int32_t rowLength,
                              cxImageHandle *image, cxBitmap *bitmap, uint32_t *palette, int32_t transparentColour,
                              cxBitmap *mask, cxBitmap *alpha, const cxFillStyle *fill, cxBGPic **out) {
    if (out) *out = nullptr;
    cxBGPic *b = NewRecord(kind, width, height, rowLength, image, bitmap, palette, transparentColour, mask, alpha, fill);
    // On ERR_MEM the record takes nothing; the bitmaps stay the caller's.
    if (!b) return ERR_MEM;
    // A non-null pointer asks for an automatic ID, which is written back through id.
    const bool automatic = id->pointer != nullptr;
    InitObjectHeader(&b->header, CX_OBJ_BGPIC, automatic ? 0 : id->number, automatic);
    if (automatic) *id = GetObjectID(&b->header);
    GetBGPicList();
    AddObject(&g_bgpics, &b->header);
    if (out) *out = b;
    return 0;
}

extern "C" int MakeDisplayBGPic(cxBitmap *bitmap, int32_t width, int32_t height, const cxFillStyle *fill,
                                cxBGPic **out) {
    // Made without joining the list; ownedByDisplay tells DestroyBGPic there is nothing to unlink.
    cxBGPic *b = NewRecord(0, width, height, width, nullptr, bitmap, nullptr, -1, nullptr, nullptr, fill);
    if (!b) return ERR_MEM;
    InitObjectHeader(&b->header, CX_OBJ_BGPIC, 0, 1);
    b->ownedByDisplay = 1;
    *out = b;
    return 0;
}

extern "C" int CopyBGPicRecord(lua_State *L, const cxBGPic *src, cxObjectID newId, cxBGPic **out) {
    *out = nullptr;
    uint32_t *palette = nullptr;
    if (src->palette) {
        // 256 entries of 4 bytes each.
        palette = static_cast<uint32_t *>(malloc(1024));
        if (!palette) return ERR_MEM;
        memcpy(palette, src->palette, 1024);
    }
    bool ok = true;
    cxBitmapSet base = CopySet(src->base, src->baseWidth, src->baseHeight, &ok);
    // The sharing of the source is kept: scaled is copied only when it differs from base, and
    // current reuses the copied scaled set when the source's current is its scaled set. Thus base
    // == scaled != current gives two copies, not three.
    cxBitmapSet scaled = base, current = base;
    bool scaledOwn = false, currentOwn = false;
    if (ok && !SameSet(src->scaled, src->base)) {
        scaled = CopySet(src->scaled, src->scaledWidth, src->scaledHeight, &ok);
        scaledOwn = true;
    }
    if (ok && !SameSet(src->current, src->base)) {
        if (SameSet(src->current, src->scaled)) {
            current = scaled;
        } else {
            current = CopySet(src->current, src->currentWidth, src->currentHeight, &ok);
            currentOwn = true;
        }
    }
    cxFillStyle fill = src->fill;
    // The texture copy is never shared, so the two fills cannot free one bitmap twice.
    fill.textureBitmap = nullptr;
    if (ok && src->fill.style == CX_FILL_TEXTURE && src->fill.textureBitmap) {
        fill.textureBitmap = DuplicateBitmap(src->fill.textureBitmap, src->fill.textureWidth, src->fill.textureHeight);
        ok = fill.textureBitmap != nullptr;
    }
    cxObjectData *data = nullptr;
    int err = ok ? CopyObjectDataList(L, src->header.data, &data) : ERR_BITMAP;
    cxBGPic *b = nullptr;
    if (!err)
        err = AddBGPicRecord(&newId, src->bgpicKind, src->baseWidth, src->baseHeight, src->imageRowLength, src->image,
                             base.bitmap, palette, src->transparentColour, base.mask, base.alpha, &fill, &b);
    if (err) {
        FreeObjectDataList(L, data);
        // Shared sets are freed once: only the copies made on their own, then base.
        if (currentOwn) FreeSet(current, nullptr, nullptr);
        if (scaledOwn) FreeSet(scaled, nullptr, nullptr);
        FreeSet(base, nullptr, nullptr);
        FreeBitmap(fill.textureBitmap);
        free(palette);
        return err;
    }
    b->header.data = data;
    b->scaled = scaled;
    b->current = current;
    b->scaledWidth = src->scaledWidth, b->scaledHeight = src->scaledHeight;
    b->currentWidth = src->currentWidth, b->currentHeight = src->currentHeight;
    b->loaderWord = src->loaderWord;
    // The image is shared with the source and retained only after success.
    if (b->image) RetainImageHandle(b->image);
    *out = b;
    return 0;
}

extern "C" void FreeBitmapSets(cxBGPic *b) {
    // current first and base last, so each member shared between sets is freed exactly once.
    FreeSet(b->current, &b->scaled, &b->base);
    FreeSet(b->scaled, &b->base, nullptr);
    FreeSet(b->base, nullptr, nullptr);
}

extern "C" void DestroyBGPic(lua_State *L, cxBGPic *b) {
    if (!b) return;
    // Unlinked first, so a search made while the layers are freed below cannot find it.
    if (!b->ownedByDisplay) RemoveObject(&g_bgpics, &b->header);
    // Its layers go first; while they go, a use they drop must not free
    // the record a second time.
    if (b->layers.count && GetLayerHooks()->freeLayers) {
        // pendingFree is cleared so that a use dropped by those layers cannot destroy the record
        // again inside DropBGPicLayerUse.
        b->pendingFree = 0;
        GetLayerHooks()->freeLayers(L, b);
    }
    FreeBGPicButtons(L, b);
    FreeSpriteDrawNodes(b);
    // A display's own picture may keep its pixels in its display buffer
    // alone (its sets are that buffer): freed once, kept for the next
    // picture when it is shared memory.
    for (cxBitmapSet *set : {&b->current, &b->scaled, &b->base})
        if (set->bitmap == b->displayBuffer) set->bitmap = nullptr;
    FreeBitmapSets(b);
    ReleaseDisplayPicture(b->displayBuffer);
    FreeBitmap(b->fill.textureBitmap);
    // With no Lua state the attached data list is left alone.
    if (L) FreeObjectDataList(L, b->header.data);
    if (b->image) ReleaseImageHandle(b->image);
    free(b->palette);
    free(b);
}

extern "C" int FreeBGPicByID(lua_State *L, cxObjectID id, int reportNotFound) {
    // The selected BGPic cannot be freed.
    if (SelectedIsThis(id)) return ERR_MODIFYABGPIC;
    cxBGPic *b = nullptr;
    // NOCOPY: freeing must not split the record for its layers. A missing BGPic is silent unless
    // asked for, but a locked one is always reported.
    if (int err = FindBGPic(L, id, &b, CX_FIND_WRITE | CX_FIND_NOCOPY))
        return (reportNotFound || err == ERR_LOCKEDOBJ) ? err : 0;
    // Layers showing it are pointed at the record's own pointer ID. The number is released so a
    // new BGPic may take it, and the record waits, pending free, until no display and no layer
    // shows it.
    if (IsBGPicOnShow(b) || b->layerUses > 0) {
        // Kept until no display and no layer shows it; the number is free.
        const cxObjectID own{0, b};
        if (b->layerUses > 0) RedirectLayers(L, CX_OBJ_BGPICPART, id, own);
        b->header.idNumber = 0;
        b->header.idPointer = b;
        b->pendingFree = 1;
        // Its layers go unless it is on show; only its own may have held it.
        PurgePendingBGPics(L);
        return 0;
    }
    DestroyBGPic(L, b);
    return 0;
}

namespace {

// Freed by the script and on no display: nothing can show it or name it
// again, and its own layers cannot be seen any more.
bool IsOutOfReach(const cxBGPic *b) { return b->pendingFree && !IsBGPicOnShow(b); }

// The layers of a BGPic out of reach go at once and let go of what they
// show (the BGPic itself too, when they showed a part of it).
void FreeUnseenLayers(lua_State *L, cxBGPic *b) {
    const cxLayerHooks *h = GetLayerHooks();
    // With no layer library hooks there is nothing to free.
    if (!h->freeLayers) return;
    // Its own layers letting go must not free it under them.
    b->pendingFree = 0;
    h->freeLayers(L, b);
    b->pendingFree = 1;
}

// One step of the purge; false when there was nothing to do. A step may
// free other records on the way.
bool PurgeOne(lua_State *L) {
    // Each change returns at once, because freeing may destroy other records and leave the walk on
    // freed memory. The caller restarts from the head.
    for (cxBGPic *b = GetFirstBGPic(); b; b = Next(b)) {
        if (!IsOutOfReach(b)) continue;
        if (const int had = b->layers.count) {
            FreeUnseenLayers(L, b);
            // If freeing its layers removed some, the step counts as done; the record itself is
            // looked at again on the next pass.
            if (b->layers.count < had) return true;
        }
        if (b->layerUses <= 0) {
            DestroyBGPic(L, b);
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" void PurgePendingBGPics(lua_State *L) {
    // Runs until a full pass finds nothing more to do.
    while (PurgeOne(L)) {
    }
}

extern "C" void AddBGPicLayerUse(cxBGPic *b) {
    if (b) b->layerUses++;
}

extern "C" void DropBGPicLayerUse(lua_State *L, cxBGPic *b) {
    if (!b || b->layerUses <= 0) return;
    // Destroys the record only when the last use goes and it is both pending free and off every
    // display.
    if (--b->layerUses == 0 && IsOutOfReach(b)) DestroyBGPic(L, b);
}

extern "C" void FreeAllBGPics(lua_State *L) {
    while (cxBGPic *b = GetFirstBGPic()) DestroyBGPic(L, b);
}
