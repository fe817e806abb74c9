#include "display/own_requesters.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "display/requesters.h"
#include "errors/error_codes.h"
#include "errors/errors.h"
#include "platform/os_environment.h"
#include "window/gtk/os_requesters.h"

extern "C" int RunIsUnattended(void) {
    const char *v = getenv(CX_UNATTENDED_VARIABLE);
    return v && *v && strcmp(v, "0") != 0;
}

extern "C" int PlayerDialogsAllowed(void) {
    // The variable first: an unattended run never even connects for GTK.
    if (RunIsUnattended()) return 0;
    return OsHasGtkRequesters();
}

extern "C" int RequestAppletFile(char *path, size_t size) {
    if (size) path[0] = 0;
    // It opens on the folder the player was started in (the home folder,
    // from a desktop launcher).
    char *here = OsGetCurrentDir();
    cxFileRequestResult r;
    const int err = RunFileRequester(nullptr, nullptr, "Choose an applet", "#?.cxa", here, nullptr, 0, 0, &r);
    free(here);
    if (err) return err;
    std::string full;
    if (r.success && r.files && *r.files) full = std::string(r.path ? r.path : "") + r.files;
    FreeFileRequestResult(&r);
    if (full.empty()) return ERR_USERABORT;
    if (full.size() >= size) {
        SetErrorDetail(full.c_str());
        return ERR_NAMETOOLONG;
    }
    memcpy(path, full.c_str(), full.size() + 1);
    return 0;
}
