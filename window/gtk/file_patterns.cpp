#include "window/gtk/file_patterns.h"

#include <cstring>

namespace {

// One pattern of the list (length n) as a glob; "" when it is empty.
std::string Glob(const char *p, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '#') {
            // "#?" is any run; "#" alone one digit.
            if (i + 1 < n && p[i + 1] == '?') {
                out += '*';
                ++i;
            } else {
                out += "[0-9]";
            }
        } else if (c == '[') {
            const void *close = i + 1 < n ? memchr(p + i + 1, ']', n - i - 1) : nullptr;
            if (!close) {
                out += "[[]";  // no end: the bracket stands for itself
                continue;
            }
            const size_t end = size_t(static_cast<const char *>(close) - p);
            out.append(p + i, end - i + 1);
            i = end;
        } else if (c == '\\') {
            out += "[\\]";  // itself, not the glob's escape
        } else {
            out += c;
        }
    }
    // Runs of "*" say no more than one.
    std::string folded;
    for (char c : out)
        if (!(c == '*' && !folded.empty() && folded.back() == '*')) folded += c;
    return folded;
}

}  // namespace

std::vector<std::string> FilePatternGlobs(const char *pattern) {
    std::vector<std::string> globs;
    if (!pattern) return globs;
    for (const char *p = pattern;;) {
        const char *semi = strchr(p, ';');
        const size_t n = semi ? size_t(semi - p) : strlen(p);
        const std::string glob = Glob(p, n);
        if (glob == "*") return {};
        if (!glob.empty()) globs.push_back(glob);
        if (!semi) break;
        p = semi + 1;
    }
    return globs;
}
