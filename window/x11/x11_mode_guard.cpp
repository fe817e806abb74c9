#include "window/x11/x11_mode_guard.h"

#include <X11/Xlib.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "window/x11/x11_randr.h"

namespace {

// The protocol's request numbers the watchdog sends.
constexpr uint8_t kRRGetScreenResources = 8;
constexpr uint8_t kRRGetScreenResourcesCurrent = 25;
constexpr uint8_t kRRSetScreenSize = 7;
constexpr uint8_t kRRSetCrtcConfig = 21;
constexpr uint8_t kGetInputFocus = 43;

// A message to the watchdog: its length (4 bytes, not counted), the root
// window (4), RandR's major opcode (1), the request that reads the
// configuration's time stamp (1), the number of requests (2), then the
// requests in the connection's byte order (the machine's: Xlib opened it).
// The SetCrtcConfig requests leave their configuration time stamp to be
// filled in then.
constexpr size_t kHeader = 8;
constexpr size_t kMessageMax = 4000;

struct Guard {
    std::string server;
    Display *dpy = nullptr;  // the watchdog's connection, never used by the player after the fork
    int socket = -1;         // the player's end
    pid_t pid = 0;
    uint8_t major = 0, resourcesRequest = 0;
    Window root = 0;
};

std::vector<Guard> g_guards;

void Put16(std::vector<uint8_t> &b, uint16_t v) {
    const size_t at = b.size();
    b.resize(at + 2);
    memcpy(&b[at], &v, 2);
}
void Put32(std::vector<uint8_t> &b, uint32_t v) {
    const size_t at = b.size();
    b.resize(at + 4);
    memcpy(&b[at], &v, 4);
}

// ---- the watchdog (after the fork: async-signal-safe calls only) ----

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Waits for the descriptor until the deadline: true when it is ready.
bool WaitReady(int fd, short events, double deadline) {
    for (;;) {
        const double left = deadline - Now();
        if (left <= 0) return false;
        pollfd p = {fd, events, 0};
        const int n = poll(&p, 1, int(left * 1000) + 1);
        if (n > 0) return (p.revents & events) != 0 || !(p.revents & (POLLHUP | POLLERR | POLLNVAL));
        if (n < 0 && errno != EINTR) return false;
    }
}

// The connection's socket does not block (Xlib made it so).
bool WriteAll(int fd, const uint8_t *data, size_t size, double deadline) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitReady(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool ReadAll(int fd, uint8_t *data, size_t size, double deadline) {
    while (size > 0) {
        const ssize_t n = read(fd, data, size);
        if (n > 0) {
            data += n;
            size -= size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitReady(fd, POLLIN, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// The next reply or error: its 32-byte head (the rest of a reply is read
// and dropped); events in between are skipped. False on a dead connection
// or at the deadline.
bool NextAnswer(int fd, uint8_t head[32], double deadline) {
    for (;;) {
        if (!ReadAll(fd, head, 32, deadline)) return false;
        const uint8_t type = head[0] & 0x7F;
        uint32_t extra = 0;
        if (type == 1 || type == 35) memcpy(&extra, head + 4, 4);  // a reply, a generic event
        uint8_t sink[256];
        for (size_t left = size_t(extra) * 4; left > 0;) {
            const size_t part = left < sizeof sink ? left : sizeof sink;
            if (!ReadAll(fd, sink, part, deadline)) return false;
            left -= part;
        }
        if (type <= 1) return true;
    }
}

// Puts the modes back: reads the configuration's time stamp, fills it in,
// sends the requests and waits until the server has carried them out.
void Restore(int fd, uint8_t *message, size_t size) {
    if (size <= kHeader) return;
    const double deadline = Now() + 5.0;
    uint32_t root;
    memcpy(&root, message, 4);
    const uint8_t major = message[4], resources = message[5];
    uint16_t count;
    memcpy(&count, message + 6, 2);
    uint8_t ask[8] = {major, resources};
    const uint16_t askLength = 2;
    memcpy(ask + 2, &askLength, 2);
    memcpy(ask + 4, &root, 4);
    uint8_t head[32];
    if (!WriteAll(fd, ask, sizeof ask, deadline) || !NextAnswer(fd, head, deadline) || head[0] != 1) return;
    uint16_t sequence;
    memcpy(&sequence, head + 2, 2);
    uint8_t *requests = message + kHeader;
    const size_t requestBytes = size - kHeader;
    for (size_t at = 0; at + 4 <= requestBytes;) {
        uint16_t units;
        memcpy(&units, requests + at + 2, 2);
        if (units == 0 || at + size_t(units) * 4 > requestBytes) return;
        if (requests[at] == major && requests[at + 1] == kRRSetCrtcConfig && units >= 7)
            memcpy(requests + at + 12, head + 12, 4);  // the configuration's time stamp
        at += size_t(units) * 4;
    }
    uint8_t syncRequest[4] = {kGetInputFocus, 0};
    const uint16_t one = 1;
    memcpy(syncRequest + 2, &one, 2);
    if (!WriteAll(fd, requests, requestBytes, deadline) || !WriteAll(fd, syncRequest, 4, deadline)) return;
    const uint16_t last = uint16_t(sequence + count + 1);
    while (NextAnswer(fd, head, deadline)) {
        uint16_t s;
        memcpy(&s, head + 2, 2);
        if (s == last) return;
    }
}

// Closes the descriptors from first up to (not including) end; false when
// the kernel cannot.
bool CloseRange(unsigned first, unsigned end) {
    if (first < 3) first = 3;  // standard input and output stay
    if (first >= end) return true;
#ifdef SYS_close_range
    return syscall(SYS_close_range, first, end - 1, 0) == 0;
#else
    return false;
#endif
}

// Everything but the two descriptors goes, standard input and output
// become /dev/null (a test reading the player's output waits for its end
// of file), and signals are the defaults.
void BecomeWatchdog(int socket, int xfd) {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN)
            sigaction(sig, &dfl, nullptr);
    }
    struct sigaction ign = dfl;
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, nullptr);
    sigaction(SIGINT, &ign, nullptr);
    sigaction(SIGHUP, &ign, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd)
        if (fd != socket && fd != xfd && null >= 0 && null != fd) dup2(null, fd);
    const unsigned lo = unsigned(socket < xfd ? socket : xfd), hi = unsigned(socket < xfd ? xfd : socket);
    if (CloseRange(3, lo) && CloseRange(lo + 1, hi) && CloseRange(hi + 1, ~0u)) return;
    rlimit limit = {};
    const unsigned top =
        getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? unsigned(limit.rlim_cur) : 65536;
    for (unsigned fd = 3; fd < top; ++fd)
        if (fd != lo && fd != hi) close(int(fd));
}

[[noreturn]] void RunWatchdog(int socket, int xfd) {
    BecomeWatchdog(socket, xfd);
    static uint8_t message[kMessageMax + kHeader], incoming[2 * (kMessageMax + kHeader + 4)];
    size_t messageSize = 0, have = 0;
    for (;;) {
        // The server's end is watched without reading (its data is not ours
        // until the player is gone).
        pollfd p[2] = {{socket, POLLIN, 0}, {xfd, POLLRDHUP, 0}};
        const int n = poll(p, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            _exit(1);
        }
        if (p[1].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) _exit(0);  // the server went
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t got = read(socket, incoming + have, sizeof incoming - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the player's end closed
        have += size_t(got);
        for (;;) {
            uint32_t length;
            if (have < 4) break;
            memcpy(&length, incoming, 4);
            if (length > kMessageMax + kHeader) _exit(1);
            if (have < 4 + size_t(length)) break;
            memcpy(message, incoming + 4, length);
            messageSize = length;
            memmove(incoming, incoming + 4 + length, have - 4 - length);
            have -= 4 + length;
        }
    }
    Restore(xfd, message, messageSize);
    _exit(0);
}

// ---- the player's side ----

Guard *FindGuard(const char *server) {
    for (Guard &g : g_guards)
        if (g.server == server) return &g;
    return nullptr;
}

void CloseGuard(Guard &g) {
    if (g.socket >= 0) close(g.socket);
    g.socket = -1;
    // The watchdog is gone or told to go: its copy of the connection ends
    // with it.
    if (g.dpy) XCloseDisplay(g.dpy);
    g.dpy = nullptr;
    g.pid = 0;
}

bool StartGuard(cxOsXConnection *c, Guard &g) {
    const CxRandrApi *api = CxRandr();
    int major = 0, event = 0, error = 0, vMajor = 0, vMinor = 0;
    g.server = c->name;
    g.dpy = XOpenDisplay(c->name[0] ? c->name : nullptr);
    if (!g.dpy) return false;
    if (!XQueryExtension(g.dpy, "RANDR", &major, &event, &error) || !api || !api->QueryVersion ||
        !api->QueryVersion(g.dpy, &vMajor, &vMinor)) {
        CloseGuard(g);
        return false;
    }
    g.major = uint8_t(major);
    g.resourcesRequest = (vMajor > 1 || vMinor >= 3) ? kRRGetScreenResourcesCurrent : kRRGetScreenResources;
    g.root = RootWindow(g.dpy, DefaultScreen(g.dpy));
    XSync(g.dpy, False);
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        CloseGuard(g);
        return false;
    }
    const int xfd = ConnectionNumber(g.dpy);
    const pid_t child = fork();
    if (child == 0) {
        // A session of its own, then once more so that nobody has to wait
        // for it: init takes it.
        setsid();
        const pid_t watchdog = fork();
        if (watchdog == 0) {
            close(ends[0]);
            RunWatchdog(ends[1], xfd);
        }
        const int32_t id = watchdog;
        const bool told = watchdog > 0 && write(ends[1], &id, sizeof id) == ssize_t(sizeof id);
        _exit(told ? 0 : 1);
    }
    close(ends[1]);
    g.socket = ends[0];
    int status = 0;
    if (child > 0)
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    int32_t id = 0;
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        recv(g.socket, &id, sizeof id, MSG_WAITALL) != ssize_t(sizeof id)) {
        CloseGuard(g);
        return false;
    }
    g.pid = id;
    return true;
}

bool Send(Guard &g, const std::vector<uint8_t> &body) {
    std::vector<uint8_t> m;
    Put32(m, uint32_t(body.size()));
    m.insert(m.end(), body.begin(), body.end());
    for (size_t at = 0; at < m.size();) {
        const ssize_t n = send(g.socket, m.data() + at, m.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

std::vector<uint8_t> Encode(const Guard &g, const cxOsModeRestore *restores, int count) {
    std::vector<uint8_t> b;
    if (count <= 0) return b;
    Put32(b, uint32_t(g.root));
    b.push_back(g.major);
    b.push_back(g.resourcesRequest);
    uint16_t requests = 0;
    Put16(b, 0);
    for (int i = 0; i < count; ++i) {
        const cxOsModeRestore &r = restores[i];
        b.push_back(g.major);
        b.push_back(kRRSetCrtcConfig);
        Put16(b, uint16_t(7 + r.outputCount));
        Put32(b, r.crtc);
        Put32(b, 0);  // CurrentTime
        Put32(b, 0);  // the configuration's time stamp, filled in by the watchdog
        Put16(b, uint16_t(int16_t(r.x)));
        Put16(b, uint16_t(int16_t(r.y)));
        Put32(b, r.mode);
        Put16(b, uint16_t(r.rotation));
        Put16(b, 0);
        for (int o = 0; o < r.outputCount; ++o) Put32(b, r.outputs[o]);
        ++requests;
    }
    // The screen shrinks back once every CRTC is back inside it.
    for (int i = 0; i < count; ++i) {
        const cxOsModeRestore &r = restores[i];
        if (r.screenWidth <= 0 || r.screenHeight <= 0) continue;
        b.push_back(g.major);
        b.push_back(kRRSetScreenSize);
        Put16(b, 5);
        Put32(b, uint32_t(g.root));
        Put16(b, uint16_t(r.screenWidth));
        Put16(b, uint16_t(r.screenHeight));
        Put32(b, uint32_t(r.screenMmWidth));
        Put32(b, uint32_t(r.screenMmHeight));
        ++requests;
    }
    memcpy(&b[6], &requests, 2);
    return b;
}

}  // namespace

extern "C" int OsGuardDisplayModes(cxOsXConnection *c, const cxOsModeRestore *restores, int count) {
    if (!c) return -1;
    for (int i = 0; i < count; ++i)
        if (restores[i].outputCount < 0 || restores[i].outputCount > CX_MODE_RESTORE_OUTPUTS) return -1;
    try {
        // A watchdog that died is replaced once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Guard *g = FindGuard(c->name);
            if (!g && count <= 0) return 0;  // nothing to guard, nobody to tell
            if (!g) {
                Guard fresh;
                if (!StartGuard(c, fresh)) return -1;
                g_guards.push_back(fresh);
                g = &g_guards.back();
            }
            const std::vector<uint8_t> body = Encode(*g, restores, count);
            if (body.size() > kMessageMax + kHeader) return -1;
            if (Send(*g, body)) return 0;
            CloseGuard(*g);
            g_guards.erase(g_guards.begin() + (g - g_guards.data()));
            if (count <= 0) return 0;
        }
        return -1;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

extern "C" void OsReleaseModeGuards(void) {
    for (Guard &g : g_guards) {
        Send(g, {});
        CloseGuard(g);
    }
    g_guards.clear();
    g_guards.shrink_to_fit();
}

extern "C" int OsModeGuardProcessForTests(const cxOsXConnection *c) {
    for (const Guard &g : g_guards)
        if (c && g.server == c->name) return int(g.pid);
    return 0;
}
