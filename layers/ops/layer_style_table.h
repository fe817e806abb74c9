// The keys of a layer's style table, one row each: which layers have it,
// which step of SetLayerStyle's reader reads it, how GetLayerStyle writes
// it, and which of the commit's checks sees it change. A new key is a row
// here and its reading in its step (layer_style_read.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "engine/vm/lua.h"
#include "layers/core/layer.h"

/* A set of layer types: bit t for CX_LAYER_* t (all below 64). */
typedef uint64_t cxStyleTypes;
constexpr cxStyleTypes StyleTypeBit(int32_t type) { return type >= 0 && type < 64 ? cxStyleTypes(1) << type : 0; }

/* The kinds of layers whose keys differ. */
constexpr cxStyleTypes kStyleImage = StyleTypeBit(CX_LAYER_BRUSH) | StyleTypeBit(CX_LAYER_BRUSHPART) |
                                     StyleTypeBit(CX_LAYER_BGPICPART) | StyleTypeBit(CX_LAYER_VIDEO);
constexpr cxStyleTypes kStyleAnim = StyleTypeBit(CX_LAYER_ANIM);
constexpr cxStyleTypes kStyleTextObject = StyleTypeBit(CX_LAYER_TEXTOBJECT);
constexpr cxStyleTypes kStyleText = StyleTypeBit(CX_LAYER_TEXTOUT) | StyleTypeBit(CX_LAYER_PRINT);
constexpr cxStyleTypes kStylePath = StyleTypeBit(CX_LAYER_VECTORPATH);
constexpr cxStyleTypes kStyleBox = StyleTypeBit(CX_LAYER_BOX);
constexpr cxStyleTypes kStyleCircle = StyleTypeBit(CX_LAYER_CIRCLE);
constexpr cxStyleTypes kStyleEllipse = StyleTypeBit(CX_LAYER_ELLIPSE);
constexpr cxStyleTypes kStyleArc = StyleTypeBit(CX_LAYER_ARC);
constexpr cxStyleTypes kStyleLine = StyleTypeBit(CX_LAYER_LINE);
constexpr cxStyleTypes kStylePolygon = StyleTypeBit(CX_LAYER_POLYGON);
constexpr cxStyleTypes kStyleShapes = kStyleBox | kStyleCircle | kStyleEllipse | kStyleArc | kStyleLine | kStylePolygon;
/* Every layer: the kinds above and the placeholder. */
constexpr cxStyleTypes kStyleAll = kStyleImage | kStyleAnim | kStyleTextObject | kStyleText | kStylePath |
                                   kStyleShapes | StyleTypeBit(CX_LAYER_NOOBJECT);
/* Kinds whose content keys come from their content record: without one
   (a layer that lost it) GetLayerStyle writes none of them. */
constexpr cxStyleTypes kStyleOwnContent = kStyleText | kStylePath | kStyleShapes;

/* The steps of SetLayerStyle's reader, in the order they run: a key is
   read by its row's step, after the keys of the steps before. */
enum cxStyleStep : uint8_t {
    kStyleStepType,      /* a change of kind, first: the other keys are those of the new kind */
    kStyleStepContent,   /* what the layer shows, by kind */
    kStyleStepTransform, /* scales, sizes, rotation, matrix */
    kStyleStepSmooth,
    kStyleStepAnchor,
    kStyleStepPlace,     /* translation, then position */
    kStyleStepLook,      /* transparency, filters, tint */
    kStyleStepHidden,
    kStyleStepFrame,     /* shadow and border */
    kStyleStepClip,
    kStyleStepOrder,     /* the place in the list, last */
    kStyleStepCount,
    kStyleStepNone = kStyleStepCount, /* written only: SetLayerStyle takes no such key */
};

/* What a change of a key is to the commit (CommitStyleEdit): a new image
   (content, transform, clip), a new cached look, only a redraw (show), a
   move, or a new place in the list. */
enum : uint32_t {
    kStyleCommitContent = 1u << 0,
    kStyleCommitTransform = 1u << 1,
    kStyleCommitClip = 1u << 2,
    kStyleCommitLook = 1u << 3,
    kStyleCommitShow = 1u << 4,
    kStyleCommitPlace = 1u << 5,
    kStyleCommitOrder = 1u << 6,
    /* The changes that render the layer's image anew. */
    kStyleCommitRender = kStyleCommitContent | kStyleCommitTransform | kStyleCommitClip,
};

/* Row flags. */
enum : uint8_t {
    /* A shape key a layer of another kind must be given to become a shape
       of the row's types. */
    kStyleNeededByShape = 1u << 0,
};

struct cxStyleKey {
    const char *name;
    cxStyleTypes types;
    cxStyleStep step;
    /* GetLayerStyle's value into the table on top of the stack; null:
       SetLayerStyle's only, or written by an earlier row of its group. */
    void (*write)(lua_State *L, const cxLayer *layer);
    uint32_t commit;
    uint8_t flags = 0;
    /* The types SetLayerStyle reads it from, where fewer than it is
       written for (0: all of types); the others take it back unchanged. */
    cxStyleTypes reads = 0;
};

/* The rows, in the order GetLayerStyle writes them (content keys by kind
   first, then the keys every layer has). */
const cxStyleKey *GetStyleKeys(size_t *count);

inline bool StyleKeyApplies(const cxStyleKey &key, int32_t type) { return (key.types & StyleTypeBit(type)) != 0; }
/* True when SetLayerStyle reads the key from a layer of the type. */
inline bool StyleKeyRead(const cxStyleKey &key, int32_t type) {
    return key.step != kStyleStepNone && ((key.reads ? key.reads : key.types) & StyleTypeBit(type)) != 0;
}

/* True when the table at index gives any key read by step for a layer of
   one of the types (the types of a kind: a shape key of another shape
   counts). */
bool AnyStyleKeyGiven(lua_State *L, int table, cxStyleStep step, cxStyleTypes types);

/* True when the table gives every key a layer needs to become a shape of
   the type (kStyleNeededByShape). */
bool HasNeededShapeKeys(lua_State *L, int table, int32_t type);
