#include "platform/os_break.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "errors/error_codes.h"

namespace {

// Lock-free atomics only: the signal handler writes them.
std::atomic<int> g_noted{0};
std::atomic<int> g_readEnd{-1};
std::atomic<int> g_writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

extern "C" int OsOpenBreakNotice(void) {
    if (g_readEnd.load() >= 0) return 0;
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return ERR_PIPE;
    g_readEnd.store(fds[0]);
    g_writeEnd.store(fds[1]);
    // A break noted before the pipe existed still wakes its readers.
    if (g_noted.load()) OsNoteBreak();
    return 0;
}

extern "C" void OsNoteBreak(void) {
    g_noted.store(1);
    const int fd = g_writeEnd.load();
    // One byte is enough: nobody reads it, so the read end stays readable.
    // A full pipe (breaks noted many times) is readable already.
    if (fd >= 0) {
        const char byte = 1;
        (void)!write(fd, &byte, 1);
    }
}

extern "C" int OsBreakNoted(void) { return g_noted.load(); }

extern "C" int OsBreakDescriptor(void) { return g_readEnd.load(); }

extern "C" void OsForgetBreakForTests(void) {
    g_noted.store(0);
    const int fd = g_readEnd.load();
    char buffer[64];
    if (fd >= 0)
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
}
