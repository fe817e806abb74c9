// The relay of a display adapter's wait. An adapter whose WaitEvents
// sleeps on an event source of its own never sees the player's wake-up
// pipe, its X connections or the sockets a script listens on; while it
// sleeps, a relay thread watches them in its place and turns the adapter's
// loop (OsCallForceEventLoopHook) when one is ready. Wake-ups from code
// that can call the hook itself do not need it; a signal handler, and a
// socket nobody writes a wake-up for, do.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Before the adapter's wait, on the main thread: the relay starts watching
   what OsWaitEvents would. 0 when something is ready already (the caller
   then does not wait), else 1; OsEndWaitRelay must follow a 1. The relay
   reads the wake-up messages it sees: with an adapter nobody else does. */
int OsBeginWaitRelay(void);
/* After the adapter's wait: the relay stops watching; on return it calls
   no hook any more. */
void OsEndWaitRelay(void);
/* Ends the relay thread (platform shut-down). */
void OsStopWaitRelay(void);

#ifdef __cplusplus
}
#endif
