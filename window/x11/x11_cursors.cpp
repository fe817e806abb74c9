/*
 * Turns ARGB images into X cursors for a display's window. OsCreatePointer checks an image and
 * keeps its own copy. OsSetPointer builds a full-colour cursor through libXcursor, which is opened
 * with dlopen at first need, or, failing that, a two-colour core cursor; it then stores the result
 * in the window's imagePointer and applies it. OsApplyWindowPointer chooses, in order, a blank
 * cursor when the pointer is hidden, the image cursor, or the server's default. The window owns
 * imagePointer: it is freed when replaced or by OsReleaseWindowPointer.
 */
#include "window/x11/x11_cursors.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "window/x11/os_display.h"
#include "window/x11/runtime_libs.h"

// The image is kept row by row, with the pixel at (x, y) at argb[y * width + x].
struct cxOsPointer {
    int32_t width, height, hotX, hotY;
    uint32_t *argb;  // width * height words
};

namespace {

// libXcursor's image record, in the layout of its public header (the
// library is loaded at run time, its header not needed to build).
struct XcursorImageRecord {
    unsigned int version, size, width, height, xhot, yhot, delay;
    unsigned int *pixels;
};

struct XcursorApi {
    // Set before the load is tried, so a missing libXcursor is looked for only once per run.
    bool tried = false;
    void *handle = nullptr;
    XcursorImageRecord *(*ImageCreate)(int width, int height) = nullptr;
    void (*ImageDestroy)(XcursorImageRecord *) = nullptr;
    Cursor (*ImageLoadCursor)(Display *, const XcursorImageRecord *) = nullptr;
    int (*SupportsARGB)(Display *) = nullptr;
};

XcursorApi g_xcursor;
// When off, Xcursor() gives null and every pointer takes the core two-colour path.
bool g_argbForTests = true;

const XcursorApi *Xcursor() {
    if (!g_argbForTests) return nullptr;
    if (!g_xcursor.tried) {
        g_xcursor.tried = true;
        static const char *const names[] = {"libXcursor.so.1", "libXcursor.so", nullptr};
        const cxLibFunction fns[] = {
            {"XcursorImageCreate", reinterpret_cast<void **>(&g_xcursor.ImageCreate)},
            {"XcursorImageDestroy", reinterpret_cast<void **>(&g_xcursor.ImageDestroy)},
            {"XcursorImageLoadCursor", reinterpret_cast<void **>(&g_xcursor.ImageLoadCursor)},
            {"XcursorSupportsARGB", reinterpret_cast<void **>(&g_xcursor.SupportsARGB)},
        };
        g_xcursor.handle = OsLoadLibraryFunctions(names, fns, int(sizeof fns / sizeof fns[0]));
    }
    const XcursorApi &x = g_xcursor;
    // Usable only when the library opened and all four functions resolved; otherwise the core path
    // is used.
    return x.handle && x.ImageCreate && x.ImageDestroy && x.ImageLoadCursor && x.SupportsARGB ? &x : nullptr;
}

// Scales each colour channel by alpha with rounding, as libXcursor images take it: red 0xFF at
// alpha 0x80 gives (255*128+127)/255 = 128, or 0x80.
uint32_t Premultiplied(uint32_t argb) {
    const uint32_t a = argb >> 24;
    auto channel = [&](int shift) { return ((((argb >> shift) & 0xFF) * a + 127) / 255) << shift; };
    return (a << 24) | channel(16) | channel(8) | channel(0);
}

Cursor ArgbCursor(Display *dpy, const cxOsPointer *p) {
    const XcursorApi *x = Xcursor();
    // ARGB cursor support is asked per display, so one server may get the core cursor while
    // another gets the full one.
    if (!x || !x->SupportsARGB(dpy)) return None;
    XcursorImageRecord *img = x->ImageCreate(p->width, p->height);
    if (!img) return None;
    img->xhot = unsigned(p->hotX);
    img->yhot = unsigned(p->hotY);
    const size_t n = size_t(p->width) * size_t(p->height);
    for (size_t i = 0; i < n; ++i) img->pixels[i] = Premultiplied(p->argb[i]);
    // The cursor lives on the server, so the client-side image can be destroyed at once.
    const Cursor c = x->ImageLoadCursor(dpy, img);
    x->ImageDestroy(img);
    return c;
}

// Two colours and a shape: the opaque half of the alpha range is the
// shape; its dark pixels take their mean colour, the light ones theirs.
Cursor CoreCursor(Display *dpy, Window root, const cxOsPointer *p) {
    // Bitmap rows are padded to whole bytes: a width of 20 gives 3 bytes a row.
    const int rowBytes = (p->width + 7) / 8;
    std::vector<char> source(size_t(rowBytes) * size_t(p->height)), mask(source.size());
    uint64_t sum[2][3] = {}, count[2] = {};
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x) {
            const uint32_t px = p->argb[size_t(y) * size_t(p->width) + size_t(x)];
            // Pixels with alpha below 128 stay out of the mask and so show nothing.
            if ((px >> 24) < 128) continue;
            const uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
            // Luma weights per thousand; a pixel is dark below 128 * 1000. Pure red gives 255*299
            // = 76245, so it is dark.
            const bool dark = r * 299 + g * 587 + b * 114 < 128000;
            const size_t at = size_t(y) * size_t(rowBytes) + size_t(x / 8);
            // XBM bitmap data is least-significant bit first, so column x is bit x % 8 of its
            // byte.
            const char bit = char(1 << (x % 8));
            mask[at] |= bit;
            if (dark) source[at] |= bit;
            uint64_t *s = sum[dark ? 0 : 1];
            s[0] += r, s[1] += g, s[2] += b;
            ++count[dark ? 0 : 1];
        }
    auto colour = [&](int which, unsigned short otherwise) {
        XColor c{};
        c.flags = DoRed | DoGreen | DoBlue;
        if (!count[which]) {
            c.red = c.green = c.blue = otherwise;
            return c;
        }
        // The mean, from 0 to 255, times 257 spans the 16-bit range: 255 * 257 = 65535.
        c.red = static_cast<unsigned short>(sum[which][0] / count[which] * 257);
        c.green = static_cast<unsigned short>(sum[which][1] / count[which] * 257);
        c.blue = static_cast<unsigned short>(sum[which][2] / count[which] * 257);
        return c;
    };
    // Dark pixels set source bits and draw in the foreground colour; with none of a kind, its
    // colour falls back to black or white.
    XColor fg = colour(0, 0), bg = colour(1, 0xFFFF);
    const Pixmap src = XCreateBitmapFromData(dpy, root, source.data(), unsigned(p->width), unsigned(p->height));
    const Pixmap shape = XCreateBitmapFromData(dpy, root, mask.data(), unsigned(p->width), unsigned(p->height));
    Cursor c = None;
    // The cursor keeps what it needs from the pixmaps, so both are freed right after, whether or
    // not it was made.
    if (src && shape) c = XCreatePixmapCursor(dpy, src, shape, &fg, &bg, unsigned(p->hotX), unsigned(p->hotY));
    if (src) XFreePixmap(dpy, src);
    if (shape) XFreePixmap(dpy, shape);
    return c;
}

// An all-zero 8x8 bitmap serves as both source and mask, so no pixel of the cursor shows; the
// window keeps the cursor after XFreeCursor.
void DefineBlank(cxOsWindow *w) {
    static char empty[8] = {0};
    Pixmap bits = XCreateBitmapFromData(w->dpy, w->window, empty, 8, 8);
    XColor black{};
    Cursor blank = XCreatePixmapCursor(w->dpy, bits, bits, &black, &black, 0, 0);
    XDefineCursor(w->dpy, w->window, blank);
    XFreeCursor(w->dpy, blank);
    XFreePixmap(w->dpy, bits);
}

}  // namespace

extern "C" cxOsPointer *OsCreatePointer(const uint32_t *argb, int32_t width, int32_t height, int32_t hotX,
                                        int32_t hotY) {
    // Refuses a null image or a side outside 1..CX_OS_POINTER_MAX_SIDE, and a hot spot outside the
    // image.
    if (!argb || width < 1 || height < 1 || width > CX_OS_POINTER_MAX_SIDE || height > CX_OS_POINTER_MAX_SIDE)
        return nullptr;
    if (hotX < 0 || hotY < 0 || hotX >= width || hotY >= height) return nullptr;
    const size_t bytes = size_t(width) * size_t(height) * sizeof(uint32_t);
    auto *p = static_cast<cxOsPointer *>(malloc(sizeof(cxOsPointer)));
    // The pixel copy is allocated only after the record; on either failure both are freed (free of
    // null does nothing).
    uint32_t *copy = p ? static_cast<uint32_t *>(malloc(bytes)) : nullptr;
    if (!copy) {
        free(p);
        return nullptr;
    }
    memcpy(copy, argb, bytes);
    *p = cxOsPointer{width, height, hotX, hotY, copy};
    return p;
}

extern "C" void OsFreePointer(cxOsPointer *p) {
    if (!p) return;
    free(p->argb);
    free(p);
}

extern "C" void OsSetPointer(cxOsDisplay *d, const cxOsPointer *p) {
    cxOsWindow *w = OsGetDisplayWindow(d);
    if (!w) return;
    Cursor made = None;
    // A null pointer leaves `made` as None, which puts back the server's default cursor.
    if (p) {
        made = ArgbCursor(w->dpy, p);
        if (!made) made = CoreCursor(w->dpy, RootWindow(w->dpy, w->screen), p);
    }
    // The old cursor is freed only after the new one is defined, so the window never names a freed
    // cursor.
    const Cursor old = w->imagePointer;
    w->imagePointer = made;
    OsApplyWindowPointer(w);
    if (old) XFreeCursor(w->dpy, old);
    // Flushed so the change shows without waiting for the event pump.
    XFlush(w->dpy);
}

extern "C" void OsApplyWindowPointer(cxOsWindow *w) {
    if (!w || !w->conn) return;
    // Hiding takes precedence over any image cursor; the image cursor stays stored for when the
    // pointer shows again.
    if (w->pointerHidden) DefineBlank(w);
    else if (w->imagePointer) XDefineCursor(w->dpy, w->window, w->imagePointer);
    else XUndefineCursor(w->dpy, w->window);
}

extern "C" void OsReleaseWindowPointer(cxOsWindow *w) {
    if (w->imagePointer && w->dpy) XFreeCursor(w->dpy, w->imagePointer);
    // Reset to None so a later OsApplyWindowPointer does not define the freed cursor.
    w->imagePointer = None;
}

extern "C" void OsUseArgbCursorsForTests(int on) { g_argbForTests = on != 0; }
