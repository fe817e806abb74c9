/*
 * Routes each kind of requester (message box, file, path, string, list, font, colour) either to a
 * requester adapter plug-in or to the platform's dialogs. The routing goes through the function
 * table g_requesters, which UseRequesterAdapter fills kind by kind from the adapter's flags. The
 * exported Run* wrappers first clear the result to its cancelled value, then call the chosen hook
 * and pass its return through Around, which resets the display's held input. Adapter hooks pack
 * their arguments into zero-terminated tag lists, call the plug-in, copy or parse its answer and
 * then hand the plug-in's memory back. Platform hooks answer as cancelled at once when the run is
 * unattended.
 */
#include "display/requesters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "display/backend.h"
#include "display/display_record.h"
#include "display/own_requesters.h"
#include "errors/error_codes.h"
#include "engine/plugins/plugin_registry.h"
#include "engine/runtime/integer_text.h"
#include "window/gtk/os_requesters.h"

namespace {

// The requester adapter whose hooks kAdapter calls.
cxPlugin *g_adapter = nullptr;

// A null display gives a null handle, which lets the error requester ask without any display.
void *HandleOf(cxDisplay *d) { return d ? GetDisplayHandle(d) : nullptr; }

// Copies exactly n bytes and adds a NUL, so s need not end at n; this is how a folder prefix is
// cut from a full name. Returns null when allocation fails, and n 0 gives an empty string.
char *Dup(const char *s, size_t n) {
    auto *out = static_cast<char *>(malloc(n + 1));
    if (!out) return nullptr;
    memcpy(out, s, n);
    out[n] = 0;
    return out;
}

// The adapter's memory goes back to it after the answer was copied.
void GiveBack(int kind, const void *data) {
    // The kind number tells the adapter which hook produced the memory: 0 file, 1 path, 2 string,
    // 3 font. A null answer is not handed back.
    if (data) CallPluginEntry(g_adapter, reinterpret_cast<cxFreeRequestHook>(g_adapter->FreeRequest), kind, data);
}

// Builds "|"-separated button text from the words table by index, and an index of -1 is skipped.
// For example, Join(1, 2, 3) gives "Yes|No|Cancel" and Join(0, -1) gives "OK|Cancel".
std::string Join(int a, int b, int c = -1) {
    // The catalog's own texts (messages 217 and the yes/no/cancel words)
    // are the English ones until a catalog replaces them.
    static const char *const words[] = {"OK|Cancel", "Yes", "No", "Cancel"};
    std::string s = words[a];
    if (b >= 0) s += std::string("|") + words[b];
    if (c >= 0) s += std::string("|") + words[c];
    return s;
}

// Passes the result through unchanged. A null display skips the reset.
int Around(cxDisplay *d, int result) {
    // Keys and buttons held when the requester opened are not held after.
    if (d) ResetDisplayInputState(d);
    return result;
}

// A file requester's answer: one full name, or (several) full names each
// ended by a NUL and the list by an empty name.
int FillFileResult(const char *answer, int mode, cxFileRequestResult *r) {
    // A null or empty answer counts as cancelled: 0 is returned and r keeps the cleared state the
    // wrapper gave it (success 0).
    if (!answer || !*answer) return 0;
    std::vector<std::string> names;
    // Mode 1 walks a multi-name list up to its empty name. Any other mode takes the whole answer
    // as one name.
    if (mode == 1)
        for (const char *p = answer; *p; p += strlen(p) + 1) names.emplace_back(p);
    else
        names.emplace_back(answer);
    const std::string &first = names[0];
    // The folder is the first name up to and including its last slash: "/a/b/c.txt" gives "/a/b/".
    // A name without a slash gives an empty folder, and the folders of later names are not kept.
    const size_t cut = first.find_last_of('/');
    r->path = Dup(first.c_str(), cut == std::string::npos ? 0 : cut + 1);
    // Space is each name plus its NUL, plus one byte for the closing empty name. calloc zeroes the
    // buffer, so that last NUL is already in place.
    size_t total = 1;
    for (const std::string &n : names) total += n.size() + 1;
    r->files = static_cast<char *>(calloc(total, 1));
    // Frees whichever allocation succeeded and zeroes r, so success stays 0 while ERR_MEM goes up.
    if (!r->path || !r->files) {
        FreeFileRequestResult(r);
        return ERR_MEM;
    }
    char *p = r->files;
    // Only the part after the last slash is stored. For example, "/a/b/c.txt" and "/a/b/d.txt"
    // become "c.txt\0d.txt\0\0" with count 2.
    for (const std::string &n : names) {
        const size_t s = n.find_last_of('/');
        const std::string part = s == std::string::npos ? n : n.substr(s + 1);
        memcpy(p, part.c_str(), part.size() + 1);
        p += part.size() + 1;
    }
    r->count = int(names.size());
    r->success = 1;
    return 0;
}

// An optional text answer into *out (null: cancelled). 0 or ERR_MEM.
int CopyAnswer(const char *answer, size_t length, int found, char **out) {
    // When found is 0, *out keeps the null the wrapper set. A found empty answer becomes a
    // malloc'd empty string.
    if (found && !(*out = Dup(answer, length))) return ERR_MEM;
    return 0;
}

// Each kind of requester, asked of one side; the results are cleared by
// the caller.
struct Requesters {
    int (*system)(cxDisplay *d, const char *title, const char *body, const char *buttons, int icon, intptr_t tagValue,
                  int *result);
    int (*error)(const char *title, const char *body);
    int (*file)(cxDisplay *d, const char *title, const char *pattern, const char *path, const char *file,
                uint32_t flags, int mode, cxFileRequestResult *r);
    int (*path)(cxDisplay *d, const char *title, const char *path, uint32_t flags, char **out);
    int (*string)(cxDisplay *d, const char *title, const char *body, const char *text, uint32_t flags,
                  intptr_t further, char **out);
    int (*list)(cxDisplay *d, const char *title, const char *body, const char *entries, int preselected,
                uint32_t flags, int *index);
    int (*font)(cxDisplay *d, const char *title, const char *font, uint32_t flags, cxFontRequestResult *out);
    int (*colour)(cxDisplay *d, const char *title, int32_t colour, int32_t *out);
};

// ---- the requester adapter's hooks ----

int AdapterSystem(cxDisplay *d, const char *title, const char *body, const char *buttons, int icon, intptr_t tagValue,
                  int *result) {
    // Tag 1 always carries tagValue. Button text that is none of the standard sets (kind bit 16)
    // is also passed as tag 2. Three slots leave a zero terminator in every case.
    const uint32_t kind = SystemRequesterKind(buttons, icon);
    cxTagItem tags[3] = {{1, tagValue}, {0, 0}, {0, 0}};
    if (kind & 16) tags[1] = cxTagItem{2, reinterpret_cast<intptr_t>(buttons)};
    return CallPluginEntry(g_adapter, reinterpret_cast<cxSystemRequestHook>(g_adapter->SystemRequest), HandleOf(d),
                           title, body, kind, result, static_cast<const cxTagItem *>(tags));
}

// Shows an OK-only box with the error icon and discards the chosen button. Around gets no display
// here, so held input is not reset.
int AdapterError(const char *title, const char *body) {
    int choice = 0;
    return Around(nullptr, AdapterSystem(nullptr, title, body, "OK", CX_REQICON_ERROR, 0, &choice));
}

int AdapterFile(cxDisplay *d, const char *title, const char *pattern, const char *path, const char *file,
                uint32_t flags, int mode, cxFileRequestResult *r) {
    // Holds up to four tags plus the terminator. The adapter gets no pattern tag at all for an
    // empty pattern or for "*" and "#?".
    cxTagItem tags[5];
    int n = 0;
    tags[n++] = {1, intptr_t(flags)};
    if (pattern && *pattern && strcmp(pattern, "*") != 0 && strcmp(pattern, "#?") != 0)
        tags[n++] = {2, reinterpret_cast<intptr_t>(pattern)};
    // Null path or file becomes "", so these two tags always point at a string.
    tags[n++] = {3, reinterpret_cast<intptr_t>(path ? path : "")};
    tags[n++] = {4, reinterpret_cast<intptr_t>(file ? file : "")};
    tags[n] = {0, 0};
    const char *answer = CallPluginEntry(g_adapter, reinterpret_cast<cxFileRequestHook>(g_adapter->FileRequest),
                                         HandleOf(d), title, static_cast<const cxTagItem *>(tags));
    // The answer is copied before GiveBack hands it back. Reversing the two steps would read
    // memory the adapter may already have released.
    const int err = FillFileResult(answer, mode, r);
    GiveBack(0, answer);
    return err;
}

int AdapterPath(cxDisplay *d, const char *title, const char *path, uint32_t flags, char **out) {
    // The path tag always comes first. The flags tag is added only when flags are nonzero,
    // otherwise the list ends after the path.
    cxTagItem tags[3] = {{1, reinterpret_cast<intptr_t>(path ? path : "")}, {0, 0}, {0, 0}};
    if (flags) tags[1] = {2, intptr_t(flags)};
    const char *answer = CallPluginEntry(g_adapter, reinterpret_cast<cxPathRequestHook>(g_adapter->PathRequest),
                                         HandleOf(d), title, static_cast<const cxTagItem *>(tags));
    const int err = CopyAnswer(answer, answer ? strlen(answer) : 0, answer != nullptr, out);
    GiveBack(1, answer);
    return err;
}

int AdapterString(cxDisplay *d, const char *title, const char *body, const char *text, uint32_t flags,
                  intptr_t further, char **out) {
    // Four slots: the text, optional flags, optional further value and the terminator.
    cxTagItem tags[4];
    int n = 0;
    tags[n++] = {1, reinterpret_cast<intptr_t>(text ? text : "")};
    if (flags) tags[n++] = {2, intptr_t(flags)};
    if (further) tags[n++] = {3, further};
    tags[n] = {0, 0};
    const char *answer = CallPluginEntry(g_adapter, reinterpret_cast<cxStringRequestHook>(g_adapter->StringRequest),
                                         HandleOf(d), title, body, static_cast<const cxTagItem *>(tags));
    const int err = CopyAnswer(answer, answer ? strlen(answer) : 0, answer != nullptr, out);
    GiveBack(2, answer);
    return err;
}

int AdapterList(cxDisplay *d, const char *title, const char *body, const char *entries, int preselected,
                uint32_t flags, int *index) {
    cxTagItem tags[3] = {{1, intptr_t(flags)}, {0, 0}, {0, 0}};
    // A preselected value of -1 means none, so no tag is sent. The adapter's return value is taken
    // directly as the chosen index, and this hook itself always returns 0.
    if (preselected != -1) tags[1] = {2, preselected};
    *index = CallPluginEntry(g_adapter, reinterpret_cast<cxListRequestHook>(g_adapter->ListRequest), HandleOf(d),
                             title, body, entries, static_cast<const cxTagItem *>(tags));
    return 0;
}

int AdapterFont(cxDisplay *d, const char *title, const char *font, uint32_t flags, cxFontRequestResult *out) {
    cxTagItem tags[3];
    int n = 0;
    tags[n++] = {1, intptr_t(flags)};
    if (font && *font) tags[n++] = {2, reinterpret_cast<intptr_t>(font)};
    tags[n] = {0, 0};
    // The adapter fills style, which ParseFontAnswer decodes. With no answer, out stays as
    // RunFontRequester zeroed it.
    uint32_t style = 0;
    const char *answer = CallPluginEntry(g_adapter, reinterpret_cast<cxFontRequestHook>(g_adapter->FontRequest),
                                         HandleOf(d), title, &style, static_cast<const cxTagItem *>(tags));
    if (answer) ParseFontAnswer(answer, style, out);
    GiveBack(3, answer);
    return 0;
}

int AdapterColour(cxDisplay *d, const char *title, int32_t colour, int32_t *out) {
    // A colour of -1 sends only the terminator. Otherwise slot 0 carries the colour and slot 1
    // ends the list. The adapter's return value becomes *out.
    cxTagItem tags[2] = {{0, 0}, {0, 0}};
    if (colour != -1) tags[0] = {2, colour};
    *out = CallPluginEntry(g_adapter, reinterpret_cast<cxColorRequestHook>(g_adapter->ColorRequest), HandleOf(d),
                           title, static_cast<const cxTagItem *>(tags));
    return 0;
}

// Aggregate initialisation, so the order here must follow the member order of Requesters; the same
// holds for kPlatform.
const Requesters kAdapter = {AdapterSystem, AdapterError, AdapterFile, AdapterPath,
                             AdapterString, AdapterList,  AdapterFont, AdapterColour};

// ---- the platform's (GTK 2, or terminal prompts) ----

// A run nobody watches never waits on a dialog or a prompt of the player's:
// each answers as cancelled at once (the wrappers cleared the results to
// that answer before asking).
bool NobodyAnswers() { return RunIsUnattended() != 0; }

int PlatformSystem(cxDisplay *, const char *title, const char *body, const char *buttons, int icon, intptr_t,
                   int *result) {
    if (NobodyAnswers()) return 0;
    // The platform gets "OK" when no buttons are given.
    return OsSystemRequest(title, body, buttons ? buttons : "OK", icon, result);
}

// Only a GTK message box, and only where someone is taken to be there
// (PlayerDialogsAllowed): the platform's fallback would prompt on the
// terminal, which the console line of the report already serves.
int PlatformError(const char *title, const char *body) {
    int choice = 0;
    if (!PlayerDialogsAllowed()) return 0;
    return OsSystemRequest(title, body, "OK", CX_REQICON_ERROR, &choice);
}

int PlatformFile(cxDisplay *, const char *title, const char *pattern, const char *path, const char *file,
                 uint32_t flags, int mode, cxFileRequestResult *r) {
    if (NobodyAnswers()) return 0;
    std::string answer;
    if (int err = OsFileRequest(title, pattern, path, file, flags, mode, &answer)) return err;
    // Platform errors return as they are. A platform answer is split into folder and names the
    // same way as an adapter's.
    return FillFileResult(answer.c_str(), mode, r);
}

int PlatformPath(cxDisplay *, const char *title, const char *path, uint32_t flags, char **out) {
    if (NobodyAnswers()) return 0;
    std::string answer;
    int found = 0;
    if (int err = OsPathRequest(title, path, flags, &answer, &found)) return err;
    return CopyAnswer(answer.c_str(), answer.size(), found, out);
}

int PlatformString(cxDisplay *, const char *title, const char *body, const char *text, uint32_t flags, intptr_t,
                   char **out) {
    if (NobodyAnswers()) return 0;
    std::string answer;
    int found = 0;
    if (int err = OsStringRequest(title, body, text, flags, &answer, &found)) return err;
    return CopyAnswer(answer.c_str(), answer.size(), found, out);
}

int PlatformList(cxDisplay *, const char *title, const char *body, const char *entries, int preselected,
                 uint32_t flags, int *index) {
    if (NobodyAnswers()) return 0;
    std::vector<std::string> list;
    // Walks NUL-separated entries up to the empty one. Null entries give an empty list.
    for (const char *p = entries; p && *p; p += strlen(p) + 1) list.emplace_back(p);
    return OsListRequest(title, body, list, preselected, flags, index);
}

int PlatformFont(cxDisplay *, const char *title, const char *font, uint32_t flags, cxFontRequestResult *out) {
    if (NobodyAnswers()) return 0;
    std::string answer;
    int found = 0;
    if (int err = OsFontRequest(title, font, flags, &answer, &found)) return err;
    // The fixed style 0x10 has only bit 4 set, so the weight walk in ParseFontAnswer picks
    // weights[4] = 80 and no slant or style bits apply.
    if (found) ParseFontAnswer(answer.c_str(), 0x10, out);
    return 0;
}

int PlatformColour(cxDisplay *, const char *title, int32_t colour, int32_t *out) {
    // RunColorRequester does not clear *out before asking, so the cancelled value -1 has to be
    // written here.
    if (NobodyAnswers()) {
        *out = -1;
        return 0;
    }
    return OsColorRequest(title, colour, out);
}

const Requesters kPlatform = {PlatformSystem, PlatformError, PlatformFile, PlatformPath,
                              PlatformString, PlatformList,  PlatformFont, PlatformColour};

// Each kind from the adapter that offers it, from the platform otherwise
// (UseRequesterAdapter).
Requesters g_requesters = kPlatform;

}  // namespace

// A null adapter offers nothing, so every kind goes to the platform. The error hook follows the
// system flag because AdapterError shows a system requester. g_adapter is set after the table is
// filled.
extern "C" void UseRequesterAdapter(cxPlugin *adapter) {
    const uint32_t offered = adapter ? adapter->requesterFlags : 0;
    // The generic lambda takes a pointer to any Requesters member, and the assignment copies that
    // one hook from kAdapter or kPlatform.
    auto pick = [&](uint32_t flag, auto Requesters::*kind) {
        g_requesters.*kind = (offered & flag) ? kAdapter.*kind : kPlatform.*kind;
    };
    pick(CX_REQ_SYSTEM, &Requesters::system);
    pick(CX_REQ_SYSTEM, &Requesters::error);
    pick(CX_REQ_FILE, &Requesters::file);
    pick(CX_REQ_PATH, &Requesters::path);
    pick(CX_REQ_STRING, &Requesters::string);
    pick(CX_REQ_LIST, &Requesters::list);
    pick(CX_REQ_FONT, &Requesters::font);
    pick(CX_REQ_COLOR, &Requesters::colour);
    g_adapter = adapter;
}

// Bits by button text, compared case-insensitively: 1 for none or "OK", 2 for OK|Cancel, 4 for
// Yes|No, 8 for Yes|No|Cancel and 16 for anything else. Each text is also compared with the Join
// form built from the words table.
extern "C" uint32_t SystemRequesterKind(const char *buttons, int icon) {
    uint32_t kind;
    if (!buttons || !*buttons || strcasecmp(buttons, "OK") == 0)
        kind = 1;
    else if (strcasecmp(buttons, "OK|Cancel") == 0 || strcasecmp(buttons, Join(0, -1).c_str()) == 0)
        kind = 2;
    else if (strcasecmp(buttons, "Yes|No") == 0 || strcasecmp(buttons, Join(1, 2).c_str()) == 0)
        kind = 4;
    else if (strcasecmp(buttons, "Yes|No|Cancel") == 0 || strcasecmp(buttons, Join(1, 2, 3).c_str()) == 0)
        kind = 8;
    else
        kind = 16;
    // Icons 0 to 4 add one bit above 16. For example, icon 3 (CX_REQICON_ERROR) adds 32 << 3 =
    // 256, so "OK" with that icon gives 257. Other icons add nothing.
    if (icon >= 0 && icon <= 4) kind |= 32u << icon;
    return kind;
}

extern "C" int RunSystemRequester(lua_State *, cxDisplay *d, const char *title, const char *body, const char *buttons,
                                  int icon, intptr_t tagValue, int *result) {
    *result = 0;
    // The result is cleared to 0 first, which is the unattended platform answer since that path
    // returns without touching it.
    return Around(d, g_requesters.system(d, title, body, buttons, icon, tagValue, result));
}

extern "C" int ShowErrorRequester(lua_State *, const char *title, const char *body, int) {
    // flags is unused. The error path does not reset held input, because AdapterError calls Around
    // without a display and the platform path has no Around.
    return g_requesters.error(title, body);
}

extern "C" int RunFileRequester(lua_State *, cxDisplay *d, const char *title, const char *pattern, const char *path,
                                const char *file, uint32_t flags, int mode, cxFileRequestResult *r) {
    // Zeroing first lets cancel paths leave success 0 and null pointers that FreeFileRequestResult
    // can release.
    memset(r, 0, sizeof *r);
    return Around(d, g_requesters.file(d, title, pattern, path, file, flags, mode, r));
}

extern "C" void FreeFileRequestResult(cxFileRequestResult *r) {
    free(r->path);
    free(r->files);
    // Zeroing after freeing makes a second call free only nulls.
    memset(r, 0, sizeof *r);
}

extern "C" int RunPathRequester(lua_State *, cxDisplay *d, const char *title, const char *path, uint32_t flags,
                                char **out) {
    *out = nullptr;
    return Around(d, g_requesters.path(d, title, path, flags, out));
}

extern "C" int RunStringRequester(lua_State *, cxDisplay *d, const char *title, const char *body, const char *text,
                                  uint32_t flags, intptr_t further, char **out) {
    *out = nullptr;
    return Around(d, g_requesters.string(d, title, body, text, flags, further, out));
}

extern "C" int RunListRequester(lua_State *, cxDisplay *d, const char *title, const char *body, const char *entries,
                                int preselected, uint32_t flags, int *index) {
    *index = -1;
    return Around(d, g_requesters.list(d, title, body, entries, preselected, flags, index));
}

namespace {

// The whole number a field of a font answer begins with ("12" of "12.5");
// 0 for none, or for one past 32 bits (an adapter's text reads alike on
// every host).
int32_t LeadingNumber(const char *field) {
    // Reads an optional sign and then the digits only, so "12.5" gives the span "12". A false
    // return from ReadIntegerSpan gives 0.
    const size_t sign = field[0] == '-' || field[0] == '+' ? 1 : 0;
    const size_t n = sign + strspn(field + sign, "0123456789");
    int64_t v = 0;
    return ReadIntegerSpan(field, n, 10, INT32_MIN, INT32_MAX, &v) ? int32_t(v) : 0;
}

}  // namespace

extern "C" void ParseFontAnswer(const char *answer, uint32_t style, cxFontRequestResult *out) {
    // Zeroing first leaves name[255] as NUL after a copy of at most 255 bytes.
    memset(out, 0, sizeof *out);
    // The name is the text before the first "|". For example, "Sans|12|3" gives name "Sans", size
    // 12 and extra 3. Without a "|", size and extra stay 0.
    const char *bar = strchr(answer, '|');
    const size_t n = bar ? size_t(bar - answer) : strlen(answer);
    memcpy(out->name, answer, n < 255 ? n : 255);
    if (bar) {
        out->size = LeadingNumber(bar + 1);
        if (const char *second = strchr(bar + 1, '|')) out->extra = LeadingNumber(second + 1);
    }
    // The lowest set bit among style bits 0 to 10 picks the weight, so style 0x4 gives weights[2]
    // = 50. No set bit leaves 80.
    static const int32_t weights[] = {0, 40, 50, 75, 80, 100, 180, 200, 205, 210, 215};
    out->weight = 80;
    for (int i = 0; i < 11; ++i)
        if (style & (1u << i)) {
            out->weight = weights[i];
            break;
        }
    // Slant bits are tested in order and the first one set wins. None set leaves the slant at 0
    // from the memset.
    if (style & 0x800) out->slant = 0;
    else if (style & 0x1000) out->slant = 100;
    else if (style & 0x2000) out->slant = 110;
    // Bits 0x4000, 0x8000, 0x10000 and 0x20000 map to style[0] through style[3].
    for (int i = 0; i < 4; ++i) out->style[i] = (style & (0x4000u << i)) ? 1 : 0;
}

extern "C" int RunFontRequester(lua_State *, cxDisplay *d, const char *title, const char *font, uint32_t flags,
                                cxFontRequestResult *out) {
    // A cancelled or unattended font requester therefore returns all zeros.
    memset(out, 0, sizeof *out);
    return Around(d, g_requesters.font(d, title, font, flags, out));
}

extern "C" int RunColorRequester(lua_State *, cxDisplay *d, const char *title, int32_t colour, int32_t *out) {
    return Around(d, g_requesters.colour(d, title, colour, out));
}
