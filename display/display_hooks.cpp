// The display library's side of the back-end hooks.
#include "display/display_hooks.h"

#include "display/backend.h"
#include "display/display.h"
#include "display/display_record.h"
#include "display/driver.h"
#include "display/monitors.h"
#include "display/open.h"
#include "display/present.h"
#include "display/requesters.h"
#include "display/size.h"
#include "display/events/buttons.h"
#include "display/events/event_data.h"
#include "engine/events/event_queue.h"
#include "engine/plugins/plugin_registry.h"
#include "errors/errors.h"
#include "platform/os_wake.h"
#include "window/x11/os_display.h"

namespace {

// The back-end's full-screen toggle: the other mode at the stored size.
int ToggleFullscreen(lua_State *L, cxDisplay *d, uint32_t how) {
    if (how != 5) return RealizeDisplay(L, d, how);
    d->mode = d->os.fullscreen ? CX_MODE_WINDOWED : CX_MODE_FULLSCREEN;
    if (d->mode == CX_MODE_FULLSCREEN && d->screenWidth <= 0) {
        d->screenWidth = d->os.width;
        d->screenHeight = d->os.height;
    }
    return RealizeDisplay(L, d, CX_REALIZE_SWITCH);
}

int HasHandler(const cxDisplay *d, int handler) {
    int slot;
    switch (handler) {
    case CX_OS_HANDLER_CLOSE: slot = CX_SLOT_CLOSEWINDOW; break;
    case CX_OS_HANDLER_DROP: slot = CX_SLOT_ONDROPFILE; break;
    case CX_OS_HANDLER_CLIPBOARD: slot = CX_SLOT_CLIPBOARDCHANGE; break;
    default: return 0;
    }
    if (d && handler == CX_OS_HANDLER_CLOSE && d->closeHandled) return 1;
    return d && d->handlers[slot].function != -1;
}

// Size events of a display in one of its special presentation modes come
// from the mode itself, not from the user, unless the display asks for them.
int RefusesSizeEvent(const cxDisplay *d) {
    return (d->fullscreenScale || d->fakeFullscreen) && !d->modeSizeEvents;
}

void UseAdapter(uint32_t capability, cxPlugin *adapter) {
    if (capability == CX_CAP_DISPLAYADAPTER) UseDisplayAdapterDriver(adapter);
    else if (capability == CX_CAP_REQUESTERADAPTER) UseRequesterAdapter(adapter);
}

// The window system lost what the window showed: the picture is painted
// again, and the videos that draw into the window with it (a paused or
// ended one draws no new picture of its own).
int RepaintWindow(lua_State *L, cxDisplay *d, uint32_t flags) {
    return UpdateDisplayVideoScale(L, d) ? 0 : RefreshWholeDisplay(L, d, flags);
}

const cxOsDisplayHooks kHooks = {
    ProcessPendingRefreshes, RepaintWindow, ToggleFullscreen, ResizeDisplay, IsDisplayMonitorFree, HasHandler,
};

}  // namespace

extern "C" void InstallDisplayHooks(void) {
    OsSetDisplayHooks(&kHooks);
    SetSizeEventFilter(RefusesSizeEvent);
    SetEventDataFreer(FreeEventData);
    SetErrorRequester(ShowErrorRequester);
    SetButtonStateResetHook(ResetButtonStates);
    // A display adapter's wait sleeps on its own event source, not on the
    // wake-up pipe: every wake-up of the main thread asks it to come back.
    OsSetForceEventLoopHook(ForceEventLoopIteration);
    // The output driver and the requesters follow the display and
    // requester adapters from their registration in the plug-in start-up
    // phase on (or the ones already registered).
    SetDisplayAdapterHook(UseAdapter);
    UseDisplayAdapterDriver(GetDisplayAdapter());
    UseRequesterAdapter(GetRequesterAdapter());
}

extern "C" void RemoveDisplayHooks(void) {
    OsSetDisplayHooks(nullptr);
    SetSizeEventFilter(nullptr);
    SetEventDataFreer(nullptr);
    SetErrorRequester(nullptr);
    SetButtonStateResetHook(nullptr);
    OsSetForceEventLoopHook(nullptr);
    SetDisplayAdapterHook(nullptr);
    UseDisplayAdapterDriver(nullptr);
    UseRequesterAdapter(nullptr);
}
