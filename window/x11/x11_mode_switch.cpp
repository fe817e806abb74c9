#include "window/x11/x11_mode_switch.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <new>
#include <vector>

#include "window/x11/os_display.h"
#include "window/x11/x11_connection.h"
#include "window/x11/x11_mode_guard.h"
#include "window/x11/x11_randr.h"

namespace {

// A CRTC switched for a display, and what puts it back.
struct Switched {
    const cxOsDisplay *owner = nullptr;
    cxOsXConnection *conn = nullptr;  // held until the mode is back
    CxRRCrtc crtc = 0;
    int x = 0, y = 0;
    CxRRMode original = 0, current = 0;
    int originalWidth = 0, originalHeight = 0;  // as shown
    unsigned short rotation = 0;
    std::vector<CxRROutput> outputs;
    // The screen before it grew for the switch (0: it did not), and the
    // size it grew to.
    int screenWidth = 0, screenHeight = 0, screenMmWidth = 0, screenMmHeight = 0;
    int grownWidth = 0, grownHeight = 0;
};

std::vector<Switched> g_switched;

Switched *Held(const cxOsDisplay *d) {
    for (Switched &s : g_switched)
        if (s.owner == d) return &s;
    return nullptr;
}

// The screen's size now, and in millimetres at the dots per millimetre the
// server gave when the connection opened (Xlib's screen record keeps the
// size of that moment: other clients may have changed it since).
struct ScreenSize {
    int width = 0, height = 0, mmWidth = 0, mmHeight = 0;
};

ScreenSize CurrentScreenSize(Display *dpy) {
    const int screen = DefaultScreen(dpy);
    ScreenSize s;
    Window root;
    int x, y;
    unsigned w = 0, h = 0, border, depth;
    if (XGetGeometry(dpy, RootWindow(dpy, screen), &root, &x, &y, &w, &h, &border, &depth)) {
        s.width = int(w);
        s.height = int(h);
    } else {
        s.width = DisplayWidth(dpy, screen);
        s.height = DisplayHeight(dpy, screen);
    }
    const int w0 = DisplayWidth(dpy, screen), h0 = DisplayHeight(dpy, screen);
    // RandR refuses a size of no millimetres.
    s.mmWidth = std::max(w0 > 0 ? int(long(DisplayWidthMM(dpy, screen)) * s.width / w0) : 0, 1);
    s.mmHeight = std::max(h0 > 0 ? int(long(DisplayHeightMM(dpy, screen)) * s.height / h0) : 0, 1);
    return s;
}

bool Usable(const CxRandrApi *api) {
    return api && api->SetCrtcConfig && api->GetCrtcInfo && api->FreeCrtcInfo && api->GetOutputInfo &&
           api->FreeOutputInfo && api->FreeScreenResources;
}

cxOsModeRestore RestoreOf(const Switched &s) {
    cxOsModeRestore r{};
    r.crtc = uint32_t(s.crtc);
    r.x = s.x;
    r.y = s.y;
    r.mode = uint32_t(s.original);
    r.rotation = s.rotation;
    r.outputCount = int32_t(s.outputs.size());
    for (size_t i = 0; i < s.outputs.size() && i < CX_MODE_RESTORE_OUTPUTS; ++i) r.outputs[i] = uint32_t(s.outputs[i]);
    r.screenWidth = s.screenWidth;
    r.screenHeight = s.screenHeight;
    r.screenMmWidth = s.screenMmWidth;
    r.screenMmHeight = s.screenMmHeight;
    return r;
}

// Tells the server's watchdog what is switched there, with `also` (a
// switch about to be made or changed) in place of its display's entry.
bool Guard(cxOsXConnection *c, const Switched *also) {
    std::vector<cxOsModeRestore> list;
    for (const Switched &s : g_switched)
        if (s.conn == c && (!also || s.owner != also->owner)) list.push_back(RestoreOf(s));
    if (also) list.push_back(RestoreOf(*also));
    return OsGuardDisplayModes(c, list.data(), int(list.size())) == 0;
}

bool SetCrtc(Display *dpy, const CxRandrApi *api, CxRRCrtc crtc, int x, int y, CxRRMode mode, unsigned short rotation,
             std::vector<CxRROutput> &outputs) {
    CxRandrScreenResources *res = CxGetCurrentResources(dpy, api);
    if (!res) return false;
    const Status status =
        api->SetCrtcConfig(dpy, res, crtc, CurrentTime, x, y, mode, rotation, outputs.data(), int(outputs.size()));
    api->FreeScreenResources(res);
    XSync(dpy, False);
    const int error = OsTakeLastXError();
    return status == 0 && error == 0;
}

bool SetScreenSize(Display *dpy, const CxRandrApi *api, int width, int height, int mmWidth, int mmHeight) {
    if (!api->SetScreenSize) return false;
    api->SetScreenSize(dpy, RootWindow(dpy, DefaultScreen(dpy)), width, height, mmWidth, mmHeight);
    XSync(dpy, False);
    return OsTakeLastXError() == 0;
}

// True when every lit CRTC lies inside width x height.
bool CrtcsInside(Display *dpy, const CxRandrApi *api, int width, int height) {
    CxRandrScreenResources *res = CxGetCurrentResources(dpy, api);
    if (!res) return false;
    bool inside = true;
    for (int i = 0; i < res->ncrtc && inside; ++i)
        if (CxRandrCrtcInfo *c = api->GetCrtcInfo(dpy, res, res->crtcs[i])) {
            if (c->mode && (c->x + int(c->width) > width || c->y + int(c->height) > height)) inside = false;
            api->FreeCrtcInfo(c);
        }
    api->FreeScreenResources(res);
    return inside;
}

// Puts the CRTC back (unless another client set it since) and the screen's
// size (unless changed since), and forgets the switch.
void GiveBack(size_t index) {
    Switched s = g_switched[index];
    g_switched.erase(g_switched.begin() + std::ptrdiff_t(index));
    cxOsXConnection *c = s.conn;
    const CxRandrApi *api = CxRandr();
    if (!c->lost && Usable(api)) {
        Display *dpy = c->dpy;
        bool ours = false;
        if (CxRandrScreenResources *res = CxGetCurrentResources(dpy, api)) {
            if (CxRandrCrtcInfo *info = api->GetCrtcInfo(dpy, res, s.crtc)) {
                ours = info->mode == s.current && info->x == s.x && info->y == s.y;
                api->FreeCrtcInfo(info);
            }
            api->FreeScreenResources(res);
        }
        if (ours) SetCrtc(dpy, api, s.crtc, s.x, s.y, s.original, s.rotation, s.outputs);
        const ScreenSize now = CurrentScreenSize(dpy);
        if (s.screenWidth > 0 && now.width == s.grownWidth && now.height == s.grownHeight &&
            CrtcsInside(dpy, api, s.screenWidth, s.screenHeight))
            SetScreenSize(dpy, api, s.screenWidth, s.screenHeight, s.screenMmWidth, s.screenMmHeight);
    }
    // What is still switched on the server stays guarded.
    Guard(c, nullptr);
    OsReleaseXConnection(c);
}

void GiveBack(const cxOsDisplay *d) {
    for (size_t i = 0; i < g_switched.size(); ++i)
        if (g_switched[i].owner == d) {
            GiveBack(i);
            return;
        }
}

// The mode the CRTC is to show, among those of its outputs: the smallest
// that holds width x height and fits the screen (which may grow up to its
// limit when no other switch holds the server); of one size, the original
// mode, else the fastest. 0 when none.
struct Choice {
    CxRRMode mode = 0;
    int width = 0, height = 0;
};

Choice ChooseMode(Display *dpy, const CxRandrApi *api, CxRandrScreenResources *res, const CxRandrCrtcInfo &crtc,
                  CxRRMode original, int width, int height, const cxOsXConnection *c, const cxOsDisplay *d) {
    const int screen = DefaultScreen(dpy);
    const ScreenSize now = CurrentScreenSize(dpy);
    int limitWidth = now.width, limitHeight = now.height;
    bool others = false;
    for (const Switched &s : g_switched) {
        if (s.conn != c || s.owner == d) continue;
        others = true;
        // The screen grew for another display: it shrinks back to its own
        // size, which must still hold this CRTC then.
        if (s.screenWidth > 0) {
            limitWidth = std::min(limitWidth, s.screenWidth);
            limitHeight = std::min(limitHeight, s.screenHeight);
        }
    }
    int minW, minH, maxW = limitWidth, maxH = limitHeight;
    if (!others && api->GetScreenSizeRange &&
        !api->GetScreenSizeRange(dpy, RootWindow(dpy, screen), &minW, &minH, &maxW, &maxH)) {
        maxW = limitWidth;
        maxH = limitHeight;
    }
    Choice best;
    long bestArea = 0;
    double bestRefresh = 0;
    for (CxRRMode id : CxCrtcModes(dpy, api, res, crtc)) {
        const CxRandrModeInfo *mode = CxFindMode(res, id);
        if (!mode) continue;
        int w, h;
        CxShownModeSize(*mode, crtc.rotation, &w, &h);
        if (w < width || h < height || crtc.x + w > std::max(maxW, limitWidth) ||
            crtc.y + h > std::max(maxH, limitHeight))
            continue;
        const long area = long(w) * h;
        const double refresh = CxModeRefresh(*mode);
        bool better = !best.mode || area < bestArea;
        if (best.mode && area == bestArea)
            better = id == original || (best.mode != original && refresh > bestRefresh);
        if (better) {
            best = Choice{id, w, h};
            bestArea = area;
            bestRefresh = refresh;
        }
    }
    return best;
}

// What one switch asks of the server, given back on every way out; the
// connection stays with a switch that is made.
struct Query {
    const CxRandrApi *api;
    cxOsXConnection *c;
    CxRandrScreenResources *res = nullptr;
    CxRandrCrtcInfo *info = nullptr;
    bool keepConnection = false;
    ~Query() {
        if (info) api->FreeCrtcInfo(info);
        if (res) api->FreeScreenResources(res);
        if (!keepConnection) OsReleaseXConnection(c);
    }
};

// 1 switched, 0 not, -1 the display's switch is on another monitor now
// and was given back: to be asked again.
int TrySwitch(cxOsDisplay *d, int monitor, int width, int height) {
    const CxRandrApi *api = CxRandr();
    if (!Usable(api)) return 0;
    cxOsXConnection *c = OsOpenXConnection(d->xserver);
    if (!c) return 0;
    Query q{api, c};
    Display *dpy = c->dpy;
    g_switched.reserve(g_switched.size() + 1);  // a switch made is never lost for want of memory
    Switched *held = Held(d);
    if (held && held->conn != c) {
        GiveBack(d);  // the display moved to another server
        held = nullptr;
    }
    if (c->lost || !CxHasRandr(dpy, api, 2) || !(q.res = CxGetCurrentResources(dpy, api))) return 0;
    const std::vector<CxMonitorRect> rects = CxListMonitorRects(dpy);
    const CxMonitorRect &m = rects[monitor >= 0 && size_t(monitor) < rects.size() ? size_t(monitor) : 0];
    const CxRRCrtc crtc = CxFindMonitorCrtc(dpy, api, q.res, m, &q.info);
    if (held && held->crtc != crtc) {
        // Another monitor: this one's mode goes back before the other's changes.
        GiveBack(d);
        return -1;
    }
    if (!crtc) return 0;
    const CxRandrCrtcInfo &info = *q.info;
    // A CRTC that scales or pans shows another size than its mode's: its
    // modes say nothing of what it would show.
    const CxRandrModeInfo *now = CxFindMode(q.res, info.mode);
    int nowW = 0, nowH = 0;
    if (now) CxShownModeSize(*now, info.rotation, &nowW, &nowH);
    if (!now || nowW != int(info.width) || nowH != int(info.height)) return 0;
    const CxRRMode original = held ? held->original : info.mode;
    const int originalW = held ? held->originalWidth : nowW, originalH = held ? held->originalHeight : nowH;
    const Choice choice = ChooseMode(dpy, api, q.res, info, original, width, height, c, d);
    if (!choice.mode || (choice.width == originalW && choice.height == originalH)) {
        // Nothing holds the display, or the mode it had holds it best.
        if (held) GiveBack(d);
        return 0;
    }
    if (held && choice.mode == held->current) return 1;
    if (info.noutput > CX_MODE_RESTORE_OUTPUTS) return held ? 1 : 0;

    Switched next;
    if (held) {
        next = *held;
    } else {
        next.owner = d;
        next.conn = c;
        next.crtc = crtc;
        next.x = info.x;
        next.y = info.y;
        next.original = original;
        next.originalWidth = originalW;
        next.originalHeight = originalH;
        next.rotation = info.rotation;
        next.outputs.assign(info.outputs, info.outputs + info.noutput);
    }
    const ScreenSize screenNow = CurrentScreenSize(dpy);
    const int sw = screenNow.width, sh = screenNow.height, mmW0 = screenNow.mmWidth, mmH0 = screenNow.mmHeight;
    const int needW = std::max(sw, next.x + choice.width), needH = std::max(sh, next.y + choice.height);
    const bool grow = needW > sw || needH > sh;
    if (grow) {
        if (!next.screenWidth) {
            next.screenWidth = sw;
            next.screenHeight = sh;
            next.screenMmWidth = mmW0;
            next.screenMmHeight = mmH0;
        }
        next.grownWidth = needW;
        next.grownHeight = needH;
    }
    // Guarded before it is made: a death in between puts back what was.
    if (!Guard(c, &next)) return held ? 1 : 0;
    // A grown screen keeps its dots per millimetre.
    const int mmW = std::max(sw > 0 ? int(long(mmW0) * needW / sw) : 0, 1);
    const int mmH = std::max(sh > 0 ? int(long(mmH0) * needH / sh) : 0, 1);
    const bool made = (!grow || SetScreenSize(dpy, api, needW, needH, mmW, mmH)) &&
                      SetCrtc(dpy, api, crtc, next.x, next.y, choice.mode, next.rotation, next.outputs);
    if (!made) {
        if (grow) SetScreenSize(dpy, api, sw, sh, mmW0, mmH0);
        Guard(c, nullptr);
        return held ? 1 : 0;
    }
    next.current = choice.mode;
    if (held) {
        *held = next;
        return 1;
    }
    g_switched.push_back(next);
    q.keepConnection = true;
    return 1;
}

}  // namespace

extern "C" int OsSwitchDisplayMode(cxOsDisplay *d, int monitor, int32_t width, int32_t height, int32_t depth) {
    (void)depth;  // one depth per screen: RandR switches sizes only
    if (!d) return 0;
    if (width < 1 || height < 1) {
        OsRestoreDisplayMode(d);
        return 0;
    }
    try {
        int r = TrySwitch(d, monitor, width, height);
        if (r < 0) r = TrySwitch(d, monitor, width, height);
        return r > 0 ? 1 : 0;
    } catch (const std::bad_alloc &) {
        return Held(d) ? 1 : 0;
    }
}

extern "C" int OsRestoreDisplayMode(cxOsDisplay *d) {
    try {
        GiveBack(d);
    } catch (const std::bad_alloc &) {
    }
    return 0;
}

extern "C" int OsDisplayModeSwitched(const cxOsDisplay *d) { return d && Held(d) ? 1 : 0; }

extern "C" void OsRestoreAllDisplayModes(void) {
    try {
        while (!g_switched.empty()) GiveBack(g_switched.size() - 1);
    } catch (const std::bad_alloc &) {
    }
    OsReleaseModeGuards();
    g_switched.shrink_to_fit();
}
