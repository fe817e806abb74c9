#include "window/x11/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "errors/error_codes.h"
#include "platform/os_time.h"
#include "platform/os_wake.h"
#include "window/x11/os_display.h"
#include "window/x11/x11_connection.h"
#include "window/x11/x11_window.h"

namespace {

// The owner must answer, or send the next increment, within this time.
constexpr int kSilenceMs = 5000;
// A property is read in pieces of this many 32-bit units.
constexpr long kPieceLongs = 1L << 16;
// More text than this is not kept (the rest of an increment is still taken
// off the owner, so that it can finish).
constexpr size_t kMaxBytes = 16u << 20;
// The property of our window the owner writes the answer into.
constexpr const char *kPropertyName = "CX_CLIPBOARD";

enum class Step { kIdle, kWaiting, kIncrement, kDone };

// The one read in progress: reads are made one at a time by the main thread.
struct Transfer {
    Display *dpy = nullptr;
    Window window = None;
    Atom selection = None, target = None, property = None, incr = None;
    Step step = Step::kIdle;
    bool refused = false;  // the owner has no such form of its data
    bool typed = false;    // type holds the data's type
    Atom type = None;
    std::string data;
};
Transfer g_read;

// Reads the whole property (in pieces), then deletes it: the deletion is
// what asks an incremental owner for its next piece. Text is appended up to
// kMaxBytes; *type is the property's type, *empty whether it held nothing.
bool TakeProperty(Transfer &t, Window win, Atom *type, bool *empty) {
    *type = None;
    *empty = true;
    long offset = 0;
    bool ok = true;
    for (;;) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(t.dpy, win, t.property, offset, kPieceLongs, False, AnyPropertyType, &actual, &format,
                               &count, &after, &data) != Success) {
            ok = false;
            break;
        }
        if (offset == 0) *type = actual;
        if (count) *empty = false;
        if (data && format == 8 && count && t.data.size() < kMaxBytes)
            t.data.append(reinterpret_cast<const char *>(data), std::min<size_t>(count, kMaxBytes - t.data.size()));
        if (data) XFree(data);
        if (after == 0 || format != 8 || count == 0) break;
        offset += long(count / 4);
    }
    XDeleteProperty(t.dpy, win, t.property);
    XFlush(t.dpy);
    return ok;
}

bool IsCurrent(const XEvent *ev) {
    const Transfer &t = g_read;
    if (t.step != Step::kWaiting && t.step != Step::kIncrement) return false;
    if (ev->xany.display != t.dpy) return false;
    if (ev->type == SelectionNotify) {
        const XSelectionEvent &se = ev->xselection;
        return t.step == Step::kWaiting && se.requestor == t.window && se.selection == t.selection &&
               se.target == t.target;
    }
    if (ev->type == PropertyNotify) {
        const XPropertyEvent &pe = ev->xproperty;
        return t.step == Step::kIncrement && pe.window == t.window && pe.atom == t.property &&
               pe.state == PropertyNewValue;
    }
    return false;
}

Bool MatchCurrent(Display *, XEvent *ev, XPointer) { return IsCurrent(ev) ? True : False; }

void TakeAnswer(const XSelectionEvent &se) {
    Transfer &t = g_read;
    if (se.property == None) {
        t.refused = true;
        t.step = Step::kDone;
        return;
    }
    Atom type = None;
    bool empty = true;
    t.data.clear();
    if (!TakeProperty(t, t.window, &type, &empty)) {
        t.step = Step::kDone;
        return;
    }
    if (type == t.incr) {
        // The owner sends the text in pieces, each after we deleted the
        // last; the deletion above asked for the first.
        t.data.clear();
        t.step = Step::kIncrement;
        return;
    }
    t.type = type;
    t.typed = true;
    t.step = Step::kDone;
}

void TakeIncrement() {
    Transfer &t = g_read;
    Atom type = None;
    bool empty = true;
    if (!TakeProperty(t, t.window, &type, &empty)) {
        t.step = Step::kDone;
        return;
    }
    // A notice of a value already taken (the owner's INCR itself is
    // announced too) finds no property: only a piece that is there counts.
    if (type == None) return;
    if (empty) {
        // An empty piece ends the transfer.
        t.step = Step::kDone;
        return;
    }
    if (!t.typed) {
        t.type = type;
        t.typed = true;
    }
}

// Valid UTF-8 of the bytes: broken or overlong sequences, surrogates and
// NULs are left out.
std::string CleanUtf8(const std::string &in) {
    std::string out;
    out.reserve(in.size());
    const auto *s = reinterpret_cast<const unsigned char *>(in.data());
    const size_t n = in.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            if (b) out.push_back(char(b));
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
        out.append(in, i, len);
        i += len;
    }
    return out;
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
    *out = CleanUtf8(*out);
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

int MillisSince(const cxOsTimeVal &since) {
    cxOsTimeVal now;
    OsGetMonotonicTime(&now);
    OsSubTime(&now, &since);
    return now.seconds >= 1000000 ? 0x7FFFFFFF : int(now.seconds * 1000u + now.microseconds / 1000u);
}

// Waits for the answer and every increment; each piece gives the owner
// kSilenceMs again.
int AwaitTransfer(cxOsXConnection *c) {
    Transfer &t = g_read;
    const int fd = ConnectionNumber(t.dpy);
    cxOsTimeVal last;
    OsGetMonotonicTime(&last);
    while (t.step == Step::kWaiting || t.step == Step::kIncrement) {
        XEvent ev;
        if (XCheckIfEvent(t.dpy, &ev, MatchCurrent, nullptr)) {
            OsHandleSelectionEvent(c, &ev);
            OsGetMonotonicTime(&last);
            continue;
        }
        if (c->lost || OsXConnectionLost()) return ERR_CLIPREAD;
        const int left = kSilenceMs - MillisSince(last);
        if (left <= 0) return ERR_CLIPREAD;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, left);
    }
    return 0;
}

}  // namespace

extern "C" int OsClipboardSilenceMs(void) { return kSilenceMs; }

extern "C" int OsHandleSelectionEvent(cxOsXConnection *c, XEvent *ev) {
    switch (ev->type) {
    case SelectionNotify:
        if (IsCurrent(ev)) {
            TakeAnswer(ev->xselection);
            return 1;
        }
        // A late answer to a read that gave up: its property is emptied so
        // that an incremental owner is not left waiting.
        if (ev->xselection.property != None &&
            ev->xselection.property == XInternAtom(c->dpy, kPropertyName, False)) {
            XDeleteProperty(c->dpy, ev->xselection.requestor, ev->xselection.property);
            return 1;
        }
        return 0;
    case PropertyNotify:
        if (IsCurrent(ev)) {
            TakeIncrement();
            return 1;
        }
        if (ev->xproperty.state == PropertyNewValue &&
            ev->xproperty.atom == XInternAtom(c->dpy, kPropertyName, False)) {
            XDeleteProperty(c->dpy, ev->xproperty.window, ev->xproperty.atom);
            return 1;
        }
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

    Transfer &t = g_read;
    t = Transfer{};
    t.dpy = dpy;
    t.window = w->window;
    t.selection = clipboard;
    t.property = XInternAtom(dpy, kPropertyName, False);
    t.incr = XInternAtom(dpy, "INCR", False);
    const Atom compound = XInternAtom(dpy, "COMPOUND_TEXT", False);
    // The richest form first: an owner without it refuses, and the next
    // is asked for.
    const Atom targets[] = {w->conn->atoms.utf8String, XA_STRING, XInternAtom(dpy, "TEXT", False)};
    int err = 0;
    for (Atom target : targets) {
        t.target = target;
        t.step = Step::kWaiting;
        t.refused = false;
        XDeleteProperty(dpy, t.window, t.property);
        XConvertSelection(dpy, clipboard, target, t.property, t.window, CurrentTime);
        XFlush(dpy);
        err = AwaitTransfer(w->conn);
        if (err || !t.refused) break;
    }
    // Events read in the meantime wait in Xlib's queue, where a select on
    // the connection does not see them: the next wait must not sleep.
    if (XQLength(dpy) > 0) OsSetEventsPending(1);

    std::string utf8;
    bool isText = false;
    if (!err && !t.refused && t.typed) {
        if (t.type == w->conn->atoms.utf8String) {
            utf8 = CleanUtf8(t.data);
            isText = true;
        } else if (t.type == XA_STRING) {
            utf8 = Latin1ToUtf8(t.data);
            isText = true;
        } else if (t.type == compound) {
            isText = CompoundToUtf8(dpy, t.data, t.type, &utf8);
        }
    }
    t = Transfer{};
    if (err || !isText) return err;
    char *out = static_cast<char *>(malloc(utf8.size() + 1));
    if (!out) return ERR_MEM;
    memcpy(out, utf8.data(), utf8.size());
    out[utf8.size()] = 0;
    *text = out;
    *kind = CX_CLIPBOARD_TEXT;
    return 0;
}
