#include "window/x11/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "errors/error_codes.h"
#include "platform/os_wake.h"
#include "window/x11/os_display.h"
#include "window/x11/x11_connection.h"
#include "window/x11/x11_transfer.h"
#include "window/x11/x11_window.h"

namespace {

// One read keeps at most this much data: reading stops there, and the text
// is what came up to it.
constexpr size_t kMaxBytes = 16u << 20;
// The property of our window the owner writes the answer into.
constexpr const char *kPropertyName = "CX_CLIPBOARD";

// Leaves valid UTF-8 of the bytes, in place (the text may be the whole
// 16 MiB): broken or overlong sequences, surrogates and NULs are left out.
void CleanUtf8(std::string *text) {
    const auto *s = reinterpret_cast<const unsigned char *>(text->data());
    const size_t n = text->size();
    size_t kept = 0;
    for (size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            if (b) (*text)[kept++] = char(b);
            ++i;
            continue;
        }
        size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        if (!len || b > 0xF4 || i + len > n) {
            ++i;
            continue;
        }
        uint32_t c = b & (0x3F >> (len - 1));
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || c < kLeast[len] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            ++i;
            continue;
        }
        // kept <= i: the bytes move left or stay.
        for (size_t k = 0; k < len; ++k) (*text)[kept++] = char(s[i + k]);
        i += len;
    }
    text->resize(kept);
}

std::string Latin1ToUtf8(const std::string &in) {
    std::string out;
    out.reserve(in.size() * 2);
    for (unsigned char c : in) {
        if (!c) continue;
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The server's own text encoding, through Xlib.
bool CompoundToUtf8(Display *dpy, const std::string &in, Atom type, std::string *out) {
    XTextProperty prop;
    prop.value = reinterpret_cast<unsigned char *>(const_cast<char *>(in.data()));
    prop.encoding = type;
    prop.format = 8;
    prop.nitems = in.size();
    char **list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(dpy, &prop, &list, &count) < Success || !list) return false;
    for (int i = 0; i < count; ++i) out->append(list[i]);
    XFreeStringList(list);
    CleanUtf8(out);
    return true;
}

cxOsWindow *ReaderWindow() {
    cxOsWindow *first = nullptr;
    for (cxOsDisplay *d = OsGetFirstWindowDisplay(); d; d = d->nextWithWindow) {
        cxOsWindow *w = OsGetDisplayWindow(d);
        if (!w || w->conn->lost) continue;
        if (d->active) return w;
        if (!first) first = w;
    }
    return first;
}

}  // namespace

extern "C" int OsClipboardSilenceMs(void) { return kCxSelectionSilenceMs; }

extern "C" int OsHandleSelectionEvent(cxOsXConnection *c, XEvent *ev) {
    switch (ev->type) {
    case SelectionNotify:
    case PropertyNotify:
        // A late answer to a read that gave up (a read takes its own
        // events), or a later notice of its property: reading has ended, so
        // nothing is read or deleted, and an owner that answers in
        // increments is not asked for more. The next read clears the
        // property first.
        return 0;
    case SelectionRequest: {
        // The player holds no selection: every request is refused at once,
        // so that the asking program does not wait for nothing.
        const XSelectionRequestEvent &rq = ev->xselectionrequest;
        XEvent reply;
        memset(&reply, 0, sizeof reply);
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = rq.display;
        reply.xselection.requestor = rq.requestor;
        reply.xselection.selection = rq.selection;
        reply.xselection.target = rq.target;
        reply.xselection.property = None;
        reply.xselection.time = rq.time;
        XSendEvent(rq.display, rq.requestor, False, NoEventMask, &reply);
        return 1;
    }
    case SelectionClear:
        // Nothing of ours to give up.
        return 1;
    default:
        return 0;
    }
}

extern "C" int OsReadClipboard(lua_State *, char **text, int *kind) {
    *text = nullptr;
    *kind = CX_CLIPBOARD_OTHER;
    cxOsWindow *w = ReaderWindow();
    if (!w) return ERR_CLIPOPEN;
    Display *dpy = w->dpy;
    const Atom clipboard = w->conn->atoms.clipboard;
    if (XGetSelectionOwner(dpy, clipboard) == None) return 0;

    cxSelectionTransfer t;
    t.conn = w->conn;
    t.window = w->window;
    t.selection = clipboard;
    t.property = XInternAtom(dpy, kPropertyName, False);
    t.maxBytes = kMaxBytes;
    // One bound for the whole read, whichever forms are asked for.
    t.deadline = OsTransferClockMs() + kCxSelectionOverallMs;
    const Atom compound = XInternAtom(dpy, "COMPOUND_TEXT", False);
    // The richest form first: an owner without it refuses, and the next
    // is asked for.
    const Atom targets[] = {w->conn->atoms.utf8String, XA_STRING, XInternAtom(dpy, "TEXT", False)};
    cxTransferEnd end = CX_TRANSFER_REFUSED;
    for (Atom target : targets) {
        t.target = target;
        end = OsConvertSelection(&t, CurrentTime);
        if (end != CX_TRANSFER_REFUSED) break;
    }
    // Events read in the meantime wait in Xlib's queue, where a select on
    // the connection does not see them: the next wait must not sleep.
    if (XQLength(dpy) > 0) OsSetEventsPending(1);
    if (end == CX_TRANSFER_BREAK) return ERR_USERABORT;
    if (end == CX_TRANSFER_FAILED) return ERR_CLIPREAD;
    if (end != CX_TRANSFER_DONE || t.format != 8) return 0;

    std::string utf8;
    bool isText = false;
    if (t.type == w->conn->atoms.utf8String) {
        CleanUtf8(&t.data);
        utf8.swap(t.data);
        isText = true;
    } else if (t.type == XA_STRING) {
        utf8 = Latin1ToUtf8(t.data);
        isText = true;
    } else if (t.type == compound) {
        isText = CompoundToUtf8(dpy, t.data, t.type, &utf8);
    }
    std::string().swap(t.data);
    if (!isText) return 0;
    char *out = static_cast<char *>(malloc(utf8.size() + 1));
    if (!out) return ERR_MEM;
    memcpy(out, utf8.data(), utf8.size());
    out[utf8.size()] = 0;
    *text = out;
    *kind = CX_CLIPBOARD_TEXT;
    return 0;
}
