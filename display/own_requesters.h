// The dialogs the player shows of its own accord, not because a script
// asked: the applet requester of a run started without an applet, and the
// error report's message box. One rule says when someone is there to answer
// them: a run started from a desktop (a launcher, a file manager) has no
// terminal, so neither its missing applet nor its error would reach anyone
// otherwise, while a run nobody watches (tests, CI under a virtual X
// server, a service) must never wait on a dialog.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Set to anything but "" or "0", this environment variable marks a run
   that nobody watches: the player then shows no dialog of its own. */
#define CX_UNATTENDED_VARIABLE "CX_UNATTENDED"

/* 1 when the run is marked unattended (CX_UNATTENDED): every requester the
   player shows itself, for the script, for a plug-in or for its own sake,
   then answers as cancelled at once; a requester adapter still answers the
   kinds it offers. */
int RunIsUnattended(void);

/* 1 when the player may show its own dialogs: the run is not marked
   unattended and the GTK dialogs open on a reachable X server (the one
   XSERVER names, else $DISPLAY). Whether standard input or output is a
   terminal does not matter: someone at a terminal sees the dialog as well
   as someone at a desktop. */
int PlayerDialogsAllowed(void);

/* The applet requester: a file requester titled "Choose an applet". 0 with
   the chosen file's full name in path (size bytes with the NUL);
   ERR_USERABORT when it was cancelled; ERR_NAMETOOLONG (the name as the
   error detail) when the name does not fit; ERR_MEM. Callers ask PlayerDialogsAllowed first. */
int RequestAppletFile(char *path, size_t size);

#ifdef __cplusplus
}
#endif
