// The loader LoadAnim, LoadSprite and PlayAnimDisk share: anim files
// through the readers, still images (cut into frames or whole) through the
// image loader, and the image cache while declared objects load.
#include <string.h>

#include "engine/runtime/runtime.h"
#include "errors/errors.h"
#include "graphics/images/image_cache.h"
#include "images/core/picture_load.h"
#include "media/anim/anim_internal.h"

namespace {

// The cache word of an entry (shared with brushes): the kind in the low
// byte, 0x100 when the pixels carry alpha.
constexpr uint32_t kCachedAlpha = 0x100;

// Looks the name up in the image cache and, on a hit, rebuilds a picture-load record from the
// entry. It takes the size and row length, reads the alpha flag from bit 0x100 of the cache word
// and the brush kind from its low byte. The transparent colour is reset to -1, which the caller
// overwrites with the option's value. Returns false on a miss, on a lookup error or on a null
// image.
bool TakeCached(const char *name, cxPictureLoad *pic) {
    int32_t w = 0, h = 0;
    uint32_t rowLength = 0, word = 0;
    cxImageHandle *image = nullptr;
    if (FindCachedImage(name, 0, &w, &h, &rowLength, &image, nullptr, &word) != 0 || !image) return false;
    *pic = cxPictureLoad{};
    pic->image = image;
    pic->width = w;
    pic->height = h;
    pic->rowLength = int32_t(rowLength);
    pic->transparentColour = -1;
    pic->hasAlpha = (word & kCachedAlpha) ? 1 : 0;
    pic->brushKind = word & 0xFF;
    return true;
}

}  // namespace

// Reads the kernel's preloading tag. It is nonzero while declared objects load, before any display
// exists.
extern "C" int IsAnimPreloading(lua_State *L) {
    int on = 0;
    GetKernelTags(L, CX_KTAG_PRELOADING, &on, CX_KTAG_END);
    return on != 0;
}

// Zeroes every option, then sets transparentColour to -1. That is the "no transparent colour"
// value LoadAnimCore's checks compare against.
extern "C" void InitAnimLoadOptions(cxAnimLoadOptions *o) {
    memset(o, 0, sizeof *o);
    o->transparentColour = -1;
}

// A missing, out-of-range or nil argument leaves the options as they are. A plain number is taken
// as the transparent colour. A table is read field by field, and each absent field keeps its
// earlier value.
extern "C" void ReadAnimLoadOptions(lua_State *L, int index, cxAnimLoadOptions *o) {
    if (index <= 0 || index > lua_gettop(L) || lua_isnil(L, index)) return;
    if (!lua_istable(L, index)) {
        // Goes through int64 and uint32 so a colour above 0x7FFFFFFF keeps its bit pattern in the
        // signed field; 0xFF000000 becomes -16777216.
        o->transparentColour = int32_t(uint32_t(int64_t(luaL_checknumber(L, index))));
        return;
    }
    uint32_t colour = 0;
    if (GetTableBool(L, index, "transparency", &colour, nullptr)) o->transparentColour = int32_t(colour);
    GetTableTruth(L, index, "loadalpha", &o->loadAlpha, nullptr);
    GetTableTruth(L, index, "loadtransparency", &o->loadTransparency, nullptr);
    GetTableInt(L, index, "x", &o->x, nullptr);
    GetTableInt(L, index, "y", &o->y, nullptr);
    GetTableInt(L, index, "width", &o->width, nullptr);
    GetTableInt(L, index, "height", &o->height, nullptr);
    GetTableInt(L, index, "fpr", &o->framesPerRow, nullptr);
    GetTableInt(L, index, "frames", &o->frames, nullptr);
    GetTableTruth(L, index, "fromdisk", &o->fromDisk, nullptr);
    GetTableTruth(L, index, "skiploopframes", &o->skipLoopFrames, nullptr);
    GetTableInt(L, index, "deinterlace", &o->deinterlace, nullptr);
    GetTableString(L, index, "loader", o->loaders, sizeof o->loaders, nullptr);
    GetTableString(L, index, "adapter", o->adapters, sizeof o->adapters, nullptr);
    GetTableString(L, index, "cache", o->cache, sizeof o->cache, nullptr);
    GetTableString(L, index, "cachedload", o->cachedLoad, sizeof o->cachedLoad, nullptr);
    GetTableTruth(L, index, "cachealpha", &o->cacheAlpha, nullptr);
    // Loading alpha always turns caching alpha off, whatever the table said.
    if (o->loadAlpha) o->cacheAlpha = 0;
}

// Validates the option combinations and frees an existing anim under the id when that applies. It
// then gets pixels from the image cache, an anim reader or the picture loader, and has BuildFrames
// make the object. *out receives the anim only on success and never for sprites. Every failure
// after the status line ends the progress line.
extern "C" int LoadAnimCore(lua_State *L, int kind, cxObjectID *id, const char *file, const cxAnimLoadOptions *o,
                            cxAnim **out) {
    if (out) *out = nullptr;
    // Alpha, loaded transparency and an explicit colour are three transparency sources; at most
    // one may be set.
    if (o->loadAlpha && o->loadTransparency) return ERR_WRONGUSAGE;
    if (o->loadAlpha && o->transparentColour != -1) return ERR_MASKNALPHA;
    if (o->loadTransparency && o->transparentColour != -1) return ERR_WRONGUSAGE;
    if (o->frames && o->fromDisk) return ERR_WRONGUSAGE;
    // Only ids without a pointer first free what the list holds under that id; sprites never do.
    if (!id->pointer && kind != CX_LOAD_SPRITE) {
        if (int err = FreeAnimByID(L, *id, 0)) return err;
    }
    PrintStatusMessage(GetMessageText(kind == CX_LOAD_SPRITE ? CX_MSG_LOADING_SPRITE : CX_MSG_LOADING_ANIM), file, 1);

    const bool preloading = IsAnimPreloading(L) != 0;
    const bool disk = kind == CX_LOAD_DISKANIM || (kind == CX_LOAD_ANIM && o->fromDisk);
    cxAnimReader *reader = nullptr;
    int w = 0, h = 0, frames = 0, hasAlpha = 0;
    cxPlugin *loader = nullptr;
    cxPictureLoad pic{};
    bool haveStill = false;
    // While preloading, a named cachedload entry replaces reading the file; the cached picture
    // then takes the caller's transparent colour.
    if (preloading && o->cachedLoad[0] && TakeCached(o->cachedLoad, &pic)) {
        haveStill = true;
        pic.transparentColour = o->transparentColour;
    } else {
        int err = OpenAnimFile(file, o->loaders, o->adapters, o->deinterlace, o->loadTransparency, &reader, &w, &h,
                               &frames, &hasAlpha, &loader);
        if (err == ERR_OPENANIM2) {
            // Not an anim: a still image, cut into frames or whole.
            err = LoadPicture(file, o->loaders, o->adapters, o->loadTransparency, o->transparentColour, &pic);
            // The picture loader's own "not a picture" error becomes the anim error, with the file
            // name as detail. A file neither reader knows therefore gives one error.
            if (err == ERR_LOADPICTURE2) {
                SetErrorDetail(file);
                err = ERR_OPENANIM2;
            }
            haveStill = err == 0;
        }
        if (err) {
            // A failed load ends its progress line: what follows starts a line.
            EndProgressLine();
            return err;
        }
    }
    int err = 0;
    if (reader) {
        // With skiploopframes, an IFF anim drops its last two frames, which needs at least 3 so
        // one remains. For example, 10 frames become 8.
        if (o->skipLoopFrames && IsIFFAnimReader(reader)) {
            if (frames < 3) err = ERR_WRONGUSAGE;
            else frames -= 2;
        }
        if (!err && o->loadAlpha && !hasAlpha) {
            SetErrorDetail(file);
            err = ERR_NOALPHA;
        }
    } else if (haveStill && preloading && o->cache[0] && !o->cachedLoad[0]) {
        const uint32_t word = pic.brushKind | (pic.hasAlpha ? kCachedAlpha : 0u);
        err = AddCachedImage(o->cache, pic.width, pic.height, uint32_t(pic.rowLength), pic.image, nullptr, word);
    }

    cxFrameBuildRequest r{};
    r.newId = id;
    r.sourceKind = reader ? CX_FRAMES_FROM_ANIM : CX_FRAMES_FROM_IMAGE;
    r.targetKind = kind == CX_LOAD_SPRITE ? CX_FRAMES_TO_SPRITE : CX_FRAMES_TO_ANIM;
    // Cutting applies only to still images with positive width and height; otherwise each anim
    // frame, or the whole picture, is one frame.
    r.cutMode = (!reader && o->width > 0 && o->height > 0) ? CX_FRAMES_CUT : CX_FRAMES_WHOLE;
    r.transparentColour = o->transparentColour;
    r.loadAlpha = uint32_t(o->loadAlpha);
    r.loadTransparency = uint32_t(o->loadTransparency);
    r.deinterlace = o->deinterlace;
    r.file = file;
    r.loader = loader;
    memcpy(r.loaders, o->loaders, sizeof r.loaders);
    memcpy(r.adapters, o->adapters, sizeof r.adapters);
    if (reader) {
        r.reader = reader;
        r.frameWidth = w, r.frameHeight = h, r.frames = frames;
        // Sprites are never disk-based. In-memory anims loaded while preloading get their bitmaps
        // later.
        r.diskBased = disk && kind != CX_LOAD_SPRITE;
        r.deferBitmaps = preloading && !r.diskBased;
    } else {
        r.image = pic.image;
        r.imageRowLength = pic.rowLength;
        r.imageMaskFromAlpha = pic.maskFromAlpha;
        r.imageHasAlpha = pic.hasAlpha;
        // For the cached path this is the option's colour, set when the entry was taken.
        r.transparentColour = pic.transparentColour;
        r.sourceWidth = pic.width, r.sourceHeight = pic.height;
        r.frameWidth = o->width, r.frameHeight = o->height;
        r.frames = o->frames, r.framesPerRow = o->framesPerRow;
        r.x = o->x, r.y = o->y;
    }
    if (!err) err = BuildFrames(L, &r);
    // The record keeps the reader when it reads frames later; else it goes.
    CloseAnimReader(static_cast<cxAnimReader *>(r.reader));
    if (haveStill) FreePictureLoad(&pic);
    if (err) {
        EndProgressLine();
        return err;
    }
    if (r.result && kind != CX_LOAD_SPRITE) {
        auto *a = static_cast<cxAnim *>(r.result);
        // The anim record keeps the plug-in that loaded it as an integer; it is null for built-in
        // readers and stills.
        a->loader = uintptr_t(loader);
        if (out) *out = a;
    }
    PrintDoneMessage();
    return 0;
}
