// The sprite list: records, lookup, links, copies, frames and freeing.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_map>

#include "display/display_record.h"
#include "errors/error_codes.h"
#include "errors/errors.h"
#include "graphics/editing/bitmap_edit.h"
#include "images/bgpics/bgpic.h"
#include "images/core/argb_bitmaps.h"
#include "images/sprites/sprite.h"

namespace {

// The sprite list, which starts empty; FindSprite and Destroy keep it and the ID map in step.
cxObjectList g_sprites = {CX_OBJ_SPRITE, ERR_FINDSPRITE, nullptr, nullptr};

// Reads header.next as the next sprite record, as every walk of g_sprites in this file does.
cxSprite *Next(const cxSprite *s) { return reinterpret_cast<cxSprite *>(s->header.next); }

// The sprites by ID, so that a command finds its sprite without walking the
// list: for each ID the first record of the list that has it.
struct IDKey {
    int32_t number;
    const void *pointer;
    bool operator==(const IDKey &o) const { return number == o.number && pointer == o.pointer; }
};
struct IDHash {
    size_t operator()(const IDKey &k) const {
        // Multiplies the number by a constant to spread consecutive numbers over the buckets, then
        // xors in the hash of the pointer.
        return std::hash<const void *>()(k.pointer) ^ (size_t(uint32_t(k.number)) * size_t(0x9E3779B1u));
    }
};
// For each ID, the record FindSprite returns; it is meaningful only while g_byIDComplete is true.
std::unordered_map<IDKey, cxSprite *, IDHash> g_byID;
bool g_byIDComplete = true;  // false once an ID could not be entered: lookups walk the list

IDKey KeyOf(const cxSprite *s) { return IDKey{s->header.idNumber, s->header.idPointer}; }

// emplace never replaces an existing key, so a newer sprite with a duplicate ID is not entered. On
// bad_alloc the whole map is dropped and stays unused until the list empties in Destroy.
void Enter(cxSprite *s) {
    if (!g_byIDComplete) return;
    try {
        g_byID.emplace(KeyOf(s), s);  // an older record of the ID stays first
    } catch (const std::bad_alloc &) {
        g_byIDComplete = false;
        g_byID.clear();
    }
}

// Called once the record is off the list: another record of its ID, if
// any, takes its place.
void Leave(const cxSprite *s) {
    if (!g_byIDComplete) return;
    auto it = g_byID.find(KeyOf(s));
    // If the map points at another record of this ID, that record stays first and nothing changes.
    if (it == g_byID.end() || it->second != s) return;
    // The record is already off the list here, so the scan finds the first remaining record with
    // its ID; if there is none, the key is erased.
    for (cxSprite *o = reinterpret_cast<cxSprite *>(g_sprites.first); o; o = Next(o))
        if (ObjectHasID(&o->header, GetObjectID(&s->header))) {
            it->second = o;
            return;
        }
    g_byID.erase(it);
}

template <class T>
T **NewArray(int32_t n) {
    // At least one zeroed entry is allocated, so n of 0 or less still gives a non-null array.
    return static_cast<T **>(calloc(size_t(n > 0 ? n : 1), sizeof(T *)));
}

void FreeFrames(cxSprite *s) {
    ForgetSpriteSpans(s);
    // A link's frames belong to its members, so only a plain sprite frees its frames one by one;
    // any of its arrays may be null.
    for (int32_t i = 0; !s->group && i < s->frames; ++i) {
        if (s->bitmaps) FreeBitmap(s->bitmaps[i]);
        if (s->masks) FreeMask(s->masks[i]);
        if (s->alphas) FreeAlphaChannel(s->alphas[i]);
        if (s->raw) free(s->raw[i]);
    }
    free(s->bitmaps), free(s->masks), free(s->alphas), free(s->raw);
    free(s->group);
    // Nulling the pointers makes a second FreeFrames on the same record do nothing.
    s->bitmaps = s->masks = s->alphas = nullptr;
    s->raw = nullptr;
    s->group = nullptr;
}

void Destroy(lua_State *L, cxSprite *s) {
    // The record must leave the list before Leave runs, because Leave's scan must not find the
    // record itself.
    RemoveObject(&g_sprites, &s->header);
    Leave(s);
    if (!g_sprites.first) {
        // No sprite left: the next ones are entered afresh.
        g_byID.clear();
        g_byIDComplete = true;
    }
    FreeFrames(s);
    // Object data is freed only when a Lua state is given.
    if (L) FreeObjectDataList(L, s->header.data);
    free(s);
}

// Every BGPic a sprite can be shown on: the listed ones and the displays'
// own pictures.
template <class F>
void ForEachBGPic(F f) {
    for (cxBGPic *b = GetFirstBGPic(); b; b = reinterpret_cast<cxBGPic *>(b->header.next)) f(b);
    for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d))
        if (d->bgpic && d->bgpic->ownedByDisplay) f(d->bgpic);
}

// Takes the sprite off every BGPic; what the shown ones showed of it is
// repainted.
void TakeOffScreens(lua_State *L, const cxSprite *s) {
    ForEachBGPic([&](cxBGPic *b) {
        // Walks by the address of each link so that a node can be removed at the head as easily as
        // in the middle.
        auto **link = reinterpret_cast<cxSpriteDrawNode **>(&b->onScreen);
        while (cxSpriteDrawNode *n = *link) {
            if (n->sprite != s) {
                link = &n->next;
                continue;
            }
            *link = n->next;
            ForgetSpriteIndex(b);
            for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d))
                if (d->bgpic == b) RepaintDisplayRect(L, d, n->x, n->y, n->width, n->height);
            free(n);
        }
    });
}

bool HasMember(const cxSprite *link, const cxSprite *member) {
    // The group array ends with a null entry; a plain sprite has a null group and so has no
    // members.
    for (cxSprite *const *m = link->group; m && *m; ++m)
        if (*m == member) return true;
    return false;
}

// Bitmaps for the raw frames of a plain sprite (a display exists).
int Realize(cxSprite *s) {
    // Links and sprites without pending raw frames have nothing to realize.
    if (s->group || !s->raw) return 0;
    for (int32_t i = 0; i < s->frames; ++i) {
        if (!s->raw[i]) continue;
        if (!s->bitmaps[i]) {
            cxBitmap *mask = nullptr;
            // A mask is asked for only when the frame has none. The raw data's row stride is the
            // sprite width.
            if (int err = MakeBitmapFromARGB(s->raw[i], s->transparentColour, s->width, s->height, s->width,
                                             &s->bitmaps[i], s->masks[i] ? nullptr : &mask))
                return err;
            if (mask) {
                s->masks[i] = mask;
                // Cached spans for a newly made mask are dropped.
                if (s->spans) FreeMaskSpans(s->spans[i]), s->spans[i] = nullptr;
            }
        }
        // Raw data is freed even when a bitmap already existed. An error returns before this point
        // for that frame, so its raw data, and that of later frames, is kept and a later call
        // resumes there.
        free(s->raw[i]);
        s->raw[i] = nullptr;
    }
    free(s->raw);
    s->raw = nullptr;
    return 0;
}

}  // namespace

extern "C" cxSprite *GetFirstSprite(void) { return reinterpret_cast<cxSprite *>(g_sprites.first); }

// Registers the list on every call and then returns it.
extern "C" cxObjectList *GetSpriteList(void) {
    RegisterObjectList(&g_sprites);
    return &g_sprites;
}

extern "C" int FindSprite(lua_State *, cxObjectID id, cxSprite **out, uint32_t flags) {
    *out = nullptr;
    cxSprite *s = nullptr;
    // Uses the map while it is complete; otherwise it walks the list and takes the first record
    // whose header has the ID.
    if (g_byIDComplete) {
        const auto it = g_byID.find(IDKey{id.number, id.pointer});
        if (it != g_byID.end()) s = it->second;
    } else {
        for (s = GetFirstSprite(); s && !ObjectHasID(&s->header, id);) s = Next(s);
    }
    if (s) {
        // Locking refuses only callers that pass the write flag.
        if ((flags & CX_FINDSPRITE_WRITE) && s->locked) return ERR_LOCKEDOBJ;
        *out = s;
        return 0;
    }
    // An ID with a pointer reports ERR_FINDARRAY; a numbered one also sets its number as the error
    // number.
    if (id.pointer) return ERR_FINDARRAY;
    SetErrorNumber(id.number);
    return ERR_FINDSPRITE;
}

extern "C" int AddSpriteRecord(cxObjectID *id, int32_t frames, int32_t width, int32_t height, cxBitmap **bitmaps,
                               cxBitmap **masks, cxBitmap **alphas, uint32_t **raw, int32_t transparentColour,
                               cxSprite **out) {
    if (out) *out = nullptr;
    if (frames < 1 || width < 1 || height < 1) return ERR_WRONGUSAGE;
    auto *s = static_cast<cxSprite *>(calloc(1, sizeof(cxSprite)));
    bool anyRaw = false;
    // The raw array is made only when at least one frame has raw data.
    for (int32_t i = 0; raw && i < frames; ++i) anyRaw = anyRaw || raw[i];
    if (s) {
        s->bitmaps = NewArray<cxBitmap>(frames);
        s->masks = NewArray<cxBitmap>(frames);
        s->alphas = NewArray<cxBitmap>(frames);
        if (anyRaw) s->raw = NewArray<uint32_t>(frames);
    }
    if (!s || !s->bitmaps || !s->masks || !s->alphas || (anyRaw && !s->raw)) {
        if (s) free(s->bitmaps), free(s->masks), free(s->alphas), free(s->raw);
        free(s);
        return ERR_MEM;
    }
    // An ID with a pointer makes an automatic header with number 0, and the new ID is written back
    // through id.
    const bool automatic = id->pointer != nullptr;
    InitObjectHeader(&s->header, CX_OBJ_SPRITE, automatic ? 0 : id->number, automatic);
    if (automatic) *id = GetObjectID(&s->header);
    s->width = width, s->height = height, s->frames = frames;
    s->transparentColour = transparentColour;
    // The record takes over the caller's frame pointers, which FreeFrames later frees; the
    // caller's arrays themselves are not kept.
    for (int32_t i = 0; i < frames; ++i) {
        s->bitmaps[i] = bitmaps ? bitmaps[i] : nullptr;
        s->masks[i] = masks ? masks[i] : nullptr;
        s->alphas[i] = alphas ? alphas[i] : nullptr;
        if (s->raw) s->raw[i] = raw[i];
    }
    AddObject(&g_sprites, &s->header);
    Enter(s);
    if (out) *out = s;
    return 0;
}

extern "C" int AddSpriteLink(cxObjectID *id, cxSprite *const *members, int32_t count, cxSprite **out) {
    if (out) *out = nullptr;
    if (count < 1) return ERR_MISSINGPARAMTR;
    int64_t frames = 0;
    for (int32_t i = 0; i < count; ++i) {
        // A link of links is refused, so GetSpriteFrame needs only one level of delegation.
        if (members[i]->group) return ERR_SPRITELINK;
        if (members[i]->width != members[0]->width || members[i]->height != members[0]->height)
            return ERR_WRONGSPRITESIZE;
        // Frame counts are summed in 64 bits, so members of 3 and 5 frames give 8, and an
        // overflowing total fails with ERR_MEM.
        frames += members[i]->frames;
    }
    if (frames > INT32_MAX) return ERR_MEM;
    auto *s = static_cast<cxSprite *>(calloc(1, sizeof(cxSprite)));
    // The extra entry stays null and ends the group for HasMember, GetSpriteFrame and
    // CopySpriteRecord.
    auto **group = static_cast<cxSprite **>(calloc(size_t(count) + 1, sizeof(cxSprite *)));
    if (!s || !group) {
        free(s), free(group);
        return ERR_MEM;
    }
    // Only the member pointers are copied: the link does not own its members, and FreeFrames frees
    // just this array.
    memcpy(group, members, size_t(count) * sizeof(cxSprite *));
    const bool automatic = id->pointer != nullptr;
    InitObjectHeader(&s->header, CX_OBJ_SPRITE, automatic ? 0 : id->number, automatic);
    if (automatic) *id = GetObjectID(&s->header);
    s->width = members[0]->width, s->height = members[0]->height;
    s->frames = int32_t(frames);
    s->transparentColour = -1;
    s->group = group;
    AddObject(&g_sprites, &s->header);
    Enter(s);
    if (out) *out = s;
    return 0;
}

extern "C" int CopySpriteRecord(lua_State *L, const cxSprite *src, cxObjectID newId, cxSprite **out) {
    *out = nullptr;
    cxObjectData *data = nullptr;
    // The object data is copied first and freed again if any later step fails.
    if (int err = CopyObjectDataList(L, src->header.data, &data)) return err;
    cxSprite *copy = nullptr;
    int err = 0;
    if (src->group) {
        int32_t count = 0;
        while (src->group[count]) ++count;
        // A copied link shares its members with the source.
        err = AddSpriteLink(&newId, src->group, count, &copy);
    } else {
        const int32_t n = src->frames;
        cxBitmap **b = NewArray<cxBitmap>(n), **m = NewArray<cxBitmap>(n), **a = NewArray<cxBitmap>(n);
        uint32_t **raw = src->raw ? NewArray<uint32_t>(n) : nullptr;
        err = (!b || !m || !a || (src->raw && !raw)) ? ERR_MEM : 0;
        // Bytes per raw frame are width × height × 4; for 10 × 20 that is 800.
        const size_t bytes = size_t(src->width) * size_t(src->height) * sizeof(uint32_t);
        for (int32_t i = 0; !err && i < n; ++i) {
            if (src->raw && src->raw[i]) {
                if (!(raw[i] = static_cast<uint32_t *>(malloc(bytes)))) err = ERR_MEM;
                else memcpy(raw[i], src->raw[i], bytes);
            }
            if (!err && src->masks[i] && !src->bitmaps[i]) {
                err = ERR_BITMAP;  // a mask without its bitmap never happens; refuse it all the same
            } else if (!err && src->bitmaps[i]) {
                // A new mask and a new alpha channel are made only where the source frame has
                // them.
                err = ConvertBitmapFx(src->bitmaps[i], src->masks[i], src->alphas[i], 0, 0, src->width, src->height,
                                      &b[i], src->masks[i] ? &m[i] : nullptr, src->alphas[i] ? &a[i] : nullptr);
            } else if (!err && src->alphas[i]) {
                if (!(a[i] = CopyAlphaChannel(src->alphas[i], src->width, src->height))) err = ERR_ALLOCALPHA;
            }
        }
        if (!err) err = AddSpriteRecord(&newId, n, src->width, src->height, b, m, a, raw, src->transparentColour, &copy);
        // On failure the frames made so far are freed. The arrays are freed in every case because
        // AddSpriteRecord copies the pointers into arrays of its own.
        if (err) {
            for (int32_t i = 0; i < n; ++i) {
                if (b) FreeBitmap(b[i]);
                if (m) FreeMask(m[i]);
                if (a) FreeAlphaChannel(a[i]);
                if (raw) free(raw[i]);
            }
        }
        free(b), free(m), free(a), free(raw);
    }
    if (err) {
        FreeObjectDataList(L, data);
        return err;
    }
    copy->header.data = data;
    *out = copy;
    return 0;
}

// Walks every sprite, so the cost grows with the length of the list.
extern "C" int IsSpriteLinked(const cxSprite *sprite) {
    for (cxSprite *s = GetFirstSprite(); s; s = Next(s))
        if (HasMember(s, sprite)) return 1;
    return 0;
}

extern "C" int FreeSpriteByID(lua_State *L, cxObjectID id, int reportNotFound) {
    cxSprite *s = nullptr;
    // When reportNotFound is 0, a missing sprite is a silent success, but a locked one is always
    // reported.
    if (int err = FindSprite(L, id, &s, CX_FINDSPRITE_WRITE)) return (reportNotFound || err == ERR_LOCKEDOBJ) ? err : 0;
    // The links that hold it go with it; a locked one keeps everything.
    for (cxSprite *l = GetFirstSprite(); l; l = Next(l))
        if (HasMember(l, s) && l->locked) return ERR_LOCKEDOBJ;
    // The sprite leaves the screens first, then each link holding it is taken off and destroyed;
    // next is saved before Destroy frees the link.
    TakeOffScreens(L, s);
    for (cxSprite *l = GetFirstSprite(); l;) {
        cxSprite *next = Next(l);
        if (HasMember(l, s)) {
            TakeOffScreens(L, l);
            Destroy(L, l);
        }
        l = next;
    }
    Destroy(L, s);
    return 0;
}

extern "C" void FreeAllSprites(lua_State *L) {
    // Nodes still pointing at sprites go first (BGPics freed later keep none).
    ForEachBGPic([](cxBGPic *b) {
        auto **link = reinterpret_cast<cxSpriteDrawNode **>(&b->onScreen);
        while (cxSpriteDrawNode *n = *link) {
            // Only sprite nodes are removed; entries of other owners, which have no sprite, stay
            // on the list.
            if (n->sprite) {
                *link = n->next;
                free(n);
            } else {
                link = &n->next;
            }
        }
        ForgetSpriteIndex(b);
    });
    while (cxSprite *s = GetFirstSprite()) Destroy(L, s);
}

extern "C" int GetSpriteFrame(cxSprite *s, int32_t index, cxBitmap **bitmap, cxBitmap **mask, cxBitmap **alpha) {
    *bitmap = *mask = *alpha = nullptr;
    if (index < 0 || index >= s->frames) return ERR_ANIMFRAME;
    // A link index walks the members in order: with members of 3 and 5 frames, index 4 becomes
    // frame 1 of the second member.
    if (s->group) {
        for (cxSprite **m = s->group; *m; ++m) {
            if (index < (*m)->frames) return GetSpriteFrame(*m, index, bitmap, mask, alpha);
            index -= (*m)->frames;
        }
        return ERR_ANIMFRAME;
    }
    // A missing bitmap triggers realization on demand; if the frame still has none, the call fails
    // with ERR_BITMAP.
    if (!s->bitmaps[index]) {
        if (int err = Realize(s)) return err;
        if (!s->bitmaps[index]) return ERR_BITMAP;
    }
    *bitmap = s->bitmaps[index], *mask = s->masks[index], *alpha = s->alphas[index];
    return 0;
}

extern "C" int GetSpriteFrameSpans(cxSprite *s, int32_t index, cxBitmap **bitmap, cxBitmap **mask, cxBitmap **alpha,
                                   const cxMaskSpans **spans) {
    *spans = nullptr;
    if (s->group) {
        *bitmap = *mask = *alpha = nullptr;
        if (index < 0 || index >= s->frames) return ERR_ANIMFRAME;
        for (cxSprite **m = s->group; *m; ++m) {
            if (index < (*m)->frames) return GetSpriteFrameSpans(*m, index, bitmap, mask, alpha, spans);
            index -= (*m)->frames;
        }
        return ERR_ANIMFRAME;
    }
    if (int err = GetSpriteFrame(s, index, bitmap, mask, alpha)) return err;
    // A frame without a mask succeeds with null spans, and so does a failed allocation of the
    // spans array.
    if (!*mask) return 0;
    if (!s->spans && !(s->spans = NewArray<cxMaskSpans>(s->frames))) return 0;
    // Spans are built the first time a frame is asked for and cached until ForgetSpriteSpans.
    if (!s->spans[index]) s->spans[index] = MakeMaskSpans(*mask, s->width, s->height);
    *spans = s->spans[index];
    return 0;
}

extern "C" void ForgetSpriteSpans(cxSprite *s) {
    if (!s->spans) return;
    // A link never builds per-frame spans, so its loop is skipped.
    for (int32_t i = 0; !s->group && i < s->frames; ++i) FreeMaskSpans(s->spans[i]);
    free(s->spans);
    s->spans = nullptr;
}

// Stops at the first sprite that fails; sprites already realized keep their bitmaps.
extern "C" int RealizePendingSprites(lua_State *) {
    for (cxSprite *s = GetFirstSprite(); s; s = Next(s))
        if (int err = Realize(s)) return err;
    return 0;
}
