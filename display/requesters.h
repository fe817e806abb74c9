// The requester wrappers: message boxes with buttons, file, path, string,
// list, font and colour choosers. A requester adapter plug-in with the
// matching flag answers them; otherwise the platform does (terminal prompts
// on standard input while no dialog toolkit is available). Which side
// answers each kind is settled when the adapter registers.
#pragma once

#include <stdint.h>

#include "display/display.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Requester adapter flags: CX_REQ_* of the plug-in interface. */

struct cxPlugin;
/* The kinds the requester adapter offers (its flags) from then on go to
   it, the others to the platform; null: all to the platform. The
   display's installer registers it with the plug-in registry. */
void UseRequesterAdapter(struct cxPlugin *adapter);

typedef struct cxFileRequestResult {
    char *path;     /* the folder part, malloc'd */
    char *files;    /* one name, or several each ended by a NUL and the list by an empty name */
    int count;
    int success;
} cxFileRequestResult;

typedef struct cxFontRequestResult {
    char name[256];
    int32_t size, weight, slant;
    int32_t style[4];
    int32_t extra;
} cxFontRequestResult;

/* buttons: choices separated by "|"; *result the chosen button as the
   system numbers them (the last one 0). */
int RunSystemRequester(lua_State *L, cxDisplay *d, const char *title, const char *body, const char *buttons, int icon,
                       intptr_t tagValue, int *result);
int RunFileRequester(lua_State *L, cxDisplay *d, const char *title, const char *pattern, const char *path,
                     const char *file, uint32_t flags, int mode, cxFileRequestResult *result);
void FreeFileRequestResult(cxFileRequestResult *result);
/* *out malloc'd, null when cancelled. */
int RunPathRequester(lua_State *L, cxDisplay *d, const char *title, const char *path, uint32_t flags, char **out);
int RunStringRequester(lua_State *L, cxDisplay *d, const char *title, const char *body, const char *text,
                       uint32_t flags, intptr_t further, char **out);
/* entries NUL-separated, ended by an empty entry; *index -1 when cancelled. */
int RunListRequester(lua_State *L, cxDisplay *d, const char *title, const char *body, const char *entries,
                     int preselected, uint32_t flags, int *index);
int RunFontRequester(lua_State *L, cxDisplay *d, const char *title, const char *font, uint32_t flags,
                     cxFontRequestResult *out);
int RunColorRequester(lua_State *L, cxDisplay *d, const char *title, int32_t colour, int32_t *out);

/* The player's error report as a requester: through a requester adapter
   that shows system requesters; without one, a GTK message box only when
   the player may show dialogs of its own (PlayerDialogsAllowed,
   display/own_requesters.h), since a run nobody watches must never wait on
   a dialog. 0, or the adapter's error. The errors layer's requester hook. */
int ShowErrorRequester(lua_State *L, const char *title, const char *body, int flags);

/* The icon of an error message. */
#define CX_REQICON_ERROR 3

/* The kind word an adapter's SystemRequest gets for a button text and an
   icon. */
uint32_t SystemRequesterKind(const char *buttons, int icon);
/* Parses a font requester's answer into out. */
void ParseFontAnswer(const char *answer, uint32_t style, cxFontRequestResult *out);

#ifdef __cplusplus
}
#endif
