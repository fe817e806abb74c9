// Another X client for the paste tests: it owns CLIPBOARD and answers the
// player as a mode says, until it is ended (SIGTERM) or after two minutes.
//
//   clipboard_owner utf8 TEXT       UTF8_STRING, or STRING for pure ASCII
//   clipboard_owner latin1 TEXT     STRING only (TEXT is UTF-8 here and is sent
//                                   as Latin-1); UTF8_STRING is refused
//   clipboard_owner incr TEXT       UTF8_STRING in increments of 4,096 bytes
//   clipboard_owner silent TEXT     owns the clipboard and never answers
// Hostile owners, whose increments never end:
//   clipboard_owner endless TEXT    pieces of 64 KiB (TEXT over and over), each
//                                   as soon as the last was taken
//   clipboard_owner vanishing TEXT  a piece of 64 KiB every 10 ms, each deleted
//                                   again at once
//   clipboard_owner drip TEXT       pieces of one byte, each as soon as the
//                                   last was taken
//
// A TEXT of the form "@N:ab" stands for N times 'a' followed by "b". It says
// "OWNING" once it owns the clipboard, "ASKED" at the first request for its
// text, and at its end "SENT n": the bytes of text it wrote.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>

namespace {

constexpr size_t kChunk = 4096;
constexpr size_t kHostileChunk = 64 * 1024;

volatile sig_atomic_t g_ended = 0;
void OnTerm(int) { g_ended = 1; }

long long NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

std::string Expand(const char *arg) {
    if (arg[0] != '@') return arg;
    char *end = nullptr;
    const long n = strtol(arg + 1, &end, 10);
    if (!end || *end != ':' || !end[1]) return arg;
    return std::string(size_t(n), end[1]) + (end + 2);
}

std::string Utf8ToLatin1(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            out.push_back(char(((c & 0x1F) << 6) | (s[i + 1] & 0x3F)));
            ++i;
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}

// An increment in progress: to whom, into which property, how far.
struct Increment {
    Window requestor = None;
    Atom property = None, type = None;
    size_t sent = 0;
    bool active = false;
    long long due = 0;   // vanishing: when the next piece goes
    bool taken = false;  // vanishing: the announcement was taken (the pieces start)
};

void Reply(Display *dpy, const XSelectionRequestEvent &rq, Atom property) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xselection.type = SelectionNotify;
    ev.xselection.display = dpy;
    ev.xselection.requestor = rq.requestor;
    ev.xselection.selection = rq.selection;
    ev.xselection.target = rq.target;
    ev.xselection.property = property;
    ev.xselection.time = rq.time;
    XSendEvent(dpy, rq.requestor, False, NoEventMask, &ev);
    XFlush(dpy);
}

}  // namespace

// TEXT over and over from offset `from`, n bytes.
std::string Cycle(const std::string &text, size_t from, size_t n) {
    std::string out;
    out.reserve(n);
    while (out.size() < n) out.push_back(text[(from + out.size()) % text.size()]);
    return out;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s utf8|latin1|incr|silent|endless|vanishing|drip TEXT\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string text = Expand(argv[2]);
    const bool hostile = mode == "endless" || mode == "vanishing" || mode == "drip";
    if (text.empty()) return 2;
    struct sigaction sa = {};
    sa.sa_handler = OnTerm;
    sigaction(SIGTERM, &sa, nullptr);
    // The requestor's window may go while pieces are still written to it.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const Atom targets = XInternAtom(dpy, "TARGETS", False);
    const Atom incr = XInternAtom(dpy, "INCR", False);
    const Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(dpy, clipboard, win, CurrentTime);
    if (XGetSelectionOwner(dpy, clipboard) != win) {
        fprintf(stderr, "could not own CLIPBOARD\n");
        return 1;
    }
    printf("OWNING\n");
    fflush(stdout);

    const std::string latin1 = Utf8ToLatin1(text);
    Increment inc;
    bool asked = false;
    size_t sentTotal = 0;
    auto put = [&](const std::string &piece) {
        XChangeProperty(dpy, inc.requestor, inc.property, inc.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(piece.data()), int(piece.size()));
        inc.sent += piece.size();
        sentTotal += piece.size();
    };
    const time_t end = time(nullptr) + 120;
    while (!g_ended && time(nullptr) < end) {
        if (inc.active && mode == "vanishing" && inc.taken && NowMs() >= inc.due) {
            // The server serves nobody else in between: the requestor gets
            // the notice of each piece, never the piece.
            XGrabServer(dpy);
            put(Cycle(text, inc.sent, kHostileChunk));
            XDeleteProperty(dpy, inc.requestor, inc.property);
            XUngrabServer(dpy);
            inc.due = NowMs() + 10;
            XFlush(dpy);
        }
        if (!XPending(dpy)) {
            pollfd p{ConnectionNumber(dpy), POLLIN, 0};
            poll(&p, 1, 10);
            continue;
        }
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == SelectionClear) break;
        if (ev.type == PropertyNotify && inc.active && ev.xproperty.window == inc.requestor &&
            ev.xproperty.atom == inc.property && ev.xproperty.state == PropertyDelete) {
            if (mode == "vanishing") {
                inc.taken = true;
                continue;
            }
            if (mode == "endless" || mode == "drip") {
                put(Cycle(text, inc.sent, mode == "drip" ? 1 : kHostileChunk));
                XFlush(dpy);
                continue;
            }
            // The requestor took the last piece: the next one, or the empty
            // piece that ends the transfer.
            const size_t n = std::min(kChunk, text.size() - inc.sent);
            put(text.substr(inc.sent, n));
            if (n == 0) {
                inc.active = false;
                XSelectInput(dpy, inc.requestor, NoEventMask);
            }
            XFlush(dpy);
            continue;
        }
        if (ev.type != SelectionRequest) continue;
        const XSelectionRequestEvent &rq = ev.xselectionrequest;
        if (!asked && rq.target != targets) {
            asked = true;
            printf("ASKED\n");
            fflush(stdout);
        }
        if (mode == "silent") continue;
        const Atom property = rq.property != None ? rq.property : rq.target;
        if (rq.target == targets) {
            Atom list[3] = {targets, mode == "latin1" ? XA_STRING : utf8, XA_STRING};
            XChangeProperty(dpy, rq.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char *>(list), mode == "latin1" ? 2 : 3);
            Reply(dpy, rq, property);
        } else if (mode == "latin1" && rq.target == XA_STRING) {
            XChangeProperty(dpy, rq.requestor, property, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(latin1.data()), int(latin1.size()));
            sentTotal += latin1.size();
            Reply(dpy, rq, property);
        } else if (mode == "utf8" && rq.target == utf8) {
            XChangeProperty(dpy, rq.requestor, property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
            sentTotal += text.size();
            Reply(dpy, rq, property);
        } else if ((mode == "incr" || hostile) && rq.target == utf8) {
            XSelectInput(dpy, rq.requestor, PropertyChangeMask);
            const long size = long(hostile ? 1L << 30 : text.size());
            XChangeProperty(dpy, rq.requestor, property, incr, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(&size), 1);
            inc = Increment{rq.requestor, property, utf8, 0, true, NowMs(), false};
            Reply(dpy, rq, property);
        } else {
            Reply(dpy, rq, None);
        }
    }
    printf("SENT %zu\n", sentTotal);
    fflush(stdout);
    return 0;
}
