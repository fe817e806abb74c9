/*
 * Turns the parsed start-up options into a cxDisplayOverrides record. MakeDisplayOverrides zeroes
 * the record, collects flag bits and the display mode from tables, then reads sizes, scaling and
 * backfill in that order. Each reader returns the error from RefuseOptionValue for the first
 * refused value, so a failure leaves the record partly filled. Values are read through Given,
 * which yields text only for options marked set, whether they came from the configuration file or
 * the command line.
 */
#include "shell/display_overrides.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cmath>
#include <iterator>
#include <string>

#include "display/display_record.h"
#include "engine/runtime/integer_text.h"
#include "errors/error_codes.h"
#include "errors/errors.h"

namespace {

// The option's value when the command line or the configuration file gave
// it, else null.
const char *Given(const cxStartupOptions *opts, int id) {
    // IsOptionSet is tested first because a slot may hold a default value without being set, and
    // such a value must not be read as given.
    return IsOptionSet(opts, id) ? GetOptionValue(opts, id) : nullptr;
}

// What a refused value should have been, for the report.
std::string Between(const char *what, long low, long high) {
    // Worked: Between("a depth", 1, 32) gives "not a depth from 1 to 32", which becomes the reason
    // passed to RefuseOptionValue.
    return std::string("not ") + what + " from " + std::to_string(low) + " to " + std::to_string(high);
}

// A size in pixels, or "N%" of the display's size (stored negative).
bool ReadScaleSize(const char *text, int32_t *out) {
    // A null text gets length 0 and so skips the percentage branch.
    const size_t n = text ? strlen(text) : 0;
    // The length test keeps a lone "%" out of this branch. Worked: "150%" has n 4, the three
    // digits before the sign are read in base 10 within 1 to 100000, and -150 is stored. A
    // negative scale size therefore always means a percentage.
    if (n > 1 && text[n - 1] == '%') {
        int64_t percent = 0;
        if (!ReadIntegerSpan(text, n - 1, 10, 1, 100000, &percent)) return false;
        *out = -int32_t(percent);
        return true;
    }
    // Plain sizes stay positive, from 1 to CX_DISPLAY_MAX_SIDE.
    return ReadInt32(text, 1, CX_DISPLAY_MAX_SIDE, out);
}

// "$RRGGBB", "#RRGGBB", "0xRRGGBB" or a decimal number.
bool ReadColour(const char *text, uint32_t *out) {
    if (!text) return false;
    const char *digits = text;
    int base = 10;
    // After "$" or "#" the rest is hexadecimal, so "$FF8000" reads as 0xFF8000. The "0x" test
    // reads text[1] only after text[0] is '0', so it stays within the string, since text[1] is at
    // worst its terminator.
    if (*text == '$' || *text == '#') digits = text + 1, base = 16;
    else if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) digits = text + 2, base = 16;
    uint64_t v = 0;
    // In either base the value must fit in 24 bits; in decimal, 16777215 is the largest accepted.
    if (!ReadUnsigned(digits, base, 0xFFFFFF, &v)) return false;
    *out = uint32_t(v);
    return true;
}

constexpr char kColourWanted[] = "not a colour ($RRGGBB)";

// A file named relative to the folder the player was started in: the
// player changes into the applet's folder before the backfill is made.
std::string Absolute(const char *path) {
    // A name beginning with "/" is kept as it is. If getcwd fails, the relative name is returned
    // unchanged.
    if (path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

struct FlagOption {
    int id;
    uint32_t bit;
};

// Each option here only adds its bit to setFlags and none clears one, so the zeroed record means
// that no flag was asked for.
const FlagOption kFlags[] = {
    {CX_OPT_BORDERLESS, CX_DISPLAY_BORDERLESS},         {CX_OPT_SIZEABLE, CX_DISPLAY_SIZEABLE},
    {CX_OPT_FIXED, CX_DISPLAY_FIXED},                   {CX_OPT_NOHIDE, CX_DISPLAY_NOHIDE},
    {CX_OPT_DISABLEBLANKER, CX_DISPLAY_DISABLEBLANKER}, {CX_OPT_MAXIMIZED, CX_DISPLAY_MAXIMIZED},
    {CX_OPT_NATIVEUNITS, CX_DISPLAY_NATIVEUNITS},       {CX_OPT_NOLIVERESIZE, CX_DISPLAY_NOLIVERESIZE},
    {CX_OPT_ALWAYSONTOP, CX_DISPLAY_ALWAYSONTOP},       {CX_OPT_NOMODESWITCH, CX_DISPLAY_NOMODESWITCH},
    {CX_OPT_SMOOTHSCALE, CX_DISPLAY_SMOOTHSCALE},       {CX_OPT_KEEPPROPORTIONS, CX_DISPLAY_KEEPPROPORTIONS},
    {CX_OPT_FITSCALE, CX_DISPLAY_FITSCALE},             {CX_OPT_NOSCALEENGINE, CX_DISPLAY_NOSCALEENGINE},
};

// The one of these given last chooses the mode: the command line, read
// after the configuration file, undoes a mode the file chose.
const struct {
    int id;
    uint32_t mode;
} kModes[] = {
    {CX_OPT_ASKDISPLAYMODE, CX_MODE_ASK},        {CX_OPT_MODEREQUESTER, CX_MODE_REQUESTER},
    {CX_OPT_FULLSCREEN, CX_MODE_FULLSCREEN},     {CX_OPT_FULLSCREENSCALE, CX_MODE_FULLSCREENSCALE},
    {CX_OPT_FAKEFULLSCREEN, CX_MODE_FAKEFULLSCREEN}, {CX_OPT_WINDOW, CX_MODE_WINDOWED},
};

// Every option of the window, full-screen, backfill and scaling groups.
const int kDisplayOptions[] = {
    CX_OPT_WINDOW, CX_OPT_BORDERLESS, CX_OPT_SIZEABLE, CX_OPT_FIXED, CX_OPT_NOHIDE, CX_OPT_DISABLEBLANKER,
    CX_OPT_ALLDISPLAYS, CX_OPT_MAXIMIZED, CX_OPT_WINWIDTH, CX_OPT_WINHEIGHT, CX_OPT_NATIVEUNITS,
    CX_OPT_NOLIVERESIZE, CX_OPT_ALWAYSONTOP, CX_OPT_FULLSCREEN, CX_OPT_FULLSCREENSCALE, CX_OPT_FAKEFULLSCREEN,
    CX_OPT_MODEREQUESTER, CX_OPT_ASKDISPLAYMODE, CX_OPT_SCRWIDTH, CX_OPT_SCRHEIGHT, CX_OPT_SCRDEPTH, CX_OPT_MONITOR,
    CX_OPT_HIDEPOINTER, CX_OPT_NOMODESWITCH, CX_OPT_BACKFILL, CX_OPT_AUTOSCALE, CX_OPT_LAYERSCALE,
    CX_OPT_SYSTEMSCALE, CX_OPT_SCALEFACTOR, CX_OPT_SCALEWIDTH, CX_OPT_SCALEHEIGHT, CX_OPT_SMOOTHSCALE,
    CX_OPT_KEEPPROPORTIONS, CX_OPT_FITSCALE, CX_OPT_NOSCALEENGINE,
};

// Reads window, screen and monitor numbers through a table whose out pointers aim into *o. The
// first value outside its range stops the loop and is reported, for example as "not a monitor
// number from 1 to 64". Options that are not given leave their field 0.
int ReadSizes(const cxStartupOptions *opts, cxDisplayOverrides *o) {
    const struct {
        int id;
        const char *what;
        int32_t low, high;
        int32_t *out;
    } sizes[] = {
        {CX_OPT_WINWIDTH, "a width", 1, CX_DISPLAY_MAX_SIDE, &o->width},
        {CX_OPT_WINHEIGHT, "a height", 1, CX_DISPLAY_MAX_SIDE, &o->height},
        {CX_OPT_SCRWIDTH, "a width", 1, CX_DISPLAY_MAX_SIDE, &o->screenWidth},
        {CX_OPT_SCRHEIGHT, "a height", 1, CX_DISPLAY_MAX_SIDE, &o->screenHeight},
        {CX_OPT_SCRDEPTH, "a depth", 1, 32, &o->screenDepth},
        {CX_OPT_MONITOR, "a monitor number", 1, 64, &o->monitor},
    };
    for (const auto &s : sizes)
        if (const char *v = Given(opts, s.id))
            if (!ReadInt32(v, s.low, s.high, s.out))
                return RefuseOptionValue(opts, s.id, Between(s.what, s.low, s.high).c_str());
    return 0;
}

int ReadScaling(const cxStartupOptions *opts, cxDisplayOverrides *o) {
    if (IsOptionSet(opts, CX_OPT_AUTOSCALE)) o->scaleMode = 1;
    // LAYERSCALE is tested after AUTOSCALE, so when both are given the mode is 2.
    if (IsOptionSet(opts, CX_OPT_LAYERSCALE)) o->scaleMode = 2;
    // Built once for both size options, so a refusal reads "not a size from 1 to ... or a
    // percentage (150%)".
    const std::string sizeWanted = Between("a size", 1, CX_DISPLAY_MAX_SIDE) + " or a percentage (150%)";
    if (const char *v = Given(opts, CX_OPT_SCALEWIDTH))
        if (!ReadScaleSize(v, &o->scaleWidth)) return RefuseOptionValue(opts, CX_OPT_SCALEWIDTH, sizeWanted.c_str());
    if (const char *v = Given(opts, CX_OPT_SCALEHEIGHT))
        if (!ReadScaleSize(v, &o->scaleHeight)) return RefuseOptionValue(opts, CX_OPT_SCALEHEIGHT, sizeWanted.c_str());
    if (const char *v = Given(opts, CX_OPT_SCALEFACTOR)) {
        char *end = nullptr;
        // strtod must consume the whole text. Empty text, trailing characters, infinity, NaN,
        // zero, negatives and values above 64 are refused. NaN fails !(f > 0.0) because every
        // comparison with it is false.
        const double f = strtod(v, &end);
        // The limits of the display option "scalefactor".
        if (!*v || *end || !std::isfinite(f) || !(f > 0.0) || f > 64.0)
            return RefuseOptionValue(opts, CX_OPT_SCALEFACTOR, "not a factor above 0 and up to 64");
        o->scaleFactor = f;
    }
    // systemScale is written as 0 or 1 on each call, whereas scaleMode keeps 0 when neither engine
    // is chosen.
    o->systemScale = IsOptionSet(opts, CX_OPT_SYSTEMSCALE) ? 1 : 0;
    return 0;
}

// Fills backfillOptions only when BACKFILL is set with a mode. Otherwise backfill stays 0 and
// STARTCOLOR, ENDCOLOR, BRUSHFILE and the picture options are not even checked.
int ReadBackfill(const cxStartupOptions *opts, cxDisplayOverrides *o) {
    if (!IsOptionSet(opts, CX_OPT_BACKFILL) || opts->backfillMode == CX_BACKFILL_NONE) return 0;
    cxBackfillOptions &b = o->backfillOptions;
    // The block is reset and the picture centred before any option can move it.
    b = cxBackfillOptions{};
    b.x = b.y = CX_POS_CENTER;
    // A colour that is not given stays 0, which is black.
    uint32_t start = 0, end = 0;
    const char *startText = Given(opts, CX_OPT_STARTCOLOR), *endText = Given(opts, CX_OPT_ENDCOLOR);
    if (startText && !ReadColour(startText, &start)) return RefuseOptionValue(opts, CX_OPT_STARTCOLOR, kColourWanted);
    if (endText && !ReadColour(endText, &end)) return RefuseOptionValue(opts, CX_OPT_ENDCOLOR, kColourWanted);
    // Types are 1 for a plain colour, 2 for a gradient, 3 for a texture, and 4 for picture and any
    // other mode.
    switch (opts->backfillMode) {
    case CX_BACKFILL_COLOR: b.type = 1; break;
    case CX_BACKFILL_GRADIENT: b.type = 2; break;
    case CX_BACKFILL_RAINBOW: b.type = 2, b.rainbow = 1; break;
    // The classic backfill: blue into black unless told otherwise.
    case CX_BACKFILL_CLASSIC:
        b.type = 2;
        if (!startText) start = 0x0000FF;
        break;
    case CX_BACKFILL_TEXTURE: b.type = 3; break;
    default: b.type = 4; break;
    }
    // color always takes the start colour, whatever the type.
    b.color = start;
    if (b.type == 2) {
        b.startColor = start;
        // A gradient without ENDCOLOR runs into white, but rainbow and classic keep end as read,
        // or 0. Worked: gradient with only -STARTCOLOR $FF0000 runs from 0xFF0000 to 0xFFFFFF, and
        // classic with no colours runs from 0x0000FF to 0.
        b.endColor = endText || b.rainbow || opts->backfillMode == CX_BACKFILL_CLASSIC ? end : 0xFFFFFF;
    } else if (b.type == 4 && endText) {
        // A picture over a gradient.
        b.startColor = start;
        b.endColor = end;
    }
    if (const char *file = Given(opts, CX_OPT_BRUSHFILE)) {
        const std::string path = Absolute(file);
        // A long name is refused rather than cut: the path plus its terminator must fit in
        // brushFile.
        if (path.size() >= sizeof b.brushFile) return RefuseOptionValue(opts, CX_OPT_BRUSHFILE, "a name too long");
        memcpy(b.brushFile, path.c_str(), path.size() + 1);
    }
    if (const char *v = Given(opts, CX_OPT_BRUSH)) {
        int32_t id = 0;
        if (!ReadInt32(v, 1, INT32_MAX, &id))
            return RefuseOptionValue(opts, CX_OPT_BRUSH, Between("a brush number", 1, INT32_MAX).c_str());
        b.brush = cxObjectID{id, nullptr};
    }
    // Positions may be negative, down to -CX_DISPLAY_MAX_SIDE. Without PICXPOS or PICYPOS, the
    // centre set above stays.
    const std::string posWanted = Between("a position", -CX_DISPLAY_MAX_SIDE, CX_DISPLAY_MAX_SIDE);
    if (const char *v = Given(opts, CX_OPT_PICXPOS))
        if (!ReadInt32(v, -CX_DISPLAY_MAX_SIDE, CX_DISPLAY_MAX_SIDE, &b.x))
            return RefuseOptionValue(opts, CX_OPT_PICXPOS, posWanted.c_str());
    if (const char *v = Given(opts, CX_OPT_PICYPOS))
        if (!ReadInt32(v, -CX_DISPLAY_MAX_SIDE, CX_DISPLAY_MAX_SIDE, &b.y))
            return RefuseOptionValue(opts, CX_OPT_PICYPOS, posWanted.c_str());
    if (const char *v = Given(opts, CX_OPT_PICTRANS)) {
        if (!ReadColour(v, &b.transparent)) return RefuseOptionValue(opts, CX_OPT_PICTRANS, kColourWanted);
        // hasTransparent tells a given black apart from no transparency, since the reset leaves
        // transparent 0 in both cases.
        b.hasTransparent = 1;
    }
    b.scalePicture = IsOptionSet(opts, CX_OPT_SCALEPICTURE) ? 1 : 0;
    b.hideTitleBar = IsOptionSet(opts, CX_OPT_HIDETITLEBAR) ? 1 : 0;
    // SMOOTHSCALE also sets a display flag through kFlags; here it is copied for the picture as
    // well.
    b.smoothScale = IsOptionSet(opts, CX_OPT_SMOOTHSCALE) ? 1 : 0;
    // backfill is set last, so a value refused above leaves it 0 even though backfillOptions is
    // partly filled.
    o->backfill = 1;
    return 0;
}

}  // namespace

// *o and *any are cleared first, so nothing from an earlier call survives in them.
extern "C" int MakeDisplayOverrides(const cxStartupOptions *opts, cxDisplayOverrides *o, int *any) {
    *o = cxDisplayOverrides{};
    *any = 0;
    // *any looks only at kDisplayOptions, so STARTCOLOR, BRUSHFILE and the other backfill details
    // given alone leave it 0.
    for (int id : kDisplayOptions)
        if (IsOptionSet(opts, id)) *any = 1;
    o->allDisplays = IsOptionSet(opts, CX_OPT_ALLDISPLAYS) ? 1 : 0;
    for (const FlagOption &f : kFlags)
        if (IsOptionSet(opts, f.id)) o->setFlags |= f.bit;
    // The mode ids are copied into a plain array for LastGivenOption, which picks the highest
    // given order. So "-FULLSCREEN -WINDOW" ends windowed, and a mode from the command line beats
    // one from the file.
    int modeIds[std::size(kModes)];
    for (size_t i = 0; i < std::size(kModes); ++i) modeIds[i] = kModes[i].id;
    const int last = LastGivenOption(opts, modeIds, int(std::size(kModes)));
    // LastGivenOption yields 0 when none of the mode options is set.
    for (const auto &m : kModes)
        if (m.id == last) o->mode = m.mode;
    o->fullscreenHidePointer = IsOptionSet(opts, CX_OPT_HIDEPOINTER) ? 1 : 0;
    // Sizes, scaling, then backfill: the first refusal returns at once, and the later groups are
    // not read.
    if (int err = ReadSizes(opts, o)) return err;
    if (int err = ReadScaling(opts, o)) return err;
    return ReadBackfill(opts, o);
}
