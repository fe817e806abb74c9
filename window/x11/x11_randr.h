// The RandR extension (libXrandr, loaded at run time on first use): the
// records and functions the monitor lists and the mode switch read, in the
// layout of libXrandr's public interface, so that its headers need not be
// installed. Without the library (or after OsSetRandrDisabled, x11_monitors.h)
// CxRandr() answers null and the callers fall back to the screen's own size.
#pragma once

#include <X11/Xlib.h>
#include <stdint.h>

#include <vector>

typedef XID CxRRMode;
typedef XID CxRROutput;
typedef XID CxRRCrtc;

struct CxRandrMonitorInfo {
    Atom name;
    Bool primary;
    Bool automatic;
    int noutput;
    int x, y, width, height;
    int mwidth, mheight;
    CxRROutput *outputs;
};

struct CxRandrModeInfo {
    CxRRMode id;
    unsigned int width, height;
    unsigned long dotClock;
    unsigned int hSyncStart, hSyncEnd, hTotal, hSkew;
    unsigned int vSyncStart, vSyncEnd, vTotal;
    char *name;
    unsigned int nameLength;
    unsigned long modeFlags;
};

struct CxRandrScreenResources {
    Time timestamp, configTimestamp;
    int ncrtc;
    CxRRCrtc *crtcs;
    int noutput;
    CxRROutput *outputs;
    int nmode;
    CxRandrModeInfo *modes;
};

struct CxRandrCrtcInfo {
    Time timestamp;
    int x, y;
    unsigned int width, height;
    CxRRMode mode;
    unsigned short rotation;
    int noutput;
    CxRROutput *outputs;
    unsigned short rotations;
    int npossible;
    CxRROutput *possible;
};

struct CxRandrOutputInfo {
    Time timestamp;
    CxRRCrtc crtc;
    char *name;
    int nameLen;
    unsigned long mmWidth, mmHeight;
    unsigned short connection;
    unsigned short subpixelOrder;
    int ncrtc;
    CxRRCrtc *crtcs;
    int nclone;
    CxRROutput *clones;
    int nmode;
    int npreferred;
    CxRRMode *modes;
};

/* Rotation bits of a CRTC: a quarter turn either way swaps its sides. */
enum { CX_RR_ROTATE_90 = 2, CX_RR_ROTATE_270 = 8 };
/* Mode flags that change the refresh a mode's timings give. */
enum { CX_RR_INTERLACE = 0x10, CX_RR_DOUBLESCAN = 0x20 };

struct CxRandrApi {
    void *handle;
    Bool (*QueryExtension)(Display *, int *, int *);
    Status (*QueryVersion)(Display *, int *, int *);
    CxRandrMonitorInfo *(*GetMonitors)(Display *, Window, Bool, int *);
    void (*FreeMonitors)(CxRandrMonitorInfo *);
    CxRandrScreenResources *(*GetScreenResources)(Display *, Window);
    void (*FreeScreenResources)(CxRandrScreenResources *);
    /* The rest are looked up apart: the monitor list needs none of them. */
    CxRandrScreenResources *(*GetScreenResourcesCurrent)(Display *, Window);
    CxRandrCrtcInfo *(*GetCrtcInfo)(Display *, CxRandrScreenResources *, CxRRCrtc);
    void (*FreeCrtcInfo)(CxRandrCrtcInfo *);
    CxRandrOutputInfo *(*GetOutputInfo)(Display *, CxRandrScreenResources *, CxRROutput);
    void (*FreeOutputInfo)(CxRandrOutputInfo *);
    Status (*SetCrtcConfig)(Display *, CxRandrScreenResources *, CxRRCrtc, Time, int x, int y, CxRRMode,
                            unsigned short rotation, CxRROutput *outputs, int noutputs);
    Status (*GetScreenSizeRange)(Display *, Window, int *minWidth, int *minHeight, int *maxWidth, int *maxHeight);
    void (*SetScreenSize)(Display *, Window, int width, int height, int mmWidth, int mmHeight);
};

/* The loaded library, or null. */
const CxRandrApi *CxRandr(void);
/* 1 when the server offers RandR 1.wantMinor or later. */
int CxHasRandr(Display *dpy, const CxRandrApi *api, int wantMinor);
/* The current configuration (without probing the outputs where the server
   offers that), or null. Free with api->FreeScreenResources. */
CxRandrScreenResources *CxGetCurrentResources(Display *dpy, const CxRandrApi *api);
/* The refresh in Hz of a mode's timings, 0 when they give none. */
double CxModeRefresh(const CxRandrModeInfo &mode);

/* A monitor's rectangle on the screen. */
struct CxMonitorRect {
    int x, y, width, height;
};

/* The monitors of the connection's screen in the server's order: RandR
   1.5's list, or the screen as one monitor. Throws std::bad_alloc. */
std::vector<CxMonitorRect> CxListMonitorRects(Display *dpy);

/* The one lit CRTC that shows exactly the monitor's rectangle (0 when none
   or several do: a monitor of no output, or one made of several CRTCs);
   its info into *info (free with api->FreeCrtcInfo) when found. */
CxRRCrtc CxFindMonitorCrtc(Display *dpy, const CxRandrApi *api, CxRandrScreenResources *res, const CxMonitorRect &m,
                           CxRandrCrtcInfo **info);

/* The modes every output of the CRTC offers (its outputs are one monitor:
   a mode must suit all of them), in the first output's order. */
std::vector<CxRRMode> CxCrtcModes(Display *dpy, const CxRandrApi *api, CxRandrScreenResources *res,
                                  const CxRandrCrtcInfo &crtc);

/* The mode record of an id in the resources, or null. */
const CxRandrModeInfo *CxFindMode(const CxRandrScreenResources *res, CxRRMode id);

/* A mode's sides as the CRTC shows them (a quarter turn swaps them). */
void CxShownModeSize(const CxRandrModeInfo &mode, unsigned rotation, int *width, int *height);
