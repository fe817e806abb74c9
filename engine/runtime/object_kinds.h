// Object kinds that plug-ins add to the built-in ones: a name gets the next
// free kind from CX_OBJ_FIRST_PLUGIN up, for the plug-in's own object list.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* The kind of name: a new one (61, 62, ...) the first time, the same one
   for the same name again (case-insensitive), so that a plug-in opened
   anew keeps its kind. Kinds are never reused during a run. 0 for a null
   or empty name, or when memory runs out. */
int RegisterObjectKind(const char *name);

#ifdef __cplusplus
}
#endif
