// Taking a selection's data (the clipboard's text, a dropped file list) into
// a property of one of our windows: in one piece or in increments (INCR),
// within bounds that the other client cannot stretch. The other client may
// be hostile: it may never answer, send pieces for ever, delete them again,
// or flood us with notices; none of that may keep the player in the
// transfer, grow its memory or fill Xlib's queue.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <string>

struct cxOsXConnection;

// The owner must answer, or send its next piece, within this time.
constexpr int kCxSelectionSilenceMs = 5000;
// One read, every answer and piece together, ends after this time at the
// latest: an owner that keeps sending never ends it by itself.
constexpr int kCxSelectionOverallMs = 30000;

// One transfer: what is asked, into which property, and what came.
struct cxSelectionTransfer {
    cxOsXConnection *conn = nullptr;
    Window window = 0;      // ours: the owner writes the data onto it
    Atom selection = 0, target = 0, property = 0;
    // Reading stops once this many bytes came (they are kept; the rest is
    // not read and the owner is asked for nothing more).
    size_t maxBytes = 0;
    // Monotonic milliseconds (OsTransferClockMs) by which the whole read ends.
    long long deadline = 0;

    std::string data;       // the bytes of 8-bit data (other formats keep none)
    Atom type = 0;          // the data's type
    int format = 0;         // 8, 16 or 32
    bool capped = false;    // maxBytes came before the end
    size_t received = 0;    // bytes read so far, in any format
};

enum cxTransferEnd {
    CX_TRANSFER_DONE,     // data holds the whole value, or its first maxBytes (capped)
    CX_TRANSFER_REFUSED,  // the owner has no such form of its data
    CX_TRANSFER_FAILED,   // silence, the overall time, a bad answer or a lost connection
    CX_TRANSFER_BREAK     // a stop signal (SIGTERM, SIGINT, SIGHUP) came
};

// The monotonic clock of the deadlines, in milliseconds.
long long OsTransferClockMs();

// Asks the selection's owner for the data (XConvertSelection into the
// transfer's property at that time) and takes the answer.
cxTransferEnd OsConvertSelection(cxSelectionTransfer *t, Time time);

// Takes the data of an answer already received (the event pump's drop): the
// answer must name the transfer's own property, which alone is read.
cxTransferEnd OsTakeSelectionAnswer(cxSelectionTransfer *t, const XSelectionEvent &answer);
