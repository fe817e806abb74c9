// The RandR records the back-end reads without libXrandr's headers have the
// library's layout, on this build's word size: checked against the headers
// where they are installed.
#include <gtest/gtest.h>

#include <cstddef>

#include "window/x11/x11_randr.h"

#if __has_include(<X11/extensions/Xrandr.h>)
#include <X11/extensions/Xrandr.h>

// The build fails, with the field's name as the message, when a field of the back-end's record has
// another offset or size than the library's field it mirrors; b differs from a only where the
// library spells the name otherwise, as mm_height.
#define CX_SAME_FIELD(ours, theirs, a, b) \
    static_assert(offsetof(ours, a) == offsetof(theirs, b) && sizeof(ours::a) == sizeof(theirs::b), #a)

// The size check of the whole record also catches fields or padding that the single-field checks
// below do not name.
static_assert(sizeof(CxRandrMonitorInfo) == sizeof(XRRMonitorInfo));
CX_SAME_FIELD(CxRandrMonitorInfo, XRRMonitorInfo, noutput, noutput);
CX_SAME_FIELD(CxRandrMonitorInfo, XRRMonitorInfo, x, x);
CX_SAME_FIELD(CxRandrMonitorInfo, XRRMonitorInfo, outputs, outputs);
static_assert(sizeof(CxRandrModeInfo) == sizeof(XRRModeInfo));
CX_SAME_FIELD(CxRandrModeInfo, XRRModeInfo, dotClock, dotClock);
CX_SAME_FIELD(CxRandrModeInfo, XRRModeInfo, hTotal, hTotal);
CX_SAME_FIELD(CxRandrModeInfo, XRRModeInfo, vTotal, vTotal);
CX_SAME_FIELD(CxRandrModeInfo, XRRModeInfo, modeFlags, modeFlags);
static_assert(sizeof(CxRandrScreenResources) == sizeof(XRRScreenResources));
CX_SAME_FIELD(CxRandrScreenResources, XRRScreenResources, configTimestamp, configTimestamp);
CX_SAME_FIELD(CxRandrScreenResources, XRRScreenResources, crtcs, crtcs);
CX_SAME_FIELD(CxRandrScreenResources, XRRScreenResources, modes, modes);
static_assert(sizeof(CxRandrCrtcInfo) == sizeof(XRRCrtcInfo));
CX_SAME_FIELD(CxRandrCrtcInfo, XRRCrtcInfo, width, width);
CX_SAME_FIELD(CxRandrCrtcInfo, XRRCrtcInfo, mode, mode);
CX_SAME_FIELD(CxRandrCrtcInfo, XRRCrtcInfo, rotation, rotation);
CX_SAME_FIELD(CxRandrCrtcInfo, XRRCrtcInfo, outputs, outputs);
static_assert(sizeof(CxRandrOutputInfo) == sizeof(XRROutputInfo));
CX_SAME_FIELD(CxRandrOutputInfo, XRROutputInfo, crtc, crtc);
CX_SAME_FIELD(CxRandrOutputInfo, XRROutputInfo, mmHeight, mm_height);
CX_SAME_FIELD(CxRandrOutputInfo, XRROutputInfo, connection, connection);
CX_SAME_FIELD(CxRandrOutputInfo, XRROutputInfo, nmode, nmode);
CX_SAME_FIELD(CxRandrOutputInfo, XRROutputInfo, modes, modes);
// The rotation and mode-flag constants must carry the library's values so they agree with the bits
// in the rotation and modeFlags fields checked above.
static_assert(CX_RR_ROTATE_90 == RR_Rotate_90 && CX_RR_ROTATE_270 == RR_Rotate_270);
static_assert(CX_RR_INTERLACE == RR_Interlace && CX_RR_DOUBLESCAN == RR_DoubleScan);
#endif

// Nothing runs here: the checks happen at compile time, so a build with the headers has already
// passed them, and a build without them shows up as skipped rather than silently passing.
TEST(RandrLayout, CheckedWhereTheHeadersAre) {
#if !__has_include(<X11/extensions/Xrandr.h>)
    GTEST_SKIP() << "libXrandr's headers are not installed";
#endif
}
