/*
 * Entry points through which a display adapter plug-in reaches the displays. Input it reports
 * through a listener becomes events on that listener's display, with a null listener standing for
 * the first display. It can also resize, repaint and query displays and add or remove listeners.
 * The Lua state stored by SetPluginEntriesState is what resizing and repainting hand on, so it has
 * to be set before those run. Of these entries only PostListenerEvent takes the display list's
 * lock and wakes the main thread.
 */
#include "display/plugin_entries.h"

#include <stdlib.h>
#include <string.h>

#include "display/adapter.h"
#include "display/display_record.h"
#include "display/present.h"
#include "display/size.h"
#include "errors/error_codes.h"
#include "engine/events/event_queue.h"
#include "engine/runtime/kernel.h"
#include "platform/os_time.h"
#include "platform/os_wake.h"

namespace {

// Null until SetPluginEntriesState runs on the main thread.
lua_State *g_L = nullptr;

cxDisplay *DisplayOfListener(void *listener) {
    if (!listener) return GetFirstDisplay();
    return FindListenerDisplay(static_cast<cxDisplayListener *>(listener));
}

// Keeps the low 32 bits of a pointer-sized event word.
uint32_t U(intptr_t v) { return static_cast<uint32_t>(v); }

// A copy of a list of names ended by an empty one; null for none.
char *CopyNameList(const char *list) {
    if (!list) return nullptr;
    const char *end = list;
    while (*end) end += strlen(end) + 1;
    const size_t size = size_t(end - list) + 1;
    auto *copy = static_cast<char *>(malloc(size));
    if (copy) memcpy(copy, list, size);
    return copy;
}

}  // namespace

extern "C" void SetPluginEntriesState(lua_State *L) { g_L = L; }
extern "C" lua_State *GetPluginEntriesState(void) { return g_L; }

extern "C" void PostListenerEvent(void *listener, int type, const intptr_t *data) {
    // The list is walked under its mutex: plug-ins call this from their own
    // threads while the main thread may link or unlink displays.
    LockDisplayList();
    cxDisplay *d = DisplayOfListener(listener);
    if (!d || !data) {
        UnlockDisplayList();
        return;
    }
    // Types 0 to 4 carry the pointer position in data[0] and data[1], and type 5 carries the
    // qualifiers in data[2]. Types 6 and up change neither.
    if (type < 5) {
        d->os.mouseX = int32_t(data[0]);
        d->os.mouseY = int32_t(data[1]);
    } else if (type == 5) {
        d->os.qualifiers = U(data[2]);
    }
    // data[0] and data[1] are read for every type, so data must hold at least two words even for
    // types that do not use them.
    const uint32_t x = U(data[0]), y = U(data[1]);
    switch (type) {
    case 0:
        d->os.closeRequested = 1;
        OsGetSysTime(&d->os.closeTime);
        // The CloseWindow handler hears of it as of the window's close box.
        PostEvent(d, 7, 0, 0, 0, nullptr);
        break;
    case 1:
    case 2:
    case 3: {
        // Buttons 1, 2 and 3 map to event kinds 1, 2 and 16. A nonzero data[2] marks a press and
        // also goes out as the event's third value.
        static const uint32_t kinds[] = {1, 2, 16};
        OsNoteMouseButton(&d->os, type - 1, U(data[2]) != 0);
        PostEvent(d, kinds[type - 1], x, y, U(data[2]), nullptr);
        break;
    }
    // The wheel: a nonzero data[2] gives event 12, zero gives event 11.
    case 4: PostEvent(d, data[2] ? 12 : 11, x, y, 0, nullptr); break;
    case 5:
        // A key code outside 1 to CX_KEY_STATE_COUNT - 1 is dropped whole: it is neither
        // remembered nor posted.
        if (data[0] > 0 && data[0] < CX_KEY_STATE_COUNT) {
            OsNoteKeyState(&d->os, U(data[0]), 0, data[1] != 0);
            PostEvent(d, 3, U(data[1]), U(data[2]), U(data[0]), nullptr);
        }
        break;
    // Key events carry the press in a and the character or code in c, as
    // the X11 pump posts them and the dispatcher and InKeyStr read them.
    case 6: PostEvent(d, 28, 0, 0, x, nullptr); break;
    case 7: {
        // data[2]: the names, each ended by a NUL and the list by an empty
        // one. The queue owns its copy.
        char *names = CopyNameList(reinterpret_cast<const char *>(data[2]));
        // Any result but 1 means the queue did not take the copy, so it is freed here. A null copy
        // (no list, or no memory) is still posted.
        if (PostEvent(d, 14, x, y, 0, names) != 1) free(names);
        break;
    }
    case 8:
        // Codes beyond the table are posted but not remembered.
        if (data[0] >= 0) OsNoteKeyState(&d->os, U(data[0]), 1, data[1] != 0);
        // The raw key goes out with data[1] as the first value and data[0] as the code.
        PostEvent(d, 29, y, 0, x, nullptr);
        break;
    default: break;
    }
    UnlockDisplayList();
    // The wake comes after the unlock and also follows unknown types.
    OsWakeMainThread();
}

extern "C" int ResizeDisplayForListener(void *listener, int width, int height, const cxTagItem *tags) {
    cxDisplay *d = DisplayOfListener(listener);
    // A null listener would resolve to the first display, but resizing is refused without a real
    // listener.
    if (!d || !listener) return ERR_FINDDISPLAY;
    int32_t sw = 0, sh = 0;
    // Tags 1 and 2 give the scaled size, a later tag overriding an earlier one. The list ends at
    // tag 0 or when tags is null.
    for (const cxTagItem *t = tags; t && t->tag; ++t) {
        if (t->tag == 1) sw = int32_t(t->data);
        if (t->tag == 2) sh = int32_t(t->data);
    }
    // A scaling display has its picture resized along with the window, and a closed display also
    // gets CX_RESIZE_CLOSED.
    uint32_t flags = d->scaling ? (CX_RESIZE_LISTENER | CX_RESIZE_PICTURE) : CX_RESIZE_LISTENER;
    if (d->os.state == CX_DISPLAY_CLOSED) flags |= CX_RESIZE_CLOSED;
    if (int err = ResizeDisplay(g_L, d, CX_POS_KEEP, CX_POS_KEEP, width, height, d->os.smooth, sw, sh, flags)) return err;
    // Only after a successful resize does event 5 report the window's new size.
    PostEvent(d, 5, uint32_t(d->os.width), uint32_t(d->os.height), 0, nullptr);
    return 0;
}

extern "C" int RefreshDisplayByHandle(void *handle) {
    cxDisplay *d = FindDisplayByHandle(handle);
    if (!d) return ERR_FINDDISPLAY;
    RefreshWholeDisplay(g_L, d, 2);
    return 0;
}

extern "C" int GetDisplayAttrTags(void *first, cxTagItem *tags) {
    bool isListener = false;
    // Tag 10 with nonzero data says first is a listener; otherwise it is looked up as a display
    // handle.
    for (cxTagItem *t = tags; t && t->tag; ++t)
        if (t->tag == 10 && t->data) isListener = true;
    cxDisplay *d = isListener ? DisplayOfListener(first) : FindDisplayByHandle(first);
    if (!d) return -1;
    int answered = 0;
    for (cxTagItem *t = tags; t && t->tag; ++t) {
        auto *out = reinterpret_cast<int32_t *>(t->data);
        // A tag with null data is skipped and not counted.
        if (!out) continue;
        switch (t->tag) {
        case 1: *out = d->os.width; break;
        case 2: *out = d->os.height; break;
        case 3: *out = d->pictureWidth; break;
        case 4: *out = d->pictureHeight; break;
        // Tag 5 writes a uint32_t and tag 11 a double, so their data must point at that type, not
        // at an int32_t.
        case 5: *reinterpret_cast<uint32_t *>(t->data) = GetAdapterDisplayFlags(d); break;
        case 6: *out = d->os.scaledWidth; break;
        case 7: *out = d->os.scaledHeight; break;
        case 8: *out = int32_t(d->os.smooth); break;
        // 1 when a drop-file handler is set; a function of -1 means none.
        case 9: *out = d->handlers[CX_SLOT_ONDROPFILE].function != -1; break;
        case 11: *reinterpret_cast<double *>(t->data) = d->scaling ? d->scaleFactor : 1.0; break;
        // Unknown tags leave their output untouched and are not counted.
        default: continue;
        }
        ++answered;
    }
    return answered;
}

extern "C" int IsListedDisplay(const void *display) {
    for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d))
        if (d == display) return 1;
    return 0;
}

extern "C" void *PluginAddDisplayListener(void *display, cxPluginFunc callback, void *userData) {
    auto *d = static_cast<cxDisplay *>(display);
    // The record is checked against the display list before it is read, so a pointer no longer
    // listed gives null.
    if (!d || !callback || !IsListedDisplay(d)) return nullptr;
    return AddDisplayListener(GetObjectID(&d->header), reinterpret_cast<cxDisplayListenerFunc>(callback), userData,
                              nullptr, 0);
}

extern "C" void PluginRemoveDisplayListener(void *listener) {
    RemoveDisplayListener(static_cast<cxDisplayListener *>(listener));
}

extern "C" void *PluginFindDisplay(const cxPluginObjectID *id) {
    if (!id) return nullptr;
    cxDisplay *d = nullptr;
    cxObjectID oid{};
    oid.number = id->number;
    oid.pointer = id->pointer;
    // FindDisplay returns 0 when the ID names a display.
    return FindDisplay(oid, &d) == 0 ? d : nullptr;
}

extern "C" void *PluginGetCurrentDisplay(void) { return GetCurrentDisplay(); }
