// The anim list: records, lookup, frames, copies, frame edits, freeing,
// layer uses and what layers ask of an anim by its ID.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/plugins/plugin_registry.h"
#include "errors/errors.h"
#include "graphics/blit/blit.h"
#include "graphics/blit/mask_alpha_rect.h"
#include "graphics/effects/geometry_drivers.h"
#include "images/anims/anim.h"
#include "images/brushes/brush.h"
#include "images/core/argb_bitmaps.h"
#include "images/core/layer_use.h"
#include "images/output/output_redirect.h"

namespace {

// The list of anim records, linked through each header's next field; it starts empty.
cxObjectList g_anims = {CX_OBJ_ANIM, ERR_FINDANIM, nullptr, nullptr};

// The record after a on the list, or null at the end.
cxAnim *Next(const cxAnim *a) { return reinterpret_cast<cxAnim *>(a->header.next); }

// Adapter that lets CopyOnWrite copy a record without knowing its type. *copy receives the new
// record, or null when CopyAnimRecord fails.
int CopyForLayers(lua_State *L, void *record, cxObjectID newId, void **copy) {
    cxAnim *out = nullptr;
    const int err = CopyAnimRecord(L, static_cast<cxAnim *>(record), newId, &out);
    *copy = out;
    return err;
}

// Tells CopyOnWrite where a record keeps its count of layer uses.
int32_t *UsesOf(void *record) { return &static_cast<cxAnim *>(record)->layerUses; }

// Frees the colour bitmap, mask and alpha channel of one frame together.
void FreeSet(cxBitmap *b, cxBitmap *m, cxBitmap *a) {
    FreeBitmap(b);
    FreeMask(m);
    FreeAlphaChannel(a);
}

// The reader of a disk anim, through its handle (see anim_reader_ops.h).
uint32_t *ReadFrame(cxAnimReader *r, int frame, int alphaWanted, int *hasTransparency) {
    *hasTransparency = 0;
    // hasTransparency is cleared first, so a null reader reports no transparency as well as no
    // pixels. The call goes through the ops table at the head of the handle.
    return r ? GetAnimReaderOps(r)->readFrame(r, frame, alphaWanted, hasTransparency) : nullptr;
}

// A null reader is ignored.
void CloseReader(cxAnimReader *r) {
    if (r) GetAnimReaderOps(r)->close(r);
}

// Raw frames of a record with a reader go back through the reader's freeFrame; otherwise they are
// freed with free. This means FreeRaw must run while the reader is still open.
void FreeRaw(cxAnim *a, uint32_t *px) {
    if (!px) return;
    if (a->reader) GetAnimReaderOps(a->reader)->freeFrame(a->reader, px);
    else free(px);
}

// Frame arrays of n entries, zeroed. False when memory runs out.
struct FrameArrays {
    cxBitmap **bitmaps = nullptr, **masks = nullptr, **alphas = nullptr;
    uint32_t **raw = nullptr;
    int32_t *delays = nullptr;
    // A count of zero or less still allocates one entry, so every array is non-null after a
    // successful Alloc.
    bool Alloc(int32_t n, bool withRaw) {
        const size_t count = size_t(n > 0 ? n : 1);
        bitmaps = static_cast<cxBitmap **>(calloc(count, sizeof(cxBitmap *)));
        masks = static_cast<cxBitmap **>(calloc(count, sizeof(cxBitmap *)));
        alphas = static_cast<cxBitmap **>(calloc(count, sizeof(cxBitmap *)));
        delays = static_cast<int32_t *>(calloc(count, sizeof(int32_t)));
        if (withRaw) raw = static_cast<uint32_t **>(calloc(count, sizeof(uint32_t *)));
        // If any allocation fails, Release frees the arrays that were allocated, and all pointers
        // end up null.
        if (!bitmaps || !masks || !alphas || !delays || (withRaw && !raw)) {
            Release();
            return false;
        }
        return true;
    }
    // Frees only the arrays, not the bitmaps or frames they point at.
    void Release() {
        free(bitmaps), free(masks), free(alphas), free(raw), free(delays);
        bitmaps = masks = alphas = nullptr;
        raw = nullptr;
        delays = nullptr;
    }
};

// True when the anim that GetSelectedAnim reports matches id in both its number and its pointer.
bool OutputIsThisAnim(cxObjectID id) {
    cxObjectID selected{};
    return GetSelectedAnim(&selected, nullptr) && selected.number == id.number && selected.pointer == id.pointer;
}

}  // namespace

extern "C" cxAnim *GetFirstAnim(void) { return reinterpret_cast<cxAnim *>(g_anims.first); }

// The list is registered again on every call, before it is handed out. AddAnimRecord calls this
// before each add.
extern "C" cxObjectList *GetAnimList(void) {
    RegisterObjectList(&g_anims);
    return &g_anims;
}

// snprintf cuts the name to size and ends it with a terminator.
extern "C" void LoaderListOf(uintptr_t loader, char *out, size_t size) {
    snprintf(out, size, "%s", GetLoaderName(loader));
}

extern "C" int MakeFrameBitmaps(const uint32_t *pixels, int32_t width, int32_t height, int32_t rowLength,
                                int32_t transparentColour, int alpha, cxBitmap **bitmap, cxBitmap **mask,
                                cxBitmap **outAlpha) {
    *bitmap = *mask = *outAlpha = nullptr;
    // The alpha channel is made first. If the colour bitmap then fails, the alpha channel is
    // freed, so on any error all three outputs are null.
    if (alpha && !(*outAlpha = MakeAlphaFromARGB(pixels, width, height, rowLength))) return ERR_ALLOCALPHA;
    if (int err = MakeBitmapFromARGB(pixels, transparentColour, width, height, rowLength, bitmap, mask)) {
        FreeAlphaChannel(*outAlpha);
        *outAlpha = nullptr;
        return err;
    }
    return 0;
}

// Linear scan that takes the first record with a matching ID, skipping pending-free records unless
// CX_ANIM_PENDING is set.
extern "C" int FindAnim(lua_State *L, cxObjectID id, cxAnim **out, uint32_t flags) {
    *out = nullptr;
    cxAnim *found = nullptr;
    for (cxAnim *a = GetFirstAnim(); a; a = Next(a)) {
        if (!ObjectHasID(&a->header, id)) continue;
        if (a->pendingFree && !(flags & CX_ANIM_PENDING)) continue;
        found = a;
        break;
    }
    if (!found) {
        // IDs that carry a pointer report ERR_FINDARRAY. Numbered IDs report ERR_FINDANIM, with
        // the number set as the error detail.
        if (id.pointer) return ERR_FINDARRAY;
        SetErrorNumber(id.number);
        return ERR_FINDANIM;
    }
    // A locked record refuses write access even when CX_ANIM_NOCOPY is set.
    if ((flags & CX_ANIM_WRITE) && found->lockCount > 0) return ERR_LOCKEDOBJ;
    if ((flags & CX_ANIM_WRITE) && !(flags & CX_ANIM_NOCOPY)) {
        void *copy = nullptr;
        // CopyOnWrite gets the record's layer count and both adapters. Any copy it returns is
        // marked pending free, so it is destroyed when its last layer use goes, while *out stays
        // the found record.
        if (int err = CopyOnWrite(L, CX_OBJ_ANIM, id, &found->layerUses, CopyForLayers, found, &copy, UsesOf))
            return err;
        if (copy) static_cast<cxAnim *>(copy)->pendingFree = 1;
    }
    *out = found;
    return 0;
}

extern "C" int AddAnimRecord(cxObjectID *id, int32_t width, int32_t height, uint32_t **raw, cxBitmap **bitmaps,
                             cxBitmap **masks, cxBitmap **alphas, int32_t frameCount, int32_t transparentColour,
                             uint32_t loadAlpha, uint32_t diskBased, int32_t deinterlace, cxAnim **out) {
    if (out) *out = nullptr;
    // The record is zeroed, so reader, file, loader, layerUses and pendingFree start at 0.
    auto *a = static_cast<cxAnim *>(calloc(1, sizeof(cxAnim)));
    const size_t n = size_t(frameCount > 0 ? frameCount : 1);
    auto *delays = static_cast<int32_t *>(calloc(n, sizeof(int32_t)));
    // On failure nothing is taken over: the frame arrays stay the caller's.
    if (!a || !delays) {
        free(a);
        free(delays);
        return ERR_MEM;
    }
    for (size_t i = 0; i < n; ++i) delays[i] = CX_ANIM_DELAY_DEFAULT;
    // A non-null pointer in *id asks for an automatic ID. The header then gets number 0, and the
    // generated ID is written back into *id.
    const bool automatic = id->pointer != nullptr;
    InitObjectHeader(&a->header, CX_OBJ_ANIM, automatic ? 0 : id->number, automatic);
    if (automatic) *id = GetObjectID(&a->header);
    // Shown size and frame size start equal. CopyAnimRecord sets frameWidth and frameHeight
    // afterwards for records whose frames differ.
    a->width = a->frameWidth = width;
    a->height = a->frameHeight = height;
    a->frames = frameCount;
    a->diskBased = diskBased;
    a->transparentColour = transparentColour;
    a->loadAlpha = loadAlpha;
    a->deinterlace = deinterlace;
    a->bitmaps = bitmaps;
    a->masks = masks;
    a->alphas = alphas;
    a->raw = raw;
    a->delays = delays;
    GetAnimList();
    AddObject(&g_anims, &a->header);
    if (out) *out = a;
    return 0;
}

extern "C" int AddAnimOfFrames(cxObjectID *id, int32_t width, int32_t height, int32_t frames, cxBitmap **bitmaps,
                               cxBitmap **masks, cxBitmap **alphas, int32_t transparentColour) {
    // Refuses zero frames or no colour bitmaps before anything is allocated.
    if (frames < 1 || !bitmaps) return ERR_WRONGUSAGE;
    const size_t n = size_t(frames);
    // Fresh arrays are made so the caller keeps its own. Missing masks or alphas become zeroed
    // arrays, so the record always has three non-null arrays.
    auto **b = static_cast<cxBitmap **>(malloc(n * sizeof(cxBitmap *)));
    auto **m = static_cast<cxBitmap **>(calloc(n, sizeof(cxBitmap *)));
    auto **a = static_cast<cxBitmap **>(calloc(n, sizeof(cxBitmap *)));
    int err = (!b || !m || !a) ? ERR_MEM : 0;
    if (!err) {
        memcpy(b, bitmaps, n * sizeof(cxBitmap *));
        if (masks) memcpy(m, masks, n * sizeof(cxBitmap *));
        if (alphas) memcpy(a, alphas, n * sizeof(cxBitmap *));
        err = AddAnimRecord(id, width, height, nullptr, b, m, a, frames, transparentColour, 0, 0, 0, nullptr);
    }
    // Only the new arrays are freed on failure; the bitmaps still belong to the caller.
    if (err) free(b), free(m), free(a);
    return err;
}

extern "C" void ReleaseAnimToLayers(lua_State *L, cxObjectID id) {
    cxAnim *a = nullptr;
    // Pending records are found too, and a missing anim is ignored.
    if (FindAnim(L, id, &a, CX_ANIM_PENDING)) return;
    if (a->layerUses > 0) a->pendingFree = 1;
    else DestroyAnim(L, a);
}

extern "C" void DestroyAnim(lua_State *L, cxAnim *a) {
    if (!a) return;
    // Unlinked first, so list walks never reach a half-freed record.
    RemoveObject(&g_anims, &a->header);
    for (int32_t i = 0; i < a->frames; ++i) {
        if (a->bitmaps) FreeBitmap(a->bitmaps[i]);
        if (a->masks) FreeMask(a->masks[i]);
        if (a->alphas) FreeAlphaChannel(a->alphas[i]);
        // Raw frames are released before CloseReader below, because FreeRaw may call into the
        // reader.
        if (a->raw) FreeRaw(a, a->raw[i]);
    }
    free(a->bitmaps);
    free(a->masks);
    free(a->alphas);
    free(a->raw);
    free(a->delays);
    free(a->file);
    CloseReader(a->reader);
    // The attached object data is freed only when there is a Lua state; without one it is left as
    // it is.
    if (L) FreeObjectDataList(L, a->header.data);
    free(a);
}

extern "C" int FreeAnimByID(lua_State *L, cxObjectID id, int reportMissing) {
    // The anim that output currently goes to cannot be freed.
    if (OutputIsThisAnim(id)) return ERR_MODIFYAANIM;
    cxAnim *a = nullptr;
    // Write access is requested without copy-on-write. A locked anim is always reported; a missing
    // one only with reportMissing.
    if (int err = FindAnim(L, id, &a, CX_ANIM_WRITE | CX_ANIM_NOCOPY))
        return (reportMissing || err == ERR_LOCKEDOBJ) ? err : 0;
    if (a->layerUses > 0) {
        // The layers keep it; the script's number is free at once.
        const cxObjectID own{0, a};
        // Layers are redirected to the self-pointer ID {0, a}. They keep finding the record by
        // pointer, and the script's number can be used again at once.
        RedirectLayers(L, CX_OBJ_ANIM, id, own);
        a->header.idNumber = 0;
        a->header.idPointer = a;
        a->pendingFree = 1;
        return 0;
    }
    DestroyAnim(L, a);
    return 0;
}

extern "C" int RealizeAnim(cxAnim *a) {
    // Only loaded anims that still hold raw frames have work to do. After a full pass raw is null,
    // so later calls return 0 at once.
    if (!a->raw || a->diskBased) return 0;
    for (int32_t i = 0; i < a->frames; ++i) {
        // Frames that already have bitmaps, or have no raw pixels, are skipped. A retry after a
        // failed pass therefore resumes where it stopped, and the raw frames not yet converted are
        // kept.
        if (a->bitmaps[i] || !a->raw[i]) continue;
        cxBitmap *b = nullptr, *m = nullptr, *unused = nullptr;
        // Alpha is off here, so unused stays null and no alpha channel is made for the frame.
        if (int err = MakeFrameBitmaps(a->raw[i], a->frameWidth, a->frameHeight, a->frameWidth, a->transparentColour,
                                       0, &b, &m, &unused))
            return err;
        a->bitmaps[i] = b;
        a->masks[i] = m;
        // Each raw frame is released as soon as its bitmaps exist.
        FreeRaw(a, a->raw[i]);
        a->raw[i] = nullptr;
    }
    free(a->raw);
    a->raw = nullptr;
    // The reader is no longer needed once every frame is a bitmap.
    CloseReader(a->reader);
    a->reader = nullptr;
    return 0;
}

extern "C" int RealizePendingAnims(lua_State *) {
    for (cxAnim *a = GetFirstAnim(); a; a = Next(a))
        if (int err = RealizeAnim(a)) return err;
    return 0;
}

extern "C" int GetAnimFrameBitmaps(cxAnim *a, int32_t n, int copy, int keepFrameSize, cxBitmap **bitmap,
                                   cxBitmap **mask, cxBitmap **alpha) {
    *bitmap = *mask = *alpha = nullptr;
    if (n < 0 || n >= a->frames) return ERR_ANIMFRAME;
    // A disk anim decodes frame n through its reader on every call, and the result is always the
    // caller's.
    if (a->diskBased) {
        int transparent = 0;
        uint32_t *px = ReadFrame(a->reader, n, int(a->loadAlpha), &transparent);
        if (!px) return ERR_LOADFRAME;
        // When transparency was asked for at load time, a frame without it fails with the file
        // name as the error detail.
        if (a->loadTransparency && !transparent) {
            FreeRaw(a, px);
            SetErrorDetail(a->file);
            return ERR_NOTRANSPARENCY;
        }
        cxBitmap *b = nullptr, *m = nullptr, *al = nullptr;
        // An alpha channel is made when loadAlpha is set or the frame reported transparency.
        const int err = MakeFrameBitmaps(px, a->frameWidth, a->frameHeight, a->frameWidth, a->transparentColour,
                                         a->loadAlpha || transparent, &b, &m, &al);
        FreeRaw(a, px);
        if (err) return err;
        // Frames stored at another size are scaled to the shown size; for example, 320x240 frames
        // of a 640x480 anim become 640x480. The unscaled set is freed whether or not scaling
        // succeeds.
        if (!keepFrameSize && (a->frameWidth != a->width || a->frameHeight != a->height)) {
            cxBitmap *sb = nullptr, *sm = nullptr, *sa = nullptr;
            const int serr = ScaleBitmapFx(b, m, al, 0, 0, a->frameWidth, a->frameHeight, a->width, a->height,
                                           int32_t(a->smoothScale), &sb, &sm, &sa);
            FreeSet(b, m, al);
            if (serr) return serr;
            b = sb, m = sm, al = sa;
        }
        *bitmap = b, *mask = m, *alpha = al;
        return 0;
    }
    // A loaded frame with no bitmap yet is realized first. If it is still missing afterwards,
    // ERR_BITMAP is returned.
    if (!a->bitmaps[n]) {
        if (int err = RealizeAnim(a)) return err;
        if (!a->bitmaps[n]) return ERR_BITMAP;
    }
    if (!copy) {
        *bitmap = a->bitmaps[n], *mask = a->masks[n], *alpha = a->alphas[n];
        return 0;
    }
    // Copies are made at the anim's shown size, and the mask is made for the new bitmap. If the
    // mask or alpha copy fails, everything made is freed, and a mask failure is reported first.
    cxBitmap *b = DuplicateBitmap(a->bitmaps[n], a->width, a->height);
    if (!b) return ERR_BITMAP;
    cxBitmap *m = a->masks[n] ? DuplicateMask(a->masks[n], b, a->width, a->height) : nullptr;
    cxBitmap *al = a->alphas[n] ? DuplicateAlpha(a->alphas[n], a->width, a->height) : nullptr;
    if ((a->masks[n] && !m) || (a->alphas[n] && !al)) {
        FreeSet(b, m, al);
        return a->masks[n] && !m ? ERR_ALLOCMASK : ERR_ALLOCALPHA;
    }
    *bitmap = b, *mask = m, *alpha = al;
    return 0;
}

extern "C" int32_t GetAnimFrameDelay(cxAnim *a, int32_t n) {
    // A null anim or a frame out of range gives 0.
    if (!a || n < 0 || n >= a->frames) return 0;
    const int32_t d = a->delays[n];
    if (d != CX_ANIM_DELAY_DEFAULT) return d;
    // A delay still at -1 comes from the reader of a disk anim; for other anims it is 0.
    return a->diskBased && a->reader ? GetAnimReaderOps(a->reader)->frameDelay(a->reader, n) : 0;
}

extern "C" int CopyAnimRecord(lua_State *L, cxAnim *src, cxObjectID newId, cxAnim **out) {
    *out = nullptr;
    // Raw frames are turned into bitmaps first, so the copy loop below can duplicate bitmaps.
    if (!src->diskBased && src->raw) {
        if (int err = RealizeAnim(src)) return err;
    }
    cxObjectData *data = nullptr;
    // The object data is copied first; every later failure frees it again.
    if (int err = CopyObjectDataList(L, src->header.data, &data)) return err;
    FrameArrays f;
    cxAnimReader *reader = nullptr;
    char *file = nullptr;
    int err = 0;
    if (!f.Alloc(src->frames, false)) err = ERR_MEM;
    if (!err && src->diskBased) {
        // A disk anim reads its file through a reader of its own.
        file = strdup(src->file ? src->file : "");
        if (!file) err = ERR_MEM;
        char loaders[256];
        LoaderListOf(src->loader, loaders, sizeof loaders);
        int w = 0, h = 0, n = 0;
        // (A disk anim always holds a reader.)
        const cxAnimReaderOps *ops = GetAnimReaderOps(src->reader);
        // A disk copy opens the same file again with the source's loader list, adapters,
        // deinterlace mode and transparency setting.
        if (!err) err = ops ? ops->open(src->file, loaders, src->adapters, src->deinterlace, int(src->loadTransparency),
                                        &reader, &w, &h, &n, nullptr, nullptr)
                            : ERR_LOADFRAME;
        // The reopened file must match the source's frame size and frame count, or the copy fails
        // with ERR_LOADFRAME.
        if (!err && (w != src->frameWidth || h != src->frameHeight || n != src->frames)) err = ERR_LOADFRAME;
    }
    // Loaded anims get each frame copied at the shown size. The arrays of a disk copy stay zeroed.
    for (int32_t i = 0; !err && !src->diskBased && i < src->frames; ++i)
        err = GetAnimFrameBitmaps(src, i, 1, 0, &f.bitmaps[i], &f.masks[i], &f.alphas[i]);
    cxAnim *a = nullptr;
    if (!err) err = AddAnimRecord(&newId, src->width, src->height, nullptr, f.bitmaps, f.masks, f.alphas, src->frames,
                                  src->transparentColour, src->loadAlpha, src->diskBased, src->deinterlace, &a);
    if (err) {
        // Every slot of the arrays is passed to FreeSet, because the copy can stop partway
        // through.
        for (int32_t i = 0; f.bitmaps && i < src->frames; ++i) FreeSet(f.bitmaps[i], f.masks[i], f.alphas[i]);
        f.Release();
        CloseReader(reader);
        free(file);
        FreeObjectDataList(L, data);
        return err;
    }
    // AddAnimRecord made delays of its own, so the arrays' delays are dropped and the source's
    // delays are copied in.
    free(f.delays);
    memcpy(a->delays, src->delays, size_t(src->frames) * sizeof(int32_t));
    // AddAnimRecord set the frame size to the shown size, so the source's stored frame size is
    // restored here.
    a->frameWidth = src->frameWidth;
    a->frameHeight = src->frameHeight;
    a->smoothScale = src->smoothScale;
    a->reader = reader;
    a->file = file;
    a->loader = src->loader;
    memcpy(a->adapters, src->adapters, sizeof a->adapters);
    a->loadTransparency = src->loadTransparency;
    a->header.data = data;
    *out = a;
    return 0;
}

extern "C" int ModifyAnimFramesCore(lua_State *L, cxObjectID id, int32_t count, int32_t position, int fromLayer) {
    cxAnim *a = nullptr;
    // A layer changes the copy it already made its own: no copy again.
    if (int err = FindAnim(L, id, &a, CX_ANIM_WRITE | (fromLayer ? CX_ANIM_PENDING | CX_ANIM_NOCOPY : 0u))) return err;
    if (a->diskBased) return ERR_ANIMDISK;
    // Removals must leave at least one frame; for example, count -5 on 5 frames is refused.
    if (count == 0 || position < 0 || (count < 0 && int64_t(count) <= -int64_t(a->frames))) return ERR_WRONGUSAGE;
    // The removed range must end within the anim. For 5 frames, count -2 at position 4 removes
    // frames 4 and 5, while position 5 (5 + 2 > 6) is refused.
    if (count < 0 && position != 0 && int64_t(position) - count > int64_t(a->frames) + 1) return ERR_WRONGUSAGE;
    // Caps the new frame count so a pointer array's byte size stays below INT32_MAX.
    if (count > 0 && int64_t(a->frames) + count > INT32_MAX / int64_t(sizeof(void *))) return ERR_MEM;
    // Only insertions reach this with a position past the end, because removals were refused
    // above; such a position means append.
    if (position > a->frames + 1) position = 0;
    if (int err = RealizeAnim(a)) return err;
    const int32_t total = a->frames + count;
    FrameArrays f;
    if (!f.Alloc(total, false)) return ERR_MEM;
    if (count > 0) {
        // Blank frames of colour 0, with the kind of transparency the first
        // frame has, all visible.
        const int32_t at = position == 0 ? a->frames : position - 1;
        // The first frame decides whether the blanks get a mask, an alpha channel, or neither.
        const bool mask = a->masks[0] != nullptr, alpha = a->alphas[0] != nullptr;
        int err = 0;
        for (int32_t i = 0; i < count && !err; ++i) {
            cxBitmap *b = AllocBitmap(a->width, a->height, CX_ALLOC_CLEAR, 0), *m = nullptr, *al = nullptr;
            if (!b) {
                err = ERR_BITMAP;
                break;
            }
            FillRect(b, 0, 0, a->width, a->height, 0);
            if (mask) {
                if (!(m = AllocMask(b, a->width, a->height, 1, nullptr, 0))) err = ERR_ALLOCMASK;
                else FillMaskRect(m, 0, 0, a->width, a->height, CX_MASKVISIBLE);
            }
            if (!err && alpha) {
                if (!(al = AllocAlphaChannel(a->width, a->height, 1, nullptr, 0))) err = ERR_ALLOCALPHA;
                else FillAlphaRect(al, 0, 0, a->width, a->height, 255);
            }
            f.bitmaps[at + i] = b, f.masks[at + i] = m, f.alphas[at + i] = al;
            f.delays[at + i] = CX_ANIM_DELAY_DEFAULT;
        }
        if (err) {
            // All count slots are freed; slots not reached are still null from calloc. The anim's
            // own arrays are untouched on this path.
            for (int32_t i = 0; i < count; ++i) FreeSet(f.bitmaps[at + i], f.masks[at + i], f.alphas[at + i]);
            f.Release();
            return err;
        }
        for (int32_t i = 0, o = 0; i < a->frames; ++i, ++o) {
            if (o == at) o += count;
            f.bitmaps[o] = a->bitmaps[i], f.masks[o] = a->masks[i], f.alphas[o] = a->alphas[i];
            f.delays[o] = a->delays[i];
        }
    } else {
        const int32_t remove = -count;
        // Position 0 removes from the end; for example, 5 frames with count -2 gives from = 3,
        // removing slots 3 and 4.
        const int32_t from = position == 0 ? a->frames - remove : position - 1;
        for (int32_t i = 0, o = 0; i < a->frames; ++i) {
            if (i >= from && i < from + remove) {
                // The removed frames' bitmaps are freed at once.
                FreeSet(a->bitmaps[i], a->masks[i], a->alphas[i]);
                continue;
            }
            f.bitmaps[o] = a->bitmaps[i], f.masks[o] = a->masks[i], f.alphas[o] = a->alphas[i];
            f.delays[o] = a->delays[i];
            ++o;
        }
    }
    // Only the old arrays are freed; their frames were moved into the new arrays. RealizeAnim has
    // already left raw null.
    free(a->bitmaps), free(a->masks), free(a->alphas), free(a->delays);
    a->bitmaps = f.bitmaps, a->masks = f.masks, a->alphas = f.alphas, a->delays = f.delays;
    a->frames = total;
    return 0;
}

extern "C" void AddAnimLayerUse(cxAnim *a) {
    if (a) a->layerUses++;
}

extern "C" void DropAnimLayerUse(lua_State *L, cxAnim *a) {
    // A drop at zero or below is ignored.
    if (!a || a->layerUses <= 0) return;
    // When the last layer use of a pending-free record goes, the record is destroyed.
    if (--a->layerUses == 0 && a->pendingFree) DestroyAnim(L, a);
}

extern "C" void PurgePendingAnims(lua_State *L) {
    for (cxAnim *a = GetFirstAnim(); a;) {
        // The next record is read before DestroyAnim unlinks and frees the current one.
        cxAnim *next = Next(a);
        if (a->pendingFree && a->layerUses <= 0) DestroyAnim(L, a);
        a = next;
    }
}

extern "C" int LendAnimFrame(lua_State *L, cxObjectID id, int32_t frame, cxBitmap **bitmap, cxBitmap **mask,
                             cxBitmap **alpha, int32_t *width, int32_t *height, int32_t *frames) {
    cxAnim *a = nullptr;
    if (int err = FindAnim(L, id, &a, CX_ANIM_PENDING)) return err;
    // The frame is checked here as well so that frames is not written out for a bad request.
    if (frame < 0 || frame >= a->frames) return ERR_ANIMFRAME;
    // A disk anim's frames are made for each call: it has none to lend.
    if (a->diskBased) return ERR_ANIMDISK;
    cxBitmap *b = nullptr, *m = nullptr, *al = nullptr;
    // Without copy, the bitmaps stay the anim's; the caller must not free them.
    if (int err = GetAnimFrameBitmaps(a, frame, 0, 0, &b, &m, &al)) return err;
    if (bitmap) *bitmap = b;
    if (mask) *mask = m;
    if (alpha) *alpha = al;
    if (width) *width = a->width;
    if (height) *height = a->height;
    if (frames) *frames = a->frames;
    return 0;
}

extern "C" void ChangeAnimLayerUse(lua_State *L, cxObjectID id, int delta) {
    cxAnim *a = nullptr;
    // A missing anim is ignored.
    if (FindAnim(L, id, &a, CX_ANIM_PENDING)) return;
    if (delta > 0) AddAnimLayerUse(a);
    else DropAnimLayerUse(L, a);
}

extern "C" int CopyAnimForLayers(lua_State *L, cxObjectID id, cxObjectID *copy) {
    cxAnim *a = nullptr;
    if (int err = FindAnim(L, id, &a, CX_ANIM_PENDING)) return err;
    cxAnim *made = nullptr;
    // The non-null pointer in the ID asks AddAnimRecord for an automatic ID; the generated ID is
    // read back from the header.
    if (int err = CopyAnimRecord(L, a, cxObjectID{0, reinterpret_cast<void *>(1)}, &made)) return err;
    // Only layers hold it: it goes with the last of them.
    made->pendingFree = 1;
    *copy = GetObjectID(&made->header);
    return 0;
}

extern "C" int IsAnimPendingFree(lua_State *L, cxObjectID id) {
    cxAnim *a = nullptr;
    // 1 only when the anim is found, pending records included, and is pending free.
    return FindAnim(L, id, &a, CX_ANIM_PENDING) == 0 && a->pendingFree ? 1 : 0;
}

extern "C" void FreeAllAnims(lua_State *L) {
    while (cxAnim *a = GetFirstAnim()) DestroyAnim(L, a);
}
