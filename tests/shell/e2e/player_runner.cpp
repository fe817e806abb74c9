/*
 * Runs the player, or the program the options name, in a child process and returns its captured
 * stdout, stderr, exit status or signal. RunPlayer builds argv and a filtered environment, forks,
 * wires the child's stdout and stderr to pipes and its stdin to an input pipe or /dev/null. It
 * then polls both pipes until both close or the deadline passes, calling onOutput once when
 * waitFor first appears in stdout, and finally reaps the child. BuildApplet and WriteApplet
 * assemble source text into an applet file, and ShowString and WaitEventsThenReturn return
 * assembly snippets to splice into such sources.
 */
#include "tests/shell/e2e/player_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tools/cxasm/asm_text.h"

extern char **environ;

namespace cxe2e {

const char *PlayerPath() { return CX_PLAYER_PATH; }

namespace {

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Any inherited CX_UNATTENDED is always dropped, so only the attended flag decides whether the
// child sees it.
std::vector<std::string> ChildEnvironment(bool withDisplay, bool attended) {
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        if (!withDisplay && strncmp(*e, "DISPLAY=", 8) == 0) continue;
        if (strncmp(*e, "CX_UNATTENDED=", 14) == 0) continue;
        env.emplace_back(*e);
    }
    // Nobody answers a test's dialogs: the player must not show its own.
    if (!attended) env.emplace_back("CX_UNATTENDED=1");
    return env;
}

}  // namespace

RunResult RunPlayer(const std::vector<std::string> &args, const RunOptions &options) {
    RunResult result;
    const std::string program = options.program.empty() ? PlayerPath() : options.program;
    std::vector<std::string> env = ChildEnvironment(options.withDisplay, options.attended);
    // Programs of a cross build run under the build's emulator.
    std::string emulator = CX_TEST_EMULATOR;
    std::vector<char *> argv;
    // execve does not search PATH and runs after the chdir below, so a relative argv[0] resolves
    // against workingDir.
    if (!emulator.empty()) argv.push_back(emulator.data());
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // inPipe stays at -1 unless there is input or holdInput, which is how the child chooses
    // between the pipe and /dev/null.
    int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
    // On a pipe or fork failure the result comes back as default-constructed, and no child runs.
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;
    if ((!options.input.empty() || options.holdInput) && pipe(inPipe) != 0) return result;
    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        if (inPipe[0] >= 0) {
            dup2(inPipe[0], 0);
            close(inPipe[0]);
            close(inPipe[1]);
        } else {
            int devnull = open("/dev/null", O_RDONLY);
            if (devnull >= 0) dup2(devnull, 0);
        }
        // Exit codes 126 (chdir failed) and 127 (exec failed) let a caller tell setup failures
        // apart in result.status.
        if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent must drop its write ends, or read would never return 0 and the loop would run
    // until the deadline.
    close(outPipe[1]);
    close(errPipe[1]);
    if (inPipe[1] >= 0) {
        // A few lines: the pipe holds them until the player reads.
        close(inPipe[0]);
        if (write(inPipe[1], options.input.data(), options.input.size()) < 0) {
        }
        // With holdInput the write end stays open, so the player's stdin gets no end-of-file until
        // the child has exited and is reaped.
        if (!options.holdInput) {
            close(inPipe[1]);
            inPipe[1] = -1;
        }
    }

    // An empty waitFor counts as already notified, so onOutput is then never called.
    bool notified = options.waitFor.empty();
    const double deadline = Now() + options.timeoutSeconds;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        const double left = deadline - Now();
        if (left <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        // Adding 1 ms keeps the timeout above zero while time is left: 0.0004 s left gives 0 + 1 =
        // 1 ms.
        int n = poll(fds, 2, int(left * 1000) + 1);
        if (n < 0 && errno == EINTR) continue;
        for (int i = 0; i < 2; i++) {
            // POLLHUP and POLLERR lead to a read that returns 0 or fails, which closes that pipe;
            // poll ignores entries whose fd is -1.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open--;
                continue;
            }
            (i == 0 ? result.out : result.err).append(buffer, size_t(got));
        }
        // The whole accumulated stdout is searched, so a marker split across two reads is still
        // found.
        if (!notified && result.out.find(options.waitFor) != std::string::npos) {
            notified = true;
            if (options.onOutput) options.onOutput(pid);
        }
    }
    // After a timeout the pipes still open are closed here.
    for (pollfd &p : fds)
        if (p.fd >= 0) close(p.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (inPipe[1] >= 0) close(inPipe[1]);
    // A child killed on timeout leaves status untouched and sets signal to SIGKILL.
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

cxtools::Bytes BuildApplet(const std::string &source, const std::vector<cxtools::DeclaredItem> &items) {
    std::vector<uint8_t> chunk = cxasm::assembleText(source);
    cxtools::AppletWriter writer;
    for (const cxtools::DeclaredItem &item : items) writer.AddItem(item);
    writer.AddMainChunk(cxtools::Bytes(chunk.begin(), chunk.end()));
    return writer.Build();
}

void WriteApplet(const std::string &path, const std::string &source, const std::vector<cxtools::DeclaredItem> &items) {
    cxtools::Bytes bytes = BuildApplet(source, items);
    // Any existing file is overwritten, and write errors are not reported.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Uses registers reg to reg+6 as scratch: reg+1 gets the string's length, block 99 is allocated
// with length + 1 bytes, the string at reg is poked into it and dumped for that length, then
// freed. For "sum=42" the dump shows 6 bytes.
std::string ShowString(int reg) {
    const std::string s = std::to_string(reg), a = std::to_string(reg + 1), b = std::to_string(reg + 2),
                      c = std::to_string(reg + 3), d = std::to_string(reg + 4), e = std::to_string(reg + 5),
                      f = std::to_string(reg + 6);
    return "        GETGLOBAL " + a + " \"strlen\"\n"
           "        MOVE " + b + " " + s + "\n"
           "        CALL " + a + " 2 2\n"
           "        GETGLOBAL " + b + " \"allocmem\"\n"
           "        LOADK " + c + " #99\n"
           "        ADD " + d + " " + a + " #1\n"
           "        CALL " + b + " 3 1\n"
           "        GETGLOBAL " + b + " \"poke\"\n"
           "        LOADK " + c + " #99\n"
           "        LOADK " + d + " #0\n"
           "        MOVE " + e + " " + s + "\n"
           "        LOADK " + f + " #3\n"
           "        CALL " + b + " 5 1\n"
           "        GETGLOBAL " + b + " \"dumpmem\"\n"
           "        LOADK " + c + " #99\n"
           "        MOVE " + d + " " + a + "\n"
           "        CALL " + b + " 3 1\n"
           "        GETGLOBAL " + b + " \"freemem\"\n"
           "        LOADK " + c + " #99\n"
           "        CALL " + b + " 2 1\n";
}

// Sets global "pausing", arms a timeout whose closure done clears it after ms, and loops on
// waitevent until it is cleared; it uses registers 1 to 4 and ends with its own RETURN.
std::string WaitEventsThenReturn(int ms) {
    return R"(
        LOADBOOL 1 1 0
        SETGLOBAL 1 "pausing"
        GETGLOBAL 1 "settimeout"
        LOADNIL 2 2
        CLOSURE 3 done
        LOADK 4 #)" + std::to_string(ms) +
           R"(
        CALL 1 4 1
wait:   GETGLOBAL 1 "waitevent"
        CALL 1 1 1
        GETGLOBAL 1 "pausing"
        TEST 1 1 1
        JMP wait
        RETURN 0 1
.function done
.params 1
        LOADBOOL 1 0 0
        SETGLOBAL 1 "pausing"
        RETURN 0 1
.end
)";
}

}  // namespace cxe2e
