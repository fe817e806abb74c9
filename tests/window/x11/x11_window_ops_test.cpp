// What the window operations read from the environment.
#include <gtest/gtest.h>

// Xlib's macros after gtest's names.
#include "window/x11/x11_window_ops.h"

#include <cstdlib>
#include <string>

#include "window/x11/x11_connection.h"

namespace {

TEST(DisplayScale, GdkScaleIsAWholeFactorFrom1To8) {
    const char *saved = getenv("GDK_SCALE");
    const std::string keep = saved ? saved : "";
    // Without a server the scale of the fonts' resolution is 1.
    const char *display = getenv("DISPLAY");
    const std::string keepDisplay = display ? display : "";
    unsetenv("DISPLAY");
    const struct {
        const char *text;
        double scale;
    } rows[] = {
        {"2", 2}, {"8", 8}, {"9", 1}, {"0", 1}, {"2x", 1}, {"", 1},
        // Past 32 bits: not 2 (its low bits on a 64-bit host).
        {"4294967298", 1}, {"99999999999999999999", 1},
    };
    for (const auto &row : rows) {
        setenv("GDK_SCALE", row.text, 1);
        double scale = 0;
        OsGetDisplayScale(&scale);
        EXPECT_EQ(scale, row.scale) << '"' << row.text << '"';
    }
    OsStopX11();
    if (saved) setenv("GDK_SCALE", keep.c_str(), 1);
    else unsetenv("GDK_SCALE");
    if (display) setenv("DISPLAY", keepDisplay.c_str(), 1);
}

}  // namespace
