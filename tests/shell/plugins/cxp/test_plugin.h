/* What the test plug-ins have in common, written once. Plain C on the
   public headers alone: a plug-in includes it after
   include/calyxtone/cxplugin.h (and cxadapterdisplay.h when it is a display
   adapter). One built with only include/ on its include path, as an author
   builds it, names it by its path relative to the plug-in's source. */
#ifndef CX_TESTS_TEST_PLUGIN_H
#define CX_TESTS_TEST_PLUGIN_H

/* A library: the commands under the base table, no constants, nothing to
   set up or free. */
#define TEST_PLUGIN_LIBRARY(base, commands)                                         \
    CX_PLUGIN_EXPORT const char *GetBaseTable(void) { return base; }                \
    CX_PLUGIN_EXPORT const cxPluginCommand *GetCommands(void) { return commands; }  \
    CX_PLUGIN_EXPORT const cxPluginConstant *GetConstants(void) { return 0; }       \
    CX_PLUGIN_EXPORT int InitLibrary(lua_State *L) {                                \
        (void)L;                                                                    \
        return 0;                                                                   \
    }                                                                               \
    CX_PLUGIN_EXPORT void FreeLibrary(lua_State *L) { (void)L; }

/* A requester adapter for system requesters only: the other slots must be
   there, but the player never asks them. */
#define TEST_PLUGIN_SYSTEM_REQUESTS_ONLY                                                                           \
    CX_PLUGIN_EXPORT const char *FileRequest(void *window, const char *title, const cxTagItem *tags) {             \
        (void)window, (void)title, (void)tags;                                                                     \
        return 0;                                                                                                  \
    }                                                                                                              \
    CX_PLUGIN_EXPORT const char *PathRequest(void *window, const char *title, const cxTagItem *tags) {             \
        (void)window, (void)title, (void)tags;                                                                     \
        return 0;                                                                                                  \
    }                                                                                                              \
    CX_PLUGIN_EXPORT const char *StringRequest(void *window, const char *title, const char *body,                  \
                                               const cxTagItem *tags) {                                            \
        (void)window, (void)title, (void)body, (void)tags;                                                         \
        return 0;                                                                                                  \
    }                                                                                                              \
    CX_PLUGIN_EXPORT int ListRequest(void *window, const char *title, const char *body, const char *entries,       \
                                     const cxTagItem *tags) {                                                      \
        (void)window, (void)title, (void)body, (void)entries, (void)tags;                                          \
        return -1;                                                                                                 \
    }                                                                                                              \
    CX_PLUGIN_EXPORT const char *FontRequest(void *window, const char *title, uint32_t *style,                     \
                                             const cxTagItem *tags) {                                              \
        (void)window, (void)title, (void)style, (void)tags;                                                        \
        return 0;                                                                                                  \
    }                                                                                                              \
    CX_PLUGIN_EXPORT int32_t ColorRequest(void *window, const char *title, const cxTagItem *tags) {                \
        (void)window, (void)title, (void)tags;                                                                     \
        return -1;                                                                                                 \
    }                                                                                                              \
    CX_PLUGIN_EXPORT void FreeRequest(int kind, const void *data) { (void)kind, (void)data; }

/* A display adapter without windows: every display is the plug-in's one
   window (a static int whose address stands for it), and the main chunk
   runs as soon as the player hands it over. entry(name) is called first in
   each; TEST_PLUGIN_NO_ENTRY does nothing. */
#define TEST_PLUGIN_NO_ENTRY(name) ((void)(name))
/* AdapterMainLoop runs the main chunk directly on the state it was given and returns the chunk's
   result, with no event loop of its own. OpenDisplay ignores its arguments and returns &window, so
   window must be an object with static storage whose address stays valid. entry receives the
   slot's name as a string literal. */
#define TEST_PLUGIN_ONE_WINDOW(window, entry)                                                              \
    CX_PLUGIN_EXPORT int AdapterMainLoop(lua_State *L, cxMainChunkFunc run, lua_State *state) {            \
        (void)L;                                                                                           \
        entry("AdapterMainLoop");                                                                          \
        return run(state);                                                                                 \
    }                                                                                                      \
    CX_PLUGIN_EXPORT void *OpenDisplay(const char *title, int32_t x, int32_t y, int32_t width, int32_t height, \
                                       uint32_t windowFlags, const cxTagItem *tags) {                      \
        (void)title, (void)x, (void)y, (void)width, (void)height, (void)windowFlags, (void)tags;           \
        entry("OpenDisplay");                                                                              \
        return &window;                                                                                    \
    }

/* The display adapter's slots that have nothing to do without windows, for
   X(name) to define (TEST_PLUGIN_NOTHING, or a variant that also does
   something on entry). Cls, SetDisplayAttributes and the event loop's slots
   are not among them: the plug-ins differ there. */
#define TEST_PLUGIN_NOTHING(name) \
    CX_PLUGIN_EXPORT int name(void) { return 0; }
/* An X-macro: TEST_PLUGIN_WINDOWLESS_SLOTS(TEST_PLUGIN_NOTHING) defines each listed slot as an
   exported int function with no parameters that returns 0. A variant passed as X can add its own
   entry action while keeping the same list. */
#define TEST_PLUGIN_WINDOWLESS_SLOTS(X)                                                                   \
    X(Sleep)                                                                                              \
    X(VWait)                                                                                              \
    X(DetermineBorderSizes)                                                                               \
    X(CloseDisplay)                                                                                       \
    X(ChangeBufferSize)                                                                                   \
    X(ShowHideDisplay)                                                                                    \
    X(SizeMoveDisplay)                                                                                    \
    X(SetDisplayTitle)                                                                                    \
    X(ActivateDisplay)                                                                                    \
    X(CreatePointer)                                                                                      \
    X(FreePointer)                                                                                        \
    X(SetPointer)                                                                                         \
    X(ShowHidePointer)                                                                                    \
    X(MovePointer)                                                                                        \
    X(GetMousePos)                                                                                        \
    X(GetQualifiers)                                                                                      \
    X(BltBitMap)                                                                                          \
    X(RectFill)                                                                                           \
    X(WritePixel)                                                                                         \
    X(Line)                                                                                               \
    X(GetMonitorInfo)                                                                                     \
    X(FreeMonitorInfo)                                                                                    \
    X(GrabScreenPixels)                                                                                   \
    X(FreeGrabScreenPixels)                                                                               \
    X(BeginDoubleBuffer)                                                                                  \
    X(EndDoubleBuffer)                                                                                    \
    X(Flip)                                                                                               \
    X(AllocVideoBitMap)                                                                                   \
    X(FreeVideoBitMap)                                                                                    \
    X(ReadVideoPixels)                                                                                    \
    X(FreeVideoPixels)                                                                                    \
    X(DoVideoBitMapMethod)                                                                                \
    X(AllocBitMap)                                                                                        \
    X(FreeBitMap)                                                                                         \
    X(LockBitMap)                                                                                         \
    X(UnLockBitMap)                                                                                       \
    X(GetBitMapAttr)

#endif
