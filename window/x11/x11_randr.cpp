/*
 * Loads libXrandr on first use into a table of function pointers and builds monitor and mode
 * helpers on it. CxRandr keeps that table in file-level state and tries the load once, so every
 * later call returns the same table or null. Callers pass the table to the other helpers, and each
 * helper checks the pointers it needs before calling them. Records that the library hands out must
 * be freed with the matching Free pointer from the same table.
 */
#include "window/x11/x11_randr.h"

#include <dlfcn.h>

#include "window/x11/runtime_libs.h"
#include "window/x11/x11_monitors.h"

namespace {

CxRandrApi g_randr{};
// Set even when loading fails, so a missing library is not searched for again on each call.
bool g_tried = false;
// Makes CxRandr answer null without unloading anything; it is checked before the load state.
bool g_disabled = false;

template <class F>
void LookUp(F &slot, const char *name) {
    // A symbol the library lacks leaves its slot null, which each helper tests before use.
    slot = reinterpret_cast<F>(dlsym(g_randr.handle, name));
}

}  // namespace

const CxRandrApi *CxRandr(void) {
    if (g_disabled) return nullptr;
    if (!g_tried) {
        g_tried = true;
        static const char *const names[] = {"libXrandr.so.2", "libXrandr.so", nullptr};
        const cxLibFunction fns[] = {
            {"XRRQueryExtension", reinterpret_cast<void **>(&g_randr.QueryExtension)},
            {"XRRQueryVersion", reinterpret_cast<void **>(&g_randr.QueryVersion)},
            {"XRRGetMonitors", reinterpret_cast<void **>(&g_randr.GetMonitors)},
            {"XRRFreeMonitors", reinterpret_cast<void **>(&g_randr.FreeMonitors)},
            {"XRRGetScreenResources", reinterpret_cast<void **>(&g_randr.GetScreenResources)},
            {"XRRFreeScreenResources", reinterpret_cast<void **>(&g_randr.FreeScreenResources)},
        };
        g_randr.handle = OsLoadLibraryFunctions(names, fns, int(sizeof fns / sizeof fns[0]));
        // The optional lookups run only once the required six have loaded.
        if (g_randr.handle) {
            LookUp(g_randr.GetScreenResourcesCurrent, "XRRGetScreenResourcesCurrent");
            LookUp(g_randr.GetCrtcInfo, "XRRGetCrtcInfo");
            LookUp(g_randr.FreeCrtcInfo, "XRRFreeCrtcInfo");
            LookUp(g_randr.GetOutputInfo, "XRRGetOutputInfo");
            LookUp(g_randr.FreeOutputInfo, "XRRFreeOutputInfo");
            LookUp(g_randr.SetCrtcConfig, "XRRSetCrtcConfig");
            LookUp(g_randr.GetScreenSizeRange, "XRRGetScreenSizeRange");
            LookUp(g_randr.SetScreenSize, "XRRSetScreenSize");
        }
    }
    return g_randr.handle ? &g_randr : nullptr;
}

int CxHasRandr(Display *dpy, const CxRandrApi *api, int wantMinor) {
    int ev, err, major = 0, minor = 0;
    if (!api || !api->QueryExtension || !api->QueryVersion || !api->QueryExtension(dpy, &ev, &err)) return 0;
    if (!api->QueryVersion(dpy, &major, &minor)) return 0;
    // Example: a server at 1.4 with wantMinor 5 gives 0, and 1.5 or 2.0 gives 1.
    return major > 1 || (major == 1 && minor >= wantMinor);
}

CxRandrScreenResources *CxGetCurrentResources(Display *dpy, const CxRandrApi *api) {
    if (!api) return nullptr;
    // Prefer the current-configuration call, which avoids probing outputs, and fall back to the
    // full query when the library lacks it.
    auto get = api->GetScreenResourcesCurrent ? api->GetScreenResourcesCurrent : api->GetScreenResources;
    return get ? get(dpy, RootWindow(dpy, DefaultScreen(dpy))) : nullptr;
}

double CxModeRefresh(const CxRandrModeInfo &mode) {
    if (!mode.hTotal || !mode.vTotal) return 0;
    // Example: a dotClock of 148500000 over 2200 by 1125 gives 60 Hz; interlace doubles that and
    // doublescan halves it.
    double hz = double(mode.dotClock) / (double(mode.hTotal) * mode.vTotal);
    if (mode.modeFlags & CX_RR_INTERLACE) hz *= 2;
    if (mode.modeFlags & CX_RR_DOUBLESCAN) hz /= 2;
    return hz;
}

// Any nonzero value disables RandR, and zero enables it again.
extern "C" void OsSetRandrDisabled(int disabled) { g_disabled = disabled != 0; }

std::vector<CxMonitorRect> CxListMonitorRects(Display *dpy) {
    std::vector<CxMonitorRect> rects;
    const int screen = DefaultScreen(dpy);
    const CxRandrApi *api = CxRandr();
    // The monitor list needs RandR 1.5 on the server as well as both pointers.
    if (api && api->GetMonitors && api->FreeMonitors && CxHasRandr(dpy, api, 5)) {
        int count = 0;
        CxRandrMonitorInfo *info = api->GetMonitors(dpy, RootWindow(dpy, screen), True, &count);
        for (int i = 0; info && i < count; ++i)
            if (info[i].width > 0 && info[i].height > 0)
                rects.push_back(CxMonitorRect{info[i].x, info[i].y, info[i].width, info[i].height});
        if (info) api->FreeMonitors(info);
    }
    // When the extension is missing or lists no monitor of positive size, the whole screen counts
    // as one monitor.
    if (rects.empty()) rects.push_back(CxMonitorRect{0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)});
    return rects;
}

CxRRCrtc CxFindMonitorCrtc(Display *dpy, const CxRandrApi *api, CxRandrScreenResources *res, const CxMonitorRect &m,
                           CxRandrCrtcInfo **info) {
    *info = nullptr;
    if (!api || !res || !api->GetCrtcInfo || !api->FreeCrtcInfo) return 0;
    CxRRCrtc found = 0;
    for (int i = 0; i < res->ncrtc; ++i) {
        CxRandrCrtcInfo *c = api->GetCrtcInfo(dpy, res, res->crtcs[i]);
        if (!c) continue;
        // A CRTC counts only when it is lit (it has a mode and at least one output) and its
        // rectangle matches the monitor exactly.
        const bool shows = c->mode != 0 && c->noutput > 0 && c->x == m.x && c->y == m.y && int(c->width) == m.width &&
                           int(c->height) == m.height;
        if (!shows) {
            api->FreeCrtcInfo(c);
            continue;
        }
        if (found) {  // two CRTCs show the monitor: neither is it alone
            api->FreeCrtcInfo(c);
            api->FreeCrtcInfo(*info);
            *info = nullptr;
            return 0;
        }
        // Keeps the first match and its info but goes on scanning, so that a second match can
        // still cancel it.
        found = res->crtcs[i];
        *info = c;
    }
    return found;
}

std::vector<CxRRMode> CxCrtcModes(Display *dpy, const CxRandrApi *api, CxRandrScreenResources *res,
                                  const CxRandrCrtcInfo &crtc) {
    std::vector<CxRRMode> modes;
    if (!api->GetOutputInfo || !api->FreeOutputInfo) return modes;
    for (int o = 0; o < crtc.noutput; ++o) {
        CxRandrOutputInfo *out = api->GetOutputInfo(dpy, res, crtc.outputs[o]);
        // One unreadable output empties the result, because a mode could then not be checked
        // against every output.
        if (!out) return {};
        if (o == 0) {
            // The first output seeds the list and later outputs only filter it, so the first
            // output's order stays. Example: {A,B,C} then {C,A} leaves {A,C}.
            modes.assign(out->modes, out->modes + out->nmode);
        } else {
            std::vector<CxRRMode> kept;
            for (CxRRMode m : modes)
                for (int k = 0; k < out->nmode; ++k)
                    if (out->modes[k] == m) {
                        kept.push_back(m);
                        break;
                    }
            modes.swap(kept);
        }
        api->FreeOutputInfo(out);
    }
    return modes;
}

const CxRandrModeInfo *CxFindMode(const CxRandrScreenResources *res, CxRRMode id) {
    for (int i = 0; res && i < res->nmode; ++i)
        if (res->modes[i].id == id) return &res->modes[i];
    return nullptr;
}

void CxShownModeSize(const CxRandrModeInfo &mode, unsigned rotation, int *width, int *height) {
    // Example: with ROTATE_90 set, a 1920x1080 mode is shown as 1080 wide and 1920 high.
    const bool turned = (rotation & (CX_RR_ROTATE_90 | CX_RR_ROTATE_270)) != 0;
    *width = int(turned ? mode.height : mode.width);
    *height = int(turned ? mode.width : mode.height);
}
