#include "window/x11/x11_transfer.h"

#include <poll.h>
#include <time.h>

#include <algorithm>

#include "platform/os_break.h"
#include "window/x11/x11_connection.h"

namespace {

// A property is read in requests of this many 32-bit units (256 KiB).
constexpr long kPieceLongs = 1L << 16;

enum class Phase { kAnswer, kIncrement };

Display *DisplayOf(const cxSelectionTransfer &t) { return t.conn->dpy; }

// The events of a transfer: answers to a conversion into our window (the
// one awaited, or a stale or unasked one), and every notice of the
// transfer's property on our window (the owner's writes, its deletions and
// ours).
bool Belongs(const cxSelectionTransfer &t, const XEvent &ev) {
    if (ev.type == SelectionNotify)
        return ev.xselection.requestor == t.window && ev.xselection.selection == t.selection;
    if (ev.type == PropertyNotify) return ev.xproperty.window == t.window && ev.xproperty.atom == t.property;
    return false;
}

Bool MatchTransfer(Display *, XEvent *ev, XPointer arg) {
    return Belongs(*reinterpret_cast<const cxSelectionTransfer *>(arg), *ev) ? True : False;
}

Bool MatchNotice(Display *, XEvent *ev, XPointer arg) {
    return ev->type == PropertyNotify && Belongs(*reinterpret_cast<const cxSelectionTransfer *>(arg), *ev) ? True
                                                                                                          : False;
}

// Takes the transfer's events off Xlib's queue: those already read need no
// answer, and kept they would make every later search of the queue longer.
void DropQueued(cxSelectionTransfer *t, Bool (*match)(Display *, XEvent *, XPointer)) {
    XEvent ev;
    while (XCheckIfEvent(DisplayOf(*t), &ev, match, reinterpret_cast<XPointer>(t))) {
    }
}

enum class Taken { kNone, kData, kEmpty, kFailed };

// Reads the property as it is now, in requests of kPieceLongs, up to the
// transfer's byte bound (*full: the property held more). The first read of
// a transfer sets its type and format. kNone: there is no such property (a
// notice of a value already taken, or one the owner deleted again);
// kEmpty: a property of no length.
Taken ReadProperty(cxSelectionTransfer *t, bool first, bool *full) {
    *full = false;
    Display *dpy = DisplayOf(*t);
    long offset = 0;
    Taken taken = Taken::kEmpty;
    for (;;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *bytes = nullptr;
        if (XGetWindowProperty(dpy, t->window, t->property, offset, kPieceLongs, False, AnyPropertyType, &type,
                               &format, &count, &after, &bytes) != Success)
            return Taken::kFailed;
        if (type == None) {
            if (bytes) XFree(bytes);
            return offset == 0 ? Taken::kNone : taken;
        }
        if (first && offset == 0) {
            t->type = type;
            t->format = format;
        }
        const size_t unit = size_t(format) / 8;
        if (count) taken = Taken::kData;
        if (bytes && format == 8 && count && t->data.size() < t->maxBytes)
            t->data.append(reinterpret_cast<const char *>(bytes),
                           std::min<size_t>(count, t->maxBytes - t->data.size()));
        if (bytes) XFree(bytes);
        t->received += count * unit;
        if (t->received >= t->maxBytes) {
            // Enough: whatever more the property holds is not read.
            *full = after > 0;
            return taken;
        }
        if (after == 0 || count == 0 || unit == 0) return taken;
        offset += long(count * unit / 4);
    }
}

// The first answer: the whole value, or the announcement of increments.
// Returns kIncrement when pieces follow; sets *end otherwise.
bool TakeAnswer(cxSelectionTransfer *t, cxTransferEnd *end) {
    Display *dpy = DisplayOf(*t);
    bool full = false;
    const Taken taken = ReadProperty(t, true, &full);
    if (taken == Taken::kFailed || taken == Taken::kNone) {
        *end = CX_TRANSFER_FAILED;
        return false;
    }
    const bool incremental = t->type == XInternAtom(dpy, "INCR", False);
    // Deleting the announcement asks for the first piece; deleting a whole
    // value only frees it (nobody waits on it).
    XDeleteProperty(dpy, t->window, t->property);
    XFlush(dpy);
    if (!incremental) {
        t->capped = full;
        *end = CX_TRANSFER_DONE;
        return false;
    }
    t->data.clear();
    t->received = 0;
    t->type = None;
    t->format = 0;
    return true;
}

// A notice of a new value during the increments: the next piece. Returns
// whether the transfer goes on; sets *end when it ends; *progress when a
// piece came.
bool TakePiece(cxSelectionTransfer *t, cxTransferEnd *end, bool *progress) {
    Display *dpy = DisplayOf(*t);
    *progress = false;
    bool full = false;
    const Taken taken = ReadProperty(t, t->type == None, &full);
    switch (taken) {
    case Taken::kFailed:
        *end = CX_TRANSFER_FAILED;
        return false;
    case Taken::kNone:
        // The value was taken already (several notices for one read), or
        // the owner deleted it again: nothing came.
        return true;
    case Taken::kEmpty:
        // An empty piece ends the transfer.
        XDeleteProperty(dpy, t->window, t->property);
        XFlush(dpy);
        *end = CX_TRANSFER_DONE;
        return false;
    case Taken::kData:
        break;
    }
    *progress = true;
    if (full || t->received >= t->maxBytes) {
        // Enough: the piece is left where it is, so that the owner is not
        // asked for the next one.
        t->capped = true;
        *end = CX_TRANSFER_DONE;
        return false;
    }
    XDeleteProperty(dpy, t->window, t->property);
    XFlush(dpy);
    return true;
}

// Waits for the answer (kAnswer) or the pieces (kIncrement) until the
// transfer ends, the owner is silent for kCxSelectionSilenceMs, the
// deadline passes or a stop signal comes.
cxTransferEnd Await(cxSelectionTransfer *t, Phase phase) {
    Display *dpy = DisplayOf(*t);
    long long silenceEnd = OsTransferClockMs() + kCxSelectionSilenceMs;
    for (;;) {
        // Looked at before each event too: an owner that sends tiny pieces
        // as fast as they are taken must not keep the read in this loop.
        if (t->conn->lost || OsXConnectionLost()) return CX_TRANSFER_FAILED;
        if (OsBreakNoted()) return CX_TRANSFER_BREAK;
        const long long left = std::min(silenceEnd, t->deadline) - OsTransferClockMs();
        if (left <= 0) return CX_TRANSFER_FAILED;
        XEvent ev;
        if (!XCheckIfEvent(dpy, &ev, MatchTransfer, reinterpret_cast<XPointer>(t))) {
            // The break's descriptor wakes the wait at once; without it (no
            // pipe) the flag is looked at every 100 ms.
            pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {OsBreakDescriptor(), POLLIN, 0}};
            const bool breakFd = fds[1].fd >= 0;
            poll(fds, breakFd ? 2 : 1, int(std::min<long long>(left, breakFd ? left : 100)));
            continue;
        }
        cxTransferEnd end = CX_TRANSFER_FAILED;
        if (ev.type == SelectionNotify) {
            // Only the answer to this conversion counts; answers to an
            // earlier one, or sent unasked during the increments, are
            // dropped.
            if (phase != Phase::kAnswer || ev.xselection.target != t->target) continue;
            if (ev.xselection.property == None) return CX_TRANSFER_REFUSED;
            // Another property of our window named as the answer's (its
            // title, its protocols) is never read.
            if (ev.xselection.property != t->property) return CX_TRANSFER_FAILED;
            if (!TakeAnswer(t, &end)) return end;
            phase = Phase::kIncrement;
            silenceEnd = OsTransferClockMs() + kCxSelectionSilenceMs;
        } else if (phase == Phase::kIncrement && ev.xproperty.state == PropertyNewValue) {
            // One read takes whatever the notices queued so far announce.
            DropQueued(t, MatchNotice);
            bool progress = false;
            if (!TakePiece(t, &end, &progress)) return end;
            if (progress) silenceEnd = OsTransferClockMs() + kCxSelectionSilenceMs;
        }
        // Other notices of the property (deletions, the owner's writes
        // before its answer) need nothing.
    }
}

cxTransferEnd Finish(cxSelectionTransfer *t, cxTransferEnd end) {
    // The notices of the transfer go, those of our own deletions with them
    // (the sync brings them in); what the owner sends later the event pump
    // passes by.
    if (t->conn->lost) return end;
    XSync(DisplayOf(*t), False);
    DropQueued(t, MatchTransfer);
    return end;
}

}  // namespace

long long OsTransferClockMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

cxTransferEnd OsConvertSelection(cxSelectionTransfer *t, Time time) {
    Display *dpy = DisplayOf(*t);
    t->data.clear();
    t->received = 0;
    t->type = None;
    t->format = 0;
    t->capped = false;
    XDeleteProperty(dpy, t->window, t->property);
    XConvertSelection(dpy, t->selection, t->target, t->property, t->window, time);
    XFlush(dpy);
    return Finish(t, Await(t, Phase::kAnswer));
}

cxTransferEnd OsTakeSelectionAnswer(cxSelectionTransfer *t, const XSelectionEvent &answer) {
    t->data.clear();
    t->received = 0;
    t->type = None;
    t->format = 0;
    t->capped = false;
    if (answer.property == None) return CX_TRANSFER_REFUSED;
    if (answer.requestor != t->window || answer.property != t->property) return Finish(t, CX_TRANSFER_FAILED);
    cxTransferEnd end = CX_TRANSFER_FAILED;
    if (!TakeAnswer(t, &end)) return Finish(t, end);
    return Finish(t, Await(t, Phase::kIncrement));
}
