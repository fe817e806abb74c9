/*
 * Runs one turn of the X event pump. It first takes the wake messages, resets each window's
 * per-turn fields and lets pending refreshes run. It then reads every connection's queued events
 * within a time budget. HandleEvent passes each event to a handler that updates the display's and
 * window's state and posts events to the display's owner. Work that goes through the display hooks
 * (redraw, show or hide, mode switch, resize) is only recorded on the window during the reads. A
 * last pass over the windows marked at the start applies those records and checks the quit
 * conditions, so the reset must come before the reads and the apply after them.
 */
#include "engine/charset/charset.h"
#include "window/x11/x11_pump.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <cstdlib>
#include <cstring>

#include "engine/runtime/kernel.h"
#include "errors/error_codes.h"
#include "window/x11/os_display.h"
#include "engine/events/event_queue.h"
#include "platform/os_linegate.h"
#include "platform/os_time.h"
#include "platform/os_timers.h"
#include "platform/os_wake.h"
#include "window/x11/runtime_libs.h"
#include "window/x11/x11_clipboard.h"
#include "window/x11/x11_connection.h"
#include "window/x11/x11_cursors.h"
#include "window/x11/x11_input.h"
#include "window/x11/x11_pointer_watch.h"
#include "window/x11/x11_shape.h"
#include "window/x11/x11_transfer.h"
#include "window/x11/x11_window.h"

// Called at the end of OsHandleEvents when a quit condition holds.
void CxSetQuitFlag();
// Called once per turn, right after the wake messages are drained.
void CxReleaseFinishedChannels();

namespace {
// Event types posted to the queue.
enum {
    // The numbers are what the queue's readers receive as event types, so changing one changes
    // what the program sees.
    EV_LEFTBUTTON = 1, EV_RIGHTBUTTON = 2, EV_KEY = 3, EV_MOVE = 4, EV_SIZE = 5, EV_INACTIVE = 6, EV_CLOSE = 7,
    EV_ACTIVE = 8, EV_HIDE = 9, EV_SHOW = 10, EV_WHEELUP = 11, EV_WHEELDOWN = 12, EV_MODESWITCH = 13,
    EV_DROP = 14, EV_CLIPBOARD = 15, EV_MIDBUTTON = 16, EV_VANILLAKEY = 28, EV_RAWKEY = 29
};

// Property reads are bounded: a drop list of more than 4 MiB, or more than
// 256 offered types, is not read.
constexpr size_t kMaxDropBytes = 4u << 20;
// XGetWindowProperty counts its length in 32-bit units, so for a format-32 atom list this is also
// the number of atoms read.
constexpr long kMaxTypeAtoms = 256;

// Cursor slots of cxOsWindow.cursors.
enum { CUR_MOVE = 0, CUR_TL, CUR_TR, CUR_BL, CUR_BR, CUR_L, CUR_R, CUR_T, CUR_B };

// A plain event with no payload pointer, addressed to the display's owner.
void Post(cxOsDisplay *d, uint32_t type, uint32_t a, uint32_t b, uint32_t c) {
    PostEvent(d->owner, type, a, b, c, nullptr);
}

// The events of one key press carry its number (releases carry none).
uint32_t g_keyPresses = 0;

// Zero is kept for releases, so the counter skips it on wraparound: after 0xFFFFFFFF the next
// press gets 1.
uint32_t NextKeyPress() {
    if (++g_keyPresses == 0) g_keyPresses = 1;
    return g_keyPresses;
}

// The b value is always 0; the press number travels separately, so every event of one press can be
// matched.
void PostKey(cxOsDisplay *d, uint32_t press, uint32_t type, uint32_t a, uint32_t c) {
    PostKeyPressEvent(d->owner, type, a, 0, c, press);
}

// False when the hook is not set, so features that need a handler (drops, clipboard notices,
// close) are refused.
bool HasHandler(const cxOsDisplay *d, int handler) {
    const cxOsDisplayHooks *h = OsGetDisplayHooks();
    return h->hasHandler && h->hasHandler(d->owner, handler);
}

// True when the hook is not set, unlike HasHandler: with no hook the Alt+Enter switch is allowed.
bool MonitorFree(cxOsDisplay *d) {
    const cxOsDisplayHooks *h = OsGetDisplayHooks();
    return !h->isDisplayMonitorFree || h->isDisplayMonitorFree(d->owner);
}

// 0 when the hook is not set; a nonzero result ends the turn with it as the error code.
int PendingRefreshes(lua_State *L) {
    const cxOsDisplayHooks *h = OsGetDisplayHooks();
    return h->processPendingRefreshes ? h->processPendingRefreshes(L) : 0;
}

void RefreshWhole(lua_State *L, cxOsDisplay *d) {
    const cxOsDisplayHooks *h = OsGetDisplayHooks();
    if (h->refreshWholeDisplay) h->refreshWholeDisplay(L, d->owner, 2);
}

// Returns the hook's error, or 0 without a hook.
int SwitchMode(lua_State *L, cxOsDisplay *d) {
    const cxOsDisplayHooks *h = OsGetDisplayHooks();
    return h->realizeDisplay ? h->realizeDisplay(L, d->owner, 5) : 0;
}

// Any pointer button held, in our window or on a window manager's frame.
bool PointerButtonHeld(cxOsWindow *w) {
    // Only buttons 1 to 3 count; a failed query (pointer on another screen) counts as no button
    // held.
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    if (!XQueryPointer(w->dpy, w->window, &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
    return (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
}

// While a resize waits for the button to be released, the pump turns on the
// shared tick to look again: the release may happen where no event of ours
// reports it.
void HoldResizeWatch(lua_State *L, cxOsWindow *w, bool hold) {
    // Does nothing when the flag already matches. When acquiring or releasing the tick fails,
    // resizeWatch is left unchanged, so the next turn tries again.
    if (bool(w->resizeWatch) == hold) return;
    if (hold ? OsAcquireTickInterval(L, 0) : OsReleaseTickInterval(L, 0)) return;
    w->resizeWatch = hold ? 1 : 0;
}

// Without the resize hook only positive sizes are stored; a zero or negative width or height
// leaves that size as it was.
int ResizeTo(lua_State *L, cxOsDisplay *d, int width, int height) {
    const cxOsDisplayHooks *h = OsGetDisplayHooks();
    if (h->resizeDisplay) return h->resizeDisplay(L, d->owner, 100000, 100000, width, height, d->smooth, 0, 0, 0);
    // Without the display library the window's inner size is the display's.
    if (width > 0) d->width = width;
    if (height > 0) d->height = height;
    return 0;
}

// Both the connection and the window id must match, because ids on different connections can be
// equal.
cxOsDisplay *FindDisplay(const cxOsXConnection *c, Window win) {
    for (cxOsDisplay *d = OsGetFirstWindowDisplay(); d; d = d->nextWithWindow) {
        cxOsWindow *w = OsGetDisplayWindow(d);
        if (w && w->dpy == c->dpy && w->window == win) return d;
    }
    return nullptr;
}

// Codes outside 1 to CX_KEY_STATE_COUNT-1 are ignored, including the 0 that marks no key.
void SetKeyState(cxOsDisplay *d, int code, bool raw, bool down) {
    if (code <= 0 || code >= CX_KEY_STATE_COUNT) return;
    OsNoteKeyState(d, uint32_t(code), raw, down);
}

// At most CX_MAX_DISPLAY_REGIONS rectangles are tested, whatever count says. Each is half-open: x
// 10 with width 5 covers 10 to 14.
bool InRegion(const cxDisplayRegion *r, uint32_t count, int x, int y) {
    for (uint32_t i = 0; i < count && i < CX_MAX_DISPLAY_REGIONS; ++i)
        if (x >= r[i].x && y >= r[i].y && x < r[i].x + r[i].width && y < r[i].y + r[i].height) return true;
    return false;
}

// The window's top-left corner in root coordinates; it does not include any frame a window manager
// adds.
void RootPosition(cxOsWindow *w, int *x, int *y) {
    Window child;
    XTranslateCoordinates(w->dpy, w->window, RootWindow(w->dpy, w->screen), 0, 0, x, y, &child);
}

// The last shape is cached so repeated motion does not redefine the cursor. A negative shape gives
// back the window's own pointer. Font cursors are made on first use and kept in w->cursors, in the
// order of the CUR_ slots.
void ShowCursor(cxOsWindow *w, int shape) {
    if (shape == w->cursorShape) return;
    w->cursorShape = shape;
    if (shape < 0) {
        OsApplyWindowPointer(w);
        return;
    }
    static const unsigned fonts[] = {XC_fleur, XC_top_left_corner, XC_top_right_corner, XC_bottom_left_corner,
                                     XC_bottom_right_corner, XC_left_side, XC_right_side, XC_top_side,
                                     XC_bottom_side};
    if (!w->cursors[shape]) w->cursors[shape] = XCreateFontCursor(w->dpy, fonts[shape]);
    XDefineCursor(w->dpy, w->window, w->cursors[shape]);
}

// Corners are tested before single edges. Any value not listed, the bottom edge included, gives
// the bottom cursor.
int CursorOfEdge(int e) {
    switch (e) {
    case CX_EDGE_LEFT | CX_EDGE_TOP: return CUR_TL;
    case CX_EDGE_RIGHT | CX_EDGE_TOP: return CUR_TR;
    case CX_EDGE_LEFT | CX_EDGE_BOTTOM: return CUR_BL;
    case CX_EDGE_RIGHT | CX_EDGE_BOTTOM: return CUR_BR;
    case CX_EDGE_LEFT: return CUR_L;
    case CX_EDGE_RIGHT: return CUR_R;
    case CX_EDGE_TOP: return CUR_T;
    default: return CUR_B;
    }
}

// While sizing, the window's shape is one huge rectangle so that the old
// shape does not clip the growing window; afterwards the window has its own
// shape again (until the display makes it anew at the new size).
void SetSizingShape(cxOsWindow *w, bool on) {
    // Needs XFixes and its shape call; without them sizing runs under the old shape.
    if (!w->conn->hasXfixes || !g_cxXfixes.SetWindowShapeRegion) return;
    // Bounding and input shape kinds of the X shape extension: both are widened, so the pointer
    // also reaches the growing area.
    constexpr int kBounding = 0, kInput = 2;
    if (on && g_cxXfixes.CreateRegion && g_cxXfixes.DestroyRegion) {
        XRectangle r = {0, 0, 16000, 16000};
        const unsigned long region = g_cxXfixes.CreateRegion(w->dpy, &r, 1);
        g_cxXfixes.SetWindowShapeRegion(w->dpy, w->window, kBounding, 0, 0, region);
        g_cxXfixes.SetWindowShapeRegion(w->dpy, w->window, kInput, 0, 0, region);
        g_cxXfixes.DestroyRegion(w->dpy, region);
    } else if (!on) {
        // Turning the mode off restores the shape even when region creation is unavailable.
        OsApplyWindowShape(w);
    }
}

// Modifier keys only update the modifier array, the qualifiers and the raw key state, and post a
// raw event; they produce no text. Other keys post a translated and/or raw event. Only presses go
// on to the Ctrl+C and Alt+Enter checks and to text.
void HandleKey(cxOsDisplay *d, cxOsWindow *w, XKeyEvent *ke, bool down) {
    char text[32];
    KeySym sym = NoSymbol;
    const int n = XLookupString(ke, text, sizeof text, &sym, nullptr);
    int raw = 0;
    const int mod = OsModifierOfKeySym(sym, &raw);
    const uint32_t press = down ? NextKeyPress() : 0;
    if (mod >= 0) {
        w->modifiers[mod] = down ? 1 : 0;
        d->qualifiers = OsQualifiersOf(w->modifiers);
        SetKeyState(d, raw, true, down);
        PostKey(d, press, EV_RAWKEY, down, uint32_t(raw));
        return;
    }
    int key = 0;
    if (OsTranslateKey(sym, XLookupKeysym(ke, 0), &key, &raw)) {
        if (key) {
            SetKeyState(d, key, false, down);
            PostKey(d, press, EV_KEY, down, uint32_t(key));
        }
        if (raw) {
            SetKeyState(d, raw, true, down);
            PostKey(d, press, EV_RAWKEY, down, uint32_t(raw));
        }
        // Only presses record the raw key; OsHandleEvents compares it with CX_KEY_ESC for its quit
        // test.
        if (down) w->lastRawKey = raw;
    }
    if (!down) return;
    const bool ctrl = w->modifiers[CX_MOD_LCONTROL] || w->modifiers[CX_MOD_RCONTROL];
    const bool alt = w->modifiers[CX_MOD_LALT] || w->modifiers[CX_MOD_RALT];
    // The unshifted keysym is compared, so Ctrl+Shift+C counts as well.
    if (ctrl && XLookupKeysym(ke, 0) == XK_c) w->turn.ctrlC = 1;
    // The toggle holds the wanted state, 0 when the display is fullscreen and 1 otherwise. The end
    // of OsHandleEvents switches the mode when it is not -1.
    if (alt && (sym == XK_Return || sym == XK_KP_Enter) && !(d->flags & CX_DISPLAY_NOMODESWITCH) &&
        MonitorFree(d))
        w->fullscreenToggle = d->fullscreen ? 0 : 1;

    // Characters typed.
    if (sym == XK_space) {
        // A space is posted as code 32 without asking the input method.
        PostKey(d, press, EV_VANILLAKEY, 0, 32);
    } else if (w->ic) {
        wchar_t chars[16];
        Status status = 0;
        KeySym ignored;
        // At most 16 characters are taken. On a status other than XLookupChars or XLookupBoth, a
        // buffer overflow among them, nothing is posted. Control characters below 32 and 127 are
        // skipped.
        const int count = XwcLookupString(w->ic, ke, chars, 16, &ignored, &status);
        if (status == XLookupChars || status == XLookupBoth)
            for (int i = 0; i < count && i < 16; ++i)
                if (uint32_t(chars[i]) >= 32 && chars[i] != 127)
                    PostKey(d, press, EV_VANILLAKEY, 0, uint32_t(chars[i]));
    } else {
        // Without an input method the Latin-1 text of XLookupString serves.
        for (int i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c >= 32 && c != 127) PostKey(d, press, EV_VANILLAKEY, 0, c);
        }
    }
}

// Only borderless displays start their own moves. Size regions are checked before drag regions, so
// where both overlap the press sizes. Sizing records the window's root position, inner size and
// the edge hit; dragging records the window's root position. Both keep the press point in root
// coordinates.
void StartDragOrSize(cxOsDisplay *d, cxOsWindow *w, XButtonEvent *be, bool *consumed) {
    *consumed = false;
    if (!OsIsBorderless(d)) return;
    int width, height;
    OsGetWindowInnerSize(d, &width, &height);
    if ((d->flags & CX_DISPLAY_SIZEABLE) && InRegion(d->sizeRegions, d->sizeCount, be->x, be->y)) {
        int rx, ry;
        RootPosition(w, &rx, &ry);
        w->sizing = 1;
        w->sizeEdge = OsClassifyEdge(be->x, be->y, width, height);
        w->sizeStart[0] = rx;
        w->sizeStart[1] = ry;
        w->sizeStart[2] = width;
        w->sizeStart[3] = height;
        w->dragRootX = be->x_root;
        w->dragRootY = be->y_root;
        SetSizingShape(w, true);
        *consumed = true;
    } else if (!(d->flags & CX_DISPLAY_FIXED) && InRegion(d->dragRegions, d->dragCount, be->x, be->y)) {
        RootPosition(w, &w->dragWinX, &w->dragWinY);
        w->dragRootX = be->x_root;
        w->dragRootY = be->y_root;
        w->dragging = 1;
        *consumed = true;
    }
}

// The first press grabs the pointer, so releases and motion outside the window still come here. X
// button 3 maps to mouse slot 1 and button 2 to slot 2. Wheel buttons 4 and 5 post only on press.
void HandleButton(cxOsDisplay *d, cxOsWindow *w, XButtonEvent *be, bool down) {
    if (down && !w->pointerGrabbed) {
        if (XGrabPointer(w->dpy, w->window, False, ButtonPressMask | ButtonReleaseMask | ButtonMotionMask,
                         GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess)
            w->pointerGrabbed = 1;
    }
    d->mouseX = be->x;
    d->mouseY = be->y;
    const uint32_t x = uint32_t(be->x), y = uint32_t(be->y);
    switch (be->button) {
    case Button1: {
        if (down) {
            bool consumed = false;
            StartDragOrSize(d, w, be, &consumed);
            if (consumed) break;
        } else if (w->dragging || w->sizing) {
            if (w->sizing) SetSizingShape(w, false);
            w->dragging = w->sizing = 0;
            break;
        }
        OsNoteMouseButton(d, 0, down);
        Post(d, EV_LEFTBUTTON, x, y, down);
        break;
    }
    case Button2:
        OsNoteMouseButton(d, 2, down);
        Post(d, EV_MIDBUTTON, x, y, down);
        break;
    case Button3:
        OsNoteMouseButton(d, 1, down);
        Post(d, EV_RIGHTBUTTON, x, y, down);
        break;
    case Button4:
        if (down) Post(d, EV_WHEELUP, x, y, 0);
        break;
    case Button5:
        if (down) Post(d, EV_WHEELDOWN, x, y, 0);
        break;
    default:
        break;
    }
    // The grab ends with the last button held.
    const unsigned held = be->state & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
    // be->state still includes the button being released, so its own bit is removed. Releasing
    // button 1 with only Button1Mask set ungrabs; with Button3Mask also set the grab stays.
    const unsigned self = be->button >= 1 && be->button <= 5 ? (Button1Mask << (be->button - 1)) : 0;
    if (!down && w->pointerGrabbed && (held & ~self) == 0) {
        XUngrabPointer(w->dpy, CurrentTime);
        w->pointerGrabbed = 0;
    }
}

// Every motion stamps the time and sets pointerMoved. During a move or size, queued motion events
// are dropped and the pointer is asked for its present place, so the window follows the latest
// position once. Otherwise borderless windows show a cursor for the region under the pointer.
void HandleMotion(cxOsDisplay *d, cxOsWindow *w, XMotionEvent *me) {
    OsGetSysTime(&d->pointerTime);
    d->pointerMoved = 1;
    d->mouseX = me->x;
    d->mouseY = me->y;
    if (w->dragging || w->sizing) {
        XEvent skip;
        while (XCheckTypedWindowEvent(w->dpy, w->window, MotionNotify, &skip)) {
        }
        Window root, child;
        int rx, ry, wx, wy;
        unsigned mask;
        if (!XQueryPointer(w->dpy, w->window, &root, &child, &rx, &ry, &wx, &wy, &mask)) return;
        d->mouseX = wx;
        d->mouseY = wy;
        if (w->dragging) {
            // The window moves by the pointer's root delta: start 100, press at root 500, pointer
            // now at 520 gives x 120.
            XMoveWindow(w->dpy, w->window, w->dragWinX + rx - w->dragRootX, w->dragWinY + ry - w->dragRootY);
        } else {
            int r[4];
            // OsSizingRect fills r with x, y, width and height from the start rectangle, the edge
            // and the pointer's delta.
            OsSizingRect(w->sizeStart, w->sizeEdge, rx - w->dragRootX, ry - w->dragRootY, r);
            XMoveResizeWindow(w->dpy, w->window, r[0], r[1], unsigned(r[2]), unsigned(r[3]));
        }
        return;
    }
    if (!OsIsBorderless(d)) return;
    int width, height;
    OsGetWindowInnerSize(d, &width, &height);
    if ((d->flags & CX_DISPLAY_SIZEABLE) && InRegion(d->sizeRegions, d->sizeCount, me->x, me->y))
        ShowCursor(w, CursorOfEdge(OsClassifyEdge(me->x, me->y, width, height)));
    else if (!(d->flags & CX_DISPLAY_FIXED) && InRegion(d->dragRegions, d->dragCount, me->x, me->y))
        ShowCursor(w, CUR_MOVE);
    else
        ShowCursor(w, -1);
}

// Sent with no event mask, so it reaches only the clients that selected events on the target
// window.
void SendClientMessage(cxOsWindow *w, Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.display = w->dpy;
    ev.xclient.window = to;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(w->dpy, to, False, NoEventMask, &ev);
}

// Answers the window manager's delete request and the XDND protocol. dndType stays None unless the
// source offers text/uri-list, and only then are positions accepted and drops converted.
void HandleClientMessage(cxOsDisplay *d, cxOsWindow *w, XClientMessageEvent *cm) {
    const cxOsXAtoms &a = w->conn->atoms;
    if (cm->message_type == a.wmProtocols && Atom(cm->data.l[0]) == a.wmDeleteWindow) {
        Post(d, EV_CLOSE, 0, 0, 0);
        w->closeRequested = 1;
        d->closeRequested = 1;
        OsGetSysTime(&d->closeTime);
    } else if (cm->message_type == a.xdndEnter) {
        w->dndSource = Window(cm->data.l[0]);
        w->dndType = None;
        // Bit 0 of the enter message's flags says the source offers more than three types; the
        // full list is then read from its XdndTypeList property, otherwise from data.l[2] to l[4].
        if (cm->data.l[1] & 1) {
            Atom type;
            int format;
            unsigned long count = 0, after = 0;
            unsigned char *data = nullptr;
            if (XGetWindowProperty(w->dpy, w->dndSource, a.xdndTypeList, 0, kMaxTypeAtoms, False, XA_ATOM, &type,
                                   &format, &count, &after, &data) == Success &&
                data) {
                if (type == XA_ATOM && format == 32) {
                    const Atom *atoms = reinterpret_cast<const Atom *>(data);
                    for (unsigned long i = 0; i < count; ++i)
                        if (atoms[i] == a.uriList) w->dndType = a.uriList;
                }
                XFree(data);
            }
        } else {
            for (int i = 2; i <= 4; ++i)
                if (Atom(cm->data.l[i]) == a.uriList) w->dndType = a.uriList;
        }
    } else if (cm->message_type == a.xdndPosition) {
        w->dndSource = Window(cm->data.l[0]);
        // The root position is packed as x in the high 16 bits and y in the low: 0x01000080 gives
        // x 256, y 128.
        const int rootX = int((cm->data.l[2] >> 16) & 0xFFFF), rootY = int(cm->data.l[2] & 0xFFFF);
        int rx, ry;
        RootPosition(w, &rx, &ry);
        w->dropX = rootX - rx;
        w->dropY = rootY - ry;
        const bool accept = w->dndType != None && HasHandler(d, CX_OS_HANDLER_DROP);
        // Status names our window, the accept bit and the copy action, or None when the drop would
        // be refused.
        SendClientMessage(w, w->dndSource, a.xdndStatus, long(w->window), accept ? 1 : 0, 0, 0,
                          accept ? long(a.xdndActionCopy) : long(None));
    } else if (cm->message_type == a.xdndDrop) {
        w->dndSource = Window(cm->data.l[0]);
        if (w->dndType != None && HasHandler(d, CX_OS_HANDLER_DROP)) {
            // The data arrives later as a SelectionNotify that HandleEvent sends to
            // HandleDropData; the drop's timestamp from data.l[2] is used.
            XConvertSelection(w->dpy, a.xdndSelection, w->dndType, a.dropProperty, w->window, Time(cm->data.l[2]));
        } else {
            // A refused drop is finished at once with failure, so the source does not wait for
            // data.
            SendClientMessage(w, w->dndSource, a.xdndFinished, long(w->window), 0, long(None), 0, 0);
        }
    } else if (cm->message_type == a.xdndLeave) {
        w->dndType = None;
        w->dndSource = None;
    }
}

// Reads the dropped URI list from dropProperty, decodes it into the program's charset mode and
// posts it at the last position reported. The source is always told the result, and the drop state
// is cleared afterwards.
void HandleDropData(cxOsDisplay *d, cxOsWindow *w, XSelectionEvent *se) {
    const cxOsXAtoms &a = w->conn->atoms;
    // Only the drop property is read: an answer that names another
    // property of our window (its title, its protocols) is refused, and a
    // list in increments is taken as the clipboard's text is.
    cxSelectionTransfer t;
    t.conn = w->conn;
    t.window = w->window;
    t.selection = a.xdndSelection;
    t.target = a.uriList;
    t.property = a.dropProperty;
    t.maxBytes = kMaxDropBytes;
    t.deadline = OsTransferClockMs() + kCxSelectionOverallMs;
    const cxTransferEnd end = OsTakeSelectionAnswer(&t, *se);
    bool ok = false;
    // A list cut by the bound would name a wrong last file: refuse it.
    if (end == CX_TRANSFER_DONE && t.format == 8 && !t.capped && !t.data.empty()) {
        char *list = OsDecodeUriList(t.data.data(), t.data.size(), GetUtf8Mode(), nullptr);
        if (list) {
            // Only a result of 1 leaves the list with the queue; on any other result it is freed
            // here.
            if (PostEvent(d->owner, EV_DROP, uint32_t(w->dropX), uint32_t(w->dropY), 0, list) == 1)
                ok = true;
            else
                free(list);
        }
    }
    // The source gets success and the copy action only when the list was posted.
    if (w->dndSource)
        SendClientMessage(w, w->dndSource, a.xdndFinished, long(w->window), ok ? 1 : 0,
                          ok ? long(a.xdndActionCopy) : long(None), 0, 0);
    w->dndSource = None;
    w->dndType = None;
}

// The input method filters first and may take the event whole; selection traffic then goes to the
// clipboard code. Events for windows of no display are dropped.
void HandleEvent(cxOsXConnection *c, XEvent *ev) {
    if (XFilterEvent(ev, None)) return;
    if (OsHandleSelectionEvent(c, ev)) return;
    cxOsDisplay *d = FindDisplay(c, ev->xany.window);
    if (!d) return;
    cxOsWindow *w = OsGetDisplayWindow(d);
    switch (ev->type) {
    case KeyPress:
    case KeyRelease:
        HandleKey(d, w, &ev->xkey, ev->type == KeyPress);
        break;
    case ButtonPress:
    case ButtonRelease:
        HandleButton(d, w, &ev->xbutton, ev->type == ButtonPress);
        break;
    case MotionNotify:
        HandleMotion(d, w, &ev->xmotion);
        break;
    case FocusIn:
        // Focus changes from grabs are ignored, so a pointer grab does not toggle the active
        // state.
        if (ev->xfocus.mode != NotifyNormal) break;
        if (w->ic) XSetICFocus(w->ic);
        Post(d, EV_ACTIVE, 0, 0, 0);
        d->active = 1;
        break;
    case FocusOut:
        if (ev->xfocus.mode != NotifyNormal) break;
        if (w->ic) XUnsetICFocus(w->ic);
        Post(d, EV_INACTIVE, 0, 0, 0);
        d->active = 0;
        // Keys released elsewhere never report here: forget them all.
        memset(d->keyStates, 0, sizeof d->keyStates);
        memset(w->modifiers, 0, sizeof w->modifiers);
        d->qualifiers = OsQualifiersOf(w->modifiers);
        break;
    case Expose:
        // Only the last Expose of a series acts. During sizing the exposed area is filled black at
        // once; otherwise the redraw waits for the end of the turn.
        if (ev->xexpose.count != 0) break;
        if (w->sizing) {  // button 1 is held while sizing
            XSetForeground(w->dpy, w->gc, BlackPixel(w->dpy, w->screen));
            OsClearWindowClip(w);
            XFillRectangle(w->dpy, w->window, w->gc, ev->xexpose.x, ev->xexpose.y, unsigned(ev->xexpose.width),
                           unsigned(ev->xexpose.height));
        } else {
            w->needsRedraw = 1;
        }
        break;
    case UnmapNotify:
        Post(d, EV_HIDE, 0, 0, 0);
        d->state = CX_DISPLAY_MINIMISED;
        break;
    case MapNotify:
        Post(d, EV_SHOW, 0, 0, 0);
        d->state = CX_DISPLAY_SHOWN;
        break;
    case ConfigureNotify: {
        // Under a window manager the server reports the window's place in
        // its frame, and only the manager's own notices the place on the
        // screen: where the window is on the screen is asked.
        int rx = ev->xconfigure.x, ry = ev->xconfigure.y;
        Window child;
        if (!ev->xconfigure.send_event)
            XTranslateCoordinates(w->dpy, w->window, RootWindow(w->dpy, w->screen), 0, 0, &rx, &ry, &child);
        // d->x and d->y exclude the border sizes, so they name the frame's outer corner.
        d->x = rx - d->borderLeft;
        d->y = ry - d->borderTop;
        int width, height;
        OsGetWindowInnerSize(d, &width, &height);
        // An unchanged inner size means a move, posted now. A new size is only recorded and
        // applied after the reads.
        if (ev->xconfigure.width == width && ev->xconfigure.height == height) {
            Post(d, EV_MOVE, uint32_t(d->x), uint32_t(d->y), 0);
        } else {
            w->sizeChangePending = 1;
            w->newWidth = ev->xconfigure.width;
            w->newHeight = ev->xconfigure.height;
        }
        break;
    }
    case SelectionNotify:
        // Only answers for the XDND selection in text/uri-list are drops.
        if (ev->xselection.target == w->conn->atoms.uriList && ev->xselection.selection == w->conn->atoms.xdndSelection)
            HandleDropData(d, w, &ev->xselection);
        break;
    case ClientMessage:
        HandleClientMessage(d, w, &ev->xclient);
        break;
    default:
        // XFixes selection notices are posted only to owners with a clipboard handler.
        if (c->hasXfixes && ev->type == c->xfixesEventBase /* XFixesSelectionNotify */ &&
            HasHandler(d, CX_OS_HANDLER_CLIPBOARD))
            Post(d, EV_CLIPBOARD, 0, 0, 0);
        break;
    }
}

// The pointer watch saw the pointer move on this connection: its active
// display hears of it as of a motion in its window, at the position the
// pointer has now (outside the window, maybe). A position the display
// already has is no move: the window's own motion event brought it, or the
// watch's first look, which reports where the pointer is when the display
// becomes active, found it where the display last heard of it.
void MarkPointerMoved(const cxOsXConnection *conn) {
    for (cxOsDisplay *d = OsGetFirstWindowDisplay(); d; d = d->nextWithWindow) {
        cxOsWindow *w = OsGetDisplayWindow(d);
        // Inactive displays and lost connections are skipped.
        if (!w || w->conn != conn || !d->active || conn->lost) continue;
        Window root, child;
        int rx, ry, wx, wy;
        unsigned mask;
        if (XQueryPointer(w->dpy, w->window, &root, &child, &rx, &ry, &wx, &wy, &mask)) {
            if (wx == d->mouseX && wy == d->mouseY) continue;
            d->mouseX = wx;
            d->mouseY = wy;
        }
        // When the query fails the move is still recorded, with the position left as it was.
        OsGetSysTime(&d->pointerTime);
        d->pointerMoved = 1;
    }
}

// Saturates at 4000 seconds, since 4000 * 1000000 still fits in 32 bits. 2 s and 500 µs give
// 2000500.
uint32_t MicrosSince(const cxOsTimeVal &since) {
    cxOsTimeVal now;
    OsGetMonotonicTime(&now);
    OsSubTime(&now, &since);
    return now.seconds >= 4000 ? 0xFFFFFFFFu : now.seconds * 1000000u + now.microseconds;
}
}  // namespace

// Returns 1 to end the loop, with *code set to an error, or 0 for a quit. Returns 0 when the turn
// finished normally.
extern "C" int OsHandleEvents(lua_State *L, int *code) {
    *code = 0;
    cxOsWakeMessage msg;
    bool pointerMoved = false;
    // Only pointer messages are acted on. OsPointerWakeServed is called once per turn however many
    // arrive, and each message names the connection whose pointer moved.
    while (OsReadWakeMessage(&msg)) {
        // Type 1: fired timers wait in the timer list for the dispatcher.
        if (msg.type == CX_WAKE_POINTER) {
            if (!pointerMoved) OsPointerWakeServed();
            pointerMoved = true;
            MarkPointerMoved(reinterpret_cast<const cxOsXConnection *>(uintptr_t(msg.argument)));
        }
    }
    CxReleaseFinishedChannels();

    // The per-turn fields are cleared before any event is read, and -1 means nothing requested.
    // visited marks the windows the final pass handles, and that pass clears it again.
    for (cxOsDisplay *d = OsGetFirstWindowDisplay(); d; d = d->nextWithWindow) {
        auto *w = static_cast<cxOsWindow *>(d->handle);
        if (!w) continue;
        memset(&w->turn, 0, sizeof w->turn);
        w->turn.pendingShowHide = -1;
        w->lastRawKey = -1;
        w->fullscreenToggle = -1;
        w->needsRedraw = 0;
        w->visited = 1;
    }
    // Pending refreshes run before events are read; their error ends the turn before any reading.
    if (int err = PendingRefreshes(L)) {
        *code = err;
        return 1;
    }

    cxOsTimeVal start;
    OsGetMonotonicTime(&start);
    for (cxOsXConnection *c = OsGetXConnections(); c; c = c->next) {
        while (!c->lost && XPending(c->dpy) > 0) {
            // Past the budget the rest waits for the next turn, flagged as pending. Later
            // connections also stop at their first queued event, since the time keeps counting.
            if (MicrosSince(start) > CX_PUMP_BUDGET_US) {
                OsSetEventsPending(1);
                break;
            }
            XEvent ev;
            XNextEvent(c->dpy, &ev);
            HandleEvent(c, &ev);
        }
    }
    // The connections are read: the line-hook pulse may watch them again.
    OsNoteInputTurn();
    // The focus may have moved: the pointer is watched while a display is active.
    OsUpdatePointerWatch();
    // A lost connection is reported only after the other connections have been read.
    if (OsXConnectionLost()) {
        *code = ERR_XDISPLAY;
        return 1;
    }

    bool quit = false;
    for (cxOsDisplay *d = OsGetFirstWindowDisplay(); d; d = d->nextWithWindow) {
        cxOsWindow *w = OsGetDisplayWindow(d);
        if (!w || !w->visited) continue;
        w->visited = 0;
        if (w->needsRedraw) RefreshWhole(L, d);
        if (w->turn.pendingShowHide >= 0) {
            OsShowHideDisplay(d, w->turn.pendingShowHide);
            // A nonzero request hides and records the display as minimised, zero as shown.
            d->state = w->turn.pendingShowHide ? CX_DISPLAY_MINIMISED : CX_DISPLAY_SHOWN;
        }
        if (w->fullscreenToggle >= 0) {
            const int err = SwitchMode(L, d);
            int width, height;
            OsGetWindowInnerSize(d, &width, &height);
            // The mode-switch event is posted with the inner size even when the switch failed,
            // before the error is returned. The last value is 2 for fullscreen and 1 otherwise.
            Post(d, EV_MODESWITCH, uint32_t(width), uint32_t(height), d->fullscreen ? 2 : 1);
            if (err) {
                *code = err;
                return 1;
            }
        }
        // A window manager's sizing is followed live unless NOLIVERESIZE:
        // then the display takes the new size once no button is held any
        // more (our own sizing of a borderless window always waits).
        const bool live = !(d->flags & CX_DISPLAY_NOLIVERESIZE);
        // While a held button delays a new size, the shared tick keeps the pump turning until the
        // release.
        if (w->sizeChangePending && !live && PointerButtonHeld(w)) {
            HoldResizeWatch(L, w, true);
        } else if (w->sizeChangePending && !d->mouseButtons[0] && !w->sizing) {
            HoldResizeWatch(L, w, false);
            w->sizeChangePending = 0;
            // A configure event can be older than the program's own resize
            // (a move queued before it): the server's present size decides.
            XWindowAttributes now;
            int width = 0, height = 0;
            OsGetWindowInnerSize(d, &width, &height);
            if (XGetWindowAttributes(w->dpy, w->window, &now)) {
                w->newWidth = now.width;
                w->newHeight = now.height;
            }
            // Nothing is posted when the server's size equals the display's inner size, as when
            // the program's own resize produced the event.
            if (w->newWidth != width || w->newHeight != height) {
                Post(d, EV_SIZE, uint32_t(w->newWidth), uint32_t(w->newHeight), 0);
                if (int err = ResizeTo(L, d, w->newWidth, w->newHeight)) {
                    *code = err;
                    return 1;
                }
            }
        }
        // Ctrl+C, button 1 and Esc end the program only when their display attributes are set. A
        // close request ends it only when the owner has no close handler.
        if ((w->turn.ctrlC && OsGetDisplayAttr(8)) || (d->mouseButtons[0] && OsGetDisplayAttr(9)) ||
            (w->lastRawKey == CX_KEY_ESC && OsGetDisplayAttr(10)) ||
            (w->closeRequested && !HasHandler(d, CX_OS_HANDLER_CLOSE)))
            quit = true;
    }
    if (quit) CxSetQuitFlag();
    // The quit flag may also be set elsewhere. Either way the user-abort flag is raised and 1 is
    // returned with *code 0.
    if (OsGetQuitFlag()) {
        SetUserAbortFlag(1);
        return 1;
    }
    return 0;
}
