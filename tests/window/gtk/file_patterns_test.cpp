// A requester's pattern in the system's syntax as the globs of a GTK file
// filter.
#include <gtest/gtest.h>

#include "window/gtk/file_patterns.h"

namespace {

using Globs = std::vector<std::string>;

TEST(FilePatternGlobs, TheSystemsSyntaxBecomesGlobs) {
    const struct {
        const char *pattern;
        Globs globs;
    } cases[] = {
        {"#?.cxa", {"*.cxa"}},
        {"*.cxa", {"*.cxa"}},
        {"#?.iff;#?.png", {"*.iff", "*.png"}},
        {"pic##.png", {"pic[0-9][0-9].png"}},          // "#" alone: one digit
        {"file?.[!a-c]x", {"file?.[!a-c]x"}},          // sets pass as they are
        {"a[b", {"a[[]b"}},                             // an open bracket is itself
        {"back\\slash", {"back[\\]slash"}},             // no escape in the system's syntax
        {"#?#?.txt;;", {"*.txt"}},                      // runs fold, empty patterns go
        // Every file: no filter.
        {"", {}},
        {"*", {}},
        {"#?", {}},
        {"**", {}},
        {"#?.cxa;*", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(FilePatternGlobs(c.pattern), c.globs) << c.pattern;
    EXPECT_EQ(FilePatternGlobs(nullptr), Globs{});
}

}  // namespace
