#include "layers/render/collision.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "display/display_record.h"
#include "engine/runtime/runtime.h"
#include "errors/error_codes.h"
#include "images/brushes/brush.h"
#include "images/sprites/sprite.h"
#include "layers/core/async_draw.h"
#include "layers/render/compositor.h"
#include "layers/render/layer_image.h"
#include "layers/core/layer_list.h"

namespace {


// A locked mask, alpha channel or clip shape for the scan. Left unset
// until LockPlane fills it: clearing the unused ones cost more than the
// rest of a small test's set-up.
struct Plane {
    const uint8_t *pixels;
    int32_t bytesPerRow, width, height;
    int32_t originX, originY; // screen position of the plane's (0, 0)
    bool bits;                // a mask (else alpha bytes)
    cxOsBitmapLock lock;
};

[[gnu::always_inline]] inline bool LockPlane(const cxBitmap *bm, bool bits, int32_t originX, int32_t originY, Plane *p) {
    if (!LockBitmap(bm, CX_LOCK_SOURCE, &p->lock)) {
        UnlockBitmap(&p->lock);
        return false;
    }
    p->pixels = p->lock.pixels;
    p->bytesPerRow = int32_t(p->lock.rowLength);
    p->width = std::min(bm->width, bits ? p->bytesPerRow * 8 : p->bytesPerRow);
    p->height = std::min(bm->height, p->lock.height);
    p->originX = originX, p->originY = originY;
    p->bits = bits;
    return true;
}

inline uint64_t Load64BE(const uint8_t *p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// A byte of a row, 0 beyond its end.
inline uint32_t ByteAt(const uint8_t *r, int64_t i, int32_t bytes) { return i >= 0 && i < bytes ? r[i] : 0u; }

// 64 mask bits from column c0 (>= 0) on, most significant first; bits
// beyond the row's bytes are 0.
inline uint64_t MaskWord(const uint8_t *r, int64_t c0, int32_t bytes) {
    const int64_t byte = c0 >> 3;
    const int s = int(c0 & 7);
    uint64_t w;
    if (byte + 8 <= bytes) {
        w = Load64BE(r + byte);
    } else {
        w = 0;
        for (int i = 0; i < 8; ++i) w = (w << 8) | ByteAt(r, byte + i, bytes);
    }
    if (s) w = (w << s) | (ByteAt(r, byte + 8, bytes) >> (8 - s));
    return w;
}

// The visibility of count pixels of a plane's row from column col, as bits
// from the most significant bit of words[0] on, ANDed into words. Pixels
// outside the plane are invisible.
void AndRow(const Plane &p, int32_t row, int64_t col, int32_t count, uint64_t *words) {
    const int32_t n = (count + 63) / 64;
    if (row < 0 || row >= p.height) {
        std::fill_n(words, n, 0);
        return;
    }
    const uint8_t *r = p.pixels + size_t(row) * size_t(p.bytesPerRow);
    // The part of the run inside the plane; outside it is cleared.
    const int64_t first = std::max<int64_t>(col, 0), last = std::min<int64_t>(col + count, p.width);
    if (first >= last) {
        std::fill_n(words, n, 0);
        return;
    }
    for (int32_t k = 0; k < n; ++k) {
        const int64_t c0 = col + int64_t(k) * 64;
        uint64_t w = 0;
        if (p.bits) {
            if (c0 >= 0) w = MaskWord(r, c0, p.bytesPerRow);
            else if (c0 > -64) w = MaskWord(r, 0, p.bytesPerRow) >> (-c0);
        } else if (c0 >= 0 && c0 + 64 <= p.width) {
            const uint8_t *a = r + c0;
            for (int j = 0; j < 64; ++j) w |= uint64_t(a[j] != 0) << (63 - j);
        } else {
            for (int j = 0; j < 64; ++j) {
                const int64_t c = c0 + j;
                if (c >= first && c < last && r[c]) w |= uint64_t(1) << (63 - j);
            }
        }
        // Only the columns inside the plane count.
        if (first > c0) w &= first - c0 >= 64 ? 0 : ~uint64_t(0) >> (first - c0);
        if (last < c0 + 64) w &= last <= c0 ? 0 : ~uint64_t(0) << (64 - (last - c0));
        words[k] &= w;
    }
}

struct Side {
    Plane planes[3];
    int count = 0;
    ~Side() {
        for (int i = 0; i < count; ++i) UnlockBitmap(&planes[i].lock);
    }
};

// The planes of an object; false when one cannot be read (it then counts
// as invisible).
[[gnu::always_inline]] inline bool Planes(const cxCollisionObject *o, Side *s) {
    const int32_t ox = o->x - o->offsetX, oy = o->y - o->offsetY;
    if (o->mask && !LockPlane(o->mask, true, ox, oy, &s->planes[s->count++])) return false;
    if (o->alpha && !LockPlane(o->alpha, false, ox, oy, &s->planes[s->count++])) return false;
    if (o->clip && o->clip->shape && !LockPlane(o->clip->shape, true, o->clip->x, o->clip->y, &s->planes[s->count++]))
        return false;
    return true;
}

// True when the rectangle lies inside the plane.
bool Covers(const Plane &p, int32_t x, int32_t y, int32_t w, int32_t h) {
    const int64_t c = int64_t(x) - p.originX, r = int64_t(y) - p.originY;
    return c >= 0 && r >= 0 && c + w <= p.width && r + h <= p.height;
}

// 16 bytes as one value; GCC and Clang map it to a vector register where
// there is one (SSE2 on x86-64) and to pairs of words elsewhere.
typedef uint64_t Bytes16 __attribute__((vector_size(16)));

inline Bytes16 Load16(const uint8_t *p) {
    Bytes16 v;
    memcpy(&v, p, 16);
    return v;
}

// Whether n bytes of two masks share a set bit. The ANDs of 64 bytes are
// ORed together and tested once: a branch for every 64 bytes rather than
// for every word.
bool BytesMeet(const uint8_t *a, const uint8_t *b, size_t n) {
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const Bytes16 both = (Load16(a + i) & Load16(b + i)) | (Load16(a + i + 16) & Load16(b + i + 16)) |
                             (Load16(a + i + 32) & Load16(b + i + 32)) | (Load16(a + i + 48) & Load16(b + i + 48));
        if (both[0] | both[1]) return true;
    }
    uint64_t rest = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t u, v;
        memcpy(&u, a + i, 8);
        memcpy(&v, b + i, 8);
        rest |= u & v;
    }
    for (; i < n; ++i) rest |= a[i] & b[i];
    return rest != 0;
}

// A shift of s bits (1 to 7) across a run of mask bytes: in every byte,
// the bits that stay its own after << s, and after >> (8 - s).
struct Shift {
    int s;
    uint64_t high, low;
    explicit Shift(int bits)
        : s(bits), high(0x0101010101010101u * ((0xFFu << bits) & 0xFFu)), low(0x0101010101010101u * (0xFFu >> (8 - bits))) {}
};

// The shifts below move each byte's bits into the byte after it in memory.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "mask words are read little-endian");

// BytesMeet where the second mask's bytes start s bits into its row's
// bytes: its byte i is then (b[i] << s) | (b[i + 1] >> (8 - s)), made 16
// at a time from two loads a byte apart, shifted as words and masked back
// into bytes. b has n + 1 bytes.
bool ShiftedBytesMeet(const uint8_t *a, const uint8_t *b, size_t n, const Shift &sh) {
    const int s = sh.s;
    const Bytes16 high = {sh.high, sh.high}, low = {sh.low, sh.low};
    const auto meet16 = [&](size_t j) {
        return Load16(a + j) & (((Load16(b + j) << s) & high) | ((Load16(b + j + 1) >> (8 - s)) & low));
    };
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const Bytes16 both = meet16(i) | meet16(i + 16) | meet16(i + 32) | meet16(i + 48);
        if (both[0] | both[1]) return true;
    }
    for (; i + 16 <= n; i += 16) {
        const Bytes16 both = meet16(i);
        if (both[0] | both[1]) return true;
    }
    uint64_t rest = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t u, v, v1;
        memcpy(&u, a + i, 8);
        memcpy(&v, b + i, 8);
        memcpy(&v1, b + i + 1, 8);
        rest |= u & (((v << s) & sh.high) | ((v1 >> (8 - s)) & sh.low));
    }
    for (; i < n; ++i) rest |= a[i] & ((uint32_t(b[i]) << s) | (b[i + 1] >> (8 - s)));
    return rest != 0;
}

// Two masks alone that both cover the overlap. Everything but the rows'
// starts is worked out once, before the rows.
int MaskAgainstMask(const Plane &pa, const Plane &pb, int32_t x, int32_t y, int32_t w, int32_t h) {
    const Plane *a = &pa, *b = &pb;
    int64_t ca = int64_t(x) - a->originX, cb = int64_t(x) - b->originX;
    // Both runs are moved left by the first one's bit within its byte,
    // with those bits left out: the first then starts on a byte. The one
    // moved is the one that can move that far.
    if (cb < (ca & 7)) std::swap(a, b), std::swap(ca, cb);
    const int sa = int(ca & 7);
    ca -= sa, cb -= sa;
    const int64_t bits = int64_t(w) + sa;
    const size_t strideA = size_t(a->bytesPerRow), strideB = size_t(b->bytesPerRow);
    const uint8_t *ra = a->pixels + size_t(int64_t(y) - a->originY) * strideA + size_t(ca >> 3);
    const uint8_t *rb = b->pixels + size_t(int64_t(y) - b->originY) * strideB + size_t(cb >> 3);
    const int s = int(cb & 7);
    if (s == 0) {
        // Both on the same bit of a byte: whole bytes, with the bits
        // before the run in the first byte and after it in the last left
        // out.
        size_t lo = 0, hi = size_t(bits >> 3);
        uint32_t head = 0, tail = bits & 7 ? (0xFF00u >> (bits & 7)) & 0xFFu : 0;
        if (sa) head = 0xFFu >> sa, lo = 1;
        if (sa && hi == 0) head &= tail, tail = 0, lo = 0;
        const size_t whole = hi - lo;
        // Rows that lie end to end in both masks are one run.
        if (!head && !tail && whole == strideA && whole == strideB) return BytesMeet(ra, rb, whole * size_t(h));
        for (int32_t row = 0; row < h; ++row, ra += strideA, rb += strideB) {
            if (ra[0] & rb[0] & head) return 1;
            if (BytesMeet(ra + lo, rb + lo, whole)) return 1;
            if (tail && (ra[hi] & rb[hi] & tail)) return 1;
        }
        return 0;
    }
    // The second run is s bits into its bytes. Wide rows: its bytes are
    // made 16 at a time; its first and last, with the bits outside the run
    // left out, one at a time (the byte after the last may lie beyond its
    // row: 0 there).
    const size_t bytes = size_t((bits + 7) >> 3);
    if (bytes >= 64) {
        const size_t restB = size_t(b->bytesPerRow - (cb >> 3));
        const uint32_t head = 0xFFu >> sa, tail = bits & 7 ? (0xFF00u >> (bits & 7)) & 0xFFu : 0xFFu;
        const auto shifted = [&](const uint8_t *r, size_t i) {
            return (uint32_t(r[i]) << s | (i + 1 < restB ? r[i + 1] : 0u) >> (8 - s)) & 0xFFu;
        };
        const Shift sh(s);
        for (int32_t row = 0; row < h; ++row, ra += strideA, rb += strideB) {
            if (ra[0] & shifted(rb, 0) & head) return 1;
            if (ShiftedBytesMeet(ra + 1, rb + 1, bytes - 2, sh)) return 1;
            if (ra[bytes - 1] & shifted(rb, bytes - 1) & tail) return 1;
        }
        return 0;
    }
    // Narrower rows, where the bytes' set-up would cost more than it
    // saves: each of the second run's words is made of two big-endian
    // words of its row, shifted once. The first word (bits before the run
    // left out), the last (bits after it left out) and words that would
    // read beyond either row come from MaskWord, which stops at the row's
    // end; the words between are ANDed four at a time with one test.
    const int64_t n = (bits + 63) / 64;
    const int32_t restA = int32_t(int64_t(a->bytesPerRow) - (ca >> 3)), restB = int32_t(int64_t(b->bytesPerRow) - (cb >> 3));
    const int64_t inner = std::min<int64_t>({n - 1, restA / 8, restB / 8 - 1});
    const uint64_t head = ~uint64_t(0) >> sa;
    const uint64_t tail = bits % 64 ? ~uint64_t(0) << (64 - bits % 64) : ~uint64_t(0);
    const auto edge = [&](const uint8_t *pa, const uint8_t *pb, int64_t k) {
        return MaskWord(pa, 64 * k, restA) & MaskWord(pb, s + 64 * k, restB);
    };
    for (int32_t row = 0; row < h; ++row, ra += strideA, rb += strideB) {
        if (edge(ra, rb, 0) & head & (n == 1 ? tail : ~uint64_t(0))) return 1;
        int64_t k = 1;
        if (k < inner) {
            uint64_t next = Load64BE(rb + 8);
            const auto word = [&](int64_t j) {
                const uint64_t cur = next;
                next = Load64BE(rb + 8 * j + 8);
                return Load64BE(ra + 8 * j) & ((cur << s) | (next >> (64 - s)));
            };
            for (; k + 4 <= inner; k += 4) {
                uint64_t both = word(k);
                both |= word(k + 1);
                both |= word(k + 2);
                both |= word(k + 3);
                if (both) return 1;
            }
            for (; k < inner; ++k)
                if (word(k)) return 1;
        }
        for (; k < n; ++k)
            if (edge(ra, rb, k) & (k == n - 1 ? tail : ~uint64_t(0))) return 1;
    }
    return 0;
}

}  // namespace

extern "C" int TestMaskCollision(const cxCollisionObject *a, const cxCollisionObject *b) {
    int32_t x, y, w, h;
    if (!IntersectRects(a->x, a->y, a->width, a->height, b->x, b->y, b->width, b->height, &x, &y, &w, &h)) return 0;
    const bool aPlain = !a->mask && !a->alpha && !(a->clip && a->clip->shape);
    const bool bPlain = !b->mask && !b->alpha && !(b->clip && b->clip->shape);
    if (aPlain && bPlain) return 1;
    Side sa, sb;
    if (!Planes(a, &sa) || !Planes(b, &sb)) return 0;
    if (sa.count == 1 && sb.count == 1 && sa.planes[0].bits && sb.planes[0].bits && Covers(sa.planes[0], x, y, w, h) &&
        Covers(sb.planes[0], x, y, w, h))
        return MaskAgainstMask(sa.planes[0], sb.planes[0], x, y, w, h);
    const int32_t n = (w + 63) / 64;
    // Rows of up to 4,096 pixels need no allocation.
    uint64_t small[2][64];
    std::vector<uint64_t> large;
    uint64_t *wa = small[0], *wb = small[1];
    if (n > 64) {
        large.resize(size_t(n) * 2);
        wa = large.data(), wb = large.data() + n;
    }
    const uint64_t tail = (w % 64) ? ~uint64_t(0) << (64 - w % 64) : ~uint64_t(0);
    for (int32_t row = 0; row < h; ++row) {
        const int32_t py = y + row;
        std::fill_n(wa, n, ~uint64_t(0));
        std::fill_n(wb, n, ~uint64_t(0));
        wa[n - 1] &= tail;
        for (int i = 0; i < sa.count; ++i) {
            const Plane &p = sa.planes[i];
            AndRow(p, py - p.originY, int64_t(x) - p.originX, w, wa);
        }
        for (int i = 0; i < sb.count; ++i) {
            const Plane &p = sb.planes[i];
            AndRow(p, py - p.originY, int64_t(x) - p.originX, w, wb);
        }
        for (int32_t k = 0; k < n; ++k)
            if (wa[k] & wb[k]) return 1;
    }
    return 0;
}


extern "C" int GetLayerCollisionObject(lua_State *L, cxLayer *layer, cxCollisionObject *out) {
    *out = cxCollisionObject{};
    if (layer->type == CX_LAYER_NOOBJECT) return ERR_WRONGUSAGE;
    cxLayerState *s = layer->display;
    cxLayerShown img{};
    if (int err = GetLayerImage(L, layer, s, 1, 1, &img)) return err;
    out->x = s->drawX, out->y = s->drawY, out->width = s->width, out->height = s->height;
    out->mask = img.mask, out->alpha = img.alpha;
    out->offsetX = img.srcX, out->offsetY = img.srcY;
    if (s->clip) {
        int32_t shiftX = 0, shiftY = 0;
        if (!ClipRectToRegion(s->clip, &out->x, &out->y, &shiftX, &shiftY, &out->width, &out->height))
            out->width = out->height = 0;
        out->offsetX += shiftX, out->offsetY += shiftY;
        out->clip = s->clip;
    }
    return 0;
}

extern "C" int IsLayerBehindAnimated(const cxLayer *first, const cxLayer *layer) {
    const cxLayerState *t = layer->display;
    for (const cxLayer *l = first; l && l != layer; l = NextLayer(l)) {
        if (l->hidden || l->suppressed || !IsAsyncDrawObject(l)) continue;
        const cxLayerState *s = l->display;
        if (RectsOverlapWH(s->drawX, s->drawY, s->width, s->height, t->drawX, t->drawY, t->width, t->height)) return 1;
    }
    return 0;
}

namespace {

// A number truncated and saturated; NaN and the infinities make the whole
// call wrong usage (noted in *bad).
int32_t Int(lua_State *L, int index, bool *bad) {
    const double v = luaL_checknumber(L, index);
    if (!std::isfinite(v)) {
        *bad = true;
        return 0;
    }
    const double t = std::trunc(v);
    return t >= 2147483647.0 ? INT32_MAX : t <= -2147483648.0 ? INT32_MIN : int32_t(t);
}

int BrushObject(lua_State *L, int index, int32_t x, int32_t y, cxCollisionObject *o) {
    cxObjectID id;
    GetObjectIDArg(&id, L, index);
    cxBrush *b = nullptr;
    if (int err = FindBrush(L, id, &b, CX_FIND_HARDWARE)) return err;
    *o = cxCollisionObject{x, y, b->width, b->height, b->mask, b->alpha, 0, 0, nullptr};
    return 0;
}

int SpriteObject(lua_State *L, int index, cxCollisionObject *o) {
    cxObjectID id;
    GetObjectIDArg(&id, L, index);
    // The frame its on-screen node shows.
    cxSprite *s = nullptr;
    if (int err = FindSprite(L, id, &s, 0)) return err;
    cxSpriteDrawNode *n = nullptr;
    if (int err = FindOnScreenSprite(id, &n, nullptr)) return err;
    cxBitmap *b = nullptr, *m = nullptr, *a = nullptr;
    if (int err = GetSpriteFrame(s, n->frame - 1, &b, &m, &a)) return err;
    *o = cxCollisionObject{n->x, n->y, n->width, n->height, m, a, 0, 0, nullptr};
    return 0;
}

int LayerObject(lua_State *L, int index, const cxBGPic *bgpic, cxCollisionObject *o) {
    int32_t pos = 0;
    if (int err = FindLayer(L, index, bgpic, &pos)) return err;
    cxLayer *layer = GetLayerByPos(bgpic, pos);
    if (!layer) return ERR_LAYERRANGE;
    return GetLayerCollisionObject(L, layer, o);
}

cxCollisionObject Box(int32_t x, int32_t y, int32_t w, int32_t h) {
    return cxCollisionObject{x, y, w, h, nullptr, nullptr, 0, 0, nullptr};
}

// The layer kinds need layers on but take any output.
int LayersOn(const cxBGPic **bgpic) {
    const cxDisplay *d = GetCurrentDisplay();
    if (!d || !d->layersOn) return ERR_NOLAYERS;
    *bgpic = GetDisplayLayerBGPic(d);
    return *bgpic ? 0 : ERR_NOLAYERS;
}

}  // namespace

extern "C" int CmdCollision(lua_State *L) {
    CheckArgCount(L, 3, 9, 0, 0);
    bool bad = false;
    auto Int = [&](lua_State *l, int index) { return ::Int(l, index, &bad); };
    const int32_t kind = Int(L, 1);
    cxCollisionObject a{}, b{};
    const cxBGPic *bgpic = nullptr;
    switch (kind) {
    case CX_COLLIDE_BRUSH: {
        const int32_t x1 = Int(L, 3), y1 = Int(L, 4), x2 = Int(L, 6), y2 = Int(L, 7);
        if (int err = BrushObject(L, 2, x1, y1, &a)) return err;
        if (int err = BrushObject(L, 5, x2, y2, &b)) return err;
        break;
    }
    case CX_COLLIDE_BOX:
        a = Box(Int(L, 2), Int(L, 3), Int(L, 4), Int(L, 5));
        b = Box(Int(L, 6), Int(L, 7), Int(L, 8), Int(L, 9));
        if (bad) return ERR_WRONGUSAGE;
        lua_pushnumber(L, RectsOverlapWH(a.x, a.y, a.width, a.height, b.x, b.y, b.width, b.height));
        return 1;
    case CX_COLLIDE_LAYER:
        luaL_checkany(L, 3);
        if (int err = LayersOn(&bgpic)) return err;
        if (int err = LayerObject(L, 2, bgpic, &a)) return err;
        if (int err = LayerObject(L, 3, bgpic, &b)) return err;
        break;
    case CX_COLLIDE_SPRITE:
        luaL_checkany(L, 3);
        if (int err = SpriteObject(L, 2, &a)) return err;
        if (int err = SpriteObject(L, 3, &b)) return err;
        break;
    case CX_COLLIDE_BRUSH_VS_BOX: {
        const int32_t x = Int(L, 3), y = Int(L, 4);
        b = Box(Int(L, 5), Int(L, 6), Int(L, 7), Int(L, 8));
        if (int err = BrushObject(L, 2, x, y, &a)) return err;
        break;
    }
    case CX_COLLIDE_LAYER_VS_BOX:
        b = Box(Int(L, 3), Int(L, 4), Int(L, 5), Int(L, 6));
        if (int err = LayersOn(&bgpic)) return err;
        if (int err = LayerObject(L, 2, bgpic, &a)) return err;
        break;
    case CX_COLLIDE_SPRITE_VS_BOX:
        b = Box(Int(L, 3), Int(L, 4), Int(L, 5), Int(L, 6));
        if (int err = SpriteObject(L, 2, &a)) return err;
        break;
    case CX_COLLIDE_SPRITE_VS_BRUSH: {
        const int32_t x = Int(L, 4), y = Int(L, 5);
        if (int err = SpriteObject(L, 2, &a)) return err;
        if (int err = BrushObject(L, 3, x, y, &b)) return err;
        break;
    }
    default: return ERR_WRONGUSAGE;
    }
    if (bad) return ERR_WRONGUSAGE;
    lua_pushnumber(L, TestMaskCollision(&a, &b));
    return 1;
}
