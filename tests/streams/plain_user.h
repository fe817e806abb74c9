// Code run as a plain user would run it. Tests run as root here and in CI,
// and root writes into any folder, replaces anyone's file in a sticky
// folder and gives files away; a child process without the capabilities
// that allow that is checked by the kernel against folder and file
// permissions and the sticky bit like any user (it keeps uid 0, so what
// the test made stays its own).
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

namespace cxtest {

// Takes CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER and CAP_CHOWN
// from this process for good (for a child made to run as a plain user).
inline bool DropOverrides() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    if (syscall(SYS_capget, &header, caps) != 0) return false;
    // Gone from the permitted set too: access() of a process whose real
    // uid is 0 goes by that set.
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_CHOWN}) {
        const uint32_t bit = 1u << (cap % 32);
        caps[cap / 32].effective &= ~bit;
        caps[cap / 32].permitted &= ~bit;
        caps[cap / 32].inheritable &= ~bit;
    }
    return syscall(SYS_capset, &header, caps) == 0;
}

// The answer of fn, run in a child process without those capabilities, or
// -1 when the child gave none.
inline int RunWithoutOverrides(const std::function<int()> &fn) {
    int answer[2];
    if (pipe(answer) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        if (!DropOverrides()) _exit(2);
        const int result = fn();
        if (write(answer[1], &result, sizeof result) != sizeof result) _exit(3);
        _exit(0);
    }
    close(answer[1]);
    int result = -1;
    if (child < 0 || read(answer[0], &result, sizeof result) != sizeof result) result = -1;
    close(answer[0]);
    if (child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
    }
    return result;
}

// How a child process that runs fn, with or without those capabilities,
// ended (a wait status): fn's answer as its exit status, or the signal
// that ended it first.
inline int StatusOfChild(const std::function<int()> &fn, bool withoutOverrides) {
    const pid_t child = fork();
    if (child == 0) {
        if (withoutOverrides && !DropOverrides()) _exit(120);
        _exit(fn());
    }
    int status = -1;
    if (child > 0) waitpid(child, &status, 0);
    return status;
}

}  // namespace cxtest
