// The reading end of a named pipe, read in a thread of its own while the
// code under test writes: everything that comes through until the last
// writer closes it. The pipe is opened for reading before any writer comes,
// so a writer's open never waits, and the reader waits for the first
// writer's data (or close) before it takes an end of data for the end.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace cxtest {

class PipeReader {
public:
    explicit PipeReader(const std::string &path) : path_(path) {
        fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return;
        thread_ = std::thread([this] {
            // Until a writer came, poll waits (no hang-up is reported yet);
            // a read would answer the end at once.
            pollfd p{fd_, POLLIN, 0};
            while (poll(&p, 1, -1) < 0 && errno == EINTR) {
            }
            fcntl(fd_, F_SETFL, 0);
            char buffer[4096];
            for (;;) {
                const ssize_t n = read(fd_, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                got_.append(buffer, static_cast<size_t>(n));
            }
        });
    }
    ~PipeReader() { Finish(); }
    PipeReader(const PipeReader &) = delete;
    PipeReader &operator=(const PipeReader &) = delete;

    bool opened() const { return fd_ >= 0; }

    // What came through, once the writers closed the pipe. A writer that
    // never came is stood in for by one that opens and closes at once.
    const std::string &Finish() {
        if (thread_.joinable()) {
            const int writer = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) close(writer);
            thread_.join();
        }
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return got_;
    }

private:
    std::string path_;
    int fd_ = -1;
    std::string got_;
    std::thread thread_;
};

}  // namespace cxtest
