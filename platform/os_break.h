// The break a stop signal brings (SIGINT, SIGTERM, SIGHUP), as the waits
// outside the event pump see it: a requester or a terminal prompt blocks
// where the pump cannot turn, so it watches this notice and ends, and the
// run ends as the user asked.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the notice's pipe once (before the signal handler is installed:
   the handler cannot make it). 0, or ERR_PIPE when pipe() fails; the flag
   works without the pipe, but waits cannot be woken then. */
int OsOpenBreakNotice(void);
/* Notes the break: async-signal-safe, for the signal handler. */
void OsNoteBreak(void);
/* 1 once a break was noted. Any thread. */
int OsBreakNoted(void);
/* A descriptor that is readable from the moment a break is noted (and
   stays so), for a poll() beside others; -1 without the pipe. */
int OsBreakDescriptor(void);
/* Tests: forgets a noted break. */
void OsForgetBreakForTests(void);

#ifdef __cplusplus
}
#endif
