// The clipboard (the CLIPBOARD selection of the X server): reading its text,
// and the selection events the event pump passes on.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lua_State lua_State;
struct cxOsXConnection;
union _XEvent;

/* What the clipboard holds. */
enum { CX_CLIPBOARD_OTHER = 0, CX_CLIPBOARD_TEXT = 1, CX_CLIPBOARD_IMAGE = 2 };

/* Reads the clipboard's text through the window of the active display (or
   of the first display with a window): as UTF-8, Latin-1 or the server's
   own text, in one piece or in increments. *text gets it as NUL-terminated
   UTF-8 (malloc'd, freed with free()) and *kind CX_CLIPBOARD_TEXT; an empty
   clipboard or one without text gives 0, a null text and
   CX_CLIPBOARD_OTHER. A read is bounded whatever the owner does: it waits
   at most OsClipboardSilenceMs (5 s) for each answer or piece that brings
   data and 30 s for all of them, and reads at most 16 MiB (the text is
   then their first part: reading stops there, and the owner is asked for
   nothing more). A stop signal (SIGTERM, SIGINT, SIGHUP) ends the wait at
   once. Errors: ERR_CLIPOPEN when no display has a window, ERR_CLIPREAD
   when the owner is silent, too slow or answers wrongly, ERR_USERABORT
   after a stop signal, ERR_MEM. Other X events stay queued for the pump;
   the owner's notices of the read are taken off the queue. */
int OsReadClipboard(lua_State *L, char **text, int *kind);

/* How long a read waits for the owner's next answer, in milliseconds. */
int OsClipboardSilenceMs(void);

/* The event pump's share: serves a request (refused: the player owns no
   selection) or a loss of ownership and returns 1; 0 for any other event,
   late answers and notices of a read that ended among them (they are
   neither read nor answered). */
int OsHandleSelectionEvent(struct cxOsXConnection *c, union _XEvent *ev);

#ifdef __cplusplus
}
#endif
