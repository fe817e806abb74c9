// A display of the test's own in front of a real X server: it passes the
// bytes of its clients both ways until StopReading, after which it reads
// nothing more from the client, as a server in the instant it dies. The
// client's socket then accepts no write (EPIPE, SIGPIPE unless ignored)
// while poll() still calls it writable, the race a client meets when its
// server dies between its poll() and its write().
//
// The display number is one no X server uses, held by its lock file as X
// servers hold theirs; its socket is the abstract one that X clients on
// Linux try first.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace cxe2e {

class XProxy {
public:
    // server: the real server's display (":N").
    explicit XProxy(const std::string &server) : server_(server) {
        if (pipe(wake_) != 0) return;
        for (int n = 600; n < 700 && listen_ < 0; ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
            if (fd < 0) continue;
            const std::string pid = std::to_string(getpid()) + "\n";
            (void)!write(fd, pid.data(), pid.size());
            close(fd);
            const int s = Listen("/tmp/.X11-unix/X" + std::to_string(n));
            if (s < 0) {
                unlink(lock.c_str());
                continue;
            }
            listen_ = s;
            lock_ = lock;
            display_ = ":" + std::to_string(n);
        }
        if (listen_ >= 0) relay_ = std::thread([this] { Relay(); });
    }
    ~XProxy() {
        if (wake_[1] >= 0) (void)!write(wake_[1], "q", 1);
        if (relay_.joinable()) relay_.join();
        for (const Link &l : links_) {
            close(l.client);
            close(l.upstream);
        }
        for (int fd : {listen_, wake_[0], wake_[1]})
            if (fd >= 0) close(fd);
        if (!lock_.empty()) unlink(lock_.c_str());
    }
    XProxy(const XProxy &) = delete;
    XProxy &operator=(const XProxy &) = delete;

    // ":N" for DISPLAY, or empty when no display could be had.
    const std::string &display() const { return display_; }
    // From here on nothing more is read from the client.
    void StopReading() {
        if (wake_[1] >= 0) (void)!write(wake_[1], "s", 1);
    }

private:
    static sockaddr_un Address(const std::string &path, bool abstract, socklen_t *length) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const size_t at = abstract ? 1 : 0;
        memcpy(a.sun_path + at, path.data(), path.size());
        *length = socklen_t(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
        return a;
    }
    static int Listen(const std::string &path) {
        const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length;
        const sockaddr_un a = Address(path, true, &length);
        if (s < 0 || bind(s, reinterpret_cast<const sockaddr *>(&a), length) != 0 || listen(s, 1) != 0) {
            if (s >= 0) close(s);
            return -1;
        }
        return s;
    }
    int ConnectUpstream() const {
        const std::string path = "/tmp/.X11-unix/X" + server_.substr(1);
        for (bool abstract : {true, false}) {
            const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            socklen_t length;
            const sockaddr_un a = Address(path, abstract, &length);
            if (s >= 0 && connect(s, reinterpret_cast<const sockaddr *>(&a), length) == 0) return s;
            if (s >= 0) close(s);
        }
        return -1;
    }
    static bool Pass(int from, int to) {
        char buffer[65536];
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n <= 0) return false;
        for (ssize_t done = 0; done < n;) {
            // The client may be gone: no SIGPIPE for the test.
            const ssize_t w = send(to, buffer + done, size_t(n - done), MSG_NOSIGNAL);
            if (w <= 0) return false;
            done += w;
        }
        return true;
    }
    // The sockets stay open until the proxy goes: after StopReading a client
    // sees no end of its connection, only writes that fail.
    void Relay() {
        bool reading = true;
        for (;;) {
            std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            for (const Link &l : links_) {
                fds.push_back({reading && l.open ? l.client : -1, POLLIN, 0});
                fds.push_back({l.open ? l.upstream : -1, POLLIN, 0});
            }
            if (poll(fds.data(), nfds_t(fds.size()), -1) < 0) continue;
            if (fds[0].revents) {
                char c = 0;
                (void)!read(wake_[0], &c, 1);
                if (c == 'q') return;
                for (const Link &l : links_) shutdown(l.client, SHUT_RD);
                reading = false;
            }
            for (size_t i = 0; i < links_.size(); ++i) {
                Link &l = links_[i];
                if (fds[2 + 2 * i].revents && !Pass(l.client, l.upstream)) l.open = false;
                if (fds[3 + 2 * i].revents && !Pass(l.upstream, l.client)) l.open = false;
            }
            if (fds[1].revents) {
                const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) continue;
                const int upstream = ConnectUpstream();
                if (upstream < 0) {
                    close(client);
                    continue;
                }
                if (!reading) shutdown(client, SHUT_RD);
                links_.push_back({client, upstream, true});
            }
        }
    }

    struct Link {
        int client, upstream;
        bool open;
    };
    std::string server_, display_, lock_;
    int listen_ = -1;
    std::vector<Link> links_;  // the relay thread's
    int wake_[2] = {-1, -1};
    std::thread relay_;
};

}  // namespace cxe2e
