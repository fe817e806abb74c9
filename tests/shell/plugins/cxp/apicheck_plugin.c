/* Calls the slots of the API table's system, requesters, fonts, plug-in
   list, digests, Unicode and locale sub-tables from a plug-in, so that the
   test can hold each answer against the player's own service. Also a
   requester adapter for system requesters: it answers 2 and keeps what it
   was shown. Built from the public header alone. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "include/calyxtone/cxplugin.h"

#include "tests/shell/plugins/cxp/test_plugin.h"

/* Set once by InitPlugin and read by every helper and command, so no command may run before
   InitPlugin has returned. */
static const cxPluginApi *api;
/* The plug-in's own record, kept as its identity for capability entries, adapter registration,
   hook removal and the search of the plug-in list in Others. */
static cxPlugin *self;

/* Loading succeeds only when registering as the system requester adapter answers 0, because the
   expression yields 1 for that answer and 0 for any other. */
CX_PLUGIN_EXPORT int InitPlugin(cxPlugin *p, const cxPluginApi *a, const char *path) {
    (void)path;
    api = a;
    self = p;
    p->capabilities = CX_CAP_LIBRARY | CX_CAP_REQUESTERADAPTER;
    p->version = 1;
    p->name = "API check";
    p->moduleName = "apicheck";
    /* The registration is made here so that SystemRequest below receives the system requesters
       that the SystemRequester and ErrorRequester commands ask for. */
    return a->system->RegisterRequesterAdapter(p, CX_REQ_SYSTEM) == 0;
}

/* Empty because all state is static storage that the plug-in never allocated. */
CX_PLUGIN_EXPORT void ClosePlugin(void) {}

/* ---- the requester adapter ---- */

static char shown[512];

/* Records title, body and kind as one string, with a missing title or body written as "(null)",
   and cut to 511 characters by snprintf. For example, title "T", body "B" and kind 3 give "T|B|3".
   It always answers 2 and returns 0, so a caller can tell the adapter's answer apart from its own
   preset. */
CX_PLUGIN_EXPORT int SystemRequest(void *window, const char *title, const char *body, uint32_t kind, int *result,
                                   const cxTagItem *tags) {
    (void)window, (void)tags;
    snprintf(shown, sizeof shown, "%s|%s|%u", title ? title : "(null)", body ? body : "(null)", (unsigned)kind);
    *result = 2;
    return 0;
}
/* Supplies the other requester slots, which answer 0 or -1 without showing anything. */
TEST_PLUGIN_SYSTEM_REQUESTS_ONLY

/* ---- helpers ---- */

/* The answers of a group of slots as "name=value" lines. */
static char report[16384];
/* The number of bytes in report before its terminator. Put advances it and PushReport sets it back
   to 0. */
static size_t used;

/* Appends one "name=value\n" line. Each piece advances used only when it fitted whole, so a piece
   that was cut leaves used where it was, and the next write or the terminator covers it. For
   example, Put("AddTime", "%lld.%06lld", 7LL, 100000LL) adds "AddTime=7.100000\n". */
static void Put(const char *name, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = snprintf(report + used, sizeof report - used, "%s=", name);
    if (n > 0 && (size_t)n < sizeof report - used) used += (size_t)n;
    /* The value is formatted by the player's own VSNPrintf, and its return is taken as the count
       of bytes written, as with snprintf. */
    n = api->runtime->VSNPrintf(report + used, sizeof report - used, format, args);
    if (n > 0 && (size_t)n < sizeof report - used) used += (size_t)n;
    /* The newline goes in only while a byte is still left for the terminator. */
    if (used + 1 < sizeof report) report[used++] = '\n';
    report[used] = 0;
    va_end(args);
}

/* Hands the whole group to Lua as one string and then empties the buffer, so each group command
   reports only its own slots. */
static int PushReport(lua_State *L) {
    api->vm->lua_pushstring(L, report);
    used = 0;
    report[0] = 0;
    return 1;
}

/* Anything but a real string, including a number that lua_tostring would convert and an absent
   argument, becomes 0. This lets a script pass null to the API on purpose. */
static const char *OptString(lua_State *L, int index) {
    return api->vm->lua_type(L, index) == LUA_TSTRING ? api->vm->lua_tostring(L, index) : 0;
}

/* A display record that no display has: a plug-in's mistake. */
static char notADisplay[64];

/* ---- system ---- */

static void Ignore(void) {}

/* One report line per slot, or per group of closely related slots, of the system sub-table. Most
   answers are reduced to codes or to 0/1 tests so that the report does not change from run to run. */
static int System(lua_State *L) {
    const cxApiSystem *s = api->system;
    /* The two calls differ only in the second number, and their answers are shown side by side. */
    Put("CheckAppletVersion", "%d %d", s->CheckAppletVersion(8, 0), s->CheckAppletVersion(8, 1));
    /* A tag list with tag 9 and data -1, ended by the 0 tag. */
    cxTagItem info[] = {{9, -1}, {0, 0}};
    Put("GetAppletInfo", "%d", s->GetAppletInfo(info));

    /* The detail is set before the text is fetched, so the report shows what GetErrorText makes of
       the "%s" in the registered text while a detail is present. */
    const int code = s->RegisterErrorCode("Check of %s failed!");
    s->SetErrorDetail("the slots");
    char text[128];
    Put("RegisterErrorCode", "%d", code);
    Put("GetErrorText", "%s", s->GetErrorText(code, text, sizeof text));
    s->SetErrorNumber(4321);

    /* If AddTime carries microseconds over, then 5.900000 + 1.200000 gives 7.100000. CmpTime is
       then asked in both orders and against itself, to show both signs and equality. */
    cxPluginTimeVal a = {5, 900000}, b = {1, 200000}, now = {0, 0};
    s->AddTime(&a, &b);
    Put("AddTime", "%lld.%06lld", (long long)a.seconds, (long long)a.microseconds);
    Put("CmpTime", "%d %d %d", s->CmpTime(&a, &b), s->CmpTime(&b, &a), s->CmpTime(&a, &a));
    /* At this point b holds 1.200000 and a holds the sum, and the report shows how the difference
       is stored. */
    s->SubTime(&b, &a);
    Put("SubTime", "%lld.%06lld", (long long)b.seconds, (long long)b.microseconds);
    s->GetTime(&now);
    Put("GetTime", "%lld", (long long)now.seconds);
    s->Delay(1);
    char date[32];
    /* 86400 * 365 = 31536000 seconds, which is 365 days. The report shows the returned length next
       to the text. */
    size_t dateLength = s->GetDateString(date, sizeof date, 86400 * 365);
    Put("GetDateString", "%u %s", (unsigned)dateLength, date);

    /* zero ends up as 1 only when the block came back and all 32 bytes read 0. The second test
       reports whether a request for 0 bytes answers null. */
    unsigned char *mem = s->AllocMem(32, 1);
    int zero = mem != 0;
    for (int i = 0; mem && i < 32; i++) zero = zero && mem[i] == 0;
    s->FreeMem(mem);
    Put("AllocMem", "%d %d", zero, s->AllocMem(0, 1) == 0);

    /* code 1 without its function */
    Put("PostSystemEvent", "%d", s->PostSystemEvent(L, 1, 0));
    /* Only the codes are reported for the event slots. No function is given here, so nothing runs
       if an event is delivered. */
    Put("PostSystemEventNoState", "%d", s->PostSystemEventNoState(1, 0));
    Put("RegisterEventType", "%d", s->RegisterEventType("apicheck", 5, 0, 0));
    Put("FindEventType", "%d", s->FindEventType("apicheck", 0));
    Put("PostRegisteredEvent", "%d", s->PostRegisteredEvent(L, 9999, 0));
    s->WakeMainThread();

    /* The words that go to PostListenerEvent with the record that belongs to no display. */
    intptr_t words[3] = {1, 2, 0};
    /* Each answer becomes 1 when the call returned 0, once for a null display and once for a
       record that no display has. The remove and post calls after it are not reported and only
       have to return. */
    Put("AddDisplayListener", "%d %d", s->AddDisplayListener(0, (cxPluginFunc)Ignore, 0) == 0,
        s->AddDisplayListener(notADisplay, (cxPluginFunc)Ignore, 0) == 0);
    s->RemoveDisplayListener(notADisplay);
    s->RemoveDisplayListener(0);
    s->PostListenerEvent(notADisplay, 4, words);
    s->PostListenerEvent(0, 4, 0);
    Put("RefreshDisplayByHandle", "%d", s->RefreshDisplayByHandle(notADisplay));
    Put("ResizeDisplayForListener", "%d", s->ResizeDisplayForListener(notADisplay, 10, 10, 0));
    /* Both values are preset to -7, so the reported width shows whether GetDisplayAttrTags wrote
       through tag 1's pointer for a record that is not a display. */
    int32_t width = -7, height = -7;
    cxTagItem attrs[] = {{1, (intptr_t)&width}, {2, (intptr_t)&height}, {0, 0}};
    Put("GetDisplayAttrTags", "%d %d", s->GetDisplayAttrTags(notADisplay, attrs), width);

    /* Registration with zero arguments, and for requesters with no plug-in at all. Only the codes
       go into the report. */
    Put("RegisterDisplayAdapter", "%d", s->RegisterDisplayAdapter(self, 0, 0));
    Put("RegisterRequesterAdapter", "%d", s->RegisterRequesterAdapter(0, 0));
    Put("RegisterTimerAdapter", "%d", s->RegisterTimerAdapter(self, 0));
    Put("RegisterAudioAdapter", "%d", s->RegisterAudioAdapter(self, 0, 0));

    /* Each lock is taken twice from the same thread, so the second LockMutex call has to return
       for the run to go on. */
    void *mutex = s->CreateMutex();
    s->LockMutex(mutex);
    s->LockMutex(mutex);
    s->UnlockMutex(mutex);
    s->UnlockMutex(mutex);
    s->FreeMutex(mutex);
    Put("CreateMutex", "%d", mutex != 0);

    /* Neither DisablePlugin nor Print is reported. Print's text goes wherever the player sends
       printed output. */
    s->DisablePlugin(self, 1);
    s->Print("apicheck prints\n");
    /* The timer is asked for with zero arguments, and its test reports 1 when no timer comes back. */
    Put("AddTimer", "%d", s->AddTimer(L, 0, 1, 0, 0) == 0);
    s->FreeTimer(0);

    /* The second call passes a high bit that no capability named in this code uses. The entry
       added first is checked, then removed, then checked again. */
    const int added = s->AddCapabilityEntry(self, CX_CAP_IMAGELOADER);
    Put("AddCapabilityEntry", "%d %d", added, s->AddCapabilityEntry(self, 0x80000000u));
    Put("HasCapabilityEntry", "%d", s->HasCapabilityEntry(self, CX_CAP_IMAGELOADER));
    const int removed = s->RemoveCapabilityEntry(self, CX_CAP_IMAGELOADER);
    Put("RemoveCapabilityEntry", "%d %d", removed, s->HasCapabilityEntry(self, CX_CAP_IMAGELOADER));

    /* All three outputs are preset (-5 and "x"), so the report shows which of them
       GetErrorPosition overwrote. */
    int line = -5;
    char source[64] = "x", command[64] = "x";
    const int positionErr = s->GetErrorPosition(&line, source, sizeof source, command, sizeof command);
    Put("GetErrorPosition", "%d %d %s %s", positionErr, line, source, command);
    char folder[1024] = "";
    int folderErr = s->GetSystemFolder(1, folder, sizeof folder);
    /* Folder kinds 1 and 99 are asked for, and the buffer is shared between the two calls. */
    Put("GetSystemFolder", "%d %s %d", folderErr, folder, s->GetSystemFolder(99, folder, sizeof folder));
    unsigned char random[16];
    /* Only the code is reported, because the bytes differ on every run. */
    Put("GetRandomBytes", "%d", s->GetRandomBytes(random, sizeof random));
    /* Both comparisons are reduced to 0/1 tests: the sign of the first, and whether the second is
       nonzero. */
    Put("CompareStrings", "%d %d", s->CompareStrings("a", "B", 0) < 0, s->CompareStrings("a", "A", 1) != 0);
    Put("GetUtf8Mode", "%d", s->GetUtf8Mode());
    Put("IsQuiet", "%d", s->IsQuiet());
    /* A missing option is written into the report as "(null)". */
    const char *quiet = s->GetStartupOption("QUIET");
    Put("GetStartupOption", "%s", quiet ? quiet : "(null)");
    Put("IsPluginStartupPhase", "%d", s->IsPluginStartupPhase());
    Put("FireAdapterTimer", "%d", s->FireAdapterTimer(0));
    return PushReport(L);
}

/* The hooks come out last: they take the plug-in out of its lists. */
static int RemoveHooks(lua_State *L) {
    /* The entry is added just before the hooks go, so the pushed HasCapabilityEntry answer shows
       whether RemovePluginHooks also took the capability entries away. */
    api->system->AddCapabilityEntry(self, CX_CAP_IMAGELOADER);
    api->system->RemovePluginHooks(self);
    api->vm->lua_pushnumber(L, api->system->HasCapabilityEntry(self, CX_CAP_IMAGELOADER));
    return 1;
}

/* Quit(): asks the run to end, as the player's own services do. */
static int Quit(lua_State *L) {
    /* Pushes the code that RequestQuit returns. */
    api->vm->lua_pushnumber(L, api->system->RequestQuit());
    return 1;
}

/* FindObject(kind, number) -> code, record */
static int FindObject(lua_State *L) {
    /* A light userdata argument is used as the ID's pointer and anything else as its number.
       luaL_checknumber raises a Lua error when the argument is not a number. */
    cxPluginObjectID id = {0, 0};
    if (api->vm->lua_type(L, 2) == LUA_TLIGHTUSERDATA) id.pointer = api->vm->lua_touserdata(L, 2);
    else id.number = (int32_t)api->vm->luaL_checknumber(L, 2);
    /* The out record is preset to a value that is not null. A failed lookup therefore pushes nil
       only if FindObject cleared it, and otherwise pushes notADisplay. */
    void *record = notADisplay;
    const int err = api->system->FindObject((int)api->vm->luaL_checknumber(L, 1), &id, &record);
    api->vm->lua_pushnumber(L, err);
    if (record) api->vm->lua_pushlightuserdata(L, record);
    else api->vm->lua_pushnil(L);
    return 2;
}

/* FindObjectBadly() -> the codes of a missing ID and a missing out pointer */
static int FindObjectBadly(lua_State *L) {
    /* Kind 3 is asked for twice: once with no ID, reporting whether the preset record was cleared,
       and once with the ID {1, 0} but nowhere to put the record. */
    cxPluginObjectID id = {1, 0};
    void *record = notADisplay;
    api->vm->lua_pushnumber(L, api->system->FindObject(3, 0, &record));
    api->vm->lua_pushboolean(L, record == 0);
    api->vm->lua_pushnumber(L, api->system->FindObject(3, &id, 0));
    return 3;
}

/* Passes null as the kind's name when argument 1 is not a string. */
static int RegisterKind(lua_State *L) {
    api->vm->lua_pushnumber(L, api->system->RegisterObjectKind(OptString(L, 1)));
    return 1;
}

/* CallErrorHandler(code) -> result, values left on the stack */
static int CallErrorHandler(lua_State *L) {
    /* The stack height is taken before the call, so the second result counts the values the
       handler left. For example, top 1 and two values left, plus the pushed result, give 4, and 4
       - 1 - 1 = 2. */
    const int code = (int)api->vm->luaL_checknumber(L, 1);
    const int top = api->vm->lua_gettop(L);
    const int result = api->system->CallErrorHandler(L, code);
    api->vm->lua_pushnumber(L, result);
    api->vm->lua_pushnumber(L, api->vm->lua_gettop(L) - 1 - top);
    return 2;
}

/* Pushes what GetRaiseOnError answers for this state. */
static int RaiseOnError(lua_State *L) {
    api->vm->lua_pushnumber(L, api->system->GetRaiseOnError(L));
    return 1;
}

/* ---- requesters ---- */

/* SystemRequest(title, body, buttons, icon) -> code, result, what the adapter saw */
static int SystemRequester(lua_State *L) {
    /* The result is preset to -9 and shown is emptied, so an unchanged -9 or an empty third result
       means the adapter's SystemRequest was not reached on this call. */
    int result = -9;
    shown[0] = 0;
    const int err = api->requesters->SystemRequest(L, 0, OptString(L, 1), OptString(L, 2), OptString(L, 3),
                                                   (int)api->vm->luaL_checknumber(L, 4), 0, &result);
    api->vm->lua_pushnumber(L, err);
    api->vm->lua_pushnumber(L, result);
    api->vm->lua_pushstring(L, shown);
    return 3;
}

/* FileRequest(title, pattern, path, file, mode) -> code, folder, names ("|" between), count, success */
static int FileRequester(lua_State *L) {
    /* The pointers are preset to notADisplay and the numbers to -1, so the results show which
       fields FileRequest wrote. */
    cxPluginFileRequest r = {notADisplay, notADisplay, -1, -1};
    const int err = api->requesters->FileRequest(L, 0, OptString(L, 1), OptString(L, 2), OptString(L, 3),
                                                 OptString(L, 4), 0, (int)api->vm->luaL_checknumber(L, 5), &r);
    char names[1024] = "";
    size_t n = 0;
    /* files is read as names, each ended by a NUL, with an empty name after the last one, and the
       names are joined with "|". For example, "a\0b\0\0" becomes "a|b". The loop stops once fewer
       than two bytes of room are left. */
    for (const char *p = r.files; p && *p && n < sizeof names - 2; p += strlen(p) + 1)
        n += (size_t)snprintf(names + n, sizeof names - n, "%s%s", n ? "|" : "", p);
    api->vm->lua_pushnumber(L, err);
    api->vm->lua_pushstring(L, r.path ? r.path : "(null)");
    api->vm->lua_pushstring(L, names);
    api->vm->lua_pushnumber(L, r.count);
    api->vm->lua_pushnumber(L, r.success);
    /* Both strings are released with the player's FreeMem once they have been pushed. */
    api->system->FreeMem(r.path);
    api->system->FreeMem(r.files);
    return 5;
}

/* PathRequest(title, path) -> code, answer or Nil */
static int PathRequester(lua_State *L) {
    /* The answer is preset to a value that is not null, so nil comes back only when PathRequest
       stored null. */
    char *out = notADisplay;
    const int err = api->requesters->PathRequest(L, 0, OptString(L, 1), OptString(L, 2), 0, &out);
    api->vm->lua_pushnumber(L, err);
    if (out) api->vm->lua_pushstring(L, out);
    else api->vm->lua_pushnil(L);
    api->system->FreeMem(out);
    return 2;
}

/* Sends an error through RequesterHook and returns its code together with what the adapter's
   SystemRequest recorded. */
static int ErrorRequester(lua_State *L) {
    shown[0] = 0;
    api->vm->lua_pushnumber(L, api->requesters->RequesterHook(L, OptString(L, 1), OptString(L, 2), 0));
    api->vm->lua_pushstring(L, shown);
    return 2;
}

/* Requesters asked for with what no plug-in should pass: the codes. */
static int RequestersBadly(lua_State *L) {
    /* Each requester is asked for once with a record that is not a display and once with a null
       out pointer, and only the codes and out-value tests are reported. */
    int result = -9;
    cxPluginFileRequest r;
    char *out = notADisplay;
    const int systemErr = api->requesters->SystemRequest(L, notADisplay, "t", "b", "OK", 0, 0, &result);
    Put("SystemRequest", "%d %d %d", systemErr, result, api->requesters->SystemRequest(L, 0, "t", "b", "OK", 0, 0, 0));
    Put("FileRequest", "%d %d", api->requesters->FileRequest(L, notADisplay, "t", 0, 0, 0, 0, 0, &r),
        api->requesters->FileRequest(L, 0, "t", 0, 0, 0, 0, 0, 0));
    const int pathErr = api->requesters->PathRequest(L, notADisplay, "t", 0, 0, &out);
    Put("PathRequest", "%d %d %d", pathErr, out == 0, api->requesters->PathRequest(L, 0, "t", 0, 0, 0));
    return PushReport(L);
}

/* ---- fonts ---- */

/* OpenFont(name, size, engine) -> code, opened; the font is closed again */
static int OpenFont(lua_State *L) {
    /* The font is preset so that the boolean shows whether OpenFont stored null. The font is
       closed straight away, because only the code and the test are wanted. */
    void *font = notADisplay;
    const int err = api->fonts->OpenFont(OptString(L, 1), (int32_t)api->vm->luaL_checknumber(L, 2),
                                         (int32_t)api->vm->luaL_checknumber(L, 3), 1, 0, 0, &font);
    api->vm->lua_pushnumber(L, err);
    api->vm->lua_pushboolean(L, font != 0);
    api->fonts->CloseFont(font);
    return 2;
}

static int OpenFontBadly(lua_State *L) {
    /* No out pointer is given, so only the code comes back. CloseFont(0) only has to return. */
    api->vm->lua_pushnumber(L, api->fonts->OpenFont("Bitstream Vera Sans", 12, 0, 1, 0, 0, 0));
    api->fonts->CloseFont(0);
    return 1;
}

/* ---- plug-in list, digests, Unicode, locale ---- */

static int Others(lua_State *L) {
    /* The whole plug-in list is walked to count the nodes. The path and capabilities are reported
       for this plug-in's own node only, and found stays 0 if that node is missing. */
    const cxApiPluginList *pl = api->plugins;
    int count = 0, found = 0;
    for (cxPluginNode *n = pl->GetFirstPlugin(); n; n = pl->GetNextPlugin(n)) {
        count++;
        if (pl->GetNodePlugin(n) == self) {
            const char *path = pl->GetNodePath(n);
            Put("GetNodePath", "%s", path ? path : "(null)");
            Put("GetNodeCapabilities", "%u", (unsigned)pl->GetNodeCapabilities(n));
            found = 1;
        }
    }
    Put("GetFirstPlugin", "%d %d", count, found);
    Put("GetNextPlugin", "%d", pl->GetNextPlugin(0) == 0);

    const cxApiDigest *d = api->digest;
    size_t length = 0;
    /* Standard Base64 of "hello" is "aGVsbG8=", which is 8 characters long. The decode call reuses
       length as both its input and its output. */
    char *text = d->Base64Encode("hello", 5, &length);
    Put("Base64Encode", "%s %u", text ? text : "(null)", (unsigned)length);
    char *bytes = text ? d->Base64Decode(text, length, &length) : 0;
    /* The decoded bytes are printed with a precision because they are not known to be
       NUL-terminated. 6 is the length of "(null)". */
    Put("Base64Decode", "%.*s %u", bytes ? (int)length : 6, bytes ? bytes : "(null)", (unsigned)length);
    api->system->FreeMem(text);
    api->system->FreeMem(bytes);
    /* Both CRCs start from 0. The second covers zero bytes of the same text. */
    Put("Crc32", "%u %u", (unsigned)d->Crc32(0, "hello", 5), (unsigned)d->Crc32(0, "hello", 0));
    /* 33 bytes is room for 32 hex digits and the terminator. */
    char md5[33] = "";
    Put("Md5", "%d %s", d->Md5("hello", 5, md5), md5);

    const cxApiUnicode *u = api->unicode;
    /* "Ä" takes two bytes, so the word is 6 bytes and 5 characters long. Character 2 starts at
       byte 3, which makes the two offset calls below mirror each other for it. NextChar should
       read U+00C4 (196) and leave index at 2. */
    const char *word = "\xc3\x84rger";  /* "Ärger" */
    /* A lone 0xff byte is not valid UTF-8. */
    Put("Utf8Length", "%d %d", u->Utf8Length(word), u->Utf8Length("\xff"));
    Put("CompareNoCase", "%d", u->CompareNoCase(word, "\xc3\xa4RGER"));
    Put("NCompareNoCase", "%d", u->NCompareNoCase(word, "\xc3\xa4rx", 2));
    /* 0xC4 and 0xE4 are the code points of "Ä" and "ä". */
    Put("ToLower", "%d %d", u->ToLower(0xC4), u->ToUpper(0xE4));
    /* One digit per class in a fixed order, 1 for each nonzero answer. */
    Put("IsClasses", "%d%d%d%d%d%d%d%d%d%d%d", u->IsAlNum('7') != 0, u->IsAlpha(0xC4) != 0, u->IsCntrl(7) != 0,
        u->IsDigit('x') != 0, u->IsGraph(' ') != 0, u->IsLower(0xE4) != 0, u->IsPrint(' ') != 0,
        u->IsPunct('!') != 0, u->IsSpace('\t') != 0, u->IsXDigit('f') != 0, u->IsUpper(0xC4) != 0);
    /* The whole word is checked against a lead byte that has no continuation byte. */
    Put("Validate", "%d %d", u->Validate(word, strlen(word)), u->Validate("\xc3", 1));
    Put("CharToByteOffset", "%d", (int)u->CharToByteOffset(word, 2));
    Put("ByteToCharOffset", "%d", (int)u->ByteToCharOffset(word, 3));
    size_t index = 0;
    const unsigned first = (unsigned)u->NextChar(word, &index);
    Put("NextChar", "%u %u", first, (unsigned)index);
    char encoded[8] = "";
    /* U+20AC takes three bytes in UTF-8, and only the first three bytes of the buffer are printed. */
    const int encodedLength = u->EncodeChar(encoded, 0x20AC);
    Put("EncodeChar", "%d %02x%02x%02x", encodedLength, (unsigned char)encoded[0], (unsigned char)encoded[1],
        (unsigned char)encoded[2]);

    const cxApiAudio *au = api->audio;
    /* The audio slots are asked with null or empty arguments. Opening a stream reports 1 when no
       stream comes back. */
    Put("ReplaceSampleData", "%d", au->ReplaceSampleData(L, 0, 0, 0, 0, 0, 0));
    Put("OpenSoundStream", "%d", au->OpenSoundStream("/nonexistent/apicheck.wav", 0, 0) == 0);
    Put("ReadSoundStream", "%d", au->ReadSoundStream(0, 0, 0));

    const cxApiLocale *lc = api->locale;
    /* The locale answers go into the report as they are. */
    Put("GetLanguage", "%s", lc->GetLanguage());
    Put("GetCountry", "%s", lc->GetCountry());
    Put("GetTimeZoneOffset", "%ld", lc->GetTimeZoneOffset());
    return PushReport(L);
}

/* The names Lua sees under the "apicheck" table, ended by {0, 0}. SystemRequest, FileRequest and
   PathRequest lead to the *Requester functions because the C names SystemRequest, FileRequest and
   PathRequest are already taken by the adapter's exports. */
static const cxPluginCommand commands[] = {
    {"System", System},
    {"RemoveHooks", RemoveHooks},
    {"Quit", Quit},
    {"FindObject", FindObject},
    {"FindObjectBadly", FindObjectBadly},
    {"RegisterKind", RegisterKind},
    {"CallErrorHandler", CallErrorHandler},
    {"RaiseOnError", RaiseOnError},
    {"SystemRequest", SystemRequester},
    {"FileRequest", FileRequester},
    {"PathRequest", PathRequester},
    {"ErrorRequester", ErrorRequester},
    {"RequestersBadly", RequestersBadly},
    {"OpenFont", OpenFont},
    {"OpenFontBadly", OpenFontBadly},
    {"Others", Others},
    {0, 0},
};
/* Exports the table under "apicheck" with no constants and no setup. */
TEST_PLUGIN_LIBRARY("apicheck", commands)
