/*
 * Holds the table of start-up options and turns a configuration file beside the program, then the
 * command line, into a cxStartupOptions record. Each option has a slot whose set flag, value copy,
 * source line and given order are written through ApplyOption and MarkGiven. Because the file is
 * read before the arguments, a command-line value replaces a file value and carries a higher
 * order, which LastGivenOption uses to pick among competing choices. Refusals go through
 * RefuseValue, which phrases the entry as it was written and chooses ERR_ARGS or ERR_INISYNTAX by
 * source. ParseCommandLine drives the sequence and also reads the appended-data offset, prints the
 * banner or help, and opens a message catalog.
 */
#include "shell/options.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

#include "errors/errors.h"
#include "shell/catalog.h"

namespace {

// Each row gives the name, the id, whether a value follows, the group index into kGroups, the
// value template, the choices and the help text. Rows of one group must stay together with groups
// ascending, because PrintOptionHelp prints a heading whenever the group changes. Every row that
// takes a value has a template, which ParseArguments quotes when the value is missing.
const cxOptionDef kOptions[CX_OPTION_COUNT] = {
    {"WINDOW", CX_OPT_WINDOW, 0, 0, nullptr, nullptr, "open script in a window (default)"},
    {"BORDERLESS", CX_OPT_BORDERLESS, 0, 0, nullptr, nullptr, "make window borderless"},
    {"SIZEABLE", CX_OPT_SIZEABLE, 0, 0, nullptr, nullptr, "allow window resizing"},
    {"FIXED", CX_OPT_FIXED, 0, 0, nullptr, nullptr, "forbid window dragging"},
    {"NOHIDE", CX_OPT_NOHIDE, 0, 0, nullptr, nullptr, "forbid window minimizing"},
    {"DISABLEBLANKER", CX_OPT_DISABLEBLANKER, 0, 0, nullptr, nullptr, "disable screen blanker while Calyxtone is running"},
    {"ALLDISPLAYS", CX_OPT_ALLDISPLAYS, 0, 0, nullptr, nullptr, "apply command line options to all displays"},
    {"OVERRIDEPLACEMENT", CX_OPT_OVERRIDEPLACEMENT, 0, 0, nullptr, nullptr, "override restoration of previous display placements"},
    {"MAXIMIZED", CX_OPT_MAXIMIZED, 0, 0, nullptr, nullptr, "open display in maximized state"},
    {"WINWIDTH", CX_OPT_WINWIDTH, 1, 0, "<width>", nullptr, "set initial display width"},
    {"WINHEIGHT", CX_OPT_WINHEIGHT, 1, 0, "<height>", nullptr, "set initial display height"},
    {"NATIVEUNITS", CX_OPT_NATIVEUNITS, 0, 0, nullptr, nullptr, "use native screen units instead of pixels"},
    {"NOLIVERESIZE", CX_OPT_NOLIVERESIZE, 0, 0, nullptr, nullptr, "do not use live resizing for display"},
    {"ALWAYSONTOP", CX_OPT_ALWAYSONTOP, 0, 0, nullptr, nullptr, "open display on top of all other windows"},
    {"FULLSCREEN", CX_OPT_FULLSCREEN, 0, 1, nullptr, nullptr, "open script in best available full screen mode"},
    {"FULLSCREENSCALE", CX_OPT_FULLSCREENSCALE, 0, 1, nullptr, nullptr, "scale script to current monitor's full resolution"},
    {"FAKEFULLSCREEN", CX_OPT_FAKEFULLSCREEN, 0, 1, nullptr, nullptr, "open script in fake full screen mode"},
    {"MODEREQUESTER", CX_OPT_MODEREQUESTER, 0, 1, nullptr, nullptr, "prompt the user for full screen resolution"},
    {"ASKDISPLAYMODE", CX_OPT_ASKDISPLAYMODE, 0, 1, nullptr, nullptr, "allow the user to select between full screen and window mode"},
    {"SCRWIDTH", CX_OPT_SCRWIDTH, 1, 1, "<width>", nullptr, "set width for custom full screen mode"},
    {"SCRHEIGHT", CX_OPT_SCRHEIGHT, 1, 1, "<height>", nullptr, "set height for custom full screen mode"},
    {"SCRDEPTH", CX_OPT_SCRDEPTH, 1, 1, "<depth>", nullptr, "set depth for custom full screen mode"},
    {"MONITOR", CX_OPT_MONITOR, 1, 1, "<num>", nullptr, "set monitor to use for display"},
    {"HIDEPOINTER", CX_OPT_HIDEPOINTER, 0, 1, nullptr, nullptr, "automatically hide pointer when in full screen mode"},
    {"NOMODESWITCH", CX_OPT_NOMODESWITCH, 0, 1, nullptr, nullptr, "forbid hotkey switching between windowed and full screen modes"},
    {"BACKFILL", CX_OPT_BACKFILL, 1, 2, "<mode>", "color, gradient, texture, picture", "enable backfill decoration"},
    {"STARTCOLOR", CX_OPT_STARTCOLOR, 1, 2, "<color>", "$RRGGBB", "set start color to use for backfilling"},
    {"ENDCOLOR", CX_OPT_ENDCOLOR, 1, 2, "<color>", "$RRGGBB", "set end color to use for backfilling"},
    {"BRUSHFILE", CX_OPT_BRUSHFILE, 1, 2, "<image file>", nullptr, "set image to be used for backfilling"},
    {"BRUSH", CX_OPT_BRUSH, 1, 2, "<brush id>", nullptr, "alternative way of specifying backfill image"},
    {"SCALEPICTURE", CX_OPT_SCALEPICTURE, 0, 2, nullptr, nullptr, "scale backfill image to fit display size"},
    {"PICXPOS", CX_OPT_PICXPOS, 1, 2, "<pos>", nullptr, "set x-position of backfill image (defaults to center)"},
    {"PICYPOS", CX_OPT_PICYPOS, 1, 2, "<pos>", nullptr, "set y-position of backfill image (defaults to center)"},
    {"PICTRANS", CX_OPT_PICTRANS, 1, 2, "<color>", "$RRGGBB", "set transparent color for backfill image (defaults to no transparency)"},
    {"HIDETITLEBAR", CX_OPT_HIDETITLEBAR, 0, 2, nullptr, nullptr, "position backfill above desktop title bar"},
    {"AUTOSCALE", CX_OPT_AUTOSCALE, 0, 3, nullptr, nullptr, "enable auto scaling engine"},
    {"LAYERSCALE", CX_OPT_LAYERSCALE, 0, 3, nullptr, nullptr, "enable layer scaling engine"},
    {"SYSTEMSCALE", CX_OPT_SYSTEMSCALE, 0, 3, nullptr, nullptr, "automatically apply scaling on high dpi display"},
    {"SCALEFACTOR", CX_OPT_SCALEFACTOR, 1, 3, "<factor>", nullptr, "use constant scale factor"},
    {"SCALEWIDTH", CX_OPT_SCALEWIDTH, 1, 3, "<width>", nullptr, "set scaling engine output width"},
    {"SCALEHEIGHT", CX_OPT_SCALEHEIGHT, 1, 3, "<height>", nullptr, "set scaling engine output height"},
    {"SMOOTHSCALE", CX_OPT_SMOOTHSCALE, 0, 3, nullptr, nullptr, "enable antialiased interpolation (slower)"},
    {"KEEPPROPORTIONS", CX_OPT_KEEPPROPORTIONS, 0, 3, nullptr, nullptr, "do not allow distorted scaling"},
    {"FITSCALE", CX_OPT_FITSCALE, 0, 3, nullptr, nullptr, "choose scaling resolution automatically from current desktop size"},
    {"NOSCALEENGINE", CX_OPT_NOSCALEENGINE, 0, 3, nullptr, nullptr, "do not use any scale engine for full screen scale"},
    {"NOSOUND", CX_OPT_NOSOUND, 0, 4, nullptr, nullptr, "disable sound output"},
    {"FORCESOUND", CX_OPT_FORCESOUND, 0, 4, nullptr, nullptr, "fail if sound hardware isn't available"},
    {"NUMCHANNELS", CX_OPT_NUMCHANNELS, 1, 4, "<count>", nullptr, "set number of available audio channels"},
    {"AUDIODEVICE", CX_OPT_AUDIODEVICE, 1, 4, "<name>", nullptr, "set ALSA audio device that Calyxtone shall use"},
    {"REQUIREPLUGINS", CX_OPT_REQUIREPLUGINS, 1, 5, "<list>", nullptr, "initialize the specified plugins"},
    {"REQUIRETAGS", CX_OPT_REQUIRETAGS, 1, 5, "<list>", nullptr, "specify tags to pass to plugin require functions"},
    {"SKIPPLUGINS", CX_OPT_SKIPPLUGINS, 1, 5, "<list>", nullptr, "skip loading specified plugins"},
    {"DEBUGDEVICE", CX_OPT_DEBUGDEVICE, 1, 6, "<name>", nullptr, "set device for debug output"},
    {"DEBUGOUTPUT", CX_OPT_DEBUGOUTPUT, 0, 6, nullptr, nullptr, "enable debug output"},
    {"FORCEFLUSH", CX_OPT_FORCEFLUSH, 0, 6, nullptr, nullptr, "force buffer flushing after every write to stdout"},
    {"NODEBUG", CX_OPT_NODEBUG, 0, 6, nullptr, nullptr, "do not call any debug functions"},
    {"HELP", CX_OPT_HELP, 0, 7, nullptr, nullptr, "show this help information"},
    {"QUIET", CX_OPT_QUIET, 0, 7, nullptr, nullptr, "suppress Calyxtone's startup output"},
    {"ENCODING", CX_OPT_ENCODING, 1, 7, "<name>", "utf8, iso8859_1", "specify script's encoding (default: utf8)"},
    {"TEMPDIR", CX_OPT_TEMPDIR, 1, 7, "<path>", nullptr, "store temporary files in this directory"},
    {"NOCHDIR", CX_OPT_NOCHDIR, 0, 7, nullptr, nullptr, "do not change directory to script's directory"},
    {"SETCONSTANTS", CX_OPT_SETCONSTANTS, 1, 7, "<list>", nullptr, "list of constants to define"},
    {"XSERVER", CX_OPT_XSERVER, 1, 7, "<name>", nullptr, "set X server to connect to"},
    {"NOMOUSEHOOK", CX_OPT_NOMOUSEHOOK, 0, 7, nullptr, nullptr, "do not install a mouse hook (for slow X servers)"},
    {"SOFTTIMER", CX_OPT_SOFTTIMER, 0, 7, nullptr, nullptr, "use low resolution software timer"},
};

// Headings are in group number order, 0 to 7. PrintOptionHelp indexes this array with each row's
// group, so every row's group must be below kGroupCount.
const char *const kGroups[] = {
    "Arguments controlling the window style:",
    "Arguments controlling full screen mode:",
    "Arguments controlling backfill style:",
    "Arguments controlling the scaling engine:",
    "Arguments controlling the audio driver:",
    "Arguments controlling plugins:",
    "Arguments controlling debugger settings:",
    "Miscellaneous arguments:",
};

constexpr int kGroupCount = static_cast<int>(sizeof kGroups / sizeof kGroups[0]);

// Longest name a configuration file line may hold.
constexpr size_t kMaxConfigName = 63;

// Case-insensitive equality of whole strings. The loop stops at the end of the shorter one and the
// final test requires both to end there, so "Utf8" matches "UTF8" but "UTF" does not.
bool SameNoCase(const char *a, const char *b) {
    for (; *a && *b; a++, b++) {
        if (toupper(static_cast<unsigned char>(*a)) != toupper(static_cast<unsigned char>(*b))) return false;
    }
    return *a == *b;
}

// Returns a malloc copy that the caller frees, or null when memory runs out.
char *Dup(const char *s) {
    size_t n = strlen(s);
    auto *p = static_cast<char *>(malloc(n + 1));
    if (p) memcpy(p, s, n + 1);
    return p;
}

// The option was given (line: of the configuration file, 0 the command
// line); the one given last of several that choose one thing wins.
void MarkGiven(cxStartupOptions *opts, int id, int line) {
    cxOptionSlot &slot = opts->slots[id];
    slot.set = 1;
    slot.line = line;
    // given counts every marking across the whole parse, file lines included, so a later mention
    // always gets a higher order; a flag marked again moves its order up.
    slot.order = ++opts->given;
}

// The refusal of a value, naming the option and the value as the user gave
// them: "-NAME value" on the command line, "NAME=value" in the file.
int RefuseValue(const cxStartupOptions *opts, const cxOptionDef *def, const char *value, int line, const char *why) {
    // Worked: WINWIDTH with "abc" is reported as "-WINWIDTH abc" from the command line, or as
    // "WINWIDTH=abc" from the file.
    const std::string entry = line ? std::string(def->name) + "=" + value : std::string("-") + def->name + " " + value;
    const int code = line ? ERR_INISYNTAX : ERR_ARGS;
    SetErrorDetail(entry.c_str());
    SetErrorReason(code, (entry + ": " + why).c_str());
    // A refusal from the file also carries its line number, plus the file position when
    // ReadConfigFile stored the file's name.
    if (line) {
        SetErrorNumber(line);
        if (opts->configPath[0]) SetErrorPosition(line, opts->configPath, nullptr);
    }
    return code;
}

// The refusal of a token that is no option's value.
int RefuseToken(const std::string &token, const char *why) {
    SetErrorDetail(token.c_str());
    SetErrorReason(ERR_ARGS, (token + ": " + why).c_str());
    return ERR_ARGS;
}

int SetValue(cxStartupOptions *opts, int id, const char *value) {
    // The copy is made before the old value is freed, so running out of memory keeps the earlier
    // value.
    char *copy = Dup(value);
    if (!copy) return ERR_MEM;
    free(opts->slots[id].value);
    opts->slots[id].value = copy;
    return 0;
}

// Values that the parser turns into settings of its own.
int ApplyKeyword(cxStartupOptions *opts, const cxOptionDef *def, const char *value, int line) {
    if (def->id == CX_OPT_BACKFILL) {
        // The index is added to CX_BACKFILL_COLOR, so the mode constants must follow this array's
        // order.
        static const char *const modes[] = {"COLOR", "RAINBOW", "GRADIENT", "TEXTURE", "PICTURE", "CLASSIC"};
        for (int i = 0; i < 6; i++) {
            if (SameNoCase(value, modes[i])) {
                opts->backfillMode = CX_BACKFILL_COLOR + i;
                return 0;
            }
        }
        // A refused keyword returns before SetValue, so the slot keeps any earlier value and set
        // state.
        return RefuseValue(opts, def, value, line, "not one of color, rainbow, gradient, texture, picture, classic");
    }
    if (def->id == CX_OPT_ENCODING) {
        if (SameNoCase(value, "utf8")) {
            opts->encoding = CX_ENCODING_UTF8;
        } else if (SameNoCase(value, "iso8859_1")) {
            opts->encoding = CX_ENCODING_ISO8859_1;
        } else {
            return RefuseValue(opts, def, value, line, "not one of utf8, iso8859_1");
        }
    }
    return 0;
}

int ApplyOption(cxStartupOptions *opts, const cxOptionDef *def, const char *value, int line) {
    // Flags keep no value; from the command line, value is null for them.
    if (!def->takesValue) {
        MarkGiven(opts, def->id, line);
        return 0;
    }
    // Keywords are checked first so that a bad one changes nothing; an accepted keyword is also
    // stored as text.
    if (int err = ApplyKeyword(opts, def, value, line)) return err;
    if (int err = SetValue(opts, def->id, value)) return err;
    MarkGiven(opts, def->id, line);
    return 0;
}

// A flag's value in the configuration file: 1 set, 0 not set, -1 neither.
int FlagValue(const char *value) {
    // The words are compared without case, so "YES" and "True" count too.
    for (const char *yes : {"true", "yes", "1"})
        if (SameNoCase(value, yes)) return 1;
    for (const char *no : {"false", "no", "0"})
        if (SameNoCase(value, no)) return 0;
    return -1;
}

// Unknown options are kept in the order given, since each node is appended at the tail. If either
// copy fails, the node and both strings are freed and the list is unchanged.
int AddUnknown(cxStartupOptions *opts, const char *name, const char *value) {
    auto *node = static_cast<cxUnknownOption *>(calloc(1, sizeof(cxUnknownOption)));
    if (!node) return ERR_MEM;
    node->name = Dup(name);
    node->value = Dup(value);
    if (!node->name || !node->value) {
        free(node->name);
        free(node->value);
        free(node);
        return ERR_MEM;
    }
    cxUnknownOption **tail = &opts->unknown;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
    return 0;
}

bool IsNameStart(char c) { return isalpha(static_cast<unsigned char>(c)); }
bool IsNameChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One "NAME=value" line (without its line feed); comments and blank lines
// are handled by the caller.
int ParseConfigLine(cxStartupOptions *opts, const char *p, const char *end, int line) {
    const char *name = p;
    // A name begins with a letter and continues with letters, digits and "_". Anything other than
    // blanks between the name and "=", as in "WIN-WIDTH=1", is a syntax error.
    if (p == end || !IsNameStart(*p)) return ERR_INISYNTAX;
    while (p < end && IsNameChar(*p)) p++;
    size_t nameLen = static_cast<size_t>(p - name);
    // This limit keeps the name within the upper buffer used below.
    if (nameLen > kMaxConfigName) return ERR_INISYNTAX;
    while (p < end && IsBlank(*p)) p++;
    if (p == end || *p != '=') return ERR_INISYNTAX;
    p++;
    while (p < end && IsBlank(*p)) p++;
    std::string value;
    // A quoted value runs to the next quote, so it cannot contain a quote itself, and only blanks
    // may follow the closing one.
    if (p < end && *p == '"') {
        const char *close = static_cast<const char *>(memchr(p + 1, '"', static_cast<size_t>(end - p - 1)));
        if (!close) return ERR_INISYNTAX;
        value.assign(p + 1, close);
        p = close + 1;
        while (p < end && IsBlank(*p)) p++;
        if (p != end) return ERR_INISYNTAX;
    } else {
        // An unquoted value runs to the end of the line with trailing blanks dropped, including
        // the "\r" of CRLF lines. Quotes inside it are kept as they are.
        const char *stop = end;
        while (stop > p && IsBlank(stop[-1])) stop--;
        value.assign(p, stop);
    }
    // A NUL byte would cut the value short once it is passed on as c_str, so the line is refused.
    if (value.find('\0') != std::string::npos) return ERR_INISYNTAX;

    char upper[kMaxConfigName + 1];
    for (size_t i = 0; i < nameLen; i++) upper[i] = static_cast<char>(toupper(static_cast<unsigned char>(name[i])));
    upper[nameLen] = 0;
    const cxOptionDef *def = FindOption(upper);
    // Names not in kOptions are skipped without error, unlike on the command line, where
    // AddUnknown records them.
    if (!def) return 0;
    if (!def->takesValue) {
        // Anything else would leave the flag off without a word.
        const int on = FlagValue(value.c_str());
        if (on < 0) return RefuseValue(opts, def, value.c_str(), line, "not one of true, false, yes, no, 1, 0");
        // A false value clears set, undoing the same flag from an earlier line; its order is left
        // unchanged.
        if (on) MarkGiven(opts, def->id, line);
        else opts->slots[def->id].set = 0;
        return 0;
    }
    return ApplyOption(opts, def, value.c_str(), line);
}

void FreeUnknown(cxUnknownOption *node) {
    while (node) {
        cxUnknownOption *next = node->next;
        free(node->name);
        free(node->value);
        free(node);
        node = next;
    }
}

}  // namespace

extern "C" {

// The tool that appends an applet and plug-ins to the executable patches
// the offset behind this text; volatile keeps the compiler from folding
// the sentinel into the code that reads it.
__attribute__((used)) const volatile unsigned char cxAppendedDataMarker[36] = {
    'C', 'A', 'L', 'Y', 'X', 'T', 'O', 'N', 'E', '-', 'A', 'P', 'P', 'E', 'N', 'D', 'E', 'D',
    '-', 'D', 'A', 'T', 'A', '-', 'O', 'F', 'F', 'S', 'E', 'T', ':', 0, 0xDE, 0xAD, 0xC0, 0xDE};

// count receives CX_OPTION_COUNT when it is asked for; the table lives for the whole run.
const cxOptionDef *GetOptionTable(size_t *count) {
    if (count) *count = CX_OPTION_COUNT;
    return kOptions;
}

// Returns null for any group outside 0 to kGroupCount - 1.
const char *GetOptionGroupHeading(int group) {
    return group >= 0 && group < kGroupCount ? kGroups[group] : nullptr;
}

int GetOptionGroupCount(void) { return kGroupCount; }

// A linear search without case, so "-fullscreen" and "FullScreen=" find the same row. A null name
// gives null.
const cxOptionDef *FindOption(const char *name) {
    if (!name) return nullptr;
    for (const cxOptionDef &def : kOptions) {
        if (SameNoCase(def.name, name)) return &def;
    }
    return nullptr;
}

void InitStartupOptions(cxStartupOptions *opts) {
    // Zeroing leaves every slot unset with no value, no unknown options, empty paths and a given
    // order of 0.
    memset(opts, 0, sizeof *opts);
    // These defaults are values without set: GetOptionValue returns them, but IsOptionSet does not
    // report them. A failed Dup leaves the value null.
    opts->slots[CX_OPT_AUDIODEVICE].value = Dup("default");
    opts->slots[CX_OPT_TEMPDIR].value = Dup("/tmp");
    strcpy(opts->appletExtension, ".cxa");
    opts->encoding = CX_ENCODING_UTF8;
    opts->appendedOffset = CX_APPENDED_NONE;
    opts->displayX = opts->displayY = -100000;
    opts->displayWidth = opts->displayHeight = -1;
    opts->displayScale = 1.0;
}

// Frees every slot value and the unknown list, then clears the slots and the counter. Paths,
// encoding and the other fields are left as they are. A null record does nothing.
void FreeStartupOptions(cxStartupOptions *opts) {
    if (!opts) return;
    for (cxOptionSlot &slot : opts->slots) {
        free(slot.value);
        slot = cxOptionSlot{};
    }
    opts->given = 0;
    FreeUnknown(opts->unknown);
    opts->unknown = nullptr;
}

int IsOptionSet(const cxStartupOptions *opts, int id) {
    // Slot 0 and ids outside the slots never count as set; a null record gives 0.
    return opts && id > 0 && id < CX_OPTION_SLOTS && opts->slots[id].set;
}

const char *GetOptionValue(const cxStartupOptions *opts, int id) {
    if (!opts || id <= 0 || id >= CX_OPTION_SLOTS) return nullptr;
    return opts->slots[id].value;
}

// Replaces the program's extension with ".ini": "dir/player.bin" and "dir/player" both give
// "dir/player.ini". A dot in a folder name, or at the start of the file name (dot not beyond slash
// + 1), is not treated as an extension. Returns 1 on success, or 0 with out emptied when the
// result does not fit.
int MakeConfigPath(const char *programPath, char *out, size_t size) {
    if (!programPath || !out || size == 0) return 0;
    std::string path = programPath;
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) path.resize(dot);
    path += ".ini";
    if (path.size() >= size) {
        out[0] = 0;
        return 0;
    }
    memcpy(out, path.c_str(), path.size() + 1);
    return 1;
}

int ReadConfigText(cxStartupOptions *opts, const char *text, size_t length) {
    const char *p = text;
    const char *end = text + length;
    int line = 0;
    // Lines are numbered from 1, and the last line needs no line feed.
    while (p < end) {
        line++;
        const char *eol = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!eol) eol = end;
        const char *q = p;
        while (q < eol && IsBlank(*q)) q++;
        // After leading blanks are skipped, empty lines, "#" comments and "[" section lines are
        // ignored.
        if (q < eol && *q != '#' && *q != '[') {
            int err = ParseConfigLine(opts, q, eol, line);
            if (err) {
                // Any failure puts the line into the error number, which ReadConfigFile turns into
                // a position for ERR_INISYNTAX.
                SetErrorNumber(line);
                return err;
            }
        }
        p = eol + 1;
    }
    return 0;
}

int ReadConfigFile(cxStartupOptions *opts, const char *path) {
    // Read with plain calls: a folder or an unreadable file is reported
    // with its name, a missing one is no configuration at all.
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file, or a path through something that is not a folder, means no configuration
        // and is not an error.
        if (errno == ENOENT || errno == ENOTDIR) return 0;
        SetErrorDetail(path);
        return ERR_READFILE;
    }
    std::string text;
    struct stat st;
    // A folder or other non-regular file opens, but it is refused with ERR_READFILE once the read
    // loop is skipped.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Its values are refused later by the file's name and line.
    if (strlen(path) < sizeof opts->configPath) strcpy(opts->configPath, path);
    while (ok) {
        char buf[4096];
        const ssize_t got = read(fd, buf, sizeof buf);
        // An interrupted read is retried; 0 marks the end of the file, and any other failure
        // refuses it.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        text.append(buf, static_cast<size_t>(got));
    }
    close(fd);
    if (!ok) {
        SetErrorDetail(path);
        return ERR_READFILE;
    }
    const int err = ReadConfigText(opts, text.data(), text.size());
    // The report names the file and the line.
    if (err == ERR_INISYNTAX) SetErrorPosition(GetErrorNumber(), path, nullptr);
    return err;
}

int ParseArguments(cxStartupOptions *opts, int argc, char **argv) {
    // argv[0] is the program and is skipped; a null entry ends the list early.
    for (int i = 1; i < argc; i++) {
        const char *tok = argv[i];
        if (!tok) break;
        // The one argument without a dash names the applet; a second such argument, or an empty
        // one, is refused.
        if (tok[0] != '-') {
            if (opts->appletPath[0])
                return RefuseToken(tok, (std::string("the applet is named already (") + opts->appletPath +
                                         "); options begin with \"-\"").c_str());
            size_t n = strlen(tok);
            if (n == 0) return RefuseToken("\"\"", "an empty argument");
            // The name plus its terminator must fit in appletPath.
            if (n > CX_STARTUP_PATH_MAX) {
                SetErrorDetail(tok);
                return ERR_NAMETOOLONG;
            }
            memcpy(opts->appletPath, tok, n + 1);
            continue;
        }
        const char *name = tok + 1;
        // A lone "-" is refused.
        if (!*name) return RefuseToken(tok, "a dash without an option name");
        const cxOptionDef *def = FindOption(name);
        if (!def) {
            // An unknown option takes the next argument as its value whatever it is, even another
            // option, or "" when no argument is left.
            const char *value = i + 1 < argc && argv[i + 1] ? argv[++i] : "";
            int err = AddUnknown(opts, name, value);
            if (err) return err;
            continue;
        }
        // A known option that takes a value consumes the next argument even when it starts with a
        // dash, so "-PICXPOS -10" works. With no argument left, the refusal quotes the template,
        // as in "a value must follow (<pos>)".
        if (def->takesValue && (i + 1 >= argc || !argv[i + 1]))
            return RefuseToken(std::string("-") + def->name,
                               (std::string("a value must follow (") + def->valueTemplate + ")").c_str());
        int err = ApplyOption(opts, def, def->takesValue ? argv[++i] : nullptr, 0);
        if (err) return err;
    }
    return 0;
}

// Returns the id in ids with the highest order, or 0 when none is set. Orders start at 1, so any
// set id beats the initial 0.
int LastGivenOption(const cxStartupOptions *opts, const int *ids, int count) {
    int last = 0;
    unsigned order = 0;
    for (int i = 0; i < count; i++)
        if (IsOptionSet(opts, ids[i]) && opts->slots[ids[i]].order >= order) {
            order = opts->slots[ids[i]].order;
            last = ids[i];
        }
    return last;
}

// Lets later checks refuse a stored value as it was given, with the slot's line choosing
// command-line or file phrasing. An id without a row gives ERR_ARGS with no detail set.
int RefuseOptionValue(const cxStartupOptions *opts, int id, const char *why) {
    for (const cxOptionDef &def : kOptions)
        if (def.id == id) {
            const char *value = opts->slots[id].value;
            return RefuseValue(opts, &def, value ? value : "", opts->slots[id].line, why);
        }
    return ERR_ARGS;
}

int CheckTempDirOption(cxStartupOptions *opts) {
    // The "/tmp" default is not set, so it is never checked here.
    const char *dir = IsOptionSet(opts, CX_OPT_TEMPDIR) ? GetOptionValue(opts, CX_OPT_TEMPDIR) : nullptr;
    // Empty: the system's own temporary folder.
    if (!dir || !*dir) return 0;
    struct stat st;
    if (stat(dir, &st) != 0) return RefuseOptionValue(opts, CX_OPT_TEMPDIR, strerror(errno));
    if (!S_ISDIR(st.st_mode)) return RefuseOptionValue(opts, CX_OPT_TEMPDIR, strerror(ENOTDIR));
    // The folder must be writable and searchable to hold files.
    if (access(dir, W_OK | X_OK) != 0) return RefuseOptionValue(opts, CX_OPT_TEMPDIR, strerror(errno));
    // The player works in the applet's folder later: a relative name is
    // kept from the root.
    if (dir[0] != '/') {
        char full[PATH_MAX];
        // realpath resolves the name against the current folder before the player leaves it, and
        // the absolute name replaces the stored value.
        if (!realpath(dir, full)) return RefuseOptionValue(opts, CX_OPT_TEMPDIR, strerror(errno));
        if (int err = SetValue(opts, CX_OPT_TEMPDIR, full)) return err;
    }
    return 0;
}

// Big-endian: bytes 00 00 12 34 give 0x1234.
uint32_t DecodeAppendedMarker(const unsigned char offset[4]) {
    return (uint32_t{offset[0]} << 24) | (uint32_t{offset[1]} << 16) | (uint32_t{offset[2]} << 8) | offset[3];
}

uint32_t GetAppendedDataOffset(void) {
    unsigned char b[4];
    // The four bytes after the 32-byte text are read one by one through the volatile array, so the
    // value patched into the executable is the one used.
    for (int i = 0; i < 4; i++) b[i] = cxAppendedDataMarker[32 + i];
    return DecodeAppendedMarker(b);
}

int FindAppendedMarker(const unsigned char *image, size_t size, size_t *at) {
    // Compared with the marker itself: a second copy of its text in the
    // program would be found as well.
    unsigned char text[32];
    // The 32 bytes are the text and its terminating zero.
    for (size_t i = 0; i < sizeof text; i++) text[i] = cxAppendedDataMarker[i];
    const size_t n = sizeof text;
    // The image must hold the text and the four offset bytes after it.
    if (!image || size < n + 4) return 0;
    for (size_t i = 0; i + n + 4 <= size; i++) {
        // Returns the first match; the 'C' test skips memcmp at most positions.
        if (image[i] == 'C' && memcmp(image + i, text, n) == 0) {
            if (at) *at = i;
            return 1;
        }
    }
    return 0;
}

void PrintBanner(FILE *out) {
    if (!out) out = stdout;
    // The last number is the pointer width in bits, for example 64 on a 64-bit build.
    fprintf(out, "CalyxtonePlayer %d.%d [Linux] [%d-bit]\n", 8, 0, static_cast<int>(sizeof(void *) * 8));
    fprintf(out, "Runs Calyxtone applets: multimedia scripts compiled to bytecode.\n\n");
}

void PrintOptionHelp(FILE *out) {
    if (!out) out = stdout;
    int group = -1;
    for (const cxOptionDef &def : kOptions) {
        // A heading is printed whenever the group changes, preceded by an empty line for every
        // group but 0.
        if (def.group != group) {
            group = def.group;
            fprintf(out, "%s%s\n", group ? "\n" : "", kGroups[group]);
        }
        std::string left = std::string("-") + def.name;
        if (def.valueTemplate) left += std::string(" ") + def.valueTemplate;
        // The name and template are padded to 28 columns before the help text.
        fprintf(out, "  %-28s %s", left.c_str(), def.help);
        if (def.choices) fprintf(out, " (%s)", def.choices);
        fputc('\n', out);
    }
}

int ParseCommandLine(cxStartupOptions *opts, int argc, char **argv, FILE *out) {
    if (!opts) return ERR_ARGS;
    if (!out) out = stdout;
    // The program path is found once: realpath of argv[0], else the /proc/self/exe link. readlink
    // does not terminate its result, so its returned length places the zero. A path too long for
    // programPath leaves it empty, which skips the configuration file and the catalog.
    if (!opts->programPath[0]) {
        char resolved[PATH_MAX];
        const char *self = nullptr;
        if (argc > 0 && argv && argv[0] && realpath(argv[0], resolved)) {
            self = resolved;
        } else {
            ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
            if (n > 0) {
                resolved[n] = 0;
                self = resolved;
            }
        }
        if (self && strlen(self) <= CX_STARTUP_PATH_MAX) strcpy(opts->programPath, self);
    }
    if (opts->programPath[0]) {
        char ini[CX_STARTUP_PATH_MAX + 8];
        // The file is read before the arguments so that the command line overrides it.
        if (MakeConfigPath(opts->programPath, ini, sizeof ini)) {
            int err = ReadConfigFile(opts, ini);
            if (err) return err;
        }
    }
    int err = ParseArguments(opts, argc, argv);
    if (err) return err;

    // linked is set when the executable carries an offset other than CX_APPENDED_NONE, and it also
    // silences the banner.
    opts->appendedOffset = GetAppendedDataOffset();
    opts->linked = opts->appendedOffset != CX_APPENDED_NONE;

    if (!IsOptionSet(opts, CX_OPT_QUIET) && !opts->linked) PrintBanner(out);
    if (IsOptionSet(opts, CX_OPT_HELP)) {
        PrintOptionHelp(out);
        // HELP ends start-up after printing and returns ERR_USERABORT to the caller.
        return ERR_USERABORT;
    }

    // A catalog that does not load leaves the built-in texts in place.
    char language[64];
    // The catalog is looked for in the program's folder, in the language CatalogLanguage derives
    // from LC_ALL, or from LANG when LC_ALL is unset or empty.
    std::string dir = opts->programPath;
    size_t slash = dir.rfind('/');
    dir.resize(slash == std::string::npos ? 0 : slash);
    const char *locale = getenv("LC_ALL");
    if (!locale || !*locale) locale = getenv("LANG");
    if (!dir.empty() && CatalogLanguage(locale, language, sizeof language)) OpenPlayerCatalog(dir.c_str(), language);
    return 0;
}

// Returns ERR_PLAYERCOMP when the record asks to compile, else 0; a null record gives 0.
int CheckCompileRequest(const cxStartupOptions *opts) { return opts && opts->compile ? ERR_PLAYERCOMP : 0; }

}  // extern "C"
