// The error report: where the error happened, the requester body, and the
// console lines printed at exit.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "errors/bounded_text.h"
#include "errors/errors.h"

namespace {

using cx::BoundedWriter;

// Starts at 1, so reports carry a position until SetErrorPositionReporting(0); the setter stores
// only 0 or 1, so a later read gives exactly one of those two.
int g_positionReporting = 1;
// Null until the shell installs a mapper; while null, the recorded source and line are reported as
// they stand.
cxErrorLineMapper g_lineMapper;
// While null, ShowErrorReport writes the body to standard output instead of showing a requester.
cxErrorRequester g_requester;

// The command name recorded when no command runs; BuildErrorReport leaves out the " - In function"
// part for it.
constexpr char kNoCommand[] = "----";

// Falls back to the built-in word when GetMessageText returns null, so a report never puts a null
// into the writer.
const char *Word(unsigned id, const char *fallback) {
    const char *text = GetMessageText(id);
    return text ? text : fallback;
}

// The recorded position of the last error, mapped back to the author's own
// file; false when reporting is off or nothing was recorded.
bool ReportedPosition(lua_State *L, const char **source, int *line) {
    if (!g_positionReporting) return false;
    const cxErrorPosition *position = GetErrorPosition();
    // An empty source name means no position was recorded.
    if (!position->source[0]) return false;
    *source = position->source;
    *line = position->line;
    // The mapper may replace the source with null; the line after this then treats the position as
    // absent.
    if (g_lineMapper) g_lineMapper(L, source, line);
    return *source != nullptr;
}

}  // namespace

extern "C" void SetErrorPositionReporting(int on) { g_positionReporting = on != 0; }
extern "C" int GetErrorPositionReporting(void) { return g_positionReporting; }
extern "C" void SetErrorLineMapper(cxErrorLineMapper hook) { g_lineMapper = hook; }
extern "C" void SetErrorRequester(cxErrorRequester hook) { g_requester = hook; }
extern "C" cxErrorRequester GetErrorRequester(void) { return g_requester; }

extern "C" char *GetErrorInfo(lua_State *L, int code, char *buffer, size_t size,
                              const char **source, int *line) {
    GetErrorText(code, buffer, size);
    const char *where = nullptr;
    int at = 0;
    // ReportedPosition may already have written values before returning false (a mapper that nulls
    // the source can also change the line), so both are reset to null and 0.
    if (!ReportedPosition(L, &where, &at)) {
        where = nullptr;
        at = 0;
    }
    if (source) *source = where;
    if (line) *line = at;
    return buffer;
}

extern "C" size_t BuildErrorReport(lua_State *L, const char *message, int plain, char *out,
                                   size_t size) {
    // Caps the writer at CX_REPORT_BODY_MAX + 1 bytes even for a larger buffer: with size 4096 it
    // gets 1025, so the body is at most 1024 bytes plus the NUL.
    BoundedWriter w{out, size < CX_REPORT_BODY_MAX + 1 ? size : CX_REPORT_BODY_MAX + 1};
    w.Put(message ? message : "");
    const char *source = nullptr;
    int line = 0;
    // With plain set, the position is not looked up at all.
    if (!plain && ReportedPosition(L, &source, &line)) {
        // 16 bytes hold any int in decimal, since "-2147483648" needs 11 characters plus the NUL.
        char number[16];
        snprintf(number, sizeof number, "%d", line);
        w.Put("\n");
        w.Put(Word(CX_MSG_FILE, "File"));
        w.Put(": ");
        w.Put(source);
        w.Put(" (");
        w.Put(Word(CX_MSG_CURRENT_LINE, "current line"));
        w.Put(": ");
        w.Put(number);
        // The command is read straight from the recorded position; the line mapper only touches
        // the source and line.
        const char *command = GetErrorPosition()->command;
        if (command[0] && strcmp(command, kNoCommand) != 0) {
            w.Put(" - ");
            w.Put(Word(CX_MSG_IN_FUNCTION, "In function"));
            w.Put(": ");
            w.Put(command);
        }
        w.Put(")");
    }
    return w.Finish();
}

extern "C" int ShowErrorReport(lua_State *L, const char *message, int plain, int flags) {
    char body[CX_REPORT_BODY_MAX + 1];
    BuildErrorReport(L, message, plain, body, sizeof body);
    // The flags go to the requester unchanged, and its answer becomes the result.
    if (g_requester) return g_requester(L, CX_REPORT_TITLE, body, flags);
    fputs(body, stdout);
    // The body has no line end of its own, so one is added here.
    fputc('\n', stdout);
    fflush(stdout);
    return 0;
}

extern "C" size_t FormatConsoleError(const char *source, int line, const char *message,
                                     char *out, size_t size) {
    BoundedWriter w{out, size};
    if (source && source[0]) {
        char number[16];
        snprintf(number, sizeof number, "%d", line);
        w.Put(source);
        w.Put(":");
        w.Put(number);
        w.Put(": ");
    } else {
        w.Put("Error: ");
    }
    w.Put(message ? message : "");
    w.Put("\n");
    return w.Finish();
}

extern "C" void PrintConsoleError(const char *source, int line, const char *message) {
    // The message is an argument, never the format: it may hold any "%".
    if (source && source[0])
        printf("%s:%d: %s\n", source, line, message ? message : "");
    else
        printf("%s: %s\n", "Error", message ? message : "");
    // Flushes so the line reaches standard output at once rather than waiting in the buffer.
    fflush(stdout);
}

extern "C" char *EscapePercentSigns(const char *text) {
    // Null is also the result for a text with no "%", so a caller keeps using the original text
    // whenever null comes back.
    if (!text || !text[0]) return nullptr;
    size_t percents = 0, len = 0;
    // The first pass counts bytes and percent signs to size the copy: "50%" has length 3 and one
    // "%", so 3 + 1 + 1 = 5 bytes hold "50%%" and its NUL.
    for (; text[len]; ++len) percents += text[len] == '%';
    if (!percents) return nullptr;
    char *copy = static_cast<char *>(malloc(len + percents + 1));
    if (!copy) return nullptr;
    char *q = copy;
    for (const char *p = text; *p; ++p) {
        *q++ = *p;
        // Each "%" is written twice, so a format later reads it as one literal "%".
        if (*p == '%') *q++ = '%';
    }
    *q = 0;
    return copy;
}
