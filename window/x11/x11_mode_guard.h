// The watchdog of switched screen modes: a small process of its own for
// each X server whose mode the player switched, which puts the modes back
// when the player ends without doing so itself (a fatal signal, SIGKILL of
// the player, an exit() the clean-up never saw).
//
// It is made with fork() when the first mode of a server is switched and
// gets the player's end as the end of a socket: the player hands it, after
// every switch and every restore, the requests that put back what is still
// switched. It holds a connection to the server of its own, opened by the
// player before the fork, and writes those requests on it as raw protocol
// (after the fork it calls only what is safe in a child of a threaded
// process: no Xlib, no allocation). It runs in a session of its own, so
// that the terminal's signals and a kill of the player's process group
// leave it; only a kill of the watchdog itself together with the player
// leaves the mode behind.
#pragma once

#include <stdint.h>

#include "window/x11/x11_connection.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What puts one CRTC back: its mode, place, rotation and outputs, and the
   screen's size when switching it made the screen grow (0: the screen
   keeps its size). */
#define CX_MODE_RESTORE_OUTPUTS 16
typedef struct cxOsModeRestore {
    uint32_t crtc;
    int32_t x, y;
    uint32_t mode;
    uint32_t rotation;
    uint32_t outputs[CX_MODE_RESTORE_OUTPUTS];
    int32_t outputCount;
    int32_t screenWidth, screenHeight, screenMmWidth, screenMmHeight;
} cxOsModeRestore;

/* Hands the watchdog of the connection's server what it is to put back
   (count 0: nothing), starting it on first need. 0, or -1 when no
   watchdog can be had: a mode must then not be switched. */
int OsGuardDisplayModes(cxOsXConnection *c, const cxOsModeRestore *restores, int count);
/* Everything is put back: every watchdog is told so and goes. */
void OsReleaseModeGuards(void);
/* Tests: the process id of the connection's server's watchdog, or 0. */
int OsModeGuardProcessForTests(const cxOsXConnection *c);

#ifdef __cplusplus
}
#endif
