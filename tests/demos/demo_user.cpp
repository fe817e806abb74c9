// What a user does to a demo's window that xdotool cannot: drag files from
// another X client onto it (XDND), and close it as a window manager's close
// button does.
//
//   cx_demo_user drop TITLE X Y FILE...   drops the files at X, Y of the window
//   cx_demo_user close TITLE              asks the window to close
//
// Each waits up to 60 s for the window and for the target's answers; the
// status is 0 when the drop was accepted and finished successfully (drop), or
// the window was asked (close).
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "tests/display/events/xdnd_source.h"

namespace {

// A file URI of an absolute path: bytes outside the unreserved set escaped.
std::string FileUri(const std::string &path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri.push_back(char(c));
        } else {
            uri.push_back('%');
            uri.push_back(hex[c >> 4]);
            uri.push_back(hex[c & 15]);
        }
    }
    return uri;
}

Window Find(Display *dpy, const char *title) {
    Window w = 0;
    cxtest::PollUntil(
        [&] {
            w = cxe2e::FindWindowByTitle(dpy, DefaultRootWindow(dpy), title);
            return w && cxe2e::OnScreen(dpy, w);
        },
        std::chrono::seconds(60));
    return w;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string verb = argc > 2 ? argv[1] : "";
    if (!((verb == "drop" && argc > 5) || (verb == "close" && argc == 3))) {
        fprintf(stderr, "usage: %s drop TITLE X Y FILE... | close TITLE\n", argv[0]);
        return 2;
    }
    const cxe2e::XClient client;
    Display *dpy = client.get();
    if (!dpy) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    const Window w = Find(dpy, argv[2]);
    if (!w) {
        fprintf(stderr, "no window named \"%s\"\n", argv[2]);
        return 1;
    }
    if (verb == "close") {
        cxe2e::CloseWindow(dpy, w);
        return 0;
    }
    std::string list;
    for (int i = 5; i < argc; ++i) list += FileUri(argv[i]) + "\r\n";
    cxtest::XdndSource source(dpy);
    const cxtest::DropAnswer a = source.Drag(w, atoi(argv[3]), atoi(argv[4]), list, false, std::chrono::seconds(60));
    printf("aware %d accepted %d asked %d finished %d success %d\n", a.aware, a.accepted, a.asked, a.finished,
           a.success);
    return a.accepted && a.finished && a.success ? 0 : 1;
}
