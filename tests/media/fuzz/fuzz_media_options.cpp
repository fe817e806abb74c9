// The option tables of the sound, anim, video and layer commands: a table
// built from the input (keys from each command's option names, from every
// command's, or anything; values of every type: numbers small and huge,
// NaN and the infinities, strings, booleans, nested tables) handed to the
// command, on an off-screen display with layers on and the sound on
// alsa-lib's null device. A sample, a music, a brush, an anim, a video
// (the tests' synthetic decoder) and two layers are there to work on.
// Whatever the table holds, a command must answer with its result or its
// error, never crash, hang or leave playback running that it was not told
// to start.
//
// Input: the command's number, then the table's entries.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "display/present.h"
#include "images/anims/anim.h"
#include "layers/core/async_draw.h"
#include "media/sound/sound_internal.h"
#include "media/sound/sound_stream.h"
#include "media/video/video_library.h"
#include "tests/media/fuzz/fuzz_display.h"
#include "tests/media/video/synthetic_decoder.h"

namespace {

using Keys = std::vector<const char *>;

// Each list holds the option names one command, or a family of commands, reads; a table's keys
// come mostly from the list given to Gen, sometimes from any list through AnyKey.
const Keys kLoad = {"loader", "adapter"};
const Keys kPlaySample = {"time", "volume", "panning", "times", "pitch", "channel"};
const Keys kCreateSample = {"source", "offset", "swap"};
const Keys kConvert = {"start", "end", "offset", "loop"};
const Keys kMix = {"pitch", "offset", "threshold", "length", "loop", "scale"};
const Keys kMusic = {"volume", "times", "channel"};
// Used for both LoadAnim and LoadAnimFrame, which are handed the WAVE file rather than an anim.
const Keys kAnimLoad = {"transparency", "loadalpha", "loadtransparency", "x", "y", "width", "height", "fpr",
                        "frames", "fromdisk", "skiploopframes", "deinterlace", "loader", "adapter", "cache",
                        "cachedload", "cachealpha"};
const Keys kAnimSave = {"dither", "colors", "transparency", "optimize", "quality", "fps", "usealpha", "delay", "x",
                        "y"};
const Keys kPlayAnim = {"speed", "times"};
const Keys kVideo = {"uselayer", "channel", "loader", "adapter", "x", "y", "width", "height", "volume"};
const Keys kCreateLayer = {"frames", "alphachannel", "mask", "clear", "color"};
// Used for SetLayerStyle and for DisplayBrush.
const Keys kStyle = {
    "type", "id", "x", "y", "z", "width", "height", "hidden", "transparency", "tint", "tintcolor", "rotate",
    "scalex", "scaley", "smoothscale", "anchorx", "anchory", "transform", "frame", "partx", "party", "partwidth",
    "partheight", "clipregion", "nocliptransform", "color", "fillstyle", "thickness", "linecap", "linejoin",
    "miterlimit", "dashes", "dashoffset", "gradientangle", "gradientbalance", "gradientborder", "gradientcenterx",
    "gradientcentery", "gradientcolors", "gradientendcolor", "gradientstartcolor", "gradientstyle", "texturebrush",
    "texturex", "texturey", "radius", "radiusa", "radiusb", "cornera", "cornerb", "cornerc", "cornerd",
    "startangle", "endangle", "clockwise", "vertices", "numvertices", "x1", "y1", "x2", "y2", "sizex", "sizey",
    "text", "font", "fontsize", "fontstyle", "fontengine", "fontcache", "encoding", "align", "tabs", "leftmargin",
    "rightmargin", "cursorx", "cursory", "formstyle", "formstyleclear", "fontstyleclear", "roundlevel",
    "fillrule", "vectorengine", "topaz", "filters", "clearfilters"};
const Keys kFilter = {"name", "args", "disable", "priority"};
// String values for any option; the first 21 entries, blur through yflip, are also the names
// SetLayerFilter draws.
const Keys kWords = {"blur", "charcoal", "contrast", "edge", "emboss", "gamma", "grayscale", "invert", "modulate",
                     "monochrome", "oilpaint", "pixelate", "quantize", "sepiatone", "sharpen", "solarize", "swirl",
                     "tint", "waterripple", "xflip", "yflip", "pcm", "inbuilt", "native", "fuzz", "synthetic",
                     "50%", "150%", "-5%", "#CENTER", "#LEFT", "#RIGHT", "", "0", "-1", "1e309", "nan", "0x10",
                     "brush", "text", "box", "circle", "polygon", "line", "arc", "ellipse", "layer", "memory",
                     "file", "sample", "music", "1|2", "inbuilt|native"};

// Builds option tables from the answers in a, with keys drawn from keys; it holds both by
// reference, so each case makes it as a temporary inside the call that uses it.
struct Gen {
    cxfuzz::Answers &a;
    const Keys &keys;

    const char *AnyKey() {
        static const Keys *all[] = {&kLoad, &kPlaySample, &kCreateSample, &kConvert, &kMix, &kMusic, &kAnimLoad,
                                    &kAnimSave, &kPlayAnim, &kVideo, &kCreateLayer, &kStyle, &kFilter};
        // The 13 must match the length of all, or the pick would miss lists or index past the
        // array.
        const Keys &k = *all[a.Pick(13)];
        return k[a.Pick(uint32_t(k.size()))];
    }
    void PushKey() {
        // Cases 0 to 5 fall to the default, so most keys are the command's own; one case takes
        // another command's key, one a number or raw bytes.
        switch (a.Pick(8)) {
        case 6: lua_pushstring(L(), AnyKey()); break;
        case 7:
            // Numeric keys from -2 to 253, so the table gets index 0, negative indexes and array
            // slots.
            if (a.Bit()) lua_pushnumber(L(), int(a.U8()) - 2);
            else PushBytes();
            break;
        default: lua_pushstring(L(), keys[a.Pick(uint32_t(keys.size()))]); break;
        }
    }
    void PushBytes() {
        // n must stay within buf's 16 bytes; lua_pushlstring takes exactly n bytes, so zero bytes
        // stay inside the string.
        char buf[16];
        const size_t n = a.Pick(16);
        for (size_t i = 0; i < n; ++i) buf[i] = char(a.U8());
        lua_pushlstring(L(), buf, n);
    }
    void PushValue(int depth) {
        // Number edges: just past the int32 and uint32 ranges, 2^53 + 1 (which a double rounds to
        // 2^53), 2^16, 1e9 and negative zero.
        static const double kHuge[] = {1e300, -1e300, 2147483648.0, -2147483649.0, 4294967296.0, 4294967297.0,
                                       9007199254740993.0, 65536.0, 1e9, -0.0};
        switch (a.Pick(12)) {
        case 0: lua_pushnumber(L(), int8_t(a.U8())); break;
        case 1: lua_pushnumber(L(), std::numeric_limits<double>::quiet_NaN()); break;
        case 2: lua_pushnumber(L(), a.Bit() ? HUGE_VAL : -HUGE_VAL); break;
        case 3: lua_pushnumber(L(), kHuge[a.Pick(10)]); break;
        // Fractions from -10 (0 / 7 - 10) up to about 26.4 (255 / 7 - 10).
        case 4: lua_pushnumber(L(), a.U8() / 7.0 - 10); break;
        case 5: lua_pushstring(L(), kWords[a.Pick(uint32_t(kWords.size()))]); break;
        case 6: PushBytes(); break;
        case 7: lua_pushboolean(L(), a.Bit()); break;
        case 8:
            // Nesting stops at depth 2; a nested table drawn deeper falls through to a 32-bit
            // number.
            if (depth < 2) {
                PushTable(depth + 1, a.Bit());
                break;
            }
            [[fallthrough]];
        case 9: lua_pushnumber(L(), double(a.U32())); break;
        case 10: lua_pushnil(L()); break;
        default: lua_pushnumber(L(), a.Bit()); break;
        }
    }
    // A table: an array of values (from index 0 or 1), or entries.
    void PushTable(int depth, bool array) {
        lua_newtable(L());
        // Top-level tables may get more entries than nested ones, which keeps deep tables small.
        const int n = int(a.Pick(depth == 0 ? 12 : 7));
        // Arrays start at index 0 or 1, so commands that read from 1 also meet a stray index 0.
        const int first = int(a.Pick(2));
        for (int i = 0; i < n; ++i) {
            if (array) lua_pushnumber(L(), first + i);
            else if (depth > 0 && a.Bit()) lua_pushstring(L(), kFilter[a.Pick(4)]);
            else PushKey();
            PushValue(depth);
            // A nil key can't be stored by lua_settable, so the key and its value are popped
            // instead; a nil value just leaves the key out.
            if (lua_isnil(L(), -2)) lua_pop(L(), 2);
            else lua_settable(L(), -3);
        }
    }
    // Always the one state DisplayState made for the process, with layers on.
    static lua_State *L() { return cxfuzz::DisplayState(true); }
};

// Path of the WAVE written once per process; the music, sample and anim commands load from it.
std::string g_wave;

// The objects the commands work on, made anew when a command freed them.
void Prepare(lua_State *L) {
    auto num = [&](const char *cmd, std::initializer_list<double> args) {
        cxfuzz::Call(L, cmd, [&] {
            for (double v : args) lua_pushnumber(L, v);
        });
    };
    cxfuzz::Call(L, "CreateBrush", [&] {
        for (double v : {1.0, 32.0, 24.0, double(0xFF8040)}) lua_pushnumber(L, v);
    });
    cxAnim *a = nullptr;
    // Anim 1 is made only when FindAnim fails, so one left by an earlier run stays; the other
    // objects are created again on every run.
    if (FindAnim(L, cxObjectID{1, nullptr}, &a, 0) != 0) num("CreateAnim", {1, 1, 16, 12, 4, 2});
    cxfuzz::Call(L, "CreateSample", [&] {
        lua_pushnumber(L, 1);
        lua_newtable(L);
        // 64 sample values from -127 to 127 stored at indexes 0 to 63, rate 8000.
        for (int i = 0; i < 64; ++i) {
            lua_pushnumber(L, (i * 37) % 255 - 127);
            lua_rawseti(L, -2, i);
        }
        lua_pushnumber(L, 8000);
    });
    cxfuzz::Call(L, "OpenMusic", [&] {
        lua_pushnumber(L, 1);
        lua_pushstring(L, g_wave.c_str());
    });
    cxfuzz::Call(L, "OpenVideo", [&] {
        lua_pushnumber(L, 1);
        // Opened through the synthetic decoder registered in the one-time setup, with its 8
        // frames.
        lua_pushstring(L, "synthetic:fuzz");
    });
    // Two overlapping layers, 16x16 at the origin and 24x12 at (8, 8), for the layer commands to
    // restyle.
    num("CreateLayer", {0, 0, 16, 16});
    num("CreateLayer", {8, 8, 24, 12});
}

// Stops whatever the command could have started, so no playback runs on into the next input, then
// frees the layers, asynchronous draws and the display's refresh queue.
void Cleanup(lua_State *L) {
    auto one = [&](const char *cmd) { cxfuzz::Call(L, cmd, [&] { lua_pushnumber(L, 1); }); };
    one("StopVideo");
    one("StopMusic");
    StopAllPlayback(L);
    cxfuzz::Call(L, "FreeLayers", [] {});
    FreeAllAsyncDraws(L, nullptr);  // asynchronous anims nobody turns
    FreeDisplayRefreshQueue(cxfuzz::FuzzDisplay());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    lua_State *L = cxfuzz::DisplayState(true);
    // One-time setup: the synthetic decoder with 8 frames and an 8000 Hz tone, and the WAVE file.
    static const bool once = [] {
        videotest::RegisterSyntheticDecoder();
        videotest::SyntheticSettings s;
        s.frames = 8;
        s.toneRate = 8000;
        videotest::SetSyntheticSettings(s);
        // A short WAVE for the music and the file options.
        g_wave = cxfuzz::ScratchPath("options") + ".wav";
        cxtest::RemoveAtProcessExit(g_wave);
        std::vector<int16_t> pcm(400);
        // A ramp whose products past the int16_t range wrap, so the samples cover the whole range.
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(i * 97);
        cxSampleData d{};
        d.buffer = reinterpret_cast<unsigned char *>(pcm.data());
        // 400 mono 16-bit frames at 8000 Hz: 0.05 s of sound, 2 bytes per frame.
        d.bits = 16, d.channels = 1, d.bytesPerFrame = 2, d.flags = CX_SND_SIGNED, d.frames = 400;
        d.formatCode = CX_SMP_MONO16, d.rate = 8000;
        // Without the file every run would test only a missing file, so setup aborts instead.
        if (WriteWaveFile(g_wave.c_str(), &d, 8000) != 0) abort();
        return true;
    }();
    (void)once;
    // The first byte picks the command; the rest feeds the answers that build its arguments.
    if (size < 1) return 0;
    cxfuzz::Answers a(data + 1, size - 1);
    Prepare(L);
    const std::string out = cxfuzz::ScratchPath("options-out");

    // Arguments go in this order: the leading numbers, the file name if any, the trailing numbers,
    // then the generated table last.
    auto withTable = [&](const char *cmd, const Keys &keys, std::initializer_list<double> before,
                         const char *file = nullptr, std::initializer_list<double> after = {}) {
        cxfuzz::Call(L, cmd, [&] {
            for (double v : before) lua_pushnumber(L, v);
            if (file) lua_pushstring(L, file);
            for (double v : after) lua_pushnumber(L, v);
            Gen{a, keys}.PushTable(0, false);
        });
    };
    // 24 cases: 0 to 22 are listed, 23 is the default, and 18 and 19 share SetLayerStyle.
    switch (data[0] % 24) {
    case 0: withTable("LoadSample", kLoad, {2}, g_wave.c_str()); break;
    case 1: withTable("PlaySample", kPlaySample, {1}); break;
    case 2: {
        // A source table: values and options together.
        cxfuzz::Call(L, "CreateSample", [&] {
            lua_pushnumber(L, 2);
            // The source table is either an array of values or keyed options, as the bit decides.
            Gen{a, kCreateSample}.PushTable(0, a.Bit());
            lua_pushnumber(L, 8000);
            lua_pushnumber(L, a.Pick(8));
        });
        break;
    }
    case 3: withTable("InsertSample", kConvert, {1, 2, double(a.U8())}, nullptr, {double(a.U8())}); break;
    case 4:
        cxfuzz::Call(L, "MixSample", [&] {
            // Numbers then sample 1, with the option table last.
            for (double v : {3.0, 100.0, 8000.0, double(a.Pick(6))}) lua_pushnumber(L, v);
            lua_pushnumber(L, 1);
            Gen{a, kMix}.PushTable(0, false);
        });
        break;
    case 5: withTable("OpenMusic", kLoad, {2}, g_wave.c_str()); break;
    case 6: withTable("PlayMusic", kMusic, {1}); break;
    case 7:
        cxfuzz::Call(L, "IsMusic", [&] {
            lua_pushstring(L, g_wave.c_str());
            Gen{a, kLoad}.PushTable(0, false);
        });
        break;
    case 8: withTable("LoadAnim", kAnimLoad, {2}, g_wave.c_str()); break;
    case 9: withTable("SaveAnim", kAnimSave, {1}, out.c_str(), {double(a.Pick(2))}); break;
    case 10: {
        // Stream 5 at 1 to 40 by 1 to 30, the size drawn from the answers.
        cxfuzz::Call(L, "BeginAnimStream", [&] {
            lua_pushnumber(L, 5);
            lua_pushstring(L, out.c_str());
            lua_pushnumber(L, 1 + a.Pick(40));
            lua_pushnumber(L, 1 + a.Pick(30));
            lua_pushnumber(L, a.Pick(2));
            Gen{a, kAnimSave}.PushTable(0, false);
        });
        // The write and the finish run even when the begin failed, so both error paths are reached
        // too.
        withTable("WriteAnimFrame", kAnimSave, {5, 1});
        cxfuzz::Call(L, "FinishAnimStream", [&] { lua_pushnumber(L, 5); });
        break;
    }
    case 11:
        // Played asynchronously: a synchronous anim of any length would
        // hold the run.
        cxfuzz::Call(L, "PlayAnim", [&] {
            // Anim 1 at positions from -128 to 127.
            for (double v : {1.0, double(int8_t(a.U8())), double(int8_t(a.U8()))}) lua_pushnumber(L, v);
            Gen{a, kPlayAnim}.PushTable(0, false);
            // Set after the generated entries, so it overrides any async key the table drew.
            lua_pushstring(L, "async");
            lua_pushnumber(L, 1);
            lua_settable(L, -3);
        });
        break;
    case 12: withTable("LoadAnimFrame", kAnimLoad, {1, double(a.Pick(6))}, g_wave.c_str()); break;
    case 13: withTable("OpenVideo", kVideo, {2}, "synthetic:other"); break;
    case 14: withTable("PlayVideo", kVideo, {1, double(int8_t(a.U8())), double(int8_t(a.U8()))}); break;
    case 15:
        cxfuzz::Call(L, "PlayVideo", [&] {
            lua_pushnumber(L, 1);
            Gen{a, kVideo}.PushTable(0, false);
        });
        break;
    case 16:
        cxfuzz::Call(L, "IsVideo", [&] {
            lua_pushstring(L, "synthetic:probe");
            Gen{a, kVideo}.PushTable(0, false);
        });
        break;
    case 17:
        // The frames a layer is made with cost time by their count (the
        // command's guard counts pixels only): a numeric count stays small
        // here, or a run takes minutes.
        cxfuzz::Call(L, "CreateLayer", [&] {
            for (double v : {double(int8_t(a.U8())), double(int8_t(a.U8())), double(a.U8()), double(a.U8())})
                lua_pushnumber(L, v);
            Gen{a, kCreateLayer}.PushTable(0, false);
            lua_pushstring(L, "frames");
            lua_gettable(L, -2);
            // Only a numeric frame count above 16 is clamped to 16; a string or other type stays
            // as the table drew it.
            const bool many = lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) > 16;
            lua_pop(L, 1);
            if (many) {
                lua_pushstring(L, "frames");
                lua_pushnumber(L, 16);
                lua_settable(L, -3);
            }
        });
        break;
    case 18:
    case 19: withTable("SetLayerStyle", kStyle, {double(a.Pick(3))}); break;
    case 20:
        // Several layers at once.
        cxfuzz::Call(L, "SetLayerStyle", [&] {
            // Two layer and table pairs in one call.
            for (int i = 0; i < 2; ++i) {
                lua_pushnumber(L, i);
                Gen{a, kStyle}.PushTable(0, false);
            }
        });
        break;
    case 21:
        cxfuzz::Call(L, "SetLayerFilter", [&] {
            // A layer number from the answers, then an array of one to three filter entries, each
            // with a name, an args array and maybe one extra key.
            lua_pushnumber(L, a.Pick(3));
            Gen g{a, kFilter};
            lua_newtable(L);
            const int n = 1 + int(a.Pick(3));
            for (int i = 0; i < n; ++i) {
                lua_pushnumber(L, i + 1);
                lua_newtable(L);
                lua_pushstring(L, "name");
                // Three times in four a filter word from the first 21 of kWords; otherwise any
                // value, including tables and nil.
                if (a.Pick(4)) lua_pushstring(L, kWords[a.Pick(21)]);
                else g.PushValue(1);
                lua_settable(L, -3);
                lua_pushstring(L, "args");
                g.PushTable(1, true);
                lua_settable(L, -3);
                if (a.Bit()) {
                    g.PushKey();
                    g.PushValue(1);
                    // The same nil-key guard as PushTable.
                    if (lua_isnil(L, -2)) lua_pop(L, 2);
                    else lua_settable(L, -3);
                }
                // Stores the entry at index i + 1 of the filters array.
                lua_settable(L, -3);
            }
        });
        break;
    // Brush 1 at positions from -128 to 127, with a layer style table.
    case 22: withTable("DisplayBrush", kStyle, {1, double(int8_t(a.U8())), double(int8_t(a.U8()))}); break;
    // Case 23: PlayLayer given the video option names.
    default: withTable("PlayLayer", kVideo, {double(a.Pick(3))}); break;
    }
    // Each run ends with playback stopped and the output file removed, so the next input starts
    // from Prepare alone.
    Cleanup(L);
    unlink(out.c_str());
    return 0;
}
