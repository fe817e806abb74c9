// The clipboard owner (cx_clipboard_owner) as a child process of a test: it
// is started with a mode and a text, what it says is read as it comes, and
// it is ended with SIGTERM. A cross build's owner runs under the build's
// emulator, as every program of the build that a test starts.
#pragma once

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace cxtest {

class ClipboardOwnerProcess {
public:
    // emulator: "" or the program that runs the build's programs
    // (CX_TEST_EMULATOR).
    ClipboardOwnerProcess(const char *emulator, const char *program, const std::string &mode,
                          const std::string &text) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            if (*emulator)
                execlp(emulator, emulator, program, mode.c_str(), text.c_str(), static_cast<char *>(nullptr));
            else
                execl(program, program, mode.c_str(), text.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
        if (pid_ < 0) return;
        // It says so once it owns the clipboard (or ends).
        owning_ = WaitFor("OWNING\n", std::chrono::seconds(60));
    }
    ~ClipboardOwnerProcess() { Stop(); }
    ClipboardOwnerProcess(const ClipboardOwnerProcess &) = delete;
    ClipboardOwnerProcess &operator=(const ClipboardOwnerProcess &) = delete;

    bool owning() const { return owning_; }

    // Whether it said `text` within the watchdog.
    bool WaitFor(const std::string &text, std::chrono::steady_clock::duration watchdog) {
        const auto until = std::chrono::steady_clock::now() + watchdog;
        while (said_.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (out_ < 0 || left.count() <= 0) return false;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) continue;
            char buffer[256];
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) {
                close(out_);
                out_ = -1;
            } else {
                said_.append(buffer, size_t(n));
            }
        }
        return true;
    }

    // Ends it; the bytes of text it wrote ("SENT n"), or -1 when it did not
    // say.
    long long Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // All it says, up to its end.
            WaitFor(std::string(1, '\0'), std::chrono::seconds(30));
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (out_ >= 0) close(out_);
        out_ = -1;
        const size_t at = said_.find("SENT ");
        return at == std::string::npos ? -1 : atoll(said_.c_str() + at + 5);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string said_;
    bool owning_ = false;
};

}  // namespace cxtest
