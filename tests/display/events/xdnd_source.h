// A drag source of the XDND protocol (version 5) as a second X client: it
// offers a "text/uri-list" to a window, hands the list over when the target
// asks for it (whole, in increments, or, as a hostile source, naming
// another property of the target's window as the one it wrote), and
// reports what the target answered. Include it after every other header:
// Xlib's macros clash with names elsewhere.
#pragma once

#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "tests/shell/e2e/x_window.h"

namespace cxtest {

struct DropAnswer {
    bool aware = false;     // the window carries XdndAware
    bool status = false;    // an XdndStatus came
    bool accepted = false;  // ... and it accepted the drop
    bool asked = false;     // the target asked for the data
    bool finished = false;  // an XdndFinished came
    bool success = false;   // ... and it said the drop succeeded
};

class XdndSource {
public:
    // How the list is handed over.
    enum class Manner {
        kWhole,          // in one property
        kIncrements,     // INCR: pieces of `piece` bytes, each once the target took the last
        kOtherProperty,  // writes nothing, and names `other` as the property it wrote
    };
    void HandOver(Manner manner, size_t piece = 0, const char *other = nullptr) {
        manner_ = manner;
        piece_ = piece ? piece : 1;
        other_ = other ? XInternAtom(dpy_, other, False) : None;
    }

    explicit XdndSource(Display *dpy) : dpy_(dpy) {
        const char *names[] = {"XdndAware",    "XdndEnter",     "XdndPosition",   "XdndStatus",   "XdndLeave",
                               "XdndDrop",     "XdndFinished",  "XdndSelection",  "XdndActionCopy",
                               "text/uri-list"};
        Atom *out[] = {&aware_, &enter_, &position_, &status_, &leave_, &drop_, &finished_, &selection_, &copy_,
                       &uriList_};
        for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) *out[i] = XInternAtom(dpy_, names[i], False);
        window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    }
    ~XdndSource() { XDestroyWindow(dpy_, window_); }

    // Drags list over target at x, y (window coordinates) and drops it.
    // Like a careless source, dropDespiteRefusal drops also after the
    // target refused. Each answer is awaited for up to watchdog.
    DropAnswer Drag(Window target, int x, int y, const std::string &list, bool dropDespiteRefusal,
                    std::chrono::seconds watchdog) {
        DropAnswer answer;
        answer.aware = IsAware(target);
        XSetSelectionOwner(dpy_, selection_, window_, CurrentTime);
        Send(target, enter_, long(window_), 5L << 24, long(uriList_), 0, 0);
        int rx = 0, ry = 0;
        Window child;
        XTranslateCoordinates(dpy_, target, DefaultRootWindow(dpy_), x, y, &rx, &ry, &child);
        Send(target, position_, long(window_), 0, (long(rx) << 16) | long(ry), CurrentTime, long(copy_));
        XEvent ev;
        if (Await(target, list, watchdog, status_, &ev)) {
            answer.status = true;
            answer.accepted = (ev.xclient.data.l[1] & 1) != 0;
        }
        if (!answer.accepted && !dropDespiteRefusal) {
            Send(target, leave_, long(window_), 0, 0, 0, 0);
            XSync(dpy_, False);
            return answer;
        }
        Send(target, drop_, long(window_), 0, CurrentTime, 0, 0);
        if (Await(target, list, watchdog, finished_, &ev)) {
            answer.finished = true;
            answer.success = (ev.xclient.data.l[1] & 1) != 0;
        }
        answer.asked = asked_;
        return answer;
    }

private:
    bool IsAware(Window w) {
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        const bool found = XGetWindowProperty(dpy_, w, aware_, 0, 1, False, AnyPropertyType, &type, &format, &count,
                                              &after, &data) == Success &&
                           type != None;
        if (data) XFree(data);
        return found;
    }

    void Send(Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
        cxe2e::SendClientMessage(dpy_, to, type, l0, l1, l2, l3, l4);
    }

    // Serves requests for the list until the client message of that type
    // from the target comes, or the watchdog passes.
    bool Await(Window target, const std::string &list, std::chrono::seconds watchdog, Atom type, XEvent *out) {
        const auto end = std::chrono::steady_clock::now() + watchdog;
        for (;;) {
            while (XPending(dpy_)) {
                XNextEvent(dpy_, out);
                if (out->type == SelectionRequest) {
                    Serve(out->xselectionrequest, list);
                } else if (out->type == PropertyNotify) {
                    NextPiece(out->xproperty, list);
                } else if (out->type == ClientMessage && out->xclient.message_type == type &&
                           Window(out->xclient.data.l[0]) == target) {
                    return true;
                }
            }
            const auto left = end - std::chrono::steady_clock::now();
            if (left <= std::chrono::seconds(0)) return false;
            const int fd = ConnectionNumber(dpy_);
            fd_set set;
            FD_ZERO(&set);
            FD_SET(fd, &set);
            timeval tv{0, 100000};
            select(fd + 1, &set, nullptr, nullptr, &tv);
        }
    }

    void Serve(const XSelectionRequestEvent &rq, const std::string &list) {
        XEvent reply;
        memset(&reply, 0, sizeof reply);
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = dpy_;
        reply.xselection.requestor = rq.requestor;
        reply.xselection.selection = rq.selection;
        reply.xselection.target = rq.target;
        reply.xselection.time = rq.time;
        reply.xselection.property = None;
        if (rq.selection == selection_ && rq.target == uriList_) {
            asked_ = true;
            const Atom property = rq.property != None ? rq.property : rq.target;
            if (manner_ == Manner::kOtherProperty) {
                reply.xselection.property = other_;
            } else if (manner_ == Manner::kIncrements) {
                // The pieces follow each deletion of the property.
                XSelectInput(dpy_, rq.requestor, PropertyChangeMask);
                const long size = long(list.size());
                XChangeProperty(dpy_, rq.requestor, property, XInternAtom(dpy_, "INCR", False), 32, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(&size), 1);
                requestor_ = rq.requestor;
                property_ = property;
                sent_ = 0;
                reply.xselection.property = property;
            } else {
                XChangeProperty(dpy_, rq.requestor, property, uriList_, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(list.data()), int(list.size()));
                reply.xselection.property = property;
            }
        }
        XSendEvent(dpy_, rq.requestor, False, NoEventMask, &reply);
        XFlush(dpy_);
    }

    // The target took the last piece (or the announcement): the next one, or
    // the empty piece that ends the list.
    void NextPiece(const XPropertyEvent &pe, const std::string &list) {
        if (!requestor_ || pe.window != requestor_ || pe.atom != property_ || pe.state != PropertyDelete) return;
        const size_t n = std::min(piece_, list.size() - sent_);
        XChangeProperty(dpy_, requestor_, property_, uriList_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(list.data() + sent_), int(n));
        sent_ += n;
        if (n == 0) {
            XSelectInput(dpy_, requestor_, NoEventMask);
            requestor_ = 0;
        }
        XFlush(dpy_);
    }

    Display *dpy_;
    Window window_ = 0;
    bool asked_ = false;
    Manner manner_ = Manner::kWhole;
    size_t piece_ = 1;
    Atom other_ = None;
    Window requestor_ = 0;  // an increment in progress: to whom, into which property, how far
    Atom property_ = None;
    size_t sent_ = 0;
    Atom aware_, enter_, position_, status_, leave_, drop_, finished_, selection_, copy_, uriList_;
};

}  // namespace cxtest
