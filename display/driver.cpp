// The display driver in use: the built-in one until a display adapter
// registers (the plug-in registry tells UseDisplayAdapterDriver, which the
// display's installer hands it), the adapter's from then on.
#include "display/driver.h"

#include <atomic>

namespace {
// Read from other threads too (the wake-up hook).
std::atomic<const cxDisplayDriver *> g_driver{&kX11DisplayDriver};
}  // namespace

extern "C" const cxDisplayDriver *DisplayDriver(void) { return g_driver.load(std::memory_order_acquire); }

extern "C" void UseDisplayAdapterDriver(cxPlugin *adapter) {
    // The adapter is in place before its driver is seen, and the built-in
    // driver before the adapter goes.
    if (adapter) SetDriverAdapter(adapter);
    g_driver.store(adapter ? &kAdapterDisplayDriver : &kX11DisplayDriver, std::memory_order_release);
    if (!adapter) SetDriverAdapter(nullptr);
}
