// The display list (an object list of kind 21 in creation order), its
// mutex, the current display and lookups.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/display_record.h"
#include "display/driver.h"
#include "display/options.h"
#include "errors/error_codes.h"
#include "errors/errors.h"
#include "engine/plugins/plugin_registry.h"

namespace {
// The registered object list holding every display of kind 21, with ERR_FINDDISPLAY as its lookup
// error.
cxObjectList g_displays = {CX_OBJECT_DISPLAY, ERR_FINDDISPLAY, nullptr, nullptr};
// Guards linking and unlinking. It is created only by InitDisplayRecords, and while it is null,
// locking does nothing.
cxOsMutex *g_listMutex = nullptr;
// Set by SetCurrentDisplayRecord and cleared when that display is unlinked or the records are
// freed.
cxDisplay *g_current = nullptr;
int g_recordingVideo = 0;
}  // namespace

// A repeat call keeps the existing mutex. A failed creation returns ERR_SEMAPHORE before the list
// is registered.
extern "C" int InitDisplayRecords(void) {
    if (!g_listMutex) {
        g_listMutex = OsCreateMutex();
        if (!g_listMutex) return ERR_SEMAPHORE;
    }
    RegisterObjectList(&g_displays);
    return 0;
}

// Frees neither the display records nor their queues; it only unregisters the list, frees the
// mutex and forgets the current display.
extern "C" void FreeDisplayRecords(void) {
    UnregisterObjectList(&g_displays);
    if (g_listMutex) OsFreeMutex(g_listMutex);
    g_listMutex = nullptr;
    g_current = nullptr;
}

extern "C" void LockDisplayList(void) {
    if (g_listMutex) OsLockMutex(g_listMutex);
}
extern "C" void UnlockDisplayList(void) {
    if (g_listMutex) OsUnlockMutex(g_listMutex);
}
extern "C" cxObjectList *GetDisplayObjectList(void) { return &g_displays; }

// The source's refresh mutex is held so the whole-record copy never reads a queue pointer while
// another thread changes it. The copy's queue is then cleared, so only the original owns the queue
// nodes.
extern "C" void CopyDisplayRecord(cxDisplay *to, const cxDisplay *from) {
    if (to == from) return;
    cxOsMutex *m = from->refreshMutex;
    if (m) OsLockMutex(m);
    *to = *from;
    if (m) OsUnlockMutex(m);
    to->refreshQueue = nullptr;
}

// d's queue is read and put back under the same lock, so nodes other threads added after the copy
// was taken are not lost.
extern "C" void AssignDisplayRecord(cxDisplay *d, const cxDisplay *from) {
    if (d == from) return;
    // The mutex is the same in both: the records are copies of one display.
    cxOsMutex *m = d->refreshMutex;
    if (m) OsLockMutex(m);
    cxRefreshNode *queue = d->refreshQueue;
    *d = *from;
    d->refreshQueue = queue;
    if (m) OsUnlockMutex(m);
}

extern "C" cxDisplay *GetFirstDisplay(void) { return reinterpret_cast<cxDisplay *>(g_displays.first); }

extern "C" cxDisplay *GetNextDisplay(const cxDisplay *d) {
    // A null argument gives null, so a walk can end on it without a check.
    return d ? reinterpret_cast<cxDisplay *>(d->header.next) : nullptr;
}

// Kind and link are reset before adding, so a copied or reused record brings no stale link into
// the list.
extern "C" void LinkDisplay(cxDisplay *d) {
    d->header.kind = CX_OBJECT_DISPLAY;
    d->header.next = nullptr;
    LockDisplayList();
    AddObject(&g_displays, &d->header);
    UnlockDisplayList();
}

extern "C" void UnlinkDisplay(cxDisplay *d) {
    LockDisplayList();
    RemoveObject(&g_displays, &d->header);
    UnlockDisplayList();
    d->header.next = nullptr;
    // Forgetting the current display here keeps GetCurrentDisplay from returning an unlinked
    // record.
    if (g_current == d) g_current = nullptr;
}

extern "C" cxDisplay *GetCurrentDisplay(void) { return g_current; }
extern "C" void SetCurrentDisplayRecord(cxDisplay *d) { g_current = d; }

extern "C" int FindDisplay(cxObjectID id, cxDisplay **out) {
    cxObjectHeader *h = nullptr;
    // On failure FindObject's error is returned and *out is left unchanged.
    if (int err = FindObject(&g_displays, id, &h)) return err;
    *out = reinterpret_cast<cxDisplay *>(h);
    return 0;
}

extern "C" void *GetDisplayHandle(const cxDisplay *d) {
    if (!d) return nullptr;
    return DisplayDriver()->handle(d);
}

extern "C" cxDisplay *FindDisplayByHandle(const void *handle) {
    // A null handle returns null without walking, so displays that have no handle never match it.
    // Otherwise the first display whose driver handle matches is returned.
    if (!handle) return nullptr;
    for (cxDisplay *d = GetFirstDisplay(); d; d = GetNextDisplay(d))
        if (GetDisplayHandle(d) == handle) return d;
    return nullptr;
}

extern "C" int IsRecordingVideo(void) { return g_recordingVideo; }
// Any nonzero value is stored as 1.
extern "C" void SetRecordingVideo(int on) { g_recordingVideo = on != 0; }

// Returns a zero-filled record with defaults applied: every handler slot at -1 (none), closed
// state, windowed mode, 1.0 scales, and drawing aimed at the display itself. The caller links it.
extern "C" cxDisplay *NewDisplayRecord(void) {
    auto *d = static_cast<cxDisplay *>(calloc(1, sizeof(cxDisplay)));
    if (!d) return nullptr;
    d->header.kind = CX_OBJECT_DISPLAY;
    d->os.owner = d;
    d->os.width = CX_DISPLAY_DEFAULT_WIDTH;
    d->os.height = CX_DISPLAY_DEFAULT_HEIGHT;
    d->os.x = d->os.y = CX_POS_CENTER;
    d->os.state = CX_DISPLAY_CLOSED;
    snprintf(d->os.title, sizeof d->os.title, "%s", "Calyxtone");
    d->scaleX = d->scaleY = 1.0;
    d->scaleFactor = 1.0;
    d->xOnMonitor = d->yOnMonitor = 1;
    for (cxHandlerSlot &h : d->handlers) h = {-1, -1};
    d->mode = CX_MODE_WINDOWED;
    d->targetKind = CX_OBJECT_DISPLAY;
    d->fillStyle = 1;
    // A backfill picture sits in the middle unless placed.
    cxBackfillOptions backfill{};
    backfill.x = backfill.y = CX_POS_CENTER;
    memcpy(d->backfillOptions, &backfill, sizeof backfill);
    return d;
}

extern "C" void ResetTextCursor(cxDisplay *d) {
    memset(&d->textCursor, 0, sizeof d->textCursor);
    const int32_t width = d->picture ? d->pictureWidth : d->os.width;
    // The right margin is the last column. Example: a 640-wide picture gives 639, and os.width is
    // used while no picture exists.
    d->textCursor.rightMargin = width - 1;
}

extern "C" void SaveDisplayRenderState(cxDisplay *d, int mode, int32_t targetWidth) {
    cxSavedRenderState &s = d->savedRender;
    // Only the first save counts until RestoreDisplayRenderState clears the flag, so nested saves
    // keep the outermost state.
    if (s.saved) return;
    s.saved = 1;
    s.layersOn = d->layersOn;
    // Mode 1 keeps layers on; any other mode switches them off until the restore.
    if (mode != 1) d->layersOn = 0;
    s.cursorX = d->textCursor.cursorX;
    s.cursorY = d->textCursor.cursorY;
    s.leftMargin = d->textCursor.leftMargin;
    s.rightMargin = d->textCursor.rightMargin;
    // Example: a 320-wide target gives right margin 319 with the cursor at 0,0.
    d->textCursor.rightMargin = targetWidth - 1;
    d->textCursor.cursorX = d->textCursor.cursorY = d->textCursor.leftMargin = 0;
}

extern "C" void RestoreDisplayRenderState(cxDisplay *d) {
    cxSavedRenderState &s = d->savedRender;
    // Restores unconditionally, so calling it without a save copies back whatever the saved fields
    // hold.
    s.saved = 0;
    d->layersOn = s.layersOn;
    d->textCursor.cursorX = s.cursorX;
    d->textCursor.cursorY = s.cursorY;
    d->textCursor.leftMargin = s.leftMargin;
    d->textCursor.rightMargin = s.rightMargin;
}

extern "C" void SetDisplaySizeDetail(int32_t width, int32_t height) {
    char text[32];
    // Example: 800 and 600 give the detail "800x600".
    snprintf(text, sizeof text, "%dx%d", int(width), int(height));
    SetErrorDetail(text);
}

extern "C" void CopyDisplayTitle(char out[256], const char *title) {
    // The title may be any length; at most 255 bytes are copied.
    size_t n = strnlen(title, 255);
    // A cut inside a multi-byte sequence would hand the window system an
    // invalid name: back up to the sequence's first byte.
    if (title[n] != 0)
        while (n > 0 && (static_cast<unsigned char>(title[n]) & 0xC0) == 0x80) --n;
    memcpy(out, title, n);
    // The terminator lands at most at index 255, inside out's 256 bytes.
    out[n] = 0;
}
