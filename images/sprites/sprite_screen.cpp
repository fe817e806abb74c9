// The on-screen list of each BGPic: showing, moving and removing sprites,
// the refresh's sprite pass and the boxes they cover.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>
#include <vector>

#include "display/display_record.h"
#include "display/present.h"
#include "errors/error_codes.h"
#include "errors/errors.h"
#include "graphics/blit/blit.h"
#include "graphics/blit/opaque_spans.h"
#include "graphics/geometry/geometry.h"
#include "images/bgpics/bgpic.h"
#include "images/core/layer_use.h"
#include "images/core/render_target.h"
#include "images/sprites/sprite.h"

namespace {

cxSpriteDrawNode **Head(const cxBGPic *b) {
    return reinterpret_cast<cxSpriteDrawNode **>(const_cast<void **>(&b->onScreen));
}

// Boxes as x, y, width, height; sums in 64 bits.
bool Meets(int64_t x1, int64_t y1, int64_t w1, int64_t h1, int64_t x2, int64_t y2, int64_t w2, int64_t h2) {
    return x1 < x2 + w2 && x2 < x1 + w1 && y1 < y2 + h2 && y2 < y1 + h1;
}

bool SameID(cxObjectID a, cxObjectID b) { return a.number == b.number && a.pointer == b.pointer; }

int32_t Sat(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

struct Box {
    int32_t x = 0, y = 0, w = 0, h = 0;
    void Add(int32_t bx, int32_t by, int32_t bw, int32_t bh) {
        if (bw <= 0 || bh <= 0) return;
        if (w <= 0 || h <= 0) {
            x = bx, y = by, w = bw, h = bh;
            return;
        }
        const int64_t l = std::min<int64_t>(x, bx), t = std::min<int64_t>(y, by);
        const int64_t r = std::max<int64_t>(int64_t(x) + w, int64_t(bx) + bw);
        const int64_t b = std::max<int64_t>(int64_t(y) + h, int64_t(by) + bh);
        x = Sat(l), y = Sat(t), w = Sat(r - l), h = Sat(b - t);
    }
};

cxBGPic *ShownBGPic(const cxDisplay *d) { return d ? d->bgpic : nullptr; }

// The index of a BGPic's list: its sprite nodes in list order with their
// boxes packed side by side, so that a command finds a sprite's node, and a
// repaint the sprites that meet a box, without walking the nodes; and the
// first entry of another owner (those follow every sprite). Made again from
// the list after any change but a move or a sprite shown on top.
struct Slot {
    int32_t x, y, w, h;
    cxSprite *sprite;
    cxSpriteDrawNode *node;
};

// A slot's box by its edges (right and bottom saturated), packed for the
// scan of a repaint.
struct Edges {
    int32_t left, top, right, bottom;
};

Edges EdgesOf(int32_t x, int32_t y, int32_t w, int32_t h) { return Edges{x, y, Sat(int64_t(x) + w), Sat(int64_t(y) + h)}; }

// The cells of a BGPic's sprites: squares of 64 pixels, folded every 32
// cells each way (far places share cells; the boxes are tested anyway). A
// box looks only at the sprites listed in its cells, not at every sprite.
constexpr int kCellShift = 6;
constexpr int32_t kGridSide = 32;
// A box spanning more cells than this either way is listed among the wide
// ones (looked at by every search) instead of in its cells.
constexpr int64_t kMaxCellSpan = 8;

struct CellRange {
    int32_t c0, r0, c1, r1;  // first and last cell each way (arithmetic shifts)
    bool wide, empty;
};

CellRange CellsOf(const Edges &e) {
    CellRange c{e.left >> kCellShift, e.top >> kCellShift, int32_t((int64_t(e.right) - 1) >> kCellShift),
                int32_t((int64_t(e.bottom) - 1) >> kCellShift), false, e.right <= e.left || e.bottom <= e.top};
    c.wide = !c.empty && (int64_t(c.c1) - c.c0 >= kMaxCellSpan || int64_t(c.r1) - c.r0 >= kMaxCellSpan);
    return c;
}

bool SameCells(const CellRange &a, const CellRange &b) {
    return a.empty == b.empty && a.wide == b.wide && a.c0 == b.c0 && a.r0 == b.r0 && a.c1 == b.c1 && a.r1 == b.r1;
}

size_t CellIndex(int32_t c, int32_t r) { return size_t(uint32_t(r) % kGridSide) * kGridSide + uint32_t(c) % kGridSide; }

// Calls f(cell) for each cell of a range that is neither empty nor wide
// (at most kMaxCellSpan each way: no cell comes twice).
template <class F>
void ForCells(const CellRange &c, F &&f) {
    for (int64_t r = c.r0; r <= c.r1; ++r)
        for (int64_t k = c.c0; k <= c.c1; ++k) f(CellIndex(int32_t(k), int32_t(r)));
}

void Drop(std::vector<uint32_t> &v, uint32_t slot) {
    auto it = std::find(v.begin(), v.end(), slot);
    if (it == v.end()) return;
    *it = v.back();
    v.pop_back();
}

struct SpriteIndex {
    std::vector<Slot> slots;
    std::vector<Edges> edges;  // the slots' boxes
    std::vector<uint32_t> met;  // scratch: the slots a box meets
    std::vector<std::vector<uint32_t>> cells;  // kGridSide squared: the slots listed in each
    std::vector<uint32_t> wide;  // slots too large for cells
    std::vector<uint32_t> seen;  // per slot: the search that last looked at it
    uint32_t search = 0;
    cxSpriteDrawNode *owners = nullptr;
    bool stale = true;

    // The slot listed where its box lies (may throw bad_alloc).
    void Place(uint32_t i) {
        const CellRange c = CellsOf(edges[i]);
        if (c.empty) return;
        if (c.wide) return wide.push_back(i);
        if (cells.empty()) cells.resize(size_t(kGridSide) * kGridSide);
        ForCells(c, [&](size_t k) { cells[k].push_back(i); });
    }
    void Unplace(uint32_t i) {
        const CellRange c = CellsOf(edges[i]);
        if (c.empty) return;
        if (c.wide) return Drop(wide, i);
        if (!cells.empty()) ForCells(c, [&](size_t k) { Drop(cells[k], i); });
    }
    void Clear() {
        for (uint32_t i = 0; i < edges.size(); ++i) Unplace(i);
        wide.clear();
        slots.clear(), edges.clear(), met.clear(), seen.clear();
        owners = nullptr;
    }
    void Add(cxSpriteDrawNode *n) {
        slots.push_back(Slot{n->x, n->y, n->width, n->height, n->sprite, n});
        edges.push_back(EdgesOf(n->x, n->y, n->width, n->height));
        met.push_back(0);
        seen.push_back(0);
        try {
            Place(uint32_t(slots.size() - 1));
        } catch (...) {
            // Listed nowhere: the index is made again when next used.
            stale = true;
            throw;
        }
    }
    void Move(size_t i, int32_t x, int32_t y) {
        Slot &sl = slots[i];
        sl.x = x, sl.y = y;
        const Edges e = EdgesOf(x, y, sl.w, sl.h);
        // A move of a pixel or two mostly stays in its cells.
        if (SameCells(CellsOf(edges[i]), CellsOf(e))) {
            edges[i] = e;
            return;
        }
        Unplace(uint32_t(i));
        edges[i] = e;
        try {
            Place(uint32_t(i));
        } catch (const std::bad_alloc &) {
            stale = true;
        }
    }
    // The slots whose boxes meet (x0, y0)-(x1, y1) (x1, y1 past the box,
    // inside the picture), in list order: their count in met.
    size_t Meeting(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        const Edges box{x0, y0, x1, y1};
        const CellRange c = CellsOf(box);
        if (c.empty) return 0;
        size_t n = 0;
        const Edges *e = edges.data();
        uint32_t *out = met.data();
        const auto meets = [&](uint32_t i) {
            return (e[i].left < x1) & (x0 < e[i].right) & (e[i].top < y1) & (y0 < e[i].bottom);
        };
        if (c.wide || cells.empty()) {
            // A large box: every slot, without branches (which boxes meet is
            // no pattern a predictor learns).
            for (uint32_t i = 0, count = uint32_t(edges.size()); i < count; ++i) {
                out[n] = i;
                n += size_t(meets(i));
            }
            return n;
        }
        if (++search == 0) {
            std::fill(seen.begin(), seen.end(), 0u);
            search = 1;
        }
        const auto look = [&](uint32_t i) {
            if (seen[i] == search) return;
            seen[i] = search;
            out[n] = i;
            n += size_t(meets(i));
        };
        ForCells(c, [&](size_t k) {
            for (uint32_t i : cells[k]) look(i);
        });
        for (uint32_t i : wide) look(i);
        std::sort(out, out + n);
        return n;
    }
};

// The BGPic's index, up to date; null when there is no memory for it (the
// callers walk the list then).
SpriteIndex *IndexOf(const cxBGPic *b) {
    auto *ix = static_cast<SpriteIndex *>(b->spriteIndex);
    if (!ix) {
        ix = new (std::nothrow) SpriteIndex;
        if (!ix) return nullptr;
        const_cast<cxBGPic *>(b)->spriteIndex = ix;
    }
    if (!ix->stale) return ix;
    ix->Clear();
    try {
        for (cxSpriteDrawNode *n = *Head(b); n; n = n->next) {
            if (!n->sprite) {
                if (n->owner && !ix->owners) ix->owners = n;
                continue;
            }
            ix->Add(n);
        }
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    ix->stale = false;
    return ix;
}

void MarkStale(const cxBGPic *b) {
    if (auto *ix = static_cast<SpriteIndex *>(b->spriteIndex)) ix->stale = true;
}

// The slot of a sprite's node in the index, or -1.
int32_t SlotOf(SpriteIndex *ix, cxSprite *s) {
    const size_t n = ix->slots.size();
    if (s->place < n && ix->slots[s->place].sprite == s) return int32_t(s->place);
    for (size_t i = 0; i < n; ++i)
        if (ix->slots[i].sprite == s) {
            s->place = uint32_t(i);
            return int32_t(i);
        }
    return -1;
}

// Calls f(node, x, y, width, height) for each entry of the list in order:
// the sprites' boxes from the index, the owners' from their nodes.
template <class F>
void ForEachEntry(const cxBGPic *b, F &&f) {
    if (!*Head(b)) return;  // nothing shown: no index is made
    if (const SpriteIndex *ix = IndexOf(b)) {
        for (const Slot &sl : ix->slots) f(sl.node, sl.x, sl.y, sl.w, sl.h);
        for (cxSpriteDrawNode *n = ix->owners; n; n = n->next)
            if (!n->sprite) f(n, n->x, n->y, n->width, n->height);
        return;
    }
    for (cxSpriteDrawNode *n = *Head(b); n; n = n->next) f(n, n->x, n->y, n->width, n->height);
}

// The node of a sprite in a list, and its index among the sprite nodes.
cxSpriteDrawNode *NodeOf(const cxBGPic *b, cxObjectID id, int32_t *index) {
    int32_t i = 0;
    for (cxSpriteDrawNode *n = *Head(b); n; n = n->next) {
        if (!n->sprite) continue;
        if (n->id.number == id.number && n->id.pointer == id.pointer) {
            if (index) *index = i;
            return n;
        }
        ++i;
    }
    return nullptr;
}

int NotOnScreen(cxObjectID id) {
    if (id.pointer) return ERR_SPRITEONSCREEN2;
    SetErrorNumber(id.number);
    return ERR_SPRITEONSCREEN;
}

void Unlink(cxBGPic *b, cxSpriteDrawNode *node) {
    MarkStale(b);
    for (cxSpriteDrawNode **link = Head(b); *link; link = &(*link)->next)
        if (*link == node) {
            *link = node->next;
            return;
        }
}

// A sprite node goes before the first owner's entry, else at the end; at
// a sprite index it goes before the sprite node of that index.
void Insert(cxBGPic *b, cxSpriteDrawNode *node, int32_t index) {
    // On top of the sprites (a sprite shown) the index grows by one.
    auto *ix = static_cast<SpriteIndex *>(b->spriteIndex);
    if (ix && !ix->stale && index < 0) {
        try {
            ix->Add(node);
        } catch (const std::bad_alloc &) {
            ix->stale = true;
        }
    } else {
        MarkStale(b);
    }
    cxSpriteDrawNode **link = Head(b);
    int32_t i = 0;
    while (*link && !(*link)->owner && (index < 0 || i < index)) {
        link = &(*link)->next;
        ++i;
    }
    node->next = *link;
    *link = node;
}

int32_t CountSpriteNodes(const cxBGPic *b) {
    int32_t n = 0;
    for (cxSpriteDrawNode *e = *Head(b); e; e = e->next) n += e->sprite != nullptr;
    return n;
}

// A frame's bitmaps into the rectangle of dst.
void DrawNode(lua_State *L, cxSpriteDrawNode *n, cxBitmap *dst, int32_t x, int32_t y, int32_t w, int32_t h) {
    const int64_t l = std::max<int64_t>({n->x, x, 0}), t = std::max<int64_t>({n->y, y, 0});
    const int64_t r = std::min<int64_t>({int64_t(n->x) + n->width, int64_t(x) + w, dst->width});
    const int64_t b = std::min<int64_t>({int64_t(n->y) + n->height, int64_t(y) + h, dst->height});
    if (r <= l || b <= t) return;
    if (n->owner) {
        if (n->drawOwner) n->drawOwner(L, n, dst, int32_t(l), int32_t(t), int32_t(r - l), int32_t(b - t));
        return;
    }
    cxBitmap *bm = nullptr, *mask = nullptr, *alpha = nullptr;
    if (GetSpriteFrame(n->sprite, n->frame - 1, &bm, &mask, &alpha) || !bm) return;
    const int32_t sx = int32_t(l - n->x), sy = int32_t(t - n->y), cw = int32_t(r - l), ch = int32_t(b - t);
    if (mask) BltBitmapMask(bm, sx, sy, dst, int32_t(l), int32_t(t), cw, ch, mask);
    else if (alpha) BltBitmapAlpha(bm, sx, sy, dst, int32_t(l), int32_t(t), cw, ch, alpha);
    else BltBitmap(bm, sx, sy, dst, int32_t(l), int32_t(t), cw, ch);
}

}  // namespace

extern "C" void RepaintDisplayRect(lua_State *L, cxDisplay *d, int32_t x, int32_t y, int32_t w, int32_t h) {
    const cxLayerHooks *hooks = GetLayerHooks();
    if (d && w > 0 && h > 0 && hooks->redrawDisplayRect) hooks->redrawDisplayRect(L, d, x, y, w, h);
}

extern "C" int CheckSpriteOutput(cxDisplay **out) {
    cxDisplay *d = GetCurrentDisplay();
    if (out) *out = d;
    if (!d) {
        SetErrorNumber(0);
        return ERR_FINDDISPLAY;
    }
    if (int err = RefuseRedirectedOutput(d)) return err;
    const cxLayerHooks *hooks = GetLayerHooks();
    if (d->layersOn || (d->bgpic && hooks->countLayers && hooks->countLayers(d->bgpic) > 0)) return ERR_LAYERSOFF;
    if (!d->bgpic) return ERR_WRONGUSAGE;
    return 0;
}

extern "C" cxSpriteDrawNode *GetSpriteDrawList(const cxBGPic *b) { return b ? *Head(b) : nullptr; }

extern "C" int FindOnScreenSprite(cxObjectID id, cxSpriteDrawNode **node, int32_t *index) {
    if (node) *node = nullptr;
    const cxDisplay *d = GetCurrentDisplay();
    if (!d) {
        SetErrorNumber(0);
        return ERR_FINDDISPLAY;
    }
    const cxBGPic *b = ShownBGPic(d);
    cxSpriteDrawNode *n = nullptr;
    // The sprite of the ID, then its slot; the list is walked only when
    // there is no index.
    SpriteIndex *ix = b ? IndexOf(b) : nullptr;
    if (ix) {
        cxSprite *s = nullptr;
        if (FindSprite(nullptr, id, &s, 0) == 0) {
            const int32_t slot = SlotOf(ix, s);
            if (slot >= 0 && SameID(ix->slots[size_t(slot)].node->id, id)) {
                n = ix->slots[size_t(slot)].node;
                if (index) *index = slot;
            }
        }
    }
    if (!n && b) n = NodeOf(b, id, index);
    if (!n) return NotOnScreen(id);
    if (node) *node = n;
    return 0;
}

extern "C" int AddSpriteDrawNode(cxBGPic *b, cxObjectID id, int32_t x, int32_t y, int32_t w, int32_t h, void *owner,
                                 cxSpriteDrawNode **out) {
    if (out) *out = nullptr;
    auto *n = static_cast<cxSpriteDrawNode *>(calloc(1, sizeof(cxSpriteDrawNode)));
    if (!n) return ERR_MEM;
    n->id = id;
    n->x = x, n->y = y, n->width = w, n->height = h;
    n->frame = 1;
    n->owner = owner;
    MarkStale(b);
    cxSpriteDrawNode **link = Head(b);
    while (*link) link = &(*link)->next;
    *link = n;
    if (out) *out = n;
    return 0;
}

extern "C" void RemoveOwnerDrawNodes(cxBGPic *b, const void *owner) {
    MarkStale(b);
    cxSpriteDrawNode **link = Head(b);
    while (cxSpriteDrawNode *n = *link) {
        if (owner && n->owner == owner) {
            *link = n->next;
            free(n);
        } else {
            link = &n->next;
        }
    }
}

extern "C" void FreeSpriteDrawNodes(cxBGPic *b) {
    cxSpriteDrawNode **head = Head(b);
    while (cxSpriteDrawNode *n = *head) {
        *head = n->next;
        free(n);
    }
    delete static_cast<SpriteIndex *>(b->spriteIndex);
    b->spriteIndex = nullptr;
}

extern "C" void ForgetSpriteIndex(cxBGPic *b) {
    if (b) MarkStale(b);
}

extern "C" int CountSprites(const cxBGPic *b) { return b ? int(CountSpriteNodes(b)) : 0; }

extern "C" int RectOverlapsSprites(const cxBGPic *b, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!b || w <= 0 || h <= 0) return 0;
    bool any = false;
    ForEachEntry(b, [&](cxSpriteDrawNode *n, int32_t nx, int32_t ny, int32_t nw, int32_t nh) {
        if (!any && Meets(nx, ny, nw, nh, x, y, w, h) && n->mark != -1) any = true;
    });
    return any;
}

extern "C" void DrawSprites(lua_State *L, const cxBGPic *b, cxBitmap *dst, int32_t x, int32_t y, int32_t w, int32_t h,
                            int markedOnly) {
    if (!b || !dst || w <= 0 || h <= 0) return;
    const int64_t right = int64_t(x) + w, bottom = int64_t(y) + h;
    ForEachEntry(b, [&](cxSpriteDrawNode *n, int32_t nx, int32_t ny, int32_t nw, int32_t nh) {
        // Most entries lie elsewhere: a cheap test first.
        if (nx >= right || ny >= bottom || int64_t(nx) + nw <= x || int64_t(ny) + nh <= y) return;
        if (n->mark == -1 || (markedOnly && n->mark == 0)) return;
        DrawNode(L, n, dst, x, y, w, h);
    });
}

extern "C" void DrawSpritesInBoxes(lua_State *L, const cxBGPic *b, cxBitmap *dst, const int32_t *boxes,
                                   uint32_t count) {
    if (!b || !dst || !boxes || !count) return;
    // A repaint of a box or two (a sprite's move) walks the list once.
    if (count <= 4) {
        ForEachEntry(b, [&](cxSpriteDrawNode *n, int32_t nx, int32_t ny, int32_t nw, int32_t nh) {
            for (uint32_t i = 0; i < count; ++i) {
                const int32_t *bx = boxes + 4 * size_t(i);
                if (Meets(nx, ny, nw, nh, bx[0], bx[1], bx[2], bx[3]) && n->mark != -1)
                    DrawNode(L, n, dst, bx[0], bx[1], bx[2], bx[3]);
            }
        });
        return;
    }
    // The boxes by rows of 64 pixels: an entry looks only at the boxes of
    // its rows, and draws into a box from the first row they share.
    constexpr int kShift = 6;
    static thread_local std::vector<uint32_t> start, items;
    int64_t bottom = 0;
    for (uint32_t i = 0; i < count; ++i) bottom = std::max<int64_t>(bottom, int64_t(boxes[4 * i + 1]) + boxes[4 * i + 3]);
    bottom = std::min<int64_t>(bottom, dst->height);
    if (bottom <= 0) return;
    const uint32_t rows = uint32_t((bottom - 1) >> kShift) + 1;
    auto rowsOf = [&](int64_t y, int64_t h, uint32_t *r0, uint32_t *r1) {
        const int64_t top = std::max<int64_t>(y, 0), end = std::min<int64_t>(y + h, bottom);
        if (h <= 0 || end <= top) return false;
        *r0 = uint32_t(top >> kShift), *r1 = uint32_t((end - 1) >> kShift);
        return true;
    };
    try {
        start.assign(rows + 1, 0);
        uint32_t r0, r1;
        for (uint32_t i = 0; i < count; ++i)
            if (rowsOf(boxes[4 * i + 1], boxes[4 * i + 3], &r0, &r1))
                for (uint32_t r = r0; r <= r1; ++r) ++start[r + 1];
        for (uint32_t r = 0; r < rows; ++r) start[r + 1] += start[r];
        items.resize(start[rows]);
        std::vector<uint32_t> &fill = items;
        static thread_local std::vector<uint32_t> at;
        at.assign(start.begin(), start.end() - 1);
        for (uint32_t i = 0; i < count; ++i)
            if (rowsOf(boxes[4 * i + 1], boxes[4 * i + 3], &r0, &r1))
                for (uint32_t r = r0; r <= r1; ++r) fill[at[r]++] = i;
    } catch (...) {
        // No room for the rows: box by box.
        for (uint32_t i = 0; i < count; ++i)
            DrawSprites(L, b, dst, boxes[4 * i], boxes[4 * i + 1], boxes[4 * i + 2], boxes[4 * i + 3], 0);
        return;
    }
    ForEachEntry(b, [&](cxSpriteDrawNode *n, int32_t nx, int32_t ny, int32_t nw, int32_t nh) {
        uint32_t n0, n1;
        if (!rowsOf(ny, nh, &n0, &n1) || n->mark == -1) return;
        for (uint32_t r = n0; r <= n1; ++r)
            for (uint32_t j = start[r]; j < start[r + 1]; ++j) {
                const int32_t *bx = boxes + 4 * size_t(items[j]);
                uint32_t b0 = 0, b1 = 0;  // set: a box listed in a row has rows
                rowsOf(bx[1], bx[3], &b0, &b1);
                if (std::max(b0, n0) != r) continue;  // met in an earlier row
                if (!Meets(nx, ny, nw, nh, bx[0], bx[1], bx[2], bx[3])) continue;
                DrawNode(L, n, dst, bx[0], bx[1], bx[2], bx[3]);
            }
    });
}

extern "C" int ComposeSpritesOverBackground(lua_State *, const cxBGPic *b, cxBitmap *dst, const cxBitmap *background,
                                            int32_t x, int32_t y, int32_t w, int32_t h) {
    // Without sprites the plain copy of the background does as well.
    if (!b || !dst || !background || w <= 0 || h <= 0 || !*Head(b)) return 0;
    SpriteIndex *ix = IndexOf(b);
    if (!ix) return 0;
    // Entries of other owners draw themselves: the plain way.
    for (cxSpriteDrawNode *n = ix->owners; n; n = n->next)
        if (Meets(n->x, n->y, n->width, n->height, x, y, w, h) && n->mark != -1) return 0;
    static thread_local std::vector<cxSpanImage> images;
    images.clear();
    const size_t met = ix->Meeting(x, y, Sat(int64_t(x) + w), Sat(int64_t(y) + h));
    // Among many sprites their records are far apart in memory: each step
    // of the way to a frame's pixels is asked for, for every sprite met,
    // before any is read, so that the misses overlap.
    for (size_t i = 0; i < met; ++i) {
        const Slot &sl = ix->slots[ix->met[i]];
        __builtin_prefetch(sl.node);
        __builtin_prefetch(sl.sprite);
    }
    for (size_t i = 0; i < met; ++i) {
        const Slot &sl = ix->slots[ix->met[i]];
        const cxSprite *s = sl.sprite;
        const int32_t f = sl.node->frame - 1;
        if (s->group || f < 0 || f >= s->frames) continue;
        __builtin_prefetch(s->bitmaps + f);
        __builtin_prefetch(s->masks + f);
        if (s->spans) __builtin_prefetch(s->spans + f);
    }
    try {
        for (size_t i = 0; i < met; ++i) {
            cxSpriteDrawNode *n = ix->slots[ix->met[i]].node;
            if (n->mark == -1) continue;
            cxBitmap *bm = nullptr, *mask = nullptr, *alpha = nullptr;
            const cxMaskSpans *spans = nullptr;
            // A frame that cannot be had is not drawn (as DrawNode does).
            if (GetSpriteFrameSpans(n->sprite, n->frame - 1, &bm, &mask, &alpha, &spans) || !bm) continue;
            if (mask ? !spans : alpha != nullptr) return 0;  // blended: the plain way
            __builtin_prefetch(bm);
            __builtin_prefetch(spans);
            images.push_back(cxSpanImage{bm, spans, n->x, n->y, n->width, n->height});
        }
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return ComposeSpanImages(dst, background, x, y, w, h, images.data(), uint32_t(images.size())) == 0;
}

extern "C" void RedrawMarkedSprites(lua_State *L, int32_t mark) {
    cxDisplay *d = GetCurrentDisplay();
    cxBGPic *b = ShownBGPic(d);
    if (!b || mark == 0 || mark == -1) return;
    // The span starts empty: any coordinate of a BGPic is a real one.
    Box span;
    for (cxSpriteDrawNode *n = *Head(b); n; n = n->next)
        if (n->mark == mark) {
            span.Add(n->x, n->y, n->width, n->height);
            n->mark = 0;
        }
    RepaintDisplayRect(L, d, span.x, span.y, span.w, span.h);
}

extern "C" int ShowSprite(lua_State *L, cxObjectID id, int32_t x, int32_t y, int32_t frame) {
    cxDisplay *d = nullptr;
    if (int err = CheckSpriteOutput(&d)) return err;
    cxSprite *s = nullptr;
    if (int err = FindSprite(L, id, &s, 0)) return err;
    if (frame < 0 || frame > s->frames) return ERR_ANIMFRAME;
    cxBGPic *b = ShownBGPic(d);
    x = ResolveSpecialX(x, s->width, d->pictureWidth, 0);
    y = ResolveSpecialY(y, s->height, d->pictureHeight, 0);
    SpriteIndex *ix = IndexOf(b);
    int32_t slot = -1;
    cxSpriteDrawNode *shown = nullptr;
    if (ix) {
        slot = SlotOf(ix, s);
        if (slot >= 0) shown = ix->slots[size_t(slot)].node;
    } else {
        shown = NodeOf(b, id, nullptr);
    }
    if (cxSpriteDrawNode *n = shown) {
        const int32_t next = frame != 0 ? frame : (n->frame >= s->frames ? 1 : n->frame + 1);
        if (next == n->frame && x == n->x && y == n->y) return 0;
        const int32_t ox = n->x, oy = n->y;
        n->frame = next;
        n->x = x, n->y = y;
        if (slot >= 0) ix->Move(size_t(slot), x, y);
        // Repainted at once: the window shows the change when the command
        // returns. Corners inclusive: boxes that share a pixel are
        // repainted as one.
        if (Meets(ox, oy, n->width, n->height, x, y, n->width, n->height)) {
            Box u;
            u.Add(ox, oy, n->width, n->height);
            u.Add(x, y, n->width, n->height);
            RepaintDisplayRect(L, d, u.x, u.y, u.w, u.h);
        } else {
            // Two boxes, sent to the window together.
            HoldDisplayPresents(d, 1);
            RepaintDisplayRect(L, d, ox, oy, n->width, n->height);
            RepaintDisplayRect(L, d, x, y, n->width, n->height);
            HoldDisplayPresents(d, 0);
        }
        return 0;
    }
    cxSpriteDrawNode *n = nullptr;
    auto *node = static_cast<cxSpriteDrawNode *>(calloc(1, sizeof(cxSpriteDrawNode)));
    if (!node) return ERR_MEM;
    n = node;
    n->id = id;
    n->sprite = s;
    n->x = x, n->y = y, n->width = s->width, n->height = s->height;
    n->frame = frame ? frame : 1;
    Insert(b, n, -1);
    RepaintDisplayRect(L, d, x, y, n->width, n->height);
    return 0;
}

extern "C" int RemoveSpriteFromScreen(lua_State *L, cxObjectID id) {
    cxDisplay *d = nullptr;
    if (int err = CheckSpriteOutput(&d)) return err;
    cxSprite *s = nullptr;
    if (int err = FindSprite(L, id, &s, 0)) return err;
    cxSpriteDrawNode *n = nullptr;
    if (int err = FindOnScreenSprite(id, &n, nullptr)) return err;
    Unlink(ShownBGPic(d), n);
    RepaintDisplayRect(L, d, n->x, n->y, n->width, n->height);
    free(n);
    return 0;
}

extern "C" int RemoveAllSpritesFromScreen(lua_State *L, int keep) {
    cxDisplay *d = nullptr;
    if (int err = CheckSpriteOutput(&d)) return err;
    cxBGPic *b = ShownBGPic(d);
    for (cxSpriteDrawNode *n = *Head(b); n; n = n->next)
        if (n->sprite && n->sprite->locked) return ERR_LOCKEDOBJ;
    // keep: what the sprites show stays, drawn into the display's picture.
    if (keep && d->picture)
        for (cxSpriteDrawNode *n = *Head(b); n; n = n->next)
            if (n->sprite && n->mark != -1) DrawNode(L, n, d->picture, 0, 0, d->pictureWidth, d->pictureHeight);
    bool any = false;
    MarkStale(b);
    cxSpriteDrawNode **link = Head(b);
    while (cxSpriteDrawNode *n = *link) {
        if (!n->sprite) {
            link = &n->next;
            continue;
        }
        *link = n->next;
        free(n);
        any = true;
    }
    if (any && !keep) RepaintDisplayRect(L, d, 0, 0, d->pictureWidth, d->pictureHeight);
    return 0;
}

extern "C" int SetSpriteZPosition(lua_State *L, cxObjectID id, int32_t pos) {
    cxDisplay *d = nullptr;
    if (int err = CheckSpriteOutput(&d)) return err;
    cxSprite *s = nullptr;
    if (int err = FindSprite(L, id, &s, 0)) return err;
    cxSpriteDrawNode *n = nullptr;
    int32_t index = 0;
    if (int err = FindOnScreenSprite(id, &n, &index)) return err;
    cxBGPic *b = ShownBGPic(d);
    const int32_t count = CountSpriteNodes(b);
    // 1 the bottom, n index n - 1, 0 the top; its own place or none is no move.
    if (pos < 0 || pos > count || pos - 1 == index || (pos == 0 && index == count - 1)) return ERR_WRONGUSAGE;
    Unlink(b, n);
    Insert(b, n, pos == 0 ? -1 : pos - 1);
    RepaintDisplayRect(L, d, n->x, n->y, n->width, n->height);
    return 0;
}
