/*
 * Wraps a pointer image made by the display driver current at creation, keeping that driver with
 * it. The same driver frees the image, and SetDisplayPointer ignores the pointer once another
 * driver is current.
 */
#include "display/pointer.h"

#include <new>

#include "display/backend.h"
#include "display/driver.h"
#include "errors/error_codes.h"

struct cxDisplayPointer {
    const cxDisplayDriver *driver;
    void *handle;
};

extern "C" int CreateDisplayPointer(const uint32_t *argb, int32_t width, int32_t height, int32_t hotX, int32_t hotY,
                                    cxDisplayPointer **out) {
    *out = nullptr;
    // The hot spot must lie inside the image: a 32 x 32 image allows hotX and hotY from 0 to 31.
    if (!argb || width < 1 || height < 1 || width > CX_DISPLAY_POINTER_MAX_SIDE ||
        height > CX_DISPLAY_POINTER_MAX_SIDE || hotX < 0 || hotY < 0 || hotX >= width || hotY >= height)
        return ERR_POINTERIMG;
    auto *p = new (std::nothrow) cxDisplayPointer{DisplayDriver(), nullptr};
    if (!p) return ERR_MEM;
    p->handle = p->driver->createPointer(argb, width, height, hotX, hotY);
    // When the driver cannot make the pointer, the wrapper is deleted and nothing is handed out.
    if (!p->handle) {
        delete p;
        return ERR_POINTERIMG;
    }
    *out = p;
    return 0;
}

extern "C" void FreeDisplayPointer(cxDisplayPointer *p) {
    if (!p) return;
    p->driver->freePointer(p->handle);
    delete p;
}

extern "C" void SetDisplayPointer(cxDisplay *d, cxDisplayPointer *p, uint32_t flags) {
    const cxDisplayDriver *driver = DisplayDriver();
    // Does nothing when the driver has no window handle for the display.
    if ((p && p->driver != driver) || !driver->handle(d)) return;
    driver->setPointer(d, p ? p->handle : nullptr, flags);
    ShowDisplayPointer(d, 1);
}
