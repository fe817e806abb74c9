// The listeners of a display (listeners.h).
#include "display/listeners.h"

#include <cstdlib>

#include "display/display_record.h"
#include "display/window_size.h"
#include "engine/plugins/plugin_registry.h"

// A listener marked foreign, or one without a callback, is never called directly: its callback
// pointer goes to the plug-in stub and the result is 0. Any other listener gets itself, the
// message, the record and its own user data.
int CallListener(cxDisplayListener *l, int message, void *record) {
    if (l->foreign || !l->callback) {
        OsCallPluginStub(reinterpret_cast<cxPluginFunc>(l->callback));
        return 0;
    }
    return l->callback(l, message, record, l->userData);
}

extern "C" cxDisplayListener *AddDisplayListener(cxObjectID id, cxDisplayListenerFunc callback, void *userData,
                                                 const cxTagItem *tags, int foreign) {
    if (IsRecordingVideo()) return nullptr;
    cxDisplay *d = nullptr;
    // Refused with null for an id that names no display and for a display with doubleBuffer2 set,
    // before anything is allocated.
    if (FindDisplay(id, &d) || d->doubleBuffer2) return nullptr;
    auto *l = static_cast<cxDisplayListener *>(calloc(1, sizeof(cxDisplayListener)));
    if (!l) return nullptr;
    l->callback = callback;
    l->userData = userData;
    l->foreign = foreign != 0;
    l->display = d;
    // The tag list ends at a zero tag. Out tags write through data as an int32_t pointer and are
    // skipped when it is null. Tags 1 and 2 give the scaled size only while the window is scaled;
    // 6 and 7 always give the plain size. A repeated tag overwrites the earlier one.
    for (const cxTagItem *t = tags; t && t->tag; ++t) {
        auto *out = reinterpret_cast<int32_t *>(t->data);
        const bool scaled = IsDisplayWindowScaled(d);
        switch (t->tag) {
        case 1: if (out) *out = scaled ? d->os.scaledWidth : d->os.width; break;
        case 2: if (out) *out = scaled ? d->os.scaledHeight : d->os.height; break;
        case 3: l->tag3 = t->data; break;
        case 4: l->tag4 = t->data; break;
        case 5: l->wantsSource = t->data != 0; break;
        case 6: if (out) *out = d->os.width; break;
        case 7: if (out) *out = d->os.height; break;
        default: break;
        }
    }
    // Appended at the tail, so WalkListeners, which starts from the head, calls listeners in the
    // order they were added.
    cxDisplayListener **tail = &d->listeners;
    while (*tail) tail = &(*tail)->next;
    *tail = l;
    return l;
}

extern "C" cxDisplay *FindListenerDisplay(const cxDisplayListener *listener) {
    if (!listener) return nullptr;
    for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d))
        for (cxDisplayListener *l = d->listeners; l; l = l->next)
            if (l == listener) return d;
    return nullptr;
}

extern "C" void RemoveDisplayListener(cxDisplayListener *listener) {
    cxDisplay *d = FindListenerDisplay(listener);
    if (!d) return;
    for (cxDisplayListener **p = &d->listeners; *p; p = &(*p)->next)
        if (*p == listener) {
            *p = listener->next;
            break;
        }
    // Left pointing at the freed listener, onlyListener would make WalkListeners skip every
    // remaining listener, since none would equal it.
    if (d->onlyListener == listener) d->onlyListener = nullptr;
    free(listener);
}

extern "C" void NotifyDisplayListeners(cxDisplay *d, int message, void *record) {
    if (!d->listeners) return;
    // Every listener gets the same record.
    WalkListeners(d, message, [&](cxDisplayListener *) { return record; });
}

extern "C" void FreeDisplayListeners(cxDisplay *d) {
    while (cxDisplayListener *l = d->listeners) {
        d->listeners = l->next;
        free(l);
    }
    // The marked listener was freed with the rest of the list.
    d->onlyListener = nullptr;
}
