// What an anim-loader plug-in answers, from the input: the size, frame
// count and alpha OpenAnim tells, which frames LoadFrame gives (their
// pixels, alpha and transparent pen) or refuses, and the delays. The
// player loads anims and sprites through it (in memory and from disk),
// reads, copies, scales, shows and saves their frames. Every anim it
// opened and every frame it gave must be given back by the end of a run.
//
// Input: a 16-bit length and the open's answers, a 16-bit length and the
// frames' answers, then the commands' steps.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>

#include "engine/plugins/plugin_registry.h"
#include "images/anims/anim.h"
#include "tests/media/fuzz/fuzz_display.h"

namespace {

struct FakeAnim {
    cxfuzz::Answers frames;
    cxAnimInfo info{};
};

cxfuzz::Answers g_open;
const uint8_t *g_frames = nullptr;
size_t g_framesSize = 0;
std::atomic<int> g_liveAnims{0}, g_liveFrames{0};

void *Open(const char *, cxAnimInfo *info) {
    cxfuzz::Answers &a = g_open;
    if (a.Empty() || a.Pick(16) == 0) return nullptr;
    auto *an = new FakeAnim;
    an->frames.Reset(g_frames, g_framesSize);
    info->width = a.Bit() ? int32_t(a.U8() % 48) + 1 : a.Size(16);
    info->height = a.Bit() ? int32_t(a.U8() % 48) + 1 : a.Size(16);
    // Frame counts stay under 2^16: the frame builder sizes its arrays at
    // the count told before it reads a frame; counts past what frames can
    // be held are refused (AHugeFrameCountFailsBeforeSizingAnything), and
    // those just under would spend each run sizing arrays.
    info->frames = a.Bit() ? int32_t(a.U8() % 8) : a.Size(4) % 65536;
    info->hasAlpha = a.Pick(3) == 0 ? int32_t(a.U32()) : int32_t(a.Pick(2));
    an->info = *info;
    g_liveAnims++;
    return an;
}

void Close(void *h) {
    delete static_cast<FakeAnim *>(h);
    g_liveAnims--;
}

// Frames are width x height words of the size told at the open (the
// interface has no other size); pictures too large for a run are refused.
uint32_t *LoadFrame(void *h, int frame, cxAnimFrameRequest *r) {
    auto *an = static_cast<FakeAnim *>(h);
    cxfuzz::Answers &a = an->frames;
    if (frame < 0 || a.Pick(10) == 0) return nullptr;
    const cxAnimInfo &i = an->info;
    if (i.width < 1 || i.height < 1 || int64_t(i.width) * i.height > (int64_t{1} << 20)) return nullptr;
    const size_t n = size_t(i.width) * size_t(i.height);
    auto *px = static_cast<uint32_t *>(malloc(n * 4));
    if (!px) return nullptr;
    const uint32_t base = a.U32(), step = a.U32();
    for (size_t k = 0; k < n; ++k) px[k] = base + uint32_t(k) * step;
    r->hasTransparency = a.Pick(3) == 0 ? int32_t(a.U8()) : 0;
    g_liveFrames++;
    return px;
}

void FreeFrame(uint32_t *px) {
    if (!px) return;
    free(px);
    g_liveFrames--;
}

int Delay(void *h, int) {
    cxfuzz::Answers &a = static_cast<FakeAnim *>(h)->frames;
    return a.Bit() ? int(a.U8()) * 10 : int(a.U32());
}

cxPlugin *Plugin() {
    static cxPlugin p = [] {
        cxPlugin q{};
        q.capabilities = CX_CAP_ANIMLOADER;
        q.name = q.moduleName = "fuzzanim";
        q.tag = CX_PLUGIN_RECORD_TAG;
        q.OpenAnim = Open;
        q.LoadFrame = LoadFrame;
        q.FreeFrame = FreeFrame;
        q.GetFrameDelay = Delay;
        q.CloseAnim = Close;
        return q;
    }();
    return &p;
}

void Field(lua_State *L, const char *key, double v) {
    lua_pushstring(L, key);
    lua_pushnumber(L, v);
    lua_settable(L, -3);
}

// LoadAnim's (or LoadSprite's) options: the loader, and flags from the
// input.
void PushLoadOptions(lua_State *L, cxfuzz::Answers &d) {
    lua_newtable(L);
    lua_pushstring(L, "loader");
    lua_pushstring(L, "fuzzanim");
    lua_settable(L, -3);
    const uint8_t f = d.U8();
    if (f & 1) Field(L, "fromdisk", 1);
    if (f & 2) Field(L, "loadalpha", 1);
    if (f & 4) Field(L, "loadtransparency", 1);
    if (f & 8) Field(L, "transparency", d.U32() & 0xFFFFFF);
    if (f & 16) Field(L, "deinterlace", d.Pick(3));
    if (f & 32) Field(L, "skiploopframes", 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    lua_State *L = cxfuzz::DisplayState(false);
    static const bool once = [] {
        AddCapabilityEntry(Plugin(), CX_CAP_ANIMLOADER);
        return true;
    }();
    (void)once;
    cxfuzz::Sections s{data, size};
    const uint8_t *open = nullptr, *steps = nullptr;
    size_t openSize = 0, stepsSize = 0;
    s.Next(&open, &openSize);
    s.Next(&g_frames, &g_framesSize);
    s.Next(&steps, &stepsSize, true);
    g_open.Reset(open, openSize);
    cxfuzz::Answers d(steps, stepsSize);
    const std::string saved = cxfuzz::ScratchPath("anim");

    for (int step = 0; step < 12 && !d.Empty(); ++step) {
        const double id = 1 + d.Pick(2);
        switch (d.Pick(12)) {
        case 0:
        case 1:
            cxfuzz::Call(L, "LoadAnim", [&] {
                lua_pushnumber(L, id);
                lua_pushstring(L, "fuzz:anim");
                PushLoadOptions(L, d);
            });
            break;
        case 2:
            cxfuzz::Call(L, "IsAnim", [&] {
                lua_pushstring(L, "fuzz:anim");
                PushLoadOptions(L, d);
            });
            break;
        case 3:
            cxfuzz::Call(L, "GetAnimFrame", [&] {
                lua_pushnumber(L, 9);
                lua_pushnumber(L, id);
                lua_pushnumber(L, int(d.U8()) - 8);
            });
            cxfuzz::Call(L, "FreeBrush", [&] { lua_pushnumber(L, 9); });
            break;
        case 4:
            cxfuzz::Call(L, "CopyAnim", [&] {
                lua_pushnumber(L, 3 - id);
                lua_pushnumber(L, id);
            });
            break;
        case 5:
            cxfuzz::Call(L, "ScaleAnim", [&] {
                lua_pushnumber(L, id);
                lua_pushnumber(L, int(d.U8() % 80) - 8);
                lua_pushnumber(L, int(d.U8() % 60) - 8);
            });
            break;
        case 6:
            cxfuzz::Call(L, "DisplayAnimFrame", [&] {
                lua_pushnumber(L, id);
                lua_pushnumber(L, int(d.U8()) - 128);
                lua_pushnumber(L, int(d.U8()) - 128);
                lua_pushnumber(L, int(d.U8()) - 8);
            });
            break;
        case 7:
            cxfuzz::Call(L, "SaveAnim", [&] {
                lua_pushnumber(L, id);
                lua_pushstring(L, saved.c_str());
                lua_pushnumber(L, d.Pick(2));  // GIF or AVI
            });
            break;
        case 8:
            cxfuzz::Call(L, "LoadAnimFrame", [&] {
                lua_pushnumber(L, id);
                lua_pushnumber(L, int(d.U8()) - 8);
                lua_pushstring(L, "fuzz:anim");
                PushLoadOptions(L, d);
            });
            break;
        case 9:
            cxfuzz::Call(L, "ModifyAnimFrames", [&] {
                lua_pushnumber(L, id);
                lua_pushnumber(L, int(d.U8() % 8) - 2);
                lua_pushnumber(L, int(d.U8() % 8) - 2);
            });
            break;
        case 10:
            cxfuzz::Call(L, "SetAnimFrameDelay", [&] {
                lua_pushnumber(L, id);
                lua_pushnumber(L, int(d.U8() % 8) - 2);
                lua_pushnumber(L, double(d.U32()));
            });
            break;
        default: cxfuzz::Call(L, "FreeAnim", [&] { lua_pushnumber(L, id); }); break;
        }
    }
    FreeAnimObjects();
    unlink(saved.c_str());
    if (g_liveAnims.load() != 0 || g_liveFrames.load() != 0) {
        fprintf(stderr, "loader records not given back: %d anims, %d frames\n", g_liveAnims.load(),
                g_liveFrames.load());
        abort();
    }
    return 0;
}
