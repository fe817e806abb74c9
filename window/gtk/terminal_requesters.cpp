// Terminal prompts standing in for the dialogs when GTK is missing.
#include "window/gtk/terminal_requesters.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/runtime/integer_text.h"
#include "platform/os_break.h"

namespace {

// One line of standard input, or false at its end or at a break (the run
// is being stopped: the prompt counts as cancelled). The descriptor is read
// byte by byte, never through stdio: a stdio buffer could hold the next
// prompt's answer where poll() does not see it.
bool ReadLine(std::string *out) {
    constexpr size_t kMaxLine = 4095;
    fflush(stdout);
    out->clear();
    for (;;) {
        if (OsBreakNoted()) return false;
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {OsBreakDescriptor(), POLLIN, 0}};
        if (poll(fds, fds[1].fd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents) return false;
        if (!fds[0].revents) continue;
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return !out->empty();
        if (c == '\n') break;
        if (out->size() < kMaxLine) out->push_back(c);
    }
    while (!out->empty() && out->back() == '\r') out->pop_back();
    return true;
}

// The number typed for one of count entries (1..count), blanks around it
// allowed; 0 for anything else.
size_t TypedNumber(const std::string &line, size_t count) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) return 0;
    const size_t last = line.find_last_not_of(" \t");
    int64_t n = 0;
    return ReadIntegerSpan(line.c_str() + first, last + 1 - first, 10, 1, int64_t(count), &n) ? size_t(n) : 0;
}

void Header(const char *title, const char *body) {
    printf("\n*** %s ***\n", title && *title ? title : "Calyxtone");
    if (body && *body) printf("%s\n", body);
}

}  // namespace

int TerminalSystemRequest(const char *title, const char *body, const char *buttons, int *result) {
    Header(title, body);
    std::vector<std::string> choices;
    for (const char *p = buttons;;) {
        const char *bar = strchr(p, '|');
        choices.emplace_back(p, bar ? size_t(bar - p) : strlen(p));
        if (!bar) break;
        p = bar + 1;
    }
    for (size_t i = 0; i < choices.size(); ++i) printf("  %zu: %s\n", i + 1, choices[i].c_str());
    printf("Choice: ");
    std::string line;
    *result = 0;
    if (!ReadLine(&line)) return 0;
    const size_t n = TypedNumber(line, choices.size());
    if (n) *result = n == choices.size() ? 0 : int(n);
    return 0;
}

int TerminalTextRequest(const char *title, const char *body, const char *text, std::string *answer, int *found) {
    Header(title, body);
    if (text && *text) printf("[%s] ", text);
    printf("> ");
    *found = 0;
    std::string line;
    if (!ReadLine(&line)) return 0;
    *answer = line.empty() && text ? std::string(text) : line;
    *found = 1;
    return 0;
}

int TerminalListRequest(const char *title, const char *body, const std::vector<std::string> &entries, int preselected,
                        int *index) {
    Header(title, body);
    for (size_t i = 0; i < entries.size(); ++i)
        printf("%c %zu: %s\n", int(i) == preselected ? '*' : ' ', i + 1, entries[i].c_str());
    printf("Choice: ");
    *index = -1;
    std::string line;
    if (!ReadLine(&line)) return 0;
    if (line.empty()) {
        *index = preselected;
        return 0;
    }
    if (const size_t n = TypedNumber(line, entries.size())) *index = int(n - 1);
    return 0;
}
