#include "platform/os_stop_deferral.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

constexpr int kStops[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCount = sizeof kStops / sizeof kStops[0];

std::mutex g_lock;
int g_depth = 0;
struct sigaction g_saved[kCount];
bool g_replaced[kCount];
// Lock-free: the handler counts into them.
std::atomic<int> g_noted[kCount];
static_assert(std::atomic<int>::is_always_lock_free);

void NoteStop(int sig) {
    for (int i = 0; i < kCount; i++)
        if (kStops[i] == sig) g_noted[i].fetch_add(1);
}

// A signal noted n times, sent again. Where this thread does not block it,
// it is raised here, so that a default end comes before the caller goes on
// (a second one, as a user who insists sent it, reaches a handler that
// counts); where this thread blocks it, the process gets it once and one
// of its threads that does not block it takes it.
void SendAgain(int sig, int times) {
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    if (sigismember(&blocked, sig)) {
        kill(getpid(), sig);
        return;
    }
    for (int i = 0; i < std::min(times, 2); i++) raise(sig);
}

}  // namespace

extern "C" void OsDeferStops(void) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_depth++ > 0) return;
    for (int i = 0; i < kCount; i++) {
        g_noted[i].store(0);
        g_replaced[i] = false;
        struct sigaction now;
        if (sigaction(kStops[i], nullptr, &now) != 0) continue;
        if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) continue;
        struct sigaction note = {};
        note.sa_handler = NoteStop;
        sigemptyset(&note.sa_mask);
        for (int stop : kStops) sigaddset(&note.sa_mask, stop);
        // The copy's reads and writes go on where they were.
        note.sa_flags = SA_RESTART;
        g_replaced[i] = sigaction(kStops[i], &note, &g_saved[i]) == 0;
    }
}

extern "C" void OsResumeStops(void) {
    int noted[kCount] = {};
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_depth == 0 || --g_depth > 0) return;
        for (int i = 0; i < kCount; i++) {
            if (g_replaced[i]) sigaction(kStops[i], &g_saved[i], nullptr);
            g_replaced[i] = false;
            noted[i] = g_noted[i].exchange(0);
        }
    }
    for (int i = 0; i < kCount; i++)
        if (noted[i] > 0) SendAgain(kStops[i], noted[i]);
}
