// Work a stop signal must not cut short: a copy over a file where it is.
// While stops are deferred, SIGINT, SIGTERM and SIGHUP are only noted;
// when the last deferral ends, each noted signal is sent again and meets
// whatever handles it then (the player's break, or the end of the process
// that a signal without a handler brings). A signal the process ignores
// stays ignored. SIGKILL cannot be deferred: what it cuts short is left
// for the journal (platform/os_replace.h).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Any thread; deferrals nest and may overlap between threads. */
void OsDeferStops(void);
void OsResumeStops(void);

#ifdef __cplusplus
}

// Stops deferred for the life of the object.
class cxOsStopsDeferred {
public:
    cxOsStopsDeferred() { OsDeferStops(); }
    ~cxOsStopsDeferred() { OsResumeStops(); }
    cxOsStopsDeferred(const cxOsStopsDeferred &) = delete;
    cxOsStopsDeferred &operator=(const cxOsStopsDeferred &) = delete;
};
#endif
