// The plug-in API table: version 8.0 and its 16 sub-tables, one constant
// of the program.
#include "include/calyxtone/cxplugin.h"

#include "display/display.h"
#include "display/events/intervals.h"
#include "display/listeners.h"
#include "display/menus.h"
#include "engine/runtime/objects.h"
#include "shell/plugins/api_tables.h"
#include "shell/plugins/plugin_loader.h"
#include "window/x11/x11_input.h"

namespace {

// The header's records and numbers are the player's own.
static_assert(sizeof(cxPluginListenerFrame) == sizeof(cxListenerFrame));
// The field offsets and the total size must agree between the plug-in's frame record and the
// player's own, so a frame laid out by one reads correctly as the other. Any drift stops the
// build.
static_assert(offsetof(cxPluginListenerFrame, kind) == offsetof(cxListenerFrame, kind));
static_assert(offsetof(cxPluginListenerFrame, rowLength) == offsetof(cxListenerFrame, rowLength));
static_assert(offsetof(cxPluginListenerFrame, videoMask) == offsetof(cxListenerFrame, videoMask));
static_assert(offsetof(cxPluginListenerFrame, videoMaskBytesPerRow) == offsetof(cxListenerFrame, videoMaskBytesPerRow));
static_assert(offsetof(cxPluginListenerFrame, srcX) == offsetof(cxListenerFrame, srcX));
static_assert(offsetof(cxPluginListenerFrame, rectHeight) == offsetof(cxListenerFrame, rectHeight));
// The event-type hook record must stay exactly three pointers wide; adding or removing a member
// breaks the build.
static_assert(sizeof(cxEventTypeHooks) == 3 * sizeof(void *));
// Numbers of two enumerations, compared as numbers.
constexpr bool Same(int a, int b) { return a == b; }
// Samples from each range of the header's key codes are checked against the player's: cursor keys,
// function keys, return, escape, numeric pad and modifiers.
static_assert(Same(CX_KEYCODE_UP, CX_KEY_UP));
static_assert(Same(CX_KEYCODE_F1, CX_KEY_F1));
static_assert(Same(CX_KEYCODE_F10, CX_KEY_F10));
static_assert(Same(CX_KEYCODE_RETURN, CX_KEY_RETURN));
static_assert(Same(CX_KEYCODE_ESC, CX_KEY_ESC));
static_assert(Same(CX_KEYCODE_F13, CX_KEY_F13));
static_assert(Same(CX_KEYCODE_F16, CX_KEY_F16));
static_assert(Same(CX_KEYCODE_NP0, CX_KEY_NP0));
static_assert(Same(CX_KEYCODE_NPDIV, CX_KEY_NPDIV));
static_assert(Same(CX_KEYCODE_LSHIFT, CX_KEY_LSHIFT));
static_assert(Same(CX_KEYCODE_RCONTROL, CX_KEY_RCONTROL));
// Every object kind the header exposes must carry the same number as the player's kind, so a kind
// number names the same object on both sides.
static_assert(Same(CX_OBJKIND_BGPIC, CX_OBJ_BGPIC));
static_assert(Same(CX_OBJKIND_SAMPLE, CX_OBJ_SAMPLE));
static_assert(Same(CX_OBJKIND_BRUSH, CX_OBJ_BRUSH));
static_assert(Same(CX_OBJKIND_ANIM, CX_OBJ_ANIM));
static_assert(Same(CX_OBJKIND_TEXTOBJECT, CX_OBJ_TEXTOBJECT));
static_assert(Same(CX_OBJKIND_DISPLAY, CX_OBJECT_DISPLAY));
static_assert(Same(CX_OBJKIND_SPRITE, CX_OBJ_SPRITE));
static_assert(Same(CX_OBJKIND_MUSIC, CX_OBJ_MUSIC));
static_assert(Same(CX_OBJKIND_CLIPREGION, CX_OBJ_CLIPREGION));
static_assert(Same(CX_OBJKIND_MEMORY, CX_OBJ_MEMORY));
static_assert(Same(CX_OBJKIND_INTERVAL, CX_OBJECT_INTERVAL));
static_assert(Same(CX_OBJKIND_TIMEOUT, CX_OBJECT_TIMEOUT));
static_assert(Same(CX_OBJKIND_FONT, CX_OBJ_FONT));
static_assert(Same(CX_OBJKIND_FILE, CX_OBJ_FILE));
static_assert(Same(CX_OBJKIND_DIRECTORY, CX_OBJ_DIRECTORY));
static_assert(Same(CX_OBJKIND_VECTORPATH, CX_OBJ_VECTORPATH));
static_assert(Same(CX_OBJKIND_VIDEO, CX_OBJ_VIDEO));
static_assert(Same(CX_OBJKIND_CLIENT, CX_OBJ_CLIENT));
static_assert(Same(CX_OBJKIND_SERVER, CX_OBJ_SERVER));
static_assert(Same(CX_OBJKIND_UDPOBJECT, CX_OBJ_UDPOBJECT));
static_assert(Same(CX_OBJKIND_MENU, CX_OBJECT_MENU));
static_assert(Same(CX_OBJKIND_ICON, CX_OBJ_ICON));
static_assert(Same(CX_OBJKIND_SERIAL, CX_OBJ_SERIAL));

// Plug-ins index the sub-tables by position: the slot counts are fixed.
constexpr size_t kWord = sizeof(void *);
static_assert(sizeof(cxApiRuntime) == 60 * kWord);  // 59 functions and the null word
// The system table's 55 slots keep their places; the timer adapter's
// firing slot was appended behind them.
static_assert(offsetof(cxApiSystem, FireAdapterTimer) == 57 * kWord);
// With FireAdapterTimer at word 57 and the table 58 words long, that appended slot is the last
// one.
static_assert(sizeof(cxApiSystem) == 58 * kWord);
static_assert(sizeof(cxApiFiles) == 36 * kWord);
static_assert(sizeof(cxApiGraphics) == 36 * kWord);
static_assert(sizeof(cxApiAudio) == 3 * kWord);
static_assert(sizeof(cxApiRequesters) == 4 * kWord);
// The font closer was appended behind the one opening slot.
static_assert(offsetof(cxApiFonts, CloseFont) == 1 * kWord);
// The table is two words in all, so CloseFont at word 1 is its last slot.
static_assert(sizeof(cxApiFonts) == 2 * kWord);
static_assert(sizeof(cxApiFreeType) == 38 * kWord);
// Besides its size, the FreeType table pins FT_MulFix at word 21, so a slot inserted ahead of it
// fails here rather than shifting what plug-ins call.
static_assert(offsetof(cxApiFreeType, FT_MulFix) == 21 * kWord);
static_assert(sizeof(cxApiVM) == 78 * kWord);
// In the same way, luaG_runerror must sit at word 44 of the 78-word VM table.
static_assert(offsetof(cxApiVM, luaG_runerror) == 44 * kWord);
static_assert(sizeof(cxApiBuiltinFonts) == 6 * kWord);
static_assert(sizeof(cxApiZlib) == 13 * kWord);
static_assert(sizeof(cxApiJpeg) == 25 * kWord);
static_assert(sizeof(cxApiPluginList) == 5 * kWord);
static_assert(sizeof(cxApiDigest) == 4 * kWord);
static_assert(sizeof(cxApiUnicode) == 21 * kWord);
static_assert(sizeof(cxApiLocale) == 3 * kWord);
// The version and revision fill 8 bytes ahead of the 16 sub-table pointers, so the first pointer
// lies at byte 8.
static_assert(sizeof(cxPluginApi) == 8 + 16 * kWord);

// Every sub-table pointer is set, each to its constant table. Version and revision are the
// header's values, the same ones OpenPlugin writes into each plug-in record before InitPlugin.
const cxPluginApi kPluginApi = {
    .version = CX_PLUGIN_API_VERSION,
    .revision = CX_PLUGIN_API_REVISION,
    .runtime = &kApiRuntime,
    .system = &kApiSystem,
    .files = &kApiFiles,
    .graphics = &kApiGraphics,
    .audio = &kApiAudio,
    .requesters = &kApiRequesters,
    .fonts = &kApiFonts,
    .freetype = &kApiFreeType,
    .vm = &kApiVM,
    .builtinFonts = &kApiBuiltinFonts,
    .zlib = &kApiZlib,
    .jpeg = &kApiJpeg,
    .plugins = &kApiPluginList,
    .digest = &kApiDigest,
    .unicode = &kApiUnicode,
    .locale = &kApiLocale,
};

}  // namespace

// Returns the address of the single constant table, the same on every call; OpenPlugin passes it
// to each plug-in's InitPlugin.
extern "C" const cxPluginApi *GetPluginApi(void) { return &kPluginApi; }
