// The requesters sub-table of the plug-in API: the player's requesters,
// shown by the requester adapter for the kinds it offers and by the
// platform for the others.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "display/backend.h"
#include "display/display_record.h"
#include "display/plugin_entries.h"
#include "display/requesters.h"
#include "engine/plugins/plugin_registry.h"
#include "errors/error_codes.h"
#include "shell/plugins/api_tables.h"

namespace {

// A display record a plug-in hands back is read only while it is listed.
cxDisplay *RequesterDisplay(void *display, int *err) {
    *err = display && !IsListedDisplay(display) ? ERR_FINDDISPLAY : 0;
    return *err ? nullptr : static_cast<cxDisplay *>(display);
}

const char *Text(const char *text) { return text ? text : ""; }

char *Dup(const std::string &s) {
    auto *out = static_cast<char *>(malloc(s.size() + 1));
    if (out) memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

int SystemRequest(lua_State *L, void *display, const char *title, const char *body, const char *buttons, int icon,
                  intptr_t tagValue, int *result) {
    if (!result) return ERR_WRONGUSAGE;
    *result = 0;
    int err = 0;
    cxDisplay *d = RequesterDisplay(display, &err);
    if (err) return err;
    return RunSystemRequester(L, d, Text(title), Text(body), buttons, icon, tagValue, result);
}

// The answer of a requester adapter asked for several files: full names
// each ended by a NUL and the list by an empty name when it said it
// answers so, else one name. Into the plug-in's record: the folder of the
// first name and the file part of each.
int FillSeveral(const char *answer, bool list, cxPluginFileRequest *out) {
    if (!answer || !*answer) return 0;
    std::vector<std::string> names;
    try {
        if (list)
            for (const char *p = answer; *p; p += strlen(p) + 1) names.emplace_back(p);
        else
            names.emplace_back(answer);
        const std::string &first = names[0];
        const size_t cut = first.find_last_of('/');
        std::string files;
        for (const std::string &n : names) {
            const size_t slash = n.find_last_of('/');
            files += (slash == std::string::npos ? n : n.substr(slash + 1));
            files += '\0';
        }
        out->path = Dup(first.substr(0, cut == std::string::npos ? 0 : cut + 1));
        out->files = Dup(files);
    } catch (const std::bad_alloc &) {
    }
    if (!out->path || !out->files) {
        free(out->path);
        free(out->files);
        *out = cxPluginFileRequest{};
        return ERR_MEM;
    }
    out->count = int32_t(names.size());
    out->success = 1;
    return 0;
}

// Several files of the requester adapter: it is told so (and says whether
// its answer is a list), which the display's wrapper cannot tell it.
int AdapterSeveralFiles(cxPlugin *adapter, cxDisplay *d, const char *title, const char *pattern, const char *path,
                        const char *file, uint32_t flags, cxPluginFileRequest *result) {
    int32_t answersList = 0;
    cxTagItem tags[6];
    int n = 0;
    tags[n++] = {1, intptr_t(flags)};
    if (*pattern && strcmp(pattern, "*") != 0 && strcmp(pattern, "#?") != 0)
        tags[n++] = {2, reinterpret_cast<intptr_t>(pattern)};
    tags[n++] = {3, reinterpret_cast<intptr_t>(path)};
    tags[n++] = {4, reinterpret_cast<intptr_t>(file)};
    tags[n++] = {CX_FILEREQ_TAG_MULTIPLE, reinterpret_cast<intptr_t>(&answersList)};
    tags[n] = {0, 0};
    const char *answer = CallPluginEntry(adapter, reinterpret_cast<cxFileRequestHook>(adapter->FileRequest),
                                         d ? GetDisplayHandle(d) : nullptr, title, static_cast<const cxTagItem *>(tags));
    const int err = FillSeveral(answer, answersList != 0, result);
    if (answer) CallPluginEntry(adapter, reinterpret_cast<cxFreeRequestHook>(adapter->FreeRequest), 0, answer);
    // Keys and buttons held when the requester opened are not held after.
    if (d) ResetDisplayInputState(d);
    return err;
}

int FileRequest(lua_State *L, void *display, const char *title, const char *pattern, const char *path,
                const char *file, uint32_t flags, int mode, cxPluginFileRequest *result) {
    if (!result) return ERR_WRONGUSAGE;
    *result = cxPluginFileRequest{};
    int err = 0;
    cxDisplay *d = RequesterDisplay(display, &err);
    if (err) return err;
    cxPlugin *adapter = GetRequesterAdapter();
    if (mode == 1 && adapter && (adapter->requesterFlags & CX_REQ_FILE))
        return AdapterSeveralFiles(adapter, d, Text(title), Text(pattern), Text(path), Text(file), flags, result);
    cxFileRequestResult r;
    err = RunFileRequester(L, d, Text(title), Text(pattern), Text(path), Text(file), flags, mode, &r);
    if (err) {
        FreeFileRequestResult(&r);
        return err;
    }
    // The answer's memory is the plug-in's from here (FreeMem).
    *result = cxPluginFileRequest{r.path, r.files, r.count, r.success};
    return 0;
}

int PathRequest(lua_State *L, void *display, const char *title, const char *path, uint32_t flags, char **out) {
    if (!out) return ERR_WRONGUSAGE;
    *out = nullptr;
    int err = 0;
    cxDisplay *d = RequesterDisplay(display, &err);
    if (err) return err;
    return RunPathRequester(L, d, Text(title), Text(path), flags, out);
}

int RequesterHook(lua_State *L, const char *title, const char *body, int flags) {
    return ShowErrorRequester(L, Text(title), Text(body), flags);
}

}  // namespace

const cxApiRequesters kApiRequesters = {
    .SystemRequest = SystemRequest,
    .FileRequest = FileRequest,
    .PathRequest = PathRequest,
    .RequesterHook = RequesterHook,
};
