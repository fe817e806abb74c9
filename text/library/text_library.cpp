/*
 * Registers the text commands and constants with Lua and implements TextOut, the measuring
 * commands and the default-encoding commands, all reading and writing the shared record from
 * GetTextState. OpenTextLibrary resets the style, registers kCommands, kConstants and the text and
 * font object lists, then calls InitTextLibrary, which starts the font engines and takes the
 * default font and both encodings from the UTF-8 mode. FreeTextLibrary undoes this: text objects
 * and the font cache go first, then the font paths and the wrap table, and the font engines stop
 * last. g_wrapTable is filled by TextOut and handed by pointer to RenderText.
 */
#include "text/library/text_library.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/charset/charset.h"
#include "engine/runtime/runtime.h"
#include "text/fonts/font_catalogue.h"
#include "text/library/font_cache.h"
#include "text/library/font_commands.h"
#include "text/library/line_input.h"
#include "text/library/print_commands.h"
#include "text/library/render_text.h"
#include "text/library/text_objects.h"
#include "text/library/text_options.h"
#include "text/library/text_state.h"

namespace {

// "wordwraptable" entries, kept from first use to the clean-up.
std::vector<int32_t> g_wrapTable;
// The table is sized to this many entries once, on the first "wordwraptable"; a longer list is
// refused rather than grown.
constexpr int32_t kWrapTableSize = 32768;

// An omitted or nil argument gives the current text encoding; any other integer is returned
// unchecked, so callers must check the range.
int Encoding(lua_State *L, int index) {
    return lua_isnoneornil(L, index) ? GetTextState()->textEncoding : luaL_checkint(L, index);
}

// TextOut(x, y, text[, options]) or TextOut(x, y, text[, align[, wordwrap]])
int CmdTextOut(lua_State *L) {
    CheckArgCount(L, 3, 5, 0, 0);
    cxTextDrawOptions opts;
    InitTextDrawOptions(&opts);
    // The options-table form is taken only when there are exactly four arguments and the fourth is
    // a table; five arguments always mean align and wordwrap.
    const bool table = lua_gettop(L) == 4 && lua_istable(L, 4);
    if (table) {
        if (int err = ReadTextDisplayOptions(L, 4, &opts)) return err;
    }
    cxTextState *s = GetTextState();
    cxTextRecord rec{};
    // The record starts from the current style and text encoding, left aligned; the table fields
    // or the positional arguments below override these.
    rec.style = s->style;
    rec.align = CX_ALIGN_LEFT;
    rec.encoding = s->textEncoding;
    int wrap = 0;
    if (table) {
        int colour = 0, found = 0;
        GetTableInt(L, 4, "align", &rec.align, nullptr);
        GetTableInt(L, 4, "wordwrap", &wrap, nullptr);
        GetTableInt(L, 4, "encoding", &rec.encoding, nullptr);
        // The colour overrides the style only when the field exists, so an explicit 0 still sets
        // black.
        GetTableInt(L, 4, "color", &colour, &found);
        if (found) rec.style.colour = uint32_t(colour);
        lua_pushstring(L, "wordwraptable");
        lua_gettable(L, 4);
        if (lua_istable(L, -1)) {
            const int t = lua_gettop(L);
            try {
                if (g_wrapTable.empty()) g_wrapTable.resize(kWrapTableSize);
            } catch (...) {
                return ERR_MEM;
            }
            int32_t n = 0;
            for (;; ++n) {
                // Entries are read from index 0 up to the first nil, so a Lua list that starts at
                // 1 gives no entries at all.
                lua_rawgeti(L, t, n);
                if (lua_isnil(L, -1)) {
                    lua_pop(L, 1);
                    break;
                }
                if (n + 1 >= kWrapTableSize - 1) return ERR_INTERNAL; // 32,767 entries or more
                g_wrapTable[size_t(n)] = int32_t(luaL_checkfieldnumber(L, -1, "wordwraptable"));
                lua_pop(L, 1);
            }
            // The vector is resized only while empty, so this pointer stays valid across calls
            // until FreeTextLibrary swaps the storage out.
            rec.lineBreaks = g_wrapTable.data();
            rec.lineBreakCount = n;
        }
        // Pops the "wordwraptable" value, table or nil, so the stack is as it was before
        // lua_gettable.
        lua_pop(L, 1);
    } else {
        if (!lua_isnoneornil(L, 4)) rec.align = luaL_checkint(L, 4);
        if (!lua_isnoneornil(L, 5)) wrap = luaL_checkint(L, 5);
    }
    // A negative wordwrap or an encoding other than 0 or 1 is refused; the wrap value becomes the
    // right margin.
    if (wrap < 0 || rec.encoding < 0 || rec.encoding > 1) return ERR_WRONGUSAGE;
    rec.rightMargin = wrap;
    if (int err = GetCoordinateArg(L, 1, &rec.x)) return err;
    if (int err = GetCoordinateArg(L, 2, &rec.y)) return err;
    size_t n = 0;
    const char *text = luaL_checklstring(L, 3, &n);
    // A string with an embedded zero byte is refused, because RenderText receives a C string that
    // would end at that byte.
    if (strlen(text) != n) return ERR_WRONGUSAGE;
    rec.text = const_cast<char *>(text);
    return RenderText(L, &rec, CX_RENDER_DRAW, 0, &opts, 0, nullptr);
}

// Empty text gives a zeroed extent and skips both the UTF-8 check and the measuring; callers use
// the empty flag to report zeros.
int MeasureArg(lua_State *L, cxTextRunExtent *e, bool *empty) {
    CheckArgCount(L, 1, 2, 0, 0);
    size_t n = 0;
    const char *text = luaL_checklstring(L, 1, &n);
    const int encoding = Encoding(L, 2);
    if (encoding < 0 || encoding > 1) return ERR_WRONGUSAGE;
    *e = cxTextRunExtent{};
    *empty = n == 0;
    if (!n) return 0;
    // Measured as TextOut would draw it: invalid UTF-8 is refused alike.
    if (encoding == 1 && !ValidateUtf8(text, n, nullptr)) return ERR_INVALIDUTF8;
    // A copy of the style is measured with the font currently in use, so the stored style is not
    // changed.
    cxTextStyle style = GetTextState()->style;
    style.font = GetCurrentFont();
    return MeasureTextRun(text, n, encoding, e, &style);
}

// TextExtent(text[, encoding]) -> {minx, maxx, miny, maxy, width, height}
int CmdTextExtent(lua_State *L) {
    cxTextRunExtent e;
    bool empty;
    if (int err = MeasureArg(L, &e, &empty)) return err;
    lua_newtable(L);
    // Each bound is the font's bound plus the run's own extra on that side; for empty text every
    // field is 0.
    SetTableNumber(L, "minx", empty ? 0 : e.font.minX + e.left);
    SetTableNumber(L, "maxx", empty ? 0 : e.font.maxX + e.right);
    SetTableNumber(L, "miny", empty ? 0 : e.font.minY + e.top);
    SetTableNumber(L, "maxy", empty ? 0 : e.font.maxY + e.bottom);
    SetTableNumber(L, "width", empty ? 0 : e.font.advance);
    SetTableNumber(L, "height", empty ? 0 : e.font.height);
    return 1;
}

int CmdTextWidth(lua_State *L) {
    cxTextRunExtent e;
    bool empty;
    if (int err = MeasureArg(L, &e, &empty)) return err;
    lua_pushnumber(L, empty ? 0 : e.font.advance);
    return 1;
}

int CmdTextHeight(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    // Gives 0 when no font is current, otherwise the current font's line height.
    lua_pushnumber(L, GetCurrentFont() ? GetCurrentFont()->height : 0);
    return 1;
}

// SetDefaultEncoding(text[, string])
int CmdSetDefaultEncoding(lua_State *L) {
    CheckArgCount(L, 1, 2, 0, 0);
    const int text = luaL_checkint(L, 1);
    // -1 marks the second argument as omitted, leaving the string encoding untouched.
    const int str = lua_isnoneornil(L, 2) ? -1 : luaL_checkint(L, 2);
    if (text < 0 || text > 1) return ERR_WRONGUSAGE;
    GetTextState()->textEncoding = text;
    if (str == -1) return 0;
    if (str < 0 || str > 1) return ERR_WRONGUSAGE;
    GetTextState()->stringEncoding = str;
    // An explicit value is passed here; InitTextLibrary and FreeTextLibrary pass -1 instead.
    SetStringDefaultEncoding(str);
    return 0;
}

// Returns the text encoding and then the string encoding, each 0 or 1.
int CmdGetDefaultEncoding(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    lua_pushnumber(L, GetTextState()->textEncoding);
    lua_pushnumber(L, GetTextState()->stringEncoding);
    return 2;
}

// Registered as globals through luaL_openlib and, separately, under "text" by AddCommandLibrary;
// the null pair ends the list.
const luaL_reg kCommands[] = {
    {"SetFont", CmdSetFont},
    {"SetFontColor", CmdSetFontColor},
    {"TextHeight", CmdTextHeight},
    {"TextWidth", CmdTextWidth},
    {"ResetTabs", CmdResetTabs},
    {"AddTab", CmdAddTab},
    {"Locate", CmdLocate},
    {"SetMargins", CmdSetMargins},
    {"SetFontStyle", CmdSetFontStyle},
    {"Print", CmdPrint},
    {"NPrint", CmdNPrint},
    {"TextOut", CmdTextOut},
    {"CreateTextObject", CmdCreateTextObject},
    {"DisplayTextObject", CmdDisplayTextObject},
    {"FreeTextObject", CmdFreeTextObject},
    {"InKeyStr", CmdInKeyStr},
    {"TextExtent", CmdTextExtent},
    {"ScaleTextObject", CmdScaleTextObject},
    {"CopyTextObject", CmdCopyTextObject},
    {"RotateTextObject", CmdRotateTextObject},
    {"OpenFont", CmdOpenFont},
    {"CloseFont", CmdCloseFont},
    {"UseFont", CmdUseFont},
    {"GetAvailableFonts", CmdGetAvailableFonts},
    {"FreeGlyphCache", CmdFreeGlyphCache},
    {"SetDefaultEncoding", CmdSetDefaultEncoding},
    {"AddFontPath", CmdAddFontPath},
    {"GetKerningPair", CmdGetKerningPair},
    {"GetDefaultEncoding", CmdGetDefaultEncoding},
    {"GetFontColor", CmdGetFontColor},
    {"GetFontStyle", CmdGetFontStyle},
    {nullptr, nullptr},
};

// ALL to HEXNUMERICAL (0 to 4) are the filter values that InKeyStr checks against; the null entry
// ends the list.
const luaL_Const kConstants[] = {
    {"NORMAL", nullptr, CX_TEXT_NORMAL},
    {"BOLD", nullptr, CX_TEXT_BOLD},
    {"ITALIC", nullptr, CX_TEXT_ITALIC},
    {"UNDERLINED", nullptr, CX_TEXT_UNDERLINED},
    {"ANTIALIAS", nullptr, CX_TEXT_ANTIALIAS},
    {"SHADOW", nullptr, CX_TEXT_SHADOW},
    {"EDGE", nullptr, CX_TEXT_EDGE},
    {"SHDWNORTH", nullptr, 0},
    {"SHDWNORTHEAST", nullptr, 1},
    {"SHDWEAST", nullptr, 2},
    {"SHDWSOUTHEAST", nullptr, 3},
    {"SHDWSOUTH", nullptr, 4},
    {"SHDWSOUTHWEST", nullptr, 5},
    {"SHDWWEST", nullptr, 6},
    {"SHDWNORTHWEST", nullptr, 7},
    {"JUSTIFIED", nullptr, CX_ALIGN_JUSTIFIED},
    {"BITMAP_DEFAULT", ":::default_bitmap", 0},
    {"TRUETYPE_DEFAULT", ":::default_truetype", 0},
    {"SANS", ":::default_sans", 0},
    {"SERIF", ":::default_serif", 0},
    {"MONOSPACE", ":::default_mono", 0},
    {"FONTWEIGHT_THIN", nullptr, 0},
    {"FONTWEIGHT_EXTRALIGHT", nullptr, 40},
    {"FONTWEIGHT_ULTRALIGHT", nullptr, 40},
    {"FONTWEIGHT_LIGHT", nullptr, 50},
    {"FONTWEIGHT_BOOK", nullptr, 75},
    {"FONTWEIGHT_NORMAL", nullptr, 80},
    {"FONTWEIGHT_REGULAR", nullptr, 80},
    {"FONTWEIGHT_MEDIUM", nullptr, 100},
    {"FONTWEIGHT_SEMIBOLD", nullptr, 180},
    {"FONTWEIGHT_DEMIBOLD", nullptr, 180},
    {"FONTWEIGHT_BOLD", nullptr, 200},
    {"FONTWEIGHT_EXTRABOLD", nullptr, 205},
    {"FONTWEIGHT_ULTRABOLD", nullptr, 205},
    {"FONTWEIGHT_HEAVY", nullptr, 210},
    {"FONTWEIGHT_BLACK", nullptr, 210},
    {"FONTWEIGHT_EXTRABLACK", nullptr, 215},
    {"FONTWEIGHT_ULTRABLACK", nullptr, 215},
    {"FONTSLANT_ROMAN", nullptr, 0},
    {"FONTSLANT_ITALIC", nullptr, 100},
    {"FONTSLANT_OBLIQUE", nullptr, 110},
    {"ALL", nullptr, 0},
    {"ALPHANUMERICAL", nullptr, 1},
    {"ALPHABETICAL", nullptr, 2},
    {"NUMERICAL", nullptr, 3},
    {"HEXNUMERICAL", nullptr, 4},
    {"FONTENGINE_NATIVE", nullptr, CX_FONTENGINE_NATIVE},
    {"FONTENGINE_INBUILT", nullptr, CX_FONTENGINE_INBUILT},
    {nullptr, nullptr, 0},
};

} // namespace

extern "C" int InitTextLibrary(void) {
    cxOsFont *topaz = nullptr;
    // The engines hand back the default font, which becomes the style's font.
    if (int err = StartFontEngines(&topaz)) return err;
    cxTextState *s = GetTextState();
    s->style.font = topaz;
    // Both encodings become 1 when UTF-8 mode is on and 0 otherwise.
    s->textEncoding = s->stringEncoding = GetUtf8Mode() ? 1 : 0;
    // Until a script sets one, the string commands follow the mode.
    SetStringDefaultEncoding(-1);
    return 0;
}

extern "C" int OpenTextLibrary(lua_State *L) {
    // The style is reset before registration, and InitTextLibrary runs last; an error from
    // AddCommandLibrary returns with the Lua globals already registered.
    ResetTextStyle();
    luaL_openlib(L, nullptr, kCommands, 0);
    if (int err = AddCommandLibrary(kCommands, "text")) return err;
    luaL_openconstants(L, kConstants, 0);
    RegisterObjectList(GetTextObjectList());
    RegisterObjectList(GetFontObjectList());
    return InitTextLibrary();
}

extern "C" int FreeTextLibrary(lua_State *L) {
    // Text objects and cached fonts are freed while the font engines still run; StopFontEngines
    // comes last.
    FreeAllTextObjects(L);
    FreeFontCache(L);
    ClearFontPaths();
    // Swapping with an empty vector releases the capacity too, which clear() would keep; the next
    // TextOut allocates the table again.
    std::vector<int32_t>().swap(g_wrapTable);
    cxTextState *s = GetTextState();
    // The style no longer points at a font once the engines stop.
    s->style.font = nullptr;
    SetStringDefaultEncoding(-1);
    StopFontEngines();
    return 0;
}
