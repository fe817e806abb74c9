#include "window/x11/x11_shm.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/os_bitmap.h"

#include "window/x11/runtime_libs.h"
#include "window/x11/x11_window.h"

struct cxOsShmImage {
    XShmSegmentInfo seg;
    XImage *image;
    int windowWidth, windowHeight; // the inner size it was made for
    unsigned long serial;          // the last put, whose completion is awaited
    bool pending;
    bool lastShared;
};

// A shared bitmap's segment as this window's server sees it: attached once,
// then put from in place frame after frame.
struct cxOsShmPicture {
    uint64_t serial;  // the platform's name of the segment
    XShmSegmentInfo seg;
    XImage *image;    // the whole segment as rows of the bitmap's length
    bool failed;      // the server could not attach it: the copy road
    bool putPending;  // put from since the window's last wait
    unsigned long lastPut;  // the request of its last put
};

struct cxOsShmPictures {
    std::vector<std::unique_ptr<cxOsShmPicture>> list;
    unsigned long lastPut;  // the request of the last put from any of them
    bool pending;           // lastPut may not have been read yet
    bool lastInPlace;
};

namespace {
int g_enabled = -1;  // -1: CX_X11_NO_SHM not read yet

bool Enabled() {
    if (g_enabled < 0) {
        const char *off = getenv("CX_X11_NO_SHM");
        g_enabled = off && *off && strcmp(off, "0") != 0 ? 0 : 1;
    }
    return g_enabled == 1;
}

// The server maps the segment only when it runs on this machine: a
// connection over a local socket. A TCP connection, even to this host,
// takes the plain road (an attach on a remote server would fail anyway).
bool LocalConnection(Display *dpy) {
    const char *name = DisplayString(dpy);
    return name && (name[0] == ':' || name[0] == '/' || strncmp(name, "unix:", 5) == 0);
}

void Probe(cxOsXConnection *c) {
    c->hasShm = -1;
    const cxXshmApi &x = g_cxXshm;
    if (!x.QueryExtension || !x.GetEventBase || !x.CreateImage || !x.Attach || !x.Detach || !x.PutImage) return;
    // The segment holds our little-endian words as they are.
    if (!LocalConnection(c->dpy) || ImageByteOrder(c->dpy) != LSBFirst) return;
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(c->dpy, "MIT-SHM", &opcode, &event, &error) || !x.QueryExtension(c->dpy)) return;
    c->shmOpcode = opcode;
    c->shmEventBase = x.GetEventBase(c->dpy);
    c->hasShm = 1;
}

// Errors of the attach (a server that cannot reach the segment: another
// machine or another IPC namespace) are caught here; others go on to the
// back-end's handler.
int g_trapOpcode = 0;
int g_trapError = 0;
XErrorHandler g_previous = nullptr;

int TrapAttach(Display *dpy, XErrorEvent *e) {
    if (e->request_code == g_trapOpcode) {
        g_trapError = e->error_code;
        return 0;
    }
    return g_previous ? g_previous(dpy, e) : 0;
}

// Has the window's server attach a segment; false when it cannot (another
// machine, another IPC namespace) or the connection is lost.
bool Attach(cxOsWindow *w, XShmSegmentInfo *seg) {
    XSync(w->dpy, False);  // earlier errors reach the usual handler
    g_trapOpcode = w->conn->shmOpcode;
    g_trapError = 0;
    g_previous = XSetErrorHandler(TrapAttach);
    g_cxXshm.Attach(w->dpy, seg);
    XSync(w->dpy, False);
    XSetErrorHandler(g_previous);
    g_previous = nullptr;
    return !g_trapError && !w->conn->lost;
}

void DestroyImage(cxOsShmImage *s) {
    // The pixels are the segment's and the segment record is ours: Xlib is
    // to free the image record alone.
    s->image->data = nullptr;
    s->image->obdata = nullptr;
    XDestroyImage(s->image);
    s->image = nullptr;
}

cxOsShmImage *MakeImage(cxOsWindow *w, int width, int height) {
    cxOsXConnection *c = w->conn;
    auto *s = new (std::nothrow) cxOsShmImage{};
    if (!s) return nullptr;
    s->image = g_cxXshm.CreateImage(w->dpy, w->visual, unsigned(w->depth), ZPixmap, nullptr, &s->seg, unsigned(width),
                                    unsigned(height));
    if (!s->image) {
        delete s;
        return nullptr;
    }
    const size_t bytes = size_t(s->image->bytes_per_line) * size_t(height);
    s->seg.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void *at = s->seg.shmid < 0 ? reinterpret_cast<void *>(-1) : shmat(s->seg.shmid, nullptr, 0);
    if (at == reinterpret_cast<void *>(-1)) {
        if (s->seg.shmid >= 0) shmctl(s->seg.shmid, IPC_RMID, nullptr);
        DestroyImage(s);
        delete s;
        return nullptr;
    }
    s->seg.shmaddr = s->image->data = static_cast<char *>(at);
    s->seg.readOnly = True;  // the server only reads frames out of it

    const bool attached = Attach(w, &s->seg);
    // Marked for removal at once: the segment goes with the last detach,
    // also when the process dies without closing its windows.
    shmctl(s->seg.shmid, IPC_RMID, nullptr);
    if (!attached) {
        c->hasShm = -1;  // not on this connection: the plain road from now on
        shmdt(s->seg.shmaddr);
        DestroyImage(s);
        delete s;
        return nullptr;
    }
    return s;
}

struct Completion {
    int type;
    ShmSeg seg;
};

Bool IsCompletion(Display *, XEvent *ev, XPointer arg) {
    const auto *want = reinterpret_cast<const Completion *>(arg);
    return ev->type == want->type && reinterpret_cast<XShmCompletionEvent *>(ev)->shmseg == want->seg;
}

// Returns once the server has read the last frame put from the segment:
// its completion event has come, or (for a put that failed) every request
// up to it has been answered.
void WaitForServer(cxOsWindow *w, cxOsShmImage *s) {
    if (!s->pending) return;
    s->pending = false;
    if (w->conn->lost) return;
    Display *dpy = w->dpy;
    Completion want{w->conn->shmEventBase + ShmCompletion, s->seg.shmseg};
    XEvent ev;
    // The event pump may have taken the completion event already: then
    // Xlib has read it, and the request counts as processed.
    if (long(LastKnownRequestProcessed(dpy) - s->serial) < 0 &&
        !XCheckIfEvent(dpy, &ev, IsCompletion, reinterpret_cast<XPointer>(&want)))
        XSync(dpy, False);
    // Completion events are nobody else's business: leave none queued.
    while (XCheckIfEvent(dpy, &ev, IsCompletion, reinterpret_cast<XPointer>(&want))) {
    }
}

void DetachPicture(cxOsWindow *w, cxOsShmPicture &p) {
    if (!p.failed && w->conn && !w->conn->lost) g_cxXshm.Detach(w->dpy, &p.seg);
    if (p.image) {
        p.image->data = nullptr;  // the bitmap's pixels
        p.image->obdata = nullptr;
        XDestroyImage(p.image);
        p.image = nullptr;
    }
}

// The server lets go of the segments whose bitmaps are gone (their memory
// stays mapped in the server until it does).
void DropFreedPictures(cxOsWindow *w) {
    cxOsShmPictures *ps = w->pictures;
    if (!ps) return;
    bool any = false;
    for (auto it = ps->list.begin(); it != ps->list.end();) {
        if (OsSharedPixelsLive((*it)->serial)) {
            ++it;
            continue;
        }
        DetachPicture(w, **it);
        it = ps->list.erase(it);
        any = true;
    }
    if (any && w->conn && !w->conn->lost) XFlush(w->dpy);
}

// The window's view of a shared bitmap's segment, attached on first use;
// null when it cannot be put from.
cxOsShmPicture *PictureOf(cxOsWindow *w, const cxOsSharedPixels &px, int bytesPerLine) {
    if (!w->pictures) {
        w->pictures = new (std::nothrow) cxOsShmPictures{};
        if (!w->pictures) return nullptr;
    }
    for (const auto &p : w->pictures->list)
        if (p->serial == px.serial) return p->failed || p->image->bytes_per_line != bytesPerLine ? nullptr : p.get();
    // The image keeps a pointer to its segment record: the record stays put.
    auto p = std::unique_ptr<cxOsShmPicture>(new (std::nothrow) cxOsShmPicture{});
    if (!p) return nullptr;
    p->serial = px.serial;
    p->image = g_cxXshm.CreateImage(w->dpy, w->visual, unsigned(w->depth), ZPixmap, nullptr, &p->seg,
                                    unsigned(bytesPerLine / 4), unsigned(px.size / size_t(bytesPerLine)));
    if (!p->image) return nullptr;
    p->seg.shmid = px.shmid;
    p->seg.shmaddr = p->image->data = reinterpret_cast<char *>(px.base);
    p->seg.readOnly = True;
    p->failed = p->image->bits_per_pixel != 32 || p->image->bytes_per_line != bytesPerLine || !Attach(w, &p->seg);
    cxOsShmPicture *made = p->failed ? nullptr : p.get();
    try {
        w->pictures->list.push_back(std::move(p));
    } catch (...) {
        DetachPicture(w, *p);
        return nullptr;
    }
    return made;
}

// Puts the rectangle straight from the shared bitmap that holds it and
// sends the request on, without waiting for the server to have read it:
// a command's picture is on its way when the command returns, and a frame
// of many small presents (sprites moving) costs no round trip each. A
// writer that draws into the bitmap before the server has read it shows
// its own pixels a moment early, never stale ones: every change is
// presented after it is drawn. The window's next frame wait
// (OsWaitWindowPresents), and the reuse of a segment for another picture
// (OsWaitSharedPixelsRead), wait for the reads.
bool PresentInPlace(cxOsWindow *w, const cxOsSharedPixels &px, const uint8_t *data, int bytesPerLine, int width,
                    int height, int dstX, int dstY) {
    if (bytesPerLine <= 0 || bytesPerLine % 4) return false;
    const size_t offset = size_t(data - px.base);
    if (offset % size_t(bytesPerLine) % 4) return false;
    const size_t sx = offset % size_t(bytesPerLine) / 4, sy = offset / size_t(bytesPerLine);
    DropFreedPictures(w);
    cxOsShmPicture *p = PictureOf(w, px, bytesPerLine);
    if (!p || sx + size_t(width) > size_t(p->image->width) || sy + size_t(height) > size_t(p->image->height))
        return false;
    g_cxXshm.PutImage(w->dpy, w->window, w->gc, p->image, int(sx), int(sy), dstX, dstY, unsigned(width),
                      unsigned(height), False);
    if (!w->holdFlush) OsSendRequests(w->dpy);
    cxOsShmPictures *ps = w->pictures;
    ps->lastPut = NextRequest(w->dpy) - 1;
    ps->pending = p->putPending = true;
    p->lastPut = ps->lastPut;
    ps->lastInPlace = true;
    return true;
}

// Returns once the server has read every put from the window's shared
// bitmaps: at most one round trip, none when a reply or event since the
// last put shows it done.
void WaitForInPlace(cxOsWindow *w) {
    cxOsShmPictures *ps = w->pictures;
    if (!ps || !ps->pending) return;
    if (w->conn && !w->conn->lost && long(LastKnownRequestProcessed(w->dpy) - ps->lastPut) < 0) XSync(w->dpy, False);
    ps->pending = false;
    for (auto &p : ps->list) p->putPending = false;
}

void FreeImage(cxOsWindow *w, cxOsShmImage *s) {
    if (w->conn && !w->conn->lost) {
        // The server may still be reading; the detach comes after the put.
        g_cxXshm.Detach(w->dpy, &s->seg);
        XFlush(w->dpy);
    }
    shmdt(s->seg.shmaddr);
    DestroyImage(s);
    delete s;
}
}  // namespace

extern "C" int OsPresentShared(cxOsWindow *w, const uint8_t *data, int bytesPerLine, int bitsPerPixel, int width,
                               int height, int dstX, int dstY, int windowWidth, int windowHeight) {
    if (w->shm) w->shm->lastShared = false;
    if (w->pictures) w->pictures->lastInPlace = false;
    cxOsXConnection *c = w->conn;
    if (!Enabled() || !c || c->lost || width <= 0 || height <= 0) return 0;
    if (c->hasShm == 0) Probe(c);
    if (c->hasShm != 1) return 0;
    cxOsSharedPixels px;
    if (bitsPerPixel == 32 && OsFindSharedPixels(data, &px) &&
        PresentInPlace(w, px, data, bytesPerLine, width, height, dstX, dstY))
        return 1;
    cxOsShmImage *s = w->shm;
    if (s && (s->windowWidth != windowWidth || s->windowHeight != windowHeight || s->image->width < width ||
              s->image->height < height)) {
        FreeImage(w, s);
        s = w->shm = nullptr;
    }
    if (!s) {
        s = MakeImage(w, std::max(width, windowWidth), std::max(height, windowHeight));
        if (!s) return 0;
        s->windowWidth = windowWidth;
        s->windowHeight = windowHeight;
        w->shm = s;
    }
    XImage *img = s->image;
    if (img->bits_per_pixel != bitsPerPixel) return 0;
    const size_t rowBytes = size_t(width) * size_t(bitsPerPixel / 8);
    WaitForServer(w, s);
    // A large frame goes in bands, each put as soon as it is copied: the
    // server reads one band while the next is written.
    const int bands = size_t(height) * rowBytes >= (size_t(1) << 20) ? 4 : 1;
    int y = 0;
    for (int b = 1; b <= bands; ++b) {
        const int y0 = y, y1 = int(int64_t(height) * b / bands);
        for (; y < y1; ++y)
            memcpy(img->data + size_t(y) * size_t(img->bytes_per_line), data + size_t(y) * size_t(bytesPerLine),
                   rowBytes);
        if (y1 == y0) continue;
        g_cxXshm.PutImage(w->dpy, w->window, w->gc, img, 0, y0, dstX, dstY + y0, unsigned(width), unsigned(y1 - y0),
                          b == bands);
        if (!w->holdFlush || b < bands) OsSendRequests(w->dpy);
    }
    s->serial = NextRequest(w->dpy) - 1;
    s->pending = true;
    s->lastShared = true;
    return 1;
}

extern "C" void OsFreeSharedImage(cxOsWindow *w) {
    if (!w) return;
    if (cxOsShmPictures *ps = w->pictures) {
        for (auto &p : ps->list) DetachPicture(w, *p);
        delete ps;
        w->pictures = nullptr;
        if (w->conn && !w->conn->lost) XFlush(w->dpy);
    }
    if (!w->shm) return;
    FreeImage(w, w->shm);
    w->shm = nullptr;
}

extern "C" void OsSetSharedMemoryPresent(int on) { g_enabled = on ? 1 : 0; }

extern "C" void OsWaitWindowPresents(const cxOsDisplay *d) {
    cxOsWindow *w = d ? OsGetDisplayWindow(d) : nullptr;
    if (!w) return;
    WaitForInPlace(w);
    if (w->shm) WaitForServer(w, w->shm);
}

extern "C" void OsWaitSharedPixelsRead(const void *pixels) {
    cxOsSharedPixels px;
    if (!pixels || !OsFindSharedPixels(pixels, &px)) return;
    for (cxOsDisplay *d = OsGetFirstWindowDisplay(); d; d = d->nextWithWindow) {
        cxOsWindow *w = OsGetDisplayWindow(d);
        if (!w || !w->pictures || !w->pictures->pending) continue;
        for (const auto &p : w->pictures->list)
            if (p->serial == px.serial && p->putPending) {
                // A reply since its last put shows that one read already.
                if (long(LastKnownRequestProcessed(w->dpy) - p->lastPut) >= 0) p->putPending = false;
                else WaitForInPlace(w);
                break;
            }
    }
}

extern "C" void OsHoldPresentFlush(const cxOsDisplay *d, int hold) {
    cxOsWindow *w = d ? OsGetDisplayWindow(d) : nullptr;
    if (!w) return;
    if (hold) {
        ++w->holdFlush;
        return;
    }
    if (w->holdFlush > 0 && --w->holdFlush == 0 && w->conn && !w->conn->lost) OsSendRequests(w->dpy);
}

extern "C" int OsWindowPresentsShared(const cxOsWindow *w) {
    return w && ((w->shm && w->shm->lastShared) || (w->pictures && w->pictures->lastInPlace));
}

extern "C" int OsWindowPresentsInPlace(const cxOsWindow *w) { return w && w->pictures && w->pictures->lastInPlace; }

extern "C" int OsSharedPicturesWanted(const cxOsDisplay *d) {
    if (!Enabled() || OsGetPixelFormat() < 10 || OsGetPixelFormat() > 13) return 0;
    const cxOsWindow *w = d ? OsGetDisplayWindow(d) : nullptr;
    cxOsXConnection *c = w ? w->conn : nullptr;
    // No window yet: worth trying; a server that cannot take the segment
    // later gets the picture copied.
    if (!c || c->lost) return 1;
    if (c->hasShm == 0) Probe(c);
    return c->hasShm == 1;
}
